/*
 * Appends drawing calls as EMF records to one growing buffer whose first bytes are kept for the
 * header, which can only be filled in once the totals are known. Records with a payload go through
 * Start, and their callers append exactly the bytes promised in the size. Axis-aligned rectangles
 * are held back and shared in one path, which CloseRun writes before another record starts. Pens,
 * brushes and fonts are tracked so that most repeated selections cost nothing, and extents are
 * gathered while drawing. Seal ends the stream, after which drawing calls write nothing and
 * Finish, FinishInto or Save deliver the bytes.
 */
#include "platform/emf/emf_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/file_util.h"

namespace kv {

namespace {

constexpr uint32_t kHeaderSize = kEmfHeaderExt2Size;
constexpr uint32_t kNullBrushObject = kStockObject | kNullBrush, kNullPenObject = kStockObject | kNullPen;
// Two slots for each kind let a new object be created and selected before the one it replaces is
// deleted. The count includes handle 0, so a further slot must raise it.
constexpr uint32_t kHandleCount = 7;  // 0 is the metafile itself; pens 1-2, brushes 3-4, fonts 5-6

// Rounds up to a multiple of four, the alignment EMF records need: 6 gives 9 & ~3 = 8, and 8 stays
// 8.
uint32_t Pad4(uint32_t n) { return (n + 3) & ~3u; }

}  // namespace

// Sizes below 1 are raised to 1 because Seal writes the frame's inclusive right and bottom edges
// as size - 1, which must not go below zero.
TEmfWriter::TEmfWriter(int32_t frameWidth, int32_t frameHeight)
    : frameW_(std::max(frameWidth, 1)), frameH_(std::max(frameHeight, 1)) {
  buf_.reserve(1 << 16);
  buf_.resize(kHeaderSize, 0);  // completed by Finish
  // The header is itself a record and counts in the total.
  records_ = 1;
}

// Writes points only. The caller has already started a record whose size includes 8 bytes for each
// of them.
void TEmfWriter::PutPoints(const TDcPoint* pts, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) Put(TEmfPointL{pts[i].x, pts[i].y});
}

// A bare TEmr has no emr member for Start to fill, so this repeats what Start does: close an open
// run, write, count. A change to one must be made in the other.
void TEmfWriter::Record0(uint32_t type) {
  if (finished_) return;
  if (runOpen_) CloseRun();
  TEmr r;
  r.type = type;
  r.size = sizeof r;
  Put(r);
  ++records_;
}

// Data over 16 MiB is dropped without a sign to the caller. cbData holds the true length while the
// record size holds the padded one: 5 bytes of data take 8, the last three zero.
void TEmfWriter::Comment(std::span<const uint8_t> data) {
  if (finished_ || data.size() > (uint32_t(1) << 24)) return;
  TEmrGdiComment r;
  r.cbData = uint32_t(data.size());
  const uint32_t padded = (r.cbData + 3) & ~uint32_t(3);
  Start(r, emrGdiComment, uint32_t(sizeof r) + padded);
  buf_.append(data.data(), data.size());
  buf_.resize(buf_.size() + (padded - r.cbData), 0);
}

void TEmfWriter::Record1(uint32_t type, uint32_t a) {
  if (finished_) return;
  TEmr1 r;
  r.value = a;
  Start(r, type, sizeof r);
}

void TEmfWriter::Record2(uint32_t type, int32_t a, int32_t b) {
  if (finished_) return;
  TEmr2 r;
  r.x = a;
  r.y = b;
  Start(r, type, sizeof r);
}

// The extents start inverted (minimum at INT32_MAX, maximum at INT32_MIN), so the first point sets
// all four. Seal reads minX_ > maxX_ as nothing drawn.
void TEmfWriter::Include(int32_t x, int32_t y) {
  minX_ = std::min(minX_, x);
  minY_ = std::min(minY_, y);
  maxX_ = std::max(maxX_, x);
  maxY_ = std::max(maxY_, y);
}

// The bounding rectangle of a record's points (inclusive, logical units).
TEmfRectL TEmfWriter::Bounds(const TDcPoint* pts, int n) {
  int32_t l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
  for (int i = 0; i < n; ++i) {
    l = std::min(l, pts[i].x);
    t = std::min(t, pts[i].y);
    r = std::max(r, pts[i].x);
    b = std::max(b, pts[i].y);
  }
  // Without points the inverted start values would reach the record and the extents; a zero
  // rectangle goes there instead.
  if (n == 0) l = t = r = b = 0;
  Include(l, t);
  Include(r, b);
  return {l, t, r, b};
}

// ---- mapping ----------------------------------------------------------------------

void TEmfWriter::SetMapMode(int32_t mode) { Record1(emrSetMapMode, uint32_t(mode)); }

// The extents are kept as well as recorded: Seal scales the header's bounds by them, and Width and
// Height report the window's.
void TEmfWriter::SetWindowExt(int32_t cx, int32_t cy) {
  windowExtX_ = cx;
  windowExtY_ = cy;
  Record2(emrSetWindowExtEx, cx, cy);
}

void TEmfWriter::SetWindowOrg(int32_t x, int32_t y) { Record2(emrSetWindowOrgEx, x, y); }

void TEmfWriter::SetViewportExt(int32_t cx, int32_t cy) {
  viewportExtX_ = cx;
  viewportExtY_ = cy;
  Record2(emrSetViewportExtEx, cx, cy);
}

void TEmfWriter::SetViewportOrg(int32_t x, int32_t y) { Record2(emrSetViewportOrgEx, x, y); }

void TEmfWriter::SetWorldTransform(const TEmfXform& x) {
  if (finished_) return;
  TEmrSetWorldTransform r;
  r.xform = x;
  Start(r, emrSetWorldTransform, sizeof r);
}

void TEmfWriter::ModifyWorldTransform(const TEmfXform& x, uint32_t mode) {
  if (finished_) return;
  TEmrModifyWorldTransform r;
  r.xform = x;
  r.mode = mode;
  Start(r, emrModifyWorldTransform, sizeof r);
}

void TEmfWriter::SaveDc() { Record0(emrSaveDc); }

// A restored state may hold other objects than the ones this writer thinks
// are selected, so the next pen, brush and font are always recorded.
void TEmfWriter::RestoreDc(int32_t relative) {
  // The cast keeps the bit pattern, so -1, the last saved state, is stored as 0xFFFFFFFF.
  Record1(emrRestoreDc, uint32_t(relative));
  penSet_ = false;
  brushSet_ = false;
  // 0 is neither of the modes SetFillRule writes (1 and 2), so the next rule is recorded whatever
  // it is.
  fillMode_ = 0;
}

void TEmfWriter::SetBkMode(bool opaque) { Record1(emrSetBkMode, opaque ? 2 : 1); }

// ---- paths -------------------------------------------------------------------------

void TEmfWriter::BeginPath() { Record0(emrBeginPath); }
void TEmfWriter::EndPath() { Record0(emrEndPath); }
void TEmfWriter::CloseFigure() { Record0(emrCloseFigure); }

// The path records carry the bounds of what was drawn so far.
void TEmfWriter::PathRecord(uint32_t type) {
  if (finished_) return;
  TEmrRect r;
  // While nothing has been drawn the extents still hold their inverted start values, which are
  // written as 0.
  r.box = {minX_ == INT32_MAX ? 0 : minX_, minY_ == INT32_MAX ? 0 : minY_, maxX_ == INT32_MIN ? 0 : maxX_,
           maxY_ == INT32_MIN ? 0 : maxY_};
  Start(r, type, sizeof r);
}

void TEmfWriter::FillPath() { PathRecord(emrFillPath); }
void TEmfWriter::StrokePath() { PathRecord(emrStrokePath); }
void TEmfWriter::StrokeAndFillPath() { PathRecord(emrStrokeAndFillPath); }

void TEmfWriter::SelectClipPath(uint32_t mode) { Record1(emrSelectClipPath, mode); }

// ---- objects -----------------------------------------------------------------------

void TEmfWriter::SelectObject(uint32_t handle) { Record1(emrSelectObject, handle); }

// The last pen created stays alive while the null pen is selected, so a
// fill without outline between two lines costs two selections.
void TEmfWriter::SetPen(const TDcPen& pen) {
  if (finished_) return;
  if (pen.null) {
    // Null is a stock object: it takes no slot and leaves the created pen, and the createdColor_
    // and createdWidth_ that describe it, untouched for a later return.
    if (!penSet_ || !pen_.null) SelectObject(kNullPenObject);
  } else if (createdPen_ && !geometricPen_ && pen.color == createdColor_ && pen.width == createdWidth_) {
    // The wanted pen still exists in penSlot_. It needs selecting only if the null pen is in its
    // place or RestoreDc has made the selection unknown.
    if (!penSet_ || pen_.null) SelectObject(penSlot_);
  } else {
    const uint32_t old = penSlot_;
    // The slots alternate. Starting from 1, a first red pen goes into 2; a null pen and red again
    // cost one selection each; a blue pen then goes into 1, is selected, and 2 is deleted.
    penSlot_ = penSlot_ == 1 ? 2 : 1;
    TEmrCreatePen r;
    r.handle = penSlot_;
    r.pen.style = 0;  // solid; round ends and joins
    r.pen.width.x = std::max(pen.width, 0);
    r.pen.color = pen.color & 0xFFFFFF;
    widestPen_ = std::max<int64_t>(widestPen_, r.pen.width.x);
    Start(r, emrCreatePen, sizeof r);
    // The new pen is selected before the old one is deleted, because GDI objects must not be
    // deleted while they are selected.
    SelectObject(penSlot_);
    if (createdPen_) Record1(emrDeleteObject, old);
    createdPen_ = true;
    geometricPen_ = false;
    // Kept as given, without the mask used in the record, because the reuse test above compares it
    // with an unmasked pen.color.
    createdColor_ = pen.color;
    createdWidth_ = pen.width;
  }
  pen_ = pen;
  penSet_ = true;
}

// Creates a new pen on each call, even for equal settings, in the same pair of slots as SetPen.
void TEmfWriter::SetGeometricPen(const TEmfGeometricPen& pen) {
  if (finished_) return;
  const uint32_t old = penSlot_;
  penSlot_ = penSlot_ == 1 ? 2 : 1;
  // Takes at most 16 dash lengths, the limit of a GDI user style. Of 20 given, the last four are
  // ignored, and the record's size follows the reduced count.
  const uint32_t entries = uint32_t(std::min<size_t>(pen.dashes.size(), 16));
  TEmrExtCreatePen r;
  r.handle = penSlot_;
  // No brush bitmap follows, so both offsets point just past the dash lengths, at the end of the
  // record.
  r.offBmi = r.offBits = sizeof r + 4 * entries;
  r.style = kPsGeometric | pen.cap | pen.join | (entries ? kPsUserStyle : kPsSolid);
  r.width = pen.width;
  widestPen_ = std::max<int64_t>(widestPen_, pen.width);
  r.brushStyle = kBsSolid;
  r.color = pen.color & 0xFFFFFF;
  r.numEntries = entries;
  Start(r, emrExtCreatePen, sizeof r + 4 * entries);
  for (uint32_t i = 0; i < entries; ++i) Put(pen.dashes[i]);
  SelectObject(penSlot_);
  if (createdPen_) Record1(emrDeleteObject, old);
  createdPen_ = true;
  // Makes SetPen's reuse test fail, so that a plain pen of the same colour and width is created
  // rather than taken for this one.
  geometricPen_ = true;
  // A default pen_ with colour and width replaces any null pen remembered before, so that a later
  // SetPen with the null pen is recorded.
  pen_ = TDcPen{};
  pen_.color = pen.color;
  pen_.width = int32_t(pen.width);
  penSet_ = true;
}

void TEmfWriter::SetMiterLimit(float limit) {
  if (finished_) return;
  TEmrSetMiterLimit r;
  r.limit = limit;
  Start(r, emrSetMiterLimit, sizeof r);
}

void TEmfWriter::SetBrush(const TDcBrush& brush) {
  if (finished_) return;
  // A null brush has no colour or pattern that matters, so two null brushes are equal whatever
  // those fields hold.
  if (brushSet_ && brush.style == brush_.style &&
      (brush.style == TDcBrush::Null || (brush.color == brush_.color && brush.pattern == brush_.pattern)))
    return;
  const uint32_t old = brushSlot_;
  // True only if the brush now known to be selected was created in a slot. The null brush is a
  // stock object and has nothing to delete.
  const bool oldCreated = brushSet_ && brush_.style != TDcBrush::Null;
  brushSlot_ = brushSlot_ == 3 ? 4 : 3;
  if (brush.style == TDcBrush::Null) {
    SelectObject(kNullBrushObject);
    // The null brush used no slot, so the flip is undone. Unlike a pen, the previous brush is then
    // deleted, and returning to it creates it anew.
    brushSlot_ = old;
  } else if (brush.style == TDcBrush::Solid) {
    TEmrCreateBrushIndirect r;
    r.handle = brushSlot_;
    r.brush.style = kBsSolid;
    r.brush.color = brush.color & 0xFFFFFF;
    Start(r, emrCreateBrushIndirect, sizeof r);
    SelectObject(brushSlot_);
  } else {
    // A monochrome 8x8 pattern: its clear bits take the text colour and its
    // set bits the background colour, as the device context promises.
    constexpr uint32_t bmiSize = sizeof(TEmfBitmapInfoHeader) + 8, bitsSize = 8 * 4;
    TEmrCreateDibBrush r;
    r.handle = brushSlot_;
    r.usage = kDibRgbColors;
    // The bitmap header with its two colours follows the fixed part, and the bits follow that. The
    // offsets count from the start of the record and must match the order of the Puts below.
    r.offBmi = sizeof r;
    r.cbBmi = bmiSize;
    r.offBits = sizeof r + bmiSize;
    r.cbBits = bitsSize;
    Start(r, emrCreateMonoBrush, sizeof r + bmiSize + bitsSize);
    TEmfBitmapInfoHeader h;
    h.width = 8;
    h.height = 8;
    h.bitCount = 1;
    h.sizeImage = bitsSize;
    h.clrUsed = 2;
    Put(h);
    Put(uint32_t(0x000000));
    Put(uint32_t(0xFFFFFF));
    // Each row is one pattern byte in the low byte of a 32-bit word. On a little-endian machine it
    // is stored first, followed by the three zero bytes that pad a DIB row to four.
    for (int row = 7; row >= 0; --row) Put(uint32_t(brush.pattern[size_t(row)]));  // bottom row first, padded
    SelectObject(brushSlot_);
  }
  if (oldCreated) Record1(emrDeleteObject, old);
  brush_ = brush;
  brushSet_ = true;
}

// Gives back the previous mode so that a caller can restore it. rop_ starts at CopyPen, the
// default of a new device context, so setting that first writes nothing.
TRop2 TEmfWriter::SetRop2(TRop2 rop) {
  const TRop2 old = rop_;
  if (rop != rop_) Record1(emrSetRop2, uint32_t(rop));
  rop_ = rop;
  return old;
}

void TEmfWriter::SetTextColor(uint32_t color) {
  // Kept because StretchBlt hands the text and background colours to the decoder of the source
  // rows.
  textColor_ = color & 0xFFFFFF;
  Record1(emrSetTextColor, textColor_);
}
void TEmfWriter::SetBkColor(uint32_t color) {
  bkColor_ = color & 0xFFFFFF;
  Record1(emrSetBkColor, bkColor_);
}

void TEmfWriter::SetFillRule(TFillRule rule) {
  const int mode = rule == TFillRule::Winding ? 2 : 1;
  if (mode != fillMode_) Record1(emrSetPolyFillMode, uint32_t(mode));
  fillMode_ = mode;
}

// ---- drawing -----------------------------------------------------------------------

void TEmfWriter::MoveTo(int32_t x, int32_t y) {
  // Kept because the records that draw from the current position do not hold their starting point,
  // yet it must count in the extents.
  at_ = {x, y};
  Record2(emrMoveToEx, x, y);
}

// A line's bounds hold its start, the current position, too.
void TEmfWriter::LineTo(int32_t x, int32_t y) {
  if (finished_) return;
  Include(at_.x, at_.y);
  Include(x, y);
  at_ = {x, y};
  Record2(emrLineTo, x, y);
}

// Leaves at_ alone: a GDI polyline neither starts from the current position nor moves it.
void TEmfWriter::Polyline(const TDcPoint* pts, int n) {
  if (finished_ || n < 2) return;
  TEmrPoly r;
  r.bounds = Bounds(pts, n);
  r.count = uint32_t(n);
  Start(r, emrPolyline, sizeof r + 8 * uint32_t(n));
  PutPoints(pts, uint32_t(n));
}

// A record of count points after the fixed part.
void TEmfWriter::PointsRecord(uint32_t type, const TDcPoint* pts, int n) {
  // Does not check finished_ or the count; the callers do that first and include the starting
  // point themselves.
  TEmrPoly r;
  r.bounds = Bounds(pts, n);
  r.count = uint32_t(n);
  Start(r, type, sizeof r + 8 * uint32_t(n));
  PutPoints(pts, uint32_t(n));
}

void TEmfWriter::PolyBezierTo(const TDcPoint* pts, int n) {
  if (finished_ || n < 3) return;
  Include(at_.x, at_.y);
  // Points beyond whole groups of three are dropped. With n = 7, six are written and the position
  // becomes pts[5], the end of the second curve.
  at_ = {pts[n - n % 3 - 1].x, pts[n - n % 3 - 1].y};
  PointsRecord(emrPolyBezierTo, pts, n - n % 3);
}

void TEmfWriter::PolylineTo(const TDcPoint* pts, int n) {
  if (finished_ || n < 1) return;
  Include(at_.x, at_.y);
  at_ = {pts[n - 1].x, pts[n - 1].y};
  PointsRecord(emrPolylineTo, pts, n);
}

namespace {

// The corners of a rectangle whose edges run along the axes, as a shared
// fill holds them in `out` (equal neighbours once, the closing point
// dropped), turned counter-clockwise in logical units (y down: clockwise
// on the page): false for any other figure and for one that encloses
// nothing.
bool AxisRectangle(const TDcPoint* pts, int n, std::vector<TEmfPointL>& out) {
  // Neighbouring duplicates go first and then a repeated closing corner, so a rectangle given with
  // four or five points ends up with the same four corners.
  out.clear();
  for (int i = 0; i < n; ++i)
    if (out.empty() || pts[i].x != out.back().x || pts[i].y != out.back().y)
      out.push_back({pts[i].x, pts[i].y});
  while (out.size() > 1 && out.front().x == out.back().x && out.front().y == out.back().y) out.pop_back();
  if (out.size() != 4) return false;
  // Twice the signed area by the shoelace formula, in 64 bits so that products of large
  // coordinates fit. For (0,0), (0,5), (10,5), (10,0) the terms are 0, -50, -50 and 0; the sum of
  // -100 reverses the list, giving +100.
  int64_t area = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const TEmfPointL& a = out[i];
    const TEmfPointL& b = out[(i + 1) % 4];
    // Edges along the axes, turning one way (a rectangle, not a bow tie).
    if (a.x != b.x && a.y != b.y) return false;
    area += int64_t(a.x) * b.y - int64_t(b.x) * a.y;
  }
  // Four edges along the axes may still fold back on themselves: (0,0), (5,0), (9,0), (5,0) has
  // opposite corners of equal y, and (0,0), (5,0), (5,5), (5,0) has area 0.
  if (out[0].x == out[2].x || out[0].y == out[2].y || area == 0) return false;
  if (area < 0) std::reverse(out.begin(), out.end());
  return true;
}

// Corners of one shared path (four a rectangle): past them the path is
// written and another begins. Readers fill a path of many figures side by
// side in time that grows with the figures a scan line crosses (a row of
// 1000 cells took five times as long in one path as in paths of 64), while
// records cost little from 64 figures up.
constexpr std::size_t kRunPoints = std::size_t(1) << 8;

}  // namespace

// Writes nothing when it accepts a rectangle. The corners wait in runPoints_, with the extents
// already widened, until another record, Mark or a full run makes CloseRun write them.
bool TEmfWriter::FillRectangle(const TDcPoint* pts, int n) {
  if (finished_ || n < 4) return false;
  // A member used as scratch space, so that its storage is reused from one call to the next.
  std::vector<TEmfPointL>& figure = figure_;
  if (!AxisRectangle(pts, n, figure)) return false;
  // The same rectangle again paints nothing new.
  if (runOpen_ &&
      std::equal(figure.begin(), figure.end(), runPoints_.end() - 4,
                 [](const TEmfPointL& a, const TEmfPointL& b) { return a.x == b.x && a.y == b.y; }))
    return true;
  // 64 rectangles fill the 256 corners; the 65th writes them out and starts a new run. The repeat
  // test above looks only at the last rectangle of the open run, corner by corner from the same
  // first corner.
  if (runOpen_ && runPoints_.size() + 4 > kRunPoints) CloseRun();
  if (!runOpen_) {
    runPoints_.clear();
    runOpen_ = true;
  }
  for (const TEmfPointL& q : figure) {
    runPoints_.push_back(q);
    Include(q.x, q.y);
  }
  at_ = figure.back();
  return true;
}

// Waiting rectangles are not in the buffer yet, so they are written first. Otherwise the mark
// would lie before drawing that was done earlier.
std::size_t TEmfWriter::Mark() {
  if (runOpen_) CloseRun();
  return buf_.size();
}

// Compares two stretches of equal length. With previous = 1000, mark = 1300 and the end at 1600,
// bytes 1300 to 1600 must equal 1000 to 1300, and the buffer then shrinks to 1300. An open run
// refuses the drop, so call Mark after drawing the repeat.
bool TEmfWriter::DropRepeat(std::size_t previous, std::size_t mark) {
  if (finished_ || runOpen_ || previous > mark || mark > buf_.size() ||
      buf_.size() - mark != mark - previous || mark == previous)
    return false;
  if (!std::equal(buf_.begin() + std::ptrdiff_t(mark), buf_.end(), buf_.begin() + std::ptrdiff_t(previous)))
    return false;
  // Whole records only: their sizes lead from the mark to the end.
  uint32_t records = 0;
  for (std::size_t at = mark; at < buf_.size(); ++records) {
    uint32_t size = 0;
    // A record's size is its second 32-bit word, after the type. A size below 8 could not hold
    // both words, and a zero would keep this loop from advancing.
    std::memcpy(&size, buf_.data() + at + 4, 4);
    if (size < 8 || size > buf_.size() - at) return false;
    at += size;
  }
  buf_.resize(mark);
  // Seal writes this count into the header, so it must shrink together with the bytes.
  records_ -= records;
  return true;
}

void TEmfWriter::CloseRun() {
  // Cleared before anything is written: Record0 and Start call CloseRun while a run is open, so
  // the records below would otherwise call it again without end.
  runOpen_ = false;
  if (runPoints_.empty()) return;
  // Rectangles turned alike, filled by the winding rule, paint their union.
  if (runPoints_.size() > 4) SetFillRule(TFillRule::Winding);
  // One rectangle fills alike under both rules, so only a longer run sets the rule, and it does so
  // ahead of the path.
  Record0(emrBeginPath);
  // Each rectangle a move, a line of 16-bit points when they fit (else of
  // 32-bit ones) back to its first corner, and a close: the records every
  // reader of paths reads, and a figure that ends where it began, as the
  // path of one rectangle does.
  for (std::size_t begin = 0; begin < runPoints_.size(); begin += 4) {
    const TEmfPointL* c = runPoints_.data() + begin;
    Record2(emrMoveToEx, c[0].x, c[0].y);
    TEmrPoly r;
    // Corners 0 and 2 are opposite, so they alone give the rectangle's bounds.
    r.bounds = {std::min(c[0].x, c[2].x), std::min(c[0].y, c[2].y), std::max(c[0].x, c[2].x),
                std::max(c[0].y, c[2].y)};
    // One coordinate outside the 16-bit range, such as a left edge of -40000, makes all four
    // points of this rectangle 32-bit; others in the run may stay short.
    const bool wide = r.bounds.left < INT16_MIN || r.bounds.right > INT16_MAX || r.bounds.top < INT16_MIN ||
                      r.bounds.bottom > INT16_MAX;
    r.count = 4;
    Start(r, wide ? emrPolylineTo : emrPolylineTo16, uint32_t(sizeof r) + (wide ? 8 : 4) * 4);
    // The move already stands at corner 0, so the line visits corners 1, 2, 3 and then 0 again.
    for (int k = 1; k <= 4; ++k) {
      const TEmfPointL q = c[k % 4];
      if (wide)
        Put(q);
      else
        Put(TEmfPointS{int16_t(q.x), int16_t(q.y)});
    }
    Record0(emrCloseFigure);
    at_ = c[0];
  }
  Record0(emrEndPath);
  // Its box is that of everything drawn so far, which already holds these corners because
  // FillRectangle included them.
  PathRecord(emrFillPath);
  runPoints_.clear();
}

void TEmfWriter::Polygon(const TDcPoint* pts, int n, TFillRule rule) {
  if (finished_ || n < 2) return;
  // Must come before Start, since a mode record written between the fixed part and its points
  // would break the polygon's record.
  SetFillRule(rule);
  TEmrPoly r;
  r.bounds = Bounds(pts, n);
  r.count = uint32_t(n);
  Start(r, emrPolygon, sizeof r + 8 * uint32_t(n));
  PutPoints(pts, uint32_t(n));
}

void TEmfWriter::PolyPolygon(const TDcPoint* pts, const int* counts, int rings, TFillRule rule) {
  if (finished_ || rings <= 0) return;
  uint32_t total = 0;
  // Negative counts are taken as 0 here and again when the counts are written, so that the total,
  // the record size and the points appended agree. The rings lie one after another in pts.
  for (int i = 0; i < rings; ++i) total += uint32_t(std::max(counts[i], 0));
  SetFillRule(rule);
  TEmrPolyPoly r;
  r.bounds = Bounds(pts, int(total));
  r.polys = uint32_t(rings);
  r.count = total;
  Start(r, emrPolyPolygon, sizeof r + 4 * uint32_t(rings) + 8 * total);
  for (int i = 0; i < rings; ++i) Put(uint32_t(std::max(counts[i], 0)));
  PutPoints(pts, total);
}

void TEmfWriter::FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (finished_ || right <= left || bottom <= top) return;
  // A rectangle drawn with the null pen covers [left, right - 1); one more
  // unit on the right and bottom fills [left, right) x [top, bottom).
  const TDcPen saved = pen_;
  const bool hadPen = penSet_;
  TDcPen none;
  none.null = true;
  SetPen(none);
  Include(left, top);
  Include(right, bottom);
  TEmrRect r;
  // For left 10 and right 20 the box ends at 21, and the null pen then covers 10 to 19.
  r.box = {left, top, right + 1, bottom + 1};
  Start(r, emrRectangle, sizeof r);
  if (hadPen) SetPen(saved);
}

void TEmfWriter::SetPixel(int32_t x, int32_t y, uint32_t color) {
  if (finished_) return;
  Include(x, y);
  TEmrSetPixelV r;
  r.pixel = {x, y};
  r.color = color & 0xFFFFFF;
  Start(r, emrSetPixelV, sizeof r);
}

uint32_t TEmfWriter::GetPixel(int32_t, int32_t) const { return 0xFFFFFF; }

void TEmfWriter::SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Intersecting can only shrink the clip, so the old one is removed first; without this,
  // successive rectangles would narrow each other.
  ResetClip();
  if (finished_) return;
  TEmrRect r;
  r.box = {left, top, right, bottom};
  Start(r, emrIntersectClipRect, sizeof r);
}

void TEmfWriter::ResetClip() {
  if (finished_) return;
  TEmrExtSelectClipRgn r;
  r.cbRgnData = 0;  // no region: the whole surface
  r.mode = kRgnCopy;
  Start(r, emrExtSelectClipRgn, sizeof r);
}

// ---- text ----------------------------------------------------------------------------

void TEmfWriter::SelectFont(const TEmfFont& f) {
  if (finished_) return;
  const uint32_t old = fontSlot_;
  fontSlot_ = fontSlot_ == 5 ? 6 : 5;
  TEmrExtCreateFontIndirectW r;
  r.handle = fontSlot_;
  r.font.height = f.height;
  r.font.width = f.width;
  r.font.escapement = f.escapement;
  r.font.orientation = f.orientation;
  r.font.weight = f.weight;
  r.font.italic = uint8_t(f.italic);
  r.font.underline = uint8_t(f.underline);
  r.font.strikeOut = uint8_t(f.strikeOut);
  r.font.charSet = f.charset;
  // Stops at 31 UTF-16 units, as the name field of a LOGFONTW has 32 and the last is needed for
  // the terminating zero.
  for (size_t i = 0; i < 31 && i < f.face.size(); ++i) r.font.faceName[i] = f.face[i];
  Start(r, emrExtCreateFontIndirectW, sizeof r);
  SelectObject(fontSlot_);
  if (fontSet_) Record1(emrDeleteObject, old);
  fontSet_ = true;
}

void TEmfWriter::SetTextAlign(uint32_t align) { Record1(emrSetTextAlign, align); }

void TEmfWriter::ExtTextOutW(int32_t x, int32_t y, std::u16string_view text, const int32_t* dx) {
  if (finished_ || text.empty() || text.size() > 0x3FFFFFF) return;
  const uint32_t n = uint32_t(text.size());
  const uint32_t offString = sizeof(TEmrExtTextOut), stringBytes = Pad4(2 * n);
  // The advances start on a 4-byte boundary after the padded string. Three units take 6 bytes,
  // padded to 8, so the advances begin 8 bytes after the string.
  const uint32_t offDx = offString + stringBytes;
  Include(x, y);
  TEmrExtTextOut r;
  // The extent of the glyphs is not worked out here; only the reference point enters the record's
  // bounds and the header's.
  r.bounds = {x, y, x, y};
  r.graphicsMode = kGmCompatible;  // the scales are unused in that mode
  r.text.reference = {x, y};
  r.text.chars = n;
  r.text.offString = offString;
  r.text.rectangle = {0, 0, -1, -1};
  r.text.offDx = offDx;
  Start(r, emrExtTextOutW, offDx + 4 * n);
  for (char16_t c : text) Put(c);
  buf_.resize(buf_.size() + (stringBytes - 2 * n), 0);
  for (uint32_t i = 0; i < n; ++i) Put(int32_t(dx ? dx[i] : 0));
}

namespace {

// UTF-8 to UTF-16; bad bytes become U+FFFD.
std::u16string Utf16Of(const std::string& s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t c = 0xFFFD;
    // The lead byte gives the length. A stray continuation byte or an impossible lead counts as
    // one byte and becomes U+FFFD below.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the string is read byte by byte, so each byte left over
    // gives its own U+FFFD.
    if (i + size_t(len) > s.size()) len = 1;
    if (len == 1) {
      c = b < 0x80 ? b : 0xFFFD;
    } else {
      // Keeps the payload bits of the lead byte. For C3 A9 the length is 2, the mask 0x1F leaves
      // 3, and 3 << 6 | 0x29 is U+00E9.
      c = b & (0xFF >> (len + 1));
      for (int k = 1; k < len; ++k) c = c << 6 | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
    }
    i += size_t(len);
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

}  // namespace

void TEmfWriter::SetFont(const TDcFont& font) {
  font_ = font;
  fontChosen_ = true;
  // The font is still remembered, but no record is written, and TextOut draws nothing while the
  // height is 0.
  if (font.height == 0) return;
  TEmfFont f;
  f.height = -std::abs(font.height);  // the em height, not the cell height
  f.width = font.width;
  // EMF wants tenths of a degree, so 45.5 becomes 455. Orientation equals escapement because the
  // text records use the compatible graphics mode, which does not let them differ.
  f.escapement = f.orientation = int32_t(std::lround(font.angle * 10));
  f.weight = font.weight;
  f.italic = font.italic;
  f.face = Utf16Of(font.face);
  SelectFont(f);
}

void TEmfWriter::CharAdvances(std::u32string_view text, int* out) {
  if (metrics_) {
    // The font is set on the source before each measurement, so the result does not depend on what
    // that context had selected.
    metrics_->SetFont(font_);
    metrics_->CharAdvances(text, out);
    return;
  }
  // Without a source each character gets the same advance: a height of 20 or -20 gives 12 unless
  // the font has a width.
  const int each = font_.width > 0 ? font_.width : int(std::lround(std::abs(font_.height) * 0.6));
  for (size_t i = 0; i < text.size(); ++i) out[i] = each;
}

void TEmfWriter::TextOut(int32_t x, int32_t y, std::u32string_view text, const int* advances, bool mirrored) {
  if (finished_ || text.empty() || !fontChosen_ || font_.height == 0) return;
  std::vector<int> natural;
  if (!advances) {
    natural.resize(text.size());
    CharAdvances(text, natural.data());
    // The extra spacing is added only to advances measured here; those passed in by the caller are
    // used as they are.
    for (int& a : natural) a += extra_;
    advances = natural.data();
  }
  text16_.clear();
  dx_.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0x10000 && c <= 0x10FFFF) {
      // A character above U+FFFF takes two UTF-16 units, and the record needs an advance for each:
      // the first gets the whole advance, the second 0. U+1F600 becomes D83D DE00.
      c -= 0x10000;
      text16_.push_back(char16_t(0xD800 + (c >> 10)));
      text16_.push_back(char16_t(0xDC00 + (c & 0x3FF)));
      dx_.push_back(advances[i]);
      dx_.push_back(0);
    } else {
      // Lone surrogates and values beyond U+10FFFF have no UTF-16 form, so U+FFFD stands in for
      // them and keeps their advance.
      text16_.push_back(c > 0x10FFFF || (c >= 0xD800 && c < 0xE000) ? u'\uFFFD' : char16_t(c));
      dx_.push_back(advances[i]);
    }
  }
  if (mirrored) {
    // Reflection about the line through (x, y) across the base line.
    const double a = font_.angle * 3.14159265358979323846 / 180;
    const double c2 = std::cos(2 * a), s2 = std::sin(2 * a);
    TEmfXform m;
    // At angle 0, c2 is 1 and s2 is 0, so x' = 2x - px and y' = py: with x = 100 a point at 130
    // lands on 70. The offsets are chosen so that (x, y) itself stays in place at any angle.
    m.m11 = float(-c2);
    m.m12 = float(s2);
    m.m21 = float(s2);
    m.m22 = float(c2);
    m.dx = float(x - (-c2 * x + s2 * y));
    m.dy = float(y - (s2 * x + c2 * y));
    // Saving and restoring confines the reflection to this text. RestoreDc also forgets the pen,
    // brush and fill mode, so the next ones are recorded again.
    SaveDc();
    // Mode 2 multiplies from the left, so the reflection acts on logical coordinates before any
    // world transform already in force.
    ModifyWorldTransform(m, 2);
    ExtTextOutW(x, y, text16_, dx_.data());
    RestoreDc();
    return;
  }
  ExtTextOutW(x, y, text16_, dx_.data());
}

// ---- images --------------------------------------------------------------------------

namespace {

// The colours of a picture of r, g, b bytes in first-seen order, up to 257
// (more than a palette holds).
std::vector<uint32_t> PictureColours(const uint8_t* rgb, std::size_t pixels) {
  std::vector<uint32_t> colours;
  // No 24-bit colour equals this value, so the first pixel is never taken for a repeat. Skipping
  // runs of one colour saves most searches in flat pictures.
  uint32_t last = UINT32_MAX;
  for (std::size_t i = 0; i < pixels && colours.size() <= 256; ++i) {
    // Red is in the high byte, so that the word written on a little-endian machine is already a
    // DIB colour table entry.
    const uint32_t c = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    if (c == last) continue;
    last = c;
    if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
  }
  return colours;
}

}  // namespace

void TEmfWriter::StretchDiBits(int32_t x, int32_t y, int32_t cx, int32_t cy, const uint8_t* rgb,
                               int32_t width, int32_t height, uint32_t rop) {
  if (finished_ || width <= 0 || height <= 0) return;
  // The fewest bits a pixel that keep every colour: a picture of two
  // colours (a scanned or plotted raster) takes one bit, of at most 256
  // eight, through a colour table; others 24.
  const std::vector<uint32_t> colours = PictureColours(rgb, std::size_t(width) * std::size_t(height));
  const int depth = colours.size() <= 2 ? 1 : colours.size() <= 256 ? 8 : 24;
  const uint32_t tableSize = depth == 24 ? 0 : uint32_t(colours.size());
  // DIB rows are padded to four bytes: 10 pixels of one bit take 4 bytes, and 5 pixels of 24 bits
  // take 15, padded to 16.
  const uint64_t rowBytes = (uint64_t(width) * uint64_t(depth) + 31) / 32 * 4;
  const uint64_t bits = rowBytes * uint64_t(height);
  // The sizes are worked out in 64 bits, so this test sees the true total before it is narrowed to
  // the record's 32-bit fields. A larger picture is dropped whole.
  if (bits > 0x7FFFFFFF) return;
  const uint32_t offBmi = sizeof(TEmrStretchDiBits), bmiSize = sizeof(TEmfBitmapInfoHeader) + 4 * tableSize;
  const uint32_t offBits = offBmi + bmiSize;
  Include(x, y);
  Include(x + cx, y + cy);
  TEmrStretchDiBits r;
  r.bounds = {x, y, x + cx - 1, y + cy - 1};
  r.xDest = x;
  r.yDest = y;
  r.cxSrc = width;
  r.cySrc = height;
  r.offBmiSrc = offBmi;
  r.cbBmiSrc = bmiSize;
  r.offBitsSrc = offBits;
  r.cbBitsSrc = uint32_t(bits);
  r.usageSrc = kDibRgbColors;
  r.rop = rop;
  r.cxDest = cx;
  r.cyDest = cy;
  Start(r, emrStretchDiBits, offBits + uint32_t(bits));
  TEmfBitmapInfoHeader h;
  h.width = width;
  h.height = height;  // bottom-up rows
  h.bitCount = uint16_t(depth);
  h.sizeImage = uint32_t(bits);
  h.clrUsed = tableSize;
  Put(h);
  for (uint32_t i = 0; i < tableSize; ++i) Put(colours[i] & 0xFFFFFF);  // blue, green, red, 0
  const size_t start = buf_.size();
  // The zero fill matters: one-bit rows only ever set bits, and row padding is never written. Row
  // pointers are taken after this, as resizing may move the buffer.
  buf_.resize(start + size_t(bits), 0);
  uint32_t lastColour = UINT32_MAX;
  uint8_t lastIndex = 0;
  for (int32_t row = 0; row < height; ++row) {
    // A positive DIB height means the bottom row is stored first, so stored row 0 comes from the
    // last source row.
    const uint8_t* src = rgb + size_t(height - 1 - row) * size_t(width) * 3;
    uint8_t* dst = buf_.data() + start + size_t(row) * rowBytes;
    for (int32_t i = 0; i < width; ++i) {
      if (depth == 24) {
        dst[3 * i] = src[3 * i + 2];
        dst[3 * i + 1] = src[3 * i + 1];
        dst[3 * i + 2] = src[3 * i];
        continue;
      }
      const uint32_t c = uint32_t(src[3 * i]) << 16 | uint32_t(src[3 * i + 1]) << 8 | src[3 * i + 2];
      // Neighbouring pixels are often equal, so the table is searched only when the colour
      // changes. The search succeeds because the table holds every colour of the picture at these
      // depths.
      if (c != lastColour) {
        lastColour = c;
        lastIndex = uint8_t(std::find(colours.begin(), colours.end(), c) - colours.begin());
      }
      if (depth == 8)
        dst[i] = lastIndex;
      else if (lastIndex)
        dst[i / 8] |= uint8_t(0x80 >> (i % 8));
    }
  }
}

void TEmfWriter::StretchBlt(int32_t x, int32_t y, int32_t cx, int32_t cy, const TBlitSource& src,
                            uint32_t rop, TStretchMode) {
  if (finished_ || cx == 0 || cy == 0 || src.width <= 0 || src.height <= 0 || !src.pixels) return;
  const uint64_t bytes = uint64_t(src.width) * 3 * uint64_t(src.height);
  if (bytes > 0x7FFFFFFF) return;
  TBlitState st;
  st.textColor = textColor_;
  st.bkColor = bkColor_;
  std::vector<uint8_t> rgb;
  try {
    rgb.resize(std::size_t(bytes));
  } catch (const std::bad_alloc&) {
    return;
  }
  const std::size_t rowBytes = std::size_t(src.width) * 3;
  for (int32_t r = 0; r < src.height; ++r) {
    // A negative height turns the rows over while decoding, and a negative width swaps the pixels
    // in each row below, so StretchDiBits gets only positive extents.
    uint8_t* row = rgb.data() + std::size_t(cy < 0 ? src.height - 1 - r : r) * rowBytes;
    DecodeBlitRowRgb(src, st, r, row);
    if (cx < 0)
      for (int32_t a = 0, b = src.width - 1; a < b; ++a, --b)
        std::swap_ranges(row + 3 * a, row + 3 * a + 3, row + 3 * b);
  }
  // A negative extent runs back from x and includes it: x = 100 with cx = -10 covers 91 to 100, so
  // the left edge is 100 - 10 + 1 = 91.
  const int32_t left = cx < 0 ? x + cx + 1 : x, top = cy < 0 ? y + cy + 1 : y;
  StretchDiBits(left, top, cx < 0 ? -cx : cx, cy < 0 ? -cy : cy, rgb.data(), src.width, src.height, rop);
}

// ---- end -----------------------------------------------------------------------------

void TEmfWriter::Seal() {
  if (finished_) return;
  TEmrEof eof;
  // Start also writes any rectangles still waiting, so this must come before finished_ is set,
  // which would suppress their records.
  Start(eof, emrEof, sizeof eof + 4);
  // The end record repeats its own size as its last word, so that a reader can find its start from
  // the end of the file.
  Put(uint32_t(sizeof eof + 4));  // nSizeLast
  finished_ = true;
  // Bounds in reference-device pixels, from the logical extents drawn:
  // outward to whole pixels and by half the widest pen (one pixel at
  // least), so that readers sizing the picture by them keep the strokes at
  // its edges.
  int32_t bl = 0, bt = 0, br = 0, bb = 0;
  if (minX_ <= maxX_) {
    // An extent that is 0, as the viewport's is until it is set, gives a scale of 1. A viewport of
    // 500 over a window of 1000 gives 0.5.
    const double sx = viewportExtX_ && windowExtX_ ? double(viewportExtX_) / windowExtX_ : 1.0;
    const double sy = viewportExtY_ && windowExtY_ ? double(viewportExtY_) / windowExtY_ : 1.0;
    auto pixels = [](double v) { return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX))); };
    auto edges = [&](int32_t lo, int32_t hi, double scale, int32_t& a, int32_t& b) {
      // With scale 0.5 and a widest pen of 10, half is 2.5, so extents 10 to 101 become 5 - 2.5
      // and 50.5 + 2.5, rounded outward to 2 and 53. Without any pen nothing is added. A negative
      // scale swaps the ends, hence the min and max below.
      const double half = widestPen_ < 0 ? 0.0 : std::max(double(widestPen_) * std::abs(scale), 1.0) / 2;
      const double p = lo * scale, q = hi * scale;
      a = pixels(std::floor(std::min(p, q) - half));
      b = pixels(std::ceil(std::max(p, q) + half));
    };
    edges(minX_, maxX_, sx, bl, br);
    edges(minY_, maxY_, sy, bt, bb);
  }
  TEmrHeader h;
  h.emr = {emrHeader, kHeaderSize};
  h.bounds = {bl, bt, br, bb};
  h.frame = {0, 0, frameW_ - 1, frameH_ - 1};
  // Taken after the end record, so the size covers the whole file, header included.
  h.bytes = uint32_t(buf_.size());
  h.records = records_;
  h.handles = kHandleCount;
  h.device = {kEmfRefWidthPx, kEmfRefHeightPx};
  // The added 0.5 rounds to the nearest whole number: 1920 pixels at 96 dpi are 508 mm, and 1080
  // are 285.75, stored as 286.
  h.millimeters = {int32_t(kEmfRefWidthPx * 25.4 / kEmfRefDpi + 0.5),
                   int32_t(kEmfRefHeightPx * 25.4 / kEmfRefDpi + 0.5)};
  TEmrHeaderExt2 ext2;
  ext2.micrometers = {int32_t(kEmfRefWidthPx * 25400.0 / kEmfRefDpi + 0.5),
                      int32_t(kEmfRefHeightPx * 25400.0 / kEmfRefDpi + 0.5)};
  // The header's place was kept at the start.
  std::memcpy(buf_.data(), &h, sizeof h);
  // The first extension describes a pixel format and OpenGL records; all zero means there are
  // none.
  std::memset(buf_.data() + kEmfHeaderBaseSize, 0, sizeof(TEmrHeaderExt1));
  std::memcpy(buf_.data() + kEmfHeaderExt1Size, &ext2, sizeof ext2);
}

// The first call copies the bytes into a vector and frees the buffer; later calls return the same
// vector. FinishInto empties it, so the reference should not be relied on after that.
const std::vector<uint8_t>& TEmfWriter::Finish() {
  Seal();
  if (!handedOver_) {
    finishedBytes_.assign(buf_.begin(), buf_.end());
    buf_.release();
    handedOver_ = true;
  }
  return finishedBytes_;
}

void TEmfWriter::FinishInto(TByteBuffer& out) {
  Seal();
  out.clear();
  if (handedOver_) {
    out.append(finishedBytes_.data(), finishedBytes_.size());
  } else {
    // out was cleared first, so the swap leaves the writer only out's old storage, which is then
    // released.
    out.swap(buf_);
    buf_.release();
    handedOver_ = true;
  }
  finishedBytes_ = {};
}

int TEmfWriter::Save(const std::string& path) {
  Seal();
  // The bytes are in finishedBytes_ after Finish and in buf_ before it, so Save works on either
  // side of that call and hands nothing over itself.
  if (handedOver_) return WriteFileAtomic(path, finishedBytes_.data(), finishedBytes_.size());
  return WriteFileAtomic(path, buf_.data(), buf_.size());
}

}  // namespace kv
