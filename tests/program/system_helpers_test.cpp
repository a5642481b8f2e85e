/*
 * Checks small helpers that work on the state passed to them: the scale and paper size for an
 * export, the pages to print, the message pumps and the administrator message. The export cases
 * mix three units: paper sizes in tenths of a millimetre, margins in millimetres and drawing
 * extents in steps of 0.025 mm. The pumps and the message report go through hooks that may be
 * empty, and then nothing is called.
 */
#include "program/system_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace kv {
namespace {

TEST(ExportScale, FitToPaperClampsTheScale) {
  TExportPaperState s;
  s.FitToPaper = true;
  s.PlotAreaMode = 1;
  s.PlotSizeX = s.PlotSizeY = 3200;
  s.PaperMarginLeft = s.PaperMarginRight = s.PaperMarginTop = s.PaperMarginBottom = 10;
  // Set beforehand to show that fitting to the paper clears both flags.
  s.PlotTooWide = s.PlotTooTall = true;
  ComputeExportScale(s, {0, 0, 16040, 8040}, {500, 500, 500, 500});  // an empty zoom area
  EXPECT_EQ(s.PlotScale, 10000);                                     // 300 mm / 0.025 mm would be 12,000
  EXPECT_FALSE(s.PlotTooWide);
  EXPECT_FALSE(s.PlotTooTall);

  s.PlotAreaMode = 0;  // the page extents, widening included
  s.PlotSizeX = 4200;
  s.PlotSizeY = 2200;
  ComputeExportScale(s, {0, 0, 16040, 8040}, {});
  // The height decides: 8040 * 0.025 = 201 mm must fit into 220 - 20 = 200 mm. The width would
  // allow 400 / 401, which is larger.
  EXPECT_DOUBLE_EQ(s.PlotScale, 200.0 / 201.0);

  s.PlotSizeX = 0;  // margins larger than the paper
  ComputeExportScale(s, {0, 0, 16040, 8040}, {});
  // The usable width is 0 - 20 mm, which gives no positive scale, so the lower limit applies.
  EXPECT_DOUBLE_EQ(s.PlotScale, 0.00001);
}

// Choice 13 fits the paper to the drawing: 16040 less the widening of 40 is 16000 units or 400 mm,
// and two margins of 10 mm make 420 mm, stored as 4200. Choice 14 takes a standard size large
// enough for that result. The other choices here keep the given size and only set the flags.
TEST(ExportScale, PaperChoices) {
  struct Case {
    int32_t choice, sizeX, sizeY;
    int32_t xmax, ymax;  // page extents from 0, widened by 20 units on each side
    int32_t wantX, wantY;
    bool wide, tall;
  } cases[] = {
      {13, 0, 0, 16040, 8040, 4200, 2200, false, false},     // 400.5 rounds to 400
      {14, 0, 0, 12040, 8040, 4200, 2970, false, false},     // 320 x 220 mm: A3 landscape
      {14, 0, 0, 48040, 48040, 12190, 12190, false, false},  // nothing fits
      {4, 2970, 2100, 16040, 8040, 2970, 2100, true, true},  // A4 too small
      {0, 11890, 8410, 16040, 8040, 11890, 8410, false, false},
  };
  for (const Case& c : cases) {
    TExportPaperState s;
    s.PaperChoice = c.choice;
    s.PlotSizeX = c.sizeX;
    s.PlotSizeY = c.sizeY;
    s.PaperMarginLeft = s.PaperMarginRight = s.PaperMarginTop = s.PaperMarginBottom = 10;
    ComputeExportScale(s, {0, 0, c.xmax, c.ymax}, {});
    EXPECT_EQ(s.PlotSizeX, c.wantX) << c.choice << " " << c.xmax;
    EXPECT_EQ(s.PlotSizeY, c.wantY) << c.choice << " " << c.xmax;
    EXPECT_EQ(s.PlotTooWide, c.wide) << c.choice << " " << c.xmax;
    EXPECT_EQ(s.PlotTooTall, c.tall) << c.choice << " " << c.xmax;
    // Without FitToPaper the scale is left as it was.
    EXPECT_EQ(s.PlotScale, 1);
  }
  // The zoom area is taken as it is, without the page widening.
  TExportPaperState s;
  // No margins are set here, so the paper is exactly as large as the scaled area.
  s.PaperChoice = 13;
  s.PlotAreaMode = 1;
  s.PlotScale = 0.5;
  ComputeExportScale(s, {}, {1000, 1000, 9000, 5000});
  EXPECT_EQ(s.PlotSizeX, 1000);  // 8000 x 0.5 x 0.025 + 0.5 = 100.5 -> 100
  EXPECT_EQ(s.PlotSizeY, 500);
}

TEST(PageRange, Modes) {
  TPageRange r;
  r.PageRangeMode = 0;
  // Seven pages with page 3 current: mode 0 gives the whole range and mode 1 the current page
  // alone.
  ResolvePageRange(r, 7, 3);
  EXPECT_EQ(r.FromPage, 1);
  EXPECT_EQ(r.ToPage, 7);
  r.PageRangeMode = 1;
  ResolvePageRange(r, 7, 3);
  EXPECT_EQ(r.FromPage, 3);
  EXPECT_EQ(r.ToPage, 3);
  // The order is from, to, mode. Mode 2 keeps the range as given.
  r = {2, 5, 2};
  ResolvePageRange(r, 7, 3);
  EXPECT_EQ(r.FromPage, 2);
  EXPECT_EQ(r.ToPage, 5);
}

// The hooks below capture nothing, so their counters have to live outside the test.
int g_all = 0, g_exceptMouse = 0, g_paint = 0;

TEST(MessagePumps, CallTheEventLoopOnlyOnceHooked) {
  const TMessagePumpHooks none;
  ProcessPendingMessages(none);  // harmless without a window
  ProcessMessagesExceptMouse(none);
  ProcessPaintMessages(none);
  const TMessagePumpHooks hooks{[] { ++g_all; }, [] { ++g_exceptMouse; }, [] { ++g_paint; }};
  ProcessPendingMessages(hooks);
  ProcessMessagesExceptMouse(hooks);
  ProcessMessagesExceptMouse(hooks);
  ProcessPaintMessages(hooks);
  // A call with empty hooks after the others leaves the count at 1, so hooks from an earlier call
  // are not remembered.
  ProcessPendingMessages(none);
  EXPECT_EQ(g_all, 1);
  EXPECT_EQ(g_exceptMouse, 2);
  EXPECT_EQ(g_paint, 1);
}

std::string g_reported;

TEST(SystemInfo, VersionCodeAndAdministratorMessage) {
  // Checked while compiling, so the function must stay usable in constant expressions.
  static_assert(GetWindowsVersionCode() == 10);
  const std::string current =
      "This command is not received unless administrator authority!\r\nPlease exit Korvane.\r\n"
      "Korvane is clicked with right button,\r\nand click \"Run as Adminstrator\".\r\n"
      "Starts Korvane again and perform this command.";
  EXPECT_EQ(AdministratorRequiredMessage(), current);
  // For version 8 the text asks the user to log on as administrator instead of using the
  // right-click command.
  EXPECT_EQ(AdministratorRequiredMessage(8),
            "This command is not received unless administrator authority!\r\nPlease exit Korvane.\r\n"
            "Please log on to Windows by administrator authority.\r\n"
            "And start Korvane again and perform this command.");
  ShowAdministratorRequired([](const std::string& text) { g_reported = text; });
  EXPECT_EQ(g_reported, current);
  ShowAdministratorRequired(nullptr);  // no report sink: nothing happens
}

}  // namespace
}  // namespace kv
