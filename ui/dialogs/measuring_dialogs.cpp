/*
 * Provides the measuring and search windows that work on the drawings, with a dialog for the line
 * search settings and a viewer for file information. The windows don't do the picking: their
 * buttons set steps and cursor modes in the TMeasuringState they share, and their display methods
 * turn picked points, lines or chains into label texts with the current unit and scale. Since that
 * state is shared, showing one window can end a pick begun for another. A tool window's FormShow
 * loads its widgets from settings and state; its FormClose puts back the step, the cursor and the
 * Start caption.
 */
#include "ui/dialogs/measuring_dialogs.h"

#include <iconv.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "model/plotter_units.h"
#include "program/display_units.h"
#include "program/error_report.h"
#include "render/raster_export.h"
#include "text/metafile_charset.h"
#include "ui/dialogs/color_combo_box.h"
#include "ui/dialogs/radio_group.h"
#include "ui/dialogs/settings_fields.h"
#include "ui/help_routing.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"
#include "ui/windows/xor_marks.h"

namespace kv {

namespace {

// The minimum width keeps the columns from shrinking when a value is cleared.
QLabel* ValueLabel(QWidget* parent, int width = 90) {
  auto* l = new QLabel(parent);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  l->setMinimumWidth(width);
  l->setFrameShape(QFrame::Panel);
  l->setFrameShadow(QFrame::Sunken);
  return l;
}

QPushButton* Button(const QString& text, QWidget* parent) { return new QPushButton(text, parent); }

uint8_t Unit(TMeasuringTools& t) { return t.Program().settings.LengthUnitIndex; }

// mm is in millimetres whatever unit is set; FormatLength gets the unit index with it. extra is
// passed on as it is: the line connection window uses 2, the point and line windows 3.
QString LengthText(TMeasuringTools& t, double mm, int extra) {
  return QString::fromStdString(FormatLength(Unit(t), extra, mm)).trimmed();
}

// The unit label and the small "2" beside it.
QWidget* AreaUnitLabel(QWidget* parent, QLabel*& unit) {
  auto* box = new QWidget(parent);
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(1);
  // The caller gets this label back through the reference, because FormShow replaces "mm" with the
  // name of the unit in the settings.
  unit = new QLabel("mm", box);
  auto* two = new QLabel("2", box);
  QFont f = two->font();
  // The raised 2 is made from a smaller font, for example 7 points beside 10, aligned to the top.
  f.setPointSizeF(f.pointSizeF() * 0.7);
  two->setFont(f);
  two->setAlignment(Qt::AlignTop);
  h->addWidget(unit);
  h->addWidget(two);
  h->addStretch();
  return box;
}

QString UnitName(uint8_t unit) {
  // An index outside the table falls back to entry 0, so a bad setting still gives a name and not
  // a read past the end.
  return QString::fromLatin1(LengthUnits[unit < kLengthUnitCount ? unit : 0].name).trimmed();
}

// The colour box of pens 1..16 (names, rectangle swatches 18 wide).
TColorCBoxA* PenColourBox(QWidget* parent, const QString& hint) {
  auto* box = new TColorCBoxA(parent);
  box->SetShowJP(true);
  box->SetShowUS(false);
  box->SetBmpType(bmRectangle);
  box->SetBmpWidth(18);
  box->setToolTip(hint);
  return box;
}

// Places the widgets that TScaleControls has already made. The caller must add the row to a layout
// of the same window, which then owns it.
QHBoxLayout* ScaleRow(TScaleControls& scale) {
  auto* row = new QHBoxLayout;
  row->addWidget(scale.ScaleTxt);
  row->addWidget(scale.ScaleUpDown);
  row->addStretch();
  return row;
}

}  // namespace

// Decodes CP932 bytes to UTF-8 for Qt. iconv runs until it has taken all the input or meets a byte
// it can't convert; then one "?" is written, one input byte is skipped and the conversion goes on
// from there. If no converter can be opened, the bytes are read as Latin-1. Empty text gives an
// empty string.
QString InformationTextForDisplay(const std::string& text) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == iconv_t(-1)) return QString::fromLatin1(text.data(), qsizetype(text.size()));
  std::string out;
  // Three output bytes for each input byte are enough: a half-width katakana byte becomes three
  // UTF-8 bytes, a two-byte kanji also three, and a "?" one. Ten bytes of input reserve 34.
  out.resize(text.size() * 3 + 4);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size(), outLeft = out.size();
  char* o = out.data();
  while (inLeft > 0) {
    // iconv moves both pointers and both counts forward even when it fails, so the skip below
    // starts at the byte that stopped it. A two-byte character cut off at the end of the text
    // stops it too and ends as "?".
    if (iconv(cd, &in, &inLeft, &o, &outLeft) != size_t(-1)) break;
    // A byte that is no character is shown as "?".
    if (outLeft == 0) break;
    *o++ = '?';
    --outLeft;
    ++in;
    --inLeft;
  }
  iconv_close(cd);
  // outLeft is the unused tail, so this cuts the string to the bytes written.
  out.resize(out.size() - outLeft);
  return QString::fromStdString(out);
}

// ---- scale controls -----------------------------------------------------------------

TScaleControls::TScaleControls(TMeasuringTools& tools, QWidget* parent) : tools_(tools) {
  ScaleTxt = new QLineEdit("1", parent);
  ScaleTxt->setObjectName("ScaleTxt");
  ScaleTxt->setMaximumWidth(70);
  ScaleUpDown = new QSpinBox(parent);
  ScaleUpDown->setObjectName("ScaleUpDown");
  // Positions are tenths of the scale: 1 to 10000 stand for 0.1 to 1000, and 10 for scale 1. Range
  // and value are set before the connection below, so these calls don't reach ScaleUpDownClick.
  ScaleUpDown->setRange(1, 10000);
  ScaleUpDown->setValue(10);
  ScaleUpDown->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  // The number inside is ten times the scale, so the box is kept just wide enough for the arrows,
  // and ScaleTxt shows the real scale.
  ScaleUpDown->setMaximumWidth(18);
  // The lambda holds this, so the TScaleControls object must keep its address while the widgets
  // can send signals.
  QObject::connect(ScaleUpDown, &QSpinBox::valueChanged, ScaleUpDown, [this] {
    if (!updating_) ScaleUpDownClick();
  });
  QObject::connect(ScaleTxt, &QLineEdit::editingFinished, ScaleTxt, [this] { ScaleTxtChange(); });
  FormShow();
}

// Brings both widgets in line with the shared MeasureScale, which another window may have changed.
// updating_ is needed because setValue would otherwise run ScaleUpDownClick and write the position
// back: a typed scale of 1.25 would turn into a whole number of tenths.
void TScaleControls::FormShow() {
  updating_ = true;
  ScaleUpDown->setValue(MeasureScalePosition(tools_.state.MeasureScale));
  ScaleTxt->setText(QString::fromStdString(FormatMeasureScale(tools_.state.MeasureScale)).trimmed());
  updating_ = false;
}

void TScaleControls::ScaleUpDownClick() {
  tools_.state.MeasureScale = ScaleUpDown->value() / 10.0;
  updating_ = true;
  ScaleTxt->setText(QString::fromStdString(FormatMeasureScale(tools_.state.MeasureScale)).trimmed());
  updating_ = false;
}

// Runs on Enter and when the field loses the focus. An accepted text goes into the shared scale
// and leaves the spin box where it is until the next FormShow. A rejected one is reported, and the
// scale is taken from the spin box instead: position 25 gives 2.5, and the field is rewritten to
// match.
void TScaleControls::ScaleTxtChange() {
  double v = 0;
  if (ParseMeasureScale(ScaleTxt->text().toStdString(), v)) {
    tools_.state.MeasureScale = v;
    return;
  }
  ReportInputError(tools_.Program().run);
  tools_.state.MeasureScale = ScaleUpDown->value() / 10.0;
  ScaleTxt->setText(QString::fromStdString(FormatMeasureScale(tools_.state.MeasureScale)).trimmed());
}

// ---- tool windows -------------------------------------------------------------------

TMeasuringWindow::TMeasuringWindow(TMeasuringTools& tools, const QString& caption, bool keysToDrawing)
    : QDialog(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint), tools_(tools), keysToDrawing_(keysToDrawing) {
  setWindowTitle(caption);
  // Not modal, because the user picks in the drawing windows while this one stays open. It has no
  // parent widget, so Qt doesn't delete it and its owner must.
  setModal(false);
}

// Builds the bottom row shared by the point and line windows. start and end go back through the
// references for the caller to connect, while Help is connected here with the caller's context
// number.
QHBoxLayout* TMeasuringWindow::ScaleAndButtons(TScaleControls& scale, QPushButton*& start, QPushButton*& end,
                                               int helpContext) {
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(tr("Scale:"), this));
  row->addLayout(ScaleRow(scale));
  start = Button(tr("Start"), this);
  end = Button(tr("End"), this);
  QPushButton* help = Button(tr("Help"), this);
  for (QPushButton* b : {start, end, help}) {
    // A QDialog presses an auto-default button on Enter, so finishing a scale with Enter would
    // also start or end the measurement.
    b->setAutoDefault(false);
    row->addWidget(b);
  }
  connect(help, &QPushButton::clicked, this, [this, helpContext] {
    ShowHelpContext(helpContext);
    tools_.FocusActiveDrawing();
  });
  return row;
}

// Escape and the title bar's close button come here through QDialog, so the measurement is ended
// before the window goes. End buttons that call FormClose and hide() themselves don't pass through
// here, which keeps FormClose to one run for each close.
void TMeasuringWindow::reject() {
  FormClose();
  QDialog::reject();
}

void TMeasuringWindow::paintEvent(QPaintEvent* e) {
  QDialog::paintEvent(e);
  // The drawing takes the focus after the paint, not inside it.
  if (focusPending_) {
    // Cleared before the timer is set, so one FormShow gives one focus change however many paints
    // follow. The zero timer fires when control is back in the event loop.
    focusPending_ = false;
    QTimer::singleShot(0, this, [this] { tools_.FocusActiveDrawing(); });
  }
}

// Lets the user steer the drawing while a window made with keysToDrawing_ has the focus: arrow
// keys call the shift methods of the active drawing, and other keys are sent on to it. Escape
// stays with QDialog so that it closes the window, and so do all keys when no drawing is active.
// Keys that a focused child uses itself, such as digits in the scale field, don't arrive here.
void TMeasuringWindow::keyPressEvent(QKeyEvent* e) {
  TKorvane2Widget* w = tools_.Active();
  if (!keysToDrawing_ || !w || e->key() == Qt::Key_Escape) return QDialog::keyPressEvent(e);
  switch (e->key()) {
    case Qt::Key_Left: w->SftLftClick(); break;
    case Qt::Key_Up: w->SftUpClick(); break;
    case Qt::Key_Right: w->SftRgtClick(); break;
    case Qt::Key_Down: w->SftDwnClick(); break;
    default: {
      QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->text());
      // sendEvent delivers the event before it returns, so the copy may live on the stack.
      QCoreApplication::sendEvent(w, &copy);
      return;
    }
  }
  e->accept();
}

// ---- "Set line connection search" -------------------------------------------------------

TSetReqLinForm::TSetReqLinForm(TMeasuringTools& tools, QWidget* parent) : QDialog(parent), tools_(tools) {
  setWindowTitle(tr("Set line connection search"));
  auto* v = new QVBoxLayout(this);
  auto* g = new QGroupBox(
      tr("* Determination condition that lineB is connected to lineA  = condition 1 and condition 2 and "
         "condition 3"),
      this);
  auto* gl = new QGridLayout(g);
  // The first choice of conditions 1 and 2 is a plain label, since no setting goes with it; the
  // check boxes switch the other choices.
  gl->addWidget(new QLabel(tr("Condition1:  v  LineB edge point on lineA edge point   "), g), 0, 0);
  gl->addWidget(new QLabel(tr("or"), g), 0, 1);
  CheckBox11 = new QCheckBox(tr("LineB edge point on lineA"), g);
  gl->addWidget(CheckBox11, 0, 2);
  gl->addWidget(new QLabel(tr("or"), g), 1, 1);
  CheckBox12 = new QCheckBox(tr("LineA and lineB is crossing"), g);
  gl->addWidget(CheckBox12, 1, 2);
  gl->addWidget(new QLabel(tr("Condition2:  v  LineA and lineB is same pen"), g), 2, 0);
  gl->addWidget(new QLabel(tr("or"), g), 2, 1);
  CheckBox2 = new QCheckBox(tr("LineA and lineB is different pen"), g);
  gl->addWidget(CheckBox2, 2, 2);
  v->addWidget(g);
  auto* row1 = new QHBoxLayout;
  row1->addWidget(new QLabel(tr("* Max line fraction of the connected line (2..5000):"), this));
  SpinEditMaxLPnt = new QSpinBox(this);
  SpinEditMaxLPnt->setRange(2, 5000);
  SpinEditMaxLPnt->setValue(20);
  row1->addWidget(SpinEditMaxLPnt);
  row1->addWidget(new QLabel(tr("Set up it to omit useless searching time   "), this));
  v->addLayout(row1);
  auto* row2 = new QHBoxLayout;
  row2->addWidget(new QLabel(tr("* Max save connected lines that was searched (1..200):"), this));
  SpinEditMaxLin = new QSpinBox(this);
  SpinEditMaxLin->setRange(1, 200);
  SpinEditMaxLin->setValue(2);
  row2->addWidget(SpinEditMaxLin);
  row2->addWidget(
      new QLabel(tr("It is deleted from the old searching result, when it becomes this over"), this));
  v->addLayout(row2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  QPushButton* ok = Button(tr("OK"), this);
  QPushButton* cancel = Button(tr("Cancel"), this);
  QPushButton* help = Button(tr("Help"), this);
  ok->setDefault(true);
  for (QPushButton* b : {ok, cancel, help}) buttons->addWidget(b);
  v->addLayout(buttons);
  // The values are stored before done() ends exec(). Cancel ends with result 2 and stores nothing.
  connect(ok, &QPushButton::clicked, this, [this] {
    ButtonOKClick();
    done(1);
  });
  connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
  connect(help, &QPushButton::clicked, this, [] { ShowHelpContext(555); });
  FormShow();
}

// Runs before each use and not just in the constructor, because the form is kept between uses and
// edits left by Cancel would otherwise show up again.
void TSetReqLinForm::FormShow() {
  const TSettings& s = tools_.Program().settings;
  CheckBox11->setChecked(s.ReqLinEndOnLine);
  CheckBox12->setChecked(s.ReqLinCrossing);
  CheckBox2->setChecked(s.ReqLinAnyPen);
  SpinEditMaxLPnt->setValue(s.ReqLinMaxSegments);
  SpinEditMaxLin->setValue(s.ChainCount);
}

// Writes straight into the program settings. The ranges of the spin boxes are what holds the
// segment limit to 2..5000 and the chain count to 1..200.
void TSetReqLinForm::ButtonOKClick() {
  TSettings& s = tools_.Program().settings;
  s.ReqLinEndOnLine = CheckBox11->isChecked();
  s.ReqLinCrossing = CheckBox12->isChecked();
  s.ReqLinAnyPen = CheckBox2->isChecked();
  s.ReqLinMaxSegments = SpinEditMaxLPnt->value();
  s.ChainCount = SpinEditMaxLin->value();
}

// ---- "Line connection search" -------------------------------------------------------------

TReqLinForm::TReqLinForm(TMeasuringTools& tools)
    : TMeasuringWindow(tools, tr("Line connection search"), true), scale(tools, this) {
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(tr("Total length:"), this), 0, 0);
  LabelLinLng = ValueLabel(this, 110);
  LabelLinLng->setObjectName("LabelLinLng");
  grid->addWidget(LabelLinLng, 0, 1);
  LengthUnit = new QLabel("mm", this);
  grid->addWidget(LengthUnit, 0, 2);
  grid->addWidget(new QLabel(tr("Area:"), this), 1, 0);
  LabelArea = ValueLabel(this, 110);
  LabelArea->setObjectName("LabelArea");
  grid->addWidget(LabelArea, 1, 1);
  grid->addWidget(AreaUnitLabel(this, AreaUnit), 1, 2);
  grid->addWidget(new QLabel(tr("LineColor:"), this), 2, 0);
  ColorCBox1 = PenColourBox(this, tr("Line color of line connection search"));
  grid->addWidget(ColorCBox1, 2, 1, 1, 2);
  grid->addWidget(new QLabel(tr("Scale:"), this), 3, 0);
  grid->addLayout(ScaleRow(scale), 3, 1, 1, 2);
  auto* buttons = new QHBoxLayout;
  ButtonNextSearch = Button(tr("Start"), this);
  ButtonClearReqLin = Button(tr("Clear"), this);
  ButtonSetReqLin = Button(tr("Set"), this);
  ButtonEnd = Button(tr("End"), this);
  QPushButton* help = Button(tr("Help"), this);
  for (QPushButton* b : {ButtonNextSearch, ButtonClearReqLin, ButtonSetReqLin, ButtonEnd, help}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  grid->addLayout(buttons, 4, 0, 1, 3);
  connect(ButtonNextSearch, &QPushButton::clicked, this, [this] { ButtonNextSearchClick(); });
  connect(ButtonClearReqLin, &QPushButton::clicked, this, [this] { ButtonClearReqLinClick(); });
  connect(ButtonSetReqLin, &QPushButton::clicked, this, [this] { ButtonSetReqLinClick(); });
  connect(ButtonEnd, &QPushButton::clicked, this, [this] { ButtonEndClick(); });
  connect(help, &QPushButton::clicked, this, [this] {
    ShowHelpContext(555);
    tools_.FocusActiveDrawing();
  });
  // activated comes from the user's choice and not from setCurrentIndex, so FormShow can set the
  // item without writing the setting back.
  connect(ColorCBox1, &QComboBox::activated, this, [this] { ColorCBox1Change(); });
}

void TReqLinForm::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

void TReqLinForm::FormShow() {
  scale.FormShow();
  const TProgramState& p = tools_.Program();
  ColorCBox1->SetColors(p.pens.PenTableColors);
  // Ends a point pick that another measuring window may have left in the shared state.
  tools_.state.PointPickState = 0;
  // Chain 1 is the one DispLinLeng measures, so its length goes when the chain no longer exists.
  if (!p.drawing->chains.ChainHeads[1]) LabelLinLng->clear();
  // ReqLinColor counts pens from 1 and the box counts items from 0: pen 3 is item 2.
  // ColorCBox1Change adds the 1 again.
  ColorCBox1->setCurrentIndex(p.settings.ReqLinColor - 1);
  const QString unit = UnitName(p.settings.LengthUnitIndex);
  LengthUnit->setText(unit);
  AreaUnit->setText(unit);
  focusPending_ = true;
}

// Toggles the search. LineSearchActive and LineSearchStop are kept opposite: Start sets the first
// and clears the second, and Suspend does the reverse.
void TReqLinForm::ButtonNextSearchClick() {
  TMeasuringState& s = tools_.state;
  if (s.LineSearchActive) {
    s.LineSearchActive = false;
    tools_.SetCursorAll(2);
    ButtonNextSearch->setText(tr("Start"));
    s.LineSearchStop = true;
  } else {
    s.LineSearchActive = true;
    tools_.SetCursorAll(1);
    ButtonNextSearch->setText(tr("Suspend"));
    s.LineSearchStop = false;
  }
  tools_.FocusActiveDrawing();
}

// Leaves the same state as Suspend but doesn't look at the current one first, so it also fits a
// window in which no search is on.
void TReqLinForm::FormClose() {
  tools_.SetCursorAll(2);
  ButtonNextSearch->setText(tr("Start"));
  tools_.state.LineSearchActive = false;
  tools_.state.LineSearchStop = true;
}

void TReqLinForm::ButtonEndClick() {
  FormClose();
  hide();
}

// The labels describe the chains and are emptied with them; otherwise a length would stay on show
// for a chain that is gone.
void TReqLinForm::ButtonClearReqLinClick() {
  tools_.Program().drawing->chains.FreeAllChains();
  LabelLinLng->clear();
  LabelArea->clear();
  if (TKorvane2Widget* w = tools_.Active()) w->DisAgnClick();
  tools_.FocusActiveDrawing();
}

void TReqLinForm::ButtonSetReqLinClick() {
  // Made at first use and then kept. It has a unique_ptr as owner and this window as parent; the
  // member is destroyed first, and a deleted child takes itself off its parent's list, so it is
  // deleted once.
  if (!setForm) setForm = std::make_unique<TSetReqLinForm>(tools_, this);
  setForm->FormShow();
  setForm->exec();
  tools_.FocusActiveDrawing();
}

void TReqLinForm::ColorCBox1Change() {
  tools_.Program().settings.ReqLinColor = uint8_t(ColorCBox1->currentIndex() + 1);
  tools_.FocusActiveDrawing();
}

void TReqLinForm::DispLinLeng() {
  const double mm =
      ChainLength(tools_.Program().drawing->chains, 1) * kMmPerPlotterUnit * tools_.state.MeasureScale;
  LabelLinLng->setText(LengthText(tools_, mm, 2));
}

void TReqLinForm::DispArea() {
  // Cleared first, so a chain for which ChainArea gives no area leaves an empty field and not the
  // last result.
  LabelArea->clear();
  double area = 0;
  if (!ChainArea(tools_.Program().drawing->chains, 1, area)) return;
  const double s = tools_.state.MeasureScale;
  // An area takes both the unit factor and the scale squared: at scale 2 a chain shows twice the
  // length of scale 1 but four times the area.
  const double mm2 = area * kMmPerPlotterUnit * kMmPerPlotterUnit * s * s;
  LabelArea->setText(QString::fromStdString(FormatArea(Unit(tools_), 2, mm2)).trimmed());
}

// While running is true, Clear can't free the chains and End can't hide the window.
// ButtonNextSearch stays enabled, because its Suspend is the way to stop.
void TReqLinForm::SetSearchRunning(bool running) {
  ButtonClearReqLin->setEnabled(!running);
  ButtonEnd->setEnabled(!running);
}

// ---- "Length measurement between points" -----------------------------------------------------

TReqDim1Form::TReqDim1Form(TMeasuringTools& tools)
    : TMeasuringWindow(tools, tr("Length measurement between points"), false), scale(tools, this) {
  auto* v = new QVBoxLayout(this);
  // Builds one box and sets the two label members passed in by reference.
  auto pointGroup = [&](const QString& title, QLabel*& x, QLabel*& y) {
    auto* g = new QGroupBox(title, this);
    auto* h = new QHBoxLayout(g);
    h->addWidget(new QLabel("X", g));
    x = ValueLabel(g, 100);
    h->addWidget(x);
    h->addWidget(new QLabel("Y", g));
    y = ValueLabel(g, 100);
    h->addWidget(y);
    v->addWidget(g);
  };
  pointGroup(tr("1st point coordinates"), LabelP1x, LabelP1y);
  pointGroup(tr("2nd point coordinates"), LabelP2x, LabelP2y);
  auto* panel = new QGridLayout;
  const char* heads[] = {"X-Leng", "Y-Leng", "Length", "Angle"};
  // Same order as heads; the pointers to the members let the loop create each label under its
  // heading.
  QLabel** values[] = {&LabelLengX, &LabelLengY, &LabelLength, &LabelAngle};
  for (int i = 0; i < 4; ++i) {
    panel->addWidget(new QLabel(tr(heads[i]), this), 0, i, Qt::AlignCenter);
    *values[i] = ValueLabel(this, 80);
    panel->addWidget(*values[i], 1, i);
  }
  v->addLayout(panel);
  RadioGroupPointMode =
      new TRadioGroup(tr("Selection of point coordinates"),
                      {tr("Line constituting point near input point"), tr("Input point")}, this);
  v->addWidget(RadioGroupPointMode);
  v->addLayout(ScaleAndButtons(scale, ButtonNextSearch, ButtonEnd, 553));
  connect(ButtonNextSearch, &QPushButton::clicked, this, [this] { ButtonNextSearchClick(); });
  connect(ButtonEnd, &QPushButton::clicked, this, [this] { ButtonEndClick(); });
  connect(RadioGroupPointMode, &TRadioGroup::Clicked, this, [this] { RadioGroupPointModeClick(); });
}

void TReqDim1Form::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

void TReqDim1Form::FormShow() {
  TMeasuringState& s = tools_.state;
  scale.FormShow();
  RadioGroupPointMode->SetItemIndex(s.MeasurePointMode);
  focusPending_ = true;
  // Shown again with the first point already taken, the anchor is set back to that point.
  if (Active && s.PointPickState == 2) {
    tools_.Program().Input.AnchorPoint = {s.Point1X, s.Point1Y};
    s.Point2X = 4e8;
  }
  // ButtonNextSearchClick is a toggle, so it must run once for each opening: a second call would
  // suspend the measurement the first had started. FormClose clears Active, so the next opening
  // starts again by itself.
  if (!Active) {
    Active = true;
    ButtonNextSearchClick();
  }
}

void TReqDim1Form::FormClose() {
  // The picture is drawn into the backing image, so no redraw hides this
  // window: every close is the user's and ends the measurement.
  if (tools_.state.PointPickState == 2) tools_.DrawPointsRubberBand();
  Active = false;
  tools_.state.PointPickState = 0;
  tools_.SetCursorAll(2);
  ButtonNextSearch->setText(tr("Start"));
}

// PointPickState is 0 when off, 1 while the first point is awaited and 2 while the second is. In
// step 2 the rubber band is dealt with before the step goes to 0. A suspended pair is not resumed;
// Start begins with a first point again.
void TReqDim1Form::ButtonNextSearchClick() {
  TMeasuringState& s = tools_.state;
  if (s.PointPickState != 0) {
    if (s.PointPickState == 2) tools_.DrawPointsRubberBand();
    s.PointPickState = 0;
    tools_.SetCursorAll(2);
    ButtonNextSearch->setText(tr("Start"));
  } else {
    s.PointPickState = 1;
    tools_.SetCursorAll(1);
    ButtonNextSearch->setText(tr("Suspend"));
  }
  tools_.FocusActiveDrawing();
}

void TReqDim1Form::ButtonEndClick() {
  FormClose();
  hide();
}

void TReqDim1Form::RadioGroupPointModeClick() {
  // ItemIndex can be below 0 when nothing is chosen; without the max, -1 would end up in the byte
  // as 255.
  tools_.state.MeasurePointMode = uint8_t(std::max(0, RadioGroupPointMode->ItemIndex()));
}

// The step tells which point has just come in. In step 1 the method shows point 1, empties the
// other six fields and goes to step 2. In step 2 it shows everything and goes back to 1, so the
// next pick begins a new pair.
void TReqDim1Form::ShowMeasurement() {
  TMeasuringState& s = tools_.state;
  // Worked out before the step is checked. In step 1 the second point doesn't belong to this pair
  // yet, and just x1 and y1 of the result are used.
  const TPointFigures f = PointFigures(s.Point1X, s.Point1Y, s.Point2X, s.Point2Y, s.MeasureScale);
  LabelP1x->setText(LengthText(tools_, f.x1, 3));
  LabelP1y->setText(LengthText(tools_, f.y1, 3));
  if (s.PointPickState == 1) {
    for (QLabel* l : {LabelP2x, LabelP2y, LabelLengX, LabelLengY, LabelLength, LabelAngle}) l->clear();
    s.PointPickState = 2;
    return;
  }
  LabelP2x->setText(LengthText(tools_, f.x2, 3));
  LabelP2y->setText(LengthText(tools_, f.y2, 3));
  LabelLengX->setText(LengthText(tools_, f.dx, 3));
  LabelLengY->setText(LengthText(tools_, f.dy, 3));
  LabelLength->setText(LengthText(tools_, f.length, 3));
  LabelAngle->setText(QString::fromStdString(FormatAngle(f.angle)).trimmed());
  if (s.PointPickState == 2) s.PointPickState = 1;
}

// ---- "Length measurement between lines" ------------------------------------------------------

TReqDim2Form::TReqDim2Form(TMeasuringTools& tools)
    : TMeasuringWindow(tools, tr("Length measurement between lines"), false), scale(tools, this) {
  auto* v = new QVBoxLayout(this);
  // Builds one box of four result labels. ShowResult relies on their order, X, Y, length, angle,
  // which is that of heads.
  auto group = [&](const QString& title, std::array<QLabel*, 4>& labels) {
    auto* g = new QGroupBox(title, this);
    auto* gl = new QGridLayout(g);
    const char* heads[] = {"X-Leng", "Y-Leng", "Length", "Angle"};
    for (int i = 0; i < 4; ++i) {
      gl->addWidget(new QLabel(tr(heads[i]), g), 0, i, Qt::AlignCenter);
      labels[size_t(i)] = ValueLabel(g, 80);
      gl->addWidget(labels[size_t(i)], 1, i);
    }
    v->addWidget(g);
  };
  group(tr("Minimum length between existence lines"), Label1);
  group(tr("Minimum length between extension lines"), Label2);
  auto* panel = new QGridLayout;
  panel->addWidget(new QLabel(tr("1st line"), this), 0, 1, Qt::AlignCenter);
  panel->addWidget(new QLabel(tr("2nd line"), this), 0, 2, Qt::AlignCenter);
  panel->addWidget(new QLabel(tr("line width"), this), 1, 0);
  panel->addWidget(new QLabel(tr("pen No."), this), 2, 0);
  for (int i = 0; i < 2; ++i) {
    LabelWidth[size_t(i)] = ValueLabel(this, 70);
    LabelPen[size_t(i)] = ValueLabel(this, 40);
    Color[size_t(i)] = new QLabel(this);
    Color[size_t(i)]->setFixedSize(24, 16);
    Color[size_t(i)]->setAutoFillBackground(true);
    // A QLabel has no clicked signal, so presses on the swatches are caught in eventFilter.
    Color[size_t(i)]->installEventFilter(this);
    panel->addWidget(LabelWidth[size_t(i)], 1, i + 1);
    auto* pen = new QHBoxLayout;
    pen->addWidget(LabelPen[size_t(i)]);
    pen->addWidget(Color[size_t(i)]);
    panel->addLayout(pen, 2, i + 1);
  }
  v->addLayout(panel);
  RadioGroupLengthMode = new TRadioGroup(tr("Measurement part"),
                                         {tr("Length of center lines"), tr("Length of edge lines")}, this);
  v->addWidget(RadioGroupLengthMode);
  v->addLayout(ScaleAndButtons(scale, ButtonNextSearch, ButtonEnd, 554));
  connect(ButtonNextSearch, &QPushButton::clicked, this, [this] { ButtonNextSearchClick(); });
  connect(ButtonEnd, &QPushButton::clicked, this, [this] { ButtonEndClick(); });
  connect(RadioGroupLengthMode, &TRadioGroup::Clicked, this, [this] { RadioGroupLengthModeClick(); });
  RadioGroupLengthMode->SetItemIndex(tools_.state.MeasureLengthMode);
}

// Returning true ends a press on a swatch here; everything else goes on to the base class.
bool TReqDim2Form::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress) {
    for (int i = 0; i < 2; ++i)
      if (watched == Color[size_t(i)]) {
        ColorMouseDown(i);
        return true;
      }
  }
  return TMeasuringWindow::eventFilter(watched, e);
}

void TReqDim2Form::ColorMouseDown(int column) {
  QColorDialog::getColor(Color[size_t(column)]->palette().color(QPalette::Window), this);
}

void TReqDim2Form::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

void TReqDim2Form::FormShow() {
  scale.FormShow();
  tools_.state.PointPickState = 0;
  focusPending_ = true;
  // Started lets the toggle run once for each opening; another show while it is set leaves the
  // current step as it is.
  if (!Started) {
    Started = true;
    ButtonNextSearchClick();
  }
}

void TReqDim2Form::FormClose() {
  // As for the points: every close is the user's.
  EraseFirstPick();
  Started = false;
  // Reset after EraseFirstPick, which does nothing unless the step is still 2.
  tools_.state.MeasureLineStep = 0;
  tools_.SetCursorAll(2);
  ButtonNextSearch->setText(tr("Start"));
}

// Removes the mark of the first line by drawing it a second time, so it must run once for each
// mark and with MeasuredLines[0] unchanged. The mark is in the window where the line was picked,
// which need not be the active one; if that window is gone, there is nothing to erase.
void TReqDim2Form::EraseFirstPick() {
  if (tools_.state.MeasureLineStep != 2) return;
  TKorvane2Widget* w = tools_.Window(tools_.state.MeasureWindow);
  if (!w) return;
  DrawFoundItemMark(w->form(), tools_.state.MeasuredLines[0]);
  w->update();
}

// MeasureLineStep is 0 when off, 1 while the first line is awaited and 2 while the second is.
// EraseFirstPick comes before the step changes, because it tests for 2.
void TReqDim2Form::ButtonNextSearchClick() {
  TMeasuringState& s = tools_.state;
  if (s.MeasureLineStep != 0) {
    EraseFirstPick();
    s.MeasureLineStep = 0;
    tools_.SetCursorAll(2);
    ButtonNextSearch->setText(tr("Start"));
  } else {
    s.MeasureLineStep = 1;
    tools_.SetCursorAll(1);
    ButtonNextSearch->setText(tr("Suspend"));
  }
  tools_.FocusActiveDrawing();
}

void TReqDim2Form::ButtonEndClick() {
  FormClose();
  hide();
}

void TReqDim2Form::RadioGroupLengthModeClick() {
  TMeasuringState& s = tools_.state;
  s.MeasureLengthMode = uint8_t(std::max(0, RadioGroupLengthMode->ItemIndex()));
  // Without a finished pair there is nothing to work out again. That includes the time after a new
  // first pick, when MeasuredLines[0] is new and [1] still belongs to the old pair.
  if (!ResultsValid) return;
  const uint8_t step = s.MeasureLineStep;
  // ShowResult takes its second-line path in step 2 and leaves the step at 1, so the step is set
  // for the call and then restored; a suspended measurement thus stays at 0. The false leaves out
  // the mark, since drawing the same one twice would remove it.
  s.MeasureLineStep = 2;
  ShowResult(false);
  s.MeasureLineStep = step;
  tools_.FocusActiveDrawing();
}

// Handles one picked line. Step 2 means the second line; otherwise it is the first, which fills
// column 0, clears the old results and moves to step 2. The second fills column 1, shows the
// figures between both lines, marks the result in the drawing if drawMark is set, and goes back to
// step 1 for a new pair.
void TReqDim2Form::ShowResult(bool drawMark) {
  TMeasuringState& s = tools_.state;
  const int column = s.MeasureLineStep == 2 ? 1 : 0;
  const TFoundItem& rec = s.MeasuredLines[size_t(column)];
  LabelWidth[size_t(column)]->setText(LengthText(tools_, rec.widthMm, 3));
  LabelPen[size_t(column)]->setText(QString::number(rec.pen));
  QPalette pal = Color[size_t(column)]->palette();
  pal.setColor(QPalette::Window, ToQColor(rec.color));
  Color[size_t(column)]->setPalette(pal);
  if (s.MeasureLineStep != 2) {
    for (QLabel* l : Label1) l->clear();
    for (QLabel* l : Label2) l->clear();
    LabelWidth[1]->clear();
    LabelPen[1]->clear();
    s.MeasureLineStep = 2;
    ResultsValid = false;
    return;
  }
  const TLineMeasurement m = MeasureBetweenLines(s.MeasuredLines[0], s.MeasuredLines[1]);
  // The length mode acts through this value alone, which goes into the figures of both tables.
  const double w = MeasuredWidth(s.MeasuredLines[0], s.MeasuredLines[1], s.MeasureLengthMode);
  auto show = [&](const TLinePair& p, std::array<QLabel*, 4>& labels) {
    // An invalid pair empties its four fields, so each table shows the current lines or nothing.
    if (!p.valid) {
      for (QLabel* l : labels) l->clear();
      return;
    }
    const TPairFigures f = PairFigures(p, w, s.MeasureScale);
    labels[0]->setText(LengthText(tools_, f.xLength, 3));
    labels[1]->setText(LengthText(tools_, f.yLength, 3));
    labels[2]->setText(LengthText(tools_, f.length, 3));
    labels[3]->setText(QString::fromStdString(FormatAngle(f.angle)).trimmed());
  };
  show(m.existence, Label1);
  show(m.extension, Label2);
  // The result between the existing lines goes first; the one between their extensions serves when
  // the first is not valid.
  ResultLine = m.existence.valid ? m.existence : m.extension;
  if (drawMark && ResultLine.valid) {
    if (TKorvane2Widget* win = tools_.Window(s.MeasureWindow)) {
      // A temporary item with just the end points of the result, so that it can be drawn by the
      // same call as a picked line.
      TFoundItem line;
      line.kind = 2;
      line.x1 = ResultLine.ax, line.y1 = ResultLine.ay, line.x2 = ResultLine.bx, line.y2 = ResultLine.by;
      DrawFoundItemMark(win->form(), line);
      win->update();
    }
  }
  s.MeasureLineStep = 1;
  ResultsValid = true;
}

// ---- "Surface search" --------------------------------------------------------------------------

namespace {
// Same order as the first four items of ComboBoxResolution; item 4, the user setting, has no
// entry. Another fixed value needs both lists and the tests for 4 changed together.
constexpr int kResolutions[4] = {100, 200, 400, 1000};
}

TReqSrfForm::TReqSrfForm(TMeasuringTools& tools)
    : TMeasuringWindow(tools, tr("Surface search"), true), scale(tools, this) {
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(tr("Area:"), this), 0, 0);
  LabelArea = ValueLabel(this, 120);
  LabelArea->setObjectName("LabelArea");
  grid->addWidget(LabelArea, 0, 1);
  grid->addWidget(AreaUnitLabel(this, AreaUnit), 0, 2);
  CheckBoxLinW0 = new QCheckBox(tr("Alound line width is measured by zero"), this);
  grid->addWidget(CheckBoxLinW0, 1, 0, 1, 3);
  grid->addWidget(new QLabel(tr("Surface color:"), this), 2, 0);
  ColorCBox1 = PenColourBox(this, tr("Surface color"));
  grid->addWidget(ColorCBox1, 2, 1, 1, 2);
  grid->addWidget(new QLabel(tr("Scale:"), this), 3, 0);
  grid->addLayout(ScaleRow(scale), 3, 1, 1, 2);
  grid->addWidget(new QLabel(tr("Resolution:"), this), 4, 0);
  ComboBoxResolution = new QComboBox(this);
  ComboBoxResolution->addItems({"100", "200", "400", "1000", tr("User Setting")});
  grid->addWidget(ComboBoxResolution, 4, 1);
  grid->addWidget(new QLabel("DPI", this), 4, 2);
  grid->addWidget(new QLabel(tr("User setting:"), this), 5, 0);
  SpinEditResolution = new QSpinBox(this);
  // The stored resolution is read from this box, so its range holds for the setting too: a setting
  // of 10 would come back as 20.
  SpinEditResolution->setRange(20, 1000);
  SpinEditResolution->setSingleStep(10);
  SpinEditResolution->setValue(200);
  grid->addWidget(SpinEditResolution, 5, 1);
  grid->addWidget(new QLabel("DPI", this), 5, 2);
  auto* buttons = new QHBoxLayout;
  ButtonNextSearch = Button(tr("Start"), this);
  QPushButton* end = Button(tr("End"), this);
  QPushButton* help = Button(tr("Help"), this);
  for (QPushButton* b : {ButtonNextSearch, end, help}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  grid->addLayout(buttons, 6, 0, 1, 3);
  connect(ButtonNextSearch, &QPushButton::clicked, this, [this] { ButtonNextSearchClick(); });
  // close() goes through QDialog to reject(), which runs FormClose, so the handler needs no more
  // than this.
  connect(end, &QPushButton::clicked, this, [this] { close(); });
  connect(help, &QPushButton::clicked, this, [this] {
    ShowHelpContext(556);
    tools_.FocusActiveDrawing();
  });
  connect(ComboBoxResolution, &QComboBox::activated, this, [this] { ComboBoxResolutionChange(); });
  connect(ColorCBox1, &QComboBox::activated, this,
          [this] { tools_.Program().settings.ReqLinColor = uint8_t(ColorCBox1->currentIndex() + 1); });
  // toggled also comes from setChecked in FormShow, where it writes back the value just read.
  connect(CheckBoxLinW0, &QCheckBox::toggled, this,
          [this](bool on) { tools_.Program().settings.AroundWidthsZero = on; });
}

void TReqSrfForm::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

void TReqSrfForm::FormShow() {
  TProgramState& p = tools_.Program();
  scale.FormShow();
  ColorCBox1->SetColors(p.pens.PenTableColors);
  ColorCBox1->setCurrentIndex(p.settings.ReqLinColor - 1);
  AreaUnit->setText(UnitName(p.settings.LengthUnitIndex));
  CheckBoxLinW0->setChecked(p.settings.AroundWidthsZero);
  focusPending_ = true;
  tools_.state.PointPickState = 0;
  SpinEditResolution->setValue(p.settings.SurfaceResolution);
  // Item 4 stays unless a fixed value matches: 400 gives item 2, while 300 leaves 4 and unlocks
  // the spin box.
  int item = 4;
  for (int i = 0; i < 4; ++i)
    if (kResolutions[i] == p.settings.SurfaceResolution) item = i;
  ComboBoxResolution->setCurrentIndex(item);
  SpinEditResolution->setEnabled(item == 4);
}

// Stores the resolution even if no search was started, and puts back the caption on which
// ButtonNextSearchClick depends.
void TReqSrfForm::FormClose() {
  if (TKorvane2Widget* w = tools_.Active()) w->SetCursorMode(2);
  ButtonNextSearch->setText(tr("Start"));
  tools_.state.PointPickState = 0;
  tools_.Program().settings.SurfaceResolution = SpinEditResolution->value();
}

void TReqSrfForm::ButtonNextSearchClick() {
  TKorvane2Widget* w = tools_.Active();
  // The caption is the state here: a text other than the translated "Start" counts as running.
  // Code that ends the search must therefore put back this same text.
  if (ButtonNextSearch->text() != tr("Start")) {
    tools_.state.PointPickState = 0;
    if (w) w->SetCursorMode(2);
    ButtonNextSearch->setText(tr("Start"));
  } else {
    tools_.state.PointPickState = 1;
    if (w) w->SetCursorMode(1);
    ButtonNextSearch->setText(tr("Suspend"));
  }
  tools_.Program().settings.SurfaceResolution = SpinEditResolution->value();
  tools_.FocusActiveDrawing();
}

// A fixed item writes its value into the locked spin box, so the resolution can be read from there
// in both cases. The user setting keeps the number last shown as the start for editing.
void TReqSrfForm::ComboBoxResolutionChange() {
  const int i = ComboBoxResolution->currentIndex();
  SpinEditResolution->setEnabled(i == 4);
  if (i >= 0 && i < 4) SpinEditResolution->setValue(kResolutions[i]);
}

void TReqSrfForm::ShowSurfaceArea(TKorvane2Widget& w, double x, double y) {
  TProgramState& p = tools_.Program();
  // Stored first, because MeasureSurfaceArea gets the program state and SurfaceAreaMm2 the
  // setting, and both must work with the same resolution.
  p.settings.SurfaceResolution = SpinEditResolution->value();
  // This table is indexed by the pen number itself, without the -1 used for the item of the colour
  // box.
  const uint32_t colour = p.pens.PenTableColors[p.settings.ReqLinColor];
  const int64_t count = MeasureSurfaceArea(w.form(), p, x, y, colour);
  w.update();
  // A negative count is no result, and the area shown before stays. The update comes ahead of this
  // test, so the window is repainted in both cases.
  if (count < 0) return;
  const double mm2 = SurfaceAreaMm2(count, p.settings.SurfaceResolution, tools_.state.MeasureScale);
  LabelArea->setText(QString::fromStdString(FormatArea(Unit(tools_), 2, mm2)).trimmed());
}

// ---- "Seatch Text" ---------------------------------------------------------------------------------

TReqTextForm::TReqTextForm(TMeasuringTools& tools) : QDialog(nullptr), tools_(tools) {
  setWindowTitle(tr("Seatch Text"));
  auto* v = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(tr("Search Text:"), this));
  EditWildCard = new QLineEdit("*", this);
  row->addWidget(EditWildCard);
  v->addLayout(row);
  CheckBoxWildCard = new QCheckBox(tr("Use Wild Card"), this);
  CheckBoxWildCard->setChecked(true);
  v->addWidget(CheckBoxWildCard);
  v->addWidget(new QLabel(tr("* is two or more arbitrary characters,  ? is one arbitrary character."), this));
  CheckBoxStepMode = new QCheckBox(tr("Shift display is carried out whenever finds character."), this);
  CheckBoxStepMode->setChecked(true);
  v->addWidget(CheckBoxStepMode);
  auto* found = new QHBoxLayout;
  found->addWidget(new QLabel(tr("Found Text:"), this));
  LabelFoundText = ValueLabel(this, 200);
  LabelFoundText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  found->addWidget(LabelFoundText, 1);
  v->addLayout(found);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ButtonNextSearch = Button(tr("Next Search"), this);
  QPushButton* end = Button(tr("End"), this);
  QPushButton* help = Button(tr("Help"), this);
  for (QPushButton* b : {ButtonNextSearch, end, help}) buttons->addWidget(b);
  ButtonNextSearch->setDefault(true);
  v->addLayout(buttons);
  connect(ButtonNextSearch, &QPushButton::clicked, this, [this] { ButtonNextSearchClick(); });
  connect(end, &QPushButton::clicked, this, [this] { done(1); });
  connect(help, &QPushButton::clicked, this, [] { ShowHelpContext(552); });
  // A changed pattern or option makes the next press search from the start again instead of after
  // the last hit.
  auto restart = [this] { tools_.state.TextSearchContinue = false; };
  connect(EditWildCard, &QLineEdit::textChanged, this, restart);
  connect(CheckBoxWildCard, &QCheckBox::toggled, this, restart);
  connect(CheckBoxStepMode, &QCheckBox::toggled, this, restart);
}

void TReqTextForm::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

// Each opening starts a new search, but the pattern and the options stay as they were left.
void TReqTextForm::FormShow() {
  LabelFoundText->clear();
  tools_.state.TextSearchContinue = false;
  ButtonNextSearch->setFocus();
}

// Works in two ways, chosen by CheckBoxStepMode: one press finds, centres and marks a single text,
// or one press marks all hits in a run. q is new for each press, so TextSearchContinue carries
// over whether to go on after the last hit. If the window to search is gone, the press does
// nothing.
void TReqTextForm::ButtonNextSearchClick() {
  TMeasuringState& s = tools_.state;
  TKorvane2Widget* w = tools_.Window(s.TextSearchWindow);
  if (!w) return;
  s.TextSearchWildcard = CheckBoxWildCard->isChecked();
  TSearchRequest q;
  q.mode = smText;
  // The label texts are decoded from CP932 for display, so the typed pattern is turned into CP932
  // bytes to match them.
  q.pattern = metafile::WideToCodePage(932, EditWildCard->text().toStdU16String());
  q.wildcards = s.TextSearchWildcard;
  // Takes q by reference, so each call reads the label of the latest hit.
  auto foundText = [&] { return "\"" + InformationTextForDisplay(q.label.text) + "\""; };
  TKorvane2Form& f = w->form();
  const uint8_t mark = tools_.Program().settings.MarkColor;
  const uint32_t markColour = tools_.Program().pens.PenTableColors[mark];
  if (CheckBoxStepMode->isChecked()) {
    q.continueScan = s.TextSearchContinue;
    w->Search().SearchDisplayList(q);
    if (q.found == 0) {
      LabelFoundText->clear();
      // The next press starts over, so pressing again after the message goes round to the first
      // hit.
      s.TextSearchContinue = false;
      tools_.Report(kDataNotFound);
      return;
    }
    LabelFoundText->setText(foundText());
    // The view moves first, so that the marks are drawn where the text now is.
    CenterViewAt(*w, q.x1, q.y1);
    DrawFoundMark(f, q.x1, q.y1, markColour);
    {
      // The label in the mark colour as it is: the colour changes of the
      // pen settings (a pen like the background, black pens) are off.
      TSettings& settings = tools_.Program().settings;
      const uint8_t likeBackground = settings.ChangePenLikeBackground;
      const bool blackPens = settings.BlackPenDisplay;
      settings.ChangePenLikeBackground = 0;
      settings.BlackPenDisplay = false;
      TMirrorScope mirror(f);
      DrawLabelMarked(f, q.label);
      // Both are program settings that other drawing uses as well, so no return may be added
      // between the change and this point; the user's display options would stay off.
      settings.ChangePenLikeBackground = likeBackground;
      settings.BlackPenDisplay = blackPens;
    }
    w->update();
    s.TextSearchContinue = true;
    return;
  }
  // The first round starts the scan and the later ones go on from the last hit until found is 0.
  // With continueScan left false, each round would find the first text again. The label ends up
  // showing the last hit.
  q.continueScan = false;
  for (;;) {
    w->Search().SearchDisplayList(q);
    if (q.found == 0) break;
    DrawFoundMark(f, q.x1, q.y1, markColour);
    LabelFoundText->setText(foundText());
    q.continueScan = true;
  }
  w->update();
  s.TextSearchContinue = true;
}

// ---- "Input file attribute" ----------------------------------------------------------------------------

TReqInFileAttForm::TReqInFileAttForm(const std::string& informationText, QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Input file attribute"));
  auto* v = new QVBoxLayout(this);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setReadOnly(true);
  // Unwrapped lines and a fixed-width font keep columns made with spaces in line.
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont mono("Monospace");
  mono.setStyleHint(QFont::TypeWriter);
  mono.setPixelSize(13);
  Memo1->setFont(mono);
  // The text comes in as CP932 bytes, and a byte that can't be decoded shows as "?".
  Memo1->setPlainText(InformationTextForDisplay(informationText));
  Memo1->setMinimumSize(460, 300);
  v->addWidget(Memo1);
  auto* ok = Button(tr("OK"), this);
  ok->setDefault(true);
  auto* h = new QHBoxLayout;
  h->addStretch();
  h->addWidget(ok);
  v->addLayout(h);
  connect(ok, &QPushButton::clicked, this, [this] {
    Memo1->clear();
    accept();
  });
}

}  // namespace kv
