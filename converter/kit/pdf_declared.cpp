#include "converter/kit/pdf_declared.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kv {

namespace {

constexpr uint64_t kCap = uint64_t(1) << 62;

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

class TScan {
 public:
  explicit TScan(std::span<const uint8_t> d) : d_(d) {}

  uint64_t Largest() {
    const std::size_t n = d_.size();
    for (std::size_t i = 0; i < n; ++i) {
      const uint8_t c = d_[i];
      if (c == '/' && At(i, "/Size") && Ends(i + 5)) {
        std::size_t j = i + 5;
        uint64_t v = 0;
        if (Number(j, v)) Take(v);
      } else if (c == '/' && At(i, "/Index") && Ends(i + 6)) {
        Index(i + 6);
      } else if (c == 'x' && At(i, "xref") && LineStart(i) && i + 4 < n && IsSpace(d_[i + 4])) {
        Subsections(i + 4);
      } else if (IsDigit(c) && LineStart(i)) {
        ObjectHeader(i);
      }
    }
    return largest_;
  }

 private:
  bool At(std::size_t i, const char* word) const {
    const std::size_t k = std::strlen(word);
    return i + k <= d_.size() && std::memcmp(d_.data() + i, word, k) == 0;
  }
  // Whether a name ends at i (not "/Sizes").
  bool Ends(std::size_t i) const {
    return i >= d_.size() || !((d_[i] >= 'A' && d_[i] <= 'Z') || (d_[i] >= 'a' && d_[i] <= 'z'));
  }
  bool LineStart(std::size_t i) const { return i == 0 || d_[i - 1] == '\n' || d_[i - 1] == '\r'; }
  void SkipSpace(std::size_t& i) const {
    while (i < d_.size() && IsSpace(d_[i])) ++i;
  }
  bool Number(std::size_t& i, uint64_t& v) const {
    SkipSpace(i);
    if (i >= d_.size() || !IsDigit(d_[i])) return false;
    v = 0;
    while (i < d_.size() && IsDigit(d_[i])) {
      v = std::min(kCap, v * 10 + uint64_t(d_[i] - '0'));
      ++i;
    }
    return true;
  }
  void Take(uint64_t v) { largest_ = std::max(largest_, std::min(v, kCap)); }

  // [first count first count ...]
  void Index(std::size_t i) {
    SkipSpace(i);
    if (i >= d_.size() || d_[i] != '[') return;
    ++i;
    uint64_t first = 0, count = 0;
    while (Number(i, first) && Number(i, count)) Take(first + count);
  }

  // The lines after "xref" up to "trailer": a line of two numbers is a
  // subsection (first, count); a line of two numbers and n or f an entry.
  void Subsections(std::size_t i) {
    const std::size_t n = d_.size();
    while (i < n) {
      SkipSpace(i);
      if (i >= n || !IsDigit(d_[i])) return;  // "trailer", or damage
      uint64_t a = 0, b = 0;
      if (!Number(i, a)) return;
      std::size_t j = i;
      while (j < n && (d_[j] == ' ' || d_[j] == '\t')) ++j;
      if (!Number(j, b)) return;
      std::size_t k = j;
      while (k < n && (d_[k] == ' ' || d_[k] == '\t')) ++k;
      if (k < n && (d_[k] == 'n' || d_[k] == 'f')) {
        i = k + 1;  // an entry
      } else {
        Take(a + b);
        i = j;
      }
    }
  }

  // "N G obj" at a line's start.
  void ObjectHeader(std::size_t i) {
    uint64_t number = 0, generation = 0;
    std::size_t j = i;
    if (!Number(j, number) || !Number(j, generation)) return;
    SkipSpace(j);
    if (At(j, "obj")) Take(number + 1);
  }

  std::span<const uint8_t> d_;
  uint64_t largest_ = 0;
};

}  // namespace

uint64_t PdfLargestDeclaredObject(std::span<const uint8_t> data) { return TScan(data).Largest(); }

bool PdfDeclaredObjectsFit(std::span<const uint8_t> bytes) {
  const uint64_t largest = PdfLargestDeclaredObject(bytes);
  if (largest <= PdfObjectsAllowed(bytes.size())) return true;
  std::fprintf(
      stderr,
      "tracemill: the file declares %llu objects, more than its %llu bytes can hold (damaged); it is "
      "not read\n",
      static_cast<unsigned long long>(largest), static_cast<unsigned long long>(bytes.size()));
  return false;
}

bool PdfFileDeclaredObjectsFit(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  struct stat st {};
  bool fits = true;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    void* map = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      fits = PdfDeclaredObjectsFit(
          std::span<const uint8_t>(static_cast<const uint8_t*>(map), std::size_t(st.st_size)));
      ::munmap(map, std::size_t(st.st_size));
    }
  }
  ::close(fd);
  return fits;
}

}  // namespace kv
