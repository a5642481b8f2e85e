// Dimensions drawn as ordinary comments, and the arc tool's commit. While
// the points are picked the dimension is drawn as a rubber band (lines,
// arrowheads, auxiliary lines, value text and tolerances); committed, the
// same parts become line, arc polyline and text comments in one undo
// group, optionally grouped into a new macro. There is no dimension entity:
// afterwards the parts are plain comments.
//
// BuildDimension computes the parts from the record alone (pure, no store);
// DrawDimension draws them through a TDimensionPainter or creates them.
// Micrometres, hundredths of a millimetre, degrees counter-clockwise. No Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "comments/comment_dimension_record.h"
#include "comments/comment_records.h"

namespace kv {

class TCommentStore;
class TCommentPainter;
struct TSettings;

// ---- the template and the settings ---------------------------------------------

// The template as the settings keep it (layer, macro-izing, standard, text
// and line looks, font, texts, automatic value, decimals, scale, arrows,
// auxiliary lines, arrow position, arrow length and gap); every other
// field has its default.
ComDimDataTyp DimensionTemplateFromSettings(const TSettings& s);
// Writes those fields back into the settings (saved at exit with the rest).
void StoreDimensionSettings(const ComDimDataTyp& d, TSettings& s);

// ---- texts ------------------------------------------------------------------------

// The value in fixed notation with the given decimals (0 to 5), correctly
// rounded from the double (an exact tie goes to even), "." as the point.
std::string FormatDimensionValue(double value, int decimals);
// Characters of a text in the charset, counted as wide characters.
int32_t DimensionCharCount(uint8_t charset, std::string_view text);
// A value or tolerance text as a text comment holds it: for the charsets
// 128, 129, 134 and 136 made full width, otherwise as given.
std::string DimensionTextForCharset(uint8_t charset, std::string_view text);

// ---- parts -----------------------------------------------------------------------

// An arc part: about (cx, cy) from startAngle to endAngle (clockwise when
// endAngle < startAngle), arrowheads along its tangent at the ends.
struct TDimArcPart {
  int32_t cx = 0, cy = 0, radius = 0;
  double startAngle = 0, endAngle = 0;
  bool startArrow = false, endArrow = false;
};

enum class TDimPartKind : uint8_t { Line, Arc, Text };

struct TDimPart {
  TDimPartKind kind = TDimPartKind::Line;
  ComLinDataTyp line;  // Line: a straight part, the arrow length as pitch
  TDimArcPart arc;     // Arc
  ComTxtDatatyp text;  // Text: the value or a tolerance
};

// What the looks of the parts take from the comment line settings.
struct TDimLineLook {
  std::array<uint8_t, 4> gaps{};
  int32_t hatchPitch = 0;
};
TDimLineLook DimLineLookOf(const TSettings& s);

// The parts of the dimension in creation order (auxiliary lines, the
// dimension line or arc, the value text, the tolerances) and the copy of
// the record with its computed fields (text angle and position, line ends,
// feet, text shift, arrow position of radius and diameter, charset and font
// of the automatic diameter and angle texts). False, no parts, for a
// degenerate input: a zero length, coincident points, parallel legs, a zero
// radius.
bool BuildDimension(const ComDimDataTyp& tmpl, const TDimLineLook& look, std::vector<TDimPart>& parts,
                    ComDimDataTyp& computed);

// The polyline template of an arc part (solid, surface colour = line
// colour) and the store's current arc for it.
ComFLinDataTyp DimArcPolylineTemplate(const ComDimDataTyp& d, const TDimLineLook& look,
                                      const TDimArcPart& arc);

// ---- drawing and creating ------------------------------------------------------

// How the parts are drawn in the pen modes 0, 4 and 14: straight parts as
// line comments, arcs with their arrowheads and the arc itself (chord limit
// 100), texts as text comments.
class TDimensionPainter {
 public:
  virtual ~TDimensionPainter() = default;
  virtual void DrawDimLine(const ComLinDataTyp& line, uint8_t penMode) = 0;
  virtual void DrawDimArc(const ComFLinDataTyp& look, const TDimArcPart& arc, uint8_t penMode) = 0;
  virtual void DrawDimText(const ComTxtDatatyp& text, uint8_t penMode) = 0;
};

// Groups the selected parts into a new macro at the base point; false when
// it could not be made.
using TDimMacroMaker = std::function<bool(TCommentStore& store, int32_t baseX, int32_t baseY)>;
// The program's maker (the selection's macro operation).
bool MakeDimensionMacro(TCommentStore& store, int32_t baseX, int32_t baseY);

// Mode 0, 4 or 14 draws the dimension with that pen mode through the
// painter (nothing without one); mode 2 creates its parts with undo, each
// part after the first joined to the first's group. With macro-izing the
// selection is cleared first, the parts are selected as they are made,
// then grouped into a macro at the text position; the selection is
// cleared and the undo ring emptied, and "Macro create error !" is
// reported when the macro could not be made (the parts stay). The template
// is never changed. Returns the number of parts drawn or created (0 for a
// degenerate input).
int DrawDimension(TCommentStore& store, TDimensionPainter* painter, const TSettings& settings,
                  const ComDimDataTyp& tmpl, uint8_t mode,
                  const TDimMacroMaker& makeMacro = MakeDimensionMacro);

// The arc tool's commit: the store's current arc as a polyline comment
// with the line input settings and undo, drawn in pen mode 4. The new
// polyline, or nil.
ComFLinDataTyp* CommitArcInput(TCommentStore& store, TCommentPainter* painter);

}  // namespace kv
