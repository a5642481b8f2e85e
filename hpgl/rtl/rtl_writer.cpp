#include "hpgl/rtl/rtl_writer.h"

#include <charconv>
#include <vector>

#include "hpgl/rtl/hprtl.h"
#include "hpgl/rtl/raster_rows.h"
#include "model/numeric.h"

namespace kv {

namespace {

constexpr uint32_t kBlackColour = 0x000000;

void Num(std::string& out, int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// The bytes of one row as written: palette rows as they are, direct colour
// as red, green, blue (15, 16 and 32 bits are widened or cut to 24 bits).
void RowBytes(const TBitmap& b, int32_t y, bool invert, std::vector<uint8_t>& row) {
  row.clear();
  const uint8_t* src = b.Row(y);
  const int bpp = b.bitsPerPixel;
  if (bpp <= 8) {
    const std::size_t n = std::size_t((int64_t(b.width) * bpp + 7) / 8);
    row.assign(src, src + n);
    if (invert)
      for (uint8_t& c : row) c = uint8_t(~c);
    return;
  }
  for (int32_t x = 0; x < b.width; ++x) {
    const uint32_t v = GetPackedPixel(src, x, bpp);
    uint8_t r, g, bl;
    if (bpp == 15 || bpp == 16) {
      const bool six = bpp == 16;
      const uint32_t r5 = six ? (v >> 11) & 31 : (v >> 10) & 31;
      const uint32_t g5 = six ? (v >> 5) & 63 : (v >> 5) & 31;
      const uint32_t b5 = v & 31;
      r = uint8_t(r5 << 3 | r5 >> 2);
      g = six ? uint8_t(g5 << 2 | g5 >> 4) : uint8_t(g5 << 3 | g5 >> 2);
      bl = uint8_t(b5 << 3 | b5 >> 2);
    } else {
      bl = uint8_t(v);
      g = uint8_t(v >> 8);
      r = uint8_t(v >> 16);
    }
    row.push_back(r);
    row.push_back(g);
    row.push_back(bl);
  }
}

void ImageConfig(const TBitmap& b, std::string& out) {
  out += "\x1b*v6W";
  const int bpp = b.bitsPerPixel;
  const char cfg[6] = {0, char(bpp <= 8 ? 1 : 3), char(bpp <= 8 ? bpp : 8), 8, 8, 8};
  out.append(cfg, 6);
}

// Writes the palette; false when the bitmap has a palette format but no
// entries. invert is set when the rows are to be written inverted.
bool WritePalette(const TBitmap& b, bool sourceAnd, bool plainCopy, std::string& out, bool& invert) {
  invert = false;
  if (b.bitsPerPixel > 8) return true;
  if (b.palette.empty()) return false;
  std::vector<uint32_t> pal = b.palette;
  if (b.bitsPerPixel == 1 && pal.size() == 2) {
    if ((pal[1] == kBlackColour && !sourceAnd) || (pal[0] == kBlackColour && plainCopy)) {
      invert = true;
      std::swap(pal[0], pal[1]);
    }
  }
  for (std::size_t i = 0; i < pal.size() && i < 256; ++i) {
    out += "\x1b*v";
    Num(out, pal[i] & 0xFF);
    out += 'a';
    Num(out, pal[i] >> 8 & 0xFF);
    out += 'b';
    Num(out, pal[i] >> 16 & 0xFF);
    out += 'c';
    Num(out, int64_t(i));
    out += 'I';
  }
  return true;
}

// Writes the rows as transfers, PackBits encoded when packBits is set;
// false when memory runs out.
bool WriteRows(const TBitmap& b, bool invert, bool packBits, std::string& out) {
  std::vector<uint8_t> row, enc;
  try {
    for (int32_t r = 0; r < b.height; ++r) {
      RowBytes(b, r, invert, row);
      const std::vector<uint8_t>* data = &row;
      if (packBits) {
        enc.clear();
        PackBitsEncodeRow(row.data(), row.size(), enc);
        data = &enc;
      }
      out += "\x1b*b";
      Num(out, int64_t(data->size()));
      out += 'W';
      out.append(reinterpret_cast<const char*>(data->data()), data->size());
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

int AppendRtlBlock(const TBitmap& sent, const TRtlBlock& block, std::string& out) {
  out += "\x1b%1A\x1b*r";
  Num(out, sent.width);
  out += 's';
  Num(out, sent.height);
  out += 'T';
  out += "\x1b*t";
  Num(out, block.wd);
  out += 'h';
  Num(out, block.hd);
  out += 'V';
  out += "\x1b*l";
  Num(out, block.logicalOperation);
  out += 'O';
  ImageConfig(sent, out);
  out += block.packBits ? "\x1b*b2M" : "\x1b*b0M";
  out += block.oneToOne ? "\x1b*r1A" : "\x1b*r3A";
  bool invert;
  if (!WritePalette(sent, block.sourceAnd, block.plainCopy, out, invert)) {
    out += "\x1b%0B";
    return kRtlNoPaletteEntries;
  }
  if (!WriteRows(sent, invert, block.packBits, out)) return 1;
  out += "\x1b*rC\x1b%0B";
  return 0;
}

int WriteBitmapAsRtl(int32_t x, int32_t y, int32_t width, int32_t height, const TBitmap& b, uint32_t rop,
                     const TRtlPlotSize& plot, std::string& out) {
  TRtlBlock block;
  block.wd = RoundClamp(width * kDecipointsPerPlu, 0, 2147483647);
  block.hd = RoundClamp(height * kDecipointsPerPlu, 0, 2147483647);
  block.oneToOne = block.wd == b.width && block.hd == b.height;
  // The reader places raster rows where the PCL cursor puts them (rows
  // along the plot's y axis with columns against x at orientation 180,
  // rows along x and columns along y at 90): the turn here undoes that, so
  // that the image reads back as it is.
  const bool halfTurn = plot.length < plot.width;
  int64_t xw = x;
  if (halfTurn)
    xw += width;
  else
    std::swap(block.wd, block.hd);
  const TBitmap turned = RotateBitmap(b, halfTurn ? 1 : 0);
  if (turned.pixels.empty()) return 1;
  out += "PU;PA";
  Num(out, xw);
  out += ',';
  Num(out, int64_t(y) - height);
  out += ';';
  // The destination size is always given: without it the reader would
  // take the size from the resolution, which the block does not set.
  block.logicalOperation = LogicalOperationFromRop(rop);
  block.plainCopy = block.logicalOperation == 204;
  if (block.plainCopy) block.logicalOperation = 168;
  block.sourceAnd = rop == kRopSrcAnd;
  const int r = AppendRtlBlock(turned, block, out);
  if (r == kRtlNoPaletteEntries) {
    out += "PU;PA";
    Num(out, x);
    out += ',';
    Num(out, y);
    out += ';';
    return 0;
  }
  return r;
}

int PlotBitmapAsRtl(int32_t width, int32_t height, const TBitmap& b, uint32_t rop, const TRtlPlotSize& plot,
                    std::string& out) {
  int32_t wd = RoundClamp(width * kDecipointsPerPlu, 0, 2147483647);
  int32_t hd = RoundClamp(height * kDecipointsPerPlu, 0, 2147483647);
  const bool oneToOne = wd == b.width && hd == b.height;
  // A plot whose length is below its width takes the rows as they are;
  // on the other plots the picture is turned a quarter (kind 2) and its
  // sizes exchanged.
  const bool asIs = plot.length < plot.width;
  if (!asIs) std::swap(wd, hd);
  const TBitmap turned = asIs ? b : RotateBitmap(b, 2);
  if (turned.pixels.empty()) return 1;
  out += "\x1b%1A\x1b*r";
  Num(out, turned.width);
  out += 's';
  Num(out, turned.height);
  out += 'T';
  if (!oneToOne) {
    out += "\x1b*t";
    Num(out, wd);
    out += 'h';
    Num(out, hd);
    out += 'V';
  }
  out += "\x1b*l";
  Num(out, LogicalOperationFromRop(rop));
  out += 'O';
  ImageConfig(b, out);
  const bool packBits = b.bitsPerPixel == 1;
  out += packBits ? "\x1b*b2M" : "\x1b*b0M";
  out += oneToOne ? "\x1b*r1A" : "\x1b*r3A";
  bool invert;
  if (!WritePalette(b, rop == kRopSrcAnd, LogicalOperationFromRop(rop) == 204, out, invert)) {
    out += "\x1b%0B";
    return 0;
  }
  if (!WriteRows(turned, invert, packBits, out)) return 1;
  out += "\x1b*rC\x1b%0B";
  return 0;
}

}  // namespace kv
