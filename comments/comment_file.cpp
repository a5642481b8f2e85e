#include "comments/comment_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "comments/comment_codec.h"
#include "comments/comment_images.h"
#include "comments/comment_macros.h"
#include "comments/comment_objects.h"
#include "comments/comment_store.h"
#include "model/numeric.h"
#include "platform/file_util.h"

namespace kv {

// ---- writing ---------------------------------------------------------------------------

uint8_t RotationTurnCode(uint8_t from, uint8_t to) {
  switch (int(to) - int(from)) {
    case 2:
    case -2: return 3;
    case 3:
    case -1: return 4;
    case 1:
    case -3: return 2;
    default: return 0;
  }
}

namespace {

bool Referenced(const ComFileDataTyp* file, const ComFileDataTyp* sub,
                std::vector<const ComFileDataTyp*>& path) {
  for (const ComFileDataTyp* p : path)
    if (p == file) return false;  // a cycle: this walk already passes here
  path.push_back(file);
  bool found = false;
  for (const TComEntityHeader* e = file->List(ckMacro).head; e && !found; e = e->next) {
    const auto* m = static_cast<const ComMacDatatyp*>(e);
    if (m->deleted || !m->subFile) continue;
    found = m->subFile == sub || Referenced(m->subFile, sub, path);
  }
  path.pop_back();
  return found;
}

// Writes a sub-file's block after the blocks of the sub-files it refers to,
// so that every macro finds its block already read.
void WriteSubFile(std::vector<uint8_t>& out, const ComFileDataTyp* file, const ComFileDataTyp* root,
                  std::unordered_set<const ComFileDataTyp*>& written,
                  std::vector<const ComFileDataTyp*>& path) {
  if (file == root || written.count(file)) return;
  for (const ComFileDataTyp* p : path)
    if (p == file) return;
  path.push_back(file);
  for (const TComEntityHeader* e = file->List(ckMacro).head; e; e = e->next) {
    const auto* m = static_cast<const ComMacDatatyp*>(e);
    if (!m->deleted && m->subFile) WriteSubFile(out, m->subFile, root, written, path);
  }
  path.pop_back();
  written.insert(file);
  WriteCommentList(out, 'm', *file);
}

}  // namespace

bool IsMacroFileReferenced(const TCommentStore& store, const ComFileDataTyp* file,
                           const ComFileDataTyp* sub) {
  const ComFileDataTyp* f = file ? file : store.CommentRoot();
  if (!f || !sub) return false;
  std::vector<const ComFileDataTyp*> path;
  return Referenced(f, sub, path);
}

void WriteCommentList(std::vector<uint8_t>& out, char subTag, const ComFileDataTyp& file, uint8_t turn) {
  TComByteWriter w(out);
  w.U8('*');
  w.U8(uint8_t(subTag));
  w.CountedString(file.name);
  w.I32(file.xmin);
  w.I32(file.ymin);
  w.I32(file.xmax);
  w.I32(file.ymax);
  auto live = [&](uint8_t kind, auto&& write) {
    for (const TComEntityHeader* e = file.List(kind).head; e; e = e->next)
      if (!e->deleted) write(e);
  };
  for (uint8_t kind : {ckLine, ckPolyline, ckRectangle, ckEllipse, ckText})
    live(kind, [&](const TComEntityHeader* e) { EncodeEntityRecord(w, kind, *e, turn); });
  // Names whose image was written in this block; a bitmap without an
  // image is written without one and does not count.
  std::vector<const std::string*> imaged;
  live(ckBitmap, [&](const TComEntityHeader* e) {
    const auto* b = static_cast<const ComBmpDatatyp*>(e);
    EncodeEntityRecord(w, ckBitmap, *e, turn);
    if (!b->packedImage) return;
    for (const std::string* n : imaged)
      if (*n == b->fileName) return;
    imaged.push_back(&b->fileName);
    w.U8('#');
    w.I32(int32_t(b->packedImage->size()));
    w.Bytes(*b->packedImage);
  });
  live(ckMacro, [&](const TComEntityHeader* e) { EncodeEntityRecord(w, ckMacro, *e, turn); });
}

std::vector<uint8_t> EncodeCommentFile(const TCommentStore& store, uint8_t rotation) {
  std::vector<uint8_t> out;
  const uint8_t turn = RotationTurnCode(rotation, 1);
  // The extent turned as RotateComments turns it.
  TCommentExtent x = const_cast<TCommentStore&>(store).CommentExtent();
  if (turn) {
    int32_t x0 = int32_t(-x.originX), y0 = int32_t(-x.originY);
    int32_t x1 = int32_t(x.width - x.originX), y1 = int32_t(x.height - x.originY);
    RotateRectQuarter(turn, x0, y0, x1, y1);
    x = {int64_t(x1) - x0, int64_t(y1) - y0, -int64_t(x0), -int64_t(y0)};
  }
  TComByteWriter w(out);
  w.U8('v');
  w.I32(kComFileVersion);
  w.I32(int32_t(x.width));
  w.I32(int32_t(x.height));
  w.I32(int32_t(x.originX));
  w.I32(int32_t(x.originY));
  const ComFileDataTyp* root = store.CommentRoot();
  if (root) {
    std::unordered_set<const ComFileDataTyp*> written;
    std::vector<const ComFileDataTyp*> path{root};
    for (const ComFileDataTyp* f = root->next; f; f = f->next)
      if (IsMacroFileReferenced(store, nullptr, f)) WriteSubFile(out, f, root, written, path);
    WriteCommentList(out, 'u', *root, turn);
  }
  w.U8('e');
  return out;
}

std::string CommentBackupPath(const std::string& path) {
  return std::filesystem::path(path).replace_extension(".cmtb").string();
}

namespace {

// The old file as the backup, a copy that replaces the old backup whole.
void MakeBackup(const std::string& path) {
  const std::string backup = CommentBackupPath(path);
  if (::access(path.c_str(), F_OK) != 0) return;
  std::vector<uint8_t> bytes;
  if (ReadWholeFile(path, bytes)) WriteFileAtomic(backup, bytes.data(), bytes.size());
}

thread_local int lastWriteError = 0;

int WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, TCommentStore* store) {
  TReplacingFile file(path);
  lastWriteError = file.Open();
  if (lastWriteError != 0) return -1;
  lastWriteError = WriteAll(file.fd(), bytes.data(), bytes.size());
  if (lastWriteError != 0) return kComFileWriteFailed;
  if (!store) {
    MakeBackup(path);
  } else if (!store->DamagedBackupKept) {
    MakeBackup(path);
    // The damaged file read last is kept as the backup until another
    // drawing is opened.
    if (store->RootReadDamaged) store->DamagedBackupKept = true;
  }
  lastWriteError = file.Commit();
  if (lastWriteError != 0) return kComFileWriteFailed;
  return 0;
}

}  // namespace

int LastCommentWriteError() { return lastWriteError; }

void PackBitmapImages(TCommentStore& store) {
  // Bitmaps that share an image share its bytes.
  std::unordered_map<const TRasterImage*, std::shared_ptr<const std::vector<uint8_t>>> done;
  for (ComFileDataTyp* f = store.CommentRoot(); f; f = f->next)
    for (TComEntityHeader* e = f->List(ckBitmap).head; e; e = e->next) {
      auto* b = static_cast<ComBmpDatatyp*>(e);
      if (b->packedImage || !b->image) continue;
      auto& packed = done[b->image.get()];
      if (!packed) {
        std::vector<uint8_t> bytes;
        if (!PackRasterImage(*b->image, bytes)) continue;
        packed = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
      }
      b->packedImage = packed;
    }
}

int WriteCommentFile(TCommentStore& store, const std::string& path, uint8_t rotation) {
  PackBitmapImages(store);
  const int r = WriteBytes(path, EncodeCommentFile(store, rotation), &store);
  if (r == 0) {
    store.StampedPath = path;
    store.RootFileStamp = StampOf(path);
  }
  return r;
}

bool TCommentStore::ChangedSinceStamped(const std::string& path) const {
  return !StampedPath.empty() && TRunFiles::SameName(path, StampedPath) && StampOf(path) != RootFileStamp;
}

std::vector<uint8_t> EmptyCommentFileBytes(int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax) {
  std::vector<uint8_t> out;
  out.reserve(22);
  TComByteWriter w(out);
  w.U8('v');
  w.I32(kComFileVersion);
  w.I32(int32_t((int64_t(xmax) - xmin) * 25));
  w.I32(int32_t((int64_t(ymax) - ymin) * 25));
  w.I32(int32_t(-25 * int64_t(xmin)));
  w.I32(int32_t(-25 * int64_t(ymin)));
  w.U8('e');
  return out;
}

int CreateEmptyCommentFile(const std::string& path, int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax) {
  return WriteBytes(path, EmptyCommentFileBytes(xmin, ymin, xmax, ymax), nullptr);
}

// ---- reading ---------------------------------------------------------------------------

namespace {

bool IsCommentFileName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".cmt";
}

class TComFileReader {
 public:
  TComFileReader(TCommentStore& store, ComFileDataTyp* target, std::span<const uint8_t> bytes,
                 const std::string& name, const TComReadOptions& options)
      : store_(store),
        target_(target ? target : store.CommentRoot()),
        isRoot_(target_ == store.CommentRoot()),
        current_(target_),
        in_(bytes),
        name_(name),
        options_(options) {}

  int Run();

 private:
  bool Old() const { return letter_ <= 'f'; }
  // x 25, false when the value leaves int32.
  bool Scale(int32_t& v) {
    const int64_t r = int64_t(v) * 25;
    if (r < INT32_MIN || r > INT32_MAX) return false;
    v = int32_t(r);
    return true;
  }
  bool ScaleBox(TComEntityHeader& e) {
    return Scale(e.xmin) && Scale(e.ymin) && Scale(e.xmax) && Scale(e.ymax);
  }
  uint8_t Colour(uint8_t pen) const { return options_.PenToColorIndex ? options_.PenToColorIndex(pen) : pen; }
  void Grow(const TComEntityHeader& e, uint8_t layer) {
    xmin_ = std::min(xmin_, std::min(e.xmin, e.xmax));
    ymin_ = std::min(ymin_, std::min(e.ymin, e.ymax));
    xmax_ = std::max(xmax_, std::max(e.xmin, e.xmax));
    ymax_ = std::max(ymax_, std::max(e.ymin, e.ymax));
    if (layer >= 1 && layer <= kCommentLayers) store_.CommentLayerUsed[layer - 1] = 1;
  }
  int Version();
  int Block();
  int Line();
  int Rect(uint8_t kind);
  int Polyline();
  int Point();
  int Text();
  int Bitmap();
  int Macro();
  int End();

 public:
  // Where the record being read began, how many comment records were read
  // whole, and whether the end record was met.
  std::size_t recordAt_ = 0, records_ = 0;
  bool ended_ = false;

 private:
  TCommentStore& store_;
  ComFileDataTyp* target_;
  bool isRoot_;
  ComFileDataTyp* current_;
  TByteReader in_;
  const std::string& name_;
  const TComReadOptions& options_;
  char letter_ = 'g';
  int32_t xmin_ = INT32_MAX, ymin_ = INT32_MAX, xmax_ = -INT32_MAX, ymax_ = -INT32_MAX;
  bool havePolyline_ = false;
  ComFLinDataTyp polyTmpl_;
  ComFLinDataTyp* polyline_ = nullptr;
};

int TComFileReader::Run() {
  while (in_.Left() > 0) {
    recordAt_ = in_.Offset();
    const uint8_t tag = in_.U8();
    int r = 0;
    switch (tag) {
      case 'v': r = Version(); break;
      case '*': r = Block(); break;
      case 'i': r = Line(); break;
      case 'r': r = Rect(ckRectangle); break;
      case 'c': r = Rect(ckEllipse); break;
      case 'f': r = Polyline(); break;
      case 'n': r = Point(); break;
      case 't': r = Text(); break;
      case 'b': r = Bitmap(); break;
      case 'm': r = Macro(); break;
      case 'e': ended_ = true; return End();
      default: return kComFileUnknownTag;
    }
    if (r) return r;
    if (tag != 'v' && tag != '*') ++records_;
  }
  return 0;
}

int TComFileReader::Version() {
  const int32_t v = in_.LeI32();
  if (!in_.Ok()) return kComFileDamaged;
  if (v >= 104 || v < 100) return kComFileNewVersion;
  letter_ = char(v & 0xFF);
  TCommentExtent x{210000, 297000, 0, 0};
  if (letter_ >= 'f') {
    x.width = in_.LeI32();
    x.height = in_.LeI32();
    x.originX = in_.LeI32();
    x.originY = in_.LeI32();
    if (!in_.Ok()) return kComFileDamaged;
  }
  if (isRoot_) store_.CommentExtent() = x;
  if (Old()) {
    target_->name = name_;
    target_->xmin = int32_t(-x.originX);
    target_->ymin = int32_t(-x.originY);
    target_->xmax = int32_t(x.width - x.originX);
    target_->ymax = int32_t(x.height - x.originY);
  }
  return 0;
}

int TComFileReader::Block() {
  const uint8_t sub = in_.U8();
  std::string name;
  if (!ReadCountedBytes(in_, in_.LeI32(), name)) return kComFileDamaged;
  const int32_t x0 = in_.LeI32(), y0 = in_.LeI32(), x1 = in_.LeI32(), y1 = in_.LeI32();
  if (!in_.Ok()) return kComFileDamaged;
  if (sub == 'm') {
    current_ = store_.NewCommentFileRecord();
    current_->name = std::move(name);
  } else {
    current_ = target_;
    current_->name = name_;
  }
  current_->xmin = x0, current_->ymin = y0, current_->xmax = x1, current_->ymax = y1;
  havePolyline_ = false;
  polyline_ = nullptr;
  return 0;
}

int TComFileReader::Line() {
  ComLinDataTyp l;
  if (!DecodeLine(in_, l, Old())) return kComFileDamaged;
  if (Old()) {
    if (!ScaleBox(l) || !Scale(l.pitch) || !Scale(l.x1) || !Scale(l.y1) || !Scale(l.x2) || !Scale(l.y2))
      return kComFileDamaged;
    l.lineColor = Colour(l.lineColor);
    l.lineKind = 0;
    l.gaps = options_.Gaps;
  }
  if (l.layer == 0) l.layer = 20;
  ComLinDataTyp* e = nullptr;
  store_.AddLineComment(current_, false, e, l);
  Grow(*e, e->layer);
  return 0;
}

int TComFileReader::Rect(uint8_t kind) {
  ComRecDataTyp r;
  if (!DecodeRect(in_, r)) return kComFileDamaged;
  if (Old()) {
    if (!ScaleBox(r)) return kComFileDamaged;
    r.lineColor = Colour(r.lineColor);
    r.paintColor = Colour(r.paintColor);
  }
  if (r.layer == 0) r.layer = 20;
  ComRecDataTyp* e = nullptr;
  if (kind == ckRectangle)
    store_.AddRectangleComment(current_, false, e, r);
  else
    store_.AddEllipseComment(current_, false, e, r);
  Grow(*e, e->layer);
  return 0;
}

int TComFileReader::Polyline() {
  ComFLinDataTyp p;
  if (!DecodePolyline(in_, p, Old())) return kComFileDamaged;
  if (Old()) {
    p.bspline = 0;
    p.surface = 0;
    p.surfaceColor = 1;
    p.lineKind = 0;
    p.gaps = options_.Gaps;
    if (!ScaleBox(p) || !Scale(p.pitch)) return kComFileDamaged;
    p.hatchPitch = p.pitch;
    p.lineColor = Colour(p.lineColor);
  }
  if (p.layer == 0) p.layer = 20;
  polyTmpl_ = p;
  polyline_ = nullptr;
  havePolyline_ = true;
  return 0;
}

int TComFileReader::Point() {
  ComPntDataTyp q;
  if (!DecodePoint(in_, q, letter_ < 'f')) return kComFileDamaged;
  if (!havePolyline_) return kComFileDamaged;
  // Only radii scale: the negative codes mark arcs and sections.
  if (Old() && (!Scale(q.x) || !Scale(q.y) || (q.code > 0 && !Scale(q.code)))) return kComFileDamaged;
  ComPntDataTyp* point = nullptr;
  store_.AddPolylinePoint(current_, false, point, polyTmpl_, polyline_, q);
  Grow(*polyline_, polyline_->layer);
  return 0;
}

int TComFileReader::Text() {
  const int32_t l1 = in_.LeI32();
  ComTxtDatatyp t;
  if (!in_.Ok() || !DecodeText(in_, t, letter_)) return kComFileDamaged;
  std::string text, font;
  if (!ReadCountedBytes(in_, l1, text)) return kComFileDamaged;
  if (letter_ >= 'e' && !ReadCountedBytes(in_, in_.LeI32(), font)) return kComFileDamaged;
  if (letter_ <= 'e') {
    if (!ScaleBox(t) || !Scale(t.refX) || !Scale(t.refY) || !Scale(t.height) || !Scale(t.width) ||
        !Scale(t.spacing))
      return kComFileDamaged;
    t.color = Colour(t.color);
    t.lineSpacing = 0;
    t.slant = 0;
    t.direction = 0;
    t.controlPoint = 1;
    if (letter_ == 'd') {
      const uint8_t lead = text.empty() ? 0 : uint8_t(text[0]);
      if ((lead >= 129 && lead <= 159) || (lead >= 224 && lead <= 252)) {
        // The full-width gothic face, in code page 932.
        font = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";
        t.charset = 128;
      } else {
        font = "Century";
        t.charset = 255;
      }
    }
  }
  if (t.layer == 0) t.layer = 20;
  t.text = std::make_shared<const std::string>(std::move(text));
  t.fontName = std::make_shared<const std::string>(std::move(font));
  ComTxtDatatyp* e = nullptr;
  store_.AppendTextRecord(current_, false, e, t);
  Grow(*e, e->layer);
  return 0;
}

int TComFileReader::Bitmap() {
  const int32_t length = in_.LeI32();
  ComBmpDatatyp b;
  if (!in_.Ok() || !DecodeBitmap(in_, b) || !ReadCountedBytes(in_, length, b.fileName))
    return kComFileDamaged;
  if (in_.Has(1) && in_.At(in_.Offset(), 1).U8() == '#') {
    in_.Skip(1);
    const int32_t size = in_.LeI32();
    if (!in_.Ok() || size < 0 || std::size_t(size) > in_.Left()) return kComFileDamaged;
    const auto bytes = in_.Bytes(std::size_t(size));
    std::vector<uint8_t> bmp;
    if (!InflateBmpStream(bytes, bmp)) return kComFileBadImage;
    // The placed box, not the pixels, gives the image its size.
    b.image = BmpToRasterImage(bmp, int32_t(int64_t(b.xmax) - b.xmin), int32_t(int64_t(b.ymax) - b.ymin));
    if (!b.image) return kComFileBadImage;
    b.packedImage = std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
  } else {
    for (const TComEntityHeader* e = current_->List(ckBitmap).head; e; e = e->next) {
      const auto* o = static_cast<const ComBmpDatatyp*>(e);
      if (o->fileName == b.fileName) {
        b.image = o->image;
        b.packedImage = o->packedImage;
        break;
      }
    }
  }
  if (b.layer == 0) b.layer = 1;
  ComBmpDatatyp* e = nullptr;
  store_.AppendBitmapRecord(current_, false, e, b);
  Grow(*e, e->layer);
  return 0;
}

int TComFileReader::Macro() {
  const int32_t length = in_.LeI32();
  ComMacDatatyp m;
  if (!in_.Ok() || !DecodeMacro(in_, m) || !ReadCountedBytes(in_, length, m.fileName)) return kComFileDamaged;
  // The sub-file: a record loaded before under the same name (a block of
  // this file, or a file, the drawing's own included), else a comment file
  // of that name read into a new record. The record is named before it is
  // read, so files that name each other stop at the one already loading.
  m.subFile = m.fileName.empty() ? nullptr : store_.FindCommentFile(m.fileName);
  if (!m.subFile && IsCommentFileName(m.fileName) && ::access(m.fileName.c_str(), R_OK) == 0) {
    m.subFile = store_.NewCommentFileRecord();
    m.subFile->name = m.fileName;
    // A damaged sub-file keeps what was read; the macro stays.
    ReadCommentFile(store_, m.subFile, m.fileName, options_);
    m.subFile->name = m.fileName;
  }
  // A drawing is converted by a run of the program where the run can; its
  // box follows the drawing as it is now.
  if (store_.Services.ConvertDrawing && IsDrawingName(store_.Services, m.fileName)) {
    if (!m.subFile) m.subFile = ConvertMacroDrawing(store_, nullptr, m.fileName);
    if (m.subFile) ComputeMacroBox(m);
  }
  // Macros whose file is not loaded keep their stored box and are written
  // back.
  ComMacDatatyp* e = nullptr;
  store_.AppendMacroRecord(current_, false, e, m);
  Grow(*e, 0);
  return 0;
}

int TComFileReader::End() {
  current_->xmin = xmin_, current_->ymin = ymin_, current_->xmax = xmax_, current_->ymax = ymax_;
  if (letter_ < 'f' && isRoot_)
    store_.CommentExtent() = {int64_t(xmax_) - xmin_, int64_t(ymax_) - ymin_, -int64_t(xmin_),
                              -int64_t(ymin_)};
  return 0;
}

}  // namespace

int ReadCommentMemory(TCommentStore& store, ComFileDataTyp* file, std::span<const uint8_t> bytes,
                      const std::string& name, const TComReadOptions& options) {
  if (!file && !store.CommentRoot()) return kComFileRefused;
  TComFileReader reader(store, file, bytes, name, options);
  const int r = reader.Run();
  const bool root = !file || file == store.CommentRoot();
  if (r != 0 && root) store.RootReadDamaged = true;
  if (root) {
    // What the read could not give, in words: the reading stops at the end
    // record, an error or the end of the file, and keeps what came before.
    const std::string kept = std::to_string(reader.records_) +
                             (reader.records_ == 1 ? " comment before it is" : " comments before it are");
    const std::string at =
        " at byte " + std::to_string(reader.recordAt_) + " of " + std::to_string(bytes.size());
    switch (r) {
      case 0:
        store.LastReadNote = reader.ended_
                                 ? std::string()
                                 : name + " ends without its end record (the file is cut): the " +
                                       std::to_string(reader.records_) + " comments in it are read.";
        break;
      case kComFileNewVersion:
        store.LastReadNote = name + " is of a version this program does not read.";
        break;
      case kComFileUnknownTag:
        store.LastReadNote = name + " holds a record of an unknown kind" + at + ": the " + kept + " kept.";
        break;
      case kComFileBadImage:
        store.LastReadNote =
            name + " holds a bitmap that cannot be decoded" + at + ": the " + kept + " kept.";
        break;
      default: store.LastReadNote = name + " is damaged" + at + ": the " + kept + " kept."; break;
    }
  }
  return r;
}

int ReadCommentFile(TCommentStore& store, ComFileDataTyp* file, const std::string& path,
                    const TComReadOptions& options) {
  std::vector<uint8_t> bytes;
  TRunFiles::NoteRead(path);
  // The root's file is stamped before it is read: a change while it is
  // read counts as a change.
  const bool root = !file || file == store.CommentRoot();
  const TFileStamp stamp = StampOf(path);
  if (root) store.LastReadNote.clear();
  if (!ReadWholeFile(path, bytes)) {
    const int err = errno ? errno : EIO;
    if (root && err == ENOENT) {
      store.StampedPath = path;
      store.RootFileStamp = {};
    } else if (root) {
      store.LastReadNote = path + " cannot be read (" + ErrorText(err) + ").";
    }
    return err == ENOENT ? kComFileMissing : kComFileRefused;
  }
  if (root) {
    store.StampedPath = path;
    store.RootFileStamp = stamp;
  }
  return ReadCommentMemory(store, file, bytes, path, options);
}

}  // namespace kv
