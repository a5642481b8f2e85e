// Small builders of comment stores for the selection operation tests, the
// written-file snapshot that undo must bring back byte for byte, and a
// random store with entities of every kind.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "comments/comment_file.h"
#include "comments/comment_store.h"

namespace kv::test {

struct TPt {
  int32_t x, y, code;
  bool operator==(const TPt&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const TPt& p) {
  return o << "(" << p.x << "," << p.y << "," << p.code << ")";
}

inline std::vector<TPt> PointsOf(const TComEntityHeader* e) {
  std::vector<TPt> out;
  for (const ComPntDataTyp* q = static_cast<const ComFLinDataTyp*>(e)->firstPoint; q; q = q->next)
    out.push_back({q->x, q->y, q->code});
  return out;
}

inline ComFLinDataTyp* Polyline(TCommentStore& s, const std::vector<TPt>& pts, ComFileDataTyp* file = nullptr,
                                ComFLinDataTyp t = {}) {
  ComFLinDataTyp* p = nullptr;
  ComPntDataTyp* point = nullptr;
  for (const TPt& q : pts) {
    ComPntDataTyp c;
    c.x = q.x, c.y = q.y, c.code = q.code;
    s.AddPolylinePoint(file, true, point, t, p, c);
  }
  TCommentStore::UpdatePolylineBox(*p);
  return p;
}

inline ComLinDataTyp* Line(TCommentStore& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           ComFileDataTyp* file = nullptr) {
  ComLinDataTyp t;
  t.x1 = x1, t.y1 = y1, t.x2 = x2, t.y2 = y2;
  ComLinDataTyp* l = nullptr;
  s.AddLineComment(file, true, l, t);
  return l;
}

inline ComRecDataTyp* Rect(TCommentStore& s, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                           bool ellipse = false, ComFileDataTyp* file = nullptr) {
  ComRecDataTyp t;
  t.xmin = x0, t.ymin = y0, t.xmax = x1, t.ymax = y1;
  t.lineWidth = 30;
  ComRecDataTyp* r = nullptr;
  if (ellipse)
    s.AddEllipseComment(file, true, r, t);
  else
    s.AddRectangleComment(file, true, r, t);
  return r;
}

inline ComTxtDatatyp* Text(TCommentStore& s, int32_t x, int32_t y, const std::string& text,
                           ComFileDataTyp* file = nullptr) {
  ComTxtDatatyp t;
  t.refX = x, t.refY = y;
  t.height = 3000, t.width = 2000, t.spacing = 100;
  t.text = std::make_shared<const std::string>(text);
  t.fontName = std::make_shared<const std::string>("");
  ComTxtDatatyp* e = nullptr;
  s.AddTextComment(file, true, e, t);
  return e;
}

inline ComBmpDatatyp* Bitmap(TCommentStore& s, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                             ComFileDataTyp* file = nullptr) {
  ComBmpDatatyp t;
  t.xmin = x0, t.ymin = y0, t.xmax = x1, t.ymax = y1;
  t.fileName = "a.bmp";
  ComBmpDatatyp* b = nullptr;
  s.AppendBitmapRecord(file, true, b, t);
  return b;
}

// A macro placing a sub-file record of the given name.
inline ComMacDatatyp* Macro(TCommentStore& s, ComFileDataTyp* sub, int32_t x, int32_t y, float angle = 0,
                            float scale = 1) {
  ComMacDatatyp t;
  t.insertX = x, t.insertY = y, t.angle = angle, t.scale = scale;
  t.subFile = sub;
  t.fileName = sub->name;
  t.xmin = x + sub->xmin, t.ymin = y + sub->ymin, t.xmax = x + sub->xmax, t.ymax = y + sub->ymax;
  ComMacDatatyp* m = nullptr;
  s.AppendMacroRecord(nullptr, true, m, t);
  return m;
}

inline void SelectAll(TCommentStore& s) {
  for (uint8_t k = 0; k < kComKindCount; ++k) {
    TComEntityHeader* e = nullptr;
    while (s.NextComment(k, e)) s.AddToSelection(false, k, e);
  }
}

inline std::vector<uint8_t> FileOf(const TCommentStore& s) { return EncodeCommentFile(s); }

// A store of random entities of the kinds the operations change; every
// polyline has a few points, some arcs and sections.
inline void FillRandomStore(TCommentStore& s, std::mt19937& rng, int count) {
  std::uniform_int_distribution<int32_t> c(-200000, 200000);
  std::uniform_int_distribution<int> kind(0, 5);
  for (int i = 0; i < count; ++i) {
    const int32_t x = c(rng), y = c(rng);
    switch (kind(rng)) {
      case 0: Rect(s, x, y, x + 1000 + (c(rng) & 0xFFFF), y + 1000 + (c(rng) & 0x7FFF)); break;
      case 1: Rect(s, x, y, x + 5000, y + 2001, true); break;
      case 2: {
        std::vector<TPt> pts{{x, y, 0},
                             {x + 3000, y, -1},
                             {x + 5000, y + 2000, -2},
                             {x + 7000, y, 0},
                             {x + 7000, y - 5000, 0}};
        ComFLinDataTyp t;
        t.surface = uint8_t(rng() % 8);
        t.lineWidth = 25;
        t.pitch = 1000;
        Polyline(s, pts, nullptr, t);
        break;
      }
      case 3: Line(s, x, y, c(rng), c(rng)); break;
      case 4: Text(s, x, y, "T" + std::to_string(i)); break;
      default: Bitmap(s, x, y, x + 4000, y + 3000); break;
    }
  }
}

}  // namespace kv::test
