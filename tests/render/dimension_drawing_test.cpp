// The drawing window's dimension and arc input on a recording device: the
// rubber band draws through the painters and creates nothing, the arcs use
// the input chord limit of 100, and the arc commit creates and draws.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "comments/comment_dimension.h"
#include "comments/comment_painter.h"
#include "comments/comment_store.h"
#include "tests/comments/live_entities.h"
#include "tests/render/render_support.h"

namespace kv {
namespace {

using TLog = std::vector<std::string>;

// Logs arcs (direction, centre, radius, angles, chord limit) and counts
// the moves and lines.
class TArcRecorder final : public TDevice {
 public:
  TArcRecorder(const TDeviceCaps& caps, TLog& log, int& strokes)
      : TDevice(odScreen, caps), log_(log), strokes_(strokes) {}
  void CentredToDevice(const TRenderContext&, double cx, double cy, double& X, double& Y) const override {
    X = cx;
    Y = cy;
  }
  void DrawArc(TRenderContext& rc, bool, bool ccw, double, double, double cx, double cy, double r, double a0,
               double a1) override {
    char s[96];
    std::snprintf(s, sizeof s, "arc %s %.0f,%.0f r%.0f %.0f..%.0f n%d", ccw ? "ccw" : "cw", cx, cy, r, a0, a1,
                  rc.arcResolution);
    log_.push_back(s);
  }
  void MoveTo(TRenderContext&, int32_t, int32_t) override { ++strokes_; }
  void LineTo(TRenderContext&, int32_t, int32_t) override { ++strokes_; }

 private:
  TLog& log_;
  int& strokes_;
};

struct TDimensionFixture : test::TRenderFixture {
  TCommentStore store;
  TLog log;
  int strokes = 0;
  TDeviceCaps caps;
  std::unique_ptr<TOutputJob> job;
  std::unique_ptr<TKorvane2Form::TUseJob> use;

  TDimensionFixture() {
    Load("IN;", 1001, 1001, {0, 0, 1000, 1000});
    form->SetCommentStore(&store);
    store.InitCommentStore();
    job = std::make_unique<TOutputJob>(std::make_unique<TArcRecorder>(caps, log, strokes));
    job->PenColors = pens.PenTableColors;
    use = std::make_unique<TKorvane2Form::TUseJob>(*form, *job);
    form->Context().ResetDevicePen();
  }
  std::size_t Entities() const {
    std::size_t n = 0;
    for (uint8_t k = 0; k < kComKindCount; ++k) n += Live(store, k).size();
    return n;
  }
};

// Legs at 90 and 0 degrees about (0, 0), the arc through (5000, 5000).
ComDimDataTyp AngleDimension() {
  ComDimDataTyp d;
  d.kind = dkAngle;
  d.macroize = 0;
  d.charset = 0;
  d.fontName = "Arial";
  const int32_t xs[5] = {0, 0, 10000, 0, 5000}, ys[5] = {10000, 0, 0, 0, 5000};
  for (std::size_t i = 0; i < 5; ++i) d.px[i] = xs[i], d.py[i] = ys[i];
  return d;
}

TEST(DimensionDrawing, RubberBandDrawsTheArcAndCreatesNothing) {
  TDimensionFixture f;
  const ComDimDataTyp d = AngleDimension();
  EXPECT_EQ(DrawDimension(*f.form, d, cpmXor), 4);  // two auxiliary lines, the arc, the text
  // 7071 micrometres are 283 plotter units; clockwise from 90 to 0 degrees.
  ASSERT_EQ(f.log.size(), 1u);
  EXPECT_EQ(f.log[0], "arc cw 0,0 r283 90..0 n100");
  EXPECT_GT(f.strokes, 8);  // the auxiliary lines and both arrowheads
  EXPECT_EQ(f.Entities(), 0u);
  EXPECT_EQ(f.store.UndoRingCount(), 0);

  // Mode 2 creates the same parts, one undo group.
  f.log.clear();
  EXPECT_EQ(DrawDimension(*f.form, d, 2), 4);
  EXPECT_TRUE(f.log.empty());
  EXPECT_EQ(f.Entities(), 4u);
  EXPECT_EQ(f.store.UndoGroup(), 4);
}

TEST(DimensionDrawing, ArcInputAndItsCommit) {
  TDimensionFixture f;
  TCommentArc& a = f.store.CommentArc;
  a = {0, 180, 1, 2500, 25000, 0};
  DrawArcInput(*f.form, false);
  ASSERT_EQ(f.log.size(), 1u);
  EXPECT_EQ(f.log[0], "arc ccw 1000,0 r100 0..180 n100");
  f.log.clear();
  f.strokes = 0;
  DrawArcInput(*f.form, true);  // the whole circle
  EXPECT_TRUE(f.log.size() == 1 || f.strokes > 0);

  f.log.clear();
  ComFLinDataTyp* p = CommitArcInput(*f.form);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(f.Entities(), 1u);
  EXPECT_EQ(f.store.UndoRingCount(), 1);
  ASSERT_FALSE(f.log.empty());  // drawn in pen mode 4
  EXPECT_NE(f.log.back().find("ccw 1000,0 r100 0..180"), std::string::npos) << f.log.back();
}

}  // namespace
}  // namespace kv
