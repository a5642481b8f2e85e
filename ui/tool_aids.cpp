// The point-input aids of the drawing windows' popup menu: the polyline's
// arc sub-modes, the same-point request, the enabling of "Com:Next Same
// Point(&N)", grid input ("Com:Insert-Grid ON(&G)") and the popup's
// "Select comment(&E)". The keyed coordinates
// are in ui/tool_key_in.cpp, the next coincident point in
// ui/tool_next_point.cpp.
#include <QAction>
#include <QMenu>

#include "ui/drawing_tools.h"
#include "ui/drawing_widget.h"
#include "ui/main_window.h"
#include "ui/program_state.h"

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

void TDrawingTools::AddPopupItems(QMenu* popup, TKorvane2Widget& w) {
  struct TItem {
    const char* name;
    const char* caption;
  };
  static const TItem kItems[] = {
      {"pComInsLinArc", "Com:Insert Arc(&A)"},       {"pComInsTanArc", "Com:Insert Arc Tangent(&J)"},
      {"pInsGrd", "Com:Insert-Grid ON(&G)"},         {"pComXYKeyIn", "Com:Insert Coordinates at Key(&X)"},
      {"pComSameXYIn", "Com:Insert Same Point(&S)"}, {"pComNext", "Com:Next Same Point(&N)"},
  };
  popup->addSeparator();
  for (const TItem& it : kItems) {
    QAction* a = popup->addAction(QObject::tr(it.caption));
    a->setObjectName(QString::fromLatin1(it.name));
    a->setProperty("helpContext", 5707);
    const QString name = a->objectName();
    if (name == "pComInsLinArc") {
      a->setEnabled(insertArcEnabled_);
      QObject::connect(a, &QAction::triggered, popup, [this] { InsertArcClick(psArc); });
    } else if (name == "pComInsTanArc") {
      a->setEnabled(insertArcEnabled_);
      QObject::connect(a, &QAction::triggered, popup, [this] { InsertArcClick(psTangent); });
    } else if (name == "pInsGrd") {
      a->setCheckable(true);
      a->setChecked(program_.settings.InsertGridMode != 0);
      QObject::connect(a, &QAction::triggered, popup, [this] { InsertGridClick(); });
    } else if (name == "pComXYKeyIn") {
      a->setEnabled(keyInEnabled_);
      QObject::connect(a, &QAction::triggered, popup, [this, &w] { XYKeyInClick(w); });
    } else if (name == "pComSameXYIn") {
      a->setEnabled(keyInEnabled_);
      QObject::connect(a, &QAction::triggered, popup, [this] { SameXYInClick(); });
    } else {
      a->setEnabled(nextSameEnabled_);
      QObject::connect(a, &QAction::triggered, popup, [this, &w] { NextSamePointClick(w); });
    }
  }
}

}  // namespace kv
