#include "app/thumbnail_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "app/open_drawing.h"
#include "exporters/export_dialogs.h"
#include "platform/file_util.h"
#include "platform/scope_exit.h"
#include "program/error_report.h"
#include "program/file_names.h"
#include "render/raster_export.h"

namespace kv {

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The extension with its dot ("" when the name has none).
std::string ExtensionOfName(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool LessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

std::string Entry(const std::string& name, const struct stat& st) {
  return name + "," + std::to_string(static_cast<long long>(st.st_mtim.tv_sec));
}

std::string NameOfEntry(const std::string& entry) { return entry.substr(0, entry.find_last_of(',')); }

// The regular files of a folder with their times; `follow` counts links to
// files as files.
std::vector<std::string> ListEntries(const std::string& folder, bool follow,
                                     const std::function<bool(const std::string&)>& take) {
  std::vector<std::string> out;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return out;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return out;
  }
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (fstatat(fd, e->d_name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (take(name)) out.push_back(Entry(name, st));
  }
  closedir(dir);
  std::stable_sort(out.begin(), out.end(), LessNoCase);
  return out;
}

// The extensions of a filter, upper-cased with their dots: "hgl;.plt" gives
// ".HGL", ".PLT"; each kept to its dot and 7 more characters, at most 100.
std::vector<std::string> FilterExtensions(const std::string& filter) {
  std::vector<std::string> out;
  size_t p = 0;
  while (p <= filter.size() && out.size() < 100) {
    const size_t semi = filter.find(';', p);
    std::string e = filter.substr(p, semi == std::string::npos ? std::string::npos : semi - p);
    if (!e.empty()) {
      if (e[0] != '.') e = "." + e;
      out.push_back(Upper(e.substr(0, 8)));
    }
    if (semi == std::string::npos) break;
    p = semi + 1;
  }
  return out;
}

class TDroppingSink : public TMessageSink {
 public:
  void ShowWarning(std::string_view) override {}
};

// Settings of the thumbnail render: an uncompressed 24-bit TIFF of the whole
// drawing, fitted into 254 x 178 mm at 10 dpi (100 x 70 pixels), centred.
void ApplyThumbnailSettings(TSettings& s) {
  s.TiffFileType = 0;
  s.RasterColorMode = 6;  // "16 million colors"
  s.PlotAreaMode = 0;
  s.SurfaceResolution = 10;
  s.ExportPaperSizeIndex = 12;
  s.ExportPaperWidth = 2540;
  s.ExportPaperHeight = 1780;
  s.PlotPositionX = 1;
  s.PlotPositionY = 1;
  s.ExportAutoScales[kScaleTiff] = true;
  s.AutoScaleInUse = true;
  s.PaperMarginTop = s.PaperMarginBottom = s.PaperMarginRight = s.PaperMarginLeft = 0;
  s.PageRangeMode = 0;
  s.PenMergeMode = 0;
  s.OpenAsCommentsMode = s.OpenAsCommentsSetting = false;
}

// Renders one drawing's thumbnail; true when it was written.
bool MakeThumbnail(TProgramContext& program, const std::string& drawingPath, const std::string& name,
                   const std::string& cacheFolder) {
  TSettings& s = program.settings;
  // A comment file is read into the program's one comment store, which
  // belongs to the drawing on screen: it gets no thumbnail.
  if (FileTypeOfExtension(s, drawingPath) == ftCommentFile) return false;
  // Every open sets the comment layer's drawing extent; the shown
  // drawing's is kept.
  const TCommentExtent extent = program.comments.DrawingExtent;
  TDrawing drawing(InterpretOptionsOf(s), &program.pens);
  const int status = OpenDrawingFile(program, drawing, drawingPath, false).status;
  program.comments.DrawingExtent = extent;
  if (status != 0 || drawing.HpglErrorCount != 0) return false;
  TRenderView form(drawing, s, program.pens);
  TExportSession session;
  session.OutputFileName = cacheFolder + "/" + name;
  session.PaperWidthMm = 254;
  session.PaperHeightMm = 178;
  session.Pages = {0, 1, std::max(drawing.dl.PageCount, 1)};
  TExportJob job{program, session, ExportContextOf(form, drawingPath)};
  // The export takes the settings as they are set here (an unattended run
  // would apply its dialog, which holds 20 dpi as its least resolution);
  // what it reports is dropped as in the silent run around it.
  TDroppingSink quiet;
  TRunState& run = program.run;
  const char mode = run.RunMode;
  TMessageSink* sink = run.MessageSink;
  run.RunMode = ' ';
  run.MessageSink = &quiet;
  const int pages = ExportRasterImage(form, ChosenRasterKind(rdTiff, program.settings), job);
  run.RunMode = mode;
  run.MessageSink = sink;
  if (pages <= 0) return false;
  // The thumbnail carries the drawing's time in whole seconds.
  struct stat st;
  if (stat(drawingPath.c_str(), &st) != 0) return false;
  const timespec times[2] = {{st.st_mtim.tv_sec, 0}, {st.st_mtim.tv_sec, 0}};
  return utimensat(AT_FDCWD, session.OutputFileName.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

bool IsInThumbnailCache(const std::string& path) {
  return path.find(std::string("/") + kThumbnailFolderName + "/") != std::string::npos;
}

std::vector<std::string> ListDrawingEntries(const std::string& folder, const std::string& filter) {
  const std::vector<std::string> extensions = FilterExtensions(filter == "*" ? std::string() : filter);
  return ListEntries(folder, true, [&](const std::string& name) {
    const std::string ext = Upper(ExtensionOfName(name));
    if (filter == "*")
      return ext != ".LZH" && ext != ".ZIP" && ext != ".CMT" && ext != ".PDF" && ext != ".TXT";
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
  });
}

std::vector<std::string> ListCacheEntries(const std::string& cacheFolder) {
  return ListEntries(cacheFolder, false, [](const std::string&) { return true; });
}

int UpdateThumbnailCache(TProgramContext& program, const std::string& drawingPath,
                         const TThumbnailProgress& progress, const std::string& filter) {
  struct stat st;
  if (IsInThumbnailCache(drawingPath) || stat(drawingPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return 0;
  TSettings& s = program.settings;
  if (!s.KeepThumbnailFiles) DeleteThumbnailCache(s, 2);
  const std::string folder = FolderOfPath(drawingPath);
  const std::string cache = folder + "/" + kThumbnailFolderName;
  // The cache must be a folder of its own: a link in its place would have
  // the stale-thumbnail sweep delete files elsewhere.
  const bool made = mkdir(cache.c_str(), 0755) == 0 || errno == EEXIST;
  const int err = errno;
  if (!made || lstat(cache.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    const std::string why = !made ? ErrorText(err).c_str() : "something that is no folder has its name";
    ReportError(program.run, cache + ": Can not create folder ! (" + why + ")");
    return 0;
  }
  const std::vector<std::string> drawings = ListDrawingEntries(folder, filter);
  const std::vector<std::string> cached = ListCacheEntries(cache);
  const std::unordered_set<std::string> drawingSet(drawings.begin(), drawings.end());
  const std::unordered_set<std::string> cachedSet(cached.begin(), cached.end());

  int result = 0;
  const int cacheFd = open(cache.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  bool lastFailed = false;
  for (const std::string& e : cached) {
    if (drawingSet.count(e)) continue;
    lastFailed = cacheFd < 0 || unlinkat(cacheFd, NameOfEntry(e).c_str(), 0) != 0;
    result |= kThumbnailsDeleted;
  }
  if (cacheFd >= 0) close(cacheFd);
  if (lastFailed) ReportError(program.run, "Error at thumbnail creation");

  // The thumbnails' settings and silent mode hold while they are made and
  // are put back however the making ends.
  const TSettings saved = s;
  TRunState& run = program.run;
  const char savedMode = run.RunMode;
  const std::string savedFile = run.CurrentFileName;
  const TScopeExit restore([&] {
    s = saved;
    run.RunMode = savedMode;
    run.CurrentFileName = savedFile;
  });
  ApplyThumbnailSettings(s);
  run.RunMode = '*';
  if (progress.Init) progress.Init(int(drawings.size() + cached.size()));
  int step = int(cached.size());
  for (const std::string& e : drawings) {
    if (!cachedSet.count(e)) {
      ProcessPendingMessages(program.pumps);
      const std::string name = NameOfEntry(e);
      MakeThumbnail(program, folder + "/" + name, name, cache);
      result |= kThumbnailsMade;
    }
    if (progress.ChgProgress) progress.ChgProgress(++step);
  }
  return result;
}

int RemoveThumbnailFolder(const std::string& cacheFolder) {
  struct stat st;
  if (lstat(cacheFolder.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  const int fd = open(cacheFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  if (DIR* dir = fdopendir(dup(fd))) {
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    // Files and links go; a folder inside keeps the cache folder.
    for (const std::string& n : names) unlinkat(fd, n.c_str(), 0);
  }
  close(fd);
  return rmdir(cacheFolder.c_str()) == 0 ? 0 : errno;
}

void DeleteThumbnailCache(const TSettings& settings, int which) {
  const std::string first =
      settings.RecentFiles[0].empty() ? std::string() : FolderOfPath(settings.RecentFiles[0]);
  const std::string second =
      settings.RecentFiles[1].empty() ? std::string() : FolderOfPath(settings.RecentFiles[1]);
  const std::string& folder = which == 2 ? second : first;
  if (folder.empty() || (which == 2 && first == second)) return;
  RemoveThumbnailFolder(folder + "/" + kThumbnailFolderName);
}

bool ThumbnailTargetOf(const std::string& thumbnailPath, TThumbnailTarget& target) {
  const std::string marker = std::string("/") + kThumbnailFolderName + "/";
  const size_t at = thumbnailPath.rfind(marker);
  if (at == std::string::npos) return false;
  std::string name = thumbnailPath.substr(at + marker.size());
  if (name.empty() || name.find('/') != std::string::npos) return false;
  target.page = 1;
  size_t digits = name.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
  if (digits < name.size() && digits > 0 && name[digits - 1] == ' ') {
    // The last four digits count.
    const std::string number = name.substr(std::max(digits, name.size() - 4));
    target.page = std::stoi(number) + 1;
    name.resize(digits - 1);
  }
  target.drawing = thumbnailPath.substr(0, at) + "/" + name;
  return true;
}

TThumbnailLayout LayoutThumbnailBrowser(int mode, int clientWidth, int clientHeight, int leftDocks,
                                        int rightDocks) {
  TThumbnailLayout l;
  const int between = clientWidth - leftDocks - rightDocks;
  if (mode == 1) {
    l.columns = std::max(1, int(std::nearbyint(between / 150.0)));
    l.width = std::max(0, between - 30);
  } else {
    l.columns = 1;
    l.width = 140;
  }
  l.rows = std::max(1, int(std::nearbyint(clientHeight / 90.0)));
  return l;
}

int NarrowedDrawingWidth(int clientWidth, int leftDocks, int rightDocks, int browserWidth) {
  return clientWidth - leftDocks - rightDocks - browserWidth - 25;
}

}  // namespace kv
