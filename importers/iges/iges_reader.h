// The IGES reader: an IGES file in the fixed 80-column ASCII form becomes
// HPGL/2 text. The reader holds the file in memory and indexes it: the
// directory entries as records, the parameter lines by their position in
// the file. Entity handlers pull their parameters through a cursor
// (`NextIgesParameter`) and are reached through the dispatch table of
// `TIgesHooks`; the walk picks the entities to draw.
//
// One `TIgesReader` lives for one read, so every value starts afresh with
// each file (the output state of the entity handlers included).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "formats/affine.h"
#include "model/numeric.h"
#include "platform/work_budget.h"

namespace kv {

// Status of a directory or parameter record that the file does not hold
// (a pointer outside the tables), as the read of a missing record reports it.
constexpr int32_t kIgesRecordMissing = 100;

// The message of an entity inside a group (composite curve, sectioned
// area, subfigure) whose parameters name another type than its entry.
constexpr std::string_view kIgesGroupTypeMismatch = "directory <-> parameter entity type unmatch";

// A directory entry: its two records in the fields that are used.
struct TIgesDirectoryRecord {
  int32_t entityType = 0;
  int32_t parameterIndex = 0;  // PD pointer - 1
  // 2 stays 2, 3 becomes 6, 4 stays 4, 5 becomes 1, other values and an
  // unreadable field 255; a negative value (a line font entity) is kept.
  int32_t lineFont = 255;
  int32_t level = 1;
  int32_t view = 0;
  int32_t matrix = 0;  // DE pointer of a transformation matrix, 0 none
  uint8_t blankStatus = 0;
  uint8_t subordinate = 0;
  uint8_t entityUse = 0;
  uint8_t hierarchy = 0;
  double lineWidth = 0;  // millimetres
  uint8_t colour = 0;    // 0 to 8
  int32_t form = 0;
  int32_t parameterLineCount = 0;
  std::string_view label;  // at most 8 characters
};

// Where and how an entity is drawn: the transform (applied when
// `applied`), a scale applied to the model point before it, and an angle
// in degrees that text adds to its own rotation.
struct TIgesPlacement {
  TAffine3 transform;
  bool applied = false;
  double scale = 1.0;
  double angle = 0.0;
};

// The position of an entity's parameter reading. A handler starts one at
// its directory record's parameter index with column 0.
struct TIgesParameterCursor {
  int32_t record = 0;
  std::string_view line;  // the 64 data columns of the current record
  int column = 0;         // 1 to 64; 0 before the first token
  // The last token ended at the record delimiter (or the parameter lines
  // ran out): every further token is empty.
  bool ended = false;
  std::string token;

  // Starts over at the first line of an entity's parameters (the token
  // keeps its memory).
  void Start(int32_t parameterIndex) {
    record = parameterIndex;
    line = {};
    column = 0;
    ended = false;
    token.clear();
  }
};

class TIgesReader;

// Draws one entity: its DE pointer, the placement, and whether it is a
// boundary piece of a polygon being built.
using TIgesEntityHandler = void (*)(TIgesReader& r, int32_t dePointer, const TIgesPlacement& placement,
                                    bool polygonMode);

// The entity dispatch: one handler per drawn type. Every other type is not
// drawn by itself (matrices, line fonts, subfigure definitions, drawings,
// views and properties are read by the entities that point to them).
struct TIgesHooks {
  static constexpr std::array<int32_t, 29> kDrawnTypes = {100, 102, 104, 106, 110, 112, 114, 116, 118, 120,
                                                          122, 126, 128, 142, 144, 202, 206, 208, 210, 212,
                                                          214, 216, 218, 220, 222, 228, 230, 402, 408};
  std::array<TIgesEntityHandler, kDrawnTypes.size()> handlers{};

  // The handler of a type; nullptr for a type that is not drawn, or whose
  // handler is not built.
  TIgesEntityHandler Of(int32_t type) const;
  // False when the type is not one of kDrawnTypes.
  bool Set(int32_t type, TIgesEntityHandler h);
};

// The reader's own table: the curve, point and group handlers of
// importers/iges/iges_draw.h, the annotations of importers/iges/iges_annotations.h
// and the surfaces of importers/iges/iges_surfaces.h.
const TIgesHooks& IgesHandlers();

// Decimal integer with leading blanks, a sign or the "$" hexadecimal
// prefix; trailing blanks are ignored. Returns 0, or the 1-based position
// of the first character that stops the conversion (the length + 1 when
// the text ends too early); value is 0 then.
int32_t ParseIgesInteger(std::string_view text, int32_t& value);
// A real after the first "D" has become "E": leading blanks, a sign,
// digits with an optional point, an optional exponent; trailing blanks are
// ignored. Returns 0 or the error position like ParseIgesInteger. A value
// that is not finite is unreadable.
int32_t ParseIgesReal(std::string_view text, double& value);

// The entities one read may look at and draw: 4 for every byte of the file
// (an entity takes 160 bytes of directory alone), at least 2^18, at most
// 2^28; a drawing of many views of a large model, or subfigures placing
// each other twice on every level, ends there.
inline constexpr uint64_t kIgesWorkPerInputByte = 4;
inline constexpr uint64_t kIgesWorkFloor = uint64_t(1) << 18;
inline constexpr uint64_t kIgesWorkCap = uint64_t(1) << 28;

class TIgesReader {
 public:
  // The input stays owned by the caller for the life of the reader.
  explicit TIgesReader(std::string_view input, const TIgesHooks& hooks = IgesHandlers());

  // The whole read after the header: the four sections, then the drawing
  // (the last drawing entity, or the walk of every entity). Returns
  // IgesStatus.
  int32_t Run();

  // ---- state of the read --------------------------------------------------------
  int32_t IgesStatus = 0;   // 0, an I/O result, a conversion's position, -1 format error
  std::string IgesMessage;  // the message of -1
  std::string Info;         // the information text, lines ended by CR LF
  std::string Out;          // HPGL/2 text not yet written out
  bool IgesDecimalOutput = false;
  char IgesParameterDelimiter = ',';
  char IgesRecordDelimiter = ';';
  double IgesUnitScale = 40.0;  // plotter units per model unit
  double IgesLineWeightGradations = 1.0;
  double IgesMaxLineWeight = 0.0;
  std::vector<TIgesDirectoryRecord> Directory;
  int32_t DrawingEntry = -1;  // index of the last drawing entity (404), -1 none
  // Entities of a drawn type whose handler this build does not have.
  int64_t UndrawnEntities = 0;
  // The entities whose parameters end before the values their counts
  // declare (not drawn), each once: the parameter record where each ran
  // out.
  std::unordered_set<int32_t> ShortEntities;
  // The B-spline curves (126) and surfaces (128) left out for a degree
  // above kIgesBSplineDegreeLimit, each once: their parameter records.
  std::unordered_set<int32_t> HighDegreeCurves, HighDegreeSurfaces;
  // The entities a read may look at and draw, counted again for every
  // view of a drawing and every instance of a subfigure (see
  // IgesWorkLimit); what is left out past it is counted in Work.Cut().
  TWorkBudget Work;
  // The chords and samples large curves may take beyond their formats'
  // counts.
  TChordBudget Chords;

  // ---- output state of the entity handlers (importers/iges/iges_draw.h) -------------------
  bool IgesPenIsUp = true;
  int32_t IgesCurrentPen = -1;        // last colour selected, 0 to 8
  int32_t IgesCurrentLineType = 255;  // 255 solid; negative: a line font entity
  std::array<double, 9> IgesPenWidths = {0.35, 0.35, 0.35, 0.35, 0.35, 0.35, 0.35, 0.35, 0.35};
  // When set, every curve handler appends its transformed points here.
  std::vector<TPoint3>* IgesPointRecorder = nullptr;
  // Groups (composites, areas, subfigures, associativities) being drawn:
  // their nesting depth and a mark per directory entry, so that a cycle
  // ends instead of recursing.
  int IgesGroupDepth = 0;
  std::vector<uint8_t> IgesGroupBusy;
  // Label state of the notes (importers/iges/iges_annotations.h): the last value
  // written of each label command.
  double IgesLabelAngle = 0;  // degrees ("DI")
  double IgesLabelWidth = 0;  // cm ("SI")
  double IgesLabelHeight = 0;
  double IgesLabelSlant = 0;  // radians from vertical ("SL")
  bool IgesLabelVertical = false;
  bool IgesLabelAlternate = false;  // "SA;" rather than "SS;"
  double IgesLabelExtraSpace = 0;   // "ES"

  // Where Out is written when it grows (-1: it stays in memory).
  int OutFd = -1;
  // Appends HPGL/2 text; a failed write sets IgesStatus to its errno.
  void Write(std::string_view text);
  // Writes what is left of Out to OutFd; 0 or the errno of the first
  // failed write (after which nothing more is written).
  int Flush();

  static constexpr std::string_view kHeader =
      "IN;PW;PU;AD1,1611;PC1,0,0,0PC2,255,0,0PC3,0,255,0PC4,0,0,255PC5,255,255,0PC6,255,0,255PC7,0,255,"
      "255PC8,255,255,255;";
  void WriteIgesHpglHeader() { Write(kHeader); }

  // ---- sections -------------------------------------------------------------------
  void ReadStartSection();
  void ReadGlobalSection();
  void ReadIgesDirectorySection();
  void ReadIgesParameterSection();
  // The next parameter of the Global section; true when it ended at the
  // record delimiter.
  bool NextGlobalParameter(std::string& token);

  // ---- records and parameters -------------------------------------------------------
  // The entry of a DE pointer; nullptr (and IgesStatus kIgesRecordMissing)
  // when the directory holds none.
  const TIgesDirectoryRecord* ReadIgesDirectoryEntry(int32_t dePointer);
  // The 64 data columns of parameter record `index` (0-based); false (and
  // IgesStatus kIgesRecordMissing) when there is none.
  bool ReadIgesParameterRecord(int32_t index, std::string_view& text);
  std::size_t ParameterRecordCount() const { return parameterLines_.size(); }

  // The next token of an entity's parameters into c.token.
  void NextIgesParameter(TIgesParameterCursor& c);
  // The same keeping every character; it steps over one character at
  // every call (used for text strings).
  void NextRawIgesParameter(TIgesParameterCursor& c);
  // The next token as a number; false and IgesStatus set (the conversion's
  // position, or the read's status) when it cannot be read.
  bool ReadIgesInt(TIgesParameterCursor& c, int32_t& value);
  bool ReadIgesReal(TIgesParameterCursor& c, double& value);

  // A transformation matrix entity: pointer 0 gives the identity with the
  // flag off; otherwise the flag is on, the rows and the translation (times
  // IgesUnitScale) are read, and angle is its rotation about Z in degrees.
  // A matrix that cannot be read counts as the identity (flag off) and
  // leaves IgesStatus as it was.
  void ReadIgesTransform(int32_t dePointer, bool& flag, TAffine3& matrix, double& angle);

  // ---- drawing ------------------------------------------------------------------------
  void DrawIgesEntity(int32_t dePointer, int32_t entityType, const TIgesPlacement& placement,
                      bool polygonMode = false);
  void WalkIgesEntities(const TIgesPlacement& placement);
  void DrawIgesDrawing(int32_t entry);

  // Where a read that failed stopped: the section and the line of the
  // file, and in the drawing the entity and what it could not read
  // (empty while nothing failed).
  std::string FailureWhere() const;
  // Names the entity that failed (the first one named is kept).
  void NoteFailedEntity(int32_t dePointer, std::string detail);
  // The line of the file (from 1) that holds the byte at offset.
  int64_t LineOfOffset(std::size_t offset) const;

 private:
  void Fail(std::string message);  // a format error: -1 with its message
  // A number of the sections; false with IgesStatus at the conversion's
  // position when it cannot be read.
  bool ReadNumber(std::string_view text, int32_t& value);
  template <typename T>
  bool ReadIgesNumber(TIgesParameterCursor& c, T& value, int32_t (*parse)(std::string_view, T&));
  bool ReadIgesRecord();  // the next record into record_; false at the end of the input
  char GlobalChar() const;
  void GlobalStep();
  void ApplyGlobalParameter(int n, std::string_view token);
  bool LoadParameterLine(TIgesParameterCursor& c);
  bool StepParameter(TIgesParameterCursor& c);
  void TakeHollerith(TIgesParameterCursor& c);

  // The section being read ("Start", "Global", "Directory", "Parameter";
  // empty while the entities are drawn).
  std::string_view section_;
  // The innermost entity during which the status first became non-zero
  // (-1: none), and the record or token that its handler could not read.
  int32_t failedEntity_ = -1;
  std::string failedDetail_;
  std::string lastMiss_;  // the last record or number that could not be read

  std::string_view input_;
  const TIgesHooks& hooks_;
  std::size_t pos_ = 0;
  std::string_view record_;
  // Records are fixed units of 81 characters (80 kept) rather than lines.
  bool fixedRecords_ = false;
  int globalColumn_ = 0;
  int writeError_ = 0;
  std::vector<std::size_t> parameterLines_;  // offsets of the parameter records in input_
  // Global parameters 13 to 15, combined into IgesUnitScale.
  double modelScale_ = 1.0;
  int32_t unitsFlag_ = 2;
  std::string unitsName_;
  bool unitsRead_ = false;
};

// Plotter units per model unit of a units flag; flag 3 takes the unit
// named in the Global section (an unknown name gives 40, millimetres).
double IgesUnitFactor(int32_t flag, std::string_view name);

}  // namespace kv
