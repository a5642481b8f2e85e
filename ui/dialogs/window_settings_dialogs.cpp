/*
 * Runs four settings dialogs over one shared TProgramContext. Each constructor builds and connects
 * the widgets, and showEvent then loads the current settings into them before the dialog appears.
 * The line dialog writes its field edits and check box straight into the settings and has no
 * Cancel. The grid dialog works on the copies work_ and colors_, while the mouse and thumbnail
 * dialogs leave the choices in their controls until OK stores them. Lengths are converted with the
 * display unit's factor both ways, so the unit must not change while a dialog is open.
 */
#include "ui/dialogs/window_settings_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

#include "model/plotter_units.h"
#include "program/display_units.h"
#include "ui/dialogs/radio_group.h"
#include "ui/help_routing.h"

namespace kv {

namespace {

// Millimetres per display unit. An index past the end of the table falls back to entry 0 instead
// of reading outside it.
double UnitFactor(const TSettings& s) {
  return LengthUnits[s.LengthUnitIndex < kLengthUnitCount ? s.LengthUnitIndex : 0].factor;
}
// Uses the same fallback to entry 0 as UnitFactor, so the name shown and the factor applied belong
// to the same unit.
QString UnitName(const TSettings& s) {
  return QString::fromLatin1(LengthUnits[s.LengthUnitIndex < kLengthUnitCount ? s.LengthUnitIndex : 0].name)
      .trimmed();
}

// Rounds to the nearest whole unit; in the default rounding mode ties go to even, so 2.5 gives 2
// and 3.5 gives 4. Values beyond the int32_t range are clamped before the cast, which would
// otherwise be undefined.
int32_t RoundToPlotterUnits(double v) {
  const double r = std::nearbyint(v);
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483647.0) return -2147483647;
  return int32_t(r);
}

QPushButton* HelpButton(QWidget* parent, int context) {
  auto* b = new QPushButton(QStringLiteral("Help"), parent);
  // Push buttons in a QDialog are auto-default unless told otherwise; without this, Enter could
  // open the help while the button has the focus.
  b->setAutoDefault(false);
  QObject::connect(b, &QPushButton::clicked, parent, [context] { ShowHelpContext(context); });
  return b;
}

// The row of a dialog's buttons, right-aligned: OK (the default button),
// Cancel when the dialog has one, then Help of the given context.
QHBoxLayout* ButtonRow(QWidget* parent, int helpContext, std::function<void()> ok,
                       std::function<void()> cancel = {}) {
  auto* buttons = new QHBoxLayout;
  auto* okButton = new QPushButton(QStringLiteral("OK"), parent);
  okButton->setDefault(true);
  QObject::connect(okButton, &QPushButton::clicked, parent, std::move(ok));
  buttons->addStretch();
  buttons->addWidget(okButton);
  // An empty function means the dialog has no Cancel button; SetLineProperty relies on this.
  if (cancel) {
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), parent);
    cancelButton->setAutoDefault(false);
    QObject::connect(cancelButton, &QPushButton::clicked, parent, std::move(cancel));
    buttons->addWidget(cancelButton);
  }
  buttons->addWidget(HelpButton(parent, helpContext));
  return buttons;
}
// editingFinished comes on Return as well as on loss of focus, so a handler can run for a field
// nobody edited. The length handlers therefore compare the text first. Passing the owner as
// context ends the connection when the dialog is destroyed.
void LeaveField(QLineEdit* e, QObject* owner, std::function<void()> handler) {
  QObject::connect(e, &QLineEdit::editingFinished, owner, std::move(handler));
}

}  // namespace

// ---- SetLineProperty ----------------------------------------------------------------

TSetLinLngForm::TSetLinLngForm(TProgramContext& program, QWidget* parent)
    : QDialog(parent), program_(program) {
  setWindowTitle(QStringLiteral("SetLineProperty"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  ColumnHeading = new QLabel(this);
  grid->addWidget(ColumnHeading, 0, 0, 1, 4);
  static const char* kRows[6] = {"A Dotted Line",    "A Dashed Line 1",  "A Dashed Line 2",
                                 "A Phantom Line 1", "A Phantom Line 2", "Double Phantom Line 2"};
  // The index i is also the position in LineKindPatternLengths: 0..5 are the gaps of kinds 1 to 6,
  // 6..11 their first dash, and 12..14 the second dash of kinds 4 to 6.
  for (int i = 0; i < 15; ++i) {
    PatternTxt[size_t(i)] = new QLineEdit(this);
    // The offsets restart the kind number in each block: i = 6 gives LT1Dwn1Txt, i = 11 gives
    // LT6Dwn1Txt and i = 12 gives LT4Dwn2Txt.
    PatternTxt[size_t(i)]->setObjectName(i < 6    ? QStringLiteral("LT%1UpTxt").arg(i + 1)
                                         : i < 12 ? QStringLiteral("LT%1Dwn1Txt").arg(i - 5)
                                                  : QStringLiteral("LT%1Dwn2Txt").arg(i - 8));
    LeaveField(PatternTxt[size_t(i)], this, [this, i] { ChgPatternTxt(i); });
  }
  for (int k = 0; k < 6; ++k) {
    grid->addWidget(new QLabel(QString::fromLatin1(kRows[k]), this), k + 1, 0);
    // Kind 1 (dotted) has its dot in the "ShortSolidLeng" column.
    grid->addWidget(PatternTxt[size_t(6 + k)], k + 1, k == 0 ? 3 : 1);
    grid->addWidget(PatternTxt[size_t(k)], k + 1, 2);
    // Only the last three rows have a second dash. Row k = 3 takes field 12 and k = 5 takes field
    // 14.
    if (k >= 3) grid->addWidget(PatternTxt[size_t(12 + k - 3)], k + 1, 3);
  }
  layout->addLayout(grid);
  CheckUserDefLT = new QCheckBox(QStringLiteral("Use this setting pattern length,ignore HPGL LT data"), this);
  // clicked is emitted for user action but not for setChecked, so loading the box in Show does not
  // write the setting back.
  connect(CheckUserDefLT, &QCheckBox::clicked, this, [this] { CheckUserDefLTClick(); });
  layout->addWidget(CheckUserDefLT);
  auto* minBox =
      new QGroupBox(QStringLiteral("Minimum of short solid line at reduce draw of a dotted line"), this);
  auto* minGrid = new QGridLayout(minBox);
  DspMinLinDotTxt = new QLineEdit(this);
  DspMinLinDotTxt->setObjectName(QStringLiteral("DspMinLinDotTxt"));
  PltMinLinDotTxt = new QLineEdit(this);
  PltMinLinDotTxt->setObjectName(QStringLiteral("PltMinLinDotTxt"));
  PltMinLinDotLabel = new QLabel(QStringLiteral("At printer/Plotter(mm)"), this);
  minGrid->addWidget(new QLabel(QStringLiteral("At Diplay(dot)"), this), 0, 0);
  minGrid->addWidget(DspMinLinDotTxt, 0, 1);
  minGrid->addWidget(PltMinLinDotLabel, 1, 0);
  minGrid->addWidget(PltMinLinDotTxt, 1, 1);
  LeaveField(DspMinLinDotTxt, this, [this] { ChgDspMinLinDotTxt(); });
  LeaveField(PltMinLinDotTxt, this, [this] { ChgPltMinLinDotTxt(); });
  layout->addWidget(minBox);
  RadioGroupLineAdgeAttrDef = new TRadioGroup(
      QStringLiteral("Shape of line end and joint"),
      {QStringLiteral("Round (display is quick)"), QStringLiteral("Obey LA(line attribute) command of HPGL")},
      this);
  layout->addWidget(RadioGroupLineAdgeAttrDef);
  // No cancel function is passed: the field edits are already in the settings by the time a button
  // is pressed, so there is nothing to take back.
  layout->addLayout(ButtonRow(this, 5403, [this] { OkClick(); }));
}

// Loads the values before the base class handles the event, so a dialog that is shown again starts
// from the current settings and unit.
void TSetLinLngForm::showEvent(QShowEvent* e) {
  Show();
  QDialog::showEvent(e);
}

void TSetLinLngForm::Show() {
  const TSettings& s = program_.settings;
  const double f = UnitFactor(s);
  // The limits 0.05 mm and 1000 mm are turned into display units, because ChgPatternTxt compares
  // them with the number as typed. With a factor of 25.4 they become about 0.002 and 39.37.
  lower_ = 0.05 / f;
  upper_ = 1000 / f;
  PltMinLinDotLabel->setText(Q(SetCaptionUnit("At printer/Plotter(mm)", s.LengthUnitIndex)));
  ColumnHeading->setText(
      QStringLiteral("LineKind              LongSolidLeng GapLeng ShortSolidLeng (%1)").arg(UnitName(s)));
  for (int i = 0; i < 15; ++i) ShowPattern(i);
  ShowDspMinDot();
  ShowPltMinDot();
  CheckUserDefLT->setChecked(s.UserLineTypes);
  RadioGroupLineAdgeAttrDef->SetItemIndex(s.LineEndShape);
}

// Reads the stored length, not the field, so it serves both to fill the field and to restore it
// after a rejected entry.
void TSetLinLngForm::ShowPattern(int i) {
  PatternTxt[size_t(i)]->setText(ShowPlotterLength(program_.settings.LengthUnitIndex,
                                                   program_.settings.LineKindPatternLengths[size_t(i)]));
}

void TSetLinLngForm::ShowDspMinDot() {
  DspMinLinDotTxt->setText(QStringLiteral("%1").arg(program_.settings.DisplayMinDot, 3));
}

void TSetLinLngForm::ShowPltMinDot() {
  PltMinLinDotTxt->setText(
      ShowPlotterLength(program_.settings.LengthUnitIndex, program_.settings.PlotMinDot));
}

// Converts and stores one pattern length at once, without waiting for OK. An accepted entry stays
// in the field as typed; a rejected one is reported and replaced by the stored value.
void TSetLinLngForm::ChgPatternTxt(int i) {
  TSettings& s = program_.settings;
  QLineEdit* e = PatternTxt[size_t(i)];
  // Leaving a field unchanged stores nothing (the shown text is rounded).
  if (e->text() == ShowPlotterLength(s.LengthUnitIndex, s.LineKindPatternLengths[size_t(i)])) return;
  double v = 0;
  // The lower limit is allowed and the upper one is not: in millimetres 0.05 passes and 1000 is
  // rejected.
  if (ParseFieldNumber(e->text(), v) && v >= lower_ && v < upper_) {
    // Display units to millimetres to plotter units: 2.5 mm gives 2.5 * 40 * 1 = 100, and 0.1 with
    // a factor of 25.4 gives 101.6, stored as 102.
    s.LineKindPatternLengths[size_t(i)] = RoundToPlotterUnits(v * kPlotterUnitsPerMm * UnitFactor(s));
    return;
  }
  ReportInputError(program_.run);
  ShowPattern(i);
}

// The limit is a whole number of display dots, 0 to 10, so no unit conversion applies. The number
// is shown without rounding, so storing an unchanged field again does no harm and no text
// comparison is needed.
void TSetLinLngForm::ChgDspMinLinDotTxt() {
  int v = 0;
  if (ParseFieldInteger(DspMinLinDotTxt->text(), v) && v >= 0 && v <= 10) {
    program_.settings.DisplayMinDot = v;
    return;
  }
  ReportInputError(program_.run);
  ShowDspMinDot();
}

void TSetLinLngForm::ChgPltMinLinDotTxt() {
  TSettings& s = program_.settings;
  // The shown text can be rounded; converting it back unedited could shift the stored value
  // slightly.
  if (PltMinLinDotTxt->text() == ShowPlotterLength(s.LengthUnitIndex, s.PlotMinDot)) return;
  const double f = UnitFactor(s);
  double v = 0;
  // Both ends are allowed here, unlike the pattern lengths: 0 is valid, and 10 mm is stored as 400
  // plotter units.
  if (ParseFieldNumber(PltMinLinDotTxt->text(), v) && v >= 0 && v <= 10 / f) {
    s.PlotMinDot = RoundToPlotterUnits(v * kPlotterUnitsPerMm * f);
    return;
  }
  ReportInputError(program_.run);
  ShowPltMinDot();
}

void TSetLinLngForm::CheckUserDefLTClick() { program_.settings.UserLineTypes = CheckUserDefLT->isChecked(); }

// Stores only the line end shape, as the other controls have written their settings already.
// Closing the dialog by Escape therefore drops just this choice.
void TSetLinLngForm::OkClick() {
  const int i = RadioGroupLineAdgeAttrDef->ItemIndex();
  // A negative index means that no button is selected; the stored shape is then kept.
  if (i >= 0) program_.settings.LineEndShape = uint8_t(i);
  accept();
}

// ---- SetGrid --------------------------------------------------------------------------

TSetGridForm::TSetGridForm(TProgramContext& program, TDialogHooks hooks, QWidget* parent)
    : QDialog(parent), program_(program), hooks_(std::move(hooks)) {
  setWindowTitle(QStringLiteral("SetGrid"));
  auto* layout = new QVBoxLayout(this);
  // Collects the unit labels so that FormShow can rename them together; the "mm" given here is
  // replaced when the dialog is shown.
  auto unitLabel = [this] {
    auto* l = new QLabel(QStringLiteral("mm"), this);
    unitLabels_.push_back(l);
    return l;
  };
  auto* pitch = new QGroupBox(QStringLiteral("Fine Grid Pitch"), this);
  auto* pg = new QGridLayout(pitch);
  XGridEdit = new QLineEdit(this);
  YGridEdit = new QLineEdit(this);
  pg->addWidget(new QLabel(QStringLiteral("X"), this), 0, 0);
  pg->addWidget(XGridEdit, 0, 1);
  pg->addWidget(unitLabel(), 0, 2);
  pg->addWidget(new QLabel(QStringLiteral("Y"), this), 1, 0);
  pg->addWidget(YGridEdit, 1, 1);
  pg->addWidget(unitLabel(), 1, 2);
  layout->addWidget(pitch);
  auto* origin = new QGroupBox(QStringLiteral("Origin of Grid"), this);
  auto* og = new QGridLayout(origin);
  OXGridEdit = new QLineEdit(this);
  OYGridEdit = new QLineEdit(this);
  og->addWidget(new QLabel(QStringLiteral("X"), this), 0, 0);
  og->addWidget(OXGridEdit, 0, 1);
  og->addWidget(unitLabel(), 0, 2);
  og->addWidget(new QLabel(QStringLiteral("Y"), this), 1, 0);
  og->addWidget(OYGridEdit, 1, 1);
  og->addWidget(unitLabel(), 1, 2);
  layout->addWidget(origin);
  // The order must match work_: indexes 0 and 1 are the pitches and 2 and 3 the origins. OnChgGrid
  // picks its range check by this index.
  edits_ = {XGridEdit, YGridEdit, OXGridEdit, OYGridEdit};
  static const char* kNames[4] = {"XGridEdit", "YGridEdit", "OXGridEdit", "OYGridEdit"};
  for (int i = 0; i < 4; ++i) {
    edits_[size_t(i)]->setObjectName(QString::fromLatin1(kNames[i]));
    LeaveField(edits_[size_t(i)], this, [this, i] { OnChgGrid(i); });
  }
  auto* multiple = new QHBoxLayout;
  GridIntervalSpinEdit = new QSpinBox(this);
  // The spin box clamps what it is given: a stored multiple of 0 shows as 1, and OK then counts it
  // as a change.
  GridIntervalSpinEdit->setRange(1, 1000);
  multiple->addWidget(new QLabel(QStringLiteral("Multiple of Fine Grid in a Rough Grid :"), this));
  multiple->addWidget(GridIntervalSpinEdit);
  multiple->addWidget(new QLabel(QStringLiteral("Times"), this));
  layout->addLayout(multiple);
  auto* colours = new QGroupBox(QStringLiteral("Color of Grid"), this);
  auto* cg = new QGridLayout(colours);
  cg->addWidget(new QLabel(QStringLiteral("Fine Grid   Rough Grid"), this), 0, 0, 1, 2);
  for (int i = 0; i < 2; ++i) {
    GridColor[size_t(i)] = new QPushButton(this);
    GridColor[size_t(i)]->setObjectName(i == 0 ? QStringLiteral("Grid1Color") : QStringLiteral("Grid2Color"));
    GridColor[size_t(i)]->setFixedSize(40, 20);
    // Keeps Enter for the OK button instead of opening the colour choice.
    GridColor[size_t(i)]->setAutoDefault(false);
    connect(GridColor[size_t(i)], &QPushButton::clicked, this, [this, i] { ChooseGridColor(i); });
    cg->addWidget(GridColor[size_t(i)], 1, i);
  }
  layout->addWidget(colours);
  CheckBoxDisGrdMode = new QCheckBox(QStringLiteral("Display Grid after Draw"), this);
  CheckBoxInsGrdMode = new QCheckBox(QStringLiteral("Insert grid ON at insert comment"), this);
  layout->addWidget(CheckBoxDisGrdMode);
  layout->addWidget(CheckBoxInsGrdMode);
  auto* ins = new QGridLayout;
  LabelInsGrdPx = new QLabel(this);
  LabelInsGrdPy = new QLabel(this);
  ins->addWidget(new QLabel(QStringLiteral("Insert grid pitch"), this), 0, 0, 1, 2);
  ins->addWidget(new QLabel(QStringLiteral("X"), this), 1, 0);
  ins->addWidget(LabelInsGrdPx, 1, 1);
  ins->addWidget(new QLabel(QStringLiteral("Y"), this), 2, 0);
  ins->addWidget(LabelInsGrdPy, 2, 1);
  layout->addLayout(ins);
  layout->addLayout(ButtonRow(
      this, 5401, [this] { ButtonOKClick(); }, [this] { ButtonCancelClick(); }));
}

void TSetGridForm::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

// Starts a new edit: the working copies are taken from the settings, which drops whatever a
// cancelled edit left in them. The copies must be filled before the Show functions run, as those
// read work_ and colors_.
void TSetGridForm::FormShow() {
  const TSettings& s = program_.settings;
  for (QLabel* l : unitLabels_) l->setText(UnitName(s));
  CheckBoxDisGrdMode->setChecked(s.GridAfterDraw != 0);
  CheckBoxInsGrdMode->setChecked(s.InsertGridMode != 0);
  work_ = {s.GridPitchX, s.GridPitchY, s.GridOriginX, s.GridOriginY};
  for (int i = 0; i < 4; ++i) ShowField(i);
  // The casts keep the bits of the signed settings, and ButtonOKClick compares with the same
  // casts.
  colors_ = {uint32_t(s.FineGridColor), uint32_t(s.RoughGridColor)};
  ShowSwatch(0);
  ShowSwatch(1);
  GridIntervalSpinEdit->setValue(s.RoughGridMultiple);
  ShowInsertGrid();
}

void TSetGridForm::ShowField(int field) {
  edits_[size_t(field)]->setText(ShowPlotterLength(program_.settings.LengthUnitIndex, work_[size_t(field)]));
}

// The insert grid has no fields of its own: its pitch is half the fine pitch, so a fine pitch of
// 400 units (10 mm) shows 5 mm. It follows work_, and so changes before OK.
void TSetGridForm::ShowInsertGrid() {
  const uint8_t unit = program_.settings.LengthUnitIndex;
  const QString name = UnitName(program_.settings);
  LabelInsGrdPx->setText(ShowPlotterLength(unit, work_[0] / 2) + " " + name);
  LabelInsGrdPy->setText(ShowPlotterLength(unit, work_[1] / 2) + " " + name);
}

void TSetGridForm::ShowSwatch(int which) {
  GridColor[size_t(which)]->setStyleSheet(
      QStringLiteral("background-color: %1").arg(ToQColor(colors_[size_t(which)]).name()));
}

// Checks one field and puts it into work_; the settings stay untouched until OK.
void TSetGridForm::OnChgGrid(int field) {
  const TSettings& s = program_.settings;
  QLineEdit* e = edits_[size_t(field)];
  // Keeps the full precision of work_ when the field is left unedited, so that OK does not see a
  // change caused by rounded text.
  if (e->text() == ShowPlotterLength(s.LengthUnitIndex, work_[size_t(field)])) return;
  const double f = UnitFactor(s);
  double v = 0;
  bool ok = ParseFieldNumber(e->text(), v);
  if (ok) {
    const double mm = v * f;
    // The limits are in millimetres whatever the display unit. A pitch has a lower bound of
    // kMmPerPlotterUnit, while an origin may be zero or negative, down to -10000 mm.
    ok = field < 2 ? mm >= kMmPerPlotterUnit && mm <= 1000 : std::fabs(mm) <= 10000;
  }
  if (ok) {
    // Grid lengths are kept as fractions of a plotter unit, without RoundToPlotterUnits: 0.33 mm
    // becomes 13.2.
    work_[size_t(field)] = v * kPlotterUnitsPerMm * f;
  } else {
    ReportInputError(program_.run);
    ShowField(field);
  }
  if (field < 2) ShowInsertGrid();
}

void TSetGridForm::ChooseGridColor(int which) {
  // The colour dialog is supplied by the caller; without the hook a click does nothing. An empty
  // result from it leaves the colour as it was.
  if (!hooks_.ChooseColor) return;
  if (const std::optional<QColor> c = hooks_.ChooseColor(ToQColor(colors_[size_t(which)]))) {
    colors_[size_t(which)] = FromQColor(*c);
    ShowSwatch(which);
  }
}

void TSetGridForm::ButtonOKClick() {
  TSettings& s = program_.settings;
  // Must be worked out before the assignments below, since afterwards the copies and the settings
  // are equal. The exact comparison of doubles works because untouched values are plain copies.
  const bool changed = colors_[0] != uint32_t(s.FineGridColor) || colors_[1] != uint32_t(s.RoughGridColor) ||
                       GridIntervalSpinEdit->value() != s.RoughGridMultiple || work_[0] != s.GridPitchX ||
                       work_[1] != s.GridPitchY || work_[2] != s.GridOriginX || work_[3] != s.GridOriginY ||
                       CheckBoxDisGrdMode->isChecked() != (s.GridAfterDraw != 0);
  s.FineGridColor = int32_t(colors_[0]);
  s.RoughGridColor = int32_t(colors_[1]);
  s.RoughGridMultiple = GridIntervalSpinEdit->value();
  s.GridAfterDraw = CheckBoxDisGrdMode->isChecked() ? 1 : 0;
  // Stored, but left out of the change test: if only this box was altered, the new value is kept
  // although the dialog ends with reject. Callers can't read a rejected result as "nothing
  // stored".
  s.InsertGridMode = CheckBoxInsGrdMode->isChecked() ? 1 : 0;
  s.GridPitchX = work_[0];
  s.GridPitchY = work_[1];
  s.GridOriginX = work_[2];
  s.GridOriginY = work_[3];
  // Cancel tells the caller that there is nothing to redraw.
  if (changed)
    accept();
  else
    reject();
}

// ---- SetMouseOperation ----------------------------------------------------------------

namespace {

// The mouse dialog's radio groups, in the order FormShow selects them and
// OK stores them: the control, its setting, its place (in the dialog's
// grid, or in the box of display drag off or on), its title and items.
struct TMouseField {
  // Pointers to members let one table drive construction, loading and storing; a new radio group
  // needs its member, its setting and one row here.
  TRadioGroup* TSetMouseOpeForm::*control;
  uint8_t TSettings::*setting;
  // The value is also the index into places in the constructor, so the two orders must agree.
  enum : uint8_t { Grid, DragOff, DragOn } box;
  int row, column, columnSpan;
  const char* title;
  // The position of an item is the value stored in the setting, so reordering the texts changes
  // the meaning of saved settings: "DisAll" is 1 for the left click.
  std::array<const char*, 3> items;  // nullptr after the last
};

using TF = TSetMouseOpeForm;
using TS = TSettings;
constexpr auto kGrid = TMouseField::Grid, kOff = TMouseField::DragOff, kOn = TMouseField::DragOn;

// clang-format off
constexpr TMouseField kMouseFields[] = {
    {&TF::RadioGroupLClick, &TS::LeftClickAction, kGrid, 0, 0, 1, "Click Left Mouse",
     {"NoOperation", "DisAll", "DisShift"}},
    {&TF::RadioGroupRClick, &TS::RightClickAction, kGrid, 0, 1, 1, "Click Right Mouse",
     {"DisPopupMenu", "DisAll", "DisShift"}},
    {&TF::RadioGroupOffLDrag, &TS::LeftDragAction, kOff, 0, 0, 1, "Left", {"SetArea", "DisZoom"}},
    {&TF::RadioGroupOffRDrag, &TS::RightDragAction, kOff, 0, 1, 1, "Right", {"SetArea", "DisZoom"}},
    {&TF::RadioGroupOnLDrag, &TS::LeftDisplayDragAction, kOn, 0, 0, 1, "Left",
     {"DispDragShift", "DispDragUpDown"}},
    {&TF::RadioGroupOnRDrag, &TS::RightDisplayDragAction, kOn, 0, 1, 1, "Right",
     {"DispDragShift", "DispDragUpDown"}},
    {&TF::RadioGroupZoomIcon, &TS::ZoomIconMode, kGrid, 2, 0, 2, "ZoomIcon",
     {"ZoomUpDown at window center", "ZoomUpDown at left click point, Zoom on left drag"}},
    {&TF::RadioGroupMuseHweel, &TS::WheelDirection, kGrid, 3, 0, 2, "Mouse wheel operation",
     {"Other side rot: ZoomUp   / This side rot: ZoomDown", "Other side rot: ZoomDown / This side rot: ZoomUp"}},
};
// clang-format on

}  // namespace

TSetMouseOpeForm::TSetMouseOpeForm(TProgramContext& program, QWidget* parent)
    : QDialog(parent), program_(program) {
  setWindowTitle(QStringLiteral("SetMouseOperation"));
  auto* outer = new QVBoxLayout(this);
  auto* layout = new QGridLayout;
  outer->addLayout(layout);
  auto* off = new QGroupBox(QStringLiteral("When display drag is OFF"), this);
  auto* on = new QGroupBox(QStringLiteral("When display drag is ON"), this);
  // The two boxes take row 1 of the dialog's grid, which is why the table's Grid entries use rows
  // 0, 2 and 3 only.
  QGridLayout* const places[] = {layout, new QGridLayout(off), new QGridLayout(on)};
  layout->addWidget(off, 1, 0);
  layout->addWidget(on, 1, 1);
  for (const TMouseField& f : kMouseFields) {
    QStringList items;
    for (const char* item : f.items)
      if (item) items << QString::fromUtf8(item);
    auto* group = new TRadioGroup(QString::fromUtf8(f.title), items, this);
    // Sets the dialog's public pointer. FormShow and ButtonOKClick follow these pointers without a
    // null check, so each table entry needs its group created here.
    this->*f.control = group;
    places[f.box]->addWidget(group, f.row, f.column, 1, f.columnSpan);
  }
  outer->addLayout(ButtonRow(
      this, 5408, [this] { ButtonOKClick(); }, [this] { ButtonCancelClick(); }));
}

void TSetMouseOpeForm::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

void TSetMouseOpeForm::FormShow() {
  for (const TMouseField& f : kMouseFields) (this->*f.control)->SetItemIndex(program_.settings.*f.setting);
}

// Stores the selected index of each group and skips a group with no selection. It accepts even
// when nothing changed, unlike the grid dialog.
void TSetMouseOpeForm::ButtonOKClick() {
  for (const TMouseField& f : kMouseFields)
    if (const int i = (this->*f.control)->ItemIndex(); i >= 0) program_.settings.*f.setting = uint8_t(i);
  accept();
}

// ---- SetThumbnail -----------------------------------------------------------------------

TSetThumbnailForm::TSetThumbnailForm(TProgramContext& program, QWidget* parent)
    : QDialog(parent), program_(program) {
  setWindowTitle(QStringLiteral("SetThumbnail"));
  auto* layout = new QVBoxLayout(this);
  RadioGroupSort = new TRadioGroup(
      QStringLiteral("Order of thumbnail display"),
      {QStringLiteral("Not rearrange"), QStringLiteral("File name"), QStringLiteral("File date")}, this);
  CheckBoxnThumbnailSave = new QCheckBox(QStringLiteral("Save thumbnail file"), this);
  layout->addWidget(RadioGroupSort);
  layout->addWidget(CheckBoxnThumbnailSave);
  layout->addLayout(ButtonRow(
      this, 5411, [this] { OKBtnClick(); }, [this] { CancelBtnClick(); }));
}

void TSetThumbnailForm::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

void TSetThumbnailForm::FormShow() {
  RadioGroupSort->SetItemIndex(program_.settings.ThumbnailSortOrder);
  // Only the value 1 shows as checked; another nonzero value appears unchecked and becomes 0 on
  // OK.
  CheckBoxnThumbnailSave->setChecked(program_.settings.KeepThumbnailFiles == 1);
}

void TSetThumbnailForm::OKBtnClick() {
  // The index is the stored order: 0 leaves the files as they are, 1 sorts by name and 2 by date.
  // With no selection the old order stays.
  if (RadioGroupSort->ItemIndex() >= 0)
    program_.settings.ThumbnailSortOrder = uint8_t(RadioGroupSort->ItemIndex());
  program_.settings.KeepThumbnailFiles = CheckBoxnThumbnailSave->isChecked() ? 1 : 0;
  accept();
}

}  // namespace kv
