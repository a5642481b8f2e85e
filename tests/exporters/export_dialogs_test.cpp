// The settings logic of the raster and EMF export dialogs: what InitSet
// proposes, what OKExec stores, RecalcPlotSize's scale, paper and overflow
// rules and the control handlers that keep the settings consistent.
#include "exporters/export_dialogs.h"

#include <gtest/gtest.h>

#include "program/error_report.h"
#include "tests/test_support.h"

namespace kv {
namespace {

class ExportDialogs : public ::testing::Test {
 protected:
  TProgramContext program;
  TSettings& s = program.settings;
  kvtest::TRecordingSink sink;
  TExportSession session;
  TExportContext ctx;
  void SetUp() override {
    program.run.MessageSink = &sink;
    ctx.CurrentFileName = "/in/drawings/plan.hgl";
    ctx.DrawingExtents = {0, 0, 16000, 8000};
    ctx.UpperWindowZoomArea = {0, 0, 4000, 4000};
    s.ExportPaperSizeIndex = 12;  // atypical: the session's paper
  }
};

TEST_F(ExportDialogs, FitToPaperTakesTheSmallerRatioAndTheRasterClamp) {
  session.PaperWidthMm = 297;
  session.PaperHeightMm = 210;
  s.PaperMarginTop = s.PaperMarginBottom = s.PaperMarginLeft = s.PaperMarginRight = 10;
  s.ExportAutoScales[kScaleTiff] = true;
  TRasterExportForm f(rdTiff, program, session);
  f.InitSet(ctx);
  EXPECT_NEAR(s.ExportScales[kScaleTiff], 0.6925, 1e-12);
  EXPECT_EQ(f.ScaleUpDown, 69);
  EXPECT_EQ(f.ScaleText, "0.6925");
  EXPECT_FALSE(f.ScaleEnabled);
  // A tiny drawing would need 50,000: raster dialogs stop at 10,000.
  ctx.DrawingExtents = {0, 0, 0, 0};
  session.PaperWidthMm = session.PaperHeightMm = 1260;
  s.PaperMarginTop = s.PaperMarginBottom = s.PaperMarginLeft = s.PaperMarginRight = 5;
  f.InitSet(ctx);
  EXPECT_EQ(s.ExportScales[kScaleTiff], 10000);
  f.OKExec();
  EXPECT_EQ(s.PlotScale, 10000);
  EXPECT_TRUE(s.AutoScaleInUse);
}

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
  s.ExportScales[kScaleJpeg] = 2.0;
  f.InitSet(ctx);
  EXPECT_EQ(f.LabelSizeError, "* Over Size !");
  EXPECT_TRUE(session.PaperOverflowX);
  EXPECT_FALSE(session.PaperOverflowY);
}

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
  s.ExportScales[kScaleBitmap] = 20;
  f.InitSet(ctx);
  EXPECT_NE(f.LabelSizeError.find(" Over Size !"), std::string::npos);
  EXPECT_EQ(f.LabelSizeError.rfind("A0", 0), 0u) << f.LabelSizeError;
}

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
  EXPECT_EQ(s.BmpExportFileType, 5);
  EXPECT_EQ(session.OutputFileName, "plan.png");
}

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
  emf.EditFileName = "/out/emf/member.emf";
  emf.OKExec();
  EXPECT_EQ(session.Pages.FromPage, 1);
  EXPECT_EQ(session.Pages.ToPage, 7);
  EXPECT_EQ(s.ExportFolders[kFolderEmf], "/out/emf");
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
  session.PaperWidthMm = 155;
  f.ComboBoxPaperSizeChange(12);
  EXPECT_EQ(s.ExportPaperSizeIndex, 0);
  EXPECT_EQ(sink.messages, std::vector<std::string>{"Plot Width & Height is below 10mm"});
}

}  // namespace
}  // namespace kv
