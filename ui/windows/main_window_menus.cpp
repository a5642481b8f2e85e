// The main window's menus, toolbars and status bar, built in the order the
// menu bar shows them.
#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>

#include "render/drawing_window.h"
#include "render/raster_export.h"
#include "ui/comments/comment_commands.h"
#include "ui/comments/comment_edit_commands.h"
#include "ui/comments/comment_file_commands.h"
#include "ui/comments/comment_tool_buttons.h"
#include "ui/comments/drawing_tools.h"
#include "ui/export_commands.h"
#include "ui/measuring_tools.h"
#include "ui/settings_menu.h"
#include "ui/windows/double_click_filter.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"
#include "ui/windows/window_commands.h"

namespace kv {

namespace {

// The twelve toolbars: object name and title, in the order of the settings
// file's shown flags (TKorvaneMForm::TToolbar).
struct TToolbarName {
  const char* name;
  const char* title;
  Qt::ToolBarArea area;
};
constexpr TToolbarName kToolbars[12] = {
    {"ToolbarFile", "File Tool", Qt::LeftToolBarArea},
    {"ToolbarSetPen", "Set Pen Tool", Qt::LeftToolBarArea},
    {"ToolbarCopy", "Edit Drawing File Tool", Qt::LeftToolBarArea},
    {"ToolbarDisRot", "Rotate Display Tool", Qt::LeftToolBarArea},
    {"ToolbarReq", "Request Tool", Qt::LeftToolBarArea},
    {"ToolbarOutput", "Output Tool", Qt::LeftToolBarArea},
    {"ToolbarComEdit", "Comment Edit Tool", Qt::TopToolBarArea},
    {"ToolbarComment", "Comment Tool", Qt::TopToolBarArea},
    {"ToolbarDisp1", "Basic Display Tool", Qt::TopToolBarArea},
    {"ToolbarDispShift", "Shift Display Tool", Qt::TopToolBarArea},
    {"ToolbarThumbnail", "Thumbnail Display Tool", Qt::TopToolBarArea},
    {"ToolbarZoomWinN", "Zoom Window 1..5 Tool", Qt::TopToolBarArea},
};

// A command of the drawing window in the Display menu.
struct TDisplayCommand {
  const char* caption;
  const char* hint;  // nullptr: none
  void (TKorvane2Widget::*handler)();
};
constexpr TDisplayCommand kViewCommands[] = {
    {"DisplayAll(&A)", "Display all", &TKorvane2Widget::DisAllClick},
    {"ZoomWindow(&Z)", "Zoom display", &TKorvane2Widget::ZomWinClick},
    {"ZoomUp(&U)", "Zoom up", &TKorvane2Widget::ZomUpClick},
    {"ZoomDown(&D)", "Zoom down", &TKorvane2Widget::ZomDwnClick},
    {"DisplayAgain(&R)", "Display again", &TKorvane2Widget::DisAgnClick},
};
// The first four are on the shift toolbar too.
constexpr TDisplayCommand kShiftCommands[] = {
    {"ShiftRight(&R)", "Display shift right", &TKorvane2Widget::SftRgtClick},
    {"ShiftLeft(&L)", "Display shift left", &TKorvane2Widget::SftLftClick},
    {"ShiftUpper(&P)", "Display shift upper", &TKorvane2Widget::SftUpClick},
    {"ShiftDown(&N)", "Display shift down", &TKorvane2Widget::SftDwnClick},
    {"ShiftRightUpper(&B)", nullptr, &TKorvane2Widget::SftRgtUpClick},
    {"ShiftRightDown(&C)", nullptr, &TKorvane2Widget::SftRgtDwnClick},
    {"ShiftLeftUpper(&E)", nullptr, &TKorvane2Widget::SftLftUpClick},
    {"ShiftLeftDown(&F)", nullptr, &TKorvane2Widget::SftLgtDwnClick},
};

// The copies of the view to the clipboard as a metafile: 1,200 or 30,000
// units square, the pens' colours at the thinnest width or the pens'
// widths in black.
struct TCopyItem {
  const char* name;
  const char* caption;
  int help;
  bool monochrome;
  int32_t halfSize;
};
constexpr TCopyItem kCopies[4] = {
    {"CpyClr", "ColorCopy(1,200pX1,200p)(&P)", 5215, false, 600},
    {"CpyWdt", "MonochromeCopy(1,200pX1,200p)(&Q)", 5216, true, 600},
    {"CpyClr2", "ColorCopy(30,000pX30,000p)(&X)", 5217, false, 15000},
    {"CpyWdt2", "MonochromeCopy(30,000pX30,000P)(&Y)", 5218, true, 15000},
};

}  // namespace

// What the steps hand on: the menus and the actions that the toolbars and
// the window commands show again.
struct TKorvaneMForm::TMenuParts {
  QMenu *file = nullptr, *edit = nullptr, *dis = nullptr, *set = nullptr;
  QAction *open = nullptr, *exit = nullptr, *grid = nullptr;
  std::array<QAction*, std::size(kViewCommands)> view{};
  std::array<QAction*, 4> shifts{};
};

QAction* TKorvaneMForm::MenuAction(const QString& text, const QString& hint, std::function<void()> slot,
                                   TCommandPrep prep) {
  QAction* a = new QAction(text, this);
  a->setStatusTip(hint);
  a->setToolTip(hint);
  // The preparation is the action's own: its toolbar button, menu item and
  // key all run it.
  connect(a, &QAction::triggered, this, [this, prep, slot = std::move(slot)] {
    PrepareCommand(prep);
    slot();
  });
  return a;
}

QAction* TKorvaneMForm::ChildAction(const QString& text, const QString& hint, void (TKorvane2Widget::*h)(),
                                    TCommandPrep prep) {
  QAction* a = MenuAction(
      text, hint, [this, h] { ForActive(h); }, prep);
  childActions_.push_back(a);
  return a;
}

void TKorvaneMForm::BuildMenusAndToolbars() {
  TMenuParts m;
  BuildToolbars();
  BuildFileMenu(m);
  BuildDisplayMenu(m);
  BuildOutputMenu();
  measuring_ = new TMeasuringTools(*this, program_);
  tools_ = std::make_unique<TDrawingTools>(*this, program_);
  AddRequestMenu(*measuring_, menuBar()->addMenu(tr("Request(&R)")), toolbars_[tbReq]);
  BuildSetMenu(m);
  BuildCommentMenu(m);
  BuildWindowMenu();
  FillToolbars(m);
  // Thumbnails, units, toolbar switches, the pen-table button, drops and
  // the file commands with dialogs of their own.
  new TWindowCommands(*this, m.file, m.exit, m.dis, m.set, toolbars_);
  SetToolbarFaces();
  OrderFileMenu(m.file, m.open, m.exit);
  FinishToolOnMenuOpen();
  BuildStatusBar();
  UpdateViewChecks();
}

// Opening one of these menus (by mouse or by its Alt key) finishes what the
// comment tool is drawing, as Enter does, so that what a command of the
// menu reads, writes or asks about is what the user sees. The Select tool
// draws nothing and stays: its selection is what the menus' comment
// commands act on.
void TKorvaneMForm::FinishToolOnMenuOpen() {
  static const char* const kFinishing[] = {"File(&F)",   "Edit(&E)",           "Request(&R)",
                                           "Output(&O)", "ZoomWindow1..5(&N)", "DisplayRotateAngle(&K)...",
                                           "Page(&P)",   "Toolbar(&T)",        "Set(&S)",
                                           "Comment(&C)"};
  for (QMenu* menu : findChildren<QMenu*>()) {
    const QString title = menu->title();
    if (std::none_of(std::begin(kFinishing), std::end(kFinishing),
                     [&title](const char* t) { return title == QLatin1String(t); }))
      continue;
    connect(menu, &QMenu::aboutToShow, this, [this] { PrepareCommand(TCommandPrep::Finish); });
  }
}

void TKorvaneMForm::PrepareCommand(TCommandPrep prep) {
  if (!tools_) return;
  switch (prep) {
    case TCommandPrep::None: break;
    case TCommandPrep::Finish:
      if (program_.Input.ToolMode != tmSelect) tools_->FinishTool();
      break;
    case TCommandPrep::Suspend: tools_->SuspendToolForView(); break;
  }
}

void TKorvaneMForm::BuildToolbars() {
  for (int i = 0; i < 12; ++i) {
    QToolBar* t = new QToolBar(tr(kToolbars[i].title), this);
    t->setObjectName(kToolbars[i].name);
    toolbars_[i] = t;
  }
  // Every button in reach at the installed size (800 x 600): two columns
  // on the left, three rows on top, the comment tools in the second (a
  // saved layout overrides it).
  struct TLine {
    Qt::ToolBarArea area;
    bool breakBefore;
    std::array<int, 3> bars;  // -1: none
  };
  static constexpr TLine kLines[] = {
      {Qt::LeftToolBarArea, false, {tbFile, tbSetPen, tbCopy}},
      {Qt::LeftToolBarArea, false, {tbDisRot, -1, -1}},
      {Qt::LeftToolBarArea, true, {tbReq, tbOutput, -1}},
      {Qt::TopToolBarArea, false, {tbComEdit, tbDisp1, tbDispShift}},
      {Qt::TopToolBarArea, true, {tbComment, -1, -1}},
      {Qt::TopToolBarArea, true, {tbThumbnail, tbZoomWinN, -1}},
  };
  for (const TLine& line : kLines) {
    if (line.breakBefore) addToolBarBreak(line.area);
    for (int i : line.bars)
      if (i >= 0) addToolBar(line.area, toolbars_[std::size_t(i)]);
  }
}

// The File menu in its order: Open, Start New Korvane and Open; Convert
// from PDF; the recent files; the comment files; the extension relation;
// Exit. An item the list does not name stays, before Exit.
void TKorvaneMForm::OrderFileMenu(QMenu* file, QAction* open, QAction* exit) {
  QList<QAction*> items = file->actions();
  const auto take = [&items](const QString& text) -> QAction* {
    for (qsizetype i = 0; i < items.size(); ++i) {
      if (items[i]->text() == text) return items.takeAt(i);
    }
    return nullptr;
  };
  const auto takeAction = [&items](QAction* a) {
    items.removeOne(a);
    return a;
  };
  // nullptr stands for a separator; an item not made is left out.
  QList<QAction*> order;
  const auto add = [&order](QAction* a) {
    if (a) order.push_back(a);
  };
  const auto separator = [&order] {
    if (!order.isEmpty() && order.back()) order.push_back(nullptr);
  };
  add(takeAction(open));
  add(take(tr("Start New Korvane and Open(&N)...")));
  separator();
  add(take(tr("Convert from PDF(&P)...")));
  separator();
  for (QAction* r : recentActions_) add(takeAction(r));
  separator();
  for (const char* text :
       {"Create new comment(&E)...", "Save comment(&S)", "Save comment as new name(&A)..."})
    add(take(tr(text)));
  separator();
  add(take(tr("Relation registration and release of extension(&K)...")));
  takeAction(exit);
  for (QAction* a : items) {
    if (!a->isSeparator()) add(a);
  }
  separator();
  add(exit);
  for (QAction* a : file->actions()) file->removeAction(a);
  for (QAction* a : order) {
    if (!a)
      file->addSeparator();
    else
      file->addAction(a);
  }
}

// The faces of the toolbar buttons: short captions, so that every button
// is in reach at the installed window size; the full hint is the button's
// tooltip and status text. The rotation angles, the page control, the
// pen-table button and the zoom-window numbers keep their own, and the
// comment tools their pictures.
void TKorvaneMForm::SetToolbarFaces() {
  struct TFaces {
    int bar;
    std::array<const char*, 9> faces;  // nullptr: the button's own
  };
  static constexpr TFaces kFaces[] = {
      {tbFile, {"Open", nullptr, nullptr, "Exit"}},
      {tbSetPen, {"Pen"}},
      {tbCopy, {"Color", "Mono"}},
      {tbDisRot, {nullptr, nullptr, nullptr, nullptr, "Mir", "Grid"}},
      {tbReq, {"Pts", "Lns", "Conn"}},
      {tbOutput, {"Plot", "PDF", "TIFF", "DXF", "JPEG", "BMP", "IGES", "EMF", "PS"}},
      {tbComEdit, {"Undo", "Redo", "Del", "Prop", "Cut", "Copy", "Paste"}},
      {tbDisp1, {"Back", "Fwd", "All", "Win", "Z+", "Z-", "Agn"}},
      {tbDispShift, {"\u2192", "\u2190", "\u2191", "\u2193"}},
      {tbThumbnail, {"Pg", "Th", "Th+P"}},
  };
  for (const auto& [bar, faces] : kFaces) {
    const QList<QAction*> actions = toolbars_[bar]->actions();
    qsizetype i = 0;
    for (const char* face : faces) {
      if (i >= actions.size()) break;
      QAction* a = actions[i++];
      if (!face) continue;
      // The hint stays what the button says when pointed at.
      if (a->toolTip().isEmpty() || a->toolTip() == a->iconText()) a->setToolTip(a->text().remove('&'));
      a->setIconText(QString::fromUtf8(face));
    }
  }
}

void TKorvaneMForm::BuildFileMenu(TMenuParts& m) {
  m.file = menuBar()->addMenu(tr("File(&F)"));
  m.open = MenuAction(tr("Open(&O)..."), tr("Open old file"), [this] { FileOpenItemClick(); });
  m.file->addAction(m.open);
  m.file->addSeparator();
  for (int i = 0; i < 5; ++i) {
    recentActions_[i] = MenuAction(QString(), QString(), [this, i] { FileOpenNItemClick(i + 1); });
    m.file->addAction(recentActions_[i]);
  }
  m.file->addSeparator();
  // Saving ends the comment tool first: a polyline being entered is kept.
  AddCommentFileCommands(program_, m.file, this, [this] { tools_->SetTool(tmNone); });
  m.file->addSeparator();
  // The Edit menu stands beside File; its items come with the comment
  // commands and the copies.
  m.edit = menuBar()->addMenu(tr("Edit(&E)"));
  m.exit = MenuAction(tr("Exit(&X)"), tr("Exit Korvane"), [this] { close(); });
  m.file->addAction(m.exit);
}

void TKorvaneMForm::BuildDisplayMenu(TMenuParts& m) {
  QMenu* dis = m.dis = menuBar()->addMenu(tr("Display(&D)"));
  // The view commands keep the running tool's input where the drawing
  // window changes its view (`ApplyView`, `DisAgnClick`, `StepHistory`),
  // whichever way they start; the others finish it first.
  const TCommandPrep finish = TCommandPrep::Finish;
  undoDisplayAction_ =
      ChildAction(tr("Undo display(&B)"), tr("Undo display"), &TKorvane2Widget::DisplayUndoClick);
  redoDisplayAction_ =
      ChildAction(tr("Redo display(&F)"), tr("Redo display"), &TKorvane2Widget::DisplayRedoClick);
  dis->addAction(undoDisplayAction_);
  dis->addAction(redoDisplayAction_);
  dis->addSeparator();
  for (size_t i = 0; i < std::size(kViewCommands); ++i) {
    const TDisplayCommand& c = kViewCommands[i];
    m.view[i] = ChildAction(tr(c.caption), tr(c.hint), c.handler);
    dis->addAction(m.view[i]);
  }
  QAction* zoomArea = ChildAction(tr("DisplayZoomCopyArea(&W)"), tr("Display zoom and copy area"),
                                  &TKorvane2Widget::DisZoomAreaClick, finish);
  zoomArea->setObjectName(QStringLiteral("DisZoomArea"));
  zoomArea->setProperty("helpContext", 5306);
  dis->addAction(zoomArea);
  QMenu* shift = dis->addMenu(tr("DisplayShift(&S)"));
  for (size_t i = 0; i < std::size(kShiftCommands); ++i) {
    const TDisplayCommand& c = kShiftCommands[i];
    QAction* a = ChildAction(tr(c.caption), c.hint ? tr(c.hint) : QString(), c.handler);
    if (i < m.shifts.size()) m.shifts[i] = a;
    shift->addAction(a);
  }
  QMenu* zoomN = dis->addMenu(tr("ZoomWindow1..5(&N)"));
  for (int i = 0; i < 5; ++i) {
    zoomWinActions_[i] = MenuAction(
        tr("ZoomWindow%1(&%1)").arg(i + 1), tr("Zoom display on the window %1").arg(i + 1),
        [this, i] {
          TKorvane2Widget* w = DrawingWindow(i + 1);
          if (!w) return;
          if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) mdi_->setActiveSubWindow(sub);
          if (program_.ZoomIconZooms) {
            program_.ZoomAreaFromOtherWindow = true;
            w->ZomWinClick();
          } else {
            w->setFocus();
          }
        },
        finish);
    zoomN->addAction(zoomWinActions_[i]);
  }
  dragModeAction_ = MenuAction(tr("DragMode(&C)"), QString(), [this] {
    // Drag mode changes what a left drag does: what is being drawn is
    // finished first, as Enter finishes it.
    PrepareCommand(TCommandPrep::Finish);
    program_.DragModeOn = !program_.DragModeOn;
    UpdateViewChecks();
    UpdateStatusText();
  });
  dragModeAction_->setCheckable(true);
  dis->addAction(dragModeAction_);
  QMenu* rot = dis->addMenu(tr("DisplayRotateAngle(&K)..."));
  const char* rotCaptions[4] = {"   0 degree(&0)", " 90 degree(&1)", "180 degree(&2)", "270 degree(&3)"};
  const char* rotButtons[4] = {"0", "90", "180", "270"};
  QActionGroup* rotGroup = new QActionGroup(this);
  for (int i = 0; i < 4; ++i) {
    // The rotation turns the comments: what is being drawn is finished
    // first. A rotation already in force is not applied again.
    rotationActions_[i] = MenuAction(
        tr(rotCaptions[i]), tr(rotButtons[i]),
        [this, i] {
          TKorvane2Widget* w = ActiveDrawing();
          if (w && program_.settings.RequestedRotation != i + 1) w->DisRotClick(i + 1);
          UpdateViewChecks();
        },
        finish);
    rotationActions_[i]->setCheckable(true);
    rotationActions_[i]->setIconText(rotButtons[i]);
    rotGroup->addAction(rotationActions_[i]);
    childActions_.push_back(rotationActions_[i]);
    rot->addAction(rotationActions_[i]);
  }
  mirrorAction_ =
      ChildAction(tr("DisplayMirror(&M)"), tr("Mirror display"), &TKorvane2Widget::DisMirrClick, finish);
  mirrorAction_->setCheckable(true);
  dis->addAction(mirrorAction_);
  m.grid = ChildAction(tr("DisplayGrid(&G)"), tr("Grid display"), &TKorvane2Widget::DisGrdClick, finish);
  dis->addAction(m.grid);
  QMenu* page = pageMenu_ = dis->addMenu(tr("Page(&P)"));
  auto pageAction = [&](const QString& text, std::function<int()> target) {
    QAction* a = MenuAction(
        text, QString(), [this, target] { SelectPageOf(target()); }, finish);
    page->addAction(a);
  };
  pageAction(tr("ForwardPage(&F)"), [this] { return std::max(1, program_.drawing->dl.CurrentPage - 1); });
  pageAction(tr("NextPage(&N)"), [this] {
    return std::min(program_.drawing->dl.PageCount, program_.drawing->dl.CurrentPage + 1);
  });
  pageAction(tr("BeginPage(&B)"), [] { return 1; });
  pageAction(tr("EndPage(&E)"), [this] { return program_.drawing->dl.PageCount; });
}

void TKorvaneMForm::BuildOutputMenu() {
  QMenu* output = menuBar()->addMenu(tr("Output(&O)"));
  QAction* plotOut = MenuAction(
      tr("Printer,Plotter(&P)..."), tr("Output to printer or plotter"), [this] { PlotOutClick(); },
      TCommandPrep::Finish);
  childActions_.push_back(plotOut);
  output->addAction(plotOut);
  plotOut->setObjectName("PlotBtn97");
  toolbars_[tbOutput]->addAction(plotOut);
  for (QAction* a : AddExportCommands(*this, output, toolbars_[tbOutput])) childActions_.push_back(a);
}

void TKorvaneMForm::BuildSetMenu(TMenuParts& m) {
  QMenu* set = m.set = menuBar()->addMenu(tr("Set(&S)"));
  AddSettingsMenuItems(*this, program_, set, toolbars_[tbSetPen]);
  scrollBarAction_ = MenuAction(tr("Use ScrollBar(&S)"), QString(), [this] {
    program_.settings.ScrollBarsShown = program_.settings.ScrollBarsShown ? 0 : 1;
    UpdateViewChecks();
    ForActive(&TKorvane2Widget::DisAgnClick);
  });
  scrollBarAction_->setCheckable(true);
  zoomIconAction_ = MenuAction(tr("Zooming ON/OFF of ZoomIcon(&Z)"), QString(), [this] {
    program_.ZoomIconZooms = !program_.ZoomIconZooms;
    UpdateViewChecks();
  });
  zoomIconAction_->setCheckable(true);
  set->addAction(scrollBarAction_);
  set->addAction(zoomIconAction_);
  AddCommentFileCommands(*this, program_, m.file, set);
}

// The Comment menu with the comment edit commands (in Edit too), the
// copies of the view in Edit, and the comment tools.
void TKorvaneMForm::BuildCommentMenu(TMenuParts& m) {
  QMenu* comment = menuBar()->addMenu(tr("Comment(&C)"));
  new TComEditCommands(*this, program_, m.edit, comment, toolbars_[tbComEdit]);
  QAction* copies[4] = {};
  for (int i = 0; i < 4; ++i) {
    const TCopyItem& c = kCopies[i];
    // The running tool is finished first.
    copies[i] = MenuAction(tr(c.caption), tr("Copy to ClipBoard"), [this, c] {
      TKorvane2Widget* w = ActiveDrawing();
      if (!w) return;
      tools_->FinishTool();
      CopyViewToClipboard(w->form(), c.monochrome, c.halfSize, w->form().clientWidth(),
                          w->form().clientHeight());
    });
    copies[i]->setObjectName(c.name);
    copies[i]->setProperty("helpContext", c.help);
    childActions_.push_back(copies[i]);
    if (i % 2 == 0) m.edit->addSeparator();
    m.edit->addAction(copies[i]);
  }
  m.edit->addSeparator();
  QToolBar* tc = toolbars_[tbCopy];
  for (int i = 0; i < 2; ++i) {
    QAction* b = MenuAction(tr(i == 0 ? "ColorCopy" : "MonochromeCopy"),
                            tr(i == 0 ? "Copy to clipboard at minimum line & color pen"
                                      : "Copy to clipboard at different line width & black pen"),
                            [copy = copies[i]] { copy->trigger(); });
    b->setObjectName(i == 0 ? "CopyClrBtn97" : "CopyWdtBtn97");
    b->setProperty("helpContext", 5215 + i);
    tc->addAction(b);
  }
  new TComToolButtons(*this, program_, comment, toolbars_[tbComment]);
}

void TKorvaneMForm::BuildWindowMenu() {
  QMenu* win = windowMenu_ = menuBar()->addMenu(tr("Window(&W)"));
  // The open drawing windows follow the five commands, the active one
  // checked; choosing one activates it.
  connect(win, &QMenu::aboutToShow, this, [this] { FillWindowList(); });
  win->addAction(MenuAction(tr("CreateNewWindow(&N)"), QString(), [this] {
    if (TKorvane2Widget* w = NewDrawingWindow()) w->DisAllClick();
  }));
  QAction* cascade = MenuAction(tr("CascadeWindow(&C)"), QString(), [this] { ArrangeWindows(false); });
  QAction* tile = MenuAction(tr("TiledWindow(&T)"), QString(), [this] { ArrangeWindows(true); });
  QAction* arrange = MenuAction(tr("ArrangeIcon(&A)"), QString(), [this] { ArrangeIcons(); });
  QAction* minimize = MenuAction(tr("MinimizeWindow(&M)"), QString(), [this] {
    for (QMdiSubWindow* w : mdi_->subWindowList()) w->showMinimized();
  });
  for (QAction* a : {cascade, tile, arrange, minimize}) {
    childActions_.push_back(a);
    win->addAction(a);
  }
  FillWindowList();
}

namespace {

// The smallest drawing window that still shows its drawing and its title
// bar's buttons.
constexpr int kLeastWindowWidth = 200, kLeastWindowHeight = 150;

}  // namespace

QSize TKorvaneMForm::ArrangementArea(bool withVerticalBar) const {
  // The area's whole inside, scroll bars or not, so that an arrangement
  // does not depend on the bars the one before left showing.
  QSize area = mdi_->contentsRect().size();
  if (withVerticalBar) area.rwidth() -= style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  return {std::max(area.width(), 1), std::max(area.height(), 1)};
}

int TKorvaneMForm::IconRowsTop() const {
  // The rows ArrangeIcons lays, from the area's bottom up.
  const QSize area = ArrangementArea(false);
  int top = area.height();
  for (QMdiSubWindow* w : mdi_->subWindowList())
    if (w->isMinimized()) top = std::min(top, w->y());
  return top;
}

QRect TKorvaneMForm::FreeCascadePlace(int count, const QMdiSubWindow* placed) const {
  // The first place of a cascade of count windows that no window stands
  // at (a window closed from the middle left it free).
  const int step = std::max(16, style()->pixelMetric(QStyle::PM_TitleBarHeight));
  for (int k = 0;; ++k) {
    const QRect place = CascadePlace(k, count);
    bool taken = false;
    for (QMdiSubWindow* w : mdi_->subWindowList())
      taken = taken || (w != placed && !w->isMinimized() && !w->isMaximized() && w->isVisible() &&
                        std::abs(w->x() - place.x()) < step && std::abs(w->y() - place.y()) < step);
    if (!taken || k > 4 * kMaxDrawingWindows) return place;
  }
}

QRect TKorvaneMForm::CascadePlace(int k, int count) const {
  // Two thirds of the area, smaller where more windows must fit, each one
  // title bar lower and to the right of the one before. Where the area is
  // too small for all of them, the next round starts at the top again to
  // the right of the last one's title bar start, so that no title bar lies
  // on another (the area scrolls to the rest).
  QSize area = ArrangementArea(false);
  const int icons = IconRowsTop();
  if (icons >= kLeastWindowHeight) area.setHeight(icons);
  const int step = std::max(16, style()->pixelMetric(QStyle::PM_TitleBarHeight));
  const int n = std::max(count, k + 1);
  const QSize size(
      std::max(kLeastWindowWidth, std::min(area.width() * 2 / 3, area.width() - (n - 1) * step)),
      std::max(kLeastWindowHeight, std::min(area.height() * 2 / 3, area.height() - (n - 1) * step)));
  const int fits =
      std::max(1, std::min((area.width() - size.width()) / step, (area.height() - size.height()) / step) + 1);
  const int at = (k % fits) * step;
  return QRect(QPoint(at + (k / fits) * fits * step, at), size);
}

void TKorvaneMForm::ArrangeWindows(bool tile) {
  for (QMdiSubWindow* w : mdi_->subWindowList(QMdiArea::CreationOrder))
    if (w->isMinimized() || w->isMaximized()) w->showNormal();
  arrangement_ = tile ? TArrangement::Tile : TArrangement::Cascade;
  LayOutWindows();
  if (QMdiSubWindow* active = mdi_->activeSubWindow()) active->raise();
}

void TKorvaneMForm::LayOutWindows() {
  // Set while the windows move: their moves are no user's, and the scroll
  // bars they bring do not start the resize rule.
  const QScopedValueRollback arranging(arranging_, true);
  ArrangeIcons();
  QList<QMdiSubWindow*> windows;
  for (QMdiSubWindow* w : mdi_->subWindowList(QMdiArea::CreationOrder))
    if (!w->isMinimized() && !w->isMaximized()) windows.push_back(w);
  const int n = int(windows.size());
  if (arrangement_ == TArrangement::Tile && n > 0) {
    // Columns and rows as near square as the count allows, filling the
    // area above the icons; fewer columns (more rows) where a cell would be
    // narrower than a usable window, and rows no lower than one (the area
    // then scrolls, and the cells leave room for its bar).
    QSize area = ArrangementArea(false);
    const int icons = IconRowsTop();
    if (icons >= kLeastWindowHeight) area.setHeight(icons);
    int columns = int(std::ceil(std::sqrt(double(n))));
    while (columns > 1 && area.width() / columns < kLeastWindowWidth) --columns;
    const int rows = (n + columns - 1) / columns;
    if (rows * kLeastWindowHeight > area.height()) area.setWidth(ArrangementArea(true).width());
    while (columns > 1 && area.width() / columns < kLeastWindowWidth) --columns;
    const int height = std::max(area.height(), rows * kLeastWindowHeight);
    for (int i = 0; i < n; ++i) {
      const int c = i % columns, r = i / columns;
      const int x0 = area.width() * c / columns, x1 = area.width() * (c + 1) / columns;
      const int y0 = height * r / rows, y1 = height * (r + 1) / rows;
      windows[i]->setGeometry(x0, y0, std::max(x1 - x0, kLeastWindowWidth), y1 - y0);
    }
  } else if (arrangement_ == TArrangement::Cascade) {
    for (int i = 0; i < n; ++i) {
      windows[i]->setGeometry(CascadePlace(i, n));
      windows[i]->raise();
    }
  }
  // The area and every window drawn again at their new places and sizes.
  mdi_->viewport()->update();
  for (QMdiSubWindow* w : windows) {
    w->update();
    if (w->widget()) w->widget()->update();
  }
}

void TKorvaneMForm::ArrangeIcons() {
  const QScopedValueRollback arranging(arranging_, true);
  const QSize area = ArrangementArea(false);
  int x = 0, bottom = area.height(), rowHeight = 0;
  for (QMdiSubWindow* w : mdi_->subWindowList(QMdiArea::CreationOrder)) {
    if (!w->isMinimized()) continue;
    const QSize s = w->size();
    if (x > 0 && x + s.width() > area.width()) {
      // The row is full: the next one stands on it.
      bottom -= rowHeight;
      x = rowHeight = 0;
    }
    w->move(x, std::max(0, bottom - s.height()));
    x += s.width();
    rowHeight = std::max(rowHeight, s.height());
  }
  mdi_->viewport()->update();
}

void TKorvaneMForm::KeepWindowsInside() {
  const QSize area = mdi_->viewport()->size();
  if (area.width() <= 0 || area.height() <= 0) return;
  // Windows the last Cascade or Tile placed are laid out again for the
  // new size; windows the user placed keep their places (the area scrolls
  // to them), and the icons go back to the area's bottom.
  if (arrangement_ != TArrangement::None) {
    LayOutWindows();
  } else {
    ArrangeIcons();
  }
}

void TKorvaneMForm::BringIntoView(QMdiSubWindow* w) {
  // A picked window stands above the icon rows, no lower than the room
  // there (not below a usable floor), and its title bar's start comes into
  // the area's view; a window whose title bar shows already keeps its
  // place across, so that it does not land on another's.
  if (!w || w->isMinimized() || w->isMaximized()) return;
  const QSize view = mdi_->viewport()->size();
  const int icons = std::min(IconRowsTop(), view.height());
  const int room = icons >= kLeastWindowHeight ? icons : view.height();
  const int titleStart = std::min(w->width(), 64);
  QRect g = w->geometry();
  g.setHeight(std::min(g.height(), std::max(room, kLeastWindowHeight)));
  if (g.left() < 0 || g.left() + titleStart > view.width())
    g.moveLeft(std::clamp(g.left(), 0, std::max(0, view.width() - g.width())));
  g.moveTop(std::clamp(g.top(), 0, std::max(0, room - g.height())));
  if (g == w->geometry()) return;
  const QScopedValueRollback arranging(arranging_, true);
  w->setGeometry(g);
}

bool TKorvaneMForm::eventFilter(QObject* watched, QEvent* event) {
  // The area changed its size: every window stays in reach, laid out
  // after the event (the scroll bars it brings resize the area again).
  if (watched == mdi_->viewport() && event->type() == QEvent::Resize && !arranging_ && !layoutPosted_) {
    layoutPosted_ = true;
    QTimer::singleShot(0, this, [this] {
      layoutPosted_ = false;
      KeepWindowsInside();
    });
  }
  // A window the user moved or sized by its frame ends the arrangement.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(watched)) {
    if (event->type() == QEvent::MouseButtonPress) {
      pressedGeometry_ = sub->geometry();
    } else if (event->type() == QEvent::MouseButtonRelease && !arranging_ && !sub->isMinimized() &&
               !sub->isMaximized() && sub->geometry() != pressedGeometry_) {
      arrangement_ = TArrangement::None;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TKorvaneMForm::FillWindowList() {
  if (!windowMenu_) return;
  for (QAction* a : windowListActions_) {
    windowMenu_->removeAction(a);
    a->deleteLater();
  }
  windowListActions_.clear();
  const QList<QMdiSubWindow*> windows = mdi_->subWindowList();
  if (windows.isEmpty()) return;
  windowListActions_.push_back(windowMenu_->addSeparator());
  int n = 0;
  for (QMdiSubWindow* sub : windows) {
    ++n;
    QAction* a = windowMenu_->addAction(QStringLiteral("&%1 %2").arg(n).arg(sub->windowTitle().trimmed()));
    a->setCheckable(true);
    a->setChecked(sub == mdi_->activeSubWindow());
    // A pick restores a minimised (or hidden) window and brings it in.
    connect(a, &QAction::triggered, this, [this, sub = QPointer<QMdiSubWindow>(sub)] {
      if (!sub) return;
      if (sub->isMinimized() || !sub->isVisible()) sub->showNormal();
      mdi_->setActiveSubWindow(sub);
      BringIntoView(sub);
    });
    windowListActions_.push_back(a);
  }
}

void TKorvaneMForm::FillToolbars(const TMenuParts& m) {
  QToolBar* tf = toolbars_[tbFile];
  tf->addAction(m.open);
  pageSpin_ = new QSpinBox(this);
  pageSpin_->setObjectName("UpDownPage97");
  pageSpin_->setToolTip(tr("Page of multi-page is changed"));
  pageSpin_->setMinimum(1);
  connect(pageSpin_, &QSpinBox::valueChanged, this, [this](int v) {
    if (settingPageControl_) return;
    // What is being drawn belongs to the page it was drawn on.
    PrepareCommand(TCommandPrep::Finish);
    SelectPageOf(v);
  });
  tf->addWidget(pageSpin_);
  pageLabel_ = new QLabel("/0", this);
  pageLabel_->setToolTip(tr("All number of pages"));
  tf->addWidget(pageLabel_);
  tf->addAction(m.exit);
  QToolBar* tr90 = toolbars_[tbDisRot];
  for (QAction* a : rotationActions_) tr90->addAction(a);
  tr90->addAction(mirrorAction_);
  tr90->addAction(m.grid);
  QToolBar* d1 = toolbars_[tbDisp1];
  // The toolbar's zoom buttons may stay pressed: the next click in a
  // drawing window zooms there.
  zomUpButton_ = MenuAction(
      tr("ZoomUp"), tr("Zoom up"), [this] { ZoomButtonClick(3); }, TCommandPrep::Suspend);
  zomDwnButton_ = MenuAction(
      tr("ZoomDown"), tr("Zoom down"), [this] { ZoomButtonClick(4); }, TCommandPrep::Suspend);
  for (QAction* a : {zomUpButton_, zomDwnButton_}) {
    a->setCheckable(true);
    childActions_.push_back(a);
  }
  // DisplayAll, ZoomWindow, the zoom buttons, DisplayAgain.
  for (QAction* a :
       {undoDisplayAction_, redoDisplayAction_, m.view[0], m.view[1], zomUpButton_, zomDwnButton_, m.view[4]})
    d1->addAction(a);
  QToolBar* ds = toolbars_[tbDispShift];
  for (QAction* a : m.shifts) ds->addAction(a);
  QToolBar* zw = toolbars_[tbZoomWinN];
  for (int i = 0; i < 5; ++i) {
    QAction* a = zoomWinActions_[i];
    a->setIconText(QString::number(i + 1));
    zw->addAction(a);
  }
}

// Status bar: two panels.
void TKorvaneMForm::BuildStatusBar() {
  statusPanel0_ = new QLabel(this);
  statusPanel0_->setMinimumWidth(455);
  statusPanel1_ = new QLabel(this);
  statusPanel1_->setMinimumWidth(100);
  statusBar()->addWidget(statusPanel0_, 1);
  statusBar()->addWidget(statusPanel1_);
  statusBar()->installEventFilter(new TDoubleClickFilter(statusBar(), [this] { StatusBar1DblClick(); }));
}

}  // namespace kv
