// The values the comment input dialogs hand back to the commands and tools
// that open them. They last for the run; the two that are kept across runs
// (the drawing-to-comment area and layer) live in the settings, and the
// keyed point is the input state's current point.
#pragma once

#include <cstdint>

namespace kv {

struct TMoveCopyParams {
  int32_t CopyCount = 0;
  int32_t X = 0, Y = 0;  // the move, or the control point (micrometres)
  double RotAngle = 0;   // degrees
  double Scale = 1;
  uint8_t PointMethod = 0;  // 0 mouse, 1 numeric
  uint8_t AngleMethod = 1;  // 0 mouse, 1 numeric
};

struct TRegularPolygonRadii {
  int32_t Major = 0, Minor = 0;  // micrometres
};

struct TOffsetLineParams {
  uint8_t Count = 1;
  int32_t Pitch = 1000;  // micrometres
  uint8_t Side = 0;      // 0 left, 1 right, 2 both, 3 both with end semicircles
  uint8_t Rounded = 0;   // 1: offset vertices get a radius
};

struct TVertexShapeSettings {
  int32_t R = 0;  // micrometres
  int32_t Chamfer1 = 1000, Chamfer2 = 1000;
  uint8_t Shape = 0;  // 0 one vertex R, 1 all vertex R, 2 chamfer one vertex
};

struct TArcInputParams {
  uint8_t Kind = 1;                                          // 0 circle, 1 arc
  uint8_t RadiusMethod = 0, StartMethod = 0, EndMethod = 0;  // 0 mouse, 1 numeric
  float StartAngle = 0, EndAngle = 90;                       // degrees
  uint8_t Direction = 1;                                     // 0 clockwise, 1 counter-clockwise
  int32_t Radius = 10000;                                    // micrometres
  int32_t Cx = 0, Cy = 0;
};

struct TCommentDialogParams {
  TMoveCopyParams MoveCopyParams;
  TRegularPolygonRadii RegularPolygonRadii;
  TOffsetLineParams OffsetLineParams;
  double LineInputAngle = 0;  // degrees
  TVertexShapeSettings VertexShapeSettings;
  TArcInputParams ArcInputParams;
  uint8_t NewCommentFileMode = 1;  // 1 create a comment file, 0 set the drawing area
  uint8_t LastPaperIndex = 12;
};

}  // namespace kv
