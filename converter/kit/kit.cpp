// The page kit on the PDF library's core interface.
#include "converter/kit/kit.h"

#include <Error.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Stream.h>
#include <goo/GooString.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

#include "converter/kit/emf_page_device.h"
#include "converter/kit/kit_internal.h"
#include "converter/kit/kit_poppler.h"
#include "converter/kit/pdf_declared.h"
#include "platform/file_util.h"
#include "platform/work_budget.h"

namespace kv {

// The handle the open calls hand out. The page calls reach the PDFDoc through it, and it lives
// until KitCloseDocument deletes it, so a pointer or reference taken from it ends there too.
struct TKitDocument {
  std::unique_ptr<PDFDoc> doc;
  std::string path;  // empty for a document read from memory
  // A copy of its own of the bytes KitOpenMemory was given; empty for a document read from a file.
  // The document's stream holds a pointer into this vector, so it must not be resized or
  // reassigned while doc is in use.
  std::vector<char> bytes;
};

namespace {

const char* CategoryText(ErrorCategory c) {
  switch (c) {
    case errSyntaxWarning: return "syntax warning";
    case errSyntaxError: return "syntax error";
    case errConfig: return "configuration error";
    case errCommandLine: return "command line error";
    case errIO: return "input error";
    case errNotAllowed: return "not allowed";
    case errUnimplemented: return "unimplemented";
    case errInternal: return "internal error";
  }
  return "error";
}

// The PDF library's messages of the document open: a damaged object that
// a form fan reaches a hundred thousand times gives as many messages, and
// printing them all cost a 4 KB file twenty seconds. The first ones are
// shown; the rest are counted and named when the document closes.
constexpr int kShownLibraryMessages = 100;
// One count for the whole process, not one per document: documents open at the same time add to it
// together, and closing one of them sets it back to zero.
int64_t gLibraryMessages = 0;

// After 250 messages this names 150 more; after exactly 100 it prints nothing. The count is reset
// either way, so the next document has its full share again.
void ReportHiddenLibraryMessages() {
  if (gLibraryMessages > kShownLibraryMessages)
    std::fprintf(stderr, "tracemill: %lld more messages of the PDF library are not shown\n",
                 static_cast<long long>(gLibraryMessages - kShownLibraryMessages));
  gLibraryMessages = 0;
}

// The quiet setting is tested before the count goes up, so silenced messages are not reported as
// hidden ones later. The 100th message is still printed and the 101st only counted. A negative pos
// means the message has no place in the file.
void ErrorToStderr(ErrorCategory category, Goffset pos, const char* msg) {
  if (globalParams && globalParams->getErrQuiet()) return;
  if (++gLibraryMessages > kShownLibraryMessages) return;
  if (pos >= 0)
    std::fprintf(stderr, "tracemill: %s at byte %lld: %s\n", CategoryText(category), (long long)pos, msg);
  else
    std::fprintf(stderr, "tracemill: %s: %s\n", CategoryText(category), msg);
}

// Bounds the opening of a document: past the limit the process ends with
// the status of a document that cannot be opened. A timer signal rather
// than a thread: a thread's stack and memory arena cost a one-page run
// more than its whole page.
char gOpenOverrun[512];
// The text is formatted before the timer starts, because a signal handler may not call printf-like
// functions; the handler needs just the bytes and their length.
size_t gOpenOverrunSize = 0;

// Runs inside the signal, so it keeps to write and _exit, which are allowed there. _exit runs no
// destructors or exit handlers, which could trip over the half-opened document.
void OnOpenOverrun(int) {
  if (::write(STDERR_FILENO, gOpenOverrun, gOpenOverrunSize) < 0) {
  }
  ::_exit(254);
}

// Holds the time limit for as long as the object lives. The real-time timer, the SIGALRM action
// and the message buffer belong to the whole process, so two of these must not be alive at once.
class TOpenWatchdog {
 public:
  explicit TOpenWatchdog(double seconds, const std::string& path) {
    const int n =
        std::snprintf(gOpenOverrun, sizeof gOpenOverrun,
                      "tracemill: opening \"%s\" took longer than %g seconds\n", path.c_str(), seconds);
    // snprintf returns the length the whole text would need, not what it stored: for a text of 700
    // characters this gives 511, the buffer without its terminator. An error gives 0 and an empty
    // message.
    gOpenOverrunSize = n < 0 ? 0 : std::min(size_t(n), sizeof gOpenOverrun - 1);
    struct sigaction sa = {};
    sa.sa_handler = OnOpenOverrun;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    // The previous action is kept for the destructor. If the handler cannot be installed, the
    // timer is not started, since its signal would then meet whatever action was there before.
    armed_ = sigaction(SIGALRM, &sa, &saved_) == 0;
    // Clamped before the conversion to time_t, which a negative or huge value could not survive.
    // 2.5 seconds become 2 seconds and 500000 microseconds.
    const double s = std::clamp(seconds, 0.0, 1e8);
    itimerval limit = {};
    limit.it_value.tv_sec = time_t(s);
    limit.it_value.tv_usec = suseconds_t((s - double(time_t(s))) * 1e6);
    // A timer value of zero means "off" to setitimer, so a limit of 0 seconds would become no
    // limit at all; one microsecond makes it expire nearly at once.
    if (limit.it_value.tv_sec == 0 && limit.it_value.tv_usec == 0) limit.it_value.tv_usec = 1;
    if (armed_) setitimer(ITIMER_REAL, &limit, nullptr);
  }
  ~TOpenWatchdog() {
    if (!armed_) return;
    const itimerval off = {};
    // The timer stops before the old action returns; the other way round a late alarm could reach
    // that action, which by default ends the process.
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &saved_, nullptr);
  }
  TOpenWatchdog(const TOpenWatchdog&) = delete;
  TOpenWatchdog& operator=(const TOpenWatchdog&) = delete;

 private:
  struct sigaction saved_ = {};
  bool armed_ = false;
};

// Turns a checked document into the raw pointer the caller owns. On failure kd goes out of scope
// and frees everything. A document of zero pages passes.
TKitDocument* Finish(std::unique_ptr<TKitDocument> kd) {
  if (!kd->doc || !kd->doc->isOk() || kd->doc->getNumPages() < 0) return nullptr;
  return kd.release();
}

}  // namespace

TKitLimits& KitLimits() {
  static TKitLimits limits;
  return limits;
}

// Both open functions call this with an empty folder, which selects the library's default place.
// Once globalParams exists, further calls return at once, so a folder of one's own has to be set
// before the first open.
void KitSetDataDir(const std::string& folder) {
  if (globalParams) return;
  globalParams = std::make_unique<GlobalParams>(folder.empty() ? nullptr : folder.c_str());
  globalParams->setErrQuiet(false);
  setErrorCallback(ErrorToStderr);
}

// The declared objects are checked before the library parses anything, and nullptr means that
// check failed. A document the library could not read still comes back as an object, so callers
// must test isOk, as Finish does.
std::unique_ptr<PDFDoc> KitOpenPdfDoc(const std::string& path, const std::optional<GooString>& owner,
                                      const std::optional<GooString>& user) {
  KitSetDataDir({});
  if (!PdfFileDeclaredObjectsFit(path)) return nullptr;
  TOpenWatchdog watchdog(KitLimits().openSeconds, path);
  auto doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(path), owner, user);
  // Done while the watchdog is still alive, so that a slow page tree counts against the opening
  // time.
  if (doc->isOk()) doc->getNumPages();  // reads the page tree
  return doc;
}

TKitDocument* KitOpenDocument(const std::string& path) {
  auto kd = std::make_unique<TKitDocument>();
  kd->path = path;
  kd->doc = KitOpenPdfDoc(path, {}, {});
  if (!kd->doc) return nullptr;
  return Finish(std::move(kd));
}

TKitDocument* KitOpenMemory(const uint8_t* data, size_t size) {
  KitSetDataDir({});
  auto kd = std::make_unique<TKitDocument>();
  if (!PdfDeclaredObjectsFit(std::span<const uint8_t>(data, size))) return nullptr;
  // The copy is made before the stream takes its address, and the caller may free data once this
  // returns. The PDFDoc takes over the stream object, but not these bytes.
  kd->bytes.assign(data, data + size);
  Object none;
  auto* stream = new MemStream(kd->bytes.data(), 0, Goffset(kd->bytes.size()), std::move(none));
  kd->doc = std::make_unique<PDFDoc>(stream);
  return Finish(std::move(kd));
}

// The report comes after the delete, so messages given while the document is torn down are counted
// as well. A null doc is allowed.
void KitCloseDocument(TKitDocument* doc) {
  delete doc;
  ReportHiddenLibraryMessages();
}

// A null document or a negative count gives 0, which makes the range tests of the page calls
// refuse every page number.
int KitPageCount(TKitDocument* doc) { return doc ? std::max(doc->doc->getNumPages(), 0) : 0; }

bool KitPageBox(TKitDocument* doc, int page, double box[4]) {
  if (!doc || page < 1 || page > KitPageCount(doc)) return false;
  Page* p = doc->doc->getPage(page);
  if (!p) return false;
  const PDFRectangle* r = p->getCropBox();
  if (!r) return false;
  box[0] = r->x1;
  box[1] = r->y1;
  box[2] = r->x2;
  box[3] = r->y2;
  // The remainder of a negative number is negative in C++, so 360 is added and the remainder taken
  // again: -90 becomes 270.
  const int rotate = ((p->getRotate() % 360) + 360) % 360;
  // The exchange is made within each corner: 0, 0, 612, 792 becomes 0, 0, 792, 612.
  if (rotate == 90 || rotate == 270) {
    std::swap(box[0], box[1]);
    std::swap(box[2], box[3]);
  }
  return true;
}

// Returns 1 for a page that is not there, 2 when time ran out and 4 when the device failed;
// KitPageToEmf adds 3 for a failed write. out is filled on success only. A page cut at the element
// or operator limit still counts as success and carries a note.
int KitPageToEmfBytes(TKitDocument* doc, int page, int width, int height, TByteBuffer& out) {
  if (!doc || page < 1 || page > KitPageCount(doc)) return 1;
  if (!doc->doc->getPage(page)) {
    std::fprintf(stderr, "tracemill: page %d cannot be read\n", page);
    return 1;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(KitLimits().pageSeconds));
  TEmfPageDevice device(width, height, KitLimits(), deadline);
  const TKitLimits& limits = KitLimits();
  BaseStream* base = doc->doc->getBaseStream();
  const Goffset inputBytes = base ? std::max<Goffset>(base->getLength(), 0) : 0;
  // Negative settings are raised to 0 first, because the cast to unsigned would turn -1 into an
  // enormous limit.
  device.setElementLimit(TWorkBudget::LimitFor(
      uint64_t(inputBytes), uint64_t(std::max(limits.elementsPerInputByte, 0ll)),
      uint64_t(std::max(limits.elementFloor, 0ll)), uint64_t(std::max(limits.elementCap, 0ll))));
  // A page larger than the size asked for (sides are held to a most) is
  // drawn smaller, so that its drawing stays on it.
  double dpi = 72, box[4];
  if (KitPageBox(doc, page, box)) {
    const double w = std::fabs(box[2] - box[0]), h = std::fabs(box[3] - box[1]);
    // One point of slack keeps a size that was merely rounded from shrinking the page. A page of
    // 20000 x 10000 points asked for at 10000 x 5000 is drawn at 36 dpi; the smaller ratio is used
    // so that both sides fit.
    if (w > width + 1.0 || h > height + 1.0)
      dpi = 72 * std::min(std::max(width, 1) / w, std::max(height, 1) / h);
  }
  device.setOperatorLimit(TWorkBudget::LimitFor(
      uint64_t(inputBytes), uint64_t(std::max(limits.operatorsPerInputByte, 0ll)),
      uint64_t(std::max(limits.operatorFloor, 0ll)), uint64_t(std::max(limits.operatorCap, 0ll))));
  doc->doc->displayPage(&device, page, dpi, dpi, 0, false, true, true, TEmfPageDevice::AbortCheck, &device);
  const auto leaveNote = [&](const char(&tag)[16], uint64_t leftOut, uint64_t limit) {
    TEmfLeftOutComment note;
    std::memcpy(note.tag, tag, sizeof note.tag);
    note.leftOut = leftOut;
    note.limit = limit;
    device.writer().Comment(std::span(reinterpret_cast<const uint8_t*>(&note), sizeof note));
  };
  // The two counted limits are tested before aborted(), so a page stopped by either keeps what it
  // drew even when it also reports an abort. An abort without them is reported as lack of time and
  // yields no metafile.
  if (device.leftOut() > 0) {
    std::fprintf(
        stderr,
        "tracemill: page %d: drawing stopped after %llu elements, the limit for a file of this size\n", page,
        static_cast<unsigned long long>(device.elementLimit()));
    leaveNote(kEmfLeftOutTag, device.leftOut(), device.elementLimit());
  } else if (device.contentCut()) {
    std::fprintf(stderr,
                 "tracemill: page %d: its content is cut after %llu operators, the limit for a file of this "
                 "size\n",
                 page, static_cast<unsigned long long>(device.operatorLimit()));
    leaveNote(kEmfContentCutTag, 0, device.operatorLimit());
  } else if (device.aborted()) {
    std::fprintf(stderr, "tracemill: page %d took longer than %g seconds\n", page, KitLimits().pageSeconds);
    return 2;
  }
  if (!device.failure().empty()) {
    std::fprintf(stderr, "tracemill: page %d: %s\n", page, device.failure().c_str());
    return 4;
  }
  device.writer().FinishInto(out);
  return 0;
}

int KitPageToEmf(TKitDocument* doc, const std::string& file, int page, int width, int height,
                 TDurability durability) {
  TByteBuffer bytes;
  // The page is complete in memory before the file is touched, so a page that fails to draw writes
  // nothing.
  const int error = KitPageToEmfBytes(doc, page, width, height, bytes);
  if (error != 0) return error;
  if (const int err = WriteFileAtomic(file, bytes.data(), bytes.size(), durability); err != 0) {
    std::fprintf(stderr, "tracemill: page %d: \"%s\" could not be written: %s\n", page, file.c_str(),
                 ErrorText(err).c_str());
    // Set after the printing, since fprintf may change errno itself.
    errno = err;  // the caller may name the cause again
    return 3;
  }
  return 0;
}

namespace {

// Draws nothing: notes the cap and join of every stroke of a page.
class TStrokeStyleDevice final : public OutputDev {
 public:
  TStrokeStyleDevice(uint64_t limit, std::chrono::steady_clock::time_point deadline)
      : limit_(limit), deadline_(deadline) {}
  bool upsideDown() override { return true; }
  bool useDrawChar() override { return false; }
  // Type 3 glyph procedures are not run, so strokes inside such glyphs do not enter the list.
  bool interpretType3Chars() override { return false; }
  bool needNonText() override { return true; }
  void stroke(GfxState* state) override {
    // With a limit of 3, a page of exactly 3 strokes is still whole; the fourth clears the flag,
    // and AbortCheck then stops the page.
    if (strokes.size() >= limit_) {
      whole = false;
      return;
    }
    strokes.push_back({uint8_t(state->getLineCap()), uint8_t(state->getLineJoin())});
  }
  // True tells the library to stop. It stays true once the page is no longer whole, without
  // reading the clock; the first call past the deadline clears the flag itself.
  static bool AbortCheck(void* device) {
    auto* d = static_cast<TStrokeStyleDevice*>(device);
    if (!d->whole || std::chrono::steady_clock::now() <= d->deadline_) return !d->whole;
    d->whole = false;
    return true;
  }
  std::vector<TKitStrokeStyle> strokes;
  // Once false, strokes holds only the beginning of the page and must not be used as its list.
  bool whole = true;

 private:
  uint64_t limit_;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace

bool KitStrokeStyles(TKitDocument* doc, std::vector<std::optional<std::vector<TKitStrokeStyle>>>& pages) {
  pages.clear();
  if (!doc) return false;
  const TKitLimits& limits = KitLimits();
  BaseStream* base = doc->doc->getBaseStream();
  const Goffset inputBytes = base ? std::max<Goffset>(base->getLength(), 0) : 0;
  const uint64_t most = TWorkBudget::LimitFor(
      uint64_t(inputBytes), uint64_t(std::max(limits.elementsPerInputByte, 0ll)),
      uint64_t(std::max(limits.elementFloor, 0ll)), uint64_t(std::max(limits.elementCap, 0ll)));
  for (int page = 1; page <= KitPageCount(doc); ++page) {
    // Added before the page is tried, so that page n is at index n - 1 even when it is skipped.
    // The entry stays without a value then, unlike the empty list of a page that has no strokes.
    pages.emplace_back();
    if (!doc->doc->getPage(page)) continue;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(limits.pageSeconds));
    TStrokeStyleDevice device(most, deadline);
    // The resolution does not matter here, since cap and join do not depend on scale.
    doc->doc->displayPage(&device, page, 72, 72, 0, false, true, false, TStrokeStyleDevice::AbortCheck,
                          &device);
    if (device.whole) pages.back() = std::move(device.strokes);
  }
  return true;
}

// doc must not be null. The reference points into the handle and ends with KitCloseDocument.
const std::string& KitDocumentPath(TKitDocument* doc) { return doc->path; }

}  // namespace kv
