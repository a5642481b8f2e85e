/*
 * Turns a vector of command words into one TPsJob and hands it to KitWritePsJob, whose result
 * becomes the exit code. PdftopsMain lets PdftopsTable's rows fill a TPdftopsOptions, refuses
 * contradictory choices with kPsBadArguments before any job runs, then copies the settings across,
 * turning the "no embedding" flags round. ConvertToPsViaPdftops builds a fixed vector and enters
 * through PdftopsMain too, so both ways share the same checks and defaults.
 */
#include "converter/pdftops.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include "converter/arg_table.h"
#include "converter/kit/kit.h"
#include "converter/render_pages.h"

namespace kv {

namespace {

// The route's settings, filled by its option table.
struct TPdftopsOptions {
  // The same defaults as in TPsJob. The range is passed on as typed; it is not compared with the
  // document here.
  int32_t FirstPage = 1;
  int32_t LastPage = 0;
  int32_t Level1 = 0, Level1Sep = 0, Level2 = 0, Level2Sep = 0, Level3 = 0, Level3Sep = 0;
  int32_t Eps = 0, Form = 0;
  int32_t NoEmbedT1 = 0, NoEmbedTT = 0, NoEmbedCidPs = 0, NoEmbedCidTT = 0;
  char Paper[15] = {};
  int32_t PaperWidth = 0, PaperHeight = 0;
  int32_t NoCrop = 0, Expand = 0, NoShrink = 0, NoCenter = 0, PageCrop = 0, Duplex = 0;
  // The marker differs from an empty string, so an empty password can still count as given. Only
  // the first byte is set; the rest of the array is zero.
  char OwnerPassword[33] = {'\001'};  // 0x01: not given
  char UserPassword[33] = {'\001'};
  int32_t Quiet = 0;
  char ConfigFile[256] = {};
  int32_t Version = 0, Help = 0;
};

// The option table of one run: its rows fill o.
std::vector<TArgDesc> PdftopsTable(TPdftopsOptions& o) {
  // The rows hold bare pointers into o, so o must stay in place while the table is used. The row
  // of nulls marks the end, since ParseArgs receives no length.
  return {
      {"-f", argInt, &o.FirstPage, 0, " "},
      {"-l", argInt, &o.LastPage, 0, " "},
      {"-level1", argFlag, &o.Level1, 0, " "},
      {"-level1sep", argFlag, &o.Level1Sep, 0, " "},
      {"-level2", argFlag, &o.Level2, 0, " "},
      {"-level2sep", argFlag, &o.Level2Sep, 0, " "},
      {"-level3", argFlag, &o.Level3, 0, " "},
      {"-level3sep", argFlag, &o.Level3Sep, 0, " "},
      {"-eps", argFlag, &o.Eps, 0, " "},
      {"-form", argFlag, &o.Form, 0, " "},
      {"-noembt1", argFlag, &o.NoEmbedT1, 0, " "},
      {"-noembtt", argFlag, &o.NoEmbedTT, 0, " "},
      {"-noembcidps", argFlag, &o.NoEmbedCidPs, 0, " "},
      {"-noembcidtt", argFlag, &o.NoEmbedCidTT, 0, " "},
      {"-paper", argString, o.Paper, sizeof o.Paper, " "},
      {"-paperw", argInt, &o.PaperWidth, 0, " "},
      {"-paperh", argInt, &o.PaperHeight, 0, " "},
      {"-nocrop", argFlag, &o.NoCrop, 0, " "},
      {"-expand", argFlag, &o.Expand, 0, " "},
      {"-noshrink", argFlag, &o.NoShrink, 0, " "},
      {"-nocenter", argFlag, &o.NoCenter, 0, " "},
      {"-pagecrop", argFlag, &o.PageCrop, 0, " "},
      {"-duplex", argFlag, &o.Duplex, 0, " "},
      {"-opw", argString, o.OwnerPassword, sizeof o.OwnerPassword, " "},
      {"-upw", argString, o.UserPassword, sizeof o.UserPassword, " "},
      {"-q", argFlag, &o.Quiet, 0, " "},
      {"-cfg", argString, o.ConfigFile, sizeof o.ConfigFile, " "},
      {"-v", argFlag, &o.Version, 0, " "},
      {"-h", argFlag, &o.Help, 0, " "},
      {"-help", argFlag, &o.Help, 0, " "},
      {"--help", argFlag, &o.Help, 0, " "},
      {"-?", argFlag, &o.Help, 0, " "},
      {nullptr, 0, nullptr, 0, nullptr},
  };
}

}  // namespace

// The comparison is exact, so "a4" is not found. On false, width and height keep their values.
bool PsPaperByName(const char* name, int32_t& width, int32_t& height) {
  struct TPaper {
    const char* name;
    int32_t w, h;
  };
  // Sizes are in points, rounded: A4 is 210 mm wide, and 210 / 25.4 * 72 = 595.3 gives 595. The -1
  // of "match" is the value TPsJob uses for each page's own size.
  static const TPaper kPapers[] = {
      {"match", -1, -1}, {"letter", 612, 792}, {"legal", 612, 1008}, {"A4", 595, 842}, {"A3", 842, 1190},
  };
  for (const TPaper& p : kPapers)
    if (std::strcmp(name, p.name) == 0) {
      width = p.w;
      height = p.h;
      return true;
    }
  return false;
}

// Only the two spellings tested are cut off: "a.pdf" gives "a.ps", but "a.Pdf" gives "a.Pdf.ps".
// Form mode also gets ".ps".
std::string PsOutputFromInput(const std::string& input, TPsMode mode) {
  std::string base = input;
  const size_t n = base.size();
  if (n >= 4 && (base.compare(n - 4, 4, ".pdf") == 0 || base.compare(n - 4, 4, ".PDF") == 0))
    base.resize(n - 4);
  return base + (mode == psmEPS ? ".eps" : ".ps");
}

std::string PdfDataFolder() {
  const std::string folder = ConverterFolder();
  if (folder.empty()) return {};
  const std::string resource = folder + "/Resource";
  // With an error code a missing folder gives false instead of an exception.
  std::error_code ec;
  return std::filesystem::is_directory(resource, ec) ? resource : std::string();
}

int PdftopsMain(int argc, char** argv) {
  TPdftopsOptions o;
  // Parsing works on a copy of the pointers and of the count, so the caller's vector keeps its
  // order.
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  int n = argc;
  const bool ok = ParseArgs(PdftopsTable(o).data(), &n, args.data());
  // n includes the program's name: 2 means an input only, 3 an input and an output.
  if (!ok || n < 2 || n > 3 || o.Version || o.Help) return kPsBadArguments;

  // At most one level may be chosen, so the order of the tests below does not matter. -level2
  // needs no test there because psl2 is also the default.
  const int levels = o.Level1 + o.Level1Sep + o.Level2 + o.Level2Sep + o.Level3 + o.Level3Sep;
  if (levels > 1) return kPsBadArguments;
  if (o.Eps && o.Form) return kPsBadArguments;
  TPsJob job;
  job.level = o.Level1      ? psl1
              : o.Level1Sep ? psl1Sep
              : o.Level2Sep ? psl2Sep
              : o.Level3    ? psl3
              : o.Level3Sep ? psl3Sep
                            : psl2;
  // This has to wait until the level is settled; form mode without a level option passes, as psl2.
  if (o.Form && (job.level == psl1 || job.level == psl1Sep)) return kPsBadArguments;
  job.mode = o.Eps ? psmEPS : o.Form ? psmForm : psmPS;

  job.input = args[1];
  // A named paper wins: -paperw and -paperh are then not looked at.
  if (o.Paper[0]) {
    if (!PsPaperByName(o.Paper, job.paperWidth, job.paperHeight)) return kPsBadArguments;
  } else {
    // 0 stands for not given and leaves the job's -1; a typed -1 is copied and means the same.
    if (o.PaperWidth != 0) job.paperWidth = o.PaperWidth;
    if (o.PaperHeight != 0) job.paperHeight = o.PaperHeight;
  }
  job.noCrop = o.NoCrop;
  job.expand = o.Expand;
  job.noShrink = o.NoShrink;
  job.noCenter = o.NoCenter;
  job.pageCrop = o.PageCrop;
  job.duplex = o.Duplex;
  job.embedType1 = !o.NoEmbedT1;
  job.embedTrueType = !o.NoEmbedTT;
  job.embedCidPostScript = !o.NoEmbedCidPs;
  job.embedCidTrueType = !o.NoEmbedCidTT;
  job.quiet = o.Quiet;
  job.ownerGiven = o.OwnerPassword[0] != '\001';
  job.userGiven = o.UserPassword[0] != '\001';
  if (job.ownerGiven) job.ownerPassword = o.OwnerPassword;
  if (job.userGiven) job.userPassword = o.UserPassword;
  job.firstPage = o.FirstPage;
  job.lastPage = o.LastPage;
  job.output = n == 3 ? std::string(args[2]) : PsOutputFromInput(job.input, job.mode);
  // The library of this build keeps its data in PdfDataFolder(); it reads
  // no configuration file, so "-cfg" is taken and has no effect.
  KitSetDataDir(PdfDataFolder());
  return KitWritePsJob(job);
}

int ConvertToPsViaPdftops(const std::string& input, const std::string& output) {
  // This word only fills the program's place; PdftopsMain counts it but does not read it.
  const std::string program = ConverterFolder().empty() ? "tracemill" : ConverterFolder() + "/tracemill";
  std::vector<std::string> words = {program, "-paperw", "-1", "-paperh", "-1", input, output};
  std::vector<char*> argv;
  // The pointers lead into the strings of words, which must not change until PdftopsMain returns.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return PdftopsMain(int(words.size()), argv.data());
}

}  // namespace kv
