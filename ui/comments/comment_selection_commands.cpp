// The comment edit commands on the selection: change, move, rotate and
// scale, macros and the surface window.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/open_drawing.h"
#include "comments/comment_chain_conversion.h"
#include "comments/comment_layer.h"
#include "comments/comment_macros.h"
#include "comments/comment_objects.h"
#include "comments/comment_selection_ops.h"
#include "comments/comment_store.h"
#include "model/numeric.h"
#include "program/color_index.h"
#include "program/error_report.h"
#include "program/open_dispatcher.h"
#include "program/system_helpers.h"
#include "render/comment_painters.h"
#include "render/comment_view_conversion.h"
#include "render/drawing_window.h"
#include "ui/comments/comment_commands.h"
#include "ui/comments/comment_edit_commands.h"
#include "ui/comments/comment_edit_selection.h"
#include "ui/comments/comment_info_dialog.h"
#include "ui/comments/comment_input_dialogs.h"
#include "ui/comments/comment_property_dialog.h"
#include "ui/comments/comment_text_dialog.h"
#include "ui/comments/drawing_tools.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"
#include "ui/windows/xor_marks.h"

namespace kv {

using namespace edit_commands;

// ---- operations of the selection ---------------------------------------------------------------

namespace {

// The properties of the first comment of each group, in the dialog's units.
void LoadChangeValues(uint8_t kind, const TComEntityHeader* e, TComPropertyValues& v) {
  // Lengths are stored as integers and handed over in millimetres: a line width of 25 becomes 0.25
  // and a text height of 3500 becomes 3.5. Hundredths and Micrometres turn them back when
  // ComChgClick stores. Only the fields of the given kind are written, so v keeps its earlier
  // values for the other groups.
  switch (kind) {
    case ckPolyline: {
      const auto& p = *static_cast<const ComFLinDataTyp*>(e);
      v.lineLayer = p.layer;
      v.lineWidth = p.lineWidth / 100.0;
      v.lineColor = p.lineColor;
      v.lineShape = {p.startArrow, p.endArrow, p.cloud, p.bspline, p.lineKind};
      v.pitch = p.pitch;
      v.gaps = p.gaps;
      v.surface = p.surface;
      v.surfaceColor = p.surfaceColor;
      v.hatchPitch = p.hatchPitch;
      break;
    }
    case ckLine: {
      const auto& l = *static_cast<const ComLinDataTyp*>(e);
      v.lineLayer = l.layer;
      v.lineWidth = l.lineWidth / 100.0;
      v.lineColor = l.lineColor;
      // A line has no bspline flag, so the fourth value is 0; ComChgClick likewise leaves bspline
      // out when it writes the shape to a line.
      v.lineShape = {l.startArrow, l.endArrow, l.cloud, 0, l.lineKind};
      v.pitch = l.pitch;
      v.gaps = l.gaps;
      v.surface = 0;
      break;
    }
    case ckRectangle:
    case ckEllipse: {
      const auto& r = *static_cast<const ComRecDataTyp*>(e);
      v.rectLayer = r.layer;
      v.rectWidth = r.lineWidth / 100.0;
      v.rectColor = r.lineColor;
      v.paintOn = r.paintOn;
      v.paintColor = r.paintColor;
      break;
    }
    case ckText: {
      const auto& t = *static_cast<const ComTxtDatatyp*>(e);
      v.textLayer = t.layer;
      v.textWidth = t.width / 1000.0;
      v.textHeight = t.height / 1000.0;
      v.textSpace = t.spacing / 1000.0;
      v.textColor = t.color;
      v.textAngle = t.angle;
      v.textLineWidth = t.textLineWidth / 100.0;
      v.lineSpacingRate = t.lineSpacing;
      v.direction = t.direction;
      v.slant = t.slant;
      v.controlPoint = t.controlPoint;
      v.charset = t.charset;
      // The name is held by a pointer that can be null; the dialog then gets an empty name.
      v.fontName = t.fontName ? *t.fontName : std::string();
      break;
    }
    case ckBitmap: {
      const auto& b = *static_cast<const ComBmpDatatyp*>(e);
      v.bitmapLayer = b.layer;
      v.bitmapRotation = b.rotation;
      v.bitmapFileName = b.fileName;
      break;
    }
    case ckMacro: {
      const auto& m = *static_cast<const ComMacDatatyp*>(e);
      v.macroAngle = m.angle;
      v.macroScale = m.scale;
      v.macroFileName = m.fileName;
      break;
    }
    default: break;
  }
}

uint8_t PropertyKindOf(uint8_t kind) {
  // The results are or'ed together into the property mode. An unknown kind gives 0 and adds
  // nothing, so a selection of such kinds alone ends ComChgClick early.
  switch (kind) {
    case ckLine: return cpmLines;
    case ckPolyline: return cpmPolylines;
    case ckRectangle: return cpmRectangles;
    case ckEllipse: return cpmLongCircles;
    case ckText: return cpmTexts;
    case ckBitmap: return cpmBitmaps;
    case ckMacro: return cpmMacros;
    default: return 0;
  }
}

// The group whose first comment loads the values: lines and polylines are
// one, rectangles and long circles one.
int GroupOf(uint8_t kind) {
  // The result indexes the five-element loaded array in ComChgClick, so it has to stay within 0 to
  // 4.
  switch (kind) {
    case ckLine:
    case ckPolyline: return 0;
    case ckRectangle:
    case ckEllipse: return 1;
    case ckText: return 2;
    case ckBitmap: return 3;
    default: return 4;
  }
}

// A name of one character or none does not count, nor does one that begins with an asterisk: "a"
// and "*abc" give false, "ab" gives true.
bool NamesAFile(const std::string& name) { return name.size() > 1 && name[0] != '*'; }

// The reverse of the divisions in LoadChangeValues: 0.25 mm gives 25 here, and 3.5 mm gives 3500
// in Micrometres.
int32_t Hundredths(double mm) { return RoundSaturate(mm * 100); }
int32_t Micrometres(double mm) { return RoundSaturate(mm * 1000); }

// Line kinds up to 5 are the shapes the other flags carry: solid.
uint8_t LineKindOf(const TLineShapeFlags& f) { return f.lineKind <= 5 ? 0 : f.lineKind; }

// The box turned about the anchor by quarter turns counted upwards.
void TurnBitmapBox(ComBmpDatatyp& b, uint8_t newRotation) {
  // The remainder of a negative difference is negative in C++, so 4 is added and the remainder
  // taken again to land in 0 to 3. From rotation 4 to 1 the difference is -3, which gives one
  // quarter; from 1 to 4 it gives three.
  const int quarters = ((int(newRotation) - int(b.rotation)) % 4 + 4) % 4;
  if (quarters != 0) {
    // The anchor is read while b still has its old box and rotation, because it is the point that
    // the turn must leave in place.
    int32_t ax = 0, ay = 0;
    GetBitmapAnchor(b, ax, ay);
    // Worked in 64 bits, since the difference of two 32-bit coordinates can exceed 32 bits. With
    // the anchor at (0, 0), one quarter takes the corner (10, 4) to (-4, 10), two take it to (-10,
    // -4) and three to (4, -10).
    auto turn = [&](int64_t x, int64_t y, int64_t& ox, int64_t& oy) {
      const int64_t dx = x - ax, dy = y - ay;
      switch (quarters) {
        case 1: ox = ax - dy, oy = ay + dx; break;
        case 2: ox = ax - dx, oy = ay - dy; break;
        default: ox = ax + dy, oy = ay - dx; break;
      }
    };
    int64_t x0, y0, x1, y1;
    turn(b.xmin, b.ymin, x0, y0);
    turn(b.xmax, b.ymax, x1, y1);
    auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // A turn changes which corner is the lower left one, so minimum and maximum are sorted out
    // again. The box (0, 0) to (10, 4) turned once about (0, 0) has the corners (0, 0) and (-4,
    // 10), which gives x from -4 to 0 and y from 0 to 10. Results beyond the 32-bit range stop at
    // its limits.
    b.xmin = clamp(std::min(x0, x1)), b.xmax = clamp(std::max(x0, x1));
    b.ymin = clamp(std::min(y0, y1)), b.ymax = clamp(std::max(y0, y1));
  }
  b.rotation = newRotation;
}

}  // namespace

void TComEditCommands::ComChgClick(TKorvane2Widget& w) {
  // Runs in two passes over the same list of selected comments. The first collects the kinds and
  // the starting values for the dialog; the second, after OK, applies the fields flagged as
  // changed to each comment of a matching kind. ComChangeValues carries the values in both
  // directions.
  TCommentStore& s = *Store();
  TCommentPropertyState& st = program_.commentProperties;
  const std::vector<TSelected> selected = SelectedEntities(s);
  uint8_t mode = 0;
  std::array<bool, 5> loaded{};
  int bitmapFiles = 0, macroFiles = 0;
  for (const TSelected& e : selected) {
    mode |= PropertyKindOf(e.kind);
    const int g = GroupOf(e.kind);
    // The first selected comment of a group supplies the values shown. With a line of width 25
    // followed by a polyline of width 50, the dialog gets 0.25 and the polyline adds just its kind
    // to the mode.
    if (!loaded[std::size_t(g)]) LoadChangeValues(e.kind, e.entity, st.ComChangeValues);
    loaded[std::size_t(g)] = true;
    if (e.kind == ckBitmap && NamesAFile(static_cast<const ComBmpDatatyp*>(e.entity)->fileName))
      ++bitmapFiles;
    if (e.kind == ckMacro && NamesAFile(static_cast<const ComMacDatatyp*>(e.entity)->fileName)) ++macroFiles;
  }
  // Nothing with properties is selected, so the command ends before the grip, the mode or the
  // window is touched.
  if (mode == 0) return;
  if (program_.Input.ToolMode == tmSelect && program_.Input.ToolStep == 0) {
    TMirrorScope mirror(w.form());
    ErasePickedGrip(w);
    w.update();
  }

  // The dialog takes the kinds to show from the shared state, so the mode has to be set before it
  // is built and FormShow is called. The old mode is kept to be put back afterwards.
  const uint8_t oldMode = st.ComPropertyMode;
  st.ComPropertyMode = mode;
  int result = 2;
  {
    TSetComPrpForm dialog(program_, &main_);
    dialog.setObjectName("SetComPrpForm");
    // The reload buttons act on one file name, so they show only when exactly one selected bitmap,
    // or one macro, names a file. The counts are captured by value. The dialog is captured by
    // reference, which holds because the timer below has the dialog as its context and cannot fire
    // after it is destroyed.
    const auto arrange = [&dialog, bitmapFiles, macroFiles] {
      dialog.ButtonBmpReLoad->setVisible(bitmapFiles == 1);
      dialog.ButtonMacReLoad->setVisible(macroFiles == 1);
      dialog.CheckBoxDispDialog->hide();
    };
    dialog.FormShow();
    arrange();
    // Showing loads the dialog again: arranged once more after it.
    QTimer::singleShot(0, &dialog, arrange);
    // Without an installed runner the answer is 2, which is handled like a cancelled dialog.
    result = RunPropertyDialog ? RunPropertyDialog(dialog) : 2;
    dialog.CheckBoxDispDialog->show();
  }
  // Restored before the result is tested, so that a cancelled dialog also leaves the old mode
  // behind.
  st.ComPropertyMode = oldMode;
  if (result != 1) return;

  ProcessMessagesExceptMouse(program_.pumps);
  {
    TEditFrame frame(w, s, main_.Tools().state);
    const TComPropertyValues& v = st.ComChangeValues;
    // Fields without a flag keep what each comment has. If just the colour was changed, comments
    // of widths 25 and 50 both take the colour and keep their own widths.
    const auto set = [&st](TComChangedFlag f) { return st.ComChangedFlags[f] != 0; };
    // Counts the comments replaced so far. From the second one on, the latest undo entry is joined
    // to the group, so one undo takes back the whole change: three replaced comments make two
    // joins.
    int replaced = 0;
    for (const TSelected& e : selected) {
      // Erasing must come before the record changes, while the comment still has the look it was
      // drawn with. It is done for unchanged comments too, so each path below has to end in a
      // redraw.
      frame.Draw(cpmErase, e.kind, e.entity);
      // The comment to redraw after the switch. A case that has done its own drawing sets it to
      // null.
      TComEntityHeader* result = e.entity;
      bool any = false;
      switch (e.kind) {
        case ckPolyline: {
          auto* p = static_cast<ComFLinDataTyp*>(e.entity);
          // The changes go into a copy, as the store needs the old record still intact when it
          // replaces it. The other cases work the same way.
          ComFLinDataTyp t = *p;
          if (set(cfLineLayer)) t.layer = v.lineLayer, any = true;
          if (set(cfLineWidth)) t.lineWidth = Hundredths(v.lineWidth), any = true;
          if (set(cfLineColor)) t.lineColor = v.lineColor, any = true;
          if (set(cfLineShape)) {
            t.startArrow = v.lineShape.startArrow, t.endArrow = v.lineShape.endArrow;
            t.cloud = v.lineShape.cloud, t.bspline = v.lineShape.bspline;
            t.lineKind = LineKindOf(v.lineShape);
            any = true;
          }
          if (set(cfPitch)) t.pitch = v.pitch, any = true;
          if (set(cfSurfaceColor)) t.surfaceColor = v.surfaceColor, any = true;
          if (set(cfSurface)) t.surface = v.surface, any = true;
          if (set(cfGapTable)) t.gaps = v.gaps, any = true;
          if (set(cfHatchPitch)) t.hatchPitch = v.hatchPitch, any = true;
          // Leaves the switch with result still set, so the erased polyline is drawn again as it
          // was and no undo entry is joined.
          if (!any) break;
          // Has to be worked out before the replacement, because p is the record being replaced
          // and its old surface value is needed for the comparison.
          const bool lostSurface = set(cfSurface) && p->surface != 0 && t.surface == 0;
          s.ReplacePolylineComment(2, p, t);
          result = p;
          // Joined here and not after the switch, because the join acts on the last undo entry and
          // the split below works on the store again.
          if (replaced++ > 0) s.JoinLastUndoToGroup();
          any = false;  // joined above
          if (lostSurface && TCommentStore::HasSurfaceWindows(*p)) {
            // The pieces are appended to the list: drawn from its old end.
            TComEntityHeader* tail = s.CommentRoot()->List(ckPolyline).tail;
            s.SplitSurfaceWindows(p);
            // The loop below draws what the split appended, starting after the old tail and
            // passing over deleted entries, so the common redraw must not draw p as well.
            result = nullptr;
            for (TComEntityHeader* x = tail ? tail->next : nullptr; x; x = x->next)
              if (!x->deleted) frame.Draw(cpmCopy, ckPolyline, x);
          }
          break;
        }
        case ckLine: {
          auto* l = static_cast<ComLinDataTyp*>(e.entity);
          ComLinDataTyp t = *l;
          if (set(cfLineLayer)) t.layer = v.lineLayer, any = true;
          if (set(cfLineWidth)) t.lineWidth = Hundredths(v.lineWidth), any = true;
          if (set(cfLineColor)) t.lineColor = v.lineColor, any = true;
          if (set(cfLineShape)) {
            t.startArrow = v.lineShape.startArrow, t.endArrow = v.lineShape.endArrow;
            t.cloud = v.lineShape.cloud;
            t.lineKind = LineKindOf(v.lineShape);
            any = true;
          }
          if (set(cfPitch)) t.pitch = v.pitch, any = true;
          if (set(cfGapTable)) t.gaps = v.gaps, any = true;
          if (any) s.ReplaceLineComment(2, l, t), result = l;
          break;
        }
        case ckText: {
          auto* x = static_cast<ComTxtDatatyp*>(e.entity);
          ComTxtDatatyp t = *x;
          if (set(cfTextLayer)) t.layer = v.textLayer, any = true;
          if (set(cfTextWidth)) t.width = Micrometres(v.textWidth), any = true;
          if (set(cfTextHeight)) t.height = Micrometres(v.textHeight), any = true;
          if (set(cfTextSpace)) t.spacing = Micrometres(v.textSpace), any = true;
          if (set(cfTextColor)) t.color = v.textColor, any = true;
          if (set(cfTextAngle)) t.angle = float(v.textAngle), any = true;
          if (set(cfTextLineWidth)) t.textLineWidth = Hundredths(v.textLineWidth), any = true;
          // Name and character set belong together: either flag writes both. The comment gets a
          // new string, so others that share the old one are not affected.
          if (set(cfFontChosen) || set(cfFontEdited)) {
            t.fontName = std::make_shared<const std::string>(v.fontName);
            t.charset = v.charset;
            any = true;
          }
          if (set(cfLineSpacingRate)) t.lineSpacing = float(v.lineSpacingRate), any = true;
          if (set(cfDirection)) t.direction = v.direction, any = true;
          if (set(cfSlant)) t.slant = float(v.slant), any = true;
          if (set(cfControlPoint)) t.controlPoint = v.controlPoint, any = true;
          if (any) s.ReplaceTextComment(2, x, t), result = x;
          break;
        }
        case ckBitmap: {
          auto* b = static_cast<ComBmpDatatyp*>(e.entity);
          ComBmpDatatyp t = *b;
          if (set(cfBitmapLayer)) t.layer = v.bitmapLayer, any = true;
          // A rotation outside 1 to 4 is ignored. The box is turned in the copy together with the
          // rotation value, so that the two stay in step.
          if (set(cfBitmapRotation) && v.bitmapRotation >= 1 && v.bitmapRotation <= 4)
            TurnBitmapBox(t, v.bitmapRotation), any = true;
          if (set(cfBitmapFileName)) t.fileName = v.bitmapFileName, any = true;
          if (any) s.ReplaceBitmapComment(2, b, t), result = b;
          break;
        }
        case ckMacro: {
          auto* m = static_cast<ComMacDatatyp*>(e.entity);
          ComMacDatatyp t = *m;
          if (set(cfMacroAngle)) t.angle = float(v.macroAngle), any = true;
          if (set(cfMacroScale)) t.scale = float(v.macroScale), any = true;
          // An unchanged name does not load the file again. For a new one the reference to the old
          // contents is dropped before loading.
          if (set(cfMacroFileName) && v.macroFileName != t.fileName) {
            t.fileName = v.macroFileName;
            t.subFile = nullptr;
            if (LoadMacroFile(s, nullptr, t) != 0) {
              // The file could not be loaded: the copy goes back to the old record with its old
              // file, and a changed angle or scale is applied again. The variable any is left
              // alone, so those two changes are still stored while the name change is dropped.
              t = *m;
              t.angle = set(cfMacroAngle) ? float(v.macroAngle) : m->angle;
              t.scale = set(cfMacroScale) ? float(v.macroScale) : m->scale;
            } else {
              any = true;
            }
          }
          if (any) {
            // The extent depends on the angle, the scale and the contents, so the box is computed
            // anew before the record is stored.
            ComputeMacroBox(t);
            s.ReplaceMacroComment(2, m, t), result = m;
          }
          break;
        }
        case ckRectangle:
        case ckEllipse: {
          auto* r = static_cast<ComRecDataTyp*>(e.entity);
          ComRecDataTyp t = *r;
          if (set(cfRectLayer)) t.layer = v.rectLayer, any = true;
          if (set(cfRectWidth)) t.lineWidth = Hundredths(v.rectWidth), any = true;
          if (set(cfRectColor)) t.lineColor = v.rectColor, any = true;
          if (set(cfPaintOn)) t.paintOn = v.paintOn, any = true;
          if (set(cfPaintColor)) t.paintColor = v.paintColor, any = true;
          if (any) {
            if (e.kind == ckRectangle)
              s.ReplaceRectangleComment(2, r, t);
            else
              s.ReplaceEllipseComment(2, r, t);
          }
          // Drawn outside the test of any, since the comment was erased in either case. This call
          // takes the place of the common redraw, hence the null result; any stays set so that the
          // undo entry is still joined below.
          if (TCommentPainters* p = frame.Painter())
            p->DrawRectangleAndOverlaps(cpmCopy, e.kind == ckEllipse, *r);
          result = nullptr;
          break;
        }
        default: break;
      }
      if (any && replaced++ > 0) s.JoinLastUndoToGroup();
      if (result) frame.Draw(cpmCopy, e.kind, result);
    }
  }
  ProcessMessagesExceptMouse(program_.pumps);
}

void TComEditCommands::ComMoveClick(TKorvane2Widget& w) {
  TComMovForm dialog(program_, &main_);
  // A missing dialog runner counts as cancelled, as in ComChgClick.
  if ((RunDialog ? RunDialog(dialog) : 2) != 1) return;
  // With method 1 the offset is already in the parameters and the move runs at once.
  if (program_.commentDialogs.MoveCopyParams.PointMethod == 1) return ComMoveExec(w);
  // The move tool asks for the two points.
  main_.Tools().StartMoveByMouse();
}

namespace {

// Moves or turns the selection as one undo group: each comment in place when
// n is 0 (erased, replaced, drawn), else n copies of each. step(e, mode, i,
// result) makes copy i (0 in place) with mode 2 (replace) or 1 (copy);
// result comes in as the comment to start from, the previous copy, and
// leaves as the one made. A failed copy ends that comment's copies.
template <class TStep>
void RunOverSelection(TEditFrame& frame, TCommentStore& s, int32_t n, TStep step) {
  int made = 0;
  // Called once after each successful step. The first entry opens the group and is not joined; the
  // later ones are, across all the selected comments.
  auto joined = [&] {
    if (made++ > 0) s.JoinLastUndoToGroup();
  };
  for (TSelected& e : SelectedEntities(s)) {
    if (n == 0) {
      frame.Draw(cpmErase, e.kind, e.entity);
      TComEntityHeader* result = e.entity;
      const bool ok = step(e, 2, 0, result);
      if (ok) joined();
      // A failed step leaves the selected comment as it was, but it has been erased by now, so it
      // is drawn again.
      frame.Draw(cpmCopy, e.kind, ok ? result : e.entity);
      continue;
    }
    TComEntityHeader* from = e.entity;
    // Each copy becomes the starting point of the next. With an offset of 10 and n = 3, whole
    // comments land at 10, 20 and 30 from the selected one, which itself stays in place.
    for (int32_t i = 1; i <= n; ++i) {
      TComEntityHeader* copy = from;
      if (!step(e, 1, i, copy)) break;
      joined();
      frame.Draw(cpmCopy, e.kind, copy);
      from = copy;
    }
  }
}

}  // namespace

void TComEditCommands::ComMoveExec(TKorvane2Widget& w) {
  TCommentStore& s = *Store();
  const TMoveCopyParams& m = program_.commentDialogs.MoveCopyParams;
  const int32_t n = m.CopyCount, dx = m.X, dy = m.Y;
  // A negative count does nothing; 0 moves in place.
  if (n < 0) return;
  TEditFrame frame(w, s, main_.Tools().state);
  RunOverSelection(frame, s, n, [&](TSelected& e, int mode, int32_t i, TComEntityHeader*& result) {
    // Whole comments: each copy from the previous one.
    if (!HasSections(e)) return CopyOrReplaceComment(s, mode, e.kind, result, dx, dy);
    // Sections: each copy from the selected comment, at i times the offset.
    const int64_t k = std::max<int32_t>(i, 1), ix = k * dx, iy = k * dy;
    // The offset is multiplied in 64 bits and refused when it does not fit in 32. With dx =
    // 1000000000 the copies 1 and 2 fit, but the third would need 3000000000, so the false
    // returned here ends this comment's copies after two.
    if (ix != int32_t(ix) || iy != int32_t(iy)) return false;
    // A separate pointer, so that e.entity still names the selected comment when the next copy is
    // made.
    TComEntityHeader* entity = e.entity;
    // Mind the order of the offsets: y goes before x in this call, unlike in CopyOrReplaceComment
    // above.
    return MoveSelectedSections(s, false, mode, e.kind, e.sections, int32_t(iy), int32_t(ix), result, entity);
  });
}

void TComEditCommands::ComRotSclClick(TKorvane2Widget& w) {
  TComRotSclForm dialog(program_, &main_);
  if ((RunDialog ? RunDialog(dialog) : 2) != 1) return;
  const TMoveCopyParams& m = program_.commentDialogs.MoveCopyParams;
  // Runs at once only when both the base point and the angle were given in the dialog. Otherwise
  // the tool takes over and is told whether the base point is already known.
  if (m.PointMethod == 1 && m.AngleMethod == 1)
    return ComRotSclExec(w, m.CopyCount, m.X, m.Y, m.RotAngle, m.Scale);
  // The rotate tool asks for the points left to the mouse.
  main_.Tools().StartRotateByMouse(m.PointMethod == 1);
}

void TComEditCommands::ComRotSclExec(TKorvane2Widget& w, int32_t n, int32_t baseX, int32_t baseY,
                                     double angle, double scale) {
  TCommentStore& s = *Store();
  if (n < 0) return;
  TEditFrame frame(w, s, main_.Tools().state);
  // The two kinds of comment differ from the second copy on. With angle 30, scale 2 and n = 2, the
  // second copy of a whole comment is turned by 60 and scaled by 4 against the selected one, while
  // that of a section is turned by 60 and scaled by 2.
  RunOverSelection(frame, s, n, [&](TSelected& e, int mode, int32_t i, TComEntityHeader*& result) {
    // Whole comments: each copy turned and scaled from the previous one.
    if (!HasSections(e)) return RotateScaleComment(s, true, mode, e.kind, result, angle, scale, baseX, baseY);
    // Sections: copy i is the selected points turned by i angles, scaled once.
    TComEntityHeader* entity = e.entity;
    // In place i is 0, which would multiply the angle away, so it counts as 1.
    return RotateScaleSections(s, true, mode, e.kind, e.sections, result, entity,
                               angle * std::max<int32_t>(i, 1), scale, baseX, baseY);
  });
}

namespace {

// A comment outside the store for a preview: the record, and for a
// polyline its own copy of the points.
class TPreviewCopy {
 public:
  TPreviewCopy(uint8_t kind, const TComEntityHeader* e) : kind_(kind) {
    switch (kind) {
      case ckRectangle:
      case ckEllipse: rect_ = *static_cast<const ComRecDataTyp*>(e); break;
      case ckLine: line_ = *static_cast<const ComLinDataTyp*>(e); break;
      case ckText: text_ = *static_cast<const ComTxtDatatyp*>(e); break;
      case ckBitmap: bitmap_ = *static_cast<const ComBmpDatatyp*>(e); break;
      case ckMacro: macro_ = *static_cast<const ComMacDatatyp*>(e); break;
      case ckPolyline: {
        polyline_ = *static_cast<const ComFLinDataTyp*>(e);
        // The copied record still points at the store's points, which are read here. Links are set
        // only after all of them are in the vector, as growing it can move the elements.
        for (const ComPntDataTyp* q = polyline_.firstPoint; q; q = q->next) points_.push_back(*q);
        for (std::size_t i = 0; i < points_.size(); ++i) {
          points_[i].prev = i > 0 ? &points_[i - 1] : nullptr;
          points_[i].next = i + 1 < points_.size() ? &points_[i + 1] : nullptr;
        }
        // From here on the record refers to its own points, so transforming the preview leaves
        // those of the store alone.
        polyline_.firstPoint = points_.empty() ? nullptr : &points_.front();
        polyline_.lastPoint = points_.empty() ? nullptr : &points_.back();
        break;
      }
      default: break;
    }
    polyline_.next = polyline_.prev = nullptr;
  }
  TComEntityHeader* Entity() {
    switch (kind_) {
      case ckRectangle:
      case ckEllipse: return &rect_;
      case ckLine: return &line_;
      case ckText: return &text_;
      case ckBitmap: return &bitmap_;
      case ckMacro: return &macro_;
      case ckPolyline: return &polyline_;
      // The caller has to skip a null result, which stands for a kind that the constructor did not
      // copy.
      default: return nullptr;
    }
  }

 private:
  uint8_t kind_;
  ComRecDataTyp rect_;
  ComLinDataTyp line_;
  ComTxtDatatyp text_;
  ComBmpDatatyp bitmap_;
  ComMacDatatyp macro_;
  ComFLinDataTyp polyline_;
  // The links in polyline_ point into this vector, so it must not grow after the constructor, and
  // the object must not be copied: the copy's links would lead to the points of the first one.
  std::vector<ComPntDataTyp> points_;
};

}  // namespace

void TComEditCommands::ComPltRotSclNounArea(TKorvane2Widget& w, uint8_t penMode, int32_t baseX, int32_t baseY,
                                            double angle, double scale) {
  TCommentStore& s = *Store();
  TCommentPainters* p = w.form().CommentPainters();
  // Without a painter there is nothing to preview. Otherwise each selected comment is transformed
  // as a temporary copy and drawn with the caller's pen mode, while the store keeps its records
  // and the copy count plays no part.
  if (!p) return;
  for (const TSelected& e : SelectedEntities(s)) {
    TPreviewCopy copy(e.kind, e.entity);
    TComEntityHeader* c = copy.Entity();
    if (!c) continue;
    bool ok;
    if (HasSections(e)) {
      // Stands in for the result that ComRotSclExec receives; the preview draws c, the temporary
      // copy passed as the entity.
      TComEntityHeader* none = nullptr;
      ok = RotateScaleSections(s, false, 0, e.kind, e.sections, none, c, angle, scale, baseX, baseY);
    } else {
      ok = RotateScaleComment(s, false, 0, e.kind, c, angle, scale, baseX, baseY);
    }
    if (ok) p->DrawComment(penMode, e.kind, c);
  }
  w.update();
}

void TComEditCommands::ComToMacroClick(TKorvane2Widget& w) {
  TCommentStore& s = *Store();
  int32_t error = 0;
  std::string name;
  // Success is judged by the returned pointer; name is filled in for the message.
  const ComMacDatatyp* macro = MakeMacroFromSelection(s, 0, 0, 0, error, name);
  { TEditFrame frame(w, s, main_.Tools().state); }
  if (!macro)
    ReportError(program_.run, "Data is not found !");
  else
    ReportError(program_.run, "Macro-izing was successful. Macro Name=" + name);
}

void TComEditCommands::ComBrkMacroClick(TKorvane2Widget& w) {
  TCommentStore& s = *Store();
  int32_t count = 0;
  BreakMacro(s, count);
  { TEditFrame frame(w, s, main_.Tools().state); }
  s.SetCommentModified(true);
  if (count == 0)
    ReportError(program_.run, "There was not Macro to breakdown.");
  else
    ReportError(program_.run,
                "Macro-breakdowng was successful. Breakdown macro count=" + std::to_string(count));
}

void TComEditCommands::ComSrfWindClick(TKorvane2Widget& w) {
  TCommentStore& s = *Store();
  int32_t count = 0;
  ComFLinDataTyp* surface = nullptr;
  s.ConnectSurfaceWindows(count, surface);
  { TEditFrame frame(w, s, main_.Tools().state); }
  // The count carries three outcomes: -1 when no surface was selected, 0 when a surface was but no
  // window, else the number of windows connected. The call is left out for -1 alone, so it also
  // runs for 0.
  if (count != -1) w.DisAgnClick();
  if (count == -1)
    ReportError(program_.run, "Surface was not selected.");
  else if (count == 0)
    ReportError(program_.run, "Surface of window was not selected.");
  else
    ReportError(program_.run, "Window was connected with surface.\r\nThe number of connection windows = " +
                                  std::to_string(count));
}

}  // namespace kv
