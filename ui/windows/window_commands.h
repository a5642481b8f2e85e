// Commands of the main window that carry their own dialogs and state: the
// thumbnail browser and its three display modes with "RemakeThumbnail", the
// length unit, the toolbar switches, the pen-table button, files dropped on
// the window, "Start New Korvane and Open", "Convert from PDF", the file
// association dialog and the about box.
#pragma once

#include <QDialog>
#include <QObject>
#include <QSize>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/thumbnail_cache.h"
#include "ui/program_state.h"

class QAction;
class QDockWidget;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QToolBar;

namespace kv {

class TKorvaneMForm;

// "Create thumbnail": a bar that moves in about twenty steps.
class TThumbnailProgressDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TThumbnailProgressDlg(QWidget* parent = nullptr);
  void FormShow();
  void Init(int count);
  void ChgProgress(int value);
  int Position() const;
  int Step() const { return step_; }
  // How often the bar moved (each move processes pending events).
  int Moves() const { return moves_; }

 private:
  QProgressBar* bar_ = nullptr;
  int step_ = 5;
  int moves_ = 0;
};

// "Relation of extension": registers and releases an extension for the
// program (file_association.h).
class TKanrendukeDlg : public QDialog {
  Q_OBJECT
 public:
  TKanrendukeDlg(TProgramState& program, std::string programPath, QWidget* parent = nullptr);
  void ButtonTorokuClick();
  void ButtonKaijoClick();
  QLineEdit* EditExtension = nullptr;

 private:
  TProgramState& program_;
  std::string programPath_;
};

// "AboutVersion".
class TKorvane3Form : public QDialog {
  Q_OBJECT
 public:
  explicit TKorvane3Form(QWidget* parent = nullptr);
  QLabel* LabelVersion = nullptr;
};

// The three text size corrections in force: the vector font's when the
// stroke font draws labels, else the system font's.
std::array<int32_t, 3> TextRatesInForce(const TSettings& s);

class TWindowCommands : public QObject {
  Q_OBJECT
 public:
  // Adds the commands to the main window's menus (file commands before
  // `beforeExit`) and toolbars.
  TWindowCommands(TKorvaneMForm& main, QMenu* file, QAction* beforeExit, QMenu* display, QMenu* set,
                  const std::array<QToolBar*, 12>& toolbars);

  // ---- thumbnails ------------------------------------------------------------
  void ThumbnailOFFClick();
  void ThumbnailON1Click() { ThumbnailOn(1); }
  void ThumbnailON2Click() { ThumbnailOn(2); }
  void Thumb_ReCreateClick();
  void LayoutThumbnailBrowser();
  // A thumbnail was chosen (its path in the cache folder, "name N" for page
  // N + 1 of a multi-page drawing).
  void Ik5Thumb1SelectFile(const std::string& thumbnailPath);
  // The items of the browser: "name" for a drawing's first page and
  // "name N" for page N + 1.
  std::vector<std::string> ThumbnailItems() const;
  std::string BrowserFolder() const { return browserFolder_; }
  QDockWidget* Browser() const { return dock_; }
  // The browser's width, columns and rows as last laid out.
  TThumbnailLayout BrowserLayout() const { return browserLayout_; }

  // ---- other commands ----------------------------------------------------------
  void UnitClick(int unit);  // 0..5
  void SetToolBarClick(int index);
  void PenTableChosen(int n);
  void SpeedButtonPenTableClick();
  // Files dropped on the window; the first one counts.
  void DropFiles(const std::vector<std::string>& files);
  // Starts a new instance with "/n" and the file (no dialog).
  void StartNewInstance(const std::string& file);
  void FileOpenItem2Click();
  void UpdateChecks();
  // After an OK of "Text(&T)...": the drawing is read again (at 0 degrees,
  // keeping the comments, then turned as the view asks) when the text size
  // correction in force differs from `before` and the drawing is a vector
  // one (neither of no known type, an image nor a comment file).
  void TextSettingsApplied(const std::array<int32_t, 3>& before);
  // After an OK of "Thumbnail(&H)...": the browser takes the sort order.
  void ThumbnailSettingsApplied();

  QMenu* PenTableMenu() const { return penMenu_; }
  // The pen table button ("SpeedButtonPenTable97" of the settings menu).
  QAction* PenTableButton() const { return penButton_; }
  // Starts the new instance (an argument vector, not waited for); tests
  // record it instead.
  std::function<bool(const std::vector<std::string>&)> startDetached;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ThumbnailOn(int mode);
  void LoadBrowser(const std::string& folder);
  void LayOutBrowser(int mode);
  void ApplyBrowserGrid();
  // The widths of what is docked at the main window's left and right
  // beside the browser: toolbars and other docked windows.
  void SideDockWidths(int& left, int& right) const;
  QAction* AddAction(QMenu* menu, const QString& text, std::function<void()> slot);

  TKorvaneMForm& main_;
  TProgramState& program_;
  std::array<QToolBar*, 12> toolbars_;
  std::array<QAction*, 3> thumbnailActions_{};
  std::array<QAction*, 3> thumbnailButtons_{};  // the thumbnail toolbar's
  std::array<QAction*, 6> unitActions_{};
  std::array<QAction*, 12> toolbarActions_{};
  QDockWidget* dock_ = nullptr;
  QListWidget* list_ = nullptr;
  QObject* viewport_ = nullptr;  // the list's, whose resizes lay the cells out again
  std::string browserFolder_;
  TThumbnailLayout browserLayout_;
  bool layingOut_ = false;
  QSize laidOutFor_;  // the main window's size the browser was last laid out for
  QMenu* penMenu_ = nullptr;
  QAction* penButton_ = nullptr;
};

// The window commands object of a main window (nullptr before it is made).
TWindowCommands* WindowCommandsOf(TKorvaneMForm& main);
// At the end of an interactive run: the thumbnail cache beside the newest
// file goes unless the thumbnails are kept.
void ThumbnailsAtExit(const TProgramState& program);

}  // namespace kv
