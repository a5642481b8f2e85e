// The store's creation and replacement of texts, bitmaps and macros: the
// kinds whose box comes from the text layout, an image file or a sub-file.
#include <memory>

#include "comments/comment_macros.h"
#include "comments/comment_objects.h"
#include "comments/comment_store.h"

namespace kv {

void TCommentStore::AddTextComment(ComFileDataTyp* file, bool undo, ComTxtDatatyp*& text,
                                   const ComTxtDatatyp& tmpl) {
  ComTxtDatatyp t = tmpl;
  ComputeTextBox(t);
  AppendTextRecord(file, undo, text, t);
}

int TCommentStore::AddBitmapComment(ComFileDataTyp* file, bool undo, ComBmpDatatyp*& bitmap,
                                    const ComBmpDatatyp& tmpl) {
  bitmap = nullptr;
  ComBmpDatatyp t = tmpl;
  if (!t.image) {
    const ComFileDataTyp* f = file ? file : CommentRoot();
    for (const TComEntityHeader* e = f ? f->List(ckBitmap).head : nullptr; e; e = e->next) {
      const auto* o = static_cast<const ComBmpDatatyp*>(e);
      if (o->fileName == t.fileName) {
        t.image = o->image;
        t.packedImage = o->packedImage;
        break;
      }
    }
    if (!t.image) {
      t.packedImage = nullptr;
      if (LoadCommentBitmap(t.fileName, 1, t.image) != 0) return 1;
    }
  }
  AppendBitmapRecord(file, undo, bitmap, t);
  return 0;
}

int TCommentStore::AddMacroComment(ComFileDataTyp* file, bool undo, ComMacDatatyp*& macro,
                                   const ComMacDatatyp& tmpl) {
  macro = nullptr;
  if (Services.OwnCommentFile && tmpl.fileName == Services.OwnCommentFile()) return 0;
  ComMacDatatyp t = tmpl;
  t.subFile = nullptr;
  if (const int r = LoadMacroFile(*this, nullptr, t); r != 0) return r;
  AppendMacroRecord(file, undo, macro, t);
  return 0;
}

void TCommentStore::ReplaceTextComment(int mode, ComTxtDatatyp*& text, const ComTxtDatatyp& tmpl) {
  ComTxtDatatyp* old = text;
  if (!old) return;
  if (mode != 1) old->deleted = 1;
  AddTextComment(nullptr, true, text, tmpl);
  if (mode != 1) ring_[std::size_t(count_)].oldEntity = old;
}

void TCommentStore::ReplaceBitmapComment(int mode, ComBmpDatatyp*& bitmap, const ComBmpDatatyp& tmpl) {
  ComBmpDatatyp* old = bitmap;
  if (!old) return;
  if (mode != 1) old->deleted = 1;
  InsertBitmapAfter(nullptr, true, bitmap, old, tmpl);
  if (mode != 1) ring_[std::size_t(count_)].oldEntity = old;
}

void TCommentStore::ReplaceMacroComment(int mode, ComMacDatatyp*& macro, const ComMacDatatyp& tmpl) {
  ComMacDatatyp* old = macro;
  if (!old) return;
  ComMacDatatyp* made = nullptr;
  InsertMacroAfter(nullptr, true, made, old, tmpl);
  // A template naming the drawing's own comment file makes nothing: the
  // old macro stays as it was.
  if (!made) return;
  macro = made;
  if (mode != 1) {
    old->deleted = 1;
    ring_[std::size_t(count_)].oldEntity = old;
  }
}

}  // namespace kv
