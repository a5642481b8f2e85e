// The IGES export: one file of 80-column lines (Start, Global, Directory
// Entry, Parameter Data, Terminate) per page. Polylines become line (110)
// or copious data (106) entities, arcs and circles circular arcs (100),
// labels general notes (212).
//
// Directory lines stream to the output's temporary sibling, parameter
// lines to a second temporary file in the same folder; EndIgesFile appends
// the second to the first and renames the result over the output, so the
// output's name only ever holds a complete file. Every write is checked: a
// failure removes both temporary files and is reported with the path.
//
// Coordinates are in millimetres at the export scale (plotter units of
// 0.025 mm times RenderExportScale). One TIgesExport is one export at a
// time; the renderer fills `env` before the calls.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/label_state.h"
#include "model/plotter_units.h"

namespace kv {

class TReplacingFile;

// The pen width of a pen that has none.
inline constexpr double kIgesNoWidth = -999;
// The largest line weight: 500 gradations of a 5 mm maximum (the Global
// section's), 5 mm.
inline constexpr int kIgesMaxLineWeight = 500;

struct TIgesEnv {
  std::array<uint8_t, 8> PenColors{1, 2, 3, 4, 5, 6, 7, 8};  // IGES colour of pens 1..8
  std::string DrawingName;                                   // the drawing's file name, no folder
  double RenderExportScale = 1;                              // E
  double DeviceUnitsPerMm = kPlotterUnitsPerMm;              // d
  double OutputFitFactor = 1;                                // f
  bool ViewMirrored = false;
  int CurrentPen = 1;
  int CurrentLineType = 255;    // 255: solid
  double CurrentPenWidth = 14;  // plotter units, or kIgesNoWidth
};

// Number formats and field rules of the writer.
// A real in 17 characters: " 1.25000000D+0002".
std::string IgesReal(double v);
// The line font pattern of an HP-GL line type.
int IgesLineFont(int lineType);
// The line weight of a pen width (plotter units) at export scale E.
int IgesLineWeight(double penWidth, double exportScale);
// The IGES colour of an HP-GL pen.
int IgesPenColor(const std::array<uint8_t, 8>& colors, int pen);

class TIgesExport {
 public:
  using TClock = std::function<std::tm()>;
  explicit TIgesExport(TClock clock = {});
  ~TIgesExport();

  TIgesEnv env;
  // Reports of the writer ("<path> : Can not create file !"); the caller
  // routes them to the user.
  std::function<void(const std::string&)> Report;

  // Creates the files and writes the Start and Global sections; the
  // output area is in plotter units. 0, or the errno of the failure
  // (reported; nothing is left behind).
  int BeginIgesFile(const std::string& path, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  bool IsOpen() const { return out_ != nullptr; }
  // Finishes the file: 0, or the errno of the first failed write
  // (reported; no file is left under the output's name). 0 and nothing
  // done when no file is open.
  int EndIgesFile();

  // The level of the entities that follow: 0 comment layers beneath, 1
  // the drawing, 2 after it.
  void SetIgesLevel(uint8_t level);
  // Kind 3 moves, 2 draws; centred output coordinates of the device.
  void PlotIgesPolyline(int kind, double x, double y);
  // World geometry (plotter units) through the view's scale and offsets.
  void WriteIgesArc(bool check, double xSign, double ySign, double cx, double cy, double r, double a1,
                    double a2, double s, double ox, double oy);
  void WriteIgesCircle(double cx, double cy, double r, double s, double ox, double oy);
  // A label; method 4 is a double-byte text; width in plotter units.
  void WriteIgesText(int pen, const txtdatatyp& label, uint8_t charset, int method, double width, double s,
                     double ox, double oy);
  // The pending polyline goes out.
  void FlushIgesPolyline();
  // Entities of this file whose pen is wider than the largest line weight
  // (5 mm at the export scale), written with that weight; kept after
  // EndIgesFile until the next file begins.
  int WidthsCapped() const { return widthsCapped_; }

  int32_t LastX = INT32_MAX, LastY = INT32_MAX;  // the last device point
  int32_t CentreX = 0, CentreY = 0;              // the output centre

 private:
  struct TSink;
  void MapPoint(double x, double y, double s, double ox, double oy, double& X, double& Y) const;
  // Directory entries.
  void StartDirectory(int type);
  void SetDirField(int field, int value);
  void SetDirField(int field, std::string_view text);
  void EndDirectory();
  // Parameter lines by column ranges (1-based, inclusive).
  void ParInt(int a, int b, long long v, char sep = ',');
  void ParReal(int a, int b, double v, char sep = ',');
  void ParText(int a, int b, std::string_view text);
  void EndParLine();
  void WriteArcEntity(double X, double Y, double sx, double sy, double ex, double ey);
  // Field 12 of an entity drawn with that pen width; counts the capped.
  void SetWeightField(double penWidth);
  void GlobalLine(std::string_view text);
  void GlobalParameter(std::string_view text);
  int Fail(int err);
  void CloseParameterFile();

  TClock clock_;
  std::string path_;
  std::unique_ptr<TReplacingFile> out_;
  int parFd_ = -1;  // the parameter lines, an unnamed file until they are appended
  std::unique_ptr<TSink> outSink_, parSink_;
  int dCount_ = 0, pCount_ = 0, gCount_ = 0;
  int dPointer_ = 0;  // first D number of the entity whose parameters are written
  int widthsCapped_ = 0;
  uint8_t level_ = 0, levelSource_ = 0;
  std::array<char, 144> dir_{};  // two directory lines
  std::array<char, 80> par_line_{};
  bool parStarted_ = false;
  // The pending polyline and its snapshot.
  std::vector<int32_t> points_;
  int snapLineType_ = 255, snapPen_ = 1;
  double snapWidth_ = 0;
  uint8_t snapLevel_ = 0;
};

}  // namespace kv
