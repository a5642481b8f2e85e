// Stroke fonts: the program's own vector fonts for labels.
//
// Three kinds live here:
// - the single-byte font "font0": codes 32..255, each a list of points on a
//   design grid whose base line is y = 50 (the renderer scales by the
//   character size over 77);
// - four double-byte fonts ("fontJIS1" or "fontJIS2", "fontHangeul",
//   "fontGB2312", "fontBig5"), each a file holding an int32 offset table and
//   2-byte points on a 0..127 grid, addressed by a glyph number computed from
//   the lead and trail bytes;
// - the downloaded characters defined by DL records (character set 231).
//
// Point bytes: bit 7 of y set means "move to this point without drawing",
// clear means "draw a line to it"; the coordinate is the low 7 bits.
//
// The font files are build outputs installed read-only in one folder:
// "fonts" beside the program, else "share/korvane/fonts" of the install
// prefix (`StrokeFontFolder`). Plain C++; no state outside `TStrokeFonts`.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/charset.h"

namespace kv {

// Point budget of the single-byte and the download font.
constexpr int kStrokeFontMaxPoints = 10000;

// Results of `LoadStrokeFont`.
constexpr int kStrokeFontOk = 0;
constexpr int kStrokeFontTooManyPoints = 2;
constexpr int kStrokeFontReadError = 100;  // file ended inside a character
constexpr int kStrokeFontOpenError = 103;  // file missing or unreadable

// Character sets with a double-byte stroke font: kCharsetShiftJis,
// kCharsetHangeul, kCharsetGb2312 and kCharsetBig5 (charset.h).

// The single-byte font in memory. Start[c - 32] is the 1-based index of the
// first point of code c; Start[224] is the total point count + 1.
struct TSingleByteFont {
  std::array<uint16_t, 225> Start{};
  std::array<uint8_t, 224> Advance{};
  std::array<uint8_t, kStrokeFontMaxPoints> X{};
  std::array<uint8_t, kStrokeFontMaxPoints> Y{};
};

// One loaded double-byte font: the whole file.
struct TDoubleByteFont {
  std::vector<uint8_t> Data;
  bool Loaded = false;
};

// The points of one double-byte glyph: Count pairs of (x, y) bytes.
struct TStrokeGlyph {
  const uint8_t* Points = nullptr;
  uint32_t Count = 0;
};

// Downloaded characters. Start as in `TSingleByteFont`; per point X = x + 128
// and Item = (256 when the point starts a stroke) + (y + 128).
struct TDownloadFont {
  std::array<uint16_t, 225> Start{};
  std::array<uint8_t, kStrokeFontMaxPoints> X{};
  std::array<uint16_t, kStrokeFontMaxPoints> Item{};
  // The points of the DL text being parsed, reused from record to record.
  struct TParsedPoint {
    uint8_t x;
    uint16_t item;
  };
  std::vector<TParsedPoint> parsed;
};

// Program-wide stroke font state.
struct TStrokeFonts {
  // Folder of the font files; empty means `StrokeFontFolder()`.
  std::string Folder;
  // 0: "fontJIS1" (level-1 kanji), 1: "fontJIS2" (level-2 kanji).
  int KanjiFontLevel = 0;

  TSingleByteFont Single;
  bool SingleLoaded = false;

  // Slots for 128, 129, 134 and 136, and the current one (-1: none).
  std::array<TDoubleByteFont, 4> Slots;
  int Current = -1;

  TDownloadFont Download;
  bool DownloadExists = false;
};

// The installed font folder: "<program folder>/fonts" when it holds "font0",
// else "<program folder>/../share/korvane/fonts", else the install prefix's
// share folder fixed at build time. Empty when none exists.
std::string StrokeFontFolder();

// Loads "font0" into the single-byte tables. Returns kStrokeFontOk, an I/O
// error code, or kStrokeFontTooManyPoints when the file holds more than
// 10000 points. After an error the font draws nothing (`SingleByteGlyph`
// gives empty ranges) until a later load succeeds.
int LoadStrokeFont(TStrokeFonts& f);

// Points of single-byte code c (32..255): [First, End) as 0-based indexes
// into X and Y, and the advance width. Empty for codes without points or
// before a load.
struct TSingleByteRange {
  int First = 0, End = 0, Advance = 0;
};
TSingleByteRange SingleByteGlyph(const TStrokeFonts& f, uint8_t c);

// File name of the double-byte font of a character set ("" for any other).
const char* DoubleByteFontFileName(uint8_t charset, int kanjiLevel);

// Makes the font of a double-byte character set current, loading its file
// on first use. False when the file cannot be read; true without a change
// for any other character set.
bool SelectStrokeFont(TStrokeFonts& f, uint8_t charset);

// Forgets the four double-byte slots and the selection (program start).
void ClearStrokeFontSelection(TStrokeFonts& f);
// Frees every loaded double-byte font and clears its slot.
void FreeStrokeFonts(TStrokeFonts& f);

// Glyph number of the pair (lead, trail) in the font of a character set;
// -1 when the pair has no glyph there.
int32_t DoubleByteGlyphIndex(uint8_t charset, uint8_t lead, uint8_t trail);

// The points of glyph g of a loaded font file. A glyph whose table entries
// lie outside the table or the file, whose points lie outside the file, or
// whose range runs backwards has no points (the caller skips it and still
// advances).
TStrokeGlyph DoubleByteGlyph(const std::vector<uint8_t>& file, int32_t g);
// The same for the current font (nothing when none is selected).
TStrokeGlyph CurrentDoubleByteGlyph(const TStrokeFonts& f, uint8_t lead, uint8_t trail, uint8_t charset);

// Applies one DL record: code 32..255 (0 clears every character) and the
// text of comma-separated values. Returns the command error flag: 0 on
// success, 1 when a value is not a number (the definition ends there;
// nothing changes when no value came before it), 2 when the download font
// would exceed 10000 points (it is then discarded).
int DefineDownloadCharacter(TStrokeFonts& f, uint8_t code, std::string_view text);

// Points of downloaded code c: [First, End) into Download.X / Item.
struct TDownloadRange {
  int First = 0, End = 0;
};
TDownloadRange DownloadGlyph(const TStrokeFonts& f, uint8_t c);

}  // namespace kv
