#include "render/dwg_output.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "platform/process.h"
#include "program/error_report.h"
#include "program/work_folder.h"
#include "render/dxf_output.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

}  // namespace

int ExportDwg(TRenderView& form, TExportJob& job) {
  const TSettings& s = job.program.settings;
  const TRunState& run = job.program.run;
  TExportSession& session = job.session;
  const std::string converter = s.DwgConverterPath;
  if (!IsRegularFile(converter)) {
    ReportError(run, "DWG-DXF converter exe file not found !\r\n" + converter);
    return 0;
  }
  // The pages' DXF files go into a fresh folder of this run alone; nothing
  // else is removed with it.
  std::string folder = TemporaryFolder(run.WorkFolder) + "/dwg-XXXXXX";
  if (!::mkdtemp(folder.data())) {
    ReportError(run, folder + " : Can not create file !");
    return 0;
  }
  const std::string base = session.OutputFileName;
  const fs::path chosen(base);
  session.OutputFileName = folder + "/" + chosen.stem().string() + ".dxf";
  ExportDxf(form, job);
  const std::string dxfBase = session.OutputFileName;
  session.OutputFileName = base;
  const char* version = s.DxfExportVersion == 0 ? "ACAD12" : "ACAD2000";
  int written = 0;
  const TDrawing& d = form.drawing();
  const int32_t first = std::max(session.Pages.FromPage, 1);
  const int32_t last = std::min(session.Pages.ToPage, std::max(d.dl.PageCount, 1));
  for (int32_t page = first; page <= last; ++page) {
    const std::string dxf = RasterFileName(page, first, dxfBase);
    if (!IsRegularFile(dxf)) continue;
    const fs::path target(RasterFileName(page, first, base));
    std::string dwgFolder = target.parent_path().string();
    if (dwgFolder.empty()) dwgFolder = ".";
    const std::string dxfName = fs::path(dxf).filename().string();
    const std::string dwg = dwgFolder + "/" + fs::path(dxfName).stem().string() + ".dwg";
    // An old DWG of that name is never taken for the converter's result.
    ::unlink(dwg.c_str());
    RunProgramHiddenAndWait({converter, FileArgument(folder), FileArgument(dwgFolder), version, "DWG", "0",
                             "1", FileArgument(dxfName)});
    if (!IsRegularFile(dwg)) {
      ReportError(run, "DWG-DXF converter error !\r\n" + dwg);
      continue;
    }
    // The converter names the DWG after the DXF; a chosen name of another
    // spelling ("plan.dxf", "plan.DWG") is given to it.
    if (fs::path(dwg) != target) {
      std::error_code ec;
      fs::rename(dwg, target, ec);
      if (ec) {
        ReportError(run, target.string() + " : Can not create file !");
        continue;
      }
    }
    ++written;
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return written;
}

}  // namespace kv
