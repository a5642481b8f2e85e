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
#include "comments/comment_file.h"
#include "comments/comment_layer.h"
#include "comments/comment_store.h"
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
#include "ui/path_checks.h"
#include "ui/plot_out_command.h"
#include "ui/program_icon.h"
#include "ui/settings_menu.h"
#include "ui/windows/double_click_filter.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/window_commands.h"

namespace kv {

namespace {

constexpr char kToolbarFileName[] = "ToolBar.par";
// The arrangement of the docks a saved toolbar layout belongs to: raised
// whenever the installed docks change, so that an older layout gives way.
constexpr int kToolbarLayoutVersion = 2;

// Opens `path` as the drawing through the open dispatcher. `archive` is the
// archive the file was extracted from (its comment file lies beside the
// archive), empty when none. Returns 0 when a drawing was read.
int OpenDrawing(TProgramContext& program, TDrawing& d, const std::string& path, const std::string& archive) {
  TOpenState& open = program.open;
  open.ArchiveMemberChosen = !archive.empty();
  open.ArchivePath = archive;
  const int status = OpenDrawingFile(program, d, path).status;
  // The comment file the window saves to, when the open did not read it
  // (there is none yet), is stamped as it stands: a save asks first when
  // another program or instance has made one meanwhile.
  TCommentStore* store = program.comments.Store.get();
  if (store && status != 1 && !open.CommentFileName.empty() &&
      !TRunFiles::SameName(store->StampedPath, open.CommentFileName)) {
    store->StampedPath = open.CommentFileName;
    store->RootFileStamp = StampOf(open.CommentFileName);
  }
  return status;
}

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
  // The program's icon on every window (the drawing windows' title bars,
  // the About box).
  QApplication::setWindowIcon(ProgramIcon());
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
  // A window that does not fit the area stays in reach by scrolling.
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->viewport()->installEventFilter(this);
  setCentralWidget(mdi_);
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
    auto* d = w ? qobject_cast<TKorvane2Widget*>(w->widget()) : nullptr;
    if (activeWindow_ && activeWindow_ != d) activeWindow_->FormDeactivate();
    activeWindow_ = d;
    if (d) {
      DrawingWindowActivated(d->WindowNumber());
      d->FormActivate();
    }
    UpdateMenuItems();
  });

  p.StartFailed = StartProgram(p, p.window) != 0;
  PlaceOnScreen(p.window);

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
    if (!IsRegularFilePath(path)) {
      // As the batch letters: no drawing, no comment file, status 1.
      ReportError(p.run, path + " File Not Exits！");
      exitCode_ = 1;
    } else if (!Check_Open_ARC(p, this, path, archive)) {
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
        } else {
          std::vector<std::string> beside;
          if (WriteCommentFile(p, p.OutputFileName, &beside) != 0) {
            const int err = LastCommentWriteError();
            ReportError(p.run, "Comment File=" + p.OutputFileName + " write error !" +
                                   (err ? " (" + ErrorText(err) + ")" : std::string()));
            exitCode_ = 1;
          } else if (!beside.empty()) {
            // The comment file that stood at the name is kept as its backup.
            std::string list;
            for (const std::string& b : beside) list += (list.empty() ? "" : ", ") + b;
            ReportError(p.run, "This run also wrote: " + list);
          }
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
  // Some window managers place the inside, not the frame, at the place
  // asked before the window showed: once the frame is known the frame goes
  // to the stored place.
  if (placeToCheck_) {
    placeToCheck_ = false;
    for (const int ms : {0, 150, 400})
      QTimer::singleShot(ms, this, [this] {
        if (!isVisible() || isMaximized() || isFullScreen() || isMinimized()) return;
        if (frameGeometry().topLeft() != placedAt_) move(placedAt_);
      });
  }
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
  // The comment being drawn is ended first, kept by the tool's rule, so
  // that a save answered here saves what the user sees.
  if (!program_.StartFailed && tools_) tools_->SetTool(tmNone);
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
    StoreWindowPlacement();
  }
  SaveSettings(p.run, p.settings, SettingsPath(p.work), p.window);
  ThumbnailsAtExit(p);
}

void TKorvaneMForm::StoreWindowPlacement() {
  // The size is the window's inside, the place that of its frame: the
  // next start puts the frame there (a window's position on screen is its
  // frame's), so a new instance opens where this one stands.
  const bool normal = !(isMinimized() || isMaximized() || isFullScreen());
  const QRect g = normal ? geometry() : normalGeometry();
  if (!g.isValid()) return;
  const QPoint frameOffset = geometry().topLeft() - frameGeometry().topLeft();
  const QPoint at = normal ? frameGeometry().topLeft() : g.topLeft() - frameOffset;
  program_.window = {g.width(), g.height(), at.y(), at.x()};
}

void TKorvaneMForm::PlaceOnScreen(const TWindowPlacement& w) {
  // The stored size (800 x 600 as installed) and place, within the work
  // area of the screen the place lies on: a frame and a title bar are
  // left for, since the window manager adds them after the window shows
  // (KeepOnScreen then brings the frame wholly in).
  const QPoint at(w.Left, w.Top);
  const QScreen* screen = QGuiApplication::screenAt(at);
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
  const QSize frame(16, 40);
  const int width = std::min(w.Width > 100 ? w.Width : 800, std::max(area.width() - frame.width(), 320));
  const int height = std::min(w.Height > 100 ? w.Height : 600, std::max(area.height() - frame.height(), 240));
  resize(width, height);
  placedAt_ = {
      std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - width - frame.width())),
      std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - height - frame.height()))};
  placeToCheck_ = true;
  move(placedAt_);
}

void TKorvaneMForm::LoadToolbarPositions() {
  for (int i = 0; i < 12; ++i) toolbars_[i]->setVisible(program_.settings.ToolbarsShown[i]);
  // Only a regular file: a FIFO in its place must not stop the start.
  // A layout saved for another arrangement of the docks (an older version
  // of the program) is set aside: the installed docks are shown.
  std::vector<uint8_t> state;
  if (ReadFileBounded(program_.work.Folder + "/" + kToolbarFileName, 1 << 20, state))
    restoreState(QByteArray(reinterpret_cast<const char*>(state.data()), qsizetype(state.size())),
                 kToolbarLayoutVersion);
}

void TKorvaneMForm::SaveToolbarPositions() {
  const QByteArray state = saveState(kToolbarLayoutVersion);
  WriteFileAtomic(program_.work.Folder + "/" + kToolbarFileName, state.constData(), size_t(state.size()));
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
  UpdatePageControl();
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
  // Its moves by the user end the last arrangement (eventFilter).
  sub->installEventFilter(this);
  // Restored from an icon (by its button, a double click or the list), it
  // stands above the icon rows and the icons close the gap it left.
  connect(sub, &QMdiSubWindow::windowStateChanged, this,
          [this, sub](Qt::WindowStates before, Qt::WindowStates now) {
            if (!(before & Qt::WindowMinimized) || (now & (Qt::WindowMinimized | Qt::WindowMaximized)))
              return;
            QTimer::singleShot(0, sub, [this, sub] {
              ArrangeIcons();
              BringIntoView(sub);
            });
          });
  connect(w, &TKorvane2Widget::HistoryChanged, this, [this] { UpdateViewChecks(); });
  if (DrawingWindowCount() == 1) {
    const QSize area = mdi_->viewport()->size();
    sub->resize(std::max(200, area.width() - 24), std::max(150, area.height() - 24));
    sub->move(0, 0);
  } else {
    // Where Cascade puts a window, at the first place no other stands at.
    sub->setGeometry(FreeCascadePlace(DrawingWindowCount(), sub));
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
  // What the window shows until the open reads the file.
  const QString shownTitle = windowTitle();
  const std::string shownFile = p.CurrentFileName;
  setWindowTitle(Q("Korvane - [" + shown + "]"));
  PushRecent(shown, true);
  p.CurrentFileName = name;
  opening_ = true;
  int status = 1;
  {
    const TBusyScreen hourglass(p.pumps);
    status = OpenDrawing(p, *p.drawing, name, p.OpenedFromArchive ? p.ArchiveFileName : std::string());
  }
  opening_ = false;
  if (status == 1) {
    // Refused (the reason was shown): the window still shows the drawing
    // it had, and the title and file name go back to it.
    setWindowTitle(shownTitle);
    p.CurrentFileName = shownFile;
    p.run.CurrentFileName = shownFile;
    if (created) w->PaintPending = false;
    SetChildCursorMode(2);
    return;
  }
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
  tools_->SetTool(tmNone);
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
  // As a close: the comment being drawn is ended before the question.
  if (!file.isEmpty()) tools_->SetTool(tmNone);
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
  if (pageMenu_) pageMenu_->menuAction()->setEnabled(DrawingWindowCount() > 0 && dl.PageCount > 1);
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
