// Affine transforms of 3-D points as the CAD readers use them: a 3 × 3
// linear part and a translation. Compose(a, b) applies b first, then a.
// Sums whose magnitude is below 1e-6 become 0, in compositions and when a
// point is transformed (the translation is added after the zeroing), so
// that the sine and cosine of quarter turns give exact coordinates.
#pragma once

#include <cmath>

namespace kv {

struct TPoint3 {
  double x = 0, y = 0, z = 0;
};

struct TAffine3 {
  double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // m[row][column]
  double t[3] = {0, 0, 0};

  static TAffine3 Identity() { return {}; }
  static TAffine3 Translation(double x, double y, double z = 0) {
    TAffine3 a;
    a.t[0] = x;
    a.t[1] = y;
    a.t[2] = z;
    return a;
  }
  // Counter-clockwise about the Z axis by `radians`.
  static TAffine3 RotationZ(double radians) {
    TAffine3 a;
    const double c = std::cos(radians), s = std::sin(radians);
    a.m[0][0] = c;
    a.m[0][1] = -s;
    a.m[1][0] = s;
    a.m[1][1] = c;
    return a;
  }
  static TAffine3 Scaling(double sx, double sy, double sz) {
    TAffine3 a;
    a.m[0][0] = sx;
    a.m[1][1] = sy;
    a.m[2][2] = sz;
    return a;
  }
};

inline double ZeroTiny(double v) { return std::fabs(v) < 1e-6 ? 0.0 : v; }

inline TPoint3 Apply(const TAffine3& a, const TPoint3& p) {
  return {ZeroTiny(a.m[0][0] * p.x + a.m[0][1] * p.y + a.m[0][2] * p.z) + a.t[0],
          ZeroTiny(a.m[1][0] * p.x + a.m[1][1] * p.y + a.m[1][2] * p.z) + a.t[1],
          ZeroTiny(a.m[2][0] * p.x + a.m[2][1] * p.y + a.m[2][2] * p.z) + a.t[2]};
}

// Counter-clockwise by `radians` about the axis line directed from a to b,
// through the unit quaternion of that turn; the identity when a and b
// coincide (no direction).
inline TAffine3 RotationAbout(const TPoint3& a, const TPoint3& b, double radians) {
  TAffine3 r;
  const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (!(len > 0) || !std::isfinite(len)) return r;
  const double s = std::sin(radians / 2) / len;
  const double w = std::cos(radians / 2), x = dx * s, y = dy * s, z = dz * s;
  r.m[0][0] = ZeroTiny(1 - 2 * (y * y + z * z));
  r.m[0][1] = ZeroTiny(2 * (x * y - w * z));
  r.m[0][2] = ZeroTiny(2 * (x * z + w * y));
  r.m[1][0] = ZeroTiny(2 * (x * y + w * z));
  r.m[1][1] = ZeroTiny(1 - 2 * (x * x + z * z));
  r.m[1][2] = ZeroTiny(2 * (y * z - w * x));
  r.m[2][0] = ZeroTiny(2 * (x * z - w * y));
  r.m[2][1] = ZeroTiny(2 * (y * z + w * x));
  r.m[2][2] = ZeroTiny(1 - 2 * (x * x + y * y));
  // The axis point a stays where it is.
  const double at[3] = {a.x, a.y, a.z};
  for (int i = 0; i < 3; ++i) r.t[i] = at[i] - (r.m[i][0] * a.x + r.m[i][1] * a.y + r.m[i][2] * a.z);
  return r;
}

// b first, then a.
inline TAffine3 Compose(const TAffine3& a, const TAffine3& b) {
  TAffine3 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      r.m[i][j] = ZeroTiny(a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j]);
    r.t[i] = ZeroTiny(a.m[i][0] * b.t[0] + a.m[i][1] * b.t[1] + a.m[i][2] * b.t[2] + a.t[i]);
  }
  return r;
}

}  // namespace kv
