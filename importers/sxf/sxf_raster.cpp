// SXF raster placements: a compound figure named "$$RASTER$$" and a file
// name places that image file (beside the SXF file) in the rectangle of its
// POLYLINE, written as an HP RTL raster block inside the HPGL/2.
#include "importers/sxf/sxf_raster.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "hpgl/rtl/raster_rows.h"
#include "importers/sxf/sxf_walker.h"
#include "model/plotter_units.h"
#include "platform/image_files.h"

namespace kv {

namespace {

// Radians per degree: degrees are multiplied by it, and DrawSxfRasterFigure divides by it to get
// degrees from atan2.
constexpr double kRad = 0.0174532925199433;
constexpr char kEsc = 27;

// RGBQUAD (blue low) to TColor (red low).
uint32_t SwapRedBlue(uint32_t q) { return (q & 0xff) << 16 | (q & 0xff00) | (q >> 16 & 0xff); }

// A decoded page (rows bottom-up) as a bitmap (rows top-down).
bool PageToBitmap(const TImagePage& p, TBitmap& b) {
  const int bpp = p.bitsPerPixel;
  // Other depths, such as 16 and 32 bits, are refused, and DrawSxfRaster then draws nothing.
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return false;
  if (!b.Allocate(p.width, p.height, bpp)) return false;
  const std::size_t stride = std::size_t(b.Stride());
  // The copy below takes height rows of the bitmap's stride from the page, so a shorter buffer
  // must be refused first.
  if (p.bits.size() < stride * std::size_t(p.height)) return false;
  for (int32_t y = 0; y < p.height; ++y)
    std::memcpy(b.Row(y), p.bits.data() + std::size_t(p.height - 1 - y) * stride, stride);
  b.palette.clear();
  for (uint32_t q : p.palette) b.palette.push_back(SwapRedBlue(q));
  return true;
}

// The colour (TColor) of a pixel.
uint32_t ColourAt(const TBitmap& b, const uint8_t* row, int32_t x) {
  // 24-bit pixels lie in memory as blue, green, red, while a TColor has red in its low byte.
  if (b.bitsPerPixel == 24)
    return uint32_t(row[3 * x + 2]) | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x]) << 16;
  const uint32_t i = GetPackedPixel(row, x, b.bitsPerPixel);
  // An index beyond the palette reads as black instead of reading outside the vector.
  return i < b.palette.size() ? b.palette[i] : 0;
}

// The inverse of the 24-bit case of ColourAt: the red low byte goes last.
void PutColour(uint8_t* row, int32_t x, uint32_t c) {
  row[3 * x] = uint8_t(c >> 16);
  row[3 * x + 1] = uint8_t(c >> 8);
  row[3 * x + 2] = uint8_t(c);
}

}  // namespace

// The result is built in r and moved to out at the end, so a failure leaves out as it was.
bool ResizeSxfBitmap(const TBitmap& in, int32_t w, int32_t h, TBitmap& out) {
  TBitmap r;
  if (in.width <= 0 || in.height <= 0) return false;
  // Blending would make greys that 1 bit cannot hold, so these images copy whole pixels and keep
  // their palette.
  if (in.bitsPerPixel == 1) {  // nearest pixel
    if (!r.Allocate(w, h, 1)) return false;
    r.palette = in.palette;
    for (int32_t y = 0; y < h; ++y) {
      // The product is taken in 64 bits so that it cannot overflow, and y < h keeps the row inside
      // the source: from 3 rows to 5, row 4 reads 4 * 3 / 5 = 2.
      const uint8_t* src = in.Row(int32_t(int64_t(y) * in.height / h));
      uint8_t* dst = r.Row(y);
      for (int32_t x = 0; x < w; ++x)
        SetPackedPixel(dst, x, 1, GetPackedPixel(src, int32_t(int64_t(x) * in.width / w), 1));
    }
    out = std::move(r);
    return true;
  }
  if (!r.Allocate(w, h, 24)) return false;  // bilinear, in 24 bits
  const double fx = double(in.width) / w, fy = double(in.height) / h;
  for (int32_t y = 0; y < h; ++y) {
    // Pixel centres are matched, not pixel edges. From 2 rows to 4, fy is 0.5: row 1 samples 1.5 *
    // 0.5 - 0.5 = 0.25, row 0 gives -0.25 and is clamped to 0, and row 3 gives 1.25 and is clamped
    // to 1.
    const double sy = std::clamp((y + 0.5) * fy - 0.5, 0.0, double(in.height - 1));
    // On the last row y1 equals y0, so the edge is blended with itself and no row past the end is
    // read.
    const int32_t y0 = int32_t(sy), y1 = std::min(y0 + 1, in.height - 1);
    const double ty = sy - y0;
    const uint8_t *r0 = in.Row(y0), *r1 = in.Row(y1);
    uint8_t* dst = r.Row(y);
    for (int32_t x = 0; x < w; ++x) {
      const double sx = std::clamp((x + 0.5) * fx - 0.5, 0.0, double(in.width - 1));
      const int32_t x0 = int32_t(sx), x1 = std::min(x0 + 1, in.width - 1);
      const double tx = sx - x0;
      const uint32_t c00 = ColourAt(in, r0, x0), c01 = ColourAt(in, r0, x1), c10 = ColourAt(in, r1, x0),
                     c11 = ColourAt(in, r1, x1);
      uint32_t c = 0;
      // Red, green and blue are blended apart, at shifts 0, 8 and 16. The four weights add up to
      // 1, so a rounded channel stays within 0 to 255 and cannot spill into the next.
      for (int shift = 0; shift <= 16; shift += 8) {
        auto ch = [&](uint32_t v) { return double(v >> shift & 0xff); };
        const double v =
            (ch(c00) * (1 - tx) + ch(c01) * tx) * (1 - ty) + (ch(c10) * (1 - tx) + ch(c11) * tx) * ty;
        c |= uint32_t(std::lround(v)) << shift;
      }
      PutColour(dst, x, c);
    }
  }
  out = std::move(r);
  return true;
}

// Finds the box of the turned image, then walks the pixels of the result and looks each one up in
// the source. Working backwards leaves no holes, which moving source pixels forwards could do.
bool TurnSxfBitmap(const TBitmap& in, double degrees, TBitmap& out) {
  if (in.width <= 0 || in.height <= 0) return false;
  const double c = std::cos(degrees * kRad), s = std::sin(degrees * kRad);
  // Corners turned counter-clockwise on a page whose y grows upwards.
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  // The fourth corner, (0, 0), does not move and is covered by the zeros the limits start from.
  // For 4 by 2 pixels at 90 degrees the corners give x from -2 to 0 and y from 0 to 4, a box of 2
  // by 4.
  for (const auto& [px, py] :
       {std::pair{double(in.width), 0.0}, {0.0, double(in.height)}, {double(in.width), double(in.height)}}) {
    const double x = px * c - py * s, y = px * s + py * c;
    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  const int32_t w = int32_t(std::lround(maxX - minX)), h = int32_t(std::lround(maxY - minY));
  // Palette images keep their palette when it holds white; others turn in 24 bits.
  int white = -1;
  // The area around the turned image must be white, so an indexed result needs a palette entry for
  // it. The top byte of an entry is ignored in the comparison.
  if (in.bitsPerPixel != 24)
    for (std::size_t i = 0; i < in.palette.size(); ++i)
      if ((in.palette[i] & 0xffffff) == 0xffffff) {
        white = int(i);
        break;
      }
  const int bpp = white >= 0 ? in.bitsPerPixel : 24;
  TBitmap r;
  if (!r.Allocate(w, h, bpp)) return false;
  if (bpp != 24) r.palette = in.palette;
  for (int32_t row = 0; row < h; ++row) {
    uint8_t* dst = r.Row(row);
    // Rows run down from the top of the box while y grows upwards; the half steps aim at the
    // pixel's centre.
    const double y = maxY - (row + 0.5);
    for (int32_t col = 0; col < w; ++col) {
      const double x = minX + col + 0.5;
      // Back to the source: turned by -degrees.
      const double sx = x * c + y * s, sy = -x * s + y * c;
      // floor, not a cast, is needed: -0.3 must become -1, outside the image, where a cast would
      // give 0 and smear the edge pixel. The source row is flipped because sy counts from the
      // bottom.
      const int32_t ix = int32_t(std::floor(sx)), iy = in.height - 1 - int32_t(std::floor(sy));
      const bool inside = ix >= 0 && ix < in.width && iy >= 0 && iy < in.height;
      if (bpp == 24)
        PutColour(dst, col, inside ? ColourAt(in, in.Row(iy), ix) : 0xffffff);
      else
        SetPackedPixel(dst, col, bpp, inside ? GetPackedPixel(in.Row(iy), ix, bpp) : uint32_t(white));
    }
  }
  out = std::move(r);
  return true;
}

// Moves the pen in HPGL/2, switches to RTL, sends size, operation, pixel format and palette, then
// the packed rows, and switches back. In RTL a lower-case letter continues an escape sequence and
// a capital ends it, so the case of each letter matters.
void WriteSxfRasterRtl(int32_t x, int32_t y2, int32_t destWidth, const TBitmap& bitmap, uint32_t rop,
                       int32_t pixelHeight, int32_t pixelWidth, int32_t destHeight, std::string& out) {
  const TBitmap turned = RotateBitmap(bitmap, 0);
  // Plotter units (1016 per inch) become decipoints (720 per inch). An image of 300 pixels filling
  // one inch compares 720 with 300 * 2.4 = 720; the tolerance of 1 below absorbs the truncation
  // here.
  int32_t dw = int32_t(destWidth * 0.70866141732283464565), dh = int32_t(destHeight * 0.70866141732283464565);
  // Unscaled: the block is exactly its size at the raster's 300 dots per inch.
  const bool unscaled = std::abs(dw - pixelWidth * 2.4) <= 1 && std::abs(dh - pixelHeight * 2.4) <= 1;
  std::swap(dw, dh);
  auto number = [&](int64_t v) { out += std::to_string(v); };
  out += "PU;PA";
  number(x);
  out += ',';
  // The subtraction is done in 64 bits so that extreme coordinates cannot overflow.
  number(int64_t(y2) - destHeight);
  out += ';';
  out += kEsc;
  // This mode switch takes over the HPGL/2 pen position as the raster position, so the move above
  // has to come first.
  out += "%1A";
  out += kEsc;
  out += "*r";
  number(turned.width);
  out += 's';
  number(turned.height);
  out += 'T';
  if (!unscaled) {
    out += kEsc;
    out += "*t";
    number(dw);
    out += 'h';
    number(dh);
    out += 'V';
  }
  out += kEsc;
  out += "*l";
  // DrawSxfRaster passes 0x990066 for images that were 1 bit when loaded; any other value selects
  // 168.
  number(rop == 0x990066 ? 153 : 168);
  out += 'O';
  const int bpp = turned.bitsPerPixel;
  // The second byte tells palette indexes (1) from direct colours (3), the third gives the bits
  // per index or per first colour.
  const uint8_t config1[6] = {0, 1, uint8_t(bpp <= 8 ? bpp : 8), 8, 8, 8}, config24[6] = {0, 3, 8, 8, 8, 8};
  out += kEsc;
  out += "*v6W";
  // The length is passed because the data starts with a zero byte, which would end a C string.
  out.append(reinterpret_cast<const char*>(bpp <= 8 ? config1 : config24), 6);
  out += kEsc;
  // Compression method 2 is PackBits, which is what PackBitsEncodeRow below must deliver.
  out += "*b2M";
  out += kEsc;
  out += unscaled ? "*r1A" : "*r3A";
  bool invert = false;
  if (bitmap.bitsPerPixel <= 8) {
    const auto& pal = bitmap.palette;
    // Without a palette there are no colours to send: the text returns to HPGL/2 with the pen up
    // at (x, y2), and no rows follow.
    if (pal.empty()) {
      out += kEsc;
      out += "%0BPU;PA";
      number(x);
      out += ',';
      number(y2);
      out += ';';
      return;
    }
    // When entry 1 is black, the two entries are sent swapped and the row bits are flipped to
    // match, so the picture stays the same: white, black goes out as black, white, and a byte 0xF0
    // as 0x0F. Both halves must change together.
    invert = bitmap.bitsPerPixel == 1 && pal.size() == 2 && (pal[1] & 0xffffff) == 0;
    for (std::size_t i = 0; i < pal.size(); ++i) {
      const uint32_t e = invert ? pal[1 - i] : pal[i];
      out += kEsc;
      out += "*v";
      number(e & 0xff);
      out += 'a';
      number(e >> 8 & 0xff);
      out += 'b';
      number(e >> 16 & 0xff);
      out += 'c';
      number(int64_t(i));
      out += 'I';
    }
  }
  const int64_t w = turned.width;
  // Counts only the bytes that hold pixels: 9 pixels take 2 bytes at 1 bit, 5 at 4 bits and 27 at
  // 24 bits.
  const std::size_t rowBytes = std::size_t(bpp == 1   ? (w - 1) / 8 + 1
                                           : bpp == 4 ? (w - 1) / 2 + 1
                                           : bpp == 8 ? w
                                                      : 3 * w);
  std::vector<uint8_t> row(rowBytes), packed;
  packed.reserve(rowBytes * 2 + 2);
  // A row that cannot be encoded (no memory left for the text) ends the
  // block here, so the HPGL/2 after it is still read as HPGL/2.
  try {
    for (int32_t y = 0; y < turned.height; ++y) {
      // A copy is changed, so the bitmap's own row stays as it is.
      std::memcpy(row.data(), turned.Row(y), rowBytes);
      if (invert)
        for (uint8_t& v : row) v = uint8_t(~v);
      // The bitmap keeps blue first; the raster data is sent red first.
      if (bpp > 8)
        for (std::size_t i = 0; i + 2 < rowBytes; i += 3) std::swap(row[i], row[i + 2]);
      packed.clear();
      PackBitsEncodeRow(row.data(), rowBytes, packed);
      out += kEsc;
      out += "*b";
      number(int64_t(packed.size()));
      out += 'W';
      out.append(reinterpret_cast<const char*>(packed.data()), packed.size());
    }
  } catch (const std::bad_alloc&) {
  }
  out += kEsc;
  out += "*rC";
  out += kEsc;
  out += "%0B";
}

// Drops the 10 characters of the prefix; a shorter name leaves nothing and gives "". strnlen keeps
// the reading within 260 bytes even without a terminator.
std::string SxfRasterFile(const std::string& folder, const char* figureName) {
  std::string name(figureName + std::min<std::size_t>(10, strnlen(figureName, 260)),
                   figureName + strnlen(figureName, 260));
  // Only the base name: no folders, neither "/" nor "\" ones.
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.empty() || name == "." || name == "..") return "";
  const std::string path = folder + "/" + name;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  return path;
}

// Loads the first page, evens out its proportions, turns it, and moves the corner to that of the
// turned box before writing. The order matters: the proportions are those of the unturned
// rectangle.
void DrawSxfRaster(const std::string& file, double x0, double y0, double angle, double width, double height,
                   std::string& out) {
  TImageFileInfo info;
  if (!ReadImageFileInfo(file, info)) return;
  TBitmap image;
  bool loaded = false;
  LoadImageFilePages(file, [&](int32_t index, TImagePage* page) {
    if (index == 0 && page) loaded = PageToBitmap(*page, image);
  });
  // Written as !(width > 0) so that NaN is refused too; both sizes are divisors below.
  if (!loaded || !(width > 0) || !(height > 0)) return;
  int32_t pw = image.width, ph = image.height;
  double xres = info.xDpi, yres = info.yDpi;
  // Without a resolution in the file, the rectangle gives it: 600 pixels over 50.8 mm make 300 per
  // inch. Less than one per inch truncates to 0 and nothing is drawn.
  if (xres <= 0) xres = int32_t(pw / (width / 25.4));
  if (yres <= 0) yres = int32_t(ph / (height / 25.4));
  if (xres <= 0 || yres <= 0) return;
  // Taken before turning, which can change a 1-bit image to 24 bits.
  const bool monochrome = image.bitsPerPixel == 1;
  const double hp = double(ph) / pw, hm = height / width;
  // Only the side that is too short grows, so no pixels are lost: 400 by 200 pixels for a square
  // become 400 by 400. If resizing fails, the image keeps its own size.
  if (std::fabs(hp - hm) > 0.001) {
    if (hp > hm)
      pw = int32_t(pw * hp / hm);
    else
      ph = int32_t(ph * hm / hp);
    TBitmap resized;
    if (ResizeSxfBitmap(image, pw, ph, resized))
      image = std::move(resized);
    else
      pw = image.width, ph = image.height;
  }
  // Hundredths of a degree, brought into 0 to 35999. The remainder keeps the sign, so -90 gives
  // -9000 and then 27000. At 0 the turn is skipped.
  int64_t n = int64_t(angle * 100) % 36000;
  if (n < 0) n += 36000;
  if (n != 0) {
    const double a = n / 100.0;
    const double c = std::cos(a * kRad), s = std::sin(a * kRad);
    // The turned box can reach left of or below the fixed corner. For 600 by 300 pixels at 90
    // degrees minX is -300, which at 300 per inch moves x0 by -25.4 mm. The sizes from before the
    // turn are needed here.
    double minX = 0, minY = 0;
    for (const auto& [px, py] : {std::pair{double(pw), 0.0}, {0.0, double(ph)}, {double(pw), double(ph)}}) {
      minX = std::min(minX, px * c - py * s);
      minY = std::min(minY, px * s + py * c);
    }
    TBitmap turned;
    if (TurnSxfBitmap(image, a, turned)) {
      image = std::move(turned);
      pw = image.width, ph = image.height;
      x0 += minX / xres * 25.4;
      y0 += minY / yres * 25.4;
    }
  }
  const int32_t X = int32_t(x0 * kPlotterUnitsPerMm), Y = int32_t(y0 * kPlotterUnitsPerMm);
  // An inch has 1016 plotter units: 600 pixels at 300 per inch span 2032.
  const int32_t X2 = X + int32_t(pw / xres * 1016), Y2 = Y + int32_t(ph / yres * 1016);
  WriteSxfRasterRtl(X, Y2, std::abs(X2 - X), image, monochrome ? 0x990066 : 0xCC0020, ph, pw,
                    std::abs(Y2 - Y), out);
}

}  // namespace kv

namespace kv {

// Point 0 is the corner, the side to point 3 gives width and angle, and the side to point 1 gives
// the height.
void TSxfWalker::DrawSxfRasterFigure(const char* name, void* polyline) {
  const auto& r = *static_cast<const sxf::PolylineRecord*>(polyline);
  const std::string file = SxfRasterFile(InputFolder, name);
  FetchPoints(polyline, r.count, "POLYLINE");
  // A missing file, or no whole rectangle: the outline.
  if (file.empty() || px_.size() < 4) return DrawPolyline(polyline);
  double x0 = px_[0], y0 = py_[0], x1 = px_[1], y1 = py_[1], x3 = px_[3], y3 = py_[3];
  // Angle and lengths are measured on the transformed points, so they already include what the
  // transform does to the figure.
  TransformSxfPoint(x0, y0);
  TransformSxfPoint(x1, y1);
  TransformSxfPoint(x3, y3);
  const double angle = std::atan2(y3 - y0, x3 - x0) / kRad;
  // DrawSxfRaster returns nothing, so growth of Out is the sign that a block was written.
  const std::size_t before = Out.size();
  DrawSxfRaster(file, x0, y0, angle, std::hypot(x3 - x0, y3 - y0), std::hypot(x1 - x0, y1 - y0), Out);
  if (Out.size() != before) penUp_ = true;  // the block moves with the pen up
}

}  // namespace kv
