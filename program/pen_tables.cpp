#include "program/pen_tables.h"

#include <vector>

#include "program/error_report.h"
#include "program/text_file.h"

namespace kv {

namespace {
constexpr std::size_t kMaxPenFileBytes = 1 << 20;
constexpr std::size_t kMaxNameLine = 4096;

bool ReadText(const std::string& path, std::vector<uint8_t>& data, std::string_view& text) {
  if (!ReadFileBounded(path, kMaxPenFileBytes, data)) return false;
  text = std::string_view(reinterpret_cast<const char*>(data.data()), data.size());
  return true;
}

void ReadName(TTextLines& lines, std::string& name) {
  std::string_view l;
  if (!lines.Next(l)) {
    name.clear();
    return;
  }
  name.assign(l.substr(0, kMaxNameLine));
}
}  // namespace

std::string PenTablePath(const std::string& workFolder, int n) {
  std::string p = workFolder + "/PenTable";
  AppendInt(p, n);
  return p + ".par";
}

std::string PenRemapTablePath(const std::string& workFolder, int n) {
  std::string p = workFolder + "/PenPenTable";
  AppendInt(p, n);
  return p + ".par";
}

bool LoadPenTable(TPenTables& pens, const std::string& path) {
  std::vector<uint8_t> data;
  std::string_view text;
  if (!ReadText(path, data, text)) return false;
  TTextLines lines(text);
  std::string_view l;
  int32_t v;
  for (int i = 0; i < 256 && lines.Next(l); ++i)
    if (ParseIntText(l, v) && v >= 0 && v <= 0xFFFFFF) pens.PenColors[i] = uint32_t(v);
  pens.PenTableColors = pens.PenColors;
  for (int i = 0; i < 256 && lines.Next(l); ++i)
    if (ParseIntText(l, v) && v >= 0 && v <= 0xFFFF) pens.PenWidths[i] = uint16_t(v);
  ReadName(lines, pens.PenTableName);
  return true;
}

void LoadPenRemapTable(TPenTables& pens, const std::string& path) {
  std::vector<uint8_t> data;
  std::string_view text;
  if (!ReadText(path, data, text)) {
    for (int i = 0; i < 256; ++i) pens.PenRemap[i] = uint8_t(i);
    return;
  }
  TTextLines lines(text);
  std::string_view l;
  int32_t v;
  for (int i = 0; i < 256 && lines.Next(l); ++i)
    if (ParseIntText(l, v)) pens.PenRemap[i] = uint8_t(uint32_t(v) & 0xFF);
  ReadName(lines, pens.PenRemapName);
}

int WritePenTable(const TRunState& run, const std::string& path, const std::array<uint32_t, 256>& colors,
                  const std::array<uint16_t, 256>& widths, const std::string& name) {
  std::string text;
  text.reserve(6000);
  for (uint32_t c : colors) {
    AppendInt(text, c & 0xFFFFFF);
    text += "\r\n";
  }
  for (uint16_t w : widths) {
    AppendInt(text, w);
    text += "\r\n";
  }
  text += name;
  text += "\r\n";
  return WriteFileReported(run, path, text);
}

int WritePenRemapTable(const TRunState& run, const std::string& path, const std::array<uint8_t, 256>& remap,
                       const std::string& name) {
  std::string text;
  text.reserve(1200);
  for (uint8_t r : remap) {
    AppendInt(text, r);
    text += "\r\n";
  }
  text += name;
  text += "\r\n";
  return WriteFileReported(run, path, text);
}

}  // namespace kv
