// The text state of the EMF to HPGL/2 converter: the font last written,
// the direction, sizes and spacing of the labels, and the label that the
// text records are joining (see emf_text.cpp).
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/emf/emf_records.h"
#include "text/metafile_charset.h"

namespace kv {

struct TEmfTextState {
  static constexpr int32_t kNone = std::numeric_limits<int32_t>::max();
  // from the font record
  int32_t FontHeight = 0, FontWidth = 0;
  // direction in tenths of a degree (kNone: none written yet); 0
  // horizontal, 1 vertical
  int32_t EmfTextAngle = kNone;
  // the angle of the last font record (what a mirror turns over)
  int32_t FontAngle = 0;
  int TextDirectionState = 0;
  // alignment read at each text
  bool UpdateCp = false;
  int VAlign = 24, HAlign = 0;
  // sizes in logical units
  int64_t EmfCharHeight = kNone, SiHeight = 0, EmfCharWidth = kNone;
  // The width of the size the interpreter holds (logical units).
  int64_t SiWidth = 0;
  // The width and stroke weight the pending label is drawn with (the
  // state above already holds the next text's when it flushes the label).
  int64_t LabelSiWidth = 0, LabelSiHeight = 0;
  int LabelWeight = 0;
  int64_t AdvanceSum = 0;
  double LastEs = 999999.9, EsLines = 999999.9;
  // the font identity last written
  std::u16string Face;
  int Charset = 32000, Weight = kNone, Posture = 0, FontMode = 0;
  std::string LastCo, LastSi;
  int SsSaState = 3;
  // the pending label (CurrentPoint and the points in world units)
  std::string Pending;
  TEmfPointL LabelStart, LabelEnd, LabelCp;
  int LabelMode = 0;
  uint8_t LabelCharset = 0;
  int StrokeWeight = 0;
  bool IsFangsong = false;
  metafile::TFaceCharsetCache FaceCache;
  // the set-up commands of the current text, held until it is known
  // whether it joins the pending label (HeldBreaks: it cannot), and the
  // size last written before them
  std::string Held, PrevSi;
  bool HeldBreaks = false;
  // scratch text of the current record and of the label being written
  // (kept: no allocation per record)
  std::string Bytes, Converted, Flushing, FlushLine;
  std::u16string Wide;
};

}  // namespace kv
