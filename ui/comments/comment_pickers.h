// The small pickers of the comment property dialog: the colour index grid,
// the text size table, the layer switches and the thumbnail browser that
// chooses a bitmap or macro file. The value rules are plain functions.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "comments/comment_records.h"
#include "program/settings.h"

class QCheckBox;
class QDoubleSpinBox;
class QListWidget;
class QListWidgetItem;

namespace kv {

// "Display layer:" and "Exists  layer:" with, for layers 1 to 20, a blank
// and the layer number in two characters, or " __" when it is off.
std::pair<std::string, std::string> ShowDisLayText(int32_t shown,
                                                   const std::array<uint8_t, kCommentLayers>& used);
// The thumbnail grid for a client area: width / 150 columns and height / 90
// rows, at least one of each.
std::pair<int, int> ThumbGrid(int width, int height);
// The chosen thumbnail's file in the folder of the edited file name: a
// trailing blank and page number are taken off the chosen name.
std::string ThumbPickedName(const std::string& editedName, const std::string& chosen);
// The folder the thumbnail browser shows: the bitmap file's folder, or the
// "KorvaneThumb" folder beside the macro file.
std::string ThumbFolder(const std::string& editedName, bool macro);

// The 16 x 16 grid of the colour indices 0..255.
class TSetComColorForm : public QDialog {
  Q_OBJECT
 public:
  explicit TSetComColorForm(QWidget* parent = nullptr);
  // The chosen index, in and out.
  uint8_t PickedColorIndex = 0;
  void FormShow();
  // Selects a cell (row x 16 + column): the old cell is drawn plain, the new
  // one marked.
  void SelectCell(int index);
  int SelectedCell() const { return selected_; }
  // The cell under a point of the grid, -1 outside.
  int CellAt(QPoint p) const;
  QWidget* Grid = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PaintGrid();
  int selected_ = 0;
};

// Five rows of text height, width and space in the display unit.
class TTxtSizTableForm : public QDialog {
  Q_OBJECT
 public:
  TTxtSizTableForm(TSettings& settings, QWidget* parent = nullptr);
  void FormShow();
  // "Select n" (1..5): hands the row to the property dialog, stores all
  // rows and closes with OK.
  void SelectClick(int row);
  // Where a chosen row goes (the text group of the property dialog).
  std::function<void(const TTextSize&)> RowChosen;
  std::array<QDoubleSpinBox*, 5> Height{}, Width{}, Space{};

 private:
  TTextSize RowValue(int row) const;
  TSettings& settings_;
};

// The 20 layer switches.
class TSetComLayForm : public QDialog {
  Q_OBJECT
 public:
  TSetComLayForm(int32_t& shown, QWidget* parent = nullptr);
  void FormShow();
  void AllOnOffClick();
  void OKClick();
  std::array<QCheckBox*, kCommentLayers> Layer{};

 private:
  int32_t& shown_;
};

// Chooses a file by its thumbnail.
class TThumbForm : public QDialog {
  Q_OBJECT
 public:
  explicit TThumbForm(QWidget* parent = nullptr);
  // editedName is the bitmap or macro file name of the property dialog;
  // masks the image extension list ("*.bmp;*.tif" ...) for bitmaps.
  void Setup(const std::string& editedName, bool macro, const std::string& masks);
  void FormShow();
  // A thumbnail was chosen by its name.
  void SelectFile(const std::string& chosen);
  std::string PickedFileName;
  QListWidget* Thumbs = nullptr;
  int Columns = 1, Rows = 1;

 protected:
  // Shown, the form lists the folder at its laid-out size.
  void showEvent(QShowEvent* event) override;

 private:
  std::string edited_, folder_, masks_;
  bool macro_ = false;
};

}  // namespace kv
