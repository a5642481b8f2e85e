#include "render/plotter_params.h"

#include <vector>

#include "program/text_file.h"

namespace kv {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Parameter files are a few hundred bytes; anything past this is no
// parameter file of ours and reads as missing lines.
constexpr std::size_t kMaxParameterFile = 1 << 20;

void AppendLimited(std::string& out, std::string_view line) {
  for (char c : line) {
    if (out.size() >= kPlotStringLimit) return;
    out.push_back(c);
  }
  if (out.size() < kPlotStringLimit) out.push_back('\r');
}

}  // namespace

bool ParsePlotterParameters(std::string_view text, int plotter, TPlotterParams& p) {
  std::vector<std::string_view> lines;
  TTextLines reader(text);
  std::string_view l;
  while (reader.Next(l)) lines.push_back(l);
  const std::size_t n = lines.size();
  std::size_t i = 0;
  // A file without a single key (empty, cut short before its first key, or
  // bytes of something else) is no parameter file: a format error too.
  bool anyKey = false;
  while (i < n) {
    const std::string_view line = lines[i++];
    if (line.size() < 2 || line[0] != '#') continue;  // a comment
    if (!IsDigit(line[1])) return false;
    int key = line[1] - '0';
    if (line.size() > 2 && IsDigit(line[2])) key = key * 10 + (line[2] - '0');
    if (key < 1 || key > 11) continue;  // the line after it reads as an ordinary line
    anyKey = true;
    if (key == 3 || key == 4) {
      std::string value;
      for (;;) {
        if (i >= n) return false;  // the file ends within the value
        const std::string_view v = lines[i];
        if (v.empty() || v[0] == '#') break;
        AppendLimited(value, v);
        ++i;
      }
      // The line that ends the value must be followed by one more line.
      if (i + 1 >= n) return false;
      (key == 3 ? p.StartString : p.EndString) = std::move(value);
      continue;
    }
    if (i >= n) return false;
    const std::string_view v = lines[i++];
    switch (key) {
      case 1:
        if (plotter >= 1 && plotter <= 2) p.Model[plotter] = std::string(v);
        break;
      case 2: {
        double d;
        if (!ParseRealText(v, d) || d < 1 || d > 10000) return false;
        p.DeviceUnitsPerMm = d;
        break;
      }
      case 5: p.LabelsByProgram = v == "Y"; break;
      case 6: p.ArcsAsChords = v == "Y"; break;
      case 7: {
        double d;
        p.ChordAngle = ParseRealText(v, d) ? d : 0;
        break;
      }
      case 8: p.NoPolygonMode = v == "Y"; break;
      case 9: p.OutputFolder = std::string(v); break;
      case 10: p.HpglLevel = v == "2" ? 2 : v == "3" ? 3 : 1; break;
      case 11: p.KeepDrawingOrigin = v == "2"; break;
      default: break;
    }
  }
  return anyKey;
}

std::string PlotterParameterPath(const std::string& folder, int plotter) {
  return folder + "/PLOTTER" + std::to_string(plotter) + ".PAR";
}

int ReadPlotterParameterFile(const TRunState& run, const std::string& workFolder,
                             const std::string& initFolder, int plotter, TPlotterParams& p) {
  const std::string path = PlotterParameterPath(workFolder, plotter);
  for (int attempt = 0;; ++attempt) {
    std::vector<uint8_t> bytes;
    if (!ReadFileBounded(path, kMaxParameterFile, bytes)) {
      ReportError(run, "Can not open Plotter Parameter File=" + path);
      return 1;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (ParsePlotterParameters(text, plotter, p)) return 0;
    ReportError(run, "Plotter Parameter file format error !\r\nInitialize Plotter Parameter File !");
    if (attempt > 0) return 1;  // the Init folder's copy is malformed too
    const std::string initPath = PlotterParameterPath(initFolder, plotter);
    std::vector<uint8_t> init;
    if (initFolder.empty() || !ReadFileBounded(initPath, kMaxParameterFile, init)) {
      ReportError(run, initPath + " File Not Exits！");
      return 1;
    }
    if (WriteFileReported(run, path,
                          std::string_view(reinterpret_cast<const char*>(init.data()), init.size())))
      return 1;
  }
}

}  // namespace kv
