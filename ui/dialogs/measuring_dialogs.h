// The measuring and search windows: "Line connection search" with its
// settings "Set line connection search", "Length measurement between
// points", "Length measurement between lines", "Surface search" (tool
// windows that stay on top and take picks from the drawing windows), and
// the modal "Seatch Text" and "Input file attribute". Each form has the
// handler names of its events as public methods, so tests drive them
// without showing them.
#pragma once

#include <QDialog>
#include <array>
#include <memory>
#include <string>

#include "render/measure_math.h"
#include "ui/measuring_tools.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace kv {

class TColorCBoxA;
class TRadioGroup;

// "Scale:": the text and its up-down, shared through MeasureScale.
class TScaleControls {
 public:
  TScaleControls(TMeasuringTools& tools, QWidget* parent);
  // Both controls show MeasureScale.
  void FormShow();
  void ScaleUpDownClick();
  // A rejected text reports "Input Correct Numeric" and the scale falls
  // back to the up-down value.
  void ScaleTxtChange();
  QLineEdit* ScaleTxt = nullptr;
  QSpinBox* ScaleUpDown = nullptr;

 private:
  TMeasuringTools& tools_;
  bool updating_ = false;
};

// A tool window: stays on top; the first paint after a show gives the
// focus back to the drawing window; with keysToDrawing, arrows shift the
// active drawing window's view and other keys go to it.
class TMeasuringWindow : public QDialog {
  Q_OBJECT
 public:
  TMeasuringWindow(TMeasuringTools& tools, const QString& caption, bool keysToDrawing);
  // Escape and the close box: the window's own close, then hidden.
  void reject() override;
  virtual void FormClose() {}

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  // "Scale:" with its controls, then "Start", "End" and "Help" (opening the
  // help context).
  QHBoxLayout* ScaleAndButtons(TScaleControls& scale, QPushButton*& start, QPushButton*& end,
                               int helpContext);
  TMeasuringTools& tools_;
  bool focusPending_ = false;

 private:
  bool keysToDrawing_;
};

class TSetReqLinForm : public QDialog {
  Q_OBJECT
 public:
  TSetReqLinForm(TMeasuringTools& tools, QWidget* parent = nullptr);
  void FormShow();
  void ButtonOKClick();
  QCheckBox* CheckBox11 = nullptr;
  QCheckBox* CheckBox12 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QSpinBox* SpinEditMaxLPnt = nullptr;
  QSpinBox* SpinEditMaxLin = nullptr;

 private:
  TMeasuringTools& tools_;
};

class TReqLinForm : public TMeasuringWindow {
  Q_OBJECT
 public:
  explicit TReqLinForm(TMeasuringTools& tools);
  void FormShow();
  void ButtonNextSearchClick();
  void FormClose() override;
  void ButtonEndClick();
  void ButtonClearReqLinClick();
  void ButtonSetReqLinClick();
  void ColorCBox1Change();
  void DispLinLeng();
  void DispArea();
  // Disabled while a search runs, so its chain is not freed under it.
  void SetSearchRunning(bool running);

  QLabel* LabelLinLng = nullptr;
  QLabel* LabelArea = nullptr;
  QLabel* LengthUnit = nullptr;
  QLabel* AreaUnit = nullptr;
  TColorCBoxA* ColorCBox1 = nullptr;
  TScaleControls scale;
  QPushButton* ButtonNextSearch = nullptr;
  QPushButton* ButtonClearReqLin = nullptr;
  QPushButton* ButtonSetReqLin = nullptr;
  QPushButton* ButtonEnd = nullptr;
  std::unique_ptr<TSetReqLinForm> setForm;

 protected:
  void showEvent(QShowEvent* e) override;
};

class TReqDim1Form : public TMeasuringWindow {
  Q_OBJECT
 public:
  explicit TReqDim1Form(TMeasuringTools& tools);
  void FormShow();
  void FormClose() override;
  void ButtonNextSearchClick();
  void ButtonEndClick();
  void RadioGroupPointModeClick();
  void ShowMeasurement();

  QLabel* LabelP1x = nullptr;
  QLabel* LabelP1y = nullptr;
  QLabel* LabelP2x = nullptr;
  QLabel* LabelP2y = nullptr;
  QLabel* LabelLengX = nullptr;
  QLabel* LabelLengY = nullptr;
  QLabel* LabelLength = nullptr;
  QLabel* LabelAngle = nullptr;
  TRadioGroup* RadioGroupPointMode = nullptr;
  TScaleControls scale;
  QPushButton* ButtonNextSearch = nullptr;
  QPushButton* ButtonEnd = nullptr;
  bool Active = false;

 protected:
  void showEvent(QShowEvent* e) override;
};

class TReqDim2Form : public TMeasuringWindow {
  Q_OBJECT
 public:
  explicit TReqDim2Form(TMeasuringTools& tools);
  void FormShow();
  void FormClose() override;
  void ButtonNextSearchClick();
  void ButtonEndClick();
  void RadioGroupLengthModeClick();
  // A click on a colour swatch opens the colour dialog with its colour;
  // the choice is not used.
  void ColorMouseDown(int column);
  // After a pick (drawMark) or a change of "Measurement part".
  void ShowResult(bool drawMark);

  std::array<QLabel*, 4> Label1{};  // X-Leng, Y-Leng, Length, Angle
  std::array<QLabel*, 4> Label2{};
  std::array<QLabel*, 2> LabelWidth{};
  std::array<QLabel*, 2> LabelPen{};
  std::array<QLabel*, 2> Color{};
  TRadioGroup* RadioGroupLengthMode = nullptr;
  TScaleControls scale;
  QPushButton* ButtonNextSearch = nullptr;
  QPushButton* ButtonEnd = nullptr;
  bool ResultsValid = false;
  bool Started = false;
  // The result line (A to B) of the last measurement.
  TLinePair ResultLine;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void EraseFirstPick();
};

class TReqSrfForm : public TMeasuringWindow {
  Q_OBJECT
 public:
  explicit TReqSrfForm(TMeasuringTools& tools);
  void FormShow();
  void FormClose() override;
  void ButtonNextSearchClick();
  void ComboBoxResolutionChange();
  // The area of the region at a world point of window w.
  void ShowSurfaceArea(TKorvane2Widget& w, double x, double y);

  QLabel* LabelArea = nullptr;
  QLabel* AreaUnit = nullptr;
  QCheckBox* CheckBoxLinW0 = nullptr;
  TColorCBoxA* ColorCBox1 = nullptr;
  TScaleControls scale;
  QComboBox* ComboBoxResolution = nullptr;
  QSpinBox* SpinEditResolution = nullptr;
  QPushButton* ButtonNextSearch = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
};

class TReqTextForm : public QDialog {
  Q_OBJECT
 public:
  explicit TReqTextForm(TMeasuringTools& tools);
  void FormShow();
  void ButtonNextSearchClick();

  QLineEdit* EditWildCard = nullptr;
  QCheckBox* CheckBoxWildCard = nullptr;
  QCheckBox* CheckBoxStepMode = nullptr;
  QLabel* LabelFoundText = nullptr;
  QPushButton* ButtonNextSearch = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TMeasuringTools& tools_;
};

class TReqInFileAttForm : public QDialog {
  Q_OBJECT
 public:
  TReqInFileAttForm(const std::string& informationText, QWidget* parent = nullptr);
  QPlainTextEdit* Memo1 = nullptr;
};

// The information text of the opened file (Shift-JIS) for display.
QString InformationTextForDisplay(const std::string& text);

}  // namespace kv
