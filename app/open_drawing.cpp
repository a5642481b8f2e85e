#include "app/open_drawing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <new>
#include <optional>
#include <system_error>

#include "hpgl/commands.h"
#include "hpgl/interpret.h"
#include "model/drawing.h"
#include "platform/file_util.h"
#include "platform/process.h"
#include "platform/work_budget.h"
#include "program/error_report.h"
#include "program/file_names.h"
#include "program/open_dispatcher.h"
#include "program/program_context.h"
#include "program/work_folder.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

// The message of a type whose importer is not installed.
constexpr const char* kNoImporter = "\r\nNo reader for this file type is available yet.";

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The importer's code, and its reason on a line of its own. A code that is
// the system's reason for a file it could not write in the work folder (a
// full Temp, a file-size limit) gets the system's text.
std::string CodeAndReason(int code, const std::string& message) {
  const std::string text =
      message.empty() && IsRefusedWrite(code) ? " (" + ErrorText(code) + ")" : std::string();
  return " code=" + std::to_string(code) + text + (message.empty() ? std::string() : "\r\n" + message);
}
std::string IgesFailure(int code, const std::string& message) {
  return " code=" + std::to_string(code) + "\n\r" + message;
}
// The Gerber import's reason, such as "... Unknown file type.".
std::string GerberFailure(int, const std::string& message) {
  return message.empty() ? std::string() : "\n\r" + message;
}
std::string SxfFailure(int code, const std::string& message) {
  static const char* const kSxf[] = {"DLL cannot be loaded.", "Address of SXF function is unacquirable.",
                                     "Input file does not exist.", "Don't open input file.",
                                     "Don't open intermediate file."};
  std::string text = "\n\r";
  if (code >= 1 && code <= 5) text += kSxf[code - 1];
  // The SXF library's own words: which form, which line.
  if (code == 4 && !message.empty()) text += "\n\r" + message;
  return text;
}

using R = TImportRoute;
constexpr TInputTypeRow kInputTypes[] = {
    // type           route            warning pdfOrEmf penWidthsOnPaper failure
    {ftNotRegistered, R::None, false, false, false, CodeAndReason},
    {ftHpgl, R::None, false, false, false, CodeAndReason},
    {ftRasterImage, R::Image, false, false, false, CodeAndReason},
    {ftPdf, R::Pdf, true, true, false, CodeAndReason},
    {ftEmf, R::Importer, true, true, false, CodeAndReason},
    {ftDxf, R::Importer, true, false, false, CodeAndReason},
    {ftDwg, R::DwgConverter, false, false, false, CodeAndReason},
    {ftIges, R::Importer, true, false, true, IgesFailure},
    {ftGerber, R::Importer, true, false, false, GerberFailure},
    {ftSxf, R::Importer, true, false, false, SxfFailure},
    {ftCommentFile, R::None, false, false, false, CodeAndReason},
};
static_assert(std::size(kInputTypes) == kInputFileTypeCount, "one row per input type");
constexpr bool RowsInTypeOrder() {
  for (size_t i = 0; i < std::size(kInputTypes); ++i)
    if (kInputTypes[i].type != TInputFileType(i)) return false;
  return true;
}
static_assert(RowsInTypeOrder(), "the rows stand in the order of TInputFileType");

// Runs the outside converter on the DWG into a fresh folder of our own, so
// that no DXF of an earlier or a parallel run is ever taken for its output.
// Returns the DXF's path ("" when the converter left none) and the folder
// to remove afterwards.
std::string ConvertDwgToDxf(const TSettings& s, const std::string& workFolder, const std::string& dwg,
                            std::string& folder) {
  std::string pattern = TemporaryFolder(workFolder) + "/dwg-XXXXXX";
  if (!::mkdtemp(pattern.data())) return {};
  folder = pattern;
  const std::string name = FileNameOfPath(dwg);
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
  if (os.ArchiveMemberChosen) name = FolderOfPath(os.ArchivePath) + "/" + FileNameOfPath(name);
  std::string saveName = name;
  if (type != ftCommentFile && LowerExtensionOf(name) != "cmt") {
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

// Runs the input type's importer (through the DWG converter for a DWG) into
// the temporary HPGL/2 file; the open error's text when it fails, else
// empty (the importer's warning reported when its type reports one).
std::string ImportToHpgl(TProgramContext& program, const TInputTypeRow& row, TInputFileType type,
                         const std::string& path, bool keepOutput, TTemporaryInput& temp, std::string& info) {
  TRunState& run = program.run;
  const TSettings& s = program.settings;
  const TImporterTable& importers = program.importers;
  const std::string cannotOpen = "File=" + path + " : Can not open file !";
  std::string input = path;
  std::string dxf;  // the DWG converter's output
  if (row.route == TImportRoute::DwgConverter) {
    if (!IsFile(s.DwgConverterPath)) return "DWG-DXF converter exe file not found !\r\n" + s.DwgConverterPath;
    dxf = ConvertDwgToDxf(s, run.WorkFolder, path, temp.folder);
    if (dxf.empty()) return "DWG-DXF converter error !\r\n" + path;
    input = dxf;
  }
  const TInputFileType reader = row.route == TImportRoute::DwgConverter ? ftDxf : type;
  const TImportProc proc = importers[reader];
  if (!proc) return cannotOpen + kNoImporter;
  std::string message;
  int code = 0;
  if (keepOutput) {
    code = GetCachedPdfHpgl(importers, s, path, temp.path, info, run.WorkFolder, &message);
  } else {
    TImportResult r;
    code = proc({input, s, run.WorkFolder}, r);
    temp.path = std::move(r.hpglPath);
    info = std::move(r.info);
    message = std::move(r.message);
  }
  RemoveFile(dxf);
  if (code != 0) {
    RemoveFile(temp.path);
    // A write the system refused was the conversion's, in the work folder:
    // the input is not to blame.
    if (message.empty() && IsRefusedWrite(code))
      message = "its conversion could not be written in " + TemporaryFolder(run.WorkFolder) + " (" +
                ErrorText(code) + ")";
    return cannotOpen + row.failureWords(code, message);
  }
  if (row.reportsWarning && !message.empty()) ReportError(run, message);
  return {};
}

// A comment file opened as the drawing: an empty display list with the
// extent the file gives and the default plot area. False when the file
// could not be read (reported).
bool LoadCommentFileDrawing(TProgramContext& program, TDrawing& d, const std::string& path,
                            bool interactive) {
  TOpenState& os = program.open;
  TDisplayList& dl = d.dl;
  const TSettings& s = program.settings;
  TCommentLayerCalls& cl = program.comments;
  if (interactive) os.FileInformationText.clear();
  dl.UsedPens.fill(0);
  ResetDisplayList(d, true);
  d.gfx.quarterTurn = 1;
  const int c = cl.ReadCommentFile ? cl.ReadCommentFile(path) : 0;
  if (c != 0) {
    ReportError(program.run, "Comment File=" + path + " open error !\r\nError code=" + std::to_string(c));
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
  return c == 0;
}

// Reads the comment file beside the drawing (beside the archive it came
// from), when there is one.
void ReadCommentsBeside(TProgramContext& program, const std::string& path) {
  const TOpenState& os = program.open;
  TCommentLayerCalls& cl = program.comments;
  const std::string base = os.ArchiveMemberChosen ? os.ArchivePath : path;
  const std::string cmt = ReplaceFileExtension(base, ".cmt");
  if (!IsFile(cmt) || !cl.ReadCommentFile) return;
  const int r = cl.ReadCommentFile(cmt);
  const std::string note = cl.CommentReadNote ? cl.CommentReadNote() : std::string();
  // A comment file that could not be read whole is reported, with where
  // and what was kept, and the open goes on: the drawing itself is whole.
  if (r != 0)
    ReportError(program.run, "Comment File=" + cmt + " open error !" + (note.empty() ? "" : "\r\n" + note));
  else if (!note.empty())
    ReportError(program.run, note);
}

TOpenResult OpenDrawingFileSteps(TProgramContext& program, TDrawing& d, const std::string& filePath,
                                 bool freeComments) {
  TRunState& run = program.run;
  TOpenState& os = program.open;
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
  const TInputTypeRow& row = kInputTypes[type];
  const bool asComments = s.OpenAsCommentsMode;
  const bool multiPageSetting = s.MultiPageMode;
  d.CommandError = 0;
  d.HpglErrorCount = 0;
  d.OutOfMemory = false;
  d.RastersOverBudget = 0;
  d.StoresOverBudget = false;
  TTemporaryInput temp;
  std::string sourcePath;
  const bool image = row.route == TImportRoute::Image;
  // The PDF cache keeps the importer's output.
  const bool keepOutput = row.route == TImportRoute::Pdf && s.PdfHpglCache;
  std::string info;
  auto fail = [&](const std::string& message) {
    report(message);
    d.CommandError = 0;
    return result;
  };
  const std::string cannotOpen = "File=" + path + " : Can not open file !";

  // 3. The importer.
  if (image) {
    if (std::string reason; CheckImageFile(path, &reason) != 1)
      return fail(cannotOpen + (reason.empty() ? "" : " (" + reason + ")"));
  } else if (row.route != TImportRoute::None) {
    sourcePath = path;
    if (std::string why = ImportToHpgl(program, row, type, path, keepOutput, temp, info); !why.empty())
      return fail(why);
  }

  // The HPGL/2 input must open before anything of the drawing changes.
  const std::string input = temp.path.empty() ? path : temp.path;
  TFileSource src;
  if (type != ftCommentFile && !image) {
    errno = 0;
    if (!src.Open(input)) {
      const int r = errno ? errno : EIO;
      report("File=" + input + " open error ! code=" + std::to_string(r) + " (" + ErrorText(r) + ")");
      if (!sourcePath.empty() && !keepOutput) RemoveFile(temp.path);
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
  d.ConvertedFromPdfOrEmf = row.pdfOrEmf;
  d.PenWidthsOnPaper = row.penWidthsOnPaper;
  TCommentLayerCalls& cl = program.comments;
  d.options = InterpretOptionsOf(s);

  if (type == ftCommentFile) {
    // A window shows the empty sheet; a conversion of a comment file that
    // cannot be read writes nothing.
    if (!LoadCommentFileDrawing(program, d, path, interactive) && !interactive) openFailed = true;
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
    if (!sourcePath.empty() && !keepOutput) RemoveFile(temp.path);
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

    const uint64_t mib = d.rasters.Budget().Limit() >> 20;
    if (d.RastersOverBudget > 0) {
      lostPages += "\r\n" + std::to_string(d.RastersOverBudget) +
                   (d.RastersOverBudget == 1 ? " HP RTL raster is not drawn, or drawn only in part: it"
                                             : " HP RTL rasters are not drawn, or drawn only in part: they") +
                   " would take more than the " + std::to_string(mib) + " MiB this drawing may hold.";
    }
    if (d.PointsOutOfRange > 0) {
      lostPages += "\r\n" + std::to_string(CountForMessage(d.PointsOutOfRange)) +
                   (d.PointsOutOfRange == 1 ? " point lies" : " points lie") +
                   " beyond the plotter's coordinate range (214748364 plotter units, about 5.4 km, from the "
                   "origin): the drawing's extents stop at that range and such points are drawn there.";
    }
    if (d.StoresOverBudget) {
      lostPages +=
          "\r\nThe drawing is drawn only in part: its polygons, chains and rasters would take more "
          "than the " +
          std::to_string(mib) + " MiB this drawing may hold, and the rest of the file is not read.";
    }

    // 5. Comment file and counters.
    if (!asComments && run.RunMode != '*') ReadCommentsBeside(program, path);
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

}  // namespace

TOpenResult OpenDrawingFile(TProgramContext& program, TDrawing& d, const std::string& filePath,
                            bool freeComments) {
  // What the open reads is noted by the readers in the run in force (a
  // batch run's), else in one of the open's own; the drawing keeps the list.
  std::optional<TRunFiles> own;
  if (!TRunFiles::Current()) own.emplace();
  TRunFiles& files = *TRunFiles::Current();
  files.AddRead(filePath);
  if (program.open.ArchiveMemberChosen) files.AddRead(program.open.ArchivePath);
  try {
    TOpenResult result = OpenDrawingFileSteps(program, d, filePath, freeComments);
    // A failed open leaves the previous drawing, and its files.
    if (result.status != 1) d.SourceFiles = files.ReadFiles();
    return result;
  } catch (const std::bad_alloc&) {
    // A step past the interpreter's own guard (an importer, the comments,
    // the pages) ran out of memory: the open ends with its reason, and
    // what the drawing holds is not taken for a whole drawing.
    ReportError(program.run, "File=" + filePath + " : Can not open file ! (out of memory)");
    d.CommandError = 0;
    d.OutOfMemory = true;
    TOpenResult failed;
    failed.status = 2;
    return failed;
  }
}

std::span<const TInputTypeRow> InputTypeRows() { return kInputTypes; }

}  // namespace kv
