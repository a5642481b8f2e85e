// Paths and clipping: recorded paths and their fills and strokes, the
// input windows of simple clips, the clipped walk of segments under a
// complex clip, and the point walks shared with the drawing records.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "importers/emf/emf_converter.h"
#include "program/text_file.h"

namespace kv {

namespace {

constexpr std::string_view kSeparator = "    ";  // between the figures of a path
// The samples a clip walk takes along one segment at most.
constexpr int64_t kMaxClipWalkSamples = int64_t(1) << 20;
constexpr int32_t kNoFigure = std::numeric_limits<int32_t>::max();

bool Same(TEmfPointL a, TEmfPointL b) { return a.x == b.x && a.y == b.y; }

// Whether the separator starts at text[i], compared a character at a time.
bool IsSeparatorAt(std::string_view text, std::size_t i) {
  if (text.size() - i < kSeparator.size()) return false;
  for (std::size_t k = 0; k < kSeparator.size(); ++k)
    if (text[i + k] != kSeparator[k]) return false;
  return true;
}

TEmfRectL BoxOf(TEmfPointL a, TEmfPointL b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// What EMR_BEGINPATH does, also the start of a widened path.
void StartRecording(TEmfConverter& c) {
  c.FlushPendingLabel();
  c.PathBox = {kNoFigure, kNoFigure, std::numeric_limits<int32_t>::min(),
               std::numeric_limits<int32_t>::min()};
  c.PathSavedPen = c.EmfCurrentPen;
  c.FigureStart.x = kNoFigure;
  c.PathBuffer.clear();
  c.HasClippedParts = false;
  c.Measuring = true;
}

// v + d within the 32-bit range.
int32_t Shifted(int32_t v, int64_t d) {
  return int32_t(std::clamp<int64_t>(int64_t(v) + d, INT32_MIN, INT32_MAX));
}

bool IsDigitOrMinus(char ch) { return (ch >= '0' && ch <= '9') || ch == '-'; }

// Step 6 of a fill: the first absolute move stays outside polygon mode.
void OpenPolygon(std::string& text) {
  const std::size_t n = text.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const std::string_view pair(text.data() + i, 2);
    if (pair == "AA" || pair == "AT" || pair == "CI") break;
    if (pair != "PA") continue;
    const std::size_t comma = text.find(',', i + 2);
    if (comma == std::string::npos) break;
    std::size_t k = comma + 1;
    while (k < n && IsDigitOrMinus(text[k])) ++k;
    if (k == n) break;
    if (text[k] == ',') {
      text[k] = ';';
      if (k + 2 >= n) break;  // the ";" ends the text: "PM0" goes first
      text.insert(k + 1, "PM0;PA");
    } else {
      text.insert(k, "PM0");
    }
    return;
  }
  text.insert(0, "PM0");
}

}  // namespace

// ---- output helpers ----------------------------------------------------------------

std::string TEmfConverter::WindowText(const TEmfRectL& r) const {
  int64_t l = std::numeric_limits<int64_t>::max(), t = l, rr = std::numeric_limits<int64_t>::min(), b = rr;
  for (const auto& [x, y] : {std::pair{r.left, r.top}, std::pair{r.right, r.top}, std::pair{r.left, r.bottom},
                             std::pair{r.right, r.bottom}}) {
    const TEmfPointD p = MapPoint(x, y);
    const int64_t px = RndInt(p.x), py = RndInt(p.y);
    l = std::min(l, px), t = std::min(t, py), rr = std::max(rr, px), b = std::max(b, py);
  }
  std::string text = "IW";
  for (int64_t v : {l, t, rr, b}) {
    AppendInt(text, v);
    text += ',';
  }
  text.back() = ';';
  return text;
}

void TEmfConverter::WriteClipWindow(const TEmfRectL& r) {
  std::string text = WindowText(r);
  EmitHpgl(text);
  LastWindow = std::move(text);
}

std::string TEmfConverter::ClipWindowText() const {
  TEmfRectL box;
  if (!playback_ || playback_->ClipRectCount() != 1 || !playback_->ClipBox(box)) return "IW;";
  return WindowText({box.left - 11, box.top - 10, box.right, box.bottom});
}

std::string TEmfConverter::ChooseAlternatives(std::string_view text, bool stroke) const {
  if (!HasClippedParts) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('<', i);
    if (open == std::string_view::npos) break;
    const std::size_t bar = text.find('|', open);
    const std::size_t close = bar == std::string_view::npos ? bar : text.find('>', bar);
    if (close == std::string_view::npos) break;
    out.append(text.substr(i, open - i));
    out.append(stroke ? text.substr(bar + 1, close - bar - 1) : text.substr(open + 1, bar - open - 1));
    i = close + 1;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

// ---- walks -------------------------------------------------------------------------

void TEmfConverter::ClipWalkSegment(TEmfPointL& last, TEmfPointL a, TEmfPointL b) {
  // Samples lie within a unit of the segment's box: a box outside the clip
  // leaves every sample outside, and the walk is skipped.
  const TEmfRectL box{Shifted(std::min(a.x, b.x), -1), Shifted(std::min(a.y, b.y), -1),
                      Shifted(std::max(a.x, b.x), 2), Shifted(std::max(a.y, b.y), 2)};
  if (playback_ && !playback_->RectVisible(box)) return;
  const int64_t n = std::max(std::llabs(int64_t(b.x) - a.x), std::llabs(int64_t(b.y) - a.y));
  const float dx = float(int64_t(b.x) - a.x) / float(n + 1), dy = float(int64_t(b.y) - a.y) / float(n + 1);
  float sx = float(a.x) + 0.5f, sy = float(a.y) + 0.5f;
  // A segment longer than kMaxClipWalkSamples units (a damaged coordinate
  // may give 2^32) is walked only where it crosses the clip's box, and at
  // most that many samples apart: outside the box no sample is visible.
  const bool longWalk = n > kMaxClipWalkSamples;
  int64_t first = 0, end = n + 2, stride = 1;
  if (longWalk) {
    TEmfRectL clip;
    if (playback_ && playback_->ClipBox(clip)) {
      double lo = 0, hi = double(n + 1);
      auto keep = [&](double start, double step, double a0, double a1) {
        const double min = std::min(a0, a1) - 2.0, max = std::max(a0, a1) + 2.0;
        if (step == 0) {
          if (start < min || start > max) hi = -1;
          return;
        }
        double t0 = (min - start) / step, t1 = (max - start) / step;
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, std::floor(t0));
        hi = std::min(hi, std::ceil(t1));
      };
      keep(a.x + 0.5, dx, clip.left, clip.right);
      keep(a.y + 0.5, dy, clip.top, clip.bottom);
      if (!(hi >= lo)) return;  // no sample within the clip's box
      first = int64_t(lo);
      end = std::min(n + 2, int64_t(hi) + 2);
    }
    stride = std::max<int64_t>(1, (end - first + kMaxClipWalkSamples - 1) / kMaxClipWalkSamples);
  }
  std::string& out = walk_;
  out.clear();
  bool inside = false;
  TEmfPointL s;
  const TEmfPlayback::TPointVisibility visibleAt =
      playback_ ? playback_->PointVisibility() : TEmfPlayback::TPointVisibility{};
  for (int64_t k = first; k < end; k += stride) {
    if (longWalk) {
      sx = float(double(a.x) + 0.5 + double(k) * double(dx));
      sy = float(double(a.y) + 0.5 + double(k) * double(dy));
    } else if (k > 0) {
      sx += dx;
      sy += dy;
    }
    s = {int32_t(std::clamp(sx, -2147483520.0f, 2147483520.0f)),
         int32_t(std::clamp(sy, -2147483520.0f, 2147483520.0f))};
    const bool visible = visibleAt(s.x, s.y);
    if (!inside && visible) {
      if (!Same(s, last)) {
        if (!out.empty() && out.back() == ',') out.back() = ';';
        out += "PUPA";
        AppendHpglPoint(out, s.x, s.y);
        out += "PD";
      }
      inside = true;
    } else if (inside && !visible) {
      AppendHpglPoint(out, s.x, s.y);
      out += ',';
      last = s;
      inside = false;
    }
  }
  if (inside) {
    AppendHpglPoint(out, s.x, s.y);
    out += ';';
  }
  if (!out.empty() && out.back() == ',') out.back() = ';';
  if (!out.empty()) EmitHpgl(out);
}

void TEmfConverter::WriteFlattenedBezier(const TEmfPointD (&p)[4], std::string_view prefix,
                                         std::string_view ending) {
  std::string out(prefix);
  TEmfPointD prev;
  for (int k = 1; k <= 10; ++k) {
    // The Bernstein form evaluated by repeated interpolation, which keeps
    // equal control points exactly equal.
    const double t = k / 10.0;
    const auto lerp = [t](TEmfPointD a, TEmfPointD b) {
      return TEmfPointD{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    };
    const TEmfPointD a = lerp(p[0], p[1]), b = lerp(p[1], p[2]), c = lerp(p[2], p[3]);
    const TEmfPointD q = lerp(lerp(a, b), lerp(b, c));
    const bool same = k > 1 && q.x == prev.x && q.y == prev.y;
    if (k == 1) {
      AppendHpglDecimalPoint(out, q.x, q.y);
    } else if (k < 10) {
      if (!same) {
        out += ',';
        AppendHpglDecimalPoint(out, q.x, q.y);
      }
    } else {
      if (!same) {
        out += ',';
        AppendHpglPoint(out, int32_t(RndInt(q.x)), int32_t(RndInt(q.y)));
      }
      out += ending;
    }
    prev = q;
  }
  EmitHpgl(out);
}

void TEmfConverter::WritePointTypeWalk(std::span<const TEmfPointL> points, std::span<const uint8_t> types) {
  const std::size_t n = std::min(points.size(), types.size());
  TEmfPointL figureStart = CurrentPoint;
  // A line or curve before any move starts at the position with the pen
  // put down, as after a move: written bare, its numbers would run on
  // from the move before it ("PUPA50,70" and "300,70;").
  int prevType = 6, bezierCount = 0;
  TEmfPointD control[4];
  std::string prefix, ending, piece;
  for (std::size_t i = 0; i < n; ++i) {
    const int type = types[i] & 6;
    const int next = i + 1 < n ? types[i + 1] & 6 : 6;
    const bool close = type != 6 && (types[i] & 1) != 0;
    const TEmfPointL p = points[i];
    const bool closing = i > 1 && close && !Same(p, figureStart);
    const auto endingOf = [&](std::string& out) {
      if (closing) {
        out += ',';
        AppendHpglPoint(out, figureStart.x, figureStart.y);
      }
      out += (i + 1 == n || type == 6 || next == 6) ? ';' : ',';
    };
    if (type == 2) {
      piece = prevType == 6 ? "PDPA" : "";
      AppendHpglPoint(piece, p.x, p.y);
      endingOf(piece);
      EmitHpgl(piece);
      bezierCount = 0;
    } else if (type == 4) {
      if (bezierCount == 0) {
        control[0] = {double(CurrentPoint.x), double(CurrentPoint.y)};
        prefix = prevType == 6 ? "PDPA" : "";
      }
      control[++bezierCount] = {double(p.x), double(p.y)};
      if (bezierCount == 3) {
        ending.clear();
        endingOf(ending);
        WriteFlattenedBezier(control, prefix, ending);
        if (closing) CurrentPoint = figureStart;
        bezierCount = 0;
      }
    } else if (type == 6) {
      if (i > 0) EmitHpgl(kSeparator);
      piece = "PUPA";
      AppendHpglPoint(piece, p.x, p.y);
      endingOf(piece);
      EmitHpgl(piece);
      figureStart = p;
      bezierCount = 0;
    }
    prevType = type;
  }
  EmitHpgl(kSeparator);
}

// ---- path handlers -----------------------------------------------------------------

void HandleBeginPath(TEmfConverter& c, const TEmfRecordView&) {
  c.FlushPendingLabel();
  StartRecording(c);
}

void HandleEndPath(TEmfConverter& c, const TEmfRecordView&) { c.Measuring = false; }

void HandleAbortPath(TEmfConverter& c, const TEmfRecordView&) {
  c.Measuring = false;
  c.PathBuffer.clear();
  c.HasClippedParts = false;
}

void HandleCloseFigure(TEmfConverter& c, const TEmfRecordView&) {
  if (c.Measuring && c.FigureStart.x != kNoFigure && !Same(c.FigureStart, c.CurrentPoint)) {
    if (c.IsRectVisible(BoxOf(c.FigureStart, c.CurrentPoint))) {
      std::string text = "PD";
      c.AppendHpglPoint(text, c.FigureStart.x, c.FigureStart.y);
      c.EmitHpgl(text);
    } else {
      c.CurrentPoint = c.FigureStart;
    }
  }
  c.EmitHpgl(kSeparator);
}

void HandleStrokePath(TEmfConverter& c, const TEmfRecordView&) {
  if (c.PathBuffer.empty()) return;
  c.SelectHpglPen(c.StrokePen);
  c.EmitHpgl(c.ChooseAlternatives(c.PathBuffer, true));
}

void HandleFillPath(TEmfConverter& c, const TEmfRecordView& r) {
  if (c.PathBuffer.empty()) return;
  // The hollow brush fills nothing: a stroke and fill is a stroke.
  if (c.BrushHollow) {
    if (r.type == emrStrokeAndFillPath) HandleStrokePath(c, r);
    return;
  }
  // 1. The box with a margin, tested on the clip whatever ComplexClip says.
  const TEmfRectL& b = c.PathBox;
  if (b.left <= b.right) {
    const TEmfRectL wide{Shifted(b.left, -10), Shifted(b.top, -10), Shifted(b.right, 10),
                         Shifted(b.bottom, 10)};
    if (c.PlaybackPtr() && !c.Playback().RectVisible(wide)) return;
  }
  // 2. White fills are painting out: by the pen selected last, and by the
  // brush the path is filled with (writers that fill without a pen, the
  // converter's PDF pages among them, leave an older pen selected).
  if (c.Options().DropWhiteFills) {
    const auto white = [&c](int pen) {
      if (pen < 1 || pen > kEmfPenCount) return false;
      const uint32_t colour = c.EmfPenTable[std::size_t(pen)].color;
      return colour == 0xFFFFFF || colour == 0xFEFEFE;
    };
    if (white(c.EmfCurrentPen) || (!c.BrushHollow && white(c.FillPen))) return;
  }
  // 3. The figures as one polygon, without pen selections.
  // (The path text as it stands unless it holds clipped alternatives.)
  std::string chosen;
  std::string_view text = c.PathBuffer;
  if (c.HasClippedParts) text = chosen = c.ChooseAlternatives(c.PathBuffer, false);
  if (text.size() > 4 && text.ends_with("  ")) text.remove_suffix(4);
  std::string body;
  body.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Plain text up to the next place a separator or a pen selection may
    // start is copied as it stands (a plain scan: find_first_of would ask
    // memchr once per character).
    std::size_t next = i;
    while (next < text.size() && text[next] != ' ' && text[next] != 'S') ++next;
    body.append(text, i, next - i);
    i = next;
    if (i == text.size()) break;
    if (IsSeparatorAt(text, i)) {
      body += "PM1;";
      i += kSeparator.size();
    } else if (text[i] == 'S' && i + 1 < text.size() && text[i + 1] == 'P') {
      const std::size_t end = text.find(';', i);
      i = end == std::string::npos ? text.size() : end + 1;
    } else {
      body += text[i++];
    }
  }
  // 4.
  if (body == "PU;") return;
  // 5. A closing "PU" near the end goes after the polygon.
  std::string tail;
  const std::ptrdiff_t n = std::ptrdiff_t(body.size());
  for (std::ptrdiff_t i = n - 8; i >= n - 18 && i >= 7; --i) {
    if (body.compare(std::size_t(i), 2, "PU") == 0) {
      tail = body.substr(std::size_t(i), 100);
      body.resize(std::size_t(i));
      break;
    }
  }
  // 6. - 8.
  OpenPolygon(body);
  c.EmitHpgl(body);
  body.assign("PM2;").append(tail);
  c.EmitHpgl(body);
  c.SelectHpglPen(c.FillPen);
  c.EmitHpgl(c.PolyFillMode == 1 ? "FP;" : "FP1;");
  if (r.type == emrStrokeAndFillPath) {
    c.SelectHpglPen(c.StrokePen);
    c.EmitHpgl("EP;");
  }
}

void HandleWidenPath(TEmfConverter& c, const TEmfRecordView&) {
  std::vector<TEmfPointL> points;
  std::vector<uint8_t> types;
  if (!c.PlaybackPtr() || !c.Playback().GetPath(points, types) || points.empty()) return;
  TEmfRectL box{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const TEmfPointL& p : points)
    box = {std::min(box.left, p.x), std::min(box.top, p.y), std::max(box.right, p.x),
           std::max(box.bottom, p.y)};
  if (!c.IsRectVisible(box)) {
    c.CurrentPoint = points.back();
    return;
  }
  StartRecording(c);
  c.FigureStart = c.CurrentPoint;
  c.SelectHpglPen(c.StrokePen);
  c.WritePointTypeWalk(points, types);
  c.Measuring = false;
}

// ---- clipping ----------------------------------------------------------------------

void HandleIntersectClipRect(TEmfConverter& c, const TEmfRecordView& r) {
  TEmrRect rec;
  if (r.Fixed(rec)) c.WriteClipWindow(rec.box);
}

void HandleSelectClip(TEmfConverter& c, const TEmfRecordView& r) {
  c.ComplexClip = false;
  if (r.type == emrExtSelectClipRgn) {
    TEmrExtSelectClipRgn rec;
    TEmfRegionView rgn;
    if (!r.Fixed(rec) || rec.cbRgnData == 0 || !TEmfReader::Region(r, rgn) || !rgn.valid) {
      // The clip is dropped: so is the window written for it.
      c.EmitHpgl("IW;");
      c.LastWindow = "IW;";
      return;
    }
  }
  if (!c.PlaybackPtr() || !c.Playback().ClipRegion()) return;
  TEmfRectL box;
  if (c.Playback().ClipRectCount() > 1)
    c.ComplexClip = true;
  else if (c.Playback().ClipRectCount() == 1 && c.Playback().ClipBox(box))
    c.WriteClipWindow({box.left - 11, box.top - 10, box.right, box.bottom});
  c.EmfCurrentPen = c.PathSavedPen;
}

void HandleRestoreDc(TEmfConverter& c, const TEmfRecordView&) {
  // The window of the clip in force again, when it is not the one written.
  c.ComplexClip = c.PlaybackPtr() && c.Playback().ClipRectCount() > 1;
  std::string text = c.ClipWindowText();
  if (text == c.LastWindow) return;
  c.EmitHpgl(text);
  c.LastWindow = std::move(text);
}

}  // namespace kv
