/*
 * Carries out the main window's commands for thumbnails, toolbars, length units, pen tables,
 * dropped files and new instances, and holds the small dialogs that go with them. The constructor
 * builds the menus and the browser dock and connects them to the handlers. The handlers change the
 * shared program settings first; UpdateChecks and LayoutThumbnailBrowser then bring the marks and
 * the dock into line with them. Commands that may replace the drawing end the running tool and ask
 * about unsaved comments before they touch anything else. The event filter feeds drops and size
 * changes into the same handlers.
 */
#include "ui/windows/window_commands.h"

#include <sys/stat.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/open_drawing.h"
#include "app/thumbnail_cache.h"
#include "platform/image_files.h"
#include "platform/process.h"
#include "platform/shell_folders.h"
#include "program/error_report.h"
#include "program/file_names.h"
#include "program/open_dispatcher.h"
#include "program/start_up.h"
#include "ui/comments/comment_commands.h"
#include "ui/comments/drawing_tools.h"
#include "ui/dialogs/file_open_dialog.h"
#include "ui/dialogs/pdf_conversion_dialog.h"
#include "ui/dialogs/pen_settings_dialog.h"
#include "ui/dialogs/settings_fields.h"
#include "ui/file_association.h"
#include "ui/help_routing.h"
#include "ui/path_checks.h"
#include "ui/pen_table_menu.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"
#include "ui/windows/screen_fit.h"

namespace kv {

namespace {

std::string ThumbnailFolderOf(const std::string& drawing) {
  return FolderOfPath(drawing) + "/" + kThumbnailFolderName;
}

// A page of a thumbnail file as a picture (24-bit rows, bottom-up, BGR).
QImage PageImage(const TImagePage& page) {
  if (page.bitsPerPixel != 24 || page.width <= 0 || page.height <= 0) return {};
  QImage img(page.width, page.height, QImage::Format_RGB888);
  // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and a stride of 16. The size
  // check that follows keeps the copy loop inside the data of a page that is shorter than its
  // header says.
  const size_t stride = (size_t(page.width) * 3 + 3) / 4 * 4;
  if (page.bits.size() < stride * size_t(page.height)) return {};
  for (int y = 0; y < page.height; ++y) {
    // The first row of the picture is the last one stored, and each pixel swaps its first and
    // third byte to go from BGR to RGB.
    const uint8_t* src = page.bits.data() + stride * size_t(page.height - 1 - y);
    uint8_t* dst = img.scanLine(y);
    for (int x = 0; x < page.width; ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  return img;
}

constexpr const char* kToolbarItems[12] = {
    "File(&F)",          "Set pen(&P)",       "Edit drawing file(&E)", "Rotation display(&R)",
    "Request(&Q)",       "Output(&O)",        "Edit comment(&D)",      "Comment(&C)",
    "Basic display(&B)", "Shift display(&S)", "Thumbnail display(&T)", "Zoom window 1..5(&W)"};
constexpr const char* kUnitItems[6] = {"Millimeter mm (&L)", "Centimeter cm (&C)", "Meter m (&M)",
                                       "Inch in (&I)",       "Foot ft (&F)",       "Yard yd (&Y)"};
// Positions in the toolbar array handed to the constructor, which has the same order as
// kToolbarItems; a change of that order has to be made here too.
constexpr int kSetPenToolbar = 1;
constexpr int kThumbnailToolbar = 10;
}  // namespace

// ---- small dialogs ---------------------------------------------------------------------

TThumbnailProgressDlg::TThumbnailProgressDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("TThumbnailProgressDlg");
  setWindowTitle("Create thumbnail");
  // With CustomizeWindowHint only the parts named here appear, so the title bar has no close
  // button while the work runs.
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Thumbnail is under creation ...", this));
  bar_ = new QProgressBar(this);
  layout->addWidget(bar_);
  FormShow();
}

void TThumbnailProgressDlg::FormShow() {
  bar_->setRange(0, 100);
  bar_->setValue(0);
  // The step is the divisor in ChgProgress, so it has to be set before the first progress call;
  // that is why the constructor runs FormShow.
  step_ = 5;
}

void TThumbnailProgressDlg::Init(int count) {
  bar_->setRange(0, std::max(count, 0));
  bar_->setValue(0);
  // About twenty moves for the whole run: 200 files give a step of 10. Fewer than 20 would give 0,
  // which is raised to 1 because ChgProgress divides by it.
  step_ = std::max(count / 20, 1);
}

void TThumbnailProgressDlg::ChgProgress(int value) {
  // The bar moves only when the value enters another step: with a step of 10 and the bar at 10, a
  // value of 15 is passed over and 20 moves it. This keeps the event processing below from running
  // for each file.
  if (value / step_ == bar_->value() / step_) return;
  bar_->setValue(std::clamp(value, bar_->minimum(), bar_->maximum()));
  ++moves_;
  // The work that reports progress runs on this same thread, so the bar would not repaint without
  // this. Other pending events are handled here as well, which means that other handlers can run
  // inside this call.
  QCoreApplication::processEvents();
}

int TThumbnailProgressDlg::Position() const { return bar_->value(); }

TKanrendukeDlg::TKanrendukeDlg(TProgramState& program, std::string programPath, QWidget* parent)
    : QDialog(parent), program_(program), programPath_(std::move(programPath)) {
  setObjectName("TKanrendukeDlg");
  setWindowTitle("Relation of extension");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Extension registered and released(except period \".\"):", this));
  EditExtension = new QLineEdit("hgl", this);
  layout->addWidget(EditExtension);
  auto* buttons = new QHBoxLayout;
  auto* add = new QPushButton("Extension registration", this);
  auto* release = new QPushButton("Extension release", this);
  auto* end = new QPushButton("End", this);
  auto* help = new QPushButton("Help", this);
  for (QPushButton* b : {add, release, end, help}) buttons->addWidget(b);
  layout->addLayout(buttons);
  connect(add, &QPushButton::clicked, this, [this] { ButtonTorokuClick(); });
  connect(release, &QPushButton::clicked, this, [this] { ButtonKaijoClick(); });
  connect(end, &QPushButton::clicked, this, [this] { accept(); });
  connect(help, &QPushButton::clicked, this, [] { ShowHelpContext(5110); });
}

void TKanrendukeDlg::ButtonTorokuClick() {
  const bool ok = RegisterExtension(programPath_, EditExtension->text().toStdString(),
                                    kAssociationDescription, kAssociationIdentifier);
  // ReportError carries the good news too; the result is not kept, and the dialog stays open for
  // another extension.
  ReportError(program_.run, ok ? "Registration was successful" : "Registration failed");
}

void TKanrendukeDlg::ButtonKaijoClick() {
  const bool ok = ReleaseExtension(EditExtension->text().toStdString(), kAssociationIdentifier);
  ReportError(program_.run, ok ? "Relation was released" : "Release of relation failed");
}

TKorvane3Form::TKorvane3Form(QWidget* parent) : QDialog(parent) {
  setObjectName("TKorvane3Form");
  setWindowTitle("AboutVersion");
  auto* layout = new QVBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
  layout->addWidget(icon);
  auto* product = new QLabel("Korvane", this);
  QFont f = product->font();
  f.setPointSize(f.pointSize() + 6);
  f.setBold(true);
  product->setFont(f);
  layout->addWidget(product);
  layout->addWidget(new QLabel("Viewer and converter of engineering drawings", this));
  LabelVersion = new QLabel(kVersionText, this);
  layout->addWidget(LabelVersion);
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  layout->addWidget(ok);
  connect(ok, &QPushButton::clicked, this, [this] { accept(); });
}

// ---- the commands ------------------------------------------------------------------------

TWindowCommands::TWindowCommands(TKorvaneMForm& main, QMenu* file, QAction* beforeExit, QMenu* display,
                                 QMenu* set, const std::array<QToolBar*, 12>& toolbars)
    : QObject(&main), main_(main), program_(main.program()), toolbars_(toolbars) {
  setObjectName("TWindowCommands");
  // Held as a replaceable function so that a start can be observed without running a program. The
  // first element is the program and the rest are its arguments; the list must not be empty, as
  // argv[0] is read unchecked.
  startDetached = [](const std::vector<std::string>& argv) {
    QStringList args;
    for (size_t i = 1; i < argv.size(); ++i) args << Q(argv[i]);
    return QProcess::startDetached(Q(argv[0]), args);
  };

  // File.
  auto* newInstance = new QAction(tr("Start New Korvane and Open(&N)..."), this);
  auto* pdf = new QAction(tr("Convert from PDF(&P)..."), this);
  auto* relation = new QAction(tr("Relation registration and release of extension(&K)..."), this);
  connect(newInstance, &QAction::triggered, this, [this] { FileOpenItem2Click(); });
  connect(pdf, &QAction::triggered, this, [this] {
    TFormFilePDFtoCnv dialog(program_, &main_);
    dialog.exec();
  });
  connect(relation, &QAction::triggered, this, [this] {
    // The associations start korvane, which runs this window program.
    TKanrendukeDlg dialog(program_, ProgramFolder() + "/korvane", &main_);
    dialog.exec();
  });
  // Each action goes directly before beforeExit, so the three keep the order of this list.
  for (QAction* a : {newInstance, pdf, relation}) file->insertAction(beforeExit, a);
  file->insertSeparator(beforeExit);

  // Display: thumbnails and toolbars.
  display->addSeparator();
  auto* group = new QActionGroup(this);
  const char* modes[3] = {"DisplayPage(&0)", "DisplayThumbnail(&1)", "DisplayThumbnail+Page(&2)"};
  // The index is the value of ThumbnailMode that the handler sets, and UpdateChecks compares the
  // same index with the setting. The menu entries and the toolbar buttons both rely on this order.
  const std::function<void()> handlers[3] = {[this] { ThumbnailOFFClick(); }, [this] { ThumbnailON1Click(); },
                                             [this] { ThumbnailON2Click(); }};
  for (int i = 0; i < 3; ++i) {
    thumbnailActions_[i] = AddAction(display, tr(modes[i]), handlers[i]);
    thumbnailActions_[i]->setCheckable(true);
    group->addAction(thumbnailActions_[i]);
  }
  // The same three modes on the thumbnail toolbar, one group, the mode's
  // button down; each finishes the running tool first.
  struct TThumbButton {
    const char *name, *caption, *hint;
    int help;
  };
  const TThumbButton buttons[3] = {
      {"PageDisplayBtn", "Page", "Display page", 5314},
      {"ThumbnailDisplayBtn", "Thumbnail", "Display thumbnail", 5315},
      {"ThumbnailPageDisplayBtn", "Thumbnail+Page", "DisplayThumbnail+Page", 5316},
  };
  auto* buttonGroup = new QActionGroup(this);
  for (int i = 0; i < 3; ++i) {
    QAction* b = toolbars_[kThumbnailToolbar]->addAction(tr(buttons[i].caption));
    b->setObjectName(buttons[i].name);
    b->setToolTip(tr(buttons[i].hint));
    b->setStatusTip(tr(buttons[i].hint));
    b->setProperty("helpContext", buttons[i].help);
    b->setCheckable(true);
    buttonGroup->addAction(b);
    // The handler is captured by value because the array ends with the constructor. Qt marks a
    // clicked checkable action before this runs, so UpdateChecks has to put the mark back when the
    // mode was refused.
    connect(b, &QAction::triggered, this, [this, handler = handlers[i]] {
      main_.PrepareCommand(TCommandPrep::Finish);
      handler();
      UpdateChecks();
    });
    thumbnailButtons_[i] = b;
  }
  display->addSeparator();
  AddAction(display, tr("RemakeThumbnail(&3)"), [this] { Thumb_ReCreateClick(); });
  display->addSeparator();
  QMenu* bars = display->addMenu(tr("Toolbar(&T)"));
  for (int i = 0; i < 12; ++i) {
    toolbarActions_[i] = AddAction(bars, tr(kToolbarItems[i]), [this, i] { SetToolBarClick(i); });
    toolbarActions_[i]->setCheckable(true);
  }
  // The marks are read from the toolbars as the menu opens, so a toolbar shown or hidden by other
  // means is still marked correctly.
  connect(bars, &QMenu::aboutToShow, this, [this] { UpdateChecks(); });

  // Set: the length unit.
  QMenu* units = set->addMenu(tr("Length unit system(&U)"));
  auto* unitGroup = new QActionGroup(this);
  for (int i = 0; i < 6; ++i) {
    unitActions_[i] = AddAction(units, tr(kUnitItems[i]), [this, i] { UnitClick(i); });
    unitActions_[i]->setCheckable(true);
    unitGroup->addAction(unitActions_[i]);
  }

  // Help.
  QMenu* help = main.menuBar()->addMenu(tr("Help(&H)"));
  help->menuAction()->setProperty("helpContext", 570);
  QAction* index = AddAction(help, tr("Index(&I)"), [] { ApplicationHelp().Help(kHelpFinder, 0); });
  index->setObjectName("Index1");
  index->setProperty("helpContext", 570);
  QAction* about = AddAction(help, tr("AboutVersion(&A)..."), [this] {
    TKorvane3Form about(&main_);
    about.exec();
  });
  about->setProperty("helpContext", 59);
  InstallHelpKey();
  InstallDialogPlacement();

  // The pen-table button of the settings menu opens the pen settings; its
  // popup chooses one of the twenty tables.
  penMenu_ = new QMenu(&main);
  for (int n = 1; n <= 20; ++n) {
    QAction* a = penMenu_->addAction(QString("PenTable-%1").arg(n));
    a->setObjectName(QString("pPenTable%1").arg(n));
    connect(a, &QAction::triggered, this, [this, n] { PenTableChosen(n); });
  }
  // Captions and availability are looked up again each time the menu opens, so the entries follow
  // the pen tables present at that moment.
  connect(penMenu_, &QMenu::aboutToShow, this, [this] { SpeedButtonPenTableClick(); });
  penButton_ = main.findChild<QAction*>("SpeedButtonPenTable97");
  // The button is looked up by its object name and can be missing; PenTableChosen therefore tests
  // the pointer again before it sets the caption.
  if (penButton_) {
    penButton_->setMenu(penMenu_);
    if (auto* button = qobject_cast<QToolButton*>(toolbars_[kSetPenToolbar]->widgetForAction(penButton_)))
      button->setPopupMode(QToolButton::InstantPopup);
  }

  // The thumbnail browser, at the left of the drawing windows.
  dock_ = new QDockWidget(tr("Thumbnail"), &main);
  dock_->setObjectName("Ik5Thumb1");
  dock_->setFeatures(QDockWidget::NoDockWidgetFeatures);
  list_ = new QListWidget(dock_);
  list_->setViewMode(QListView::IconMode);
  list_->setIconSize(QSize(100, 70));
  list_->setGridSize(QSize(150, 90));
  list_->setResizeMode(QListView::Adjust);
  list_->setMovement(QListView::Static);
  list_->setWordWrap(true);
  dock_->setWidget(list_);
  viewport_ = list_->viewport();
  // The cell size follows the visible part of the list, which can change without the main window
  // being resized, for instance when a scroll bar appears.
  viewport_->installEventFilter(this);
  main.addDockWidget(Qt::LeftDockWidgetArea, dock_);
  // Hidden until LayoutThumbnailBrowser shows it for a mode other than 0.
  dock_->hide();
  // The path ends in the item's whole caption, including the page number that LoadBrowser adds to
  // further pages; ThumbnailTargetOf gets it in that form.
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    Ik5Thumb1SelectFile(browserFolder_ + "/" + item->text().toStdString());
  });

  main.setAcceptDrops(true);
  main.installEventFilter(this);
  UpdateChecks();
}

QAction* TWindowCommands::AddAction(QMenu* menu, const QString& text, std::function<void()> slot) {
  QAction* a = menu->addAction(text);
  connect(a, &QAction::triggered, this, std::move(slot));
  return a;
}

void TWindowCommands::UpdateChecks() {
  const TSettings& s = program_.settings;
  // setChecked does not emit triggered, to which the handlers are connected, so setting the marks
  // here cannot start a command.
  for (int i = 0; i < 3; ++i) thumbnailActions_[i]->setChecked(s.ThumbnailMode == i);
  for (int i = 0; i < 3; ++i) thumbnailButtons_[i]->setChecked(s.ThumbnailMode == i);
  for (int i = 0; i < 6; ++i) unitActions_[i]->setChecked(s.LengthUnitIndex == i);
  // isHidden instead of isVisible: before the main window itself is shown no toolbar is visible,
  // though those not hidden should be marked.
  for (int i = 0; i < 12; ++i) toolbarActions_[i]->setChecked(!toolbars_[i]->isHidden());
}

// Drag and drop events of the main window end here with true; resize events are only looked at and
// go on to their normal handling.
bool TWindowCommands::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && watched == viewport_ && program_.settings.ThumbnailMode != 0)
    ApplyBrowserGrid();
  if (watched == &main_) {
    if (event->type() == QEvent::DragEnter) {
      auto* e = static_cast<QDragEnterEvent*>(event);
      // A drag without addresses is not accepted, so no drop follows from it.
      if (e->mimeData()->hasUrls()) e->acceptProposedAction();
      return true;
    }
    if (event->type() == QEvent::Drop) {
      auto* e = static_cast<QDropEvent*>(event);
      // Addresses that do not name a local file are left out; the list can end up empty, which
      // DropFiles accepts.
      std::vector<std::string> files;
      for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile()) files.push_back(u.toLocalFile().toStdString());
      e->acceptProposedAction();
      DropFiles(files);
      return true;
    }
    if (event->type() == QEvent::Resize && program_.settings.ThumbnailMode != 0) {
      // Only a size the user gave (a drag, maximize, restore) lays the
      // browser out again, never one the layout caused.
      const QSize size = static_cast<QResizeEvent*>(event)->size();
      if (size != laidOutFor_) {
        laidOutFor_ = size;
        LayoutThumbnailBrowser();
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

// ---- thumbnails --------------------------------------------------------------------------

void TWindowCommands::LayoutThumbnailBrowser() {
  // The layout follows the main window and never changes its size: a
  // resize it causes itself is not laid out again.
  if (layingOut_) return;
  // A way out added between here and the reset has to clear the flag too, or no later layout would
  // run.
  layingOut_ = true;
  const int mode = program_.settings.ThumbnailMode;
  // Shown before it is laid out, since a hidden dock does not count in the main window's minimum
  // size, which LayOutBrowser measures.
  dock_->setVisible(mode != 0);
  if (mode != 0) LayOutBrowser(mode);
  layingOut_ = false;
}

void TWindowCommands::SideDockWidths(int& left, int& right) const {
  // What stands in a side's columns reaches from the window's edge to its
  // inner edge, however many toolbars a column holds.
  left = right = 0;
  const int width = main_.width();
  auto take = [&](bool isLeft, bool isRight, const QRect& g) {
    // QRect::right() is the last pixel inside, hence the 1: a toolbar at x = 0 and 40 wide gives
    // 40, and a second column beside it gives 80. On the right, an item starting at 960 in a
    // window of 1000 gives 40.
    if (isLeft) left = std::max(left, g.right() + 1);
    if (isRight) right = std::max(right, width - g.left());
  };
  for (QToolBar* bar : main_.findChildren<QToolBar*>()) {
    // findChildren also goes into nested windows; a toolbar with another parent has its place in
    // other coordinates and must not be counted.
    if (bar->isHidden() || bar->isFloating() || bar->parentWidget() != &main_) continue;
    const Qt::ToolBarArea area = main_.toolBarArea(bar);
    take(area == Qt::LeftToolBarArea, area == Qt::RightToolBarArea, bar->geometry());
  }
  for (QDockWidget* d : main_.findChildren<QDockWidget*>()) {
    // The browser's own dock is left out because its width is what the caller is about to work out
    // from these two values.
    if (d == dock_ || d->isHidden() || d->isFloating()) continue;
    const Qt::DockWidgetArea area = main_.dockWidgetArea(d);
    take(area == Qt::LeftDockWidgetArea, area == Qt::RightDockWidgetArea, d->geometry());
  }
}

// The browser's columns and rows as cells over the list's visible part,
// again whenever that part changes size.
void TWindowCommands::ApplyBrowserGrid() {
  const QSize view = list_->viewport()->size();
  if (view.isEmpty()) return;
  // The list lays its cells out in its width less its frame and the room a
  // scroll bar may take; a row holds the cells that end before its last
  // pixel.
  const int across =
      list_->width() - 1 - 2 * list_->frameWidth() -
      list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_->verticalScrollBar());
  // Whole pixels, rounded down, so that the columns fit: 455 pixels for 3 columns give cells of
  // 151. A cell is at least 1 pixel in a very small list.
  const QSize cell(std::max(1, across / browserLayout_.columns),
                   std::max(1, view.height() / browserLayout_.rows));
  // Setting the grid lays the list out again, which can show or hide the scroll bar and resize the
  // viewport, and that leads back here. An unchanged cell ends the round.
  if (cell == list_->gridSize()) return;
  list_->setGridSize(cell);
  // A cell of 150 x 90 gives the full icon of 100 x 70, one of 60 x 40 gives 52 x 20. The
  // remaining height is left for the caption.
  list_->setIconSize(QSize(std::clamp(cell.width() - 8, 16, 100), std::clamp(cell.height() - 20, 16, 70)));
}

void TWindowCommands::LayOutBrowser(int mode) {
  // The items stay in the order LoadBrowser adds them; the list's own sorting would override the
  // sort setting.
  list_->setSortingEnabled(false);
  const QSize client = main_.size();
  int left = 0, right = 0;
  SideDockWidths(left, right);
  // The kv:: is needed: inside the class the plain name finds the member function, which hides the
  // free function of the same name.
  const TThumbnailLayout l = kv::LayoutThumbnailBrowser(mode, client.width(), client.height(), left, right);
  // The browser takes the width the layout gives it, less what the main
  // window's other parts need at least: a wider one would make the main
  // window grow.
  int width = l.width;
  // Thumbnails only leave the drawing area the 30 pixels, whatever it would
  // ask for itself.
  if (QWidget* central = main_.centralWidget()) central->setMinimumWidth(1);
  if (mode == 2) {
    dock_->setFixedWidth(width);
  } else {
    // As wide as the layout asks, but no minimum: the user can still make
    // the window narrower, and the next layout follows.
    dock_->setMinimumWidth(0);
    dock_->setMaximumWidth(std::max(1, width));
    main_.resizeDocks({dock_}, {width}, Qt::Horizontal);
  }
  if (QLayout* layout = main_.layout()) {
    // Never wider than the window holds beside its other parts: the main
    // window would grow.
    layout->invalidate();
    // The cached minimum dates from before the dock changed, hence the invalidate. With a minimum
    // of 1060 in a window of 1000, 60 are over, and a browser of 300 is cut to 240. Mode 1 sets no
    // minimum width on the dock, so it needs no such cut.
    const int over = layout->minimumSize().width() - client.width();
    if (over > 0 && mode == 2) {
      width = std::max(0, width - over);
      dock_->setFixedWidth(width);
    }
  }
  // Stored before ApplyBrowserGrid runs, because that divides by the columns and rows kept here.
  browserLayout_ = l;
  browserLayout_.width = width;
  ApplyBrowserGrid();
  if (mode != 2) return;
  // Beside the browser, a drawing window wider than the room left is
  // narrowed to it.
  auto* area = qobject_cast<QMdiArea*>(main_.centralWidget());
  if (!area) return;
  const int room = NarrowedDrawingWidth(client.width(), left, right, width);
  for (QMdiSubWindow* sub : area->subWindowList()) {
    QWidget* inner = sub->widget();
    // A maximized window takes its size from the area, and without room left there is no sensible
    // width to give.
    if (!inner || sub->isMaximized() || inner->width() <= room || room <= 0) continue;
    // The excess of the inner widget is taken off the outer window, so its frame keeps its
    // thickness: inner 700, room 600 and outer 710 give 610.
    sub->resize(std::max(sub->minimumWidth(), sub->width() - (inner->width() - room)), sub->height());
  }
}

std::vector<std::string> TWindowCommands::ThumbnailItems() const {
  std::vector<std::string> out;
  for (int i = 0; i < list_->count(); ++i) out.push_back(list_->item(i)->text().toStdString());
  return out;
}

void TWindowCommands::LoadBrowser(const std::string& folder) {
  // Kept together with the list's contents: a click builds its path from this folder, and
  // ThumbnailOn compares it to decide whether a reload is needed.
  browserFolder_ = folder;
  list_->clear();
  struct TFile {
    std::string name;
    long long time;
  };
  std::vector<TFile> files;
  for (const std::string& e : ListCacheEntries(folder)) {
    // An entry is the name, a comma and the time. The last comma is the separator, since a name
    // may hold commas itself: "plan,2.bmp,500" gives "plan,2.bmp" and 500.
    const size_t comma = e.find_last_of(',');
    files.push_back({e.substr(0, comma), std::atoll(e.c_str() + comma + 1)});
  }
  // Sort order: 0 as listed (by name without case), 1 by name, 2 by date.
  if (program_.settings.ThumbnailSortOrder == 1)
    std::stable_sort(files.begin(), files.end(),
                     [](const TFile& a, const TFile& b) { return a.name < b.name; });
  // The sort is stable, so files with the same time stay in the order in which they were listed.
  if (program_.settings.ThumbnailSortOrder == 2)
    std::stable_sort(files.begin(), files.end(),
                     [](const TFile& a, const TFile& b) { return a.time < b.time; });
  for (const TFile& f : files) {
    const std::string path = folder + "/" + f.name;
    LoadImageFilePages(path, [&](int32_t index, TImagePage* page) {
      // The first page carries the bare file name and the next ones a number: "a.bmp", "a.bmp 1",
      // "a.bmp 2".
      const std::string text = index == 0 ? f.name : f.name + " " + std::to_string(index);
      auto* item = new QListWidgetItem(Q(text), list_);
      // An item is added even when a page has no data or PageImage cannot read it; it then shows
      // its caption without a picture.
      if (page) {
        const QImage img = PageImage(*page);
        if (!img.isNull()) item->setIcon(QIcon(QPixmap::fromImage(img)));
      }
    });
  }
}

void TWindowCommands::ThumbnailOFFClick() {
  main_.Tools().FinishTool();
  program_.settings.ThumbnailMode = 0;
  LayoutThumbnailBrowser();
  UpdateChecks();
}

// Switches to mode 1 or 2 in an order that matters: the refusals come first, then the cache is
// brought up to date, and only then do the setting, the list and the layout change. A refusal thus
// leaves the old mode in force, and UpdateChecks takes back the mark that the click has set.
// Without an open drawing the cache step is left out and the mode still changes.
void TWindowCommands::ThumbnailOn(int mode) {
  TProgramState& p = program_;
  if (IsArchiveFileName(p.CurrentFileName) || p.OpenedFromArchive) {
    ReportError(p.run, "This operation cannot be performed inside of compressed file open");
    UpdateChecks();
    return;
  }
  main_.Tools().SetTool(tmNone);
  if (QuerySaveComment(program_, &main_) == TSaveAnswer::Cancel) {
    UpdateChecks();
    return;
  }
  const std::string folder = p.CurrentFileName.empty() ? std::string() : ThumbnailFolderOf(p.CurrentFileName);
  int result = 0;
  if (!p.CurrentFileName.empty()) {
    // Override cursors stack up, so this one needs its restore below; a return placed in between
    // would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TThumbnailProgressDlg progress(&main_);
    progress.show();
    // Both hooks refer to the dialog on the stack, so they are good only for the duration of the
    // update call.
    TThumbnailProgress hooks{[&](int n) { progress.Init(n); }, [&](int v) { progress.ChgProgress(v); }};
    result = UpdateThumbnailCache(p, p.CurrentFileName, hooks);
    progress.hide();
    QApplication::restoreOverrideCursor();
  }
  // Has to be worked out before the next line overwrites the old mode. The list is left alone only
  // if mode and folder are the same and the update returned 0.
  const bool sameFolder = p.settings.ThumbnailMode == mode && browserFolder_ == folder;
  p.settings.ThumbnailMode = uint8_t(mode);
  if (!(sameFolder && result == 0) && IsFolderPath(folder)) LoadBrowser(folder);
  LayoutThumbnailBrowser();
  UpdateChecks();
}

void TWindowCommands::Thumb_ReCreateClick() {
  const TProgramState& p = program_;
  if (!IsRegularFilePath(p.CurrentFileName)) return;
  const std::string folder = ThumbnailFolderOf(p.CurrentFileName);
  if (!IsFolderPath(folder)) return;
  if (RemoveThumbnailFolder(folder) != 0) {
    ReportError(p.run, "Error at thumbnail creation");
    return;
  }
  // Forgetting the folder makes the comparison in ThumbnailOn fail, so the list is loaded again
  // although the mode and the drawing are the same. In mode 0 nothing is rebuilt now; the cache is
  // updated when thumbnails are next turned on.
  browserFolder_.clear();
  if (p.settings.ThumbnailMode == 1 || p.settings.ThumbnailMode == 2) ThumbnailOn(p.settings.ThumbnailMode);
}

void TWindowCommands::Ik5Thumb1SelectFile(const std::string& thumbnailPath) {
  main_.Tools().SetTool(tmNone);
  if (QuerySaveComment(program_, &main_) == TSaveAnswer::Cancel) return;
  TThumbnailTarget target;
  if (!ThumbnailTargetOf(thumbnailPath, target)) return;
  // Mode 1 leaves no room for the drawing, so choosing a thumbnail goes back to the page display.
  // Mode 2 shows both and stays as it is.
  if (program_.settings.ThumbnailMode == 1) {
    program_.settings.ThumbnailMode = 0;
    LayoutThumbnailBrowser();
    UpdateChecks();
  }
  program_.OpenedFromArchive = false;
  main_.DoOpen(target.drawing);
  if (target.page > 1) main_.SelectPageOf(target.page);
}

// ---- other commands ----------------------------------------------------------------------

void TWindowCommands::UnitClick(int unit) {
  // Bounded before the cast, so that an index outside the six units cannot wrap round to some
  // other one.
  program_.settings.LengthUnitIndex = uint8_t(std::clamp(unit, 0, 5));
  UpdateChecks();
}

void TWindowCommands::SetToolBarClick(int index) {
  if (index < 0 || index >= 12) return;
  toolbars_[index]->setVisible(toolbars_[index]->isHidden());
  UpdateChecks();
}

void TWindowCommands::SpeedButtonPenTableClick() {
  main_.PrepareCommand(TCommandPrep::Finish);
  const QList<QAction*> items = penMenu_->actions();
  // Bounded by the menu's size as well as by the twenty tables; entries whose table does not exist
  // are greyed out.
  for (int n = 1; n <= 20 && n <= items.size(); ++n) {
    std::string caption;
    const bool exists = PenTableCaption(program_.work.Folder, n, caption);
    items[n - 1]->setText(Q(caption));
    items[n - 1]->setEnabled(exists);
  }
}

void TWindowCommands::PenTableChosen(int n) {
  // On a false result the button and the drawing stay as they are.
  if (!PenTBLNoChange(program_, n)) return;
  if (penButton_) penButton_->setText(PenTableButtonCaption(n));
  if (TKorvane2Widget* w = main_.ActiveDrawing()) w->Redraw();
}

// Opens the first of the dropped files and ignores the others. The steps that can still call it
// off, namely the question about comments and Check_Open_ARC, come before the window is raised or
// the program state changes.
void TWindowCommands::DropFiles(const std::vector<std::string>& files) {
  if (files.empty()) return;
  // The whole name: a name cut short could be another file.
  std::string path = files.front();
  if (IsInThumbnailCache(path)) return;
  // As a close: the comment being drawn is ended before the question.
  main_.Tools().SetTool(tmNone);
  if (QuerySaveComment(program_, &main_) == TSaveAnswer::Cancel) return;
  path = ResolveShortcut(path);
  // Check_Open_ARC takes path by reference and may change it, so the name after the shortcut is
  // resolved is kept for ArchiveFileName.
  const std::string original = path;
  bool archive = false;
  if (!Check_Open_ARC(program_, &main_, path, archive)) return;
  main_.raise();
  main_.activateWindow();
  // The flag is set only while DoOpen runs and cleared right after, so that ThumbnailOn below is
  // not refused because of it.
  program_.OpenedFromArchive = archive;
  program_.ArchiveFileName = archive ? original : std::string();
  main_.DoOpen(path);
  program_.OpenedFromArchive = false;
  // This deletes the file that path names by now, so when archive is set Check_Open_ARC must have
  // replaced the dropped name with that of a file that may go.
  if (archive) {
    QFile::remove(Q(path));
  } else if (program_.settings.ThumbnailMode == 1 || program_.settings.ThumbnailMode == 2) {
    // Updates the cache for the new drawing's folder and reloads the list if the folder or the
    // cache has changed.
    ThumbnailOn(program_.settings.ThumbnailMode);
  }
}

void TWindowCommands::StartNewInstance(const std::string& file) {
  TProgramState& p = program_;
  // The new instance starts at this window's present size and place.
  main_.StoreWindowPlacement();
  // Written before the start: a new process that reads its settings earlier than this would miss
  // the placement stored above.
  SaveSettings(p.run, p.settings, SettingsPath(p.work), p.window);
  const std::string program = QCoreApplication::applicationFilePath().toStdString();
  if (!startDetached({program, "/n", file})) ReportError(p.run, program + " : Can not start !");
}

void TWindowCommands::FileOpenItem2Click() {
  TProgramState& p = program_;
  // The dialog opens in the folder of the current drawing, or in that of the first recent file
  // when none is open.
  std::string start = p.CurrentFileName.empty() ? p.settings.RecentFiles[0] : p.CurrentFileName;
  start = start.empty() ? std::string() : FolderOfPath(start);
  const QString file = QFileDialog::getOpenFileName(&main_, tr("Open"), Q(start),
                                                    Q(OpenDialogNameFilters(p.settings.OpenFilterStar)));
  if (file.isEmpty()) return;
  StartNewInstance(file.toStdString());
}

// The three rates for the font kind in use: entries 0 to 2 for kind 0, entries 3 to 5 for the
// others. The result taken before a settings change is what TextSettingsApplied compares with.
std::array<int32_t, 3> TextRatesInForce(const TSettings& s) {
  const size_t o = s.TextFontKind == 0 ? 0 : 3;
  return {s.TextCorrectionRates[o], s.TextCorrectionRates[o + 1], s.TextCorrectionRates[o + 2]};
}

void TWindowCommands::TextSettingsApplied(const std::array<int32_t, 3>& before) {
  TProgramState& p = program_;
  const int type = p.CurrentFileName.empty() ? 0 : FileTypeOfExtension(p.settings, p.CurrentFileName);
  // Only the rates in force count: changing those of the other font kind ends here, and so does
  // switching the kind when both sets are equal. With no drawing open the type is 0 and nothing is
  // read again.
  if (TextRatesInForce(p.settings) == before || type == 0 || type == 2 || type == 10) return;
  OpenDrawingFile(p, *p.drawing, p.CurrentFileName, false);
  p.AppliedRotation = 1;
  main_.DisRotnCheck(true);
}

void TWindowCommands::ThumbnailSettingsApplied() {
  // LoadBrowser reads the sort order as it runs, so loading the same folder again is enough to
  // apply a new one.
  if (program_.settings.ThumbnailMode != 0 && !browserFolder_.empty()) LoadBrowser(browserFolder_);
}

TWindowCommands* WindowCommandsOf(TKorvaneMForm& main) {
  // Relies on the object name set in the constructor and on the main window being the direct
  // parent; the result is null while no such object exists.
  return main.findChild<TWindowCommands*>("TWindowCommands", Qt::FindDirectChildrenOnly);
}

void ThumbnailsAtExit(const TProgramState& program) {
  // Both conditions must hold: with KeepThumbnailFiles set, or with RunMode other than a blank,
  // the cache is left in place.
  if (program.run.RunMode == ' ' && !program.settings.KeepThumbnailFiles)
    DeleteThumbnailCache(program.settings, 1);
}

}  // namespace kv
