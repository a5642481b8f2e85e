#include "exporters/pdf/pdf_maker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_util.h"
#include "text/text_fonts.h"

namespace kv {

namespace {

constexpr std::size_t kChunk = 1 << 16;

// The operators of the eight hatch kinds: n of the nine 0.4 x 0.4 squares
// of the 1.2 x 1.2 cell.
constexpr std::array<const char*, 9> kPatternOperators = {
    "",
    "0 0.8 0.4 0.4 re f",
    "0 0.4 0.4 0.8 re f",
    "0 0.4 0.4 0.8 re f 0.4 0.8 0.4 0.4 re f",
    "0 0.4 0.8 0.8 re f",
    "0 0.4 0.8 0.8 re f 0 0 0.4 0.4 re f",
    "0 0.4 0.8 0.8 re f 0 0 0.4 0.4 re f 0.8 0.8 0.4 0.4 re f",
    "0 0 0.8 1.2 re f 0.8 0.8 0.4 0.4 re f",
    "0 0 0.8 1.2 re f 0.8 0.4 0.4 0.8 re f",
};

// A deflate stream at zlib's default level in zlib format.
class TDeflater {
 public:
  TDeflater() { ok_ = deflateInit(&z_, Z_DEFAULT_COMPRESSION) == Z_OK; }
  ~TDeflater() {
    if (ok_) deflateEnd(&z_);
  }
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;
  bool ok() const { return ok_; }
  // Feeds input (finish: the last piece); every output block goes to sink.
  template <class Sink>
  bool Feed(const uint8_t* data, std::size_t n, bool finish, Sink&& sink) {
    if (!ok_) return false;
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = uInt(n);
    uint8_t out[kChunk];
    int r = Z_OK;
    do {
      z_.next_out = out;
      z_.avail_out = sizeof out;
      r = deflate(&z_, finish ? Z_FINISH : Z_NO_FLUSH);
      if (r == Z_STREAM_ERROR) return false;
      const std::size_t produced = sizeof out - z_.avail_out;
      if (produced > 0 && !sink(out, produced)) return false;
    } while (z_.avail_out == 0 || (finish && r != Z_STREAM_END));
    return true;
  }

 private:
  z_stream z_{};
  bool ok_ = false;
};

void AppendHexByte(std::string& out, uint8_t b) {
  static const char kHex[] = "0123456789ABCDEF";
  out += kHex[b >> 4];
  out += kHex[b & 15];
}

// Opens a file without a name in folder: a run killed while it writes
// leaves nothing behind.
int OpenAnonymousFile(const std::string& folder, int& err) {
  const int fd = OpenUnnamedFile(folder);
  if (fd < 0) err = errno ? errno : EIO;
  return fd;
}

}  // namespace

// ---- TPdfSink -------------------------------------------------------------

void TPdfSink::Append(std::string_view s) {
  if (error_) return;
  position_ += int64_t(s.size());
  if (text_) {
    text_->append(s);
    return;
  }
  buffer_.append(s);
  if (buffer_.size() >= kBufferSize) Flush();
}

void TPdfSink::Append(int64_t n) { Append(std::string_view(std::to_string(n))); }

void TPdfSink::CopyFromFile(int fd, int64_t offset, int64_t length) {
  char block[kChunk];
  while (length > 0 && !error_) {
    const ssize_t r = ::pread(fd, block, std::size_t(std::min<int64_t>(length, kChunk)), offset);
    if (r <= 0) {
      error_ = r < 0 ? errno : EIO;
      return;
    }
    Append(std::string_view(block, std::size_t(r)));
    offset += r;
    length -= r;
  }
}

bool TPdfSink::Flush() {
  if (fd_ >= 0 && !error_ && !buffer_.empty()) {
    error_ = WriteAll(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  return error_ == 0;
}

// ---- objects --------------------------------------------------------------

TPDFObject::TPDFObject(TPDFMaker& maker) : maker_(maker), number_(maker.Register(this)) {}

void TPDFObject::GetBody(TPdfSink&) const {}

void TPDFObject::WriteObjectText(TPdfSink& out) const {
  out.Append(int64_t(number_));
  out.Append(" 0 obj\r\n");
  GetBody(out);
  out.Append("endobj\r\n");
}

std::string TPDFObject::GetObjectText() const {
  std::string text;
  TPdfSink sink(text);
  WriteObjectText(sink);
  return text;
}

int32_t TPDFObjectList::Add(TPDFObject* object) {
  if (!object) return -1;
  items_.push_back(object);
  return int32_t(items_.size()) - 1;
}

TPDFObject* TPDFObjectList::Items(int32_t position, TPdfStatus* status) const {
  if (position < 0 || position >= Count()) {
    if (status) {
      char message[80];
      std::snprintf(message, sizeof message, kPdfInvalidIndex, int(position));
      status->error = message;
    }
    return nullptr;
  }
  return items_[std::size_t(position)];
}

std::string TPDFObjectList::GetReferenceArray() const {
  std::string s = "[";
  for (const TPDFObject* o : items_) s += std::to_string(o->Number()) + " 0 R ";
  return s + "]";
}

TPDFCatalog::TPDFCatalog(TPDFMaker& maker) : TPDFObject(maker) { Pages = maker.Make<TPDFPages>(); }

void TPDFCatalog::GetBody(TPdfSink& out) const {
  out.Append("<<\r\n/Type /Catalog\r\n/Pages ");
  out.Append(int64_t(Pages->Number()));
  out.Append(" 0 R\r\n>>\r\n");
}

void TPDFPages::GetBody(TPdfSink& out) const {
  out.Append("<<\r\n/Kids ");
  out.Append(Kids.GetReferenceArray());
  out.Append("\r\n/Count ");
  out.Append(int64_t(Kids.Count()));
  out.Append("\r\n/Type /Pages\r\n>>\r\n");
}

TPDFPage::TPDFPage(TPDFMaker& maker, TPDFPages& parent, int32_t width, int32_t height)
    : TPDFObject(maker), Parent(parent), Width(width), Height(height) {
  Contents = maker.Make<TPDFContents>();
  parent.Kids.Add(this);
}

void TPDFPage::GetBody(TPdfSink& out) const {
  out.Append("<<\r\n/Type /Page\r\n/Parent ");
  out.Append(int64_t(Parent.Number()));
  out.Append(" 0 R\r\n/MediaBox [ 0 0 ");
  out.Append(int64_t(Width));
  out.Append(" ");
  out.Append(int64_t(Height));
  out.Append(
      " ]\r\n/Resources <<\r\n"
      "/ExtGState <</GS0 <</Type /ExtGState /OP false /op false /OPM 1>>\r\n"
      "/GS1 <</Type /ExtGState /OP true /op true /OPM 1>> >>\r\n");
  const TPDFObjectList& fonts = maker_.Fonts();
  const TPDFObjectList& patterns = maker_.Patterns();
  const TPDFObjectList& images = maker_.Images();
  // One line "/<prefix><key> <object> 0 R" per object of a resource list.
  auto resources = [&out](const char* head, const TPDFObjectList& list, const char* prefix, auto key) {
    if (list.Count() == 0) return;
    out.Append(head);
    for (int32_t i = 0; i < list.Count(); ++i) {
      const TPDFObject* o = list.Items(i);
      out.Append(prefix);
      out.Append(int64_t(key(o)));
      out.Append(" ");
      out.Append(int64_t(o->Number()));
      out.Append(" 0 R\r\n");
    }
    out.Append(">>\r\n");
  };
  resources("/Font <<\r\n", fonts, "/F",
            [](const TPDFObject* o) { return static_cast<const TPDFFont*>(o)->ResourceNumber; });
  resources("/ColorSpace << /Cs1 [/Pattern /DeviceRGB] >>\r\n/Pattern <<\r\n", patterns, "/P",
            [](const TPDFObject* o) { return static_cast<const TPDFPattern*>(o)->Kind; });
  resources("/XObject <<\r\n", images, "/Im",
            [](const TPDFObject* o) { return static_cast<const TPDFXObject*>(o)->ResourceNumber; });
  out.Append("/ProcSet [ /PDF ");
  if (fonts.Count() > 0) out.Append("/Text ");
  if (images.Count() > 0) out.Append("/ImageC");
  out.Append("]\r\n>>\r\n/Contents ");
  out.Append(int64_t(Contents->Number()));
  out.Append(" 0 R\r\n>>\r\n");
}

void TPDFContents::GetBody(TPdfSink& out) const {
  out.Append("<<\r\n/Length ");
  out.Append(length_);
  out.Append("\r\n/Filter [/FlateDecode]\r\n>>\r\nstream\r\n");
  out.CopyFromFile(maker_.spoolFd_, offset_, length_);
  out.Append("\n");
  out.Append("endstream\r\n");
}

void TPDFContents::WriteOperator(std::string_view text, char mark) {
  if (maker_.contents_ != this || maker_.operatorFd_ < 0) return;
  std::string& buffer = maker_.operatorBuffer_;
  if (LastOperator == 'l' && mark != 'S' && mark != 'h' && mark != 'l' && mark != 'q') buffer += "S\r";
  buffer.append(text);
  LastOperator = mark;
  if (buffer.size() >= kChunk) {
    if (!maker_.operatorError_)
      maker_.operatorError_ = WriteAll(maker_.operatorFd_, buffer.data(), buffer.size());
    buffer.clear();
  }
}

TPdfStatus TPDFContents::FinishOperators() {
  TPdfStatus status;
  TPDFMaker& m = maker_;
  if (ClipActive) {
    // An active clip gets its restore, so that the page's state balances.
    WriteOperator("Q\r", 'Q');
    ClipActive = 0;
  }
  if (LastOperator == 'l') WriteOperator("S\r", 'S');
  if (!m.operatorError_ && !m.operatorBuffer_.empty())
    m.operatorError_ = WriteAll(m.operatorFd_, m.operatorBuffer_.data(), m.operatorBuffer_.size());
  m.operatorBuffer_.clear();
  int err = m.operatorError_;
  offset_ = m.spoolSize_;
  length_ = 0;
  if (!err && ::lseek(m.operatorFd_, 0, SEEK_SET) < 0) err = errno;
  if (!err) {
    TDeflater deflater;
    auto toSpool = [&](const uint8_t* data, std::size_t n) {
      err = WriteAll(m.spoolFd_, data, n);
      length_ += int64_t(n);
      return err == 0;
    };
    uint8_t block[kChunk];
    bool ok = deflater.ok();
    while (ok) {
      const ssize_t r = ::read(m.operatorFd_, block, sizeof block);
      if (r < 0) {
        err = errno;
        break;
      }
      ok = deflater.Feed(block, std::size_t(r), r == 0, toSpool);
      if (r == 0) break;
    }
    if (!ok && !err) err = ENOMEM;
  }
  m.spoolSize_ += length_;
  if (!err && (::ftruncate(m.operatorFd_, 0) != 0 || ::lseek(m.operatorFd_, 0, SEEK_SET) < 0)) err = errno;
  m.operatorError_ = 0;
  if (err) status.error = m.IoError("page contents", err);
  return status;
}

void TPDFInfo::GetBody(TPdfSink& out) const {
  const std::tm now = maker_.Now();
  char date[32];
  std::snprintf(date, sizeof date, "%04d%02d%02d%02d%02d%02d", now.tm_year + 1900, now.tm_mon + 1,
                now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
  out.Append("<<\r\n/CreationDate (D:");
  out.Append(date);
  out.Append(")\r\n/Creator <" + PdfInfoText(maker_.Creator) + ">\r\n/Producer (Korvane1.80)\r\n/Author <" +
             PdfInfoText(maker_.Author) + ">\r\n/Title <" + PdfInfoText(maker_.Title) + ">\r\n/Subject <" +
             PdfInfoText(maker_.Subject) + ">\r\n>>\r\n");
}

TPDFFontDescriptor::TPDFFontDescriptor(TPDFMaker& maker, std::unique_ptr<TPDFFontDescriptorDef> def)
    : TPDFObject(maker), Def(std::move(def)) {}

void TPDFFontDescriptor::GetBody(TPdfSink& out) const {
  const TPDFFontDescriptorDef& d = *Def;
  out.Append("<<\r\n/Type /FontDescriptor\r\n/FontName /" + d.FontName + "\r\n/Flags " +
             std::to_string(d.Flags) + "\r\n/FontBBox [ " + std::to_string(d.FontBBox[0]) + " " +
             std::to_string(d.FontBBox[1]) + " " + std::to_string(d.FontBBox[2]) + " " +
             std::to_string(d.FontBBox[3]) + " ]\r\n/StemV " + std::to_string(d.StemV) + "\r\n/Ascent " +
             std::to_string(d.Ascent) + "\r\n/CapHeight " + std::to_string(d.CapHeight) + "\r\n/Descent " +
             std::to_string(d.Descent) + "\r\n/ItalicAngle " + std::to_string(d.ItalicAngle) + "\r\n>>\r\n");
}

void TPDFFont::SetFontDef(std::unique_ptr<TPDFFontDef> def) {
  FontDef = std::move(def);
  if (!FontDef) return;
  if (FontDef->DescriptorDef) Descriptor = maker_.Make<TPDFFontDescriptor>(std::move(FontDef->DescriptorDef));
  if (FontDef->DescendantDef) {
    Descendant = maker_.Make<TPDFFont>();
    Descendant->SetFontDef(std::move(FontDef->DescendantDef));
  }
}

void TPDFFont::GetBody(TPdfSink& out) const {
  out.Append("<<\r\n/Type /Font\r\n/Name /F");
  out.Append(int64_t(ResourceNumber));
  out.Append("\r\n");
  if (FontDef) out.Append(FontDef->GetFontDict());
  if (Descriptor) {
    out.Append("/FontDescriptor ");
    out.Append(int64_t(Descriptor->Number()));
    out.Append(" 0 R\r\n");
  }
  if (Descendant) {
    out.Append("/DescendantFonts [");
    out.Append(int64_t(Descendant->Number()));
    out.Append(" 0 R]\r\n");
  }
  out.Append(">>\r\n");
}

bool TPDFXObject::Load(const TPDFBitmap& b, uint32_t rasterOperation, uint8_t rasterCode) {
  RasterOperation = rasterOperation;
  RasterCode = rasterCode;
  Width = b.width;
  Height = b.height;
  int32_t rowLength = 0, paletteSize = 0;
  switch (b.bitsPerPixel) {
    case 1: BitsPerComponent = 1, rowLength = (b.width - 1) / 8 + 1, paletteSize = 2; break;
    case 4: BitsPerComponent = 4, rowLength = (b.width - 1) / 2 + 1, paletteSize = 16; break;
    case 8: BitsPerComponent = 8, rowLength = b.width, paletteSize = 256; break;
    default: BitsPerComponent = 8, rowLength = 3 * b.width; break;
  }
  if (paletteSize == 0) {
    ColorSpace = "/DeviceRGB";
  } else {
    ColorSpace = "[/Indexed /DeviceRGB " + std::to_string(paletteSize - 1) + " <";
    for (int32_t i = 0; i < paletteSize; ++i) {
      const uint32_t c = b.palette && i < b.paletteSize ? b.palette[i] : 0;
      AppendHexByte(ColorSpace, uint8_t(c));
      AppendHexByte(ColorSpace, uint8_t(c >> 8));
      AppendHexByte(ColorSpace, uint8_t(c >> 16));
      ColorSpace += ' ';
    }
    ColorSpace += ">]";
  }

  Data.clear();
  TDeflater deflater;
  auto toData = [&](const uint8_t* d, std::size_t n) {
    Data.insert(Data.end(), d, d + n);
    return true;
  };
  const bool convert = b.bitsPerPixel == 15 || b.bitsPerPixel == 16 || b.bitsPerPixel == 32;
  std::vector<uint8_t> rgb(convert ? std::size_t(rowLength) : 0);
  for (int32_t y = 0; y < b.height; ++y) {
    const uint8_t* row = b.rows + std::size_t(y) * std::size_t(b.stride);
    if (convert) {
      for (int32_t x = 0; x < b.width; ++x) {
        uint8_t* px = rgb.data() + 3 * std::size_t(x);
        if (b.bitsPerPixel == 32) {
          const uint8_t* s = row + 4 * std::size_t(x);
          px[0] = s[2], px[1] = s[1], px[2] = s[0];
        } else {
          const uint32_t v = uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
          const auto five = [](uint32_t c) { return uint8_t((c << 3) | (c >> 2)); };
          px[0] = five((v >> 10) & 31), px[1] = five((v >> 5) & 31), px[2] = five(v & 31);
        }
      }
      row = rgb.data();
    }
    if (!deflater.Feed(row, std::size_t(rowLength), false, toData)) return false;
  }
  return deflater.Feed(nullptr, 0, true, toData);
}

void TPDFXObject::GetBody(TPdfSink& out) const {
  out.Append("<<\r\n/Type /XObject\r\n/Subtype /Image\r\n/Width ");
  out.Append(int64_t(Width));
  out.Append("\r\n/Height ");
  out.Append(int64_t(Height));
  out.Append("\r\n/BitsPerComponent ");
  out.Append(int64_t(BitsPerComponent));
  out.Append("\r\n");
  if (BitsPerComponent == 1 && RasterOperation == 0xE20746) {
    out.Append("/ImageMask true\r\n");
  } else if (BitsPerComponent == 1 && RasterOperation == 0x8800C6) {
    const bool plain = RasterCode == 136 || RasterCode == 168 || RasterCode == 252;
    out.Append(plain ? "/ImageMask true\r\n" : "/ImageMask true\r\n/Decode [1 0]\r\n");
  } else {
    out.Append("/ColorSpace " + ColorSpace + "\r\n");
  }
  out.Append("/Length ");
  out.Append(int64_t(Data.size()));
  out.Append("\r\n/Filter [/FlateDecode]\r\n>>\r\nstream\r\n");
  out.Append(Data.data(), Data.size());
  out.Append("\nendstream\r\n");
}

void TPDFPattern::GetBody(TPdfSink& out) const {
  const std::string_view ops = Kind >= 1 && Kind <= 8 ? kPatternOperators[std::size_t(Kind)] : "";
  out.Append(
      "<<\r\n/Type /Pattern\r\n/PatternType 1\r\n/PaintType 2\r\n/TilingType 3\r\n/BBox [0 0 1.2 1.2]\r\n"
      "/XStep 1.2\r\n/YStep 1.2\r\n/Resources << /ProcSet [/PDF] >>\r\n/Length ");
  out.Append(int64_t(ops.size()));
  out.Append("\r\n>>\r\nstream\r\n");
  out.Append(ops);
  out.Append("\r\nendstream\r\n");
}

// ---- TPDFMaker ------------------------------------------------------------

TPDFMaker::TPDFMaker(std::string workFolder, TFontMetricsProvider& metrics, TClock clock)
    : workFolder_(std::move(workFolder)), metrics_(metrics), clock_(std::move(clock)) {}

TPDFMaker::~TPDFMaker() { Reset(); }

void TPDFMaker::Reset() {
  if (output_) output_->Abort();
  output_.reset();
  while (!owned_.empty()) owned_.pop_back();  // last made first
  objects_.Clear();
  fonts_.Clear();
  patterns_.Clear();
  images_.Clear();
  catalog_ = nullptr;
  info_ = nullptr;
  page_ = nullptr;
  contents_ = nullptr;
  open_ = false;
  pageCount_ = 0;
  if (operatorFd_ >= 0) ::close(operatorFd_);
  if (spoolFd_ >= 0) ::close(spoolFd_);
  operatorFd_ = spoolFd_ = -1;
  operatorBuffer_.clear();
  operatorError_ = 0;
  spoolSize_ = 0;
}

std::tm TPDFMaker::Now() const {
  if (clock_) return clock_();
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

std::string TPDFMaker::IoError(const std::string& what, int err) const {
  return what + ": " + ErrorText(err);
}

void TPDFMaker::SetPageHeight(int32_t height) {
  if (height > 0) pageHeight_ = height;
}

void TPDFMaker::SetPageWidth(int32_t width) {
  if (width > 0) pageWidth_ = width;
}

TPdfStatus TPDFMaker::OpenTemporaries() {
  TPdfStatus status;
  const std::string temp = workFolder_ + "/Temp";
  if (::mkdir(temp.c_str(), 0700) != 0 && errno != EEXIST) {
    status.error = IoError(temp, errno);
    return status;
  }
  int err = 0;
  operatorFd_ = OpenAnonymousFile(temp, err);
  if (operatorFd_ >= 0) spoolFd_ = OpenAnonymousFile(temp, err);
  if (err) status.error = IoError(temp, err);
  return status;
}

TPdfStatus TPDFMaker::BeginDoc(const std::string& outputPath) {
  TPdfStatus status;
  if (outputPath.empty()) {
    status.error = kPdfInvalidStream;
    return status;
  }
  Reset();  // a maker writes one document
  status = OpenTemporaries();
  if (!status.ok()) {
    Reset();
    return status;
  }
  output_ = std::make_unique<TReplacingFile>(outputPath);
  if (const int err = output_->Open(); err != 0) {
    Reset();
    status.error = outputPath + ": Can not create file ! (" + ErrorText(err) + ")";
    return status;
  }
  catalog_ = Make<TPDFCatalog>();
  patternOfKind_ = {};
  info_ = Make<TPDFInfo>();
  pageCount_ = 0;
  StartPage();
  open_ = true;
  contents_->LastOperator = ' ';
  return status;
}

TPdfStatus TPDFMaker::SetLayers(std::string_view layers) {
  TPdfStatus status;
  if (!open_) {
    status.error = kPdfNoDocument;
  } else if (!layers.empty()) {
    status.error = "Layers are not available in this build.";
  } else {
    layers_.clear();
  }
  return status;
}

TPDFContents* TPDFMaker::GetContents() { return open_ ? contents_ : nullptr; }

void TPDFMaker::StartPage() {
  page_ = Make<TPDFPage>(*catalog_->Pages, pageWidth_, pageHeight_);
  contents_ = page_->Contents;
  ++pageCount_;
}

TPdfStatus TPDFMaker::FinishPage() { return contents_->FinishOperators(); }

TPdfStatus TPDFMaker::NewPage() {
  if (!open_) return {kPdfNoDocument};
  TPdfStatus status = FinishPage();
  if (status.ok()) StartPage();
  return status;
}

TPdfStatus TPDFMaker::EndDoc() {
  if (!open_) return {kPdfNoDocument};
  TPdfStatus status = FinishPage();
  open_ = false;
  if (status.ok()) {
    TPdfSink out(output_->fd());
    out.Append("%PDF-1.3 \r\n");
    std::vector<int64_t> offsets(std::size_t(objects_.Count()));
    for (int32_t i = 0; i < objects_.Count(); ++i) {
      offsets[std::size_t(i)] = out.Position();
      objects_.Items(i)->WriteObjectText(out);
    }
    const int64_t xref = out.Position();
    out.Append("xref\r\n0 ");
    out.Append(int64_t(objects_.Count()) + 1);
    out.Append("\r\n0000000000 65535 f\r\n");
    char entry[32];
    for (const int64_t offset : offsets) {
      std::snprintf(entry, sizeof entry, "%010lld 00000 n\r\n", static_cast<long long>(offset));
      out.Append(entry);
    }
    out.Append("trailer\r\n<<\r\n/Size ");
    out.Append(int64_t(objects_.Count()) + 1);
    out.Append("\r\n/Root ");
    out.Append(int64_t(catalog_->Number()));
    out.Append(" 0 R\r\n/Info ");
    out.Append(int64_t(info_->Number()));
    out.Append(" 0 R\r\n>>\r\nstartxref\r\n");
    out.Append(xref);
    out.Append("\r\n%%EOF\r\n");
    int err = out.Flush() ? 0 : out.error();
    if (!err) err = output_->Commit();
    if (err) status.error = IoError(output_->target(), err);
  }
  if (!status.ok()) output_->Abort();
  contents_ = nullptr;
  page_ = nullptr;
  return status;
}

TPDFFont* TPDFMaker::FindOrCreateFont(uint8_t charset, std::string_view faceName, bool bold,
                                      TPdfStatus* status) {
  for (int32_t i = 0; i < fonts_.Count(); ++i) {
    auto* f = static_cast<TPDFFont*>(fonts_.Items(i));
    const TPDFFontDef& d = *f->FontDef;
    if (d.Charset == charset && d.FaceName == faceName && (d.Bold != 0) == bold) return f;
  }
  if (fonts_.Count() >= kPdfMaxFonts) {
    if (status) status->error = kPdfTooManyFonts;
    return nullptr;
  }
  TPDFFont* font = Make<TPDFFont>();
  font->ResourceNumber = fonts_.Add(font);
  font->SetFontDef(CreateFontDef(charset, faceName, bold, metrics_));
  return font;
}

TPDFPattern* TPDFMaker::GetPattern(int kind) {
  if (kind < 1 || kind > 8 || !open_) return nullptr;
  TPDFPattern*& pattern = patternOfKind_[std::size_t(kind)];
  if (!pattern) {
    pattern = Make<TPDFPattern>(kind);
    patterns_.Add(pattern);
  }
  return pattern;
}

int32_t TPDFMaker::AddImage(const TPDFBitmap& b, uint32_t rasterOperation, uint8_t rasterCode,
                            TPdfStatus* status) {
  auto fail = [&](std::string message) {
    if (status) status->error = std::move(message);
    return -1;
  };
  if (!open_) return fail(kPdfNoDocument);
  int64_t rowBytes = 0;
  switch (b.bitsPerPixel) {
    case 1: rowBytes = (int64_t(b.width) + 7) / 8; break;
    case 4: rowBytes = (int64_t(b.width) + 1) / 2; break;
    case 8: rowBytes = b.width; break;
    case 15:
    case 16: rowBytes = 2 * int64_t(b.width); break;
    case 24: rowBytes = 3 * int64_t(b.width); break;
    case 32: rowBytes = 4 * int64_t(b.width); break;
    default:
      return fail("Images of " + std::to_string(b.bitsPerPixel) + " bits per pixel are not supported.");
  }
  if (b.width <= 0 || b.height <= 0 || !b.rows || b.stride < rowBytes)
    return fail("The image is empty or malformed.");
  TPDFXObject* image = Make<TPDFXObject>();
  if (!image->Load(b, rasterOperation, rasterCode)) return fail("Out of memory while compressing an image.");
  image->ResourceNumber = images_.Add(image);
  return image->ResourceNumber;
}

// ---- information texts ----------------------------------------------------

std::string PdfInfoText(std::string_view text) {
  std::string converted;
  const std::string_view s =
      !IsUtf8Text(text) && ConvertTextEncoding("CP932", "UTF-8", text, converted) ? converted : text;
  std::string out = "FEFF001B6A61001B";
  auto unit = [&](uint32_t u) {
    AppendHexByte(out, uint8_t(u >> 8));
    AppendHexByte(out, uint8_t(u));
  };
  for (std::size_t i = 0; i < s.size();) {
    const auto c = uint8_t(s[i]);
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    uint32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
    bool valid = n >= 0 && i + std::size_t(n) < s.size() + (n == 0 ? 1 : 0);
    for (int k = 1; valid && k <= n; ++k) {
      const auto t = uint8_t(s[i + std::size_t(k)]);
      valid = (t & 0xC0) == 0x80;
      cp = (cp << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and values above U+10FFFF are not text.
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (valid && (cp < kMin[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) valid = false;
    if (!valid) {
      unit(0xFFFD);
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
    i += std::size_t(n) + 1;
  }
  return out;
}

}  // namespace kv
