#include "converter/print/facilities.h"

#include <cups/cups.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "converter/print/route_printers.h"
#include "platform/file_util.h"
#include "platform/process.h"

namespace kv {

// A new folder only we can use, in TMPDIR (else /tmp), removed with all
// it holds when this ends (or, after a kill, by the next run).
struct TScratchFolder {
  TPrivateFolder folder;
  std::string path;
  bool Make() {
    std::error_code ec;
    const std::string parent = std::filesystem::absolute(SystemTemporaryFolder(), ec).string();
    if (ec || folder.Make(parent, "tracemill-pre-") != 0) return false;
    path = folder.path();
    return true;
  }
};

namespace {

constexpr int kBinAuto = 7;

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Media source keywords get the classic bin numbers where one fits; the
// others are numbered from 256 in the queue's order.
int BinNumberOf(const char* keyword, int index) {
  struct TKnown {
    const char* keyword;
    int number;
  };
  static const TKnown kKnown[] = {
      {"top", 1},      {"bottom", 2}, {"middle", 3},          {"manual", 4},
      {"envelope", 5}, {"auto", 7},   {"large-capacity", 11}, {"main", 14},
  };
  for (const TKnown& k : kKnown)
    if (strcasecmp(k.keyword, keyword) == 0) return k.number;
  return 256 + index;
}

// The queue's media sources as bins; empty when the queue names none.
std::vector<TPrinterBin> CupsBins(const std::string& queue) {
  std::vector<TPrinterBin> out;
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr);
  if (!dest) return out;
  if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
    if (ipp_attribute_t* a = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, info, "media-source")) {
      const int n = ippGetCount(a);
      for (int i = 0; i < n; ++i)
        if (const char* keyword = ippGetString(a, i, nullptr))
          out.push_back({BinNumberOf(keyword, i), keyword});
    }
    cupsFreeDestInfo(info);
  }
  cupsFreeDests(1, dest);
  return out;
}

// Ghostscript reads "%" in an output name as a page number format.
std::string EscapePercent(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

int NoViewer() {
  std::printf("There is no application associated with the \".pdf\" file name extension!\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace

std::vector<TPrinterBin> PrinterBins(const TPrinterInfo& printer) {
  std::vector<TPrinterBin> bins = printer.bins;
  if (bins.empty() && printer.kind == TPrinterKind::Cups) bins = CupsBins(printer.name);
  if (bins.empty()) bins.push_back({kBinAuto, "Automatically Select"});
  return bins;
}

int ListPrinterBins(const TPrintEngineOptions& o) {
  std::string name = o.PrinterName;
  if (name.empty()) ListPrinterTable(&name);
  if (name.empty()) {
    std::printf("Can't get default printer name.\n");
    std::fflush(stdout);
    return kBinsNoPrinter;
  }
  PrintDebug(o, "List bins for '%s' printer.\n", name.c_str());
  TPrinterInfo printer;
  if (!FindPrinter(name, printer)) {
    std::printf(
        "Can't locate the \"%s\" printer in this computer, please double check the printer name and to try "
        "again.\n",
        name.c_str());
    std::fflush(stdout);
    return kBinsNoPrinter;
  }
  std::printf("Available bins/trays in \"%s\" printer:\n", name.c_str());
  for (const TPrinterBin& bin : PrinterBins(printer))
    std::printf("%d: %.24s\n", bin.number, bin.name.c_str());
  std::fflush(stdout);
  return 0;
}

int ChangePrinterBin(TPrintEngineOptions& options, const std::string& printerName, int bin) {
  TPrinterInfo printer;
  if (!FindPrinter(printerName, printer)) return -1;
  for (const TPrinterBin& b : PrinterBins(printer))
    if (b.number == bin) {
      TJobSettings& request = options.JobRequest;
      request.fields |= kDmDefaultSource;
      request.defaultSource = bin;
      return 0;
    }
  return -1;
}

std::string CupsBinKeyword(const std::string& queue, int bin) {
  for (const TPrinterBin& b : CupsBins(queue))
    if (b.number == bin) return b.name;
  return {};
}

int ShellPrintPdf(const TPrintEngineOptions& o, const std::string& file) {
  PrintDebug(o, "Shell print '%s' file.\n", file.c_str());
  if (!IsRegularFile(file)) return 0;
  return NoViewer();
}

int ShellPrintPdfDirect(const TPrintEngineOptions& o, const std::string& file, const std::string&) {
  PrintDebug(o, "Shell2 print '%s' file.\n", file.c_str());
  if (!IsRegularFile(file)) return 0;
  return NoViewer();
}

bool TPreprocessFile::Make(const std::string& input) {
  folder_ = std::make_unique<TScratchFolder>();
  if (!folder_->Make()) return false;
  std::string name = std::filesystem::path(input).filename().string();
  if (name.empty() || name == "." || name == "..") name = "document";
  if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".pdf") != 0) name += ".pdf";
  path_ = folder_->path + "/" + name;
  return true;
}

TPreprocessFile::TPreprocessFile() = default;
TPreprocessFile::~TPreprocessFile() = default;

std::vector<std::string> GhostscriptArguments(const std::string& gs, const std::string& input,
                                              const std::string& output) {
  return {gs, "-q", "-dBATCH", "-dMaxBitmap=300000000", "-dNOPAUSE", "-dUseCropBox", "-dSAFER",
          "-sDEVICE=pdfwrite", "-dCompatibilityLevel=1.3",
          // No -dTextAlphaBits: Ghostscript 10 stops with a range check when
          // a vector device is given anti-aliasing bits.
          "-dEmbedAllFonts=true", "-dSubsetFonts=true", "-sOutputFile=" + EscapePercent(output), "-f",
          FileArgument(input), "-c", "quit"};
}

int PreprocessWithGhostscript(const TPrintEngineOptions&, const std::string& input,
                              const std::string& output) {
  const std::string gs = FindProgramOnPath("gs");
  if (gs.empty()) {
    std::printf("Can't locate the Ghostscript in this computer.\n");
    std::fflush(stdout);
    return 0;
  }
  std::error_code ec;
  const std::string source = std::filesystem::absolute(input, ec).string();
  if (ec || !IsRegularFile(source)) return 0;
  // Ghostscript gives names meanings of its own: "%pipe%..." runs a
  // command (a file may be called that), as does an output "|...". It only
  // ever sees two plain names in a private folder of ours.
  TScratchFolder work;
  if (!work.Make()) return 0;
  const std::string in = work.path + "/in.pdf", out = work.path + "/out.pdf";
  if (symlink(source.c_str(), in.c_str()) != 0) return 0;
  std::string text;
  // Ghostscript's own temporary files stay in this private folder.
  const int code = RunProcessCaptured(GhostscriptArguments(gs, in, out), text,
                                      {"TMPDIR=" + work.path, "TEMP=" + work.path});
  struct stat st;
  const bool written = stat(out.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  if (code != 0 || !written || text.find("Error: ") != std::string::npos) return 0;
  // The output replaces the file its caller made only whole.
  return CopyFileAtomic(out, output) == 0 ? 1 : 0;
}

}  // namespace kv
