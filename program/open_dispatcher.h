// What opening a file as the program's drawing (app/open_drawing.h) needs
// below the use case: the input type by the file's extension (the extension
// lists of the settings), the open's state and calls into the comment layer
// that the program context keeps, raster image files read into raster
// records (one page per image page) and the PDF import's cache.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "model/drawing.h"
#include "program/importer_interface.h"
#include "program/settings.h"

namespace kv {

// ---- extension lists ------------------------------------------------------------

// The entry of `list` from `pos` (0-based) up to the next ";" (consumed) or
// the end; pos moves past it.
std::string NextListItem(std::size_t& pos, std::string_view list);
// The 1-based position at which the entry equal to `ext` (exact) begins; 0
// when none does.
std::size_t ListPositionOf(std::string_view ext, std::string_view list);
// Whether the lower-cased list holds ext. A list that is empty, or holds an
// empty entry (leading or trailing ";", or ";;"), also takes an empty ext.
bool ExtensionInList(std::string_view ext, std::string_view list);
// The type by the path's extension: lists 1 to 9 in order (the DWG list
// only when not empty), then "cmt" for comment files, else not registered.
TInputFileType FileTypeOfExtension(const TSettings& s, std::string_view path);

// ---- calls into the comment layer ------------------------------------------

// The comment store's drawing extent in micrometres (25 per plotter unit).
struct TCommentExtent {
  int64_t width = 0, height = 0, originX = 0, originY = 0;
};

// What an open needs of the comment layer and the drawing windows (the
// program context's). The layer binds each call to its own objects when it
// installs it; until then the call does nothing and reading succeeds.
class TCommentStore;

struct TCommentLayerCalls {
  std::function<int(const std::string& path)> ReadCommentFile;  // 0 or an error code
  // What the last ReadCommentFile could not give, in words ("" when it read
  // the file whole).
  std::function<std::string()> CommentReadNote;
  std::function<void()> ResetCommentStore;  // before a drawing is read
  std::function<bool()> HasDrawingWindow;
  // Converts the selected page into comment layer `layer` (1..20).
  std::function<void(TDrawing& d, int layer)> ConvertViewToComments;
  TCommentExtent DrawingExtent;  // set by every open and by ReadCommentFile
  // The comment store itself (comments/comment_store.h), made when the
  // layer installs.
  std::shared_ptr<TCommentStore> Store;
};

// ---- the program context's state of an open -------------------------------------

struct TOpenState {
  std::string FileInformationText;   // filled in interactive runs only
  bool ArchiveMemberChosen = false;  // the file was extracted from ArchivePath
  std::string ArchivePath;
  // The comment file of the open drawing, for reading and saving alike: the
  // drawing's path (an archive member's: the archive's) with the extension
  // ".cmt", a comment file itself, or after an open as comments the name
  // the comments are saved under. Set by every open that replaced the
  // drawing.
  std::string CommentFileName;
};

// ---- image files and the PDF cache ----------------------------------------------

// 0 unreadable, 1 loadable, 2 recognised but not supported as an image.
int CheckImageFile(const std::string& path, std::string* reason = nullptr);
// Reads the image file into raster records, one page per image page, and
// builds the information text (lengths in the display unit lengthUnitIndex).
// False when the file cannot be read or not one of its pages could be
// made. Pages are taken from the drawing's
// raster budget; each page that is not loaded (damaged, or too large for
// its data or for the budget) adds one to d.HpglErrorCount and, with
// `refusals`, a line "\r\nPage N of NAME is not loaded: it declares ..."
// naming its declared size and the reason.
bool LoadImageFile(TDrawing& d, const std::string& path, std::string* info, uint8_t lengthUnitIndex = 0,
                   std::string* refusals = nullptr);

// The PDF through the "ConvHPGL" cache folder beside it: a cached ".hgl" of
// the PDF's time (to the nanosecond; a file of its own, not a link) is taken
// as it is, otherwise the PDF importer writes a new entry, which gets the
// PDF's time and replaces the old one whole. Returns 0, 106 when the folder
// or the entry cannot be made, or
// the importer's code (1 when no PDF importer is installed). The importer's
// warning (records not drawn) comes back in message when given.
int GetCachedPdfHpgl(const TImporterTable& importers, const TSettings& s, const std::string& pdf,
                     std::string& hgl, std::string& info, std::string_view workFolder = {},
                     std::string* message = nullptr);
// Sets the modification time of a file (seconds since 1970); false when the
// file cannot be opened for writing or the time not set.
bool SetFileDateOf(const std::string& path, int64_t unixSeconds);
// The six text correction rates back to 100.
void ResetTextCorrection(TSettings& s);

}  // namespace kv
