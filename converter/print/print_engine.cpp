/*
 * Runs one print command from its words to its exit code. ParsePrintOptions fills a
 * TPrintEngineOptions, which then carries the input, the printer, the settings request and any
 * merged job through the later steps. PrintEngineMain settles the printer first, then the optional
 * rewrite of the PDF, then paper and orientation, then the list of files, because each step reads
 * what earlier ones left in the options. The settings helpers fill a TJobSettings, in which a
 * value counts only when its bit in fields is set. At the end each existing file goes to
 * PrintPdfFile or to a shell print call.
 */
#include "converter/print/print_engine.h"

#include <glob.h>
#include <poppler.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "converter/arg_table.h"
#include "converter/kit/pdf_declared.h"
#include "converter/print/facilities.h"
#include "converter/print/printers.h"

namespace kv {

namespace {

const char kScaleXHelp[] =
    "X axis scale factors, default is 100\n"
    "    100 : do not scale PDF page\n"
    "      0 : scale the width of PDF page to fit the printer's paper size\n"
    "     -1 : keep the minimum constant scaling in both paper width and height";
const char kScaleYHelp[] =
    "Y axis scale factors, default is 100\n"
    "    100 : do not scale PDF page\n"
    "      0 : scale the height of PDF page to fit the printer's paper size\n"
    "     -1 : keep the minimum constant scaling in both paper width and height";
const char kPdfOrientHelp[] =
    "select the orientation of the show PDF page,\n"
    "    0 : upright, default\n"
    "    1 : upside down\n"
    "    2 : left side down\n"
    "    3 : right side down\n"
    "    4 : auto detect orientation for PDF pages";

// The flags of the watermark font are parsed into int32 cells first.
struct TWatermarkFlags {
  // 0 means not given; ParsePrintOptions changes the font only for flags that were set.
  int32_t bold = 0, italic = 0, underline = 0, strikeOut = 0;
};

// The option table of one run: its rows fill o and flags.
std::vector<TArgDesc> PrintTable(TPrintEngineOptions& o, TWatermarkFlags& flags) {
  TWatermarkSpec& w = o.Watermark;
  // The rows point straight into o and flags, so both must outlive the table. Text rows carry the
  // size of their array as the limit, and the row of nulls ends the table.
  return {
      {"-firstpage", argInt, &o.FirstPage, 0, "first page to print, from 1 to max page"},
      {"-lastpage", argInt, &o.LastPage, 0, "last page to print, from 1 to max page"},
      {"-prompt", argFlag, &o.Prompt, 0, "show the print dialog"},
      {"-printer", argString, o.PrinterName, sizeof o.PrinterName, "printer name to print"},
      {"-copies", argInt, &o.Copies, 0, "number of copies to print"},
      {"-setcopyto", argFlag, &o.SetCopiesOnPrinter, 0, "give the number of copies to the printer"},
      {"-paper", argString, o.Paper, sizeof o.Paper,
       "paper: \"pdf\", a paper number or <width>x<height> with \"in\" (default), \"mm\" or \"pt\""},
      {"-scalex", argInt, &o.ScaleX, 0, kScaleXHelp},
      {"-scaley", argInt, &o.ScaleY, 0, kScaleYHelp},
      {"-pdforient", argInt, &o.PageOrientation, 0, kPdfOrientHelp},
      {"-orient", argInt, &o.PaperOrientation, 0, "paper orientation, 1 portrait, 2 landscape"},
      {"-duplex", argInt, &o.Duplex, 0, "duplex, 1 simplex, 2 long edge, 3 short edge"},
      {"-color", argInt, &o.ColorMode, 0, "1 monochrome, 2 colour"},
      {"-xres", argInt, &o.XResolution, 0, "x resolution in dpi"},
      {"-yres", argInt, &o.YResolution, 0, "y resolution in dpi"},
      {"-xoffset", argInt, &o.XOffset, 0, "x offset in device units"},
      {"-yoffset", argInt, &o.YOffset, 0, "y offset in device units"},
      {"-collate", argInt, &o.Collate, 0, "collate, 0 off, 1 on"},
      {"-scale", argInt, &o.PrinterScale, 0, "printer scale in percent"},
      {"-shell", argFlag, &o.ShellPrint, 0, "print through the registered PDF viewer"},
      {"-shell2", argFlag, &o.ShellPrint2, 0, "print through the registered PDF viewer on the printer"},
      {"-shelltime", argInt, &o.ShellTimeout, 0, "milliseconds to wait for the viewer"},
      {"-raster", argFlag, &o.Raster, 0, "print pages as images"},
      {"-preproc", argFlag, &o.Preprocess, 0, "rewrite the PDF file before printing"},
      {"-printtofile", argString, o.PrintToFile, sizeof o.PrintToFile,
       "save print spooling data to a disk file"},
      {"-mergeprintjobs", argFlag, &o.MergeJobs, 0, "print all files and copies as one job"},
      {"-listprinter", argFlag, &o.ListPrinters, 0, "list the printers"},
      {"-listbins", argFlag, &o.ListBins, 0, "list the paper bins of the printer"},
      {"-chgbin", argInt, &o.ChangeBin, 0, "paper bin to use"},
      {"-winfont", argFlag, &o.WindowsFonts, 0, "prefer system fonts to embedded fonts"},
      {"-nochgprinter", argFlag, &o.KeepDefaultPrinter, 0, "do not change the default printer"},
      {"-restoreprinter", argFlag, &o.RestorePrinter, 0, "restore the printer's settings"},
      {"-wtext", argString, w.text, sizeof w.text, "watermark text"},
      {"-wtype", argInt, &w.placement, 0, "watermark placement, 0 normal, 1 header, 2 footer"},
      {"-wf", argString, w.font.faceName, sizeof w.font.faceName, "watermark font name"},
      {"-wh", argInt, &w.font.height, 0, "watermark font height"},
      {"-ww", argInt, &w.font.width, 0, "watermark font width"},
      {"-wb", argFlag, &flags.bold, 0, "watermark bold"},
      {"-wi", argFlag, &flags.italic, 0, "watermark italic"},
      {"-wu", argFlag, &flags.underline, 0, "watermark underline"},
      {"-ws", argFlag, &flags.strikeOut, 0, "watermark strike-out"},
      {"-wo", argInt, &w.opacity, 0, "watermark opacity, 0 to 100"},
      {"-wa", argInt, &w.angle, 0, "watermark angle in degrees"},
      {"-wc", argString, w.colorText, sizeof w.colorText, "watermark colour, RRGGBB"},
      {"-wx", argInt, &w.xOffset, 0, "watermark x offset"},
      {"-wy", argInt, &w.yOffset, 0, "watermark y offset"},
      {"-debug", argFlag, &o.Debug, 0, "print debug messages"},
      {nullptr, 0, nullptr, 0, nullptr},
  };
}

const char kHyphens[] = "-------------------------------------------------------\n";

// The description and the examples go to stdout and the option list to stderr. Each stream is
// flushed before the other is used, so the parts stay in order when both reach the same terminal.
void PrintEngineUsage(const char* program) {
  std::printf("Mirtoly Pellarin v2.0\n");
  std::fputs(kHyphens, stdout);
  std::printf("Description:\n");
  std::printf("Print PDF files to physical printer.\n");
  std::printf("Note:\n");
  std::printf("1. Paper size can be selected either standard papers or user defined papers.\n");
  std::fputs(kHyphens, stdout);
  std::fflush(stdout);
  // These exist only because PrintTable needs addresses for its rows; nothing is parsed into them.
  TPrintEngineOptions unused;
  TWatermarkFlags unusedFlags;
  PrintUsage(stderr, program, "[Options] <PDF Files>", PrintTable(unused, unusedFlags).data());
  std::fflush(stderr);
  static const char* const kExamples[] = {
      "-printer \"Calbrook Printer\" input.pdf",
      "-printer \"Penwick\" -paper 9 -copies 2 input.pdf",
      "-printer \"HP PCL Printer\" -paper 210x297mm -scalex -1 -scaley -1 input.pdf",
      "-paper pdf -pdforient 4 list.txt",
      "-firstpage 2 -lastpage 5 *.pdf",
  };
  std::printf("Example:\n");
  for (const char* e : kExamples) std::printf("   %s %s\n", program, e);
  std::printf("\nWatermark options during printing:\n");
  std::printf("   %s -wtext \"Draft\" input.pdf\n", program);
  std::printf("   %s -wtext \"Draft\" -wtype 1 -wh 12 -wc FF0000 input.pdf\n", program);
  std::fflush(stdout);
}

// Compares the end of the path without regard to case; ext includes its dot. The length test comes
// first, so the pointer never starts before the string.
bool HasExt(const std::string& path, const char* ext) {
  const size_t n = std::strlen(ext);
  return path.size() >= n && strcasecmp(path.c_str() + path.size() - n, ext) == 0;
}

// True for regular files only, so a folder or a device does not count. stat follows symbolic
// links, so a link to a regular file does.
bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The monotonic clock does not jump when the system time is set, so the difference of two calls is
// a true duration. A single value means nothing by itself.
long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000ll + ts.tv_nsec / 1000000;
}

void ListPrinters() {
  std::vector<TPrinterInfo> all = ListPrinterTable(nullptr);
  // One or two printers stay in the table's order. From three on they are sorted by name without
  // regard to case, and names that compare equal keep their table order.
  if (all.size() >= 3)
    std::stable_sort(all.begin(), all.end(), [](const TPrinterInfo& a, const TPrinterInfo& b) {
      return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
  for (const TPrinterInfo& p : all) std::printf("%s\n", p.name.c_str());
  std::fflush(stdout);
}

// Scheduler check of step 2: only a job for a CUPS queue needs one. A named
// printer is looked up in the table later (no scheduler: only the route and
// test printers are found); the default printer is always a CUPS queue.
bool StartSpoolerService(const TPrintEngineOptions& o) {
  if (*o.PrinterName) return true;
  if (CupsSchedulerAnswers()) return true;
  // The figures below are constants of the message, not values read from a scheduler.
  std::printf("\nService not started. \n");
  std::printf("  Current State: %d\n", 1);
  std::printf("  Exit Code: %d\n", 0);
  std::printf("  Service Specific Exit Code: %d\n", 0);
  std::printf("  Check Point: %d\n", 0);
  std::printf("  Wait Hint: %d\n", 0);
  std::fflush(stdout);
  return false;
}

}  // namespace

// Returns a document the caller must release with g_object_unref, or null on failure. The check of
// the declared objects comes first, so poppler never gets a file that fails it. The path is made
// absolute because g_filename_to_uri refuses a relative one. No password is passed, so a file that
// needs one to open gives null too.
PopplerDocument* OpenPdfDocument(const std::string& path) {
  if (!PdfFileDeclaredObjectsFit(path)) return nullptr;
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(path, ec).string();
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
  PopplerDocument* doc = uri ? poppler_document_new_from_file(uri, nullptr, nullptr) : nullptr;
  g_free(uri);
  return doc;
}

// Writes to stdout and flushes at once, so the messages keep their place among the other output.
// Without -debug it does nothing.
void PrintDebug(const TPrintEngineOptions& options, const char* format, ...) {
  if (!options.Debug) return;
  va_list ap;
  va_start(ap, format);
  std::vprintf(format, ap);
  va_end(ap);
  std::fflush(stdout);
}

// Returns 1 only when there is an input to print. The listings, the usage text and a bad -copies
// return 0, which PrintEngineMain answers with kPrintBadCommandLine. The whole of options is reset
// first, so whatever a caller stored there before the call is lost.
int ParsePrintOptions(TPrintEngineOptions& options, int* argc, char** argv) {
  TPrintEngineOptions& o = options;
  o = TPrintEngineOptions{};
  TWatermarkFlags flags;
  TWatermarkSpec& w = o.Watermark;
  // Defaults other than zero must be in place before ParseArgs, which overwrites only what was
  // typed. The -1 values mean not given, because 0 is a real choice there: -collate 0 turns
  // collating off, and -wo 0 is a valid opacity.
  o.Copies = 1;
  o.ScaleX = o.ScaleY = 100;
  o.Collate = -1;
  w.opacity = w.angle = w.color = -1;
  std::string program = *argc > 0 && argv[0] ? argv[0] : "tracemill";
  // Keeps only the last part of the path for the usage text: "/opt/bin/tracemill" becomes
  // "tracemill".
  if (const size_t slash = program.rfind('/'); slash != std::string::npos) program.erase(0, slash + 1);
  const bool ok = ParseArgs(PrintTable(o, flags).data(), argc, argv);
  if (flags.bold) w.font.weight = 1;
  if (flags.italic) w.font.italic = 1;
  if (flags.underline) w.font.underline = 1;
  if (flags.strikeOut) w.font.strikeOut = 1;
  int result = 0;
  // When both listings are asked for, the bins win and the printers are not listed.
  if (ok && o.ListBins) {
    ListPrinterBins(o);
  } else if (ok && o.ListPrinters) {
    ListPrinters();
  } else if (ok && (*argc == 2 || *argc == 3)) {
    if (o.Copies < 1) {
      std::printf("Please set correct value to '-copies' parameter.\n");
      std::fflush(stdout);
    } else {
      o.InputPath = argv[1];
      if (*w.colorText) {
        // The text is RRGGBB but the stored colour has red in the lowest byte, so red and blue
        // change places: FF0000 becomes 0x0000FF, while green stays in the middle. Text that does
        // not start as a hexadecimal number leaves the colour at -1.
        unsigned rgb = 0;
        if (std::sscanf(w.colorText, "%x", &rgb) == 1)
          w.color = static_cast<int32_t>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
      }
      result = 1;
    }
  } else {
    PrintEngineUsage(program.c_str());
  }
  return result;
}

// Measures the first page only, in tenths of a millimetre. On false, because the file cannot be
// opened, has no pages or has a zero side, width and height are untouched.
bool GetPdfPaperSize(const TPrintEngineOptions& o, const std::string& path, int& width, int& height) {
  PrintDebug(o, "Retrieve paper size from '%s' file.\n", path.c_str());
  PopplerDocument* doc = OpenPdfDocument(path);
  if (!doc) {
    PrintDebug(o, "Retrieve paper size from PDF, can't open '%s' file.\n", path.c_str());
    return false;
  }
  bool ok = false;
  if (PopplerPage* page =
          poppler_document_get_n_pages(doc) > 0 ? poppler_document_get_page(doc, 0) : nullptr) {
    double w = 0, h = 0;
    poppler_page_get_size(page, &w, &h);
    g_object_unref(page);
    if (w != 0 && h != 0) {
      // Points to inches, to millimetres, to tenths, with the fraction cut off: 595 / 72 * 25.4 *
      // 10 = 2099.03 gives 2099.
      width = static_cast<int>(w / 72 * 25.4 * 10);
      height = static_cast<int>(h / 72 * 25.4 * 10);
      ok = true;
      PrintDebug(o, "Paper size of '%s' is: %dx%d mm\n", path.c_str(), width, height);
    }
  }
  g_object_unref(doc);
  return ok;
}

// Sets 2 (landscape) only when the first page is wider than high; a square page counts as
// portrait. If the size cannot be read, r stays as it was.
void OrientationFromPdf(const TPrintEngineOptions& o, const std::string& path, TJobSettings& r) {
  int w = 0, h = 0;
  if (!GetPdfPaperSize(o, path, w, h)) return;
  r.orientation = h < w ? 2 : 1;
  r.fields |= kDmOrientation;
  PrintDebug(o, "Retrieve paper orientation from PDF file.\n");
}

void PaperFromPdf(const TPrintEngineOptions& o, const std::string& path, TJobSettings& r) {
  int w = 0, h = 0;
  if (!GetPdfPaperSize(o, path, w, h)) return;
  r.paperSize = 0;
  r.paperWidth = w;
  r.paperLength = h;
  // A paper number and a width with a length exclude each other, so the number's bit is cleared as
  // the two others are set. The orientation is set here as well, which spares PrintEngineMain
  // opening the PDF again for it.
  r.fields &= ~kDmPaperSize;
  r.fields |= kDmPaperLength | kDmPaperWidth | kDmOrientation;
  r.orientation = h < w ? 2 : 1;
  PrintDebug(o, "Retrieve paper size from PDF file.\n");
}

// Takes either a paper number, such as "9", or a width and length with one unit for both, and sets
// the bits for that form while clearing those of the other.
void ParsePaperText(const TPrintEngineOptions& o, const char* text, TJobSettings& r) {
  PrintDebug(o, "Analyze paper size (%s).\n", text);
  std::string t = text;
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Removes every occurrence, so "210mmx297mm" becomes "210x297", which the sscanf below can read.
  // It erases two characters each time, so a unit must be two letters long.
  auto cut = [&t](const char* unit) {
    for (size_t at; (at = t.find(unit)) != std::string::npos;) t.erase(at, 2);
  };
  // Tenths of a millimetre per unit, in single precision as typed.
  float factor = 25.4f;
  if (t.find("mm") != std::string::npos) {
    factor = 1.0f;
    cut("mm");
  } else if (t.find("pt") != std::string::npos) {
    factor = 0.35277778f;
    cut("pt");
  } else {
    cut("in");
  }
  // Without an "x" the text is a paper number, and any measures already in r are dropped.
  if (t.find('x') == std::string::npos) {
    r.paperSize = std::atoi(t.c_str());
    r.fields |= kDmPaperSize;
    r.fields &= ~(kDmPaperLength | kDmPaperWidth);
    r.paperLength = r.paperWidth = 0;
    return;
  }
  // Both start at 0, so a number that sscanf cannot read leaves its side at 0.
  float w = 0, h = 0;
  std::sscanf(t.c_str(), "%fx%f", &w, &h);
  // The factor gives millimetres and the 10 makes tenths: "8.5x11" is in inches, 8.5 * 25.4 * 10 =
  // 2159 and 11 * 25.4 * 10 = 2794.
  auto tenths = [factor](float v) { return static_cast<int32_t>(static_cast<float>(v * factor) * 10.0f); };
  r.paperWidth = tenths(w);
  r.paperLength = tenths(h);
  r.paperSize = 0;
  r.fields &= ~kDmPaperSize;
  r.fields |= kDmPaperLength | kDmPaperWidth;
}

// Copies only the options that were given, each with its bit. PrintEngineMain calls it after the
// paper has been worked out, so a typed -orient replaces the orientation taken from the PDF.
void DevModeFromOptions(TPrintEngineOptions& o, TJobSettings& r) {
  auto set = [&r](uint32_t bit, int32_t& field, int32_t value) {
    field = value;
    r.fields |= bit;
  };
  if (o.PaperOrientation == 1 || o.PaperOrientation == 2)
    set(kDmOrientation, r.orientation, o.PaperOrientation);
  if (o.Duplex != 0) set(kDmDuplex, r.duplex, o.Duplex);
  if (o.ColorMode != 0) set(kDmColor, r.color, o.ColorMode);
  if (o.XResolution != 0) set(kDmPrintQuality, r.printQuality, o.XResolution);
  if (o.YResolution != 0) set(kDmYResolution, r.yResolution, o.YResolution);
  // Tested against -1 rather than 0, since 0 is the request to turn collating off.
  if (o.Collate != -1) set(kDmCollate, r.collate, o.Collate);
  if (o.PrinterScale != 0) set(kDmScale, r.scale, o.PrinterScale);
  if (o.SetCopiesOnPrinter) {
    set(kDmCopies, r.copies, o.Copies);
    // The printer now makes the copies, so the engine's own count drops to 1; otherwise both would
    // multiply them.
    o.Copies = 1;
  }
}

// Lays q over s: a field of s changes only when q has its bit set. The plain fields go through the
// table; paper needs the steps after it because its two forms exclude each other.
void MergeJobSettings(const TJobSettings& q, TJobSettings& s) {
  struct TField {
    uint32_t bit;
    int32_t TJobSettings::*field;
  };
  static const TField kFields[] = {
      {kDmOrientation, &TJobSettings::orientation},
      {kDmScale, &TJobSettings::scale},
      {kDmCopies, &TJobSettings::copies},
      {kDmDefaultSource, &TJobSettings::defaultSource},
      {kDmPrintQuality, &TJobSettings::printQuality},
      {kDmColor, &TJobSettings::color},
      {kDmDuplex, &TJobSettings::duplex},
      {kDmYResolution, &TJobSettings::yResolution},
      {kDmCollate, &TJobSettings::collate},
  };
  for (const TField& f : kFields)
    if (q.fields & f.bit) {
      s.fields |= f.bit;
      s.*f.field = q.*f.field;
    }
  // Taking a paper number drops the measures s had; otherwise s would hold both forms at once.
  if (q.fields & kDmPaperSize) {
    s.fields = (s.fields & ~(kDmPaperLength | kDmPaperWidth)) | kDmPaperSize;
    s.paperLength = s.paperWidth = 0;
    s.paperSize = q.paperSize;
  }
  // This runs after the paper number, so if q carries both forms the measures win. If q gives only
  // one side, the other side of s is left as it stands at this point.
  if (q.fields & (kDmPaperLength | kDmPaperWidth)) {
    s.fields &= ~kDmPaperSize;
    s.paperSize = 0;
    if (q.fields & kDmPaperLength) s.fields |= kDmPaperLength, s.paperLength = q.paperLength;
    if (q.fields & kDmPaperWidth) s.fields |= kDmPaperWidth, s.paperWidth = q.paperWidth;
  }
}

// Reads one name per line, without checking that the files exist; PrintEngineMain skips the
// missing ones. A list that cannot be opened gives an empty result.
std::vector<std::string> ReadFileList(const std::string& listFile) {
  std::vector<std::string> out;
  std::ifstream in(listFile, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // The limit is in bytes and is applied before the line end is trimmed, so a longer name is cut
    // short.
    if (line.size() > 255) line.resize(255);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // The first empty line ends the list; names after it are not read.
    if (line.empty()) break;
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> ExpandWildcard(const std::string& pattern) {
  std::vector<std::string> out;
  // Zeroed so that globfree below has valid fields to work on even when glob fails. GLOB_NOSORT
  // leaves the matches unsorted, and matches that are not regular files are dropped.
  glob_t g{};
  if (glob(pattern.c_str(), GLOB_NOSORT, nullptr, &g) == 0)
    for (size_t i = 0; i < g.gl_pathc; ++i)
      if (FileExists(g.gl_pathv[i])) out.push_back(g.gl_pathv[i]);
  globfree(&g);
  return out;
}

int PrintEngineMain(int argc, char** argv) { return PrintEngineMain(argc, argv, TRunPrinterSettings{}); }

// Returns early with its own code for a bad command line, no scheduler, an unknown printer or an
// empty file list; the time of printing is shown only when the loop over the files has run.
int PrintEngineMain(int argc, char** argv, const TRunPrinterSettings& printerSettings) {
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  int n = argc;
  TPrintEngineOptions o;
  if (!ParsePrintOptions(o, &n, args.data())) return kPrintBadCommandLine;
  // Must follow ParsePrintOptions, which resets the whole structure and would wipe these settings.
  o.PrinterSettings = printerSettings;
  if (!StartSpoolerService(o)) return kPrintNoScheduler;
  // Fonts: poppler draws the embedded fonts and substitutes system fonts for
  // missing ones; -winfont has nothing to change.
  std::string defaultName;
  // Checks a named printer before any work is done on the PDF. -nochgprinter skips this lookup.
  if (!o.KeepDefaultPrinter && *o.PrinterName) {
    TPrinterInfo printer;
    if (!FindPrinter(o.PrinterName, printer)) {
      std::printf(
          "Can't locate the \"%s\" printer in this computer, please double check the printer name and to try "
          "again.\n",
          o.PrinterName);
      std::fflush(stdout);
      return kPrintNoSuchPrinter;
    }
  }
  if (!*o.PrinterName) {
    ListPrinterTable(&defaultName);
    // If there is no default printer the name stays empty, and the bin change further down is then
    // skipped.
    std::snprintf(o.PrinterName, sizeof o.PrinterName, "%s", defaultName.c_str());
    PrintDebug(o, "Default printer is '%s'.\n", o.PrinterName);
  }
  TPreprocessFile preprocessed;  // removed on every way out
  // If the folder cannot be made or Ghostscript fails, o.InputPath stays as typed and the original
  // file is printed.
  if (o.Preprocess) {
    PrintDebug(o, "PreProcess PDF file...\n");
    // A list file is no PDF: Ghostscript would run it as PostScript.
    if (!HasExt(o.InputPath, ".txt") && preprocessed.Make(o.InputPath) &&
        PreprocessWithGhostscript(o, o.InputPath, preprocessed.path()))
      o.InputPath = preprocessed.path();
  }
  o.JobRequest = TJobSettings{};
  TJobSettings request;
  if (strcasecmp(o.Paper, "pdf") == 0)
    PaperFromPdf(o, o.InputPath, request);
  else if (*o.Paper)
    ParsePaperText(o, o.Paper, request);
  // The PDF decides the orientation only when neither -orient nor PaperFromPdf has given one.
  if (o.PaperOrientation == 0 && !(request.fields & kDmOrientation))
    OrientationFromPdf(o, o.InputPath, request);
  DevModeFromOptions(o, request);
  if (request.fields != 0) {
    PrintDebug(o, "Change settings to '%s' printer.\n", o.PrinterName);
    o.JobRequest = request;
  }
  // Must come after the request is stored: ChangePrinterBin adds its bit to o.JobRequest, and the
  // assignment above would overwrite it. A bin the printer does not have changes nothing.
  if (o.ChangeBin > 0 && *o.PrinterName) ChangePrinterBin(o, o.PrinterName, o.ChangeBin);
  std::vector<std::string> files;
  // Only the last part of the path is searched for wildcards, so a "*" in a folder's name does not
  // start an expansion. The ".txt" test comes first, so such a name is always read as a list.
  const std::string name = std::filesystem::path(o.InputPath).filename().string();
  if (HasExt(o.InputPath, ".txt"))
    files = ReadFileList(o.InputPath);
  else if (name.find('*') != std::string::npos || name.find('?') != std::string::npos)
    files = ExpandWildcard(o.InputPath);
  else if (FileExists(o.InputPath))
    files.push_back(o.InputPath);
  if (files.empty()) {
    PrintDebug(o, "You have selected nothing for printing, something is wrong in '%s'.\n",
               o.InputPath.c_str());
    return kPrintNothingToPrint;
  }
  const long long start = NowMs();
  int result = 0;
  for (const std::string& file : files) {
    if (!FileExists(file)) {
      PrintDebug(o, "Can't retrieve information from '%s' file.\n", file.c_str());
    } else if (o.ShellPrint || o.ShellPrint2) {
      // Nothing printed is no success.
      const int done = o.ShellPrint ? ShellPrintPdf(o, file) : ShellPrintPdfDirect(o, file, o.PrinterName);
      result = done ? 0 : -1;
    } else {
      result = PrintPdfFile(o, file);
    }
  }
  // A merged job spans all the files, so it can be closed only after the loop. An error in closing
  // it becomes the result only if printing had not already failed, so it does not hide the earlier
  // code.
  if (o.MergeJobs && o.MergedJob) {
    const int r = EndPrintJob(o.MergedJob);
    o.MergedJob = nullptr;
    if (result == 0 && r != 0) result = r;
  }
  const long long elapsed = NowMs() - start;
  std::printf("Time of printing is: %dms(%.2fs)\n", static_cast<int>(elapsed), elapsed * 0.001);
  std::fflush(stdout);
  PrintDebug(o, "Exit Code = %d\n", result);
  return result;
}

}  // namespace kv
