// The geometry of texts, bitmaps and macros that does not need the text
// engine or an image file: serial numbers of repeated texts, the anchor
// corner of bitmaps, the placed box and corners of macros.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "comments/comment_records.h"

namespace kv {

// Steps the serial part at the end of a text: ASCII digits, else capitals,
// else small letters for charset 0 (A99 gives A00, AZ gives BA); the
// full-width ones, two bytes at a time, for charsets 128, 129, 134 and 136.
// Other charsets and texts without such an ending stay as they are.
void IncrementTextNumber(uint8_t charset, std::string& text);

// The corner of the box the bitmap hangs from: rotation 1 (min x, min y),
// 2 (max x, min y), 3 (max x, max y), 4 (min x, max y); other codes leave
// x and y alone.
void GetBitmapAnchor(const ComBmpDatatyp& b, int32_t& x, int32_t& y);
// Moves the box, keeping its size, so that its anchor lies at (x, y).
void PlaceBitmapAt(int32_t x, int32_t y, ComBmpDatatyp& b);
// The box of an image of w x h micrometres hung from the anchor of the
// current box and turned about it by the rotation code.
void SizeBitmapBox(ComBmpDatatyp& b, int32_t w, int32_t h);

// The sub-file's extent placed by the macro (scaled and turned about the
// origin, moved by the insertion point, ordered) becomes its box; a macro
// without a sub-file keeps its box.
void ComputeMacroBox(ComMacDatatyp& m);
// The four placed corners of the sub-file's extent: (min x, min y),
// (max x, min y), (max x, max y), (min x, max y).
std::array<int32_t, 8> MacroCorners(const ComMacDatatyp& m);

}  // namespace kv

namespace kv {

struct TRasterImage;

// One page (from 1) of an image file as a bitmap comment's image: size
// from its pixels and resolution (400 dots per inch where the file states
// none), pixels / dpi x 25400 micrometres, rounded. 0, or 1 when the file
// cannot be read or has no such page.
int LoadCommentBitmap(const std::string& path, int32_t page, std::shared_ptr<TRasterImage>& image);

// Sizes the box from the image: the image of a bitmap of the root with
// exactly the same file name (shared), else the file's header. 1 when the
// file cannot be read (the box stays), else 0.
int ComputeBitmapBox(const ComFileDataTyp* root, ComBmpDatatyp& b);

}  // namespace kv

namespace kv {

struct txtdatatyp;
class TDrawing;
struct TSettings;

// The label state of a text comment: origin by writing direction, position
// and sizes in plotter units (sizes divided by 25), extra space from the
// spacing, the turned label angle, line and column counts (a double-byte
// character counts once), double-byte font code and stroke weight. The
// font name index is left to the caller that has a drawing.
void CommentTextLayout(const ComTxtDatatyp& t, txtdatatyp& label);
// As above, with the font name index of the text's font name in the
// drawing's font name table (0 for an empty name).
void CommentTextLayout(TDrawing& d, const ComTxtDatatyp& t, txtdatatyp& label);
// The four corners of the laid-out text in micrometres (x1, y1, ... x4, y4),
// without installed fonts.
std::array<int32_t, 8> ComputeTextCorners(const ComTxtDatatyp& t);

// The text correction percentages (width, height, spacing) of a font kind.
using TTextRates = std::array<int32_t, 3>;
// The set the text engine uses for comments: the Windows-font set for
// "Windows Font" (kind 1), the vector-font set otherwise.
TTextRates CommentTextRates(const TSettings& s);
// Corrects the label's sizes by the rates and returns the character gap:
// round((extra space + 1) x 1.5 x width) - width + round(width x (spacing
// % / 100 - 1)); then height and width are scaled by their percentages.
int32_t ApplyTextCorrection(txtdatatyp& label, const TTextRates& rates);
// The corners of the text laid out with the correction applied.
std::array<int32_t, 8> ComputeTextCornersCorrected(const ComTxtDatatyp& t, const TTextRates& rates);
// The text's box := its corners ordered; with rates, the corrected ones.
void ComputeTextBox(ComTxtDatatyp& t, const TTextRates* rates = nullptr);

}  // namespace kv
