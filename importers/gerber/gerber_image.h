// The image model of the Gerber RS-274X reader (and, with kind 1, of the
// Excellon drill reader): the aperture table, the aperture macros, the
// layers and net states, the nets in file order and the code counters the
// information text reports. Every length in the image is in inches.
//
// Lists are vectors: layers and net states are referred to by index, the
// first net (index 0) is the head that carries no geometry, and the macros
// are kept oldest first (the newest is the first one a name lookup meets).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kv {

inline constexpr int kGerberApertureCount = 1000;
inline constexpr int kGerberParameterCount = 102;
inline constexpr double kGerberBoundsStart = 1.7e308;

enum TGerberApertureType : int32_t {
  gatNone = 0,
  gatCircle = 1,
  gatRectangle = 2,
  gatOval = 3,
  gatPolygon = 4,
  gatMacro = 5,
  gatMacroCircle = 6,
  gatMacroOutline = 7,
  gatMacroPolygon = 8,
  gatMacroMoire = 9,
  gatMacroThermal = 10,
  gatMacroLine20 = 11,
  gatMacroLine21 = 12,
  gatMacroLine22 = 13,
};
// The name the information text shows: "CIRCLE", "MACRO LINE20", ...
const char* GerberApertureTypeName(int32_t type);

enum TGerberUnit : int32_t { guInch = 0, guMm = 1 };

enum TGerberApertureState : int32_t { gasOff = 0, gasOn = 1, gasFlash = 2 };

enum TGerberInterpolation : int32_t {
  giLinear = 0,
  giLinearX10 = 1,
  giLinearX01 = 2,
  giLinearX001 = 3,
  giClockwiseArc = 4,
  giCounterClockwiseArc = 5,
  giRegionStart = 6,
  giRegionEnd = 7,
  giDeleted = 8,
};

enum TGerberPolarity : int32_t { gpDark = 2, gpClear = 3 };

// One instruction of a compiled aperture macro (a stack machine).
enum TMacroOpcode : int32_t {
  moNothing = 0,    // the head
  moPush = 1,       // push `number`
  moPushParam = 2,  // push $index (negated when `negate`)
  moPopParam = 3,   // pop into $index
  moAdd = 4,
  moSubtract = 5,
  moMultiply = 6,
  moDivide = 7,
  moPrimitive = 8,  // make the primitive of code `index`
};

struct TMacroInstruction {
  TMacroOpcode code = moNothing;
  int64_t index = 0;
  double number = 0;
  bool negate = false;
};

struct TApertureMacro {
  std::string name;
  std::vector<TMacroInstruction> program;  // the head instruction first
  int64_t pushCount = 0;
};

// A primitive of an evaluated macro with fixed numbers.
struct TMacroPrimitive {
  int32_t type = gatNone;
  int32_t count = 0;  // values the macro gave, the rest are 0
  std::array<double, kGerberParameterCount> p{};
};

// Where a primitive with a reference point (a centre, or the lower left
// corner of a code-22 line) stands: that point turned by the primitive's
// rotation about the macro's origin, as the format turns every primitive,
// and the rotation in degrees (0 for a circle). The primitive is drawn
// about the returned point, turned by `degrees`.
struct TPrimitivePlace {
  double x = 0, y = 0, degrees = 0;
};
TPrimitivePlace PrimitivePlace(const TMacroPrimitive& pr);

struct TGerberAperture {
  int32_t type = gatNone;
  std::shared_ptr<const TApertureMacro> macro;
  std::vector<TMacroPrimitive> primitives;
  std::array<double, kGerberParameterCount> p{};
  int32_t paramCount = 0;
  int32_t unit = guInch;
  // The macro's evaluation ended at an outline of more values than a
  // primitive holds: that outline and what follows it are missing.
  bool macroCutShort = false;
};

struct TGerberFormat {
  int32_t zeroOmission = 0;    // 0 leading, 1 trailing, 2 explicit, 3 unspecified
  int32_t coordinateMode = 0;  // 0 absolute, 1 incremental
  int32_t xInteger = 0, xDecimal = 0, yInteger = 0, yDecimal = 0;
  int32_t sequenceLimit = 0, gLimit = 0, dLimit = 0, mLimit = 0;
};

struct TGerberBounds {
  double minX = kGerberBoundsStart, minY = kGerberBoundsStart;
  double maxX = -kGerberBoundsStart, maxY = -kGerberBoundsStart;
};

struct TGerberImageInfo {
  std::string name;
  int32_t polarity = 0;  // 0 positive, 1 negative
  double minX = kGerberBoundsStart, minY = kGerberBoundsStart;
  double maxX = -kGerberBoundsStart, maxY = -kGerberBoundsStart;
  double offsetA = 0, offsetB = 0;
  int32_t encoding = 0;
  double rotation = 0;                 // radians
  int32_t justifyA = 0, justifyB = 0;  // 0 none, 1 lower left, 2 centre
  double justifyOffsetA = 0, justifyOffsetB = 0;
  double actualJustifyA = 0, actualJustifyB = 0;
  std::string plotterFilm;
  std::string fileType;
  std::vector<std::string> attributes;  // the drill reader's
};

struct TGerberKnockout {
  bool firstInstance = false;
  int32_t type = 0;  // 0 none, 1 fixed, 2 border
  int32_t polarity = 0;
  double lowerLeftX = 0, lowerLeftY = 0, width = 0, height = 0, border = 0;
};

struct TGerberLayer {
  int32_t repeatX = 1, repeatY = 1;
  double stepX = 0, stepY = 0;
  TGerberKnockout knockout;
  double rotation = 0;  // radians
  int32_t polarity = gpDark;
  std::string name;
};

struct TGerberNetState {
  int32_t axisSelect = 0;  // 0 none, 1 A and B swapped
  int32_t mirror = 0;      // 0 none, 1 A, 2 B, 3 both
  int32_t unit = guInch;
  double offsetA = 0, offsetB = 0;
  double scaleA = 1, scaleB = 1;
};

struct TCircleSegment {
  double cx = 0, cy = 0, width = 0, height = 0;
  double startAngle = 0, endAngle = 0;  // degrees
};

struct TGerberNet {
  double startX = 0, startY = 0, stopX = 0, stopY = 0;
  double left = 0, right = 0, bottom = 0, top = 0;
  int32_t aperture = 0;
  int32_t state = gasOff;
  int32_t interpolation = giLinear;
  int32_t arc = -1;      // index into TGerberImage::arcs, -1 when none
  int32_t layer = 0;     // index into TGerberImage::layers
  int32_t netState = 0;  // index into TGerberImage::netStates
};

struct TApertureListEntry {
  int32_t number = 0;
  int32_t layer = -1;
  int64_t count = 0;
  int32_t type = gatNone;
  std::array<double, 5> p{};
};

struct TGerberStats {
  int64_t g00 = 0, g01 = 0, g02 = 0, g03 = 0, g04 = 0, g10 = 0, g11 = 0, g12 = 0, g36 = 0, g37 = 0, g54 = 0,
          g55 = 0, g70 = 0, g71 = 0, g74 = 0, g75 = 0, g90 = 0, g91 = 0, unknownG = 0;
  int64_t d01 = 0, d02 = 0, d03 = 0, undefinedD = 0, dErrors = 0;
  int64_t m00 = 0, m01 = 0, m02 = 0, unknownM = 0;
  int64_t x = 0, y = 0, i = 0, j = 0, star = 0, unknownChars = 0;
  std::vector<TApertureListEntry> apertureList;      // in definition order
  std::bitset<kGerberApertureCount> apertureListed;  // numbers in apertureList
  std::vector<TApertureListEntry> dCodeList;
  // Position of each D code in dCodeList, -1 when it has no entry.
  std::array<int32_t, kGerberApertureCount> dCodeIndex;
  TGerberStats() { dCodeIndex.fill(-1); }
};

// One tool of the drill list: its diameter in the unit of its unit text
// ("inch", "mm", or "MM" after an M71 conversion) and its uses.
struct TDrillListEntry {
  int32_t tool = 0;
  double diameter = 0;
  std::string unit;
  int64_t count = 0;
};

// The counters of the Excellon drill reader and its drill list.
struct TDrillStats {
  int64_t g00 = 0, g01 = 0, g02 = 0, g03 = 0, g04 = 0, g05 = 0, g90 = 0, g91 = 0, g93 = 0, unknownG = 0;
  int64_t m00 = 0, m01 = 0, m18 = 0, m25 = 0, m30 = 0, m31 = 0, m45 = 0, m47 = 0, m48 = 0, m71 = 0, m72 = 0,
          m95 = 0, m97 = 0, m98 = 0, unknownM = 0;
  int64_t r = 0;
  // Holes of R commands past the repeat limit, which are not made.
  int64_t repeatsNotMade = 0;
  std::vector<TDrillListEntry> tools;  // in the order of first use
};

struct TGerberImage {
  int32_t kind = 0;  // 0 Gerber, 1 Excellon drill
  std::array<std::unique_ptr<TGerberAperture>, kGerberApertureCount> apertures;
  std::vector<TGerberLayer> layers;
  std::vector<TGerberNetState> netStates;
  // The bounds of the nets of each net state, before the justification.
  std::vector<TGerberBounds> netStateBounds;
  std::vector<std::shared_ptr<const TApertureMacro>> macros;  // oldest first
  // The newest macro of each name, for the aperture definitions.
  std::unordered_map<std::string, std::shared_ptr<const TApertureMacro>> macroByName;
  // Names that aperture definitions gave but no macro had, in the order
  // first met (their apertures draw nothing).
  std::vector<std::string> undefinedMacros;
  std::optional<TGerberFormat> format;
  TGerberImageInfo info;
  // nets[0] is the head. The few arc segments are kept beside the nets, so
  // that a board of lines and flashes touches half the memory.
  std::vector<TGerberNet> nets;
  std::vector<TCircleSegment> arcs;
  const TCircleSegment* ArcOf(const TGerberNet& n) const {
    return n.arc >= 0 && std::size_t(n.arc) < arcs.size() ? &arcs[std::size_t(n.arc)] : nullptr;
  }
  TGerberStats stats;
  TDrillStats drill;  // kind 1 only
};

// A 2-D transform p -> L.p + t with the four operations the bounds and the
// drawing use.
class TGerberTransform {
 public:
  void Reset();
  void Translate(double tx, double ty);  // t += (tx, ty)
  void Scale(double sx, double sy);      // L = L.diag(sx, sy), t = diag(sx, sy).t
  void Rotate(double a);                 // L = R(a).L, radians counter-clockwise
  void Map(double x, double y, double& ox, double& oy) const;
  // Whether it turns by a multiple of a quarter (to the rounding of the
  // sines and cosines): an upright rectangle stays upright.
  bool AxisAligned() const;
  // Whether it mirrors: its linear part turns the page over.
  bool Mirrors() const { return a_ * d_ - b_ * c_ < 0; }
  // The same operations in the frame of the transform, as the shapes of a
  // drawing use them: what follows is moved, scaled or turned before the
  // transform maps it (mirrors and rotations of the image apply to it).
  void TranslateLocal(double x, double y);  // t += L.(x, y)
  void ScaleLocal(double sx, double sy);    // L = L.diag(sx, sy)
  void RotateLocal(double a);               // L = L.R(a)

 private:
  double a_ = 1, b_ = 0, c_ = 0, d_ = 1;  // L = [[a, b], [c, d]]
  double tx_ = 0, ty_ = 0;
};

// Scale, offset, mirror and axis swap of a net state, applied to `t`.
void ApplyNetStateTransform(TGerberTransform& t, const TGerberNetState& ns);

// An empty image: the net-list head, one layer and one net state.
std::unique_ptr<TGerberImage> NewGerberImage(const std::string& fileType);
void FreeGerberImage(std::unique_ptr<TGerberImage>& image);

// Bits 1 (no net list), 2 (no format) and 4 (no info); 3 is combined in when
// there is a net after the head and no aperture is defined.
int VerifyGerberImage(const TGerberImage& image);
// Defines every aperture a net uses and the file does not as a circle with
// parameters 0 and 0.
void AddDefaultApertures(TGerberImage& image);
// Works out the image justification's shift from the bounds and stores it;
// the bounds become those of the image as it is drawn: the shift reaches
// each net state's nets through its scale and mirror.
void ApplyImageJustification(TGerberImage& image);

// The direction of (x, y) in radians with the axis tolerance of 1e-5.
double ArcTan2Rad(double x, double y);

}  // namespace kv
