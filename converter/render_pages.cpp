#include "converter/render_pages.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "converter/kit/kit.h"
#include "platform/file_util.h"

namespace kv {

std::string ConverterFolder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = '\0';
  return std::filesystem::path(buf).parent_path().string();
}

TPathParts SplitPath(const std::string& path) {
  TPathParts p;
  const size_t slash = path.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  p.folder = path.substr(0, nameStart);
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && dot >= nameStart) {
    p.name = path.substr(nameStart, dot - nameStart);
    p.ext = path.substr(dot);
  } else {
    p.name = path.substr(nameStart);
  }
  return p;
}

bool SameExt(const std::string& ext, const char* want) { return strcasecmp(ext.c_str(), want) == 0; }

int SetKitEncodingDir() {
  const std::string own = ConverterFolder() + "/encoding";
  std::error_code ec;
  if (!ConverterFolder().empty() && std::filesystem::is_directory(own, ec))
    KitSetDataDir(own);
  else
    KitSetDataDir({});  // the system's poppler-data
  return 1;
}

double ClampPagePoints(double v) {
  if (!(v > 0)) return 0;  // also a side that is not a number
  return v < kMaxPagePoints ? v : kMaxPagePoints;
}

int PagePixels(double points, int dpi) {
  const double px = ClampPagePoints(points) * std::clamp(dpi, 0, kMaxPageDpi) * (1.0 / 72);
  return int(px);
}

bool GetPageSizePoints(TKitDocument* doc, int page, double box[4]) {
  if (!KitPageBox(doc, page, box)) return false;
  const double w = std::fabs(box[2] - box[0]), h = std::fabs(box[3] - box[1]);
  const double longer = std::max(w, h), k = longer > kMaxPagePoints ? kMaxPagePoints / longer : 1.0;
  box[0] = box[1] = 0;
  box[2] = ClampPagePoints(w * k);
  box[3] = ClampPagePoints(h * k);
  return true;
}

std::string PageFileName(const std::string& path, int page) {
  const TPathParts p = SplitPath(path);
  char num[16];
  std::snprintf(num, sizeof num, "%03d", page);
  return p.folder + p.name + num + p.ext;
}

bool MakePageFolder(TPrivateFolder& folder) {
  std::error_code ec;
  const std::string parent = std::filesystem::absolute(SystemTemporaryFolder(), ec).string();
  const int err = ec ? ec.value() : folder.Make(parent, "tracemill-pages-");
  if (err == 0) return true;
  std::fprintf(stderr, "Can't make a folder for the pages in \"%s\": %s\n", parent.c_str(),
               ErrorText(err).c_str());
  return false;
}

void NamePageNotWritten(const std::string& file, int err) {
  // A write the system refused was named by the writer with its reason.
  if (err == 0) std::fprintf(stderr, "The page \"%s\" could not be written.\n", file.c_str());
}

int NoPageWritten(const std::string& input, const std::string& cause) {
  std::fprintf(stderr, "No page of \"%s\" could be written%s%s.\n", input.c_str(), cause.empty() ? "" : ": ",
               cause.c_str());
  return -2;
}

int PageFilesWritten(const std::string& input, const std::string& output, int rendered, int written,
                     const std::string& cause) {
  if (rendered < 0) return rendered;
  if (written > 0) return written;
  // The reason, when it is the output's folder: it is missing, no folder,
  // or not writable; else the pages' own.
  const std::string folder = SplitPath(output).folder;
  const bool folderRefuses = ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0;
  return NoPageWritten(input, folderRefuses ? ErrorText(errno).c_str() : cause);
}

int RenderPdfPages(const std::string& input, const std::string& output, int dpi, int first, int last,
                   std::vector<std::string>& list, TDurability pages, TUnwrittenPages* unwritten) {
  SetKitEncodingDir();
  TKitDocument* doc = KitOpenDocument(input);
  if (!doc) {
    std::printf("Can't open \"%s\" file.\n", input.c_str());
    std::fflush(stdout);
    return -2;
  }
  const TPathParts parts = SplitPath(output);
  const bool ps = SameExt(parts.ext, ".ps") || SameExt(parts.ext, ".eps");
  auto pageSize = [&](int page, int& w, int& h) {
    double box[4];
    if (GetPageSizePoints(doc, page, box)) {
      w = PagePixels(box[2], dpi);
      h = PagePixels(box[3], dpi);
    } else {
      w = 595;
      h = 842;
    }
  };
  // A route that writes nothing for a document with pages has failed.
  bool failed = false;
  std::string cause;  // why the last page that could not be written was not
  if (ps && first == 0 && last == 0) {
    failed = KitWritePostScript(doc, output, 0) != 0;
  } else if (SameExt(parts.ext, ".pdf")) {
    failed = KitWritePdf(doc, output, 1, 10000) != 0;
  } else {
    const int count = KitPageCount(doc);
    if (first <= 0 || first > count) first = 1;
    const int end = first <= last && last <= count ? last : count;
    for (int page = first; page <= end; ++page) {
      int w = 0, h = 0;
      pageSize(page, w, h);
      const std::string file = PageFileName(output, page);
      std::printf("Processing %d page...\n", page);
      std::fflush(stdout);
      int error = 0;
      try {
        if (SameExt(parts.ext, ".emf")) {
          error = KitPageToEmf(doc, file, page, w, h, pages);
          if (error == 3) {
            cause = ErrorText(errno);
            if (unwritten) {
              unwritten->pages.push_back(page);
              unwritten->cause = cause;
            }
          }
        } else if (ps) {
          error = KitWritePostScript(doc, file, page);
        } else if (SameExt(parts.ext, ".wmf")) {
          std::fputs("Windows metafile pages are not available in this build.\n", stderr);
          error = 1;
        }
      } catch (const std::bad_alloc&) {
        // The page asked for more memory than there is: it is not written,
        // the other pages are.
        std::fprintf(stderr, "Page %d of \"%s\" is not written: out of memory.\n", page, input.c_str());
        cause = "out of memory";
        error = 1;
      }
      // Every page file is written whole under another name and renamed:
      // a page that failed left nothing, and a file of that name the user
      // had stays as it was.
      if (error == 0) list.push_back(file);
    }
    // Nothing written for the pages asked is a failure, also for a
    // document in which the kit finds no page at all.
    failed = list.empty();
    if (failed && count <= 0 && cause.empty()) cause = kNoReadablePage;
  }
  KitCloseDocument(doc);
  if (failed) return NoPageWritten(input, cause);
  return int(list.size());
}

}  // namespace kv
