#include "render/converter_output.h"

#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "exporters/export_dialogs.h"
#include "exporters/format_families.h"
#include "platform/file_util.h"
#include "platform/process.h"
#include "program/error_report.h"
#include "program/work_folder.h"
#include "render/export_scope.h"
#include "render/pdf_export.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

// The extension of the file name with its dot; a dot in a folder name does
// not count.
std::string ExtensionOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

bool ExtensionIs(const std::string& path, const char* ext) {
  return strcasecmp(ExtensionOf(path).c_str(), ext) == 0;
}

// A converter format of the output's extension that has the flag.
bool ExtensionOfFormatWith(const std::string& output, bool TConverterFormat::*flag) {
  for (const TConverterFormat& f : kConverterFormats)
    if (f.*flag && ExtensionIs(output, f.extension)) return true;
  return false;
}

}  // namespace

std::string ConverterResultFile(const std::string& output) { return ConverterPageFile(output, 1); }

std::string ConverterPageFile(const std::string& output, int page) {
  if (!ExtensionOfFormatWith(output, &TConverterFormat::pagedFiles)) return output;
  const size_t dot = output.size() - ExtensionOf(output).size();
  char number[16];
  std::snprintf(number, sizeof number, "%03d", page);
  return output.substr(0, dot) + number + output.substr(dot);
}

bool ConverterOutputExists(const std::string& output) { return IsRegularFile(ConverterResultFile(output)); }

const char* ConverterFormatExtension(int format) {
  return format >= 0 && format < kConverterFormatCount ? kConverterFormats[format].extension : "";
}

std::string ConverterFailureReason(const std::string& converter, int status, const std::string& output,
                                   int format, const std::string& said) {
  static const char* const kWritten[] = {".wmf", ".emf", ".svg", ".ps",   ".eps",
                                         ".pdf", ".xps", ".pcl", ".hpgl", ".plt"};
  bool known = false;
  for (const char* e : kWritten) known = known || ExtensionIs(output, e);
  if (status >= 0 && !known)
    return std::string("the converter chooses what it writes by the output's extension, and \"") +
           ExtensionOf(output) + "\" is none of its; this output needs \"" +
           ConverterFormatExtension(format) + "\"";
  std::string reason = ChildFailureReason(converter, status, ConverterResultFile(output), said);
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  return reason;
}

std::vector<std::string> ConverterArguments(const TConverterProgram& program, int format,
                                            const std::string& pdf, const std::string& output) {
  std::vector<std::string> argv = {program.converter};
  const bool postScript =
      format >= 0 && format < kConverterFormatCount && kConverterFormats[format].postScript;
  if (postScript || ExtensionOfFormatWith(output, &TConverterFormat::postScript)) {
    argv.push_back("-psmode");
    argv.push_back("2");
  }
  argv.push_back(FileArgument(pdf));
  argv.push_back(FileArgument(output));
  return argv;
}

int ExportThroughConverter(TRenderView& form, TExportJob& job) {
  const TConverterProgram installed;
  const TConverterProgram& program = job.converter ? *job.converter : installed;
  const TRunState& run = job.program.run;
  TExportSession& session = job.session;
  const std::string base = session.OutputFileName;
  // The converter runs in the program's folder: a relative output name must
  // keep its meaning there.
  std::error_code ec;
  std::string output = fs::absolute(base, ec).string();
  if (output.empty()) output = base;

  // The temporary PDF lives in a folder of this run alone, so instances
  // running at once never share it; a folder a killed run left goes with
  // the next converter export.
  std::error_code tec;
  TPrivateFolder folder;
  const std::string temp = fs::absolute(TemporaryFolder(run.WorkFolder), tec).string();
  if (const int e = folder.Make(temp, "conv-"); e != 0) {
    ReportError(run, base + ": Can not create file ! (" + temp + ": " + ErrorText(e) + ")");
    return 0;
  }
  std::string stem = fs::path(base).stem().string();
  if (stem.empty()) stem = "drawing";
  const std::string pdf = folder.path() + "/" + stem + ".pdf";
  session.OutputFileName = pdf;
  const int pages = std::max(ExportPdf(form, job), 1);
  session.OutputFileName = base;
  int written = 0;
  if (!IsRegularFile(pdf)) {
    ReportError(run, pdf + " File Not Exits！");
  } else {
    // The converter replaces the output only when its new file is complete,
    // so the old one stands until then; a file of an earlier run must never
    // pass for this one's. A kind of a file per page is whole when every
    // page's file is this run's.
    const bool paged = ConverterPageFile(output, 2) != output;
    const int files = paged ? pages : 1;
    std::vector<TFileStamp> before;
    for (int k = 1; k <= files; ++k) before.push_back(StampOf(ConverterPageFile(output, k)));
    const int format = job.program.settings.ConverterExportFormat;
    std::string said;
    const int status = RunProgramHeardAndWait(ConverterArguments(program, format, pdf, output), said,
                                              program.folder.empty() ? ProgramFolder() : program.folder);
    std::vector<int> missing;
    for (int k = 1; k <= files; ++k) {
      const TFileStamp after = StampOf(ConverterPageFile(output, k));
      if (!after.exists || after == before[std::size_t(k - 1)]) missing.push_back(k);
    }
    if (missing.empty()) {
      written = 1;
    } else if (int(missing.size()) == files) {
      ReportError(run, base + ": Can not create file ! (" +
                           ConverterFailureReason(program.converter, status, output, format, said) + ")");
    } else {
      std::string list;
      for (const int k : missing) list += (list.empty() ? "" : ", ") + ConverterPageFile(output, k);
      ReportError(run, base + ": " + std::to_string(missing.size()) + " of " + std::to_string(files) +
                           " page files could not be written: " + list + " (" +
                           ChildFailureReason(program.converter, status,
                                              ConverterPageFile(output, missing[0]), said) +
                           ")");
    }
  }
  return written;
}

}  // namespace kv
