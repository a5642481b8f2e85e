// "Set Text" (how labels are drawn: font kind, kanji stroke font, size
// correction rates, the four fonts) and "Set Input file" (the extensions of
// every input kind, the open options and the PDF, Gerber, drill and DXF
// reading options, the DWG converter).
#pragma once

#include <QDialog>
#include <array>
#include <functional>

#include "program/input_extensions.h"
#include "ui/dialogs/settings_fields.h"
#include "ui/program_state.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kv {

class TRadioGroup;
class TURLLink;

class TSetTextDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TSetTextDlg(TProgramState& program, QWidget* parent = nullptr);

  void FormShow();
  void RadioGroup2Click();
  void ButtonOKClick();
  void ButtonCancelClick() { reject(); }

  // Frees the double-byte stroke fonts of every drawing window, so that the
  // chosen kanji set is loaded at the next use.
  std::function<void()> FreeDoubleByteStrokeFonts;

  TRadioGroup* RadioGroup1 = nullptr;
  TRadioGroup* RadioGroup2 = nullptr;
  // SpinEditVW, VH, VS, WW, WH, WS: the order of TextCorrectionRates.
  std::array<QSpinBox*, 6> SpinEditRates{};
  // FontComboBoxExSAsc, SJpn, AAsc, AJpn: the order of TextFontNames.
  std::array<QComboBox*, 4> FontComboBoxes{};
  QCheckBox* CheckBoxPDFFontUse = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TProgramState& program_;
};

class TSetinputFileDlg : public QDialog {
  Q_OBJECT
 public:
  TSetinputFileDlg(TProgramState& program, TDialogHooks hooks, QWidget* parent = nullptr);

  void FormShow();
  void OKBtnClick();
  void CancelBtnClick() { reject(); }
  void RadioGroupDXFScaleClick();
  void SpinEditnGERBParChange();
  void SpinEditnDRILLparChange();
  void ButtonGerberEditClick() { EditParameterFile("GERBER", SpinEditnGERBPar); }
  void ButtonDrillEditClick() { EditParameterFile("DRILL", SpinEditnDRILLpar); }
  void ButtonDwgDxfCnvPrgClick();
  void ButtonPDFAutoScaleClick();

  // Measures the calibration plot (CalibrateScaleFromTestPlot); 0 when the
  // PDF scales were set.
  std::function<int(TProgramContext&, const std::string&)> CalibrateScale;

  // One edit per stored row of kExtensionRows, in its order.
  std::array<QLineEdit*, kStoredExtensionListCount> EditFileExt{};
  QLabel* LabelDwg = nullptr;
  QCheckBox* CheckBoxOpenEdit2 = nullptr;
  QCheckBox* CheckBoxMultiPage2 = nullptr;
  QLabel* LabelPresentEdit = nullptr;
  QLabel* LabelPresentMultiPage = nullptr;
  QComboBox* ComboBoxPenPenTBLNo = nullptr;
  TRadioGroup* RadioGroupDrawSize = nullptr;
  QGroupBox* GroupPlotSize = nullptr;
  QDoubleSpinBox* SpinFloatEditPSL = nullptr;
  QDoubleSpinBox* SpinFloatEditPSW = nullptr;
  QDoubleSpinBox* FloatEditMinArcAng = nullptr;
  QCheckBox* CheckBoxDelWhiteFill = nullptr;
  QCheckBox* CheckBoxSavePDFtoHpgl = nullptr;
  QDoubleSpinBox* FloatEditOutScaleX = nullptr;
  QDoubleSpinBox* FloatEditOutScaleY = nullptr;
  QSpinBox* SpinEditnGERBPar = nullptr;
  QSpinBox* SpinEditnDRILLpar = nullptr;
  QPushButton* ButtonGerberEdit = nullptr;
  QPushButton* ButtonDrillEdit = nullptr;
  QCheckBox* CheckBoxG74 = nullptr;
  TRadioGroup* RadioGroupDXFScale = nullptr;
  QDoubleSpinBox* SpinFloatEditDXFScale = nullptr;
  QLineEdit* EditTeighaFileConverter = nullptr;
  TURLLink* URLLink = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void EditParameterFile(const char* kind, QSpinBox* number);
  void EnableDwg();
  TProgramState& program_;
  TDialogHooks hooks_;
};

}  // namespace kv
