// Translation and grips: one comment or the whole selection moved in place
// (dragging) or as an undoable move or copy, the selected points of lines
// and polylines moved on their own, and the grip moves of the Select tool.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "comments/comment_entity_image.h"
#include "comments/comment_selection_ops.h"
#include "comments/comment_store.h"

namespace kv {

namespace {

bool MoveFlagged(TEntityImage& image, const std::vector<uint8_t>& flags, int32_t dx, int32_t dy) {
  if (image.kind == ckLine) {
    ComLinDataTyp& l = image.line;
    if (flags[0] && (!AddChecked(l.x1, dx) || !AddChecked(l.y1, dy))) return false;
    if (flags[1] && (!AddChecked(l.x2, dx) || !AddChecked(l.y2, dy))) return false;
    TCommentStore::UpdateLineBox(l);
    return true;
  }
  for (std::size_t i = 0; i < image.points.size(); ++i)
    if (flags[i] && (!AddChecked(image.points[i].x, dx) || !AddChecked(image.points[i].y, dy))) return false;
  image.LinkPoints();
  TCommentStore::UpdatePolylineBox(image.poly);
  return true;
}

bool HasSections(uint8_t kind, const std::vector<TComSelSection>* sections) {
  kind = ComKindOf(kind);
  return sections && !sections->empty() && (kind == ckLine || kind == ckPolyline);
}

// The image of a selection entry moved: its sections or the whole entity.
bool MovedImage(uint8_t kind, const TComEntityHeader* e, const std::vector<TComSelSection>* sections,
                int32_t dx, int32_t dy, TEntityImage& image) {
  CaptureEntity(kind, e, image);
  if (HasSections(kind, sections)) return MoveFlagged(image, SectionPointFlags(image, *sections), dx, dy);
  return OffsetImage(image, dx, dy);
}

// Pushes the end of a line or a polyline vertex 4 units along x when it
// landed on its neighbour; the box is pushed along the same way.
bool PushApart(int32_t& x) { return AddChecked(x, 4); }

bool MoveGripOfImage(TEntityImage& image, int32_t dx, int32_t pickCode, int32_t dy) {
  switch (image.kind) {
    case ckRectangle:
    case ckEllipse:
    case ckBitmap: {
      TComEntityHeader& b = image.Header();
      int32_t x0 = b.xmin, y0 = b.ymin, x1 = b.xmax, y1 = b.ymax;
      bool ok = true;
      auto mx0 = [&] { ok = ok && AddChecked(x0, dx); };
      auto mx1 = [&] { ok = ok && AddChecked(x1, dx); };
      auto my0 = [&] { ok = ok && AddChecked(y0, dy); };
      auto my1 = [&] { ok = ok && AddChecked(y1, dy); };
      switch (pickCode) {
        case 1: mx0(), my0(); break;
        case 2: mx1(), my0(); break;
        case 3: mx1(), my1(); break;
        case 4: mx0(), my1(); break;
        case 5: my0(); break;
        case 6: mx1(); break;
        case 7: my1(); break;
        case 8: mx0(); break;
        default: break;
      }
      if (!ok) return false;
      if (x1 == x0 && !(x1 = x0, AddChecked(x1, 4))) return false;
      if (y1 == y0 && !(y1 = y0, AddChecked(y1, 4))) return false;
      b.xmin = std::min(x0, x1), b.xmax = std::max(x0, x1);
      b.ymin = std::min(y0, y1), b.ymax = std::max(y0, y1);
      return true;
    }
    case ckPolyline: {
      if (pickCode < 11) return true;
      const std::size_t i = std::size_t(pickCode - 11);
      if (i >= image.points.size()) return true;
      ComPntDataTyp& q = image.points[i];
      if (!AddChecked(q.x, dx) || !AddChecked(q.y, dy)) return false;
      if (i > 0 && q.x == image.points[i - 1].x && q.y == image.points[i - 1].y && !PushApart(q.x))
        return false;
      image.LinkPoints();
      TCommentStore::UpdatePolylineBox(image.poly);
      return true;
    }
    case ckLine: {
      ComLinDataTyp& l = image.line;
      int32_t& x = pickCode == 1 ? l.x1 : l.x2;
      int32_t& y = pickCode == 1 ? l.y1 : l.y2;
      if (!AddChecked(x, dx) || !AddChecked(y, dy)) return false;
      if (l.x1 == l.x2 && l.y1 == l.y2 && !PushApart(x)) return false;
      TCommentStore::UpdateLineBox(l);
      return true;
    }
    default: return true;  // texts and macros have no grips
  }
}

}  // namespace

bool OffsetComment(uint8_t kind, TComEntityHeader* entity, int32_t dx, int32_t dy) {
  if (!entity) return false;
  TEntityImage image;
  CaptureEntity(kind, entity, image);
  if (!OffsetImage(image, dx, dy)) return false;
  CommitInPlace(image, entity);
  return true;
}

bool MoveSelectedSections(TCommentStore& store, bool inPlace, int mode, uint8_t kind,
                          const std::vector<TComSelSection>& sections, int32_t dy, int32_t dx,
                          TComEntityHeader*& newEntity, TComEntityHeader*& entity) {
  newEntity = nullptr;
  kind = ComKindOf(kind);
  if (!entity || (kind != ckLine && kind != ckPolyline)) return false;
  TEntityImage image;
  CaptureEntity(kind, entity, image);
  if (!MoveFlagged(image, SectionPointFlags(image, sections), dx, dy)) return false;
  if (inPlace) {
    CommitInPlace(image, entity);
    newEntity = entity;
    return true;
  }
  newEntity = CommitReplacement(store, mode, image, entity);
  return newEntity != nullptr;
}

bool MoveSelectionInPlace(TCommentStore& store, int32_t dx, int32_t dy) {
  bool all = true;
  uint8_t kind = 0;
  TComEntityHeader* e = nullptr;
  std::vector<TComSelSection>* sections = nullptr;
  TEntityImage image;
  while (store.NextSelected(kind, e, sections)) {
    if (MovedImage(kind, e, sections, dx, dy, image))
      CommitInPlace(image, e);
    else
      all = false;
  }
  return all;
}

bool CopyOrReplaceComment(TCommentStore& store, int mode, uint8_t kind, TComEntityHeader*& entity, int32_t dx,
                          int32_t dy) {
  if (!entity) return false;
  TEntityImage image;
  CaptureEntity(kind, entity, image);
  if (!OffsetImage(image, dx, dy)) return false;
  TComEntityHeader* made = CommitReplacement(store, mode, image, entity);
  if (!made) return false;
  entity = made;
  return true;
}

bool MoveSelection(TCommentStore& store, int mode, int32_t dx, int32_t dy) {
  uint8_t kind = 0;
  TComEntityHeader* e = nullptr;
  std::vector<TComSelSection>* sections = nullptr;
  // Every entry is moved on a copy first: nothing is made unless all fit.
  std::vector<TEntityImage> images;
  while (store.NextSelected(kind, e, sections)) {
    images.emplace_back();
    if (!MovedImage(kind, e, sections, dx, dy, images.back())) return false;
  }
  std::vector<std::pair<TComEntityHeader*, TComEntityHeader*>> replaced;
  std::size_t i = 0;
  bool first = true;
  e = nullptr;
  while (store.NextSelected(kind, e, sections)) {
    const TEntityImage& image = images[i++];
    // An entity selected twice moves once.
    const auto done =
        std::find_if(replaced.begin(), replaced.end(), [&](const auto& r) { return r.first == e; });
    if (done != replaced.end()) {
      store.RetargetLastSelected(done->second);
      continue;
    }
    TComEntityHeader* made = CommitReplacement(store, mode, image, e);
    if (!made) continue;
    if (!first) store.JoinLastUndoToGroup();
    first = false;
    replaced.emplace_back(e, made);
    store.RetargetLastSelected(made);
  }
  return true;
}

bool MoveCommentGrip(uint8_t kind, TComEntityHeader* entity, int32_t dx, int32_t pickCode, int32_t dy) {
  if (!entity) return false;
  TEntityImage image;
  CaptureEntity(kind, entity, image);
  if (!MoveGripOfImage(image, dx, pickCode, dy)) return false;
  CommitInPlace(image, entity);
  return true;
}

bool ReplaceAndMoveGrip(TCommentStore& store, uint8_t kind, TComEntityHeader*& entity, int32_t dx,
                        int32_t pickCode, int32_t dy) {
  kind = ComKindOf(kind);
  if (!entity) return false;
  if (kind == ckText || kind == ckMacro) return true;
  TEntityImage image;
  CaptureEntity(kind, entity, image);
  if (!MoveGripOfImage(image, dx, pickCode, dy)) return false;
  TComEntityHeader* made = CommitReplacement(store, 0, image, entity);
  if (!made) return false;
  entity = made;
  return true;
}

}  // namespace kv
