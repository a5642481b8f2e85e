// The pens of an imported metafile as their author drew them: a pen's own
// dashes, and cut, square and round line ends when the setting "Obey
// LA(line attribute) command of HPGL" is on (round ends everywhere as
// installed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importers/emf/emf_import.h"
#include "platform/emf/emf_writer.h"
#include "tests/emf_pages.h"
#include "tests/render/render_support.h"

namespace {

// A page of 200 x 100 mm at one reference pixel (one logical unit) a
// millimetre, with one horizontal line at y = 50 drawn with the pen.
std::vector<uint8_t> LinePage(const kv::TEmfGeometricPen& pen, int32_t x0, int32_t x1) {
  kv::TEmfWriter emf(20000, 10000);
  emf.SetGeometricPen(pen);
  emf.MoveTo(x0, 50);
  emf.LineTo(x1, 50);
  return kvtest::AtOnePixelPerMm(emf.Finish(), {0, 0, 200, 100});
}

constexpr int kPixelsPerMm = 4;

// The page rendered at four pixels a millimetre.
struct TPicture {
  kv::test::TRenderFixture f;
  TPicture(const std::vector<uint8_t>& emf, bool obeyLineAttributes) {
    kv::TEmfConvertOptions o;
    o.NoFrameMarks = true;
    std::string hpgl;
    EXPECT_EQ(kv::ConvertEmfPageToHpgl(std::span<const uint8_t>(emf), hpgl, o), 0);
    f.pens.PenTableColors[0] = 0xFFFFFF;
    f.settings.ChangePenLikeBackground = 0;
    f.settings.LineEndShape = obeyLineAttributes ? 1 : 0;
    f.Load(hpgl, 200 * kPixelsPerMm, 100 * kPixelsPerMm, kv::TExtents{0, -4000, 8000, 0});
    f.Render();
  }
  // Ink on the line's row at x millimetres from the page's left.
  bool InkAt(double xMm) const { return f.Ink(int(xMm * kPixelsPerMm), 50 * kPixelsPerMm); }
};

TEST(EmfPenStrokes, AUserStyleLineShowsItsDashesAndGaps) {
  // 20 mm dashes and 10 mm gaps from x = 10 to 190, as the pattern runs
  // from the line's start; every dash and gap is looked at 2 mm inside
  // its ends. An odd list (one 15) runs twice: 15 mm dash, 15 mm gap.
  struct TCase {
    std::vector<uint32_t> dashes;
    uint32_t dash, gap;
  } const cases[] = {{{20, 10}, 20, 10}, {{15}, 15, 15}};
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.dash);
    kv::TEmfGeometricPen pen;
    pen.width = 2;
    pen.dashes = k.dashes;
    const TPicture p(LinePage(pen, 10, 190), true);
    for (uint32_t start = 10; start + k.dash <= 190; start += k.dash + k.gap) {
      SCOPED_TRACE(start);
      EXPECT_TRUE(p.InkAt(start + 2));
      EXPECT_TRUE(p.InkAt(start + k.dash - 2));
      if (start + k.dash + k.gap > 190) break;
      EXPECT_FALSE(p.InkAt(start + k.dash + 2));
      EXPECT_FALSE(p.InkAt(start + k.dash + k.gap - 2));
    }
  }
  // Without dashes the same pen draws the whole line.
  kv::TEmfGeometricPen solid;
  solid.width = 2;
  const TPicture p(LinePage(solid, 10, 190), true);
  for (int x = 12; x <= 188; x += 4) EXPECT_TRUE(p.InkAt(x)) << x;
}

TEST(EmfPenStrokes, LineEndsAsThePenSaysWhenTheSettingObeysThem) {
  // A 10 mm wide line from x = 50 to 150: a cut end stops at the end
  // point, square and round ones reach 5 mm beyond it (looked at 3 mm
  // beyond; a round end is 4 mm wide there).
  struct TCase {
    const char* name;
    uint32_t cap;
    bool obey, beyondEnd;
  } const cases[] = {
      {"cut, obeyed", kv::kPsEndCapFlat, true, false},
      {"square, obeyed", kv::kPsEndCapSquare, true, true},
      {"round, obeyed (the page's first pen)", kv::kPsEndCapRound, true, true},
      {"cut, as installed: round", kv::kPsEndCapFlat, false, true},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.name);
    kv::TEmfGeometricPen pen;
    pen.width = 10;
    pen.cap = k.cap;
    pen.join = kv::kPsJoinRound;
    const TPicture p(LinePage(pen, 50, 150), k.obey);
    EXPECT_TRUE(p.InkAt(52));
    EXPECT_TRUE(p.InkAt(148));
    EXPECT_EQ(p.InkAt(47), k.beyondEnd);
    EXPECT_EQ(p.InkAt(153), k.beyondEnd);
    EXPECT_FALSE(p.InkAt(40));
  }
}

}  // namespace
