// The page kit: the one place that uses the PDF library. It opens a
// document, reports its pages and their boxes and writes a page as an
// enhanced metafile, PostScript or PDF. Every other part of the converter
// talks to documents through these calls only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_util.h"

namespace kv {

struct TKitDocument;

// Limits that keep hostile files from hanging the converter.
struct TKitLimits {
  double pageSeconds = 120;  // drawing one page
  double openSeconds = 120;  // opening the document
  // Images with more pixels than this are drawn downsampled.
  long long imagePixels = 16ll * 1024 * 1024;
  // An image with more pixels than this, or states saved deeper than this,
  // fail the page.
  long long imageRefusePixels = 1ll << 30;
  int saveDepth = 10000;
  // The elements one page may draw (paths, characters, images): so many
  // for every byte of the document, at least elementFloor, at most
  // elementCap. Forms that draw the next form twice on every level end
  // there; the page keeps what was drawn and its metafile says how much
  // was left out (a comment of tag kEmfLeftOutTag).
  long long elementsPerInputByte = 4;
  long long elementFloor = 1ll << 15;
  long long elementCap = 1ll << 27;
  // The content operators one page may run, drawing or not: so many for
  // every byte of the document, at least operatorFloor, at most
  // operatorCap. A content stream that inflates a thousandfold into
  // operators that draw nothing (state saved and restored) ends there; the
  // page keeps what was drawn and its metafile says where it was cut (a
  // comment of tag kEmfContentCutTag). A real page runs about one operator
  // per byte of its file.
  long long operatorsPerInputByte = 16;
  long long operatorFloor = 1ll << 22;
  long long operatorCap = 1ll << 28;
};
// The limits of every document the process opens: the program keeps the
// defaults; tests and fuzz targets lower them before they open one.
TKitLimits& KitLimits();

// The folder with the PDF library's data files (CMaps, encodings); only the
// first call before any document is opened takes effect.
void KitSetDataDir(const std::string& folder);

// nullptr when the file cannot be opened or interpreted.
TKitDocument* KitOpenDocument(const std::string& path);
void KitCloseDocument(TKitDocument* doc);
int KitPageCount(TKitDocument* doc);
// The page's crop box in points as x1, y1, x2, y2; x and y exchanged for a
// page turned by 90 or 270 degrees. False when the page has no box.
bool KitPageBox(TKitDocument* doc, int page, double box[4]);

// Each returns 0 on success, else an error number; a failed call leaves no
// file of that name.
// One page as an EMF of width x height points (20 logical units a point).
int KitPageToEmf(TKitDocument* doc, const std::string& file, int page, int width, int height,
                 TDurability durability = TDurability::Durable);
// PostScript of one page, or of every page when page is 0.
int KitWritePostScript(TKitDocument* doc, const std::string& file, int page);
// Pages first to last (clamped to the document) as a new PDF.
int KitWritePdf(TKitDocument* doc, const std::string& file, int first, int last);

// The cap (0 butt, 1 round, 2 square) and join (0 miter, 1 round, 2 bevel)
// of one stroke.
struct TKitStrokeStyle {
  uint8_t cap = 0, join = 0;
  bool operator==(const TKitStrokeStyle&) const = default;
};
// The styles of the strokes of every page, in the order they are drawn.
// A page that cannot be drawn whole in the kit's limits (its time and the
// elements allowed for a file of the document's size) has no list.
// False when the document cannot be read.
bool KitStrokeStyles(TKitDocument* doc, std::vector<std::optional<std::vector<TKitStrokeStyle>>>& pages);

}  // namespace kv
