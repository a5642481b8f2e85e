// The comment input dialogs: a keyed coordinate, a new comment file or the
// drawing area of the comments, move, line-section edit, rotate and zoom,
// regular polygons, offset lines, drawing-to-comment conversion,
// constrained lines, vertex rounding and chamfering, circles and arcs. Each
// only validates and converts its fields and hands the values back in the
// program context (commentDialogs, the settings, the input state's current
// point); the command that opened it does the work. The forms are made once
// and keep their field values between uses; FormShow reloads only what it
// names. OK ends with result 1, Cancel (or Esc, or closing) with 2.
#pragma once

#include <QDialog>
#include <QDoubleSpinBox>
#include <cstdint>
#include <string>

#include "ui/dialogs/settings_fields.h"
#include "ui/program_state.h"

class QBoxLayout;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace kv {

class TRadioGroup;

// A length field: micrometres shown as millimetres in the display unit
// (value = micrometres x 0.001 / factor) with the unit's decimals plus
// extraDigits; limits and step are millimetre values divided by the factor;
// a caption ending in "(mm)" shows the unit instead. Back to micrometres as value x 1000
// x factor.
class TLengthField : public QDoubleSpinBox {
  Q_OBJECT
 public:
  TLengthField(const QString& captionMm, double minMm, double maxMm, double stepMm, double initialMm,
               int extraDigits = 3, QWidget* parent = nullptr);
  QLabel* Caption;
  // Decimals, limits, step and caption for the display unit (0..5).
  void SetUnit(uint8_t unit);
  void SetMicrometres(double um);
  double Micrometres() const;          // unrounded
  int32_t RoundedMicrometres() const;  // to the nearest, a half to even
  void SetEnabledWithCaption(bool on);

 private:
  std::string captionMm_;
  double minMm_, maxMm_, stepMm_;
  int extra_;
  uint8_t unit_ = 0;
};

// Micrometres rounded to an int32 (nearest, a half to even, saturating).
int32_t RoundMicrometres(double um);

// The base of the comment input dialogs: result 1 on OK, 2 on Cancel.
class TCommentInputDialog : public QDialog {
  Q_OBJECT
 public:
  TCommentInputDialog(TProgramState& program, const QString& title, int helpContext, QWidget* parent);
  void ButtonCancelClick() { done(2); }
  void reject() override { done(2); }
  // Show and wait: FormShow, then the modal loop.
  int Execute();
  virtual void FormShow() = 0;
  virtual void ButtonOKClick() = 0;

 protected:
  uint8_t Unit() const;
  TCommentDialogParams& Params() { return program_.commentDialogs; }
  // The OK, Cancel (and Help when the context is not 0) buttons under the
  // body.
  void AddButtons(QBoxLayout* layout);
  TProgramState& program_;
  int helpContext_;
};

// A "designation method" radio group: mouse (0) or numeric (1); the field
// and its caption are enabled only for 1.
TRadioGroup* MethodGroup(const QString& title, QWidget* parent);

class TXYKeyInForm : public TCommentInputDialog {
  Q_OBJECT
 public:
  explicit TXYKeyInForm(TProgramState& program, QWidget* parent = nullptr);
  void FormShow() override;
  void RadioGroup1Click();
  void ButtonOKClick() override;

  TRadioGroup* RadioGroup1;
  TLengthField *SpinFloatEditXO, *SpinFloatEditYO, *SpinFloatEditX, *SpinFloatEditY, *SpinFloatEditLng;
  QDoubleSpinBox* SpinFloatEditAng;
  QLabel *Label4, *LabelAng;

 private:
  void SetUnits();
  TInputPoint previous_;  // the previous point as shown, unrounded
};

class TNewCmtFileDlg : public TCommentInputDialog {
  Q_OBJECT
 public:
  TNewCmtFileDlg(TProgramState& program, TDialogHooks hooks, QWidget* parent = nullptr);
  void FormShow() override;
  void ComboBoxPaperSizeChange();
  void ComboBoxPaperStandardChange();
  void Button1Click();
  void EditNewFileNameExit();
  void ButtonOKClick() override;

  QLineEdit* EditNewFileName;
  QLabel* LabelFileName;
  QPushButton* Button1;
  QComboBox *ComboBoxPaperStandard, *ComboBoxPaperSize;
  TLengthField *FSpinEditW, *FSpinEditH, *FSpinEditOX, *FSpinEditOY;
  QGroupBox* GroupSize;

 private:
  void FillPaperList();
  TDialogHooks hooks_;
  bool filling_ = false;
};

// The first "<folder>/NewFile<NNN>.cmt" (000 upwards) that does not exist;
// NewFile999.cmt when all do.
std::string ProposeNewCommentFileName(const std::string& folder);
// The paper item of a comment extent (micrometres) in a series: the
// landscape size (0..5) whose sides in tenths of a millimetre equal the
// width and height, else the portrait size (6..11), else 12 ("Atypical").
int PaperIndexOfExtent(uint8_t series, int64_t width, int64_t height);

class TComMovForm : public TCommentInputDialog {
  Q_OBJECT
 public:
  explicit TComMovForm(TProgramState& program, QWidget* parent = nullptr);
  void FormShow() override;
  void RadioGroupMovCopyFlgClick();
  void SpinEditCopyCountChange();
  void PointModeClick();
  void ButtonOKClick() override;

  TRadioGroup *RadioGroupMovCopyFlg, *PointMode;
  QSpinBox* SpinEditCopyCount;
  TLengthField *SpinFloatEditX, *SpinFloatEditY;
};

class TComMovLinPntForm : public TCommentInputDialog {
  Q_OBJECT
 public:
  explicit TComMovLinPntForm(TProgramState& program, QWidget* parent = nullptr);
  void FormShow() override;
  void FunctionClick();
  void ButtonOKClick() override;

  QRadioButton *Function0, *Function1, *Function2, *Function3;
  TLengthField *SpinFloatEditX, *SpinFloatEditY;
};

class TComRotSclForm : public TCommentInputDialog {
  Q_OBJECT
 public:
  explicit TComRotSclForm(TProgramState& program, QWidget* parent = nullptr);
  void FormShow() override;
  void CopyFlgClick();
  void CopyCountChange();
  void PointClick();
  void ButtonOKClick() override;

  QDoubleSpinBox* TSFScale;
  TRadioGroup *CopyFlg, *Point1, *Point2;
  QSpinBox* CopyCount;
  TLengthField *X, *Y;
  QDoubleSpinBox* RotAngle;
  QLabel* LabelRotAngle;
};

class TComRegPolygonForm : public TCommentInputDialog {
  Q_OBJECT
 public:
  explicit TComRegPolygonForm(TProgramState& program, QWidget* parent = nullptr);
  void FormShow() override;
  void RadioButtonClick();
  void RadiusChange();
  void SpinFloatEditR2Change();
  void ButtonOKClick() override;
  // The base radius in the display unit: the circumscribed radius, the
  // inscribed radius, or the side divided by 2 sin(180/n).
  double BaseRadius() const;

  QSpinBox* NoVertex;
  QDoubleSpinBox* AngVertex;
  QRadioButton *RadioButtonROut, *RadioButtonRIn, *RadioButtonLen;
  TLengthField *SpinFloatEditROut, *SpinFloatEditRIn, *SpinFloatEditLen, *SpinFloatEditR2;
  QDoubleSpinBox* SpinFloatEditRetio;

 private:
  bool coupling_ = false;
};

class TComOffSetLinForm : public TCommentInputDialog {
  Q_OBJECT
 public:
  explicit TComOffSetLinForm(TProgramState& program, QWidget* parent = nullptr);
  void FormShow() override;
  void ButtonOKClick() override;

  QSpinBox* SpinEditN;
  TLengthField* SpinFloatEditPitch;
  TRadioGroup *RadioGroupRL, *RadioGroupR;
};

class TComViewToComForm : public TCommentInputDialog {
  Q_OBJECT
 public:
  explicit TComViewToComForm(TProgramState& program, QWidget* parent = nullptr);
  void FormShow() override;
  void ButtonOKClick() override;

  TRadioGroup* OutAreaRadioGrp;
  QRadioButton *RadioButton1, *RadioButton2, *RadioButton3;
  QSpinBox* SpinLinLay;
};

class TComLngLinInputForm : public TCommentInputDialog {
  Q_OBJECT
 public:
  explicit TComLngLinInputForm(TProgramState& program, QWidget* parent = nullptr);
  void FormShow() override {}
  void ButtonOKClick() override;

  TRadioGroup* RadioGroup1;
  QSpinBox *Angle, *Angle2;
};

class TSetChgLinRForm : public TCommentInputDialog {
  Q_OBJECT
 public:
  explicit TSetChgLinRForm(TProgramState& program, QWidget* parent = nullptr);
  void FormShow() override;
  void FSpinEditC1Change();
  void ButtonOKClick() override;

  TRadioGroup* RadioGroup1;
  TLengthField *FSpinEditR, *FSpinEditC1, *FSpinEditC2;
};

class TComArcInputForm : public TCommentInputDialog {
  Q_OBJECT
 public:
  explicit TComArcInputForm(TProgramState& program, QWidget* parent = nullptr);
  void FormShow() override;
  void CirOrArcClick();
  void MethodClick();
  void ButtonOKClick() override;

  TRadioGroup *CirOrArc, *PointArcR, *PointArcAngS, *PointArcAngE, *ArcRot;
  TLengthField* ArcR;
  QDoubleSpinBox *ArcAngS, *ArcAngE;
  QLabel *LabelAngS, *LabelAngE;
};

}  // namespace kv
