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
  int32_t FirstPage = 1;
  int32_t LastPage = 0;
  int32_t Level1 = 0, Level1Sep = 0, Level2 = 0, Level2Sep = 0, Level3 = 0, Level3Sep = 0;
  int32_t Eps = 0, Form = 0;
  int32_t NoEmbedT1 = 0, NoEmbedTT = 0, NoEmbedCidPs = 0, NoEmbedCidTT = 0;
  char Paper[15] = {};
  int32_t PaperWidth = 0, PaperHeight = 0;
  int32_t NoCrop = 0, Expand = 0, NoShrink = 0, NoCenter = 0, PageCrop = 0, Duplex = 0;
  char OwnerPassword[33] = {'\001'};  // 0x01: not given
  char UserPassword[33] = {'\001'};
  int32_t Quiet = 0;
  char ConfigFile[256] = {};
  int32_t Version = 0, Help = 0;
};

TPdftopsOptions g_ps;

const TArgDesc kPdftopsTable[] = {
    {"-f", argInt, &g_ps.FirstPage, 0, " "},
    {"-l", argInt, &g_ps.LastPage, 0, " "},
    {"-level1", argFlag, &g_ps.Level1, 0, " "},
    {"-level1sep", argFlag, &g_ps.Level1Sep, 0, " "},
    {"-level2", argFlag, &g_ps.Level2, 0, " "},
    {"-level2sep", argFlag, &g_ps.Level2Sep, 0, " "},
    {"-level3", argFlag, &g_ps.Level3, 0, " "},
    {"-level3sep", argFlag, &g_ps.Level3Sep, 0, " "},
    {"-eps", argFlag, &g_ps.Eps, 0, " "},
    {"-form", argFlag, &g_ps.Form, 0, " "},
    {"-noembt1", argFlag, &g_ps.NoEmbedT1, 0, " "},
    {"-noembtt", argFlag, &g_ps.NoEmbedTT, 0, " "},
    {"-noembcidps", argFlag, &g_ps.NoEmbedCidPs, 0, " "},
    {"-noembcidtt", argFlag, &g_ps.NoEmbedCidTT, 0, " "},
    {"-paper", argString, g_ps.Paper, sizeof g_ps.Paper, " "},
    {"-paperw", argInt, &g_ps.PaperWidth, 0, " "},
    {"-paperh", argInt, &g_ps.PaperHeight, 0, " "},
    {"-nocrop", argFlag, &g_ps.NoCrop, 0, " "},
    {"-expand", argFlag, &g_ps.Expand, 0, " "},
    {"-noshrink", argFlag, &g_ps.NoShrink, 0, " "},
    {"-nocenter", argFlag, &g_ps.NoCenter, 0, " "},
    {"-pagecrop", argFlag, &g_ps.PageCrop, 0, " "},
    {"-duplex", argFlag, &g_ps.Duplex, 0, " "},
    {"-opw", argString, g_ps.OwnerPassword, sizeof g_ps.OwnerPassword, " "},
    {"-upw", argString, g_ps.UserPassword, sizeof g_ps.UserPassword, " "},
    {"-q", argFlag, &g_ps.Quiet, 0, " "},
    {"-cfg", argString, g_ps.ConfigFile, sizeof g_ps.ConfigFile, " "},
    {"-v", argFlag, &g_ps.Version, 0, " "},
    {"-h", argFlag, &g_ps.Help, 0, " "},
    {"-help", argFlag, &g_ps.Help, 0, " "},
    {"--help", argFlag, &g_ps.Help, 0, " "},
    {"-?", argFlag, &g_ps.Help, 0, " "},
    {nullptr, 0, nullptr, 0, nullptr},
};

}  // namespace

bool PsPaperByName(const char* name, int32_t& width, int32_t& height) {
  struct TPaper {
    const char* name;
    int32_t w, h;
  };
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
  std::error_code ec;
  return std::filesystem::is_directory(resource, ec) ? resource : std::string();
}

int PdftopsMain(int argc, char** argv) {
  g_ps = TPdftopsOptions{};
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  int n = argc;
  const bool ok = ParseArgs(kPdftopsTable, &n, args.data());
  if (!ok || n < 2 || n > 3 || g_ps.Version || g_ps.Help) return kPsBadArguments;

  const int levels =
      g_ps.Level1 + g_ps.Level1Sep + g_ps.Level2 + g_ps.Level2Sep + g_ps.Level3 + g_ps.Level3Sep;
  if (levels > 1) return kPsBadArguments;
  if (g_ps.Eps && g_ps.Form) return kPsBadArguments;
  TPsJob job;
  job.level = g_ps.Level1      ? psl1
              : g_ps.Level1Sep ? psl1Sep
              : g_ps.Level2Sep ? psl2Sep
              : g_ps.Level3    ? psl3
              : g_ps.Level3Sep ? psl3Sep
                               : psl2;
  if (g_ps.Form && (job.level == psl1 || job.level == psl1Sep)) return kPsBadArguments;
  job.mode = g_ps.Eps ? psmEPS : g_ps.Form ? psmForm : psmPS;

  job.input = args[1];
  if (g_ps.Paper[0]) {
    if (!PsPaperByName(g_ps.Paper, job.paperWidth, job.paperHeight)) return kPsBadArguments;
  } else {
    if (g_ps.PaperWidth != 0) job.paperWidth = g_ps.PaperWidth;
    if (g_ps.PaperHeight != 0) job.paperHeight = g_ps.PaperHeight;
  }
  job.noCrop = g_ps.NoCrop;
  job.expand = g_ps.Expand;
  job.noShrink = g_ps.NoShrink;
  job.noCenter = g_ps.NoCenter;
  job.pageCrop = g_ps.PageCrop;
  job.duplex = g_ps.Duplex;
  job.embedType1 = !g_ps.NoEmbedT1;
  job.embedTrueType = !g_ps.NoEmbedTT;
  job.embedCidPostScript = !g_ps.NoEmbedCidPs;
  job.embedCidTrueType = !g_ps.NoEmbedCidTT;
  job.quiet = g_ps.Quiet;
  job.ownerGiven = g_ps.OwnerPassword[0] != '\001';
  job.userGiven = g_ps.UserPassword[0] != '\001';
  if (job.ownerGiven) job.ownerPassword = g_ps.OwnerPassword;
  if (job.userGiven) job.userPassword = g_ps.UserPassword;
  job.firstPage = g_ps.FirstPage;
  job.lastPage = g_ps.LastPage;
  if (n == 3)
    job.output = args[2];
  else
    job.outputFromInput = true;
  // The library of this build keeps its data in PdfDataFolder(); it reads
  // no configuration file, so "-cfg" is taken and has no effect.
  KitSetDataDir(PdfDataFolder());
  return KitWritePsJob(job);
}

int ConvertToPsViaPdftops(const std::string& input, const std::string& output) {
  const std::string program = ConverterFolder().empty() ? "tracemill" : ConverterFolder() + "/tracemill";
  std::vector<std::string> words = {program, "-paperw", "-1", "-paperh", "-1", input, output};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return PdftopsMain(int(words.size()), argv.data());
}

}  // namespace kv
