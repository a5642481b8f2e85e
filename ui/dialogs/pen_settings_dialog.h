// "SetPen": the colour, width and display flag of the 256 pens (16 a
// page), the pen table and the pen number translation table (both written
// to their files in the work folder), the mark and background pens and the
// rendering switches. The form works on a copy that OK stores; switching
// tables asks before a changed table is left and writes it on Yes.
#pragma once

#include <QDialog>
#include <array>
#include <functional>

#include "ui/dialogs/settings_fields.h"
#include "ui/program_state.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QSpinBox;

namespace kv {

class TRadioGroup;

// The caption of the main window's pen table button: "P5" up to 9, "12"
// from 10.
QString PenTableButtonCaption(int tableNumber);

class TSetColorForm : public QDialog {
  Q_OBJECT
 public:
  TSetColorForm(TProgramState& program, TDialogHooks hooks, QWidget* parent = nullptr);

  void Show();
  void OkClick();
  void CancelClick() { reject(); }
  void ButtonDisplayClick();
  void ButtonChgAllPenWidthToPen1Click();
  void ScrollBar1Change();
  void ComboBoxPenTBLNoChange();
  void ComboBoxPenPenTBLNoChange();
  void ChoosePenColor(int pen);
  void PenColorMouseDown(int row) { ChoosePenColor(firstPen_ + row); }
  void CheckPenDispClick(int row);
  void FPenWidthUpDownChange(int row);
  void SpinEditMarkPenChange();
  void SpinEditBackPenChange();
  void OriginPenChange();
  void DestinationPenChange();
  void ReadPenPenTable(int n);
  void WritePenPenTable(int n);
  void WritePenTable(int index, const std::string& name);

  // Sets the main window's pen table button caption; by default the action
  // "SpeedButtonPenTable97" of the top-level windows.
  std::function<void(const QString&)> SetPenTableButton;
  // Redraws the current drawing window (the "Display" button).
  std::function<void()> RedrawCurrentWindow;

  QComboBox* ComboBoxPenTBLNo = nullptr;
  QLineEdit* EditPenTBLName = nullptr;
  std::array<QLabel*, 16> LabelPen{};
  std::array<QPushButton*, 16> PenColor{};
  std::array<QDoubleSpinBox*, 16> FPenWidthUpDown{};
  std::array<QFrame*, 16> WidthBar{};
  std::array<QCheckBox*, 16> CheckPenDisp{};
  QLabel* ColumnCaption = nullptr;
  QScrollBar* ScrollBar1 = nullptr;
  QComboBox* ComboBoxPenPenTBLNo = nullptr;
  QLineEdit* EditPenPenTBLName = nullptr;
  QSpinBox* SpinEditPenPenTBLFromPenNo = nullptr;
  QSpinBox* SpinEditPenPenTBLToPenNo = nullptr;
  QCheckBox* CheckBoxResetPenPenTBL = nullptr;
  QSpinBox* SpinEditBackPen = nullptr;
  QLabel* PenBackColor = nullptr;
  QSpinBox* SpinEditMarkPen = nullptr;
  QLabel* Pen17Color = nullptr;
  QCheckBox* CheckBoxOutBackColor = nullptr;
  QCheckBox* CheckBoxNotPC = nullptr;
  QCheckBox* CheckBoxNotPW = nullptr;
  QCheckBox* CheckBoxNotFP = nullptr;
  QCheckBox* CheckBoxFTLebel100 = nullptr;
  QCheckBox* CheckBoxChgColor_not_BackC = nullptr;
  QCheckBox* CheckBoxBitmapBack = nullptr;
  QCheckBox* CheckBoxBlackPenDisplay = nullptr;
  QCheckBox* CheckBoxBlackPenPrinter = nullptr;
  QCheckBox* CheckBoxPenWidthPen16Display = nullptr;
  QCheckBox* CheckBoxPenWidthPen16Printer = nullptr;
  QComboBox* PenMode1 = nullptr;
  QComboBox* PenMode2 = nullptr;
  TRadioGroup* RadioGroupDisplProcedure = nullptr;
  QLabel* SizeWidth = nullptr;
  QLabel* SizeHight = nullptr;

  // The working copy.
  std::array<uint32_t, 256> Colors{};
  std::array<uint16_t, 256> Widths{};
  std::array<uint8_t, 256> DisplayFlags{};
  std::array<uint8_t, 256> Targets{};
  bool PenTableChanged = false;
  bool PenPenTableChanged = false;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  // Writes the dialog's values into settings and pens (OK and "Display").
  void StoreDisplayValues(TSettings& s, TPenTables& pens) const;
  void ShowSwatch(QLabel* l, uint32_t colour);
  TProgramState& program_;
  TDialogHooks hooks_;
  int firstPen_ = 0;
  int tableIndex_ = 0;      // 0..19, the pen table shown
  int penPenTable_ = 0;     // 0..20, the translation table shown
  std::string loadedName_;  // the pen table name as loaded
  std::string loadedPenPenName_;
  bool filling_ = false;
};

}  // namespace kv
