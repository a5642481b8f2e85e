#include "program/drawing_converter.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "platform/file_util.h"
#include "platform/process.h"

namespace kv {

namespace fs = std::filesystem;

bool ConvertDrawingToComments(const TDrawingConverter& c, const std::string& drawing,
                              const std::function<void(const std::string& commentFile)>& read) {
  std::error_code ec;
  if (c.Program.empty() || drawing.empty() || !fs::is_regular_file(drawing, ec)) return false;
  const fs::path source = fs::absolute(drawing, ec);
  if (ec) return false;
  fs::create_directories(c.TempFolder, ec);
  std::string pattern = RunTemporaryPattern(c.TempFolder, "macro-");
  if (!mkdtemp(pattern.data())) return false;
  const fs::path folder = pattern;
  // "plan.dxf" gives "plan_dxf.cmt".
  std::string name = source.stem().string();
  const std::string ext = source.extension().string();
  if (!ext.empty()) {
    name.push_back('_');
    name.append(ext, 1);
  }
  const std::string output = (folder / (name + ".cmt")).string();

  if (c.SaveSettings) c.SaveSettings();
  const int rc = RunProgramAndWaitLimited({c.Program, "/n", "/!", source.string(), output}, c.TimeLimitMs);
  const bool made = rc == 0 && fs::is_regular_file(output, ec);
  if (made && read) read(output);
  fs::remove_all(folder, ec);
  return made;
}

}  // namespace kv
