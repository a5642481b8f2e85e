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
#include "exporters/format_families.h"
#include "program/error_report.h"
#include "program/file_names.h"
#include "render/converter_output.h"
#include "render/raster_export.h"
#include "ui/dialogs/iges_settings_dialog.h"
#include "ui/dialogs/settings_fields.h"
#include "ui/dialogs/sxf_settings_dialog.h"
#include "ui/message_parent.h"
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

}  // namespace

TExportQuestions DesktopExportQuestions() {
  TExportQuestions q;
  q.YesNo = [](QWidget* parent, const QString& text) {
    return ShowMessageBox(parent, QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  };
  q.YesNoDefaultNo = [](QWidget* parent, const QString& text) {
    return ShowMessageBox(parent, QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No,
                          QStringLiteral("Korvane"), QMessageBox::No) == QMessageBox::Yes;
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

bool TExportCommands::SettleOutput(std::string& name, TSaveDialogRequest dialog, QWidget* parent,
                                   bool (*exists)(const std::string&)) {
  std::error_code ec;
  if (program_.run.RunMode != ' ') return true;
  if (exists ? !exists(name) : !std::filesystem::exists(name, ec)) return true;
  // The drawing that is open, or its comment file: asked in its own words,
  // No by default, and again when the save dialog chose it once more (its
  // own question is about any existing file).
  TOpenFileKind own = OpenFileKindAt(program_, name);
  const auto& askOwn = questions.YesNoDefaultNo ? questions.YesNoDefaultNo : questions.YesNo;
  auto askOwnFor = [&] { return askOwn(parent, Q(name) + QString::fromUtf8(OpenFileQuestionWords(own))); };
  if (own != TOpenFileKind::None ? askOwnFor() : questions.YesNo(parent, kOverwriteQuestion)) return true;
  for (;;) {
    dialog.path = Q(name);  // the file in its folder
    const QString chosen = questions.SaveFileName(parent, dialog);
    if (chosen.isEmpty()) return false;
    name = S(chosen);
    own = OpenFileKindAt(program_, name);
    if (own == TOpenFileKind::None || askOwnFor()) return true;
  }
}

// ---- the menu entries ----------------------------------------------------------------------

namespace {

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

// How a command settles an existing output with the user before its export.
enum class TOutputCheck : uint8_t {
  Ask,                 // the export replaces the old output only when the new one is complete
  BeforeTheFirstPage,  // the export asks, before its first page (TIFF)
  FirstPageFile,       // the converter numbers WMF and SVG pages: page 1's file is asked about
};

// Which of its menu entry's format rows the dialog chose (their order in
// the export formats).
using TChosenRow = size_t (*)(const TSettings& settings);
size_t TheOnlyRow(const TSettings&) { return 0; }
template <TRasterDialogKind Dialog>
size_t ChosenRaster(const TSettings& s) {
  return size_t(ChosenRasterKind(Dialog, s) - RasterFormatsOf(Dialog).front().kind);
}
size_t DxfOrDwg(const TSettings& s) { return s.DxfOutputFileType == 1 ? 1 : 0; }
size_t ChosenConverterFormat(const TSettings& s) { return s.ConverterExportFormat; }

// The Output menu's side of an export-format menu entry: its accelerator,
// toolbar button and settings form, and how its command settles the output.
// The caption and hint name the entry's formats ("DXF,DWG(&X)...", "Output
// to DXF or DWG file").
struct TExportMenuEntry {
  TExportMenu menu;
  const char* accelerator;
  const char* button;  // the toolbar button's name; none for SXF
  TFormFactory form;
  TChosenRow chosen;
  TOutputCheck check;
  const char* saveTitle;  // of the save dialog that asks for another name
};

// DXF, IGES, EMF and SXF ask for another name in the TIFF command's save
// dialog, title and all; the converter formats in the PDF command's.
constexpr TExportMenuEntry kMenuEntries[] = {
    {TExportMenu::Pdf, "(&D)", "PDFOutBtn97", MakeForm<TSetPDFForm>, TheOnlyRow, TOutputCheck::Ask,
     "Set PDF file name"},
    {TExportMenu::Tiff, "(&T)", "TIFOutBtn97", MakeForm<TSetTiffForm>, ChosenRaster<rdTiff>,
     TOutputCheck::BeforeTheFirstPage, "Set TIFF file name"},
    {TExportMenu::Dxf, "(&X)", "DXFOutBtn97", MakeForm<TSetDXFForm>, DxfOrDwg, TOutputCheck::Ask,
     "Set TIFF file name"},
    {TExportMenu::Jpeg, "(&J)", "JPGOutBtn97", MakeForm<TSetJPGForm>, ChosenRaster<rdJpeg>, TOutputCheck::Ask,
     "Set JPEG file name"},
    {TExportMenu::Bitmap, "(&B)", "BMPOutBtn97", MakeForm<TSetBMPForm>, ChosenRaster<rdBitmap>,
     TOutputCheck::Ask, "Set Bitmap file name"},
    {TExportMenu::Iges, "(&I)", "IGESOutBtn97", MakeForm<TSetIGESForm>, TheOnlyRow, TOutputCheck::Ask,
     "Set TIFF file name"},
    {TExportMenu::Emf, "(&E)", "EMFOutBtn97", MakeForm<TSetEMFForm>, TheOnlyRow, TOutputCheck::Ask,
     "Set TIFF file name"},
    {TExportMenu::Converter, "(&W)", "PS_OutBtn97", MakeForm<TSetSVG_etcForm>, ChosenConverterFormat,
     TOutputCheck::FirstPageFile, "Set PDF file name"},
    {TExportMenu::Sxf, "(&S)", nullptr, MakeForm<TSetSXFForm>, TheOnlyRow, TOutputCheck::Ask,
     "Set TIFF file name"},
};
// One command for each menu entry but None.
static_assert(std::size(kMenuEntries) == size_t(TExportMenu::Count) - 1);

const TExportMenuEntry* MenuEntryOf(TExportMenu menu) {
  for (const TExportMenuEntry& e : kMenuEntries)
    if (e.menu == menu) return &e;
  return nullptr;
}

// The rows of a menu entry, in order.
std::vector<const TExportFormat*> RowsOf(TExportMenu menu) {
  std::vector<const TExportFormat*> rows;
  for (const TExportFormat& f : ExportFormats())
    if (f.menu == menu) rows.push_back(&f);
  return rows;
}

// An entry is built when every format under it has its export.
bool MenuBuilt(TExportMenu menu) {
  for (const TExportFormat* f : RowsOf(menu))
    if (!f->run) return false;
  return true;
}

// The save dialog that asks for another name than an existing output's: a
// raster dialog's filter on the chosen format, else the format's own.
TSaveDialogRequest SaveRequestOf(const TExportMenuEntry& entry, const TExportFormat& row,
                                 const TExportSession& session) {
  if (const TRasterFormat* raster = FindRasterFormat(RasterKindOf(row.letter)))
    return RasterSaveRequest(entry.saveTitle, raster->dialog,
                             raster->kind - RasterFormatsOf(raster->dialog).front().kind + 1);
  const QString e = QString::fromLatin1(OutputExtension(row, session.Sxf) + 1);
  return {entry.saveTitle, {}, QString::fromLatin1(row.name) + " file|*." + e, e, 1};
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

int TExportCommands::Run(TExportMenu menu, TKorvane2Form& form, QWidget* parent) {
  const TExportMenuEntry* entry = MenuEntryOf(menu);
  if (!entry || !RunDialog(FormOf(menu), form)) return 0;
  const std::vector<const TExportFormat*> rows = RowsOf(menu);
  const size_t chosen = entry->chosen(program_.settings);
  if (chosen >= rows.size() || !rows[chosen]->run) return 0;  // the dialogs store no such choice
  const TExportFormat& row = *rows[chosen];
  TSaveDialogRequest request = SaveRequestOf(*entry, row, session_);
  TExportJob job{program_, session_, ContextOf(form)};
  switch (entry->check) {
    case TOutputCheck::Ask:
      if (!SettleOutput(session_.OutputFileName, std::move(request), parent)) return 0;
      break;
    case TOutputCheck::BeforeTheFirstPage: break;  // below
    case TOutputCheck::FirstPageFile:
      if (!SettleOutput(session_.OutputFileName, std::move(request), parent, ConverterOutputExists)) return 0;
      break;
  }
  // Nothing the window has open is written over but the name the user
  // chose and confirmed; the names made beside it are checked before the
  // first file is written.
  TWindowFiles files(program_, session_.OutputFileName);
  if (entry->check == TOutputCheck::BeforeTheFirstPage) {
    // The export asks before its first page.
    job.settleOutput = [this, parent, request, &files, &row, &form](std::string& name) {
      if (!SettleOutput(name, request, parent)) return false;
      files.SetTyped(name);
      return !files.RefuseNames(program_, NamesMadeBeside(row, form.drawing(), name));
    };
  } else if (files.RefuseNames(program_, NamesMadeBeside(row, form.drawing(), session_.OutputFileName))) {
    return 0;
  }
  job.converter = &converterProgram;
  TBusyCursor busy;
  return row.run(form, job, row.argument);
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
    QObject::connect(a, &QAction::triggered, &main, [&main, commands, menu] {
      // What is being drawn is part of what is written.
      main.PrepareCommand(TCommandPrep::Finish);
      if (TKorvane2Widget* w = main.ActiveDrawing()) {
        commands->Run(menu, w->form(), &main);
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
