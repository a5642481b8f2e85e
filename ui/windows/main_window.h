// TKorvaneMForm: the main window. It holds up to five drawing windows in
// an MDI area, the menus, the twelve dockable toolbars (their positions
// kept in "ToolBar.par" in the work folder), the status bar, the page
// control and the recent-file list; it routes the view commands to the
// active drawing window, opens files (menu, recent list, command line and
// the hand-over of a second start) and saves the settings on the way out.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/program_state.h"

class QAction;
class QActionGroup;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSpinBox;
class QToolBar;

namespace kv {

class TKorvane2Widget;

// The file-open dialog's name filters, one per kind, from the filter text
// that BuildOpenDialogFilters made of the extension lists
// ("HPGL(*.hgl;*.plt)|*.hgl;*.plt|...") in the form the Qt dialog takes
// ("HPGL(*.hgl *.plt);;...;;All Files(*)"), so that the dialog offers the
// files that the open dispatcher takes.
std::string OpenDialogNameFilters(const std::string& filterStar);

class TPlotOutCommand;
class TMeasuringTools;
class TDrawingTools;

// What a command does to the running comment tool of the current drawing
// window before it runs: nothing, finish it as Enter does (what is being
// drawn is kept), or keep its input across a change of the view.
enum class TCommandPrep { None, Finish, Suspend };

class TKorvaneMForm : public QMainWindow {
  Q_OBJECT
 public:
  // Runs the start-up of the window (work folder, settings, the empty
  // drawing); program.commandLine must be parsed.
  explicit TKorvaneMForm(TProgramState& program, QWidget* parent = nullptr);
  ~TKorvaneMForm() override;

  TProgramState& program() { return program_; }
  // What the run mode asks for once the window exists: interactive runs
  // show the window and open the command-line file at the first paint;
  // the other modes do their work and close.
  void FormShow();
  // The process exit status of an unattended run.
  int ExitCode() const { return exitCode_; }

  // The preparation of a command, from whichever place it starts (toolbar
  // button, menu item, key). Finishing leaves the Select tool and its
  // selection, as opening a menu does.
  void PrepareCommand(TCommandPrep prep);

  // ---- drawing windows ----------------------------------------------------------
  // A drawing window in the first free slot; nullptr (after "No More Open")
  // when five are open.
  TKorvane2Widget* NewDrawingWindow();
  TKorvane2Widget* ActiveDrawing() const;
  TKorvane2Widget* DrawingWindow(int slot) const;  // 1..5
  int DrawingWindowCount() const;
  void DrawingWindowClosed(int slot);
  void DrawingWindowActivated(int slot);
  void ClearViewHistories();
  // Checks of the mirror, rotation and history items and buttons.
  void UpdateViewChecks();
  void DisRotnCheck(bool check);
  void UpdateMenuItems();
  void UpdateStatusText();
  QString StatusText() const;
  // Status panel 0 (the mouse guide or what a drag does) and panel 1 (the
  // pointer's coordinates).
  void SetStatusGuide(const QString& text);
  void SetPointerText(const QString& text);
  QString StatusGuide() const;
  QString PointerText() const;
  // The status bar's double click: the plotter units beside the
  // coordinates, on or off.
  void StatusBar1DblClick();
  void SetChildCursorMode(int mode);
  // The toolbar's "Zoom up" (3) and "Zoom down" (4) buttons.
  void ZoomButtonClick(int buttonMode);
  QAction* ZoomUpButton() const { return zomUpButton_; }

  // ---- files ---------------------------------------------------------------------
  void DoOpen(const std::string& path);
  void FileOpenItemClick();
  void FileOpenNItemClick(int entry);  // 1..5
  // A file handed over by a second start (empty: only come forward); done
  // is called when it was handled.
  void HandOver(const QString& file, std::function<void()> done);
  bool Busy() const;

  // Keeps the window's normal size and place in the settings (a minimised
  // or maximised window keeps the size it had before), for the settings
  // file saved at exit or before a new instance starts.
  void StoreWindowPlacement();

  // ---- pages ---------------------------------------------------------------------
  void SelectPageOf(int page);
  // Converts the current page of the active drawing window into comments
  // of `layer` (ComViewDToComDOpen); nothing without a drawing window.
  // A failed page is kept until ConversionFailed is read.
  void ConvertViewToComments(int layer);
  bool ConversionFailed() {
    const bool failed = conversionFailed_;
    conversionFailed_ = false;
    return failed;
  }

  // ---- output ---------------------------------------------------------------------
  // "Printer,Plotter(&P)..." and the printer setup "Printer(&P)..." of the
  // active drawing window (ui/plot_out_command.h).
  void PlotOutClick();
  void SetPrinterClick();
  TPlotOutCommand& PlotOutCommand();
  // The measuring and search tools and their picks (ui/measuring_tools.h).
  TMeasuringTools& Measuring() { return *measuring_; }
  // The comment tools of the drawing windows (ui/comments/drawing_tools.h).
  TDrawingTools& Tools() { return *tools_; }

  // Development aids: a line per open appended to a log, and a picture of
  // the window saved after the first paint (then the program closes).
  void SetTestLog(const std::string& path) { testLog_ = path; }
  void SetScreenshotPath(const std::string& path) { screenshotPath_ = path; }

  QAction* RecentAction(int entry) const { return recentActions_[entry - 1]; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void FormCreate();
  void FirstPaint();
  void FormDestroy();
  // The menus, toolbars and status bar (main_window_menus.cpp), step by
  // step in the menu bar's order.
  struct TMenuParts;
  void BuildMenusAndToolbars();
  void BuildToolbars();
  void BuildFileMenu(TMenuParts& m);
  void BuildDisplayMenu(TMenuParts& m);
  void BuildOutputMenu();
  void BuildSetMenu(TMenuParts& m);
  void BuildCommentMenu(TMenuParts& m);
  void BuildWindowMenu();
  void FinishToolOnMenuOpen();
  void FillToolbars(const TMenuParts& m);
  void BuildStatusBar();
  QAction* MenuAction(const QString& text, const QString& hint, std::function<void()> slot,
                      TCommandPrep prep = TCommandPrep::None);
  // A command of the active drawing window, enabled only while one exists.
  QAction* ChildAction(const QString& text, const QString& hint, void (TKorvane2Widget::*handler)(),
                       TCommandPrep prep = TCommandPrep::None);
  // The Window menu's list of the open drawing windows.
  void FillWindowList();
  void SetToolbarFaces();
  void OrderFileMenu(QMenu* file, QAction* open, QAction* exit);
  // Window -> Cascade (false) or Tile (true): every drawing window, a
  // minimised one restored, each inside the area and drawn again.
  void ArrangeWindows(bool tile);
  // The place of the k-th window (from 0) of a cascade of count windows.
  QRect CascadePlace(int k, int count) const;
  // Where a new window (placed) of a cascade of count goes: the first
  // place no other window stands at.
  QRect FreeCascadePlace(int count, const QMdiSubWindow* placed) const;
  // Window -> ArrangeIcon: the minimised windows in rows along the bottom
  // of the area, from the left, each row above the one before, so that
  // every one lies inside the area.
  void ArrangeIcons();
  // After the area changed its size: windows of the last Cascade or Tile
  // laid out again for the new size, the icons arranged again; windows the
  // user placed stay (the area scrolls to them).
  void KeepWindowsInside();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What the windows were last arranged by: their places follow the
  // area's size until the user moves or sizes one.
  enum class TArrangement { None, Cascade, Tile };
  TArrangement arrangement_ = TArrangement::None;
  bool arranging_ = false;     // windows are being placed by the program
  bool layoutPosted_ = false;  // KeepWindowsInside runs after the resize
  QRect pressedGeometry_;      // a window's place when the mouse went down on it
  // The area's inside for an arrangement (less a vertical bar's width).
  QSize ArrangementArea(bool withVerticalBar) const;
  // The top of the icon rows (the area's height when there are none).
  int IconRowsTop() const;
  // Cascade or Tile of the windows that are neither minimised nor
  // maximised, by arrangement_, above the icon rows.
  void LayOutWindows();
  // The first size and place, from the stored placement, bounded by the
  // screen's work area.
  void PlaceOnScreen(const TWindowPlacement& w);
  QPoint placedAt_;            // where PlaceOnScreen put the frame
  bool placeToCheck_ = false;  // the first show checks the frame is there
  // A window picked from the Window list, wholly in view above the icons.
  void BringIntoView(QMdiSubWindow* w);

  // The twelve toolbars, in the order of the settings file's shown flags.
  enum TToolbar {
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
  void RefreshRecentItems();
  void PushRecent(const std::string& name, bool onlyWhenNew);
  void UpdatePageControl();
  void ForActive(void (TKorvane2Widget::*handler)());
  void LoadToolbarPositions();
  void SaveToolbarPositions();
  void WriteTestLog();
  void TakeScreenshot();

  TProgramState& program_;
  bool conversionFailed_ = false;
  QMdiArea* mdi_ = nullptr;
  std::array<QToolBar*, 12> toolbars_{};
  std::array<QAction*, 5> recentActions_{};
  std::array<QAction*, 5> zoomWinActions_{};
  std::array<QAction*, 4> rotationActions_{};
  QAction* mirrorAction_ = nullptr;
  QAction* zomUpButton_ = nullptr;
  QAction* zomDwnButton_ = nullptr;
  QAction* undoDisplayAction_ = nullptr;
  QAction* redoDisplayAction_ = nullptr;
  QAction* scrollBarAction_ = nullptr;
  QMenu* windowMenu_ = nullptr;
  std::vector<QAction*> windowListActions_;
  QAction* dragModeAction_ = nullptr;
  QAction* zoomIconAction_ = nullptr;
  std::vector<QAction*> childActions_;  // enabled only with a drawing window
  QSpinBox* pageSpin_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  // The Display menu's "Page(&P)": enabled exactly when the drawing has
  // more than one page.
  QMenu* pageMenu_ = nullptr;
  QLabel* statusPanel0_ = nullptr;
  QLabel* statusPanel1_ = nullptr;
  bool settingPageControl_ = false;
  bool opening_ = false;
  bool destroyed_ = false;
  bool closingWindows_ = false;
  // The drawing window activated last (deactivated when another is).
  QPointer<TKorvane2Widget> activeWindow_;
  int exitCode_ = 0;
  std::string testLog_, screenshotPath_;
  std::unique_ptr<TPlotOutCommand> plotOut_;
  TMeasuringTools* measuring_ = nullptr;
  std::unique_ptr<TDrawingTools> tools_;
};

}  // namespace kv
