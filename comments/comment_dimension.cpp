#include "comments/comment_dimension.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <type_traits>

#include "comments/comment_painter.h"
#include "comments/comment_store.h"
#include "model/geometry.h"
#include "model/numeric.h"
#include "program/settings.h"
#include "text/charset.h"
#include "text/metafile_charset.h"

namespace kv {

namespace {

// Shift-JIS "Φ" and "°".
constexpr const char* kSjisPhi = "\x83\xB3";
constexpr const char* kSjisDegree = "\x81\x8B";

struct TPt {
  double x = 0, y = 0;
};

TPt operator+(TPt a, TPt b) { return {a.x + b.x, a.y + b.y}; }
TPt operator-(TPt a, TPt b) { return {a.x - b.x, a.y - b.y}; }
TPt operator*(double k, TPt a) { return {k * a.x, k * a.y}; }
double Len(TPt a) { return std::hypot(a.x, a.y); }
double Dist(TPt a, TPt b) { return Len(a - b); }
TPt Dir(double deg) { return {CosDeg(deg), SinDeg(deg)}; }
double AngleOf(TPt v) { return AngleOfVector(v.y, v.x); }
// The unit vector of v, nothing for a zero vector.
TPt Unit(TPt v) {
  const double l = Len(v);
  return l > 0 ? TPt{v.x / l, v.y / l} : TPt{};
}
int32_t R32(double v) { return RoundSaturate(v); }
TPt Rounded(TPt p) { return {RoundEven(p.x), RoundEven(p.y)}; }
double RadToDeg(double r) { return r * 180 / std::numbers::pi; }

// The direction of a line folded into (-90, 90].
double TextAngleOf(TPt s, TPt e) {
  double a = AngleOf(e - s);
  if (a > 90) a -= 180;
  if (a <= -90) a += 180;
  return a;
}

// The text position "as for parallel": from P along a line of text angle
// theta, moved across it by A / 2 (ISO, or inside) or back by h / 2 (ANSI
// with outside arrows).
TPt ParallelTextPosition(TPt p, double theta, bool isoOrInside, double A, double h) {
  const TPt n = Dir(theta + 90);
  return isoOrInside ? p + (A / 2) * n : p - (h / 2) * n;
}

class TBuilder {
 public:
  TBuilder(const ComDimDataTyp& t, const TDimLineLook& look, std::vector<TDimPart>& parts)
      : d_(t), look_(look), parts_(parts) {}

  bool Run(ComDimDataTyp& computed);

 private:
  TPt P(int i) const { return {double(d_.px[std::size_t(i)]), double(d_.py[std::size_t(i)])}; }
  bool Iso() const { return d_.standard == 1; }
  bool Outside() const { return d_.arrowPosition == 1; }
  double A() const { return d_.arrowLength; }
  double H() const { return d_.textHeight; }

  bool Geometry();
  void ValueText(double measure, bool angle);
  void TextWidth();
  void TextShift();
  void AddLine(TPt s, TPt e, bool startArrow, bool endArrow);
  void AuxiliaryLines();
  void DimensionLine(bool a1, bool a2);
  void DimensionArc();
  void AddArc(double a0, double a1, bool startArrow, bool endArrow);
  void Texts();

  ComDimDataTyp d_;
  const TDimLineLook& look_;
  std::vector<TDimPart>& parts_;
  TPt S_, E_, F1_, F2_, T_, V_;
  double R_ = 0, a_ = 0, b_ = 0;  // the angle kind's arc
  double w_ = 0;                  // text width
  double t_ = 0;                  // text shift
  double measure_ = 0;
  bool angleMeasure_ = false;
};

bool TBuilder::Run(ComDimDataTyp& computed) {
  parts_.clear();
  d_.textShift = 0;
  if (!Geometry()) return false;
  TextShift();
  switch (d_.kind) {
    case dkHorizontal:
    case dkVertical:
    case dkParallel:
      AuxiliaryLines();
      DimensionLine(d_.arrow1 != 0, d_.arrow2 != 0);
      break;
    case dkRadius: DimensionLine(false, d_.arrow2 != 0); break;
    case dkDiameter: DimensionLine(d_.arrow1 != 0, d_.arrow2 != 0); break;
    default:
      AuxiliaryLines();
      DimensionArc();
      break;
  }
  Texts();
  d_.textX = R32(T_.x);
  d_.textY = R32(T_.y);
  d_.lineStartX = R32(S_.x);
  d_.lineStartY = R32(S_.y);
  d_.lineEndX = R32(E_.x);
  d_.lineEndY = R32(E_.y);
  d_.foot1X = R32(F1_.x);
  d_.foot1Y = R32(F1_.y);
  d_.foot2X = R32(F2_.x);
  d_.foot2Y = R32(F2_.y);
  d_.textShift = R32(t_);
  computed = d_;
  return true;
}

void TBuilder::ValueText(double measure, bool angle) {
  measure_ = measure;
  angleMeasure_ = angle;
  if (!d_.automatic) return;
  double v = std::fabs(measure) * 0.001;
  if (!angle) v *= d_.valueScale;
  d_.valueText = FormatDimensionValue(v, d_.decimals);
}

void TBuilder::TextWidth() {
  const double cw = double(d_.textWidth) + d_.textSpacing;
  const int32_t n = DimensionCharCount(d_.charset, d_.valueText);
  w_ = n * cw - d_.textSpacing;
  if (!d_.upperTolerance.empty() || !d_.lowerTolerance.empty()) {
    const int32_t mu = DimensionCharCount(d_.charset, d_.upperTolerance);
    const int32_t ml = DimensionCharCount(d_.charset, d_.lowerTolerance);
    const int32_t m = mu > ml ? mu : ml;
    w_ += RoundEven(m * cw * 0.7 - d_.textSpacing * 0.7);
  }
}

bool TBuilder::Geometry() {
  const double A = this->A(), h = H(), g = d_.gap;
  const int64_t hDiv2 = int64_t(d_.textHeight) / 2;
  switch (d_.kind) {
    case dkHorizontal:
    case dkVertical: {
      const bool hor = d_.kind == dkHorizontal;
      const TPt p1 = P(0), p2 = P(1), p3 = P(2);
      if (hor ? p1.x == p2.x : p1.y == p2.y) return false;
      ValueText(hor ? p1.x - p2.x : p1.y - p2.y, false);
      TextWidth();
      const int64_t wDiv2 = int64_t(w_) / 2;
      if (hor) {
        S_ = {p1.x, p3.y};
        E_ = {p2.x, p3.y};
        F1_ = {p1.x, p1.y + (p3.y > p1.y ? g : -g)};
        F2_ = {p2.x, p2.y + (p3.y > p2.y ? g : -g)};
        d_.textAngle = 0;
        if (Iso())
          T_ = {p3.x, p3.y + RoundEven(A * 0.5)};
        else if (Outside())
          T_ = {p3.x, p3.y - double(hDiv2)};
        else
          T_ = {double((int64_t(p1.x) + int64_t(p2.x) - int64_t(w_)) / 2), p3.y - double(hDiv2)};
      } else {
        S_ = {p3.x, p1.y};
        E_ = {p3.x, p2.y};
        F1_ = {p1.x + (p3.x > p1.x ? g : -g), p1.y};
        F2_ = {p2.x + (p3.x > p2.x ? g : -g), p2.y};
        if (Iso()) {
          d_.textAngle = 90;
          T_ = {p3.x - RoundEven(A * 0.5), p3.y};
        } else if (Outside()) {
          d_.textAngle = 0;
          T_ = {p3.x - double(wDiv2), p3.y};
        } else {
          d_.textAngle = 0;
          T_ = {p3.x - double(wDiv2), double((int64_t(p1.y) + int64_t(p2.y) - int64_t(d_.textHeight)) / 2)};
        }
      }
      return true;
    }
    case dkParallel: {
      const TPt p1 = P(0), p2 = P(1), p3 = P(2);
      if (p1.x == p2.x && p1.y == p2.y) return false;
      TLineOffset rec;
      InitLineOffset(rec, d_.px[0], d_.py[0], d_.px[1], d_.py[1]);
      const TIntRect l = OffsetLineThroughPoint(rec, d_.px[2], d_.py[2]);
      S_ = {double(l.x1), double(l.y1)};
      E_ = {double(l.x2), double(l.y2)};
      ValueText(Dist(S_, E_), false);
      TextWidth();
      d_.textAngle = TextAngleOf(S_, E_);
      T_ = Rounded(ParallelTextPosition(p3, d_.textAngle, Iso() || !Outside(), A, h));
      if (!Iso() && !Outside()) {
        d_.textAngle = 0;
        T_ = {double((int64_t(S_.x) + int64_t(E_.x) - int64_t(w_)) / 2),
              double((int64_t(S_.y) + int64_t(E_.y) - int64_t(d_.textHeight)) / 2)};
      }
      F1_ = p1;
      F2_ = p2;
      if (g != 0) {
        const TPt u = Unit(S_ - p1);
        F1_ = Rounded(p1 + g * u);
        F2_ = Rounded(p2 + g * u);
      }
      return true;
    }
    case dkRadius:
    case dkDiameter: {
      const TPt p1 = P(0), p2 = P(1), p3 = P(2);
      const double len = Dist(p1, p2);
      if (!(len > 0)) return false;
      TPt c;
      double radius;
      if (d_.kind == dkRadius) {
        c = p1;
        radius = len;
        const double phi = AngleOf(p3 - c);
        S_ = c;
        E_ = Rounded(c + radius * Dir(phi));
        ValueText(radius, false);
        if (d_.automatic) d_.valueText = "R" + d_.valueText;
      } else {
        c = {(p1.x + p2.x) / 2, (p1.y + p2.y) / 2};
        const int64_t half = int64_t(RoundEven(len)) / 2;
        radius = double(half);
        const double phi = AngleOf(p3 - c);
        S_ = Rounded(c - radius * Dir(phi));
        E_ = Rounded(c + radius * Dir(phi));
        ValueText(len, false);
        if (d_.automatic) {
          d_.charset = kCharsetShiftJis;
          d_.fontName = kDimensionFontName;
          d_.valueText = std::string(kSjisPhi) + AsciiToSjisFullWidth(d_.valueText);
        }
      }
      TextWidth();
      d_.textAngle = TextAngleOf(S_, E_);
      T_ = Rounded(ParallelTextPosition(p3, d_.textAngle, Iso() || !Outside(), A, h));
      if (!Iso()) d_.textAngle = 0;
      const double v = Dist(c, p3);
      if (v < radius) {
        d_.arrowPosition = 0;
        if (!Iso())
          T_ = {double((int64_t(S_.x) + int64_t(E_.x) - int64_t(w_)) / 2),
                double((int64_t(S_.y) + int64_t(E_.y) - int64_t(d_.textHeight)) / 2)};
      } else {
        d_.arrowPosition = 1;
        if (!Iso()) {
          const TPt q = Rounded(c + v * Unit(E_ - c));
          t_ = RoundEven(Dist(E_, q));
          T_ = {q.x + 3 * A, q.y - double(hDiv2)};
        }
      }
      return true;
    }
    case dkAngle: {
      const TPt p1 = P(0), p2 = P(1), p3 = P(2), p4 = P(3), p5 = P(4);
      const TLineIntersection x = IntersectLines(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, p4.x, p4.y);
      if (!x.found) return false;
      V_ = {double(x.x), double(x.y)};
      R_ = Dist(V_, p5);
      a_ = AngleOf(p1 - p2);
      b_ = AngleOf(p3 - p4);
      if (b_ > a_) b_ -= 360;
      S_ = Rounded(V_ + R_ * Dir(a_));
      E_ = Rounded(V_ + R_ * Dir(b_));
      ValueText(std::fabs(a_ - b_) * 1000, true);
      if (d_.automatic) {
        d_.charset = kCharsetShiftJis;
        d_.fontName = kDimensionFontName;
        d_.valueText = AsciiToSjisFullWidth(d_.valueText) + kSjisDegree;
      }
      TextWidth();
      if (Iso() || Outside()) {
        const TPt q = p5 + 200000 * Dir(AngleOf(p5 - V_) + 90);
        d_.textAngle = TextAngleOf(p5, q);
        const TPt t = ParallelTextPosition(p5, d_.textAngle, Iso(), A, h);
        T_ = Rounded(t - (w_ / 2) * Dir(d_.textAngle));
      } else {
        d_.textAngle = 0;
        const double m = (a_ + b_) / 2;
        const TPt c = Rounded(V_ + R_ * Dir(m));
        T_ = {c.x - double(int64_t(w_) / 2), c.y - double(hDiv2)};
      }
      F1_ = p1;
      F2_ = p3;
      if (g != 0) {
        F1_ = Rounded(p1 + g * Unit(S_ - p1));
        F2_ = Rounded(p3 + g * Unit(E_ - p3));
      }
      return true;
    }
    default: return false;  // no such kind
  }
}

void TBuilder::TextShift() {
  const double A = this->A(), h = H();
  if (Iso() && Outside()) {
    t_ = RoundEven(2.5 * A);
    if (d_.kind == dkAngle) {
      const double span = a_ - b_;
      double k = a_ - AngleOf(T_ - V_);
      k = std::fmod(k, 360);
      if (k < 0) k += 360;
      if (k <= span) return;
      const double e = Dist(S_, T_), f = Dist(E_, T_);
      t_ = f < e ? f + w_ + A : -(e + A);
      return;
    }
    const TPerpendicularFoot foot = PerpendicularFoot(S_.x, S_.y, E_.x, E_.y, T_.x, T_.y);
    const TPt F{foot.x, foot.y};
    const bool vertical = S_.x == E_.x;
    if (vertical ? IsFloatBetween(F.y, S_.y, E_.y) : IsFloatBetween(F.x, S_.x, E_.x)) return;
    const TPt far = F + w_ * Dir(d_.textAngle);
    const bool radial = d_.kind == dkRadius || d_.kind == dkDiameter;
    if (Dist(F, E_) < Dist(F, S_)) {
      if (!radial || E_.x >= S_.x)
        t_ = std::max(Dist(F, E_), Dist(far, E_)) + A;
      else
        t_ = Dist(F, E_) + A;
    } else if (d_.kind != dkRadius) {
      t_ = -(std::max(Dist(F, S_), Dist(far, S_)) + A);
    }
    t_ = RoundEven(t_);
    return;
  }
  if (Iso() || Outside()) return;  // ISO inside, ANSI outside
  // ANSI inside: the gap the text needs in the line.
  if (S_.x == E_.x) {
    t_ = 2 * h;
    return;
  }
  t_ = 2 * A + w_;
  if (S_.y != E_.y) {
    double f = std::fabs(AngleOf(E_ - S_));
    if (f > 90) f = 180 - f;
    const double k = AngleOfVector(2 * h, t_);
    t_ = k > f ? t_ / CosDeg(f) : 2 * h / SinDeg(f);
  }
  t_ = RoundEven(t_);
}

void TBuilder::AddLine(TPt s, TPt e, bool startArrow, bool endArrow) {
  s = Rounded(s);
  e = Rounded(e);
  if (s.x == e.x && s.y == e.y) return;
  TDimPart p;
  p.kind = TDimPartKind::Line;
  ComLinDataTyp& l = p.line;
  l.layer = d_.layer;
  l.lineWidth = d_.lineWidth;
  l.lineColor = d_.lineColor;
  l.startArrow = startArrow ? 1 : 0;
  l.endArrow = endArrow ? 1 : 0;
  l.cloud = 0;
  l.pitch = d_.arrowLength;
  l.x1 = R32(s.x);
  l.y1 = R32(s.y);
  l.x2 = R32(e.x);
  l.y2 = R32(e.y);
  l.lineKind = 0;
  l.gaps = look_.gaps;
  parts_.push_back(std::move(p));
}

void TBuilder::AuxiliaryLines() {
  auto one = [&](bool on, TPt foot, TPt end) {
    if (!on || (foot.x == end.x && foot.y == end.y)) return;
    AddLine(foot, end + (A() / 2) * Unit(end - foot), false, false);
  };
  one(d_.auxLine1 != 0, F1_, S_);
  one(d_.auxLine2 != 0, F2_, E_);
}

void TBuilder::DimensionLine(bool a1, bool a2) {
  const double A = this->A();
  const TPt u = Unit(E_ - S_);
  const bool radial = d_.kind == dkRadius || d_.kind == dkDiameter;
  if (Iso()) {
    if (!Outside()) {
      AddLine(S_, E_, a1, a2);
      return;
    }
    if (!radial) AddLine(S_ - (t_ < 0 ? std::fabs(t_) : 2.5 * A) * u, S_, false, a1);
    AddLine(S_, E_, false, false);
    AddLine(E_, E_ + (t_ >= 0 ? std::fabs(t_) : 2.5 * A) * u, a2, false);
    return;
  }
  if (Outside()) {
    if (!radial) AddLine(S_ - 2.5 * A * u, S_, false, a1);
    AddLine(S_, E_, false, false);
    if (radial) {
      const TPt end = Rounded(E_ + t_ * u);
      AddLine(E_, end, a2, false);
      AddLine(end, end + TPt{2 * A, 0}, false, false);
    } else {
      AddLine(E_, E_ + 2.5 * A * u, a2, false);
    }
    return;
  }
  const double len = RoundEven(Dist(S_, E_));
  const double half = std::max(double((int64_t(len) - int64_t(t_)) / 2), A);
  AddLine(S_, S_ + half * u, a1, false);
  AddLine(S_ + (half + t_) * u, E_, false, a2);
}

void TBuilder::AddArc(double a0, double a1, bool startArrow, bool endArrow) {
  if (a0 == a1) return;
  TDimPart p;
  p.kind = TDimPartKind::Arc;
  p.arc.cx = R32(V_.x);
  p.arc.cy = R32(V_.y);
  p.arc.radius = R32(R_);
  p.arc.startAngle = a0;
  p.arc.endAngle = a1;
  p.arc.startArrow = startArrow;
  p.arc.endArrow = endArrow;
  parts_.push_back(std::move(p));
}

void TBuilder::DimensionArc() {
  const bool a1 = d_.arrow1 != 0, a2 = d_.arrow2 != 0;
  // The auxiliary lines (foot to arc end) must cross, else the dimension
  // is the straight line between the arc ends.
  const TLineIntersection x = IntersectLines(d_.px[0], d_.py[0], S_.x, S_.y, d_.px[2], d_.py[2], E_.x, E_.y);
  if (!x.found) {
    AddLine(S_, E_, a1, a2);
    return;
  }
  if (R_ < 0.5) return;
  const double A = this->A();
  const double tA = RadToDeg(std::fabs(t_) / R_);
  const double lA = RadToDeg(2.5 * A / R_);
  const double a = a_, b = b_;
  if (Iso()) {
    if (!Outside()) {
      AddArc(a, b, a1, a2);
      return;
    }
    AddArc(a + (t_ < 0 ? tA : lA), a, false, a1);
    AddArc(a, b, false, false);
    AddArc(b, b - (t_ < 0 ? lA : tA), a2, false);
    return;
  }
  if (Outside()) {
    AddArc(a + lA, a, false, a1);
    AddArc(a, b, false, false);
    AddArc(b, b - lA, a2, false);
    return;
  }
  if ((a - b) - tA - RadToDeg(2 * A / R_) > 0) {
    const double part = (a - b - tA) / 2;
    AddArc(a, a - part, a1, false);
    AddArc(b + part, b, false, a2);
  } else {
    AddArc(a, b, a1, a2);
  }
}

void TBuilder::Texts() {
  TDimPart p;
  p.kind = TDimPartKind::Text;
  ComTxtDatatyp& t = p.text;
  t.layer = d_.layer;
  t.textLineWidth = d_.textLineWidth;
  t.color = d_.textColor;
  t.refX = R32(T_.x);
  t.refY = R32(T_.y);
  t.angle = float(d_.textAngle);
  t.height = d_.textHeight;
  t.width = d_.textWidth;
  t.spacing = d_.textSpacing;
  t.slant = float(d_.textSlant);
  t.charset = d_.charset;
  t.fontName = std::make_shared<const std::string>(d_.fontName);
  t.lineSpacing = 0;
  t.direction = 0;
  t.controlPoint = 1;
  t.text = std::make_shared<const std::string>(DimensionTextForCharset(d_.charset, d_.valueText));
  const ComTxtDatatyp value = t;
  parts_.push_back(std::move(p));
  const double e = DimensionCharCount(d_.charset, d_.valueText) * (double(d_.textWidth) + d_.textSpacing);
  auto tolerance = [&](const std::string& s, double dy) {
    if (s.empty()) return;
    TDimPart q;
    q.kind = TDimPartKind::Text;
    ComTxtDatatyp& k = q.text;
    k = value;
    k.height = R32(d_.textHeight * 0.7);
    k.width = R32(d_.textWidth * 0.7);
    k.spacing = R32(d_.textSpacing * 0.7);
    double x = e, y = dy;
    RotatePoint(x, y, 0, 0, d_.textAngle);
    k.refX = R32(RoundEven(T_.x + x));
    k.refY = R32(RoundEven(T_.y + y));
    k.text = std::make_shared<const std::string>(s);
    parts_.push_back(std::move(q));
  };
  tolerance(d_.upperTolerance, 0.6 * d_.textHeight);
  tolerance(d_.lowerTolerance, -0.3 * d_.textHeight);
}

}  // namespace

// ---- the template and the settings ---------------------------------------------

namespace {

// The template's fields that the settings keep, paired with their setting;
// copy(field, setting) moves one value either way.
template <class D, class S, class Copy>
void PairDimensionSettings(D& d, S& s, Copy copy) {
  copy(d.macroize, s.DimMacroize);
  copy(d.layer, s.DimLayer);
  copy(d.standard, s.DimIsoStandard);
  copy(d.textColor, s.DimTextPen);
  copy(d.textLineWidth, s.DimTextLineWidth);
  copy(d.textHeight, s.DimTextHeight);
  copy(d.textWidth, s.DimTextWidth);
  copy(d.textSpacing, s.DimTextSpacing);
  copy(d.textSlant, s.DimTextSlant);
  copy(d.charset, s.DimFontCharset);
  copy(d.fontName, s.DimFontName);
  copy(d.automatic, s.DimAutomatic);
  copy(d.decimals, s.DimDecimals);
  copy(d.valueText, s.DimTexts[0]);
  copy(d.upperTolerance, s.DimTexts[1]);
  copy(d.lowerTolerance, s.DimTexts[2]);
  copy(d.valueScale, s.DimScale);
  copy(d.lineColor, s.DimLinePen);
  copy(d.lineWidth, s.DimLineWidth);
  copy(d.arrow1, s.DimArrows[0]);
  copy(d.arrow2, s.DimArrows[1]);
  copy(d.auxLine1, s.DimArrows[2]);
  copy(d.auxLine2, s.DimArrows[3]);
  copy(d.arrowPosition, s.DimArrowsOutside);
  copy(d.arrowLength, s.DimArrowLength);
  copy(d.gap, s.DimArrowAspect);
}

}  // namespace

ComDimDataTyp DimensionTemplateFromSettings(const TSettings& s) {
  ComDimDataTyp d;
  PairDimensionSettings(d, s, [](auto& field, const auto& setting) {
    field = static_cast<std::remove_reference_t<decltype(field)>>(setting);
  });
  d.decimals = uint8_t(std::clamp<int>(s.DimDecimals, 0, 5));
  return d;
}

void StoreDimensionSettings(const ComDimDataTyp& d, TSettings& s) {
  PairDimensionSettings(d, s, [](const auto& field, auto& setting) {
    setting = static_cast<std::remove_reference_t<decltype(setting)>>(field);
  });
}

// ---- texts ------------------------------------------------------------------------

std::string FormatDimensionValue(double value, int decimals) {
  decimals = std::clamp(decimals, 0, 5);
  if (!std::isfinite(value)) value = 0;
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  std::string s(buf, r.ec == std::errc{} ? r.ptr : buf);
  if (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

int32_t DimensionCharCount(uint8_t charset, std::string_view text) {
  if (text.empty()) return 0;
  return int32_t(metafile::CodePageToWide(metafile::CharsetToCodePage(charset), text).size());
}

std::string DimensionTextForCharset(uint8_t charset, std::string_view text) {
  switch (charset) {
    case kCharsetShiftJis: return metafile::ToFullWidthSjis(text);
    case kCharsetHangeul:
    case kCharsetGb2312:
    case kCharsetBig5: return ToFullWidthText(text, charset);
    default: return std::string(text);
  }
}

// ---- parts -----------------------------------------------------------------------

TDimLineLook DimLineLookOf(const TSettings& s) {
  TDimLineLook look;
  for (std::size_t k = 0; k < 4; ++k) look.gaps[k] = uint8_t(uint32_t(s.LineCommentGaps) >> (8 * k));
  look.hatchPitch = s.HatchPitch;
  return look;
}

bool BuildDimension(const ComDimDataTyp& tmpl, const TDimLineLook& look, std::vector<TDimPart>& parts,
                    ComDimDataTyp& computed) {
  TBuilder b(tmpl, look, parts);
  if (b.Run(computed)) return true;
  parts.clear();
  return false;
}

ComFLinDataTyp DimArcPolylineTemplate(const ComDimDataTyp& d, const TDimLineLook& look,
                                      const TDimArcPart& arc) {
  ComFLinDataTyp t;
  t.layer = d.layer;
  t.lineWidth = d.lineWidth;
  t.lineColor = d.lineColor;
  t.startArrow = arc.startArrow ? 1 : 0;
  t.endArrow = arc.endArrow ? 1 : 0;
  t.cloud = 0;
  t.pitch = d.arrowLength;
  t.bspline = 0;
  t.surface = 0;
  t.surfaceColor = d.lineColor;
  t.lineKind = 0;
  t.gaps = look.gaps;
  t.hatchPitch = look.hatchPitch;
  return t;
}

// ---- drawing and creating ------------------------------------------------------

int DrawDimension(TCommentStore& store, TDimensionPainter* painter, const TSettings& settings,
                  const ComDimDataTyp& tmpl, uint8_t mode, const TDimMacroMaker& makeMacro) {
  const bool create = mode == 2;
  const bool macroize = create && tmpl.macroize != 0;
  if (!create && !painter) return 0;
  if (macroize) store.ClearSelection();
  const TDimLineLook look = DimLineLookOf(settings);
  std::vector<TDimPart> parts;
  ComDimDataTyp d;
  if (!BuildDimension(tmpl, look, parts, d)) return 0;
  int made = 0;
  for (const TDimPart& p : parts) {
    const uint8_t kind = p.kind == TDimPartKind::Line  ? ckLine
                         : p.kind == TDimPartKind::Arc ? ckPolyline
                                                       : ckText;
    TComEntityHeader* e = nullptr;
    switch (p.kind) {
      case TDimPartKind::Line:
        if (create) {
          ComLinDataTyp* l = nullptr;
          store.AddLineComment(nullptr, true, l, p.line);
          e = l;
        } else {
          painter->DrawDimLine(p.line, mode);
        }
        break;
      case TDimPartKind::Arc: {
        ComFLinDataTyp t = DimArcPolylineTemplate(d, look, p.arc);
        if (create) {
          TCommentArc& arc = store.CommentArc;
          arc.startAngle = float(p.arc.startAngle);
          arc.endAngle = float(p.arc.endAngle);
          arc.direction = p.arc.endAngle < p.arc.startAngle ? 0 : 1;
          arc.radius = p.arc.radius;
          arc.cx = p.arc.cx;
          arc.cy = p.arc.cy;
          ComFLinDataTyp* poly = nullptr;
          store.AddArcPoints(true, t, poly);
          e = poly;
        } else {
          painter->DrawDimArc(t, p.arc, mode);
        }
        break;
      }
      case TDimPartKind::Text:
        if (create) {
          ComTxtDatatyp* t = nullptr;
          store.AddTextComment(nullptr, true, t, p.text);
          e = t;
        } else {
          painter->DrawDimText(p.text, mode);
        }
        break;
    }
    if (create && e) {
      if (made > 0) store.JoinLastUndoToGroup();
      if (macroize) store.AddToSelection(false, kind, e);
    }
    ++made;
  }
  if (macroize) {
    const bool ok = makeMacro && makeMacro(store, d.textX, d.textY);
    store.ClearSelection();
    store.EmptyUndoRing();
    store.UpdateUndoRedoButtons();
    if (!ok && store.Services.Report) store.Services.Report("Macro create error !");
  }
  return made;
}

ComFLinDataTyp* CommitArcInput(TCommentStore& store, TCommentPainter* painter) {
  ComFLinDataTyp* polyline = nullptr;
  store.CreateArcFromSettings(polyline);
  if (polyline && painter) painter->DrawComment(cpmCopy, ckPolyline, polyline);
  return polyline;
}

}  // namespace kv
