// The metafile back end: the record stream is well formed (header totals,
// sizes, end record), objects are created, selected and freed in pairs, and
// a reader that is not ours draws what was recorded.
#include "platform/emf/emf_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "platform/emf/emf_reader.h"
#include "tests/image_tools.h"
#include "tests/test_support.h"

namespace kv {
namespace {

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

struct TRecordWalk {
  std::vector<std::pair<uint32_t, size_t>> records;  // type, offset
  bool ok = true;
};

TRecordWalk Walk(const std::vector<uint8_t>& b) {
  TRecordWalk w;
  size_t at = 0;
  while (at + 8 <= b.size()) {
    const uint32_t type = U32At(b, at), size = U32At(b, at + 4);
    if (size < 8 || size % 4 != 0 || at + size > b.size()) {
      w.ok = false;
      break;
    }
    w.records.emplace_back(type, at);
    at += size;
  }
  if (at != b.size()) w.ok = false;
  return w;
}

void DrawSample(TEmfWriter& emf) {
  emf.SetMapMode(kMmIsotropic);
  emf.SetWindowExt(2001, 1001);
  emf.SetViewportExt(400, 200);
  TDcPen red;
  red.color = 0x0000FF;  // 0x00BBGGRR
  red.width = 10;
  emf.SetPen(red);
  emf.SetPen(red);  // the same pen again records nothing
  const TDcPoint line[] = {{100, 100}, {1900, 100}, {1900, 900}};
  emf.Polyline(line, 3);
  TDcBrush blue;
  blue.color = 0xFF0000;
  emf.SetBrush(blue);
  const TDcPoint tri[] = {{200, 800}, {600, 300}, {1000, 800}};
  emf.Polygon(tri, 3, TFillRule::Winding);
  TDcBrush hatch;
  hatch.style = TDcBrush::Pattern;
  hatch.pattern = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
  emf.SetBrush(hatch);
  emf.FillRect(1200, 600, 1400, 800);
  emf.SetClipRect(0, 0, 1500, 1000);
  emf.ResetClip();
  TDcFont font;
  font.height = 120;
  font.face = "DejaVu Sans";
  emf.SetFont(font);
  emf.SetTextColor(0x00FF00);
  emf.TextOut(1200, 300, U"Hi", nullptr, false);
  const uint8_t rgb[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  emf.StretchDiBits(1500, 400, 200, 200, rgb, 2, 2);
  emf.BeginPath();
  emf.MoveTo(50, 50);
  emf.LineTo(80, 80);
  emf.CloseFigure();
  emf.EndPath();
  emf.StrokePath();
  TEmfXform rot;
  emf.SetWorldTransform(rot);
  emf.SetRop2(TRop2::XorPen);
  emf.SetPixel(5, 5, 0);
}

// A picture is stored with the fewest bits a pixel that keep its colours:
// one for two colours, eight through a table for up to 256, else 24; read
// back through the table it is the picture given, row for row.
TEST(EmfWriter, PicturesTakeTheBitsTheirColoursNeed) {
  struct TCase {
    int colours;
    uint16_t bits;
  };
  for (const TCase c : {TCase{1, 1}, TCase{2, 1}, TCase{3, 8}, TCase{256, 8}, TCase{257, 24}}) {
    SCOPED_TRACE(c.colours);
    const int32_t w = 37, h = 11;  // rows of odd length, padded
    std::vector<uint8_t> rgb(std::size_t(w) * h * 3);
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
      const uint32_t k = uint32_t(i * 7 % std::size_t(c.colours));
      rgb[3 * i] = uint8_t(k), rgb[3 * i + 1] = uint8_t(k >> 8), rgb[3 * i + 2] = uint8_t(255 - k);
    }
    TEmfWriter emf(1000, 1000);
    emf.StretchDiBits(10, 20, 370, 110, rgb.data(), w, h);
    const std::vector<uint8_t> bytes = emf.Finish();
    TEmfReader reader{std::span<const uint8_t>(bytes)};
    TEmfRecordView r;
    bool found = false;
    while (reader.Next(r)) {
      TEmfDib d;
      if (r.type != emrStretchDiBits || !TEmfReader::Dib(r, d)) continue;
      found = true;
      EXPECT_EQ(d.header.bitCount, c.bits);
      ASSERT_TRUE(d.HoldsAllRows());
      const std::size_t stride = std::size_t(d.RowBytes());
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = d.bits.data() + stride * std::size_t(h - 1 - y);  // bottom-up
        for (int32_t x = 0; x < w; ++x) {
          uint32_t got;
          if (c.bits == 24)
            got = uint32_t(row[3 * x]) | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16;
          else
            got = d.ColorQuad(c.bits == 8 ? row[x] : (row[x / 8] >> (7 - x % 8)) & 1);
          const uint8_t* want = rgb.data() + 3 * (std::size_t(y) * w + std::size_t(x));
          ASSERT_EQ(got, uint32_t(want[0]) << 16 | uint32_t(want[1]) << 8 | want[2]) << x << "," << y;
        }
      }
    }
    EXPECT_TRUE(found);
  }
}

TEST(EmfWriter, RecordStreamAndHeaderTotalsAreConsistent) {
  TEmfWriter emf(5000, 2500);
  DrawSample(emf);
  const std::vector<uint8_t>& b = emf.Finish();
  const TRecordWalk w = Walk(b);
  ASSERT_TRUE(w.ok);
  ASSERT_GE(w.records.size(), 3u);
  EXPECT_EQ(w.records.front().first, emrHeader);
  EXPECT_EQ(w.records.back().first, emrEof);
  EXPECT_EQ(U32At(b, 40), 0x464D4520u);               // signature
  EXPECT_EQ(U32At(b, 48), b.size());                  // bytes
  EXPECT_EQ(U32At(b, 52), w.records.size());          // records
  EXPECT_EQ(U32At(b, 24 + 8), 4999u);                 // frame right, 0.01 mm
  EXPECT_EQ(U32At(b, 24 + 12), 2499u);                // frame bottom
  EXPECT_EQ(U32At(b, 72), uint32_t(kEmfRefWidthPx));  // the fixed reference device
  EXPECT_EQ(U32At(b, 80), 508u);                      // its width in millimetres (96 dpi)
  EXPECT_EQ(emf.records(), w.records.size());
  std::map<uint32_t, int> count;
  for (const auto& r : w.records) ++count[r.first];
  EXPECT_EQ(count[emrCreatePen], 1) << "a repeated pen is not recorded again";
  EXPECT_EQ(count[emrCreateBrushIndirect], 1);
  EXPECT_EQ(count[emrCreateMonoBrush], 1);
  EXPECT_EQ(count[emrDeleteObject], 1) << "the solid brush is freed when the pattern replaces it";
  for (uint32_t t :
       {emrPolyline, emrPolygon, emrRectangle, emrExtTextOutW, emrStretchDiBits, emrStrokePath,
        emrSetWorldTransform, emrSetRop2, emrSetPixelV, emrIntersectClipRect, emrExtSelectClipRgn})
    EXPECT_GE(count[t], 1) << t;
  // Nothing is added after the end.
  emf.LineTo(1, 1);
  EXPECT_EQ(emf.Finish().size(), b.size());
}

TEST(EmfWriter, BoundsHoldTheStartsOfLines) {
  // Two lines from x 0 to x 100: the bounds are 0 to 100, not the ends'
  // 100 alone (a drawing of no width that no reader would draw).
  TEmfWriter emf(5000, 2500);
  emf.MoveTo(0, 10);
  emf.LineTo(100, 10);
  emf.MoveTo(0, 50);
  emf.LineTo(100, 60);
  const TDcPoint to[2] = {{150, 70}, {120, 80}};
  emf.PolylineTo(to, 2);
  const std::vector<uint8_t>& b = emf.Finish();
  EXPECT_EQ(int32_t(U32At(b, 8)), 0);     // left
  EXPECT_EQ(int32_t(U32At(b, 12)), 10);   // top
  EXPECT_EQ(int32_t(U32At(b, 16)), 150);  // right
  EXPECT_EQ(int32_t(U32At(b, 20)), 80);   // bottom
}

TEST(EmfWriter, BoundsHoldTheStrokesAtWholePixels) {
  // A tenth of a logical unit a pixel: the lines' ends fall between
  // pixels, and the bounds reach outward to whole pixels and by half the
  // widest pen (a one-pixel pen for width 0). Readers that size the
  // picture by the bounds kept the stroke along the edge only in part.
  struct TCase {
    int penWidth;
    int32_t left, top, right, bottom;
  } cases[] = {{0, 1, 1, 99, 100}, {40, -1, -1, 101, 102}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.penWidth);
    TEmfWriter emf(5000, 2500);
    emf.SetMapMode(8);
    emf.SetWindowExt(1000, 1000);
    emf.SetViewportExt(100, 100);
    TDcPen pen;
    pen.width = c.penWidth;
    emf.SetPen(pen);
    emf.MoveTo(15, 15);
    emf.LineTo(985, 995);
    const std::vector<uint8_t>& b = emf.Finish();
    EXPECT_EQ(int32_t(U32At(b, 8)), c.left);
    EXPECT_EQ(int32_t(U32At(b, 12)), c.top);
    EXPECT_EQ(int32_t(U32At(b, 16)), c.right);
    EXPECT_EQ(int32_t(U32At(b, 20)), c.bottom);
  }
}

TEST(EmfWriter, TextRecordsCarryAdvancesEscapementAndMirroring) {
  TEmfWriter emf(1000, 1000);
  TDcFont font;
  emf.TextOut(0, 0, U"x", nullptr, false);  // no font yet: nothing
  font.height = 100;
  font.width = 40;
  font.angle = 90;
  font.face = "Noto Sans CJK JP";
  emf.SetFont(font);
  emf.SetTextCharacterExtra(5);
  emf.TextOut(10, 20, U"A\U0001F600", nullptr, false);  // a character outside the 16-bit plane
  const int given[] = {7, 9};
  emf.TextOut(30, 40, U"BC", given, true);
  const std::vector<uint8_t>& b = emf.Finish();
  const TRecordWalk w = Walk(b);
  ASSERT_TRUE(w.ok);
  std::vector<size_t> texts;
  std::vector<uint32_t> order;
  for (const auto& [type, at] : w.records) {
    order.push_back(type);
    if (type == emrExtTextOutW) texts.push_back(at);
    if (type == emrExtCreateFontIndirectW) {
      EXPECT_EQ(int32_t(U32At(b, at + 12)), -100) << "em height";
      EXPECT_EQ(U32At(b, at + 16), 40u);
      EXPECT_EQ(U32At(b, at + 20), 900u) << "escapement in tenths of a degree";
    }
  }
  ASSERT_EQ(texts.size(), 2u);
  // First text: "A" and a surrogate pair; each character's natural advance
  // (the width without a metrics source) plus the extra, the second unit 0.
  const size_t t0 = texts[0];
  EXPECT_EQ(U32At(b, t0 + 44), 3u);  // UTF-16 units
  const uint32_t offDx = U32At(b, t0 + 72);
  EXPECT_EQ(U32At(b, t0 + offDx), 45u);
  EXPECT_EQ(U32At(b, t0 + offDx + 4), 45u);
  EXPECT_EQ(U32At(b, t0 + offDx + 8), 0u);
  // Mirrored text sits between a saved and a restored state with a
  // reflecting transform, and keeps the advances given.
  const size_t t1 = texts[1];
  EXPECT_EQ(U32At(b, t1 + U32At(b, t1 + 72) + 4), 9u);
  auto it = std::find(order.begin(), order.end(), uint32_t(emrSaveDc));
  ASSERT_NE(it, order.end());
  EXPECT_EQ(*(it + 1), uint32_t(emrModifyWorldTransform));
  EXPECT_EQ(*(it + 2), uint32_t(emrExtTextOutW));
  EXPECT_EQ(*(it + 3), uint32_t(emrRestoreDc));
}

TEST(EmfWriter, AnIndependentReaderDrawsTheRecords) {
  if (!kvtest::ToolExists("emf2svg-conv")) GTEST_SKIP() << "emf2svg-conv is not installed";
  kvtest::TTempHome home;
  const std::string emfPath = home.root() + "/sample.emf", svgPath = home.root() + "/sample.svg";
  TEmfWriter emf(5000, 2500);
  DrawSample(emf);
  ASSERT_EQ(emf.Save(emfPath), 0);
  ASSERT_EQ(kvtest::RunTool({"emf2svg-conv", "-i", emfPath, "-o", svgPath}, "/dev/null"), 0);
  const std::string svg = kvtest::ReadText(svgPath);
  EXPECT_NE(svg.find("stroke=\"#FF0000\""), std::string::npos) << svg.substr(0, 2000);
  EXPECT_NE(svg.find("fill=\"#0000FF\""), std::string::npos);
  EXPECT_NE(svg.find("[Hi]"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<image"), std::string::npos);
  // Window (2001 wide) to viewport (400): logical x 1900 lands at 379.81.
  EXPECT_NE(svg.find("L 379.8101,19.9900"), std::string::npos) << "the mapping mode scales the records";
}

}  // namespace
}  // namespace kv
