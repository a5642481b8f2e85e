/*
 * Finds the points of stroke glyphs in three stores held by TStrokeFonts: the single-byte tables,
 * four double-byte files and the downloaded characters. LoadStrokeFont and SelectStrokeFont bring
 * in files, and DefineDownloadCharacter edits the download font in place. The lookup functions
 * only read this state and answer with an empty range or glyph when there is nothing to draw.
 * Single-byte and downloaded glyphs share one layout, a start table of 1-based indexes over packed
 * points, while double-byte glyphs point straight into the loaded file.
 */
#include "text/stroke_fonts.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/byte_reader.h"
#include "platform/file_util.h"

#ifndef KORVANE_FONT_INSTALL_DIR
#define KORVANE_FONT_INSTALL_DIR ""
#endif

namespace kv {

namespace {

// A double-byte font file larger than this is refused (the largest real one
// is a few megabytes).
constexpr std::size_t kMaxDoubleByteFontSize = 64u << 20;

// The error_code form makes a missing or unreadable folder count as false instead of throwing.
bool HasFont0(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::is_regular_file(dir / "font0", ec);
}

std::string FontPath(const TStrokeFonts& f, const char* name) {
  std::string dir = f.Folder.empty() ? StrokeFontFolder() : f.Folder;
  if (dir.empty()) return {};
  return (std::filesystem::path(dir) / name).string();
}

int SlotOf(uint8_t charset) {
  switch (charset) {
    case kCharsetShiftJis: return 0;
    case kCharsetHangeul: return 1;
    case kCharsetGb2312: return 2;
    case kCharsetBig5: return 3;
    default: return -1;
  }
}

// Points of code c (32..255) in a start table of 1-based indexes.
void StartTableRange(const std::array<uint16_t, 225>& start, uint8_t c, int& first, int& end) {
  first = start[c - 32] - 1;
  end = start[c - 31] - 1;
}

}  // namespace

std::string StrokeFontFolder() {
  char buf[4096];
  // readlink writes no terminating zero, so one byte of the buffer is kept for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = 0;
    std::filesystem::path exeDir = std::filesystem::path(buf).parent_path();
    if (HasFont0(exeDir / "fonts")) return (exeDir / "fonts").string();
    std::filesystem::path share = exeDir.parent_path() / "share" / "korvane" / "fonts";
    if (HasFont0(share)) return share.string();
  }
  std::filesystem::path installed(KORVANE_FONT_INSTALL_DIR);
  if (!installed.empty() && HasFont0(installed)) return installed.string();
  return {};
}

// ---------------------------------------------------------------------------
// Single-byte font

int LoadStrokeFont(TStrokeFonts& f) {
  TSingleByteFont& s = f.Single;
  f.SingleLoaded = false;
  s.Advance.fill(0);
  // Equal starts make each code an empty range, so the tables are consistent even when the file
  // cannot be opened.
  s.Start.fill(1);

  std::vector<uint8_t> file;
  std::string path = FontPath(f, "font0");
  if (path.empty() || !ReadWholeFile(path, file)) return kStrokeFontOpenError;

  // Per code: the point count, the advance, then x, y bytes per point.
  TByteReader in(file.data(), file.size());
  int points = 0;
  int result = kStrokeFontOk;
  int code = 32;
  for (; code <= 255; ++code) {
    s.Start[code - 32] = uint16_t(points + 1);
    const int count = in.U8();
    if (!in.Ok()) {
      result = kStrokeFontReadError;
      break;
    }
    // Tested before any point is stored, so X and Y are not written past their end.
    if (points + count > kStrokeFontMaxPoints) {
      result = kStrokeFontTooManyPoints;
      break;
    }
    s.Advance[code - 32] = in.U8();
    const std::span<const uint8_t> xy = in.Bytes(uint64_t(count), 2);
    if (!in.Ok()) {
      result = kStrokeFontReadError;
      break;
    }
    for (int i = 0; i < count; ++i) {
      s.X[points] = xy[2 * std::size_t(i)];
      s.Y[points] = xy[2 * std::size_t(i) + 1];
      ++points;
    }
  }
  // Codes not reached keep no points.
  for (int c = code; c <= 256; ++c) s.Start[c - 32] = uint16_t(points + 1);
  f.SingleLoaded = result == kStrokeFontOk;
  return result;
}

TSingleByteRange SingleByteGlyph(const TStrokeFonts& f, uint8_t c) {
  TSingleByteRange r;
  if (!f.SingleLoaded || c < 32) return r;
  StartTableRange(f.Single.Start, c, r.First, r.End);
  r.Advance = f.Single.Advance[c - 32];
  return r;
}

// ---------------------------------------------------------------------------
// Double-byte fonts

const char* DoubleByteFontFileName(uint8_t charset, int kanjiLevel) {
  // Any level other than 1 selects fontJIS1.
  switch (charset) {
    case kCharsetShiftJis: return kanjiLevel == 1 ? "fontJIS2" : "fontJIS1";
    case kCharsetHangeul: return "fontHangeul";
    case kCharsetGb2312: return "fontGB2312";
    case kCharsetBig5: return "fontBig5";
    default: return "";
  }
}

bool SelectStrokeFont(TStrokeFonts& f, uint8_t charset) {
  int slot = SlotOf(charset);
  if (slot < 0) return true;
  TDoubleByteFont& font = f.Slots[slot];
  // A loaded slot is reused whatever Folder and KanjiFontLevel now say; a change to either shows
  // only after the slots are cleared or freed.
  if (font.Loaded) {
    f.Current = slot;
    return true;
  }
  std::string path = FontPath(f, DoubleByteFontFileName(charset, f.KanjiFontLevel));
  // This and the failures below leave Current as it was, so an earlier selection stays in force.
  if (path.empty()) return false;
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxDoubleByteFontSize) return false;
  std::vector<uint8_t> data;
  if (!ReadWholeFile(path, data)) return false;
  font.Data = std::move(data);
  font.Loaded = true;
  f.Current = slot;
  return true;
}

void ClearStrokeFontSelection(TStrokeFonts& f) {
  for (TDoubleByteFont& s : f.Slots) s = TDoubleByteFont{};
  f.Current = -1;
}

void FreeStrokeFonts(TStrokeFonts& f) {
  for (TDoubleByteFont& s : f.Slots) {
    // Swapping with an empty vector releases the storage, which clear() would keep. Glyph pointers
    // taken from this slot are invalid afterwards.
    std::vector<uint8_t>().swap(s.Data);
    s.Loaded = false;
  }
  f.Current = -1;
}

// Numbers the valid pairs without gaps, row by row, from 0. A Shift-JIS row has 189 trail values:
// (129, 64) gives 24381 + 64 - 24445 = 0. The second lead range has its own offset, so (159, 252)
// gives 5858 and (224, 64) gives 5859.
int32_t DoubleByteGlyphIndex(uint8_t charset, uint8_t lead, uint8_t trail) {
  int32_t l = lead, t = trail;
  switch (charset) {
    case kCharsetShiftJis:
      if (!((l >= 129 && l <= 159) || (l >= 224 && l <= 252)) || t < 64 || t > 252) return -1;
      return l < 160 ? 189 * l + t - 24445 : 189 * l + t - 36541;
    case kCharsetHangeul:
      if (l < 129 || l > 253 || t < 65 || t > 254) return -1;
      return 190 * l + t - 24575;
    case kCharsetGb2312:
      if (l < 161 || l > 254 || t < 161 || t > 254) return -1;
      return 94 * l + t - 15295;
    case kCharsetBig5: {
      if (!((l >= 161 && l <= 198) || (l >= 201 && l <= 249))) return -1;
      if (!((t >= 64 && t <= 126) || (t >= 161 && t <= 254))) return -1;
      int32_t g = 157 * l - 25591;
      // Leads 199 and 200 are unused, and their two rows of 157 are closed up here: lead 198 ends
      // at 5965 and lead 201 starts at 5966. Trails 64 to 126 take places 0 to 62, and 161 to 254
      // take 63 to 156.
      if (l < 199) g += 314;
      return g + (t <= 126 ? t - 64 : t - 98);
    }
    default: return -1;
  }
}

TStrokeGlyph DoubleByteGlyph(const std::vector<uint8_t>& file, int32_t g) {
  TStrokeGlyph r;
  const std::size_t size = file.size();
  const TByteReader in(file.data(), size);
  if (g < 0 || size < 4) return r;
  // The table runs from the start of the file up to the first glyph's first
  // point, T[0] (a point index, so byte 2 T[0]); it cannot pass the file.
  const uint64_t tableBytes = std::min<uint64_t>(uint64_t(in.At(0).Le32()) * 2, size);
  const uint64_t entries = tableBytes / 4;
  // A glyph needs its own entry and the next one as its end. With T[0] = 200 the table has 400
  // bytes or 100 entries, so 98 is the last glyph.
  if (uint64_t(g) + 1 >= entries) return r;
  TByteReader entry = in.At(4 * std::size_t(g), 8);
  const uint64_t first = entry.Le32();
  const uint64_t end = entry.Le32();
  if (!entry.Ok() || end < first || end * 2 > size) return r;
  // The points are not copied; they stay valid only while the file's vector is unchanged.
  r.Points = file.data() + first * 2;
  r.Count = uint32_t(end - first);
  return r;
}

// The charset chooses the numbering but Current chooses the file, so the two must belong together:
// call SelectStrokeFont for the same set first and check its result. A pair without a glyph passes
// -1 on and comes back empty.
TStrokeGlyph CurrentDoubleByteGlyph(const TStrokeFonts& f, uint8_t lead, uint8_t trail, uint8_t charset) {
  if (f.Current < 0) return {};
  return DoubleByteGlyph(f.Slots[f.Current].Data, DoubleByteGlyphIndex(charset, lead, trail));
}

// ---------------------------------------------------------------------------
// Downloaded characters

namespace {

// Parses one DL value; false when it is not a number. Values are clamped
// to -128..127.
bool ParseDlValue(std::string_view v, int& out) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  // from_chars does not accept a leading plus sign.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return false;
  double d = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  // The whole piece must be used up, so "12a" fails; from_chars also reads "inf" and "nan", which
  // isfinite refuses.
  if (ec != std::errc() || p != v.data() + v.size() || !std::isfinite(d)) return false;
  d = std::nearbyint(d);
  if (d < -128) d = -128;
  if (d > 127) d = 127;
  out = int(d);
  return true;
}

}  // namespace

int DefineDownloadCharacter(TStrokeFonts& f, uint8_t code, std::string_view text) {
  // Parse the points first: (x, y) pairs, -128 in place of x lifts the pen.
  std::vector<TDownloadFont::TParsedPoint>& pts = f.Download.parsed;
  pts.clear();
  int error = 0;
  bool hasValues = false;
  bool penUp = true;
  bool haveX = false;
  int x = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t comma = text.find(',', pos);
    std::string_view piece =
        text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    // A comma at the very end adds no value, but an empty piece between two commas is an error.
    pos = comma == std::string_view::npos ? text.size() : comma + 1;
    int v = 0;
    if (!ParseDlValue(piece, v)) {
      error = 1;
      break;
    }
    hasValues = true;
    if (!haveX) {
      // -128 lifts the pen only where an x is expected; as a y it is an ordinary coordinate.
      // Values below -128 were clamped to it and so lift the pen too.
      if (v == -128) {
        penUp = true;
        continue;
      }
      x = v;
      haveX = true;
    } else {
      // "10,20,30,40" stores (138, 404) and (158, 168): the first point carries the 256 of a new
      // stroke, the second is drawn to. An x left without its y is dropped.
      pts.push_back({uint8_t(x + 128), uint16_t((penUp ? 256 : 0) + v + 128)});
      penUp = false;
      haveX = false;
    }
  }

  if (error && !hasValues) return error;  // nothing read: no change

  TDownloadFont& dl = f.Download;
  if (!f.DownloadExists) {
    dl.Start.fill(1);
    f.DownloadExists = true;
  }
  if (code == 0) {
    dl.Start.fill(1);
    return error;
  }
  if (code < 32) return error;

  int first = 0, end = 0;
  StartTableRange(dl.Start, code, first, end);
  const int total = dl.Start[224] - 1;
  // Empty text keeps the code's point count and blanks the points to pen-up moves, so later codes
  // need no shifting.
  if (!hasValues) {
    for (int i = first; i < end; ++i) {
      dl.X[i] = 0;
      dl.Item[i] = 256;
    }
    return error;
  }
  const int n = int(pts.size());
  const int newTotal = total - (end - first) + n;
  if (newTotal > kStrokeFontMaxPoints) {
    dl = TDownloadFont{};
    f.DownloadExists = false;
    return 2;
  }
  // Move the points of the later codes, then place the new ones.
  const int tail = total - end;
  // The ranges may overlap, hence memmove. With first 10, end 14, total 30 and n 6, the 16 points
  // from 14 on move to 16, and the later starts grow by 2.
  std::memmove(&dl.X[first + n], &dl.X[end], std::size_t(tail) * sizeof dl.X[0]);
  std::memmove(&dl.Item[first + n], &dl.Item[end], std::size_t(tail) * sizeof dl.Item[0]);
  for (int i = 0; i < n; ++i) {
    dl.X[first + i] = pts[i].x;
    dl.Item[first + i] = pts[i].item;
  }
  const int delta = n - (end - first);
  // The code's own start stays; the later ones shift, including entry 224 with the total.
  for (int c = code + 1; c <= 256; ++c) dl.Start[c - 32] = uint16_t(dl.Start[c - 32] + delta);
  return error;
}

// The indexes hold only until the next DefineDownloadCharacter, which may move the points.
TDownloadRange DownloadGlyph(const TStrokeFonts& f, uint8_t c) {
  TDownloadRange r;
  if (!f.DownloadExists || c < 32) return r;
  StartTableRange(f.Download.Start, c, r.First, r.End);
  return r;
}

}  // namespace kv
