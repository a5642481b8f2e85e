// korvane: the program start. A batch letter converts here, without a
// window and without the window's libraries (Qt Widgets, Qt Network, the
// print support): a batch run loads only what converting needs, which is
// most of its start-up. Every other start (the window, "/!", "/#" and
// printing with "/h") runs the window program beside this one,
// korvane-window, with the same arguments.
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch_run.h"
#include "app/command_line.h"
#include "app/export_formats.h"
#include "app/runtime_folder.h"
#include "app/system_printers.h"
#include "platform/file_util.h"
#include "platform/process.h"

namespace kv {

// This program prints nothing itself: "/h" goes to the window program.
std::unique_ptr<TPrinterSystem> MakeSystemPrinters() { return nullptr; }

}  // namespace kv

int main(int argc, char** argv) {
  kv::IgnoreFileSizeSignal();
  // The window program's development options are no parameters.
  std::vector<std::string> params;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (!a.starts_with("--test-log=") && !a.starts_with("--test-screenshot=")) params.emplace_back(a);
  }
  std::error_code ec;
  const std::string here = std::filesystem::current_path(ec).string();
  const kv::TCommandLine cmd = kv::ParseCommandLine(
      params, here, [](const std::string& p) { return !p.empty() && access(p.c_str(), F_OK) == 0; });
  // Printing ("/h") needs the print support of the window program.
  const kv::TExportFormat* format = cmd.IsBatchRun() ? kv::FindExportFormat(cmd.RunMode) : nullptr;
  if (format && format->kind != kv::TLetterKind::Plot) {
    // Blocks of up to a band's size that one step of the run frees (a
    // band's memory, a compressor's state) are kept for the next step
    // rather than handed back to the system and faulted in anew, which on
    // a small drawing costs more than drawing it.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    kv::ProvideRuntimeFolder();
    kv::TBatchRunRequest request;
    request.conversion = {cmd.RunMode, cmd.CurrentFileName, cmd.OutputFileName};
    request.plot = cmd;
    return kv::RunBatch(request).exitStatus;
  }
  const std::string window = kv::ProgramFolder() + "/korvane-window";
  std::vector<char*> args(argv, argv + argc + 1);
  args[0] = const_cast<char*>(window.c_str());
  execv(window.c_str(), args.data());
  const int err = errno;
  std::fprintf(stderr, "korvane-window could not be started: it was looked for in %s (%s).\n",
               kv::ProgramFolder().c_str(), kv::ErrorText(err).c_str());
  return 1;
}
