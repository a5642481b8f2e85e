// The text and the images of a PDF page on the metafile device: glyphs
// gathered into runs of one font, size and direction and written as text
// records; images decoded at no more pixels than the page can show and
// placed as bitmaps, masks through their raster operation.
#include <Function.h>
#include <GfxFont.h>
#include <GfxState.h>
#include <Stream.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "converter/kit/emf_page_device.h"
#include "converter/kit/emf_page_support.h"
#include "converter/kit/kit.h"

namespace kv {

using namespace emf_page;

namespace {

// Spacing beyond this part of the font size ends a run.
constexpr double kGapOfEm = 0.15;
constexpr uint32_t kRopPatternWhereBlack = 0x00B8074A;  // PSDPxax: brush where the source is black

// The character set of a composite font's character collection.
uint8_t CharsetOf(GfxFont* font) {
  if (!font || !font->isCIDFont()) return 1;
  const GooString* coll = static_cast<GfxCIDFont*>(font)->getCollection();
  if (!coll) return 1;
  const std::string c = coll->toStr();
  if (c.find("Japan1") != std::string::npos) return 128;
  if (c.find("GB1") != std::string::npos) return 134;
  if (c.find("CNS1") != std::string::npos) return 136;
  if (c.find("Korea1") != std::string::npos) return 129;
  return 1;
}

// The family name of a font (its descriptor's, else its own name up to a
// style suffix such as "-BoldItalic" or ",Bold") without the subset prefix
// ("ABCDEF+"); the suffix tells bold and italic faces.
struct TFace {
  std::u16string family;
  bool bold = false, italic = false;
};

TFace FaceOf(GfxFont* font) {
  TFace face;
  std::string name;
  if (font && font->getName()) name = *font->getName();
  if (name.size() > 7 && name[6] == '+' &&
      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
    name.erase(0, 7);
  const size_t cut = name.find_first_of("-,");
  if (cut != std::string::npos) {
    const std::string style = name.substr(cut + 1);
    face.bold = style.find("Bold") != std::string::npos || style.find("Black") != std::string::npos;
    face.italic = style.find("Italic") != std::string::npos || style.find("Oblique") != std::string::npos;
    name.resize(cut);
  }
  if (font && font->getFamily() && font->getFamily()->getLength() > 0) name = font->getFamily()->toStr();
  for (char c : name) face.family.push_back(char16_t(static_cast<unsigned char>(c)));
  if (face.family.size() > 31) face.family.resize(31);
  return face;
}

}  // namespace

// ---- text ------------------------------------------------------------------------

void TEmfPageDevice::beginString(GfxState* state, const GooString*) { FlushText(state); }
void TEmfPageDevice::endString(GfxState* state) { FlushText(state); }

void TEmfPageDevice::drawChar(GfxState* state, double x, double y, double dx, double dy, double, double,
                              CharCode code, int nBytes, const Unicode* u, int uLen) {
  const int render = state->getRender() & 3;
  if (render == 3) return;  // invisible text
  if (!TakeElement()) return;
  TGlyph g{};
  state->transform(x, y, &g.x, &g.y);
  state->transformDelta(dx, dy, &g.dx, &g.dy);
  // Character and word spacing well beyond the glyph's own width is a gap
  // (writers set a missing word space or a justified line that way): the
  // glyph keeps its own advance and the run ends after it, so that readers
  // setting text with their own advances start the next word in its place.
  double extra = state->getCharSpace();
  if (nBytes == 1 && code == 32) extra += state->getWordSpace();
  extra *= state->getHorizScaling();
  if (extra > kGapOfEm * std::fabs(state->getFontSize())) {
    double ux = 0, uy = 0, ex = 0, ey = 0;
    state->textTransformDelta(extra, 0, &ux, &uy);
    state->transformDelta(ux, uy, &ex, &ey);
    g.dx -= ex;
    g.dy -= ey;
    g.gap = true;
  }
  char32_t c = uLen > 0 && u ? u[0] : (code < 0x80 && code >= 0x20 ? code : 0xFFFD);
  if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000) || c == 0) c = 0xFFFD;
  if (c >= 0x10000) {
    c -= 0x10000;
    g.units[0] = char16_t(0xD800 + (c >> 10));
    g.units[1] = char16_t(0xDC00 + (c & 0x3FF));
    g.count = 2;
  } else {
    g.units[0] = char16_t(c);
    g.count = 1;
  }
  glyphs_.push_back(g);
  // Further code points of a ligature go in as characters without advance.
  for (int k = 1; k < uLen && k < 4; ++k) {
    const Unicode v = u[k];
    if (v == 0 || v >= 0x10000 || (v >= 0xD800 && v < 0xE000)) continue;
    TGlyph extra{};
    extra.x = g.x;
    extra.y = g.y;
    extra.dx = g.dx;
    extra.dy = g.dy;
    extra.units[0] = char16_t(v);
    extra.count = 1;
    extra.gap = g.gap;
    extra.joins = true;
    glyphs_[glyphs_.size() - 1].gap = false;
    glyphs_.push_back(extra);
  }
}

void TEmfPageDevice::FlushText(GfxState* state) {
  if (glyphs_.empty()) return;
  if (!state || !state->getFont()) {
    glyphs_.clear();
    return;
  }
  // The direction of the base line on the page (y down).
  double bx = 0, by = 0;
  state->textTransformDelta(1, 0, &bx, &by);
  double ddx = 0, ddy = 0;
  state->transformDelta(bx, by, &ddx, &ddy);
  const double len = std::hypot(ddx, ddy);
  const double ux = len > 0 ? ddx / len : 1, uy = len > 0 ? ddy / len : 0;
  const double angle = std::atan2(-uy, ux) * 180 / 3.14159265358979323846;

  GfxFont* gfxFont = state->getFont().get();
  TEmfFont f;
  f.height = -std::max(1, Clamp(state->getTransformedFontSize() * kUnitsPerPoint));
  f.escapement = f.orientation = Clamp(angle * 10);
  const TFace face = FaceOf(gfxFont);
  f.weight = face.bold || gfxFont->isBold() || gfxFont->getWeight() >= GfxFont::W700 ? 700 : 400;
  f.italic = face.italic || gfxFont->isItalic();
  f.charset = CharsetOf(gfxFont);
  f.face = face.family;
  if (!fontKnown_ || f.height != font_.height || f.escapement != font_.escapement ||
      f.weight != font_.weight || f.italic != font_.italic || f.charset != font_.charset ||
      f.face != font_.face) {
    emf_.SelectFont(f);
    font_ = f;
    fontKnown_ = true;
  }
  GfxRGB rgb;
  const bool stroked = (state->getRender() & 3) == 1;
  if (stroked)
    state->getStrokeRGB(&rgb);
  else
    state->getFillRGB(&rgb);
  const double opacity = (stroked ? state->getStrokeOpacity() : state->getFillOpacity()) *
                         MaskAt(glyphs_.front().x, glyphs_.front().y);
  if (opacity < kInvisible) {
    glyphs_.clear();
    return;
  }
  const uint32_t color = OverWhite(ColorRef(rgb), opacity);
  if (!textColorKnown_ || color != textColor_) {
    emf_.SetTextColor(color);
    textColor_ = color;
    textColorKnown_ = true;
  }
  // A run ends where a glyph does not stand at the end of the one before
  // (a word space, a kerning or justifying displacement), so that readers
  // that set the text with their own advances still start every word at
  // its place.
  const double slack = 0.05 * std::max(state->getTransformedFontSize(), 1.0);
  size_t begin = 0;
  for (size_t i = 0; i < glyphs_.size(); ++i) {
    const TGlyph& g = glyphs_[i];
    const bool last = i + 1 == glyphs_.size();
    const bool isSpace = g.units[0] == u' ';
    // A ligature's further letters stay in the run of its first one.
    if (last || (!glyphs_[i + 1].joins && (isSpace || g.gap ||
                                           std::fabs((glyphs_[i + 1].x - g.x - g.dx) * ux +
                                                     (glyphs_[i + 1].y - g.y - g.dy) * uy) > slack))) {
      EmitRun(begin, i + 1, ux, uy);
      begin = i + 1;
    }
  }
  glyphs_.clear();
}

// One EXTTEXTOUTW of glyphs [begin, end): each character advances to the
// next one's origin along the base line, rounded from the sums so that the
// advances do not drift.
void TEmfPageDevice::EmitRun(size_t begin, size_t end, double ux, double uy) {
  text_.clear();
  dx_.clear();
  for (size_t i = begin; i < end; ++i) {
    const TGlyph& g = glyphs_[i];
    text_.push_back(g.units[0]);
    dx_.push_back(0);
    if (g.count == 2) {
      text_.push_back(g.units[1]);
      dx_.push_back(0);
    }
  }
  const TGlyph& first = glyphs_[begin];
  int32_t placed = 0;
  for (size_t i = begin, k = 0; i < end; ++i) {
    const TGlyph& g = glyphs_[i];
    const double next = i + 1 < end ? (glyphs_[i + 1].x - first.x) * ux + (glyphs_[i + 1].y - first.y) * uy
                                    : (g.x - first.x + g.dx) * ux + (g.y - first.y + g.dy) * uy;
    const int32_t target = Clamp(next * kUnitsPerPoint);
    dx_[k] = target - placed;
    placed = target;
    k += size_t(g.count);
  }
  const TDcPoint at = Logical(first.x, first.y);
  emf_.ExtTextOutW(at.x, at.y, text_, dx_.data());
}

// ---- images ----------------------------------------------------------------------

bool TEmfPageDevice::ReadImage(Stream* str, int width, int height, int comps, int bits, GfxImageColorMap* map,
                               int step, int outW, int outH, bool mask, bool invert) {
  rgb_.assign(size_t(outW) * size_t(outH) * 3, 0xFF);
  ImageStream img(str, width, comps, bits);
  img.reset();
  std::vector<uint8_t> row(map ? size_t(width) * 3 : 0);
  for (int y = 0; y < height; ++y) {
    if ((y & 63) == 0 && PastDeadline()) {
      img.close();
      return false;
    }
    unsigned char* line = img.getLine();
    if (!line) break;
    if (y % step != 0 || y / step >= outH) continue;
    uint8_t* out = rgb_.data() + size_t(y / step) * size_t(outW) * 3;
    if (mask) {
      for (int x = 0; x < outW; ++x) {
        const bool paint = (line[size_t(x) * size_t(step)] ? 1 : 0) == (invert ? 1 : 0);
        if (paint) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = 0;
      }
    } else {
      map->getRGBLine(line, row.data(), width);
      for (int x = 0; x < outW; ++x) std::memcpy(out + 3 * x, row.data() + size_t(x) * size_t(step) * 3, 3);
    }
  }
  img.close();
  return true;
}

bool TEmfPageDevice::FitsLimit(int width, int height) {
  if ((long long)width * height <= imageRefuse_) return true;
  return Fail("an image of " + std::to_string(width) + " x " + std::to_string(height) +
              " pixels is beyond the limit of " + std::to_string(imageRefuse_) + " pixels");
}

void TEmfPageDevice::PlaceImage(GfxState* state, int outW, int outH, uint32_t rop) {
  // The image fills the unit square of its user space, top row at v = 1.
  const double* m = state->getCTM();
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5];
  if (b == 0 && c == 0 && a > 0 && d < 0) {
    const TDcPoint tl = Logical(e, d + f), br = Logical(a + e, f);
    emf_.StretchDiBits(tl.x, tl.y, std::max(br.x - tl.x, 1), std::max(br.y - tl.y, 1), rgb_.data(), outW,
                       outH, rop);
    return;
  }
  // Any other placement: the picture drawn in its own pixels under a world
  // transform onto the page.
  TEmfXform x;
  x.m11 = float(a * kUnitsPerPoint / outW);
  x.m12 = float(b * kUnitsPerPoint / outW);
  x.m21 = float(-c * kUnitsPerPoint / outH);
  x.m22 = float(-d * kUnitsPerPoint / outH);
  x.dx = float((c + e) * kUnitsPerPoint);
  x.dy = float((d + f) * kUnitsPerPoint);
  emf_.SaveDc();
  emf_.ModifyWorldTransform(x, kMwtLeftMultiply);
  emf_.StretchDiBits(0, 0, outW, outH, rgb_.data(), outW, outH, rop);
  emf_.RestoreDc();
  fontKnown_ = textColorKnown_ = penKnown_ = false;
}

void TEmfPageDevice::drawImage(GfxState* state, Object*, Stream* str, int width, int height,
                               GfxImageColorMap* colorMap, bool, const int*, bool) {
  DrawMaskedPicture(state, str, width, height, colorMap, nullptr, 0, 0, nullptr, false);
}

bool TEmfPageDevice::LayOverWhite(Stream* str, int width, int height, GfxImageColorMap* map, bool invert,
                                  int outW, int outH) {
  if (width <= 0 || height <= 0) return true;
  ImageStream img(str, width, map ? map->getNumPixelComps() : 1, map ? map->getBits() : 1);
  img.reset();
  std::vector<uint8_t> grey(static_cast<size_t>(width));
  // The mask row and column of each picture row and column: masks may
  // have a size of their own.
  int maskRow = 0;
  for (int y = 0; y < outH; ++y) {
    const int want = int((long long)y * height / outH);
    unsigned char* line = nullptr;
    while (maskRow <= want) {
      if ((maskRow & 63) == 0 && PastDeadline()) {
        img.close();
        return false;
      }
      line = img.getLine();
      if (!line) break;
      ++maskRow;
    }
    if (!line) break;
    if (map) {
      map->getGrayLine(line, grey.data(), width);
    } else {
      for (int x = 0; x < width; ++x) grey[size_t(x)] = (line[x] != 0) == invert ? 0xFF : 0;
    }
    uint8_t* out = rgb_.data() + size_t(y) * size_t(outW) * 3;
    for (int x = 0; x < outW; ++x) {
      const unsigned a = grey[size_t((long long)x * width / outW)];
      for (int k = 0; k < 3; ++k) out[3 * x + k] = uint8_t(255 - (a * (255u - out[3 * x + k]) + 127) / 255);
    }
  }
  img.close();
  return true;
}

void TEmfPageDevice::DrawMaskedPicture(GfxState* state, Stream* str, int width, int height,
                                       GfxImageColorMap* colorMap, Stream* maskStr, int maskWidth,
                                       int maskHeight, GfxImageColorMap* maskMap, bool maskInvert) {
  FlushText(state);
  if (!TakeElement()) return;
  if (width <= 0 || height <= 0 || !colorMap || !colorMap->isOk()) return;
  const double opacity = ImageOpacity(state);
  if (opacity < kInvisible) return;
  if (!FitsLimit(width, height) || !FitsLimit(maskWidth, maskHeight)) return;
  int step = 1;
  while ((long long)(width / step) * (height / step) > imageCap_) ++step;
  const int outW = std::max(width / step, 1), outH = std::max(height / step, 1);
  if (!ReadImage(str, width, height, colorMap->getNumPixelComps(), colorMap->getBits(), colorMap, step, outW,
                 outH, false, false))
    return;
  if (maskStr) {
    if (maskMap && !maskMap->isOk()) maskMap = nullptr;
    if (!LayOverWhite(maskStr, maskWidth, maskHeight, maskMap, maskInvert, outW, outH)) return;
  }
  // Under a soft mask that lets part of it show, the picture is laid over
  // white by that part as well.
  if (opacity < 1) {
    const auto keep = unsigned(std::lround(opacity * 255));
    for (uint8_t& v : rgb_) v = uint8_t(255 - (keep * (255u - v) + 127) / 255);
  }
  PlaceImage(state, outW, outH, maskStr || opacity < 1 ? kRop3SrcAnd : kRop3SrcCopy);
}

void TEmfPageDevice::drawMaskedImage(GfxState* state, Object*, Stream* str, int width, int height,
                                     GfxImageColorMap* colorMap, bool, Stream* maskStr, int maskWidth,
                                     int maskHeight, bool maskInvert, bool) {
  DrawMaskedPicture(state, str, width, height, colorMap, maskStr, maskWidth, maskHeight, nullptr, maskInvert);
}

void TEmfPageDevice::drawSoftMaskedImage(GfxState* state, Object*, Stream* str, int width, int height,
                                         GfxImageColorMap* colorMap, bool, Stream* maskStr, int maskWidth,
                                         int maskHeight, GfxImageColorMap* maskColorMap, bool) {
  if (!maskColorMap) {
    drawImage(state, nullptr, str, width, height, colorMap, false, nullptr, false);
    return;
  }
  DrawMaskedPicture(state, str, width, height, colorMap, maskStr, maskWidth, maskHeight, maskColorMap, false);
}

// A stencil mask paints the fill colour through the brush where its
// samples mark the shape.
void TEmfPageDevice::drawImageMask(GfxState* state, Object*, Stream* str, int width, int height, bool invert,
                                   bool, bool) {
  FlushText(state);
  if (!TakeElement()) return;
  if (width <= 0 || height <= 0) return;
  if (!FitsLimit(width, height)) return;
  int step = 1;
  while ((long long)(width / step) * (height / step) > imageCap_) ++step;
  const int outW = std::max(width / step, 1), outH = std::max(height / step, 1);
  const double opacity = ImageOpacity(state);
  if (opacity < kInvisible) return;
  if (!ReadImage(str, width, height, 1, 1, nullptr, step, outW, outH, true, invert)) return;
  GfxRGB rgb;
  state->getFillRGB(&rgb);
  TDcBrush brush;
  brush.color = OverWhite(ColorRef(rgb), opacity);
  emf_.SetBrush(brush);
  PlaceImage(state, outW, outH, kRopPatternWhereBlack);
}

}  // namespace kv
