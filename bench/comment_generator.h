// The comment store of the comment benchmarks: n comments from a fixed
// seed, a mix of lines, polylines of 5 to 20 points (with arcs and rounded
// corners), rectangles and long circles over an A0 sheet. Every comment
// benchmark builds its store here, so that their figures compare.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "comments/comment_objects.h"
#include "comments/comment_store.h"

namespace kvbench {

inline void GenerateComments(kv::TCommentStore& store, int n, uint32_t seed = 20261213) {
  std::mt19937 rng(seed);
  auto coord = [&](int32_t range) { return int32_t(rng() % uint32_t(range)); };
  for (int i = 0; i < n; ++i) {
    const int kind = int(rng() % 4);
    const int32_t x = coord(1189000), y = coord(841000);
    const uint8_t layer = uint8_t(1 + rng() % 20);
    if (kind == 0) {
      kv::ComLinDataTyp t;
      t.layer = layer;
      t.x1 = x, t.y1 = y, t.x2 = x + coord(50000), t.y2 = y + coord(50000);
      kv::ComLinDataTyp* l;
      store.AddLineComment(nullptr, true, l, t);
    } else if (kind == 1) {
      kv::ComFLinDataTyp t;
      t.layer = layer;
      kv::ComFLinDataTyp* p = nullptr;
      kv::ComPntDataTyp* point = nullptr;
      const int points = 5 + int(rng() % 16);
      int32_t px = x, py = y;
      for (int k = 0; k < points; ++k) {
        kv::ComPntDataTyp q;
        q.x = px, q.y = py;
        const int r = int(rng() % 10);
        // An arc needs its through-point and end point after it.
        if (r == 0 && k + 2 < points) {
          q.code = -1;
          store.AddPolylinePoint(nullptr, true, point, t, p, q);
          q.x = px + 3000, q.y = py + 3000, q.code = -2;
          store.AddPolylinePoint(nullptr, true, point, t, p, q);
          px += 6000;
          k += 1;
          continue;
        }
        q.code = r == 1 ? 500 : 0;  // a rounded corner
        store.AddPolylinePoint(nullptr, true, point, t, p, q);
        px += coord(20000) - 10000;
        py += coord(20000) - 10000;
      }
    } else {
      kv::ComRecDataTyp t;
      t.layer = layer;
      t.xmin = x, t.ymin = y, t.xmax = x + 1 + coord(80000), t.ymax = y + 1 + coord(40000);
      kv::ComRecDataTyp* r;
      if (kind == 2)
        store.AddRectangleComment(nullptr, true, r, t);
      else
        store.AddEllipseComment(nullptr, true, r, t);
    }
  }
}

// Texts, bitmaps and macros over the same sheet: n of each, the macros
// placing one small group of lines. Images are shared by 20 files.
inline void GenerateObjectComments(kv::TCommentStore& store, int n, uint32_t seed = 20261214) {
  std::mt19937 rng(seed);
  auto coord = [&](int32_t range) { return int32_t(rng() % uint32_t(range)); };
  kv::ComFileDataTyp* group = store.NewCommentFileRecord();
  group->name = "*1";
  group->xmin = group->ymin = 0;
  group->xmax = group->ymax = 10000;
  for (int k = 0; k < 4; ++k) {
    kv::ComLinDataTyp line;
    line.x1 = k * 2500, line.y1 = 0, line.x2 = 10000 - k * 2500, line.y2 = 10000;
    kv::ComLinDataTyp* le;
    store.AddLineComment(group, false, le, line);
  }
  for (int i = 0; i < n; ++i) {
    const int32_t x = coord(1189000), y = coord(841000);
    const uint8_t layer = uint8_t(1 + rng() % 20);
    kv::ComTxtDatatyp t;
    t.layer = layer;
    t.refX = x, t.refY = y;
    t.xmin = x, t.ymin = y, t.xmax = x + 3000 + coord(20000), t.ymax = y + 500 + coord(3000);
    t.text = std::make_shared<const std::string>("Comment " + std::to_string(i));
    kv::ComTxtDatatyp* te;
    store.AppendTextRecord(nullptr, false, te, t);
    kv::ComBmpDatatyp b;
    b.layer = layer;
    b.xmin = coord(1189000), b.ymin = coord(841000), b.xmax = b.xmin + 25400, b.ymax = b.ymin + 25400;
    b.fileName = "image" + std::to_string(i % 20) + ".bmp";
    kv::ComBmpDatatyp* be;
    store.AppendBitmapRecord(nullptr, false, be, b);
    kv::ComMacDatatyp m;
    m.fileName = "*1", m.subFile = group;
    m.insertX = coord(1189000), m.insertY = coord(841000);
    m.angle = float(rng() % 360), m.scale = 0.5f + float(rng() % 4);
    kv::ComputeMacroBox(m);
    kv::ComMacDatatyp* me;
    store.AppendMacroRecord(nullptr, false, me, m);
  }
}

}  // namespace kvbench
