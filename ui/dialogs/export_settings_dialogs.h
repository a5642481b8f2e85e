// The export settings dialogs: PDF ("Set PDF"), the converter formats
// ("WMF,PS,EPS,SVG,XPS,PCL設定"), DXF/DWG ("Set DXF,DWG"), EMF ("Set EMF")
// and the raster formats ("Set TIFF image", "Set JPEG",
// "Set Bitmap,GIF,PNG,PCX,FP"). Each form is a thin binding over its
// settings logic (exporters/export_dialogs.h): a control's change calls the
// logic's handler of the same name and the form then shows the logic's
// control values again. InitSet loads the logic and shows it; OK runs
// OKExec. The forms are fixed-size and centred on the screen.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "exporters/export_dialogs.h"
#include "program/program_context.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kv {

class TRadioGroup;

// A save-file dialog as the forms and the export commands ask for it: the
// filter in the form "Text|*.a;*.b|Text|*.c", the default extension without
// its dot, the filter shown first (1-based).
struct TSaveDialogRequest {
  QString title, path, filter, defaultExtension;
  int filterIndex = 1;
  // Off where the caller asks about an existing file itself.
  bool confirmOverwrite = true;
};
// Returns the chosen path, empty when cancelled. Tests replace it.
using TSaveFileHook = std::function<QString(QWidget* parent, const TSaveDialogRequest& request)>;
// The desktop's save dialog.
QString DesktopSaveFileName(QWidget* parent, const TSaveDialogRequest& request);
// The save dialog of a raster dialog's formats: their filter, the first
// one's extension as the default.
TSaveDialogRequest RasterSaveRequest(const char* title, TRasterDialogKind dialog, int filterIndex = 1);
// "Text|*.a;*.b|Text2|*.c" as Qt's "Text (*.a *.b);;Text2 (*.c)".
QString QtFilterOf(const QString& filter);

// What every form of the family has: plot area, output folder, page range,
// file name with "Reference", and OK, Cancel and Help.
class TExportDialog : public QDialog {
  Q_OBJECT
 public:
  TExportDialog(TExportFormBase& logic, int helpContext, QWidget* parent);

  // Loads the settings and shows them (FormShow does nothing else).
  void InitSet(const TExportContext& context);
  void OKExec();
  // OKExec, then the dialog closes with OK (a form that checks its values
  // first may keep it open).
  virtual void ButtonOKClick();
  void ButtonCancelClick();
  void ButtonHelpClick();
  void ButtonFileNameClick();
  int HelpContext() const { return helpContext_; }
  // The "Reference" dialog's title, filter and default extension.
  virtual TSaveDialogRequest SaveRequest() const = 0;

  TSaveFileHook saveFileName = DesktopSaveFileName;

  TRadioGroup *OutAreaRadioGrp = nullptr, *OutFolderRadioGroup = nullptr, *RadioGroupPage = nullptr;
  QSpinBox *SpinEditStartPage = nullptr, *SpinEditEndPage = nullptr;
  QLabel* FileNameLabel = nullptr;
  QLineEdit* EditFileName = nullptr;
  QPushButton *ButtonFileName = nullptr, *ButtonOK = nullptr, *ButtonCancel = nullptr, *ButtonHelp = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  // Loads the logic (its InitSet) and stores it (its OKExec).
  virtual void LogicInitSet(const TExportContext& context) = 0;
  virtual void LogicOKExec() = 0;
  // Shows the logic's control values; showing_ is set meanwhile, so the
  // controls' signals do not reach the handlers.
  virtual void ShowValues();
  // A name chosen with "Reference".
  virtual void FileNameChosen(const QString& path);
  // Builders of the shared controls.
  QGroupBox* MakeAreaGroup(bool paperHandler);
  QGroupBox* MakeFolderGroup(const QString& caption);
  QGroupBox* MakePageGroup(const QString& caption);
  QLayout* MakeFileRow(const QString& label);
  // "OutScale", the scale edit and its up-down (1 to 10,000, step 10); the
  // typed text and the up-down's position go to the two handlers.
  QLayout* MakeScaleRow(QLineEdit*& edit, QSpinBox*& upDown,
                        std::function<void(const std::string&)> textChange,
                        std::function<void(int)> upDownClick);
  QLayout* MakeButtons();
  // Runs a handler of the logic and shows the result, unless the form is
  // showing values.
  void Handle(const std::function<void()>& handler);

  TExportFormBase& base_;
  int helpContext_;
  bool showing_ = false;
};

// The dialogs with paper settings: paper, margins, plot position, scale and
// the plot size labels.
class TPaperExportDialog : public TExportDialog {
  Q_OBJECT
 public:
  TPaperExportDialog(TPaperExportForm& logic, int helpContext, QWidget* parent);

  QCheckBox* CheckAutoScale = nullptr;
  QLineEdit* ScaleTxt = nullptr;
  QSpinBox* ScaleUpDown = nullptr;
  QGroupBox *PaperSpaceGroup = nullptr, *PaperSizeGroup = nullptr, *PlotSizeGroup = nullptr;
  QDoubleSpinBox *FEditPaperMergUp = nullptr, *FEditPaperMergLeft = nullptr, *FEditPaperMergRight = nullptr,
                 *FEditPaperMergDown = nullptr;
  QComboBox *ComboBoxPaperStandard = nullptr, *ComboBoxPaperSize = nullptr;
  QDoubleSpinBox *FSpinEditPaperWidth = nullptr, *FSpinEditPaperHeight = nullptr;
  QLabel *PaperWidthLabel = nullptr, *PaperHeightLabel = nullptr;
  QLabel *EditPaperWidth = nullptr, *EditPaperHeight = nullptr, *LabelSizeError = nullptr;
  TRadioGroup *HOutPosRadioGroup = nullptr, *VOutPosRadioGroup = nullptr;

 protected:
  void ShowValues() override;
  // The paper column (standard, size list, atypical size, margins, plot
  // size) and the scale column (area, fit, scale, positions).
  QWidget* MakePaperColumn();
  QWidget* MakeScaleColumn();

  TPaperExportForm& paper_;
};

class TSetPDFForm : public TPaperExportDialog {
  Q_OBJECT
 public:
  TSetPDFForm(TProgramContext& program, TExportSession& session, QWidget* parent = nullptr);
  TSaveDialogRequest SaveRequest() const override;
  TPdfExportForm& logic() { return logic_; }
  TRadioGroup* RadioGroupColorOparator = nullptr;

 protected:
  void LogicInitSet(const TExportContext& c) override { logic_.InitSet(c); }
  void LogicOKExec() override;
  void ShowValues() override;

 private:
  TPdfExportForm logic_;
};

class TSetSVG_etcForm : public TPaperExportDialog {
  Q_OBJECT
 public:
  TSetSVG_etcForm(TProgramContext& program, TExportSession& session, QWidget* parent = nullptr);
  TSaveDialogRequest SaveRequest() const override;
  TConverterExportForm& logic() { return logic_; }
  TRadioGroup *RadioGroupOutFormat = nullptr, *RadioGroupColorOparator = nullptr;

 protected:
  void LogicInitSet(const TExportContext& c) override { logic_.InitSet(c); }
  void LogicOKExec() override;
  void ShowValues() override;

 private:
  TConverterExportForm logic_;
};

// TIFF, JPEG and the bitmap formats.
class TRasterExportDialog : public TPaperExportDialog {
  Q_OBJECT
 public:
  TRasterExportDialog(TRasterDialogKind kind, TProgramContext& program, TExportSession& session,
                      QWidget* parent);
  TSaveDialogRequest SaveRequest() const override;
  TRasterExportForm& logic() { return logic_; }

  QComboBox *ComboBoxResolution = nullptr, *ComboColorN = nullptr, *ComboBoxFileType = nullptr;
  QSpinBox* SpinEditResolution = nullptr;
  QSpinBox* SpinEdit1 = nullptr;  // JPEG quality

 protected:
  void LogicInitSet(const TExportContext& c) override { logic_.InitSet(c); }
  void LogicOKExec() override;
  void ShowValues() override;

 private:
  TRasterDialogKind kind_;
  TRasterExportForm logic_;
};

class TSetTiffForm : public TRasterExportDialog {
  Q_OBJECT
 public:
  TSetTiffForm(TProgramContext& program, TExportSession& session, QWidget* parent = nullptr);
  QLineEdit* EditTiffFileName = nullptr;      // the file name edit
  QPushButton* ButtonTiffFileName = nullptr;  // its "Reference"
};

class TSetJPGForm : public TRasterExportDialog {
  Q_OBJECT
 public:
  TSetJPGForm(TProgramContext& program, TExportSession& session, QWidget* parent = nullptr)
      : TRasterExportDialog(rdJpeg, program, session, parent) {}
};

class TSetBMPForm : public TRasterExportDialog {
  Q_OBJECT
 public:
  TSetBMPForm(TProgramContext& program, TExportSession& session, QWidget* parent = nullptr)
      : TRasterExportDialog(rdBitmap, program, session, parent) {}
};

class TSetDXFForm : public TExportDialog {
  Q_OBJECT
 public:
  TSetDXFForm(TSettings& settings, TExportSession& session, QWidget* parent = nullptr);
  TSaveDialogRequest SaveRequest() const override;
  TDxfExportForm& logic() { return logic_; }

  TRadioGroup *RadioGroupFileType = nullptr, *RadioGroupACadVer = nullptr;
  QComboBox* ComboBoxCharSet = nullptr;
  QLineEdit* ScaleTxt = nullptr;
  QSpinBox* ScaleUpDown = nullptr;

 protected:
  void LogicInitSet(const TExportContext& c) override { logic_.InitSet(c); }
  void LogicOKExec() override;
  void ShowValues() override;
  void FileNameChosen(const QString& path) override;

 private:
  TDxfExportForm logic_;
};

class TSetEMFForm : public TExportDialog {
  Q_OBJECT
 public:
  TSetEMFForm(TSettings& settings, TExportSession& session, QWidget* parent = nullptr);
  TSaveDialogRequest SaveRequest() const override;
  TEmfExportForm& logic() { return logic_; }

 protected:
  void LogicInitSet(const TExportContext& c) override { logic_.InitSet(c); }
  void LogicOKExec() override;

 private:
  TEmfExportForm logic_;
};

}  // namespace kv
