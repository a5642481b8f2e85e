// The generated plot of the interpreter benchmark (bench_interpret), also
// the input of the drawing conversion in bench_comments.
#pragma once

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace kvbench {

// Appends text and numbers to a buffer that is flushed to a file in 1 MB
// pieces.
class TPlotWriter {
 public:
  explicit TPlotWriter(std::FILE* f) : f_(f) {}
  ~TPlotWriter() { Flush(); }
  void Text(const char* s) {
    const std::size_t n = std::strlen(s);
    Reserve(n);
    std::memcpy(buf_ + len_, s, n);
    len_ += n;
  }
  void Int(long v) {
    Reserve(24);
    len_ = std::size_t(std::to_chars(buf_ + len_, buf_ + sizeof buf_, v).ptr - buf_);
  }
  // A value with two decimals, written as integer part and fraction.
  void Fixed2(long hundredths) {
    if (hundredths < 0) {
      Text("-");
      hundredths = -hundredths;
    }
    Int(hundredths / 100);
    const long f = hundredths % 100;
    char t[4] = {'.', char('0' + f / 10), char('0' + f % 10), 0};
    Text(t);
  }
  // One number of an encoded polyline (PE, 7-bit, base 32): the sign in the
  // lowest bit, low digits first, the last digit from the terminating range.
  void PeNumber(long v) {
    Reserve(16);
    unsigned long u = v < 0 ? (static_cast<unsigned long>(-v) << 1) | 1 : static_cast<unsigned long>(v) << 1;
    while (u >= 32) {
      buf_[len_++] = char(63 + (u & 31));
      u >>= 5;
    }
    buf_[len_++] = char(95 + u);
  }
  uint64_t Written() const { return written_ + len_; }
  bool Flush() {
    const bool ok = std::fwrite(buf_, 1, len_, f_) == len_;
    written_ += len_;
    len_ = 0;
    return ok;
  }

 private:
  void Reserve(std::size_t n) {
    if (len_ + n > sizeof buf_) Flush();
  }
  std::FILE* f_;
  char buf_[1 << 20];
  std::size_t len_ = 0;
  uint64_t written_ = 0;
};

// Deterministic coordinates (a linear congruential generator).
struct TRandom {
  uint64_t s = 0x2545F4914F6CDD1DULL;
  long Next(long range) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return long((s >> 33) % uint64_t(range));
  }
};

// A drawing of many small parts: each part selects a pen, moves, draws a
// polyline of integer points, draws relative steps with decimals, writes a
// label, an arc and an encoded polyline; every fourth part adds a hatched
// polygon and a filled rectangle. Label texts have no upper-case letter pairs, so they
// read as text once labels are drawn and as nothing before that.
inline bool WritePlot(const std::string& path, uint64_t bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  {
    TPlotWriter w(f);
    TRandom rnd;
    w.Text("IN;SP1;PW0.25;\n");
    uint64_t part = 0;
    while (w.Written() < bytes) {
      ++part;
      const long x = rnd.Next(40000), y = rnd.Next(28000);
      w.Text("SP");
      w.Int(long(part % 8) + 1);
      w.Text(";PU");
      w.Int(x);
      w.Text(",");
      w.Int(y);
      w.Text(";PD");
      for (int i = 0; i < 12; ++i) {
        if (i) w.Text(",");
        w.Int(x + rnd.Next(2000) - 1000);
        w.Text(",");
        w.Int(y + rnd.Next(2000) - 1000);
      }
      w.Text(";PR");
      for (int i = 0; i < 6; ++i) {
        if (i) w.Text(",");
        w.Fixed2(rnd.Next(20000) - 10000);
        w.Text(",");
        w.Fixed2(rnd.Next(20000) - 10000);
      }
      w.Text(";PA");
      w.Int(x);
      w.Text(",");
      w.Int(y);
      w.Text(";LBpart no. ");
      w.Int(long(part));
      w.Text(" rev b\x03");
      w.Text("AA");
      w.Int(x + 500);
      w.Text(",");
      w.Int(y);
      w.Text(",");
      w.Int(rnd.Next(360) - 180);
      w.Text(";PU;");
      // An encoded polyline of relative steps.
      w.Text("PE<");
      w.PeNumber(rnd.Next(2000) - 1000);
      w.PeNumber(rnd.Next(2000) - 1000);
      for (int i = 0; i < 10; ++i) {
        w.PeNumber(rnd.Next(400) - 200);
        w.PeNumber(rnd.Next(400) - 200);
      }
      w.Text(";");
      // Every fourth part a hatched polygon and a filled rectangle.
      if (part % 4 == 0) {
        w.Text("FT3,40,45;PA");
        w.Int(x);
        w.Text(",");
        w.Int(y);
        w.Text(";PM0;PD");
        w.Int(x + 800);
        w.Text(",");
        w.Int(y);
        w.Text(",");
        w.Int(x + 400);
        w.Text(",");
        w.Int(y + 700);
        w.Text(";PM2;FP;EP;PU;FT1;RA");
        w.Int(x + 300);
        w.Text(",");
        w.Int(y + 200);
        w.Text(";");
      }
      w.Text("\n");
    }
    w.Text("PG;\n");
    if (!w.Flush()) {
      std::fclose(f);
      return false;
    }
  }
  // On disk before the timing starts, so that write-back does not run
  // beside the interpreter.
  const bool synced = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  return std::fclose(f) == 0 && synced;
}

}  // namespace kvbench
