// One table of arcs for every importer that draws them: radii from a micron
// to a kilometre, sweeps from a hair to a whole turn in both senses, ends
// astride each axis and off them, under placements that keep, turn, mirror
// and stretch the plane. An importer writes each arc into a file of its own
// format; the HPGL/2 it gives is walked here and compared with the arc as
// its record gives it: where the stroke starts and ends, how long it is,
// how far it leaves the curve, and whether it is a circle.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "tests/importers/hpgl_commands.h"

namespace kvtest::arcs {

constexpr double kPi = std::numbers::pi;
constexpr double kRad = kPi / 180;

struct TXY {
  double x = 0, y = 0;
};

// page = M * local + t, M = R(rotation) * S(sx, sy).
struct TPlacement {
  const char* name;
  double rotation = 0, sx = 1, sy = 1;
  double tx = 0, ty = 0;
  // A matrix as a file holds it (single precision, say), in place of the
  // one the turn and scales give.
  bool given = false;
  double m[4] = {1, 0, 0, 1};
  double a() const { return given ? m[0] : std::cos(rotation * kRad) * sx; }
  double b() const { return given ? m[1] : -std::sin(rotation * kRad) * sy; }
  double c() const { return given ? m[2] : std::sin(rotation * kRad) * sx; }
  double d() const { return given ? m[3] : std::cos(rotation * kRad) * sy; }
  TPlacement Rounded(double (*round)(double)) const {
    TPlacement p = *this;
    p.m[0] = round(a()), p.m[1] = round(b()), p.m[2] = round(c()), p.m[3] = round(d());
    p.given = true;
    return p;
  }
  TXY Apply(TXY p) const { return {a() * p.x + b() * p.y + tx, c() * p.x + d() * p.y + ty}; }
  bool Uniform() const { return std::fabs(std::fabs(sx) - std::fabs(sy)) < 1e-12; }
};

inline const std::vector<TPlacement>& Placements() {
  static const std::vector<TPlacement> k = {
      {"none", 0, 1, 1, 0, 0},
      {"a quarter turn", 90, 1, 1, 10, 20},
      {"mirrored in x", 0, -1, 1, 10, -20},
      {"mirrored in y", 0, 1, -1, -10, 20},
      {"scaled 1 x 0.5", 0, 1, 0.5, 0, 0},
      {"turned 30 degrees and scaled 2 x 0.5", 30, 2, 0.5, 5, 5},
      {"turned 135 degrees and mirrored", 135, -1, 1, 0, 0},
  };
  return k;
}

// A test instance's name for placement `index`: its name's letters and
// digits.
inline std::string PlacementName(const ::testing::TestParamInfo<std::size_t>& info) {
  std::string name;
  for (const char ch : std::string(Placements()[info.param].name))
    if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
  return name;
}

// An arc of `radius` about `centre`, from `start` degrees by `sweep`
// degrees (counter-clockwise when positive), in the file's own plane.
struct TArc {
  double radius = 1, start = 0, sweep = 90;
  TXY centre;
  bool Full() const { return std::fabs(sweep) >= 360; }
  TXY At(double deg) const {
    return {centre.x + radius * std::cos(deg * kRad), centre.y + radius * std::sin(deg * kRad)};
  }
  TXY Start() const { return At(start); }
  TXY End() const { return At(start + sweep); }
};

inline std::string Num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

inline std::string Name(const TArc& a) {
  return "radius " + Num(a.radius) + " mm, " + Num(a.sweep) + " degrees from " + Num(a.start);
}

// Radii of a micron to a kilometre (millimetres); sweeps of 2e-9 degrees
// to a whole turn, both senses; starts astride each axis and off them.
inline std::vector<TArc> Arcs(double largest = 1e6, double smallest = 0.001) {
  std::vector<TArc> out;
  for (double radius : {0.001, 1.0, 100.0, 1e4, 1e6}) {
    if (radius > largest || radius < smallest) continue;
    for (double sweep : {2e-9, 0.001, 0.5, 20.0, 90.0, 180.0, 270.0, 359.99})
      for (double sense : {1.0, -1.0})
        for (double start : {-sense * sweep / 2, 90 - sense * sweep / 2, 180 - sense * sweep / 2,
                             270 - sense * sweep / 2, 30.0})
          out.push_back({radius, start, sense * sweep, {radius / 3, -radius / 7}});
    for (double start : {0.0, 30.0}) out.push_back({radius, start, 360, {radius / 3, -radius / 7}});
  }
  return out;
}

// What an importer's HPGL/2 is to show: the arc under the placement, in the
// text's own units.
struct TWant {
  TArc arc;
  TPlacement place{"none"};
  double unitsPerMm = 40;
  // The format has no sense of its own (a stroke either way is right).
  bool eitherWay = false;
  // The resolution of the record or its writer in millimetres of the
  // file's plane: points rounded to it may make the radius that much
  // longer or shorter, and lie that far off the curve.
  double resolution = 0;
  TXY At(double deg) const { return place.Apply(arc.At(deg)); }
};

// What the pen drew while down, stroke by stroke: each straight stroke or
// arc with its ends, its length, the points of it that lie on its curve
// (an arc's samples) and, for a straight stroke, its middle.
struct TPiece {
  TXY from, to;
  double length = 0;
  bool straight = true, circle = false;
  std::vector<TXY> samples;
};

inline std::vector<TPiece> Pieces(const std::string& s) {
  std::vector<TPiece> out;
  TXY pos;
  bool down = false, relative = false;
  auto stroke = [&](TXY p) {
    if (down) out.push_back({pos, p, std::hypot(p.x - pos.x, p.y - pos.y), true, false, {}});
    pos = p;
  };
  auto arc = [&](TXY centre, double sweepDeg) {
    const double dx = pos.x - centre.x, dy = pos.y - centre.y, r = std::hypot(dx, dy);
    const double a0 = std::atan2(dy, dx), w = sweepDeg * kRad;
    const TXY e{centre.x + dx * std::cos(w) - dy * std::sin(w),
                centre.y + dx * std::sin(w) + dy * std::cos(w)};
    if (down) {
      TPiece piece{pos, e, r * std::fabs(w), false, false, {}};
      for (int k = 1; k < 16; ++k) {
        const double t = a0 + w * k / 16;
        piece.samples.push_back({centre.x + r * std::cos(t), centre.y + r * std::sin(t)});
      }
      out.push_back(piece);
    }
    pos = e;
  };
  kvtest::ForEachHpglCommand(s, [&](const std::string& cmd, const std::vector<double>& v) {
    if (cmd == "PU" || cmd == "PD" || cmd == "PA" || cmd == "PR") {
      if (cmd == "PU" || cmd == "PD") down = cmd == "PD";
      if (cmd == "PA" || cmd == "PR") relative = cmd == "PR";
      for (std::size_t k = 0; k + 1 < v.size(); k += 2)
        stroke(relative ? TXY{pos.x + v[k], pos.y + v[k + 1]} : TXY{v[k], v[k + 1]});
    } else if (cmd == "AA" && v.size() >= 3) {
      arc({v[0], v[1]}, v[2]);
    } else if (cmd == "AR" && v.size() >= 3) {
      arc({pos.x + v[0], pos.y + v[1]}, v[2]);
    } else if (cmd == "CI" && !v.empty()) {
      const double r = std::fabs(v[0]);
      TPiece piece{pos, pos, 2 * kPi * r, false, true, {}};
      for (int k = 0; k < 64; ++k)
        piece.samples.push_back(
            {pos.x + r * std::cos(2 * kPi * k / 64), pos.y + r * std::sin(2 * kPi * k / 64)});
      out.push_back(piece);
    }
  });
  return out;
}

// The drawn pieces as one stroke.
struct TDrawn {
  std::vector<TXY> onCurve;  // ends of pieces and exact arcs' samples
  std::vector<TXY> middles;  // middles of straight pieces
  TXY first, last;
  double length = 0;
  bool drew = false, circle = false;
};

inline TDrawn Join(const std::vector<TPiece>& pieces) {
  TDrawn out;
  for (const TPiece& p : pieces) {
    if (p.circle) {
      out.circle = true;
    } else {
      if (!out.drew) out.first = p.from;
      out.last = p.to;
      out.onCurve.push_back(p.from);
      out.onCurve.push_back(p.to);
    }
    out.onCurve.insert(out.onCurve.end(), p.samples.begin(), p.samples.end());
    if (p.straight) out.middles.push_back({(p.from.x + p.to.x) / 2, (p.from.y + p.to.y) / 2});
    out.length += p.length;
    out.drew = true;
  }
  return out;
}

inline TDrawn Walk(const std::string& s) { return Join(Pieces(s)); }

// How far q lies from the placed circle: its distance from the curve to
// first order (the implicit function's value over its gradient).
inline double OffCurve(const TWant& w, TXY q) {
  const TPlacement& p = w.place;
  const double det = p.a() * p.d() - p.b() * p.c();
  const double x = q.x - p.tx, y = q.y - p.ty;
  // Local point (millimetres of the file's plane), relative to the centre.
  const double lx = (p.d() * x - p.b() * y) / det - w.arc.centre.x;
  const double ly = (-p.c() * x + p.a() * y) / det - w.arc.centre.y;
  const double rho = std::hypot(lx, ly);
  if (rho == 0) return w.arc.radius;
  const double ux = lx / rho, uy = ly / rho;
  // Gradient of |A q| with A the inverse placement: A^T u.
  const double gx = (p.d() * ux - p.c() * uy) / det, gy = (-p.b() * ux + p.a() * uy) / det;
  return std::fabs(rho - w.arc.radius) / std::hypot(gx, gy);
}

// The placed arc's length, in millimetres of the page.
inline double PlacedLength(const TWant& w) {
  const TPlacement& p = w.place;
  const double s = w.arc.start * kRad, sweep = (w.arc.Full() ? 360 : w.arc.sweep) * kRad;
  if (p.Uniform()) return std::fabs(p.sx) * w.arc.radius * std::fabs(sweep);
  const int n = 2000;  // Simpson's rule over the speed of the placed point
  auto speed = [&](double t) {
    const double dx = -w.arc.radius * std::sin(t), dy = w.arc.radius * std::cos(t);
    return std::hypot(p.a() * dx + p.b() * dy, p.c() * dx + p.d() * dy);
  };
  double sum = speed(s) + speed(s + sweep);
  for (int k = 1; k < n; ++k) sum += (k % 2 ? 4 : 2) * speed(s + sweep * k / n);
  return std::fabs(sum * sweep / n / 3);
}

inline double Gap(TXY a, TXY b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The checks: ends within 0.1 mm, the length the arc's within 0.1 mm, no
// point or chord farther than 0.05 mm from the curve, a circle only for a
// whole turn. Millimetres on the page throughout.
inline void ExpectTheArc(const TDrawn& got, const TWant& w, const std::string& what) {
  const double u = w.unitsPerMm;
  const double length = PlacedLength(w);
  if (!got.drew) {
    EXPECT_LT(length, 0.1) << what << ": nothing drawn";
    return;
  }
  if (!w.arc.Full()) {
    EXPECT_FALSE(got.circle) << what << ": a circle";
    const TXY s = w.At(w.arc.start), e = w.At(w.arc.start + w.arc.sweep);
    const TXY f{got.first.x / u, got.first.y / u}, l{got.last.x / u, got.last.y / u};
    const double ends = std::max(Gap(f, s), Gap(l, e));
    const double swapped = std::max(Gap(f, e), Gap(l, s));
    EXPECT_LT(w.eitherWay ? std::min(ends, swapped) : ends, 0.1)
        << what << ": drawn from (" << f.x << ", " << f.y << ") to (" << l.x << ", " << l.y << "), not from ("
        << s.x << ", " << s.y << ") to (" << e.x << ", " << e.y << ")";
  }
  const double stretch = std::max(std::hypot(w.place.a(), w.place.c()), std::hypot(w.place.b(), w.place.d()));
  const double turn = (w.arc.Full() ? 2 * kPi : std::fabs(w.arc.sweep) * kRad) * stretch;
  EXPECT_NEAR(got.length / u, length, 0.1 + 1e-5 * length + turn * w.resolution) << what << ": its length";
  double most = 0;
  for (const TXY& q : got.onCurve) most = std::max(most, OffCurve(w, {q.x / u, q.y / u}));
  for (const TXY& q : got.middles) most = std::max(most, OffCurve(w, {q.x / u, q.y / u}));
  EXPECT_LT(most, 0.05 + stretch * w.resolution) << what << ": leaves the curve";
}

}  // namespace kvtest::arcs
