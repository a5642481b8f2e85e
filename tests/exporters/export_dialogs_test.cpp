// The settings logic of the export dialogs: what InitSet proposes, what
// OKExec stores, RecalcPlotSize's scale, paper and overflow rules and the
// control handlers that keep the settings consistent.
#include "exporters/export_dialogs.h"

#include <gtest/gtest.h>

#include "program/error_report.h"
#include "tests/test_support.h"

namespace kv {
namespace {

// Fixture shared by the tests below. A dialog is built over the settings and the session,
// InitSet(ctx) fills its fields from them, handlers are called as the controls would call them,
// and OKExec or ButtonCancelClick ends the showing. GoogleTest builds a new fixture for each test,
// so settings changed in one test do not reach the next; within a test, dialogs built one after
// another share the same settings and session.
class ExportDialogs : public ::testing::Test {
 protected:
  TProgramContext program;
  // A reference into program, so a change made through s is what a dialog built over program sees.
  TSettings& s = program.settings;
  kvtest::TRecordingSink sink;
  TExportSession session;
  TExportContext ctx;
  void SetUp() override {
    program.run.MessageSink = &sink;
    ctx.CurrentFileName = "/in/drawings/plan.hgl";
    // At 40 units per millimetre this is 400 by 200 mm. The fit tests that expect 0.6925 rest on
    // these numbers.
    ctx.DrawingExtents = {0, 0, 16000, 8000};
    // 100 by 100 mm, unlike the extents: a fit taken from this area by mistake would give 190 /
    // 100 = 1.9 on an A4 landscape sheet with 10 mm margins, not 0.6925.
    ctx.UpperWindowZoomArea = {0, 0, 4000, 4000};
    s.ExportPaperSizeIndex = 12;  // atypical: the session's paper
  }
};

// The margins leave 277 by 190 mm of the 297 by 210 paper. The ratios to the 400 by 200 mm drawing
// are 277 / 400 = 0.6925 and 190 / 200 = 0.95, and the smaller wins so that both sides fit.
TEST_F(ExportDialogs, FitToPaperTakesTheSmallerRatioAndTheRasterClamp) {
  session.PaperWidthMm = 297;
  session.PaperHeightMm = 210;
  s.PaperMarginTop = s.PaperMarginBottom = s.PaperMarginLeft = s.PaperMarginRight = 10;
  s.ExportAutoScales[kScaleTiff] = true;
  TRasterExportForm f(rdTiff, program, session);
  f.InitSet(ctx);
  EXPECT_NEAR(s.ExportScales[kScaleTiff], 0.6925, 1e-12);
  // The up-down holds whole hundredths, so 0.6925 shows as 69 while the setting and the text keep
  // the finer value.
  EXPECT_EQ(f.ScaleUpDown, 69);
  EXPECT_EQ(f.ScaleText, "0.6925");
  EXPECT_FALSE(f.ScaleEnabled);
  // A tiny drawing would need 50,000: raster dialogs stop at 10,000.
  ctx.DrawingExtents = {0, 0, 0, 0};
  // Less 5 mm on each side this leaves 1250 mm, and 1250 x 40 = 50,000 for an extent counted as
  // one unit.
  session.PaperWidthMm = session.PaperHeightMm = 1260;
  s.PaperMarginTop = s.PaperMarginBottom = s.PaperMarginLeft = s.PaperMarginRight = 5;
  f.InitSet(ctx);
  EXPECT_EQ(s.ExportScales[kScaleTiff], 10000);
  f.OKExec();
  // OKExec hands the dialog's own scale and fit flag over to the general PlotScale and
  // AutoScaleInUse.
  EXPECT_EQ(s.PlotScale, 10000);
  EXPECT_TRUE(s.AutoScaleInUse);
}

// 8040 by 4040 units are 201 by 101 mm, and the expected needed size is 1 mm less each way, 200 by
// 100. At scale 2 it becomes 400 by 200: wider than 297, still within 210, so X alone overflows.
TEST_F(ExportDialogs, FixedScaleShowsTheNeededSizeAndFlagsOverflow) {
  ctx.DrawingExtents = {0, 0, 8040, 4040};
  s.ExportPaperSizeIndex = 4;  // A4 landscape
  TRasterExportForm f(rdJpeg, program, session);
  f.InitSet(ctx);
  EXPECT_EQ(session.PaperWidthMm, 297);
  EXPECT_EQ(session.PaperHeightMm, 210);
  EXPECT_EQ(f.PlotWidthText, "200");
  EXPECT_EQ(f.PlotHeightText, "100");
  EXPECT_EQ(f.LabelSizeError, "");
  EXPECT_FALSE(session.PaperOverflowX);
  // Written straight into the settings, past the handlers, so InitSet has to run again before the
  // size and the overflow flags follow.
  s.ExportScales[kScaleJpeg] = 2.0;
  f.InitSet(ctx);
  EXPECT_EQ(f.LabelSizeError, "* Over Size !");
  EXPECT_TRUE(session.PaperOverflowX);
  EXPECT_FALSE(session.PaperOverflowY);
}

// Kind 13 makes the paper as large as the plot, which leaves nothing to fit to; kind 14 looks for
// a standard paper that holds it. The fit flag starts as true here to show that InitSet itself
// clears it.
TEST_F(ExportDialogs, DrawingAreaAndAutomaticPaperChoices) {
  ctx.DrawingExtents = {0, 0, 8040, 4040};
  s.ExportAutoScales[kScaleBitmap] = true;
  s.ExportPaperSizeIndex = 13;
  TRasterExportForm f(rdBitmap, program, session);
  f.InitSet(ctx);
  EXPECT_FALSE(s.ExportAutoScales[kScaleBitmap]) << "kinds 13 and 14 clear the fit flag";
  EXPECT_FALSE(f.AutoScaleEnabled);
  EXPECT_EQ(session.PaperWidthMm, 200);
  EXPECT_EQ(session.PaperHeightMm, 100);
  // Larger than A0 at this scale: the largest paper's name and the note.
  s.ExportPaperSizeIndex = 14;
  // 200 by 100 mm at scale 20 is 4000 by 2000 mm, well beyond A0 at 1189 by 841.
  s.ExportScales[kScaleBitmap] = 20;
  f.InitSet(ctx);
  EXPECT_NE(f.LabelSizeError.find(" Over Size !"), std::string::npos);
  EXPECT_EQ(f.LabelSizeError.rfind("A0", 0), 0u) << f.LabelSizeError;
}

// The colour list counts from 0 and the stored mode from 1, so item 1 is stored as mode 2 and
// black and white is item 0, mode 1. The rule must hold on three paths: opening with a stored
// conflict, choosing a depth, and changing the file type after the depth.
TEST_F(ExportDialogs, CcittCompressionsForceBlackAndWhite) {
  s.TiffFileType = 4;
  s.RasterColorMode = 6;
  TRasterExportForm f(rdTiff, program, session);
  f.InitSet(ctx);
  EXPECT_EQ(s.RasterColorMode, 1);
  EXPECT_EQ(f.ColorItem, 0);
  f.ComboColorNChange(1);  // "16 colors" snaps back
  EXPECT_EQ(s.RasterColorMode, 1);
  f.ComboBoxFileTypeChange(6);  // LZW allows every depth
  f.ComboColorNChange(1);
  EXPECT_EQ(s.RasterColorMode, 2);
  f.ComboBoxFileTypeChange(2);
  EXPECT_EQ(s.RasterColorMode, 1);
  EXPECT_EQ(f.ColorItem, 0);
  // The depth chosen in one raster dialog is what the others show.
  f.ComboBoxFileTypeChange(5);
  f.ComboColorNChange(2);
  TRasterExportForm jpeg(rdJpeg, program, session);
  jpeg.InitSet(ctx);
  EXPECT_EQ(jpeg.ColorItem, 2);
}

// Item 4 is the entry that enables the spin field, and 300 is shown there. With a fixed item the
// list decides: item 2 stores 400 although the spin field was filled with 300.
TEST_F(ExportDialogs, ResolutionQualityAndBitmapKind) {
  s.SurfaceResolution = 300;
  s.JpegQuality = 75;
  TRasterExportForm jpeg(rdJpeg, program, session);
  jpeg.InitSet(ctx);
  EXPECT_EQ(jpeg.ResolutionItem, 4);
  EXPECT_TRUE(jpeg.ResolutionSpinEnabled);
  EXPECT_EQ(jpeg.ResolutionSpin, 300);
  EXPECT_EQ(jpeg.QualitySpin, 75);
  jpeg.ComboBoxResolutionChange(2);
  EXPECT_FALSE(jpeg.ResolutionSpinEnabled);
  jpeg.OKExec();
  EXPECT_EQ(s.SurfaceResolution, 400);
  EXPECT_EQ(s.JpegQuality, 75);

  s.BmpExportFileType = 3;
  TRasterExportForm bmp(rdBitmap, program, session);
  bmp.InitSet(ctx);
  EXPECT_EQ(bmp.EditFileName, "plan.bmp");
  bmp.ComboBoxFileTypeChange(2);
  EXPECT_EQ(bmp.EditFileName, "plan.png");
  bmp.OKExec();
  // The list item and the stored number differ: item 2, the PNG choice, is stored as 5.
  EXPECT_EQ(s.BmpExportFileType, 5);
  EXPECT_EQ(session.OutputFileName, "plan.png");
}

// The refused texts cover a value above the raster limit of 10,000, one that is too small, plain
// letters, a decimal comma and an empty field. In each case the former scale of 1.0 has to stay.
TEST_F(ExportDialogs, ScaleEntryIgnoresTextOutsideTheLimits) {
  TRasterExportForm f(rdTiff, program, session);
  f.InitSet(ctx);
  for (const char* text : {"20000", "0.000001", "abc", "1,5", ""}) {
    f.ScaleTxtChange(text);
    EXPECT_EQ(s.ExportScales[kScaleTiff], 1.0) << text;
  }
  f.ScaleTxtChange("2.5");
  EXPECT_EQ(s.ExportScales[kScaleTiff], 2.5);
  EXPECT_EQ(f.ScaleUpDown, 250);
}

// Choice 0 proposes the folder last used for this format, or the bare name if there is none;
// choice 1 proposes the drawing's own folder and ignores the last one.
TEST_F(ExportDialogs, OutputNameFolderRuleAndPageRange) {
  struct Case {
    uint8_t choice;
    const char* last;
    const char* expected;
  } cases[] = {
      {0, "", "plan.tif"},
      {0, "/out/tiff", "/out/tiff/plan.tif"},
      {1, "/out/tiff", "/in/drawings/plan.tif"},
      {1, "", "/in/drawings/plan.tif"},
  };
  for (const Case& c : cases) {
    s.ExportFolderChoice = c.choice;
    s.ExportFolders[kFolderTiff] = c.last;
    TRasterExportForm f(rdTiff, program, session);
    f.InitSet(ctx);
    EXPECT_EQ(f.EditFileName, c.expected) << int(c.choice) << " " << c.last;
  }
  // A drawing from an archive proposes names after the extracted member; a
  // dot in a folder name is no extension.
  ctx.OpenedFromArchive = true;
  // The member has no extension and the last dot sits in the folder x.d. Cutting the path at that
  // dot would lose the member's name.
  ctx.ArchiveMemberPath = "/tmp/x.d/member";
  s.ExportFolderChoice = 0;
  s.ExportFolders[kFolderEmf] = "";
  TEmfExportForm emf(s, session);
  emf.InitSet(ctx);
  EXPECT_EQ(emf.EditFileName, "member.emf");
  emf.EditFileName = "/out/emf/member.emf";
  ctx.PageCount = 7;
  ctx.CurrentPage = 3;
  s.PageRangeMode = 0;
  emf.InitSet(ctx);
  // InitSet has just put its own proposal in the field, so the name is entered again; OKExec then
  // stores its folder part.
  emf.EditFileName = "/out/emf/member.emf";
  emf.OKExec();
  EXPECT_EQ(session.Pages.FromPage, 1);
  EXPECT_EQ(session.Pages.ToPage, 7);
  EXPECT_EQ(s.ExportFolders[kFolderEmf], "/out/emf");
  // Mode 0 gave all pages, 1 to 7. Mode 1 gives the current page as both ends.
  s.PageRangeMode = 1;
  emf.InitSet(ctx);
  emf.OKExec();
  EXPECT_EQ(session.Pages.FromPage, 3);
  EXPECT_EQ(session.Pages.ToPage, 3);
}

TEST_F(ExportDialogs, SmallPlotAreaIsReportedAndFallsBackToTheFirstPaper) {
  s.PaperMarginLeft = 100;
  s.PaperMarginRight = 50;
  TRasterExportForm f(rdTiff, program, session);
  f.InitSet(ctx);  // InitSet never checks
  EXPECT_EQ(s.ExportPaperSizeIndex, 12);
  // Setting the field calls no handler; the paper size handler below reads it when kind 12 is
  // chosen. The margins take 150 of the 155 mm, which leaves 5, below the minimum of 10.
  f.PaperWidthEdit = 155;  // the atypical width the kind takes
  f.ComboBoxPaperSizeChange(12);
  EXPECT_EQ(s.ExportPaperSizeIndex, 0);
  EXPECT_EQ(sink.messages, std::vector<std::string>{"Plot Width & Height is below 10mm"});
}

// ---- PDF, converter and DXF/DWG dialogs, the shared paper core ----------------------------

TEST_F(ExportDialogs, PdfFitOnA4LandscapeAndTheClampOfEachFamily) {
  s.ExportPaperSizeIndex = 4;  // A4 landscape
  s.PaperMarginTop = s.PaperMarginBottom = s.PaperMarginLeft = s.PaperMarginRight = 10;
  s.ExportAutoScales[kScalePdf] = true;
  TPdfExportForm pdf(program, session);
  pdf.InitSet(ctx);
  EXPECT_EQ(session.PaperWidthMm, 297);
  EXPECT_NEAR(s.ExportScales[kScalePdf], 0.6925, 1e-12);
  EXPECT_EQ(pdf.ScaleUpDown, 69);
  EXPECT_EQ(pdf.ScaleText, "0.6925");
  EXPECT_FALSE(pdf.ScaleEnabled);

  // An empty drawing (extent 1 unit) on an atypical paper: the fit is 40 x
  // the available width. 5,000,000 is above 1,000,000 and becomes 10,000;
  // 50,000 stays in the PDF and converter dialogs and not in the raster ones.
  struct Case {
    TPaperFormKind kind;
    int32_t available;  // mm on each side
    double expected;
  } cases[] = {
      {pfPdf, 125000, 10000}, {pfPdf, 1250, 50000}, {pfConverter, 1250, 50000}, {pfConverter, 250, 10000},
      {pfTiff, 1250, 10000},  {pfJpeg, 250, 10000}, {pfPdf, 250, 10000},
  };
  ctx.DrawingExtents = {5, 5, 5, 5};
  s.PaperMarginTop = s.PaperMarginBottom = s.PaperMarginLeft = s.PaperMarginRight = 0;
  s.ExportPaperSizeIndex = 12;
  // The dialogs run without InitSet, so the fit flag, the scale, the session's paper and the edit
  // fields are set by hand before the paper size handler recalculates.
  for (const Case& c : cases) {
    TPaperExportForm f(c.kind, program, session);
    f.AutoScale() = true;
    // Starting from 1 keeps a result of the previous case from passing for this one.
    f.Scale() = 1;
    session.PaperWidthMm = session.PaperHeightMm = c.available;
    f.PaperWidthEdit = f.PaperHeightEdit = c.available;
    f.ComboBoxPaperSizeChange(12);
    EXPECT_EQ(f.Scale(), c.expected) << int(c.kind) << " " << c.available;
  }
}

// The PDF limits are inclusive: 100000 and 0.00001 are accepted. 20000 is valid for PDF and
// refused for a bitmap. A number with trailing text such as "1.5x" is refused whole, not read as
// 1.5.
TEST_F(ExportDialogs, ScaleEntryLimitsOfEachDialog) {
  struct Case {
    TPaperFormKind kind;
    const char* text;
    double expected;  // 1.0: ignored
  } cases[] = {
      {pfPdf, "200000", 1.0},       {pfPdf, "100000", 100000},   {pfPdf, "20000", 20000},
      {pfPdf, "0.000001", 1.0},     {pfPdf, "0.00001", 0.00001}, {pfPdf, "1.5x", 1.0},
      {pfConverter, "200000", 1.0}, {pfBitmap, "20000", 1.0},    {pfBitmap, "0.000001", 1.0},
  };
  for (const Case& c : cases) {
    TPaperExportForm f(c.kind, program, session);
    f.Scale() = 1.0;
    f.ScaleTxtChange(c.text);
    EXPECT_EQ(f.Scale(), c.expected) << int(c.kind) << " " << c.text;
  }
  // The up-down moves in hundredths and writes the text.
  TPdfExportForm pdf(program, session);
  pdf.InitSet(ctx);
  pdf.ScaleUpDownClick(250);
  EXPECT_EQ(s.ExportScales[kScalePdf], 2.5);
  EXPECT_EQ(pdf.ScaleText, "2.5000");
  // The DXF scale has the PDF limits and is the export's, not the DXF reading scale.
  s.DxfScale = 3.0;
  TDxfExportForm dxf(s, session);
  dxf.InitSet(ctx);
  for (const char* ignored : {"200000", "0.000001", "x"}) dxf.ScaleTxtChange(ignored);
  EXPECT_EQ(s.ExportScales[kScaleDxf], 1.0);
  dxf.ScaleTxtChange("40");
  EXPECT_EQ(dxf.ScaleUpDown, 4000);
  dxf.OKExec();
  EXPECT_EQ(s.ExportScales[kScaleDxf], 40);
  EXPECT_EQ(s.PlotScale, 40);
  EXPECT_EQ(s.DxfScale, 3.0);
}

// One dialog is taken through the paper kinds without a new InitSet, so each step starts from the
// scale and paper the previous one left.
TEST_F(ExportDialogs, PdfNeededSizeOverflowAndPaperKinds) {
  ctx.DrawingExtents = {0, 0, 8040, 4040};
  s.ExportPaperSizeIndex = 4;
  TPdfExportForm f(program, session);
  f.InitSet(ctx);
  EXPECT_EQ(f.PlotWidthText, "200");
  EXPECT_EQ(f.PlotHeightText, "100");
  EXPECT_EQ(f.LabelSizeError, "");
  f.ScaleTxtChange("2.0");
  EXPECT_EQ(f.LabelSizeError, "* Over Size !");
  EXPECT_TRUE(session.PaperOverflowX);
  EXPECT_FALSE(session.PaperOverflowY);

  // Kind 13 takes the needed size; the fit flag is cleared and disabled.
  s.ExportAutoScales[kScalePdf] = f.AutoScaleChecked = true;
  f.ComboBoxPaperSizeChange(13);
  EXPECT_FALSE(s.ExportAutoScales[kScalePdf]);
  EXPECT_FALSE(f.AutoScaleChecked);
  EXPECT_FALSE(f.AutoScaleEnabled);
  EXPECT_EQ(session.PaperWidthMm, 400);
  EXPECT_EQ(session.PaperHeightMm, 200);
  // Kind 14 picks the smallest paper that holds it.
  f.ComboBoxPaperSizeChange(14);
  EXPECT_EQ(f.LabelSizeError, "A3");
  EXPECT_EQ(session.PaperWidthMm, 420);
  // Larger than the series' largest paper.
  f.ScaleTxtChange("20");
  EXPECT_EQ(f.LabelSizeError, "A0 Over Size !");
  // A fixed kind enables the fit again; portrait kinds swap the sides.
  f.ComboBoxPaperSizeChange(10);
  EXPECT_TRUE(f.AutoScaleEnabled);
  EXPECT_EQ(session.PaperWidthMm, 210);
  EXPECT_EQ(session.PaperHeightMm, 297);
  // Another standard keeps the kind: ANSI A portrait.
  f.ComboBoxPaperStandardChange(3);
  EXPECT_EQ(s.ExportPaperStandard, 3);
  EXPECT_EQ(f.PaperSizeItems.size(), 15u);
  EXPECT_EQ(f.PaperSizeItem, 10);
  EXPECT_EQ(session.PaperWidthMm, 216);
  EXPECT_EQ(session.PaperHeightMm, 279);
}

// What is undone depends on the control that caused the conflict: a margin handler resets its own
// margin to 0 and leaves the others, while a paper width handler gives up the atypical kind.
TEST_F(ExportDialogs, SmallPlotAreaFallsBackPerControl) {
  TPdfExportForm f(program, session);
  f.InitSet(ctx);  // kind 12, 298 x 210
  f.FSpinEditPaperWidthChange(155);
  // 155 - 100 leaves 55 mm, so nothing is reported yet.
  f.FEditPaperMergLeftChange(100);
  EXPECT_TRUE(sink.messages.empty());
  f.FEditPaperMergRightChange(50);  // 155 - 150 < 10
  EXPECT_EQ(sink.messages, std::vector<std::string>{"Plot Width & Height is below 10mm"});
  EXPECT_EQ(s.PaperMarginRight, 0);
  EXPECT_EQ(f.MarginRight, 0);
  EXPECT_EQ(s.PaperMarginLeft, 100);
  // An atypical size too small for the margins falls back to the first paper
  // item without deriving its size.
  f.FSpinEditPaperWidthChange(105);
  EXPECT_EQ(s.ExportPaperSizeIndex, 0);
  EXPECT_EQ(f.PaperSizeItem, 0);
  EXPECT_EQ(session.PaperWidthMm, 105);
  EXPECT_EQ(sink.messages.size(), 2u);
  // While InitSet runs nothing is checked.
  s.ExportPaperSizeIndex = 12;
  f.InitSet(ctx);
  EXPECT_EQ(sink.messages.size(), 2u);
}

// The dialog shows inches while settings and session stay in millimetres: the stored margin of 127
// shows as 5, and a typed height of 10 becomes 254.
TEST_F(ExportDialogs, PdfInitSetAndOKExecInInches) {
  s.LengthUnitIndex = 3;  // in
  s.PaperMarginTop = 127;
  s.PaperMarginLeft = 10;
  s.PlotPositionX = 1;
  s.PlotPositionY = 2;
  s.ExportColorOperator = 1;
  s.ExportPaperStandard = 1;
  s.ExportScales[kScalePdf] = 0.5;
  // Unlike the PDF scale, so the 0.5 found at the end must come from OKExec.
  s.PlotScale = 7;
  TPdfExportForm f(program, session);
  f.InitSet(ctx);
  EXPECT_EQ(f.PaperSpaceCaption, "PaperSpace(in)");
  EXPECT_EQ(f.PlotSizeCaption, "Output Plot Size(in)");
  EXPECT_EQ(f.EditDecimals, 2);
  EXPECT_DOUBLE_EQ(f.MarginMax, 100 / 25.4);
  EXPECT_DOUBLE_EQ(f.PaperMin, 10 / 25.4);
  EXPECT_DOUBLE_EQ(f.MarginUp, 5);
  EXPECT_TRUE(f.PaperEditsEnabled);
  EXPECT_EQ(f.PaperSizeItems[0].rfind("ISO_B0_Landscape", 0), 0u) << f.PaperSizeItems[0];
  EXPECT_EQ(f.EditFileName, "plan.pdf");
  f.FEditPaperMergDownChange(0.5);  // 12.7 mm: stored as 13 (halves to even: 12.7 -> 13)
  EXPECT_EQ(s.PaperMarginBottom, 13);
  f.FSpinEditPaperHeightChange(10);
  EXPECT_EQ(session.PaperHeightMm, 254);
  // These items are set without a handler, so OKExec is what has to carry them into the settings.
  f.ColorOperatorItem = 0;
  f.HOutPosItem = 2;
  f.ComboBoxPaperStandardChange(0);  // kind 12 stays: the typed paper
  f.OKExec();
  EXPECT_EQ(s.ExportColorOperator, 0);
  EXPECT_EQ(s.PlotPositionX, 2);
  EXPECT_EQ(s.PlotPositionY, 2);
  EXPECT_EQ(s.PaperMarginTop, 127);
  EXPECT_EQ(s.PaperMarginLeft, 10);
  EXPECT_EQ(s.ExportPaperStandard, 0);
  // The paper is stored in tenths of a millimetre: 298 mm becomes 2980 and 254 mm becomes 2540.
  EXPECT_EQ(s.ExportPaperWidth, 2980);
  EXPECT_EQ(s.ExportPaperHeight, 2540);
  EXPECT_EQ(s.PlotScale, 0.5);
  EXPECT_FALSE(s.AutoScaleInUse);
  EXPECT_EQ(session.OutputFileName, "plan.pdf");
}

// The scale handler writes its setting at once, so it outlives Cancel and shows at the next
// opening. PlotScale, the output name and the last folder wait for OKExec.
TEST_F(ExportDialogs, CancelKeepsLiveValuesButNotTheOutputsOnes) {
  s.ExportFolders[kFolderPdf] = "/old";
  session.OutputFileName = "/before.pdf";
  TPdfExportForm f(program, session);
  f.InitSet(ctx);
  f.ScaleTxtChange("3");
  f.EditFileName = "/new/plan.pdf";
  f.ButtonCancelClick();
  EXPECT_EQ(s.ExportScales[kScalePdf], 3);
  EXPECT_EQ(s.PlotScale, 1.0);
  EXPECT_EQ(session.OutputFileName, "/before.pdf");
  EXPECT_EQ(s.ExportFolders[kFolderPdf], "/old");
  f.InitSet(ctx);
  EXPECT_EQ(f.ScaleText, "3.0000");
}

TEST_F(ExportDialogs, PageRangeIsProposedAtEveryShowing) {
  TPdfExportForm f(program, session);
  f.InitSet(ctx);
  EXPECT_FALSE(f.PageControlsEnabled);
  EXPECT_EQ(f.EndPageMax, 1);
  ctx.PageCount = 7;
  ctx.CurrentPage = 4;
  f.InitSet(ctx);
  EXPECT_TRUE(f.PageControlsEnabled);
  f.RadioGroupPageClick(2);
  // The handlers accept a start above the end, and the two are put in order by the time OKExec has
  // stored the range.
  f.SpinEditStartPageChange(6);
  f.SpinEditEndPageChange(3);
  f.OKExec();
  EXPECT_EQ(session.Pages.FromPage, 3);  // swapped
  EXPECT_EQ(session.Pages.ToPage, 6);
  EXPECT_EQ(s.PageRangeMode, 2);
  // The mode is remembered between showings but the typed pages are not: the range is proposed
  // anew as 1 to 7.
  f.InitSet(ctx);
  EXPECT_EQ(f.StartPage, 1);
  EXPECT_EQ(f.EndPage, 7);
  EXPECT_EQ(f.PageItem, 2);
  f.RadioGroupPageClick(1);
  // The page range is not among the values Cancel holds back: the current page, 4, is in the
  // session afterwards.
  f.ButtonCancelClick();
  EXPECT_EQ(session.Pages.FromPage, 4);
  EXPECT_EQ(session.Pages.ToPage, 4);
}

TEST_F(ExportDialogs, OutputNamesOfTheMembers) {
  // Folder rule and archive member for the PDF and converter dialogs.
  TPdfExportForm pdf(program, session);
  pdf.InitSet(ctx);
  EXPECT_EQ(pdf.EditFileName, "plan.pdf");
  pdf.OutFolderRadioGroupClick(1);
  EXPECT_EQ(pdf.EditFileName, "/in/drawings/plan.pdf");
  EXPECT_EQ(s.ExportFolderChoice, 1);
  pdf.EditFileName = "/out/pdf/plan.pdf";
  // The folder typed above was never confirmed with OKExec, so there is no last folder to propose.
  pdf.OutFolderRadioGroupClick(0);
  EXPECT_EQ(pdf.EditFileName, "plan.pdf") << "an empty last folder leaves the bare name";
  pdf.EditFileName = "/out/pdf/plan.pdf";
  pdf.OKExec();
  EXPECT_EQ(s.ExportFolders[kFolderPdf], "/out/pdf");
  ctx.OpenedFromArchive = true;
  ctx.ArchiveMemberPath = "/tmp/extract/member.plt";
  pdf.InitSet(ctx);
  EXPECT_EQ(pdf.EditFileName, "/out/pdf/member.pdf");

  // The converter: its format chosen first, its own folder and scale.
  s.ConverterExportFormat = 3;
  s.ConverterExportFolder = "/out/conv";
  s.ExportScales[kScaleConverter] = 2;
  TConverterExportForm conv(program, session);
  conv.InitSet(ctx);
  EXPECT_EQ(conv.OutFormatItem, 3);
  EXPECT_EQ(conv.EditFileName, "/out/conv/member.svg");
  EXPECT_EQ(conv.ScaleText, "2.0000");
  conv.RadioGroupOutFormatClick(1);
  EXPECT_EQ(conv.EditFileName, "/out/conv/member.ps");
  conv.OKExec();
  EXPECT_EQ(s.ConverterExportFormat, 1);
  EXPECT_EQ(session.OutputFileName, "/out/conv/member.ps");
  EXPECT_EQ(s.PlotScale, 2);
  EXPECT_EQ(s.ExportFolders[kFolderPdf], "/out/pdf") << "the PDF folder is the PDF dialog's";
}

// Without a converter path a stored DWG choice is shown as DXF and locked, and OKExec then stores
// that 0. The loop sets both settings anew because OKExec overwrites the file type.
TEST_F(ExportDialogs, DxfFileTypeFollowsTheConverterPath) {
  struct Case {
    const char* converter;
    uint8_t stored;
    bool enabled;
    int item;
    const char* name;
  } cases[] = {
      {"", 1, false, 0, "plan.dxf"},
      {"/opt/conv/convert", 1, true, 1, "plan.dwg"},
      {"/opt/conv/convert", 0, true, 0, "plan.dxf"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    s.DwgConverterPath = c.converter;
    s.DxfOutputFileType = c.stored;
    TDxfExportForm f(s, session);
    f.InitSet(ctx);
    EXPECT_EQ(f.FileTypeEnabled, c.enabled) << i;
    EXPECT_EQ(f.FileTypeItem, c.item) << i;
    EXPECT_EQ(f.EditFileName, c.name) << i;
    f.OKExec();
    EXPECT_EQ(s.DxfOutputFileType, c.item) << i;
  }
  // The click swaps the extension of a non-empty name; "Reference" follows it.
  TDxfExportForm f(s, session);
  f.InitSet(ctx);
  f.RadioGroupFileTypeClick(1);
  EXPECT_EQ(f.EditFileName, "plan.dwg");
  EXPECT_STREQ(f.SaveDefaultExtension(), "dwg");
  EXPECT_EQ(f.SaveFilterIndex(), 2);
  // A name picked with the other extension is adapted to the chosen type, so other.dxf becomes
  // other.dwg.
  f.FileNameChosen("/x/other.dxf");
  EXPECT_EQ(f.EditFileName, "/x/other.dwg");
  // An empty name has to stay empty; adding the extension regardless would propose a bare ".dxf".
  f.EditFileName.clear();
  f.RadioGroupFileTypeClick(0);
  EXPECT_EQ(f.EditFileName, "");
  // OK leaves the fit flag and the paper alone and stores the rest.
  s.AutoScaleInUse = true;
  s.ExportPaperWidth = 1234;
  f.EditFileName = "/out/dxf/plan.dxf";
  f.AcadVersionItem = 0;
  f.CharSetItem = 3;
  f.OutAreaItem = 1;
  f.OKExec();
  EXPECT_TRUE(s.AutoScaleInUse);
  EXPECT_EQ(s.ExportPaperWidth, 1234);
  EXPECT_EQ(s.DxfExportVersion, 0);
  EXPECT_EQ(s.DxfExportCharset, 3);
  EXPECT_EQ(s.PlotAreaMode, 1);
  EXPECT_EQ(s.ExportFolders[kFolderDxf], "/out/dxf");
}

}  // namespace
}  // namespace kv
