// Four small settings dialogs of the drawing windows: "SetLineProperty"
// (dash patterns of the line kinds and the shortest drawn dash),
// "SetGrid" (display and insert grids), "SetMouseOperation" (what clicks,
// drags and the wheel do) and "SetThumbnail". Lengths are stored in plotter
// units (40 per mm) and shown in the display unit; a rejected value reports
// "Input Correct Numeric" and the field shows the stored value again.
#pragma once

#include <QDialog>
#include <array>

#include "program/program_context.h"
#include "ui/dialogs/settings_fields.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace kv {

// A group of radio buttons with its index (the radio group of the forms).
class TRadioGroup;

class TSetLinLngForm : public QDialog {
  Q_OBJECT
 public:
  explicit TSetLinLngForm(TProgramContext& program, QWidget* parent = nullptr);

  void Show();
  // The exit of pattern field i (0..14: LT1Up..LT6Up, LT1Dwn1..LT6Dwn1,
  // LT4Dwn2..LT6Dwn2, the order of LineKindPatternLengths).
  void ChgPatternTxt(int i);
  void ChgDspMinLinDotTxt();
  void ChgPltMinLinDotTxt();
  void CheckUserDefLTClick();
  void OkClick();

  std::array<QLineEdit*, 15> PatternTxt{};
  QLineEdit* DspMinLinDotTxt = nullptr;
  QLineEdit* PltMinLinDotTxt = nullptr;
  QLabel* PltMinLinDotLabel = nullptr;
  QLabel* ColumnHeading = nullptr;
  QCheckBox* CheckUserDefLT = nullptr;
  TRadioGroup* RadioGroupLineAdgeAttrDef = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void ShowPattern(int i);
  void ShowDspMinDot();
  void ShowPltMinDot();
  TProgramContext& program_;
  double lower_ = 0.05, upper_ = 1000;
};

class TSetGridForm : public QDialog {
  Q_OBJECT
 public:
  explicit TSetGridForm(TProgramContext& program, TDialogHooks hooks, QWidget* parent = nullptr);

  void FormShow();
  void OnChgXGrd() { OnChgGrid(0); }
  void OnChgYGrd() { OnChgGrid(1); }
  void OnChgOXGrd() { OnChgGrid(2); }
  void OnChgOYGrd() { OnChgGrid(3); }
  void Grid1ColorMouseDown() { ChooseGridColor(0); }
  void Grid2ColorMouseDown() { ChooseGridColor(1); }
  void ButtonOKClick();
  void ButtonCancelClick() { reject(); }

  QLineEdit* XGridEdit = nullptr;
  QLineEdit* YGridEdit = nullptr;
  QLineEdit* OXGridEdit = nullptr;
  QLineEdit* OYGridEdit = nullptr;
  QSpinBox* GridIntervalSpinEdit = nullptr;
  std::array<QPushButton*, 2> GridColor{};  // Grid1Color, Grid2Color
  QCheckBox* CheckBoxDisGrdMode = nullptr;
  QCheckBox* CheckBoxInsGrdMode = nullptr;
  QLabel* LabelInsGrdPx = nullptr;
  QLabel* LabelInsGrdPy = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void OnChgGrid(int field);
  void ShowField(int field);
  void ShowInsertGrid();
  void ChooseGridColor(int which);
  void ShowSwatch(int which);
  TProgramContext& program_;
  TDialogHooks hooks_;
  std::array<QLineEdit*, 4> edits_{};
  std::array<double, 4> work_{};  // pitch X, Y, origin X, Y (plotter units)
  std::array<uint32_t, 2> colors_{};
  std::vector<QLabel*> unitLabels_;
};

class TSetMouseOpeForm : public QDialog {
  Q_OBJECT
 public:
  explicit TSetMouseOpeForm(TProgramContext& program, QWidget* parent = nullptr);
  void FormShow();
  void ButtonOKClick();
  void ButtonCancelClick() { reject(); }

  TRadioGroup* RadioGroupLClick = nullptr;
  TRadioGroup* RadioGroupRClick = nullptr;
  TRadioGroup* RadioGroupOffLDrag = nullptr;
  TRadioGroup* RadioGroupOffRDrag = nullptr;
  TRadioGroup* RadioGroupOnLDrag = nullptr;
  TRadioGroup* RadioGroupOnRDrag = nullptr;
  TRadioGroup* RadioGroupZoomIcon = nullptr;
  TRadioGroup* RadioGroupMuseHweel = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TProgramContext& program_;
};

class TSetThumbnailForm : public QDialog {
  Q_OBJECT
 public:
  explicit TSetThumbnailForm(TProgramContext& program, QWidget* parent = nullptr);
  void FormShow();
  void OKBtnClick();
  void CancelBtnClick() { reject(); }

  TRadioGroup* RadioGroupSort = nullptr;
  QCheckBox* CheckBoxnThumbnailSave = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TProgramContext& program_;
};

}  // namespace kv
