// Drawings turned into comments in the running program: the "/!" run, an
// open as comments, and the conversion of the active drawing window.
#include "ui/drawing_conversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "comments/comment_file.h"
#include "comments/comment_store.h"
#include "program/settings.h"
#include "render/comment_view_conversion.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"
#include "ui_support.h"

namespace {

using kv::TCommentStore;
using kvtest::TStartedWindow;
using kvtest::TUiHome;
namespace fs = std::filesystem;

// Live entities of each kind and layer in the root.
std::map<std::pair<int, int>, int> CountByKindAndLayer(const TCommentStore& s) {
  std::map<std::pair<int, int>, int> n;
  for (uint8_t kind : {kv::ckPolyline, kv::ckText}) {
    for (kv::TComEntityHeader* e = nullptr; TCommentStore::NextComment(s.CommentRoot(), kind, e);) {
      if (e->deleted) continue;
      const int layer = kind == kv::ckPolyline ? static_cast<kv::ComFLinDataTyp*>(e)->layer
                                               : static_cast<kv::ComTxtDatatyp*>(e)->layer;
      ++n[{kind, layer}];
    }
  }
  return n;
}

int CountKind(const std::map<std::pair<int, int>, int>& n, int kind) {
  int total = 0;
  for (const auto& [key, count] : n)
    if (key.first == kind) total += count;
  return total;
}

TEST(ConversionRun, WritesTheCommentFileNamedOrInTemp) {
  TUiHome home;
  const std::string plan = home.root() + "/plan.hgl";
  kvtest::WriteText(plan, "IN;SP1;PA0,0;PD4000,2000,4000,0;PU;PA100,100;LBab\x03;");
  {
    TStartedWindow w({"/!", plan});
    EXPECT_EQ(w.window->ExitCode(), 0);
  }
  const std::string temp = home.work() + "/Temp/plan_hgl.cmt";
  ASSERT_TRUE(fs::exists(temp));
  TCommentStore s;
  ASSERT_EQ(kv::ReadCommentFile(s, nullptr, temp), 0);
  const auto n = CountByKindAndLayer(s);
  EXPECT_EQ(n.at({kv::ckPolyline, 1}), 1);
  EXPECT_EQ(n.at({kv::ckText, 1}), 1);

  // A second name, blanks included, is where the file goes.
  const std::string named = home.root() + "/out put.cmt";
  {
    TStartedWindow w({"/!", plan, named});
    EXPECT_EQ(w.window->ExitCode(), 0);
  }
  TCommentStore again;
  ASSERT_EQ(kv::ReadCommentFile(again, nullptr, named), 0);
  EXPECT_EQ(CountByKindAndLayer(again), n);

  // A drawing too large to convert fails the run and writes no file.
  const std::string large = home.root() + "/large.hgl";
  kvtest::WriteText(large, "IN;SP1;PA0,0;PD30000000,0;");
  {
    TStartedWindow w({"/!", large});
    EXPECT_EQ(w.window->ExitCode(), 1);
  }
  EXPECT_FALSE(fs::exists(home.work() + "/Temp/large_hgl.cmt"));
  EXPECT_NE(kvtest::ReadText(home.work() + "/Error.txt").find("Error ! Drawing size is too large."),
            std::string::npos);
}

// Each page of a multi-page plot becomes its own layer, and the comments
// are saved under "<name>_<ext>.cmt".
TEST(OpenAsComments, PagesFillLayersOneToN) {
  TUiHome home;
  const std::string plot = home.root() + "/a.hgl";
  kvtest::WriteText(plot, "IN;SP1;PA0,0;PD100,100;PG;PA0,0;PD200,0;PG;PA0,0;PD0,300;PG;");
  TStartedWindow w;
  kv::TProgramState& p = *w.program;
  p.settings.MultiPageSetting = p.settings.MultiPageMode = true;
  p.settings.OpenAsCommentsSetting = p.settings.OpenAsCommentsMode = true;
  w.window->DoOpen(plot);
  const auto n = CountByKindAndLayer(*p.comments.Store);
  EXPECT_EQ(n, (std::map<std::pair<int, int>, int>{
                   {{kv::ckPolyline, 1}, 1}, {{kv::ckPolyline, 2}, 1}, {{kv::ckPolyline, 3}, 1}}));
  EXPECT_EQ(p.open.CommentFileName, home.root() + "/a_hgl.cmt");
}

// The conversion of the active window's page: the layer rule, the size
// limit, and the settings it switches off coming back unchanged.
TEST(ComViewDToComDOpen, LayerSizeLimitAndSettingsRestored) {
  TUiHome home;
  TStartedWindow w;
  kv::TProgramState& p = *w.program;
  kvtest::TRecordingSink sink;
  p.run.MessageSink = &sink;
  kv::TSettings& s = p.settings;
  s.LineCommentLayerInForce = 7;
  struct Case {
    int layer, page, expected;
  } cases[] = {{0, 1, 7}, {255, 3, 3}, {255, 25, 20}, {5, 1, 5}, {20, 1, 20}};
  for (const Case& c : cases) EXPECT_EQ(kv::ConversionLayer(s, c.page, c.layer), c.expected) << c.layer;

  const std::string plot = home.root() + "/b.hgl";
  kvtest::WriteText(plot, "IN;SP1;PW2;PA0,0;PD500,500;PU;SP2;PA0,500;PD500,0;");
  w.window->DoOpen(plot);
  TCommentStore& store = *p.comments.Store;
  kv::TKorvane2Form& f = w.window->ActiveDrawing()->form();

  // Switched on before, back on after; a hidden pen is converted all the same.
  s.IgnorePenWidth = s.IgnoreFills = 1;
  s.BlackPenOutput = s.PenWidth16OnOutput = true;
  s.FullShading = s.BackgroundForOutput = 1;
  s.TextCorrectionRates = {90, 110, 120, 80, 100, 130};
  p.pens.PenDisplayFlags[2] = 0;
  const kv::TSettings before = s;
  const kv::TViewTransform view = f.view;
  ASSERT_EQ(kv::ComViewDToComDOpen(f, store, s, p.run, 4), 0);
  EXPECT_EQ(CountByKindAndLayer(store).at({kv::ckPolyline, 4}), 2);
  EXPECT_EQ(s.IgnorePenWidth, 1);
  EXPECT_EQ(s.IgnoreFills, 1);
  EXPECT_TRUE(s.BlackPenOutput);
  EXPECT_TRUE(s.PenWidth16OnOutput);
  EXPECT_EQ(s.FullShading, 1);
  EXPECT_EQ(s.BackgroundForOutput, 1);
  EXPECT_EQ(s.ChangePenLikeBackground, before.ChangePenLikeBackground);
  EXPECT_EQ(s.TextCorrectionRates, before.TextCorrectionRates);
  EXPECT_EQ(p.pens.PenDisplayFlags[2], 0);
  EXPECT_EQ(f.view.X0, view.X0);
  EXPECT_EQ(f.view.Scale, view.Scale);
  // The pen width came through although "Ignore PW" is on for the window.
  bool wide = false;
  for (kv::TComEntityHeader* e = nullptr; TCommentStore::NextComment(store.CommentRoot(), kv::ckPolyline, e);)
    wide = wide || static_cast<kv::ComFLinDataTyp*>(e)->lineWidth == 200;
  EXPECT_TRUE(wide);

  // Beyond 21474836 plotter units: reported, nothing converted.
  const int before2 = CountKind(CountByKindAndLayer(store), kv::ckPolyline);
  const kv::TExtents kept = p.drawing->dl.DrawingExtents;
  p.drawing->dl.DrawingExtents.xmax = kv::kMaxConvertibleDrawingUnits + 1;
  EXPECT_EQ(kv::ComViewDToComDOpen(f, store, s, p.run, 4), 1);
  EXPECT_EQ(sink.messages, std::vector<std::string>{"Error ! Drawing size is too large."});
  p.drawing->dl.DrawingExtents.xmin = -kv::kMaxConvertibleDrawingUnits;
  p.drawing->dl.DrawingExtents.xmax = kv::kMaxConvertibleDrawingUnits;
  EXPECT_EQ(kv::ComViewDToComDOpen(f, store, s, p.run, 4), 0);
  p.drawing->dl.DrawingExtents = kept;
  EXPECT_EQ(CountKind(CountByKindAndLayer(store), kv::ckPolyline), before2 + 2);
}

}  // namespace

namespace {

// A drawing whose comment file places plan.hgl twice: the program converts
// plan once, and both macros draw its lines.
TEST(MacroOnADrawing, TheProgramConvertsItOnce) {
  TUiHome home;
  const std::string plan = home.root() + "/plan.hgl";
  kvtest::WriteText(plan, "IN;SP1;PA0,0;PD4000,0,4000,2000;PU;PA0,2000;PD0,0;");
  TCommentStore host;
  for (int32_t x : {0, 200000}) {
    kv::ComMacDatatyp m;
    m.fileName = plan;
    m.insertX = x;
    kv::ComMacDatatyp* e = nullptr;
    host.AppendMacroRecord(nullptr, false, e, m);
  }
  const std::string drawing = home.root() + "/host.hgl";
  kvtest::WriteText(drawing, "IN;SP1;PA0,0;PD10000,10000;");
  ASSERT_EQ(kv::WriteCommentFile(host, home.root() + "/host.cmt"), 0);

  TStartedWindow w;
  kv::TProgramState& p = *w.program;
  int runs = 0;
  kv::TDrawingConverter c;
  c.Program = KORVANE_PROGRAM;
  c.TempFolder = p.work.Folder + "/Temp";
  c.SaveSettings = [&runs] { ++runs; };
  kv::SetDrawingConverter(*p.comments.Store, c);
  w.window->DoOpen(drawing);
  EXPECT_EQ(runs, 1);
  std::vector<const kv::ComMacDatatyp*> macros;
  for (kv::TComEntityHeader* e = nullptr;
       TCommentStore::NextComment(p.comments.Store->CommentRoot(), kv::ckMacro, e);)
    macros.push_back(static_cast<kv::ComMacDatatyp*>(e));
  ASSERT_EQ(macros.size(), 2u);
  ASSERT_NE(macros[0]->subFile, nullptr);
  EXPECT_EQ(macros[1]->subFile, macros[0]->subFile);
  int polylines = 0;
  for (kv::TComEntityHeader* e = nullptr; TCommentStore::NextComment(macros[0]->subFile, kv::ckPolyline, e);)
    ++polylines;
  EXPECT_EQ(polylines, 2);
  // The macro's box is plan's, placed.
  EXPECT_EQ(macros[1]->xmax - macros[1]->xmin, 4000 * 25);
  EXPECT_TRUE(fs::is_empty(c.TempFolder));
}

}  // namespace
