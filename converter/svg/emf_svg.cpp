#include "converter/svg/emf_svg.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <vector>

#include "converter/svg/base64.h"
#include "converter/svg/dib_png.h"
#include "platform/emf/emf_dib.h"
#include "platform/emf/emf_playback.h"
#include "platform/emf/emf_reader.h"
#include "platform/file_util.h"
#include "platform/rop3.h"
#include "text/font_metrics.h"

namespace kv {

namespace {

// PSDPxax: the brush where the source is black (a stencil mask).
constexpr uint32_t kRopPatternWhereBlack = 0x00B8074A;
constexpr std::size_t kFlushBytes = 1 << 16;
// The page's logical units to the units of the SVG root.
constexpr double kSvgScale = 0.05;

// The state of one conversion.
struct TSvgWriterContext {
  uint32_t recordsSeen = 0, totalRecords = 0;
  int32_t clipCount = 0;            // clip paths written
  int32_t openClip = -1;            // the clip path whose group is open, or -1
  std::vector<int32_t> savedClips;  // openClip of each saved state
  TEmfPlayback* dc = nullptr;
  TFontMetricsProvider* metrics = nullptr;
  int fd = -1;
  int error = 0;
  std::string out;
  // reused buffers
  std::vector<TEmfPointL> points;
  std::vector<uint8_t> types;
  std::vector<uint8_t> png, expanded;
  std::string base64;
  std::vector<char16_t> units;
  std::vector<uint32_t> chars, starts;    // a text's characters and where each starts
  std::string transform, stroke, extras;  // attribute texts of one element
  bool hairline = false;                  // the stroke is one pixel of the viewer
  // The A width of the last font measured.
  TEmfLogFontW measuredFont;
  int32_t measuredAWidth = 0;
  bool measured = false;
  std::map<uint8_t, iconv_t> decoders;

  ~TSvgWriterContext() {
    for (auto& [charset, cd] : decoders)
      if (cd != iconv_t(-1)) iconv_close(cd);
  }

  void Flush() {
    if (!out.empty() && error == 0) error = WriteAll(fd, out.data(), out.size());
    out.clear();
  }
  void Put(std::string_view s) {
    out.append(s);
    if (out.size() >= kFlushBytes) Flush();
  }
  [[gnu::format(printf, 2, 3)]] void Printf(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n < 0) return;
    if (std::size_t(n) < sizeof buf) {
      Put(std::string_view(buf, std::size_t(n)));
      return;
    }
    std::string big(std::size_t(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    big.resize(std::size_t(n));
    Put(big);
  }
  void PutColor(uint32_t c) { Printf("#%02x%02x%02x", c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF); }
};

bool Advanced(const TSvgWriterContext& ctx) { return ctx.dc->State().graphicsMode == kGmAdvanced; }

// "transform=\"matrix(...) \" " in the advanced graphics mode, else empty
// (or, for clip paths, an empty transform).
const std::string& TransformText(TSvgWriterContext& ctx, bool always) {
  std::string& t = ctx.transform;
  t.clear();
  const bool advanced = Advanced(ctx);
  if (!advanced && !always) return t;
  t += "transform=\"";
  if (advanced) {
    const TEmfMatrix& m = ctx.dc->WorldTransform();
    char buf[256];
    std::snprintf(buf, sizeof buf, "matrix(%f,%f,%f,%f,%f,%f) ", m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
    t += buf;
  }
  t += "\" ";
  return t;
}

// A character reference for a code point; the code points XML 1.0 does not
// allow become the replacement character.
void PutCharacter(TSvgWriterContext& ctx, uint32_t cp) {
  const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp < 0xD800) ||
                       (cp >= 0xE000 && cp < 0xFFFE) || (cp >= 0x10000 && cp <= 0x10FFFF);
  if (!allowed) cp = 0xFFFD;
  // "&#x%04x;"
  char buf[16] = {'&', '#', 'x'};
  int digits = 4;
  while (digits < 8 && (cp >> (4 * digits)) != 0) ++digits;
  for (int d = 0; d < digits; ++d) buf[3 + d] = "0123456789abcdef"[cp >> (4 * (digits - 1 - d)) & 15];
  buf[3 + digits] = ';';
  ctx.Put(std::string_view(buf, std::size_t(4 + digits)));
}

// The characters of UTF-16 units, a surrogate pair as one, with the index
// of the unit each starts at.
void DecodeUtf16(TSvgWriterContext& ctx, const char16_t* units, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const uint32_t u = units[i];
    ctx.starts.push_back(uint32_t(i));
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      ctx.chars.push_back(0x10000 + ((u - 0xD800) << 10) + (uint32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else {
      ctx.chars.push_back(u);  // a lone surrogate is refused when written
    }
  }
}

// Text of a face name for an attribute: ASCII as it stands but for the
// characters with a meaning in XML, everything else as references.
void PutFaceName(TSvgWriterContext& ctx, const char16_t* face) {
  std::size_t n = 0;
  while (n < 32 && face[n]) ++n;
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = face[i];
    if (c >= 0x20 && c < 0x7F && c != '<' && c != '>' && c != '&' && c != '"' && c != '\'') {
      const char ch = char(c);
      ctx.Put(std::string_view(&ch, 1));
    } else if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && face[i + 1] >= 0xDC00 && face[i + 1] < 0xE000) {
      PutCharacter(ctx, 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(face[i + 1]) - 0xDC00));
      ++i;
    } else {
      PutCharacter(ctx, c);
    }
  }
}

// The characters of an EXTTEXTOUTA's bytes in the font's character set,
// with the index of the byte each starts at.
void DecodeAnsi(TSvgWriterContext& ctx, std::span<const uint8_t> bytes, uint8_t charset) {
  auto found = ctx.decoders.find(charset);
  if (found == ctx.decoders.end())
    found = ctx.decoders.emplace(charset, iconv_open("UTF-32LE", CharsetCodePageName(charset))).first;
  const iconv_t cd = found->second;
  std::size_t i = 0;
  while (i < bytes.size()) {
    ctx.starts.push_back(uint32_t(i));
    if (cd == iconv_t(-1)) {
      ctx.chars.push_back(bytes[i] < 0x80 ? bytes[i] : 0xFFFD);
      ++i;
      continue;
    }
    // One character at a time: one byte, or two for a lead byte.
    bool done = false;
    for (std::size_t len = 1; len <= 2 && i + len <= bytes.size() && !done; ++len) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data() + i));
      std::size_t inLeft = len;
      uint8_t u[8];
      char* o = reinterpret_cast<char*>(u);
      std::size_t outLeft = sizeof u;
      if (iconv(cd, &in, &inLeft, &o, &outLeft) != std::size_t(-1) && inLeft == 0 && outLeft == 4) {
        ctx.chars.push_back(uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 |
                            uint32_t(u[3]) << 24);
        i += len;
        done = true;
      }
    }
    if (!done) {
      ctx.chars.push_back(0xFFFD);
      ++i;
    }
  }
}

// One line of a path: the letter and the points' coordinates.
// A line of a path: its letter and points, in logical units, or with
// `rootUnits` in the units of the picture's root (the world transform and
// the picture's scale applied, to three decimals).
void PutPathLine(TSvgWriterContext& ctx, char letter, const TEmfPointL* p, int count, bool rootUnits) {
  auto number = [&ctx](int32_t v) {
    char digits[16];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, v);
    ctx.out.push_back(' ');
    ctx.out.append(digits, r.ptr);
  };
  auto decimal = [&ctx](double v) {
    char digits[48];
    const std::to_chars_result r =
        std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, 3);
    char* end = r.ptr;
    while (end > digits && end[-1] == '0') --end;
    if (end > digits && end[-1] == '.') --end;
    ctx.out.push_back(' ');
    if (end - digits == 2 && digits[0] == '-' && digits[1] == '0')
      ctx.out.push_back('0');
    else
      ctx.out.append(digits, end);
  };
  ctx.out.push_back(letter);
  const bool advanced = rootUnits && Advanced(ctx);
  const TEmfMatrix& m = ctx.dc->WorldTransform();
  for (int i = 0; i < count; ++i) {
    if (!rootUnits) {
      number(p[i].x);
      number(p[i].y);
      continue;
    }
    double x = p[i].x, y = p[i].y;
    if (advanced) {
      const double wx = m.m11 * x + m.m21 * y + m.dx, wy = m.m12 * x + m.m22 * y + m.dy;
      x = wx, y = wy;
    }
    decimal(x * kSvgScale);
    decimal(y * kSvgScale);
  }
  ctx.Put("\n");
}

// M, L, C and Z lines of a path's points.
void WriteSvgPathData(TSvgWriterContext& ctx, const TEmfPointL* p, const uint8_t* types, std::size_t n,
                      bool rootUnits) {
  for (std::size_t i = 0; i < n; ++i) {
    switch (types[i] & ~1u) {
      case 6: PutPathLine(ctx, 'M', p + i, 1, rootUnits); break;
      case 2:
        // A line to where the last one ended adds nothing (a figure keeps
        // its first line, which may be a dot, and its closing one).
        if (i > 0 && p[i].x == p[i - 1].x && p[i].y == p[i - 1].y && !(types[i] & 1) &&
            (types[i - 1] & ~1u) != 6)
          break;
        PutPathLine(ctx, 'L', p + i, 1, rootUnits);
        if (types[i] & 1) ctx.Put("Z\n");
        break;
      case 4:
        if (i + 2 >= n) return;  // a Bezier short of its three points
        PutPathLine(ctx, 'C', p + i, 3, rootUnits);
        i += 2;
        if (types[i] & 1) ctx.Put("Z\n");
        break;
      default: break;
    }
  }
}

// The stroke of the selected pen: colour, width, joins and caps; nothing
// for a null pen. A cosmetic pen, or a pen of width 0, is one unit of the
// picture's root (the page before the picture's scale): `hairline` is set,
// and its path is written in the root's units (WriteSvgPath) with a width
// of 1 and the non-scaling stroke on the path element itself (the property
// is not inherited from the group). A reader that keeps the stroke
// unscaled and one that scales it then draw the same width, and the line
// stays one unit wide where a reader zooms out.
const std::string& SvgStrokeAttributes(TSvgWriterContext& ctx) {
  std::string& s = ctx.stroke;
  s.clear();
  ctx.hairline = false;
  const TEmfObject& pen = ctx.dc->State().pen;
  if ((pen.penStyle & 0xF) == kPsNull) return s;
  char buf[160];
  const uint32_t c = pen.color;
  std::snprintf(buf, sizeof buf, "stroke=\"#%02x%02x%02x\" ", c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF);
  s += buf;
  const bool extended = pen.kind == TEmfObjectKind::ExtPen;
  const bool geometric = extended && (pen.penStyle & 0xF0000) == kPsGeometric;
  if ((extended && !geometric) || pen.penWidth <= 0) {
    s += "stroke-width=\"1\" ";
    ctx.hairline = true;
  } else {
    std::snprintf(buf, sizeof buf, "stroke-width=\"%d\" ", pen.penWidth);
    s += buf;
  }
  if (geometric) {
    switch (pen.penStyle & 0xF000) {
      case kPsJoinRound: s += "stroke-linejoin=\"round\" "; break;
      case kPsJoinBevel: s += "stroke-linejoin=\"bevel\" "; break;
      case kPsJoinMiter: s += "stroke-linejoin=\"miter\" stroke-miterlimit=\"4\" "; break;
      default: break;
    }
    switch (pen.penStyle & 0xF00) {
      case kPsEndCapRound: s += "stroke-linecap=\"round\" "; break;
      case kPsEndCapSquare: s += "stroke-linecap=\"square\" "; break;
      case kPsEndCapFlat: s += "stroke-linecap=\"butt\" "; break;
      default: break;
    }
  }
  return s;
}

const char* FillRule(const TSvgWriterContext& ctx) {
  return ctx.dc->State().polyFillMode == 1 ? "evenodd" : "nonzero";  // ALTERNATE or WINDING
}

void CloseClipGroup(TSvgWriterContext& ctx) {
  if (ctx.openClip >= 0) ctx.Put("</g >\n");
  ctx.openClip = -1;
}

void OpenClipGroup(TSvgWriterContext& ctx, int32_t id) {
  ctx.Printf("<g style=\"clip-path:url(#clippath%d)\">\n", id);
  ctx.openClip = id;
}

void WriteSvgPath(TSvgWriterContext& ctx, uint32_t type, uint32_t clipMode) {
  if (!ctx.dc->GetPath(ctx.points, ctx.types) || ctx.points.empty()) return;
  if (type == emrSelectClipPath) {
    // A clip path intersected with the clip in force keeps that clip too.
    const int32_t within = clipMode == kRgnAnd ? ctx.openClip : -1;
    CloseClipGroup(ctx);
    const int32_t id = ctx.clipCount++;
    ctx.Printf("<clipPath id=\"clippath%d\" %s ", id, TransformText(ctx, true).c_str());
    if (within >= 0) ctx.Printf("clip-path=\"url(#clippath%d)\" ", within);
    ctx.Put(">\n<path d=\"\n");
    WriteSvgPathData(ctx, ctx.points.data(), ctx.types.data(), ctx.points.size(), false);
    ctx.Printf("Z\n\" style=\"clip-rule:%s\"/>\n</clipPath>\n", FillRule(ctx));
    OpenClipGroup(ctx, id);
    return;
  }
  const uint32_t brush = ctx.dc->State().brush.color;
  ctx.hairline = false;
  // The stroke is known first (ctx.stroke): a hairline changes the group.
  if (type != emrFillPath) SvgStrokeAttributes(ctx);
  // A hairline's path is in the root's units: its group undoes the
  // picture's scale (the world transform is applied to the points).
  ctx.Put("<g ");
  if (ctx.hairline)
    ctx.Printf("transform=\"scale(%g)\" ", 1 / kSvgScale);
  else
    ctx.Put(TransformText(ctx, false));
  switch (type) {
    case emrFillPath:
      ctx.Put("fill=\"");
      ctx.PutColor(brush);
      ctx.Printf("\" fill-rule=\"%s\" stroke-width=\"0\" ", FillRule(ctx));
      break;
    case emrStrokeAndFillPath:
      ctx.Put("fill=\"");
      ctx.PutColor(brush);
      ctx.Printf("\" fill-rule=\"%s\" ", FillRule(ctx));
      ctx.Put(ctx.stroke);
      break;
    default:
      ctx.Put("fill=\"none\" ");
      ctx.Put(ctx.stroke);
      break;
  }
  ctx.Put(ctx.hairline ? ">\n<path vector-effect=\"non-scaling-stroke\" d=\"\n" : ">\n<path d=\"\n");
  WriteSvgPathData(ctx, ctx.points.data(), ctx.types.data(), ctx.points.size(), ctx.hairline);
  ctx.Put("\"/>\n</g>\n");
}

// The A width of code 0 of the selected font in logical units, as the
// metrics provider realises the font.
int32_t LeadingAWidth(TSvgWriterContext& ctx, const TEmfLogFontW& font) {
  if (!ctx.metrics) return 0;
  if (ctx.measured && ctx.measuredFont.height == font.height && ctx.measuredFont.width == font.width &&
      ctx.measuredFont.weight == font.weight && ctx.measuredFont.italic == font.italic &&
      ctx.measuredFont.charSet == font.charSet &&
      std::memcmp(ctx.measuredFont.faceName, font.faceName, sizeof font.faceName) == 0)
    return ctx.measuredAWidth;
  ctx.measured = true;
  ctx.measuredFont = font;
  ctx.measuredAWidth = 0;
  TLogicalFont logical;
  logical.height = font.height;
  logical.width = font.width;
  logical.weight = font.weight;
  logical.italic = font.italic;
  logical.charset = font.charSet;
  logical.pitchAndFamily = font.pitchAndFamily;
  for (std::size_t i = 0; i < 32 && font.faceName[i]; ++i) logical.face.push_back(font.faceName[i]);
  TRealizedFont realized;
  if (ctx.metrics->Realize(logical, realized) && realized.hasAbc[0]) ctx.measuredAWidth = realized.abc[0].a;
  return ctx.measuredAWidth;
}

// The element's head; with spacing values (dx, as many as present) every
// character stands at its place along the base line.
void WriteSvgText(TSvgWriterContext& ctx, int32_t x, int32_t y, const TEmfU32Array* dx = nullptr) {
  const uint32_t color = ctx.dc->State().textColor;
  const TEmfLogFontW& font = ctx.dc->State().font.font;
  std::string& extras = ctx.extras;
  extras.clear();
  if (font.weight == 700) extras += "font-weight:bold; ";
  if (font.italic) extras += "font-style:italic; ";
  std::string& transform = ctx.transform;
  transform.clear();
  char buf[256];
  if (Advanced(ctx)) {
    TEmfMatrix m = ctx.dc->WorldTransform();
    // The reference point through the linear part, added to the origin.
    const double px = x * m.m11 + y * m.m21, py = x * m.m12 + y * m.m22;
    m.dx += px;
    m.dy += py;
    std::snprintf(buf, sizeof buf, "transform=\"matrix(%f,%f,%f,%f,%f,%f) ", m.m11, m.m12, m.m21, m.m22, m.dx,
                  m.dy);
    transform += buf;
    x = y = 0;
  }
  if (font.orientation != 0) {
    if (transform.empty()) transform += "transform=\"";
    std::snprintf(buf, sizeof buf, "rotate(%d,%d,%d) ", -(font.orientation / 10), x, y);
    transform += buf;
  }
  if (!transform.empty()) transform += "\" ";
  ctx.Printf("<text x=\"%d", x);
  if (dx && ctx.chars.size() > 1) {
    int64_t at = x;
    uint32_t used = 0;
    for (std::size_t k = 1; k < ctx.chars.size() && ctx.starts[k] <= dx->size(); ++k) {
      for (; used < ctx.starts[k]; ++used) at += int32_t((*dx)[used]);
      ctx.Printf(" %lld", static_cast<long long>(at));
    }
  }
  ctx.Printf("\" y=\"%d\" dx=\"%d\" %sstyle=\"fill:", y, -LeadingAWidth(ctx, font), transform.c_str());
  ctx.PutColor(color);
  ctx.Put("; font-family:");
  PutFaceName(ctx, font.faceName);
  ctx.Printf("; font-size:%d; %s\">", font.height < 0 ? -font.height : font.height, extras.c_str());
}

void WriteText(TSvgWriterContext& ctx, const TEmfRecordView& r) {
  TEmfTextView t;
  if (!TEmfReader::Text(r, t)) return;
  // Glyph indexes (ETO_GLYPH_INDEX) are positions in the font, not
  // characters: written as characters they would be other letters.
  if (t.text.options & 0x10) return;
  ctx.chars.clear();
  ctx.starts.clear();
  if (t.wide) {
    ctx.units.resize(t.string.size() / 2);
    if (!ctx.units.empty()) std::memcpy(ctx.units.data(), t.string.data(), ctx.units.size() * 2);
    DecodeUtf16(ctx, ctx.units.data(), ctx.units.size());
  } else {
    DecodeAnsi(ctx, t.string, ctx.dc->State().font.font.charSet);
  }
  // With ETO_PDY the values are pairs of x and y; those are not placed.
  const bool pairs = (t.text.options & 0x2000) != 0;
  WriteSvgText(ctx, t.text.reference.x, t.text.reference.y, pairs ? nullptr : &t.dx);
  for (uint32_t c : ctx.chars) PutCharacter(ctx, c);
  ctx.Put("</text>\n");
}

void WriteSvgImage(TSvgWriterContext& ctx, int32_t x, int32_t y, int32_t w, int32_t h, const TEmfDib& dib,
                   const uint32_t* stencil, bool whiteClear = false) {
  if (w == 0 || h == 0) return;
  if (!EncodeDibPng(PlayableDib(dib, ctx.expanded), ctx.png, stencil, whiteClear)) return;
  // A destination running left or up shows the picture turned over: it is
  // placed at the mirror image of its box and turned back by a scale.
  const bool mirrorX = w < 0, mirrorY = h < 0;
  const int64_t width = std::abs(int64_t(w)), height = std::abs(int64_t(h));
  const int64_t left = mirrorX ? -int64_t(x) : x, top = mirrorY ? -int64_t(y) : y;
  std::string& transform = ctx.transform;
  TransformText(ctx, mirrorX || mirrorY);
  if (mirrorX || mirrorY)
    transform.insert(transform.rfind('"'), mirrorX && mirrorY ? "scale(-1,-1) "
                                           : mirrorX          ? "scale(-1,1) "
                                                              : "scale(1,-1) ");
  ctx.Printf(
      "<image x=\"%lld\" y=\"%lld\" width=\"%lldpx\" height=\"%lldpx\" preserveAspectRatio=\"none\" %s\n"
      "xlink:href=\"data:image/png;base64,\n",
      static_cast<long long>(left), static_cast<long long>(top), static_cast<long long>(width),
      static_cast<long long>(height), transform.c_str());
  // Whole groups of three bytes per piece, so that the pieces join.
  constexpr std::size_t kPiece = 3 * 16384;
  ctx.base64.resize(Base64EncodedLength(kPiece));
  for (std::size_t at = 0; at < ctx.png.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, ctx.png.size() - at);
    const std::size_t chars = EncodeBase64(ctx.base64.data(), ctx.png.data() + at, n);
    ctx.Put(std::string_view(ctx.base64.data(), chars));
  }
  ctx.Put("\n\"></image>\n");
}

void WriteImage(TSvgWriterContext& ctx, const TEmfRecordView& r) {
  TEmfDib dib;
  if (r.type == emrStretchDiBits) {
    TEmrStretchDiBits v;
    if (!r.Fixed(v) || !TEmfReader::Dib(r, dib)) return;
    const uint32_t brush = ctx.dc->State().brush.color;
    // A picture ANDed onto the page (a masked image laid over white)
    // shows what lies below where it is white.
    WriteSvgImage(ctx, v.xDest, v.yDest, v.cxDest, v.cyDest, dib,
                  v.rop == kRopPatternWhereBlack ? &brush : nullptr, v.rop == kRop3SrcAnd);
    return;
  }
  TEmrBitBlt v;
  if (!r.Fixed(v) || v.cbBmiSrc == 0 || !TEmfReader::Dib(r, dib)) return;  // no source bitmap
  WriteSvgImage(ctx, v.xDest, v.yDest, v.cxDest, v.cyDest, dib, nullptr);
}

// Emits what a record shows, then plays it; false after the last record.
bool EnumSvgRecord(TSvgWriterContext& ctx, const TEmfRecordView& r) {
  ++ctx.recordsSeen;
  switch (r.type) {
    case emrFillPath:
    case emrStrokeAndFillPath:
    case emrStrokePath: WriteSvgPath(ctx, r.type, 0); break;
    case emrSelectClipPath: WriteSvgPath(ctx, r.type, r.U32(8)); break;
    case emrBitBlt:
    case emrStretchBlt:
    case emrStretchDiBits: WriteImage(ctx, r); break;
    case emrExtTextOutA:
    case emrExtTextOutW: WriteText(ctx, r); break;
    default: break;
  }
  const std::size_t depth = ctx.dc->SaveDepth();
  ctx.dc->Play(r);
  // The clip group follows the saved states: a restored state brings back
  // the clip path it had, and a clip removed ends the group.
  const std::size_t now = ctx.dc->SaveDepth();
  if (now > depth) {
    ctx.savedClips.resize(depth, -1);
    ctx.savedClips.push_back(ctx.openClip);
  } else if (now < depth && now < ctx.savedClips.size()) {
    const int32_t restored = ctx.savedClips[now];
    ctx.savedClips.resize(now);
    if (restored != ctx.openClip) {
      CloseClipGroup(ctx);
      if (restored >= 0) OpenClipGroup(ctx, restored);
    }
  } else if (r.type == emrExtSelectClipRgn && r.U32(12) == kRgnCopy) {
    CloseClipGroup(ctx);
  }
  return ctx.recordsSeen < ctx.totalRecords;
}

// Whether the whole metafile can be read: its header's size within the
// file and every record inside it, up to EOF.
bool ReadsWhole(TEmfReader& reader, std::size_t fileSize) {
  if (reader.Header().bytes > fileSize) return false;
  TEmfRecordView r;
  while (reader.Next(r)) {
  }
  const bool ok = !reader.Failed() && reader.SawEof();
  reader.Rewind();
  return ok;
}

}  // namespace

namespace {

// Whether the bytes are a whole metafile with records: kSvgWritten, or
// why not.
int CheckMetafile(TEmfReader& reader, std::size_t size) {
  if (!reader.IsEmf() || !ReadsWhole(reader, size)) return kSvgEmfNotOpened;
  if (reader.Header().records == 0) return kSvgHeaderNotRead;
  return kSvgWritten;
}

// The root's size and view box: the page's window (or, without one, the
// bounds) in the units of the scaled group below, as large as the frame
// says. Readers refuse or misplace a root without them.
void PutPictureSize(TSvgWriterContext& ctx, TEmfReader& reader) {
  const TEmrHeader& h = reader.Header();
  double box[4] = {double(h.bounds.left), double(h.bounds.top), double(h.bounds.right) - h.bounds.left + 1,
                   double(h.bounds.bottom) - h.bounds.top + 1};
  bool haveExt = false, haveOrg = false;
  TEmfRecordView r;
  while (reader.Next(r) && !(haveExt && haveOrg)) {
    if (r.type == emrSetWindowExtEx && !haveExt && r.I32(8) != 0 && r.I32(12) != 0) {
      box[2] = r.I32(8);
      box[3] = r.I32(12);
      haveExt = true;
    } else if (r.type == emrSetWindowOrgEx && !haveOrg) {
      box[0] = r.I32(8);
      box[1] = r.I32(12);
      haveOrg = true;
    }
  }
  reader.Rewind();
  if (haveExt && !haveOrg) box[0] = box[1] = 0;
  for (int i : {0, 1})
    if (box[2 + i] < 0) {  // a window turned over
      box[i] += box[2 + i];
      box[2 + i] = -box[2 + i];
    }
  if (!(box[2] > 0 && box[3] > 0)) return;
  for (double& v : box) v *= kSvgScale;
  // The frame is inclusive, in 0.01 mm.
  const double wmm = (double(h.frame.right) - h.frame.left + 1) / 100.0,
               hmm = (double(h.frame.bottom) - h.frame.top + 1) / 100.0;
  if (wmm > 0 && hmm > 0)
    ctx.Printf(" width=\"%.6gmm\" height=\"%.6gmm\"", wmm, hmm);
  else
    ctx.Printf(" width=\"%.6g\" height=\"%.6g\"", box[2], box[3]);
  ctx.Printf(" viewBox=\"%.6g %.6g %.6g %.6g\"", box[0], box[1], box[2], box[3]);
}

// Writes the SVG of a checked metafile to fd.
int WriteSvg(TEmfReader& reader, int fd, TFontMetricsProvider* metrics) {
  TEmfPlayback playback(reader);
  TSvgWriterContext ctx;
  ctx.totalRecords = reader.Header().records;
  ctx.dc = &playback;
  ctx.metrics = metrics;
  ctx.fd = fd;
  ctx.out.reserve(2 * kFlushBytes);
  ctx.Put("<?xml version=\"1.0\" standalone=\"no\"?>\n");
  ctx.Put("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"");
  PutPictureSize(ctx, reader);
  ctx.Put(">\n");
  ctx.Put("<title></title>\n");
  ctx.Printf("<g xml:space='preserve' transform=\"scale(%g)\" >\n", kSvgScale);
  TEmfRecordView r;
  while (reader.Next(r) && EnumSvgRecord(ctx, r)) {
  }
  CloseClipGroup(ctx);
  ctx.Put("</g >\n");
  ctx.Put("</svg>\n");
  ctx.Flush();
  return ctx.error == 0 ? kSvgWritten : kSvgNotCreated;
}

}  // namespace

int WriteSvgFromEmf(const std::string& emfPath, const std::string& svgPath, TFontMetricsProvider* metrics) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(emfPath, bytes)) return kSvgEmfNotOpened;
  TEmfReader reader(bytes);
  if (const int refused = CheckMetafile(reader, bytes.size()); refused != kSvgWritten) return refused;
  TReplacingFile file(svgPath);
  int err = file.Open();
  if (err == 0) {
    errno = 0;
    if (WriteSvg(reader, file.fd(), metrics) != kSvgWritten)
      err = errno != 0 ? errno : EIO;
    else
      err = file.Commit();
  }
  if (err != 0) {
    // The cause is the converter's last word to whoever started it.
    std::fprintf(stderr, "\"%s\" could not be written: %s\n", svgPath.c_str(), ErrorText(err).c_str());
    errno = err;  // the caller may name the cause again
    return kSvgNotCreated;
  }
  return kSvgWritten;
}

int WriteSvgFromEmfBytes(std::span<const uint8_t> emf, int fd, TFontMetricsProvider* metrics) {
  TEmfReader reader(emf);
  if (const int refused = CheckMetafile(reader, emf.size()); refused != kSvgWritten) return refused;
  return WriteSvg(reader, fd, metrics);
}

}  // namespace kv
