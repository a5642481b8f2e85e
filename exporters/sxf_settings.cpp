#include "exporters/sxf_settings.h"

#include <algorithm>

#include "program/settings.h"
#include "program/text_file.h"
#include "text/metafile_charset.h"
#include "text/text_fonts.h"

namespace kv {

namespace {

// A line of the file as UTF-8: as it stands, or read as code page 932.
std::string LineText(std::string_view line) {
  if (IsUtf8Text(line)) return std::string(line);
  std::string out;
  if (ConvertTextEncoding("CP932", "UTF-8", line, out)) return out;
  // Bytes the code page does not map become U+FFFD; its characters are all
  // in the basic plane.
  std::u32string cps;
  DecodeLabelText(line, 128, true, cps);
  std::u16string wide(cps.size(), u'\0');
  std::transform(cps.begin(), cps.end(), wide.begin(), [](char32_t c) { return char16_t(c); });
  return Utf16ToUtf8(wide);
}

// Length of the UTF-8 sequence a lead byte starts (1 for a stray byte).
size_t Utf8Length(unsigned char b) {
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

bool Cp932Lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

void AppendLine(std::string& out, std::string_view text) {
  if (IsSettingsText(text)) out += text;
  out += "\r\n";
}

}  // namespace

TSxfExportSettings ParseSxfPar(std::string_view text) {
  TSxfExportSettings v;
  TTextLines lines(text);
  std::string_view raw;
  std::string line[20];
  for (std::string& l : line) {
    if (!lines.Next(raw)) break;
    l = LineText(raw);
  }
  int32_t n = 0;
  v.OutputFolderChoice = ParseIntText(line[0], n) && n != 0 ? 1 : 0;
  v.Version = line[1] == "2.0" || line[1] == "3.0" ? line[1] : "3.1";
  v.SxfFileIsSfc = line[2] == "p21" ? 0 : 1;
  v.LastFolder = line[3];
  double scale = 0;
  // A scale the dialog could not have stored counts as unreadable.
  v.SxfScale = ParseRealText(line[4], scale) && scale >= 0.00001 && scale <= 100000 ? scale : 1.0;
  v.Pages.PageRangeMode = ParseIntText(line[5], n) && n >= 0 && n <= 2 ? uint8_t(n) : 0;
  for (int i = 0; i < kSxfTitleTexts; ++i) v.TitleBlock[size_t(i)] = line[6 + i];
  v.FileCreator = line[18];
  v.CreatorAffiliation = line[19];
  return v;
}

std::string SxfParText(const TSxfExportSettings& v) {
  std::string out;
  AppendLine(out, v.OutputFolderChoice ? "1" : "0");
  AppendLine(out, v.Version);
  AppendLine(out, v.SxfFileIsSfc ? "sfc" : "p21");
  AppendLine(out, v.LastFolder);
  std::string scale;
  AppendFixed(scale, v.SxfScale, 6, 4);
  AppendLine(out, scale);
  AppendLine(out, std::to_string(int(v.Pages.PageRangeMode)));
  for (const std::string& t : v.TitleBlock) AppendLine(out, t);
  AppendLine(out, v.FileCreator);
  AppendLine(out, v.CreatorAffiliation);
  return out;
}

std::string SxfWriterText(std::string_view utf8) {
  std::string out;
  if (!ConvertTextEncoding("UTF-8", "CP932", utf8, out)) {
    // Character by character, so that one missing character costs only itself.
    out.clear();
    std::string one;
    for (size_t i = 0; i < utf8.size();) {
      const size_t n = std::min(Utf8Length(uint8_t(utf8[i])), utf8.size() - i);
      if (ConvertTextEncoding("UTF-8", "CP932", utf8.substr(i, n), one))
        out += one;
      else
        out += '?';
      i += n;
    }
  }
  size_t end = 0;
  while (end < out.size()) {
    const size_t n = Cp932Lead(uint8_t(out[end])) ? 2 : 1;
    if (end + n > 256) break;
    end += n;
  }
  out.resize(end);
  return out;
}

}  // namespace kv
