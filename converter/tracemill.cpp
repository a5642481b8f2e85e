/*
 * Turns one command line into one conversion. ParseCommandLine lets the option table fill a
 * TConverterOptions and takes the words left over as the input and output paths.
 * RunQueuedConversion then holds the job queue while RunConversion picks a row of kRoutes by the
 * output's extension and -psmode, checks that no page name falls on the input, and calls the row's
 * function. What that function returns becomes the exit code, so the routes here translate the
 * results of their tools where these would be misread.
 */
#include "converter/tracemill.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "converter/arg_table.h"
#include "converter/driver_routes.h"
#include "converter/job_queue.h"
#include "converter/kit/kit.h"
#include "converter/page_routes.h"
#include "converter/pdftops.h"
#include "converter/render_pages.h"
#include "converter/routes.h"
#include "converter/svg/emf_svg.h"
#include "converter/swf_route.h"
#include "platform/file_util.h"
#include "platform/process.h"
#include "text/font_metrics.h"

namespace kv {

namespace {

// Page metafiles asked for directly reach the disk, unless the caller reads
// them back at once from a folder of its own.
TDurability EmfPageDurability() {
  const char* scratch = std::getenv(kScratchPagesVariable);
  return scratch && *scratch ? TDurability::Scratch : TDurability::Durable;
}

const char kSwfHelp[] =
    "set SWF options\n"
    "    -z : Use Flash 6 (MX) zlib compression\n"
    "         e.g. : -swfopt \"-z\"\n"
    "    -p <range>: Convert only pages in range with range\n"
    "         e.g. 1-20 or 1,4,6,9-11 or 3-5,10-12\n"
    "    -i : Allows Vectrane to change the draw order of the PDF. This may make\n"
    "         the generated SWF files a little bit smaller\n"
    "    -j <quality>: Set quality of embedded jpeg pictures to quality. 0 is worst\n"
    "         (small), 100 is best (big). (default:85)\n"
    "         e.g. : -swfopt \"-j 50\"\n"
    "    -t : Insert a stop() command in each page. The resulting SWF file will not\n"
    "         turn pages automatically.\n"
    "    these options are available for Flash SWF format only";

const char kColorHelp[] =
    "specify color or monochrome to printer,\n"
    "    1 : monochrome\n"
    "    2 : color\n"
    "    this option is available for PCL, HPGL, XPS, PS and EPS formats";

const char kScaleHelp[] =
    "specify the factor by which the printed output is to\n"
    "    be scaled, The apparent page size is scaled from the physical page size\n"
    "    by a factor of scale/100.\n"
    "    this option is available for PCL, HPGL, XPS, PS and EPS formats";

const char kPdfModeHelp[] =
    "convert PDF file to vector PDF file\n"
    "    -pdfmode 0: convert a normal PDF to a vector PDF based on EMF pages\n"
    "    -pdfmode 1: convert a normal PDF to a vector PDF without EMF pages\n"
    "    default is \"-pdfmode 0\"";

const char kPsModeHelp[] =
    "convert PDF file to vector Postscript file\n"
    "    -psmode 0: convert PDF to Postscript via printer driver\n"
    "    -psmode 1: convert PDF to Postscript via local interpreter 1\n"
    "    -psmode 2: convert PDF to Postscript via local interpreter 2\n"
    "    default is \"-psmode 0\"";

// The option table of one run: its rows fill options.
std::vector<TArgDesc> MainTable(TConverterOptions& options) {
  TConverterOptions& o = options;
  // The rows hold addresses inside options, so the table must not outlive that object. ParseArgs
  // and PrintUsage get only a pointer to the first row, so the row of nulls has to stay last: it
  // marks the end.
  return {
      {"-firstpage", argInt, &o.FirstPage, 0, "first page to print, from 1 to max page"},
      {"-lastpage", argInt, &o.LastPage, 0, "last page to print, from 1 to max page"},
      {"-swfopt", argString, o.SwfOptions, sizeof o.SwfOptions, kSwfHelp},
      {"-swfburst", argFlag, &o.SwfBurst, 0, "burst PDF file to single page SWF files"},
      {"-color", argInt, &o.Color, 0, kColorHelp},
      {"-scale", argInt, &o.Scale, 0, kScaleHelp},
      {"-pdfmode", argInt, &o.PdfMode, 0, kPdfModeHelp},
      {"-psmode", argInt, &o.PsMode, 0, kPsModeHelp},
      {nullptr, 0, nullptr, 0, nullptr},
  };
}

const char kHyphens[] = "-------------------------------------------------------\n";

struct TExample {
  const char* options;
  const char* ext;
};
const TExample kExamples[] = {
    {"", ".emf"},
    {"", ".wmf"},
    {"", ".ps"},
    {"", ".eps"},
    {"", ".svg"},
    {"", ".swf"},
    {"-swfburst", ".swf"},
    {"-swfopt \"-z\"", ".swf"},
    {"-swfopt \"-j 75\"", ".swf"},
    {"-swfopt \"-p 2 -j 75\"", ".swf"},
    {"-swfopt \"-p 2,4,6-8 -z -i -j 50 -t\"", ".swf"},
    {"", ".xps"},
    {"", ".hpgl"},
    {"", ".plt"},
    {"", ".pcl"},
    {"-scale 50", ".pcl"},
    {"-color 1", ".pcl"},
    {"", ".pdf"},
    {"-pdfmode 0", ".pdf"},
    {"-pdfmode 1", ".pdf"},
    {"-psmode 0", ".ps"},
    {"-psmode 1", ".ps"},
    {"-psmode 2", ".ps"},
};

// PATH_MAX counts the closing null, so the longest path taken has PATH_MAX - 1 characters, 4095 on
// Linux. A longer one leaves out unchanged.
bool CopyPath(const char* arg, std::string& out) {
  if (std::strlen(arg) >= PATH_MAX) return false;
  out = arg;
  return true;
}

// Routes that later work builds.
int NotBuilt(const char* what) {
  std::printf("%s is not available in this build.\n", what);
  std::fflush(stdout);
  return kExitNotBuilt;
}

}  // namespace

std::string ProgramText(const char* argv0) {
  const char* slash = std::strrchr(argv0, '/');
  return slash ? slash + 1 : argv0;
}

void PrintUsageScreen(const char* program) {
  std::printf("Vectrane v2.0\n");
  std::fputs(kHyphens, stdout);
  std::printf("Description:\n");
  std::printf("Convert Acrobat PDF files to following vector formats:\n");
  std::printf("1. WMF: Windows Metafile\n");
  std::printf("2. EMF: Microsoft Enhanced Metafile\n");
  std::printf("3. Postscript and EPS (Adobe Encapsulated PostScript)\n");
  std::printf("4. SVG: Scalable Vector Graphics\n");
  std::printf("5. SWF: Flash file\n");
  std::printf("6. XPS: Microsoft XPS Document Writer\n");
  std::printf("7. HPGL: HP-GL plotter language\n");
  std::printf("8. PCL: HP Page Control Language, Printer Command Language Format (PCL)\n");
  std::printf("9. PDF: Acrobat PDF file, convert general PDF file to vector PDF file\n");
  std::fputs(kHyphens, stdout);
  std::fflush(stdout);
  // The table needs an object to point into. The vector made inside the call lives until
  // PrintUsage returns, which keeps data() valid.
  TConverterOptions unused;
  PrintUsage(stderr, program, "[Options] <PDF Files>", MainTable(unused).data());
  std::fflush(stderr);
  std::printf("Example:\n");
  for (const TExample& e : kExamples)
    std::printf("   %s %s%sC:\\in.pdf C:\\out%s\n", program, e.options, *e.options ? " " : "", e.ext);
  std::fflush(stdout);
}

// ParseArgs works on a copy of the argument pointers, closed by a null as argv is, so argv itself
// keeps its order. Afterwards n counts the program name and the words left over: 2 is an input
// alone, 3 an input and an output. A bad option or another count shows the usage screen; a path
// that fails gets one line instead.
bool ParseCommandLine(int argc, char** argv, TConverterOptions& options) {
  options = TConverterOptions{};
  const std::string program = ProgramText(argc > 0 ? argv[0] : "tracemill");
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  int n = argc;
  const bool ok = ParseArgs(MainTable(options).data(), &n, args.data());
  if (ok && (n == 2 || n == 3)) {
    struct stat st;
    // The length is checked first, so stat is not called for a path that is too long. Only
    // existence is tested: a folder passes here and is left to the route.
    if (!CopyPath(args[1], options.InputPath) || stat(options.InputPath.c_str(), &st) != 0) {
      std::printf("Can't open \"%s\" file.\n", args[1]);
      std::fflush(stdout);
      return false;
    }
    if (n == 3) {
      if (!CopyPath(args[2], options.OutputPath)) {
        std::printf("Can't open \"%s\" file.\n", args[2]);
        std::fflush(stdout);
        return false;
      }
    } else {
      const TPathParts p = SplitPath(options.InputPath);
      options.OutputPath = p.folder + p.name + ".emf";
    }
    return true;
  }
  PrintUsageScreen(program.c_str());
  return false;
}

int SvgPagesFromMetafiles(const std::vector<std::string>& pages, const std::string& ext,
                          TFontMetricsProvider* metrics, const std::string& targetFolder,
                          std::string* cause) {
  int written = 0;
  for (const std::string& page : pages) {
    const TPathParts p = SplitPath(page);
    const std::string svg = (targetFolder.empty() ? p.folder : targetFolder) + p.name + ext;
    // The SVG replaces an earlier one only when it is complete.
    errno = 0;
    // errno was cleared just before because the reason is read from it after this call; a value
    // left by an earlier page would be reported for this one.
    const int result = WriteSvgFromEmf(page, svg, metrics);
    // A page counts only when the writer reports success and the file is there under its name. The
    // metafile is removed only then, so a failed page keeps its source.
    if (result == kSvgWritten && ::access(svg.c_str(), F_OK) == 0) {
      std::remove(page.c_str());
      ++written;
    } else {
      // errno is used only when the file could not be created; for other failures 0 stands for "no
      // system reason". It is saved before further calls can change it.
      const int err = result == kSvgNotCreated ? errno : 0;
      if (cause && err != 0) *cause = ErrorText(err);
      NamePageNotWritten(svg, err);
    }
  }
  return written;
}

int RunEmfPagesRoute(const TConverterOptions& o) {
  std::vector<std::string> pages;
  return RenderPdfPages(o.InputPath, o.OutputPath, 72, o.FirstPage, o.LastPage, pages, EmfPageDurability());
}

int RunPdftopsRoute(const TConverterOptions& o) {
  const int r = ConvertToPsViaPdftops(o.InputPath, o.OutputPath);
  if (r != kPsCannotOpen) return r;
  std::printf("Can't open \"%s\" file.\n", o.InputPath.c_str());
  std::fflush(stdout);
  return kExitCannotOpen;
}

// Works in two halves: the PDF becomes metafiles in a private folder, then each metafile becomes
// an SVG in the output's folder. The metafiles take the output's name, so "/o/a.svg" leads through
// "a001.emf" to "/o/a001.svg".
int RunSvgRoute(const TConverterOptions& o) {
  const TPathParts out = SplitPath(o.OutputPath);
  std::vector<std::string> pages;
  // The page metafiles go to a folder of this run, which goes with it.
  TPrivateFolder pageFolder;
  if (!MakePageFolder(pageFolder)) return -2;
  const int r = RenderPdfPages(o.InputPath, pageFolder.path() + "/" + out.name + ".emf", 72, o.FirstPage,
                               o.LastPage, pages, TDurability::Scratch);
  TSystemFontMetrics metrics;
  std::string cause;
  // SvgPagesFromMetafiles reads an empty target as the metafile's own folder. For an output
  // without a folder that would put the SVGs into the private folder, which goes at the end of the
  // run, so "./" is passed instead.
  const int written =
      SvgPagesFromMetafiles(pages, out.ext, &metrics, out.folder.empty() ? "./" : out.folder, &cause);
  return PageFilesWritten(o.InputPath, o.OutputPath, r, written, cause);
}

int RunSwfRoute(const TConverterOptions& o) {
  // A result above 0 is read as a number of pages written, so the tool's own 2 must not pass
  // through: it would look like two good pages. kSwfInputMissing needs no translation, because it
  // has the value of kExitCannotOpen, -2.
  const int r = ConvertToSwf(o.InputPath, o.OutputPath, o.FirstPage, o.LastPage, o.SwfOptions, o.SwfBurst);
  if (r == kSwfToolMissing) return NotBuilt("SWF output");
  // The tool's 2 is an input it cannot read: no file, as kExitCannotOpen.
  return r == kSwfToolCannotRead ? kExitCannotOpen : r;
}

namespace {

#define KV_ROUTE_ROW(extensions, psMode, core, function, what) {extensions, psMode, core, function, what},
constexpr TRoute kRoutes[] = {KV_TRACEMILL_ROUTES(KV_ROUTE_ROW)};
#undef KV_ROUTE_ROW

// The list has single blanks between its entries. For ".ps .eps" the first pass compares ".ps" and
// steps over the blank; the second finds no further blank, takes ".eps" up to the end and stops
// the loop. An empty list matches nothing.
bool WritesExtension(const char* extensions, const std::string& ext) {
  for (const char* p = extensions; *p;) {
    const char* end = std::strchr(p, ' ');
    const std::string one(p, end ? end : p + std::strlen(p));
    if (SameExt(ext, one.c_str())) return true;
    p = end ? end + 1 : p + std::strlen(p);
  }
  return false;
}

}  // namespace

namespace {

// The page files a route writes for the input's pages, beside its output
// (none for a route that writes the one file named).
std::vector<std::string> PageNamesOf(const TConverterOptions& o) {
  std::vector<std::string> names;
  const TPathParts parts = SplitPath(o.OutputPath);
  const std::string& ext = parts.ext;
  const bool swf = SameExt(ext, ".swf") && o.SwfBurst != 0;
  const bool ps = (SameExt(ext, ".ps") || SameExt(ext, ".eps")) && (o.FirstPage != 0 || o.LastPage != 0);
  if (!swf && !ps && !SameExt(ext, ".emf") && !SameExt(ext, ".wmf") && !SameExt(ext, ".svg")) return names;
  TKitDocument* doc = KitOpenDocument(o.InputPath);
  if (!doc) return names;  // the route says so
  const int count = KitPageCount(doc);
  KitCloseDocument(doc);
  // A first page outside the document becomes 1; a last page before the first or past the end
  // becomes count. With 10 pages, 3 to 20 gives 3 to 10, and 12 to 5 gives 1 to 5. A burst takes
  // the whole document whatever the range. The names must cover what the route writes, or a page
  // goes unchecked.
  int first = swf ? 1 : o.FirstPage;
  if (first <= 0 || first > count) first = 1;
  const int end = !swf && first <= o.LastPage && o.LastPage <= count ? o.LastPage : count;
  for (int page = first; page <= end; ++page) {
    if (!swf) {
      names.push_back(PageFileName(o.OutputPath, page));
      continue;
    }
    // Burst files are numbered with four digits: page 7 of "out.swf" is "out0007.swf".
    char number[16];
    std::snprintf(number, sizeof number, "%04d", page);
    names.push_back(parts.folder + parts.name + number + parts.ext);
  }
  return names;
}

// Whether the output's folder holds a file under a page name of the output
// ("<name><digits><ext>") that the run reads: only then can a page be
// written over it, and the document's pages are counted.
bool PageNameHoldsAReadFile(const TConverterOptions& o, const TRunFiles& files) {
  const TPathParts parts = SplitPath(o.OutputPath);
  DIR* dir = ::opendir(parts.folder.empty() ? "." : parts.folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view entry = e->d_name;
    // At least one character must stand between name and extension, so "out.emf" itself is passed
    // over. The size test also keeps the subtraction below from wrapping when name and extension
    // would overlap in a short entry.
    if (entry.size() <= parts.name.size() + parts.ext.size() || !entry.starts_with(parts.name) ||
        !entry.ends_with(parts.ext))
      continue;
    const std::string_view number =
        entry.substr(parts.name.size(), entry.size() - parts.name.size() - parts.ext.size());
    // With "out" and ".emf", "out001.emf" leaves "001" and stays in; "outline.emf" leaves "line"
    // and is skipped.
    if (number.find_first_not_of("0123456789") != std::string_view::npos) continue;
    if (!files.ReadFileAt(parts.folder + std::string(entry)).empty()) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// Every page name is checked before the first page is written: one that
// is the input (however spelled, a link included) is said, and nothing is
// written.
bool RefusePagesOverInput(const TConverterOptions& o, const TRunFiles& files) {
  // The folder scan needs no PDF library. Only when it finds something is the document opened to
  // learn which pages will be written.
  if (!PageNameHoldsAReadFile(o, files)) return false;
  for (const std::string& name : PageNamesOf(o)) {
    const std::string read = files.ReadFileAt(name);
    if (read.empty()) continue;
    if (read == name)
      std::fprintf(stderr, "\"%s\" is the input; nothing is written.\n", name.c_str());
    else
      std::fprintf(stderr, "\"%s\" is the input \"%s\"; nothing is written.\n", name.c_str(), read.c_str());
    return true;
  }
  return false;
}

}  // namespace

// The first row that fits wins, so the order of the list counts where rows share an extension. A
// negative psMode fits any -psmode, while a row with 2 fits only -psmode 2. The pointer leads into
// a static table and stays valid; null means no route.
const TRoute* FindRoute(const TConverterOptions& o) {
  const std::string ext = SplitPath(o.OutputPath).ext;
  for (const TRoute& r : kRoutes)
    if ((r.psMode < 0 || r.psMode == o.PsMode) && WritesExtension(r.extensions, ext)) return &r;
  return nullptr;
}

int RunConversion(const TConverterOptions& o) {
  const TRoute* r = FindRoute(o);
  if (!r) {
    // Nothing is written: the caller must not take the run for a success.
    const std::string ext = SplitPath(o.OutputPath).ext;
    if (ext.empty())
      std::fprintf(stderr, "tracemill: \"%s\" has no extension, which chooses what is written\n",
                   o.OutputPath.c_str());
    else
      std::fprintf(stderr, "tracemill: no route writes \"%s\" files with -psmode %d\n", ext.c_str(),
                   o.PsMode);
    return kExitNoRoute;
  }
  // The input is never written over by a name the route makes (a page
  // file, a piece); the output named is written as given.
  TRunFiles files;
  files.AddRead(o.InputPath);
  files.SetTyped(o.OutputPath);
  // The name check is inside the try too, since it may open the document and builds a list of
  // names, which takes memory.
  try {
    if (RefusePagesOverInput(o, files)) return kExitCannotOpen;
    return r->run(o);
  } catch (const std::bad_alloc&) {
    // Every output is renamed into place only when complete: an old one
    // stands.
    std::fprintf(stderr, "\"%s\" could not be converted: out of memory.\n", o.InputPath.c_str());
    return kExitOutOfMemory;
  }
}

// An output without a route gives false as well.
bool IsCoreRoute(const TConverterOptions& o) {
  const TRoute* r = FindRoute(o);
  return r && r->core;
}

// The clean-up runs before the command line is read, so a call with bad arguments does it too. As
// a process status on POSIX only the low eight bits of the result remain: -11 reaches the parent
// as 245.
int TracemillMain(int argc, char** argv) {
  IgnoreFileSizeSignal();
  // What killed runs left in the temporary folder goes first.
  RemoveDeadRunEntries(SystemTemporaryFolder(), kConverterRunPrefixes);
  TConverterOptions options;
  if (!ParseCommandLine(argc, argv, options)) return kExitCommandLine;
  return RunQueuedConversion(options);
}

// Leave is a plain call, not a destructor's work, so control has to come back here. RunConversion
// helps by turning a lack of memory into an exit code instead of letting the exception through.
int RunQueuedConversion(const TConverterOptions& options) {
  TJobQueue queue;
  queue.Enter();
  const int code = RunConversion(options);
  queue.Leave();
  return code;
}

}  // namespace kv
