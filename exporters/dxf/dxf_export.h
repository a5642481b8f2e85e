// The AC1015 DXF export: the content of one file per page, written through
// DL_Dxf and DL_WriterA. Pens become layers named by their number, HP-GL
// line types become LTYPE rows, drawn strokes become LWPOLYLINEs (arcs as
// bulges), labels TEXT, fills HATCH and raster blocks IMAGE entities with a
// PNG beside the output.
//
// The drawing is in plotter units of 0.025 mm; the file is in millimetres
// ($INSUNITS 4). Entity coordinates are multiplied by RenderExportScale;
// the limits, image placement and hatch spacing are not.
//
// One TDxfExport is one export at a time; the renderer fills `env` with its
// output state before the calls. Plain C++.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exporters/dxf/dl_attributes.h"
#include "exporters/dxf/dl_dxf.h"
#include "exporters/dxf/dl_writer_a.h"
#include "model/label_state.h"
#include "model/plotter_units.h"

namespace kv {

// The pen line-type pattern table: per type 0..8 a total and 20 elements.
using TDxfPatternTable = std::array<std::array<uint8_t, 21>, 9>;

// The by-layer pen width marker.
inline constexpr double kDxfByLayerWidth = -999.9;

// What the writer reads of the pen tables, the settings and the renderer's
// output state. The tables are borrowed (256 entries each) and must live
// as long as the export.
struct TDxfEnv {
  const uint32_t* PenColors = nullptr;       // the page's current colours
  const uint32_t* PenTableColors = nullptr;  // the pen table
  const uint16_t* PenWidths = nullptr;       // hundredths of a millimetre
  const uint8_t* PenUsed = nullptr;          // non-zero: the pen draws
  // The comment layer's pens (nullptr: none).
  bool CommentsVisible = false;
  const uint8_t* CommentPenUsed = nullptr;
  bool BlackPenOutput = false;
  uint8_t BackgroundPen = 0;
  // The output's colour swap: a pen of the background's colour (the back
  // pen's or the paper's) is drawn in the foreground colour, which DXF
  // readers give colour index 7 (black on white, white on black).
  bool SwapSameAsBack = false;
  std::array<uint32_t, 2> BackColours{0xFFFFFF, 0xFFFFFF};
  bool UseUserLineTypeLengths = false;
  std::array<int32_t, 9> UserPatternLengths{};  // plotter units, by type
  TDxfPatternTable Patterns{};
  int32_t P1x = 0, P1y = 0, P2x = 0, P2y = 0;

  double RenderExportScale = 1;
  double OutputScale = 1;
  double DeviceUnitsPerMm = kPlotterUnitsPerMm;
  double OutputFitFactor = 1;  // millimetres per device unit of the view
  bool ViewMirrored = false;
  int CurrentPen = 1;
  int CurrentLineType = 255;  // 255: solid
  int32_t CurrentPatternLength = 0;
  bool LineTypeActive = false;  // a line type other than solid is drawn
  double CurrentPenWidth = 14;  // plotter units, or kDxfByLayerWidth
};

// A bitmap handed to WriteDxfImage: its size and its rows top-down as RGB
// bytes (3 x width). Row returns false when the row cannot be made.
struct TDxfBitmap {
  int32_t width = 0, height = 0;
  int bitsPerPixel = 24;
  std::function<bool(int32_t row, uint8_t* rgb)> Row;
};

// Helpers.
// RGB (red in the low byte) to the colour index 1..255 of the export's
// palette (entry 7 black).
int32_t NearestDxfColor(uint32_t rgb);
// Hundredths of a millimetre to a table lineweight.
int32_t DxfLineWeight(int32_t hundredths);
// The name of the entity line type of an HP-GL line type.
std::string_view DxfLineTypeName(int lineType);

// Steps 1-5 of an arc: its ends and middle in output millimetres, whether
// it is drawn in two parts, the first part's bulge and the last one's.
struct TDxfArcSteps {
  double p1x = 0, p1y = 0, p2x = 0, p2y = 0, mx = 0, my = 0, b1 = 0, b = 0;
  bool big = false;
};

class TDxfExport {
 public:
  TDxfExport();
  ~TDxfExport();

  TDxfEnv env;
  // Reports of the writer ("<path> : Can not create file !", image
  // failures); the caller routes them to the user.
  std::function<void(const std::string&)> Report;

  // Opens `path` and writes everything up to the ENTITIES section. The
  // window is in plotter units; language 0..4. False when the file cannot
  // be created (reported; nothing is written).
  bool BeginDxfFile(const std::string& path, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int language);
  bool IsOpen() const { return w_ != nullptr; }
  // Writes the rest and closes the file: 0, or the errno of a failed
  // write (reported with the path; the output's name keeps no partial
  // file). Nothing when no file is open.
  int EndDxfFile();

  // Points of the device (state 2 draw, 3 move; millimetres about the
  // middle of the output).
  void PlotDxfLine(int state, double x, double y);
  void PlotDxfPolyline(int state, double x, double y);
  // World points (plotter units) through the view's scale and offsets.
  void WriteDxfCircle(double cx, double cy, double r, double scale, double offX, double offY);
  void WriteDxfArc(bool scaled, double fx, double fy, double cx, double cy, double r, double a1, double a2,
                   double scale, double offX, double offY);
  // A label line: position in output millimetres; method 1 single-byte
  // stroke text, 4 stroke text of a double-byte charset.
  void WriteDxfText(int pen, const txtdatatyp& label, uint8_t charset, int method);

  void BeginDxfHatch(int pen, int fillKind, int loops);
  void BeginDxfHatchLoop(bool outer, int edges);
  void WriteDxfHatchLineEdge(double x1, double y1, double x2, double y2, double scale, double offX,
                             double offY);
  void WriteDxfHatchArcEdge(bool ccw, double cx, double cy, double r, double a1, double a2, double scale,
                            double offX, double offY);
  void EndDxfHatchLoop();
  void EndDxfHatch(int32_t spacing, int fillKind, double angle);

  // A PNG beside the output, an IMAGE entity and later its IMAGEDEF. The
  // rectangle is in plotter units.
  void WriteDxfImage(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TDxfBitmap& bitmap);

  // The pending polyline goes out.
  void FlushDxfPolyline();

  // World point to output millimetres.
  void MapToDxfOutput(double x, double y, double scale, double offX, double offY, double& X, double& Y) const;
  TDxfArcSteps ArcSteps(bool scaled, double fx, double fy, double cx, double cy, double r, double a1,
                        double a2, double scale, double offX, double offY) const;
  // The file name of image n of the output.
  static std::string ImageFileName(const std::string& output, int n);
  // The elements and length (mm) of line type `type` with pattern length
  // `length` (plotter units).
  DL_LineTypeRow ComputeDashPattern(std::string_view name, std::string_view description, int type,
                                    double length) const;

  // The device point last written (plotter units).
  int32_t LastX = INT32_MAX, LastY = INT32_MAX;
  int32_t DeviceOriginX = 0, DeviceOriginY = 0;

 private:
  enum TEntityKind { ekLine, ekPolyline, ekText, ekHatch, ekImage };
  void SetDxfAttributes(TEntityKind kind, int pen);
  // The colour index of a pen colour as the output shows it.
  int32_t OutputColour(uint32_t rgb) const;
  void StartDxfPolyline();
  void EndPolylineOnChange();
  double PolylineWidth() const;
  void AppendDxfVertex(double x, double y, double bulge);
  void DevicePoint(double x, double y, int32_t& X, int32_t& Y) const;
  void Tables(int language);
  double PatternLength(int type) const;

  DL_Dxf dxf_;
  std::unique_ptr<DL_WriterA> w_;
  DL_Attributes attr_;
  std::string path_;
  int polylineState_ = 0;
  std::vector<std::array<double, 3>> vertices_;
  double polylineWidth_ = 0;
  int imageCount_ = 0;
  std::vector<std::unique_ptr<DL_ImageData>> images_;
  int32_t l0_ = 0;
  double l0mm_ = 0;
  DL_HatchData hatch_;
};

}  // namespace kv
