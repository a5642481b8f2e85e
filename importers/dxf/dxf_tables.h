// What the DXF reader learns from the HEADER and TABLES sections, and how an
// entity's colour, lineweight and line type become HPGL pen, width and
// line-type commands.
//
// Each table is a list in file order with a last-found entry that its
// lookup tries first (a drawing asks for the same layer many times in a
// row). Names are upper-cased with leading blanks removed when stored and
// compared exactly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/dxf_records.h"

namespace kv {

class TDxfReader;

// A LAYER entry.
struct TLayers {
  std::string name;
  int32_t colour = 7;  // negative: the layer is off
  int32_t trueColour = -1;
  int32_t lineWeight = 0;  // hundredths of a millimetre
  std::string lineType = "CONTINUOUS";
  int32_t flags = 0;  // group 70: 1 frozen, 2 frozen in new viewports
};

inline constexpr std::size_t kMaxLineTypeElements = 30;

// An LTYPE entry: positive dash, negative gap, 0 dot.
struct TLineType {
  std::string name;
  uint8_t count = 0;
  double totalLength = 1.0;
  std::array<double, kMaxLineTypeElements> elements{};
};

// A STYLE entry; the three reals hold kDxfUnset when not given.
struct TStyleType {
  std::string name;
  int32_t flags = 0;                  // group 70
  double height = kDxfUnset;          // group 40
  double widthFactor = kDxfUnset;     // group 41 (0 is stored as unset)
  double obliqueAngle = kDxfUnset;    // group 50, radians
  int32_t generationFlags = 0;        // group 71
  std::string fontFile, bigFontFile;  // groups 3, 4
};

// A DIMSTYLE entry.
struct TDimType {
  std::string name;
  double dimScale = 1.0;   // group 40
  double arrowSize = 2.5;  // group 41
};

template <class T>
class TDxfTable {
 public:
  // The first entry of the name, or nullptr. The pointer stays valid until
  // the next Append.
  const T* Find(std::string_view name) const {
    if (last_ < items_.size() && items_[last_].name == name) return &items_[last_];
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].name == name) {
        last_ = i;
        return &items_[i];
      }
    }
    last_ = kNone;
    return nullptr;
  }
  T& Append() { return items_.emplace_back(); }
  T* Last() { return items_.empty() ? nullptr : &items_.back(); }
  std::size_t Size() const { return items_.size(); }

 private:
  static constexpr std::size_t kNone = std::size_t(-1);
  std::vector<T> items_;
  mutable std::size_t last_ = kNone;
};

struct TDxfTables {
  TDxfTable<TLayers> layers;
  TDxfTable<TLineType> lineTypes;
  TDxfTable<TStyleType> styles;
  TDxfTable<TDimType> dimStyles;
  // Whether the open LTYPE, STYLE or DIMSTYLE entry has had a pair (its
  // first one appends the entry), and the group 49 values of an LTYPE.
  int32_t entryPairs = 0;
  std::size_t elementsRead = 0;
};

// ---- HEADER ---------------------------------------------------------------------

void SetHeaderPoint(TDxfReader& r, std::string_view name, double x, double y);
void SetHeaderFloat(TDxfReader& r, std::string_view name, double value);
void SetHeaderInt(TDxfReader& r, std::string_view name, int32_t value);
void SetHeaderString(TDxfReader& r, std::string_view name, std::string_view value);

// ---- lookups ----------------------------------------------------------------------

const TLayers* FindLayer(const TDxfReader& r, std::string_view name);
// 0 hidden (frozen or off), 1 not found, 2 found and visible.
int LayerState(const TDxfReader& r, std::string_view name);
const TLineType* FindLineType(const TDxfReader& r, std::string_view name);
const TStyleType* FindStyle(const TDxfReader& r, std::string_view name);
const TDimType* FindDimStyle(const TDxfReader& r, std::string_view name);

// ---- attributes -------------------------------------------------------------------

// The attributes of an entity from the value table of its item: layer
// (group 8, "0" when absent), colour 62 (-999), lineweight 370 (-999), line
// type 6 (empty), line-type scale 48 (1).
LClrTypWdtType CollectAttributes(const TDxfReader& r);

// Decides pen, width and line type of an entity and writes them; false when
// the entity is not drawn (then nothing is written). inInsert and
// insertLayer name the insert being expanded; the short form takes them
// from the reader's insert state.
bool ApplyAttributes(TDxfReader& r, bool inInsert, std::string_view insertLayer,
                     const LClrTypWdtType& attributes);
bool ApplyAttributes(TDxfReader& r, const LClrTypWdtType& attributes);

// Writes the HPGL user line type of an LTYPE entry ("UL1,...LT1,<length>,1;")
// or "LT;" for a solid line; nothing when the name is the current one.
void SetLineType(TDxfReader& r, std::string_view name, double scale);

}  // namespace kv
