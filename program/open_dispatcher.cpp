#include "program/open_dispatcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "hpgl/commands.h"
#include "hpgl/interpret.h"
#include "hpgl/rtl/raster_images.h"
#include "platform/file_util.h"
#include "platform/image_files.h"
#include "program/display_units.h"
#include "program/file_names.h"
#include "program/input_extensions.h"

namespace kv {

// ---- extension lists ------------------------------------------------------------

namespace {

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return r;
}

}  // namespace

std::string NextListItem(std::size_t& pos, std::string_view list) {
  if (pos >= list.size()) {
    pos = list.size();
    return {};
  }
  const std::size_t end = list.find(';', pos);
  std::string item(list.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
  pos = end == std::string_view::npos ? list.size() : end + 1;
  return item;
}

std::size_t ListPositionOf(std::string_view ext, std::string_view list) {
  std::size_t pos = 0;
  while (pos < list.size()) {
    const std::size_t start = pos;
    if (NextListItem(pos, list) == ext) return start + 1;
  }
  return 0;
}

bool ExtensionInList(std::string_view ext, std::string_view list) {
  const std::string l = Lower(list);
  const bool hasEmptyEntry =
      l.empty() || l.front() == ';' || l.back() == ';' || l.find(";;") != std::string::npos;
  if (!hasEmptyEntry) return ListPositionOf(ext, l) > 0;
  return ext.empty() || ListPositionOf(ext, l) > 0;
}

TInputFileType FileTypeOfExtension(const TSettings& s, std::string_view path) {
  const std::string e = LowerExtensionOf(path);
  for (int i = 0; i < kExtensionListCount; ++i) {
    if (kExtensionRows[i].offWhenEmpty && s.ExtensionLists[std::size_t(i)].empty()) continue;
    if (ExtensionInList(e, s.ExtensionLists[std::size_t(i)])) return TInputFileType(i + 1);
  }
  return e == "cmt" ? ftCommentFile : ftNotRegistered;
}

// ---- raster image files ------------------------------------------------------------

int CheckImageFile(const std::string& path, std::string* reason) {
  TImageFileInfo info;
  if (!ReadImageFileInfo(path, info, reason)) return 0;
  switch (info.kind) {
    case ikEmf:
    case ikDxf:
    case ikSvg: return 2;
    case ikWmf: return 0;
    default: return 1;
  }
}

namespace {

int32_t PlotterUnitsOf(int32_t dots, int32_t dpi) {
  const double v = std::nearbyint(double(dots) / (dpi == 0 ? 400 : dpi) * 1016.0);
  return int32_t(std::clamp(v, 0.0, 2147483647.0));
}

const char* ColourCountText(int32_t bits) {
  switch (bits) {
    case 1: return "1:2 colors";
    case 4: return "4:16 colors";
    case 8: return "8:256 colors";
    case 16: return "16:65536 colors";
    case 24: return "24:16 million colors";
    case 32: return "32:16 million colors";
    default: return "";
  }
}

void FlipRows(TImagePage& p) {
  if (p.height < 2) return;
  const std::size_t stride = p.bits.size() / std::size_t(p.height);
  uint8_t* a = p.bits.data();
  uint8_t* b = a + stride * std::size_t(p.height - 1);
  for (; a < b; a += stride, b -= stride) std::swap_ranges(a, a + stride, b);
}

std::string ImageInformationText(const TImageFileInfo& info, uint8_t unit) {
  const int32_t xd = info.xDpi < 1 ? 400 : info.xDpi, yd = info.yDpi < 1 ? 400 : info.yDpi;
  const std::string name = LengthUnits[unit < kLengthUnitCount ? unit : 0].name;
  std::string t;
  t += "<<Image file information>>\r\n";
  t += "  Bit count:Color count = " + std::string(ColourCountText(info.bitsPerPixel)) + "\r\n";
  t += "  X resolution = " + std::to_string(info.xDpi) + "dpi\r\n";
  t += "  Y resolution = " + std::to_string(info.yDpi) + "dpi\r\n";
  t += "  Width  = " + std::to_string(info.width) + "dot\r\n";
  t += "  Height = " + std::to_string(info.height) + "dot\r\n";
  t += "  Width  = " + FormatLength(unit, 2, double(info.width) / xd * 25.4) + name + "\r\n";
  t += "  Height = " + FormatLength(unit, 2, double(info.height) / yd * 25.4) + name + "\r\n";
  t += "  File type = " + std::string(ImageKindText(info.kind)) + "\r\n";
  t += "  Max page = " + std::to_string(info.pages) + "\r\n";
  return t;
}

// Refused pages of an image file, told once for each run of pages that
// were refused for the same reason: a file of hundreds of frames past the
// budget gives one line, not hundreds.
struct TRefusedPages {
  std::string file;
  std::string reason;
  int32_t first = 0, last = 0;

  void Add(std::string& out, int32_t page, std::string why) {
    if (first > 0 && page == last + 1 && why == reason) {
      last = page;
      return;
    }
    Flush(out);
    reason = std::move(why);
    first = last = page;
  }
  void Flush(std::string& out) {
    if (first == 0) return;
    if (first == last)
      out += "\r\nPage " + std::to_string(first) + " of " + file +
             " is not loaded: " + (reason.rfind("its ", 0) == 0 ? reason : "it " + reason) + ".";
    else
      out += "\r\nPages " + std::to_string(first) + " to " + std::to_string(last) + " of " + file +
             " are not loaded: " +
             (reason.rfind("its ", 0) == 0 ? "their " + reason.substr(4) : "each " + reason) + ".";
    first = last = 0;
  }
};

}  // namespace

bool LoadImageFile(TDrawing& d, const std::string& path, std::string* info, uint8_t lengthUnitIndex,
                   std::string* refusals) {
  if (info) info->clear();
  TImageFileInfo fileInfo;
  if (!ReadImageFileInfo(path, fileInfo)) return false;
  int32_t loaded = 0;
  TRefusedPages refused;
  refused.file = FileNameOfPath(path);
  LoadImageFilePages(
      path,
      [&](int32_t index, TImagePage* page) {
        if (index > 0) StartNewPage(d);
        // A page that could not be decoded, or was refused for its size,
        // counts as an error (reported with "HPGL Data Error Count=").
        if (!page || page->bits.empty()) {
          d.HpglErrorCount += 1;
          return;
        }
        // A two-colour image keeps black first (0 bits draw black), as every
        // raster node does, so that AND drawing keeps the paper.
        if (page->bitsPerPixel == 1 && page->palette.size() == 2 && (page->palette[1] & 0xFFFFFF) == 0 &&
            (page->palette[0] & 0xFFFFFF) != 0) {
          std::swap(page->palette[0], page->palette[1]);
          for (uint8_t& b : page->bits) b = uint8_t(~b);
        }
        // The node's rectangle runs from `bottom` (the upper edge, y = h) to
        // `top` (y = 0), and a node's DIB has its first row at `bottom`: the
        // image's top row comes first in memory.
        FlipRows(*page);
        ++loaded;
        TRasterImage node;
        const int32_t w = PlotterUnitsOf(page->width, page->xDpi);
        const int32_t h = PlotterUnitsOf(page->height, page->yDpi);
        TDibHeader& hd = node.header.h;
        hd.biWidth = page->width;
        hd.biHeight = page->height;
        hd.biBitCount = uint16_t(page->bitsPerPixel);
        hd.biSizeImage = uint32_t(page->bits.size());
        hd.biXPelsPerMeter = int32_t(std::lround((page->xDpi == 0 ? 400 : page->xDpi) / 0.0254));
        hd.biYPelsPerMeter = int32_t(std::lround((page->yDpi == 0 ? 400 : page->yDpi) / 0.0254));
        hd.biClrUsed = uint32_t(page->palette.size());
        node.header.colors = std::move(page->palette);
        node.bits = std::move(page->bits);
        node.rop = kRopSrcCopy;
        node.rtlRop = 204;
        node.bitsPerPixel = int16_t(page->bitsPerPixel);
        node.left = 0;
        node.bottom = h;
        node.right = w;
        node.top = 0;
        node.xExtent = w;
        node.yExtent = -h;
        node.page = int16_t(std::min<int32_t>(d.dl.PageCount, 32767));
        const uint32_t handle = d.rasters.Add(std::move(node));
        ExtendDrawingExtents(d, 0, h);
        ExtendDrawingExtents(d, w, 0);
        d.dl.EmitOpcode(opRasterImage);
        d.dl.EmitInt32(int32_t(handle));
      },
      d.rasters.Budget(),
      [&](int32_t index, const TImagePage& page) {
        if (!refusals) return;
        if (page.made && !page.damage.empty()) {
          refused.Flush(*refusals);
          *refusals += "\r\nPage " + std::to_string(index + 1) + " of " + FileNameOfPath(path) +
                       " is damaged: " + page.damage + "; what could be read is drawn.";
          return;
        }
        refused.Add(*refusals, index + 1, ImageRefusalText(page, d.rasters.Budget()));
      });
  if (refusals) refused.Flush(*refusals);
  if (info) *info = ImageInformationText(fileInfo, lengthUnitIndex);
  d.dl.EmitOpcode(opEnd);
  return loaded > 0;
}

// ---- the PDF cache ----------------------------------------------------------------

bool SetFileDateOf(const std::string& path, int64_t unixSeconds) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const struct timespec times[2] = {{time_t(unixSeconds), 0}, {time_t(unixSeconds), 0}};
  const bool ok = futimens(fd, times) == 0;
  ::close(fd);
  return ok;
}

int GetCachedPdfHpgl(const TImporterTable& importers, const TSettings& s, const std::string& pdf,
                     std::string& hgl, std::string& info, std::string_view workFolder, std::string* message) {
  const std::string folder = FolderOfPath(pdf).empty() ? "ConvHPGL" : FolderOfPath(pdf) + "/ConvHPGL";
  hgl = folder + "/" + ReplaceFileExtension(FileNameOfPath(pdf), ".hgl");
  struct stat source;
  const bool haveAge = ::stat(pdf.c_str(), &source) == 0;
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // An entry is the PDF's only when it is a file of its own (no link)
    // stamped with the PDF's time to the nanosecond.
    struct stat entry;
    if (haveAge && ::lstat(hgl.c_str(), &entry) == 0 && S_ISREG(entry.st_mode) &&
        entry.st_mtim.tv_sec == source.st_mtim.tv_sec && entry.st_mtim.tv_nsec == source.st_mtim.tv_nsec) {
      TRunFiles::NoteRead(hgl);
      return 0;
    }
  } else if (::mkdir(folder.c_str(), 0777) != 0) {
    if (message) *message = folder + " (" + ErrorText(errno) + ")";
    return 106;
  }
  const TImportProc convert = importers[ftPdf];
  if (!convert) return 1;
  // The entry is replaced only whole, never through a link at its name: the
  // importer writes a file without a name, which gets the PDF's time and
  // is renamed into place.
  TReplacingFile file(hgl);
  if (const int e = file.Open(); e != 0) {
    if (message) *message = hgl + " (" + ErrorText(e) + ")";
    return 106;
  }
  TImportResult r;
  r.hpglPath = file.temporaryPath();
  int code = convert({pdf, s, workFolder}, r);
  info = std::move(r.info);
  if (message) *message = std::move(r.message);
  if (code == 0 && r.hpglPath != file.temporaryPath()) code = ENOENT;  // written elsewhere
  if (code != 0) return code;
  if (haveAge) {
    const struct timespec times[2] = {source.st_mtim, source.st_mtim};
    ::futimens(file.fd(), times);
  }
  if (const int e = file.Commit(); e != 0) {
    if (message) *message = hgl + " (" + ErrorText(e) + ")";
    return e;
  }
  return 0;
}

void ResetTextCorrection(TSettings& s) { s.TextCorrectionRates.fill(100); }

}  // namespace kv
