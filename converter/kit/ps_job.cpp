// PostScript and EPS on the PDF library's PostScript device.
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <PSOutputDev.h>
#include <goo/GooString.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "converter/kit/kit.h"
#include "converter/kit/kit_poppler.h"
#include "converter/pdftops.h"
#include "platform/file_util.h"

namespace kv {

namespace {

PSLevel LibraryLevel(TPsLevel level) {
  switch (level) {
    case psl1: return psLevel1;
    case psl1Sep: return psLevel1Sep;
    case psl2: return psLevel2;
    case psl2Sep: return psLevel2Sep;
    case psl3: return psLevel3;
    case psl3Sep: return psLevel3Sep;
  }
  return psLevel2;
}

PSOutMode LibraryMode(TPsMode mode) {
  return mode == psmEPS ? psModeEPS : mode == psmForm ? psModeForm : psModePS;
}

// The PostScript text goes into a temporary file beside the output that
// takes the output's name only when every byte was written.
struct TPsSink {
  std::FILE* file = nullptr;
  int error = 0;  // the errno of the first write that failed
  static void Write(void* stream, const char* data, size_t len) {
    auto* sink = static_cast<TPsSink*>(stream);
    if (sink->file && len > 0 && std::fwrite(data, 1, len, sink->file) != len && sink->error == 0)
      sink->error = errno != 0 ? errno : EIO;
  }
};

struct TDeadline {
  std::chrono::steady_clock::time_point end;
  bool passed = false;
  static bool Check(void* data) {
    auto* d = static_cast<TDeadline*>(data);
    if (!d->passed && std::chrono::steady_clock::now() > d->end) d->passed = true;
    return d->passed;
  }
};

}  // namespace

int KitWritePsJob(const TPsJob& job) {
  KitSetDataDir({});  // the library's settings exist from here on
  globalParams->setErrQuiet(job.quiet);
  struct TLoudAgain {
    ~TLoudAgain() { globalParams->setErrQuiet(false); }  // for the next run in this process
  } loudAgain;
  std::optional<GooString> owner, user;
  if (job.ownerGiven) owner = GooString(job.ownerPassword);
  if (job.userGiven) user = GooString(job.userPassword);
  std::unique_ptr<PDFDoc> doc = KitOpenPdfDoc(job.input, owner, user);
  if (!doc || !doc->isOk()) return kPsCannotOpen;
  if (!doc->okToPrint()) {
    std::fputs(" ", stdout);
    std::fflush(stdout);
    return kPsNotPermitted;
  }
  const std::string& output = job.output;
  const int count = doc->getNumPages();
  int first = job.firstPage, last = job.lastPage;
  if (first < 1) first = 1;
  if (last < 1 || last > count) last = count;
  if ((job.mode == psmEPS || job.mode == psmForm) && first != last) return kPsBadArguments;
  if (first > last) return kPsBadArguments;  // no page to write

  TReplacingFile file(output);
  // A file that cannot be written names its cause: the converter's last
  // word to whoever started it.
  auto cannotWrite = [&output](int err) {
    std::fprintf(stderr, "\"%s\" could not be written: %s\n", output.c_str(), ErrorText(err).c_str());
    return kPsCannotWrite;
  };
  if (const int err = file.Open(); err != 0) return cannotWrite(err);
  TPsSink sink;
  const int fd = file.DuplicateFd();
  if (fd < 0 || !(sink.file = ::fdopen(fd, "wb"))) {
    if (fd >= 0) ::close(fd);
    return kPsCannotWrite;
  }
  std::vector<int> pages;
  pages.reserve(size_t(last - first + 1));
  for (int p = first; p <= last; ++p) pages.push_back(p);
  TDeadline deadline{std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(KitLimits().pageSeconds * double(pages.size())))};
  bool ok;
  {
    PSOutputDev device(TPsSink::Write, &sink, nullptr, doc.get(), pages, LibraryMode(job.mode),
                       job.paperWidth, job.paperHeight, job.noCrop, job.duplex, 0, 0, 0, 0,
                       psRasterizeWhenNeeded, false, nullptr, nullptr, LibraryLevel(job.level));
    ok = device.isOk();
    if (ok) {
      if (job.noCenter) device.setPSCenter(false);
      if (job.expand) device.setPSExpandSmaller(true);
      if (job.noShrink) device.setPSShrinkLarger(false);
      device.setEmbedType1(job.embedType1);
      device.setEmbedTrueType(job.embedTrueType);
      device.setEmbedCIDPostScript(job.embedCidPostScript);
      device.setEmbedCIDTrueType(job.embedCidTrueType);
      doc->displayPages(&device, first, last, 72, 72, 0, !job.pageCrop, !job.noCrop, false, TDeadline::Check,
                        &deadline);
    }
  }  // the device writes the trailer as it goes
  if (deadline.passed) {
    std::fprintf(stderr, "tracemill: the pages took longer than %g seconds\n",
                 KitLimits().pageSeconds * double(pages.size()));
    ok = false;
  }
  errno = 0;
  if (std::fflush(sink.file) != 0 && sink.error == 0) sink.error = errno != 0 ? errno : EIO;
  if (std::ferror(sink.file) && sink.error == 0) sink.error = EIO;
  errno = 0;
  if (std::fclose(sink.file) != 0 && sink.error == 0) sink.error = errno != 0 ? errno : EIO;
  if (!ok) return kPsCannotWrite;
  if (sink.error != 0) return cannotWrite(sink.error);
  if (const int err = file.Commit(); err != 0) return cannotWrite(err);
  return kPsWritten;
}

}  // namespace kv
