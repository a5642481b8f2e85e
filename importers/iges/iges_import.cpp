/*
 * Turns IGES data into HPGL/2, from a file or from memory, and words the message that tells the
 * user what was left undrawn. Both entry points set up a TIgesReader, write the header, call Run
 * and then take the information text and the message from the reader. The file route writes to a
 * descriptor that it flushes and closes itself, while the memory route hands back the reader's
 * buffer. OpenMessage relies on counters that the run leaves in the reader, so it comes after Run.
 */
#include "importers/iges/iges_import.h"

#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <vector>

#include "importers/iges/iges_draw.h"
#include "importers/import_output.h"

namespace kv {

std::string UndrawnNote(int64_t count) {
  return std::to_string(count) +
         " IGES entities are not drawn: drawing IGES entities is not available in this build.";
}

// Counts the directory's entries by kind and lists them in table order: two entries of 186 and one
// of 514 give "2 solids (186), 1 shell (514)". An empty result means there is nothing to report.
std::string BRepNote(const std::vector<TIgesDirectoryRecord>& directory) {
  struct TKind {
    int32_t type;
    const char* one;
    const char* many;
  };
  static constexpr TKind kKinds[] = {{186, "solid", "solids"},         {514, "shell", "shells"},
                                     {510, "face", "faces"},           {508, "loop", "loops"},
                                     {504, "edge list", "edge lists"}, {502, "vertex list", "vertex lists"}};
  int64_t counts[std::size(kKinds)] = {};
  for (const TIgesDirectoryRecord& d : directory)
    for (std::size_t k = 0; k < std::size(kKinds); ++k)
      if (d.entityType == kKinds[k].type) ++counts[k];
  std::string list;
  for (std::size_t k = 0; k < std::size(kKinds); ++k) {
    if (counts[k] == 0) continue;
    if (!list.empty()) list += ", ";
    list += std::to_string(counts[k]) + " " + (counts[k] == 1 ? kKinds[k].one : kKinds[k].many) + " (" +
            std::to_string(kKinds[k].type) + ")";
  }
  if (list.empty()) return {};
  return "Boundary-representation entities are not drawn: " + list +
         ": drawing IGES solids is not available in this build.";
}

std::string IgesWorkNote(const TWorkBudget& work) {
  return std::to_string(work.Cut()) + " IGES entities are not drawn: the drawing would draw more than " +
         std::to_string(work.Limit()) +
         " entities (every view and every subfigure copy counted) for a file of this size.";
}

std::string ShortEntitiesNote(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " IGES entity is" : " IGES entities are") +
         " not drawn: the parameters end before the values the counts declare.";
}

// Two curves and one surface give "2 B-spline curves (126), 1 B-spline surface (128)"; two zeros
// give an empty string.
std::string HighDegreeNote(std::size_t curves, std::size_t surfaces) {
  std::string list;
  if (curves > 0)
    list = std::to_string(curves) + (curves == 1 ? " B-spline curve (126)" : " B-spline curves (126)");
  if (surfaces > 0)
    list += (list.empty() ? "" : ", ") + std::to_string(surfaces) +
            (surfaces == 1 ? " B-spline surface (128)" : " B-spline surfaces (128)");
  if (list.empty()) return {};
  return "Not drawn: " + list + " of a degree above " + std::to_string(kIgesBSplineDegreeLimit) +
         ": drawing them is not available in this build.";
}

namespace {

// The open message: a failure's own text and where it happened; after a
// read that succeeded, what was not drawn.
std::string OpenMessage(const TIgesReader& r, int code) {
  std::string m = r.IgesMessage;
  if (code != 0) {
    const std::string where = r.FailureWhere();
    if (!where.empty()) m += (m.empty() ? "" : "\r\n") + where;
    return m;
  }
  // This note replaces the reader's own message, while the later ones are added to it on lines of
  // their own.
  if (r.UndrawnEntities > 0) m = UndrawnNote(r.UndrawnEntities);
  const std::string brep = BRepNote(r.Directory);
  if (!brep.empty()) m += (m.empty() ? "" : "\r\n") + brep;
  if (r.Work.Cut() > 0) m += (m.empty() ? "" : "\r\n") + IgesWorkNote(r.Work);
  if (!r.ShortEntities.empty()) m += (m.empty() ? "" : "\r\n") + ShortEntitiesNote(r.ShortEntities.size());
  const std::string degree = HighDegreeNote(r.HighDegreeCurves.size(), r.HighDegreeSurfaces.size());
  if (!degree.empty()) m += (m.empty() ? "" : "\r\n") + degree;
  return m;
}

}  // namespace

int ReadIgesFile(const TImportRequest& request, TImportResult& result) {
  // Decided before hpglPath is handed to CreateImportOutput: a caller that names no output path
  // gets decimal output.
  const bool decimalOutput = result.hpglPath.empty();
  result.info = "<<IGES information>>\r\n";
  result.message.clear();

  std::string data;
  if (const int e = ReadWholeFile(request.input, data); e != 0) return e;
  // Cleared so that a failure which sets no errno is reported as EIO and not as a stale value.
  errno = 0;
  const int fd = CreateImportOutput(result.hpglPath, request.workFolder, request.input, "iges");
  if (fd < 0) return errno ? errno : EIO;

  TIgesReader r(data);
  r.IgesDecimalOutput = decimalOutput;
  r.OutFd = fd;
  r.WriteIgesHpglHeader();
  int code = r.Run();
  // Flushing and closing happen even when Run failed, and the flush must come first. The earliest
  // failure wins: Run's code, then the write error, then the error from close, which can report a
  // delayed write failure.
  const int writeError = r.Flush();
  const int closeError = ::close(fd) == 0 ? 0 : (errno ? errno : EIO);
  if (code == 0) code = writeError != 0 ? writeError : closeError;
  result.info = std::move(r.Info);
  result.message = OpenMessage(r, code);
  return code;
}

// The outputs are filled even when Run fails, so the caller must check the returned code.
int ReadIgesMemory(std::string_view data, bool decimalOutput, std::string& hpgl, std::string& info,
                   std::string& message, const TIgesHooks& hooks) {
  TIgesReader r(data, hooks);
  r.IgesDecimalOutput = decimalOutput;
  r.WriteIgesHpglHeader();
  const int code = r.Run();
  hpgl = std::move(r.Out);
  info = std::move(r.Info);
  message = OpenMessage(r, code);
  return code;
}

}  // namespace kv
