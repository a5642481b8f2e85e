// The state of the edit tools beside the program-wide tool state: the two
// vertex picks and the route of Edit line section, the vertex of the
// vertex-shape tool, the line picked for offsets, the long line's kind and
// angle, the regular polygon's values, Connect's radius and what each tool
// shows on the picture. Points are comment units (micrometres).
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "comments/comment_line_tools.h"
#include "comments/comment_records.h"
#include "ui/comments/tool_state.h"

class QWidget;

namespace kv {

class TComMovLinPntForm;

// One vertex picked by Edit line section: its point, its polyline and its
// pick code (10 + point number).
struct TSectionPick {
  int32_t x = 0, y = 0;
  uint8_t kind = 0;
  ComFLinDataTyp* polyline = nullptr;
  int32_t code = 0;
};

struct TEditToolState {
  // ---- Edit line section ----
  int SectionPicks = 0;
  TSectionPick Picks[2];
  // The vertex under the cursor (step 1): its cross at AnchorPoint and the
  // grips of its polyline.
  TToolPick SectionHover;
  ComFLinDataTyp* Route = nullptr;
  // The dialog of the two picks ("Edit line section"): its result (1 OK);
  // tests set the choice and the values here.
  std::function<int(TComMovLinPntForm& form)> SectionDialog;

  // ---- vertex shape and offsets: the comment under the cursor (step 1) ----
  TToolPick ShapePick;
  const ComPntDataTyp* ShapeVertex = nullptr;
  uint8_t ShapeMarkMode = 0;
  TToolPick OffsetPick;

  // ---- long lines ----
  // 0 horizontal, 1 vertical, 2 slanting, 3 at an angle to a drawn item.
  uint8_t LongLineKind = 0;
  double LongLineAngle = 0;  // degrees
  double Angle2 = 0;         // kind 3: added to the item's angle
  bool LongLineItemShown = false;
  TFoundItem LongLineItem;

  // ---- dimensions by lines: the item marked and whether the last search
  // found one ----
  TFoundItem DimItem;
  bool DimItemShown = false;
  bool DimFound = false;

  // ---- regular polygons ----
  int32_t PolygonSides = 3;
  double PolygonAngle = 0;

  // ---- trim and connect ----
  int32_t ConnectRadius = 0;
  TComMarkRecord FirstMark, SecondMark;
  ComFLinDataTyp* PreviewShown = nullptr;

  // ---- move and rotate by mouse: the base point and the angle of the
  // rotate tool's rubber band (degrees) ----
  int32_t BaseX = 0, BaseY = 0;
  double RotAngle = 0;

  // "Data is not found !" with OK alone, and with Retry alone.
  std::function<void(QWidget*parent, const QString&text)> NotFoundOk, NotFoundRetry;
};

}  // namespace kv
