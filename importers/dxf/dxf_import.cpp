/*
 * Turns an ASCII DXF, given as a path or as bytes in memory, into HPGL text, an information text
 * and a message for the user. Both entry points write the HPGL header first, turn a binary DXF
 * away, and hand a line source to Parse. Parse runs the parser and then builds the message from
 * the counters that the read left in the reader and the output. When the input is a path, the
 * output file is created before the input is opened, so an input refused after that point leaves a
 * file holding just the header.
 */
#include "importers/dxf/dxf_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "importers/dxf/dxf_handlers.h"
#include "importers/dxf/dxf_reader.h"
#include "importers/import_output.h"
#include "model/plotter_units.h"
#include "program/file_names.h"
#include "program/settings.h"

namespace kv {

namespace {

constexpr std::size_t kBinarySentinelSize = 22;

// Parses the input (inputBytes long) into out; the information text goes
// to info, the open message to note.
int32_t Parse(TDxfLineSource& src, TDxfOutput& out, const TSettings& settings, uint8_t charset,
              const std::string& input, uint64_t inputBytes, std::string& info, std::string& note) {
  TDxfReader r(settings, out, DxfHandlers());
  r.DxfTextCharset = charset;
  r.InputPath = input;
  r.InputFolder = FolderOfPath(input);
  r.Blocks.output = &out;
  // The plot data that inserts may add and the chord budget both grow with the input's size, so a
  // small file cannot expand without bound through nested inserts.
  r.Blocks.outputLimit = DxfOutputLimit(inputBytes);
  r.Chords = TChordBudget(inputBytes);
  const int32_t code = RunDxfParser(src, r, info);
  // The counters below are final once the parser has returned. Each one that is not zero adds a
  // sentence, with CR LF before it when the note already has text.
  note = DxfReadNote(r);
  // Until every kind of entity has its drawer, a drawing that holds one is
  // not shown whole: say so rather than pass the partial drawing off.
  if (r.UndrawnEntities > 0) {
    if (!note.empty()) note += "\r\n";
    note += std::to_string(r.UndrawnEntities) +
            " DXF entities are not drawn: drawing DXF entities is not available in this build.";
  }
  if (r.Blocks.cappedCopies > 0) {
    if (!note.empty()) note += "\r\n";
    note += "At least " + std::to_string(CountForMessage(r.Blocks.cappedCopies)) +
            " copies of inserted blocks are not drawn: one insert draws at most " +
            std::to_string(kMaxInsertCopies) + " copies of blocks.";
  }
  if (r.Blocks.depthCutCopies > 0) {
    if (!note.empty()) note += "\r\n";
    note += std::to_string(r.Blocks.depthCutCopies) + " inserted block" +
            (r.Blocks.depthCutCopies == 1 ? " is" : "s are") + " not drawn: blocks nested deeper than " +
            std::to_string(kMaxInsertDepth) + " levels are not expanded.";
  }
  if (out.DroppedEntities > 0) {
    if (!note.empty()) note += "\r\n";
    const bool one = out.DroppedEntities == 1;
    // The limit is turned back from plotter units into drawing units by undoing the millimetre
    // factor and the output scale: at scale 2 the number shown is half that at scale 1.
    note += std::to_string(out.DroppedEntities) +
            (one ? " DXF entity is not drawn: its" : " DXF entities are not drawn: their") +
            " size or place lies beyond the plotter's coordinate range (" +
            std::to_string(int64_t(TDxfOutput::kPlotterRange / kPlotterUnitsPerMm / out.OutputScale())) +
            " drawing units from the origin at this scale).";
  }
  if (r.Blocks.cutCopies > 0) {
    if (!note.empty()) note += "\r\n";
    note += "At least " + std::to_string(CountForMessage(r.Blocks.cutCopies)) +
            " copies of inserted block entities are not drawn: the inserts would write more than " +
            std::to_string(r.Blocks.outputLimit >> 20) + " MB of plot data for a file of this size.";
  }
  return code;
}

}  // namespace

bool IsBinaryDxf(std::span<const uint8_t> head) {
  // 18 characters of text ending in "Binary DXF", then CR LF, SUB and NUL.
  if (head.size() < kBinarySentinelSize) return false;
  // The first 8 bytes are not compared. "Binary DXF" fills bytes 8 to 17, CR LF 18 and 19, SUB 20:
  // 13 bytes in all. The NUL at 21 is tested by itself.
  static constexpr char kTail[] = "Binary DXF\r\n\x1a";
  return std::memcmp(head.data() + 8, kTail, 13) == 0 && head[21] == 0;
}

int ReadDxfFile(const TImportRequest& request, TImportResult& result) {
  const std::string& input = request.input;
  const uint8_t charset = DxfCharsetOfLocale(SystemLocaleName());
  // Decided while hpglPath is still as the caller gave it, since CreateImportOutput is handed the
  // same string below.
  const bool decimalCoords = result.hpglPath.empty();
  result.info.clear();

  // Only a regular file counts as an existing input (a FIFO would block).
  struct stat st;
  if (::stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 1;
  // An empty file holds no drawing, not an empty one: it cannot be opened.
  if (st.st_size == 0) {
    result.message = "the file is empty: it holds no DXF group code and value";
    return -1;
  }

  // Cleared so that a failure which sets no errno is reported as EIO, not as a stale error.
  errno = 0;
  const int fd = CreateImportOutput(result.hpglPath, request.workFolder, input, "dxf");
  if (fd < 0) return errno ? errno : EIO;
  TDxfOutput out(request.settings, fd);
  out.DecimalCoords = decimalCoords;
  out.WriteDxfHpglHeader();

  // Stays -1 unless Parse runs.
  int code = -1;
  std::string note;
  // The path may have become a FIFO since the stat above. O_NONBLOCK keeps the open from waiting
  // for a writer, and the fstat then rejects it.
  const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in >= 0) {
    uint8_t head[kBinarySentinelSize];
    // pread leaves the file offset at 0, so the line source still reads from the first byte.
    const ssize_t n = ::pread(in, head, sizeof head, 0);
    struct stat ist;
    if (::fstat(in, &ist) == 0 && S_ISREG(ist.st_mode) && n >= 0 &&
        !IsBinaryDxf(std::span<const uint8_t>(head, std::size_t(n)))) {
      TDxfLineSource src(in);
      code = Parse(src, out, request.settings, charset, input, uint64_t(ist.st_size), result.info, note);
    }
    ::close(in);
  }

  // Flush also returns an error kept from an earlier write. An output error outranks the parser's
  // code, and the note is then not passed on.
  const int writeError = out.Flush();
  const int closeError = ::close(fd) == 0 ? 0 : (errno ? errno : EIO);
  if (writeError != 0) return writeError;
  if (closeError != 0) return closeError;
  // A read that succeeded: what it did not draw, or that the file holds
  // several documents. A read that counted damage: where it is.
  result.message = std::move(note);
  return code;
}

int ReadDxfMemory(std::span<const uint8_t> data, const TSettings& settings, bool decimalCoords,
                  uint8_t charset, std::string& hpgl, std::string& info, std::string* message) {
  info.clear();
  // With a negative descriptor the text is never flushed and stays in the buffer for Text().
  TDxfOutput out(settings, -1);
  out.DecimalCoords = decimalCoords;
  out.WriteDxfHpglHeader();
  int code = -1;
  if (!IsBinaryDxf(data.first(std::min(data.size(), kBinarySentinelSize)))) {
    TDxfLineSource src(data);
    std::string note;
    code = Parse(src, out, settings, charset, std::string(), data.size(), info, note);
    if (message) *message = std::move(note);
  }
  hpgl = out.Text();
  return code;
}

uint8_t DxfCharsetOfLocale(std::string_view locale) {
  // "zh_TW.UTF-8" is cut to "zh_TW", then split into "zh" and "TW", which gives 136. A bare "zh"
  // has no territory and falls through to 128.
  const std::size_t end = locale.find_first_of(".@");
  const std::string_view name = locale.substr(0, end);
  const std::string_view language = name.substr(0, name.find('_'));
  const std::string_view territory =
      name.find('_') == std::string_view::npos ? std::string_view() : name.substr(name.find('_') + 1);
  if (language == "ko") return 129;
  if (language == "zh") {
    if (territory == "CN" || territory == "SG") return 134;
    if (territory == "TW" || territory == "HK") return 136;
  }
  return 128;
}

std::string SystemLocaleName() {
  // The first variable that is set and not empty wins, in the usual POSIX order of precedence.
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return "C";
}

}  // namespace kv
