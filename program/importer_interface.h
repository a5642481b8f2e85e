// What an importer is to the program: the input types, the request and
// result of one import, the importer procedure and the table the program
// context keeps of them. Importers include this header alone, so that they
// stay below the open dispatcher and the settings.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kv {

struct TSettings;

enum TInputFileType : uint8_t {
  ftNotRegistered = 0,
  ftHpgl = 1,
  ftRasterImage = 2,
  ftPdf = 3,
  ftEmf = 4,
  ftDxf = 5,
  ftDwg = 6,
  ftIges = 7,
  ftGerber = 8,  // Gerber RS-274X and Excellon drill
  ftSxf = 9,
  ftCommentFile = 10,
};
// The number of input types, and of the types read by extension list (1 to
// kExtensionListCount: TSettings::ExtensionLists): every type before the
// comment file, which stays the last. A new type goes before it.
constexpr int kInputFileTypeCount = ftCommentFile + 1;
constexpr int kExtensionListCount = ftCommentFile - 1;

// An importer reads `input` and writes HPGL/2 text. `hpglPath` comes in
// empty (the importer chooses a temporary name and returns it) or holding
// the path to write (the PDF cache). `info` receives the information text,
// `message` a warning or the reader's error text. Returns 0 on success.
//
// A failure is a non-zero code with its reason in `message` (which entity
// or record the reader stopped at, the system's text of an errno, the
// program that could not be started). The open then reports "File=<path> :
// Can not open file ! code=<code>" with the reason on the next line,
// replaces no drawing and, in a batch run, ends it with 1 and no output.
// A file the reader cannot read (not its format, damaged past reading)
// is such a failure, never an empty drawing; an input that holds nothing
// to draw is read as an empty drawing.
struct TImportRequest {
  const std::string& input;
  const TSettings& settings;
  // The work folder, whose "Temp" holds temporary outputs (empty: $TMPDIR).
  std::string_view workFolder = {};
};
struct TImportResult {
  std::string hpglPath;
  std::string info;
  std::string message;
};
using TImportProc = int (*)(const TImportRequest& request, TImportResult& result);

// The code of a file its reader could not read.
constexpr int kImportUnreadable = 1000;
// Sets the reason and returns kImportUnreadable:
//   return ImportUnreadable(result, "group code \"x1\" on line 14 is no number");
inline int ImportUnreadable(TImportResult& result, std::string reason) {
  result.message = std::move(reason);
  return kImportUnreadable;
}

// The table from input type to importer (the program context's). Entries
// stay empty until the importer's module installs itself at start-up; a type
// without an importer is reported as such when a file of it is opened.
using TImporterTable = std::array<TImportProc, kInputFileTypeCount>;

}  // namespace kv
