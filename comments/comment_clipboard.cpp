#include "comments/comment_clipboard.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <string>

#include "comments/comment_codec.h"
#include "comments/comment_file.h"
#include "comments/comment_store.h"

namespace kv {

std::vector<uint8_t> EncodeCommentStream(TCommentStore& store) {
  std::vector<uint8_t> out;
  TComByteWriter w(out);
  uint8_t kind = 0;
  TComEntityHeader* e = nullptr;
  std::vector<TComSelSection>* sections = nullptr;
  while (store.NextSelected(kind, e, sections)) EncodeEntityRecord(w, kind, *e);
  w.U8('e');
  return out;
}

int32_t PasteOffset(const TCommentStore& store) {
  const TCommentExtent& x = const_cast<TCommentStore&>(store).CommentExtent();
  const int64_t d = std::max(x.width, x.height) / 100000 * 1000;
  return d == 0 ? 1000 : int32_t(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
}

void CopiedCommentStream(TCommentStore& store, const std::vector<uint8_t>& bytes) {
  store.Services.CopiedStream = bytes;
  store.Services.CopiedGeneration = store.Generation();
}

bool IsOwnCommentStream(const TCommentStore& store, std::span<const uint8_t> bytes) {
  const TComLayerServices& s = store.Services;
  return s.CopiedGeneration == store.Generation() && !s.CopiedStream.empty() &&
         std::equal(bytes.begin(), bytes.end(), s.CopiedStream.begin(), s.CopiedStream.end());
}

namespace {

int32_t Moved(int32_t v, int32_t d) {
  return int32_t(std::clamp<int64_t>(int64_t(v) + d, INT32_MIN, INT32_MAX));
}

// Names from another process may only make the program read ordinary
// files (a device or a pipe would hold the paste forever).
bool IsRegularFile(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool BitmapLoaded(const TCommentStore& store, const std::string& name) {
  for (const TComEntityHeader* e = store.CommentRoot()->List(ckBitmap).head; e; e = e->next)
    if (static_cast<const ComBmpDatatyp*>(e)->fileName == name) return true;
  return false;
}

void MoveBox(TComEntityHeader& e, int32_t d) {
  e.xmin = Moved(e.xmin, d), e.xmax = Moved(e.xmax, d);
  e.ymin = Moved(e.ymin, -d), e.ymax = Moved(e.ymax, -d);
}

}  // namespace

int PasteCommentStream(TCommentStore& store, std::span<const uint8_t> bytes, bool groupsValid) {
  store.ForgetSelection();
  const int32_t d = PasteOffset(store);
  TByteReader in(bytes);
  ComFLinDataTyp polyTmpl;
  ComFLinDataTyp* polyline = nullptr;
  bool havePolyline = false;
  auto select = [&](uint8_t kind, TComEntityHeader* e) {
    if (e) store.AddToSelection(false, kind, e);
  };
  while (in.Has(1)) {
    const uint8_t tag = in.U8();
    switch (tag) {
      case 'e': return 0;
      case 'r':
      case 'c': {
        ComRecDataTyp r;
        if (!DecodeRect(in, r)) return kComFileDamaged;
        MoveBox(r, d);
        ComRecDataTyp* e = nullptr;
        if (tag == 'r')
          store.AddRectangleComment(nullptr, true, e, r);
        else
          store.AddEllipseComment(nullptr, true, e, r);
        select(tag == 'r' ? ckRectangle : ckEllipse, e);
        break;
      }
      case 'i': {
        ComLinDataTyp l;
        if (!DecodeLine(in, l, false)) return kComFileDamaged;
        l.x1 = Moved(l.x1, d), l.y1 = Moved(l.y1, -d), l.x2 = Moved(l.x2, d), l.y2 = Moved(l.y2, -d);
        ComLinDataTyp* e = nullptr;
        store.AddLineComment(nullptr, true, e, l);
        select(ckLine, e);
        break;
      }
      case 'f':
        if (!DecodePolyline(in, polyTmpl, false)) return kComFileDamaged;
        polyline = nullptr;
        havePolyline = true;
        break;
      case 'n': {
        ComPntDataTyp q;
        if (!DecodePoint(in, q, false) || !havePolyline) return kComFileDamaged;
        q.x = Moved(q.x, d), q.y = Moved(q.y, -d);
        const bool first = polyline == nullptr;
        ComPntDataTyp* point = nullptr;
        store.AddPolylinePoint(nullptr, true, point, polyTmpl, polyline, q);
        if (first) select(ckPolyline, polyline);
        break;
      }
      case 't': {
        const int32_t l1 = in.LeI32();
        ComTxtDatatyp t;
        std::string text, font;
        if (!in.Ok() || !DecodeText(in, t, 'f') || !ReadCountedBytes(in, l1, text) ||
            !ReadCountedBytes(in, in.LeI32(), font))
          return kComFileDamaged;
        t.text = std::make_shared<const std::string>(std::move(text));
        t.fontName = std::make_shared<const std::string>(std::move(font));
        t.refX = Moved(t.refX, d), t.refY = Moved(t.refY, -d);
        ComTxtDatatyp* e = nullptr;
        store.AddTextComment(nullptr, true, e, t);
        select(ckText, e);
        break;
      }
      case 'b': {
        const int32_t length = in.LeI32();
        ComBmpDatatyp b;
        if (!in.Ok() || !DecodeBitmap(in, b) || !ReadCountedBytes(in, length, b.fileName))
          return kComFileDamaged;
        MoveBox(b, d);
        b.image = nullptr;
        b.packedImage = nullptr;
        if (!BitmapLoaded(store, b.fileName) && !IsRegularFile(b.fileName)) break;
        ComBmpDatatyp* e = nullptr;
        if (store.AddBitmapComment(nullptr, true, e, b) == 0) select(ckBitmap, e);
        break;
      }
      case 'm': {
        const int32_t length = in.LeI32();
        ComMacDatatyp m;
        if (!in.Ok() || !DecodeMacro(in, m) || !ReadCountedBytes(in, length, m.fileName))
          return kComFileDamaged;
        // The data carries no sub-file: a group is this store's only while
        // it was copied from it.
        const bool group = !m.fileName.empty() && m.fileName[0] == '*';
        if (group ? !groupsValid : !store.FindCommentFile(m.fileName) && !IsRegularFile(m.fileName)) break;
        MoveBox(m, d);
        m.insertX = Moved(m.insertX, d), m.insertY = Moved(m.insertY, -d);
        m.subFile = nullptr;
        ComMacDatatyp* e = nullptr;
        if (store.AddMacroComment(nullptr, true, e, m) == 0) select(ckMacro, e);
        break;
      }
      default: break;  // not a record: skipped
    }
  }
  return kComFileDamaged;
}

}  // namespace kv
