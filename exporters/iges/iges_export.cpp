#include "exporters/iges/iges_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/numeric.h"
#include "model/plotter_units.h"
#include "platform/file_util.h"
#include "text/charset.h"

namespace kv {

namespace {

constexpr double kRadPerDeg = 0.0174532925199433;

std::string Seq(char letter, int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%07d", letter, n);
  return buf;
}

std::string Hollerith(std::string_view text) { return std::to_string(text.size()) + "H" + std::string(text); }

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

namespace {

// The 17 characters of a real and a terminating zero into `out`.
void FormatIgesReal(double v, char (&out)[48]) {
  if (v == 0 || !std::isfinite(v)) {
    std::snprintf(out, sizeof out, " 0.00000000D+0000");
    return;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.8E", std::fabs(v));  // "1.25000000E+02"
  const char* e = std::strchr(buf, 'E');
  const int exponent = std::atoi(e + 1);
  std::snprintf(out, sizeof out, "%c%.*sD%c%04d", v < 0 ? '-' : ' ', static_cast<int>(e - buf), buf,
                exponent < 0 ? '-' : '+', std::abs(exponent));
}

}  // namespace

std::string IgesReal(double v) {
  char out[48];
  FormatIgesReal(v, out);
  return out;
}

int IgesLineFont(int lineType) {
  const int n = std::abs(lineType);
  if (n <= 3) return 2;
  if (n <= 5) return 4;
  if (n <= 8) return 3;
  return 1;
}

namespace {
// The weight a pen asks for, before the cap.
double WantedIgesWeight(double penWidth, double exportScale) {
  return penWidth == kIgesNoWidth ? 0 : std::nearbyint(penWidth / kPlotterUnitsPerMm * 100 * exportScale);
}
}  // namespace

int IgesLineWeight(double penWidth, double exportScale) {
  return static_cast<int>(
      std::clamp(WantedIgesWeight(penWidth, exportScale), 0.0, double(kIgesMaxLineWeight)));
}

int IgesPenColor(const std::array<uint8_t, 8>& colors, int pen) {
  return colors[static_cast<size_t>(std::abs(pen - 1) % 8)];
}

// Buffered writes to a descriptor; the first failure sticks.
struct TIgesExport::TSink {
  int fd = -1;
  int err = 0;
  std::string buf;
  void Line(std::string_view text, std::string_view sequence = {}) {
    buf.append(text);
    buf.append(sequence);
    buf.append("\r\n");
    if (buf.size() >= 1 << 16) Flush();
  }
  void Flush() {
    if (!err && !buf.empty()) err = WriteAll(fd, buf.data(), buf.size());
    buf.clear();
  }
};

TIgesExport::TIgesExport(TClock clock) : clock_(std::move(clock)) {}
TIgesExport::~TIgesExport() { CloseParameterFile(); }

void TIgesExport::CloseParameterFile() {
  if (parFd_ >= 0) ::close(parFd_);
  parFd_ = -1;
}

int TIgesExport::Fail(int err) {
  if (out_) out_->Abort();
  out_.reset();
  CloseParameterFile();
  outSink_.reset();
  parSink_.reset();
  points_.clear();
  if (Report) Report(path_ + " : Can not create file ! (" + ErrorText(err) + ")");
  return err;
}

int TIgesExport::BeginIgesFile(const std::string& path, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  out_.reset();
  CloseParameterFile();
  path_ = path;
  auto out = std::make_unique<TReplacingFile>(path);
  int rc = out->Open();
  // The parameter lines go to a file without a name beside the output: no
  // file of the user's is touched, and a killed run leaves nothing.
  const size_t slash = path.find_last_of('/');
  if (rc == 0 && (parFd_ = OpenUnnamedFile(slash == std::string::npos ? "." : path.substr(0, slash + 1))) < 0)
    rc = errno ? errno : EIO;
  if (rc != 0) {
    out->Abort();
    CloseParameterFile();
    if (Report) Report(path + " : Can not create file ! (" + ErrorText(rc) + ")");
    return rc;
  }
  out_ = std::move(out);
  outSink_ = std::make_unique<TSink>();
  outSink_->fd = out_->fd();
  parSink_ = std::make_unique<TSink>();
  parSink_->fd = parFd_;
  dCount_ = pCount_ = gCount_ = 0;
  widthsCapped_ = 0;
  level_ = levelSource_ = 0;
  points_.clear();
  CentreX = static_cast<int32_t>((static_cast<int64_t>(x0) + x1) / 2);
  CentreY = static_cast<int32_t>((static_cast<int64_t>(y0) + y1) / 2);
  LastX = LastY = INT32_MAX;

  std::string start = "IGES file generated from Korvane.";
  start.resize(72, ' ');
  outSink_->Line(start + Seq('S', 1));

  std::tm t{};
  if (clock_) {
    t = clock_();
  } else {
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &t);
  }
  char date[32];
  std::snprintf(date, sizeof date, "%02d%02d%02d.%02d%02d%02d", t.tm_year % 100, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  GlobalLine("1H,,1H;,");
  GlobalParameter(Hollerith(env.DrawingName) + ",");
  GlobalParameter(Hollerith(BaseName(path)) + ",");
  GlobalLine("11HKorvane-1.1,7HIGES1.0,16,38,6,308,15,");
  GlobalParameter(Hollerith(env.DrawingName) + ",");
  GlobalLine(std::string("1.0,2,2HMM,500,5.0,13H") + date + ",0.0001,90000.0,9HTamberlyn,5HAAAAA,");
  GlobalLine(std::string("8,3,13H") + date + ";");
  return 0;
}

void TIgesExport::GlobalLine(std::string_view text) {
  std::string line(text);
  line.resize(72, ' ');
  outSink_->Line(line + Seq('G', ++gCount_));
}

void TIgesExport::GlobalParameter(std::string_view text) {
  for (size_t at = 0; at < text.size(); at += 72) GlobalLine(text.substr(at, 72));
}

void TIgesExport::SetIgesLevel(uint8_t level) {
  levelSource_ = level;
  level_ = level;
}

// Directory entries ---------------------------------------------------------

void TIgesExport::StartDirectory(int type) {
  dir_.fill(' ');
  SetDirField(1, type);
  SetDirField(2, pCount_ + 1);
  SetDirField(3, 1);
  SetDirField(4, 1);
  SetDirField(5, level_);
  SetDirField(11, type);
  SetDirField(12, 0);
  SetDirField(13, 1);
  SetDirField(14, 1);
}

void TIgesExport::SetDirField(int field, std::string_view text) {
  // Fields 1..9 on the first line, 11..19 on the second (72 columns each).
  const int index = field <= 9 ? field - 1 : field - 2;
  char* at = dir_.data() + index * 8;
  std::fill(at, at + 8, ' ');
  const size_t n = std::min<size_t>(text.size(), 8);
  std::memcpy(at + 8 - n, text.data(), n);
}

void TIgesExport::SetDirField(int field, int value) { SetDirField(field, std::to_string(value)); }

void TIgesExport::EndDirectory() {
  outSink_->Line(std::string_view(dir_.data(), 72), Seq('D', ++dCount_));
  outSink_->Line(std::string_view(dir_.data() + 72, 72), Seq('D', ++dCount_));
  dPointer_ = dCount_ - 1;
}

// Parameter lines -----------------------------------------------------------

void TIgesExport::EndParLine() {
  if (!parStarted_) return;
  parSink_->Line(std::string_view(par_line_.data(), 80));
  parStarted_ = false;
}

void TIgesExport::ParText(int a, int b, std::string_view text) {
  if (a == 1) {
    EndParLine();
    par_line_.fill(' ');
    char tail[24];
    std::snprintf(tail, sizeof tail, "%8d%c%07d", dPointer_, 'P', ++pCount_);
    std::memcpy(par_line_.data() + 64, tail, 16);
    parStarted_ = true;
  }
  const size_t width = static_cast<size_t>(b - a + 1);
  const size_t n = std::min(text.size(), width);
  std::memcpy(par_line_.data() + a - 1, text.data(), n);
}

void TIgesExport::ParInt(int a, int b, long long v, char sep) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*lld%c", b - a, v, sep);
  ParText(a, b, buf);
}

void TIgesExport::ParReal(int a, int b, double v, char sep) {
  char out[48];
  FormatIgesReal(v, out);
  const size_t n = std::strlen(out);
  out[n] = sep;
  ParText(a, b, std::string_view(out, n + 1));
}

// Polylines -----------------------------------------------------------------

void TIgesExport::PlotIgesPolyline(int kind, double x, double y) {
  if (!out_) return;
  if (kind == 3 && !points_.empty()) FlushIgesPolyline();
  const auto X = static_cast<int32_t>(std::nearbyint(x * env.DeviceUnitsPerMm + CentreX));
  const auto Y = static_cast<int32_t>(std::nearbyint(y * env.DeviceUnitsPerMm + CentreY));
  if (kind == 2 && X == LastX && Y == LastY) return;
  if (kind == 3) {
    snapLineType_ = env.CurrentLineType;
    snapWidth_ = env.CurrentPenWidth;
    snapPen_ = env.CurrentPen;
    snapLevel_ = levelSource_;
  }
  points_.push_back(X);
  points_.push_back(Y);
  LastX = X;
  LastY = Y;
}

void TIgesExport::FlushIgesPolyline() {
  const size_t count = points_.size() / 2;
  if (count < 2 || !out_) {
    points_.clear();
    return;
  }
  level_ = snapLevel_;
  const double k = kMmPerPlotterUnit * env.RenderExportScale;
  const bool line = count == 2;
  StartDirectory(line ? 110 : 106);
  SetDirField(4, IgesLineFont(snapLineType_));
  SetDirField(9, "00000000");
  SetWeightField(snapWidth_);
  SetDirField(13, IgesPenColor(env.PenColors, snapPen_));
  if (line) {
    SetDirField(14, 2);
  } else {
    SetDirField(14, static_cast<int>(count + 1));
    const bool closed = points_[0] == points_[points_.size() - 2] && points_[1] == points_.back();
    SetDirField(15, closed ? 63 : 11);
  }
  EndDirectory();
  if (line) {
    ParText(1, 4, "110,");
    ParReal(5, 22, points_[0] * k);
    ParReal(23, 40, points_[1] * k);
    ParReal(41, 58, 0);
    ParReal(1, 18, points_[2] * k);
    ParReal(19, 36, points_[3] * k);
    ParReal(37, 54, 0, ';');
  } else {
    // A count of more than five digits shifts the field after it.
    char first[64];
    std::snprintf(first, sizeof first, "106,1,%5zu,%s,", count, IgesReal(0).c_str());
    ParText(1, 64, first);
    for (size_t i = 0; i < count; ++i) {
      ParReal(1, 18, points_[2 * i] * k);
      ParReal(19, 36, points_[2 * i + 1] * k, i + 1 == count ? ';' : ',');
    }
  }
  EndParLine();
  points_.clear();
}

void TIgesExport::SetWeightField(double penWidth) {
  if (WantedIgesWeight(penWidth, env.RenderExportScale) > kIgesMaxLineWeight) ++widthsCapped_;
  SetDirField(12, IgesLineWeight(penWidth, env.RenderExportScale));
}

// Arcs, circles and notes ---------------------------------------------------

void TIgesExport::MapPoint(double x, double y, double s, double ox, double oy, double& X, double& Y) const {
  const double k = kMmPerPlotterUnit * env.RenderExportScale;
  const double f = env.OutputFitFactor * env.DeviceUnitsPerMm;
  double dx = x * s - ox;
  if (env.ViewMirrored) dx = -dx;
  X = (dx * f + CentreX) * k;
  Y = ((y * s - oy) * f + CentreY) * k;
}

void TIgesExport::WriteArcEntity(double X, double Y, double sx, double sy, double ex, double ey) {
  StartDirectory(100);
  SetDirField(4, IgesLineFont(env.CurrentLineType));
  SetDirField(9, "00000000");
  SetWeightField(env.CurrentPenWidth);
  SetDirField(13, IgesPenColor(env.PenColors, env.CurrentPen));
  SetDirField(14, 3);
  EndDirectory();
  ParText(1, 4, "100,");
  ParReal(5, 22, 0);
  ParReal(23, 40, X);
  ParReal(41, 58, Y);
  ParReal(1, 18, sx);
  ParReal(19, 36, sy);
  ParReal(37, 54, ex);
  ParReal(1, 18, ey, ';');
  EndParLine();
}

void TIgesExport::WriteIgesArc(bool check, double xSign, double ySign, double cx, double cy, double r,
                               double a1, double a2, double s, double ox, double oy) {
  if (!out_) return;
  FlushIgesPolyline();
  double X = 0, Y = 0;
  MapPoint(cx, cy, s, ox, oy, X, Y);
  const double R =
      r * s * env.OutputFitFactor * env.DeviceUnitsPerMm * kMmPerPlotterUnit * env.RenderExportScale;
  if (check && xSign != 0 && ySign / xSign < 0) {
    if (xSign > 0) {
      a1 = -a1;
      a2 = -a2;
    } else {
      a1 = 180 - a1;
      a2 = 180 - a2;
    }
  }
  if (env.ViewMirrored) {
    a1 = 180 - a1;
    a2 = 180 - a2;
  }
  if (a2 < a1) std::swap(a1, a2);
  WriteArcEntity(X, Y, X + R * CosDeg(a1), Y + R * SinDeg(a1), X + R * CosDeg(a2), Y + R * SinDeg(a2));
}

void TIgesExport::WriteIgesCircle(double cx, double cy, double r, double s, double ox, double oy) {
  if (!out_) return;
  FlushIgesPolyline();
  double X = 0, Y = 0;
  MapPoint(cx, cy, s, ox, oy, X, Y);
  const double R =
      r * s * env.OutputFitFactor * env.DeviceUnitsPerMm * kMmPerPlotterUnit * env.RenderExportScale;
  WriteArcEntity(X, Y, X, Y + R, X, Y + R);
}

void TIgesExport::WriteIgesText(int pen, const txtdatatyp& label, uint8_t charset, int method, double width,
                                double s, double ox, double oy) {
  if (!out_) return;
  FlushIgesPolyline();
  if (label.text.empty()) return;
  std::string text = label.text;
  int font = method;
  if (method == 4) {
    if (charset == 128) SjisToJisText(text);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (unsigned char c : text) {
      hex.push_back(kHex[c >> 4]);
      hex.push_back(kHex[c & 15]);
    }
    text = std::move(hex);
    font = 2001;
  }
  // The count and the Hollerith length are the true length, however long.
  const size_t n = text.size();
  char count[24];
  std::snprintf(count, sizeof count, "%4zu", n);
  std::string hollerith = std::string(count) + "H" + text + ";";
  const size_t pieces = (hollerith.size() + 63) / 64;

  const double k = kMmPerPlotterUnit * env.RenderExportScale;
  double X = 0, Y = 0;
  MapPoint(label.x, label.y, s, ox, oy, X, Y);
  const bool vertical = label.rotation > 45;
  const double rotation = (vertical ? label.direction + 90 : label.direction) * kRadPerDeg;

  StartDirectory(212);
  SetDirField(9, "00000100");
  SetDirField(13, IgesPenColor(env.PenColors, pen));
  SetDirField(14, static_cast<int>(3 + pieces));
  EndDirectory();
  // Columns 1-51 as one text: a count of more than three digits shifts the
  // fields after it (parameter data is free-format).
  char first[96];
  std::snprintf(first, sizeof first, "212,1,%3zu,%s,%s,%4d,", n, IgesReal(width * k).c_str(),
                IgesReal(label.height * k).c_str(), font);
  ParText(1, 64, first);
  ParReal(1, 18, (90 - label.slant) * kRadPerDeg);
  ParReal(19, 36, rotation);
  ParText(37, 38, "0,");
  ParInt(39, 40, vertical ? 1 : 0);
  ParReal(41, 58, X);
  ParReal(1, 18, Y);
  ParReal(19, 36, 0);
  for (size_t i = 0; i < pieces; ++i) ParText(1, 64, std::string_view(hollerith).substr(i * 64, 64));
  EndParLine();
}

// Closing -------------------------------------------------------------------

int TIgesExport::EndIgesFile() {
  if (!out_) return 0;
  FlushIgesPolyline();
  parSink_->Flush();
  outSink_->Flush();
  int rc = parSink_->err ? parSink_->err : outSink_->err;
  // Append the parameter section.
  if (rc == 0 && lseek(parFd_, 0, SEEK_SET) < 0) rc = errno;
  std::vector<char> buf(1 << 16);
  while (rc == 0) {
    const ssize_t got = read(parFd_, buf.data(), buf.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      rc = errno;
    } else if (got == 0) {
      break;
    } else {
      rc = WriteAll(out_->fd(), buf.data(), static_cast<size_t>(got));
    }
  }
  if (rc == 0) {
    outSink_->Line(Seq('S', 1) + Seq('G', gCount_) + Seq('D', dCount_) + Seq('P', pCount_) +
                   std::string(40, ' ') + Seq('T', 1));
    outSink_->Flush();
    rc = outSink_->err;
  }
  if (rc == 0) rc = out_->Commit();
  if (rc != 0) return Fail(rc);
  out_.reset();
  CloseParameterFile();
  outSink_.reset();
  parSink_.reset();
  return 0;
}

}  // namespace kv
