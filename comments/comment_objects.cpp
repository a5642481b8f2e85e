#include "comments/comment_objects.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "hpgl/labels.h"
#include "model/geometry.h"
#include "model/label_state.h"
#include "model/numeric.h"
#include "model/raster_store.h"
#include "platform/image_files.h"
#include "program/settings.h"
#include "text/charset.h"

namespace kv {

namespace {

int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

struct TRange {
  uint16_t first, last;
};

// The full-width digits, capitals and small letters of a charset; Big5's
// small letters go on at A340 after A2FE.
struct TWideSet {
  TRange digits, capitals, small;
};

bool WideSetOf(uint8_t charset, TWideSet& set) {
  switch (charset) {
    case 128: set = {{0x824F, 0x8258}, {0x8260, 0x8279}, {0x8281, 0x829A}}; return true;
    case 129:
    case 134: set = {{0xA3B0, 0xA3B9}, {0xA3C1, 0xA3DA}, {0xA3E1, 0xA3FA}}; return true;
    case 136: set = {{0xA2AF, 0xA2B8}, {0xA2CF, 0xA2E8}, {0xA2E9, 0xA343}}; return true;
    default: return false;
  }
}

bool InRange(uint8_t charset, const TRange& r, uint16_t c) {
  if (c < r.first || c > r.last) return false;
  // Big5's small letters skip A2FF to A33F.
  return !(charset == 136 && r.first == 0xA2E9 && c > 0xA2FE && c < 0xA340);
}

uint16_t NextCode(uint8_t charset, uint16_t c) {
  return charset == 136 && c == 0xA2FE ? 0xA340 : uint16_t(c + 1);
}

// Steps the run of one range that ends before `end` (a byte index); true
// when the carry ran out of the run, `end` then at its start.
template <class Get, class Set, class In>
bool StepRun(std::size_t& end, std::size_t width, const TRange& r, Get get, Set set, In in) {
  while (end >= width && in(r, get(end - width))) {
    const uint16_t c = get(end - width);
    if (c != r.last) {
      set(end - width, c);
      return false;
    }
    set(end - width, uint16_t(~0));  // wraps to the first
    end -= width;
  }
  return true;
}

}  // namespace

void IncrementTextNumber(uint8_t charset, std::string& text) {
  if (charset == 0) {
    auto get = [&](std::size_t i) { return uint16_t(uint8_t(text[i])); };
    const TRange ranges[] = {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}};
    for (const TRange& r : ranges) {
      auto in = [](const TRange& q, uint16_t c) { return c >= q.first && c <= q.last; };
      auto set = [&](std::size_t i, uint16_t c) { text[i] = char(c == uint16_t(~0) ? r.first : c + 1); };
      std::size_t end = text.size();
      if (end == 0 || !in(r, get(end - 1))) continue;
      StepRun(end, 1, r, get, set, in);
      return;
    }
    return;
  }
  TWideSet set;
  if (!WideSetOf(charset, set) || text.size() < 2) return;
  auto get = [&](std::size_t i) { return uint16_t(uint8_t(text[i]) << 8 | uint8_t(text[i + 1])); };
  auto in = [charset](const TRange& r, uint16_t c) { return InRange(charset, r, c); };
  for (const TRange* r : {&set.digits, &set.capitals, &set.small}) {
    std::size_t end = text.size();
    if (!in(*r, get(end - 2))) continue;
    auto put = [&](const TRange& q) {
      return [&text, &q, charset](std::size_t i, uint16_t c) {
        const uint16_t v = c == uint16_t(~0) ? q.first : NextCode(charset, c);
        text[i] = char(v >> 8);
        text[i + 1] = char(v & 0xFF);
      };
    };
    const bool carry = StepRun(end, 2, *r, get, put(*r), in);
    // A carry out of the capitals goes on into small letters before them.
    if (carry && r == &set.capitals && end >= 2 && in(set.small, get(end - 2)))
      StepRun(end, 2, set.small, get, put(set.small), in);
    return;
  }
}

void GetBitmapAnchor(const ComBmpDatatyp& b, int32_t& x, int32_t& y) {
  switch (b.rotation) {
    case 1: x = b.xmin, y = b.ymin; break;
    case 2: x = b.xmax, y = b.ymin; break;
    case 3: x = b.xmax, y = b.ymax; break;
    case 4: x = b.xmin, y = b.ymax; break;
    default: break;
  }
}

void PlaceBitmapAt(int32_t x, int32_t y, ComBmpDatatyp& b) {
  int32_t ax = x, ay = y;
  GetBitmapAnchor(b, ax, ay);
  const int64_t dx = int64_t(x) - ax, dy = int64_t(y) - ay;
  b.xmin = Clamp32(b.xmin + dx), b.xmax = Clamp32(b.xmax + dx);
  b.ymin = Clamp32(b.ymin + dy), b.ymax = Clamp32(b.ymax + dy);
}

void SizeBitmapBox(ComBmpDatatyp& b, int32_t w, int32_t h) {
  int32_t ax = b.xmin, ay = b.ymin;
  GetBitmapAnchor(b, ax, ay);
  int32_t x2 = Clamp32(int64_t(ax) + w), y2 = Clamp32(int64_t(ay) - h);
  if (b.rotation >= 2 && b.rotation <= 4) RotatePointInt(ax, ay, x2, y2, 90.0 * (b.rotation - 1));
  b.xmin = std::min(ax, x2), b.xmax = std::max(ax, x2);
  b.ymin = std::min(ay, y2), b.ymax = std::max(ay, y2);
}

void ComputeMacroBox(ComMacDatatyp& m) {
  if (!m.subFile) return;
  TIntRect r{m.subFile->xmin, m.subFile->ymin, m.subFile->xmax, m.subFile->ymax};
  TransformRect(m.insertX, m.insertY, r, m.scale, m.angle);
  m.xmin = r.x1, m.ymin = r.y1, m.xmax = r.x2, m.ymax = r.y2;
}

std::array<int32_t, 8> MacroCorners(const ComMacDatatyp& m) {
  std::array<int32_t, 8> c{};
  if (!m.subFile) return c;
  const ComFileDataTyp& f = *m.subFile;
  const int32_t xs[4] = {f.xmin, f.xmax, f.xmax, f.xmin}, ys[4] = {f.ymin, f.ymin, f.ymax, f.ymax};
  for (int i = 0; i < 4; ++i) {
    int32_t x = xs[i], y = ys[i];
    ScaleRotatePointInt(0, 0, x, y, m.scale, m.angle);
    c[std::size_t(2 * i)] = Clamp32(int64_t(x) + m.insertX);
    c[std::size_t(2 * i + 1)] = Clamp32(int64_t(y) + m.insertY);
  }
  return c;
}

}  // namespace kv

namespace kv {

namespace {

int32_t Micrometres(int32_t pixels, int32_t dpi) {
  return int32_t(std::llround(double(pixels) / double(dpi > 0 ? dpi : 400) * 25400.0));
}

}  // namespace

int LoadCommentBitmap(const std::string& path, int32_t page, std::shared_ptr<TRasterImage>& image) {
  image = nullptr;
  TImageFileInfo info;
  if (!ReadImageFileInfo(path, info) || info.width <= 0 || page < 1 || page > info.pages) return 1;
  LoadImageFilePages(path, [&](int32_t index, TImagePage* p) {
    if (index != page - 1 || !p || p->bits.empty()) return;
    auto img = std::make_shared<TRasterImage>();
    TDibHeader& h = img->header.h;
    h.biWidth = p->width;
    h.biHeight = p->height;
    h.biBitCount = uint16_t(p->bitsPerPixel);
    h.biClrUsed = uint32_t(p->palette.size());
    h.biSizeImage = uint32_t(p->bits.size());
    img->header.colors = std::move(p->palette);
    img->bits = std::move(p->bits);
    img->bitsPerPixel = int16_t(p->bitsPerPixel);
    const int32_t w = Micrometres(p->width, p->xDpi), hh = Micrometres(p->height, p->yDpi);
    img->left = 0, img->bottom = hh, img->right = w, img->top = 0;
    img->xExtent = w, img->yExtent = -hh;
    img->page = int16_t(page);
    image = std::move(img);
  });
  return image ? 0 : 1;
}

int ComputeBitmapBox(const ComFileDataTyp* root, ComBmpDatatyp& b) {
  if (root)
    for (const TComEntityHeader* e = root->List(ckBitmap).head; e; e = e->next) {
      const auto* o = static_cast<const ComBmpDatatyp*>(e);
      if (o != &b && o->image && o->fileName == b.fileName) {
        b.image = o->image;
        b.packedImage = o->packedImage;
        SizeBitmapBox(b, o->image->xExtent, -o->image->yExtent);
        return 0;
      }
    }
  TImageFileInfo info;
  if (!ReadImageFileInfo(b.fileName, info) || info.width <= 0) return 1;
  SizeBitmapBox(b, Micrometres(info.width, info.xDpi), Micrometres(info.height, info.yDpi));
  return 0;
}

}  // namespace kv

namespace kv {

void CommentTextLayout(const ComTxtDatatyp& t, txtdatatyp& L) {
  static constexpr uint8_t kOrigin[3][9] = {
      {7, 4, 1, 8, 5, 2, 9, 6, 3}, {9, 8, 7, 6, 5, 4, 3, 2, 1}, {3, 6, 9, 2, 5, 8, 1, 4, 7}};
  L.textPath = t.direction;
  uint8_t origin = t.controlPoint;
  if (t.direction >= 1 && t.direction <= 3) {
    const bool large = origin > 10;
    const int column = (large ? origin - 10 : origin) - 1;
    if (column >= 0 && column < 9) origin = uint8_t(kOrigin[t.direction - 1][column] + (large ? 10 : 0));
  }
  L.labelOrigin = origin;
  L.x = t.refX * 0.04;
  L.y = t.refY * 0.04;
  L.height = t.height / 25;
  L.width = t.width / 25;
  L.extraSpace = t.width != 0 ? (double(t.width) + t.spacing) / (1.5 * t.width) - 1 : 0;
  L.extraLines = t.lineSpacing;
  L.text = t.text ? *t.text : std::string();
  L.slant = t.slant;
  L.rotation = t.direction == 1 ? 90 : t.direction == 2 ? 180 : t.direction == 3 ? -90 : 0;
  double angle = t.angle;
  if (L.rotation == 90) angle -= 90;
  if (L.rotation == 180) angle += 180;
  if (L.rotation == -90) angle += 90;
  L.direction = angle;
  int32_t longest = 0, line = 0, lf = 0, cr = 0;
  const std::string& s = L.text;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const uint8_t b = uint8_t(s[i]);
    if (b == '\r') {
      ++cr;
      longest = std::max(longest, line);
      line = 0;
    } else if (b == '\n') {
      ++lf;
    } else {
      if (IsDbcsLeadByte(t.charset, b) && i + 1 < s.size()) ++i;
      ++line;
    }
  }
  L.charsPerLine = std::max(longest, line);
  L.lineFeeds = lf;
  L.carriageReturns = cr;
  // A text that starts with a double-byte character is drawn in the label
  // character set of its charset (80 Shift-JIS, 156 Hangeul, 154 GB2312, 155
  // Big5), which sends it through the double-byte stroke fonts or the system
  // font with the right decoding; the label's font number keeps the charset
  // of the comment's face. Drawn in the single-byte set, the full-width "99"
  // of a dimension came out one byte at a time as ",X,X".
  const bool wide = !s.empty() && IsDbcsLeadByte(t.charset, uint8_t(s[0])) && s.size() > 1;
  const uint8_t code = !wide              ? 0
                       : t.charset == 128 ? 80
                       : t.charset == 129 ? 156
                       : t.charset == 134 ? 154
                       : t.charset == 136 ? 155
                                          : 0;
  L.fontNumber = t.charset;
  if (t.color != 0)
    L.strokeWeight = t.textLineWidth <= 50   ? 0
                     : t.textLineWidth < 290 ? uint8_t((t.textLineWidth - 50) / 40 + 1)
                                             : 7;
  L.charSet = code != 0 ? code : t.charset;
}

void CommentTextLayout(TDrawing& d, const ComTxtDatatyp& t, txtdatatyp& L) {
  CommentTextLayout(t, L);
  L.fontNameIndex = t.fontName && !t.fontName->empty() ? FontNameIndex(d, *t.fontName) : 0;
}

namespace {

std::array<int32_t, 8> CornersOf(const txtdatatyp& L, int32_t gap) {
  const TLabelCorners c = LabelCorners(L, L.labelOrigin, gap, L.x, L.y);
  std::array<int32_t, 8> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    out[2 * i] = Clamp32(int64_t(c.x[i]) * 25);
    out[2 * i + 1] = Clamp32(int64_t(c.y[i]) * 25);
  }
  return out;
}

int32_t Round32(double v) { return int32_t(std::clamp(RoundEven(v), -2.0e9, 2.0e9)); }

}  // namespace

std::array<int32_t, 8> ComputeTextCorners(const ComTxtDatatyp& t) {
  txtdatatyp L;
  CommentTextLayout(t, L);
  return CornersOf(L, int32_t(std::llround(t.spacing * 0.04)));
}

TTextRates CommentTextRates(const TSettings& s) {
  const std::size_t o = s.TextFontKind == 1 ? 3 : 0;
  return {s.TextCorrectionRates[o], s.TextCorrectionRates[o + 1], s.TextCorrectionRates[o + 2]};
}

int32_t ApplyTextCorrection(txtdatatyp& L, const TTextRates& rates) {
  const double w = L.width;
  const int32_t gap =
      Round32(Round32((L.extraSpace + 1) * 1.5 * w) - w + Round32(w * (rates[2] / 100.0 - 1)));
  L.height = Round32(L.height * (rates[1] / 100.0));
  L.width = Round32(w * (rates[0] / 100.0));
  return gap;
}

std::array<int32_t, 8> ComputeTextCornersCorrected(const ComTxtDatatyp& t, const TTextRates& rates) {
  txtdatatyp L;
  CommentTextLayout(t, L);
  const int32_t gap = ApplyTextCorrection(L, rates);
  return CornersOf(L, gap);
}

void ComputeTextBox(ComTxtDatatyp& t, const TTextRates* rates) {
  const auto c = rates ? ComputeTextCornersCorrected(t, *rates) : ComputeTextCorners(t);
  t.xmin = std::min({c[0], c[2], c[4], c[6]}), t.xmax = std::max({c[0], c[2], c[4], c[6]});
  t.ymin = std::min({c[1], c[3], c[5], c[7]}), t.ymax = std::max({c[1], c[3], c[5], c[7]});
}

}  // namespace kv
