#include "ui/export_commands.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QToolBar>
#include <filesystem>
#include <stdexcept>
#include <type_traits>

#include "app/export_formats.h"
#include "program/error_report.h"
#include "render/converter_output.h"
#include "render/dwg_output.h"
#include "render/dxf_output.h"
#include "render/iges_output.h"
#include "render/pdf_export.h"
#include "render/raster_export.h"
#include "render/sxf_output.h"
#include "ui/dialogs/iges_settings_dialog.h"
#include "ui/dialogs/settings_fields.h"
#include "ui/dialogs/sxf_settings_dialog.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"

namespace kv {

namespace {

// The busy cursor for the duration of an export.
struct TBusyCursor {
  const bool on = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  TBusyCursor() {
    if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~TBusyCursor() {
    if (on) QApplication::restoreOverrideCursor();
  }
};

// The drawing window's save dialogs that the commands reuse.
TSaveDialogRequest TiffNameDialog(const char* filter, const char* extension) {
  return {"Set TIFF file name", {}, filter, extension, 1};
}

}  // namespace

TExportQuestions DesktopExportQuestions() {
  TExportQuestions q;
  q.YesNo = [](QWidget* parent, const QString& text) {
    return QMessageBox::warning(parent, QStringLiteral("Korvane"), text,
                                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  q.SaveFileName = DesktopSaveFileName;
  return q;
}

TExportCommands::TExportCommands(TProgramState& program, QObject* parent)
    : QObject(parent), program_(program) {
  setObjectName("TExportCommands");
  showDialog = [](QDialog& d) { return d.exec(); };
}

TExportCommands::~TExportCommands() = default;

TSetPDFForm& TExportCommands::PdfForm() { return static_cast<TSetPDFForm&>(FormOf(TExportMenu::Pdf)); }
TSetSVG_etcForm& TExportCommands::ConverterForm() {
  return static_cast<TSetSVG_etcForm&>(FormOf(TExportMenu::Converter));
}
TSetDXFForm& TExportCommands::DxfForm() { return static_cast<TSetDXFForm&>(FormOf(TExportMenu::Dxf)); }
TSetEMFForm& TExportCommands::EmfForm() { return static_cast<TSetEMFForm&>(FormOf(TExportMenu::Emf)); }
TSetIGESForm& TExportCommands::IgesForm() { return static_cast<TSetIGESForm&>(FormOf(TExportMenu::Iges)); }
TSetSXFForm& TExportCommands::SxfForm() { return static_cast<TSetSXFForm&>(FormOf(TExportMenu::Sxf)); }
TSetTiffForm& TExportCommands::TiffForm() { return static_cast<TSetTiffForm&>(FormOf(TExportMenu::Tiff)); }
TSetJPGForm& TExportCommands::JpegForm() { return static_cast<TSetJPGForm&>(FormOf(TExportMenu::Jpeg)); }
TSetBMPForm& TExportCommands::BitmapForm() { return static_cast<TSetBMPForm&>(FormOf(TExportMenu::Bitmap)); }

TExportContext TExportCommands::ContextOf(TKorvane2Form& form) const {
  TExportContext c = ExportContextOf(form, program_.CurrentFileName);
  c.OpenedFromArchive = program_.OpenedFromArchive;
  c.ArchiveMemberPath = program_.ExtractedMemberPath;
  return c;
}

bool TExportCommands::RunDialog(TExportDialog& dialog, TKorvane2Form& form) {
  dialog.InitSet(ContextOf(form));
  return showDialog(dialog) == QDialog::Accepted;
}

bool TExportCommands::SettleOutput(std::string& name, TSaveDialogRequest dialog, QWidget* parent) {
  std::error_code ec;
  if (program_.run.RunMode != ' ' || !std::filesystem::exists(name, ec)) return true;
  if (questions.YesNo(parent, kOverwriteQuestion)) return true;
  dialog.path = Q(name);  // the file in its folder
  const QString chosen = questions.SaveFileName(parent, dialog);
  if (chosen.isEmpty()) return false;
  name = S(chosen);
  return true;
}

bool TExportCommands::PrepareOutput(TSaveDialogRequest dialog, QWidget* parent) {
  std::string& name = session_.OutputFileName;
  if (!SettleOutput(name, std::move(dialog), parent)) return false;
  std::error_code ec;
  if (std::filesystem::exists(name, ec) && !std::filesystem::remove(name, ec)) {
    ReportError(program_.run, name + ": Can not create file !");
    return false;
  }
  return true;
}

int TExportCommands::NotBuilt(const char* what) {
  ReportError(program_.run, std::string(what) + " is not available in this build.");
  return 0;
}

int TExportCommands::TIFFOutClick(TKorvane2Form& form, QWidget* parent) {
  if (!RunDialog(TiffForm(), form)) return 0;
  TExportJob job{program_, session_, ContextOf(form)};
  TBusyCursor busy;
  return ExportRasterImage(
      form, ChosenRasterKind(rdTiff, program_.settings), job, [this, parent](std::string& name) {
        return SettleOutput(name, RasterSaveRequest("Set TIFF file name", rdTiff), parent);
      });
}

int TExportCommands::JPGOutClick(TKorvane2Form& form, QWidget* parent) {
  if (!RunDialog(JpegForm(), form)) return 0;
  if (!PrepareOutput(RasterSaveRequest("Set JPEG file name", rdJpeg), parent)) return 0;
  TExportJob job{program_, session_, ContextOf(form)};
  TBusyCursor busy;
  return ExportRasterImage(form, ChosenRasterKind(rdJpeg, program_.settings), job);
}

int TExportCommands::BMPOutClick(TKorvane2Form& form, QWidget* parent) {
  if (!RunDialog(BitmapForm(), form)) return 0;
  // The save dialog starts on the chosen kind's filter.
  const int kind = ChosenRasterKind(rdBitmap, program_.settings);
  const TSaveDialogRequest names =
      RasterSaveRequest("Set Bitmap file name", rdBitmap, kind - RasterFormatsOf(rdBitmap).front().kind + 1);
  if (!PrepareOutput(names, parent)) return 0;
  TExportJob job{program_, session_, ContextOf(form)};
  TBusyCursor busy;
  return ExportRasterImage(form, kind, job);
}

int TExportCommands::EMFOutClick(TKorvane2Form& form, QWidget* parent) {
  if (!RunDialog(EmfForm(), form)) return 0;
  if (!PrepareOutput(TiffNameDialog("EMF file|*.emf", "emf"), parent)) return 0;
  TExportJob job{program_, session_, ContextOf(form)};
  TBusyCursor busy;
  return ExportEmf(form, job);
}

int TExportCommands::PDFOutClick(TKorvane2Form& form, QWidget* parent) {
  if (!RunDialog(PdfForm(), form)) return 0;
  // The document replaces an old output only when it is complete.
  if (!SettleOutput(session_.OutputFileName, {"Set PDF file name", {}, "PDF file|*.pdf", "pdf", 1}, parent))
    return 0;
  TExportJob job{program_, session_, ContextOf(form)};
  TBusyCursor busy;
  return ExportPdf(form, job);
}

int TExportCommands::DXFOutClick(TKorvane2Form& form, QWidget* parent) {
  if (!RunDialog(DxfForm(), form)) return 0;
  const bool dwg = program_.settings.DxfOutputFileType == 1;
  if (!SettleOutput(session_.OutputFileName,
                    dwg ? TiffNameDialog("DWG file|*.dwg", "dwg") : TiffNameDialog("DXF file|*.dxf", "dxf"),
                    parent))
    return 0;
  TExportJob job{program_, session_, ContextOf(form)};
  TBusyCursor busy;
  return dwg ? ExportDwg(form, job) : ExportDxf(form, job);
}

int TExportCommands::WmfPsEpsSvgXpsPclOutClick(TKorvane2Form& form, QWidget* parent) {
  if (!RunDialog(ConverterForm(), form)) return 0;
  // The converter numbers WMF and SVG pages: the question looks for page 1.
  std::string& name = session_.OutputFileName;
  if (program_.run.RunMode == ' ' && ConverterOutputExists(name) &&
      !questions.YesNo(parent, kOverwriteQuestion)) {
    const QString ext =
        QString::fromLatin1(ConverterFormatExtension(program_.settings.ConverterExportFormat) + 1);
    TSaveDialogRequest dialog{"Set PDF file name", Q(name), ext.toUpper() + " file|*." + ext, ext, 1};
    const QString chosen = questions.SaveFileName(parent, dialog);
    if (chosen.isEmpty()) return 0;
    name = S(chosen);
  }
  TExportJob job{program_, session_, ContextOf(form)};
  TBusyCursor busy;
  return ExportThroughConverter(form, job, converterProgram);
}

int TExportCommands::IGESOutClick(TKorvane2Form& form, QWidget* parent) {
  if (!RunDialog(IgesForm(), form)) return 0;
  // Each page's file replaces an old one only when it is complete.
  if (!SettleOutput(session_.OutputFileName, TiffNameDialog("IGES file|*.igs", "igs"), parent)) return 0;
  TExportJob job{program_, session_, ContextOf(form)};
  TBusyCursor busy;
  return ExportIges(form, job);
}

int TExportCommands::SXFOutClick(TKorvane2Form& form, QWidget* parent) {
  if (!RunDialog(SxfForm(), form)) return 0;
  // The file replaces an old one only when it is complete.
  const bool sfc = session_.Sxf.SxfFileIsSfc == 1;
  if (!SettleOutput(session_.OutputFileName,
                    sfc ? TiffNameDialog("SXF file|*.sfc", "sfc") : TiffNameDialog("SXF file|*.p21", "p21"),
                    parent))
    return 0;
  TExportJob job{program_, session_, ContextOf(form)};
  TBusyCursor busy;
  return ExportSxf(form, job);
}

// ---- menu and toolbar ------------------------------------------------------------------------

namespace {

using THandler = int (TExportCommands::*)(TKorvane2Form&, QWidget*);
using TFormFactory = std::unique_ptr<TExportDialog> (*)(TProgramState&, TExportSession&);

// Makes a settings form of its logic's settings: the program's, or the
// settings alone.
template <typename Form>
std::unique_ptr<TExportDialog> MakeForm(TProgramState& program, TExportSession& session) {
  if constexpr (std::is_constructible_v<Form, TProgramState&, TExportSession&>)
    return std::make_unique<Form>(program, session);
  else
    return std::make_unique<Form>(program.settings, session);
}

// The Output menu's side of an export-format menu entry: its accelerator,
// toolbar button, the command that shows its settings dialog and the
// factory of that dialog. The
// caption and hint name the entry's formats ("DXF,DWG(&X)...", "Output to
// DXF or DWG file").
struct TExportMenuEntry {
  TExportMenu menu;
  const char* accelerator;
  const char* button;  // the toolbar button's name; none for SXF
  THandler handler;
  TFormFactory form;
};

constexpr TExportMenuEntry kMenuEntries[] = {
    {TExportMenu::Pdf, "(&D)", "PDFOutBtn97", &TExportCommands::PDFOutClick, MakeForm<TSetPDFForm>},
    {TExportMenu::Tiff, "(&T)", "TIFOutBtn97", &TExportCommands::TIFFOutClick, MakeForm<TSetTiffForm>},
    {TExportMenu::Dxf, "(&X)", "DXFOutBtn97", &TExportCommands::DXFOutClick, MakeForm<TSetDXFForm>},
    {TExportMenu::Jpeg, "(&J)", "JPGOutBtn97", &TExportCommands::JPGOutClick, MakeForm<TSetJPGForm>},
    {TExportMenu::Bitmap, "(&B)", "BMPOutBtn97", &TExportCommands::BMPOutClick, MakeForm<TSetBMPForm>},
    {TExportMenu::Iges, "(&I)", "IGESOutBtn97", &TExportCommands::IGESOutClick, MakeForm<TSetIGESForm>},
    {TExportMenu::Emf, "(&E)", "EMFOutBtn97", &TExportCommands::EMFOutClick, MakeForm<TSetEMFForm>},
    {TExportMenu::Converter, "(&W)", "PS_OutBtn97", &TExportCommands::WmfPsEpsSvgXpsPclOutClick,
     MakeForm<TSetSVG_etcForm>},
    {TExportMenu::Sxf, "(&S)", nullptr, &TExportCommands::SXFOutClick, MakeForm<TSetSXFForm>},
};
// One command for each menu entry but None.
static_assert(std::size(kMenuEntries) == size_t(TExportMenu::Count) - 1);

const TExportMenuEntry* MenuEntryOf(TExportMenu menu) {
  for (const TExportMenuEntry& e : kMenuEntries)
    if (e.menu == menu) return &e;
  return nullptr;
}

// An entry is built when every format under it has its export.
bool MenuBuilt(TExportMenu menu) {
  for (const TExportFormat& f : ExportFormats())
    if (f.menu == menu && !f.run) return false;
  return true;
}

}  // namespace

bool HasExportMenuEntry(TExportMenu menu) { return MenuEntryOf(menu) != nullptr; }

TExportDialog& TExportCommands::FormOf(TExportMenu menu) {
  // Every menu entry but None has a row (the static_assert above).
  std::unique_ptr<TExportDialog>& form = forms_.at(size_t(menu));
  if (!form) {
    const TExportMenuEntry* entry = MenuEntryOf(menu);
    if (!entry) throw std::out_of_range("an export menu entry without a settings form");
    form = entry->form(program_, session_);
  }
  return *form;
}

std::vector<QAction*> AddExportCommands(TKorvaneMForm& main, QMenu* output, QToolBar* toolbar) {
  auto* commands = new TExportCommands(main.program(), &main);
  std::vector<QAction*> built;
  output->addSeparator();
  for (const TExportMenu menu : ExportMenus()) {
    const TExportMenuEntry* e = MenuEntryOf(menu);
    if (!e) continue;  // a menu entry without its command: the tests name it
    const std::string caption = ExportMenuNames(menu) + e->accelerator + "...";
    const std::string hint = "Output to " + ExportMenuNamesSaid(menu) + " file";
    auto* a = new QAction(QObject::tr(caption.c_str()), &main);
    a->setStatusTip(QObject::tr(hint.c_str()));
    a->setObjectName(e->button ? e->button : "SXFOut");
    const THandler handler = e->handler;
    QObject::connect(a, &QAction::triggered, &main, [&main, commands, handler] {
      if (TKorvane2Widget* w = main.ActiveDrawing()) {
        (commands->*handler)(w->form(), &main);
        w->update();
      }
    });
    output->addAction(a);
    if (e->button) toolbar->addAction(a);
    if (MenuBuilt(menu))
      built.push_back(a);
    else
      a->setEnabled(false);  // until its writer is built
  }
  return built;
}

TExportCommands* ExportCommandsOf(TKorvaneMForm& main) {
  return main.findChild<TExportCommands*>("TExportCommands", Qt::FindDirectChildrenOnly);
}

}  // namespace kv
