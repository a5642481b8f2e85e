// The SXF writer: the pages of a drawing become one SXF file, written
// through the SXF library and libquillet.so (the binding of
// formats/sxf_binding.h). The device layer renders every page twice:
// in the collection pass the primitives only register colours, widths,
// line patterns, fonts and fill areas; then the tables, fill areas, raster
// figures, the sheet, the attributes, fill styles and raster placements are
// written; in the writing pass the primitives become the sheet's features.
//
// Every write of the library is checked: the first refused call ends the
// export (later calls do nothing) and EndSxfFile reports it with the
// output's name, the call and the library's message; the library then
// writes nothing at close. One TSxfWriter is one export.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/label_state.h"
#include "model/plotter_units.h"

namespace sxf {
class SxfSession;
struct FeatureHead;
}  // namespace sxf

namespace kv {

class TPolygonStore;
struct TFloatPoint;
struct TPolygonHeader;
struct TRasterImage;

// The definition table of one export.
struct SXFDefTableTyp {
  // Per page 1..256: 0 not exported, else the page's number among the
  // exported pages, which is its layer code.
  std::array<int16_t, 256> SheetNumbers{};
  uint16_t ColourCount = 0;
  std::array<uint16_t, 256> ColourCodes{};
  std::array<int32_t, 256> Colours{};  // 0x00BBGGRR, in order of entry
  uint8_t LineKindCount = 0;
  std::array<uint8_t, 16> LineKindCodes{};
  // Dash and gap lengths in plotter units; all zero = solid.
  std::array<std::array<int32_t, 10>, 16> LineKindPitches{};
  // Per width class 1..9: 1 used (collection pass), then the table code.
  std::array<uint8_t, 9> WidthCodes{};
  uint8_t FontCount = 0;
  std::array<uint8_t, 10> FontCodes{};
  std::array<std::string, 10> FontNames;  // code page 932
};

// The width class 1..9 of a pen width in mm.
int SxfWidthClass(double mm);
// The width written for a class 1..9, mm.
double SxfClassWidth(int widthClass);
// The sheet of an output area in plotter units: paper 0..4 (A0..A4) or 9,
// orientation 1 landscape, 0 portrait, and its size in mm.
struct TSxfSheet {
  int paper = 9, orientation = 1, x = 0, y = 0;
};
TSxfSheet SxfSheetOf(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// A label's text as the TEXT record holds it: at most 256 bytes, never
// ending inside a Shift-JIS pair.
std::string SxfRecordText(const std::string& text);

// What the device layer tells the writer before each call.
struct TSxfWriterEnv {
  double OutputFitFactor = kMmPerPlotterUnit;    // A: millimetres per device unit
  double DeviceUnitsPerMm = kPlotterUnitsPerMm;  // B
  // Half the output area's width and height (plotter units).
  double DeviceOriginX = 0, DeviceOriginY = 0;
  double RenderExportScale = 1;  // C
  bool ViewMirrored = false;
  int QuarterTurnMode = 1;     // the view's quarter-turn mode 1..4
  double MinimumArcAngle = 0;  // degrees
  double CurrentPenWidth = 0;  // plotter units
  uint32_t OutputColour = 0;   // 0x00BBGGRR by the output colour rule
  // The current line pattern (plotter units), all zero when solid.
  std::array<int32_t, 10> LinePattern{};
  int32_t Page = 1;  // the page being rendered
  // The label font name of the text that follows (code page 932).
  std::string FontName;
};

// What the fill tracing and the raster figures need of the device layer.
class TSxfDeviceHooks {
 public:
  virtual ~TSxfDeviceHooks() = default;
  // The device layer's moves and draws in plotter units; they reach
  // PlotSxfPolyline.
  virtual void MoveToWorld(double x, double y) = 0;
  virtual void LineToWorld(double x, double y) = 0;
  // Switches the line type off (true) for the fill tracing and back.
  virtual void SuspendLineType(bool off) = 0;
  // The window the moves and draws are clipped to, in plotter units;
  // false when nothing is clipped.
  virtual bool WindowInWorld(double& x0, double& y0, double& x1, double& y1) const {
    (void)x0, (void)y0, (void)x1, (void)y1;
    return false;
  }
  // The image of one raster node drawn on a bitmap of its own, saved as
  // `path` (".tif": 1 bit, Group 4 at dpiX x dpiY; ".jpg": quality 75).
  // widthPx and heightPx are the bitmap's size. Returns "" when saved,
  // else the report's text.
  virtual std::string SaveRasterImage(const TRasterImage& image, int32_t width, int32_t height, bool mirrorX,
                                      bool mirrorY, const std::string& path) = 0;
};

struct TSxfTitleBlock {
  std::array<std::string, 7> texts;  // project .. scale (code page 932)
  int32_t year = 0, month = 0, day = 0;
  std::string company, entrepreneur;
};

class TSxfWriter {
 public:
  // libraryFolder: where the SXF libraries lie; report: where reports go.
  TSxfWriter(std::string libraryFolder, std::function<void(const std::string&)> report);
  ~TSxfWriter();
  TSxfWriter(const TSxfWriter&) = delete;
  TSxfWriter& operator=(const TSxfWriter&) = delete;

  TSxfWriterEnv env;
  TSxfDeviceHooks* Hooks = nullptr;
  int SxfFileIsSfc = 1;
  int SxfPass = 0;  // 0 collection, 1 writing

  // 0, or 1 a library cannot be loaded, 2 a function is missing, 3 the
  // version was refused, 4 the output cannot be opened (LibraryMessage
  // then holds the library's words).
  int BeginSxfFile(const std::string& fileName, const std::string& version, const std::string& creator,
                   const std::string& affiliation, const std::string& program);
  const std::string& LibraryMessage() const { return libraryMessage_; }
  SXFDefTableTyp& Table() { return *table_; }
  bool IsOpen() const { return table_ != nullptr; }
  // A call was refused: nothing more is written.
  bool Failed() const { return !failure_.empty(); }
  // Features written whose pen is wider than the widest width class (2 mm
  // at the export scale), written with that class.
  int WidthsCapped() const { return widthsCapped_; }

  void WriteSxfTables(bool rastersOnExportedPages);
  void WriteSxfFillAreas(const TPolygonStore& polygons, double viewScale, double offsetX, double offsetY);
  void SaveSxfRasterFiles(const std::vector<const TRasterImage*>& images, int32_t x1, int32_t y1, int32_t x2,
                          int32_t y2);
  int WriteSxfSheet(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void WriteSxfAttributes(const TSxfTitleBlock& title);
  void WriteSxfFillStyles();
  void WriteSxfRasterFeatures(const std::vector<const TRasterImage*>& images);
  // Closes the file and frees everything; true when the file was written.
  bool EndSxfFile();

  // Primitives: code 2 draw, 3 move, in millimetres about the output
  // area's centre (device units times A).
  void PlotSxfPolyline(int kind, double x, double y);
  void WriteSxfArc(bool mirrorCheck, float xScale, float yScale, double cx, double cy, double r, double a1,
                   double a2, double viewScale, double offsetX, double offsetY);
  void WriteSxfCircle(double cx, double cy, double r, double viewScale, double offsetX, double offsetY);
  // textWidth: the whole text's width (plotter units), the TEXT feature's width.
  void WriteSxfText(const txtdatatyp& label, double textWidth, double viewScale, double offsetX,
                    double offsetY);
  // A filled polygon of the collection pass; fillType, hatch spacing and
  // angle, and the anchor point (plotter units) are the fill's.
  void WriteSxfHatch(uint32_t polygon, const TPolygonHeader& header, const TPolygonStore& polygons,
                     double xScale, double yScale, int fillType, double hatchSpacing, double hatchAngle,
                     double anchorX, double anchorY, double viewScale, double offsetX, double offsetY);

  void FlushPendingSxfPolyline();
  void SxfDevicePointToMm(double& x, double& y, double viewScale, double offsetX, double offsetY) const;

 private:
  struct TFillArea;
  struct TRecords;
  void RegisterSxfStyle(bool colourOnly);
  void LookupSxfStyle(bool mapToCodes, int& colour, int& width, int& lineKind) const;
  int ColourIndex() const;
  int LineKindIndex() const;
  void FlushSxfPolyline();
  // A primitive's start: false in the collection pass (its style is
  // registered) or when nothing is written; else pending points go first.
  bool StartFeature();
  int CurrentLayer() const;
  // Layer, colour, line kind and width codes of the current style.
  sxf::FeatureHead StyleHead() const;
  double LengthToMm(double r, double viewScale) const;
  // The library's result of a write; a negative one ends the export.
  int Check(int result, const char* call, const char* what = nullptr);
  void TraceSxfBoundaryArc(const TFillArea& area, double cx, double cy, double r, double sx, double sy,
                           double ex, double ey, bool ccw, double viewScale, double offsetX, double offsetY);
  // Chords of an arc scaled by (fx, fy) about its centre: drawn, or added
  // to `points` when given.
  void TraceSxfBoundaryArcChords(double cx, double cy, double r, double sx, double sy, double ex, double ey,
                                 bool ccw, double fx, double fy, std::vector<TFloatPoint>* points);
  std::string RasterFileName(int number, const TRasterImage& image) const;

  mutable int widthsCapped_ = 0;
  std::unique_ptr<sxf::SxfSession> session_;
  std::function<void(const std::string&)> report_;
  std::unique_ptr<SXFDefTableTyp> table_;
  std::unique_ptr<TRecords> records_;
  std::vector<TFillArea> fills_;
  std::string fileName_, version_;
  std::string libraryMessage_, failure_;
  // The pending polyline (mm) and its attributes.
  std::vector<double> points_;
  int32_t pending_ = 0;
  int runLayer_ = 0, runColour_ = 0, runLineKind_ = 0, runWidth_ = 0;
  double lastX_ = 0, lastY_ = 0;
  // The raster files that were saved (by image number).
  std::vector<bool> rasterSaved_;
};

}  // namespace kv
