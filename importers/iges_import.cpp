/*
 * Runs an IGES reader over a whole file or a memory buffer and hands back the HPGL, the
 * information text and a message. Both entry points set the number format, write the header and
 * then call Run, in that order. The file path streams to a descriptor and must flush and close it;
 * the memory path takes the text from the reader's Out.
 */
#include "importers/iges_import.h"

#include <unistd.h>

#include <cerrno>

#include "importers/import_output.h"

namespace kv {

std::string UndrawnNote(int64_t count) {
  return std::to_string(count) +
         " IGES entities are not drawn: drawing IGES entities is not available in this build.";
}

std::string IgesWorkNote(const TWorkBudget& work) {
  return std::to_string(work.Cut()) + " IGES entities are not drawn: the drawing would draw more than " +
         std::to_string(work.Limit()) +
         " entities (every view and every subfigure copy counted) for a file of this size.";
}

int ReadIgesFile(const TImportRequest& request, TImportResult& result) {
  const bool decimalOutput = result.hpglPath.empty();
  result.info = "<<IGES information>>\r\n";
  result.message.clear();

  std::string data;
  if (const int e = ReadWholeFile(request.input, data); e != 0) return e;
  // Cleared so that a failure which sets no errno is reported as EIO, not as a stale earlier
  // error.
  errno = 0;
  const int fd = CreateImportOutput(result.hpglPath, request.workFolder, request.input, "iges");
  if (fd < 0) return errno ? errno : EIO;

  TIgesReader r(data);
  r.IgesDecimalOutput = decimalOutput;
  r.OutFd = fd;
  r.WriteIgesHpglHeader();
  int code = r.Run();
  const int writeError = r.Flush();
  const int closeError = ::close(fd) == 0 ? 0 : (errno ? errno : EIO);
  // The earliest failure wins: Run, then Flush, then close.
  if (code == 0) code = writeError != 0 ? writeError : closeError;
  result.info = std::move(r.Info);
  result.message = std::move(r.IgesMessage);
  if (code == 0 && r.UndrawnEntities > 0) result.message = UndrawnNote(r.UndrawnEntities);
  // Joins the undrawn note on a new line, since both counts can be nonzero.
  if (code == 0 && r.Work.Cut() > 0) {
    if (!result.message.empty()) result.message += "\r\n";
    result.message += IgesWorkNote(r.Work);
  }
  return code;
}

int ReadIgesMemory(std::string_view data, bool decimalOutput, std::string& hpgl, std::string& info,
                   std::string& message, const TIgesHooks& hooks) {
  TIgesReader r(data, hooks);
  r.IgesDecimalOutput = decimalOutput;
  r.WriteIgesHpglHeader();
  const int code = r.Run();
  hpgl = std::move(r.Out);
  info = std::move(r.Info);
  message = std::move(r.IgesMessage);
  // Here the note replaces the reader's message, and UndrawnEntities is not reported.
  if (code == 0 && r.Work.Cut() > 0) message = IgesWorkNote(r.Work);
  return code;
}

}  // namespace kv
