// The point-input aids of the drawing windows' popup menu: the polyline's
// arc sub-modes, the same-point request, the enabling of "Com:Next Same
// Point(&N)", grid input ("Com:Insert-Grid ON(&G)") and the popup's
// "Select comment(&E)". The keyed coordinates
// are in ui/comments/tool_key_in.cpp, the next coincident point in
// ui/comments/tool_next_point.cpp.
#include <QAction>
#include <QMenu>

#include "ui/comments/drawing_tools.h"
#include "ui/program_state.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"

namespace kv {

void TDrawingTools::InsertArcClick(uint8_t subMode) {
  if (program_.Input.ToolMode == tmPLine) state.PolylineSubMode = subMode;
}

void TDrawingTools::SameXYInClick() {
  TInputState& in = program_.Input;
  if (in.SamePointSnap == 0) in.SamePointSnap = 1;
}

void TDrawingTools::InsertGridClick() {
  uint8_t& on = program_.settings.InsertGridMode;
  on = on ? 0 : 1;
  for (QAction* a : main_.findChildren<QAction*>(QStringLiteral("pInsGrd"))) a->setChecked(on != 0);
}

void TDrawingTools::EnableNextSamePoint(bool on) {
  nextSameEnabled_ = on;
  for (QAction* a : main_.findChildren<QAction*>(QStringLiteral("pComNext"))) a->setEnabled(on);
}

void TDrawingTools::SelectCommentClick() {
  // The button keeps menu item, button and tool in step.
  if (QAction* b = main_.findChild<QAction*>(QStringLiteral("ButtonSelect97"))) {
    b->trigger();
    return;
  }
  ReportError("Select comment is not available in this build.");
}

void TDrawingTools::PressSelectComment() {
  const QAction* b = main_.findChild<QAction*>(QStringLiteral("ButtonSelect97"));
  if (!b || !b->isChecked()) SelectCommentClick();
}

void TDrawingTools::AddPopupItems(QMenu* popup, TKorvane2Widget& w) {
  popup->addSeparator();
  auto add = [&](const char* name, const char* caption, bool enabled, auto run) {
    QAction* a = popup->addAction(QObject::tr(caption));
    a->setObjectName(QString::fromLatin1(name));
    a->setProperty("helpContext", 5707);
    a->setEnabled(enabled);
    QObject::connect(a, &QAction::triggered, popup, run);
    return a;
  };
  add("pComInsLinArc", "Com:Insert Arc(&A)", insertArcEnabled_, [this] { InsertArcClick(psArc); });
  add("pComInsTanArc", "Com:Insert Arc Tangent(&J)", insertArcEnabled_,
      [this] { InsertArcClick(psTangent); });
  QAction* grid = add("pInsGrd", "Com:Insert-Grid ON(&G)", true, [this] { InsertGridClick(); });
  grid->setCheckable(true);
  grid->setChecked(program_.settings.InsertGridMode != 0);
  add("pComXYKeyIn", "Com:Insert Coordinates at Key(&X)", keyInEnabled_, [this, &w] { XYKeyInClick(w); });
  add("pComSameXYIn", "Com:Insert Same Point(&S)", keyInEnabled_, [this] { SameXYInClick(); });
  add("pComNext", "Com:Next Same Point(&N)", nextSameEnabled_, [this, &w] { NextSamePointClick(w); });
}

}  // namespace kv
