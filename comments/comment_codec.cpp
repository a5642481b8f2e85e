#include "comments/comment_codec.h"

#include <cstring>

#include "comments/comment_store.h"
#include "model/numeric.h"

namespace kv {

void TComByteWriter::F32(float v) {
  uint32_t u = 0;
  std::memcpy(&u, &v, 4);
  I32(int32_t(u));
}

void TComByteWriter::CountedString(const std::string& s) {
  I32(int32_t(s.size() + 1));
  out_.insert(out_.end(), s.begin(), s.end());
  out_.push_back(0);
}

namespace {

float ReadF32(TByteReader& in) {
  const uint32_t u = in.Le32();
  float v = 0;
  std::memcpy(&v, &u, 4);
  return v;
}

double ReadF64(TByteReader& in) {
  const uint64_t lo = in.Le32(), hi = in.Le32();
  const uint64_t u = lo | hi << 32;
  double v = 0;
  std::memcpy(&v, &u, 8);
  return v;
}

// Offsets 0-27: next, prev (zeros), deleted, padding, the box.
void EncodeHeader(TComByteWriter& w, const TComEntityHeader& h) {
  w.Zeros(8);
  w.U8(h.deleted);
  w.Zeros(3);
  w.I32(h.xmin);
  w.I32(h.ymin);
  w.I32(h.xmax);
  w.I32(h.ymax);
}

void DecodeHeader(TByteReader& in, TComEntityHeader& h) {
  in.Skip(8);
  h.deleted = in.U8() ? 1 : 0;
  in.Skip(3);
  h.xmin = in.LeI32();
  h.ymin = in.LeI32();
  h.xmax = in.LeI32();
  h.ymax = in.LeI32();
}

// Offsets 28-31 of the kinds with a layer: the layer and padding.
void EncodeLayer(TComByteWriter& w, uint8_t layer) {
  w.U8(layer);
  w.Zeros(3);
}

uint8_t DecodeLayer(TByteReader& in) {
  const uint8_t layer = in.U8();
  in.Skip(3);
  return layer;
}

// Offsets 32-43 of lines and polylines.
template <class T>
void EncodeStroke(TComByteWriter& w, const T& l) {
  w.I32(l.lineWidth);
  w.U8(l.lineColor);
  w.U8(l.startArrow);
  w.U8(l.endArrow);
  w.U8(l.cloud);
  w.I32(l.pitch);
}

template <class T>
void DecodeStroke(TByteReader& in, T& l) {
  l.lineWidth = in.LeI32();
  l.lineColor = in.U8();
  l.startArrow = in.U8();
  l.endArrow = in.U8();
  l.cloud = in.U8();
  l.pitch = in.LeI32();
}

}  // namespace

void EncodeRect(TComByteWriter& w, const ComRecDataTyp& r) {
  EncodeHeader(w, r);
  EncodeLayer(w, r.layer);
  w.I32(r.lineWidth);
  w.U8(r.lineColor);
  w.U8(r.paintOn);
  w.U8(r.paintColor);
  w.U8(0);
}

bool DecodeRect(TByteReader& in, ComRecDataTyp& r) {
  if (!in.Has(kComRecBytes)) return in.Fail(), false;
  DecodeHeader(in, r);
  r.layer = DecodeLayer(in);
  r.lineWidth = in.LeI32();
  r.lineColor = in.U8();
  r.paintOn = in.U8();
  r.paintColor = in.U8();
  in.Skip(1);
  return in.Ok();
}

void EncodePolyline(TComByteWriter& w, const ComFLinDataTyp& p) {
  EncodeHeader(w, p);
  EncodeLayer(w, p.layer);
  EncodeStroke(w, p);
  w.Zeros(8);  // first and last point
  w.U8(p.bspline);
  w.U8(p.surface);
  w.U8(p.surfaceColor);
  w.U8(p.lineKind);
  for (uint8_t g : p.gaps) w.U8(g);
  w.I32(p.hatchPitch);
}

bool DecodePolyline(TByteReader& in, ComFLinDataTyp& p, bool old) {
  if (!in.Has(old ? kComFLinOldBytes : kComFLinBytes)) return in.Fail(), false;
  DecodeHeader(in, p);
  p.layer = DecodeLayer(in);
  DecodeStroke(in, p);
  in.Skip(8);
  p.firstPoint = p.lastPoint = nullptr;
  if (!old) {
    p.bspline = in.U8();
    p.surface = in.U8();
    p.surfaceColor = in.U8();
    p.lineKind = in.U8();
    for (uint8_t& g : p.gaps) g = in.U8();
    p.hatchPitch = in.LeI32();
  }
  return in.Ok();
}

void EncodePoint(TComByteWriter& w, const ComPntDataTyp& p) {
  w.Zeros(8);
  w.I32(p.x);
  w.I32(p.y);
  w.I32(p.code);
}

bool DecodePoint(TByteReader& in, ComPntDataTyp& p, bool old) {
  if (!in.Has(old ? kComPntOldBytes : kComPntBytes)) return in.Fail(), false;
  in.Skip(8);
  p.next = p.prev = nullptr;
  p.x = in.LeI32();
  p.y = in.LeI32();
  p.code = old ? 0 : in.LeI32();
  return in.Ok();
}

void EncodeLine(TComByteWriter& w, const ComLinDataTyp& l) {
  EncodeHeader(w, l);
  EncodeLayer(w, l.layer);
  EncodeStroke(w, l);
  w.I32(l.x1);
  w.I32(l.y1);
  w.I32(l.x2);
  w.I32(l.y2);
  w.U8(l.lineKind);
  for (uint8_t g : l.gaps) w.U8(g);
  w.Zeros(3);
}

bool DecodeLine(TByteReader& in, ComLinDataTyp& l, bool old) {
  if (!in.Has(old ? kComLinOldBytes : kComLinBytes)) return in.Fail(), false;
  DecodeHeader(in, l);
  l.layer = DecodeLayer(in);
  DecodeStroke(in, l);
  l.x1 = in.LeI32();
  l.y1 = in.LeI32();
  l.x2 = in.LeI32();
  l.y2 = in.LeI32();
  if (!old) {
    l.lineKind = in.U8();
    for (uint8_t& g : l.gaps) g = in.U8();
    in.Skip(3);
  }
  return in.Ok();
}

void EncodeText(TComByteWriter& w, const ComTxtDatatyp& t) {
  EncodeHeader(w, t);
  EncodeLayer(w, t.layer);
  w.I32(t.textLineWidth);
  w.U8(t.color);
  w.Zeros(3);
  w.I32(t.refX);
  w.I32(t.refY);
  w.F32(t.angle);
  w.I32(t.height);
  w.I32(t.width);
  w.I32(t.spacing);
  w.U8(t.charset);
  w.Zeros(3);
  w.F32(t.lineSpacing);
  w.F32(t.slant);
  w.U8(t.direction);
  w.U8(t.controlPoint);
  w.Zeros(2);
}

bool DecodeText(TByteReader& in, ComTxtDatatyp& t, char version) {
  const std::size_t size = version == 'd' ? kComTxtBytesD : version == 'e' ? kComTxtBytesE : kComTxtBytes;
  if (!in.Has(size)) return in.Fail(), false;
  DecodeHeader(in, t);
  t.layer = DecodeLayer(in);
  t.textLineWidth = in.LeI32();
  t.color = in.U8();
  in.Skip(3);
  t.refX = in.LeI32();
  t.refY = in.LeI32();
  if (version == 'd' || version == 'e') {
    t.angle = float(ReadF64(in));
    t.height = in.LeI32();
    t.width = in.LeI32();
    t.spacing = in.LeI32();
    if (version == 'e') {
      t.charset = in.U8();
      in.Skip(3);
    }
    return in.Ok();
  }
  t.angle = ReadF32(in);
  t.height = in.LeI32();
  t.width = in.LeI32();
  t.spacing = in.LeI32();
  t.charset = in.U8();
  in.Skip(3);
  t.lineSpacing = ReadF32(in);
  t.slant = ReadF32(in);
  t.direction = in.U8();
  t.controlPoint = in.U8();
  in.Skip(2);
  return in.Ok();
}

void EncodeBitmap(TComByteWriter& w, const ComBmpDatatyp& b) {
  EncodeHeader(w, b);
  w.U8(b.layer);
  w.U8(b.rotation);
  w.Zeros(2);
  w.Zeros(4);  // image pointer
}

bool DecodeBitmap(TByteReader& in, ComBmpDatatyp& b) {
  if (!in.Has(kComBmpBytes)) return in.Fail(), false;
  DecodeHeader(in, b);
  b.layer = in.U8();
  b.rotation = in.U8();
  in.Skip(6);
  return in.Ok();
}

void EncodeMacro(TComByteWriter& w, const ComMacDatatyp& m) {
  EncodeHeader(w, m);
  w.I32(m.insertX);
  w.I32(m.insertY);
  w.F32(m.angle);
  w.F32(m.scale);
  w.Zeros(4);  // sub-file pointer
}

bool DecodeMacro(TByteReader& in, ComMacDatatyp& m) {
  if (!in.Has(kComMacBytes)) return in.Fail(), false;
  DecodeHeader(in, m);
  m.insertX = in.LeI32();
  m.insertY = in.LeI32();
  m.angle = ReadF32(in);
  m.scale = ReadF32(in);
  in.Skip(4);
  m.subFile = nullptr;
  return in.Ok();
}

bool ReadCountedBytes(TByteReader& in, int32_t length, std::string& text) {
  if (length < 1 || !in.Holds(uint64_t(length), 1)) return in.Fail(), false;
  const auto bytes = in.Bytes(std::size_t(length));
  // Every byte but the terminating zero, as stored (code page 932 included).
  text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size() - 1);
  return in.Ok();
}

namespace {

template <class T>
T Turned(const T& e, uint8_t kind, uint8_t turn) {
  T copy = e;
  if (turn) TCommentStore::TurnComment(turn, kind, &copy);
  return copy;
}

void NamedBytes(TComByteWriter& w, const std::string& s) {
  w.Bytes({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
  w.U8(0);
}

}  // namespace

void EncodeEntityRecord(TComByteWriter& w, uint8_t kind, const TComEntityHeader& e, uint8_t turn) {
  static const std::string kEmpty;
  switch (ComKindOf(kind)) {
    case ckLine:
      w.U8('i');
      EncodeLine(w, Turned(static_cast<const ComLinDataTyp&>(e), ckLine, turn));
      break;
    case ckPolyline: {
      const auto& p = static_cast<const ComFLinDataTyp&>(e);
      w.U8('f');
      EncodePolyline(w, Turned(p, ckPolyline, turn));
      for (const ComPntDataTyp* q = p.firstPoint; q; q = q->next) {
        ComPntDataTyp c = *q;
        if (turn) RotateQuarterInt(turn, c.x, c.y);
        w.U8('n');
        EncodePoint(w, c);
      }
      break;
    }
    case ckRectangle:
    case ckEllipse:
      w.U8(ComKindOf(kind) == ckRectangle ? 'r' : 'c');
      EncodeRect(w, Turned(static_cast<const ComRecDataTyp&>(e), ComKindOf(kind), turn));
      break;
    case ckText: {
      const auto& t = static_cast<const ComTxtDatatyp&>(e);
      const std::string& text = t.text ? *t.text : kEmpty;
      w.U8('t');
      w.I32(int32_t(text.size() + 1));
      EncodeText(w, Turned(t, ckText, turn));
      NamedBytes(w, text);
      w.CountedString(t.fontName ? *t.fontName : kEmpty);
      break;
    }
    case ckBitmap: {
      const auto& b = static_cast<const ComBmpDatatyp&>(e);
      w.U8('b');
      w.I32(int32_t(b.fileName.size() + 1));
      EncodeBitmap(w, Turned(b, ckBitmap, turn));
      NamedBytes(w, b.fileName);
      break;
    }
    case ckMacro: {
      const auto& m = static_cast<const ComMacDatatyp&>(e);
      w.U8('m');
      w.I32(int32_t(m.fileName.size() + 1));
      EncodeMacro(w, Turned(m, ckMacro, turn));
      NamedBytes(w, m.fileName);
      break;
    }
    default: break;
  }
}

}  // namespace kv
