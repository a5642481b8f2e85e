// What the comment edit commands' files share: the selected entities as
// the selection walk gives them, and the frame of a command that changes
// them.
#pragma once

#include <cstdint>
#include <vector>

#include "comments/comment_objects.h"
#include "comments/comment_store.h"
#include "render/comment_painters.h"
#include "render/drawing_window.h"
#include "ui/comments/drawing_tools.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/xor_marks.h"

namespace kv::edit_commands {

// A selected entity as the walk gave it (the walk has one cursor, and the
// commands change the store while they go through the entries).
struct TSelected {
  uint8_t kind = 0;
  TComEntityHeader* entity = nullptr;
  std::vector<TComSelSection> sections;
};

inline std::vector<TSelected> SelectedEntities(TCommentStore& s) {
  std::vector<TSelected> out;
  out.reserve(s.SelectedCount());
  uint8_t kind = 0;
  TComEntityHeader* e = nullptr;
  std::vector<TComSelSection>* sections = nullptr;
  while (s.NextSelected(kind, e, sections))
    out.push_back({kind, e, sections ? *sections : std::vector<TComSelSection>{}});
  return out;
}

inline bool HasSections(const TSelected& s) {
  return !s.sections.empty() && (s.kind == ckPolyline || s.kind == ckLine);
}

// The grip the Select tool picked: its feedback erased, the pick
// forgotten.
inline void ErasePickedGripOf(TKorvane2Widget& w, TToolState& t) {
  if (t.HoverShown && t.Hover.entity) {
    if (TCommentPainters* p = w.form().CommentPainters()) {
      SetPltMarkPen(w.form());
      p->DrawGrips(3, t.Hover.kind, nullptr, t.Hover.code, t.Hover.point, t.Hover.entity);
    }
  }
  t.HoverShown = false;
  t.Hover = {};
}

// The frame of every command that erases or changes selected comments: the
// mirrored view, the XOR mark pen, the picked grip and the selection's
// grips erased; at the end the selection is cleared and the window shows
// its picture again.
class TEditFrame {
 public:
  TEditFrame(TKorvane2Widget& w, TCommentStore& s, TToolState& tool) : w_(w), s_(s), mirror_(w.form()) {
    ErasePickedGripOf(w, tool);
    SetPltMarkPen(w.form());
    if (TCommentPainters* p = Painter()) p->DrawSelectionGrips();
  }
  ~TEditFrame() {
    s_.ClearSelection();
    // The picture made again from the store: erasing a comment in the
    // background colour left whatever it covered (drawing lines, other
    // comments) cut, and on a window whose picture is not drawn on the
    // background pen's colour left the comment itself.
    w_.ShowCommentChanges();
  }
  TEditFrame(const TEditFrame&) = delete;
  TEditFrame& operator=(const TEditFrame&) = delete;

  TCommentPainters* Painter() { return w_.form().CommentPainters(); }
  void Draw(uint8_t penMode, uint8_t kind, const TComEntityHeader* e) {
    if (TCommentPainters* p = Painter(); p && e) p->DrawComment(penMode, kind, e);
  }

 private:
  TKorvane2Widget& w_;
  TCommentStore& s_;
  TMirrorScope mirror_;
};

}  // namespace kv::edit_commands
