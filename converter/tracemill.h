// tracemill: converts one PDF file per run; the output file's extension
// picks the route. Korvane starts it as a child process and judges success
// by the page files it writes ("name001.emf" onward).
//
// The program is two executables in one folder. "tracemill" holds the
// routes that need the PDF library's core alone (IsCoreRoute) and hands
// every other conversion, with the same arguments, to "tracemill-full",
// which holds every route (the print engine and cairo's surfaces, whose
// libraries a page run need not load).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

class TFontMetricsProvider;

struct TConverterOptions {
  int32_t FirstPage = 0;
  int32_t LastPage = 0;
  char SwfOptions[2048] = {};
  int32_t SwfBurst = 0;
  int32_t Color = 0;
  int32_t Scale = 0;
  int32_t PdfMode = 0;
  int32_t PsMode = 0;
  std::string InputPath;
  std::string OutputPath;
};

// Exit codes. A route that writes files exits with the number of pages it
// wrote or 0; every failure that writes nothing is negative.
constexpr int kExitCommandLine = -11;
constexpr int kExitOutOfMemory = -4;
constexpr int kExitNoRoute = -3;  // no route writes the output's extension (and -psmode)
constexpr int kExitCannotOpen = -2;
constexpr int kExitNotBuilt = -1;

// Fills options from the command line; true when the conversion can start
// (otherwise the usage screen or a message has been printed).
bool ParseCommandLine(int argc, char** argv, TConverterOptions& options);

// The usage screen: everything on stdout except the option list (stderr).
void PrintUsageScreen(const char* program);

// The program text of the usage screen: argv[0] without its folder.
std::string ProgramText(const char* argv0);

// The SVG route's second half: each page metafile becomes the file of the
// same name with the extension ext in targetFolder (empty: the metafile's
// folder; else ending in "/") and is deleted once that is written; a
// metafile that cannot be converted stays where it is (the run's private
// folder) and the page is named on standard error, and an SVG of an earlier
// run stays as it was. Returns the number of SVG files written; `cause`,
// when given, gets the system's reason a page's file could not be written.
int SvgPagesFromMetafiles(const std::vector<std::string>& pages, const std::string& ext,
                          TFontMetricsProvider* metrics, const std::string& targetFolder = {},
                          std::string* cause = nullptr);

// Dispatch on the output extension; the result is the exit code.
int RunConversion(const TConverterOptions& options);

// Whether the route of options needs the PDF library's core alone: the
// metafile, WMF, SVG and SWF pages and PostScript with -psmode 2.
bool IsCoreRoute(const TConverterOptions& options);

// The conversion in the job queue: waits for its turn, converts; the exit
// code.
int RunQueuedConversion(const TConverterOptions& options);

// The whole program: command line, job queue, conversion.
int TracemillMain(int argc, char** argv);

// The executable with every route, beside "tracemill".
inline constexpr char kFullConverterName[] = "tracemill-full";

}  // namespace kv
