#include "program/comment_property_state.h"

#include <algorithm>

#include "program/settings.h"

namespace kv {

TLineShapeFlags LineShapeFlagsOf(int entry) {
  TLineShapeFlags f;
  switch (entry) {
    case 1: f.startArrow = 1; break;
    case 2: f.endArrow = 1; break;
    case 3: f.startArrow = f.endArrow = 1; break;
    case 4: f.cloud = 1; break;
    case 5: f.bspline = 1; break;
    default:
      if (entry >= 6 && entry <= 13) f.lineKind = uint8_t(entry);
      break;
  }
  return f;
}

int LineShapeEntryOf(const TLineShapeFlags& f) {
  if (f.bspline) return 5;
  if (f.cloud) return 4;
  if (f.startArrow && f.endArrow) return 3;
  if (f.endArrow) return 2;
  if (f.startArrow) return 1;
  return f.lineKind <= 13 ? f.lineKind : 0;
}

}  // namespace kv

namespace kv {

TComPropertyValues ComInputDefaultsOf(const TSettings& s) {
  TComPropertyValues v;
  auto layer = [](uint8_t l) { return uint8_t(std::clamp<int>(l, 1, 20)); };
  v.lineLayer = layer(s.LineCommentLayerInForce);
  v.lineWidth = s.LineCommentWidth;
  v.lineColor = s.LineCommentPen;
  v.lineShape = LineShapeFlagsOf(s.LineCommentShape);
  v.pitch = s.LineCommentArrowLength;
  for (std::size_t k = 0; k < 4; ++k) v.gaps[k] = uint8_t(uint32_t(s.LineCommentGaps) >> (8 * k));
  v.surface = s.HatchLineKind;
  v.surfaceColor = s.SurfaceCommentPen;
  v.hatchPitch = s.HatchPitch;
  v.rectLayer = layer(s.RectCommentLayerInForce);
  v.rectWidth = s.RectCommentWidth;
  v.rectColor = s.RectCommentPen;
  v.paintOn = s.RectCommentOption;
  v.paintColor = s.RectCommentFillPen;
  v.convertToLine = s.RectCommentToLines;
  v.clickInputMode = s.RectCommentClickMode;
  v.textLayer = layer(s.TextCommentLayerInForce);
  v.textWidth = s.TextCommentWidth;
  v.textHeight = s.TextCommentHeight;
  v.textSpace = s.TextCommentSpacing;
  v.textColor = s.TextCommentPen;
  v.textAngle = s.TextCommentAngle;
  v.textLineWidth = s.TextCommentLineWidth;
  v.lineSpacingRate = s.TextCommentHorizSpacing;
  v.direction = s.TextCommentDirection;
  v.slant = s.TextCommentSlant;
  v.controlPoint = s.TextCommentOrigin;
  v.charset = s.TextCommentCharset;
  v.fontName = s.TextCommentFontName;
  v.bitmapLayer = layer(s.BitmapCommentLayerInForce);
  v.bitmapRotation = s.BitmapRotation;
  v.bitmapFileName = s.BitmapFileName;
  v.macroAngle = s.MacroAngle;
  v.macroScale = s.MacroScale;
  v.macroFileName = s.MacroFileName;
  return v;
}

void StoreComInputDefaults(const TComPropertyValues& v, TSettings& s) {
  s.LineCommentLayerInForce = s.LineCommentLayer = v.lineLayer;
  s.LineCommentWidth = v.lineWidth;
  s.LineCommentPen = v.lineColor;
  const int entry = LineShapeEntryOf(v.lineShape);
  s.LineCommentShape = uint8_t(entry);
  s.LineCommentArrowLength = v.pitch;
  if (entry >= 1 && entry <= 3) {
    for (int k = 1; k <= 3; ++k) s.CommentLineTypeLengths[std::size_t(k)] = v.pitch;
  } else if (entry >= 0 && entry < int(s.CommentLineTypeLengths.size())) {
    s.CommentLineTypeLengths[std::size_t(entry)] = v.pitch;
  }
  uint32_t gaps = 0;
  for (std::size_t k = 0; k < 4; ++k) gaps |= uint32_t(v.gaps[k]) << (8 * k);
  s.LineCommentGaps = int32_t(gaps);
  s.LineCommentSpare = {0, 0, 0};
  s.HatchLineKind = v.surface;
  s.SurfaceCommentPen = v.surfaceColor;
  s.HatchPitch = v.hatchPitch;
  s.RectCommentLayerInForce = s.RectCommentLayer = v.rectLayer;
  s.RectCommentWidth = v.rectWidth;
  s.RectCommentPen = v.rectColor;
  s.RectCommentOption = v.paintOn;
  s.RectCommentFillPen = v.paintColor;
  s.RectCommentToLines = v.convertToLine;
  s.RectCommentClickMode = v.clickInputMode;
  s.TextCommentLayerInForce = s.TextCommentLayer = v.textLayer;
  s.TextCommentWidth = v.textWidth;
  s.TextCommentHeight = v.textHeight;
  s.TextCommentSpacing = v.textSpace;
  s.TextCommentPen = v.textColor;
  s.TextCommentAngle = v.textAngle;
  s.TextCommentLineWidth = v.textLineWidth;
  s.TextCommentHorizSpacing = v.lineSpacingRate;
  s.TextCommentDirection = v.direction;
  s.TextCommentSlant = v.slant;
  s.TextCommentOrigin = v.controlPoint;
  s.TextCommentCharset = v.charset;
  s.TextCommentFontName = v.fontName;
  s.BitmapCommentLayerInForce = s.BitmapCommentLayer = v.bitmapLayer;
  s.BitmapRotation = v.bitmapRotation;
  s.BitmapFileName = v.bitmapFileName;
  s.MacroAngle = v.macroAngle;
  s.MacroScale = v.macroScale;
  s.MacroFileName = v.macroFileName;
}

}  // namespace kv
