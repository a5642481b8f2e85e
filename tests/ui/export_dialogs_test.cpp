// The export settings forms on the offscreen platform: each opens with what
// its InitSet proposes and OK stores what the logic stores; the display unit
// changes what the edits show and not what is stored; "Reference" and Help.
// The export commands of the Output menu: the interactive TIFF export
// writes what a batch run writes, and an existing output is settled with
// the user (Yes, No with another name, No and Cancel).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolBar>
#include <filesystem>

#include "app/batch_conversion.h"
#include "exporters/sxf_settings.h"
#include "importers/sxf/sxf_reader.h"
#include "program/file_names.h"
#include "tests/file_size_limit.h"
#include "tests/image_tools.h"
#include "tests/test_support.h"
#include "tests/ui/ui_support.h"
#include "ui/dialogs/export_settings_dialogs.h"
#include "ui/dialogs/iges_settings_dialog.h"
#include "ui/dialogs/radio_group.h"
#include "ui/dialogs/sxf_settings_dialog.h"
#include "ui/export_commands.h"
#include "ui/help_routing.h"
#include "ui/windows/drawing_widget.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Shared set-up for the form tests. Each test builds a form on `program` and `session`, calls
// InitSet with `ctx`, works the widgets directly and then reads the settings and the session back.
// The extents are in units of 0.025 mm, so the 16000 x 8000 drawing is 400 x 200 mm, and the
// expected scales and paper sizes in the tests follow from that.
struct TFormFixture : ::testing::Test {
  kvtest::TTempHome home;
  TProgramContext program;
  // A reference to the settings inside `program`, not a copy: what a test sets here is what the
  // form reads, and what OK stores shows up here. It has to be declared after `program`, because
  // members are initialised in the order of their declaration.
  TSettings& s = program.settings;
  kvtest::TRecordingSink sink;
  TExportSession session;
  TExportContext ctx;
  void SetUp() override {
    kvtest::App();
    // Messages are collected in `sink`, so a test can compare their text or check that none was
    // given.
    program.run.MessageSink = &sink;
    // The forms take the base name from this path and drop its folder and extension, which is why
    // the tests expect names such as "plan.pdf" with no folder before the user has chosen one.
    ctx.CurrentFileName = "/in/drawings/plan.hgl";
    ctx.PageCount = 3;
    ctx.DrawingExtents = {0, 0, 16000, 8000};
    ctx.UpperWindowZoomArea = {0, 0, 4000, 4000};
  }
};

using ExportForms = TFormFixture;

// Goes through the PDF form twice: first as InitSet fills it from the settings, then after edits
// that make the paper follow the scale instead of the scale following the paper. The stored values
// at the end come from the second state.
TEST_F(ExportForms, PdfFormShowsInitSetAndOkStoresIt) {
  s.ExportPaperSizeIndex = 4;  // A4 landscape
  s.PaperMarginTop = s.PaperMarginBottom = s.PaperMarginLeft = s.PaperMarginRight = 10;
  s.ExportAutoScales[kScalePdf] = true;
  s.ExportColorOperator = 1;
  s.PlotPositionX = 1;
  s.PlotPositionY = 0;
  TSetPDFForm f(program, session);
  f.InitSet(ctx);
  EXPECT_EQ(f.windowTitle(), "Set PDF");
  EXPECT_EQ(f.EditFileName->text(), "plan.pdf");
  EXPECT_EQ(f.ComboBoxPaperSize->count(), 15);
  EXPECT_EQ(f.ComboBoxPaperSize->currentIndex(), 4);
  EXPECT_EQ(f.ComboBoxPaperSize->itemText(14), "AutoPaperSelect");
  EXPECT_TRUE(f.CheckAutoScale->isChecked());
  // The fit takes the paper less its margins over the drawing: (297 - 10 - 10) mm / (16000 x 0.025
  // mm) = 277 / 400 = 0.6925. The height would allow (210 - 20) / 200 = 0.95, so the width
  // decides. While the fit is on, the scale edit is disabled.
  EXPECT_EQ(f.ScaleTxt->text(), "0.6925");
  EXPECT_FALSE(f.ScaleTxt->isEnabled());
  EXPECT_EQ(f.EditPaperWidth->text(), "297");
  EXPECT_FALSE(f.FSpinEditPaperWidth->isEnabled());
  EXPECT_EQ(f.FEditPaperMergUp->value(), 10);
  EXPECT_EQ(f.RadioGroupColorOparator->ItemIndex(), 1);
  EXPECT_EQ(f.RadioGroupColorOparator->Button(0)->text(), QStringLiteral("RGB（Overwrite)"));
  EXPECT_EQ(f.HOutPosRadioGroup->ItemIndex(), 1);
  // The page choice is enabled and the end page proposed as 3 because the context reports three
  // pages.
  EXPECT_TRUE(f.RadioGroupPage->isEnabled());
  EXPECT_EQ(f.SpinEditEndPage->value(), 3);

  // Kind 13 by the list: the fit is cleared and disabled, the paper follows.
  f.ComboBoxPaperSize->setCurrentIndex(13);
  EXPECT_FALSE(f.CheckAutoScale->isChecked());
  EXPECT_FALSE(f.CheckAutoScale->isEnabled());
  EXPECT_TRUE(f.ScaleTxt->isEnabled());
  f.ScaleTxt->setText("0.5");
  // QLineEdit emits textEdited for typing but not for setText, so the test emits it by hand.
  // Without this the form would not learn of the new scale, and neither the up-down value (0.5 as
  // 50 percent) nor the paper width would follow.
  emit f.ScaleTxt->textEdited("0.5");
  EXPECT_EQ(f.ScaleUpDown->value(), 50);
  EXPECT_EQ(f.EditPaperWidth->text(), "220") << "round(15,960 x 0.5 x 0.025 + 0.5) + 20";
  f.RadioGroupColorOparator->Button(0)->click();
  f.HOutPosRadioGroup->Button(2)->click();
  f.EditFileName->setText("/out/pdf/x.pdf");
  // The signal is sent by hand here as well, so that the typed name, folder included, reaches the
  // form's logic before OK.
  emit f.EditFileName->textEdited("/out/pdf/x.pdf");
  f.ButtonOK->click();
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(s.PlotScale, 0.5);
  EXPECT_FALSE(s.AutoScaleInUse);
  EXPECT_EQ(s.ExportColorOperator, 0);
  EXPECT_EQ(s.PlotPositionX, 2);
  EXPECT_EQ(s.ExportPaperSizeIndex, 13);
  // The stored width is in tenths of a millimetre: the 220 mm shown in the edit becomes 2200.
  EXPECT_EQ(s.ExportPaperWidth, 2200);
  EXPECT_EQ(session.OutputFileName, "/out/pdf/x.pdf");
  // The folder part of the typed name is kept as the PDF format's last folder, separate from the
  // full name in the session.
  EXPECT_EQ(s.ExportFolders[kFolderPdf], "/out/pdf");
}

// The display unit is a matter of the edits alone: settings and session stay in millimetres while
// the form shows inches. The test checks both directions, the conversion for display and the
// rounding back to whole millimetres.
TEST_F(ExportForms, InchesShowConvertedValuesAndStoreMillimetres) {
  s.LengthUnitIndex = 3;
  s.ExportPaperSizeIndex = 12;
  s.PaperMarginTop = 76;
  session.PaperWidthMm = 508;
  session.PaperHeightMm = 381;
  TSetTiffForm f(program, session);
  f.InitSet(ctx);
  EXPECT_EQ(f.PaperSpaceGroup->title(), "PaperSpace(in)");
  EXPECT_EQ(f.PaperSizeGroup->title(), "Set Paper Size(in)");
  EXPECT_EQ(f.FEditPaperMergUp->decimals(), 2);
  // 76 mm / 25.4 = 2.992, shown with two decimals as 2.99. The limits are converted too: a margin
  // goes up to 100 mm and a paper width starts at 10 mm, with a tolerance of 0.005 for the
  // rounding to two decimals.
  EXPECT_DOUBLE_EQ(f.FEditPaperMergUp->value(), 2.99);
  EXPECT_NEAR(f.FEditPaperMergUp->maximum(), 100 / 25.4, 0.005);
  EXPECT_DOUBLE_EQ(f.FSpinEditPaperWidth->value(), 20.0);
  EXPECT_NEAR(f.FSpinEditPaperWidth->minimum(), 10 / 25.4, 0.005);
  EXPECT_TRUE(f.FSpinEditPaperWidth->isEnabled());
  // The other margins are 0 here, so just the top margin is added to the drawing's height: 7,960 x
  // 0.025 = 199, plus 0.5 rounds to 200, plus 76 gives 276 mm, and 276 / 25.4 = 10.87 in.
  EXPECT_EQ(f.EditPaperHeight->text(), "10.87") << "round(7,960 x 0.025 + 0.5) + 76 = 276 mm";
  // Typed inches are stored as whole millimetres.
  f.FEditPaperMergUp->setValue(1.5);  // 38.1 mm
  // The margin is stored as soon as the edit changes, before OK: 1.5 x 25.4 = 38.1, rounded to 38.
  EXPECT_EQ(s.PaperMarginTop, 38);
  f.FSpinEditPaperWidth->setValue(11.69);  // 296.9 mm
  EXPECT_EQ(session.PaperWidthMm, 297);
  f.ButtonOK->click();
  EXPECT_EQ(s.PaperMarginTop, 38);
  EXPECT_EQ(s.ExportPaperWidth, 2970);
  // Too large a margin is reported and the edit falls back to 0.
  f.InitSet(ctx);
  // Each 3.0 in margin is 76.2 mm, stored as 76, so the two take 152 mm of the width. With the 297
  // mm paper that leaves more than the required 10 mm and no message is expected yet.
  f.FEditPaperMergRight->setValue(3.0);
  f.FEditPaperMergLeft->setValue(3.0);  // 297 - 152 = 145 mm is left
  EXPECT_TRUE(sink.messages.empty());
  // 6.3 x 25.4 = 160.02, stored as 160, leaves 160 - 152 = 8 mm to plot on. That is below the
  // limit of 10 mm, so one message is given and the paper list goes back to its first entry.
  f.FSpinEditPaperWidth->setValue(6.3);  // 160 mm - 152 < 10
  EXPECT_EQ(sink.messages, std::vector<std::string>{"Plot Width & Height is below 10mm"});
  EXPECT_EQ(f.ComboBoxPaperSize->currentIndex(), 0);
}

// Runs the same sequence over the forms through their common base: open, compare caption, proposed
// name and folder title, press Help, type a name, press OK. A form that departs from the shared
// behaviour fails with its caption in the message.
TEST_F(ExportForms, EveryMemberOpensWithItsCaptionNameAndHelp) {
  ApplicationHelp().HelpFolder = KORVANE_SOURCE_DIR "/data/help";
  std::vector<QUrl> opened;
  // The help opener is replaced by one that records the address, so pressing Help starts no
  // browser. It captures the local `opened` by reference, which is why the application's help
  // object has to be reset before the test ends.
  ApplicationHelp().OpenUrl = [&](const QUrl& u) {
    opened.push_back(u);
    return true;
  };
  // These choices decide the extensions expected in the table: converter format 3 gives
  // "plan.svg", bitmap type 5 gives "plan.png", and DXF output type 1 gives "plan.dwg". The last
  // one needs a converter path as well, since without one the form falls back to DXF.
  s.ConverterExportFormat = 3;
  s.BmpExportFileType = 5;
  s.DxfOutputFileType = 1;
  s.DwgConverterPath = "/opt/dwg/convert";
  struct Case {
    // A factory instead of a finished form: each form is built in its own turn of the loop and
    // destroyed at the end of it, so one form's widgets do not live on beside the next.
    std::function<std::unique_ptr<TExportDialog>()> make;
    QString caption, name, folderGroup;
    int help;
  } cases[] = {
      {[&] { return std::make_unique<TSetPDFForm>(program, session); }, "Set PDF", "plan.pdf",
       "PDF output Folder", 562},
      {[&] { return std::make_unique<TSetSVG_etcForm>(program, session); },
       QStringLiteral("WMF,PS,EPS,SVG,XPS,PCL設定"), "plan.svg", "Output Folder", 569},
      {[&] { return std::make_unique<TSetDXFForm>(s, session); }, "Set DXF,DWG", "plan.dwg", "Output Folder",
       564},
      {[&] { return std::make_unique<TSetEMFForm>(s, session); }, "Set EMF", "plan.emf", "EMF output Folder",
       568},
      {[&] { return std::make_unique<TSetIGESForm>(program, session); }, "Set IGES", "plan.igs",
       "IGES output Folder", 567},
      {[&] { return std::make_unique<TSetTiffForm>(program, session); }, "Set TIFF image", "plan.tif",
       "TIFF output Folder", 563},
      {[&] { return std::make_unique<TSetJPGForm>(program, session); }, "Set JPEG", "plan.jpg",
       "JPEG output Folder", 565},
      {[&] { return std::make_unique<TSetBMPForm>(program, session); }, "Set Bitmap,GIF,PNG,PCX,FP",
       "plan.png", "Bitmap output Folder", 566},
  };
  for (Case& c : cases) {
    const std::unique_ptr<TExportDialog> f = c.make();
    f->InitSet(ctx);
    EXPECT_EQ(f->windowTitle(), c.caption);
    EXPECT_EQ(f->EditFileName->text(), c.name) << c.caption.toStdString();
    EXPECT_EQ(f->OutFolderRadioGroup->title(), c.folderGroup) << c.caption.toStdString();
    f->show();
    const QSize before = f->size();
    // Equal minimum and maximum sizes mean the user cannot resize the window. The size is compared
    // again after the typing and OK, to show that a longer name does not stretch the form.
    EXPECT_EQ(f->minimumSize(), f->maximumSize()) << "fixed size: " << c.caption.toStdString();
    f->ButtonHelp->click();
    ASSERT_FALSE(opened.empty());
    // The help number of the form is the name of the page opened, for example 562 for the PDF form
    // gives "562.html".
    EXPECT_EQ(opened.back().fileName(), QString::number(c.help) + ".html");
    f->EditFileName->setText("/out/x/" + c.name);
    emit f->EditFileName->textEdited(f->EditFileName->text());
    f->ButtonOK->click();
    EXPECT_EQ(session.OutputFileName, "/out/x/" + c.name.toStdString());
    EXPECT_EQ(f->size(), before);
  }
  EXPECT_EQ(s.ExportFolders[kFolderEmf], "/out/x");
  // The converter formats keep their folder in a setting of its own, outside the ExportFolders
  // array. Tests that export through the converter therefore have to set it separately.
  EXPECT_EQ(s.ConverterExportFolder, "/out/x");
  // Puts a fresh help object in place, since the recording opener refers to a local of this test
  // and the object is shared by the whole process.
  ApplicationHelp() = THTMLHelp();
}

TEST_F(ExportForms, ReferenceOffersTheFormatsSaveDialog) {
  std::vector<TSaveDialogRequest> asked;
  // The hook reads this through a reference, so a later assignment changes what the next save
  // dialog returns, in both forms that are given the hook.
  QString answer = "/chosen/name.dxf";
  auto hook = [&](QWidget*, const TSaveDialogRequest& r) {
    asked.push_back(r);
    return answer;
  };
  s.DwgConverterPath = "/opt/dwg/convert";
  TSetDXFForm dxf(s, session);
  dxf.saveFileName = hook;
  dxf.InitSet(ctx);
  EXPECT_TRUE(dxf.RadioGroupFileType->isEnabled());
  dxf.RadioGroupFileType->Button(1)->click();
  EXPECT_EQ(dxf.EditFileName->text(), "plan.dwg");
  dxf.ButtonFileName->click();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "DXF,DWG File Name");
  EXPECT_EQ(asked[0].path, "plan.dwg");
  EXPECT_EQ(asked[0].defaultExtension, "dwg");
  EXPECT_EQ(asked[0].filterIndex, 2);
  // The save dialog answered "name.dxf", but the form is set to DWG, so it replaces the extension:
  // the type chosen in the form wins over the one typed in the dialog.
  EXPECT_EQ(dxf.EditFileName->text(), "/chosen/name.dwg");
  dxf.ScaleTxt->setText("2.5");
  emit dxf.ScaleTxt->textEdited("2.5");
  // A value different from the export scale is put here just before OK, so that a form storing its
  // 2.5 in the wrong setting would be noticed.
  s.DxfScale = 7;
  dxf.ButtonOK->click();
  EXPECT_EQ(s.DxfOutputFileType, 1);
  EXPECT_EQ(s.PlotScale, 2.5);
  EXPECT_EQ(s.DxfScale, 7) << "the DXF reading scale is not the export's";
  // Without a converter the type is DXF and cannot be changed.
  s.DwgConverterPath.clear();
  dxf.InitSet(ctx);
  // The stored output type is still 1 from the OK above. With the converter path cleared, InitSet
  // has to show type 0 all the same.
  EXPECT_FALSE(dxf.RadioGroupFileType->isEnabled());
  EXPECT_EQ(dxf.RadioGroupFileType->ItemIndex(), 0);

  // The converter dialog: the format click swaps the extension, and the save
  // dialog defaults to the chosen format's.
  TSetSVG_etcForm conv(program, session);
  conv.saveFileName = hook;
  conv.InitSet(ctx);
  EXPECT_EQ(conv.EditFileName->text(), "plan.wmf");
  conv.RadioGroupOutFormat->Button(4)->click();
  EXPECT_EQ(conv.EditFileName->text(), "plan.xps");
  answer.clear();  // cancelled: the name stays
  conv.ButtonFileName->click();
  EXPECT_EQ(asked.back().defaultExtension, "xps");
  EXPECT_EQ(asked.back().filter, "WMF,PS,EPS,SVG,XPS,PCL file|*.wmf;*.ps;*.eps;*.svg;*.xps;*.pcl");
  EXPECT_EQ(conv.EditFileName->text(), "plan.xps");
  conv.ButtonOK->click();
  EXPECT_EQ(s.ConverterExportFormat, 4);

  // The filters are written as caption and pattern pairs split by "|", with ";" between patterns.
  // Qt wants the patterns in brackets with spaces between them, and ";;" between the filters.
  EXPECT_EQ(QtFilterOf("Bitmap file|*.bmp|GIF file|*.gif"), "Bitmap file (*.bmp);;GIF file (*.gif)");
  EXPECT_EQ(QtFilterOf("WMF,PS file|*.wmf;*.ps"), "WMF,PS file (*.wmf *.ps)");
}

// A form stores in two stages. The format's own scale is written while the user edits, so it
// survives Cancel and is shown at the next InitSet; the scale used for output and the resolution
// wait for OK.
TEST_F(ExportForms, CancelKeepsTheLiveScaleButNotTheOutputs) {
  TSetJPGForm f(program, session);
  f.InitSet(ctx);
  f.ScaleUpDown->setValue(300);
  // The up-down counts in percent: 300 is shown as 3.0000.
  EXPECT_EQ(f.ScaleTxt->text(), "3.0000");
  f.ComboBoxResolution->setCurrentIndex(2);
  EXPECT_FALSE(f.SpinEditResolution->isEnabled());
  f.ButtonCancel->click();
  EXPECT_EQ(f.result(), QDialog::Rejected);
  EXPECT_EQ(s.ExportScales[kScaleJpeg], 3.0);
  EXPECT_EQ(s.PlotScale, 1.0);
  EXPECT_EQ(s.SurfaceResolution, 200) << "the resolution is stored on OK only";
  f.InitSet(ctx);
  EXPECT_EQ(f.ScaleTxt->text(), "3.0000");
}

// ---- the commands ----------------------------------------------------------------------------

struct TExportWindow {
  // The set-up of the command tests: a started main window with a small two-pen drawing open, and
  // every dialog or question replaced by a function that answers at once and records what it was
  // asked. A command then runs through to its end without a user. `home` comes first because
  // `plan` is built from its root.
  kvtest::TUiHome home;
  kvtest::TStartedWindow w;
  kvtest::TRecordingSink sink;
  TKorvane2Widget* window = nullptr;
  std::string plan = home.root() + "/plan.hgl";
  TExportCommands* commands = nullptr;
  std::vector<QString> questions;
  std::vector<TSaveDialogRequest> saveDialogs;
  // By default the user declines: No to the overwrite question and, with `saveAnswer` left null,
  // Cancel in the save dialog. A test that wants a file replaced or renamed has to say so.
  bool answerYes = false;
  QString saveAnswer;

  TExportWindow() {
    w.program->run.MessageSink = &sink;
    TSettings& s = w.program->settings;
    s.SurfaceResolution = 20;
    s.ExportPaperSizeIndex = 4;
    s.RasterColorMode = 6;
    s.TiffFileType = 6;
    s.JpegQuality = 80;
    kvtest::WriteText(plan, "IN;SP1;PU0,0;PD4000,0,4000,3000,0,3000,0,0;SP2;PU500,500;CI400;");
    w.window->DoOpen(plan);
    // The active drawing and its form exist once the file is open, so the pointer is taken after
    // DoOpen. A test that opens another drawing has to fetch it again.
    window = w.window->ActiveDrawing();
    commands = ExportCommandsOf(*w.window);
    // Stands in for running the dialog modally: OK is clicked on the form as the command has
    // filled it, and the dialog's result is handed back. The cast holds because the commands'
    // settings forms derive from TExportDialog.
    commands->showDialog = [](QDialog& d) {
      static_cast<TExportDialog&>(d).ButtonOK->click();
      return d.result();
    };
    commands->questions.YesNo = [this](QWidget*, const QString& q) {
      questions.push_back(q);
      return answerYes;
    };
    // The prefix tells the two kinds of question apart in `questions`, so a test can check that
    // the cautious one, with No as its default, was the one asked.
    commands->questions.YesNoDefaultNo = [this](QWidget*, const QString& q) {
      questions.push_back("(No by default) " + q);
      return answerYes;
    };
    commands->questions.SaveFileName = [this](QWidget*, const TSaveDialogRequest& r) {
      saveDialogs.push_back(r);
      return saveAnswer;
    };
  }
  // The dialogs propose `name` (its folder as every format's last folder).
  void Propose(const std::string& name) {
    // Just the folder of `name` takes effect. The file name that a dialog proposes comes from the
    // open drawing and the format's extension, so "/plan.x" serves as well as a real name.
    w.program->settings.ExportFolderChoice = 0;
    w.program->settings.ExportFolders.fill(fs::path(name).parent_path().string());
  }
};

TEST(ExportCommands, OutputMenuHoldsTheNineEntries) {
  TExportWindow t;
  ASSERT_NE(t.window, nullptr);
  ASSERT_NE(t.commands, nullptr);
  QMenu* output = nullptr;
  for (QAction* a : t.w.window->menuBar()->actions())
    if (a->text() == "Output(&O)") output = a->menu();
  ASSERT_NE(output, nullptr);
  QStringList enabled, disabled;
  // Separators are skipped and the rest is sorted by state, so that a disabled entry is named in
  // the failure message.
  for (QAction* a : output->actions())
    if (!a->isSeparator()) (a->isEnabled() ? enabled : disabled) << a->text();
  EXPECT_EQ(enabled, QStringList({"Printer,Plotter(&P)...", "PDF(&D)...", "TIFF(&T)...", "DXF,DWG(&X)...",
                                  "JPEG(&J)...", "Bitmap,GIF,PNG,PCX,FPX(&B)...", "IGES(&I)...", "EMF(&E)...",
                                  "WMF,PS,EPS,SVG,XPS,PCL(&W)...", "SXF(&S)..."}));
  EXPECT_TRUE(disabled.isEmpty()) << disabled.join(",").toStdString();
  QStringList hints;
  for (QAction* a : output->actions())
    if (a->text().endsWith("...") && !a->text().startsWith("Printer")) hints << a->statusTip();
  EXPECT_EQ(hints, QStringList({"Output to PDF file", "Output to TIFF file", "Output to DXF or DWG file",
                                "Output to JPEG file", "Output to Bitmap, GIF, PNG, PCX or FPX file",
                                "Output to IGES file", "Output to EMF file",
                                "Output to WMF, PS, EPS, SVG, XPS or PCL file", "Output to SXF file"}));
  // The Output toolbar carries the same entries (SXF has no button).
  auto* bar = t.w.window->findChild<QToolBar*>("ToolbarOutput");
  ASSERT_NE(bar, nullptr);
  QStringList buttons;
  for (QAction* a : bar->actions()) buttons << a->objectName();
  EXPECT_EQ(buttons, QStringList({"PlotBtn97", "PDFOutBtn97", "TIFOutBtn97", "DXFOutBtn97", "JPGOutBtn97",
                                  "BMPOutBtn97", "IGESOutBtn97", "EMFOutBtn97", "PS_OutBtn97"}));
  // The SXF command writes one file beside the drawing through the SXF
  // library.
  TSxfExportSettings sxf;
  // The title block entries and the folder choice are written to the parameter file in the work
  // folder before the command runs, as the SXF form takes its settings from there.
  sxf.OutputFolderChoice = 1;  // the drawing's folder
  sxf.TitleBlock[7] = "2026";
  sxf.TitleBlock[8] = sxf.TitleBlock[9] = "1";
  kvtest::WriteText(t.w.program->work.Folder + "/" + kSxfParFileName, SxfParText(sxf));
  // The folder of the SXF library is set for the whole process, so it is put back right after the
  // command, before other code relies on it.
  SetSxfReaderLibraryFolder(std::string(KORVANE_BINARY_DIR) + "/ui");
  EXPECT_EQ(t.commands->SXFOutClick(t.window->form(), t.w.window.get()), 1);
  SetSxfReaderLibraryFolder("");
  EXPECT_TRUE(t.sink.messages.empty()) << t.sink.messages.front();
  // The result lies beside the drawing, with its extension replaced by ".sfc". The 13 characters
  // compared are the opening line of an ISO 10303-21 exchange file.
  EXPECT_EQ(kvtest::ReadText(ReplaceFileExtension(t.plan, ".sfc")).substr(0, 13), "ISO-10303-21;");
  // The PDF command writes its page with the dialog's scale.
  const std::string dir = t.home.root() + "/out";
  fs::create_directories(dir);
  t.Propose(dir + "/plan.pdf");
  EXPECT_EQ(t.commands->PDFOutClick(t.window->form(), t.w.window.get()), 1);
  EXPECT_EQ(kvtest::ReadText(dir + "/plan.pdf").substr(0, 8), "%PDF-1.3");
  EXPECT_EQ(t.w.program->settings.PlotScale, t.w.program->settings.ExportScales[kScalePdf]);
}

// Every menu entry's row makes its settings form, once, and the typed
// forms the commands use are those objects.
TEST(ExportCommands, EveryMenuEntryMakesItsSettingsFormOnce) {
  TExportWindow t;
  ASSERT_NE(t.commands, nullptr);
  QStringList titles;
  // The loop relies on the menu values being consecutive from Pdf up to Count. The titles are
  // gathered in that order, so the expected list also pins the order of the values.
  for (int m = int(TExportMenu::Pdf); m < int(TExportMenu::Count); ++m) {
    TExportDialog& form = t.commands->FormOf(TExportMenu(m));
    // Comparing addresses shows that the second call returns the form already made. Values a user
    // has entered would be lost if each call built a new one.
    EXPECT_EQ(&form, &t.commands->FormOf(TExportMenu(m))) << "menu entry " << m;
    titles << form.windowTitle();
  }
  EXPECT_EQ(titles,
            QStringList({"Set PDF", "Set TIFF image", "Set DXF,DWG", "Set JPEG", "Set Bitmap,GIF,PNG,PCX,FP",
                         "Set IGES", "Set EMF", QStringLiteral("WMF,PS,EPS,SVG,XPS,PCL設定"), "Set SXF"}));
  TExportCommands& c = *t.commands;
  const std::pair<TExportDialog*, TExportMenu> typed[] = {
      {&c.PdfForm(), TExportMenu::Pdf},       {&c.TiffForm(), TExportMenu::Tiff},
      {&c.DxfForm(), TExportMenu::Dxf},       {&c.JpegForm(), TExportMenu::Jpeg},
      {&c.BitmapForm(), TExportMenu::Bitmap}, {&c.IgesForm(), TExportMenu::Iges},
      {&c.EmfForm(), TExportMenu::Emf},       {&c.ConverterForm(), TExportMenu::Converter},
      {&c.SxfForm(), TExportMenu::Sxf}};
  for (const auto& [form, menu] : typed) EXPECT_EQ(form, &c.FormOf(menu)) << int(menu);
}

// Both ways have to produce the same bytes. The batch run uses the same program object after the
// interactive one, so it works with the settings that the form's OK has stored, and its own output
// name keeps the two files apart.
TEST(ExportCommands, InteractiveTiffWritesWhatABatchRunWrites) {
  TExportWindow t;
  const std::string dir = t.home.root() + "/out";
  fs::create_directories(dir);
  t.Propose(dir + "/plan.tif");
  ASSERT_EQ(t.commands->TIFFOutClick(t.window->form(), t.w.window.get()), 1);
  ASSERT_TRUE(fs::exists(dir + "/plan.tif"));
  EXPECT_TRUE(t.questions.empty());
  TBatchRequest r;
  r.letter = 't';
  r.input = t.plan;
  r.output = dir + "/batch.tif";
  ASSERT_EQ(RunBatchConversion(*t.w.program, r), 0);
  EXPECT_EQ(kvtest::ReadText(dir + "/plan.tif"), kvtest::ReadText(dir + "/batch.tif"));
  EXPECT_TRUE(t.sink.messages.empty());
}

// Follows the three ways out of the overwrite question in turn. The old files hold three bytes, so
// their text shows that they were left alone, and a size above 100 bytes shows that a real export
// was written. A command returns 1 when it has written and 0 when it has not.
TEST(ExportCommands, AnExistingOutputIsSettledWithTheUser) {
  TExportWindow t;
  const std::string dir = t.home.root() + "/out";
  fs::create_directories(dir);
  t.Propose(dir + "/plan.jpg");
  kvtest::WriteText(dir + "/plan.jpg", "old");
  kvtest::WriteText(dir + "/plan.tif", "old");
  kvtest::WriteText(dir + "/plan.emf", "old");
  kvtest::WriteText(dir + "/plan.dxf", "old");
  kvtest::WriteText(dir + "/plan.pdf", "old");
  kvtest::WriteText(dir + "/plan.igs", "old");

  // No, then Cancel in the save dialog: nothing is written.
  ASSERT_EQ(t.commands->JPGOutClick(t.window->form(), t.w.window.get()), 0);
  EXPECT_EQ(t.questions, std::vector<QString>{kOverwriteQuestion});
  ASSERT_EQ(t.saveDialogs.size(), 1u);
  EXPECT_EQ(t.saveDialogs[0].title, "Set JPEG file name");
  EXPECT_EQ(t.saveDialogs[0].path, QString::fromStdString(dir + "/plan.jpg"));
  EXPECT_EQ(kvtest::ReadText(dir + "/plan.jpg"), "old");

  // No, then another name: the new file, the old one untouched.
  struct Case {
    // A pointer to the command's member function, so one loop can run the different commands with
    // the same checks.
    int (TExportCommands::*command)(TKorvane2Form&, QWidget*);
    const char* existing;
    const char* other;
    const char* title;
  } cases[] = {
      {&TExportCommands::JPGOutClick, "plan.jpg", "other.jpg", "Set JPEG file name"},
      {&TExportCommands::TIFFOutClick, "plan.tif", "other.tif", "Set TIFF file name"},
      {&TExportCommands::EMFOutClick, "plan.emf", "other.emf", "Set TIFF file name"},
      {&TExportCommands::DXFOutClick, "plan.dxf", "other.dxf", "Set TIFF file name"},
      {&TExportCommands::PDFOutClick, "plan.pdf", "other.pdf", "Set PDF file name"},
      {&TExportCommands::IGESOutClick, "plan.igs", "other.igs", "Set TIFF file name"},
  };
  for (const Case& c : cases) {
    t.saveAnswer = QString::fromStdString(dir + "/" + c.other);
    EXPECT_EQ((t.commands->*c.command)(t.window->form(), t.w.window.get()), 1) << c.existing;
    EXPECT_EQ(t.saveDialogs.back().title, c.title);
    EXPECT_EQ(kvtest::ReadText(dir + "/" + c.existing), "old") << c.existing;
    EXPECT_GT(fs::file_size(dir + "/" + c.other), 100u) << c.other;
  }
  // Yes: the old output is replaced.
  t.answerYes = true;
  // The number of save dialogs so far. With Yes the command writes straight to the proposed name,
  // so the count must not grow.
  const size_t dialogs = t.saveDialogs.size();
  EXPECT_EQ(t.commands->JPGOutClick(t.window->form(), t.w.window.get()), 1);
  EXPECT_EQ(t.saveDialogs.size(), dialogs);
  EXPECT_GT(fs::file_size(dir + "/plan.jpg"), 100u);
  EXPECT_TRUE(t.sink.messages.empty());
}

// An export whose name is the drawing that is open, however spelled (its
// own name, a hard link to it), or its comment file asks in its own words
// with No as the default; No and a cancelled save dialog leave it whole.
TEST(ExportCommands, TheOpenDrawingIsNeverReplacedByDefault) {
  TExportWindow t;
  const std::string dir = t.home.root() + "/own";
  fs::create_directories(dir);
  t.Propose(dir + "/plan.emf");
  // The drawing under test is made by the export itself and then opened, so that the next EMF
  // export proposes the very file the window has open.
  ASSERT_EQ(t.commands->EMFOutClick(t.window->form(), t.w.window.get()), 1);
  const std::string drawing = dir + "/plan.emf";
  t.w.window->DoOpen(drawing);
  t.window = t.w.window->ActiveDrawing();
  ASSERT_EQ(t.w.program->CurrentFileName, drawing);
  const std::string bytes = kvtest::ReadText(drawing);
  const std::string linked = t.home.root() + "/linked";
  fs::create_directories(linked);
  // A second name for the same file in another folder. Comparing the path texts would not
  // recognise it as the open drawing, and writing through it would change the drawing's bytes.
  fs::create_hard_link(drawing, linked + "/plan.emf");
  for (const std::string& folder : {dir, linked}) {
    SCOPED_TRACE(folder);
    t.questions.clear();
    t.Propose(folder + "/plan.emf");
    EXPECT_EQ(t.commands->EMFOutClick(t.window->form(), t.w.window.get()), 0);
    // The question starts with the name as it was proposed, through the link's folder in the
    // second round, and not with the name under which the drawing was opened.
    EXPECT_EQ(t.questions, std::vector<QString>{"(No by default) " + QString::fromStdString(folder) +
                                                "/plan.emf" + kOverwriteOpenDrawingQuestion});
    EXPECT_EQ(kvtest::ReadText(drawing), bytes);
  }
  // The save dialog chosen the drawing again: asked again, and cancelled.
  t.questions.clear();
  t.Propose(drawing);
  t.saveAnswer = QString::fromStdString(drawing);
  int asked = 0;
  // Answers with the drawing the first time and with a null string, meaning Cancel, the second
  // time. The name chosen in the dialog goes through the same check again: question, dialog,
  // question, dialog, so two of each.
  t.commands->questions.SaveFileName = [&](QWidget*, const TSaveDialogRequest&) {
    return ++asked == 1 ? QString::fromStdString(drawing) : QString();
  };
  EXPECT_EQ(t.commands->EMFOutClick(t.window->form(), t.w.window.get()), 0);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(t.questions.size(), 2u);
  EXPECT_EQ(kvtest::ReadText(drawing), bytes);
  t.commands->questions.SaveFileName = [&](QWidget*, const TSaveDialogRequest& r) {
    t.saveDialogs.push_back(r);
    return t.saveAnswer;
  };
  // Its comment file the same.
  kvtest::WriteText(dir + "/plan.cmt", "comments");
  t.questions.clear();
  t.Propose(dir + "/plan.cmt");
  t.saveAnswer = QString::fromStdString(dir + "/other.emf");
  const std::string cmtName = dir + "/plan.cmt";
  std::string name = cmtName;
  // SettleOutput is called directly, since an EMF export would not propose a name ending in
  // ".cmt". It may change `name` to the one chosen in the save dialog, so what must not happen is
  // an approval with the comment file's name still in place.
  EXPECT_FALSE(t.commands->SettleOutput(name, {}, t.w.window.get()) && name == cmtName);
  EXPECT_EQ(t.questions, std::vector<QString>{"(No by default) " + QString::fromStdString(cmtName) +
                                              kOverwriteOpenCommentsQuestion});
  // Yes replaces it, as asked.
  t.answerYes = true;
  t.Propose(drawing);
  EXPECT_EQ(t.commands->EMFOutClick(t.window->form(), t.w.window.get()), 1);
  // The drawing has been written anew, so the whole content need not match the earlier bytes. The
  // first four are compared to show that it is still a metafile.
  EXPECT_EQ(kvtest::ReadText(drawing).substr(0, 4), bytes.substr(0, 4));
}

// No file an export makes beside the name chosen (a page file from page 2
// on, a DXF export's image file) is a file the window has open, however
// spelled: the export is refused before anything is written, naming both,
// and the open file keeps its bytes.
TEST(ExportCommands, NoFileMadeBesideTheOutputIsAFileTheWindowHasOpen) {
  TExportWindow t;
  TSettings& s = t.w.program->settings;
  s.ExtensionLists[1] = "tif;gif;png;bmp;jpg";
  // With the multi-page output on, a two-frame picture exported as "P.gif" also produces "P2.gif",
  // which is the collision of the first case.
  s.MultiPageSetting = s.MultiPageMode = true;
  const std::string dir = t.home.root() + "/beside", real = t.home.root() + "/real";
  fs::create_directories(dir);
  fs::create_directories(real);
  // A PNG of the drawing, made by the window itself.
  s.BmpExportFileType = uint8_t(FindExportFormat('m')->argument);
  t.Propose(real + "/plan.png");
  ASSERT_EQ(t.commands->BMPOutClick(t.window->form(), t.w.window.get()), 1);
  const std::string png = kvtest::ReadText(real + "/plan.png"), gif = kvtest::TwoFrameGif();
  // The ways in which the open file and the file to be written can be the same: one path, a
  // symbolic link to it, or a second hard link.
  enum TSpelling { Itself, SymLink, HardLink };
  struct TCase {
    const char* opened;  // the drawing opened, in the folder exported to
    const std::string* bytes;
    char letter;
    const char* chosen;  // the name chosen in the save dialog
  } cases[] = {
      {"P2.gif", &gif, 'g', "P.gif"},  // page 2 of a two-frame GIF
      {"P1.png", &png, 'd', "P.dxf"},  // the raster image of a DXF export
  };
  for (const TCase& c : cases) {
    for (const TSpelling spelling : {Itself, SymLink, HardLink}) {
      SCOPED_TRACE(std::string(c.opened) + (spelling == Itself    ? ""
                                            : spelling == SymLink ? " (a symbolic link)"
                                                                  : " (a hard link)"));
      // `beside` is the path the export would write in addition to the chosen name, and `opened`
      // is the path given to the window. For the link cases the real file lies in the other folder
      // and `beside` is made a link to it.
      const std::string beside = dir + "/" + c.opened;
      const std::string opened = spelling == Itself ? beside : real + "/" + c.opened;
      // Clears what the previous spelling left, as creating a link fails if the name exists.
      // Removing a symbolic link removes the link itself and leaves its target.
      fs::remove(beside);
      kvtest::WriteText(opened, *c.bytes);
      if (spelling == SymLink) fs::create_symlink(opened, beside);
      if (spelling == HardLink) fs::create_hard_link(opened, beside);
      t.w.window->DoOpen(opened);
      t.window = t.w.window->ActiveDrawing();
      ASSERT_EQ(t.w.program->CurrentFileName, opened);
      const TExportFormat* f = FindExportFormat(c.letter);
      if (f->menu == TExportMenu::Bitmap) s.BmpExportFileType = uint8_t(f->argument);
      s.DxfOutputFileType = 0;
      // The name proposed (the drawing's own, or an old output) is asked
      // about, No, and the other name chosen.
      t.Propose(dir + "/" + c.opened);
      // The save dialog appears when the proposed name exists already. Exporting "P2.gif" as GIF
      // proposes that same name, which is there, but exporting "P1.png" as DXF proposes "P1.dxf",
      // so an old file is put there first to lead the command to the dialog.
      const std::string proposed = ReplaceFileExtension(beside, f->extension);
      if (!fs::exists(proposed)) kvtest::WriteText(proposed, "old");
      t.saveAnswer = QString::fromStdString(dir + "/" + c.chosen);
      t.sink.messages.clear();
      EXPECT_EQ(t.commands->Run(f->menu, t.window->form(), t.w.window.get()), 0);
      EXPECT_EQ(kvtest::ReadText(opened), *c.bytes);
      // The chosen file itself is absent too: the names of the additional files are checked before
      // the first one is written.
      EXPECT_FALSE(fs::exists(dir + "/" + c.chosen));
      ASSERT_EQ(t.sink.messages.size(), 1u);
      EXPECT_NE(t.sink.messages[0].find("would write " + beside + ", which is"), std::string::npos)
          << t.sink.messages[0];
      EXPECT_NE(t.sink.messages[0].find("nothing is written"), std::string::npos) << t.sink.messages[0];
    }
  }
}

// Every format's command, with an old output where its dialog proposed,
// asks for another name in the save dialog of the format the dialog chose;
// cancelled there, it writes nothing.
TEST(ExportCommands, EachFormatAsksForAnotherNameInItsOwnSaveDialog) {
  TExportWindow t;
  TSettings& s = t.w.program->settings;
  const std::string dir = t.home.root() + "/out";
  fs::create_directories(dir);
  t.Propose(dir + "/plan.x");
  s.ConverterExportFolder = dir;
  s.DwgConverterPath = "dwg-converter";  // DWG is offered with a converter named
  TSxfExportSettings sxf;
  sxf.SxfFileIsSfc = 0;
  sxf.TitleBlock[7] = "2026";
  sxf.TitleBlock[8] = sxf.TitleBlock[9] = "1";
  kvtest::WriteText(t.w.program->work.Folder + "/" + kSxfParFileName, SxfParText(sxf));
  std::string old;
  // The old output is created between OK and the command's next step, because the name is known
  // once the form has stored it in the session. ConverterResultFile gives the name of the file
  // really written, such as "plan001.wmf" for "plan.wmf", so the command finds exactly that file
  // in its way.
  t.commands->showDialog = [&t, &old](QDialog& d) {
    static_cast<TExportDialog&>(d).ButtonOK->click();
    old = ConverterResultFile(t.commands->session().OutputFileName);
    kvtest::WriteText(old, "old");
    return d.result();
  };
  const QString bitmaps = "Bitmap file|*.bmp|GIF file|*.gif|PNG file|*.png|PCX file|*.pcx|FPX file|*.fpx";
  // One row for each letter. The bitmap formats share a filter and the default extension "bmp" and
  // differ in the filter index, which counts from 1; the other formats have a filter of their own.
  const struct {
    char letter;
    QString title, filter, extension;
    int filterIndex;
  } cases[] = {
      {'p', "Set PDF file name", "PDF file|*.pdf", "pdf", 1},
      {'t', "Set TIFF file name", "TIFF File|*.tif", "tif", 1},
      {'d', "Set TIFF file name", "DXF file|*.dxf", "dxf", 1},
      {'u', "Set TIFF file name", "DWG file|*.dwg", "dwg", 1},
      {'j', "Set JPEG file name", "JPEG File|*.jpg", "jpg", 1},
      {'b', "Set Bitmap file name", bitmaps, "bmp", 1},
      {'g', "Set Bitmap file name", bitmaps, "bmp", 2},
      {'m', "Set Bitmap file name", bitmaps, "bmp", 3},
      {'r', "Set Bitmap file name", bitmaps, "bmp", 4},
      {'q', "Set Bitmap file name", bitmaps, "bmp", 5},
      {'i', "Set TIFF file name", "IGES file|*.igs", "igs", 1},
      {'e', "Set TIFF file name", "EMF file|*.emf", "emf", 1},
      {'w', "Set PDF file name", "WMF file|*.wmf", "wmf", 1},
      {'s', "Set PDF file name", "PS file|*.ps", "ps", 1},
      {'k', "Set PDF file name", "EPS file|*.eps", "eps", 1},
      {'v', "Set PDF file name", "SVG file|*.svg", "svg", 1},
      {'x', "Set PDF file name", "XPS file|*.xps", "xps", 1},
      {'l', "Set PDF file name", "PCL file|*.pcl", "pcl", 1},
      {'y', "Set TIFF file name", "SXF file|*.p21", "p21", 1},
  };
  size_t menuRows = 0;
  // The comparison yields 0 or 1, so this counts the formats that have a menu entry. A format
  // added to the table without a row above then fails the test.
  for (const TExportFormat& f : ExportFormats()) menuRows += f.menu != TExportMenu::None;
  EXPECT_EQ(std::size(cases), menuRows) << "a format of the Output menu without its case";
  for (const auto& c : cases) {
    const TExportFormat* f = FindExportFormat(c.letter);
    ASSERT_NE(f, nullptr) << c.letter;
    // The dialogs' choice of the row.
    if (f->menu == TExportMenu::Bitmap) s.BmpExportFileType = uint8_t(f->argument);
    if (f->menu == TExportMenu::Converter) s.ConverterExportFormat = uint8_t(f->argument);
    s.DxfOutputFileType = c.letter == 'u' ? 1 : 0;
    t.saveDialogs.clear();
    EXPECT_EQ(t.commands->Run(f->menu, t.window->form(), t.w.window.get()), 0) << c.letter;
    ASSERT_EQ(t.saveDialogs.size(), 1u) << c.letter;
    const TSaveDialogRequest& r = t.saveDialogs[0];
    EXPECT_EQ(r.title, c.title) << c.letter;
    EXPECT_EQ(r.filter, c.filter) << c.letter;
    EXPECT_EQ(r.defaultExtension, c.extension) << c.letter;
    EXPECT_EQ(r.filterIndex, c.filterIndex) << c.letter;
    // The SXF row is named separately because the parameter file written above has SxfFileIsSfc at
    // 0, which gives ".p21".
    EXPECT_TRUE(old.ends_with(c.letter == 'y' ? ".p21" : f->extension)) << old;
    EXPECT_EQ(kvtest::ReadText(old), "old") << c.letter;
  }
  EXPECT_TRUE(t.sink.messages.empty()) << t.sink.messages.front();
}

TEST(ExportCommands, AnOutputThatCannotBeReplacedIsReported) {
  TExportWindow t;
  const std::string dir = t.home.root() + "/out";
  // A folder in the output's place cannot be replaced by a file.
  fs::create_directories(dir + "/plan.bmp/inside");
  t.Propose(dir + "/plan.bmp");
  t.w.program->settings.BmpExportFileType = 3;
  t.answerYes = true;
  EXPECT_EQ(t.commands->BMPOutClick(t.window->form(), t.w.window.get()), 0);
  // The user has agreed to the replacement, so the failure comes from the file system, and the
  // message carries the output's name and the system's reason. The folder and its content are
  // still there afterwards.
  EXPECT_EQ(t.sink.messages,
            std::vector<std::string>{dir + "/plan.bmp: Can not create file ! (Is a directory)"});
  EXPECT_TRUE(fs::is_directory(dir + "/plan.bmp/inside"));
}

// The Bitmap, JPEG and EMF exports, answered Yes to "overwrite?", keep the
// old output until a complete new one replaces it: a write that fails (here
// past a file-size limit, as on a full disk) leaves its bytes as they were.
TEST(ExportCommands, AFailedExportKeepsTheOldOutput) {
  struct TCase {
    const char* name;
    int (TExportCommands::*run)(TKorvane2Form&, QWidget*);
  };
  for (const TCase& c :
       {TCase{"plan.bmp", &TExportCommands::BMPOutClick}, TCase{"plan.jpg", &TExportCommands::JPGOutClick},
        TCase{"plan.emf", &TExportCommands::EMFOutClick}}) {
    SCOPED_TRACE(c.name);
    // A new window for each format, so that its sink holds this export's messages alone and
    // exactly one can be expected.
    TExportWindow t;
    const std::string dir = t.home.root() + "/out", old = dir + "/" + c.name;
    fs::create_directories(dir);
    kvtest::WriteText(old, "the user's old output");
    t.Propose(old);
    t.w.program->settings.BmpExportFileType = 3;
    t.answerYes = true;
    {
      // 64 bytes are enough for the start of a file but not for a whole export. The limit lives in
      // its own block, so it ends before the checks that follow. The old text is written before it
      // begins.
      const kvtest::TFileSizeLimit limit(64);
      EXPECT_EQ(((*t.commands).*c.run)(t.window->form(), t.w.window.get()), 0);
    }
    EXPECT_EQ(kvtest::ReadText(old), "the user's old output");
    ASSERT_EQ(t.sink.messages.size(), 1u);
    EXPECT_NE(t.sink.messages[0].find("File too large"), std::string::npos) << t.sink.messages[0];
  }
}

#ifdef KORVANE_TRACEMILL
// Needs a converter program, whose path is given at build time. The overwrite question has to
// concern the file the converter will really make, which for WMF is the numbered page file and not
// the name shown in the dialog.
TEST(ExportCommands, TheConverterFormatsAskAboutTheirFirstPageFile) {
  TExportWindow t;
  t.commands->converterProgram.converter = KORVANE_TRACEMILL;
  TSettings& s = t.w.program->settings;
  const std::string dir = t.home.root() + "/out";
  fs::create_directories(dir);
  t.Propose(dir + "/plan.wmf");
  s.ConverterExportFolder = dir;
  s.ConverterExportFormat = 0;
  // WMF pages are numbered: an old "plan001.wmf" is the output in question.
  kvtest::WriteText(dir + "/plan001.wmf", "old");
  EXPECT_EQ(t.commands->WmfPsEpsSvgXpsPclOutClick(t.window->form(), t.w.window.get()), 0);
  EXPECT_EQ(t.questions, std::vector<QString>{kOverwriteQuestion});
  ASSERT_EQ(t.saveDialogs.size(), 1u);
  EXPECT_EQ(t.saveDialogs[0].title, "Set PDF file name");
  // The save dialog still shows the plain name without the page number, as that is the name the
  // user chooses; the number is added when the pages are written.
  EXPECT_EQ(t.saveDialogs[0].path, QString::fromStdString(dir + "/plan.wmf"));
  EXPECT_EQ(kvtest::ReadText(dir + "/plan001.wmf"), "old");
  // No, then another name.
  t.saveAnswer = QString::fromStdString(dir + "/other.wmf");
  EXPECT_EQ(t.commands->WmfPsEpsSvgXpsPclOutClick(t.window->form(), t.w.window.get()), 1);
  // The chosen "other.wmf" is numbered in the same way, so the result is "other001.wmf".
  EXPECT_GT(fs::file_size(dir + "/other001.wmf"), 100u);
  EXPECT_EQ(kvtest::ReadText(dir + "/plan001.wmf"), "old");
  // Yes: the old page file is replaced.
  t.answerYes = true;
  EXPECT_EQ(t.commands->WmfPsEpsSvgXpsPclOutClick(t.window->form(), t.w.window.get()), 1);
  EXPECT_GT(fs::file_size(dir + "/plan001.wmf"), 100u);
  // PostScript with no old output: no question.
  t.questions.clear();
  // PostScript goes into a single file under the plain name. "plan.ps" does not exist yet, and the
  // WMF pages from the steps above do not count as its old output.
  s.ConverterExportFormat = 1;
  EXPECT_EQ(t.commands->WmfPsEpsSvgXpsPclOutClick(t.window->form(), t.w.window.get()), 1);
  EXPECT_TRUE(t.questions.empty());
  EXPECT_EQ(kvtest::ReadText(dir + "/plan.ps").substr(0, 15), "%!PS-Adobe-3.0\n");
  EXPECT_TRUE(t.sink.messages.empty());
  // After the declined run and the completed ones, no scratch file of the converter may remain in
  // the work folder's Temp.
  EXPECT_TRUE(kvtest::ScratchLeft(t.home.work() + "/Temp").empty());
}
#endif

}  // namespace
}  // namespace kv
