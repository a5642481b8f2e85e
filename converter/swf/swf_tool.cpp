/*
 * Turns selected PDF pages into pictures and feeds them in page order to a TSwfWriter. RunSwfTool
 * drives it all: the command line is parsed, the document opened and the range resolved before the
 * output is opened. The pages are then visited twice, first for their sizes, because the writer
 * puts the frame size and frame count into the header at once, then to draw and add them one at a
 * time. Each step reports failure through an error text or a status, which RunSwfTool turns into a
 * message and an exit code.
 */
#include "converter/swf/swf_tool.h"

#include <cairo.h>
#include <poppler.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "converter/swf/swf_writer.h"
#include "platform/file_util.h"

namespace kv {

namespace {

constexpr double kPixelsPerPoint = 2.0;
constexpr double kPlayerSide = 8191;
constexpr double kPlayerPixels = 16777215;

// Takes plain decimal digits only. strtol alone would also accept leading blanks and a sign, so
// "+5" and "-5" are refused by the digit test, and a number too large for long by errno.
bool ReadInt(const std::string& text, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && text.find_first_not_of("0123456789") == std::string::npos;
}

// Holds the document reference, so that every return from RunSwfTool releases it.
struct TDocument {
  PopplerDocument* doc = nullptr;
  ~TDocument() {
    if (doc) g_object_unref(doc);
  }
};

bool OpenDocument(const std::string& path, TDocument& d, std::string& error) {
  std::error_code ec;
  // g_filename_to_uri accepts absolute paths only.
  const std::string absolute = std::filesystem::absolute(path, ec).string();
  GError* err = nullptr;
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &err);
  if (uri) {
    d.doc = poppler_document_new_from_file(uri, nullptr, &err);
    g_free(uri);
  }
  if (!d.doc) {
    // At most one of the two calls has set err, since the second runs only when the first gave a
    // URI.
    error = err ? err->message : "not a PDF document";
    if (err) g_error_free(err);
  }
  return d.doc != nullptr;
}

// The page drawn on a white picture of w x h pixels; null when cairo
// cannot hold it.
cairo_surface_t* DrawPage(PopplerPage* page, double sx, double sy, int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  // cairo reports failure through an error surface, not a null pointer, and that surface has to be
  // destroyed too.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_t* cr = cairo_create(s);
  // Poppler does not paint the paper, and a new surface is black.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, sx, sy);
  poppler_page_render(page, cr);
  cairo_destroy(cr);
  // Pending drawing must reach the memory before the caller reads the pixels directly.
  cairo_surface_flush(s);
  return s;
}

}  // namespace

bool ParseSwfToolArgs(const std::vector<std::string>& words, TSwfToolArgs& args, std::string& error) {
  std::vector<std::string> inputs;
  bool haveOutput = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    auto value = [&](std::string& out) {
      // Takes the next word whatever it looks like, so "-o -z" names an output "-z". Advancing i
      // keeps the loop from reading the value as an option; w still refers to the option itself.
      if (i + 1 >= words.size()) {
        error = "option " + w + " needs a value";
        return false;
      }
      out = words[++i];
      return true;
    };
    if (w == "-z") {
      args.compress = true;
    } else if (w == "-t") {
      args.stopEachFrame = true;
    } else if (w == "-i") {
      // The pages are pictures: there is no draw order to change.
    } else if (w == "-j") {
      std::string q;
      long n = 0;
      if (!value(q)) return false;
      // ReadInt lets no negative number through, so only the upper bound is tested.
      if (!ReadInt(q, n) || n > 100) {
        error = "the JPEG quality must be a number from 0 to 100: " + q;
        return false;
      }
      args.jpegQuality = int(n);
    } else if (w == "-p") {
      if (!value(args.range)) return false;
    } else if (w == "-o") {
      if (!value(args.output)) return false;
      haveOutput = true;
    } else if (w.size() > 1 && w[0] == '-') {
      // A lone "-" is not an option and counts as an input.
      error = "unknown option " + w;
      return false;
    } else {
      inputs.push_back(w);
    }
  }
  if (inputs.size() != 1 || !haveOutput || args.output.empty()) {
    error = "usage: flarnet.dll [-z] [-i] [-t] [-j QUALITY] [-p RANGE] INPUT -o OUTPUT";
    return false;
  }
  args.input = inputs[0];
  return true;
}

bool SelectSwfPages(const std::string& range, int count, std::vector<int>& pages, std::string& error) {
  // The set sorts the pages and drops repeats: "5,2-3,3" gives 2, 3, 5.
  std::set<int> chosen;
  if (range.empty()) {
    for (int p = 1; p <= count; ++p) chosen.insert(p);
  }
  std::size_t at = 0;
  // The bound is inclusive so that a trailing comma leaves one more, empty item, which ReadInt
  // refuses: "1," is malformed.
  while (!range.empty() && at <= range.size()) {
    std::size_t end = range.find(',', at);
    if (end == std::string::npos) end = range.size();
    const std::string item = range.substr(at, end - at);
    const std::size_t dash = item.find('-');
    long first = 0, last = 0;
    // A single page sets both ends. With a dash both sides must be numbers, so "3-", "-3" and
    // "1-2-3" fail.
    const bool ok = dash == std::string::npos
                        ? ReadInt(item, first) && (last = first, true)
                        : ReadInt(item.substr(0, dash), first) && ReadInt(item.substr(dash + 1), last);
    if (!ok) {
      error = "malformed page range: " + range;
      return false;
    }
    if (dash != std::string::npos && last == 0) last = count;  // "3-0": to the end
    // Clamping keeps the loop within the document however large the numbers are. A reversed range
    // such as "7-5", or the single page "0", adds nothing and is no error.
    first = std::max(first, 1L);
    last = std::min(last, long(count));
    for (long p = first; p <= last; ++p) chosen.insert(int(p));
    at = end + 1;
  }
  pages.assign(chosen.begin(), chosen.end());
  return true;
}

// The second limit only ever lowers the scale, so the side limit still holds after it. A page of
// 5000 x 100 points gets 8191 / 5000 = 1.6382; one of 4000 x 2000 passes the side test at 8000
// pixels but gets about 1.448 for its area.
double SwfPixelsPerPoint(double widthPt, double heightPt) {
  double s = kPixelsPerPoint;
  const double side = std::max(widthPt, heightPt);
  if (side * s > kPlayerSide) s = kPlayerSide / side;
  if (widthPt * heightPt * s * s > kPlayerPixels) s = std::sqrt(kPlayerPixels / (widthPt * heightPt));
  return s;
}

int RunSwfTool(const std::vector<std::string>& words) {
  TSwfToolArgs args;
  std::string error;
  if (!ParseSwfToolArgs(words, args, error)) {
    std::fprintf(stderr, "flarnet: %s\n", error.c_str());
    return kSwfToolUsage;
  }
  TDocument d;
  if (!OpenDocument(args.input, d, error)) {
    std::fprintf(stderr, "flarnet: %s: %s\n", args.input.c_str(), error.c_str());
    return kSwfToolNoInput;
  }
  const int count = poppler_document_get_n_pages(d.doc);
  std::vector<int> pages;
  if (!SelectSwfPages(args.range, count, pages, error)) {
    std::fprintf(stderr, "flarnet: %s\n", error.c_str());
    return kSwfToolUsage;
  }
  // The writer stores the frame count in 16 bits.
  if (pages.empty() || pages.size() > 65535) {
    std::fprintf(stderr, "flarnet: %s: %s\n", args.input.c_str(),
                 pages.empty() ? "no page of the document is in the range"
                               : "more pages than an SWF file holds (65,535)");
    return kSwfToolNoPages;
  }

  // The frame holds the largest page.
  struct TPageSize {
    double w = 0, h = 0;
  };
  std::vector<TPageSize> sizes(pages.size());
  // Starting at 1 keeps the frame from being empty when no page has a size.
  double frameW = 1, frameH = 1;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    PopplerPage* page = poppler_document_get_page(d.doc, pages[i] - 1);
    if (page) {
      poppler_page_get_size(page, &sizes[i].w, &sizes[i].h);
      g_object_unref(page);
    }
    frameW = std::max(frameW, sizes[i].w);
    frameH = std::max(frameH, sizes[i].h);
  }
  // The cap of 100,000 points keeps the result at 2,000,000 twips or less; 72.5 points give 1450.
  auto twips = [](double pt) { return int(std::lround(std::min(pt, 100000.0) * 20)); };

  TReplacingFile file(args.output);
  if (const int e = file.Open()) {
    std::fprintf(stderr, "flarnet: %s: %s\n", args.output.c_str(), ErrorText(e).c_str());
    return kSwfToolWriteFailed;
  }
  TSwfFileOptions o;
  o.compress = args.compress;
  o.jpegQuality = args.jpegQuality;
  o.stopEachFrame = args.stopEachFrame;
  o.widthTwips = twips(frameW);
  o.heightTwips = twips(frameH);
  o.frameCount = int(pages.size());
  TSwfWriter swf(file.fd(), o);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const TPageSize s = sizes[i];
    cairo_surface_t* picture = nullptr;
    // A page that could not be loaded kept the size 0 x 0 and is not tried again.
    PopplerPage* page = s.w > 0 && s.h > 0 ? poppler_document_get_page(d.doc, pages[i] - 1) : nullptr;
    if (page) {
      const double ppp = SwfPixelsPerPoint(s.w, s.h);
      const int w = std::max(1, int(std::lround(s.w * ppp))), h = std::max(1, int(std::lround(s.h * ppp)));
      // The scales come from the rounded pixel counts, so the page fills the picture exactly:
      // 595.28 points become 1191 pixels at about 2.0007.
      picture = DrawPage(page, w / s.w, h / s.h, w, h);
      g_object_unref(page);
    }
    TSwfPicture p;
    if (picture) {
      p.data = cairo_image_surface_get_data(picture);
      p.width = cairo_image_surface_get_width(picture);
      p.height = cairo_image_surface_get_height(picture);
      p.stride = cairo_image_surface_get_stride(picture);
    } else {
      std::fprintf(stderr, "flarnet: %s: page %d cannot be drawn; its frame is empty\n", args.input.c_str(),
                   pages[i]);
    }
    // A page without a picture is added as well, because Finish fails unless the promised number
    // of frames was reached.
    const bool added = swf.AddFrame(p, twips(s.w), twips(s.h));
    // p.data points into the surface, which therefore has to outlive AddFrame.
    if (picture) cairo_surface_destroy(picture);
    if (!added) break;
  }
  const bool finished = swf.Finish();
  // Commit runs only after Finish has succeeded. A write error is reported first; EIO stands for a
  // failure without one, such as a picture that could not be packed.
  const int e = swf.error() ? swf.error() : finished ? file.Commit() : EIO;
  if (e != 0) {
    std::fprintf(stderr, "flarnet: %s: %s\n", args.output.c_str(), ErrorText(e).c_str());
    return kSwfToolWriteFailed;
  }
  return kSwfToolOk;
}

}  // namespace kv
