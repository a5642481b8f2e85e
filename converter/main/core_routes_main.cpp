// tracemill: the routes of the PDF library's core (metafile, WMF, SVG and
// SWF pages, PostScript with -psmode 2). Every other route is handed to
// tracemill-full beside this program, with the same arguments, before the
// job queue is entered.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "converter/render_pages.h"
#include "converter/tracemill.h"
#include "platform/file_util.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  kv::IgnoreFileSizeSignal();
  kv::TConverterOptions options;
  if (!kv::ParseCommandLine(argc, argv, options)) return kv::kExitCommandLine;
  if (kv::IsCoreRoute(options)) return kv::RunQueuedConversion(options);
  const std::string folder = kv::ConverterFolder();
  const std::string full = folder + "/" + kv::kFullConverterName;
  execv(full.c_str(), argv);
  const int err = errno;
  std::fprintf(stderr, "%s could not be started: it was looked for in %s (%s).\n", kv::kFullConverterName,
               folder.c_str(), kv::ErrorText(err).c_str());
  return kv::kExitNotBuilt;
}
