#include "importers/dxf/dxf_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "model/numeric.h"
#include "program/number_text.h"
#include "program/settings.h"

namespace kv {

namespace {

// Text is handed to the file in pieces of about this size.
constexpr std::size_t kFlushSize = std::size_t(1) << 18;

constexpr std::array<int32_t, 24> kLineWeights = {0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40,  50,
                                                  53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

// A component of brightness b (hundredths) times c (thousandths), kept
// with four decimals, the fifth rounded half up on its decimal value.
uint16_t Component(int b100, int c1000) { return uint16_t((b100 * c1000 + 5) / 10); }

// The fully saturated colour of hue h (degrees, a multiple of 15), in
// thousandths.
std::array<int, 3> FullHue(int h) {
  const int f = (h % 60) * 1000 / 60;  // 0, 250, 500, 750
  switch (h / 60) {
    case 0: return {1000, f, 0};
    case 1: return {1000 - f, 1000, 0};
    case 2: return {0, 1000, f};
    case 3: return {0, 1000 - f, 1000};
    case 4: return {f, 0, 1000};
    default: return {1000, 0, 1000 - f};
  }
}

std::array<TDxfColor, 256> BuildColorTable() {
  std::array<TDxfColor, 256> t{};
  constexpr uint16_t F = 10000;
  const std::array<TDxfColor, 10> first = {{{0, 0, 0},
                                            {F, 0, 0},
                                            {F, F, 0},
                                            {0, F, 0},
                                            {0, F, F},
                                            {0, 0, F},
                                            {F, 0, F},
                                            {F, F, F},
                                            {5000, 5000, 5000},
                                            {7500, 7500, 7500}}};
  std::copy(first.begin(), first.end(), t.begin());
  constexpr std::array<int, 5> brightness = {100, 65, 50, 30, 15};
  for (int n = 10; n < 250; ++n) {
    const std::array<int, 3> full = FullHue((n / 10 - 1) * 15);
    const int b = brightness[std::size_t((n % 10) / 2)];
    for (std::size_t k = 0; k < 3; ++k) {
      const int c = n % 2 == 0 ? full[k] : 500 + full[k] / 2;
      t[std::size_t(n)][k] = Component(b, c);
    }
  }
  constexpr std::array<uint16_t, 6> greys = {3300, 4640, 5980, 7320, 8660, 10000};
  for (std::size_t i = 0; i < greys.size(); ++i) t[250 + i] = {greys[i], greys[i], greys[i]};
  return t;
}

// A component in ten-thousandths times 255, rounded half to even.
int ByteOf(uint16_t c) {
  const int v = int(c) * 255;
  int q = v / 10000;
  const int r = v % 10000;
  if (r > 5000 || (r == 5000 && q % 2 == 1)) ++q;
  return q;
}

void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

const std::array<TDxfColor, 256>& DxfColorTable() {
  static const std::array<TDxfColor, 256> table = BuildColorTable();
  return table;
}

bool IsDxfLineWeight(int32_t code) {
  return std::find(kLineWeights.begin(), kLineWeights.end(), code) != kLineWeights.end();
}

TDxfOutput::TDxfOutput(const TSettings& settings, int fd) : settings_(settings), fd_(fd) {
  PenWidthTable.fill(-999);
  if (fd_ >= 0) buffer_.reserve(kFlushSize + 4096);
}

void TDxfOutput::Write(std::string_view s) {
  buffer_.append(s);
  // An open entity's text stays in the buffer until it ends (it may yet be
  // dropped), unless it grows far beyond a flush.
  if (fd_ >= 0 && buffer_.size() >= kFlushSize && (entityDepth_ == 0 || buffer_.size() >= 16 * kFlushSize)) {
    Flush();
    entityMark_ = std::string::npos;
  }
}

void TDxfOutput::BeginEntity() {
  // An entity drawn within another (a dimension's block) is part of it.
  if (entityDepth_++ > 0) return;
  entityMark_ = buffer_.size();
  savedPenIsUp_ = PenIsUp;
  savedPen_ = CurrentPen;
  savedLineType_.assign(CurrentLineType);
  outOfRange_ = false;
}

void TDxfOutput::EndEntity() {
  if (entityDepth_ > 0 && --entityDepth_ > 0) return;
  if (outOfRange_ && entityMark_ != std::string::npos && entityMark_ <= buffer_.size()) {
    buffer_.resize(entityMark_);
    PenIsUp = savedPenIsUp_;
    CurrentPen = savedPen_;
    CurrentLineType.assign(savedLineType_);
    // Widths the entity wrote are gone with it: each is written again when
    // next needed.
    PenWidthTable.fill(-999);
    ++DroppedEntities;
  }
  outOfRange_ = false;
  if (fd_ >= 0 && buffer_.size() >= kFlushSize) Flush();
}

int TDxfOutput::Flush() {
  if (fd_ < 0) return error_;
  std::size_t done = 0;
  while (error_ == 0 && done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno ? errno : EIO;
    } else {
      done += std::size_t(n);
    }
  }
  flushed_ += buffer_.size();
  buffer_.clear();
  return error_;
}

double TDxfOutput::OutputScale() const {
  // The specified scale is one of 0.001 to 100.
  const double s = settings_.DxfUseDimScale ? 1.0 / DimScale : std::min(settings_.DxfScale, 100.0);
  if (!std::isfinite(s) || s <= 0) return 1.0;
  return settings_.DxfUseDimScale ? s : std::max(s, 0.001);
}

void TDxfOutput::PenUp() {
  if (!PenIsUp) Write("PU;");
  PenIsUp = true;
}

void TDxfOutput::PenDown() {
  if (PenIsUp) Write("PD;");
  PenIsUp = false;
}

bool TDxfOutput::Beyond(double x, double y) const {
  const double s = OutputScale();
  return !(std::fabs(x * s) <= kPlotterRange && std::fabs(y * s) <= kPlotterRange);
}

void TDxfOutput::AppendCoord(std::string& out, double x) const {
  // The entity of a value beyond the plotter's range is dropped (EndEntity).
  if (!(std::fabs(x) <= kPlotterRange)) outOfRange_ = true;
  if (DecimalCoords) {
    out += FloatToHpglStr(15, 2, x);
    return;
  }
  // Beyond the reach of the interpreter's coordinates a value is held at
  // its edge.
  const double r = std::isnan(x) ? 0.0 : std::clamp(std::nearbyint(x), -2147483647.0, 2147483647.0);
  AppendInt(out, int64_t(r));
}

std::string TDxfOutput::FormatCoord(double x) const {
  std::string s;
  AppendCoord(s, x);
  return s;
}

void TDxfOutput::AppendPair(std::string& out, double x, double y) const {
  const double s = OutputScale();
  if (s != 1.0) {
    x *= s;
    y *= s;
  }
  AppendCoord(out, x);
  out += ',';
  AppendCoord(out, y);
}

std::string TDxfOutput::FormatPair(double x, double y) const {
  std::string out;
  AppendPair(out, x, y);
  return out;
}

void TDxfOutput::MoveAbs(double x, double y) {
  buffer_ += "PA";
  AppendPair(buffer_, x, y);
  Write({});
}

void TDxfOutput::ArcAbs(double cx, double cy, double sweep) {
  buffer_ += "AA";
  AppendPair(buffer_, cx, cy);
  buffer_ += ',';
  buffer_ += FloatToHpglStr(15, kSweepDecimals, sweep);
  buffer_ += ';';
  Write({});
}

void TDxfOutput::SelectPen(int32_t n) {
  if (n == CurrentPen) return;
  int64_t pen = std::llabs(int64_t(n));
  if (pen > 255) pen = 1;
  PenUp();
  CurrentPen = int32_t(pen);
  std::string s = "SP";
  AppendInt(s, pen);
  s += ';';
  Write(s);
}

void TDxfOutput::SetPenWidth(int32_t code) {
  if (!IsDxfLineWeight(code)) code = 0;
  if (CurrentPen < 0 || PenWidthTable[std::size_t(CurrentPen)] == code) return;
  double width = code * 0.01;
  const double s = OutputScale();
  if (s != 1.0) width *= s;
  std::string out = "PW";
  out += FloatToHpglStr(4, 2, width);
  out += ',';
  AppendInt(out, CurrentPen);
  out += ';';
  Write(out);
  PenWidthTable[std::size_t(CurrentPen)] = code;
}

void TDxfOutput::WriteDxfHpglHeader() {
  std::string s = "IN;PW;PU;AD1,1611;";
  const std::array<TDxfColor, 256>& table = DxfColorTable();
  for (int n = 1; n <= 255; ++n) {
    s += "PC";
    AppendInt(s, n);
    for (uint16_t c : table[std::size_t(n)]) {
      s += ',';
      AppendInt(s, ByteOf(c));
    }
  }
  Write(s);
}

}  // namespace kv
