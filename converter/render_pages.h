// Page files of a PDF through the page kit.
#pragma once

#include <string>
#include <vector>

#include "platform/file_util.h"

namespace kv {

// The folder of this program's executable file (no trailing "/"), empty
// when it cannot be found.
std::string ConverterFolder();

// The folder the kit takes its data files from: "encoding" beside the
// program when present, else the system's PDF data folder.
int SetKitEncodingDir();

// The largest page side taken, in points (about 35 m): a page beyond it is
// made smaller to it, so that no page size overflows an integer further on.
inline constexpr double kMaxPagePoints = 100000.0;
// The largest resolution a page is sized at, in dots per inch.
inline constexpr int kMaxPageDpi = 10000;

// A page side in points held within 0..kMaxPagePoints (0 for a value that
// is not a number).
double ClampPagePoints(double v);
// A page side of `points` (clamped as above) at dpi (held within
// 0..kMaxPageDpi) in whole pixels.
int PagePixels(double points, int dpi);

// Page box of a page as 0, 0, width, height in points; a page with a side
// beyond kMaxPagePoints keeps its proportions at that side (its pages are
// drawn smaller by the same factor).
bool GetPageSizePoints(struct TKitDocument* doc, int page, double box[4]);

// The page file name: name + "%03d" page number + extension.
std::string PageFileName(const std::string& path, int page);

// Writes the pages of input by output's extension (".emf" a file per page;
// ".ps"/".eps" the whole document when first and last are 0, else a file
// per page; ".pdf" one new PDF). Appends every page file written to list;
// returns the list's size, -2 when the input cannot be opened or no page
// file could be written for the pages asked (a document without pages
// included), said on standard error. Metafile
// pages are flushed to the disk unless `pages` is Scratch: pages that the
// caller takes up and removes in the same run.
// `unwritten`, when given, gets the pages whose file could not be written
// (a write error such as a full disk) and the system's reason.
struct TUnwrittenPages {
  std::vector<int> pages;
  std::string cause;
};
int RenderPdfPages(const std::string& input, const std::string& output, int dpi, int first, int last,
                   std::vector<std::string>& list, TDurability pages = TDurability::Durable,
                   TUnwrittenPages* unwritten = nullptr);

class TPrivateFolder;

// A private folder for the page files of one run in TMPDIR (else /tmp),
// removed when it ends; false (reported) when none can be made.
bool MakePageFolder(TPrivateFolder& folder);

// Names on standard error a page file this run could not write, unless the
// system refused the write (err not 0), which its writer named with the
// reason. Its metafile stays in the run's private folder and goes with it:
// nothing is written beside the output.
void NamePageNotWritten(const std::string& file, int err);

// Why a document the kit opens writes no page: it finds none in it.
inline constexpr char kNoReadablePage[] = "the document holds no page that can be read";
// Says on standard error that no page of input could be written, and why
// when the cause is known; returns -2, the status of such a run.
int NoPageWritten(const std::string& input, const std::string& cause);

// The status of a route that turns the page metafiles of RenderPdfPages
// (its result `rendered`) into files of another kind beside output: the
// number of those `written`, or -2 when none was, which is said on
// standard error as RenderPdfPages says it, with the reason when it is the
// output's folder.
// `cause`, when given, is the reason a page file could not be written,
// said when the output's folder gives none.
int PageFilesWritten(const std::string& input, const std::string& output, int rendered, int written,
                     const std::string& cause = {});

// Drive/folder, name and extension (with its dot) of a path.
struct TPathParts {
  std::string folder, name, ext;
};
TPathParts SplitPath(const std::string& path);
bool SameExt(const std::string& ext, const char* want);

}  // namespace kv
