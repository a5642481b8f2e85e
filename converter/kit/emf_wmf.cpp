/*
 * Converts an enhanced metafile to a WMF held in memory and writes it to disk. EmfToWmfBytes
 * measures the picture, chooses one scale for both axes and lets WalkEmf drive a TWmfSink, which
 * turns each drawing into 16-bit WMF records appended by a TWmfBuilder. The sink remembers which
 * objects and attributes the output has selected and writes a change only when one is needed, so
 * its memory must stay in step with the records. The builder's header is filled last, by Finish.
 * ConvertEmfToWmf and its fallback wrap this with file reading and atomic writing.
 */
#include "converter/kit/emf_wmf.h"

#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "converter/kit/emf_walk.h"
#include "platform/file_util.h"
#include "text/font_metrics.h"

namespace kv {

namespace {

// WMF record functions.
constexpr uint16_t kMetaEof = 0x0000, kMetaSaveDc = 0x001E, kMetaSetBkMode = 0x0102, kMetaSetMapMode = 0x0103,
                   kMetaSetRop2 = 0x0104, kMetaSetPolyFillMode = 0x0106, kMetaRestoreDc = 0x0127,
                   kMetaSelectObject = 0x012D, kMetaSetTextAlign = 0x012E, kMetaDeleteObject = 0x01F0,
                   kMetaSetBkColor = 0x0201, kMetaSetTextColor = 0x0209, kMetaSetWindowOrg = 0x020B,
                   kMetaSetWindowExt = 0x020C, kMetaCreatePen = 0x02FA, kMetaCreateFont = 0x02FB,
                   kMetaCreateBrush = 0x02FC, kMetaPolygon = 0x0324, kMetaPolyline = 0x0325,
                   kMetaIntersectClipRect = 0x0416, kMetaPolyPolygon = 0x0538, kMetaEscape = 0x0626,
                   kMetaExtTextOut = 0x0A32, kMetaStretchDib = 0x0F43;
// Mixes of SETROP2 and the winding fill mode.
constexpr uint16_t kR2Not = 6, kR2CopyPen = 13, kWinding = 2;
// The largest piece of embedded EMF per comment record.
constexpr uint32_t kEmbedChunk = 8192;

int16_t Clamp16(double v) { return int16_t(std::clamp(std::lround(v), -32768L, 32767L)); }

// Code pages of the font character sets, for iconv: the Mac and OEM sets
// beside the ones the font metrics know.
const char* CodePage(uint8_t charset) {
  if (charset == 77) return "MACINTOSH";
  if (charset == 255) return "CP437";
  return kv::CharsetCodePageName(charset);
}

class TWmfBuilder {
 public:
  // The whole file in 16-bit words, header included.
  std::vector<uint16_t> words;
  // Size of the largest record in words, which the file header has to state.
  uint32_t maxRecord = 0;
  // The greatest size the object table has reached, not the number of objects made.
  uint16_t maxObjects = 0;

  // Nine words are set aside for the file header, whose sizes are known only in Finish.
  TWmfBuilder() { words.resize(9); }
  // Starts a record of n parameter words; returns the index of the first.
  size_t Record(uint16_t function, size_t n) {
    // Three words of prefix, two for the size and one for the function, count as part of the
    // record: a polyline of two points has 5 parameters and a size of 8.
    const size_t size = 3 + n;
    const size_t at = words.size();
    // The new words are zero, so a padding byte that no caller writes is 0.
    words.resize(at + size);
    words[at] = uint16_t(size & 0xFFFF);
    words[at + 1] = uint16_t(size >> 16);
    words[at + 2] = function;
    maxRecord = std::max<uint32_t>(maxRecord, uint32_t(size));
    // An index and not a pointer, since the next record may move the buffer.
    return at + 3;
  }
  void Rec(uint16_t function, std::initializer_list<uint16_t> params) {
    size_t at = Record(function, params.size());
    for (uint16_t p : params) words[at++] = p;
  }
  void Bytes(size_t at, const void* data, size_t n) {
    // The position is in words but the length in bytes; nothing is enlarged here, so the record
    // must have been made big enough.
    std::memcpy(reinterpret_cast<uint8_t*>(words.data() + at), data, n);
  }
  // An object in the lowest free slot of the table.
  uint16_t NewObject() {
    // A WMF names no slot when it creates an object: the reader puts it in the lowest free one.
    // The table here has to follow the same rule, or later selects and deletes would hit other
    // objects.
    uint16_t i = 0;
    while (i < used_.size() && used_[i]) ++i;
    if (i == used_.size()) used_.push_back(false);
    used_[i] = true;
    maxObjects = std::max<uint16_t>(maxObjects, uint16_t(used_.size()));
    return i;
  }
  void DeleteObject(uint16_t i) {
    Rec(kMetaDeleteObject, {i});
    if (i < used_.size()) used_[i] = false;
  }
  void Finish(std::vector<uint8_t>& out) {
    // Written before the size is taken, because the end record counts in the file's length.
    Rec(kMetaEof, {});
    const uint32_t size = uint32_t(words.size());
    const uint16_t header[9] = {1,
                                9,
                                0x0300,
                                uint16_t(size & 0xFFFF),
                                uint16_t(size >> 16),
                                maxObjects,
                                uint16_t(maxRecord & 0xFFFF),
                                uint16_t(maxRecord >> 16),
                                0};
    std::copy(header, header + 9, words.begin());
    out.resize(words.size() * 2);
    std::memcpy(out.data(), words.data(), out.size());
  }

 private:
  std::vector<bool> used_;
};

class TWmfSink final : public TEmfSink {
 public:
  TWmfSink(TWmfBuilder& w, double originX, double originY, double scale)
      : w_(w), ox_(originX), oy_(originY), s_(scale) {}
  ~TWmfSink() override {
    for (auto& [cs, cd] : iconvs_)
      if (cd != iconv_t(-1)) iconv_close(cd);
  }

  // Fill and outline become separate records: the fill takes all figures together, so that inner
  // ones can cut holes, while the outline goes figure by figure.
  void DrawPath(const TEmfPlayback& pb, const TEmfDevicePath& path, bool fill, bool stroke) override {
    EmfFlattenPath(path, pts_, counts_, closed_);
    if (counts_.empty()) return;
    const TEmfDcState& st = pb.State();
    const bool penNull = (st.pen.penStyle & 0xFF) == kPsNull;
    const bool brushNull = st.brush.brushStyle == kBsNull;
    if (fill && !brushNull) {
      SelectBrush(st.brush);
      // The null pen keeps the polygon record from drawing an outline of its own.
      SelectPen(nullptr, pb);
      FillFigures(st.polyFillMode);
    }
    if (stroke && !penNull) {
      SelectPen(&st.pen, pb);
      // Closed figures are outlined as polygons with the hollow brush, so
      // that their corners join; open ones as polylines.
      size_t first = 0;
      for (size_t f = 0; f < counts_.size(); ++f) {
        // The point count is a signed 16-bit field, so longer figures are cut at 32767 points.
        const uint32_t n = std::min<uint32_t>(counts_[f], 32767);
        if (closed_[f]) SelectBrush(hollow_);
        const size_t at = w_.Record(closed_[f] ? kMetaPolygon : kMetaPolyline, 1 + 2 * size_t(n));
        w_.words[at] = uint16_t(n);
        for (uint32_t i = 0; i < n; ++i) {
          const TEmfPointD& p = pts_[first + i];
          w_.words[at + 1 + 2 * i] = uint16_t(X(p.x));
          w_.words[at + 2 + 2 * i] = uint16_t(Y(p.y));
        }
        // Moves on by the full count, even after a cut, so that the next figure starts at its own
        // first point.
        first += counts_[f];
      }
    }
  }

  void InvertPath(const TEmfPlayback& pb, const TEmfDevicePath& path) override {
    EmfFlattenPath(path, pts_, counts_, closed_);
    if (counts_.empty()) return;
    // Any solid brush: the NOT mix turns the colour below over.
    SelectBrush(solid_);
    SelectPen(nullptr, pb);
    w_.Rec(kMetaSetRop2, {uint16_t(kR2Not)});
    FillFigures(kWinding);
    // The normal mix comes back at once, because the other drawing methods rely on it and do not
    // set it.
    w_.Rec(kMetaSetRop2, {uint16_t(kR2CopyPen)});
  }

  void ClipPath(const TEmfPlayback&, const TEmfDevicePath& path, uint32_t mode) override {
    if (path.points.empty() || (mode != kRgnAnd && mode != kRgnCopy)) return;
    // The clip becomes the box around the path's points. The limits start reversed, so the first
    // point sets all four.
    int32_t l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
    for (const TEmfPointL& p : path.points) {
      l = std::min(l, p.x);
      t = std::min(t, p.y);
      r = std::max(r, p.x);
      b = std::max(b, p.y);
    }
    IntersectClip(l, t, r, b);
  }
  // Tells the walk not to lay gradient triangles inside a path clip, which would widen to their
  // box here, but to draw them over white with the AND operation.
  bool ClipsToPaths() const override { return false; }
  void ClipChanged(const TEmfPlayback& pb) override {
    if (const TEmfRegion* region = pb.ClipRegion()) {
      const TEmfRectL box = region->Box();
      IntersectClip(box.left, box.top, box.right, box.bottom);
    }
  }
  void SaveDc() override { w_.Rec(kMetaSaveDc, {}); }
  void RestoreDc(int levels) override {
    // A negative number counts saved states back from the current one: two levels are written as
    // -2, the word 0xFFFE.
    w_.Rec(kMetaRestoreDc, {uint16_t(int16_t(-levels))});
    // The restored context has other objects and attributes selected.
    penKey_.clear();
    brushKey_.clear();
    fontKey_.clear();
    // Zero is neither fill mode, and UINT32_MAX below stands for an unknown attribute, so the next
    // use of each writes its record again.
    fillMode_ = 0;
    textColor_ = bkMode_ = textAlign_ = UINT32_MAX;
  }

  void Text(TEmfPlayback& pb, const TEmfTextView& v) override {
    if (v.chars == 0) return;
    const TEmfDcState& st = pb.State();
    const TEmfMatrix m = EmfLogicalToDevice(pb);
    const double ls = EmfLogicalScale(pb);
    // The baseline's angle on the device, added to the font's own.
    const double angle = -std::atan2(m.m12, m.m11) * 1800 / M_PI;
    // A byte string is already in its font's code page, so only wide strings may get another
    // character set.
    const uint8_t charset = v.wide ? ChooseCharset(st.font.font.charSet, v) : st.font.font.charSet;
    SelectFont(st.font.font, charset, ls, angle);
    // Colour, background mode and alignment are written only when they differ from the last ones
    // written.
    if (textColor_ != st.textColor) {
      textColor_ = st.textColor;
      w_.Rec(kMetaSetTextColor, {uint16_t(textColor_ & 0xFFFF), uint16_t(textColor_ >> 16)});
    }
    if (bkMode_ != st.bkMode) {
      bkMode_ = st.bkMode;
      w_.Rec(kMetaSetBkMode, {uint16_t(bkMode_)});
    }
    if (textAlign_ != st.textAlign) {
      textAlign_ = st.textAlign;
      w_.Rec(kMetaSetTextAlign, {uint16_t(textAlign_ & 0xFFFF)});
    }
    // The string in the font's code page, with an advance per byte.
    bytes_.clear();
    dx_.clear();
    // The length of a logical unit along the baseline, after the transform and the sink's scale,
    // so that advances stay right on rotated text.
    const double advScale = std::hypot(m.m11, m.m12) * s_;
    // Characters beyond the end of the advance list get 0.
    auto advance = [&](uint32_t i) { return i < v.dx.size() ? double(int32_t(v.dx[i])) * advScale : 0.0; };
    if (!v.wide) {
      for (uint32_t i = 0; i < v.chars; ++i) {
        bytes_.push_back(char(v.string[i]));
        dx_.push_back(Clamp16(advance(i)));
      }
    } else {
      for (uint32_t i = 0; i < v.chars; ++i) {
        char16_t u[2];
        // Copied by bytes, since the string may lie at an odd address in the record.
        std::memcpy(&u[0], v.string.data() + 2 * i, 2);
        size_t units = 1;
        double adv = advance(i);
        // A surrogate pair is one character: both halves are encoded together and their advances
        // added up.
        if (u[0] >= 0xD800 && u[0] < 0xDC00 && i + 1 < v.chars) {
          std::memcpy(&u[1], v.string.data() + 2 * (i + 1), 2);
          units = 2;
          adv += advance(i + 1);
          ++i;
        }
        char out[8];
        const size_t n = Encode(charset, u, units, out);
        for (size_t k = 0; k < n; ++k) {
          bytes_.push_back(out[k]);
          // The advance of a character of several bytes goes to its first byte, the rest get 0:
          // two bytes with an advance of 24 are written as 24, 0.
          dx_.push_back(k == 0 ? Clamp16(adv) : 0);
        }
      }
    }
    // Cumulative rounding: the advances add up to the exact run.
    const TEmfPointD o = pb.LogicalToDevice(v.text.reference.x, v.text.reference.y);
    const size_t n = std::min<size_t>(bytes_.size(), 32767);
    // The string fills whole words and the advances begin after it: 5 bytes take 3 words, the last
    // half of which is padding.
    const size_t stringWords = (n + 1) / 2;
    const size_t at = w_.Record(kMetaExtTextOut, 4 + stringWords + n);
    w_.words[at] = uint16_t(Y(o.y));
    w_.words[at + 1] = uint16_t(X(o.x));
    w_.words[at + 2] = uint16_t(n);
    // No options, so no rectangle stands between this word and the string.
    w_.words[at + 3] = 0;
    w_.Bytes(at + 4, bytes_.data(), n);
    for (size_t k = 0; k < n; ++k) w_.words[at + 4 + stringWords + k] = uint16_t(dx_[k]);
  }

  void Image(const TEmfPlayback& pb, const TImage& im) override {
    if (im.dib.info.empty() || im.dib.bits.empty()) return;
    // Operations with the pattern (stencils) take the selected brush.
    const uint8_t op = uint8_t(im.rop >> 16);
    // The upper half of the operation code holds the results with the pattern bit set, the lower
    // half those without it. If they differ, the brush matters: 0xB8 depends on it, 0xCC (a plain
    // copy) does not.
    if (((op >> 4) & 0x0F) != (op & 0x0F) && pb.State().brush.brushStyle != kBsNull)
      SelectBrush(pb.State().brush);
    const TEmfPointD a = pb.LogicalToDevice(im.xDest, im.yDest);
    // Added in double, as position plus size may exceed 32 bits.
    const TEmfPointD b = pb.LogicalToDevice(double(im.xDest) + im.cxDest, double(im.yDest) + im.cyDest);
    const int16_t x0 = X(a.x), x1 = X(b.x);
    int16_t y0 = Y(a.y), y1 = Y(b.y);
    // A picture that the transform turns upside down (a y axis pointing up)
    // would need a negative destination height, which several readers
    // (libwmf, Inkscape) drop: it is written from its upper edge down with
    // its rows in the opposite order, and the source rows mirrored to match.
    int32_t ySrc = im.ySrc;
    // Turning the rows round reads every row, so a bitmap with missing rows keeps its order and
    // the negative height.
    const bool flip = y1 < y0 && im.dib.HoldsAllRows();
    if (flip) {
      std::swap(y0, y1);
      // The source rectangle is measured from the opposite edge: in 100 rows, 30 rows from 10 on
      // become 30 rows from 60 on.
      ySrc = std::abs(im.dib.header.height) - im.ySrc - im.cySrc;
    }
    const size_t dibBytes = im.dib.info.size() + im.dib.bits.size();
    // The size is rounded up to whole words, so an odd number of bytes leaves one zero byte at the
    // end.
    const size_t at = w_.Record(kMetaStretchDib, 11 + (dibBytes + 1) / 2);
    const uint16_t fixed[11] = {uint16_t(im.rop & 0xFFFF),
                                uint16_t(im.rop >> 16),
                                uint16_t(kDibRgbColors),
                                uint16_t(Clamp16(im.cySrc)),
                                uint16_t(Clamp16(im.cxSrc)),
                                uint16_t(Clamp16(ySrc)),
                                uint16_t(Clamp16(im.xSrc)),
                                uint16_t(int16_t(y1 - y0)),
                                uint16_t(int16_t(x1 - x0)),
                                uint16_t(y0),
                                uint16_t(x0)};
    std::copy(fixed, fixed + 11, w_.words.begin() + at);
    w_.Bytes(at + 11, im.dib.info.data(), im.dib.info.size());
    // The bits follow the info block directly, even at an odd offset. The pointer is taken after
    // Record, which may move the buffer.
    uint8_t* bits = reinterpret_cast<uint8_t*>(w_.words.data() + at + 11) + im.dib.info.size();
    if (!flip) {
      std::memcpy(bits, im.dib.bits.data(), im.dib.bits.size());
      return;
    }
    const size_t stride = size_t(im.dib.RowBytes()), rows = size_t(std::abs(im.dib.header.height));
    for (size_t r = 0; r < rows; ++r)
      std::memcpy(bits + r * stride, im.dib.bits.data() + (rows - 1 - r) * stride, stride);
  }

 private:
  // Device units to WMF units: with an origin of 10 and a scale of 0.5, x = 50 lands on 20.
  int16_t X(double x) const { return Clamp16((x - ox_) * s_); }
  int16_t Y(double y) const { return Clamp16((y - oy_) * s_); }

  void IntersectClip(int32_t l, int32_t t, int32_t r, int32_t b) {
    // The record stores its rectangle backwards: bottom, right, top, left.
    w_.Rec(kMetaIntersectClipRect, {uint16_t(Y(b)), uint16_t(X(r)), uint16_t(Y(t)), uint16_t(X(l))});
  }

  // Objects are made when the wanted one differs from the selected one
  // and deleted once replaced.
  template <class Key>
  bool Replace(std::vector<uint8_t>& current, const Key& key, uint16_t& slot, bool& has) {
    const auto* p = reinterpret_cast<const uint8_t*>(&key);
    // Keys are compared byte by byte, so a key type must have no padding, whose bytes would be
    // undefined and make equal objects look different.
    if (current.size() == sizeof key && std::memcmp(current.data(), p, sizeof key) == 0) return false;
    current.assign(p, p + sizeof key);
    if (has) old_ = slot, hadOld_ = true;
    // The new slot is taken while the old object still holds its own, so the two differ. After a
    // true result the caller must write the create record, then the select, and then call DropOld,
    // in that order.
    slot = w_.NewObject();
    has = true;
    return true;
  }
  void DropOld() {
    // Runs after the new object is selected, since an object in use must not be deleted.
    if (hadOld_) w_.DeleteObject(old_);
    hadOld_ = false;
  }

  // The flattened figures as one POLYPOLYGON with the fill mode given.
  void FillFigures(uint32_t mode) {
    if (fillMode_ != mode) {
      fillMode_ = mode;
      w_.Rec(kMetaSetPolyFillMode, {uint16_t(fillMode_)});
    }
    size_t total = pts_.size();
    // One word for the number of figures, one per figure for its point count, then two per point.
    const size_t at = w_.Record(kMetaPolyPolygon, 1 + counts_.size() + 2 * total);
    w_.words[at] = uint16_t(counts_.size());
    for (size_t i = 0; i < counts_.size(); ++i) w_.words[at + 1 + i] = uint16_t(std::min(counts_[i], 65535u));
    size_t k = at + 1 + counts_.size();
    for (const TEmfPointD& p : pts_) {
      w_.words[k++] = uint16_t(X(p.x));
      w_.words[k++] = uint16_t(Y(p.y));
    }
  }

  void SelectPen(const TEmfObject* pen, const TEmfPlayback& pb) {
    struct {
      uint16_t style;
      int16_t width;
      uint32_t color;
    } key{uint16_t(kPsNull), 0, 0};
    // Without a pen the key stays a null pen, which is how fills ask for no outline.
    if (pen) {
      uint32_t style = pen->penStyle & 0xFF;
      // WMF pens have no user-defined dashes, so these become the plain dash; the other styles
      // beyond the null pen turn solid.
      if (style == kPsUserStyle) style = kPsDash;
      if (style > kPsNull) style = kPsSolid;
      const bool geometric = (pen->penStyle & kPsGeometric) != 0 || pen->penWidth > 1;
      key.style = uint16_t(style | (pen->penStyle & 0x3F00));
      // A geometric pen scales with the picture but never falls below 1: width 10 at a logical
      // scale of 0.5 and a sink scale of 0.5 is 2.5, rounded to 3. Other pens get 0, the thinnest
      // line.
      key.width = geometric ? std::max<int16_t>(1, Clamp16(pen->penWidth * EmfLogicalScale(pb) * s_)) : 0;
      key.color = pen->color & 0xFFFFFF;
    }
    if (!Replace(penKey_, key, pen_, hasPen_)) return;
    w_.Rec(kMetaCreatePen,
           {key.style, uint16_t(key.width), 0, uint16_t(key.color & 0xFFFF), uint16_t(key.color >> 16)});
    w_.Rec(kMetaSelectObject, {pen_});
    DropOld();
  }
  void SelectBrush(const TEmfObject& brush) {
    struct {
      uint16_t style;
      uint16_t hatch;
      // Styles other than null and hatched fall back to a solid brush of the stored colour.
      uint32_t color;
    } key{uint16_t(kBsSolid), 0, brush.color & 0xFFFFFF};
    if (brush.brushStyle == kBsNull) {
      key.style = uint16_t(kBsNull);
      key.color = 0;
    } else if (brush.brushStyle == kBsHatched) {
      key.style = uint16_t(kBsHatched);
      key.hatch = uint16_t(brush.hatch);
    }
    if (!Replace(brushKey_, key, brush_, hasBrush_)) return;
    w_.Rec(kMetaCreateBrush, {key.style, uint16_t(key.color & 0xFFFF), uint16_t(key.color >> 16), key.hatch});
    w_.Rec(kMetaSelectObject, {brush_});
    DropOld();
  }
  void SelectFont(const TEmfLogFontW& f, uint8_t charset, double logicalScale, double angle) {
    struct {
      int16_t height, width, escapement, orientation, weight;
      uint8_t flags[8];
      char face[32];
    } key{};
    const double k = logicalScale * s_;
    key.height = Clamp16(f.height * k);
    // A height of 0 would ask for the default size, so a tiny font is kept at one unit with its
    // sign: -0.3 becomes -1.
    if (key.height == 0 && f.height != 0) key.height = f.height < 0 ? -1 : 1;
    key.width = Clamp16(f.width * k);
    // Brought into 0 to 3600 tenths of a degree: -900 turns into 2700.
    key.escapement = int16_t(std::lround(std::fmod(f.escapement + angle + 3600.0, 3600.0)));
    key.orientation = key.escapement;
    key.weight = int16_t(f.weight);
    const uint8_t flags[8] = {f.italic,       f.underline,     f.strikeOut, charset,
                              f.outPrecision, f.clipPrecision, f.quality,   f.pitchAndFamily};
    std::memcpy(key.flags, flags, 8);
    // At most 31 characters are copied, so the zeroed array keeps its terminator; those outside
    // Latin-1 become question marks.
    for (int i = 0; i < 31 && f.faceName[i]; ++i)
      key.face[i] = f.faceName[i] < 0x100 ? char(f.faceName[i]) : '?';
    if (!Replace(fontKey_, key, font_, hasFont_)) return;
    const size_t at = w_.Record(kMetaCreateFont, 9 + 16);
    // The key is laid out like the record, 18 bytes of metrics and flags and 32 of face name, and
    // is copied whole. Its field order is therefore part of the file format.
    w_.Bytes(at, &key, 18 + 32);
    w_.Rec(kMetaSelectObject, {font_});
    DropOld();
  }

  // One character in the code page; 0 when it has none there.
  size_t EncodeStrict(uint8_t charset, const char16_t* u, size_t units, char* out) {
    if (charset == 2) {  // symbol fonts: the low byte (private-use F0xx)
      out[0] = char(u[0] & 0xFF);
      return 1;
    }
    // One converter per character set is kept until the destructor; a failed opening is kept too,
    // so it is not tried again for each character.
    auto [it, fresh] = iconvs_.try_emplace(charset, iconv_t(-1));
    if (fresh) it->second = iconv_open(CodePage(charset), "UTF-16LE");
    if (it->second == iconv_t(-1)) {
      // Without a converter only characters below 0x100 pass, as their own byte.
      if (u[0] >= 0x100) return 0;
      out[0] = char(u[0]);
      return 1;
    }
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(u));
    // The room of 8 bytes matches the buffers of both callers, Text and ChooseCharset.
    size_t inLeft = units * 2, outLeft = 8;
    char* o = out;
    // Resets the converter, so that a failed or unfinished character before this one has no
    // effect.
    iconv(it->second, nullptr, nullptr, nullptr, nullptr);
    if (iconv(it->second, &in, &inLeft, &o, &outLeft) == size_t(-1)) return 0;
    return size_t(o - out);
  }
  // The same with '?' for a character the code page lacks.
  size_t Encode(uint8_t charset, const char16_t* u, size_t units, char* out) {
    if (const size_t n = EncodeStrict(charset, u, units, out)) return n;
    out[0] = '?';
    return 1;
  }
  // A font of the default or the Western character set takes the first
  // character set whose code page holds every character of the text
  // (Cyrillic, Greek, ... text keeps its letters).
  uint8_t ChooseCharset(uint8_t charset, const TEmfTextView& v) {
    if (charset != 0 && charset != 1) return charset;
    // The order decides, as the first set that holds the whole text wins; the Western one is tried
    // first.
    static const uint8_t kCandidates[] = {0, 204, 161, 238, 162, 186, 177, 178, 163, 222, 128, 134, 129, 136};
    for (const uint8_t cs : kCandidates) {
      bool all = true;
      for (uint32_t i = 0; i < v.chars && all; ++i) {
        char16_t u[2];
        std::memcpy(&u[0], v.string.data() + 2 * i, 2);
        size_t units = 1;
        if (u[0] >= 0xD800 && u[0] < 0xDC00 && i + 1 < v.chars) {
          std::memcpy(&u[1], v.string.data() + 2 * (i + 1), 2);
          units = 2;
          ++i;
        }
        char out[8];
        all = EncodeStrict(cs, u, units, out) > 0;
      }
      // If the Western set suffices, the font keeps the value it came with, so a default character
      // set stays default.
      if (all) return cs == 0 ? charset : cs;
    }
    // No single set holds the text: the original stays, and Encode puts '?' for what it lacks.
    return charset;
  }

  TWmfBuilder& w_;
  const TEmfObject hollow_ = TEmfPlayback::StockObject(kStockObject | kNullBrush);
  const TEmfObject solid_ = TEmfPlayback::StockObject(kStockObject | kBlackBrush);
  double ox_, oy_, s_;
  // The flattened path of the current call, kept as members to reuse their memory; FillFigures
  // reads them, so EmfFlattenPath must run first.
  std::vector<TEmfPointD> pts_;
  std::vector<uint32_t> counts_;
  std::vector<uint8_t> closed_;
  // The bytes of the key last selected; empty means that the selection is unknown and the next
  // object is made afresh.
  std::vector<uint8_t> penKey_, brushKey_, fontKey_;
  uint16_t pen_ = 0, brush_ = 0, font_ = 0, old_ = 0;
  bool hasPen_ = false, hasBrush_ = false, hasFont_ = false, hadOld_ = false;
  uint32_t fillMode_ = 0, textColor_ = UINT32_MAX, bkMode_ = UINT32_MAX, textAlign_ = UINT32_MAX;
  std::string bytes_;
  std::vector<int16_t> dx_;
  std::map<uint8_t, iconv_t> iconvs_;
};

void EmbedEmf(TWmfBuilder& w, std::span<const uint8_t> emf) {
  uint16_t checksum = 0;
  for (size_t i = 0; i + 1 < emf.size(); i += 2) checksum = uint16_t(checksum + (emf[i] | emf[i + 1] << 8));
  if (emf.size() & 1) checksum = uint16_t(checksum + emf.back());
  // The negated sum of the 16-bit words, so that words and checksum together give 0: bytes 01 02
  // 03 00 sum to 0x0204 and give 0xFDFC.
  checksum = uint16_t(0 - checksum);
  const uint32_t total = uint32_t(emf.size());
  // Rounded up: 20000 bytes make three pieces of 8192, 8192 and 3616, with 11808, 3616 and 0 bytes
  // remaining after them.
  const uint32_t pieces = (total + kEmbedChunk - 1) / kEmbedChunk;
  for (uint32_t i = 0; i < pieces; ++i) {
    const uint32_t off = i * kEmbedChunk, n = std::min(kEmbedChunk, total - off);
    // Packed because flags follows a 16-bit field at offset 18; natural alignment would insert two
    // bytes and break the layout.
    struct __attribute__((packed)) {
      uint16_t function = 0x000F, byteCount;
      uint32_t identifier = 0x43464D57, type = 1, version = 0x00010000;
      uint16_t checksum;
      uint32_t flags = 0, count, current, remaining, size;
    } head{};
    head.function = 0x000F;
    // Counts what follows the function and byte count fields: 38 - 4 = 34 bytes of head, then the
    // piece.
    head.byteCount = uint16_t(34 + n);
    head.identifier = 0x43464D57;
    head.type = 1;
    head.version = 0x00010000;
    head.checksum = checksum;
    head.count = pieces;
    head.current = n;
    head.remaining = total - off - n;
    head.size = total;
    static_assert(sizeof head == 38);
    const size_t at = w.Record(kMetaEscape, (sizeof head + n + 1) / 2);
    w.Bytes(at, &head, sizeof head);
    std::memcpy(reinterpret_cast<uint8_t*>(w.words.data() + at) + sizeof head, emf.data() + off, n);
  }
}

bool HeaderOf(const std::string& path, TEmrHeader& h) {
  if (path.empty()) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t head[kEmfHeaderExt2Size];
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  // A file shorter than the full extended header is refused, even if it begins like a metafile.
  if (n != sizeof head) return false;
  std::memcpy(&h, head, sizeof h);
  return h.emr.type == emrHeader && h.signature == kEmfSignature;
}

}  // namespace

bool EmfHeaderUsable(const std::string& path) {
  TEmrHeader h;
  return HeaderOf(path, h);
}

// On failure out is left untouched, since only Finish writes to it.
bool EmfToWmfBytes(std::span<const uint8_t> emf, const TWmfOptions& options, std::vector<uint8_t>& out) {
  TEmfReader reader(emf);
  if (!reader.IsEmf()) return false;
  const TEmrHeader& h = reader.Header();
  // A playback of its own that has played no records, used to measure the picture; WalkEmf starts
  // another from the beginning.
  TEmfPlayback probe(reader);
  double frame[4];
  if (!EmfPictureInDevice(probe, h, frame)) return false;
  const double w = frame[2] - frame[0], hgt = frame[3] - frame[1];
  double scale, extX, extY;
  if (options.referencePixels) {
    // The page in pixels of the 96-dpi reference device.
    constexpr double kPerPixel = 2540.0 / 96;  // 0.01 mm per pixel
    // The frame is in 0.01 mm: 2540 units are one inch and give 96 pixels.
    extX = std::trunc((h.frame.right - h.frame.left) / kPerPixel + 0.5);
    extY = std::trunc((h.frame.bottom - h.frame.top) / kPerPixel + 0.5);
    if (!(extX > 0 && extY > 0) || extX > 32767 || extY > 32767) return false;
    // The scale comes from the width alone and is used for both axes, so the drawing keeps its
    // proportions.
    scale = extX / w;
  } else {
    // Shrinks to keep the longer side within 32000 units but never enlarges: 64000 by 16000 is
    // halved to 32000 by 8000.
    scale = std::min(1.0, 32000.0 / std::max(w, hgt));
    extX = std::round(w * scale);
    extY = std::round(hgt * scale);
  }
  TWmfBuilder b;
  if (options.embedEmf) EmbedEmf(b, emf);
  b.Rec(kMetaSetMapMode, {uint16_t(kMmAnisotropic)});
  b.Rec(kMetaSetWindowOrg, {0, 0});
  // The height comes before the width in this record.
  b.Rec(kMetaSetWindowExt, {uint16_t(Clamp16(extY)), uint16_t(Clamp16(extX))});
  b.Rec(kMetaSetBkMode, {1});
  TWmfSink sink(b, frame[0], frame[1], scale);
  if (!WalkEmf(emf, sink)) return false;
  b.Finish(out);
  return true;
}

namespace {

// Writes the page's WMF, naming the cause when it cannot be written (a full
// disk): the converter's last word to whoever started it.
void WriteWmfFile(const std::string& wmfPath, const std::vector<uint8_t>& wmf) {
  // A failure is reported on stderr only; the callers' return values do not show it.
  if (const int err = WriteFileAtomic(wmfPath, wmf.data(), wmf.size()); err != 0)
    std::fprintf(stderr, "\"%s\" could not be written: %s\n", wmfPath.c_str(), ErrorText(err).c_str());
}

}  // namespace

int ConvertEmfToWmf(const std::string& emfPath, const std::string& wmfPath) {
  // A result of 0 leaves the job to the fallback.
  if (emfPath.empty() || wmfPath.empty() || !EmfHeaderUsable(emfPath)) return 0;
  std::vector<uint8_t> emf, wmf;
  // A metafile that cannot be loaded is a failure: the fallback gets it.
  if (!ReadWholeFile(emfPath, emf) || !EmfToWmfBytes(emf, {}, wmf)) return 0;
  // A file that could not be written is no case for the fallback, which
  // would meet the same disk.
  WriteWmfFile(wmfPath, wmf);
  return 1;
}

int ConvertEmfToWmfFallback(const std::string& emfPath, const std::string& wmfPath) {
  TEmrHeader h;
  if (emfPath.empty() || wmfPath.empty() || !HeaderOf(emfPath, h)) return 0;
  constexpr double kPerPixel = 2540.0 / 96;
  // The same rounding as in EmfToWmfBytes, so a frame that comes to no whole pixel is turned away
  // before the file is loaded.
  if (std::trunc((h.frame.right - h.frame.left) / kPerPixel + 0.5) <= 0 ||
      std::trunc((h.frame.bottom - h.frame.top) / kPerPixel + 0.5) <= 0)
    return 0;
  std::vector<uint8_t> emf, wmf;
  if (!ReadWholeFile(emfPath, emf)) return 0;
  TWmfOptions o;
  o.embedEmf = false;
  o.referencePixels = true;
  if (EmfToWmfBytes(emf, o, wmf)) WriteWmfFile(wmfPath, wmf);
  // From here on the answer is 1 even if the conversion failed and no file was written: it says
  // that the metafile was taken on.
  return 1;
}

}  // namespace kv
