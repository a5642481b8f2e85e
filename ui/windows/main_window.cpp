#include "ui/windows/main_window.h"

#include <unistd.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <fstream>

#include "app/batch_run.h"
#include "app/open_drawing.h"
#include "app/program_start.h"
#include "comments/comment_layer.h"
#include "importers/importers.h"
#include "platform/file_util.h"
#include "program/error_report.h"
#include "program/open_dispatcher.h"
#include "program/pdf_calibration.h"
#include "program/start_up.h"
#include "program/text_file.h"
#include "render/drawing_window.h"
#include "render/output_device.h"
#include "render/raster_export.h"
#include "ui/comments/comment_commands.h"
#include "ui/comments/comment_edit_commands.h"
#include "ui/comments/comment_file_commands.h"
#include "ui/comments/comment_tool_buttons.h"
#include "ui/comments/drawing_tools.h"
#include "ui/dialogs/file_open_dialog.h"
#include "ui/drawing_conversion.h"
#include "ui/export_commands.h"
#include "ui/measuring_tools.h"
#include "ui/plot_out_command.h"
#include "ui/settings_menu.h"
#include "ui/windows/double_click_filter.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/window_commands.h"

namespace kv {

namespace {

constexpr char kToolbarFileName[] = "ToolBar.par";

// Opens `path` as the drawing through the open dispatcher. `archive` is the
// archive the file was extracted from (its comment file lies beside the
// archive), empty when none. Returns 0 when a drawing was read.
int OpenDrawing(TProgramContext& program, TDrawing& d, const std::string& path, const std::string& archive) {
  TOpenState& open = program.open;
  open.ArchiveMemberChosen = !archive.empty();
  open.ArchivePath = archive;
  return OpenDrawingFile(program, d, path).status;
}

// The twelve toolbars: object name and title, in the order of the settings
// file's shown flags.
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
enum {
  tbFile,
  tbSetPen,
  tbCopy,
  tbDisRot,
  tbReq,
  tbOutput,
  tbComEdit,
  tbComment,
  tbDisp1,
  tbDispShift,
  tbThumbnail,
  tbZoomWinN
};

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

std::string OpenDialogNameFilters(const std::string& filterStar) {
  std::string out;
  std::size_t pos = 0;
  while (pos < filterStar.size()) {
    // Pairs of a title and its patterns, separated by "|".
    std::size_t bar = filterStar.find('|', pos);
    const std::string title = filterStar.substr(pos, bar == std::string::npos ? bar : bar - pos);
    pos = bar == std::string::npos ? filterStar.size() : bar + 1;
    bar = filterStar.find('|', pos);
    std::string patterns = filterStar.substr(pos, bar == std::string::npos ? bar : bar - pos);
    pos = bar == std::string::npos ? filterStar.size() : bar + 1;
    const std::size_t open = title.find('(');
    if (title.empty() || patterns.empty()) continue;
    for (char& c : patterns)
      if (c == ';') c = ' ';
    if (patterns == "*.*") patterns = "*";  // names without an extension too
    if (!out.empty()) out += ";;";
    out += title.substr(0, open) + "(" + patterns + ")";
  }
  return out;
}

TKorvaneMForm::TKorvaneMForm(TProgramState& program, QWidget* parent)
    : QMainWindow(parent), program_(program) {
  setObjectName("TKorvaneMForm");
  FormCreate();
}

TKorvaneMForm::~TKorvaneMForm() {
  FormDestroy();
  // The drawing windows call back into this window when they go.
  closingWindows_ = true;
  for (QMdiSubWindow* w : mdi_->subWindowList()) delete w;
}

// ---- start-up -----------------------------------------------------------------------

void TKorvaneMForm::FormCreate() {
  TProgramState& p = program_;
  p.StartFailed = false;
  setWindowTitle(QString("<< Korvane >>  ") + kVersionText);
  p.FirstPaintPending = true;
  const TCommandLine& c = p.commandLine;
  p.run.RunMode = c.RunMode;
  p.CurrentFileName = c.CurrentFileName;
  p.OutputFileName = c.OutputFileName;
  // Plot settings given on the command line win over the settings file.
  ApplyPlotOption(p.settings, c);

  mdi_ = new QMdiArea(this);
  mdi_->setObjectName("MdiArea");
  setCentralWidget(mdi_);
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
    if (auto* d = w ? qobject_cast<TKorvane2Widget*>(w->widget()) : nullptr)
      DrawingWindowActivated(d->WindowNumber());
    UpdateMenuItems();
  });

  p.StartFailed = StartProgram(p, p.window) != 0;
  resize(p.window.Width > 100 ? p.window.Width : 800, p.window.Height > 100 ? p.window.Height : 600);
  move(p.window.Left, p.window.Top);

  p.drawing = std::make_unique<TDrawing>(InterpretOptionsOf(p.settings), &p.pens);
  p.AppliedRotation = 1;
  InstallCommentLayer(p, *p.drawing);
  BindDrawingConversion(*this);

  BuildMenusAndToolbars();
  RefreshRecentItems();
  UpdatePageControl();
  UpdateMenuItems();
  UpdateStatusText();

  if (c.RunMode == ' ' && !p.StartFailed) {
    // Keep the window inside the screen's work area.
    if (QScreen* s = QGuiApplication::primaryScreen()) {
      const QRect area = s->availableGeometry();
      if (!area.contains(frameGeometry())) setGeometry(area);
    }
    LoadToolbarPositions();
  }
}

void TKorvaneMForm::FormShow() {
  TProgramState& p = program_;
  if (p.StartFailed) {
    exitCode_ = 1;
    close();
    return;
  }
  const char mode = p.commandLine.RunMode;
  if (mode == ' ') {
    show();  // the first paint opens the file
    return;
  }
  p.FirstPaintPending = false;
  if (mode == '!') {
    std::string path = p.CurrentFileName;
    bool archive = false;
    if (path.empty() || !Check_Open_ARC(p, this, path, archive)) {
      exitCode_ = 1;
    } else {
      NewDrawingWindow();
      const bool asComments = p.settings.OpenAsCommentsMode;
      p.settings.OpenAsCommentsMode = true;
      ConversionFailed();
      int rc = OpenDrawing(p, *p.drawing, path, archive ? p.CurrentFileName : std::string());
      // A page that could not be converted (reported) writes no file.
      if (ConversionFailed()) rc = 1;
      p.settings.OpenAsCommentsMode = asComments;
      if (archive) QFile::remove(Q(path));
      if (rc != 0) {
        exitCode_ = 1;
      } else {
        DisRotnCheck(true);
        if (p.OutputFileName.empty()) {
          const QFileInfo in(Q(p.CurrentFileName));
          p.OutputFileName =
              p.work.Folder + "/Temp/" + (in.completeBaseName() + "_" + in.suffix() + ".cmt").toStdString();
        }
        // Until drawings convert into comments the file would hold nothing.
        if (!p.comments.ConvertViewToComments) {
          ReportError(p.run, "Converting a drawing into comments is not available in this build.");
          exitCode_ = 1;
        } else if (WriteCommentFile(p, p.OutputFileName) != 0) {
          ReportError(p.run, "Comment File=" + p.OutputFileName + " write error !");
          exitCode_ = 1;
        }
      }
    }
  } else if (mode == '#') {
    // Silent: the factors are stored when the test drawing measures within
    // range, and kept otherwise.
    exitCode_ = CalibrateScaleFromTestPlot(p, p.work.Folder + "/PltOut/PdfAccCor.pdf", false,
                                           [this](const std::string& path) {
                                             DoOpen(path);
                                             return program_.drawing->dl.DrawingExtents;
                                           })
                    ? 0
                    : 1;
  } else {
    // The program runs batch letters without the window (RunBatch); a
    // window started with one converts the same way.
    exitCode_ = ConvertWithoutThumbnails(p, {mode, p.CurrentFileName, p.OutputFileName});
  }
  close();
}

void TKorvaneMForm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (program_.FirstPaintPending && program_.commandLine.RunMode == ' ') {
    QTimer::singleShot(0, this, [this] {
      if (program_.FirstPaintPending) FirstPaint();
    });
  }
}

void TKorvaneMForm::FirstPaint() {
  TProgramState& p = program_;
  if (p.StartFailed) {
    close();
    return;
  }
  p.FirstPaintPending = false;
  if (p.CurrentFileName.empty()) {
    NewDrawingWindow();
  } else {
    std::string path = p.CurrentFileName;
    bool archive = false;
    if (!Check_Open_ARC(p, this, path, archive)) {
      p.CurrentFileName.clear();
      NewDrawingWindow();
    } else {
      SetChildCursorMode(0);
      if (archive) p.ArchiveFileName = p.CurrentFileName;
      const std::string shown = archive ? p.ArchiveFileName : p.CurrentFileName;
      setWindowTitle(Q("Korvane - [" + shown + "]"));
      PushRecent(shown, false);
      NewDrawingWindow();
      opening_ = true;
      {
        const TBusyScreen hourglass(p.pumps);
        OpenDrawing(p, *p.drawing, path, archive ? p.ArchiveFileName : std::string());
      }
      opening_ = false;
      if (archive) QFile::remove(Q(path));
      if (p.settings.RequestedRotation != p.AppliedRotation) DisRotnCheck(true);
      ClearViewHistories();
      UpdatePageControl();
      SetChildCursorMode(2);
    }
  }
  const TExtents& e = p.drawing->dl.DrawingExtents;
  p.ZoomArea = {e.xmin, e.ymin, e.xmax, e.ymax};
  if (TKorvane2Widget* first = DrawingWindow(1)) {
    first->DisAllClick();
    first->PaintPending = false;
  }
  UpdateStatusText();
  WriteTestLog();
  if (!screenshotPath_.empty()) QTimer::singleShot(300, this, [this] { TakeScreenshot(); });
}

// ---- shut-down ------------------------------------------------------------------------

void TKorvaneMForm::closeEvent(QCloseEvent* e) {
  if (!program_.StartFailed && QuerySaveComment(program_, this) == TSaveAnswer::Cancel) {
    e->ignore();
    return;
  }
  FormDestroy();
  e->accept();
}

void TKorvaneMForm::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  TProgramState& p = program_;
  if (p.commandLine.RunMode == ' ' && !p.StartFailed && !p.FirstPaintPending) SaveToolbarPositions();
  if (p.FirstPaintPending || p.StartFailed) return;
  if (p.commandLine.RunMode == ' ') {
    for (int i = 0; i < 12; ++i) p.settings.ToolbarsShown[i] = !toolbars_[i]->isHidden();
    // The normal geometry: a minimised or maximised window keeps the size
    // it had before.
    const QRect g = (isMinimized() || isMaximized() || isFullScreen()) ? normalGeometry() : geometry();
    if (g.isValid()) p.window = {g.width(), g.height(), g.top(), g.left()};
  }
  SaveSettings(p.run, p.settings, SettingsPath(p.work), p.window);
  ThumbnailsAtExit(p);
}

void TKorvaneMForm::LoadToolbarPositions() {
  for (int i = 0; i < 12; ++i) toolbars_[i]->setVisible(program_.settings.ToolbarsShown[i]);
  // Only a regular file: a FIFO in its place must not stop the start.
  std::vector<uint8_t> state;
  if (ReadFileBounded(program_.work.Folder + "/" + kToolbarFileName, 1 << 20, state))
    restoreState(QByteArray(reinterpret_cast<const char*>(state.data()), qsizetype(state.size())));
}

void TKorvaneMForm::SaveToolbarPositions() {
  const QByteArray state = saveState();
  WriteFileAtomic(program_.work.Folder + "/" + kToolbarFileName, state.constData(), size_t(state.size()));
}

// ---- menus and toolbars ---------------------------------------------------------------

void TKorvaneMForm::BuildMenusAndToolbars() {
  for (int i = 0; i < 12; ++i) {
    QToolBar* t = new QToolBar(tr(kToolbars[i].title), this);
    t->setObjectName(kToolbars[i].name);
    toolbars_[i] = t;
    if (i != tbComment) addToolBar(kToolbars[i].area, t);
  }
  // The comment tools get a row of their own (a saved layout overrides it).
  addToolBarBreak(kToolbars[tbComment].area);
  addToolBar(kToolbars[tbComment].area, toolbars_[tbComment]);
  auto action = [this](const QString& text, const QString& hint, auto slot) {
    QAction* a = new QAction(text, this);
    a->setStatusTip(hint);
    a->setToolTip(hint);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  // A command of the active drawing window, enabled only while one exists.
  auto childAction = [&](const QString& text, const QString& hint, void (TKorvane2Widget::*h)()) {
    QAction* a = action(text, hint, [this, h] { ForActive(h); });
    childActions_.push_back(a);
    return a;
  };

  // File.
  QMenu* file = menuBar()->addMenu(tr("File(&F)"));
  QAction* open = action(tr("Open(&O)..."), tr("Open old file"), [this] { FileOpenItemClick(); });
  file->addAction(open);
  file->addSeparator();
  for (int i = 0; i < 5; ++i) {
    recentActions_[i] = action(QString(), QString(), [this, i] { FileOpenNItemClick(i + 1); });
    file->addAction(recentActions_[i]);
  }
  file->addSeparator();
  AddCommentFileCommands(program_, file, this);
  file->addSeparator();
  QMenu* edit = menuBar()->addMenu(tr("Edit(&E)"));
  QAction* exit = action(tr("Exit(&X)"), tr("Exit Korvane"), [this] { close(); });
  file->addAction(exit);

  // Display (the drawing window's menu).
  QMenu* dis = menuBar()->addMenu(tr("Display(&D)"));
  undoDisplayAction_ =
      childAction(tr("Undo display(&B)"), tr("Undo display"), &TKorvane2Widget::DisplayUndoClick);
  redoDisplayAction_ =
      childAction(tr("Redo display(&F)"), tr("Redo display"), &TKorvane2Widget::DisplayRedoClick);
  dis->addAction(undoDisplayAction_);
  dis->addAction(redoDisplayAction_);
  dis->addSeparator();
  QAction* disAll = childAction(tr("DisplayAll(&A)"), tr("Display all"), &TKorvane2Widget::DisAllClick);
  QAction* zomWin = childAction(tr("ZoomWindow(&Z)"), tr("Zoom display"), &TKorvane2Widget::ZomWinClick);
  QAction* zomUp = childAction(tr("ZoomUp(&U)"), tr("Zoom up"), &TKorvane2Widget::ZomUpClick);
  QAction* zomDwn = childAction(tr("ZoomDown(&D)"), tr("Zoom down"), &TKorvane2Widget::ZomDwnClick);
  QAction* disAgn = childAction(tr("DisplayAgain(&R)"), tr("Display again"), &TKorvane2Widget::DisAgnClick);
  for (QAction* a : {disAll, zomWin, zomUp, zomDwn, disAgn}) dis->addAction(a);
  QMenu* shift = dis->addMenu(tr("DisplayShift(&S)"));
  QAction* sftRgt =
      childAction(tr("ShiftRight(&R)"), tr("Display shift right"), &TKorvane2Widget::SftRgtClick);
  QAction* sftLft = childAction(tr("ShiftLeft(&L)"), tr("Display shift left"), &TKorvane2Widget::SftLftClick);
  QAction* sftUp = childAction(tr("ShiftUpper(&P)"), tr("Display shift upper"), &TKorvane2Widget::SftUpClick);
  QAction* sftDwn = childAction(tr("ShiftDown(&N)"), tr("Display shift down"), &TKorvane2Widget::SftDwnClick);
  for (QAction* a : {sftRgt, sftLft, sftUp, sftDwn}) shift->addAction(a);
  shift->addAction(childAction(tr("ShiftRightUpper(&B)"), QString(), &TKorvane2Widget::SftRgtUpClick));
  shift->addAction(childAction(tr("ShiftRightDown(&C)"), QString(), &TKorvane2Widget::SftRgtDwnClick));
  shift->addAction(childAction(tr("ShiftLeftUpper(&E)"), QString(), &TKorvane2Widget::SftLftUpClick));
  shift->addAction(childAction(tr("ShiftLeftDown(&F)"), QString(), &TKorvane2Widget::SftLgtDwnClick));
  QMenu* zoomN = dis->addMenu(tr("ZoomWindow1..5(&N)"));
  for (int i = 0; i < 5; ++i) {
    zoomWinActions_[i] =
        action(tr("ZoomWindow%1(&%1)").arg(i + 1), tr("Zoom display on the window %1").arg(i + 1), [this, i] {
          TKorvane2Widget* w = DrawingWindow(i + 1);
          if (!w) return;
          if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) mdi_->setActiveSubWindow(sub);
          if (program_.ZoomIconZooms) {
            program_.ZoomAreaFromOtherWindow = true;
            w->ZomWinClick();
          } else {
            w->setFocus();
          }
        });
    zoomN->addAction(zoomWinActions_[i]);
  }
  dragModeAction_ = action(tr("DragMode(&C)"), QString(), [this] {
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
    rotationActions_[i] = action(tr(rotCaptions[i]), tr(rotButtons[i]), [this, i] {
      if (TKorvane2Widget* w = ActiveDrawing()) w->DisRotClick(i + 1);
      UpdateViewChecks();
    });
    rotationActions_[i]->setCheckable(true);
    rotationActions_[i]->setIconText(rotButtons[i]);
    rotGroup->addAction(rotationActions_[i]);
    childActions_.push_back(rotationActions_[i]);
    rot->addAction(rotationActions_[i]);
  }
  mirrorAction_ = childAction(tr("DisplayMirror(&M)"), tr("Mirror display"), &TKorvane2Widget::DisMirrClick);
  mirrorAction_->setCheckable(true);
  dis->addAction(mirrorAction_);
  QAction* grid = childAction(tr("DisplayGrid(&G)"), tr("Grid display"), &TKorvane2Widget::DisGrdClick);
  dis->addAction(grid);
  QMenu* page = dis->addMenu(tr("Page(&P)"));
  auto pageAction = [&](const QString& text, std::function<int()> target) {
    QAction* a = action(text, QString(), [this, target] { SelectPageOf(target()); });
    childActions_.push_back(a);
    page->addAction(a);
  };
  pageAction(tr("ForwardPage(&F)"), [this] { return std::max(1, program_.drawing->dl.CurrentPage - 1); });
  pageAction(tr("NextPage(&N)"), [this] {
    return std::min(program_.drawing->dl.PageCount, program_.drawing->dl.CurrentPage + 1);
  });
  pageAction(tr("BeginPage(&B)"), [] { return 1; });
  pageAction(tr("EndPage(&E)"), [this] { return program_.drawing->dl.PageCount; });

  // Set.
  // Output.
  QMenu* output = menuBar()->addMenu(tr("Output(&O)"));
  QAction* plotOut =
      action(tr("Printer,Plotter(&P)..."), tr("Output to printer or plotter"), [this] { PlotOutClick(); });
  QAction* setPrinter = action(tr("Printer(&P)..."), tr("Set printer"), [this] { SetPrinterClick(); });
  childActions_.push_back(plotOut);
  output->addAction(plotOut);
  output->addAction(setPrinter);
  plotOut->setObjectName("PlotBtn97");
  toolbars_[tbOutput]->addAction(plotOut);
  for (QAction* a : AddExportCommands(*this, output, toolbars_[tbOutput])) childActions_.push_back(a);

  measuring_ = new TMeasuringTools(*this, program_);
  tools_ = std::make_unique<TDrawingTools>(*this, program_);
  AddRequestMenu(*measuring_, menuBar()->addMenu(tr("Request(&R)")), toolbars_[tbReq]);

  QMenu* set = menuBar()->addMenu(tr("Set(&S)"));
  AddSettingsMenuItems(*this, program_, set, toolbars_[tbSetPen]);
  scrollBarAction_ = action(tr("Use ScrollBar(&S)"), QString(), [this] {
    program_.settings.ScrollBarsShown = program_.settings.ScrollBarsShown ? 0 : 1;
    UpdateViewChecks();
    ForActive(&TKorvane2Widget::DisAgnClick);
  });
  scrollBarAction_->setCheckable(true);
  zoomIconAction_ = action(tr("Zooming ON/OFF of ZoomIcon(&Z)"), QString(), [this] {
    program_.ZoomIconZooms = !program_.ZoomIconZooms;
    UpdateViewChecks();
  });
  zoomIconAction_->setCheckable(true);
  set->addAction(scrollBarAction_);
  set->addAction(zoomIconAction_);
  AddCommentFileCommands(*this, program_, file, set);

  QMenu* comment = menuBar()->addMenu(tr("Comment(&C)"));
  new TComEditCommands(*this, program_, edit, comment, toolbars_[tbComEdit]);
  // The copies of the view to the clipboard as a metafile: 1,200 or
  // 30,000 units square, the pens' colours at the thinnest width or the
  // pens' widths in black. The running tool is finished first.
  struct TCopyItem {
    const char* name;
    const char* caption;
    int help;
    bool monochrome;
    int32_t halfSize;
  };
  static constexpr TCopyItem kCopies[4] = {
      {"CpyClr", "ColorCopy(1,200pX1,200p)(&P)", 5215, false, 600},
      {"CpyWdt", "MonochromeCopy(1,200pX1,200p)(&Q)", 5216, true, 600},
      {"CpyClr2", "ColorCopy(30,000pX30,000p)(&X)", 5217, false, 15000},
      {"CpyWdt2", "MonochromeCopy(30,000pX30,000P)(&Y)", 5218, true, 15000},
  };
  QAction* copies[4] = {};
  for (int i = 0; i < 4; ++i) {
    const TCopyItem& c = kCopies[i];
    copies[i] = action(tr(c.caption), tr("Copy to ClipBoard"), [this, c] {
      TKorvane2Widget* w = ActiveDrawing();
      if (!w) return;
      tools_->FinishTool();
      CopyViewToClipboard(w->form(), c.monochrome, c.halfSize, w->form().clientWidth(),
                          w->form().clientHeight());
    });
    copies[i]->setObjectName(c.name);
    copies[i]->setProperty("helpContext", c.help);
    childActions_.push_back(copies[i]);
    if (i % 2 == 0) edit->addSeparator();
    edit->addAction(copies[i]);
  }
  edit->addSeparator();
  QToolBar* tc = toolbars_[tbCopy];
  for (int i = 0; i < 2; ++i) {
    QAction* b = action(tr(i == 0 ? "ColorCopy" : "MonochromeCopy"),
                        tr(i == 0 ? "Copy to clipboard at minimum line & color pen"
                                  : "Copy to clipboard at different line width & black pen"),
                        [copy = copies[i]] { copy->trigger(); });
    b->setObjectName(i == 0 ? "CopyClrBtn97" : "CopyWdtBtn97");
    b->setProperty("helpContext", 5215 + i);
    tc->addAction(b);
  }
  new TComToolButtons(*this, program_, comment, toolbars_[tbComment]);

  // Window.
  QMenu* win = menuBar()->addMenu(tr("Window(&W)"));
  win->addAction(action(tr("CreateNewWindow(&N)"), QString(), [this] {
    if (TKorvane2Widget* w = NewDrawingWindow()) w->DisAllClick();
  }));
  QAction* cascade = action(tr("CascadeWindow(&C)"), QString(), [this] { mdi_->cascadeSubWindows(); });
  QAction* tile = action(tr("TiledWindow(&T)"), QString(), [this] { mdi_->tileSubWindows(); });
  QAction* minimize = action(tr("MinimizeWindow(&M)"), QString(), [this] {
    for (QMdiSubWindow* w : mdi_->subWindowList()) w->showMinimized();
  });
  for (QAction* a : {cascade, tile, minimize}) {
    childActions_.push_back(a);
    win->addAction(a);
  }

  // Toolbars.
  QToolBar* tf = toolbars_[tbFile];
  tf->addAction(open);
  pageSpin_ = new QSpinBox(this);
  pageSpin_->setObjectName("UpDownPage97");
  pageSpin_->setToolTip(tr("Page of multi-page is changed"));
  pageSpin_->setMinimum(1);
  connect(pageSpin_, &QSpinBox::valueChanged, this, [this](int v) {
    if (!settingPageControl_) SelectPageOf(v);
  });
  tf->addWidget(pageSpin_);
  pageLabel_ = new QLabel("/0", this);
  pageLabel_->setToolTip(tr("All number of pages"));
  tf->addWidget(pageLabel_);
  tf->addAction(exit);
  QToolBar* tr90 = toolbars_[tbDisRot];
  for (QAction* a : rotationActions_) tr90->addAction(a);
  tr90->addAction(mirrorAction_);
  tr90->addAction(grid);
  QToolBar* d1 = toolbars_[tbDisp1];
  // The toolbar's zoom buttons may stay pressed: the next click in a
  // drawing window zooms there.
  zomUpButton_ = action(tr("ZoomUp"), tr("Zoom up"), [this] { ZoomButtonClick(3); });
  zomDwnButton_ = action(tr("ZoomDown"), tr("Zoom down"), [this] { ZoomButtonClick(4); });
  for (QAction* a : {zomUpButton_, zomDwnButton_}) {
    a->setCheckable(true);
    childActions_.push_back(a);
  }
  for (QAction* a :
       {undoDisplayAction_, redoDisplayAction_, disAll, zomWin, zomUpButton_, zomDwnButton_, disAgn})
    d1->addAction(a);
  QToolBar* ds = toolbars_[tbDispShift];
  for (QAction* a : {sftRgt, sftLft, sftUp, sftDwn}) ds->addAction(a);
  QToolBar* zw = toolbars_[tbZoomWinN];
  for (int i = 0; i < 5; ++i) {
    QAction* a = zoomWinActions_[i];
    a->setIconText(QString::number(i + 1));
    zw->addAction(a);
  }

  // Thumbnails, units, toolbar switches, the pen-table button, drops and
  // the file commands with dialogs of their own.
  new TWindowCommands(*this, file, exit, dis, set, toolbars_);

  // Status bar: two panels.
  statusPanel0_ = new QLabel(this);
  statusPanel0_->setMinimumWidth(455);
  statusPanel1_ = new QLabel(this);
  statusPanel1_->setMinimumWidth(100);
  statusBar()->addWidget(statusPanel0_, 1);
  statusBar()->addWidget(statusPanel1_);
  statusBar()->installEventFilter(new TDoubleClickFilter(statusBar(), [this] { StatusBar1DblClick(); }));
  UpdateViewChecks();
}

TPlotOutCommand& TKorvaneMForm::PlotOutCommand() {
  if (!plotOut_) plotOut_ = std::make_unique<TPlotOutCommand>(program_);
  return *plotOut_;
}

void TKorvaneMForm::PlotOutClick() {
  if (TKorvane2Widget* w = ActiveDrawing()) {
    PlotOutCommand().PlotOutClick(w->form(), this);
    w->update();
  }
}

void TKorvaneMForm::SetPrinterClick() { PlotOutCommand().SetPrinterClick(this); }

void TKorvaneMForm::ForActive(void (TKorvane2Widget::*handler)()) {
  if (TKorvane2Widget* w = ActiveDrawing()) (w->*handler)();
  UpdateViewChecks();
}

void TKorvaneMForm::UpdateMenuItems() {
  const bool any = DrawingWindowCount() > 0;
  for (int i = 0; i < 12; ++i) {
    if (i != tbFile) toolbars_[i]->setEnabled(any);
  }
  for (QAction* a : childActions_) a->setEnabled(any);
  for (int i = 0; i < 5; ++i) zoomWinActions_[i]->setEnabled(program_.DrawingWindowUsed[i]);
  UpdateViewChecks();
}

void TKorvaneMForm::UpdateViewChecks() {
  if (!mirrorAction_) return;
  mirrorAction_->setChecked(program_.settings.MirroredView != 0);
  const int r = program_.settings.RequestedRotation;
  for (int i = 0; i < 4; ++i) rotationActions_[i]->setChecked(r == i + 1);
  scrollBarAction_->setChecked(program_.settings.ScrollBarsShown != 0);
  dragModeAction_->setChecked(program_.DragModeOn);
  zoomIconAction_->setChecked(program_.ZoomIconZooms);
  TKorvane2Widget* w = ActiveDrawing();
  undoDisplayAction_->setEnabled(w && w->history.CanUndo());
  redoDisplayAction_->setEnabled(w && w->history.CanRedo());
}

QString TKorvaneMForm::StatusText() const {
  const TSettings& s = program_.settings;
  if (const uint8_t mode = program_.Input.ToolMode; mode != tmNone) {
    // The running comment tool by its Comment menu caption, without the
    // accelerator and the dots.
    static constexpr const char* kCaptions[kToolModeCount] = {
        "",
        "Select(&S)",
        "Insert Line(&L)",
        "Insert Free Curve(&F)",
        "Insert Rectangle(&R)",
        "Insert Long Circle(&C)",
        "Insert Text(&T)...",
        "Insert Polyline(&N)",
        "Insert Bitmap(&B)",
        "Insert Macro(&M)",
        "",
        "Divide/Delete/Move/RouteChange Polyline section(&E)",
        "Com:Rotation,Scale Up/Down(&K)...",
        "Shape Change of Polyline Vertex(&X)...",
        "Insert Circle/Arc(&A)...",
        "Insert Dimension(&D)...",
        "Insert Horizontal/Vertical/Slanting line(&H)...",
        "Trim Line(&K)",
        "Connect Line(&Q)...",
        "Insert Regular Polygon(&U)...",
        "Insert Offset Line(&O)...",
        "",
    };
    QString caption = QString::fromLatin1(mode < kToolModeCount ? kCaptions[mode] : "");
    if (mode == tmSelect && tools_ && tools_->state.DeleteInArea)
      caption = QStringLiteral("Delete line in selected area boundary(&V)");
    return QStringLiteral("Comment: ") + caption.left(caption.indexOf('('));
  }
  auto click = [](uint8_t op) -> QString {
    switch (op) {
      case 0: return "NonOpe";
      case 1: return "DisAll";
      case 2: return "DisShift";
      default: return QString();
    }
  };
  auto drag = [this](uint8_t op) -> QString {
    if (program_.DragModeOn) return op == 0 ? "DisShift" : op == 1 ? "DisUpDown" : QString();
    return op == 0 ? "SetArea" : op == 1 ? "DisZoom" : QString();
  };
  const uint8_t leftDrag = program_.DragModeOn ? s.LeftDisplayDragAction : s.LeftDragAction;
  const uint8_t rightDrag = program_.DragModeOn ? s.RightDisplayDragAction : s.RightDragAction;
  return "LeftClick:" + click(s.LeftClickAction) + ",Rightclick:" + click(s.RightClickAction) +
         "  |  LeftDrag:" + drag(leftDrag) + ",RightDrag:" + drag(rightDrag);
}

void TKorvaneMForm::UpdateStatusText() {
  if (statusPanel0_) statusPanel0_->setText(StatusText());
}

void TKorvaneMForm::SetStatusGuide(const QString& text) {
  if (statusPanel0_) statusPanel0_->setText(text);
}

void TKorvaneMForm::SetPointerText(const QString& text) {
  if (statusPanel1_) statusPanel1_->setText(text);
}

QString TKorvaneMForm::StatusGuide() const { return statusPanel0_ ? statusPanel0_->text() : QString(); }

QString TKorvaneMForm::PointerText() const { return statusPanel1_ ? statusPanel1_->text() : QString(); }

void TKorvaneMForm::StatusBar1DblClick() { program_.ShowPlotterUnits = !program_.ShowPlotterUnits; }

void TKorvaneMForm::SetChildCursorMode(int mode) {
  for (int i = 1; i <= kMaxDrawingWindows; ++i) {
    if (TKorvane2Widget* w = DrawingWindow(i)) w->SetCursorMode(mode);
  }
  const int old = program_.CursorMode;
  program_.PreviousCursorMode = old;
  program_.CursorMode = mode;
  if (zomUpButton_) {
    if (mode != old && old == 3) zomUpButton_->setChecked(false);
    if (mode != old && old == 4) zomDwnButton_->setChecked(false);
    if (mode == 3) zomUpButton_->setChecked(true);
    if (mode == 4) zomDwnButton_->setChecked(true);
  }
}

void TKorvaneMForm::ZoomButtonClick(int buttonMode) {
  QAction* button = buttonMode == 3 ? zomUpButton_ : zomDwnButton_;
  const int other = buttonMode == 3 ? 4 : 3;
  const int mode = program_.CursorMode;
  if (program_.settings.ZoomIconMode == 1 && mode == 2) {
    SetChildCursorMode(buttonMode);  // the button stays pressed
  } else if (mode == buttonMode) {
    SetChildCursorMode(2);
  } else if (mode == other) {
    SetChildCursorMode(buttonMode);
  } else {
    button->setChecked(false);
    if (TKorvane2Widget* w = ActiveDrawing()) buttonMode == 3 ? w->ZomUpClick() : w->ZomDwnClick();
  }
  UpdateViewChecks();
}

// ---- drawing windows ---------------------------------------------------------------------

int TKorvaneMForm::DrawingWindowCount() const {
  int n = 0;
  for (bool used : program_.DrawingWindowUsed) n += used ? 1 : 0;
  return n;
}

TKorvane2Widget* TKorvaneMForm::DrawingWindow(int slot) const {
  if (slot < 1 || slot > kMaxDrawingWindows || !program_.DrawingWindowUsed[slot - 1]) return nullptr;
  return program_.DrawingWindows[slot - 1];
}

TKorvane2Widget* TKorvaneMForm::ActiveDrawing() const {
  if (QMdiSubWindow* sub = mdi_->activeSubWindow()) {
    if (auto* w = qobject_cast<TKorvane2Widget*>(sub->widget())) return w;
  }
  return DrawingWindow(program_.CurrentWindow);
}

TKorvane2Widget* TKorvaneMForm::NewDrawingWindow() {
  if (DrawingWindowCount() >= kMaxDrawingWindows) {
    ReportError(program_.run, "No More Open");
    return nullptr;
  }
  int slot = 1;
  while (program_.DrawingWindowUsed[slot - 1]) ++slot;
  auto* w = new TKorvane2Widget(*this, program_, slot);
  program_.DrawingWindowUsed[slot - 1] = true;
  program_.DrawingWindows[slot - 1] = w;
  program_.CurrentWindow = slot;
  QMdiSubWindow* sub = mdi_->addSubWindow(w);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setWindowTitle(QString(" #%1").arg(slot));
  connect(w, &TKorvane2Widget::HistoryChanged, this, [this] { UpdateViewChecks(); });
  if (DrawingWindowCount() == 1) {
    const QSize area = mdi_->viewport()->size();
    sub->resize(std::max(200, area.width() - 24), std::max(150, area.height() - 24));
    sub->move(0, 0);
  } else {
    sub->resize(std::max(200, mdi_->viewport()->width() * 2 / 3),
                std::max(150, mdi_->viewport()->height() * 2 / 3));
  }
  sub->show();
  mdi_->setActiveSubWindow(sub);
  SetChildCursorMode(program_.CursorMode);
  UpdateMenuItems();
  return w;
}

void TKorvaneMForm::DrawingWindowClosed(int slot) {
  if (slot < 1 || slot > kMaxDrawingWindows) return;
  program_.DrawingWindowUsed[slot - 1] = false;
  program_.DrawingWindows[slot - 1] = nullptr;
  if (program_.CurrentWindow == slot) program_.CurrentWindow = 0;
  if (!closingWindows_) UpdateMenuItems();
}

void TKorvaneMForm::DrawingWindowActivated(int slot) {
  program_.CurrentWindow = slot;
  UpdateViewChecks();
}

void TKorvaneMForm::ClearViewHistories() {
  for (int i = 1; i <= kMaxDrawingWindows; ++i) {
    if (TKorvane2Widget* w = DrawingWindow(i)) w->history.Clear();
  }
  UpdateViewChecks();
}

void TKorvaneMForm::DisRotnCheck(bool check) {
  TProgramState& p = program_;
  if (check && p.settings.RequestedRotation != p.AppliedRotation)
    RotateDrawing(*p.drawing, p.settings.RequestedRotation, p.AppliedRotation);
  // The search results hold the data's old position.
  p.drawing->chains.FreeAllChains();
  UpdateViewChecks();
}

// ---- files ------------------------------------------------------------------------------

void TKorvaneMForm::RefreshRecentItems() {
  for (int i = 0; i < 5; ++i) {
    const std::string& e = program_.settings.RecentFiles[i];
    recentActions_[i]->setText(Q(e) + QString("(&%1)").arg(i + 1));
    recentActions_[i]->setVisible(!e.empty());
  }
}

void TKorvaneMForm::PushRecent(const std::string& name, bool onlyWhenNew) {
  auto& r = program_.settings.RecentFiles;
  // A name that a settings line cannot hold is not kept in the list.
  if (name.empty() || !IsSettingsText(name)) return;
  if (onlyWhenNew && r[0] == name) return;
  for (int i = 4; i > 0; --i) r[i] = r[i - 1];
  r[0] = name;
  RefreshRecentItems();
}

bool TKorvaneMForm::Busy() const {
  if (opening_) return true;
  for (int i = 1; i <= kMaxDrawingWindows; ++i) {
    if (TKorvane2Widget* w = DrawingWindow(i)) {
      if (w->ViewBusy || w->form().RedrawBusy) return true;
    }
  }
  return false;
}

void TKorvaneMForm::DoOpen(const std::string& path) {
  TProgramState& p = program_;
  // The open replaces the comments the tools point at.
  tools_->FinishTool();
  tools_->ForgetComments();
  const std::string name = AbsolutePath(path, QDir::currentPath().toStdString());
  TKorvane2Widget* w = ActiveDrawing();
  bool created = false;
  if (!w) {
    w = NewDrawingWindow();
    created = true;
    if (!w) return;
  }
  SetChildCursorMode(0);
  const std::string shown = p.OpenedFromArchive ? p.ArchiveFileName : name;
  setWindowTitle(Q("Korvane - [" + shown + "]"));
  PushRecent(shown, true);
  p.CurrentFileName = name;
  opening_ = true;
  {
    const TBusyScreen hourglass(p.pumps);
    OpenDrawing(p, *p.drawing, name, p.OpenedFromArchive ? p.ArchiveFileName : std::string());
  }
  opening_ = false;
  if (p.settings.OpenAsCommentsMode) setWindowTitle(Q("Korvane - [" + p.CurrentFileName + "]"));
  p.AppliedRotation = 1;
  if (p.settings.RequestedRotation != p.AppliedRotation) DisRotnCheck(true);
  ClearViewHistories();
  const TExtents& e = p.drawing->dl.DrawingExtents;
  p.ZoomArea = {e.xmin, e.ymin, e.xmax, e.ymax};
  UpdatePageControl();
  w->DisAllClick();
  if (p.OpenedFromArchive) p.CurrentFileName = p.ArchiveFileName;
  if (created) w->PaintPending = false;
  if (p.settings.ResetRemapAfterOpen) p.settings.PenRemapTableNumber = 0;
  SetChildCursorMode(2);
  // The other windows show the new drawing too.
  for (int i = 1; i <= kMaxDrawingWindows; ++i) {
    TKorvane2Widget* o = DrawingWindow(i);
    if (o && o != w) o->DisAllClick();
  }
  WriteTestLog();
}

void TKorvaneMForm::FileOpenItemClick() { RunFileOpenCommand(*this); }

void TKorvaneMForm::FileOpenNItemClick(int entry) {
  if (entry < 1 || entry > 5) return;
  if (QuerySaveComment(program_, this) == TSaveAnswer::Cancel) return;
  std::string path = program_.settings.RecentFiles[entry - 1];
  if (path.empty()) return;
  const std::string original = path;
  bool archive = false;
  if (!Check_Open_ARC(program_, this, path, archive)) return;
  program_.OpenedFromArchive = archive;
  program_.ArchiveFileName = archive ? original : std::string();
  DoOpen(path);
  if (archive) QFile::remove(Q(path));
  program_.OpenedFromArchive = false;
}

void TKorvaneMForm::HandOver(const QString& file, std::function<void()> done) {
  // A request that arrives while a render or an open runs waits for it.
  if (Busy() || program_.FirstPaintPending) {
    QTimer::singleShot(50, this, [this, file, done] { HandOver(file, done); });
    return;
  }
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  if (!file.isEmpty() && QuerySaveComment(program_, this) != TSaveAnswer::Cancel) {
    std::string path = file.toStdString();
    const std::string original = path;
    bool archive = false;
    if (Check_Open_ARC(program_, this, path, archive)) {
      program_.OpenedFromArchive = archive;
      program_.ArchiveFileName = archive ? original : std::string();
      DoOpen(path);
      if (archive) QFile::remove(Q(path));
      program_.OpenedFromArchive = false;
    }
  }
  done();
}

// ---- pages ---------------------------------------------------------------------------------

void TKorvaneMForm::UpdatePageControl() {
  if (!pageSpin_) return;
  const TDisplayList& dl = program_.drawing->dl;
  settingPageControl_ = true;
  pageSpin_->setMaximum(std::max(1, dl.PageCount));
  pageSpin_->setValue(std::max(1, dl.CurrentPage));
  pageSpin_->setEnabled(dl.PageCount > 1);
  pageLabel_->setText(QString("/%1").arg(dl.PageCount));
  settingPageControl_ = false;
}

void TKorvaneMForm::SelectPageOf(int page) {
  TDrawing& d = *program_.drawing;
  if (program_.StartFailed || page < 1 || page > d.dl.PageCount) return;
  if (page != d.dl.CurrentPage) {
    SelectPage(d, page);
    const TExtents& e = d.dl.DrawingExtents;
    program_.ZoomArea = {e.xmin, e.ymin, e.xmax, e.ymax};
  }
  UpdatePageControl();
  ClearViewHistories();
  if (TKorvane2Widget* w = ActiveDrawing()) w->DisAllClick();
  WriteTestLog();
}

// ---- development aids -----------------------------------------------------------------------

void TKorvaneMForm::WriteTestLog() {
  if (testLog_.empty()) return;
  std::ofstream log(testLog_, std::ios::app);
  log << "open " << program_.CurrentFileName << " pages=" << program_.drawing->dl.PageCount
      << " page=" << program_.drawing->dl.CurrentPage << " windows=" << DrawingWindowCount() << '\n';
}

void TKorvaneMForm::TakeScreenshot() {
  QPixmap shot;
  if (QScreen* s = screen(); s && QGuiApplication::platformName() == "xcb") shot = s->grabWindow(winId());
  if (shot.isNull()) shot = grab();
  if (!shot.save(Q(screenshotPath_), "PNG")) ReportError(program_.run, "Cannot write " + screenshotPath_);
  close();
}

}  // namespace kv
