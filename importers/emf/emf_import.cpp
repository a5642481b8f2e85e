/*
 * Turns an enhanced metafile, read from disk or already in memory, into HPGL text and gathers
 * messages about what the drawing lacks. Bytes are first checked as a metafile, then a reader
 * feeds them to the converter, which writes to a sink over a file descriptor or in memory. The
 * conversion options run through the whole path: they carry settings in and bring counts and
 * information text back, so messages are built after the conversion. Separate passes over the same
 * bytes tally records without a handler and comments noting content left out.
 */
#include "importers/emf/emf_import.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file_util.h"
#include "program/file_names.h"
#include "program/settings.h"
#include "program/work_folder.h"

namespace kv {

namespace {

// "in/plan.emf" gives "plan.emf"; a path without a slash comes back whole, and one ending in a
// slash gives an empty name.
std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// stat follows symbolic links, so a link to a folder counts as one; a path that does not exist
// gives false.
bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Records that put ink on the page. The kinds without a handler in the
// table (flood fills, frame and invert regions, SMALLTEXTOUT, the mask,
// parallelogram, DIB-to-device, alpha and transparent blits, gradients)
// are played only: a drawing holding them is not shown whole, and the
// importer says so rather than showing the page as if it were the drawing.
bool IsDrawingRecord(uint32_t type) {
  switch (type) {
    case emrPolyBezier:
    case emrPolygon:
    case emrPolyline:
    case emrPolyBezierTo:
    case emrPolylineTo:
    case emrPolyPolyline:
    case emrPolyPolygon:
    case emrSetPixelV:
    case emrAngleArc:
    case emrEllipse:
    case emrRectangle:
    case emrRoundRect:
    case emrArc:
    case emrChord:
    case emrPie:
    case emrExtFloodFill:
    case emrLineTo:
    case emrArcTo:
    case emrPolyDraw:
    case emrFillPath:
    case emrStrokeAndFillPath:
    case emrStrokePath:
    case emrFillRgn:
    case emrFrameRgn:
    case emrInvertRgn:
    case emrPaintRgn:
    case emrBitBlt:
    case emrStretchBlt:
    case emrMaskBlt:
    case emrPlgBlt:
    case emrSetDiBitsToDevice:
    case emrStretchDiBits:
    case emrExtTextOutA:
    case emrExtTextOutW:
    case emrPolyBezier16:
    case emrPolygon16:
    case emrPolyline16:
    case emrPolyBezierTo16:
    case emrPolylineTo16:
    case emrPolyPolyline16:
    case emrPolyPolygon16:
    case emrPolyDraw16:
    case emrPolyTextOutA:
    case emrPolyTextOutW:
    case emrSmallTextOut:
    case emrAlphaBlend:
    case emrTransparentBlt:
    case emrGradientFill: return true;
    default: return false;
  }
}

}  // namespace

// Adds to the counts already held, so one tally can collect the pages of several metafiles.
void TEmfUndrawnTally::Add(std::span<const uint8_t> emf) {
  const auto& table = EmfHandlerTable();
  TEmfReader reader(emf);
  TEmfRecordView record;
  while (reader.Next(record)) {
    // The bound is tested before the table is indexed. A FILLRGN record has a handler and is not
    // counted; a FRAMERGN record has none and draws, so it is. A record that draws nothing stays
    // out of the tally even without a handler.
    if (record.type < table.size() && table[record.type] == nullptr && IsDrawingRecord(record.type)) {
      ++byType[record.type];
      ++total;
    }
  }
}

std::string TEmfUndrawnTally::Message() const {
  if (total == 0) return {};
  std::string text = std::to_string(total) + " EMF records are not drawn (";
  bool first = true;
  // Kinds are listed by rising record number, whatever their order in the metafile, each name
  // followed by its count.
  for (std::size_t t = 0; t < byType.size(); ++t) {
    if (byType[t] == 0) continue;
    if (!first) text += ", ";
    first = false;
    text += EmfRecordName(uint32_t(t));
    text += ' ';
    text += std::to_string(byType[t]);
  }
  return text + "): the metafile import draws no records of these kinds.";
}

// The picture and character counts are read from options, so this gives the full text only after
// the conversion has run. The parts that apply are joined by CR LF, and the result is empty when
// none does.
std::string EmfImportMessage(const TEmfUndrawnTally& undrawn, const TEmfConvertOptions& options) {
  std::string text = undrawn.Message();
  if (options.cutPictures > 0) {
    if (!text.empty()) text += "\r\n";
    text +=
        options.cutPictures == 1
            ? std::string("1 picture holds fewer bits than its header gives: the rows it holds are drawn.")
            : std::to_string(options.cutPictures) +
                  " pictures hold fewer bits than their headers give: the rows they hold are drawn.";
  }
  if (options.unconvertedChars > 0) {
    if (!text.empty()) text += "\r\n";
    text +=
        options.unconvertedChars == 1
            ? std::string("1 character of text is not in the character set of its label and shows as \"?\".")
            : std::to_string(options.unconvertedChars) +
                  " characters of text are not in the character set of their labels and show as \"?\".";
  }
  return text;
}

namespace {

// Adds what the metafile's left-out comments count to options.
void CountLeftOut(std::span<const uint8_t> emf, TEmfConvertOptions& options) {
  // Counts add up and limits keep the largest value, so several pages can share one options
  // object. A second pass over the same metafile would double LeftOutElements.
  TEmfReader reader(emf);
  TEmfRecordView record;
  while (reader.Next(record)) {
    if (record.type != emrGdiComment) continue;
    TEmrGdiComment head;
    // cbData is what the record claims and bytes.size() is what it holds; both must cover the note
    // before it is copied out.
    if (!record.Fixed(head) || head.cbData < sizeof(TEmfLeftOutComment) ||
        record.bytes.size() < sizeof head + sizeof(TEmfLeftOutComment))
      continue;
    TEmfLeftOutComment note;
    // Copied rather than cast, so the note needs no particular alignment within the record.
    std::memcpy(&note, record.bytes.data() + sizeof head, sizeof note);
    // This tag brings a limit and no count: OperatorLimit above zero is itself the sign that
    // content was cut.
    if (std::memcmp(note.tag, kEmfContentCutTag, sizeof note.tag) == 0) {
      options.OperatorLimit = std::max(options.OperatorLimit, note.limit);
      continue;
    }
    if (std::memcmp(note.tag, kEmfLeftOutTag, sizeof note.tag) != 0) continue;
    options.LeftOutElements += note.leftOut;
    options.ElementLimit = std::max(options.ElementLimit, note.limit);
  }
}

// A regular file mapped for reading, for the page metafiles of a
// conversion: the converter wrote them into the conversion's own folder and
// has ended, so nothing shortens them while they are read, and a large page
// is neither cleared nor copied into memory of its own. Empty when the file
// cannot be mapped.
class TMappedFile {
 public:
  explicit TMappedFile(const std::string& path) {
    // With O_NONBLOCK, opening a FIFO returns at once instead of waiting for a writer; fstat then
    // turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st;
    // The size must be above zero because mmap refuses an empty length.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* p = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        // The mapping outlasts the descriptor, which can therefore be closed below.
        data_ = p;
        size_ = std::size_t(st.st_size);
      }
    }
    ::close(fd);
  }
  ~TMappedFile() {
    if (data_) ::munmap(data_, size_);
  }
  // A copy would unmap the same range a second time.
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;
  // The span is valid as long as this object lives; without a mapping it is null with length zero.
  std::span<const uint8_t> Bytes() const { return {static_cast<const uint8_t*>(data_), size_}; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// Writes to fd but leaves closing it to the caller, who can then report a failed close. The text
// for reason comes from the reader and is fetched after the run.
int Convert(std::span<const uint8_t> emf, int fd, TEmfConvertOptions& options, std::string* reason) {
  TEmfReader reader(emf);
  TEmfHpglSink sink(fd);
  TEmfConverter converter(sink, options);
  // The chord budget follows from the metafile's size and is set before the run that uses it.
  converter.Chords = TChordBudget(emf.size());
  const int result = converter.Run(reader);
  if (reason) *reason = reader.FailureText();
  return result;
}

}  // namespace

bool LoadEmfFile(const std::string& path, std::vector<uint8_t>& bytes) {
  // On failure bytes keeps whatever was read, which EmfLoadFailureText needs to tell why the
  // content was refused.
  bytes.clear();
  // Only a regular file is read (a FIFO would block).
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    bytes.resize(std::size_t(st.st_size));
    std::size_t done = 0;
    // A read may return less than asked for, so reading goes on until the buffer is full or the
    // file ends; an interrupted read is repeated.
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += std::size_t(n);
    }
    // Drops the zero-filled tail when the file turned out shorter than fstat said.
    bytes.resize(done);
  }
  ::close(fd);
  return ok && TEmfReader(bytes).IsEmf();
}

// Asks for the reason from the outside in: first whether the path can be reached, then the kind of
// file, and last the bytes that LoadEmfFile left.
std::string EmfLoadFailureText(const std::string& path, const std::vector<uint8_t>& bytes) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "the file cannot be read";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  return TEmfReader::RefusalText(bytes);
}

// Returns 0, kEmfCannotLoad, an errno value or the converter's own code. The output file is opened
// after the metafile has been accepted, so a refused input leaves an existing output untouched.
// With append, successive pages go into one file.
int ConvertEmfPageToHpgl(const std::string& emfPath, const std::string& outPath, bool append,
                         TEmfConvertOptions& options, TEmfUndrawnTally* undrawn, std::string* reason) {
  if (reason) reason->clear();
  const TMappedFile mapped(emfPath);
  std::span<const uint8_t> bytes = mapped.Bytes();
  // Declared beside the mapping because bytes views one or the other until the conversion ends.
  std::vector<uint8_t> loaded;
  if (!TEmfReader(bytes).IsEmf()) {
    // Not mapped, or no metafile: read as any metafile, for the reason.
    if (!LoadEmfFile(emfPath, loaded)) {
      if (reason) *reason = EmfLoadFailureText(emfPath, loaded);
      return kEmfCannotLoad;
    }
    bytes = loaded;
  }
  if (undrawn) undrawn->Add(bytes);
  CountLeftOut(bytes, options);
  const int fd =
      ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
  if (fd < 0) return errno ? errno : EIO;
  const int result = Convert(bytes, fd, options, reason);
  // A failed close can mean that written data was lost, so it counts as an error, but it does not
  // replace an earlier code from the conversion.
  if (::close(fd) != 0 && result == 0) return errno ? errno : EIO;
  return result;
}

// Collects the HPGL in memory. A refused metafile leaves hpgl empty, while a run that fails later
// still hands over the text written so far. Undrawn records and left-out comments are not counted
// here.
int ConvertEmfPageToHpgl(std::span<const uint8_t> emf, std::string& hpgl, TEmfConvertOptions& options) {
  hpgl.clear();
  TEmfReader reader(emf);
  if (!reader.IsEmf()) return kEmfCannotLoad;
  TEmfHpglSink sink;
  TEmfConverter converter(sink, options);
  converter.Chords = TChordBudget(emf.size());
  const int result = converter.Run(reader);
  hpgl = sink.Text();
  return result;
}

// Reads what CountLeftOut stored in options; empty when neither limit was met.
std::string LeftOutNote(const TEmfConvertOptions& options) {
  // How much is left out is not known: the page is not read past the limit.
  std::string note;
  if (options.LeftOutElements > 0)
    note = "Drawing stopped after " + std::to_string(options.ElementLimit) +
           " elements, the most a page of a file of this size may draw: the rest of the page is not drawn.";
  if (options.OperatorLimit > 0) {
    if (!note.empty()) note += "\r\n";
    note += "A page's content is read as far as " + std::to_string(options.OperatorLimit) +
            " operators, the most for a file of this size: the rest of the page is not drawn.";
  }
  return note;
}

// An empty result.hpglPath asks for a new file in the work folder, a folder gets a file named
// after the input, and other paths are overwritten. The path used is handed back in
// result.hpglPath.
int ConvertEmfToHpgl(const TImportRequest& request, TImportResult& result) {
  TEmfConvertOptions options;
  options.DropWhiteFills = request.settings.DeleteWhiteFills;
  options.lengthUnitIndex = request.settings.LengthUnitIndex;
  result.info.clear();

  std::vector<uint8_t> bytes;
  if (!LoadEmfFile(request.input, bytes)) {
    result.message = EmfLoadFailureText(request.input, bytes);
    return kEmfCannotLoad;
  }

  const std::string name = FileNameOf(request.input);
  int fd = -1;
  // Cleared so that the error code taken below cannot be left over from an earlier call.
  errno = 0;
  if (result.hpglPath.empty()) {
    // A name of its own, so that two runs on inputs of the same name never
    // write into each other's file.
    std::string stem = ReplaceFileExtension(name, "");
    if (stem.empty()) stem = "emf";
    std::string pattern = TemporaryFolder(std::string(request.workFolder)) + "/" + stem + "-XXXXXX.hgl";
    // The 4 is the length of ".hgl", which stays in place while the six X before it are replaced
    // within pattern itself. The file is created and opened in one step.
    fd = ::mkstemps(pattern.data(), 4);
    // Stored on success alone, so an empty path below means that no file could be created and the
    // message names the folder instead.
    if (fd >= 0) result.hpglPath = std::move(pattern);
  } else {
    if (IsFolder(result.hpglPath)) {
      result.hpglPath += '/';
      result.hpglPath += ReplaceFileExtension(name, ".hgl");
    }
    fd = ::open(result.hpglPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  if (fd < 0) {
    const int e = errno ? errno : EIO;
    result.message =
        (result.hpglPath.empty() ? TemporaryFolder(std::string(request.workFolder)) : result.hpglPath) +
        ": " + ErrorText(e);
    return e;
  }
  std::string reason;
  int code = Convert(bytes, fd, options, &reason);
  if (::close(fd) != 0 && code == 0) code = errno ? errno : EIO;
  // Handed over for a failed conversion too.
  result.info = std::move(options.EmfInfoText);
  // A refusal carries where and why (the dispatcher shows it after the code).
  if (code != 0) result.message = std::move(reason);
  if (code == 0) {
    TEmfUndrawnTally undrawn;
    undrawn.Add(bytes);
    result.message = EmfImportMessage(undrawn, options);
    CountLeftOut(bytes, options);
    if (const std::string note = LeftOutNote(options); !note.empty()) {
      if (!result.message.empty()) result.message += "\r\n";
      result.message += note;
    }
  }
  return code;
}

}  // namespace kv
