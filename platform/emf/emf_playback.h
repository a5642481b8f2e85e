// TEmfPlayback: the playback context of an enhanced metafile. Records are
// played into tracked state the way a device context would play them, so
// that the importers can ask what the platform's context would answer:
// the selected objects, the mapping, the world transform, the attributes,
// the current position and the path, in logical (world) units.
//
// Contract:
// - Plain C++ without Qt; one playback per metafile page. The reader's
//   bytes must outlive the playback (objects point into them).
// - Device space is the header's reference device in pixels, scaled up to
//   600 dots per inch where the reference device is coarser, so that device
//   values are never coarser than a printer's. Device values are rounded
//   halves to even and clamped to +-2^30.
// - A record that would break the state changes nothing: a singular world
//   transform, a restore to a level that does not exist, an object index
//   outside the handle table, extents of 0.
// - The object table is as large as the header's handle count and grows
//   only as objects are created in it.
// - Text records add nothing to a path. WIDENPATH makes the path the
//   outline of the selected pen as closed pieces that the winding rule
//   fills (a rectangle per segment, joins and caps as the pen's style
//   asks); its points differ from the platform's, its area does not.
// - The clip: a region in device units (TEmfRegion) built once per clip
//   record, the meta region beside it, both saved by SAVEDC; no clip
//   region at all shows everything. Region data of EXTSELECTCLIPRGN is in
//   reference device pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/emf/emf_reader.h"
#include "platform/emf/emf_region.h"
#include "platform/font_metrics_provider.h"

namespace kv {

// A 2-D affine transform applied to row vectors: (x, y) becomes
// (x m11 + y m21 + dx, x m12 + y m22 + dy).
struct TEmfMatrix {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  TEmfPointD Apply(double x, double y) const { return {x * m11 + y * m21 + dx, x * m12 + y * m22 + dy}; }
  double Determinant() const { return m11 * m22 - m12 * m21; }
  // this first, then b
  TEmfMatrix Then(const TEmfMatrix& b) const;
  bool Invert(TEmfMatrix& out) const;
  static TEmfMatrix Of(const TEmfXform& x) { return {x.m11, x.m12, x.m21, x.m22, x.dx, x.dy}; }
};

enum class TEmfObjectKind : uint8_t { None, Pen, ExtPen, Brush, Font, Palette };

// One GDI object as created (or a stock object: stock holds its index with
// the high bit set).
struct TEmfObject {
  TEmfObjectKind kind = TEmfObjectKind::None;
  uint32_t stock = 0;
  // pens and extended pens
  uint32_t penStyle = 0;
  int32_t penWidth = 0;
  uint32_t color = 0;  // pen or brush colour (COLORREF)
  TEmfU32Array styleEntries;
  // brushes (and the brush of an extended pen)
  uint32_t brushStyle = 0, hatch = 0, usage = 0;
  TEmfDib pattern;  // mono and DIB pattern brushes, extended pens with a pattern
  // fonts
  TEmfLogFontW font;
  // palettes
  TEmfU32Array paletteEntries;
};

// Everything SAVEDC saves.
struct TEmfDcState {
  // Playback runs in the advanced graphics mode (world transforms apply);
  // no record changes it, text records name their own.
  uint32_t graphicsMode = kGmAdvanced;
  int32_t mapMode = kMmText;
  TEmfPointL windowOrg, viewportOrg;
  TEmfSizeL windowExt{1, 1}, viewportExt{1, 1};
  TEmfMatrix world;
  uint32_t textAlign = 0, textColor = 0x000000, bkColor = 0xFFFFFF;
  uint32_t bkMode = 2;  // opaque
  uint32_t polyFillMode = 1, rop2 = 13, stretchBltMode = 1, mapperFlags = 0;
  uint32_t arcDirection = 1;  // counter-clockwise
  double miterLimit = 10.0;
  TEmfPointL current;  // logical
  TEmfPointL brushOrg;
  TEmfObject pen, brush, font, palette;
  // the clip (nullptr: none), the meta region and what both leave visible
  std::shared_ptr<const TEmfRegion> clip, meta, visible;
};

// Rounds halves to even and clamps to +-2^30 (TEmfPlayback::kDeviceLimit).
int32_t EmfDeviceRound(double v);

class TEmfPlayback {
 public:
  static constexpr int32_t kDeviceLimit = 1 << 30;
  static constexpr double kMinDeviceDpi = 600.0;
  static constexpr std::size_t kMaxSaveDepth = 16384;

  // Takes the reference device and the handle count from the header.
  explicit TEmfPlayback(const TEmfReader& reader);
  explicit TEmfPlayback(const TEmrHeader& header);

  // Plays one record; false when it was not played (a type that is no
  // record type, a record too short for its fields, or values refused),
  // which changes nothing.
  bool Play(const TEmfRecordView& r);

  const TEmfDcState& State() const { return dc_; }
  // Puts b in as the selected brush and gives back the one it replaced (a
  // region record's own brush, in force while its region is drawn).
  TEmfObject SwapBrush(TEmfObject b) {
    std::swap(b, dc_.brush);
    return b;
  }
  std::size_t SaveDepth() const { return saved_.size(); }
  const TEmfMatrix& WorldTransform() const { return dc_.world; }
  // The created object at index (nullptr for none or outside the table).
  const TEmfObject* Object(uint32_t index) const;
  uint32_t HandleCount() const { return handles_; }
  static TEmfObject StockObject(uint32_t index);

  // Logical (world) units to device units and back.
  TEmfPointD LogicalToDevice(double x, double y) const;
  TEmfPointD DeviceToLogical(double x, double y) const;
  TEmfPointL LpToDp(TEmfPointL p) const;
  TEmfPointL DpToLp(TEmfPointL p) const;
  // Device units per reference pixel (1 at 600 dpi and finer).
  double DeviceScaleX() const { return scaleX_; }
  double DeviceScaleY() const { return scaleY_; }

  // The path: open between BEGINPATH and ENDPATH; GetPath answers once it
  // is closed (after ENDPATH) with logical points and their types (6 move,
  // 2 line, 4 Bezier, bit 0 closing the figure).
  bool InPath() const { return inPath_; }
  bool GetPath(std::vector<TEmfPointL>& points, std::vector<uint8_t>& types) const;
  // The same in device units.
  const std::vector<TEmfPointL>& DevicePath() const { return pathPts_; }
  const std::vector<uint8_t>& DevicePathTypes() const { return pathTypes_; }

  // ---- the clip: queries in logical (world) units -----------------------
  // The region that clip and meta region leave visible; nullptr without
  // either (everything is visible).
  const TEmfRegion* ClipRegion() const { return dc_.visible.get(); }
  bool PtVisible(int32_t x, int32_t y) const;
  // PtVisible for a run of points while the state stays as it is (a walk
  // along a segment): the mapping is taken once, not for every point.
  class TPointVisibility {
   public:
    bool operator()(int32_t x, int32_t y) const {
      if (!region_) return true;
      const TEmfPointD d = mapping_.Apply(x, y);
      return region_->Contains(EmfDeviceRound(d.x), EmfDeviceRound(d.y));
    }

   private:
    friend class TEmfPlayback;
    const TEmfRegion* region_ = nullptr;
    TEmfMatrix mapping_;
  };
  TPointVisibility PointVisibility() const;
  // Whether any part of the rectangle (right and bottom exclusive) is
  // visible; the box of its four mapped corners is tested, at least one
  // device unit wide and high.
  bool RectVisible(const TEmfRectL& r) const;
  // The box of the clip region in logical units (false without a clip).
  bool ClipBox(TEmfRectL& box) const;
  std::size_t ClipRectCount() const { return dc_.visible ? dc_.visible->RectCount() : 0; }

  // ---- text: the selected font realised by a font metrics provider ------
  // Without a provider no font is realised (no text metrics).
  void SetFontMetrics(TFontMetricsProvider* fonts) {
    fonts_ = fonts;
    realizedOk_ = false;
    realizedFor_.reset();
  }
  TFontMetricsProvider* FontMetrics() const { return fonts_; }
  // The selected font realised: metrics in logical units, the face name,
  // ABC widths; nullptr when there is no provider or no face draws it.
  const TRealizedFont* SelectedFont();
  // The selected font as a logical font (the face up to its first zero).
  TLogicalFont SelectedLogicalFont() const;

 private:
  void Init(const TEmrHeader& header);
  TEmfMatrix PageToDevice() const;
  TEmfMatrix LogicalToDeviceMatrix() const;
  void SetMapMode(int32_t mode);
  void FixIsotropic();
  bool SetTransform(const TEmfMatrix& m);
  bool CreateObject(uint32_t index, const TEmfObject& o);
  void SelectObject(uint32_t index);
  void RestoreDc(int32_t level);

  // Path building, points in logical units.
  bool Recording() const { return inPath_; }
  void PathMove(TEmfPointD p);
  void PathLine(TEmfPointD p);
  void PathBezier(TEmfPointD a, TEmfPointD b, TEmfPointD c);
  void PathClose();
  void StartFigureAtCurrent();
  void PolyRecord(const TEmfRecordView& r);
  void PolyPolyRecord(const TEmfRecordView& r);
  void PolyDrawRecord(const TEmfRecordView& r);
  void RectangleRecord(const TEmfRectL& box);
  void RoundRectRecord(const TEmfRectL& box, TEmfSizeL corner);
  // An elliptical arc of the box from angle a through sweep (radians,
  // positive counter-clockwise as the device shows it), as Beziers; the
  // first point is added as a move or a line by the caller.
  void ArcBeziers(double cx, double cy, double rx, double ry, double a, double sweep);
  TEmfPointD ArcPoint(double cx, double cy, double rx, double ry, double a) const;
  void ArcRecord(uint32_t type, const TEmrArc& arc);
  bool ParameterGrows() const;
  void FlattenPath();
  void WidenPath();
  void Flattened(std::vector<TEmfPointL>& pts, std::vector<uint8_t>& types) const;
  // The path as closed polygons in device units, curves flattened.
  void PathPolygons(std::vector<TEmfPointD>& points, std::vector<uint32_t>& figures) const;
  // clip := clip (or the whole device without one) mode r; nullptr r with
  // kRgnCopy removes the clip.
  void CombineClip(const TEmfRegion* r, uint32_t mode);
  void UpdateVisible();
  bool ClipRecord(const TEmfRecordView& r);
  // The record groups of Play: what the record did (played or refused), or
  // nothing when it is not of the group.
  std::optional<bool> PlayMapping(const TEmfRecordView& r);
  std::optional<bool> PlayAttribute(const TEmfRecordView& r);
  std::optional<bool> PlayObject(const TEmfRecordView& r);
  std::optional<bool> PlayDrawing(const TEmfRecordView& r);
  std::optional<bool> PlayPath(const TEmfRecordView& r);

  uint32_t handles_ = 0;
  double scaleX_ = 1, scaleY_ = 1;
  TEmfSizeL refDevice_{1, 1}, refMm_{1, 1};
  TEmfDcState dc_;
  std::vector<TEmfDcState> saved_;
  std::vector<TEmfObject> objects_;
  bool inPath_ = false, pathClosed_ = false, newFigure_ = true;
  // The logical-to-device matrix last made and what it was made of (the
  // points of a record, and of the records between two mapping changes,
  // share it); compared byte for byte, so a reused matrix is exactly the
  // one that would be made again.
  struct TMappingKey {
    TEmfMatrix world;
    TEmfPointL windowOrg, viewportOrg;
    TEmfSizeL windowExt, viewportExt;
    double scaleX = 0, scaleY = 0;
  };
  mutable TMappingKey mappingKey_;
  mutable TEmfMatrix mapping_;
  mutable bool mappingMade_ = false;
  std::vector<TEmfPointL> pathPts_;
  std::vector<uint8_t> pathTypes_;
  // the font realised last and the logical font it was realised for
  TFontMetricsProvider* fonts_ = nullptr;
  std::unique_ptr<TLogicalFont> realizedFor_;
  TRealizedFont realized_;
  bool realizedOk_ = false;
};

}  // namespace kv
