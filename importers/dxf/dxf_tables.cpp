// HEADER variables, table entries, layer lookups and the attributes of an
// entity as pen, width and line type.
#include "importers/dxf/dxf_tables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "importers/dxf/dxf_handlers.h"
#include "importers/dxf/dxf_reader.h"
#include "program/number_text.h"

namespace kv {

// ---- HEADER ------------------------------------------------------------------------------

void SetHeaderPoint(TDxfReader& r, std::string_view name, double x, double y) {
  if (name == "$LIMMIN") {
    r.LimMin = {x, y};
    r.LimMinSet = true;
  } else if (name == "$LIMMAX") {
    r.LimMax = {x, y};
    r.LimMaxSet = true;
  }
}

void SetHeaderFloat(TDxfReader& r, std::string_view name, double value) {
  if (name == "$LTSCALE") {
    r.LtScale = value;
  } else if (name == "$PDSIZE") {
    r.PointSize = value;
  } else if (name == "$DIMSCALE") {
    // A stored 0 becomes 1. DIMSTYLE entries read later start from this value, so the HEADER has
    // to be handled before the tables.
    r.out.DimScale = value == 0 ? 1.0 : value;
  } else if (name == "$DIMASZ") {
    r.DimArrowSize = value;
  }
}

void SetHeaderInt(TDxfReader& r, std::string_view name, int32_t value) {
  if (name == "$PDMODE") r.PointMode = value;
}

void SetHeaderString(TDxfReader& r, std::string_view name, std::string_view value) {
  // The prefix test runs first, so substr(2) is never taken of a shorter string. "AC1021" gives
  // 1021 and turns UTF-8 on, "AC1015" gives 1015 and leaves it off.
  if (name == "$ACADVER") {
    // AC1021 (2007) and later keep their texts in UTF-8.
    r.Text.utf8Texts = value.starts_with("AC") && ParseIntValue(value.substr(2), 0) >= 1021;
    return;
  }
  if (name != "$DWGCODEPAGE") return;
  // The names are matched case for case, and a code page not in this list leaves the charset as it
  // was.
  if (value == "ANSI_932" || value == "dos932")
    r.DxfTextCharset = 128;
  else if (value == "ANSI_1252")
    r.DxfTextCharset = 0;
  else if (value == "ANSI_949")
    r.DxfTextCharset = 129;
  else if (value == "ANSI_936")
    r.DxfTextCharset = 134;
  else if (value == "ANSI_950")
    r.DxfTextCharset = 136;
}

// Finds the lowest group code the variable holds, lets the range of that code choose the setter,
// and stops there. A point is therefore handled once at code 10, which fetches its y from group 20
// itself.
void EndHeaderVariable(TDxfReader& r) {
  const std::string& name = r.HeaderVariable;
  for (int32_t code = 0; code <= 380; ++code) {
    if (!r.Has(code)) continue;
    if (code == 10)
      SetHeaderPoint(r, name, r.Float(10, 0), r.Float(20, 0));
    else if (code >= 40 && code <= 59)
      SetHeaderFloat(r, name, r.Float(code, 0));
    else if (code >= 60 && code <= 99)
      SetHeaderInt(r, name, r.Int(code, 0));
    else if (code <= 9 || code >= 100)
      SetHeaderString(r, name, r.Value(code));
    return;
  }
}

// ---- table entries -----------------------------------------------------------------------

namespace {

void ReadLtypePair(TDxfReader& r, TLineType& t, int32_t code, std::string_view value) {
  switch (code) {
    case 2: AssignUpperTrimmed(t.name, value); break;
    case 40: t.totalLength = ParseFloatValue(value, 1.0); break;
    case 73: {
      const int32_t n = ParseIntValue(value, 0);
      // The clamp comes before the narrowing to uint8_t: a count of 300 becomes 30, where a bare
      // cast would wrap it to 44, and a negative count becomes 0. SetLineType relies on this bound
      // when it indexes the elements.
      t.count = uint8_t(std::clamp<int32_t>(n, 0, int32_t(kMaxLineTypeElements)));
      break;
    }
    case 49: {
      std::size_t& next = r.Tables.elementsRead;
      // The position is kept in the reader's tables because each group 49 arrives in a call of its
      // own. Values past the thirtieth are dropped.
      if (next < kMaxLineTypeElements) t.elements[next++] = ParseFloatValue(value, 0);
      break;
    }
    default: break;
  }
}

void ReadStylePair(TStyleType& t, int32_t code, std::string_view value) {
  switch (code) {
    case 2: AssignUpperTrimmed(t.name, value); break;
    case 3: t.fontFile.assign(value); break;
    case 4: t.bigFontFile.assign(value); break;
    case 40: t.height = ParseFloatValue(value, kDxfUnset); break;
    case 41: {
      const double w = ParseFloatValue(value, kDxfUnset);
      t.widthFactor = w == 0 ? kDxfUnset : w;
      break;
    }
    case 50: {
      const double a = ParseFloatValue(value, kDxfUnset);
      // The unset mark is passed on unconverted, since scaling it to radians would make it look
      // like a real angle. A value of 15 is stored as about 0.262.
      t.obliqueAngle = a == kDxfUnset ? a : a * std::numbers::pi / 180.0;
      break;
    }
    case 70: t.flags = ParseIntValue(value, 0); break;
    case 71: t.generationFlags = ParseIntValue(value, 0); break;
    default: break;
  }
}

void ReadDimstylePair(TDimType& t, int32_t code, std::string_view value) {
  switch (code) {
    case 2: AssignUpperTrimmed(t.name, value); break;
    case 40: t.dimScale = ParseFloatValue(value, 1.0); break;
    case 41: t.arrowSize = ParseFloatValue(value, 2.5); break;
    default: break;
  }
}

}  // namespace

// Has to run before the first pair of each entry. Without it the new entry's pairs would overwrite
// the previous entry, and its dash lengths would continue at the old position.
void StartTableEntry(TDxfReader& r) {
  r.Tables.entryPairs = 0;
  r.Tables.elementsRead = 0;
}

void ReadTableEntryPair(TDxfReader& r, int32_t code, std::string_view value) {
  // The group 0 that ends the entry is not one of its pairs.
  if (code == 0) return;
  TDxfTables& t = r.Tables;
  // The entry is appended by its first pair, so one without pairs adds nothing to its table, and
  // Last() below has an entry to return.
  const bool first = t.entryPairs == 0;
  t.entryPairs = 1;
  switch (r.DxfState) {
    case dsLineType: {
      if (first) t.lineTypes.Append();
      ReadLtypePair(r, *t.lineTypes.Last(), code, value);
      break;
    }
    case dsStyle:
      if (first) t.styles.Append();
      ReadStylePair(*t.styles.Last(), code, value);
      break;
    case dsDimStyle:
      if (first) {
        TDimType& d = t.dimStyles.Append();
        // The HEADER values serve as defaults, which groups 40 and 41 of the entry then replace.
        d.dimScale = r.out.DimScale;
        d.arrowSize = r.DimArrowSize;
      }
      ReadDimstylePair(*t.dimStyles.Last(), code, value);
      break;
    default: break;
  }
}

// Unlike the other tables, a layer is built in one go from the values already collected for the
// entry, so it has to be called once they are complete.
void CollectLayerEntry(TDxfReader& r) {
  const TDL_Attributes& a = r.Attributes;
  TLayers& l = r.Tables.layers.Append();
  // BYLAYER (256) and BYBLOCK (0) have nothing to refer to on a layer itself, so they become 7. A
  // negative colour is kept, as LayerState reads it as "off".
  l.colour = a.colour == 256 || a.colour == 0 ? 7 : a.colour;
  l.trueColour = a.trueColour;
  l.lineWeight = a.lineWeight < 0 ? 1 : a.lineWeight;
  l.lineType = a.lineType == "BYLAYER" || a.lineType == "BYBLOCK" ? "CONTINUOUS" : a.lineType;
  AssignUpperTrimmed(l.name, r.Value(2));
  l.flags = r.Int(70, 0);
}

// ---- lookups --------------------------------------------------------------------------------

const TLayers* FindLayer(const TDxfReader& r, std::string_view name) { return r.Tables.layers.Find(name); }

int LayerState(const TDxfReader& r, std::string_view name) {
  const TLayers* l = FindLayer(r, name);
  if (!l) return 1;
  // Either freeze bit hides the layer and other flag bits are ignored: flags 65 hides it through
  // bit 1, flags 68 does not.
  return (l->flags & 3) != 0 || l->colour < 0 ? 0 : 2;
}

const TLineType* FindLineType(const TDxfReader& r, std::string_view name) {
  return r.Tables.lineTypes.Find(name);
}

const TStyleType* FindStyle(const TDxfReader& r, std::string_view name) { return r.Tables.styles.Find(name); }

const TDimType* FindDimStyle(const TDxfReader& r, std::string_view name) {
  return r.Tables.dimStyles.Find(name);
}

// ---- attributes ------------------------------------------------------------------------------

LClrTypWdtType CollectAttributes(const TDxfReader& r) {
  LClrTypWdtType a;
  a.layer = r.Attributes.layer;
  // -999 stands for an absent group, which ApplyAttributes treats as "by layer". 0 could not
  // serve, because it already means BYBLOCK.
  a.colour = r.Int(62, -999);
  a.lineWeight = r.Int(370, -999);
  // Upper-casing lets the name match "BYLAYER", "BYBLOCK" and the stored table names, which are
  // compared exactly.
  if (r.Has(6)) AssignUpperTrimmed(a.lineType, r.Value(6));
  a.lineTypeScale = r.Float(48, 1.0);
  return a;
}

namespace {

// What an entity takes from a layer: false when the layer is hidden.
struct TFromLayer {
  const TDxfReader& r;
  bool colour(std::string_view layer, int32_t& out) const {
    const int s = LayerState(r, layer);
    if (s == 0) return false;
    // State 1 is tested first, so the lookup is dereferenced only for a layer known to exist. An
    // entity on an undefined layer is still drawn, with colour 7.
    out = s == 1 ? 7 : FindLayer(r, layer)->colour;
    return true;
  }
  bool lineType(std::string_view layer, std::string& out) const {
    const int s = LayerState(r, layer);
    if (s == 0) return false;
    out = s == 1 ? "CONTINUOUS" : FindLayer(r, layer)->lineType;
    return true;
  }
  bool lineWeight(std::string_view layer, int32_t& out) const {
    const int s = LayerState(r, layer);
    if (s == 0) return false;
    out = s == 1 ? 0 : FindLayer(r, layer)->lineWeight;
    return true;
  }
};

}  // namespace

// Works out colour, type and weight completely before the first write, so that a return of false
// leaves the output and its current line type untouched. The three branches are an entity outside
// inserts, one in an anonymous block, and one in an ordinary block.
bool ApplyAttributes(TDxfReader& r, bool inInsert, std::string_view insertLayer, const LClrTypWdtType& a) {
  const TFromLayer from{r};
  int32_t colour = a.colour, weight = a.lineWeight;
  std::string type;
  if (!inInsert) {
    if (a.colour == -999 || a.colour > 255) {
      if (!from.colour(a.layer, colour)) return false;
    } else if (a.colour == 0) {
      colour = 7;
    }
    if (!a.lineType.empty() && a.lineType != "BYLAYER") {
      type = a.lineType == "BYBLOCK" ? "CONTINUOUS" : a.lineType;
    } else if (!from.lineType(a.layer, type)) {
      return false;
    }
    if (a.lineWeight == -999) {
      if (!from.lineWeight(a.layer, weight)) return false;
    } else if (a.lineWeight == -2) {
      weight = 0;
    }
  } else if (r.Blocks.anonymousBlock) {
    // Everything from the insert's layer, whether it is shown or not.
    if (const TLayers* l = FindLayer(r, insertLayer)) {
      colour = l->colour;
      type = l->lineType;
      weight = l->lineWeight;
    } else {
      colour = 7;
      type = "CONTINUOUS";
      weight = 0;
    }
  } else {
    // Entities on layer "0" of a block take all three attributes from the insert's layer, even
    // over values of their own: colour 3 drawn through an insert on a layer of colour 5 comes out
    // as 5.
    const bool onZero = a.layer == "0";
    if (a.colour == 0 || onZero) {
      if (!from.colour(insertLayer, colour)) return false;
    } else if (a.colour == -999 || a.colour > 255) {
      if (!from.colour(a.layer, colour)) return false;
    }
    if (a.lineType == "BYBLOCK" || onZero) {
      if (!from.lineType(insertLayer, type)) return false;
    } else if (!a.lineType.empty() && a.lineType != "BYLAYER") {
      // (BYLAYER named outright means the entity's layer, as outside blocks.)
      type = a.lineType;
    } else if (!from.lineType(a.layer, type)) {
      return false;
    }
    if (a.lineWeight == -2 || onZero) {
      if (!from.lineWeight(insertLayer, weight)) return false;
    } else if (a.lineWeight == -999) {
      if (!from.lineWeight(a.layer, weight)) return false;
    }
  }
  r.out.SelectPen(colour);
  // A lineweight of -998 leaves the pen width as it stands; colour and line type are still set.
  if (a.lineWeight != -998) r.out.SetPenWidth(weight);
  SetLineType(r, type, a.lineTypeScale);
  return true;
}

bool ApplyAttributes(TDxfReader& r, const LClrTypWdtType& attributes) {
  return ApplyAttributes(r, InInsert(r), CurrentInsert(r).layer, attributes);
}

void SetLineType(TDxfReader& r, std::string_view name, double scale) {
  TDxfOutput& o = r.out;
  if (name == o.CurrentLineType) return;
  // Remembered before the lookup, so a name without a usable pattern also writes its "LT;" just
  // once while it stays current.
  o.CurrentLineType.assign(name);
  const TLineType* t = FindLineType(r, name);
  if (!t || t->count == 0) {
    o.Write("LT;");
    return;
  }
  const std::size_t n = t->count;
  // A copy, because the dots, scaling and rotation below change the values while the table entry
  // must stay intact for later use.
  std::array<double, kMaxLineTypeElements> e = t->elements;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // A dot gets a tenth of the average element length, so it has some extent: a total of 10 over
    // 4 elements gives 0.25.
    if (e[i] == 0) e[i] = t->totalLength / double(n) * 0.1;
    sum += std::fabs(e[i]);
  }
  // One percent of the pattern length. Dividing by it turns the elements into percentages: 12.7
  // and -6.35 sum to 19.05, q is 0.1905, and the result is "UL1,67,33".
  const double q = sum / 100.0;
  // A pattern of no length (or none that a number holds) is a solid line.
  if (!(q > 0) || !std::isfinite(q)) {
    o.Write("LT;");
    return;
  }
  for (std::size_t i = 0; i < n; ++i) e[i] /= q;
  // The user line type has to begin with a dash, so a leading gap moves to the end. The pattern
  // repeats, so only its starting point shifts.
  if (e[0] < 0) std::rotate(e.begin(), e.begin() + 1, e.begin() + std::ptrdiff_t(n));

  std::string s = "UL1";
  bool dashDue = true;
  auto piece = [&s](double v) { s += FloatToHpglStr(15, 0, std::nearbyint(std::fabs(v))); };
  for (std::size_t i = 0; i < n; ++i) {
    const bool dash = e[i] >= 0;
    // The list carries no signs; dashes and gaps alternate by position. When two of a kind meet, a
    // zero-length element of the other kind goes between them, and dashDue stays as it is because
    // two positions were used.
    if (dash == dashDue) {
      s += ',';
      piece(e[i]);
      dashDue = !dashDue;
    } else {
      s += ",0,";
      piece(e[i]);
    }
  }
  double length = o.OutputScale() * (scale * (q * r.LtScale)) * 100.0;
  // Written as a negated comparison so that NaN is caught as well as zero, negative and tiny
  // lengths.
  if (!(length >= 0.1) || !std::isfinite(length)) length = 0.1;
  s += "LT1,";
  s += FloatToHpglStr(6, 3, length);
  s += ",1;";
  o.Write(s);
}

}  // namespace kv
