#include "importers/pdf/pdf_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "importers/emf/emf_import.h"
#include "platform/file_util.h"
#include "platform/process.h"
#include "program/file_names.h"
#include "program/settings.h"
#include "program/work_folder.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

// Every page is converted a little larger: the converter's pages come out
// this much short of the drawing's size.
constexpr double kPdfPageScale = 1.0007;

int LastError() { return errno ? errno : EIO; }

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads until the buffer is full or the file ends; the bytes read, -1 on
// an error.
ssize_t ReadFull(int fd, char* buf, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buf + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += std::size_t(n);
  }
  return ssize_t(done);
}

bool WriteAll(int fd, const char* buf, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, buf, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf += n;
    size -= std::size_t(n);
  }
  return true;
}

// Opens a regular file for reading; -1 with errno set otherwise (a FIFO
// would block the converter).
int OpenInput(const std::string& path) {
  errno = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// The page file of page n: "NNN" (at least three digits) before ".emf".
std::string PageFile(const std::string& emfPath, int n) {
  std::string number = std::to_string(n);
  if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
  std::string page = emfPath;
  page.insert(page.size() - 4, number);
  return page;
}

// The work folder of one conversion, removed with everything in it when it
// goes out of scope.
struct TConversionFolder {
  std::string path;
  ~TConversionFolder() {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

std::string PdfVersionOfFirstLine(std::string_view line) {
  line = line.substr(0, 15);
  if (const std::size_t end = line.find_first_of("\r\n"); end != std::string_view::npos)
    line = line.substr(0, end);
  if (line.find("%PDF-") != std::string_view::npos) line.remove_prefix(5);
  std::size_t n = 0;
  while (n < line.size() && ((line[n] >= '0' && line[n] <= '9') || line[n] == '.')) ++n;
  return std::string(line.substr(0, n));
}

void CopyPdfAsVersion15(const std::string& source, const std::string& destination, int& result) {
  const int in = OpenInput(source);
  if (in < 0) {
    result = LastError();
    return;
  }
  errno = 0;
  const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    result = LastError();
    ::close(in);
    return;
  }
  result = 0;
  std::vector<char> buf(std::size_t(1) << 16);
  bool first = true;
  for (;;) {
    errno = 0;
    const ssize_t n = ReadFull(in, buf.data(), buf.size());
    if (n < 0) {
      result = LastError();
      break;
    }
    if (first && n > 0) {
      // Only the first 128 bytes are looked at: "%PDF-1." starting at 0 to 119.
      const std::size_t head = std::min<std::size_t>(std::size_t(n), 128);
      static constexpr char kMark[] = "%PDF-1.";
      for (std::size_t at = 0; at <= 119 && at + 7 <= head; ++at) {
        if (std::memcmp(buf.data() + at, kMark, 7) == 0) {
          if (at + 7 < head) buf[at + 7] = '5';
          break;
        }
      }
    }
    first = false;
    errno = 0;
    if (!WriteAll(out, buf.data(), std::size_t(n))) {
      result = LastError();
      break;
    }
    if (std::size_t(n) < buf.size()) break;
  }
  errno = 0;
  if (::close(out) != 0 && result == 0) result = LastError();
  if (result != 0) ::unlink(destination.c_str());
  ::close(in);
}

int ConvertPdfToHpgl(const std::string& input, std::string& output, std::string& info, double scaleX,
                     double scaleY, bool deleteWhiteFills, TPdfConvertEnv& env) {
  TEmfConvertOptions options;
  options.NoFrameMarks = !env.workFolder.empty() && (input == env.workFolder + "/PltOut/PdfAccCor.pdf" ||
                                                     input == env.workFolder + "/Data/PdfAccCor.pdf");
  options.IsPdfSource = true;
  options.lengthUnitIndex = env.lengthUnitIndex;
  env.undrawnRecords = 0;
  env.undrawn = TEmfUndrawnTally{};
  env.unconvertedChars = 0;

  // The version from the first line.
  env.reason.clear();
  const int fd = OpenInput(input);
  if (fd < 0) {
    const int e = LastError();
    env.reason = input + ": " + ErrorText(e);
    return e;
  }
  char head[15];
  const ssize_t got = ReadFull(fd, head, sizeof head);
  ::close(fd);
  const std::string version = PdfVersionOfFirstLine(std::string_view(head, got > 0 ? std::size_t(got) : 0));
  const bool retryAllowed = version == "1.3" || version == "1.4";

  options.EmfInfoText = "<<PDF information>>\r\n  PDF Version = " + version + "\r\n";
  options.DropWhiteFills = deleteWhiteFills;
  auto finish = [&](int code) {
    info = options.EmfInfoText;
    return code;
  };
  // A failure of the system: its text after the file or folder at fault.
  auto failed = [&](const std::string& where, int code) {
    env.reason = where + ": " + ErrorText(code);
    return finish(code);
  };

  std::error_code ec;
  const std::string temp = fs::absolute(TemporaryFolder(env.workFolder), ec).string();
  TConversionFolder folder;
  std::string pattern = temp + "/pdf-XXXXXX";
  errno = 0;
  if (!::mkdtemp(pattern.data())) return failed(temp, LastError());
  folder.path = pattern;

  std::string stem = ReplaceFileExtension(fs::path(input).filename().string(), "");
  if (stem.empty()) stem = "pdf";
  const std::string emfPath = folder.path + "/" + stem + ".emf";
  const std::string firstPage = PageFile(emfPath, 1);
  // The child runs in the program folder: a relative input must not change
  // its meaning there.
  std::string current = fs::absolute(input, ec).string();
  if (current.empty()) current = input;
  const std::string programFolder = env.programFolder.empty() ? ProgramFolder() : env.programFolder;

  int status = 0;
  for (int pass = 1;; ++pass) {
    // Its progress lines are no output of ours; its errors still reach
    // standard error. The pages are read back from this conversion's own
    // folder and removed with it: they need not reach the disk.
    status = RunProgramQuietAndWait({env.converter, FileArgument(current), FileArgument(emfPath)},
                                    programFolder, {std::string(kScratchPagesVariable) + "=1"});
    if (status < 0 || IsFile(firstPage) || !retryAllowed || pass == 2) break;
    // The converter could not read it: once more on a copy marked 1.5. The
    // copy lives in this conversion's own folder, never over the input.
    const std::string copy = ReplaceFileExtension(emfPath, ".pdf");
    int result = 0;
    CopyPdfAsVersion15(current, copy, result);
    if (result != 0) return failed(copy, result);
    current = copy;
  }
  if (!IsFile(firstPage)) {
    env.reason = status < 0 ? ChildOutputFailureReason(env.converter, status, firstPage)
                            : env.converter + " wrote no page (exit status " + std::to_string(status) +
                                  "): it could not read the file or could not draw its first page.";
    return finish(kPdfNoPages);
  }

  // The output: the caller's in an existing folder, else a file of its own.
  const std::size_t slash = output.find_last_of('/');
  const std::string outFolder = output.empty()               ? std::string()
                                : slash == std::string::npos ? "."
                                : slash == 0                 ? "/"
                                                             : output.substr(0, slash);
  if (outFolder.empty() || !fs::is_directory(outFolder, ec)) {
    std::string name = temp + "/" + stem + "-XXXXXX.hgl";
    errno = 0;
    const int out = ::mkstemps(name.data(), 4);
    if (out < 0) return failed(temp, LastError());
    ::close(out);
    output = std::move(name);
  }

  options.scaleX = scaleX * kPdfPageScale;
  options.scaleY = scaleY * kPdfPageScale;
  int result = 0;
  for (int n = 1;; ++n) {
    const std::string page = PageFile(emfPath, n);
    if (!IsFile(page)) break;
    std::string reason;
    result = ConvertEmfPageToHpgl(page, output, n > 1, options, &env.undrawn, &reason);
    ::unlink(page.c_str());
    if (result != 0) {
      env.reason = "Page " + std::to_string(n) + " could not be converted (code " + std::to_string(result) +
                   (IsRefusedWrite(result) ? ", " + ErrorText(result) : std::string()) + ")" +
                   (reason.empty() ? std::string(".") : ": " + reason);
      break;
    }
  }
  env.undrawnRecords = env.undrawn.total;
  env.unconvertedChars = options.unconvertedChars;
  env.leftOut.LeftOutElements = options.LeftOutElements;
  env.leftOut.ElementLimit = options.ElementLimit;
  env.leftOut.OperatorLimit = options.OperatorLimit;
  return finish(result);
}

int ConvertPdfToHpglFile(const std::string& input, const std::string& output, const TSettings& s,
                         TPdfConvertEnv& env) {
  env.lengthUnitIndex = s.LengthUnitIndex;
  // The pages go to a file that becomes the output when every page is in:
  // a failed or killed run leaves an old output as it was.
  TReplacingFile file(output);
  if (const int e = file.Open(); e != 0) {
    env.reason = (e == ENOENT ? FolderOfPath(output) : output) + ": " + ErrorText(e);
    return e;
  }
  const std::string temp = file.temporaryPath();
  std::string written = temp, info;
  int code = ConvertPdfToHpgl(input, written, info, s.PdfScaleX, s.PdfScaleY, s.DeleteWhiteFills, env);
  if (written != temp) {
    // What went to a file of the conversion's own is not the file asked for.
    if (!written.empty()) ::unlink(written.c_str());
    if (code == 0) code = ENOENT;
    env.reason = FolderOfPath(output) + ": " + ErrorText(ENOENT);
  }
  if (code == 0 && (code = file.Commit()) != 0) env.reason = output + ": " + ErrorText(code);
  return code;
}

int ReadPdfFile(const TImportRequest& request, TImportResult& result) {
  const TSettings& s = request.settings;
  TPdfConvertEnv env;
  env.workFolder = std::string(request.workFolder);
  env.lengthUnitIndex = s.LengthUnitIndex;
  result.info.clear();
  const int code = ConvertPdfToHpgl(request.input, result.hpglPath, result.info, s.PdfScaleX, s.PdfScaleY,
                                    s.DeleteWhiteFills, env);
  if (code == 0) {
    TEmfConvertOptions counts;
    counts.unconvertedChars = env.unconvertedChars;
    result.message = EmfImportMessage(env.undrawn, counts);
  } else {
    result.message = std::move(env.reason);
  }
  if (const std::string note = LeftOutNote(env.leftOut); code == 0 && !note.empty()) {
    if (!result.message.empty()) result.message += "\r\n";
    result.message += note;
  }
  return code;
}

}  // namespace kv
