// Macros from the selection and back: the selected entities move into a new
// sub-file record placed by one macro comment, and a macro breaks up into
// transformed copies of its sub-file's entities. Neither records undo
// entries, so both empty the undo ring: an Undo of an earlier command must
// not bring back an entity that now lives inside a macro (or a macro that
// was broken up).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "comments/comment_entity_image.h"
#include "comments/comment_selection_ops.h"
#include "comments/comment_store.h"

namespace kv {

namespace {

// The number of a group name "*<n>": characters 2 to 21 all digits that
// fit in 32 bits; -1 for any other name.
int64_t GroupNumber(const std::string& name) {
  if (name.size() <= 1 || name[0] != '*') return -1;
  const std::string digits = name.substr(1, 20);
  int64_t n = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    n = n * 10 + (c - '0');
    if (n > std::numeric_limits<int32_t>::max()) return -1;
  }
  return n;
}

// The point that counts for the base point: polyline points, line ends, a
// text's reference point, the minimum box corner, a macro's insertion point.
void GrowBase(uint8_t kind, const TComEntityHeader* e, int32_t& bx, int32_t& by) {
  auto grow = [&](int32_t x, int32_t y) {
    bx = std::min(bx, x);
    by = std::min(by, y);
  };
  switch (ComKindOf(kind)) {
    case ckPolyline:
      for (const ComPntDataTyp* q = static_cast<const ComFLinDataTyp*>(e)->firstPoint; q; q = q->next)
        grow(q->x, q->y);
      break;
    case ckLine: {
      const auto* l = static_cast<const ComLinDataTyp*>(e);
      grow(l->x1, l->y1);
      grow(l->x2, l->y2);
      break;
    }
    case ckText: {
      const auto* t = static_cast<const ComTxtDatatyp*>(e);
      grow(t->refX, t->refY);
      break;
    }
    case ckMacro: {
      const auto* m = static_cast<const ComMacDatatyp*>(e);
      grow(m->insertX, m->insertY);
      break;
    }
    default: grow(e->xmin, e->ymin); break;
  }
}

struct TSelectedItem {
  uint8_t kind;
  TComEntityHeader* entity;
};

// The selection's live entries, each entity once, in selection order.
std::vector<TSelectedItem> SelectedEntities(TCommentStore& store) {
  std::vector<TSelectedItem> items;
  uint8_t kind = 0;
  TComEntityHeader* e = nullptr;
  std::vector<TComSelSection>* sections = nullptr;
  while (store.NextSelected(kind, e, sections)) {
    const bool seen =
        std::any_of(items.begin(), items.end(), [&](const TSelectedItem& i) { return i.entity == e; });
    if (!seen && !e->deleted) items.push_back({ComKindOf(kind), e});
  }
  return items;
}

}  // namespace

ComMacDatatyp* MakeMacroFromSelection(TCommentStore& store, uint8_t useBase, int32_t baseX, int32_t baseY,
                                      int32_t& error, std::string& name) {
  error = 0;
  name.clear();
  const std::vector<TSelectedItem> items = SelectedEntities(store);
  if (items.empty()) {
    error = 1;
    return nullptr;
  }
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  TComEntityHeader box;
  box.xmin = box.ymin = kMax;
  box.xmax = box.ymax = -kMax;
  int32_t bx = kMax, by = kMax;
  for (const TSelectedItem& i : items) {
    box.xmin = std::min(box.xmin, i.entity->xmin);
    box.ymin = std::min(box.ymin, i.entity->ymin);
    box.xmax = std::max(box.xmax, i.entity->xmax);
    box.ymax = std::max(box.ymax, i.entity->ymax);
    GrowBase(i.kind, i.entity, bx, by);
  }
  if (useBase != 0) bx = baseX, by = baseY;
  // Every copy is made first, so that nothing changes when one would leave
  // the coordinate range.
  std::vector<TEntityImage> images(items.size());
  for (std::size_t k = 0; k < items.size(); ++k) {
    CaptureEntity(items[k].kind, items[k].entity, images[k]);
    if (!OffsetImage(images[k], -int64_t(bx), -int64_t(by))) {
      error = 2;
      return nullptr;
    }
  }
  TComEntityHeader extent = box;
  if (!AddChecked(extent.xmin, -int64_t(bx)) || !AddChecked(extent.xmax, -int64_t(bx)) ||
      !AddChecked(extent.ymin, -int64_t(by)) || !AddChecked(extent.ymax, -int64_t(by))) {
    error = 2;
    return nullptr;
  }
  int64_t largest = 0;
  for (const ComFileDataTyp* f = store.CommentRoot(); f; f = f->next)
    largest = std::max(largest, GroupNumber(f->name));
  std::string next(1, '*');
  next += std::to_string(largest + 1);
  name.swap(next);

  ComFileDataTyp* sub = store.NewCommentFileRecord();
  sub->name = name;
  sub->xmin = extent.xmin, sub->ymin = extent.ymin, sub->xmax = extent.xmax, sub->ymax = extent.ymax;
  for (std::size_t k = 0; k < items.size(); ++k) {
    items[k].entity->deleted = 1;
    CommitNew(store, sub, images[k]);
  }
  ComMacDatatyp tmpl;
  tmpl.insertX = bx, tmpl.insertY = by;
  tmpl.xmin = box.xmin, tmpl.ymin = box.ymin, tmpl.xmax = box.xmax, tmpl.ymax = box.ymax;
  tmpl.angle = 0;
  tmpl.scale = 1;
  tmpl.subFile = sub;
  tmpl.fileName = name;
  ComMacDatatyp* macro = nullptr;
  store.AppendMacroRecord(nullptr, false, macro, tmpl);
  store.SetCommentModified(true);
  store.EmptyUndoRing();
  return macro;
}

bool BreakOneMacro(TCommentStore& store, const TPlacementTransform& placement, uint8_t kind,
                   const TComEntityHeader* entity) {
  TEntityImage image;
  CaptureEntity(kind, entity, image);
  TTurnScale t;
  if (placement.active) {
    t.placement = true;
    t.angle = placement.angle;
    t.scale = placement.scale;
    t.x = placement.offsetX, t.y = placement.offsetY;
  }
  if (!TurnScaleImage(image, t, nullptr)) return false;
  return CommitNew(store, nullptr, image) != nullptr;
}

void BreakMacro(TCommentStore& store, int32_t& count) {
  count = 0;
  for (const TSelectedItem& i : SelectedEntities(store)) {
    if (i.kind != ckMacro) continue;
    auto* m = static_cast<ComMacDatatyp*>(i.entity);
    TPlacementTransform placement;
    placement.active = true;
    placement.offsetX = m->insertX, placement.offsetY = m->insertY;
    placement.angle = m->angle;
    placement.scale = m->scale;
    if (m->subFile == store.CommentRoot()) continue;  // would copy into the list it walks
    if (m->subFile) {
      // Every copy is checked first: a macro whose copies would leave the
      // coordinate range stays whole.
      TTurnScale t{placement.angle, placement.scale, placement.offsetX, placement.offsetY, true};
      bool fits = true;
      TEntityImage image;
      for (uint8_t k = 0; k < kComKindCount && fits; ++k)
        for (const TComEntityHeader* e = m->subFile->List(k).head; e && fits; e = e->next) {
          if (e->deleted) continue;
          CaptureEntity(k, e, image);
          fits = TurnScaleImage(image, t, nullptr);
        }
      if (!fits) continue;
      for (uint8_t k = 0; k < kComKindCount; ++k)
        for (const TComEntityHeader* e = m->subFile->List(k).head; e; e = e->next)
          if (!e->deleted) BreakOneMacro(store, placement, k, e);
    }
    m->deleted = 1;
    ++count;
  }
  if (count > 0) {
    store.SetCommentModified(true);
    store.EmptyUndoRing();
  }
}

}  // namespace kv
