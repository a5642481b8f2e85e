// Our own readers of BMP (plain, bit fields, RLE4 and RLE8) and PCX files.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/byte_reader.h"
#include "platform/image_decode.h"

namespace kv::image_decode {

void BlankRows(TImagePage& p, int32_t from, int32_t to) {
  from = std::max(from, 0);
  to = std::min(to, p.height);
  if (from >= to) return;
  uint8_t fill = 0xFF;
  if (p.bitsPerPixel <= 8) {
    // The lightest entry of the palette, repeated over the byte.
    uint32_t best = 0, index = 0;
    const std::size_t n = std::min<std::size_t>(p.palette.size(), std::size_t(1) << p.bitsPerPixel);
    for (std::size_t i = 0; i < n; ++i) {
      const uint32_t c = p.palette[i];
      const uint32_t light = 299 * (c >> 16 & 0xFF) + 587 * (c >> 8 & 0xFF) + 114 * (c & 0xFF);
      if (i == 0 || light > best) {
        best = light;
        index = uint32_t(i);
      }
    }
    fill = p.bitsPerPixel == 1   ? uint8_t(index ? 0xFF : 0x00)
           : p.bitsPerPixel == 4 ? uint8_t(index << 4 | index)
                                 : uint8_t(index);
  }
  const uint64_t stride = StrideOf(p.width, p.bitsPerPixel);
  std::memset(Row(p, from), fill, std::size_t(stride * uint64_t(to - from)));
}

bool ParseBmp(const std::vector<uint8_t>& f, BmpHeader& b) {
  TByteReader r(f.data(), f.size());
  if (f.size() < 26 || r.U8() != 'B' || r.U8() != 'M') return false;
  r.Skip(8);
  b.offBits = r.Le32();
  b.headerSize = r.Le32();
  if (b.headerSize == 12) {  // the old core header
    b.width = r.Le16();
    b.height = r.LeI16();
    r.Skip(2);  // planes
    b.bpp = r.Le16();
    return r.Ok();
  }
  if (b.headerSize < 40 || f.size() < 14 + std::size_t(40)) return false;
  b.width = r.LeI32();
  b.height = r.LeI32();
  r.Skip(2);  // planes
  b.bpp = r.Le16();
  b.compression = r.Le32();
  r.Skip(4);  // image size
  b.xDpi = DpiFromPerMetre(r.LeI32());
  b.yDpi = DpiFromPerMetre(r.LeI32());
  b.colours = r.Le32();
  if (!r.Ok()) return false;
  // Masks follow a 40-byte header, or sit inside a longer one.
  TByteReader masks = r.At(14 + 40, 12);
  if (b.compression == 3 && f.size() >= 14 + std::size_t(b.headerSize) + (b.headerSize == 40 ? 12 : 0)) {
    for (uint32_t& m : b.masks) m = masks.Le32();
    if (b.headerSize >= 56) b.alphaMask = r.At(14 + 52, 4).Le32();
  }
  return true;
}

int BmpKind(const BmpHeader& b) {
  return b.compression == 1 ? ikBmpRle8 : b.compression == 2 ? ikBmpRle4 : ikBmp;
}

// A value scaled from a masked field to 8 bits.
static uint8_t MaskedChannel(uint32_t v, uint32_t mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const uint32_t max = mask >> shift;
  return uint8_t(((v & mask) >> shift) * 255 / max);
}

// Decodes RLE8 (bpp 8) or RLE4 (bpp 4) data into the page's rows (into
// nothing when the page has no rows: the rows are only counted). Returns
// the rows the data reaches whole; `damage` names data that ends before
// the end-of-bitmap code or a run that leaves its row. `reach` (when
// given) is how far the runs reach, in columns and rows: end-of-line and
// move codes take rows and columns of any size in a few bytes and give them
// no pixel, so the rows they pass do not show that the data holds a
// picture of the size its header declares.
static int32_t DecodeBmpRle(TByteReader in, int bpp, int32_t width, int32_t height, TImagePage* p,
                            std::string& damage, std::pair<int32_t, int32_t>* reach = nullptr) {
  int32_t x = 0, y = 0;
  int32_t columns = 0, rows = 0;
  bool broken = false;
  // A run may reach into the row's padding to its four bytes (writers that
  // encode the stored row whole do so): those pixels are dropped. A run
  // past the padding leaves its row.
  const int32_t padded = int32_t(std::min<uint64_t>(StrideOf(width, bpp) * 8 / uint64_t(bpp), INT32_MAX));
  auto set = [&](uint8_t v) {
    if (x >= width) {
      broken = x >= padded;
      ++x;
      return;
    }
    columns = std::max(columns, x + 1);
    rows = std::max(rows, y + 1);
    if (p && y < height) {
      uint8_t* r = Row(*p, y);
      if (bpp == 8)
        r[x] = v;
      else
        r[x / 2] = uint8_t(x & 1 ? (r[x / 2] & 0xF0) | (v & 15) : (r[x / 2] & 0x0F) | (v << 4));
    }
    ++x;
  };
  bool ended = false;
  while (in.Has(2) && y < height && !broken) {
    const uint8_t count = in.U8(), value = in.U8();
    if (count) {
      for (int k = 0; k < count && !broken; ++k) set(bpp == 8 ? value : (k & 1 ? value & 15 : value >> 4));
    } else if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      ended = true;
      break;
    } else if (value == 2) {
      const uint8_t dx = in.U8(), dy = in.U8();
      if (!in.Ok()) break;
      x += dx;
      y += dy;
      if (x > padded) broken = true;
    } else {
      // Absolute run: `value` pixels, padded to an even number of bytes.
      const std::size_t bytes = bpp == 8 ? value : (value + 1u) / 2;
      const std::span<const uint8_t> s = in.Bytes(bytes);
      if (!in.Ok()) break;
      for (int k = 0; k < value && !broken; ++k)
        set(bpp == 8 ? s[k] : (k & 1 ? s[k / 2] & 15 : s[k / 2] >> 4));
      in.Skip(bytes & 1);
    }
  }
  if (reach) *reach = {columns, rows};
  if (ended || y >= height) return height;
  // The row broken off, and every row after it, are not the file's.
  if (y == 0)
    damage =
        broken ? "its run-length data leaves its first row (damaged)" : "its data ends before its first row";
  else if (broken)
    damage = "its run-length data leaves row " + std::to_string(y + 1) + " of " + std::to_string(height) +
             " (damaged); the rest is left blank";
  else
    damage = RowsCutText(y, height);
  return y;
}

bool BmpPage(const std::vector<uint8_t>& f, TMemoryBudget& budget, TImagePage& p) {
  BmpHeader b;
  if (!ParseBmp(f, b)) return false;
  const bool topDown = b.height < 0;
  const int64_t h = std::abs(int64_t(b.height)), w = b.width;
  const int bpp = b.bpp;
  p.fileBitsPerPixel = bpp;
  p.xDpi = b.xDpi;
  p.yDpi = b.yDpi;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  if (b.compression > 3) return false;  // embedded JPEG or PNG data
  const int outBpp = bpp <= 8 ? bpp : 24;
  // Stored rows expand at most twice (16 to 24 bits), run-length rows at
  // most 256 times: a header that promises more than the file can hold
  // sizes nothing.
  const bool rle = b.compression == 1 || b.compression == 2;
  TBudgetHold hold(budget);
  Declare(p, w, h);
  if (w <= 0 || h <= 0) {
    p.damage = "its header gives a size of " + std::to_string(w) + " x " + std::to_string(h) +
               " pixels, which holds no picture (damaged)";
    return false;
  }
  if (b.offBits >= f.size()) {
    p.damage = "its data, at byte " + std::to_string(b.offBits) + ", lies past the end of the file (" +
               std::to_string(f.size()) + " bytes): it is cut short";
    return false;
  }
  const uint8_t* data = f.data() + b.offBits;
  const std::size_t avail = f.size() - b.offBits;
  if (rle && ((b.compression == 1) != (bpp == 8) || (b.compression == 2) != (bpp == 4) || topDown))
    return false;
  if (!WithinExpansion(w, h, outBpp, f.size(), rle ? 256 : 2)) {
    // A file cut short: made when it holds enough of its rows.
    std::string damage;
    std::pair<int32_t, int32_t> reach{int32_t(w), int32_t(h)};
    const int64_t held =
        rle ? DecodeBmpRle(TByteReader(data, avail), bpp, int32_t(w), int32_t(h), nullptr, damage, &reach)
            : int64_t(avail / StrideOf(w, bpp));
    // Rows and columns that only end-of-line and move codes pass hold
    // nothing of a picture that size.
    if (!HoldsEnoughRows(held, h) || !HoldsEnoughRows(reach.first, w) || !HoldsEnoughRows(reach.second, h))
      return Refuse(p, TPageRefusal::DataShort);
  }
  if (!hold.Take(StrideOf(w, outBpp) * uint64_t(h))) return Refuse(p, TPageRefusal::OverBudget);
  if (!AllocatePage(p, w, h, outBpp)) return false;
  if (bpp <= 8) {
    const std::size_t entry = b.headerSize == 12 ? 3 : 4;
    const uint32_t count = b.colours && b.colours <= (1u << bpp) ? b.colours : (1u << bpp);
    const std::size_t at =
        14 + std::size_t(b.headerSize) + (b.compression == 3 && b.headerSize == 40 ? 12 : 0);
    p.palette.assign(std::size_t(1) << bpp, kBlack);
    TByteReader table = TByteReader(f.data(), f.size()).At(at);
    for (uint32_t i = 0; i < count && table.Has(entry); ++i) {
      const std::span<const uint8_t> e = table.Bytes(entry);  // blue, green, red
      p.palette[i] = uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16;
    }
  }
  if (rle) {
    std::string damage;
    const int32_t held = DecodeBmpRle(TByteReader(data, avail), bpp, int32_t(w), int32_t(h), &p, damage);
    if (held < h) {
      // A file cut short or damaged: the rows it holds, the rest paper; with
      // none, no page.
      BlankRows(p, held, int32_t(h));
      p.damage = damage;
      if (held == 0) return false;
    }
    return true;
  }
  const uint64_t srcStride = StrideOf(w, bpp), dstStride = StrideOf(w, outBpp);
  uint32_t masks[3] = {b.masks[0], b.masks[1], b.masks[2]};
  if (b.compression != 3) {
    if (bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    if (bpp == 32) masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
  }
  // Pixels with an alpha field lie over the white paper, in the file's own
  // values. A file whose alpha is zero throughout means no alpha (writers
  // that fill the field with nothing), and is drawn opaque.
  uint32_t alpha = bpp > 8 ? b.alphaMask & ~(masks[0] | masks[1] | masks[2]) : 0;
  if (alpha) {
    bool anyAlpha = false;
    for (int64_t y = 0; y < h && !anyAlpha; ++y) {
      const uint64_t off = uint64_t(y) * srcStride;
      if (off + srcStride > avail) break;
      TByteReader pixels(data + off, srcStride);
      for (int64_t x = 0; x < w && !anyAlpha; ++x)
        anyAlpha = ((bpp == 16 ? pixels.Le16() : pixels.Le32()) & alpha) != 0;
    }
    if (!anyAlpha) alpha = 0;
  }
  for (int64_t y = 0; y < h; ++y) {
    const uint64_t off = uint64_t(y) * srcStride;
    if (off + srcStride > avail) {
      // A short file: the rows it holds, the rest paper.
      if (topDown)
        BlankRows(p, 0, int32_t(h - y));
      else
        BlankRows(p, int32_t(y), int32_t(h));
      p.damage = RowsCutText(y, h);
      break;
    }
    const uint8_t* s = data + off;
    uint8_t* d = Row(p, int32_t(topDown ? h - 1 - y : y));
    if (bpp == outBpp) {
      std::memcpy(d, s, std::min(srcStride, dstStride));
      continue;
    }
    TByteReader pixels(s, srcStride);
    for (int64_t x = 0; x < w; ++x, d += 3) {
      const uint32_t v = bpp == 16 ? pixels.Le16() : pixels.Le32();
      d[0] = MaskedChannel(v, masks[2]);
      d[1] = MaskedChannel(v, masks[1]);
      d[2] = MaskedChannel(v, masks[0]);
      if (alpha) {
        const uint32_t a = MaskedChannel(v, alpha);
        for (int k = 0; k < 3; ++k) d[k] = OverPaper(d[k], a);
      }
    }
  }
  return true;
}

// ---- PCX ----------------------------------------------------------------------------

bool ParsePcx(const std::vector<uint8_t>& f, PcxHeader& h) {
  TByteReader r(f.data(), f.size());
  if (f.size() < 128 || r.U8() != 0x0A) return false;
  r.Skip(1);  // version
  if (r.U8() != 1) return false;
  h.bpp = r.U8();
  const int32_t xMin = r.Le16(), yMin = r.Le16(), xMax = r.Le16(), yMax = r.Le16();
  h.width = xMax - xMin + 1;
  h.height = yMax - yMin + 1;
  h.xDpi = r.Le16();
  h.yDpi = r.Le16();
  r.Seek(65);
  h.planes = r.U8();
  h.bytesPerLine = r.Le16();
  return r.Ok() && h.width > 0 && h.height > 0;
}

bool PcxPage(const std::vector<uint8_t>& f, TMemoryBudget& budget, TImagePage& p) {
  PcxHeader h;
  if (!ParsePcx(f, h)) return false;
  p.fileBitsPerPixel = h.bpp * h.planes;
  p.xDpi = h.xDpi;
  p.yDpi = h.yDpi;
  // Every layout the format has: 1 bit in 1 to 4 planes (2, 8 or 16
  // colours of the header's palette), 2 or 4 bits packed in one plane, 8
  // bits in one plane (the palette after the rows) or in three (red, green,
  // blue).
  int outBpp = 0;
  if (h.bpp == 1 && h.planes == 1) outBpp = 1;
  if ((h.bpp == 1 && h.planes >= 2 && h.planes <= 4) || (h.planes == 1 && (h.bpp == 2 || h.bpp == 4)))
    outBpp = 4;
  if (h.bpp == 8 && h.planes == 1) outBpp = 8;
  if (h.bpp == 8 && h.planes == 3) outBpp = 24;
  if (!outBpp) {
    Declare(p, h.width, h.height);
    p.damage = "it is an encoding not read here (" + std::to_string(h.bpp) + " bits a pixel in " +
               std::to_string(h.planes) + " planes)";
    return false;
  }
  if (int64_t(h.bytesPerLine) * 8 < int64_t(h.width) * h.bpp) {
    // Fields that contradict each other: the header is damaged (a size one
    // changed byte made), whatever the budget.
    Declare(p, h.width, h.height);
    p.damage = "its header is damaged: a row of " + std::to_string(h.width) + " pixels does not fit the " +
               std::to_string(h.bytesPerLine) + " bytes a line it declares";
    return false;
  }
  // The run-length rows, each handed to `take` as it is decoded; the number
  // of whole rows the data holds. A run that passes the end of its line is
  // damaged data: the rows stop there.
  const std::size_t lineBytes = std::size_t(h.bytesPerLine) * h.planes;
  const TByteReader file(f.data(), f.size());
  std::vector<uint8_t> line(lineBytes);
  bool overrun = false;
  std::size_t end = 0;  // the offset after the last row's data
  auto decode = [&](auto take) {
    TByteReader in = file.At(128);
    int32_t rows = 0;
    overrun = false;
    for (; rows < h.height; ++rows) {
      std::size_t k = 0;
      while (k < lineBytes && in.Has(1)) {
        uint8_t v = in.U8(), run = 1;
        if ((v & 0xC0) == 0xC0) {
          run = v & 0x3F;
          if (!in.Has(1)) break;
          v = in.U8();
        }
        if (k + run > lineBytes) {
          overrun = true;
          break;
        }
        for (; run; --run) line[k++] = v;
      }
      if (k < lineBytes || overrun) break;
      take(rows);
    }
    end = f.size() - in.Left();
    return rows;
  };
  // The rows the data holds, counted once when they are asked for.
  int32_t counted = -1;
  auto rowsHeld = [&] {
    if (counted < 0) counted = decode([](int32_t) {});
    return counted;
  };
  TBudgetHold hold(budget);
  Declare(p, h.width, h.height);
  // A run of two bytes gives at most 63. A page its data cannot fill is
  // made when the data holds enough of its rows (a file cut short, counted
  // first); less than that sizes nothing.
  if (!WithinExpansion(h.width, h.height, outBpp, f.size(), 32) && !HoldsEnoughRows(rowsHeld(), h.height))
    return Refuse(p, TPageRefusal::DataShort);
  // The 256 colours of an 8-bit page follow its rows: a file cut before them
  // has rows whose colours are not known, which are not drawn as guesses.
  const bool endPalette = f.size() >= 128 + 769 && f[f.size() - 769] == 0x0C;
  if (outBpp == 8 && !endPalette) {
    const int32_t rows = rowsHeld();
    if (rows < h.height || (end < f.size() && f[end] == 0x0C)) {
      p.damage =
          (rows < h.height ? "its data ends after row " + std::to_string(rows) + " of " +
                                 std::to_string(h.height) + ", before the 256 colours that follow its rows"
                           : std::string("its data ends inside the 256 colours that follow its rows")) +
          ", so the colours of its rows are not known";
      return false;
    }
  }
  if (!hold.Take(StrideOf(h.width, outBpp) * uint64_t(h.height))) return Refuse(p, TPageRefusal::OverBudget);
  if (!AllocatePage(p, h.width, h.height, outBpp)) return false;
  if (outBpp == 1) p.palette = {kBlack, kWhite};
  // Palettes of red, green, blue triples.
  auto readPalette = [&p](TByteReader r, int n) {
    for (int i = 0; i < n && r.Has(3); ++i) {
      const uint32_t red = r.U8(), green = r.U8(), blue = r.U8();
      p.palette[std::size_t(i)] = blue | green << 8 | red << 16;
    }
  };
  if (outBpp == 4) {
    p.palette.resize(16);
    readPalette(file.At(16, 48), 16);
  }
  if (outBpp == 8) {
    p.palette = GreyPalette();
    if (f.size() >= 128 + 769 && f[f.size() - 769] == 0x0C) readPalette(file.At(f.size() - 768), 256);
  }
  const int32_t held = decode([&](int32_t y) {
    uint8_t* d = Row(p, h.height - 1 - y);
    const int32_t bpl = h.bytesPerLine;
    if (outBpp == 1 || outBpp == 8) {
      std::memcpy(d, line.data(), std::min<std::size_t>(std::size_t(bpl), StrideOf(h.width, outBpp)));
    } else if (outBpp == 24) {
      for (int32_t x = 0; x < h.width; ++x) {
        d[x * 3 + 0] = line[std::size_t(2 * bpl + x)];
        d[x * 3 + 1] = line[std::size_t(bpl + x)];
        d[x * 3 + 2] = line[std::size_t(x)];
      }
    } else {
      // An index of up to 4 bits: a bit from each plane, or packed.
      for (int32_t x = 0; x < h.width; ++x) {
        uint8_t v = 0;
        if (h.bpp == 1) {
          for (int pl = 0; pl < h.planes; ++pl)
            v |= uint8_t(((line[std::size_t(pl * bpl + x / 8)] >> (7 - x % 8)) & 1) << pl);
        } else if (h.bpp == 2) {
          v = uint8_t(line[std::size_t(x / 4)] >> (6 - 2 * (x % 4)) & 3);
        } else {
          v = uint8_t(line[std::size_t(x / 2)] >> (x & 1 ? 0 : 4) & 15);
        }
        d[x / 2] |= uint8_t(x & 1 ? v : v << 4);
      }
    }
  });
  if (held == 0) {
    // Not one row: no page.
    p.damage = overrun ? "its run-length data passes the end of its first row (damaged)"
                       : "its data ends before its first row";
    return false;
  }
  if (held < h.height) {
    // A short or damaged file: the rows it holds, the rest paper.
    BlankRows(p, 0, h.height - held);
    p.damage = overrun ? "its run-length data passes the end of row " + std::to_string(held + 1) + " of " +
                             std::to_string(h.height) + " (damaged); the rest is left blank"
                       : RowsCutText(held, h.height);
  }
  return true;
}

}  // namespace kv::image_decode
