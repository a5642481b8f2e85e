/*
 * Builds the table of printers and takes a print job from its merged settings to its printer's
 * back end. The table is put together anew on each call from the fixed routes, the CUPS queues and
 * one process-wide test list, and its entries carry their own back end. StartPrintJob opens a
 * temporary PDF and a cairo surface that streams into it, StartJobPage and EndJobPage bracket the
 * drawing of a page, and EndPrintJob completes the PDF, hands it over, deletes it and frees the
 * job. A job pointer is therefore dead once EndPrintJob returns.
 */
#include "converter/print/printers.h"

#include <cairo-pdf.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "converter/print/facilities.h"
#include "converter/print/print_engine.h"
#include "converter/print/route_printers.h"
#include "platform/file_util.h"

namespace kv {

namespace {

std::vector<TPrinterInfo>& TestPrinters() {
  static std::vector<TPrinterInfo> printers;
  return printers;
}

std::vector<TPrinterInfo> RoutePrinters() {
  static const char* const kRoutes[] = {kXpsPrinter, kPclPrinter, kHpglPrinter, kPsPrinter};
  std::vector<TPrinterInfo> out;
  for (const char* name : kRoutes) {
    TPrinterInfo p;
    p.name = name;
    p.kind = TPrinterKind::Route;
    p.dpiX = p.dpiY = 600;
    p.backEnd = RouteBackEnd(p.name);
    out.push_back(std::move(p));
  }
  return out;
}

int CupsBackEnd(const std::string& queue, const TJobFile& job) {
  if (!job.printToFile.empty()) {
    // The file replaces an old one only when it is whole.
    const int err = CopyFileAtomic(job.pdfPath, job.printToFile);
    if (err != 0)
      std::fprintf(stderr, "\"%s\" could not be written: %s\n", job.printToFile.c_str(),
                   ErrorText(err).c_str());
    return err ? -1 : 0;
  }
  cups_option_t* options = nullptr;
  int n = 0;
  // cupsAddOption may move the array and returns its new count, so n and options must both be
  // carried from call to call.
  for (const auto& [name, value] : CupsJobOptions(job))
    n = cupsAddOption(name.c_str(), value.c_str(), n, &options);
  if (job.settings.fields & kDmDefaultSource)
    if (const std::string source = CupsBinKeyword(queue, job.settings.defaultSource); !source.empty())
      n = cupsAddOption("media-source", source.c_str(), n, &options);
  const int id = cupsPrintFile(queue.c_str(), job.pdfPath.c_str(), job.title.c_str(), n, options);
  cupsFreeOptions(n, options);
  if (id == 0) {
    std::printf("%s\n", cupsLastErrorString());
    return -1;
  }
  return 0;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> CupsJobOptions(const TJobFile& job) {
  std::vector<std::pair<std::string, std::string>> out;
  const TJobSettings& s = job.settings;
  if (s.fields & kDmCopies) out.emplace_back("copies", std::to_string(s.copies));
  if (s.fields & kDmDuplex)
    out.emplace_back("sides", s.duplex == 2   ? "two-sided-long-edge"
                              : s.duplex == 3 ? "two-sided-short-edge"
                                              : "one-sided");
  if (s.fields & kDmColor) out.emplace_back("print-color-mode", s.color == 1 ? "monochrome" : "color");
  if (s.fields & kDmCollate)
    out.emplace_back("multiple-document-handling", s.collate ? "separate-documents-collated-copies"
                                                             : "separate-documents-uncollated-copies");
  // One bit of the three is enough, but the size comes from the job's resolved portrait paper:
  // 2159 x 2794 becomes Custom.215.9x279.4mm.
  if (s.fields & (kDmPaperSize | kDmPaperWidth | kDmPaperLength)) {
    char media[64];
    std::snprintf(media, sizeof media, "Custom.%gx%gmm", job.paperWidth / 10.0, job.paperLength / 10.0);
    out.emplace_back("media", media);
  }
  return out;
}

bool CupsSchedulerAnswers() {
  http_t* http =
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 3000, nullptr);
  if (!http) return false;
  httpClose(http);
  return true;
}

std::vector<TPrinterInfo> ListPrinterTable(std::string* defaultName) {
  std::vector<TPrinterInfo> out = RoutePrinters();
  if (defaultName) defaultName->clear();
  if (CupsSchedulerAnswers()) {
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < n; ++i) {
      // An instance is a saved set of options under a queue's name; listing it would repeat the
      // queue.
      if (dests[i].instance) continue;
      TPrinterInfo p;
      p.name = dests[i].name;
      p.kind = TPrinterKind::Cups;
      // The closure needs its own copy of the name, since p is moved into the table and dests is
      // freed while the back end lives on.
      const std::string queue = p.name;
      p.backEnd = [queue](const TJobFile& job) { return CupsBackEnd(queue, job); };
      if (dests[i].is_default && defaultName) *defaultName = p.name;
      out.push_back(std::move(p));
    }
    cupsFreeDests(n, dests);
  }
  for (const TPrinterInfo& p : TestPrinters()) out.push_back(p);
  return out;
}

// Two passes let printers that differ only in case each be reached by their exact spelling. In
// either pass the first entry wins, so a route printer hides a queue of the same name. out is left
// alone when nothing matches.
bool FindPrinter(const std::string& name, TPrinterInfo& out) {
  if (name.empty()) return false;
  const std::vector<TPrinterInfo> all = ListPrinterTable(nullptr);
  for (const TPrinterInfo& p : all)
    if (p.name == name) return out = p, true;
  for (const TPrinterInfo& p : all)
    if (strcasecmp(p.name.c_str(), name.c_str()) == 0) return out = p, true;
  return false;
}

// Looks at the two lists that need no connection instead of the full table, which spares the wait
// for a scheduler.
bool IsLocalPrinter(const std::string& name) {
  for (const TPrinterInfo& p : RoutePrinters())
    if (strcasecmp(p.name.c_str(), name.c_str()) == 0) return true;
  for (const TPrinterInfo& p : TestPrinters())
    if (strcasecmp(p.name.c_str(), name.c_str()) == 0) return true;
  return false;
}

void RegisterTestPrinter(const TPrinterInfo& printer) {
  TPrinterInfo p = printer;
  p.kind = TPrinterKind::Test;
  for (TPrinterInfo& q : TestPrinters())
    if (q.name == p.name) return void(q = p);
  TestPrinters().push_back(p);
}

void ClearTestPrinters() { TestPrinters().clear(); }

namespace {

// Sizes of the paper numbers, in tenths of a millimetre.
bool PaperNumberSize(int number, int& width, int& length) {
  struct TPaper {
    int number, width, length;
  };
  // Row 4 is wider than long; StartPrintJob stands it upright, so numbers 3 and 4 both end as 2794
  // x 4318.
  static const TPaper kPapers[] = {
      {1, 2159, 2794},  {2, 2159, 2794},   {3, 2794, 4318},  {4, 4318, 2794},  {5, 2159, 3556},
      {6, 1397, 2159},  {7, 1842, 2667},   {8, 2970, 4200},  {9, 2100, 2970},  {10, 2100, 2970},
      {11, 1480, 2100}, {12, 2570, 3640},  {13, 1820, 2570}, {14, 2159, 3302}, {24, 4318, 5588},
      {25, 5588, 8636}, {26, 8636, 11176}, {66, 4200, 5940}, {70, 1050, 1480},
  };
  for (const TPaper& p : kPapers)
    if (p.number == number) return width = p.width, length = p.length, true;
  return false;
}

// The job's file in the temporary folder; empty, said on standard error
// with the folder and the system's reason, when none can be made.
std::string MakeJobFileName() {
  std::string path = RunTemporaryPattern(SystemTemporaryFolder(), "tracemill-job-");
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    std::fprintf(stderr, "The print job's file cannot be made in \"%s\": %s\n",
                 SystemTemporaryFolder().c_str(), ErrorText(errno).c_str());
    return {};
  }
  close(fd);
  return path;
}

}  // namespace

// A failure shows either as the sink's stored error or as cairo's write status, and the second can
// be seen only while the surface exists. The flag keeps repeated calls from printing again.
bool PrintJobFileFailed(TPrintJob* job) {
  if (!job) return false;
  const bool failed = job->file.error != 0 ||
                      (job->surface && cairo_surface_status(job->surface) == CAIRO_STATUS_WRITE_ERROR);
  if (failed && !job->writeReported) {
    job->writeReported = true;
    std::fprintf(stderr, "The print job's file \"%s\" could not be written: %s%s%s%s\n", job->pdfPath.c_str(),
                 job->file.error != 0 ? ErrorText(job->file.error).c_str() : "the write failed",
                 job->printToFile.empty() ? "" : "; \"", job->printToFile.c_str(),
                 job->printToFile.empty() ? "" : "\" is not written");
  }
  return failed;
}

TPrintJob* StartPrintJob(const TPrinterInfo& printer, const TJobSettings& runSettings,
                         const TJobSettings& request, const std::string& title,
                         const std::string& printToFile) {
  TJobSettings s;
  s.orientation = 1;
  s.paperWidth = printer.paperWidth;
  s.paperLength = printer.paperLength;
  s.scale = 100;
  s.copies = 1;
  s.printQuality = printer.dpiX;
  s.yResolution = printer.dpiY;
  s.color = 2;
  MergeJobSettings(runSettings, s);
  MergeJobSettings(request, s);
  int width = s.paperWidth, length = s.paperLength;
  // With the paper-size bit set, the number overrides an explicit width and length: 9 gives 2100 x
  // 2970. An unknown number falls back to the printer's paper, not to the explicit measures.
  if ((s.fields & kDmPaperSize) && !PaperNumberSize(s.paperSize, width, length)) {
    width = printer.paperWidth;
    length = printer.paperLength;
  }
  // Paper sizes are portrait; the orientation turns them.
  if (width > length) std::swap(width, length);
  // The back end is told the portrait size whatever the orientation; only the drawing surface is
  // turned. For 2100 x 2970 and orientation 2 the surface is 2970 x 2100.
  const int portraitWidth = width, portraitLength = length;
  if (s.orientation == 2) std::swap(width, length);
  const int dpiX = s.printQuality > 0 ? s.printQuality : printer.dpiX;
  const int dpiY = s.yResolution > 0 ? s.yResolution : dpiX;
  // The upper limits also keep the pixel sizes below within an int: 100000 / 254 * 4800 at a scale
  // of 1 is about 189 million.
  if (width <= 0 || length <= 0 || width > 100000 || length > 100000 || dpiX > 4800 || dpiY > 4800) {
    std::fprintf(stderr, "The printer \"%s\" has no page to print on (%d x %d at %d x %d dpi).\n",
                 printer.name.c_str(), width, length, dpiX, dpiY);
    return nullptr;
  }
  auto* job = new TPrintJob;
  job->printer = printer;
  job->settings = s;
  job->title = title;
  job->printToFile = printToFile;
  job->dpiX = dpiX;
  job->dpiY = dpiY;
  job->paperWidth = portraitWidth;
  job->paperLength = portraitLength;
  // The apparent page is the physical page scaled by 100 / scale.
  const double apparent = s.scale > 0 ? 100.0 / s.scale : 1.0;
  // At 600 dpi a width of 2100 gives 4960 pixels at scale 100 and 9921 at scale 50, where
  // StartJobPage halves the drawing so that it fits the paper again.
  job->pageWidth = static_cast<int>(width / 254.0 * dpiX * apparent);
  job->pageHeight = static_cast<int>(length / 254.0 * dpiY * apparent);
  job->pdfPath = MakeJobFileName();
  if (!job->pdfPath.empty()) job->file.fd = ::open(job->pdfPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  // The surface keeps the address of job->file and writes through it until it is finished, so the
  // job must stay where it is in memory. The surface is measured in points: 2100 becomes about
  // 595.3.
  if (job->file.fd >= 0)
    job->surface = cairo_pdf_surface_create_for_stream(TCairoFileSink::Write, &job->file, width / 254.0 * 72,
                                                       length / 254.0 * 72);
  if (!job->surface || cairo_surface_status(job->surface) != CAIRO_STATUS_SUCCESS) {
    if (job->surface)
      std::fprintf(stderr, "The print job's file \"%s\" cannot be written: %s\n", job->pdfPath.c_str(),
                   cairo_status_to_string(cairo_surface_status(job->surface)));
    // Destroying the surface can still write to the sink, so the descriptor is closed after it.
    if (job->surface) cairo_surface_destroy(job->surface);
    if (job->file.fd >= 0) ::close(job->file.fd);
    if (!job->pdfPath.empty()) std::remove(job->pdfPath.c_str());
    delete job;
    return nullptr;
  }
  return job;
}

cairo_t* StartJobPage(TPrintJob* job) {
  // Further calls before EndJobPage return the same context, so a changed offset takes effect from
  // the next page.
  if (job->page) return job->page;
  job->page = cairo_create(job->surface);
  // Device pixels of the printer, the scale of the job applied.
  const double scale = job->settings.scale > 0 ? job->settings.scale / 100.0 : 1.0;
  // Maps device pixels to points: at 600 dpi one pixel is 0.12 point, and at scale 50 it is 0.06.
  // The translation follows the scaling, so the offsets count in those same pixels.
  cairo_scale(job->page, 72.0 / job->dpiX * scale, 72.0 / job->dpiY * scale);
  cairo_translate(job->page, job->offsetX, job->offsetY);
  return job->page;
}

void EndJobPage(TPrintJob* job) {
  if (!job->page) return;
  cairo_destroy(job->page);
  job->page = nullptr;
  cairo_surface_show_page(job->surface);
  ++job->pages;
}

// Frees the job whatever the outcome. A write failure gives kPrintNoPrinterPage; a drawing failure
// or a printer without a back end gives -1.
int EndPrintJob(TPrintJob* job) {
  if (!job) return -1;
  EndJobPage(job);
  // Finishing writes the rest of the PDF through the sink, so the descriptor must still be open
  // and the status is read only afterwards.
  cairo_surface_finish(job->surface);
  const bool drawn = cairo_surface_status(job->surface) == CAIRO_STATUS_SUCCESS;
  // Asked before the surface goes, because the later call can see only the sink's error.
  const bool failedWrite = PrintJobFileFailed(job);
  cairo_surface_destroy(job->surface);
  job->surface = nullptr;
  // Data the system took may still fail as the file is closed.
  if (::close(job->file.fd) != 0 && job->file.error == 0) job->file.error = errno;
  job->file.fd = -1;
  const bool written = !failedWrite && !PrintJobFileFailed(job);
  int result = written ? -1 : kPrintNoPrinterPage;
  if (drawn && written) {
    TJobFile file;
    file.pdfPath = job->pdfPath;
    file.title = job->title;
    file.printToFile = job->printToFile;
    file.settings = job->settings;
    file.pages = job->pages;
    file.paperWidth = job->paperWidth;
    file.paperLength = job->paperLength;
    result = job->printer.backEnd ? job->printer.backEnd(file) : -1;
  }
  // The file goes as soon as the back end returns, so a back end must have read or sent it by
  // then.
  std::remove(job->pdfPath.c_str());
  delete job;
  return result;
}

}  // namespace kv
