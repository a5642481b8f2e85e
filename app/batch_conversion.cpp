#include "app/batch_conversion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>

#include "app/open_drawing.h"
#include "app/pdf_conversion.h"
#include "app/system_printers.h"
#include "comments/comment_layer.h"
#include "exporters/dxf/dxf_export.h"
#include "exporters/export_dialogs.h"
#include "exporters/format_families.h"
#include "exporters/raster_writers.h"
#include "importers/importers.h"
#include "importers/pdf/pdf_import.h"
#include "platform/archive_file.h"
#include "platform/file_util.h"
#include "platform/memory_budget.h"
#include "platform/process.h"
#include "platform/qt/font_application.h"
#include "platform/qt/printer_qt.h"
#include "program/error_report.h"
#include "program/file_names.h"
#include "program/open_dispatcher.h"
#include "program/start_up.h"
#include "program/text_file.h"
#include "program/work_folder.h"
#include "render/cad_pages.h"
#include "render/converter_output.h"
#include "render/plot_command.h"
#include "render/raster_export.h"
#include "text/face_match.h"

namespace kv {

namespace {

// Names each page that stopped at its work bound; the output stands.
void ReportCutPages(const TRunState& run, TRenderView& form, const std::string& input) {
  for (const auto& [page, leftOut] : form.Context().meter().CutPages)
    ReportError(run, PageCutMessage(page, input, leftOut));
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The extension of the file name with its dot ("" when it has none); a dot
// in a folder name does not count.
std::string ExtensionOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

// Opens the input into the drawing through the open dispatcher, which
// reports its failures. Returns 0 when a drawing was loaded. A member
// extracted from an archive is opened as the archive's drawing.
int OpenBatchInput(TProgramContext& program, TDrawing& drawing, const std::string& path,
                   const std::string& archive) {
  program.open.ArchiveMemberChosen = !archive.empty();
  program.open.ArchivePath = archive;
  const int status = OpenDrawingFile(program, drawing, path).status;
  program.open.ArchiveMemberChosen = false;
  return status;
}

// The one file of an archive, extracted into the work folder's Temp (its
// path in `member`, removed by the caller). An archive of several files is
// refused: an unattended run shows no choice. False (reported) when there
// is no file to convert.
bool ExtractOnlyMember(const TProgramContext& program, const std::string& archive, std::string& member) {
  const TRunState& run = program.run;
  std::vector<TArchiveMember> members;
  const int rc = ListArchive(archive, "*", members);
  if (rc == arNotServed) {
    ReportError(run, "ArchiveDLL is not ready！");
    return false;
  }
  if (rc != arOk) {
    ReportError(run, ArchiveAbnormalMessage(archive));
    return false;
  }
  if (members.empty()) {
    ReportError(run, archive + " : * File Not Exits！");
    return false;
  }
  if (members.size() > 1) {
    ReportError(run, archive + " : the archive holds several files; one can be chosen only interactively.");
    return false;
  }
  // The run's own folder: another run's member of the same name is never met.
  const std::string temp = TemporaryFolder(program.work.Folder);
  int err = 0;
  uint64_t limit = 0;
  const int x =
      ExtractArchiveMember(archive, members[0], temp, member, err, kArchiveFreeSpaceReserve, &limit);
  if (x == arOk) return true;
  if (x == arTooLarge)
    ReportError(run, archive + " : " + members[0].name + " is not extracted: it unpacks to more than " +
                         std::to_string(limit >> 20) + " MB, the limit for an archive of this size.");
  else if (x == arWriteFailed)
    ReportError(run, temp + "/" + members[0].baseName + ": Can not create file ! (" + ErrorText(err) + ")");
  else
    ReportError(run, ArchiveAbnormalMessage(archive));
  return false;
}

// Whether a name the run made (an output, or a page name made from it: the
// name with a number before its extension) is the input itself, however
// spelled: writing it would replace the drawing by its own conversion.
bool MadeNameIsInput(const std::string& made, const std::string& input) {
  if (made.empty()) return false;
  struct stat a, b;
  if (stat(input.c_str(), &b) != 0) return false;
  if (stat(made.c_str(), &a) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  std::error_code ec;
  const std::filesystem::path in = std::filesystem::weakly_canonical(input, ec);
  if (ec) return false;
  const std::filesystem::path out = std::filesystem::weakly_canonical(made, ec);
  if (ec || in.parent_path() != out.parent_path() || in.extension() != out.extension()) return false;
  const std::string stem = out.stem().string(), inStem = in.stem().string();
  if (inStem.size() <= stem.size() || inStem.compare(0, stem.size(), stem) != 0) return false;
  return inStem.find_first_not_of("0123456789", stem.size()) == std::string::npos;
}

// Reports a made name that is the input; true when it is.
bool RefuseOutputOverInput(const TRunState& run, const std::string& made, const std::string& input) {
  if (!MadeNameIsInput(made, input)) return false;
  ReportError(run, input + " : the output " + made +
                       " would be written over the input; nothing is written. Give an output name, or "
                       "export to another folder.");
  return true;
}

// Reports the first name the run would make that is a file it reads (the
// typed output excepted); true when there is one: nothing is written.
bool RefuseNamesOverReadFiles(const TRunState& run, const TRunFiles& files, const std::string& input,
                              const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string read = files.ReadFileAt(name);
    if (read.empty()) continue;
    const std::string which =
        read == name ? "which is the file it reads" : "which is " + read + ", a file it reads";
    ReportError(run, input + " : this run would write " + name + ", " + which +
                         "; nothing is written. Give another output name, or export to another folder.");
    return true;
  }
  return false;
}

// The end of a run's files: every file it began and could not make whole
// fails the run, named with its reason; every file it wrote under a name
// the user did not type is named.
int SettleRunFiles(const TRunState& run, const TRunFiles& files, int status) {
  if (!files.failures().empty()) {
    std::string list;
    for (const TRunFiles::TFailure& f : files.failures())
      list += "\r\n" + f.path + " (" +
              (f.err == ECANCELED ? std::string("not completed") : ErrorText(f.err)) + ")";
    ReportError(run,
                std::to_string(files.failures().size()) +
                    (files.failures().size() == 1 ? " file of this run was" : " files of this run were") +
                    " not written; each is left as it was:" + list);
    status = 1;
  }
  std::string made;
  for (const std::string& w : files.WrittenBeside()) made += (made.empty() ? "" : ", ") + w;
  if (!made.empty()) ReportError(run, "This run also wrote: " + made);
  return status;
}

// The most page files of one output the letter "f" looks for before a run.
constexpr int kPdfPageFileLimit = 100000;

// The letter "f" to the converter's kinds: the converter started on the
// input and judged by the first file it writes.
bool ConvertPdfThroughConverter(const TRunState& run, const TSettings& s, const std::string& input,
                                const std::string& output, const std::string& ext) {
  int format = 0;
  while (format < 7 && ext != kPdfOutputFormats[format].extension) ++format;
  // The converter runs in the program's folder: names are made absolute.
  std::error_code ec;
  const std::string in = std::filesystem::absolute(input, ec).string();
  const std::string out = std::filesystem::absolute(output, ec).string();
  // The old output stands until the converter renames its new one into
  // place; a file of an earlier run must not pass for this one's.
  const std::string result = PdfConverterResultFile(format, out);
  const bool paged = PdfConverterPageFile(format, out, 2) != out;
  // The pages a file per page can have: each one's stamp before the run.
  std::vector<TFileStamp> before;
  for (int k = 1; k <= (paged ? kPdfPageFileLimit : 1); ++k) {
    before.push_back(StampOf(PdfConverterPageFile(format, out, k)));
    if (!before.back().exists && k > 1) break;
  }
  std::vector<std::string> argv = {"tracemill"};
  for (std::string& a : PdfConverterArguments(format, s.ExportScales[kScaleConverter], in, out))
    argv.push_back(std::move(a));
  // Its progress lines are no output of this run; its last message is
  // the reason of a failure.
  std::string said;
  const int status = RunProgramHeardAndWait(argv, said, ProgramFolder());
  const TFileStamp after = StampOf(result);
  if (!after.exists || after == before[0]) {
    ReportError(
        run, output + ": Can not create file ! (" + ChildFailureReason(argv[0], status, result, said) + ")");
    return false;
  }
  if (!paged) return true;
  // A file per page: the converter's status is the number of pages it
  // wrote; each of them must be this run's, and a page it could not write
  // (named on its standard error) fails the run.
  std::vector<std::string> notWritten;
  for (int k = 1; k <= std::max(status, 1); ++k) {
    const std::string page = PdfConverterPageFile(format, out, k);
    const TFileStamp now = StampOf(page);
    if (!now.exists || (std::size_t(k) <= before.size() && now == before[std::size_t(k - 1)]))
      notWritten.push_back(page);
  }
  if (notWritten.empty() && said.find("could not be written") == std::string::npos) return true;
  std::string list;
  for (const std::string& page : notWritten) list += (list.empty() ? "" : ", ") + page;
  const std::string why = notWritten.empty() ? argv[0] + " wrote " + std::to_string(status) +
                                                   " page file(s); it said: " + ChildMessage(said)
                                             : ChildFailureReason(argv[0], status, notWritten[0], said);
  ReportError(run, output + ": not every page could be written" + (list.empty() ? "" : " (" + list + ")") +
                       " (" + why + ")");
  return false;
}

// The letter "f": a PDF input converted directly, to HPGL/2 by the PDF
// importer or to the other kinds by the converter program.
bool ConvertPdfFile(const TProgramContext& program, const std::string& input, const std::string& output) {
  const TRunState& run = program.run;
  if (Lower(ExtensionOf(input)) != ".pdf") {
    ReportError(run, "Input file is not PDF");
    return false;
  }
  if (output.empty()) {
    ReportError(run, "Output file specified nothing");
    return false;
  }
  static const char* const kOutputExts[] = {".hgl", ".wmf", ".emf", ".ps", ".eps", ".svg", ".xps", ".pcl"};
  const std::string ext = Lower(ExtensionOf(output));
  if (std::find_if(std::begin(kOutputExts), std::end(kOutputExts), [&](const char* e) { return ext == e; }) ==
      std::end(kOutputExts)) {
    ReportError(run, "Abnormal output-file extension=" + ext);
    return false;
  }
  const TSettings& s = program.settings;
  if (ext != ".hgl") return ConvertPdfThroughConverter(run, s, input, output, ext);
  TPdfConvertEnv env;
  env.workFolder = program.work.Folder;
  const int code = ConvertPdfToHpglFile(input, output, s, env);
  if (code != 0) {
    ReportError(run, output + ": Can not create file !" + " code=" + std::to_string(code) +
                         (IsRefusedWrite(code) ? " (" + ErrorText(code) + ")" : std::string()) +
                         (env.reason.empty() ? std::string() : "\r\n" + env.reason));
    return false;
  }
  if (env.undrawnRecords > 0) {
    ReportError(run, std::to_string(env.undrawnRecords) +
                         " EMF records are not drawn: the metafile import draws no records of these kinds.");
  }
  return true;
}

// The application of a batch run; what the run held of fontconfig goes
// before it (see ReleaseFontConfiguration).
struct TEndApplication {
  void operator()(QGuiApplication* app) const {
    ReleaseFontConfiguration();
    delete app;
  }
};

// A GUI application for the run when the caller made none; batch runs draw
// on the off-screen platform.
std::unique_ptr<QGuiApplication, TEndApplication> EnsureApplication() {
  if (QCoreApplication::instance()) return nullptr;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "korvane";
  static char* argv[] = {name, nullptr};
  std::unique_ptr<QGuiApplication, TEndApplication> app(new QGuiApplication(argc, argv));
  QCoreApplication::setApplicationName("Korvane");
  return app;
}

// The application of an export, made when text first needs Qt's fonts
// (EnsureFontApplication): drawing on an image needs none, and making it
// loads the platform plugin and its libraries, a large part of a small
// run. Declared before what draws, so that it ends after it.
class TApplicationOnFirstFont {
 public:
  TApplicationOnFirstFont() {
    if (!QCoreApplication::instance()) SetFontApplicationMaker([this] { app_ = EnsureApplication(); });
  }
  ~TApplicationOnFirstFont() { SetFontApplicationMaker(nullptr); }
  TApplicationOnFirstFont(const TApplicationOnFirstFont&) = delete;
  TApplicationOnFirstFont& operator=(const TApplicationOnFirstFont&) = delete;

 private:
  std::unique_ptr<QGuiApplication, TEndApplication> app_;
};

// The letter "h": prints or plots with the stored plot settings; a given
// output name becomes the plot file. A printer that is Qt's PDF output
// (no queue installed) writes the output name, or the plot file's name
// with ".pdf".
int PlotBatch(TProgramContext& program, TDrawing& drawing, const std::string& input,
              const std::string& output) {
  auto app = EnsureApplication();
  TRenderView form(drawing, program.settings, program.pens);
  form.SetCommentStore(CommentStoreOf(program));
  int32_t appliedRotation = 1;
  RotateDrawing(form, appliedRotation);
  TPlotRequest request = ApplyStoredPlotSettings(program, drawing, input);
  if (!output.empty()) request.PlotFileName = output;
  const bool toPrinter = request.Device == odPrinterFine || request.Device == odPrinterRough;
  // The plot file a plotter writes is made from the drawing's name.
  if (output.empty() && !toPrinter && RefuseOutputOverInput(program.run, request.PlotFileName, input))
    return 1;
  std::unique_ptr<TPrinterSystem> printers;
  std::unique_ptr<TplSetPrinter> printer;
  if (toPrinter) {
    printers = MakeSystemPrinters();
    if (!printers) {
      ReportError(program.run, "Printing is not available in this build.");
      return 1;
    }
    printer = std::make_unique<TplSetPrinter>(*printers);
    PrinterSetup(*printer, program.run, program.work.Folder);
    request.Printer = printer.get();
    if (printer->PrinterName() == kPdfPrinterName) {
      request.PrintFile = output.empty() ? ReplaceFileExtension(request.PlotFileName, ".pdf") : output;
      if (output.empty() && RefuseOutputOverInput(program.run, request.PrintFile, input)) return 1;
    }
  }
  const int pieces = std::clamp<int>(program.settings.PlotDivideIndex, 0, 4);
  const int files = (request.ToPage - request.FromPage + 1) * (1 << pieces);
  // Every page and every piece is a file of its own ("<name><n><ext>"):
  // none may be a file the run reads.
  if (TRunFiles* run = TRunFiles::Current()) {
    std::vector<std::string> names;
    for (int n = 1; n <= std::clamp(files, 1, 4096); ++n) {
      if (!toPrinter) names.push_back(PlotPieceFileName(request.PlotFileName, n));
      if (!request.PrintFile.empty()) names.push_back(PlotPieceFileName(request.PrintFile, n));
    }
    if (RefuseNamesOverReadFiles(program.run, *run, input, names)) return 1;
    if (!output.empty()) run->SetOutput(output);
  }
  const int wanted = files * std::max(request.Copies, 1);
  const int written = PlotOut(form, program, request);
  ReportCutPages(program.run, form, input);
  // A plot file or PDF under a name nobody typed, made in the program's
  // own folder (whose files the run's record leaves out), is named.
  const std::string& name = toPrinter ? request.PrintFile : request.PlotFileName;
  if (output.empty() && written > 0 && !name.empty() &&
      TRunFiles::SameName(FolderOfPath(name), program.work.Folder)) {
    std::string list;
    for (int n = 1; n <= std::min(files, 4096); ++n)
      if (FileExists(PlotPieceFileName(name, n)))
        list += (list.empty() ? "" : ", ") + PlotPieceFileName(name, n);
    if (!list.empty()) ReportError(program.run, "This run wrote: " + list);
  }
  return written > 0 && written >= wanted ? 0 : 1;
}

// Runs the export of a letter and judges it by its output.
int ExportLetter(TRenderView& form, TExportJob& job, const TExportFormat& format, const TDrawing& drawing) {
  const int written = RunUnattended(format, form, job);
  const bool exists = FileExists(job.session.OutputFileName);
  switch (format.judge) {
    case TJudge::Success: return written == 1 ? 0 : 1;
    case TJudge::SuccessAndFile: return written == 1 && exists ? 0 : 1;
    case TJudge::Pages: break;
  }
  // Every page of the range must be written (a TIFF counts its pages); an
  // old output that a failed page left in place is no output of this run.
  const int32_t first = std::max(job.session.Pages.FromPage, 1);
  const int32_t last = std::min(job.session.Pages.ToPage, std::max(drawing.dl.PageCount, 1));
  return written > 0 && written >= last - first + 1 && exists ? 0 : 1;
}

}  // namespace

uint64_t PageRasterBudget(const TSettings& s) {
  const double width = s.ExportPaperWidth > 0 ? s.ExportPaperWidth : 11890.0;  // 0.1 mm
  const double height = s.ExportPaperHeight > 0 ? s.ExportPaperHeight : 8410.0;
  const double dpi = std::clamp<int32_t>(s.SurfaceResolution, 1, 100000);
  const double columns = std::round(width / 254.0 * dpi), rows = std::round(height / 254.0 * dpi);
  // A page larger than a raster export makes is refused whole: its size
  // earns its drawing nothing.
  const bool made = columns < 1e9 && rows < 1e9 && RasterSizeAllowed(int64_t(columns), int64_t(rows));
  const double pageBytes = made ? columns * rows * PixelFormatBits(s.RasterColorMode) / 8.0 : 0.0;
  const double budget = double(kPageRasterFloor) + double(kPageRasterPerPageByte) * pageBytes;
  return budget >= double(kDrawingRasterBudget) ? kDrawingRasterBudget : uint64_t(budget);
}

namespace {

int Convert(TProgramContext& program, const TBatchRequest& request) {
  TSettings& settings = program.settings;
  const TRunState& run = program.run;
  const TExportFormat* letter =
      FindExportFormat(char(std::tolower(static_cast<unsigned char>(request.letter))));
  const std::string& input = request.input;
  if (!letter) {
    ReportError(run, std::string("Unknown batch letter /") + request.letter);
    return 1;
  }
  if (letter->kind != TLetterKind::PdfConversion && !FileExists(input)) {
    ReportError(run, input + " File Not Exits！");
    return 1;
  }
  // An archive: its one file is read as the archive's drawing.
  std::string opened = input, archive;
  struct TRemoveMember {
    std::string path;
    ~TRemoveMember() {
      if (!path.empty()) ::unlink(path.c_str());
    }
  } extracted;
  if (letter->kind != TLetterKind::PdfConversion && IsArchiveFileName(input)) {
    if (!ExtractOnlyMember(program, input, extracted.path)) return 1;
    opened = extracted.path;
    archive = input;
    // Its copy in the work folder goes with the run: reports name the member.
    program.run.ShownPath = opened;
    program.run.ShownAs = input + ":" + FileNameOfPath(opened);
  }
  const int type = FileTypeOfExtension(settings, opened);
  if (type == 0) {
    ReportError(run, (archive.empty() ? input : input + " (" + FileNameOfPath(opened) + ")") +
                         " : which is non-registered file type !\r\nPlease register file extension with "
                         "Set-InputFile menu.");
    return 1;
  }
  if (letter->kind == TLetterKind::PdfConversion)
    return ConvertPdfFile(program, input, request.output) ? 0 : 1;
  // The comment file beside the drawing is read with it.
  if (TRunFiles* files = TRunFiles::Current())
    files->AddRead(ReplaceFileExtension(archive.empty() ? input : archive, ".cmt"));

  TDrawing drawing(InterpretOptionsOf(settings), &program.pens);
  // Rasters beyond what the page can hold do not get the memory of a
  // larger page.
  drawing.rasters.Budget().SetLimit(PageRasterBudget(settings));
  BindCommentHooks(program, drawing);
  if (OpenBatchInput(program, drawing, opened, archive) != 0) return 1;

  // The name of the file written, settled before it is checked.
  std::string output = BatchOutputName(program, *letter, request.output);
  if (output.empty() && letter->extension) {
    output = DefaultOutputName(program, *letter, input);
    if (RefuseOutputOverInput(run, output, input)) return 1;
  }
  if (TRunFiles* files = TRunFiles::Current()) {
    std::vector<std::string> names = NamesMadeBeside(*letter, drawing, output);
    // A name the run settled itself is not the one typed.
    if (output != request.output) names.insert(names.begin(), output);
    if (RefuseNamesOverReadFiles(run, *files, input, names)) return 1;
    if (letter->kind != TLetterKind::Plot) files->SetOutput(output);
  }
  settings.PlotAreaMode = 0;  // the whole drawing, not the zoom area
  // What a killed run to this name left beside it goes first.
  if (!output.empty()) RemoveStaleTemporaries(output);

  if (letter->kind == TLetterKind::Plot) return PlotBatch(program, drawing, input, request.output);
  if (!letter->run) {
    ReportError(run, std::string("Batch conversion /") + letter->letter + " is not available in this build.");
    return 1;
  }
  const TApplicationOnFirstFont app;
  TRenderView form(drawing, settings, program.pens);
  form.SetCommentStore(CommentStoreOf(program));
  // The drawing is shown turned as the view rotation asks.
  int32_t appliedRotation = 1;
  RotateDrawing(form, appliedRotation);
  TExportSession session;
  session.OutputFileName = output;
  TExportJob job{program, session, ExportContextOf(form, input)};
  const int status = ExportLetter(form, job, *letter, drawing);
  if (status == 0 && !request.output.empty() && output != request.output)
    ReportError(run, request.output +
                         " : the file of this kind is named by its extension; it was written as " + output +
                         ".");
  ReportCutPages(run, form, input);
  // A fill past the work bound of one record was left out of the output:
  // a warning, the output stands.
  if (form.Fills().FillOverflowCount > 0) {
    ReportError(run,
                "Can not paint at many data !\r\nA fill or hatch whose edges cross its rows or hatch lines "
                "more than " +
                    std::to_string(int64_t(kFillWorkBound)) + " times is not drawn.");
  }
  if (!form.Fills().HatchSolidPolygons.empty()) {
    ReportError(run,
                std::to_string(form.Fills().HatchSolidPolygons.size()) +
                    " hatch fill(s) whose lines lie closer than a pixel of this output are drawn solid.");
  }
  if (form.Fills().HatchCutCount > 0) {
    ReportError(run, "Can not paint at many data !\r\n" + std::to_string(form.Fills().HatchCutCount) +
                         " hatch(es) past the " + std::to_string(int64_t(kCadHatchWorkBound)) +
                         " hatch line crossings a drawing file takes are not drawn.");
  }
  return status;
}

}  // namespace

int RunBatchConversion(TProgramContext& program, const TBatchRequest& request) {
  TSettings& settings = program.settings;
  TRunState& run = program.run;
  const char savedMode = run.RunMode;
  const std::string savedFile = run.CurrentFileName;
  run.RunMode = char(std::tolower(static_cast<unsigned char>(request.letter)));
  if (run.RunMode == ' ' || run.RunMode == 0) run.RunMode = 'b';
  run.CurrentFileName = request.input;
  // Converting never changes the user's thumbnail or open-as-comments choice.
  const uint8_t thumbnailMode = settings.ThumbnailMode;
  const bool openAsComments = settings.OpenAsCommentsMode;
  settings.OpenAsCommentsMode = false;
  settings.MultiPageMode = settings.MultiPageSetting;
  int status = 1;
  // The run's files: what it reads is never written over, and what it
  // writes is named and judged when it ends.
  TRunFiles files;
  // The program's own folder (settings, work files) is not the run's output.
  files.AddScratchFolder(program.work.Folder);
  files.AddRead(request.input);
  files.SetTyped(request.output);
  try {
    status = Convert(program, request);
    status = SettleRunFiles(run, files, status);
  } catch (const std::bad_alloc&) {
    // Whatever the input asked for, the run ends with its reason; an old
    // output stands, since every writer replaces it only when complete.
    ReportError(run, request.input +
                         " : Can not convert: the memory for this drawing could not be had "
                         "(out of memory). The output was not written.");
    status = 1;
  }
  settings.ThumbnailMode = thumbnailMode;
  settings.OpenAsCommentsMode = openAsComments;
  run.ShownPath.clear();
  run.ShownAs.clear();
  run.RunMode = savedMode;
  run.CurrentFileName = savedFile;
  return status;
}

int RunBatchConversion(const TBatchRequest& request) {
  TProgramContext program;
  TWindowPlacement window;
  program.work.InitFolder = FindInitFolder();
  RegisterImporters(program.importers);
  if (StartWorkFolderAndSettings(program, window) != 0) return 1;
  const int status = RunBatchConversion(program, request);
  SaveSettings(program.run, program.settings, SettingsPath(program.work), window);
  return status;
}

}  // namespace kv
