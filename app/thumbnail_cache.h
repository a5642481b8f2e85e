// The thumbnail cache "KorvaneThumb" beside the drawings: one 100 x 70
// pixel TIFF per drawing of the folder (a page per drawing page), named like
// the drawing and given the drawing's modification time. Entries "name,time"
// of the drawings and of the cache are compared: stale thumbnails go, missing
// ones are rendered through the TIFF export at 10 dpi on a drawing of their
// own, so the drawing on screen stays as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "program/program_context.h"

namespace kv {

inline constexpr char kThumbnailFolderName[] = "KorvaneThumb";

// Whether a path lies inside a thumbnail cache ("/KorvaneThumb/" in it).
bool IsInThumbnailCache(const std::string& path);

// The sorted (case-insensitive) entries "name,seconds" of the drawings of a
// folder: every regular file when the filter is "*" (except ".LZH", ".ZIP",
// ".CMT", ".PDF" and ".TXT" files), else those whose extension is one of the
// filter's ("hgl;.plt", compared without case).
std::vector<std::string> ListDrawingEntries(const std::string& folder, const std::string& filter);
// The same for the files of a cache folder (links are not counted).
std::vector<std::string> ListCacheEntries(const std::string& cacheFolder);

struct TThumbnailProgress {
  std::function<void(int count)> Init;
  std::function<void(int value)> ChgProgress;
};

enum : int { kThumbnailsMade = 1, kThumbnailsDeleted = 2 };

// Brings the cache of the drawing's folder up to date: result bit 1 when
// thumbnails were made, bit 2 when stale ones were deleted; 0 when nothing
// was done (no such file, a path inside a cache, a cache folder that cannot
// be made, which is reported). Runs silently; the settings, the run mode and
// the current file come back as they were.
int UpdateThumbnailCache(TProgramContext& program, const std::string& drawingPath,
                         const TThumbnailProgress& progress = {}, const std::string& filter = "*");

// Removes a cache folder with the files in it (never through a link); 0
// when it is gone (or was never there).
int RemoveThumbnailFolder(const std::string& cacheFolder);

// which 2: the cache beside recent entry 2 unless it is the folder of
// entry 1; any other value: the cache beside recent entry 1.
void DeleteThumbnailCache(const TSettings& settings, int which);

// A chosen thumbnail: the drawing it shows and the page (1 unless its name
// ends in a blank and an image number n, which is page n + 1). False when
// the path is not inside a cache folder.
struct TThumbnailTarget {
  std::string drawing;
  int page = 1;
};
bool ThumbnailTargetOf(const std::string& thumbnailPath, TThumbnailTarget& target);

// Columns and rows of the thumbnail browser for a mode (1 thumbnails only,
// 2 beside the page) and the main window's client size less its docks.
struct TThumbnailLayout {
  int width = 0;
  int columns = 1, rows = 1;
};
// The browser of thumbnail mode 1 (thumbnails only) or 2 (beside the
// drawings) for a main window of this client size, whose docks at the left
// and right (toolbars and other docked windows) are this wide: in mode 1
// as wide as the client less the docks and 30, a column every 150 pixels
// between the docks; in mode 2 one column 140 wide; a row every 90 pixels
// of the client height.
TThumbnailLayout LayoutThumbnailBrowser(int mode, int clientWidth, int clientHeight, int leftDocks = 0,
                                        int rightDocks = 0);
// In mode 2, the widest a drawing window's client may be beside a browser
// of this width; wider ones are narrowed to it.
int NarrowedDrawingWidth(int clientWidth, int leftDocks, int rightDocks, int browserWidth);

}  // namespace kv
