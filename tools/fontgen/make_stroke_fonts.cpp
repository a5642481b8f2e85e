// make_stroke_fonts: builds one stroke font file of the program at build
// time, with a glyph sheet (PNG) for review.
//
//   make_stroke_fonts NAME OUTDIR HERSHEY_DIR NOTO_CJK_TTC
//
// NAME "font0": the single-byte font, from the Hershey simplex Roman font
// (printable ASCII) and the Hershey Japanese font (half-width katakana);
// codes 224..255 get the Latin-1 small letters with accents (and the
// division sign) and codes 128..159 the characters of code page 1252 there,
// composed from the Hershey glyphs and strokes of our own.
// Any other NAME (see font_sets.h): a double-byte font from the Noto Sans CJK
// collection, each glyph's outline flattened into closed polylines on the
// 0..127 grid.
//
// Writes OUTDIR/NAME and OUTDIR/sheets/NAME.png; prints the codes that the
// source fonts lack. Exit status 1 on any error.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "text/stroke_fonts.h"
#include "tools/fontgen/font_sets.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Output helpers

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& data) {
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!o) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

// A grey-scale canvas written as PNG.
struct TCanvas {
  int w, h;
  std::vector<uint8_t> px;
  TCanvas(int w_, int h_) : w(w_), h(h_), px(std::size_t(w_) * h_, 255) {}

  void Plot(int x, int y, uint8_t v) {
    if (x >= 0 && y >= 0 && x < w && y < h) {
      uint8_t& p = px[std::size_t(y) * w + x];
      p = std::min(p, v);
    }
  }
  void Line(int x0, int y0, int x1, int y1, uint8_t v) {
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
    for (;;) {
      Plot(x0, y0, v);
      if (x0 == x1 && y0 == y1) break;
      int e2 = 2 * err;
      if (e2 >= dy) err += dy, x0 += sx;
      if (e2 <= dx) err += dx, y0 += sy;
    }
  }

  std::vector<uint8_t> Png() const {
    std::vector<uint8_t> raw;
    raw.reserve(std::size_t(w + 1) * h);
    for (int y = 0; y < h; ++y) {
      raw.push_back(0);
      raw.insert(raw.end(), px.begin() + std::ptrdiff_t(y) * w, px.begin() + std::ptrdiff_t(y + 1) * w);
    }
    uLongf zlen = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(zlen);
    compress2(z.data(), &zlen, raw.data(), uLong(raw.size()), 9);
    z.resize(zlen);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto be32 = [&](uint32_t v) {
      for (int k = 3; k >= 0; --k) out.push_back(uint8_t(v >> (8 * k)));
    };
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
      be32(uint32_t(data.size()));
      std::size_t start = out.size();
      out.insert(out.end(), type, type + 4);
      out.insert(out.end(), data.begin(), data.end());
      be32(uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
    };
    std::vector<uint8_t> ihdr;
    for (uint32_t v : {uint32_t(w), uint32_t(h)})
      for (int k = 3; k >= 0; --k) ihdr.push_back(uint8_t(v >> (8 * k)));
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});  // 8-bit grey, no interlace
    chunk("IHDR", ihdr);
    chunk("IDAT", z);
    chunk("IEND", {});
    return out;
  }
};

// Stroke points of one glyph: x, y with bit 7 of y set for a move.
using TPoints = std::vector<uint8_t>;

// Draws a glyph's strokes into a cell whose lower left corner is (ox, oy),
// scaled by s (grid y up, canvas y down).
void DrawGlyph(TCanvas& c, const uint8_t* p, std::size_t count, int ox, int oy, double s) {
  int px = 0, py = 0;
  for (std::size_t i = 0; i < count; ++i) {
    int x = ox + int(std::lround(p[2 * i] * s));
    int y = oy - int(std::lround((p[2 * i + 1] & 127) * s));
    if (!(p[2 * i + 1] & 128)) c.Line(px, py, x, y, 0);
    px = x, py = y;
  }
}

// ---------------------------------------------------------------------------
// Hershey fonts (".jhf": per line a number, a vertex count, the left and
// right bearing and the vertices as letter pairs offset by 'R'; " R" lifts
// the pen)

struct THersheyGlyph {
  int left = 0, right = 0;
  std::vector<std::vector<std::pair<int, int>>> strokes;  // y down
};

bool ReadHershey(const fs::path& path, std::vector<THersheyGlyph>& out) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < 10) continue;
    int n = std::atoi(line.substr(5, 3).c_str());
    THersheyGlyph g;
    g.left = line[8] - 'R';
    g.right = line[9] - 'R';
    g.strokes.emplace_back();
    for (int i = 1; i < n && 10 + 2 * std::size_t(i) <= line.size(); ++i) {
      char a = line[8 + 2 * i], b = line[9 + 2 * i];
      if (a == ' ' && b == 'R') {
        g.strokes.emplace_back();
        continue;
      }
      g.strokes.back().push_back({a - 'R', b - 'R'});
    }
    out.push_back(std::move(g));
  }
  return true;
}

// Scaled Hershey strokes on the single-byte grid (base line y = 50).
// `passes` is set when a point fell off the grid and was clamped onto it.
struct TFont0Glyph {
  TPoints points;
  int advance = 0;
  bool passes = false;
};

// Appends one point, clamped onto the grid (x 0..255, y 0..127).
void AddPoint(TFont0Glyph& out, double x, double y, bool move) {
  const int xi = int(std::lround(x)), yi = int(std::lround(y));
  if (xi < 0 || xi > 255 || yi < 0 || yi > 127) out.passes = true;
  out.points.push_back(uint8_t(std::clamp(xi, 0, 255)));
  out.points.push_back(uint8_t(std::clamp(yi, 0, 127) | (move ? 128 : 0)));
}

// The Hershey Roman glyphs on the grid. Heights: the capitals reach from
// the base line (y = 50) to the top of the grid (y = 127), so that a label's
// capitals are as tall as the renderer's across-scale allows. Widths: the
// scale that fits the tallest glyph (brackets, 25 units above the base line)
// into those 77 units, as the advances have always been.
struct THersheyScale {
  double sx, sy;
  int baseline;   // Hershey y of the base line
  int capHeight;  // Hershey units from the base line to the top of 'H'
  // Grid y of a height above the base line in Hershey units.
  double Y(double h) const { return 50 + h * sy; }
};

// Appends the strokes of a Hershey glyph: x = dx + (x - left) sx,
// y = 50 + dy + (baseline - y) sy.
void AddStrokes(TFont0Glyph& out, const THersheyGlyph& g, double sx, double sy, int baseline, double dx = 0,
                double dy = 0) {
  for (const auto& stroke : g.strokes) {
    if (stroke.size() < 2) continue;
    for (std::size_t i = 0; i < stroke.size(); ++i) {
      const double x = dx + (stroke[i].first - g.left) * sx;
      const double y = 50 + dy + (baseline - stroke[i].second) * sy;
      AddPoint(out, x, y, i == 0);
    }
  }
}

// Appends strokes given on the grid itself; x < 0 lifts the pen. Heights
// above and below the base line are multiplied by `stretch`.
void AddGridStrokes(TFont0Glyph& out, std::initializer_list<std::pair<int, int>> pts, double stretch = 1) {
  bool move = true;
  for (auto [x, y] : pts) {
    if (x < 0) {
      move = true;
      continue;
    }
    AddPoint(out, x, 50 + (y - 50) * stretch, move);
    move = false;
  }
}

// A Hershey glyph on the grid. Glyphs that reach above the capitals would
// pass the top of the grid: marks that stand apart above the rest of the
// glyph (the dots of 'i' and 'j') move down by the excess; any other such
// glyph (brackets, braces, bar, '#', '$', '/') is squeezed between its own
// foot and the top of the grid. Its width stays.
TFont0Glyph ScaleHershey(const THersheyGlyph& g, const THersheyScale& sc) {
  TFont0Glyph out;
  out.advance = std::clamp(int(std::lround((g.right - g.left) * sc.sx)), 0, 255);
  int top = -1000, foot = 1000;
  for (const auto& s : g.strokes)
    for (auto [x, y] : s) top = std::max(top, sc.baseline - y), foot = std::min(foot, sc.baseline - y);
  const double excess = sc.Y(top) - 127;
  if (top < foot || excess <= 0) {
    AddStrokes(out, g, sc.sx, sc.sy, sc.baseline);
    return out;
  }
  THersheyGlyph marks = g, body = g;
  marks.strokes.clear(), body.strokes.clear();
  int bodyTop = -1000;
  for (const auto& s : g.strokes) {
    int low = 1000;
    for (auto [x, y] : s) low = std::min(low, sc.baseline - y);
    (low > sc.capHeight * 3 / 4 ? marks : body).strokes.push_back(s);
  }
  for (const auto& s : body.strokes)
    for (auto [x, y] : s) bodyTop = std::max(bodyTop, sc.baseline - y);
  int marksFoot = 1000;
  for (const auto& s : marks.strokes)
    for (auto [x, y] : s) marksFoot = std::min(marksFoot, sc.baseline - y);
  if (!marks.strokes.empty() && !body.strokes.empty() && sc.Y(bodyTop) <= 127 &&
      sc.Y(marksFoot) - excess > sc.Y(bodyTop)) {
    AddStrokes(out, body, sc.sx, sc.sy, sc.baseline);
    AddStrokes(out, marks, sc.sx, sc.sy, sc.baseline, 0, -excess);
    return out;
  }
  // y = Y(foot) + (Y(h) - Y(foot)) f, with f taking Y(top) to 127.
  const double f = (127 - sc.Y(foot)) / (sc.Y(top) - sc.Y(foot));
  AddStrokes(out, g, sc.sx, sc.sy * f, sc.baseline, 0, (sc.Y(foot) - 50) * (1 - f));
  return out;
}

// Accent strokes over a small letter: points in a 0..1 box above the x
// height, moves marked by a negative first coordinate.
struct TAccent {
  const char* name;
  std::vector<std::pair<double, double>> pts;  // (-1, -1) lifts the pen
};

const TAccent kGrave = {"grave", {{0.35, 1}, {0.6, 0.3}}};
const TAccent kAcute = {"acute", {{0.65, 1}, {0.4, 0.3}}};
const TAccent kCircumflex = {"circumflex", {{0.2, 0.3}, {0.5, 0.9}, {0.8, 0.3}}};
const TAccent kTilde = {"tilde", {{0.15, 0.4}, {0.35, 0.8}, {0.65, 0.4}, {0.85, 0.8}}};
const TAccent kDiaeresis = {"diaeresis", {{0.3, 0.5}, {0.3, 0.7}, {-1, -1}, {0.7, 0.5}, {0.7, 0.7}}};
const TAccent kRing = {"ring",
                       {{0.5, 0.2}, {0.7, 0.4}, {0.7, 0.6}, {0.5, 0.8}, {0.3, 0.6}, {0.3, 0.4}, {0.5, 0.2}}};

const TAccent kCedilla = {"cedilla", {{0.5, 1}, {0.5, 0.6}, {0.9, 0.45}, {0.7, 0.1}, {0.2, 0}}};
const TAccent kCaron = {"caron", {{0.2, 0.9}, {0.5, 0.3}, {0.8, 0.9}}};
const TAccent kSlash = {"slash", {{0, 0}, {1, 1}}};
const TAccent kDivide = {"divide", {{0.45, 0.9}, {0.55, 0.9}, {-1, -1}, {0.45, 0.1}, {0.55, 0.1}}};

void AddAccent(TFont0Glyph& out, const TAccent& a, double x0, double width, double yBottom, double height) {
  bool move = true;
  for (auto [px, py] : a.pts) {
    if (px < 0) {
      move = true;
      continue;
    }
    AddPoint(out, x0 + px * width, yBottom + py * height, move);
    move = false;
  }
}

// Glyph numbers (0-based line numbers) in japanese.jhf of the half-width
// katakana 161..223; -1 where the font has no such kana.
std::vector<int> KatakanaIndexes() {
  // 161..223: punctuation, wo, small a..tsu, long vowel mark, a..n, voicing
  // marks. The katakana run from line 113 (a) in the order a i u e o, ka..ko,
  // sa..so, ta..to, na..no, ha..ho, ma..mo, ya (yi) yu (ye) yo, ra..ro,
  // wa wi (wu) we wo n; lines 0 and 1 are the full stop and the comma, line 2
  // the long vowel mark.
  const int a = 113;
  std::vector<int> k = {0, -1,    -1,    1,     -1,    a + 49,                          // A1..A6
                        a, a + 1, a + 2, a + 3, a + 4, a + 35, a + 37, a + 39, a + 17,  // A7..AF
                        2};                                                             // B0
  for (int i = 0; i < 35; ++i) k.push_back(a + i);                                      // B1..D3: a .. mo
  k.insert(k.end(), {a + 35, a + 37, a + 39});                                          // D4..D6: ya yu yo
  for (int i = 0; i < 5; ++i) k.push_back(a + 40 + i);                                  // D7..DB: ra .. ro
  k.insert(k.end(), {a + 45, a + 50, -1, -1});                                          // DC wa, DD n, DE, DF
  return k;
}

// The scale of the Latin glyphs: rowmans.jhf holds ASCII 32.. in order;
// the base line is the foot of 'A', the capital height the top of 'H' (see
// THersheyScale).
THersheyScale Font0Scale(const std::vector<THersheyGlyph>& roman) {
  THersheyScale sc{};
  for (const auto& s : roman['A' - 32].strokes)
    for (auto [x, y] : s) sc.baseline = std::max(sc.baseline, y);
  for (const auto& s : roman['H' - 32].strokes)
    for (auto [x, y] : s) sc.capHeight = std::max(sc.capHeight, sc.baseline - y);
  int above = 1, below = 0;
  for (int c = 33; c < 127; ++c)
    for (const auto& s : roman[c - 32].strokes)
      for (auto [x, y] : s)
        above = std::max(above, sc.baseline - y), below = std::max(below, y - sc.baseline);
  sc.sx = 77.0 / above;
  if (below * sc.sx > 50) sc.sx = 50.0 / below;
  sc.sy = std::min(77.0 / std::max(1, sc.capHeight), 50.0 / std::max(1, below));
  return sc;
}

// The points of all glyphs, against the font's budget.
std::size_t PointCount(const std::vector<TFont0Glyph>& glyphs) {
  std::size_t n = 0;
  for (const auto& g : glyphs) n += g.points.size() / 2;
  return n;
}

// Half-width katakana 161..223 from the kana of the Hershey Japanese font
// (drawn with doubled brush lines; Hershey has no single-line kana),
// condensed into a half-width cell; small kana are the same glyphs
// smaller. Brackets, middle dot and the two voicing marks, which the font
// lacks, are drawn with strokes of our own.
void AddHalfWidthKana(std::vector<TFont0Glyph>& glyphs, const std::vector<THersheyGlyph>& japanese) {
  const int kHalfAdvance = 60;
  const auto kanaIndex = KatakanaIndexes();
  int top = 0, bottom = 0;
  bool first = true;
  for (int k : kanaIndex) {
    if (k < 0 || k >= int(japanese.size())) continue;
    for (const auto& s : japanese[k].strokes)
      for (auto [x, y] : s) {
        top = first ? y : std::min(top, y);
        bottom = first ? y : std::max(bottom, y);
        first = false;
      }
  }
  int widest = 1;
  for (int k : kanaIndex)
    if (k >= 0 && k < int(japanese.size())) widest = std::max(widest, japanese[k].right - japanese[k].left);
  const double sy = 80.0 / std::max(1, bottom - top);  // bottom at y = 44, top at 124
  const double sx = double(kHalfAdvance) / widest;
  for (int c = 161; c <= 223; ++c) {
    int k = kanaIndex[c - 161];
    if (k < 0 || k >= int(japanese.size())) continue;
    const bool small = c >= 0xA7 && c <= 0xAF;
    TFont0Glyph g;
    if (small)
      AddStrokes(g, japanese[k], sx * 0.7, sy * 0.7, bottom, 8, -6);
    else
      AddStrokes(g, japanese[k], sx, sy, bottom, 0, -6);
    g.advance = kHalfAdvance;
    glyphs[c - 32] = std::move(g);
  }
  auto own = [&](int c, std::initializer_list<std::pair<int, int>> pts) {
    TFont0Glyph g;
    AddGridStrokes(g, pts);
    g.advance = kHalfAdvance;
    glyphs[c - 32] = std::move(g);
  };
  own(0xA2, {{42, 114}, {18, 114}, {18, 72}});                      // corner bracket
  own(0xA3, {{42, 86}, {42, 44}, {18, 44}});                        // closing bracket
  own(0xA5, {{27, 76}, {33, 76}, {33, 82}, {27, 82}, {27, 76}});    // middle dot
  own(0xDE, {{14, 112}, {22, 97}, {-1, -1}, {28, 114}, {36, 99}});  // voiced mark
  own(0xDF, {{25, 112},
             {31, 110},
             {33, 104},
             {31, 98},
             {25, 96},
             {19, 98},  // semi-voiced
             {17, 104},
             {19, 110},
             {25, 112}});
}

// Hershey draws '^' as an arrow; the caret is drawn with our own strokes.
void AddCaret(std::vector<TFont0Glyph>& glyphs, const std::vector<THersheyGlyph>& roman,
              const THersheyScale& sc, double stretch) {
  const THersheyGlyph& v = roman['v' - 32];
  TFont0Glyph caret;
  caret.advance = int(std::lround((v.right - v.left) * sc.sx));
  const int w = caret.advance;
  AddGridStrokes(caret, {{w / 5, 90}, {w / 2, 114}, {w - w / 5, 90}}, stretch);
  glyphs['^' - 32] = std::move(caret);
}

// Latin-1 small letters with accents at 224..255 while the budget lasts;
// xHeight is the top of 'x'.
void AddAccented(std::vector<TFont0Glyph>& glyphs, const std::vector<THersheyGlyph>& roman,
                 const THersheyScale& sc, int xHeight) {
  struct TComposed {
    int code;
    char base;
    const TAccent* accent;
  };
  const TComposed composed[] = {
      {0xE0, 'a', &kGrave},     {0xE1, 'a', &kAcute},      {0xE2, 'a', &kCircumflex}, {0xE3, 'a', &kTilde},
      {0xE4, 'a', &kDiaeresis}, {0xE5, 'a', &kRing},       {0xE8, 'e', &kGrave},      {0xE9, 'e', &kAcute},
      {0xE7, 'c', &kCedilla},   {0xEA, 'e', &kCircumflex}, {0xEB, 'e', &kDiaeresis},  {0xEC, 'i', &kGrave},
      {0xED, 'i', &kAcute},     {0xEE, 'i', &kCircumflex}, {0xEF, 'i', &kDiaeresis},  {0xF1, 'n', &kTilde},
      {0xF2, 'o', &kGrave},     {0xF3, 'o', &kAcute},      {0xF4, 'o', &kCircumflex}, {0xF5, 'o', &kTilde},
      {0xF6, 'o', &kDiaeresis}, {0xF7, '-', &kDivide},     {0xF8, 'o', &kSlash},      {0xF9, 'u', &kGrave},
      {0xFA, 'u', &kAcute},     {0xFB, 'u', &kCircumflex}, {0xFC, 'u', &kDiaeresis},  {0xFD, 'y', &kAcute},
      {0xFF, 'y', &kDiaeresis},
  };
  for (const TComposed& k : composed) {
    TFont0Glyph g;
    const THersheyGlyph& base = roman[k.base - 32];
    if (k.base == 'i') {
      // Dotless i: the stem of 'i' without its dot.
      THersheyGlyph stem = base;
      stem.strokes.erase(std::remove_if(stem.strokes.begin(), stem.strokes.end(),
                                        [](const auto& s) { return s.size() > 2; }),
                         stem.strokes.end());
      if (!stem.strokes.empty()) stem.strokes.erase(stem.strokes.begin() + 1, stem.strokes.end());
      g = ScaleHershey(stem, sc);
    } else {
      g = ScaleHershey(base, sc);
    }
    double w = (base.right - base.left) * sc.sx;
    if (k.accent == &kCedilla)
      AddAccent(g, *k.accent, w * 0.35, w * 0.3, 50 - 16, 16);
    else if (k.accent == &kSlash)
      AddAccent(g, *k.accent, w * 0.1, w * 0.8, 50 - 4, xHeight - 50 + 8);
    else if (k.accent == &kDivide)
      AddAccent(g, *k.accent, w * 0.1, w * 0.8, 50 + 4, xHeight - 50 - 4);
    else
      AddAccent(g, *k.accent, w * 0.2, w * 0.6, xHeight + 4, std::min(18.0, 125.0 - xHeight - 4));
    if (PointCount(glyphs) + g.points.size() / 2 > std::size_t(kv::kStrokeFontMaxPoints)) break;
    glyphs[k.code - 32] = std::move(g);
  }
}

// Codes 128..159 get the punctuation and letters of Windows code page 1252
// there, and 230 the ligature ae, while the budget lasts; the rest stay
// empty.
void AddCodePage1252(std::vector<TFont0Glyph>& glyphs, const std::vector<THersheyGlyph>& roman,
                     const THersheyScale& sc, double stretch, int xHeight) {
  const int capTop = int(std::lround(sc.Y(sc.capHeight)));  // top of 'H': the top of the grid
  // A part of a glyph: a Hershey glyph scaled by `scale`, its heights
  // further by `squeeze`.
  auto part = [&](TFont0Glyph& g, char c, double dx, double dy = 0, double scale = 1, double squeeze = 1) {
    AddStrokes(g, roman[c - 32], sc.sx * scale, sc.sy * scale * squeeze, sc.baseline, dx, dy);
  };
  auto adv = [&](char c, double scale = 1) {
    return int(std::lround((roman[c - 32].right - roman[c - 32].left) * sc.sx * scale));
  };
  // A capital under an accent is squeezed to make room for it under the
  // top of the grid.
  auto accentOver = [&](TFont0Glyph& g, char c, const TAccent& a) {
    const bool capital = c >= 'A' && c <= 'Z';
    const double squeeze = capital ? (capTop - 50 - 13.0) / (capTop - 50) : 1;
    part(g, c, 0, 0, 1, squeeze);
    const double w = adv(c);
    const double bottom = capital ? 50 + (capTop - 50) * squeeze + 2 : xHeight + 4;
    AddAccent(g, a, w * 0.25, w * 0.5, bottom, std::min(18.0, 126.0 - bottom));
    g.advance = adv(c);
  };
  auto quotes = [&](TFont0Glyph& g, char c, int n, double step = 0.5) {
    for (int i = 0; i < n; ++i) part(g, c, i * adv(c) * step);
    g.advance = int(adv(c) * (1 + step * (n - 1)));
  };
  auto smaller = [&](TFont0Glyph& g, char c) {
    part(g, c, 0, 12 * stretch, 0.65);
    g.advance = adv(c, 0.65);
  };
  struct TBuilt {
    int code;
    std::function<void(TFont0Glyph&)> make;
  };
  const TBuilt built[] = {
      {0x80,
       [&](TFont0Glyph& g) {  // euro sign
         part(g, 'C', 0);
         const int w = adv('C');
         AddGridStrokes(g, {{2, 77}, {w * 3 / 5, 77}, {-1, -1}, {2, 89}, {w * 3 / 5, 89}}, stretch);
         g.advance = w;
       }},
      {0x82, [&](TFont0Glyph& g) { quotes(g, ',', 1); }},
      {0x83,
       [&](TFont0Glyph& g) {
         part(g, 'f', 0, -12 * stretch);
         g.advance = adv('f');
       }},
      {0x84, [&](TFont0Glyph& g) { quotes(g, ',', 2); }},
      {0x85, [&](TFont0Glyph& g) { quotes(g, '.', 3, 0.9); }},
      {0x86,
       [&](TFont0Glyph& g) {  // dagger
         AddGridStrokes(g, {{24, 30}, {24, 114}, {-1, -1}, {10, 98}, {38, 98}}, stretch);
         g.advance = 48;
       }},
      {0x87,
       [&](TFont0Glyph& g) {  // double dagger
         AddGridStrokes(g, {{24, 30}, {24, 114}, {-1, -1}, {10, 98}, {38, 98}, {-1, -1}, {10, 52}, {38, 52}},
                        stretch);
         g.advance = 48;
       }},
      {0x88,
       [&](TFont0Glyph& g) {
         const int w = adv('a');
         AddAccent(g, kCircumflex, w * 0.25, w * 0.5, xHeight + 4, 18);
         g.advance = w;
       }},
      {0x89,
       [&](TFont0Glyph& g) {  // per mille
         part(g, '%', 0);
         part(g, 'o', adv('%') - 6, 0, 0.5);
         g.advance = adv('%') - 6 + adv('o', 0.5);
       }},
      {0x8A, [&](TFont0Glyph& g) { accentOver(g, 'S', kCaron); }},
      {0x8B, [&](TFont0Glyph& g) { smaller(g, '<'); }},
      {0x8E, [&](TFont0Glyph& g) { accentOver(g, 'Z', kCaron); }},
      {0x91, [&](TFont0Glyph& g) { quotes(g, '`', 1); }},
      {0x92, [&](TFont0Glyph& g) { quotes(g, '\'', 1); }},
      {0x93, [&](TFont0Glyph& g) { quotes(g, '`', 2); }},
      {0x94, [&](TFont0Glyph& g) { quotes(g, '\'', 2); }},
      {0x95,
       [&](TFont0Glyph& g) {  // bullet
         AddGridStrokes(g,
                        {{24, 84},
                         {29, 82},
                         {31, 77},
                         {29, 72},
                         {24, 70},
                         {19, 72},
                         {17, 77},
                         {19, 82},
                         {24, 84},
                         {-1, -1},
                         {24, 80},
                         {27, 77},
                         {24, 74},
                         {21, 77},
                         {24, 80}},
                        stretch);
         g.advance = 48;
       }},
      {0x96,
       [&](TFont0Glyph& g) {
         AddGridStrokes(g, {{4, 77}, {58, 77}}, stretch);
         g.advance = 62;
       }},
      {0x97,
       [&](TFont0Glyph& g) {
         AddGridStrokes(g, {{4, 77}, {120, 77}}, stretch);
         g.advance = 124;
       }},
      {0x98,
       [&](TFont0Glyph& g) {
         const int w = adv('a');
         AddAccent(g, kTilde, w * 0.2, w * 0.6, xHeight + 4, 16);
         g.advance = w;
       }},
      {0x99,
       [&](TFont0Glyph& g) {  // trade mark
         const double dy = (capTop - 50) * 0.5;
         part(g, 'T', 0, dy, 0.5);
         part(g, 'M', adv('T', 0.5), dy, 0.5);
         g.advance = adv('T', 0.5) + adv('M', 0.5);
       }},
      {0x9A, [&](TFont0Glyph& g) { accentOver(g, 's', kCaron); }},
      {0x9B, [&](TFont0Glyph& g) { smaller(g, '>'); }},
      {0x9E, [&](TFont0Glyph& g) { accentOver(g, 'z', kCaron); }},
      {0x9F, [&](TFont0Glyph& g) { accentOver(g, 'Y', kDiaeresis); }},
      {0xE6,
       [&](TFont0Glyph& g) {  // ae
         part(g, 'a', 0);
         part(g, 'e', adv('a') * 0.6);
         g.advance = int(adv('a') * 0.6) + adv('e');
       }},
  };
  for (const TBuilt& b : built) {
    TFont0Glyph g;
    b.make(g);
    if (PointCount(glyphs) + g.points.size() / 2 > std::size_t(kv::kStrokeFontMaxPoints)) break;
    glyphs[b.code - 32] = std::move(g);
  }
}

// Writes font0 and its sheet (16 codes a row, base line and top of the
// grid grey); 1 when a glyph breaks the format or a file cannot be made.
int WriteFont0(const fs::path& outDir, const std::vector<TFont0Glyph>& glyphs) {
  std::vector<uint8_t> file;
  std::size_t points = 0;
  std::vector<int> empty;
  for (int c = 32; c <= 255; ++c) {
    const TFont0Glyph& g = glyphs[c - 32];
    std::size_t n = g.points.size() / 2;
    if (n > 255) {
      std::fprintf(stderr, "make_stroke_fonts: code %d has %zu points\n", c, n);
      return 1;
    }
    if (g.passes) {
      std::fprintf(stderr, "make_stroke_fonts: code %d passes the grid\n", c);
      return 1;
    }
    if (n == 0 && c != 32 && c != 160) empty.push_back(c);
    points += n;
    file.push_back(uint8_t(n));
    file.push_back(uint8_t(g.advance));
    file.insert(file.end(), g.points.begin(), g.points.end());
  }
  if (points > std::size_t(kv::kStrokeFontMaxPoints)) {
    std::fprintf(stderr, "make_stroke_fonts: font0 has %zu points\n", points);
    return 1;
  }
  if (!WriteFile(outDir / "font0", file)) {
    std::fprintf(stderr, "make_stroke_fonts: cannot write %s\n", (outDir / "font0").c_str());
    return 1;
  }

  // Sheet: 16 codes a row, base line and top of the grid grey.
  const int cw = 100, ch = 140;
  TCanvas canvas(16 * cw, 14 * ch);
  for (int c = 32; c <= 255; ++c) {
    int col = (c - 32) % 16, row = (c - 32) / 16;
    int ox = col * cw + 10, oy = row * ch + 134;
    canvas.Line(col * cw, row * ch, col * cw + cw - 1, row * ch, 200);
    canvas.Line(col * cw, row * ch, col * cw, row * ch + ch - 1, 200);
    canvas.Line(ox, oy - 50, ox + cw - 20, oy - 50, 220);
    canvas.Line(ox, oy - 127, ox + cw - 20, oy - 127, 220);
    const TFont0Glyph& g = glyphs[c - 32];
    canvas.Line(ox + g.advance, oy - 60, ox + g.advance, oy - 40, 180);
    DrawGlyph(canvas, g.points.data(), g.points.size() / 2, ox, oy, 1.0);
  }
  if (!WriteFile(outDir / "sheets" / "font0.png", canvas.Png())) return 1;

  std::printf("font0: %zu points", points);
  if (!empty.empty()) {
    std::printf("; codes without strokes:");
    for (int c : empty) std::printf(" %d", c);
  }
  std::printf("\n");
  return 0;
}

int MakeFont0(const fs::path& outDir, const fs::path& hersheyDir) {
  std::vector<THersheyGlyph> roman, japanese;
  if (!ReadHershey(hersheyDir / "rowmans.jhf", roman) || roman.size() < 95) {
    std::fprintf(stderr, "make_stroke_fonts: cannot read %s\n", (hersheyDir / "rowmans.jhf").c_str());
    return 1;
  }
  if (!ReadHershey(hersheyDir / "japanese.jhf", japanese)) {
    std::fprintf(stderr, "make_stroke_fonts: cannot read %s\n", (hersheyDir / "japanese.jhf").c_str());
    return 1;
  }

  const THersheyScale sc = Font0Scale(roman);
  // Strokes of our own for the Latin codes are drawn at the width scale and
  // stretched as the Hershey glyphs are.
  const double stretch = sc.sy / sc.sx;
  const int xHeight = int(std::lround(sc.Y(14)));  // top of 'x' (Hershey x height 14)

  std::vector<TFont0Glyph> glyphs(224);
  for (int c = 32; c < 127; ++c) glyphs[c - 32] = ScaleHershey(roman[c - 32], sc);
  AddHalfWidthKana(glyphs, japanese);
  glyphs[160 - 32].advance = glyphs[0].advance;  // no-break space
  AddCaret(glyphs, roman, sc, stretch);
  AddAccented(glyphs, roman, sc, xHeight);
  AddCodePage1252(glyphs, roman, sc, stretch, xHeight);
  return WriteFont0(outDir, glyphs);
}

// ---------------------------------------------------------------------------
// Double-byte fonts from Noto Sans CJK

struct TFlattener {
  double scale;    // font units to grid units
  double yOffset;  // grid units added to y
  std::vector<std::vector<std::pair<double, double>>> contours;
  double cx = 0, cy = 0;

  std::pair<double, double> Map(const FT_Vector* v) const { return {v->x * scale, v->y * scale + yOffset}; }
  void Add(double x, double y) { contours.back().push_back({x, y}); }
};

int MoveTo(const FT_Vector* to, void* user) {
  auto* f = static_cast<TFlattener*>(user);
  auto [x, y] = f->Map(to);
  f->contours.emplace_back();
  f->Add(x, y);
  f->cx = x, f->cy = y;
  return 0;
}

int LineTo(const FT_Vector* to, void* user) {
  auto* f = static_cast<TFlattener*>(user);
  auto [x, y] = f->Map(to);
  f->Add(x, y);
  f->cx = x, f->cy = y;
  return 0;
}

// Number of line pieces for a curve whose control points lie at most d grid
// units off its chord.
int Pieces(double d) { return std::clamp(int(std::ceil(std::sqrt(d / 0.15))), 1, 16); }

double OffChord(double x0, double y0, double x1, double y1, double px, double py) {
  double dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
  if (len < 1e-9) return std::hypot(px - x0, py - y0);
  return std::abs((px - x0) * dy - (py - y0) * dx) / len;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* f = static_cast<TFlattener*>(user);
  auto [qx, qy] = f->Map(control);
  auto [x, y] = f->Map(to);
  int n = Pieces(OffChord(f->cx, f->cy, x, y, qx, qy));
  for (int i = 1; i <= n; ++i) {
    double t = double(i) / n, u = 1 - t;
    f->Add(u * u * f->cx + 2 * u * t * qx + t * t * x, u * u * f->cy + 2 * u * t * qy + t * t * y);
  }
  f->cx = x, f->cy = y;
  return 0;
}

int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* f = static_cast<TFlattener*>(user);
  auto [ax, ay] = f->Map(c1);
  auto [bx, by] = f->Map(c2);
  auto [x, y] = f->Map(to);
  int n = Pieces(std::max(OffChord(f->cx, f->cy, x, y, ax, ay), OffChord(f->cx, f->cy, x, y, bx, by)));
  for (int i = 1; i <= n; ++i) {
    double t = double(i) / n, u = 1 - t;
    double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
    f->Add(w0 * f->cx + w1 * ax + w2 * bx + w3 * x, w0 * f->cy + w1 * ay + w2 * by + w3 * y);
  }
  f->cx = x, f->cy = y;
  return 0;
}

// Quantises the flattened contours to the grid and appends them as closed
// polylines. Returns the number of points added.
std::size_t EmitContours(const TFlattener& f, TPoints& out) {
  std::size_t added = 0;
  std::vector<std::pair<int, int>> q;
  for (const auto& c : f.contours) {
    q.clear();
    for (auto [x, y] : c) {
      std::pair<int, int> p{std::clamp(int(std::lround(x)), 0, 127), std::clamp(int(std::lround(y)), 0, 127)};
      if (!q.empty() && q.back() == p) continue;
      // Drop the middle of three points on one straight run.
      if (q.size() >= 2) {
        auto [ax, ay] = q[q.size() - 2];
        auto [bx, by] = q.back();
        long cross = long(bx - ax) * (p.second - ay) - long(by - ay) * (p.first - ax);
        long dot = long(bx - ax) * (p.first - bx) + long(by - ay) * (p.second - by);
        if (cross == 0 && dot > 0)
          q.back() = p;
        else
          q.push_back(p);
      } else {
        q.push_back(p);
      }
    }
    while (q.size() > 1 && q.back() == q.front()) q.pop_back();
    if (q.size() < 2) continue;
    q.push_back(q.front());  // closed
    for (std::size_t i = 0; i < q.size(); ++i) {
      out.push_back(uint8_t(q[i].first));
      out.push_back(uint8_t(q[i].second | (i == 0 ? 128 : 0)));
    }
    added += q.size();
  }
  return added;
}

// The placeholder for a character the source font lacks: a box.
void EmitBox(TPoints& out) {
  const uint8_t box[] = {16, 8 | 128, 111, 8, 111, 119, 16, 119, 16, 8, 16, 8 | 128, 111, 119};
  out.insert(out.end(), std::begin(box), std::end(box));
}

int MakeDoubleByteFont(const kvfont::TFontSet& set, const fs::path& outDir, const fs::path& ttc) {
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return 1;
  FT_Face face = nullptr;
  FT_Long faces = 1;
  for (FT_Long i = 0; i < faces; ++i) {
    FT_Face fc;
    if (FT_New_Face(lib, ttc.c_str(), i, &fc)) {
      std::fprintf(stderr, "make_stroke_fonts: cannot open %s\n", ttc.c_str());
      return 1;
    }
    faces = fc->num_faces;
    if (fc->family_name && std::strcmp(fc->family_name, set.face) == 0) {
      face = fc;
      break;
    }
    FT_Done_Face(fc);
  }
  if (!face) {
    std::fprintf(stderr, "make_stroke_fonts: %s has no face \"%s\"\n", ttc.c_str(), set.face);
    return 1;
  }
  kvfont::TCodePage cp(set.codePage);
  if (!cp.ok()) {
    std::fprintf(stderr, "make_stroke_fonts: iconv does not know %s\n", set.codePage);
    return 1;
  }

  // Glyph number to (lead, trail).
  std::vector<uint16_t> pairOf;
  for (int l = 0; l < 256; ++l)
    for (int t = 0; t < 256; ++t) {
      int32_t g = kv::DoubleByteGlyphIndex(set.charset, uint8_t(l), uint8_t(t));
      if (g < 0) continue;
      if (std::size_t(g) >= pairOf.size()) pairOf.resize(std::size_t(g) + 1, 0);
      pairOf[std::size_t(g)] = uint16_t(l << 8 | t);
    }

  // The em square, descender at the bottom, fills the grid.
  TFlattener fl;
  const double upm = face->units_per_EM;
  fl.scale = 127.0 / upm;
  fl.yOffset = 0.12 * upm * fl.scale;
  FT_Outline_Funcs funcs{};
  funcs.move_to = MoveTo;
  funcs.line_to = LineTo;
  funcs.conic_to = ConicTo;
  funcs.cubic_to = CubicTo;

  const std::size_t glyphCount = pairOf.size();
  std::vector<uint32_t> table(glyphCount + 1);
  TPoints points;
  points.reserve(8u << 20);
  std::vector<uint16_t> lacking, blankCodes;
  std::vector<uint32_t> sheetGlyphs;  // glyph numbers with points
  std::size_t mapped = 0;
  const uint32_t base = uint32_t(glyphCount + 1) * 2;  // point index after the table
  for (std::size_t g = 0; g < glyphCount; ++g) {
    table[g] = base + uint32_t(points.size() / 2);
    uint8_t lead = uint8_t(pairOf[g] >> 8), trail = uint8_t(pairOf[g]);
    if (kv::DoubleByteGlyphIndex(set.charset, lead, trail) != int32_t(g)) continue;
    char32_t u = cp.Map(lead, trail);
    if (!kvfont::InSet(set, lead, trail, u)) continue;
    ++mapped;
    if (kvfont::IsBlankCharacter(u)) continue;
    FT_UInt gi = FT_Get_Char_Index(face, u);
    std::size_t added = 0;
    if (gi && !FT_Load_Glyph(face, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) &&
        face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      fl.contours.clear();
      FT_Outline_Decompose(&face->glyph->outline, &funcs, &fl);
      added = EmitContours(fl, points);
    }
    if (added == 0) {
      (gi ? blankCodes : lacking).push_back(pairOf[g]);
      EmitBox(points);
    }
    sheetGlyphs.push_back(uint32_t(g));
  }
  table[glyphCount] = base + uint32_t(points.size() / 2);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  std::vector<uint8_t> file;
  file.reserve(table.size() * 4 + points.size());
  for (uint32_t v : table)
    for (int k = 0; k < 4; ++k) file.push_back(uint8_t(v >> (8 * k)));
  file.insert(file.end(), points.begin(), points.end());
  if (!WriteFile(outDir / set.file, file)) {
    std::fprintf(stderr, "make_stroke_fonts: cannot write %s\n", (outDir / set.file).c_str());
    return 1;
  }

  // Sheet: the first 960 glyphs in code order (symbols, kana, the start of
  // the hanzi, kanji or hangul), then every k-th glyph of the rest.
  std::vector<uint32_t> shown;
  for (std::size_t i = 0; i < sheetGlyphs.size() && i < 960; ++i) shown.push_back(sheetGlyphs[i]);
  if (sheetGlyphs.size() > 960) {
    std::size_t step = std::max<std::size_t>(1, (sheetGlyphs.size() - 960 + 959) / 960);
    for (std::size_t i = 960; i < sheetGlyphs.size(); i += step) shown.push_back(sheetGlyphs[i]);
  }
  const int cols = 48, cell = 44;
  const int rows = int((shown.size() + cols - 1) / cols);
  TCanvas canvas(cols * cell, std::max(rows, 1) * cell);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    int col = int(i % cols), row = int(i / cols);
    uint32_t g = shown[i];
    const uint8_t* p = file.data() + std::size_t(table[g]) * 2;
    DrawGlyph(canvas, p, table[g + 1] - table[g], col * cell + 2, row * cell + cell - 3, 40.0 / 127);
  }
  if (!WriteFile(outDir / "sheets" / (std::string(set.file) + ".png"), canvas.Png())) return 1;

  auto listCodes = [](const char* what, const std::vector<uint16_t>& codes) {
    if (codes.empty()) return;
    std::printf("  %s (%zu):", what, codes.size());
    for (uint16_t c : codes) std::printf(" %04X", c);
    std::printf("\n");
  };
  std::printf("%s: %zu codes, %zu points, %zu bytes\n", set.file, mapped, points.size() / 2, file.size());
  listCodes("codes the source font lacks, drawn as a box", lacking);
  listCodes("codes with an empty outline in the source font, drawn as a box", blankCodes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_stroke_fonts NAME OUTDIR HERSHEY_DIR NOTO_CJK_TTC\n");
    return 2;
  }
  const std::string name = argv[1];
  const fs::path outDir = argv[2], hershey = argv[3], ttc = argv[4];
  std::error_code ec;
  fs::create_directories(outDir / "sheets", ec);
  if (name == "font0") {
    if (!fs::is_regular_file(hershey / "rowmans.jhf", ec)) {
      std::fprintf(stderr,
                   "make_stroke_fonts: the Hershey fonts are missing (%s); install the Debian "
                   "package hershey-fonts-data (scripts/install-deps)\n",
                   hershey.c_str());
      return 1;
    }
    return MakeFont0(outDir, hershey);
  }
  for (const kvfont::TFontSet& set : kvfont::kFontSets) {
    if (name != set.file) continue;
    if (!fs::is_regular_file(ttc, ec)) {
      std::fprintf(stderr,
                   "make_stroke_fonts: the Noto CJK fonts are missing (%s); install the Debian "
                   "package fonts-noto-cjk (scripts/install-deps)\n",
                   ttc.c_str());
      return 1;
    }
    return MakeDoubleByteFont(set, outDir, ttc);
  }
  std::fprintf(stderr, "make_stroke_fonts: unknown font %s\n", name.c_str());
  return 2;
}
