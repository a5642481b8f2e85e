/*
 * Runs one SXF export through the library in two passes. While SxfPass is 0, drawing calls only
 * collect colours, line kinds, widths and fonts in table_; WriteSxfTables then writes these and
 * stores the codes returned, and the same calls in the later pass write features with them.
 * Polyline points gather in points_ until a new run or another feature flushes them, which keeps
 * the drawing order. The first refusal is kept in failure_ and turns later calls into no-ops.
 * table_ exists only between a successful BeginSxfFile and EndSxfFile, and its presence marks the
 * file as open.
 */
#include "exporters/sxf/sxf_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bridge/sxf_records.h"
#include "exporters/sxf/sxf_writer_parts.h"
#include "formats/sxf_binding.h"
#include "model/numeric.h"
#include "platform/file_util.h"
#include "text/charset.h"

namespace kv {

using namespace sxf;

namespace {

// Upper limits of the nine width classes in millimetres. The ninth takes whatever is wider than
// 1.4 and is written as 2.0.
constexpr double kClassBounds[9] = {0.13, 0.18, 0.25, 0.35, 0.5, 0.7, 1.0, 1.4, 1e300};
constexpr double kClassWidths[9] = {0.13, 0.18, 0.25, 0.35, 0.5, 0.7, 1.0, 1.4, 2.0};
// The order must match SxfColorTable of the session, since WriteSxfTables pairs the two by index.
constexpr const char* kColourNames[16] = {
    "black",    "red",   "green",  "blue",       "yellow",    "magenta",  "cyan",      "white",
    "deeppink", "brown", "orange", "lightgreen", "lightblue", "lavender", "lightgray", "darkgray"};

bool SjisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Copies text into a record field of 257 bytes (256 and the NUL).
template <size_t N>
void PutText(char (&field)[N], const std::string& text) {
  // The text is cut between characters first. The field is zeroed and at most N - 1 bytes are
  // copied, so a terminating NUL remains.
  const std::string cut = SxfRecordText(text);
  std::memset(field, 0, N);
  std::memcpy(field, cut.data(), std::min(cut.size(), N - 1));
}

// Brings an angle into 0 up to but not including 360: -90 gives 270 and 360 gives 0.
double Normalise360(double a) {
  while (a < 0) a += 360;
  while (a >= 360) a -= 360;
  return a;
}

}  // namespace

int SxfWidthClass(double mm) {
  // A width given by a PW record is kept in single precision: 0.18 mm is
  // 0.18000000715 then, and belongs to the class of 0.18 all the same.
  for (int k = 0; k < 8; ++k)
    if (mm <= kClassBounds[k] + 1e-6) return k + 1;
  return 9;
}

double SxfClassWidth(int widthClass) { return kClassWidths[std::clamp(widthClass, 1, 9) - 1]; }

// Finds the sheet from the corners in plotter units. Sizes are matched in whole millimetres,
// landscape first. A portrait match is returned with the long side first and orientation 0: 210 by
// 297 gives paper 4 with x 297 and y 210.
TSxfSheet SxfSheetOf(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  static const int kA[5][2] = {{1189, 841}, {841, 594}, {594, 420}, {420, 297}, {297, 210}};
  const double w = (double(x2) - x1) * kMmPerPlotterUnit, h = (double(y2) - y1) * kMmPerPlotterUnit;
  const int W = int(RoundEven(w)), H = int(RoundEven(h));
  TSxfSheet s;
  for (int k = 0; k < 5; ++k)
    if (kA[k][0] == W && kA[k][1] == H) return {k, 1, W, H};
  for (int k = 0; k < 5; ++k)
    if (kA[k][0] == H && kA[k][1] == W) return {k, 0, H, W};
  // No standard size fits, so the sheet carries its own measures. The added half takes a fraction
  // upwards: 300.2 becomes 301. A square counts as landscape.
  s.paper = 9;
  s.x = int(RoundEven(w + 0.5));
  s.y = int(RoundEven(h + 0.5));
  s.orientation = s.y <= s.x ? 1 : 0;
  return s;
}

// Cuts text to at most 256 bytes without splitting a double-byte character. If a lead byte is the
// 256th byte, its pair would end at 257, so only 255 bytes are kept. A lead byte at the very end
// of the text counts as one byte.
std::string SxfRecordText(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t step = SjisLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    if (i + step > 256) break;
    i += step;
  }
  return text.substr(0, i);
}

// ---- opening and closing ---------------------------------------------------------------------

TSxfWriter::TSxfWriter(std::string libraryFolder, std::function<void(const std::string&)> report)
    : session_(std::make_unique<SxfSession>(std::move(libraryFolder))), report_(std::move(report)) {}

// A file still open here was never finished. Giving it a failure text, unless one exists, makes
// EndSxfFile record it as failed instead of written.
TSxfWriter::~TSxfWriter() {
  if (table_) {
    failure_ = failure_.empty() ? "the export was left" : failure_;
    EndSxfFile();
  }
}

// Returns 0 when the file is open, the binding status if the libraries could not be bound, 3 for a
// refused version and 4 for a refused or unopened file. The failing paths unbind the libraries
// again and leave table_ unset, so the drawing methods stay inactive.
int TSxfWriter::BeginSxfFile(const std::string& fileName, const std::string& version,
                             const std::string& creator, const std::string& affiliation,
                             const std::string& program) {
  SxfSession& s = *session_;
  s.SxfFileIsSfc = SxfFileIsSfc;
  int status = 0;
  s.BindSxfLibraries(status);
  if (status != 0) {
    s.UnbindSxfLibraries();
    return status;
  }
  s.InitSxfTables();
  points_.clear();
  pending_ = 0;
  if (s.SxfSetFileVersion(version) < 0) {
    s.UnbindSxfLibraries();
    return 3;
  }
  // The library writes the file with its own copy of the file helpers,
  // which knows nothing of the run: the run's refusal is asked here, and
  // what the library made is recorded when it closes.
  if (TRunFiles* run = TRunFiles::Current(); run && run->Refuse(fileName)) {
    libraryMessage_ = fileName + ": " + ErrorText(kErrReadByRun);
    s.UnbindSxfLibraries();
    return 4;
  }
  char header[4][258] = {};
  PutText(header[0], creator);
  PutText(header[1], affiliation);
  PutText(header[2], program);
  if (s.SxfOpen(fileName, 1, 1e-5, 1e-11, 0.0, 2, 2, header[0], header[1], header[2], header[3]) < 0) {
    char *message = nullptr, *second = nullptr;
    int code = 0;
    // The library's message is fetched and copied before the session is closed and unbound.
    s.SxfPopMsg(message, code, second);
    libraryMessage_ = message ? message : "";
    s.SxfClose();
    s.UnbindSxfLibraries();
    return 4;
  }
  fileName_ = fileName;
  version_ = version;
  records_ = std::make_unique<TRecords>();
  // FlushSxfPolyline and the raster frames expect a ready, empty polyline record. They replace it
  // after each use, and EndSxfFile disposes of the last one.
  s.FeaturNew(records_->polyline, "POLYLINE");
  s.SxfAssemblyList = nullptr;
  fills_.clear();
  failure_.clear();
  table_ = std::make_unique<SXFDefTableTyp>();
  return 0;
}

// Passes result through and treats a negative value as a refusal. Only the first refusal is
// recorded, so the report names the cause and not its consequences.
int TSxfWriter::Check(int result, const char* call, const char* what) {
  if (result >= 0 || Failed()) return result;
  char *message = nullptr, *second = nullptr;
  int code = 0;
  session_->SxfPopMsg(message, code, second);
  failure_ = fileName_ + " : " + call;
  if (what) failure_ = failure_ + "(" + what + ")";
  failure_ = failure_ + " : " + (message && *message ? message : "refused");
  return result;
}

// Waiting points are written before the file is closed, and the library's record is disposed of
// while the libraries are still bound. Returns false if no file was open or anything failed.
bool TSxfWriter::EndSxfFile() {
  if (!table_) return false;
  SxfSession& s = *session_;
  FlushPendingSxfPolyline();
  const int closed = s.SxfClose();
  if (closed < 0 && !Failed()) Check(closed, "SXFclose");
  s.FeaturDispose(records_->polyline, "POLYLINE");
  records_.reset();
  table_.reset();
  // The queued fills point to nodes and records made through the session, so the queue is emptied
  // before the session's lists are freed.
  fills_.clear();
  s.FreeSxfWriterLists();
  s.UnbindSxfLibraries();
  if (TRunFiles* run = TRunFiles::Current())
    Failed() ? run->Failed(fileName_, ECANCELED) : run->Written(fileName_);
  if (Failed() && report_) report_(failure_);
  return !Failed();
}

// ---- styles ----------------------------------------------------------------------------------

int TSxfWriter::ColourIndex() const {
  // Returns a one-based index. A colour that found no room in the table falls back to the first
  // entry.
  const SXFDefTableTyp& t = *table_;
  for (int i = 0; i < t.ColourCount; ++i)
    if (uint32_t(t.Colours[size_t(i)]) == env.OutputColour) return i + 1;
  return 1;
}

int TSxfWriter::LineKindIndex() const {
  const SXFDefTableTyp& t = *table_;
  for (int i = 0; i < t.LineKindCount; ++i)
    if (t.LineKindPitches[size_t(i)] == env.LinePattern) return i + 1;
  return 1;
}

// Adds the current colour, width and line pattern to the tables unless they are present. Texts
// pass colourOnly, as they use neither width nor line kind.
void TSxfWriter::RegisterSxfStyle(bool colourOnly) {
  SXFDefTableTyp& t = *table_;
  bool known = false;
  for (int i = 0; i < t.ColourCount && !known; ++i)
    known = uint32_t(t.Colours[size_t(i)]) == env.OutputColour;
  // With 256 colours stored, a further one is dropped, and ColourIndex then gives it the first
  // colour.
  if (!known && t.ColourCount < 256) t.Colours[t.ColourCount++] = int32_t(env.OutputColour);
  if (colourOnly) return;
  // The 1 only marks the class as used. WriteSxfTables replaces it with the library's code.
  t.WidthCodes[size_t(SxfWidthClass(env.CurrentPenWidth * env.RenderExportScale * kMmPerPlotterUnit) - 1)] =
      1;
  known = false;
  for (int i = 0; i < t.LineKindCount && !known; ++i) known = t.LineKindPitches[size_t(i)] == env.LinePattern;
  if (!known && t.LineKindCount < 16) t.LineKindPitches[t.LineKindCount++] = env.LinePattern;
}

// Without mapToCodes the results are one-based table indices, as WriteSxfHatch needs before codes
// exist. With it they are the codes the library returned, so WriteSxfTables must have run.
void TSxfWriter::LookupSxfStyle(bool mapToCodes, int& colour, int& width, int& lineKind) const {
  const SXFDefTableTyp& t = *table_;
  colour = ColourIndex();
  const double mm = env.CurrentPenWidth * env.RenderExportScale * kMmPerPlotterUnit;
  width = SxfWidthClass(mm);
  // Counts pens wider than the widest class: 3 mm is drawn as 2.0. Lookups in the collection pass
  // are left out of the count.
  if (mapToCodes && mm > SxfClassWidth(9) + 1e-9) ++widthsCapped_;
  lineKind = LineKindIndex();
  if (mapToCodes) {
    colour = t.ColourCodes[size_t(colour - 1)];
    width = t.WidthCodes[size_t(width - 1)];
    lineKind = t.LineKindCodes[size_t(lineKind - 1)];
  }
}

// ---- coordinates and polylines ---------------------------------------------------------------

void TSxfWriter::SxfDevicePointToMm(double& x, double& y, double viewScale, double offsetX,
                                    double offsetY) const {
  // The view scale and offset come first, then the mirroring, then the device units and origin,
  // and last the change to millimetres. Mirroring before the origin is added keeps the origin
  // itself from being mirrored.
  double dx = x * viewScale - offsetX;
  if (env.ViewMirrored) dx = -dx;
  const double dy = y * viewScale - offsetY;
  const double ab = env.OutputFitFactor * env.DeviceUnitsPerMm;
  const double k = kMmPerPlotterUnit * env.RenderExportScale;
  x = (dx * ab + env.DeviceOriginX) * k;
  y = (dy * ab + env.DeviceOriginY) * k;
}

// Takes a pen movement in millimetres: kind 2 draws to the point, another kind starts from it. In
// the collection pass only drawing registers a style, so a bare move adds nothing to the tables.
void TSxfWriter::PlotSxfPolyline(int kind, double x, double y) {
  if (!table_ || Failed()) return;
  if (SxfPass == 0) {
    if (kind == 2) RegisterSxfStyle(false);
    return;
  }
  if (kind == 3 && pending_ != 0) FlushSxfPolyline();
  const double k = env.RenderExportScale;
  x = (x + env.DeviceOriginX * kMmPerPlotterUnit) * k;
  y = (y + env.DeviceOriginY * kMmPerPlotterUnit) * k;
  if (kind == 2) {
    // A step of at most 0.001 mm in both directions is dropped. lastX_ and lastY_ stay at the last
    // stored point, so tiny steps add up until they count.
    if (std::fabs(x - lastX_) <= 0.001 && std::fabs(y - lastY_) <= 0.001) return;
  } else {
    // Layer and style are read at the move and hold for the whole run. A pen changed in between
    // takes effect with the next move.
    runLayer_ = CurrentLayer();
    LookupSxfStyle(true, runColour_, runWidth_, runLineKind_);
  }
  points_.push_back(x);
  points_.push_back(y);
  // A negative count keeps its sign while it grows, as the sign tells FlushSxfPolyline to write no
  // LINE.
  pending_ = pending_ < 0 ? pending_ - 1 : pending_ + 1;
  lastX_ = x;
  lastY_ = y;
}

void TSxfWriter::FlushPendingSxfPolyline() {
  if (pending_ != 0) FlushSxfPolyline();
}

// Writes the gathered run and empties it, even after a failure. A lone move has one point and
// leaves no feature.
void TSxfWriter::FlushSxfPolyline() {
  const int32_t n = pending_ < 0 ? -pending_ : pending_;
  if (n >= 2 && !Failed()) {
    // Exactly two points with a positive count make a LINE. A count of -2, set by the fill
    // boundaries, goes to the other branch and becomes a POLYLINE.
    if (pending_ == 2) {
      LineRecord& l = records_->line;
      l = {};
      l.head = {runLayer_, runColour_, runLineKind_, runWidth_};
      l.startX = points_[0];
      l.startY = points_[1];
      l.endX = points_[2];
      l.endY = points_[3];
      Check(session_->SxfWriteNextFeature("LINE", &l), "SXFwrite_next_feature", "LINE");
    } else {
      void*& rec = records_->polyline;
      if (rec) {
        auto* p = static_cast<PolylineRecord*>(rec);
        p->head = {runLayer_, runColour_, runLineKind_, runWidth_};
        p->count = n;
        for (int32_t i = 0; i < n; ++i)
          session_->XYArrayAdd(rec, points_[size_t(2 * i)], points_[size_t(2 * i + 1)], "POLYLINE");
        Check(session_->SxfWriteNextFeature("POLYLINE", rec), "SXFwrite_next_feature", "POLYLINE");
        // The record keeps the points added to it, so the next run needs a new one.
        session_->FeaturDispose(rec, "POLYLINE");
        session_->FeaturNew(rec, "POLYLINE");
      }
    }
  }
  points_.clear();
  pending_ = 0;
}

// ---- arcs, circles and texts ---------------------------------------------------------------

bool TSxfWriter::StartFeature() {
  // True means the caller may write its feature. In the collection pass the style is registered
  // and the answer is false; in the writing pass the waiting polyline goes out first, so features
  // keep their drawing order.
  if (!table_ || Failed()) return false;
  if (SxfPass == 0) {
    RegisterSxfStyle(false);
    return false;
  }
  FlushPendingSxfPolyline();
  return true;
}

int TSxfWriter::CurrentLayer() const {
  // The page selects the slot, and the number stored there is the layer.
  return table_->SheetNumbers[size_t(std::clamp(env.Page, 1, 256) - 1)];
}

FeatureHead TSxfWriter::StyleHead() const {
  FeatureHead h{CurrentLayer(), 0, 0, 0};
  LookupSxfStyle(true, h.colour, h.lineWidth, h.lineKind);
  return h;
}

double TSxfWriter::LengthToMm(double r, double viewScale) const {
  // The same factors as in SxfDevicePointToMm, without offset, origin or mirroring, which do not
  // affect a length.
  return r * viewScale * env.OutputFitFactor * env.DeviceUnitsPerMm * kMmPerPlotterUnit *
         env.RenderExportScale;
}

void TSxfWriter::WriteSxfArc(bool mirrorCheck, float xScale, float yScale, double cx, double cy, double r,
                             double a1, double a2, double viewScale, double offsetX, double offsetY) {
  if (!StartFeature()) return;
  SxfDevicePointToMm(cx, cy, viewScale, offsetX, offsetY);
  const double radius = LengthToMm(r, viewScale);
  // Direction 1 is clockwise. It must be read before the angles are normalised: 350 to 370 runs
  // counter-clockwise, but would look clockwise as 350 to 10.
  int direction = a1 >= a2 ? 1 : 0;
  // Scales of opposite sign mirror the arc. With a negative y scale 30 becomes -30, with a
  // negative x scale 150, and the direction turns over.
  if (mirrorCheck && xScale != 0 && yScale / xScale < 0) {
    direction ^= 1;
    if (xScale > 0) {
      a1 = -a1;
      a2 = -a2;
    } else {
      a1 = 180 - a1;
      a2 = 180 - a2;
    }
  }
  // A mirrored view reverses the direction once more, so together with a mirroring scale the
  // original direction returns.
  if (env.ViewMirrored) {
    direction ^= 1;
    a1 = 180 - a1;
    a2 = 180 - a2;
  }
  ArcRecord& a = records_->arc;
  a = {};
  a.head = StyleHead();
  a.centreX = cx;
  a.centreY = cy;
  a.radius = radius;
  a.direction = direction;
  a.startAngle = Normalise360(a1);
  a.endAngle = Normalise360(a2);
  Check(session_->SxfWriteNextFeature("ARC", &a), "SXFwrite_next_feature", "ARC");
}

void TSxfWriter::WriteSxfCircle(double cx, double cy, double r, double viewScale, double offsetX,
                                double offsetY) {
  if (!StartFeature()) return;
  SxfDevicePointToMm(cx, cy, viewScale, offsetX, offsetY);
  CircleRecord& c = records_->circle;
  c = {};
  c.head = StyleHead();
  c.centreX = cx;
  c.centreY = cy;
  c.radius = LengthToMm(r, viewScale);
  Check(session_->SxfWriteNextFeature("CIRCLE", &c), "SXFwrite_next_feature", "CIRCLE");
}

void TSxfWriter::WriteSxfText(const txtdatatyp& label, double textWidth, double viewScale, double offsetX,
                              double offsetY) {
  if (!table_ || Failed()) return;
  SXFDefTableTyp& t = *table_;
  // The name is cut before it is compared, so both passes search for the same string that is
  // stored and later written.
  const std::string font = SxfRecordText(env.FontName);
  if (SxfPass == 0) {
    RegisterSxfStyle(true);
    bool known = false;
    for (int i = 0; i < t.FontCount && !known; ++i) known = t.FontNames[size_t(i)] == font;
    if (!known && t.FontCount < 10) t.FontNames[t.FontCount++] = font;
    return;
  }
  FlushPendingSxfPolyline();
  if (label.text.empty()) return;
  // Text that is not wholly full-width is accepted only without double-byte lead bytes.
  // Single-byte katakana, 0xA1 to 0xDF, passes the test.
  if (!IsFullWidthSjisText(label.text, 128)) {
    for (const char ch : label.text) {
      const auto c = static_cast<unsigned char>(ch);
      if ((c >= 0x81 && c <= 0x9F) || c >= 0xE0) return;  // single and double bytes mixed
    }
  }
  // A font that found no room among the ten entries is written with the first one.
  int fontIndex = 1;
  for (int i = 0; i < t.FontCount; ++i)
    if (t.FontNames[size_t(i)] == font) {
      fontIndex = i + 1;
      break;
    }
  TextRecord& r = records_->text;
  r = {};
  r.layer = CurrentLayer();
  r.colour = t.ColourCodes[size_t(ColourIndex() - 1)];
  r.font = t.FontCodes[size_t(fontIndex - 1)];
  PutText(r.text, label.text);
  double x = label.x, y = label.y;
  SxfDevicePointToMm(x, y, viewScale, offsetX, offsetY);
  // Text sizes take only the unit and export scale, unlike the position, which also goes through
  // the view.
  const double k = kMmPerPlotterUnit * env.RenderExportScale;
  r.x = x;
  r.y = y;
  r.height = label.height * k;
  r.width = textWidth * k;
  // Negative extra space is written as 0.
  r.spacing = label.extraSpace < 0 ? 0 : label.extraSpace * k;
  r.angle = Normalise360(label.direction);
  // The library takes the slant in radians.
  r.slant = label.slant * 3.14159265358979323846 / 180;
  r.basePoint = 1;
  r.direction = 1;
  Check(session_->SxfWriteNextFeature("TEXT", &r), "SXFwrite_next_feature", "TEXT");
}

// ---- tables, sheet and attributes ------------------------------------------------------------

void TSxfWriter::WriteSxfTables(bool rastersOnExportedPages) {
  // Belongs between the two passes: the tables must be complete, and the writing pass needs the
  // codes stored here. A code stays 0 when the library refuses the entry.
  if (!table_ || Failed()) return;
  SxfSession& s = *session_;
  SXFDefTableTyp& t = *table_;
  // Blue, the thinnest width and the solid line are added even if no drawn element uses them, as
  // the raster frames have a fixed style.
  if (rastersOnExportedPages) {
    const int32_t blue = 0xFF0000;
    bool known = false;
    for (int i = 0; i < t.ColourCount && !known; ++i) known = t.Colours[size_t(i)] == blue;
    if (!known && t.ColourCount < 256) t.Colours[t.ColourCount++] = blue;
    t.WidthCodes[0] = 1;
    const std::array<int32_t, 10> solid{};
    known = false;
    for (int i = 0; i < t.LineKindCount && !known; ++i) known = t.LineKindPitches[size_t(i)] == solid;
    if (!known && t.LineKindCount < 16) t.LineKindPitches[t.LineKindCount++] = solid;
  }
  auto write = [&](int kind, void* record, const char* what) {
    return Check(s.SxfWriteTable(kind, record), "SXFwrite_table", what);
  };
  LayerRecord layer{};
  for (int n = 1; n <= 256 && !Failed(); ++n) {
    // A zero marks a page that is not exported. The layer's name carries the page number, not the
    // number stored in the slot.
    if (t.SheetNumbers[size_t(n - 1)] == 0) continue;
    PutText(layer.name, "layer" + std::to_string(n));
    layer.visible = 1;
    write(1, &layer, "layer");
  }
  // Predefined colours are written in the order of the library's table, and those left without a
  // code follow as user colours.
  for (int k = 0; k < 16 && !Failed(); ++k) {
    for (int i = 0; i < t.ColourCount; ++i) {
      if (uint32_t(t.Colours[size_t(i)]) != s.SxfColorTable[size_t(k)] || t.ColourCodes[size_t(i)] != 0)
        continue;
      PredefinedColourRecord c{};
      PutText(c.name, kColourNames[k]);
      const int code = write(2, &c, "colour");
      if (code > 0) t.ColourCodes[size_t(i)] = uint16_t(code);
      break;
    }
  }
  for (int i = 0; i < t.ColourCount && !Failed(); ++i) {
    if (t.ColourCodes[size_t(i)] != 0) continue;
    const auto c = uint32_t(t.Colours[size_t(i)]);
    // The lowest byte comes first, so blue, 0xFF0000, gives 0, 0, 255.
    UserColourRecord u{int32_t(c & 0xFF), int32_t((c >> 8) & 0xFF), int32_t((c >> 16) & 0xFF)};
    const int code = write(3, &u, "user colour");
    if (code > 0) t.ColourCodes[size_t(i)] = uint16_t(code);
  }
  for (int i = 0; i < t.LineKindCount && !Failed(); ++i) {
    // A pattern whose first pitch is 0 is the solid line.
    if (t.LineKindPitches[size_t(i)][0] != 0) continue;
    PredefinedLineKindRecord l{};
    PutText(l.name, "continuous");
    const int code = write(4, &l, "line kind");
    if (code > 0) t.LineKindCodes[size_t(i)] = uint8_t(code);
  }
  for (int i = 0; i < t.LineKindCount && !Failed(); ++i) {
    if (t.LineKindCodes[size_t(i)] != 0 || t.LineKindPitches[size_t(i)][0] == 0) continue;
    const auto& p = t.LineKindPitches[size_t(i)];
    int n = 0;
    while (n < 10 && p[size_t(n)] != 0) ++n;
    n = std::min(n, 8);  // the record holds eight pitches
    UserLineKindRecord u{};
    for (int k = 0; k < n; ++k) u.pitch[k] = p[size_t(k)] * kMmPerPlotterUnit;
    u.segmentCount = n;
    // The table position keeps the names distinct: four pitches in the third entry give
    // "$$SXF_dashed2_3".
    PutText(u.name, "$$SXF_dashed" + std::to_string(n / 2) + "_" + std::to_string(i + 1));
    const int code = write(5, &u, "user line kind");
    if (code > 0) t.LineKindCodes[size_t(i)] = uint8_t(code);
  }
  for (int k = 0; k < 9 && !Failed(); ++k) {
    if (t.WidthCodes[size_t(k)] == 0) continue;
    LineWidthRecord w{kClassWidths[k]};
    const int code = write(6, &w, "line width");
    // The mark set by RegisterSxfStyle is overwritten with the code, or with 0 after a refusal.
    t.WidthCodes[size_t(k)] = uint8_t(code > 0 ? code : 0);
  }
  for (int i = 0; i < t.FontCount && !Failed(); ++i) {
    TextFontRecord f{};
    PutText(f.name, t.FontNames[size_t(i)]);
    const int code = write(7, &f, "text font");
    if (code > 0) t.FontCodes[size_t(i)] = uint8_t(code);
  }
}

// Returns the sheet's code, or a negative value on failure or when no file is open. Waiting points
// are flushed first so that they are written before the sheet is named.
int TSxfWriter::WriteSxfSheet(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!table_ || Failed()) return -1;
  FlushPendingSxfPolyline();
  const TSxfSheet sheet = SxfSheetOf(x1, y1, x2, y2);
  SheetRecord r{};
  PutText(r.name, "sheet");
  r.paper = sheet.paper;
  r.orientation = sheet.orientation;
  r.width = sheet.x;
  r.height = sheet.y;
  return Check(session_->SxfWriteAssemblyName(1, &r), "SXFwrite_assembly_name", "sheet");
}

// Version 2.0 gets no attributes. The seven texts are taken by position, so their order in the
// title block must stay as it is.
void TSxfWriter::WriteSxfAttributes(const TSxfTitleBlock& title) {
  if (!table_ || Failed() || version_ == "2.0") return;
  AttributeRecord& a = records_->attribute;
  a = {};
  PutText(a.project, title.texts[0]);
  PutText(a.construction, title.texts[1]);
  PutText(a.contract, title.texts[2]);
  PutText(a.drawingName, title.texts[3]);
  PutText(a.drawingNumber, title.texts[4]);
  PutText(a.drawingType, title.texts[5]);
  PutText(a.scale, title.texts[6]);
  a.year = title.year;
  a.month = title.month;
  a.day = title.day;
  PutText(a.company, title.company);
  PutText(a.entrepreneur, title.entrepreneur);
  Check(session_->SxfWriteNextFeature("ATTRIBUTE", &a), "SXFwrite_next_feature", "ATTRIBUTE");
}

}  // namespace kv
