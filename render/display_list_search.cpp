/*
 * Replays the current page's display list record by record, tracking pen, position, widths,
 * colours and label state, and turns drawn records into candidate points, segments and arcs. These
 * are tested against a pick position, while labels are matched by text or by their anchor point. A
 * search stops at the first hit and keeps its reader position, untested candidates and replayed
 * state, so a continued call finds the next one. The page scan uses the same record reader but
 * hands segments and arcs to a visitor instead. Comments are searched after the drawing, through a
 * callback.
 */
#include "render/display_list_search.h"

#include <cmath>

#include "hpgl/labels.h"
#include "model/geometry.h"
#include "model/numeric.h"
#include "model/polygon_store.h"
#include "program/color_index.h"
#include "program/pen_tables.h"
#include "render/devices.h"
#include "render/pen_rules.h"
#include "render/render_view.h"
#include "text/charset.h"

namespace kv {

namespace {

// Whether byte position pos of the text starts a character.
bool AtCharacterStart(const std::string& text, size_t pos, uint8_t charSet) {
  // The walk has to begin at the front, because a trail byte can have the value of an ordinary
  // character or a lead byte. With a two-byte character at 0, position 1 gives i = 2 and so false.
  // A lead byte at the very end counts as one byte.
  size_t i = 0;
  while (i < pos) i += IsDbcsLeadByte(charSet, uint8_t(text[i])) && i + 1 < text.size() ? 2 : 1;
  return i == pos;
}

}  // namespace

// Without wildcards the pattern may occur anywhere in the text, and an empty pattern matches any
// text. With wildcards the whole text must be used up: "ab" is found in "xaby" in the first mode
// but not in the second.
bool LabelTextMatches(const std::string& text, const std::string& pattern, bool wildcards, uint8_t charSet) {
  if (!wildcards) {
    // An occurrence that begins inside a two-byte character is passed over, and the search goes on
    // one byte further.
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1))
      if (AtCharacterStart(text, at, charSet)) return true;
    return false;
  }
  size_t t = 0, p = 0;
  while (p < pattern.size()) {
    const char c = pattern[p];
    if (c == '?') {
      if (t >= text.size()) return false;
      ++t, ++p;
    } else if (c == '*') {
      while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?')) ++p;
      // A trailing star accepts whatever is left, even nothing: "ab*" takes both "ab" and "abcd".
      if (p == pattern.size()) return true;
      size_t end = p;
      while (end < pattern.size() && pattern[end] != '*' && pattern[end] != '?') ++end;
      // The run is looked for from the start of the text; its first
      // occurrence decides.
      const size_t at = text.find(pattern.substr(p, end - p));
      if (at == std::string::npos) return false;
      t = at + (end - p);
      p = end;
    } else {
      if (t >= text.size() || text[t] != c) return false;
      ++t, ++p;
    }
  }
  // Text left over after the pattern fails: "ab" against "abc" ends with t = 2 of 3.
  return t == text.size();
}

// ---- scan state ----------------------------------------------------------------

void TDisplayListSearch::StartScan() {
  const TSettings& s = form_.settings();
  TDisplayList& dl = form_.drawing().dl;
  // Rewinding moves the display list's own cursor, so it is saved here and put back once the page
  // start has been copied into block_ and offset_.
  const uint32_t block = dl.CurrentBlock;
  const int32_t offset = dl.BlockOffset;
  dl.RewindToCurrentPage();
  block_ = dl.CurrentBlock;
  offset_ = dl.BlockOffset - 1;
  dl.SetCursor(block, offset);
  started_ = true;
  ended_ = false;
  pending_.clear();
  next_ = 0;
  label_ = txtdatatyp{};
  // Rotation 1 gives 0 degrees, rotation 2 gives 90.
  label_.direction = (s.RequestedRotation - 1) * 90.0;
  scaled_ = false;
  xFactor_ = yFactor_ = 1;
  pen_ = 0;
  penShown_ = true;
  curX_ = curY_ = 0;
  penDown_ = penDownAtPrevious_ = false;
  widths_.fill(0);
  // Until a width record names a single pen, ScanPenWidth answers from the pen table instead of
  // widths_.
  widthsPerPen_ = false;
  // The page's colours as the player starts them.
  colors_ = form_.pens().PenTableColors;
  colorRange_ = {0, 255, 0, 255, 0, 255};
}

// Uses the scan's own colour table, which colour records change as they are replayed; the mask
// keeps the index within 0 to 255.
uint32_t TDisplayListSearch::ScreenPenColour(int pen) const {
  return form_.Device().PenColor(form_.Context(), colors_[pen & 255]);
}

// The pen 16 setting overrides everything else. Table entries are hundredths of a millimetre, so
// 35 gives 0.35, while widths_ already holds millimetres.
double TDisplayListSearch::ScanPenWidth(int pen) const {
  const TSettings& s = form_.settings();
  const TPenTables& t = form_.pens();
  if (s.PenWidth16OnDisplay) return t.PenWidths[16] * 0.01;
  if (!widthsPerPen_ || s.IgnorePenWidth) return t.PenWidths[pen & 255] * 0.01;
  return widths_[pen & 255];
}

// Reads the scan state at the time of the hit. It still belongs to the record that made the
// candidate, because TestPending uses up the pending list before another record is read.
void TDisplayListSearch::FillFound(TFoundItem& f) const {
  f.widthMm = ScanPenWidth(pen_);
  f.pen = pen_;
  f.color = ScreenPenColour(pen_);
  f.scaled = scaled_;
  f.xFactor = xFactor_;
  f.yFactor = yFactor_;
}

// ---- candidates ------------------------------------------------------------------

void TDisplayListSearch::AddPoint(double x, double y) {
  // Candidate kinds are 0 point, 1 segment and 2 arc. Found items and visited segments number them
  // differently: 0 arc and 2 segment.
  TCandidate c{};
  c.kind = 0;
  c.ax = x, c.ay = y;
  pending_.push_back(c);
}

// The order of the ends matters, since Test reports them from the first or the second end. With a
// visitor set, the segment is handed over at once and nothing is queued.
void TDisplayListSearch::AddSegment(double ax, double ay, double bx, double by) {
  if (visit_) {
    TPageSegment g;
    g.kind = 2;
    g.record = record_;
    g.pen = pen_;
    g.x1 = ax, g.y1 = ay, g.x2 = bx, g.y2 = by;
    g.scaled = scaled_;
    g.xFactor = xFactor_, g.yFactor = yFactor_;
    (*visit_)(g);
    return;
  }
  TCandidate c{};
  c.kind = 1;
  c.ax = ax, c.ay = ay, c.bx = bx, c.by = by;
  pending_.push_back(c);
}

// A visitor gets the ends, centre and direction but neither radius nor angles; those are kept only
// in a queued candidate.
void TDisplayListSearch::AddArc(double cx, double cy, double r, double sx, double sy, double ex, double ey,
                                double a0, double a1, uint8_t direction) {
  if (visit_) {
    TPageSegment g;
    g.kind = 0;
    g.record = record_;
    g.pen = pen_;
    g.x1 = sx, g.y1 = sy, g.x2 = ex, g.y2 = ey;
    g.cx = cx, g.cy = cy;
    g.direction = direction;
    g.scaled = scaled_;
    g.xFactor = xFactor_, g.yFactor = yFactor_;
    (*visit_)(g);
    return;
  }
  TCandidate c{};
  c.kind = 2;
  c.cx = cx, c.cy = cy, c.radius = r;
  c.ax = sx, c.ay = sy, c.bx = ex, c.by = ey;
  c.startAngle = a0, c.endAngle = a1;
  c.direction = direction;
  pending_.push_back(c);
}

bool TDisplayListSearch::Test(const TCandidate& c, TSearchRequest& q) {
  const double t = form_.view.SnapTolerance;
  const double px = q.pickX, py = q.pickY;
  if (c.kind == 0) {
    // The tolerance is a square and its edge is outside: with 10, a pick 9 off on both axes hits,
    // and one 10 off on either axis misses.
    if (!(std::fabs(c.ax - px) < t && std::fabs(c.ay - py) < t)) return false;
    q.found = 1;
    q.x1 = c.ax, q.y1 = c.ay;
    return true;
  }
  // Code 1 keeps the candidate's own order and reports 1; any other hit swaps the ends and reports
  // 2. The line connection pick never swaps.
  auto order = [&](uint8_t code) {
    if (q.lineConnectionPick || code == 1) {
      q.x1 = c.ax, q.y1 = c.ay, q.x2 = c.bx, q.y2 = c.by;
      q.found = 1;
    } else {
      q.x1 = c.bx, q.y1 = c.by, q.x2 = c.ax, q.y2 = c.ay;
      q.found = 2;
    }
  };
  if (c.kind == 1) {
    const uint8_t code = IsPointOnSegment(t, c.ax, c.ay, c.bx, c.by, px, py);
    if (code == 0) return false;
    order(code);
    // Starting from an empty item keeps the fields of an earlier arc out of a segment's result.
    FoundItem = TFoundItem{};
    FoundItem.kind = 2;
    FoundItem.x1 = c.ax, FoundItem.y1 = c.ay, FoundItem.x2 = c.bx, FoundItem.y2 = c.by;
    FillFound(FoundItem);
    return true;
  }
  // A cheap rejection before the exact test: the pick must lie in the box around the circle, with
  // the radius rounded, so 100.4 counts as 100.
  const double r = std::nearbyint(c.radius);
  if (px < c.cx - r || px > c.cx + r || py < c.cy - r || py > c.cy + r) return false;
  // A pick at the centre counts as a hit on the arc and takes precedence over the curve. It
  // reports the centre first and the arc's start second.
  if (std::fabs(px - c.cx) < t && std::fabs(py - c.cy) < t) {
    q.found = 1;
    q.x1 = c.cx, q.y1 = c.cy, q.x2 = c.ax, q.y2 = c.ay;
  } else {
    const uint8_t code = IsPointOnArc(t, c.direction, c.ax, c.ay, c.cx, c.cy, c.bx, c.by, px, py);
    if (code == 0) return false;
    order(code);
  }
  FoundItem = TFoundItem{};
  FoundItem.kind = 0;
  FoundItem.cx = c.cx, FoundItem.cy = c.cy, FoundItem.radius = c.radius;
  FoundItem.startAngle = c.startAngle;
  FoundItem.endAngle = c.endAngle;
  // Equal angles would describe an arc without sweep. Direction 1 runs towards larger angles, so
  // 30 to 30 becomes 30 to 29.9, nearly a full turn; the other direction ends at 30.1.
  if (FoundItem.startAngle == FoundItem.endAngle) FoundItem.endAngle += c.direction == 1 ? -0.1 : 0.1;
  FoundItem.direction = c.direction;
  FillFound(FoundItem);
  return true;
}

// The index moves on before the test, so after a hit the next call resumes with the following
// candidate. The list is cleared only once it is used up.
bool TDisplayListSearch::TestPending(TSearchRequest& q) {
  while (next_ < pending_.size()) {
    if (Test(pending_[next_++], q)) return true;
  }
  pending_.clear();
  next_ = 0;
  return false;
}

// A polygon number that is not valid adds nothing. The lambda below carries the previous vertex
// and pen state from one vertex to the next.
void TDisplayListSearch::AddPolygon(uint32_t polygon, bool point) {
  const TPolygonStore& P = form_.drawing().polygons;
  if (!P.headers.Valid(polygon)) return;
  double px = 0, py = 0;     // the previous vertex
  bool previousMove = true;  // the pen was up at the previous vertex
  // A drawn edge: as the point records of a stroke.
  // The line connection search takes every edge, pen up or not, and the
  // arcs' own vertices.
  const bool connect = visit_ != nullptr;
  auto edge = [&](const TPolygonVertex& w, double x, double y) {
    // A vertex of phase 0 only moves the position, whatever its pen state.
    const bool drawn = w.Phase != 0 && (!w.PenUp || connect);
    if (drawn) {
      if (point) {
        // The point a stroke sets out from is added once, at its first drawn edge; later edges add
        // only the point they reach.
        if (previousMove) AddPoint(px, py);
        AddPoint(x, y);
      } else if (previousMove || lineConnectionPick_) {
        // The first edge of a stroke runs from its starting end; later ones are listed with the
        // newly reached end first, unless the line connection search wants drawing order.
        AddSegment(px, py, x, y);
      } else {
        AddSegment(x, y, px, py);
      }
    }
    previousMove = !drawn;
    px = x, py = y;
  };
  WalkPolygon(
      P, polygon, [&](const TPolygonVertex& v) { edge(v, v.X, v.Y); },
      [&](const TPolygonVertex& start, const TPolygonVertex& centre, const TPolygonVertex& end) {
        // The arc's points scaled about its centre, the offsets rounded.
        auto scaledPoint = [&](double x, double y, double& ox, double& oy) {
          ox = x, oy = y;
          if (scaled_ && !connect) {
            // With the centre at 100, x at 150 and a factor of 1.5, the offset of 50 becomes 75
            // and the point 175.
            ox = centre.X + std::nearbyint((x - centre.X) * xFactor_);
            oy = centre.Y + std::nearbyint((y - centre.Y) * yFactor_);
          }
        };
        double sx, sy, ex, ey;
        scaledPoint(start.X, start.Y, sx, sy);
        scaledPoint(end.X, end.Y, ex, ey);
        // The edge leading up to the arc must come before the arc itself, as it starts from the
        // previous vertex.
        edge(start, sx, sy);
        if (point) {
          AddPoint(sx, sy);
          AddPoint(centre.X, centre.Y);
          AddPoint(ex, ey);
        } else {
          // The angles come from the unscaled vertices, although the end points passed along with
          // them may be scaled.
          const double a0 = ArcTan2Deg(start.Y - centre.Y, start.X - centre.X);
          double a1 = ArcTan2Deg(end.Y - centre.Y, end.X - centre.X);
          // Coinciding ends mean a full circle, so the end angle is set a whole turn away: from 90
          // to 450 with direction 1, to -270 otherwise.
          if (start.X == end.X && start.Y == end.Y) a1 = a0 + (start.Direction == 1 ? 360 : -360);
          AddArc(centre.X, centre.Y, start.Parameter, sx, sy, ex, ey, a0, a1, start.Direction);
        }
        // The next edge goes on from the arc's end as part of the same stroke.
        px = ex, py = ey;
        previousMove = false;
      });
}

// ---- labels ----------------------------------------------------------------------

void DrawLabelMarked(TRenderView& form, const txtdatatyp& label) {
  // The job's colour for the mark pen is replaced by the pen table's for this one label and then
  // restored. The reselect flag is raised after each of the two changes.
  const uint8_t m = form.settings().MarkColor;
  TOutputJob& job = form.job();
  const uint32_t savedColor = job.PenColors[m];
  job.PenColors[m] = form.pens().PenTableColors[m];
  form.Context().PenReselect = true;
  form.Context().SelectPen(m);
  form.Lines().SetLineType(255, 0);
  TDeviceContext* dc = form.Canvas();
  // CopyPen puts down the pen's own colour instead of combining it with what is on the canvas.
  // Without a canvas this step is skipped and the text is still drawn.
  const TRop2 old = dc ? dc->SetRop2(TRop2::CopyPen) : TRop2::CopyPen;
  form.DrawTextRecord(label);
  if (dc) dc->SetRop2(old);
  job.PenColors[m] = savedColor;
  form.Context().PenReselect = true;
}

// Lays the label out as drawing would, invisibly, or (a hit) drawn in the
// mark colour; the current point moves to where the label leaves the pen.
void TDisplayListSearch::LayOutLabel(bool mark) {
  // Text drawing works on the player's state, so the scan's position is lent to it and the
  // player's values are put back afterwards. Records after the label, such as circles and
  // rectangles, start from the position it leaves.
  TPlayerState& p = form_.player;
  const double savedX = p.curX, savedY = p.curY;
  const bool savedVisible = p.penVisible;
  p.curX = curX_;
  p.curY = curY_;
  p.penVisible = mark;
  if (mark)
    DrawLabelMarked(form_, label_);
  else
    form_.DrawTextRecord(label_);
  curX_ = p.curX;
  curY_ = p.curY;
  p.curX = savedX;
  p.curY = savedY;
  p.penVisible = savedVisible;
}

// ---- the scan --------------------------------------------------------------------

// Ops 31 and 32 carry the X and Y factors; 6 and 7 put them back to 1.
void TDisplayListSearch::ReadFactors(TDisplayListReader& r, bool aniso) {
  // The factors lead the record, so this has to run before its other operands are read.
  if (aniso) {
    xFactor_ = r.Single();
    yFactor_ = r.Single();
  } else {
    xFactor_ = yFactor_ = 1;
  }
  scaled_ = aniso;
}

// Operands are read even where nothing is tested, since the next opcode is taken from wherever the
// reader stands. Position and attributes are likewise kept up to date for hidden pens.
void TDisplayListSearch::ReadRecord(TDisplayListReader& r, uint8_t op, TSearchRequest& q, bool& hit) {
  // Geometry of a hidden pen cannot be picked, and a text search looks at labels only.
  const bool testing = penShown_ && q.mode != smText;
  const bool point = q.mode == smPoint;
  switch (op) {
    case opSelectPen:
      pen_ = r.Byte();
      penShown_ = form_.pens().PenDisplayFlags[pen_] != 0;
      break;
    case opPenUp: penDown_ = false; break;
    case opPenDown: penDown_ = true; break;
    case opPoint: {
      const double x = r.Double(), y = r.Double();
      const double px = curX_, py = curY_;
      // A stroke starts where the pen is down now but was up at the previous point. Pen up to
      // (0,0), then down to (10,0) and (20,0), gives the segments (0,0)-(10,0) and (20,0)-(10,0).
      const bool wasDown = penDownAtPrevious_;
      curX_ = x, curY_ = y;
      penDownAtPrevious_ = penDown_;
      if (testing && penDown_) {
        // A stroke's first point is tested once, then each point it
        // reaches; a segment once, from its first end at a stroke's start
        // (or while the line connection search picks).
        if (point) {
          if (!wasDown) AddPoint(px, py);
          AddPoint(x, y);
        } else if (!wasDown || q.lineConnectionPick) {
          AddSegment(px, py, x, y);
        } else {
          AddSegment(x, y, px, py);
        }
      }
      break;
    }
    case opCircle:
    case opCircleAniso: {
      ReadFactors(r, op == opCircleAniso);
      const double radius = r.Double();
      r.Int32();
      // A circle has no ends to connect, so the connection scan passes over it. Other modes take
      // it as its centre point or as an arc from 0 to 360 degrees.
      if (!testing || q.mode == smConnect) break;
      if (point)
        AddPoint(curX_, curY_);
      else
        AddArc(curX_, curY_, radius, curX_ + radius, curY_, curX_ + radius, curY_, 0, 360, 1);
      break;
    }
    case opArc:
    case opArcAniso: {
      ReadFactors(r, op == opArcAniso);
      const double cx = r.Double(), cy = r.Double();
      double sweep = r.Double();
      r.Int32();
      // A full sweep is cut by a tenth of a degree so that the arc's two ends do not coincide.
      if (sweep == 360) sweep = 359.9;
      if (sweep == -360) sweep = -359.9;
      const double sx = curX_, sy = curY_;
      double x = sx, y = sy;
      // Radius and start angle are worked out on the unscaled circle, and the end is scaled back
      // afterwards. Unscaled, with centre (0,0), start (100,0) and sweep 90, the radius is 100 and
      // the end (0,100).
      UnscalePointAbout(scaled_, x, y, cx, cy, xFactor_, yFactor_);
      const double radius = Distance(cx, cy, x, y);
      const double a0 = ArcTan2Deg(y - cy, x - cx), a1 = a0 + sweep;
      double ex = cx + radius * CosDeg(a1), ey = cy + radius * SinDeg(a1);
      ScalePointAbout(scaled_, ex, ey, cx, cy, xFactor_, yFactor_);
      // The current point moves to the arc's end even if the arc is not tested, because later
      // records start there.
      curX_ = ex, curY_ = ey;
      if (!testing) break;
      if (point) {
        AddPoint(sx, sy);
        AddPoint(cx, cy);
        AddPoint(ex, ey);
      } else if (q.mode == smConnect) {
        // The ends on the unscaled circle.
        AddArc(cx, cy, radius, x, y, cx + radius * CosDeg(a1), cy + radius * SinDeg(a1), a0, a1,
               sweep > 0 ? 1 : 0);
      } else {
        AddArc(cx, cy, radius, sx, sy, ex, ey, a0, a1, sweep > 0 ? 1 : 0);
      }
      break;
    }
    case opPenWidth: {
      const int32_t w = r.Int32(), n = r.Int32();
      if (form_.settings().IgnorePenWidth) break;
      // Widths are in thousandths of a millimetre: 350 gives 0.35, which is also the value used
      // for a negative width.
      const double mm = w < 0 ? 0.35 : w / 1000.0;
      if (n >= 0 && n < 256) {
        widths_[n] = mm;
        widthsPerPen_ = true;
      } else {
        widths_.fill(mm);
      }
      break;
    }
    case opLabel: {
      txtdatatyp& L = label_;
      uint8_t originGiven;
      if (!ReadLabelRecord(r, L, originGiven)) break;
      bool match = false;
      if (!penShown_)
        match = false;
      else if (q.mode == smText)
        match = LabelTextMatches(L.text, q.pattern, q.wildcards, L.charSet);
      else if (point)
        match = std::fabs(L.x - q.pickX) < form_.view.SnapTolerance &&
                std::fabs(L.y - q.pickY) < form_.view.SnapTolerance;
      if (match) {
        q.found = 1;
        q.x1 = L.x, q.y1 = L.y;
        // The request gets its copy before the label is laid out, so it holds the state that
        // matched.
        q.label = L;
        hit = true;
      }
      // Labels that do not match are laid out too, as they also move the current point.
      LayOutLabel(match);
      break;
    }
    case opCharSize:
      label_.width = r.Int32();
      label_.height = r.Int32();
      break;
    case opLabelDirection:
      // A direction record anchors the label at the current point. Angles are in thousandths of a
      // degree: 90000 gives 90.
      label_.x = curX_, label_.y = curY_;
      label_.direction = r.Int32() / 1000.0;
      break;
    case opCharSlant: label_.slant = r.Int32() / 1000.0; break;
    case opCharRotation: label_.rotation = r.Int32() / 1000.0; break;
    case opLabelOrigin: {
      const uint8_t b = r.Byte();
      // One byte holds both values: 47 gives path 2 and origin 7. The anchor moves only when the
      // path changes.
      const uint8_t path = b / 20;
      if (path != label_.textPath) label_.x = curX_, label_.y = curY_;
      label_.labelOrigin = b % 20;
      label_.textPath = path;
      break;
    }
    case opExtraSpace:
      // The extra spacing is stored in hundred-thousandths: 50000 gives 0.5.
      label_.extraSpace = r.Int32() * 0.00001;
      label_.extraLines = r.Int32() * 0.00001;
      break;
    case opCharPlot: {
      label_.x = curX_, label_.y = curY_;
      const double spaces = r.Int32() * 0.00001, lines = r.Int32() * 0.00001;
      // The move works on the drawing's label state, which is given back.
      TLabelState& L = form_.drawing().label;
      txtdatatyp saved = std::move(L.cur);
      // These fields lie outside the label record that is swapped in and out, so they are saved
      // one by one.
      const double crX = L.crX, crY = L.crY;
      const int32_t crAlong = L.crAlong, crAcross = L.crAcross;
      L.cur = label_;
      CharacterPlotMove(form_.drawing(), curX_, curY_, lines, spaces);
      label_ = L.cur;
      L.cur = std::move(saved);
      L.crX = crX, L.crY = crY, L.crAlong = crAlong, L.crAcross = crAcross;
      break;
    }
    case opFilledRect:
    case opEdgedRect: {
      const double x1 = r.Double(), y1 = r.Double();
      const double x0 = curX_, y0 = curY_;
      if (!testing) break;
      // The corners run round the rectangle: (0,0) and (30,20) give (0,0), (30,0), (30,20),
      // (0,20). The modulo below joins the last corner to the first.
      const double xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
      for (int i = 0; i < 4; ++i) {
        if (point)
          AddPoint(xs[i], ys[i]);
        else
          AddSegment(xs[i], ys[i], xs[(i + 1) % 4], ys[(i + 1) % 4]);
      }
      break;
    }
    case opFilledPolygon:
    case opEdgedPolygon: {
      // The filled form has one more byte ahead of the polygon number.
      if (op == opFilledPolygon) r.Byte();
      const uint32_t polygon = uint32_t(r.Int32());
      xFactor_ = r.Single();
      yFactor_ = r.Single();
      // Factors within 0.001 of 1 count as unscaled: 1.0005 does, 1.01 does not.
      scaled_ = std::fabs(xFactor_ - 1) >= 0.001 || std::fabs(yFactor_ - 1) >= 0.001;
      // AddPolygon does not receive the request, so the flag reaches it through this member.
      lineConnectionPick_ = q.lineConnectionPick;
      if (testing) AddPolygon(polygon, point);
      break;
    }
    case opColorRange:
      // The six values are pairs for red, green and blue, used by the colour records that follow.
      for (int i = 0; i < 6; ++i) colorRange_[i] = r.Int16();
      break;
    case opPenColor: {
      const int16_t n = r.Int16();
      // Here no colour operands are read; the whole table goes back to the page's starting colours
      // unless pen colours are ignored.
      if (n >= 256) {
        if (!form_.settings().IgnorePenColor) colors_ = form_.pens().PenTableColors;
        break;
      }
      const int red = r.Int16(), green = r.Int16(), blue = r.Int16();
      if (form_.settings().IgnorePenColor || n < 0) break;
      const auto& cr = colorRange_;
      colors_[n] =
          PackRgb(uint8_t(ApplyColorRange(red, cr[0], cr[1])), uint8_t(ApplyColorRange(green, cr[2], cr[3])),
                  uint8_t(ApplyColorRange(blue, cr[4], cr[5])));
      break;
    }
    case opStrokeWeight: label_.strokeWeight = r.Byte(); break;
    case opFontSet: r.Byte(); break;
    default:
      // When the size of an op is not known, the next opcode cannot be located and the scan ends.
      // User line types and downloaded characters are left to SkipRecord.
      if (OperandSize(op) < 0 && op != opUserLineType && op != opDownloadChar) {
        ended_ = true;
      } else if (!SkipRecord(r, op)) {
        ended_ = true;
      }
      break;
  }
}

void TDisplayListSearch::SearchDisplayList(TSearchRequest& q) {
  form_.UseMirrorView();
  // Kind 1 means that no item has been found; Test overwrites it on a segment or arc hit, while a
  // point or label hit leaves it.
  FoundItem.kind = 1;
  q.found = 0;
  if (!q.continueScan || !started_) StartScan();
  // Candidates left from the record of the last hit come first; a polygon, for example, can give
  // several hits.
  bool hit = TestPending(q);
  // A position in a block that is gone (the drawing was read again) ends
  // the scan.
  if (!form_.drawing().dl.blocks.Valid(block_)) ended_ = true;
  if (!hit && !ended_) {
    TDisplayListReader r(form_.drawing().dl, block_, offset_);
    while (!hit) {
      const uint8_t op = r.NextOpcode();
      if (r.Failed() || op == opEnd || op == opEndOfPage) {
        ended_ = true;
        break;
      }
      ReadRecord(r, op, q, hit);
      if (r.Failed()) ended_ = true;
      if (ended_) break;
      if (!hit && !pending_.empty()) hit = TestPending(q);
    }
    // The saved position lies after the whole record. Its untested candidates stay in pending_, so
    // a continued search need not read it again.
    block_ = r.Block();
    offset_ = r.Offset();
  }
  form_.UsePlainView();
}

void TDisplayListSearch::ScanPageSegments(const std::function<bool()>& more,
                                          const std::function<void(const TPageSegment&)>& visit) {
  // This request only steers ReadRecord: connection mode matches no labels, and the line
  // connection flag keeps segment ends in drawing order.
  TSearchRequest q;
  q.mode = smConnect;
  q.lineConnectionPick = true;
  form_.UseMirrorView();
  StartScan();
  visit_ = &visit;
  record_ = 0;
  if (form_.drawing().dl.blocks.Valid(block_)) {
    TDisplayListReader r(form_.drawing().dl, block_, offset_);
    bool hit = false;
    while (more()) {
      const uint8_t op = r.NextOpcode();
      if (r.Failed() || op == opEnd || op == opEndOfPage) break;
      ReadRecord(r, op, q, hit);
      if (r.Failed() || ended_) break;
      // Records that yield nothing are counted as well, and the edges of one polygon share a
      // number.
      ++record_;
    }
  }
  // The pointer refers to the caller's function, and while it is set nothing is queued for
  // searching.
  visit_ = nullptr;
  // A continued search must not go on from here.
  started_ = false;
  ended_ = true;
  pending_.clear();
  next_ = 0;
  form_.UsePlainView();
}

// The stage carries the search from call to call: 0 starts afresh, 1 continues in the drawing, 2
// continues in the comments. When both are used up it returns to 0, so the next call begins again.
// A text search leaves it unchanged.
void TDisplayListSearch::SearchDrawingAndComments(TSearchRequest& q, uint8_t& stage) {
  q.found = 0;
  q.commentEntity = nullptr;
  if (q.mode == smText) return;
  const bool inComments = stage == 2;
  if (stage <= 1) {
    q.continueScan = stage == 1;
    SearchDisplayList(q);
    if (q.found != 0) {
      stage = 1;
      return;
    }
  }
  stage = SearchComments(q, inComments, false) ? 2 : 0;
}

// Repeats the line search, stepping over segment hits until an arc turns up, and only then asks
// the comments for arcs.
bool TDisplayListSearch::SearchArc(TSearchRequest& q, bool commentsOnly) {
  q.found = 0;
  q.mode = smLine;
  q.continueScan = false;
  if (!commentsOnly) {
    for (;;) {
      SearchDisplayList(q);
      if (q.found == 0) break;
      if (FoundItem.kind == 0) return true;
      q.continueScan = true;
    }
  }
  return SearchComments(q, false, true);
}

// The comments after the drawing: the pick in micrometres, the result in
// world units, the found item with the comment's width and colour.
bool TDisplayListSearch::SearchComments(TSearchRequest& q, bool resume, bool arcOnly) {
  FoundItem.kind = 1;
  q.found = 0;
  // Comments are searched only for points and lines, and only if a callback is set.
  if (!CommentStage || (q.mode != smPoint && q.mode != smLine)) return false;
  TComSnapQuery cq;
  cq.mode = q.mode;
  cq.arcOnly = arcOnly;
  cq.resume = resume;
  // The inverse of the factor below: a pick at 40 units is 1000 micrometres.
  cq.pickX = q.pickX * 25;
  cq.pickY = q.pickY * 25;
  cq.pickTolerance = RoundSaturate(form_.view.SnapTolerance);
  TComSnap r;
  if (!CommentStage(cq, r) || r.found == 0) return false;
  constexpr double k = 0.04;  // micrometres to plotter units
  q.found = r.found;
  q.commentEntity = r.entity;
  q.x1 = r.x1 * k, q.y1 = r.y1 * k, q.x2 = r.x2 * k, q.y2 = r.y2 * k;
  // Item 1 carries positions but no line or arc, so the found item stays at kind 1.
  if (r.item == 1) return true;
  FoundItem = TFoundItem{};
  FoundItem.kind = r.item;
  if (r.item == 2) {
    FoundItem.x1 = r.sx * k, FoundItem.y1 = r.sy * k, FoundItem.x2 = r.ex * k, FoundItem.y2 = r.ey * k;
  } else {
    FoundItem.cx = r.cx * k, FoundItem.cy = r.cy * k, FoundItem.radius = r.radius * k;
    FoundItem.startAngle = r.startAngle, FoundItem.endAngle = r.endAngle;
    FoundItem.direction = r.direction;
  }
  FoundItem.pen = r.colorIndex;
  FoundItem.widthMm = CommentPenWidth(r.colorIndex, r.lineWidth);
  FoundItem.color = CommentPenColour(r.colorIndex, r.colorIndex);
  return true;
}

// Follows the same precedence as the drawing's pens, but ends with the comment's own width in
// hundredths of a millimetre.
double TDisplayListSearch::CommentPenWidth(int pen, int32_t width) const {
  const TSettings& s = form_.settings();
  const TPenTables& t = form_.pens();
  if (s.PenWidth16OnDisplay) return t.PenWidths[16] * 0.01;
  if (s.IgnorePenWidth) return t.PenWidths[pen & 255] * 0.01;
  return width * 0.01;
}

// The comment's own colour applies unless pen colours are ignored, in which case the pen's entry
// is used; the device converts either one.
uint32_t TDisplayListSearch::CommentPenColour(int pen, uint8_t colorIndex) const {
  const uint32_t c =
      form_.settings().IgnorePenColor ? form_.pens().PenColors[pen & 255] : ColorIndexToRgb(colorIndex);
  return form_.Device().PenColor(form_.Context(), c);
}

}  // namespace kv
