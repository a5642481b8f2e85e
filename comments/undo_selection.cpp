// The undo ring of the comment store and the comment selection.
#include <algorithm>

#include "comments/comment_store.h"

namespace kv {

// ---- undo ring -------------------------------------------------------------------

void TCommentStore::PushUndoEntry() {
  if (redo_ >= kUndoRingSize) {
    // The ring stays full: the oldest entry goes.
    std::move(ring_.begin() + 2, ring_.end(), ring_.begin() + 1);
    count_ = kUndoRingSize;
  } else {
    count_ = redo_ + 1;
  }
  TComUndoEntry& e = ring_[std::size_t(count_)];
  e = TComUndoEntry{};
  e.toggle = count_ == 1 ? 0 : uint8_t(ring_[std::size_t(count_ - 1)].toggle ^ 1);
  redo_ = count_;
  undo_ = count_ + 1;
  UpdateUndoRedoButtons();
}

void TCommentStore::PushUndoNew(uint8_t kind, TComEntityHeader* e) {
  SetCommentModified(true);
  PushUndoEntry();
  TComUndoEntry& u = ring_[std::size_t(count_)];
  u.kind = ComKindOf(kind);
  u.oldEntity = nullptr;
  u.newEntity = e;
}

void TCommentStore::PushUndoDelete(uint8_t kind, TComEntityHeader* e) {
  SetCommentModified(true);
  PushUndoEntry();
  TComUndoEntry& u = ring_[std::size_t(count_)];
  u.kind = ComKindOf(kind);
  u.oldEntity = e;
  u.newEntity = nullptr;
}

void TCommentStore::JoinLastUndoToGroup() {
  if (count_ >= 2) ring_[std::size_t(count_)].toggle = ring_[std::size_t(count_ - 1)].toggle;
}

void TCommentStore::SetNewestUndoOld(TComEntityHeader* old) {
  if (count_ > 0) ring_[std::size_t(count_)].oldEntity = old;
}

void TCommentStore::DropLastUndoEntry() {
  count_ = redo_ <= 1 ? 0 : redo_ - 1;
  redo_ = count_;
  undo_ = count_ + 1;
  UpdateUndoRedoButtons();
}

void TCommentStore::UndoStep(int32_t& entry, bool& atStart) {
  entry = 0;
  atStart = false;
  if (undo_ > 0) --undo_;
  if (undo_ > 0) {
    redo_ = undo_ - 1;
    entry = undo_;
  } else {
    atStart = true;
    redo_ = undo_;
  }
}

void TCommentStore::RedoStep(int32_t& entry, bool& atEnd) {
  entry = 0;
  atEnd = false;
  // At the end the cursors stay: moving past the count would leave an
  // unset entry behind the next push.
  if (redo_ >= count_) {
    atEnd = true;
    return;
  }
  ++redo_;
  undo_ = redo_ + 1;
  entry = redo_;
}

bool TCommentStore::IsUndoRingOneGroup() const {
  if (redo_ != kUndoRingSize) return true;
  for (int i = 2; i <= kUndoRingSize; ++i)
    if (ring_[std::size_t(i)].toggle != ring_[1].toggle) return true;
  return false;
}

void TCommentStore::EmptyUndoRing() {
  count_ = redo_ = undo_ = 0;
  UpdateUndoRedoButtons();
}

void TCommentStore::TakeBackEntry(int32_t index) {
  if (index < 1 || index > count_) return;
  const TComUndoEntry& u = ring_[std::size_t(index)];
  if (u.newEntity) u.newEntity->deleted = 1;
  if (u.oldEntity) u.oldEntity->deleted = 0;
}

void TCommentStore::ReplayEntry(int32_t index) {
  if (index < 1 || index > count_) return;
  const TComUndoEntry& u = ring_[std::size_t(index)];
  if (u.oldEntity) u.oldEntity->deleted = 1;
  if (u.newEntity) u.newEntity->deleted = 0;
}

int32_t TCommentStore::UndoGroup(std::vector<int32_t>* touched) {
  int32_t n = 0;
  for (;;) {
    int32_t entry;
    bool atStart;
    UndoStep(entry, atStart);
    if (atStart) break;
    TakeBackEntry(entry);
    if (touched) touched->push_back(entry);
    ++n;
    if (!(entry > 1 && ring_[std::size_t(entry - 1)].toggle == ring_[std::size_t(entry)].toggle)) break;
  }
  UpdateUndoRedoButtons();
  if (n > 0) SetCommentModified(true);  // nothing to take back changes nothing
  return n;
}

int32_t TCommentStore::RedoGroup(std::vector<int32_t>* touched) {
  int32_t n = 0;
  for (;;) {
    int32_t entry;
    bool atEnd;
    RedoStep(entry, atEnd);
    if (atEnd) break;
    ReplayEntry(entry);
    if (touched) touched->push_back(entry);
    ++n;
    if (!(redo_ < count_ && ring_[std::size_t(redo_ + 1)].toggle == ring_[std::size_t(redo_)].toggle)) break;
  }
  UpdateUndoRedoButtons();
  if (n > 0) SetCommentModified(true);  // nothing to take back changes nothing
  return n;
}

// ---- selection -------------------------------------------------------------------

void TCommentStore::SetEntryLive(std::size_t i) {
  TSelEntry& s = sel_[i];
  if (!s.removed) return;
  s.removed = 0;
  ++live_;
  std::size_t& first = firstLive_.Insert(s.entity, i);
  if (first > i) first = i;
}

void TCommentStore::RemoveEntry(std::size_t i) {
  TSelEntry& s = sel_[i];
  if (s.removed) return;
  s.removed = 1;
  --live_;
  std::size_t* first = firstLive_.Find(s.entity);
  if (!first || *first != i) return;
  // The entity's next live entry, if any, becomes its first.
  for (std::size_t j = i + 1; j < sel_.size(); ++j) {
    if (!sel_[j].removed && sel_[j].entity == s.entity) {
      *first = j;
      return;
    }
  }
  firstLive_.Erase(s.entity);
}

void TCommentStore::AddToSelection(bool deselectLines, uint8_t kind, TComEntityHeader* e) {
  kind = ComKindOf(kind);
  const bool lineKind = kind == ckLine || kind == ckPolyline;
  if (!lineKind || LineSelectionMethod == TLineSelectMethod::StartToEnd || deselectLines) {
    const std::size_t* first = firstLive_.Find(e);
    if (first && sel_[*first].kind == kind) {
      RemoveEntry(*first);
      return;
    }
  }
  TSelEntry s;
  s.kind = kind;
  s.entity = e;
  s.removed = 1;  // made live below
  sel_.push_back(std::move(s));
  SetEntryLive(sel_.size() - 1);
  if (sel_.size() == 1) EnableSelectionCommands(true);
}

TComEntityHeader* TCommentStore::NextSelected(uint8_t& kind, TComEntityHeader*& e,
                                              std::vector<TComSelSection>*& sections) {
  if (!e) selCursor_ = 0;
  while (selCursor_ < sel_.size() && sel_[selCursor_].removed) ++selCursor_;
  if (selCursor_ >= sel_.size()) {
    sections = nullptr;
    return e = nullptr;
  }
  TSelEntry& s = sel_[selCursor_++];
  kind = s.kind;
  sections = s.sections.empty() ? nullptr : &s.sections;
  return e = s.entity;
}

bool TCommentStore::IsSelected(uint8_t kind, const TComEntityHeader* e,
                               std::vector<TComSelSection>** sections) {
  const std::size_t* first = firstLive_.Find(e);
  const bool found = first && sel_[*first].kind == ComKindOf(kind);
  if (sections) {
    *sections = nullptr;
    if (found && !sel_[*first].sections.empty()) *sections = &sel_[*first].sections;
  }
  return found;
}

void TCommentStore::ForgetSelection() {
  sel_.clear();
  firstLive_.Clear();
  live_ = 0;
  selCursor_ = 0;
  EnableSelectionCommands(false);
}

void TCommentStore::ClearSelection() { ForgetSelection(); }

void TCommentStore::RetargetLastSelected(TComEntityHeader* e) {
  if (selCursor_ == 0 || selCursor_ > sel_.size() || !e) return;
  const std::size_t idx = selCursor_ - 1;
  RemoveEntry(idx);
  TSelEntry& s = sel_[idx];
  s.entity = e;
  SetEntryLive(idx);
  if (s.sections.empty()) return;
  std::vector<TVertexCursor> vertices;
  TVertexCursor c;
  ComPntDataTyp p;
  while (NextVertex(s.kind, e, c, p)) vertices.push_back(c);
  auto at = [&](int32_t i) {
    return i >= 1 && i <= int32_t(vertices.size()) ? vertices[std::size_t(i - 1)] : TVertexCursor{};
  };
  for (TComSelSection& sec : s.sections) {
    sec.first = at(sec.firstIndex);
    sec.last = at(sec.lastIndex);
  }
}

void TCommentStore::AppendSection(std::vector<TComSelSection>& list, int32_t firstIndex, int32_t lastIndex,
                                  const TVertexCursor& first, const TVertexCursor& last) {
  list.push_back(TComSelSection{first, last, firstIndex, lastIndex});
}

void TCommentStore::SetLastSelectionSections(std::vector<TComSelSection> sections) {
  if (sel_.empty()) return;
  TSelEntry& s = sel_.back();
  if (s.kind != ckLine && s.kind != ckPolyline) return;
  SetEntryLive(sel_.size() - 1);
  s.sections = std::move(sections);
}

void TCommentStore::ToggleSectionSelection(uint8_t kind, TComEntityHeader* e, const TVertexCursor& picked,
                                           std::vector<TComSelSection>*& sections) {
  sections = nullptr;
  kind = ComKindOf(kind);
  const std::size_t* first = firstLive_.Find(e);
  if (!first || sel_[*first].kind != kind) return;
  const std::size_t idx = *first;
  // The pick added the entity again (ControlPoint method): that fresh whole
  // entry folds into the one found, or the entity would stay selected
  // whole beside its sections.
  if (sel_.size() - 1 != idx && !sel_.back().removed && sel_.back().entity == e &&
      sel_.back().sections.empty())
    RemoveEntry(sel_.size() - 1);
  TSelEntry& s = sel_[idx];
  // Number the vertices and find the picked one.
  std::vector<TVertexCursor> vertices;
  TVertexCursor c;
  ComPntDataTyp p;
  int32_t pickedIndex = 0;
  while (NextVertex(kind, e, c, p)) {
    vertices.push_back(c);
    if (kind == ckLine ? c.index == picked.index : c.point == picked.point) pickedIndex = c.index;
  }
  if (pickedIndex == 0) {
    sections = s.sections.empty() ? nullptr : &s.sections;
    return;
  }
  if (s.sections.empty()) {
    // The list goes to the entry found (an entity selected whole earlier,
    // as by Select all, keeps its sections on its own entry).
    const TVertexCursor& v = vertices[std::size_t(pickedIndex - 1)];
    AppendSection(s.sections, pickedIndex, pickedIndex, v, v);
    sections = &s.sections;
    return;
  }
  std::vector<uint8_t> marks(vertices.size() + 1, 0);
  for (const TComSelSection& sec : s.sections)
    for (int32_t i = std::max(1, sec.firstIndex); i <= sec.lastIndex && i <= int32_t(vertices.size()); ++i)
      marks[std::size_t(i)] = 1;
  marks[std::size_t(pickedIndex)] ^= 1;
  s.sections.clear();
  for (std::size_t i = 1; i < marks.size(); ++i) {
    if (!marks[i]) continue;
    std::size_t j = i;
    while (j + 1 < marks.size() && marks[j + 1]) ++j;
    AppendSection(s.sections, int32_t(i), int32_t(j), vertices[i - 1], vertices[j - 1]);
    i = j;
  }
  if (s.sections.empty()) {
    RemoveEntry(idx);
    return;
  }
  sections = &s.sections;
}

}  // namespace kv
