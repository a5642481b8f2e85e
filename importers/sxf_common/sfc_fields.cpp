/*
 * Describes how record structs map onto the arguments of a text file, and finds the description
 * for a keyword, a kind number or a feature name. Small constexpr helpers build Field entries, the
 * k arrays string them together in file order, and Type binds an array to a keyword, a size and a
 * make and destroy pair. The lookups return pointers into three constant tables that live as long
 * as the program, so callers may keep them and must not free them. SjisCut stands apart: it
 * shortens Shift-JIS text on a character boundary.
 */
#include "importers/sxf_common/sfc_fields.h"

#include <array>
#include <cctype>
#include <new>

#include "bridge/sxf_records.h"

// The array records hold vectors, so they are not standard-layout; their
// member offsets are still fixed for this toolchain.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace sxf::sfc {

namespace {

using FT = FieldType;

// Value-initialises the record, so a new one does not carry over old heap bytes. The nothrow form
// reports short memory as null, which the caller has to test.
template <class R>
void* Make() {
  return new (std::nothrow) R{};
}
// The cast back to R is what lets vector members run their destructors; deleting through void*
// would be undefined. Use it only on a record from the Make of the same RecordType.
template <class R>
void Destroy(void* r) {
  delete static_cast<R*>(r);
}

// The defaults 1 and 0 make lo greater than hi, which the writer's range check reads as no limit.
// Offsets are kept in 16 bits, so a mapped member has to lie below byte 65536 of its record.
constexpr Field Int(size_t off, int32_t lo = 1, int32_t hi = 0) {
  return {FT::Int, uint16_t(off), 4, lo, hi};
}
constexpr Field Real(size_t off) { return {FT::Real, uint16_t(off), 8}; }
// size is the room in the record, not the length of the text. It has to exceed 256, because the
// writer looks one byte past its limit to see whether the last character is a pair.
constexpr Field Text(size_t off, size_t size) { return {FT::Text, uint16_t(off), uint16_t(size)}; }
// n counts elements, not bytes: Ints(off, 4) covers 16 bytes of the record.
constexpr Field Ints(size_t off, int n) { return {FT::Ints, uint16_t(off), uint16_t(n)}; }
constexpr Field Reals(size_t off, int n) { return {FT::Reals, uint16_t(off), uint16_t(n)}; }
// The entry has to stand directly before its array, because the writer takes the length from the
// vector of the next entry. For point lists the X entry comes first and the Y entry second, since
// Y is compared with X.
constexpr Field Count(size_t off, int32_t hi) { return {FT::Count, uint16_t(off), 4, 0, hi}; }
// Size 0 because the vector carries its own length.
constexpr Field XArray(size_t off) { return {FT::XArray, uint16_t(off), 0}; }
constexpr Field YArray(size_t off) { return {FT::YArray, uint16_t(off), 0}; }
constexpr Field IntArray(size_t off) { return {FT::IntArray, uint16_t(off), 0}; }
// Stored like a Real; the separate type is what triggers the conversion between radians and
// degrees.
constexpr Field Slant(size_t off) { return {FT::Slant, uint16_t(off), 8}; }

// Codes that index the tables; 0 stands for none.
constexpr Field Layer(size_t off) { return Int(off, 0, 256); }
// Both ends of these code ranges are inclusive: 256 passes here and 257 is refused.
constexpr Field Colour(size_t off) { return Int(off, 0, 256); }
constexpr Field LineKind(size_t off) { return Int(off, 0, 32); }
constexpr Field Width(size_t off) { return Int(off, 0, 16); }
constexpr Field Font(size_t off) { return Int(off, 0, 1024); }

// Four int32 codes take 16 bytes, which is why the maps with literal offsets go on at 16 after
// this macro.
#define HEAD(R)                                                                                           \
  Layer(offsetof(R, head.layer)), Colour(offsetof(R, head.colour)), LineKind(offsetof(R, head.lineKind)), \
      Width(offsetof(R, head.lineWidth))

// The text part of dimensions, labels and balloons, at offset b.
#define TEXT_PART(R, m)                                                                     \
  Int(offsetof(R, m.flag)), Font(offsetof(R, m.font)), Text(offsetof(R, m.text), 260),      \
      Real(offsetof(R, m.x)), Real(offsetof(R, m.y)), Real(offsetof(R, m.height)),          \
      Real(offsetof(R, m.width)), Real(offsetof(R, m.spacing)), Real(offsetof(R, m.angle)), \
      Slant(offsetof(R, m.slant)), Int(offsetof(R, m.basePoint)), Int(offsetof(R, m.direction))
// Six arguments, not seven: the two unused numbers form one parenthesised list. They stay in the
// map because leaving them out would shift the arguments that follow.
#define EXTENSION(R, m)                                                               \
  Int(offsetof(R, m.flag)), Reals(offsetof(R, m.unused), 2), Real(offsetof(R, m.x1)), \
      Real(offsetof(R, m.y1)), Real(offsetof(R, m.x2)), Real(offsetof(R, m.y2))
#define TERMINATOR(R, m)                                                                              \
  Int(offsetof(R, m.code)), Int(offsetof(R, m.flag)), Real(offsetof(R, m.x)), Real(offsetof(R, m.y)), \
      Real(offsetof(R, m.size))

// Tables.
constexpr Field kLayer[] = {Text(0, 260), Int(offsetof(LayerRecord, visible))};
// Shared by the predefined colour, the predefined line kind and the text font, so each of these
// records has to keep its name at offset 0.
constexpr Field kName[] = {Text(0, 260)};
// Three int32 values side by side. A first value of 256 is refused with "field 1 (256) is outside
// 0 to 255".
constexpr Field kUserColour[] = {Int(0, 0, 255), Int(4, 0, 255), Int(8, 0, 255)};
// The pitch list is written with 8 numbers whatever segmentCount says; a count of 2 still gives 8
// values.
constexpr Field kUserLineKind[] = {Text(0, 260), Int(offsetof(UserLineKindRecord, segmentCount), 0, 8),
                                   Reals(offsetof(UserLineKindRecord, pitch), 8)};
constexpr Field kLineWidth[] = {Real(0)};

// Assemblies.
constexpr Field kSheet[] = {Text(0, 260), Int(offsetof(SheetRecord, paper)),
                            Int(offsetof(SheetRecord, orientation)), Int(offsetof(SheetRecord, width)),
                            Int(offsetof(SheetRecord, height))};
constexpr Field kCompoundFigure[] = {Text(0, 260), Int(offsetof(CompoundFigureRecord, figureKind))};
// There is no layer here, so HEAD does not fit and the colour sits at offset 0, where the line
// features have their layer.
constexpr Field kCompositeCurve[] = {Colour(0), LineKind(4), Width(8), Int(12)};

// Features.
constexpr Field kLine[] = {HEAD(LineRecord), Real(16), Real(24), Real(32), Real(40)};
constexpr Field kCircle[] = {HEAD(CircleRecord), Real(16), Real(24), Real(32)};
// The int32 at 40 is followed by 4 bytes of padding, since the next double needs a multiple of 8.
// Literal offsets like these do not follow a change of the struct, so both have to be edited
// together.
constexpr Field kArc[] = {HEAD(ArcRecord), Real(16), Real(24), Real(32), Int(40), Real(48), Real(56)};
constexpr Field kEllipse[] = {HEAD(EllipseRecord), Real(16), Real(24), Real(32), Real(40), Real(48)};
constexpr Field kEllipseArc[] = {
    HEAD(EllipseArcRecord), Real(16), Real(24), Real(32), Real(40), Int(48), Real(56), Real(64), Real(72)};
// The count entry names the record's own member, but the writer ignores that value and uses the
// length of the X vector.
constexpr Field kPolyline[] = {HEAD(PolylineRecord), Count(offsetof(PolylineRecord, count), kMaxPoints),
                               XArray(offsetof(PolylineRecord, x)), YArray(offsetof(PolylineRecord, y))};
// The text runs from 12 for 260 bytes and so ends at 272, where the first double begins.
constexpr Field kText[] = {Layer(0),  Colour(4), Font(8),   Text(12, 260), Real(272), Real(280), Real(288),
                           Real(296), Real(304), Real(312), Slant(320),    Int(328),  Int(332)};
constexpr Field kPointMarker[] = {Layer(0), Colour(4), Real(8), Real(16), Int(24), Real(32), Real(40)};
constexpr Field kSpline[] = {HEAD(SplineRecord), Int(offsetof(SplineRecord, openClose)),
                             Count(offsetof(SplineRecord, count), kMaxPoints),
                             XArray(offsetof(SplineRecord, x)), YArray(offsetof(SplineRecord, y))};
constexpr Field kClothoid[] = {
    HEAD(ClothoidRecord), Real(16), Real(24), Real(32), Int(40), Real(48), Real(56), Real(64)};
// The text ends at 8 + 260 = 268; the first double is aligned up to 272.
constexpr Field kSymbol[] = {Layer(0), Colour(4), Text(8, 260), Real(272), Real(280), Real(288), Real(296)};
// Error messages number these entries from 1. Here 1 to 4 are the head, 5 to 8 the doubles, 9 to
// 20 the extensions, 21 to 30 the terminators and 31 to 42 the text part, so "field 32" is the
// font.
constexpr Field kLinearDimension[] = {HEAD(LinearDimensionRecord),
                                      Real(16),
                                      Real(24),
                                      Real(32),
                                      Real(40),
                                      EXTENSION(LinearDimensionRecord, extension1),
                                      EXTENSION(LinearDimensionRecord, extension2),
                                      TERMINATOR(LinearDimensionRecord, terminator1),
                                      TERMINATOR(LinearDimensionRecord, terminator2),
                                      TEXT_PART(LinearDimensionRecord, text)};
// Serves two keywords, CURVE_DIMENSION and ANGULAR_DIMENSION, so a change here alters both in the
// file.
constexpr Field kAngularDimension[] = {HEAD(AngularDimensionRecord),
                                       Real(16),
                                       Real(24),
                                       Real(32),
                                       Real(40),
                                       Real(48),
                                       EXTENSION(AngularDimensionRecord, extension1),
                                       EXTENSION(AngularDimensionRecord, extension2),
                                       TERMINATOR(AngularDimensionRecord, terminator1),
                                       TERMINATOR(AngularDimensionRecord, terminator2),
                                       TEXT_PART(AngularDimensionRecord, text)};
// With a single terminator the text part starts at field 14; in the diameter map, which has two,
// it starts at field 19.
constexpr Field kRadiusDimension[] = {HEAD(RadiusDimensionRecord),
                                      Real(16),
                                      Real(24),
                                      Real(32),
                                      Real(40),
                                      TERMINATOR(RadiusDimensionRecord, terminator),
                                      TEXT_PART(RadiusDimensionRecord, text)};
constexpr Field kDiameterDimension[] = {HEAD(DiameterDimensionRecord),
                                        Real(16),
                                        Real(24),
                                        Real(32),
                                        Real(40),
                                        TERMINATOR(DiameterDimensionRecord, terminator1),
                                        TERMINATOR(DiameterDimensionRecord, terminator2),
                                        TEXT_PART(DiameterDimensionRecord, text)};
// Count, X and Y are fields 5, 6 and 7 and have to stay neighbours in this order.
constexpr Field kLabel[] = {HEAD(LabelRecord),
                            Count(offsetof(LabelRecord, count), kMaxPoints),
                            XArray(offsetof(LabelRecord, x)),
                            YArray(offsetof(LabelRecord, y)),
                            Int(offsetof(LabelRecord, terminator)),
                            Real(offsetof(LabelRecord, terminatorSize)),
                            TEXT_PART(LabelRecord, text)};
constexpr Field kBalloon[] = {HEAD(BalloonRecord),
                              Count(offsetof(BalloonRecord, count), kMaxPoints),
                              XArray(offsetof(BalloonRecord, x)),
                              YArray(offsetof(BalloonRecord, y)),
                              Real(offsetof(BalloonRecord, centreX)),
                              Real(offsetof(BalloonRecord, centreY)),
                              Real(offsetof(BalloonRecord, radius)),
                              Int(offsetof(BalloonRecord, terminator)),
                              Real(offsetof(BalloonRecord, terminatorSize)),
                              TEXT_PART(BalloonRecord, text)};
// The seven lists have a fixed length of 4 and are written in full: with lineCount 2 the last two
// places still appear. Only the inner boundary list varies in length, and its count stands right
// before it.
constexpr Field kHatching[] = {Layer(0),
                               Int(offsetof(FillAreaStyleHatchingRecord, lineCount), 0, 4),
                               Ints(offsetof(FillAreaStyleHatchingRecord, colour), 4),
                               Ints(offsetof(FillAreaStyleHatchingRecord, lineKind), 4),
                               Ints(offsetof(FillAreaStyleHatchingRecord, lineWidth), 4),
                               Reals(offsetof(FillAreaStyleHatchingRecord, anchorX), 4),
                               Reals(offsetof(FillAreaStyleHatchingRecord, anchorY), 4),
                               Reals(offsetof(FillAreaStyleHatchingRecord, spacing), 4),
                               Reals(offsetof(FillAreaStyleHatchingRecord, angle), 4),
                               Int(offsetof(FillAreaStyleHatchingRecord, outerBoundary)),
                               Count(offsetof(FillAreaStyleHatchingRecord, innerCount), kMaxBoundaries),
                               IntArray(offsetof(FillAreaStyleHatchingRecord, inner))};
constexpr Field kExternalHatch[] = {Layer(0), Text(4, 260),
                                    Int(offsetof(ExternallyDefinedHatchRecord, outerBoundary)),
                                    Count(offsetof(ExternallyDefinedHatchRecord, innerCount), kMaxBoundaries),
                                    IntArray(offsetof(ExternallyDefinedHatchRecord, inner))};
constexpr Field kFillColour[] = {Layer(0), Colour(4), Int(offsetof(FillAreaStyleColourRecord, outerBoundary)),
                                 Count(offsetof(FillAreaStyleColourRecord, innerCount), kMaxBoundaries),
                                 IntArray(offsetof(FillAreaStyleColourRecord, inner))};
// A parenthesised list counts as one field, so size with 2 numbers and secondSize with 4 are
// fields 6 and 7.
constexpr Field kTiles[] = {Layer(0),
                            Text(4, 260),
                            Colour(offsetof(FillAreaStyleTilesRecord, colour)),
                            Real(offsetof(FillAreaStyleTilesRecord, x)),
                            Real(offsetof(FillAreaStyleTilesRecord, y)),
                            Reals(offsetof(FillAreaStyleTilesRecord, size), 2),
                            Reals(offsetof(FillAreaStyleTilesRecord, secondSize), 4),
                            Real(offsetof(FillAreaStyleTilesRecord, angle)),
                            Int(offsetof(FillAreaStyleTilesRecord, outerBoundary)),
                            Count(offsetof(FillAreaStyleTilesRecord, innerCount), kMaxBoundaries),
                            IntArray(offsetof(FillAreaStyleTilesRecord, inner))};
constexpr Field kSfigLocate[] = {Layer(0),  Text(4, 260), Real(264), Real(272),
                                 Real(280), Real(288),    Real(296)};
// Two of the sizes take in padding: 1542 + 258 reaches 1800, where the first int32 is aligned, and
// 2069 + 259 reaches 2328, a multiple of 4. Text is still cut at 256 bytes.
constexpr Field kAttribute[] = {Text(0, 257),    Text(257, 257),  Text(514, 257),  Text(771, 257),
                                Text(1028, 257), Text(1285, 257), Text(1542, 258), Int(1800),
                                Int(1804),       Int(1808),       Text(1812, 257), Text(2069, 259)};

#undef HEAD
#undef TEXT_PART
#undef EXTENSION
#undef TERMINATOR

// fields is a span and does not copy, so the array passed in has to be static. sizeof(R) becomes
// the number of bytes that ReadTable copies.
template <class R>
constexpr RecordType Type(const char* keyword, RecordClass cls, int kind, std::span<const Field> fields) {
  return {keyword, cls, kind, sizeof(R), &Make<R>, &Destroy<R>, fields};
}

// Short names that keep the rows of the tables below on one line.
constexpr RecordClass T = RecordClass::Table, A = RecordClass::Assembly, F = RecordClass::Feature;

// TableType finds a row by kind - 1, so the kinds have to run from 1 without gaps. ReadTable
// copies table records with memcpy, so none of them may hold a vector or another owning member.
const RecordType kTables[7] = {
    Type<LayerRecord>("LAYER", T, 1, kLayer),
    Type<PredefinedColourRecord>("PREDEFINED_COLOUR", T, 2, kName),
    Type<UserColourRecord>("USER_DEFINED_COLOUR", T, 3, kUserColour),
    Type<PredefinedLineKindRecord>("PREDEFINED_LINE_KIND", T, 4, kName),
    Type<UserLineKindRecord>("USER_DEFINED_LINE_KIND", T, 5, kUserLineKind),
    Type<LineWidthRecord>("LINE_WIDTH", T, 6, kLineWidth),
    Type<TextFontRecord>("TEXT_FONT", T, 7, kName),
};

// Looked up by kind - 1 as well: COMPOUND_FIGURE, kind 2, has to be the second row.
const RecordType kAssemblies[3] = {
    Type<SheetRecord>("SHEET", A, 1, kSheet),
    Type<CompoundFigureRecord>("COMPOUND_FIGURE", A, 2, kCompoundFigure),
    Type<CompositeCurveRecord>("COMPOSITE_CURVE", A, 3, kCompositeCurve),
};

// In the order of the feature type codes.
const RecordType kFeatures[24] = {
    Type<LineRecord>("LINE", F, 0, kLine),
    Type<CircleRecord>("CIRCLE", F, 1, kCircle),
    Type<ArcRecord>("ARC", F, 2, kArc),
    Type<EllipseRecord>("ELLIPSE", F, 3, kEllipse),
    Type<EllipseArcRecord>("ELLIPSE_ARC", F, 4, kEllipseArc),
    Type<PolylineRecord>("POLYLINE", F, 5, kPolyline),
    Type<TextRecord>("TEXT", F, 6, kText),
    Type<PointMarkerRecord>("POINT_MARKER", F, 7, kPointMarker),
    Type<SplineRecord>("SPLINE", F, 8, kSpline),
    Type<ClothoidRecord>("CLOTHOID", F, 9, kClothoid),
    Type<ExternallyDefinedSymbolRecord>("EXTERNALLY_DEFINED_SYMBOL", F, 10, kSymbol),
    Type<LinearDimensionRecord>("LINEAR_DIMENSION", F, 11, kLinearDimension),
    Type<AngularDimensionRecord>("CURVE_DIMENSION", F, 12, kAngularDimension),
    Type<AngularDimensionRecord>("ANGULAR_DIMENSION", F, 13, kAngularDimension),
    Type<RadiusDimensionRecord>("RADIUS_DIMENSION", F, 14, kRadiusDimension),
    Type<DiameterDimensionRecord>("DIAMETER_DIMENSION", F, 15, kDiameterDimension),
    Type<LabelRecord>("LABEL", F, 16, kLabel),
    Type<BalloonRecord>("BALLOON", F, 17, kBalloon),
    Type<FillAreaStyleHatchingRecord>("FILL_AREA_STYLE_HATCHING", F, 18, kHatching),
    Type<ExternallyDefinedHatchRecord>("EXTERNALLY_DEFINED_HATCH", F, 19, kExternalHatch),
    Type<FillAreaStyleColourRecord>("FILL_AREA_STYLE_COLOUR", F, 20, kFillColour),
    Type<FillAreaStyleTilesRecord>("FILL_AREA_STYLE_TILES", F, 21, kTiles),
    Type<SfigLocateRecord>("SFIG_LOCATE", F, 22, kSfigLocate),
    Type<AttributeRecord>("ATTRIBUTE", F, 23, kAttribute),
};

// Upper-cases only a, so b has to be in capitals already, as the keywords in the tables are:
// "Line" matches "LINE", but the same two swapped do not match. The cast to unsigned char is
// needed because toupper is undefined for negative values, which Shift-JIS bytes give where char
// is signed.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i])) return false;
  return true;
}

}  // namespace

// A linear search over 34 rows. No keyword occurs twice, so the order of the three loops does not
// affect the result, only the time taken.
const RecordType* FindKeyword(std::string_view keyword) {
  for (const auto& t : kFeatures)
    if (EqualNoCase(keyword, t.keyword)) return &t;
  for (const auto& t : kTables)
    if (EqualNoCase(keyword, t.keyword)) return &t;
  for (const auto& t : kAssemblies)
    if (EqualNoCase(keyword, t.keyword)) return &t;
  return nullptr;
}

// Kinds count from 1, unlike the feature codes, so 0 and 8 both give null.
const RecordType* TableType(int kind) { return kind >= 1 && kind <= 7 ? &kTables[kind - 1] : nullptr; }
const RecordType* AssemblyType(int kind) { return kind >= 1 && kind <= 3 ? &kAssemblies[kind - 1] : nullptr; }
// The code is the index itself, so 0 is valid and gives LINE, and 23 gives ATTRIBUTE.
const RecordType* FeatureTypeOfCode(int code) { return code >= 0 && code <= 23 ? &kFeatures[code] : nullptr; }

// Compares exactly, unlike FindKeyword: "line" gives null here.
const RecordType* FeatureType(std::string_view name) {
  for (const auto& t : kFeatures)
    if (name == t.keyword) return &t;
  return nullptr;
}

// Has to walk from the start, because the second byte of a pair can look like a letter or like a
// first byte. For "A" and two pairs with limit 4, i goes from 0 to 1 to 3; the next pair would end
// at 5, so the result is 3.
size_t SjisCut(const char* text, size_t length, size_t limit) {
  size_t i = 0;
  while (i < length) {
    const auto b = static_cast<unsigned char>(text[i]);
    // A first byte with nothing after it counts as a single byte, so i never passes length.
    // Callers that cut have to pass a length beyond limit, or a pair that straddles the limit is
    // taken for such a lone byte.
    const size_t n = ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && i + 1 < length ? 2 : 1;
    if (i + n > limit) break;
    i += n;
  }
  return i;
}

}  // namespace sxf::sfc
