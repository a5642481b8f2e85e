#include "platform/qt/printer_qt.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTransform>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "platform/file_util.h"
#include "platform/qt/painter_context.h"

namespace kv {

namespace {

QPageSize PageSizeOf(const TPrinterSettings& s) {
  if (s.paperSize > 0) {
    const QPageSize::PageSizeId id = QPageSize::id(s.paperSize);
    if (id != QPageSize::Custom) return QPageSize(id);
  }
  if (s.paperWidth > 0 && s.paperLength > 0)
    return QPageSize(QSizeF(s.paperWidth / 10.0, s.paperLength / 10.0), QPageSize::Millimeter);
  return QPageSize(QPageSize::A4);
}

TPrinterPaper PaperOf(const QPageSize& size) {
  TPrinterPaper p;
  p.code = int16_t(size.windowsId());
  p.name = size.name().toStdString();
  const QSizeF mm = size.size(QPageSize::Millimeter);
  p.width = int32_t(std::lround(mm.width() * 10));
  p.height = int32_t(std::lround(mm.height() * 10));
  return p;
}

// The sizes the PDF output offers: the ISO, JIS and ANSI/ARCH series.
const QPageSize::PageSizeId kPdfSizes[] = {
    QPageSize::A0,      QPageSize::A1,    QPageSize::A2,    QPageSize::A3,     QPageSize::A4,
    QPageSize::A5,      QPageSize::B0,    QPageSize::B1,    QPageSize::B2,     QPageSize::B3,
    QPageSize::B4,      QPageSize::B5,    QPageSize::JisB0, QPageSize::JisB1,  QPageSize::JisB2,
    QPageSize::JisB3,   QPageSize::JisB4, QPageSize::JisB5, QPageSize::Letter, QPageSize::Legal,
    QPageSize::Tabloid, QPageSize::AnsiC, QPageSize::AnsiD, QPageSize::AnsiE,  QPageSize::ArchA,
    QPageSize::ArchB,   QPageSize::ArchC, QPageSize::ArchD, QPageSize::ArchE,
};

// Whether the PDF that fd holds is whole: it ends with "%%EOF" and its
// "startxref" offset leads to its cross-reference table. A write the
// library did not check (a full disk, a file-size limit) leaves it cut.
bool PdfIsWhole(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size < 32) return false;
  const off_t size = st.st_size;
  char tail[1024];
  const off_t from = size > off_t(sizeof tail) ? size - off_t(sizeof tail) : 0;
  const ssize_t n = ::pread(fd, tail, std::size_t(size - from), from);
  if (n != ssize_t(size - from)) return false;
  const std::string_view t(tail, std::size_t(n));
  const std::size_t at = t.rfind("startxref");
  if (at == std::string_view::npos || t.find("%%EOF", at) == std::string_view::npos) return false;
  const long long xref = std::atoll(std::string(t.substr(at + 9, 24)).c_str());
  char head[4];
  return xref > 0 && xref < size - 4 && ::pread(fd, head, 4, off_t(xref)) == 4 &&
         std::string_view(head, 4) == "xref";
}

// Why a PDF was cut: the disk is full, the file reached the file-size
// limit, or (not known) it could not be written whole.
std::string CutPdfReason(int fd) {
  struct statvfs fs;
  if (::fstatvfs(fd, &fs) == 0 && fs.f_bavail == 0) return ErrorText(ENOSPC);
  struct rlimit limit;
  struct stat st;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && ::fstat(fd, &st) == 0 &&
      uint64_t(st.st_size) >= uint64_t(limit.rlim_cur))
    return ErrorText(EFBIG);
  return "the file could not be written whole";
}

class TQtPrintDocument final : public TPrintDocument {
 public:
  TQtPrintDocument(std::unique_ptr<QPrinter> printer, std::unique_ptr<TReplacingFile> file)
      : printer_(std::move(printer)), file_(std::move(file)) {}
  bool Begin() {
    if (!painter_.begin(printer_.get())) return false;
    const QRect r = printer_->pageLayout().paintRectPixels(printer_->resolution());
    dc_ = CreatePainterDeviceContext(painter_, r.width(), r.height());
    return true;
  }
  TDeviceContext& Canvas() override { return *dc_; }
  void SetMapping(double ox, double oy, double sx, double sy) override {
    painter_.setTransform(QTransform(sx, 0, 0, sy, ox, oy));
    const QRect r = printer_->pageLayout().paintRectPixels(printer_->resolution());
    dc_ =
        CreatePainterDeviceContext(painter_, int(r.width() / std::fabs(sx)), int(r.height() / std::fabs(sy)));
  }
  bool End() override {
    dc_.reset();
    if (!painter_.end()) {
      reason_ = "the document could not be finished";
      return false;
    }
    if (!file_) return true;
    // A PDF file replaces the old one only when it is whole.
    if (!PdfIsWhole(file_->fd())) {
      reason_ = file_->target() + ": " + CutPdfReason(file_->fd());
      file_->Abort();
      return false;
    }
    if (const int err = file_->Commit(); err != 0) {
      reason_ = file_->target() + ": " + ErrorText(err);
      return false;
    }
    return true;
  }
  std::string FailureReason() const override { return reason_; }
  ~TQtPrintDocument() override {
    if (painter_.isActive()) painter_.end();
  }

 private:
  std::unique_ptr<QPrinter> printer_;
  std::unique_ptr<TReplacingFile> file_;  // the PDF file until it is whole
  QPainter painter_;
  std::unique_ptr<TDeviceContext> dc_;
  std::string reason_;
};

class TQtPrinters final : public TPrinterSystem {
 public:
  explicit TQtPrinters(bool pdfOnly) : pdfOnly_(pdfOnly) {}
  std::vector<std::string> PrinterNames() override {
    std::vector<std::string> out;
    if (!pdfOnly_)
      for (const QString& n : QPrinterInfo::availablePrinterNames()) out.push_back(n.toStdString());
    if (out.empty()) out.push_back(kPdfPrinterName);
    return out;
  }
  int DefaultPrinter() override {
    const std::vector<std::string> names = PrinterNames();
    const std::string def = QPrinterInfo::defaultPrinterName().toStdString();
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == def) return int(i);
    return 0;
  }
  TPrinterSettings Defaults(int index) override {
    TPrinterSettings s;
    const QPrinterInfo info = Info(index);
    const QPageSize size = info.isNull() ? QPageSize(QPageSize::A4) : info.defaultPageSize();
    s.paperSize = int16_t(size.isValid() ? size.windowsId() : 9);
    if (s.paperSize <= 0) s.paperSize = 9;
    return s;
  }
  // A queue counts as able to rotate.
  bool CanRotate(int) override { return true; }
  std::string LastError() const override { return lastError_; }
  std::vector<TPrinterPaper> Papers(int index) override {
    std::vector<TPrinterPaper> out;
    const QPrinterInfo info = Info(index);
    if (!info.isNull()) {
      for (const QPageSize& s : info.supportedPageSizes())
        if (s.windowsId() > 0) out.push_back(PaperOf(s));
    }
    if (out.empty())
      for (QPageSize::PageSizeId id : kPdfSizes) out.push_back(PaperOf(QPageSize(id)));
    return out;
  }
  TPrinterGeometry PageOf(int index, const TPrinterSettings& s) override {
    std::unique_ptr<QPrinter> p = MakePrinter(index, s, "");
    const int dpi = p->resolution();
    const QPageLayout layout = p->pageLayout();
    const QRect full = layout.fullRectPixels(dpi), paint = layout.paintRectPixels(dpi);
    TPrinterGeometry page;
    page.LogPixelsX = page.LogPixelsY = dpi;
    page.PhysicalWidth = full.width();
    page.PhysicalHeight = full.height();
    page.HorzRes = paint.width();
    page.VertRes = paint.height();
    page.PhysicalOffsetX = paint.left();
    page.PhysicalOffsetY = paint.top();
    return page;
  }
  std::unique_ptr<TPrintDocument> BeginDocument(int index, const TPrinterSettings& s,
                                                const std::string& title,
                                                const std::string& outputFile) override {
    // A PDF file is written beside its name and renamed over it whole.
    std::unique_ptr<TReplacingFile> file;
    std::string written = outputFile;
    lastError_.clear();
    if (!outputFile.empty()) {
      file = std::make_unique<TReplacingFile>(outputFile);
      if (const int err = file->Open(); err != 0) {
        lastError_ = outputFile + ": " + ErrorText(err);
        return nullptr;
      }
      written = file->temporaryPath();
    }
    auto doc = std::make_unique<TQtPrintDocument>(MakePrinter(index, s, written, title), std::move(file));
    if (!doc->Begin()) {
      lastError_ = outputFile.empty() ? std::string("the printer could not be opened")
                                      : outputFile + ": the document could not be begun";
      return nullptr;
    }
    return doc;
  }

 private:
  bool pdfOnly_;
  std::string lastError_;
  QPrinterInfo Info(int index) {
    if (pdfOnly_) return QPrinterInfo();
    const QStringList names = QPrinterInfo::availablePrinterNames();
    if (index < 0 || index >= names.size()) return QPrinterInfo();
    return QPrinterInfo::printerInfo(names[index]);
  }
  std::unique_ptr<QPrinter> MakePrinter(int index, const TPrinterSettings& s, const std::string& outputFile,
                                        const std::string& title = "") {
    const QPrinterInfo info = Info(index);
    auto p = info.isNull() ? std::make_unique<QPrinter>(QPrinter::HighResolution)
                           : std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    if (info.isNull() || !outputFile.empty()) {
      p->setOutputFormat(QPrinter::PdfFormat);
      p->setOutputFileName(QString::fromStdString(outputFile));
    }
    p->setPageSize(PageSizeOf(s));
    p->setPageOrientation(s.orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
    p->setCopyCount(std::max<int>(1, s.copies));
    p->setColorMode(s.color == 1 ? QPrinter::GrayScale : QPrinter::Color);
    p->setDocName(QString::fromStdString(title));
    return p;
  }
};

}  // namespace

std::unique_ptr<TPrinterSystem> CreateSystemPrinters(bool pdfOnly) {
  return std::make_unique<TQtPrinters>(pdfOnly);
}

}  // namespace kv
