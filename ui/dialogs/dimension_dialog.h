// "Input Dimension" (TComDimInputForm): the settings of the next dimension
// (arrows, auxiliary lines, colours, widths, text size, font and charset,
// value text and tolerances, automatic value, decimals, scale, slant,
// layer, standard, macro-izing). It has no OK button: each of the ten
// dimension buttons stores the settings, the dimension kind and the
// designation into the dimension template and closes with result 1;
// Cancel (result 2) stores nothing. Stored settings also go into the
// program's settings, which are written at exit; the dialog writes no file.
// The logic runs on an unshown form.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

#include "comments/comment_dimension_record.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace kv {

class TFontCharsetComboBox;
class TLengthField;
class TRadioGroup;
struct TProgramState;

// What the dialog stores for one typed text: the bytes, and whether a
// double-byte character typed for a single-byte charset (D false) switches
// the template to charset 128 and the fallback face.
struct TDimTextResult {
  std::string bytes;
  bool switchToShiftJis = false;
};
// D is whether the charset was 128, 129, 134 or 136 before the texts were
// stored. A text with a character the charset's page lacks but Shift-JIS
// holds as a double-byte character switches (not for charsets 0 and 1);
// such a text, or any text when D holds, is encoded in the page of the
// (new) charset and made full width; otherwise it is stored as typed.
TDimTextResult EncodeDimensionText(const std::u16string& typed, uint8_t charset, bool doubleByteCharset);

class TComDimInputForm : public QDialog {
  Q_OBJECT
 public:
  TComDimInputForm(TProgramState& program, ComDimDataTyp& dimTemplate, QWidget* parent = nullptr);

  int Execute();
  void FormShow();
  // Stores the controls into the template (every dimension button first).
  void ButtonOK();
  // A dimension button: ButtonOK, then the kind and the designation.
  void DimensionButton(uint8_t kind, uint8_t designation);
  void ButtonCancelClick() { done(2); }
  void reject() override { done(2); }
  void ButtonHelpClick();
  void SpinEditPenLinChange();
  void SpinEditPenTxtChange();
  void ShapeColorLinMouseDown();
  void ShapeColorTxtMouseDown();
  void cmbFontNameChange();
  void cmbFontCharsetChange();
  void cmbFontNameClick();

  QCheckBox *LeftArrowOn, *RightArrowOn, *LeftALineOn, *RightALineOn;
  TRadioGroup* ArrowSide;
  QSpinBox *SpinEditPenLin, *SpinEditPenTxt;
  QFrame *ShapeColorLin, *ShapeColorTxt;
  TLengthField *FSpinEditLineLWidth, *FSpinEditLArow, *FSpinEditAsp, *FSpinEditTexLinW;
  TLengthField *FSpinEditTextHeight, *FSpinEditTextWidth, *FSpinEditTextSpace;
  QComboBox* cmbFontName;
  TFontCharsetComboBox* cmbFontCharset;
  QLineEdit *Str1, *Str2, *Str3;
  QCheckBox* AutoDim;
  QSpinBox* DimPre;
  QDoubleSpinBox* DimScale;
  QSpinBox* SpinEditTextSlt;
  QRadioButton *RadioButton1, *RadioButton2;
  QSpinBox* SpinLinLay;
  TRadioGroup* ISO_AnSI;
  QCheckBox* CheckBoxMacro;
  QPushButton *BtnHor1, *BtnHor2, *BtnVer1, *BtnVer2, *BtnPar1, *BtnPar2, *BtnAng1, *BtnAng2, *BtnR, *BtnD;

 private:
  void ShowSwatch(QFrame* swatch, int index);
  void PickColour(QFrame* swatch, QSpinBox* field);
  int SelectedCharset() const;

  TProgramState& program_;
  ComDimDataTyp& template_;
};

}  // namespace kv
