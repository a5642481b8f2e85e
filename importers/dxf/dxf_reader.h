// The DXF reader: ASCII DXF (a group code line, then a value line) read
// pair by pair. The values of an item's codes are collected in a value
// table, and the item is handled when the next group 0 (or 9) ends it, so
// a handler sees its whole item and nothing of the next. What each item
// becomes is written at once as HPGL/2 text (TDxfOutput).
//
// One TDxfReader holds all state of one read; the item handlers, the pair
// readers of the items with repeating groups and the table-entry reader
// are reached through a TDxfHooks table (dxf_handlers.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/dxf_records.h"
#include "importers/dxf/dxf_blocks.h"
#include "importers/dxf/dxf_output.h"
#include "importers/dxf/dxf_tables.h"
#include "importers/dxf/dxf_text.h"
#include "model/numeric.h"

namespace kv {

struct TSettings;
struct TDxfHooks;

// ---- lines -------------------------------------------------------------------------

// A line longer than this is cut there (the rest of it is dropped), so that
// a file without line ends cannot take the memory.
inline constexpr std::size_t kMaxDxfLine = std::size_t(1) << 20;

// The lines of a DXF file, from memory or from an open file descriptor.
class TDxfLineSource {
 public:
  explicit TDxfLineSource(std::span<const uint8_t> memory);
  explicit TDxfLineSource(int fd);
  TDxfLineSource(const TDxfLineSource&) = delete;
  TDxfLineSource& operator=(const TDxfLineSource&) = delete;

  // False at the end of the input; otherwise the characters up to CR or LF
  // (not included). After a CR an LF that follows is skipped.
  bool ReadTextLine(std::string& line);
  // The errno of a failed read (0 when none); the input ends there.
  int ReadError() const { return error_; }
  // The number of the line last read (1 for the first).
  int64_t LineNumber() const { return lines_; }

 private:
  bool Fill();
  int Peek();

  int fd_ = -1;
  std::vector<uint8_t> storage_;
  const uint8_t* pos_ = nullptr;
  const uint8_t* end_ = nullptr;
  bool eof_ = false;
  int error_ = 0;
  int64_t lines_ = 0;
};

// ---- values ------------------------------------------------------------------------

// The text up to its first comma as a real (blanks around it allowed, "."
// decimals in every locale); empty, unreadable or not finite gives def.
double ParseFloatValue(std::string_view text, double def);
// Leading blanks allowed; empty or not a whole int32 gives def.
int32_t ParseIntValue(std::string_view text, int32_t def);
// "a.b.c.d" gives (a << 24) + (b << 16) + (c << 8) + d; a text without
// exactly three points gives 0.
int32_t ParseDxflibVersion(std::string_view text);
// A name as the reader keeps it: ASCII letters upper-cased, leading blanks
// removed.
void AssignUpperTrimmed(std::string& out, std::string_view s);

// ---- the reader --------------------------------------------------------------------

struct TDL_Attributes {
  std::string layer;
  int32_t colour = 0;       // group 62
  int32_t trueColour = -1;  // group 420
  int32_t lineWeight = 0;   // group 370, hundredths of a millimetre
  std::string lineType = "BYLAYER";
};

struct TDL_Extrusion {
  std::array<double, 3> direction = {0, 0, 1};
  double elevation = 0;
};

struct TDxfPoint2 {
  double x = 0, y = 0;
};

// States of the open item (`DxfState`).
enum TDxfState : int32_t {
  dsNone = 0,
  dsLayer = 10,
  dsBlock = 11,
  dsEndBlock = 12,
  dsHeaderVariable = 50,
  dsPoint = 100,
  dsLine = 101,
  dsPolyline = 102,
  dsLwPolyline = 103,
  dsVertex = 104,
  dsSpline = 105,
  dsArc = 108,
  dsCircle = 109,
  dsEllipse = 110,
  dsInsert = 111,
  dsText = 112,
  dsMText = 113,
  dsDimension = 114,
  dsLeader = 115,
  dsHatch = 116,
  dsAttrib = 117,
  dsImage = 118,
  dsImageDef = 119,
  dsTrace = 120,
  dsSolid = 121,
  ds3dFace = 122,
  dsSeqEnd = 123,
  dsLineType = 2001,
  dsStyle = 2002,
  dsDimStyle = 2003,
};

// The state of an item name (exact, case-sensitive); 0 for names not read.
int32_t DxfStateOfName(std::string_view name);

inline constexpr int32_t kDxfValueCodes = 1100;

class TDxfReader {
 public:
  // The chords large ellipses and arcs may take beyond their 5 degrees.
  TChordBudget Chords;
  TDxfReader(const TSettings& settings, TDxfOutput& out, const TDxfHooks& hooks);
  TDxfReader(const TDxfReader&) = delete;
  TDxfReader& operator=(const TDxfReader&) = delete;

  // ---- the value table of the open item --------------------------------------------
  // The value of a code (empty when the item has none).
  std::string_view Value(int32_t code) const;
  bool Has(int32_t code) const;
  double Float(int32_t code, double def) const { return ParseFloatValue(Value(code), def); }
  int32_t Int(int32_t code, int32_t def) const { return ParseIntValue(Value(code), def); }
  void SetValue(int32_t code, std::string_view value);
  void ClearValues();

  const TSettings& settings;
  TDxfOutput& out;
  const TDxfHooks& hooks;

  // ---- reader state ----------------------------------------------------------------
  // The current pair: its two lines and the code.
  std::string CodeLine, ValueLine;
  int32_t Code = 0;
  int32_t DxfState = dsNone;
  std::string HeaderVariable;  // the value of the last group 9
  bool PaperSpace = false;     // group 67 of the item is not 0
  bool ClearOnFirstPair = true;
  bool FirstEndSecDone = false;
  int32_t WriterVersion = 0;  // of a "999 dxflib" comment
  // Entities read that this build cannot draw yet (reported by the importer).
  std::size_t UndrawnEntities = 0;
  // What the read met that it could not take, for the open message.
  struct TDamage {
    int64_t unreadablePairs = 0;  // a NUL byte in a line
    int64_t firstUnreadableLine = 0;
    int64_t strayCodeLines = 0;  // code lines that are not whole numbers, read as code 0
    int64_t firstStrayCodeLine = 0;
    int64_t sections = 0;         // "0 SECTION" pairs
    int64_t pairs = 0;            // pairs read
    int64_t endOfFiles = 0;       // "0 EOF" pairs
    int64_t openSection = 0;      // line of the SECTION not yet ended by ENDSEC (0: none)
    int64_t loneLastLine = 0;     // the one line of a file that holds no pair (0: none)
    bool afterEndOfFile = false;  // only blank lines so far after an EOF
  } Damage;
  // Items read whose drawing this build lacks, counted where they are read.
  struct TNotDrawn {
    int64_t hatchFitSplines = 0;    // hatch spline edges given by fit points only
    int64_t fitSplines = 0;         // SPLINE entities given by fit points only
    int64_t polyfaceMeshes = 0;     // POLYLINE flag 64
    int64_t highDegreeSplines = 0;  // SPLINE or hatch spline edge above kMaxSplineDegree
  } NotDrawn;
  // Pattern hatches whose lines lie closer than a plotter unit: filled solid.
  int64_t SolidDenseHatches = 0;
  uint8_t DxfTextCharset = 128;
  std::string InputPath, InputFolder;

  // ---- the creation interface's fields --------------------------------------------
  TDL_Attributes Attributes;
  TDL_Extrusion Extrusion;
  bool LimMinSet = false, LimMaxSet = false;
  TDxfPoint2 LimMin, LimMax;
  int32_t PointMode = 1;  // $PDMODE
  double PointSize = 0;   // $PDSIZE
  TDxfPoint2 FirstVertex, PreviousVertex;
  double PrevBulge = 0;

  // ---- the working arrays of the entity being read (dxf_entities.h) -------------------
  // Vertices of an LWPOLYLINE or LEADER (by its pair reader) or of a
  // POLYLINE (its VERTEX items); a count read from the file only bounds
  // them, values that arrive make them grow.
  std::vector<DL_VertexData> Vertices;
  int32_t VertexCount = 0, VertexIndex = -1;
  // The open POLYLINE: its header waits for its SEQEND.
  bool VertexListOpen = false;
  DL_PolylineData PendingPolyline;
  // SPLINE knots, control points and weights.
  std::vector<double> Knots, Weights;
  std::vector<std::array<double, 3>> ControlPoints;
  int32_t KnotCount = 0, KnotIndex = -1, ControlCount = 0, ControlIndex = -1, WeightIndex = -1;
  // LEADER: the DSTYLE overrides of DIMSCALE and DIMASZ (kDxfUnset when
  // none) and the state of their reading in the extended data.
  double LeaderDimScale = kDxfUnset, LeaderArrowSize = kDxfUnset;
  int32_t LeaderXdataState = 0;
  // IMAGEDEF handles and file paths, read from the input at the first
  // IMAGE.
  struct TImageFile {
    std::string handle, path;
  };
  std::vector<TImageFile> ImageFiles;
  bool ImageFilesRead = false;
  TDxfPoint2 HatchPenPos;
  // The loops of the HATCH being read (dxf_hatch.h).
  THatchWork Hatch;

  // ---- HEADER values ---------------------------------------------------------------
  double LtScale = 1.0;       // $LTSCALE
  double DimArrowSize = 2.5;  // $DIMASZ
                              // $DIMSCALE lives in out.DimScale, which the output scale reads.

  // ---- tables, blocks and inserts (dxf_tables.h, dxf_blocks.h) -------------------------
  TDxfTables Tables;
  TDxfBlocks Blocks;
  // The OCS of the entity being drawn: set by its collector, and by its
  // drawer from the stored record inside an insert.
  TDxfOcs EntityOcs;
  // The label state and the MTEXT being read (dxf_text.h).
  TDxfTextContext Text;

 private:
  std::array<std::string, kDxfValueCodes> values_;
  std::array<uint8_t, kDxfValueCodes> present_{};
  std::vector<uint16_t> used_;
};

// Whether the code lines that are not numbers make the file no DXF file:
// they are at least half of its pairs, or it has no section.
inline bool DxfStrayLinesRefuse(const TDxfReader::TDamage& d) {
  return d.strayCodeLines > 0 && (d.sections == 0 || 2 * d.strayCodeLines >= d.pairs);
}

// Hands one pair to the reader: 1 when it ended an item, else 0.
int DispatchDxfGroup(TDxfReader& r, int32_t code, std::string_view value);

// Reads one pair and hands it on; false at the end of the input. A read
// error during the pair adds one to errors.
bool ReadDxfPair(TDxfLineSource& src, TDxfReader& r, int32_t& errors);

// Parses the whole input and builds the information text; returns the
// read error count: pairs lost to failed reads, pairs that cannot be read
// (a NUL byte in either line), one for an input that ends inside a section,
// and the code lines that are not numbers when they make the file no DXF
// file (DxfStrayLinesRefuse); a few of them are only named.
int32_t RunDxfParser(TDxfLineSource& src, TDxfReader& r, std::string& info);

// The information text of a read (lines end with CR LF).
std::string DxfInformationText(const TDxfReader& r);

// The open message of a read: the damage counted in its error code, the
// documents when there are several, and what was read but not drawn
// (empty when there is nothing to say).
std::string DxfReadNote(const TDxfReader& r);

}  // namespace kv
