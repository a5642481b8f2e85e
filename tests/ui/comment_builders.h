// Comments made directly in the store for the widget tests of the comment
// tools: a line and a polyline of the line properties of the settings, and
// a small bitmap file as the bitmap tool's template. Points are comment
// units (micrometres).
#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "comments/comment_store.h"
#include "program/settings.h"
#include "ui/comments/tool_state.h"

namespace kvtest {

inline kv::ComLinDataTyp* AddTestLine(kv::TCommentStore& store, const kv::TSettings& s, int32_t x1,
                                      int32_t y1, int32_t x2, int32_t y2) {
  kv::ComLinDataTyp t = kv::LineTemplateOf(s);
  t.x1 = x1, t.y1 = y1, t.x2 = x2, t.y2 = y2;
  kv::ComLinDataTyp* line = nullptr;
  store.AddLineComment(nullptr, true, line, t);
  return line;
}

inline kv::ComFLinDataTyp* AddTestPolyline(kv::TCommentStore& store, const kv::TSettings& s,
                                           const std::vector<std::pair<int32_t, int32_t>>& pts) {
  kv::ComFLinDataTyp t = kv::PolylineTemplateOf(s);
  kv::ComFLinDataTyp* pl = nullptr;
  kv::ComPntDataTyp* point = nullptr;
  bool first = true;
  for (auto [x, y] : pts) {
    kv::ComPntDataTyp q;
    q.x = x, q.y = y;
    store.AddPolylinePoint(nullptr, first, point, t, pl, q);
    first = false;
  }
  kv::TCommentStore::UpdatePolylineBox(*pl);
  return pl;
}

// A 4 x 3 red BMP in the folder as the bitmap template, 8 x 6 mm; false
// when the file could not be written.
inline bool UseTinyBitmap(kv::TCommentStore& store, const std::string& folder) {
  const std::string path = folder + "/tiny.bmp";
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::red);
  if (!image.save(QString::fromStdString(path), "BMP")) return false;
  kv::ComBmpDatatyp& t = store.BitmapTemplate;
  t.fileName = path;
  t.xmin = t.ymin = 0;
  t.xmax = 8000;
  t.ymax = 6000;
  return true;
}

// The comments of a kind that are not deleted, in store order.
inline std::vector<kv::TComEntityHeader*> LiveComments(const kv::TCommentStore& store, uint8_t kind) {
  std::vector<kv::TComEntityHeader*> v;
  kv::TComEntityHeader* e = nullptr;
  while (store.NextComment(kind, e))
    if (!e->deleted) v.push_back(e);
  return v;
}

}  // namespace kvtest
