#include "program/open_dispatcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "hpgl/commands.h"
#include "hpgl/interpret.h"
#include "hpgl/rtl/raster_images.h"
#include "platform/file_util.h"
#include "platform/image_files.h"
#include "platform/process.h"
#include "program/display_units.h"
#include "program/error_report.h"
#include "program/file_names.h"
#include "program/program_context.h"
#include "program/work_folder.h"

namespace kv {

namespace fs = std::filesystem;

// ---- extension lists ------------------------------------------------------------

namespace {

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return r;
}

// The extension of the path's file name without its dot ("" when none).
std::string_view ExtensionOfPath(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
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
  const std::string e = Lower(ExtensionOfPath(path));
  for (int i = 0; i < 9; ++i) {
    if (i == ftDwg - 1 && s.ExtensionLists[std::size_t(i)].empty()) continue;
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

std::string FileNameOf(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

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

}  // namespace

bool LoadImageFile(TDrawing& d, const std::string& path, std::string* info, uint8_t lengthUnitIndex,
                   std::string* refusals) {
  if (info) info->clear();
  TImageFileInfo fileInfo;
  if (!ReadImageFileInfo(path, fileInfo)) return false;
  int32_t loaded = 0;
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
        const std::string which = "\r\nPage " + std::to_string(index + 1) + " of " + FileNameOf(path);
        if (!page.damage.empty()) {
          *refusals += which + " is damaged: " + page.damage + "; what could be read is drawn.";
          return;
        }
        *refusals += which + " is not loaded: it " + ImageRefusalText(page, d.rasters.Budget()) + ".";
      });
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

namespace {

bool FileAge(const std::string& path, int64_t& seconds) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  seconds = int64_t(st.st_mtime);
  return true;
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The message of a type whose importer is not installed.
constexpr const char* kNoImporter = "\r\nNo reader for this file type is available yet.";

}  // namespace

int GetCachedPdfHpgl(const TImporterTable& importers, const TSettings& s, const std::string& pdf,
                     std::string& hgl, std::string& info, std::string_view workFolder, std::string* message) {
  const std::string folder = FolderOfPath(pdf).empty() ? "ConvHPGL" : FolderOfPath(pdf) + "/ConvHPGL";
  hgl = folder + "/" + ReplaceFileExtension(FileNameOf(pdf), ".hgl");
  int64_t pdfAge = 0;
  const bool haveAge = FileAge(pdf, pdfAge);
  struct stat st;
  if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    int64_t hglAge = 0;
    if (haveAge && FileAge(hgl, hglAge) && hglAge == pdfAge) return 0;
  } else if (::mkdir(folder.c_str(), 0777) != 0) {
    if (message) *message = folder + " (" + ErrorText(errno) + ")";
    return 106;
  }
  const TImportProc convert = importers[ftPdf];
  if (!convert) return 1;
  TImportResult r;
  r.hpglPath = hgl;
  const int code = convert({pdf, s, workFolder}, r);
  info = std::move(r.info);
  if (message) *message = std::move(r.message);
  if (code == 0 && haveAge) SetFileDateOf(hgl, pdfAge);
  return code;
}

void ResetTextCorrection(TSettings& s) { s.TextCorrectionRates.fill(100); }

// ---- opening ----------------------------------------------------------------------

namespace {

// Runs the outside converter on the DWG into a fresh folder of our own, so
// that no DXF of an earlier or a parallel run is ever taken for its output.
// Returns the DXF's path ("" when the converter left none) and the folder
// to remove afterwards.
std::string ConvertDwgToDxf(const TSettings& s, const std::string& workFolder, const std::string& dwg,
                            std::string& folder) {
  std::string pattern = TemporaryFolder(workFolder) + "/dwg-XXXXXX";
  if (!::mkdtemp(pattern.data())) return {};
  folder = pattern;
  const std::string name = FileNameOf(dwg);
  const std::string dxf = folder + "/" + ReplaceFileExtension(name, ".dxf");
  std::string dwgFolder = FolderOfPath(dwg);
  if (dwgFolder.empty()) dwgFolder.push_back('.');
  RunProgramHiddenAndWait({s.DwgConverterPath, FileArgument(dwgFolder), FileArgument(folder), "ACAD2000",
                           "DXF", "0", "1", FileArgument(name)});
  return IsFile(dxf) ? dxf : std::string();
}

void RemoveFile(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

// Narrows or widens extents by n on every side.
TExtents Grown(const TExtents& e, int32_t n) { return {e.xmin - n, e.ymin - n, e.xmax + n, e.ymax + n}; }

void SetPageSlotExtents(TDrawing& d, uint32_t table, int slot, const TExtents& e) {
  TPageTable& t = d.dl.pageTables[table];
  t[slot + 40] = e.xmin;
  t[slot + 60] = e.ymin;
  t[slot + 80] = e.xmax;
  t[slot + 100] = e.ymax;
}

// The pages of the drawing become comment layers 1..20; the display list
// keeps empty pages with the union of the page extents. Returns the name
// under which the comments are saved.
std::string ConvertPagesToComments(TProgramContext& program, TDrawing& d, bool multiPage, int type) {
  TDisplayList& dl = d.dl;
  TCommentLayerCalls& cl = program.comments;
  if (cl.HasDrawingWindow && cl.HasDrawingWindow()) {
    TExtents all = TExtents::Empty();
    for (int32_t j = 1; j <= dl.PageCount; ++j) {
      dl.CurrentPage = j;
      dl.OpenAsComments = false;
      SelectPage(d, j);
      const TExtents& e = dl.DrawingExtents;
      all = {std::min(all.xmin, e.xmin), std::min(all.ymin, e.ymin), std::max(all.xmax, e.xmax),
             std::max(all.ymax, e.ymax)};
      dl.OpenAsComments = true;
      if (cl.ConvertViewToComments) cl.ConvertViewToComments(d, std::min(j, 20));
    }
    dl.DrawingExtents = all;
  }
  dl.MultiPageMode = multiPage;
  const int32_t pages = multiPage ? dl.PageCount : 1;
  const TExtents all = dl.DrawingExtents;
  ResetDisplayList(d, false);
  dl.PageCount = pages;
  SetPageSlotExtents(d, dl.CurrentPageTable, 1, all);
  dl.DrawingExtents = Grown(all, -20);

  const TOpenState& os = program.open;
  std::string& name = program.run.CurrentFileName;
  if (os.ArchiveMemberChosen) name = FolderOfPath(os.ArchivePath) + "/" + FileNameOf(name);
  std::string saveName = name;
  if (type != ftCommentFile && Lower(ExtensionOfPath(name)) != "cmt") {
    const std::size_t slash = name.find_last_of('/');
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) saveName[dot] = '_';
    saveName += ".cmt";
  }
  return saveName;
}

struct TTemporaryInput {
  std::string path;    // the importer's HPGL/2 output
  std::string folder;  // the DWG converter's folder
  ~TTemporaryInput() {
    if (!folder.empty()) {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  }
};

}  // namespace

TOpenResult OpenDrawingFile(TProgramContext& program, TDrawing& d, const std::string& filePath,
                            bool freeComments) {
  TRunState& run = program.run;
  TOpenState& os = program.open;
  const TImporterTable& importers = program.importers;
  TDisplayList& dl = d.dl;
  const TSettings& s = program.settings;
  const bool interactive = run.RunMode == ' ';
  const std::string path = filePath;  // a copy: the caller's string may be the run's file name
  run.CurrentFileName = path;
  TOpenResult result;
  auto report = [&run](std::string_view message) { ReportError(run, message); };

  // 1. The type.
  const TInputFileType type = FileTypeOfExtension(s, path);
  if (type == ftNotRegistered) {
    report(path +
           " : which is non-registered file type !\r\n"
           "Please register file extension with Set-InputFile menu.");
    d.CommandError = 1;
    return result;
  }

  // 2. The state of this open.
  const bool asComments = s.OpenAsCommentsMode;
  const bool multiPageSetting = s.MultiPageMode;
  d.CommandError = 0;
  d.HpglErrorCount = 0;
  d.OutOfMemory = false;
  TTemporaryInput temp;
  std::string sourcePath;
  bool image = false;
  bool pdfOrEmf = false;
  std::string info;
  auto fail = [&](const std::string& message) {
    report(message);
    d.CommandError = 0;
    return result;
  };
  // The importer's reason follows the code on a line of its own.
  auto importFailed = [&](int code, const std::string& reason = std::string()) {
    RemoveFile(temp.path);
    return fail("File=" + path + " : Can not open file ! code=" + std::to_string(code) +
                (reason.empty() ? std::string() : "\r\n" + reason));
  };
  // Runs the importer of type t on input; 0, or the failure already reported.
  auto runImporter = [&](TInputFileType t, const std::string& input, std::string& message,
                         int& code) -> bool {
    const TImportProc proc = importers[t];
    if (!proc) {
      fail("File=" + path + " : Can not open file !" + kNoImporter);
      return false;
    }
    TImportResult r;
    code = proc({input, s, run.WorkFolder}, r);
    temp.path = std::move(r.hpglPath);
    info = std::move(r.info);
    message = std::move(r.message);
    return true;
  };

  // 3. The importer.
  std::string message;
  int code = 0;
  switch (type) {
    case ftHpgl: break;
    case ftRasterImage:
      if (std::string reason; CheckImageFile(path, &reason) != 1)
        return fail("File=" + path + " : Can not open file !" + (reason.empty() ? "" : " (" + reason + ")"));
      image = true;
      break;
    case ftPdf:
      sourcePath = path;
      if (s.PdfHpglCache) {
        if (!importers[ftPdf]) return fail("File=" + path + " : Can not open file !" + kNoImporter);
        code = GetCachedPdfHpgl(importers, s, path, temp.path, info, run.WorkFolder, &message);
      } else if (!runImporter(ftPdf, path, message, code)) {
        return result;
      }
      if (code != 0) return importFailed(code, message);
      // A warning of a read that succeeded (records not drawn).
      if (!message.empty()) report(message);
      pdfOrEmf = true;
      break;
    case ftEmf:
    case ftDxf:
      sourcePath = path;
      if (!runImporter(type, path, message, code)) return result;
      if (code != 0) return importFailed(code, message);
      // A warning of a read that succeeded (records not drawn).
      if (!message.empty()) report(message);
      pdfOrEmf = type == ftEmf;
      break;
    case ftDwg: {
      sourcePath = path;
      if (!IsFile(s.DwgConverterPath))
        return fail("DWG-DXF converter exe file not found !\r\n" + s.DwgConverterPath);
      const std::string dxf = ConvertDwgToDxf(s, run.WorkFolder, path, temp.folder);
      if (dxf.empty()) return fail("DWG-DXF converter error !\r\n" + path);
      if (!runImporter(ftDxf, dxf, message, code)) return result;
      RemoveFile(dxf);
      if (code != 0) return importFailed(code, message);
      break;
    }
    case ftIges:
    case ftGerber:
    case ftSxf: {
      sourcePath = path;
      if (!runImporter(type, path, message, code)) return result;
      if (code != 0) {
        RemoveFile(temp.path);
        std::string text = "File=" + path + " : Can not open file !";
        if (type == ftIges) text += " code=" + std::to_string(code) + "\n\r" + message;
        // The Gerber import's reason, such as "... Unknown file type.".
        if (type == ftGerber && !message.empty()) text += "\n\r" + message;
        if (type == ftSxf) {
          static const char* const kSxf[] = {
              "DLL cannot be loaded.", "Address of SXF function is unacquirable.",
              "Input file does not exist.", "Don't open input file.", "Don't open intermediate file."};
          text += "\n\r";
          if (code >= 1 && code <= 5) text += kSxf[code - 1];
          // The SXF library's own words: which form, which line.
          if (code == 4 && !message.empty()) text += "\n\r" + message;
        }
        return fail(text);
      }
      // A warning of a read that succeeded.
      if (!message.empty()) report(message);
      break;
    }
    case ftCommentFile:
    case ftNotRegistered: break;
  }

  // The HPGL/2 input must open before anything of the drawing changes.
  const std::string input = temp.path.empty() ? path : temp.path;
  TFileSource src;
  if (type != ftCommentFile && !image) {
    errno = 0;
    if (!src.Open(input)) {
      const int r = errno ? errno : EIO;
      report("File=" + input + " open error ! code=" + std::to_string(r) + " (" + ErrorText(r) + ")");
      if (!sourcePath.empty() && !(type == ftPdf && s.PdfHpglCache)) RemoveFile(temp.path);
      d.CommandError = r;
      return result;
    }
    if (interactive && type == ftHpgl) os.FileInformationText.clear();
    // Text input may hold labels of either kind.
    d.label.singleByteSeen = true;
    d.label.doubleByteSeen = true;
  }

  // 4. The drawing is replaced from here on. An error from here on (not a
  // warning such as the command error count) makes the result 2.
  bool openFailed = false;
  dl.OpenAsComments = asComments;
  dl.MultiPageMode = asComments ? true : multiPageSetting;
  d.label.FontNameTable.fill(std::string());
  d.ConvertedFromPdfOrEmf = pdfOrEmf;
  d.PenWidthsOnPaper = type == ftIges;
  TCommentLayerCalls& cl = program.comments;
  d.options = InterpretOptionsOf(s);

  if (type == ftCommentFile) {
    if (interactive) os.FileInformationText.clear();
    dl.UsedPens.fill(0);
    ResetDisplayList(d, true);
    d.gfx.quarterTurn = 1;
    const int c = cl.ReadCommentFile ? cl.ReadCommentFile(path) : 0;
    if (c != 0) {
      report("Comment File=" + path + " open error !\r\nError code=" + std::to_string(c));
      d.CommandError = 0;
    }
    const TCommentExtent& ce = cl.DrawingExtent;
    // Values from the file: kept within the range of drawing coordinates.
    auto um = [](int64_t v) { return std::clamp<int64_t>(v, -(int64_t(1) << 40), int64_t(1) << 40); };
    auto units = [](int64_t v) { return int32_t(std::clamp<int64_t>(v / 25, -214748364, 214748364)); };
    const int64_t ox = um(ce.originX), oy = um(ce.originY);
    dl.DrawingExtents = {units(-ox), units(-oy), units(um(ce.width) - ox), units(um(ce.height) - oy)};
    d.coord.PlotLength = s.DefaultPlotAreaWidth;
    d.coord.PlotWidth = s.DefaultPlotAreaHeight;
    d.coord.PlotSizeGiven = 0;
    StorePageExtents(d);
  } else {
    run.CurrentFileName = input;
    bool imageRead = true;
    std::string lostPages;  // why each image page that is not loaded was refused
    auto interpret = [&] {
      if (image) {
        SetStartState(d);
        imageRead = LoadImageFile(d, path, interactive ? &info : nullptr, s.LengthUnitIndex, &lostPages);
      } else {
        RunHpglInterpreter(d, src);
      }
    };
    // Texts keep their plain sizes when they become comments.
    if (asComments) d.options.TextCorrectionRates.fill(100);
    const int rc = FillDrawing(d, freeComments, interpret);
    d.options.TextCorrectionRates = s.TextCorrectionRates;
    run.CurrentFileName = path;
    if (!sourcePath.empty() && !(type == ftPdf && s.PdfHpglCache)) RemoveFile(temp.path);
    if (interactive && (image || !sourcePath.empty())) os.FileInformationText = info;
    if (rc == irOutOfMemory) {
      report("File=" + path + " : Can not open file ! (out of memory)");
      openFailed = true;
    } else if (!imageRead) {
      // Not one page could be made: the reasons follow the open error, and
      // the count of refused pages is not reported again.
      report("File=" + path + " : Can not open file !" + lostPages);
      d.HpglErrorCount = 0;
      lostPages.clear();
      openFailed = true;
    }

    // 5. Comment file and counters.
    if (!asComments && run.RunMode != '*') {
      const std::string base = os.ArchiveMemberChosen ? os.ArchivePath : path;
      const std::string cmt = ReplaceFileExtension(base, ".cmt");
      if (IsFile(cmt) && cl.ReadCommentFile) {
        if (cl.ReadCommentFile(cmt) != 0) {
          report("Comment File=" + cmt + " open error !");
          openFailed = true;
        }
      }
    }
    if (d.HpglErrorCount > 0)
      report("HPGL Data Error Count=" + std::to_string(d.HpglErrorCount) + lostPages);
    else if (lostPages.size() > 2)
      report(lostPages.substr(2));  // only damaged pages, each drawn as far as it was read
    d.CommandError = 0;
  }

  // 6. Pages as comments, or the page count of a comment file.
  if (asComments && type != ftCommentFile) {
    result.CommentSaveName = ConvertPagesToComments(program, d, multiPageSetting, type);
  } else {
    dl.MultiPageMode = multiPageSetting;
    if (type == ftCommentFile) {
      const TExtents e = Grown(dl.DrawingExtents, 20);
      if (multiPageSetting) {
        dl.PageCount = 20;
        for (int slot = 1; slot <= 20; ++slot) SetPageSlotExtents(d, dl.CurrentPageTable, slot, e);
      } else {
        dl.PageCount = 1;
      }
    }
  }

  // The one name of the drawing's comment file (an open that keeps the
  // comments keeps it too).
  if (freeComments || type == ftCommentFile) {
    if (type == ftCommentFile)
      os.CommentFileName = path;
    else if (asComments)
      os.CommentFileName = result.CommentSaveName;
    else
      os.CommentFileName = ReplaceFileExtension(os.ArchiveMemberChosen ? os.ArchivePath : path, ".cmt");
  }

  // 7. The comment store's extent and page 1.
  const TExtents& e = dl.DrawingExtents;
  cl.DrawingExtent = {(int64_t(e.xmax) - e.xmin) * 25, (int64_t(e.ymax) - e.ymin) * 25, -int64_t(e.xmin) * 25,
                      -int64_t(e.ymin) * 25};
  dl.CurrentPage = 1;
  SelectPage(d, 1);
  result.status = openFailed ? 2 : 0;
  return result;
}

}  // namespace kv
