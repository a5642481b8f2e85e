#include "converter/print/route_printers.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "converter/kit/kit.h"
#include "converter/print/xps_strokes.h"
#include "converter/print/zip_deflate.h"
#include "converter/render_pages.h"
#include "importers/emf/emf_import.h"
#include "platform/file_util.h"
#include "platform/process.h"

namespace kv {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool IsNonEmptyFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// A new empty file named after pattern's "XXXXXX"; empty when none can be made.
std::string MakeTemporaryFile(std::string pattern) {
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return {};
  close(fd);
  return pattern;
}

// Runs write on a name in a private folder of this run; what it wrote
// becomes target, through a file without a name beside it, only when write
// returned 0 and left something in it: a failed, cut or killed back end
// leaves the old target as it was and nothing beside it (a killed run's
// folder goes with the next run). write sets `why` when it fails for a
// reason it knows; every failure is said on standard error with its reason.
template <typename TWrite>
int WriteBesideAndRename(const std::string& target, TWrite write) {
  TReplacingFile out(target);
  TPrivateFolder scratch;
  int e = out.Open();
  if (e == 0) e = scratch.Make(SystemTemporaryFolder(), "tracemill-job-");
  if (e != 0) {
    std::printf("Can't open \"%s\" file.\n", target.c_str());
    std::fflush(stdout);
    // The reason, which the status alone does not give.
    std::fprintf(stderr, "\"%s\" cannot be created: %s\n", target.c_str(), ErrorText(e).c_str());
    return -1;
  }
  const std::string temp = scratch.path() + "/" + std::filesystem::path(target).filename().string();
  std::string why;
  int result = write(temp, why);
  if (result == 0 && !IsNonEmptyFile(temp)) {
    result = -1;
    why = "nothing was written";
  }
  if (result == 0) {
    std::vector<uint8_t> bytes;
    int err = ReadWholeFile(temp, bytes) ? WriteAll(out.fd(), bytes.data(), bytes.size()) : EIO;
    if (err == 0) err = out.Commit();
    if (err != 0) {
      result = -1;
      why = ErrorText(err);
    }
  }
  if (result != 0)
    std::fprintf(stderr, "\"%s\" could not be written: %s\n", target.c_str(),
                 why.empty() ? "the back end failed" : why.c_str());
  return result;
}

// The last line of Ghostscript's console text that names an error that
// leaves its file short: "Error: /ioerror in ...", "ioerror on closing
// ps2write device", "Unrecoverable error, exit code 1".
std::string GhostscriptError(const std::string& said) {
  std::string last;
  size_t start = 0;
  while (start < said.size()) {
    size_t end = said.find('\n', start);
    if (end == std::string::npos) end = said.size();
    const std::string line = said.substr(start, end - start);
    if (line.find("ioerror") != std::string::npos || line.find("Unrecoverable error") != std::string::npos ||
        line.find("Error: /") != std::string::npos || line.find("No space left") != std::string::npos)
      last = line;
    start = end + 1;
  }
  while (!last.empty() && (last.back() == '\r' || last.back() == ' ')) last.pop_back();
  return last;
}

// Whether the file a device wrote ends as a whole file of its kind does:
// PostScript with its trailer, XPS with the zip's directory, PCL XL with
// its closing escape.
bool EndsWhole(const std::string& device, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char tail[256] = {};
  size_t n = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    const long from = size > long(sizeof tail) ? size - long(sizeof tail) : 0;
    if (size >= 0 && std::fseek(f, from, SEEK_SET) == 0) n = std::fread(tail, 1, sizeof tail, f);
  }
  std::fclose(f);
  const std::string end(tail, n);
  if (device == "ps2write") return end.find("%%EOF") != std::string::npos;
  if (device == "xpswrite") return end.find(std::string("PK\x05\x06", 4)) != std::string::npos;
  if (device == "pxlcolor" || device == "pxlmono") return end.find("\x1b%-12345X") != std::string::npos;
  return n > 0;
}

// Runs Ghostscript's device on input into output: 0 only when it wrote the
// file whole; else -1 and the reason in `why` (its own words where it gave
// any).
int RunGhostscript(const std::string& device, const std::vector<std::string>& settings,
                   const std::string& input, const std::string& output, std::string& why) {
  const std::string gs = FindProgramOnPath("gs");
  if (gs.empty()) {
    why = "Ghostscript (gs) is not on PATH";
    return -1;
  }
  std::vector<std::string> argv = {gs, "-dSAFER", "-dBATCH", "-dNOPAUSE", "-q", "-sDEVICE=" + device};
  argv.insert(argv.end(), settings.begin(), settings.end());
  const std::string in = GhostscriptInputName(input), out = GhostscriptOutputName(output);
  if (in.empty() || out.empty()) {
    why = "its path cannot be made absolute";
    return -1;
  }
  argv.push_back("-sOutputFile=" + out);
  argv.push_back(FileArgument(in));
  // Its own temporary files go to a folder of this run, which goes with
  // it (a killed run's by the next): none is left in the user's TMPDIR.
  TPrivateFolder temp;
  std::vector<std::string> environment;
  std::error_code ec;
  const std::string parent = std::filesystem::absolute(SystemTemporaryFolder(), ec).string();
  if (!ec && temp.Make(parent, "tracemill-pre-") == 0)
    environment = {"TMPDIR=" + temp.path(), "TEMP=" + temp.path()};
  std::string said;
  const int status = RunProgramHeardAndWait(argv, said, {}, environment);
  const std::string error = GhostscriptError(said);
  if (status == 0 && error.empty() && EndsWhole(device, output)) return 0;
  if (!error.empty())
    why = "Ghostscript said: " + error;
  else if (status != 0)
    why = ChildFailureReason("gs", status, output, said);
  else
    why = "Ghostscript's " + device + " file is cut short (a full disk or a file-size limit)";
  return -1;
}

const std::vector<std::string> kGreySettings = {"-sColorConversionStrategy=Gray",
                                                "-dProcessColorModel=/DeviceGray"};

bool Monochrome(const TJobFile& job) { return job.settings.color == 1; }

// The job's pages in grey, for the back ends whose writer has no grey mode
// of its own; the caller deletes the copy. Empty when it cannot be made.
std::string GreyCopy(const std::string& pdf) {
  if (FindProgramOnPath("gs").empty()) {
    std::printf("Monochrome output needs Ghostscript (gs), which is not on PATH.\n");
    std::fflush(stdout);
    return {};
  }
  const std::string copy = MakeTemporaryFile(RunTemporaryPattern(SystemTemporaryFolder(), "tracemill-grey-"));
  if (copy.empty()) return {};
  std::string why;
  if (RunGhostscript("pdfwrite", kGreySettings, pdf, copy, why) != 0 || !IsNonEmptyFile(copy)) {
    std::fprintf(stderr, "The grey copy of the job could not be made: %s\n",
                 why.empty() ? "nothing was written" : why.c_str());
    std::remove(copy.c_str());
    return {};
  }
  return copy;
}

// The job's input for a back end: the job file, or its grey copy when the
// job is monochrome and the writer needs one.
class TJobInput {
 public:
  TJobInput(const TJobFile& job, bool needsGreyCopy) : path_(job.pdfPath) {
    if (needsGreyCopy && Monochrome(job)) path_ = copy_ = GreyCopy(job.pdfPath);
  }
  ~TJobInput() {
    if (!copy_.empty()) std::remove(copy_.c_str());
  }
  TJobInput(const TJobInput&) = delete;
  TJobInput& operator=(const TJobInput&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_, copy_;
};

int GhostscriptBackEnd(const TJobFile& job, const char* colourDevice, const char* greyDevice) {
  if (job.printToFile.empty() || job.pages <= 0) return -1;
  const bool grey = Monochrome(job);
  const std::string device = grey && greyDevice ? greyDevice : colourDevice;
  std::vector<std::string> settings;
  if (grey && !greyDevice) settings = kGreySettings;
  return WriteBesideAndRename(job.printToFile, [&](const std::string& temp, std::string& why) {
    return RunGhostscript(device, settings, job.pdfPath, temp, why);
  });
}

// The parts of the archive deflated (and edited, with an edit); on any
// failure it stays as it is.
void DeflateInPlace(const std::string& path, const TZipMemberEdit& edit = {}) {
  TReplacingFile deflated(path);
  if (deflated.Open() != 0) return;
  if (DeflateZipArchive(path, deflated.temporaryPath(), edit) == 0 &&
      IsNonEmptyFile(deflated.temporaryPath()))
    deflated.Commit();
}

// The caps and joins of each page's strokes, for the XPS writer's pages
// (which leave them out); empty when the PDF cannot be read.
std::vector<std::optional<std::vector<TKitStrokeStyle>>> StrokeStylesOf(const std::string& pdf) {
  std::vector<std::optional<std::vector<TKitStrokeStyle>>> pages;
  if (TKitDocument* doc = KitOpenDocument(pdf)) {
    KitStrokeStyles(doc, pages);
    KitCloseDocument(doc);
  }
  return pages;
}

// The XPS writer takes no grey setting: a monochrome job goes through a
// grey copy first.
int XpsBackEnd(const TJobFile& job) {
  if (job.printToFile.empty() || job.pages <= 0) return -1;
  const TJobInput input(job, true);
  if (input.Path().empty()) return -1;
  return WriteBesideAndRename(job.printToFile, [&](const std::string& temp, std::string& why) {
    const int result = RunGhostscript("xpswrite", {}, input.Path(), temp, why);
    if (result != 0) return result;
    const auto styles = StrokeStylesOf(input.Path());
    DeflateInPlace(temp, [&](const std::string& member, std::string& bytes) {
      const int page = XpsPageNumber(member);
      if (page >= 1 && size_t(page) <= styles.size() && styles[size_t(page) - 1])
        bytes = XpsPageWithStrokeStyles(bytes, *styles[size_t(page) - 1]);
    });
    return 0;
  });
}

int AppendText(const std::string& path, const char* text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return -1;
  const size_t n = std::strlen(text);
  const bool ok = ::write(fd, text, n) == static_cast<ssize_t>(n);
  return ::close(fd) == 0 && ok ? 0 : -1;
}

// Each page of the job drawn as a page metafile (72 dpi, as the EMF pages
// of the converter), converted to HP-GL/2 and ended with a page advance;
// one metafile at a time.
int HpglPages(const std::string& pdf, const std::string& output, std::string& why) {
  std::string folder = RunTemporaryPattern(SystemTemporaryFolder(), "tracemill-hpgl-");
  if (!mkdtemp(folder.data())) {
    why = "the temporary folder " + folder + " cannot be made: " + ErrorText(errno);
    return -1;
  }
  const std::string emf = folder + "/page.emf";
  SetKitEncodingDir();
  TKitDocument* doc = KitOpenDocument(pdf);
  const int count = doc ? KitPageCount(doc) : 0;
  int result = count > 0 ? 0 : -1;
  if (result != 0) why = "the job's pages cannot be read";
  TEmfConvertOptions options;
  options.IsPdfSource = true;
  for (int page = 1; page <= count && result == 0; ++page) {
    double box[4];
    errno = 0;
    if (!GetPageSizePoints(doc, page, box) || KitPageToEmf(doc, emf, page, int(box[2]), int(box[3])) != 0) {
      why = "page " + std::to_string(page) + " could not be drawn" +
            (errno ? std::string(": ") + ErrorText(errno) : "");
      result = -1;
      break;
    }
    errno = 0;
    result = ConvertEmfPageToHpgl(emf, output, page > 1, options);
    if (result == 0) result = AppendText(output, "PG;\n");
    if (result != 0)
      why = "page " + std::to_string(page) + " could not be written" +
            (errno ? std::string(": ") + ErrorText(errno) : "");
    std::remove(emf.c_str());
  }
  if (doc) KitCloseDocument(doc);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return result == 0 ? 0 : -1;
}

int HpglBackEnd(const TJobFile& job) {
  if (job.printToFile.empty() || job.pages <= 0) return -1;
  const TJobInput input(job, true);
  if (input.Path().empty()) return -1;
  return WriteBesideAndRename(job.printToFile, [&](const std::string& temp, std::string& why) {
    return HpglPages(input.Path(), temp, why);
  });
}

}  // namespace

std::string FindProgramOnPath(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  const char* path = std::getenv("PATH");
  const std::string list = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string folder = list.substr(start, end - start);
    // An empty or relative entry would mean the working folder.
    if (!folder.empty() && folder[0] == '/') {
      const std::string candidate = folder + "/" + name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

std::string GhostscriptInputName(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? std::string() : absolute.string();
}

std::string GhostscriptOutputName(const std::string& path) {
  const std::string absolute = GhostscriptInputName(path);
  std::string out;
  out.reserve(absolute.size() + 8);
  for (char c : absolute) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

bool RouteBackEndCanRun(const std::string& printerName) {
  const char* name = printerName.c_str();
  if (strcasecmp(name, kHpglPrinter) == 0) return true;
  if (strcasecmp(name, kPclPrinter) == 0 || strcasecmp(name, kXpsPrinter) == 0 ||
      strcasecmp(name, kPsPrinter) == 0)
    return !FindProgramOnPath("gs").empty();
  return false;
}

std::function<int(const TJobFile&)> RouteBackEnd(const std::string& printerName) {
  const char* name = printerName.c_str();
  if (strcasecmp(name, kPclPrinter) == 0)
    return [](const TJobFile& job) { return GhostscriptBackEnd(job, "pxlcolor", "pxlmono"); };
  if (strcasecmp(name, kPsPrinter) == 0)
    return [](const TJobFile& job) { return GhostscriptBackEnd(job, "ps2write", nullptr); };
  if (strcasecmp(name, kXpsPrinter) == 0) return XpsBackEnd;
  if (strcasecmp(name, kHpglPrinter) == 0) return HpglBackEnd;
  return {};
}

}  // namespace kv
