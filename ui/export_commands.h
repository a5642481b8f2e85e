// The drawing window's export commands of the "Output(&O)" menu and the
// Output toolbar, one per menu entry of the export formats: each shows its
// settings dialog modally and, on OK, settles the output name with the user
// and runs the export of the format row the dialog chose. The dialogs are
// made once, at their first use, and reused.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/export_formats.h"
#include "exporters/export_dialogs.h"
#include "render/converter_output.h"
#include "ui/dialogs/export_settings_dialogs.h"
#include "ui/program_state.h"
#include "ui/window_files.h"

class QAction;
class QDialog;
class QMenu;
class QToolBar;
class QWidget;

namespace kv {

class TKorvane2Form;
class TKorvaneMForm;
class TSetIGESForm;
class TSetSXFForm;

// The questions of the export commands; tests answer them.
struct TExportQuestions {
  // A warning with Yes and No; true for Yes.
  std::function<bool(QWidget* parent, const QString& text)> YesNo;
  // The same with No as the default button (Return keeps the file).
  std::function<bool(QWidget* parent, const QString& text)> YesNoDefaultNo;
  TSaveFileHook SaveFileName;
};
TExportQuestions DesktopExportQuestions();

constexpr char kOverwriteQuestion[] = "Exists this file ! Do overwrite ?";

class TExportCommands : public QObject {
  Q_OBJECT
 public:
  explicit TExportCommands(TProgramState& program, QObject* parent = nullptr);
  ~TExportCommands() override;

  // The command of a menu entry: the number of files (TIFF: pages)
  // written, 0 when the command was cancelled or failed.
  int Run(TExportMenu menu, TKorvane2Form& form, QWidget* parent);
  int PDFOutClick(TKorvane2Form& form, QWidget* parent) { return Run(TExportMenu::Pdf, form, parent); }
  int TIFFOutClick(TKorvane2Form& form, QWidget* parent) { return Run(TExportMenu::Tiff, form, parent); }
  int DXFOutClick(TKorvane2Form& form, QWidget* parent) { return Run(TExportMenu::Dxf, form, parent); }
  int JPGOutClick(TKorvane2Form& form, QWidget* parent) { return Run(TExportMenu::Jpeg, form, parent); }
  int BMPOutClick(TKorvane2Form& form, QWidget* parent) { return Run(TExportMenu::Bitmap, form, parent); }
  int IGESOutClick(TKorvane2Form& form, QWidget* parent) { return Run(TExportMenu::Iges, form, parent); }
  int EMFOutClick(TKorvane2Form& form, QWidget* parent) { return Run(TExportMenu::Emf, form, parent); }
  int WmfPsEpsSvgXpsPclOutClick(TKorvane2Form& form, QWidget* parent) {
    return Run(TExportMenu::Converter, form, parent);
  }
  int SXFOutClick(TKorvane2Form& form, QWidget* parent) { return Run(TExportMenu::Sxf, form, parent); }

  // The settings form of a menu entry, made by its row's factory at its
  // first use; the typed forms below are the same objects.
  TExportDialog& FormOf(TExportMenu menu);
  TSetPDFForm& PdfForm();
  TSetSVG_etcForm& ConverterForm();
  TSetDXFForm& DxfForm();
  TSetEMFForm& EmfForm();
  TSetIGESForm& IgesForm();
  TSetSXFForm& SxfForm();
  TSetTiffForm& TiffForm();
  TSetJPGForm& JpegForm();
  TSetBMPForm& BitmapForm();

  TExportSession& session() { return session_; }

  // How a dialog is shown (its modal result); tests click its buttons.
  std::function<int(QDialog&)> showDialog;
  TExportQuestions questions = DesktopExportQuestions();
  // The converter of the WMF, PS, EPS, SVG, XPS and PCL exports; tests name
  // a stand-in.
  TConverterProgram converterProgram;

  // An existing output (`exists`: the file itself, or what shows it) is
  // settled with the user: Yes keeps the name, No asks for another one in
  // the given save dialog (false when cancelled there).
  bool SettleOutput(std::string& name, TSaveDialogRequest dialog, QWidget* parent,
                    bool (*exists)(const std::string&) = nullptr);

 private:
  bool RunDialog(TExportDialog& dialog, TKorvane2Form& form);
  TExportContext ContextOf(TKorvane2Form& form) const;

  TProgramState& program_;
  TExportSession session_;
  std::array<std::unique_ptr<TExportDialog>, size_t(TExportMenu::Count)> forms_;
};

// Adds the export entries to the Output menu, one per menu entry of the
// export formats in their order, and their buttons to the Output toolbar,
// with a command object owned by the main window. Returns the entries of
// the built exports (enabled with a drawing window); the others stay
// disabled.
std::vector<QAction*> AddExportCommands(TKorvaneMForm& main, QMenu* output, QToolBar* toolbar);
// Whether the Output menu has a command for an entry of the export formats.
bool HasExportMenuEntry(TExportMenu menu);
// The export commands of a main window (nullptr before they are added).
TExportCommands* ExportCommandsOf(TKorvaneMForm& main);

}  // namespace kv
