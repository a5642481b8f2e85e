// The PDF document writer: the object model of one PDF 1.3 document
// (catalog, page tree, pages with their content streams, fonts with their
// descriptors, image XObjects, hatch patterns and the information
// dictionary), numbered in creation order and written with its
// cross-reference table and trailer in one pass at the end.
//
// Numbering: BeginDoc makes 1 the catalog, 2 the page tree, 3 the
// information dictionary, 4 the first page and 5 its content stream; later
// objects take the next numbers as they are made (a font when a text first
// needs it, with its descendant and descriptor right after it; a pattern on
// the first use of its kind; an image when it is added; two numbers for
// every further page). Object n is the n-th object of the file.
//
// A page's operators go to an operator file, a unique temporary file of
// the maker in the work folder's "Temp" (removed from the folder as soon as
// it is open, so nothing is left whatever happens); when the page ends they
// are deflated into a spool file of the same kind, and EndDoc copies the
// spooled streams into the document. Memory stays flat in the size of a
// page. The document goes to a temporary name beside the output and
// replaces it only when complete.
//
// Failures are results carrying the message the caller reports through
// ReportError; no exception leaves the writer.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exporters/pdf/pdf_fonts.h"
#include "text/font_metrics.h"

namespace kv {

class TPDFMaker;
class TPDFPage;
class TPDFContents;
class TReplacingFile;

// The outcome of a writer operation: an empty error when it succeeded.
struct TPdfStatus {
  std::string error;
  bool ok() const { return error.empty(); }
};

// Messages of misuse and limits.
inline constexpr const char* kPdfInvalidStream = "Invarid Stream";
inline constexpr const char* kPdfNoDocument = "BeginDocが呼び出されていません";
inline constexpr const char* kPdfTooManyFonts = "There are too many kinds of FONT!";
inline constexpr const char* kPdfInvalidIndex = "Internel Error Invalid Index %d";
inline constexpr const char* kPdfInvalidXObject = "無効なXObjectID";
inline constexpr int kPdfMaxFonts = 32;

// Where object texts go: a memory text, or a file descriptor written through
// a buffer. A failed write is sticky: later writes do nothing and error()
// keeps the errno of the first failure.
class TPdfSink {
 public:
  explicit TPdfSink(std::string& text) : text_(&text) {}
  explicit TPdfSink(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }
  TPdfSink(const TPdfSink&) = delete;
  TPdfSink& operator=(const TPdfSink&) = delete;

  void Append(std::string_view s);
  void Append(int64_t n);
  void Append(const uint8_t* data, std::size_t n) {
    Append(std::string_view(reinterpret_cast<const char*>(data), n));
  }
  // Copies length bytes of a file from offset.
  void CopyFromFile(int fd, int64_t offset, int64_t length);
  // Bytes written so far.
  int64_t Position() const { return position_; }
  // Writes the buffer out; false when a write failed.
  bool Flush();
  int error() const { return error_; }

 private:
  static constexpr std::size_t kBufferSize = 1 << 16;
  std::string* text_ = nullptr;
  int fd_ = -1;
  std::string buffer_;
  int64_t position_ = 0;
  int error_ = 0;
};

// Every numbered object of a document.
class TPDFObject {
 public:
  // Takes the next object number by entering the maker's object list.
  explicit TPDFObject(TPDFMaker& maker);
  virtual ~TPDFObject() = default;
  TPDFObject(const TPDFObject&) = delete;
  TPDFObject& operator=(const TPDFObject&) = delete;

  // The text between the object header and "endobj".
  virtual void GetBody(TPdfSink& out) const;
  // Number, " 0 obj", CR LF, the body, "endobj", CR LF.
  void WriteObjectText(TPdfSink& out) const;
  std::string GetObjectText() const;
  int32_t Number() const { return number_; }

 protected:
  TPDFMaker& maker_;

 private:
  int32_t number_ = 0;
};

// A list of objects in the order they were added (not owning).
class TPDFObjectList {
 public:
  // Appends a non-null object and returns its position from 0; null gives
  // -1 and adds nothing.
  int32_t Add(TPDFObject* object);
  // The object at a position; null with kPdfInvalidIndex in status when the
  // position is outside the list.
  TPDFObject* Items(int32_t position, TPdfStatus* status = nullptr) const;
  int32_t Count() const { return int32_t(items_.size()); }
  void Clear() { items_.clear(); }
  // "[", then "n 0 R " per object, then "]".
  std::string GetReferenceArray() const;

 private:
  std::vector<TPDFObject*> items_;
};

class TPDFPages final : public TPDFObject {
 public:
  using TPDFObject::TPDFObject;
  void GetBody(TPdfSink& out) const override;
  TPDFObjectList Kids;
};

class TPDFCatalog final : public TPDFObject {
 public:
  explicit TPDFCatalog(TPDFMaker& maker);  // makes the page tree
  void GetBody(TPdfSink& out) const override;
  TPDFPages* Pages = nullptr;
};

class TPDFInfo final : public TPDFObject {
 public:
  using TPDFObject::TPDFObject;
  void GetBody(TPdfSink& out) const override;
};

// The content stream of one page. Operators are appended to the maker's
// operator file while the page is current; FinishOperators deflates them.
class TPDFContents final : public TPDFObject {
 public:
  using TPDFObject::TPDFObject;
  void GetBody(TPdfSink& out) const override;

  // Writes one operator text with its mark. When the last mark was a line
  // segment ("l") and the new mark is none of "S", "h", "l" and "q", "S\r"
  // goes first, so that an open line path is stroked. A failed write is
  // kept and reported when the page ends.
  void WriteOperator(std::string_view text, char mark);
  // The mark of the last operator written; 0 when none (the renderer sets a
  // blank to keep a path it will fill from being stroked).
  char LastOperator = 0;

  // ---- operations (exporters/pdf/pdf_contents.cpp) ------------------------
  // Coordinates and sizes are points, origin at the lower left corner.
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  void ClosePath();
  void Stroke();
  void FillStroke();    // nonzero winding
  void EoFillStroke();  // even-odd
  void SetLineWidth(double width);
  void SetLineJoin(uint8_t style);
  void SetLineCap(uint8_t style);
  void SetOverprint(bool on);
  // Colour values with red in the low byte; RGB or CMYK by the maker's flag.
  void SetStrokeColor(uint32_t color);
  void SetFillColor(uint32_t color);
  // Kinds 1 to 8 paint with the hatch pattern in the colour; any other kind
  // (the renderer's 100) paints with the plain fill colour, there being no
  // pattern of that kind.
  void SetPatternFill(int kind, uint32_t color);
  // A clip rectangle: the first of a page saves the graphics state.
  void ClipRect(bool clip, double x1, double y1, double x2, double y2);
  // Restores the state saved by ClipRect; nothing without an active clip.
  void ResetClip();
  void FillRect(bool clip, double x1, double y1, double x2, double y2);
  // Paints image n of AddImage into the rectangle; kPdfInvalidXObject for a
  // number not returned by AddImage (nothing is written).
  TPdfStatus DrawImage(int32_t n, double x, double y, double width, double height);
  void SetTextAngle(double degrees) { TextAngle = degrees; }
  void SetTextSlant(double degrees) { TextSlant = degrees; }
  void SetTextMirror(bool mirrored) { TextMirror = mirrored ? 1 : 0; }
  // Shows the text at (x, y) with the text state: lines cut at CR (CR LF is
  // one break), each line a literal string, or hexadecimal when it holds a
  // lead byte of FontCharset. kPdfTooManyFonts when a 33rd font is asked.
  TPdfStatus TextOut(std::string_view text, double x, double y);
  // The width of the text in points with the text state; creates the font.
  double TextWidth(std::string_view text, TPdfStatus* status = nullptr);

  // The text state, set by the caller before TextOut and TextWidth.
  uint8_t FontCharset = 0;  // 0 ANSI, 128 Shift-JIS, 129 Hangul, 134 GB2312, 136 Big5
  std::string FontName;     // a leading "@" asks for vertical writing
  uint8_t FontBold = 0;
  float FontSize = 10.0f;  // points
  uint32_t TextColor = 0;
  float CharSpacing = 0;  // points
  uint16_t HorzScale = 100;
  float TextAngle = 0, TextSlant = 0;  // degrees
  uint8_t TextMirror = 0;
  // A clip rectangle has saved the graphics state.
  uint8_t ClipActive = 0;

  // The page's end: strokes an open line path, restores an active clip and
  // deflates the operators into the spool. Called by the maker.
  TPdfStatus FinishOperators();
  int64_t DeflatedLength() const { return length_; }

 private:
  int64_t offset_ = 0, length_ = 0;  // of the deflated data in the spool
};

class TPDFPage final : public TPDFObject {
 public:
  TPDFPage(TPDFMaker& maker, TPDFPages& parent, int32_t width, int32_t height);  // makes the content stream
  void GetBody(TPdfSink& out) const override;
  TPDFContents* Contents = nullptr;
  TPDFPages& Parent;
  int32_t Width, Height;
};

class TPDFFontDescriptor final : public TPDFObject {
 public:
  TPDFFontDescriptor(TPDFMaker& maker, std::unique_ptr<TPDFFontDescriptorDef> def);
  void GetBody(TPdfSink& out) const override;
  std::unique_ptr<TPDFFontDescriptorDef> Def;
};

class TPDFFont final : public TPDFObject {
 public:
  using TPDFObject::TPDFObject;
  void GetBody(TPdfSink& out) const override;
  // Takes the definition; makes the descriptor object for its descriptor
  // definition and a descendant font for its descendant definition.
  void SetFontDef(std::unique_ptr<TPDFFontDef> def);
  // The width of a character code; a composite font answers with its
  // descendant's widths.
  int32_t CharWidth(uint8_t code) const {
    return Descendant ? Descendant->CharWidth(code) : FontDef ? FontDef->CharWidth(code) : 0;
  }

  std::unique_ptr<TPDFFontDef> FontDef;
  TPDFFontDescriptor* Descriptor = nullptr;
  TPDFFont* Descendant = nullptr;
  int32_t ResourceNumber = 0;
};

// A bitmap handed to AddImage: rows top row first, each `stride` bytes.
// 1, 4 and 8 bits per pixel index the palette (colour values with red in
// the low byte); 24-bit rows hold red, green, blue; 15- and 16-bit pixels
// are little-endian 5-5-5 words and 32-bit pixels blue, green, red, unused
// (they are converted to 24 bits).
struct TPDFBitmap {
  int32_t width = 0, height = 0;
  int32_t bitsPerPixel = 24;
  const uint32_t* palette = nullptr;
  int32_t paletteSize = 0;
  const uint8_t* rows = nullptr;
  int32_t stride = 0;
};

class TPDFXObject final : public TPDFObject {
 public:
  using TPDFObject::TPDFObject;
  void GetBody(TPdfSink& out) const override;
  // Loads the bitmap: rows without padding, deflated. False when the
  // bitmap is malformed or zlib fails.
  bool Load(const TPDFBitmap& bitmap, uint32_t rasterOperation, uint8_t rasterCode);

  int32_t ResourceNumber = 0;
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Data;  // deflated
  std::string ColorSpace;
  int32_t BitsPerComponent = 8;
  uint32_t RasterOperation = 0;
  uint8_t RasterCode = 0;
};

// An uncoloured tiling pattern of hatch kind 1 to 8 on a 1.2 x 1.2 cell.
class TPDFPattern final : public TPDFObject {
 public:
  TPDFPattern(TPDFMaker& maker, int kind) : TPDFObject(maker), Kind(kind) {}
  void GetBody(TPdfSink& out) const override;
  int Kind;
};

class TPDFMaker {
 public:
  // The local date and time written as the creation date.
  using TClock = std::function<std::tm()>;

  // workFolder: the operator and spool files go to its "Temp" folder.
  // metrics measures the fonts texts use; clock defaults to the local time.
  TPDFMaker(std::string workFolder, TFontMetricsProvider& metrics, TClock clock = {});
  ~TPDFMaker();
  TPDFMaker(const TPDFMaker&) = delete;
  TPDFMaker& operator=(const TPDFMaker&) = delete;

  // Colours as CMYK operators rather than RGB.
  bool CMYK = false;
  // Information texts (UTF-8); the renderer sets Title to the drawing's
  // file name.
  std::string Author, Title, Creator, Subject;

  // Size of the pages made from now on, in points; values that are not
  // positive are ignored.
  void SetPageHeight(int32_t height);
  void SetPageWidth(int32_t width);
  int32_t PageWidth() const { return pageWidth_; }
  int32_t PageHeight() const { return pageHeight_; }

  // Starts the document that EndDoc writes to outputPath.
  TPdfStatus BeginDoc(const std::string& outputPath);
  // Layers are not written: only the empty string is taken.
  TPdfStatus SetLayers(std::string_view layers);
  // The current page's content stream; null (kPdfNoDocument) when no
  // document is open.
  TPDFContents* GetContents();
  // Adds a bitmap as an image XObject: its resource number from 0, or -1
  // with the reason in status.
  int32_t AddImage(const TPDFBitmap& bitmap, uint32_t rasterOperation, uint8_t rasterCode,
                   TPdfStatus* status = nullptr);
  // Ends the current page and starts the next with the current size.
  TPdfStatus NewPage();
  // Ends the last page and writes the file.
  TPdfStatus EndDoc();

  // The font of a key (charset, face name compared case-sensitively, bold),
  // made on first use; null with kPdfTooManyFonts when 32 fonts exist.
  TPDFFont* FindOrCreateFont(uint8_t charset, std::string_view faceName, bool bold,
                             TPdfStatus* status = nullptr);
  // The pattern of hatch kind 1 to 8, made on first use; null otherwise.
  TPDFPattern* GetPattern(int kind);
  int32_t ImageCount() const { return images_.Count(); }
  int32_t PageCount() const { return pageCount_; }
  bool DocumentOpen() const { return open_; }

  const TPDFObjectList& Objects() const { return objects_; }
  const TPDFObjectList& Fonts() const { return fonts_; }
  const TPDFObjectList& Patterns() const { return patterns_; }
  const TPDFObjectList& Images() const { return images_; }
  const TPDFCatalog* Catalog() const { return catalog_; }
  const TPDFInfo* Info() const { return info_; }
  std::tm Now() const;

 private:
  friend class TPDFObject;
  friend class TPDFContents;
  friend class TPDFPage;
  friend class TPDFFont;
  friend class TPDFCatalog;

  template <class T, class... Args>
  T* Make(Args&&... args) {
    auto object = std::make_unique<T>(*this, std::forward<Args>(args)...);
    T* raw = object.get();
    owned_.push_back(std::move(object));
    return raw;
  }
  int32_t Register(TPDFObject* object) { return objects_.Add(object) + 1; }
  void StartPage();
  TPdfStatus FinishPage();
  TPdfStatus OpenTemporaries();
  void Reset();
  std::string IoError(const std::string& what, int err) const;

  std::string workFolder_;
  TFontMetricsProvider& metrics_;
  TClock clock_;
  std::unique_ptr<TReplacingFile> output_;
  TPDFCatalog* catalog_ = nullptr;
  TPDFObjectList objects_, fonts_, patterns_, images_;
  std::vector<std::unique_ptr<TPDFObject>> owned_;
  TPDFContents* contents_ = nullptr;
  TPDFPage* page_ = nullptr;
  TPDFInfo* info_ = nullptr;
  std::array<TPDFPattern*, 9> patternOfKind_{};  // made on first use
  bool open_ = false;
  int32_t pageCount_ = 0;
  int32_t pageWidth_ = 596, pageHeight_ = 842;
  std::string layers_;

  // The operator file of the current page and the spool of deflated page
  // streams; both unlinked as soon as they are open.
  int operatorFd_ = -1, spoolFd_ = -1;
  std::string operatorBuffer_;
  int operatorError_ = 0;
  int64_t spoolSize_ = 0;
};

// Numbers of the content stream: rounded to hundredths (N2) or thousandths
// (N3), halves away from zero, in the shortest form with a "." ("0.13",
// "-1", "0" also for a value that rounds to minus zero).
std::string PdfNumber2(double v);
std::string PdfNumber3(double v);
// The byte at position i of a text is a lead byte of a double-byte
// character in the character set (walked from the start of the text).
bool PdfIsLeadByte(uint8_t charset, uint8_t byte);

// The information text of a string: "FEFF001B6A61001B", then each UTF-16
// code unit as four uppercase hexadecimal digits (surrogate pairs above
// U+FFFF). Texts are UTF-8; one that is not (a file name in code page 932
// bytes) is read as code page 932, and bytes that neither reading takes
// count as U+FFFD.
std::string PdfInfoText(std::string_view text);

}  // namespace kv
