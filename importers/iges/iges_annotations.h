// IGES annotations as HPGL/2: general notes as labels, leaders with their
// arrowheads, the dimension entities (drawn through the notes, leaders and
// witness lines they point to), flag notes, general labels and general
// symbols.
//
// Label sizes are centimetres, as "SI" takes them; the label commands are
// written only when their value changes (the label state of the reader).
#pragma once

#include <cstdint>

#include "importers/iges/iges_reader.h"

namespace kv {

// A note drawn inside a flag note: its position (plotter units) and the
// direction of its text in degrees.
struct TIgesFlagPlace {
  double x = 0;
  double y = 0;
  double angle = 0;
};

// The box a note gives back to its flag note, plotter units.
struct TIgesNoteBox {
  double width = 0;
  double height = 0;
};

// 212: a general note; with `flag` its strings are set inside a flag at
// the flag's position and angle, and the flag's box is returned.
void DrawIgesNote(TIgesReader& r, int32_t de, const TIgesPlacement& placement, const TIgesFlagPlace* flag,
                  TIgesNoteBox* box);
// 214: a leader; radius 0 draws it straight, otherwise its first segment
// is an arc about (cx, cy) (plotter units, placed), clockwise for a
// negative radius.
void DrawIgesLeaderArc(TIgesReader& r, int32_t de, const TIgesPlacement& placement, double cx, double cy,
                       double radius);

// Handlers (TIgesEntityHandler).
void DrawIgesGeneralNote(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);        // 212
void DrawIgesLeader(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);             // 214
void DrawIgesAngularDimension(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);   // 202
void DrawIgesDiameterDimension(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);  // 206
void DrawIgesFlagNote(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);           // 208
void DrawIgesGeneralLabel(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);       // 210
void DrawIgesLinearDimension(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);    // 216
void DrawIgesOrdinateDimension(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);  // 218
void DrawIgesPointDimension(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);     // 220
void DrawIgesRadiusDimension(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);    // 222
void DrawIgesGeneralSymbol(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);      // 228

// Fills the entries of the handlers above.
void AddIgesAnnotationHandlers(TIgesHooks& hooks);

}  // namespace kv
