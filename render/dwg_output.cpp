#include "render/dwg_output.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/file_util.h"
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
  std::error_code ec;
  int written = 0;
  const TDrawing& d = form.drawing();
  const int32_t first = std::max(session.Pages.FromPage, 1);
  const int32_t last = std::min(session.Pages.ToPage, std::max(d.dl.PageCount, 1));
  // The converter writes its DWG files into the run's folder too; each is
  // checked and then copied over its chosen name whole, so that a failed or
  // killed converter leaves the old DWG as it was, and no file the user did
  // not name is ever removed.
  const std::string made = folder + "/dwg";
  ::mkdir(made.c_str(), 0700);
  for (int32_t page = first; page <= last; ++page) {
    const std::string dxf = RasterFileName(page, first, dxfBase);
    if (!IsRegularFile(dxf)) continue;
    const std::string target = RasterFileName(page, first, base);
    const std::string dxfName = fs::path(dxf).filename().string();
    const std::string dwg = made + "/" + fs::path(dxfName).stem().string() + ".dwg";
    const int status = RunProgramHiddenAndWait({converter, FileArgument(folder), FileArgument(made), version,
                                                "DWG", "0", "1", FileArgument(dxfName)});
    if (status != 0 || !IsRegularFile(dwg) || fs::file_size(dwg, ec) == 0) {
      ReportError(run, "DWG-DXF converter error !\r\n" + target + " (" +
                           (status < 0 || ProcessSignalOf(status) != 0
                                ? ChildOutputFailureReason(converter, status, dwg)
                            : status != 0 ? converter + " ended with status " + std::to_string(status)
                                          : converter + " wrote no DWG file") +
                           ")");
      continue;
    }
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(dwg, bytes)) {
      ReportError(run, "DWG-DXF converter error !\r\n" + target + " (" + dwg + " could not be read)");
      continue;
    }
    if (const int err = WriteFileAtomic(target, bytes.data(), bytes.size()); err != 0) {
      ReportError(run, target + " : Can not create file ! (" + ErrorText(err) + ")");
      continue;
    }
    ++written;
  }
  fs::remove_all(folder, ec);
  return written;
}

}  // namespace kv
