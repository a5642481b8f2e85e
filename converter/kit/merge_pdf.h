// EMF pages merged into one PDF: each page an A4 sheet turned to the
// picture, the picture fitted into it keeping its ratio and the margins
// masked white.
#pragma once

#include <string>
#include <vector>

struct _cairo;

namespace kv {

struct TPageRect {
  int left = 0, top = 0, width = 0, height = 0;
};

// The rectangle of a w x h picture fitted into a W x H page keeping its
// ratio and centred (integer arithmetic).
TPageRect FitRectKeepRatio(int pageW, int pageH, int w, int h);

// The page (842 x 595 for a picture wider than high, else 595 x 842) and
// the fitted picture of an EMF page; false (with a message on stdout) when
// the file has no usable size.
bool LayoutEmfPage(const std::string& emfPath, TPageRect& page, TPageRect& fitted);

// White bands (filled and stroked) over the page outside the fitted
// rectangle.
void MaskPageMargins(struct _cairo* cr, const TPageRect& page, const TPageRect& fitted);

// 0 done, -1 an empty list (or no page could be laid out: no file is
// left), 1 the PDF file cannot be created or its writing failed, 2 no PDF
// surface could be made.
int MergeEmfToPdf(const std::vector<std::string>& pages, const std::string& pdfPath);

}  // namespace kv
