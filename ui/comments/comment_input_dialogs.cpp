/*
 * Holds the modal dialogs that collect the numbers for drawing and editing comments and leave them
 * in the shared program state. A dialog runs through Execute, which calls FormShow to set units
 * and field states before the event loop starts; its OK handler stores the fields and closes with
 * result 1, and the caller acts on them afterwards. Lengths are typed in the display unit but
 * exchanged in micrometres, a conversion that the length field does itself. Radio groups and spin
 * boxes are coupled by signals, so several dialogs depend on the order in which fields are
 * created, filled and connected. The new file dialog differs in that it updates the paper settings
 * while it is open and leaves the drawing size in its own fields.
 */
#include "ui/comments/comment_input_dialogs.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "model/numeric.h"
#include "program/display_units.h"
#include "program/error_report.h"
#include "program/file_names.h"
#include "program/paper_sizes.h"
#include "ui/dialogs/radio_group.h"
#include "ui/help_routing.h"

namespace kv {

// ---- length fields ------------------------------------------------------------------

int32_t RoundMicrometres(double um) {
  // In the default rounding mode halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
  const double r = std::nearbyint(um);
  // The negated comparison also catches NaN, which becomes INT32_MIN. Both limits are needed
  // because casting NaN or a double outside the int32_t range is undefined.
  if (!(r > -2147483648.0)) return INT32_MIN;
  if (r > 2147483647.0) return INT32_MAX;
  return int32_t(r);
}

namespace {
// An index past the table falls back to entry 0, so a bad setting cannot read outside it.
const LengUnitType& UnitOf(uint8_t unit) { return LengthUnits[unit < kLengthUnitCount ? unit : 0]; }
}  // namespace

// Limits, step and start value are given in millimetres whatever unit is shown later. SetUnit(0)
// has to come before setValue, since a new QDoubleSpinBox only accepts 0 to 99.99 and would cut
// 210 down to 99.99. The start value is set raw, which is right only while unit 0 is the
// millimetre.
TLengthField::TLengthField(const QString& captionMm, double minMm, double maxMm, double stepMm,
                           double initialMm, int extraDigits, QWidget* parent)
    : QDoubleSpinBox(parent),
      Caption(new QLabel(captionMm, parent)),
      captionMm_(S(captionMm)),
      minMm_(minMm),
      maxMm_(maxMm),
      stepMm_(stepMm),
      extra_(extraDigits) {
  SetUnit(0);
  setValue(initialMm);
  Caption->setBuddy(this);
}

// Changes decimals, range and step but does not convert the number held: 10 stays 10 in the new
// unit unless the new range or decimals alter it. A caller that must keep a length sets it again
// with SetMicrometres afterwards.
void TLengthField::SetUnit(uint8_t unit) {
  unit_ = unit < kLengthUnitCount ? unit : 0;
  const LengUnitType& u = UnitOf(unit_);
  setDecimals(u.decimals + extra_);
  // The factor is millimetres per display unit. A factor of 25.4 would turn the limits 1 and 10000
  // mm into about 0.039 and 393.7.
  setRange(minMm_ / u.factor, maxMm_ / u.factor);
  setSingleStep(stepMm_ / u.factor);
  // Only a caption ending in "mm)" names a unit to replace: "X(mm)" does, "Width" does not. The
  // size test keeps the subtraction from wrapping on a short caption. The text is always built
  // from the original caption, so repeated unit changes do not build on each other.
  const bool inMm = captionMm_.size() >= 3 && captionMm_.compare(captionMm_.size() - 3, 3, "mm)") == 0;
  Caption->setText(Q(inMm ? SetCaptionUnit(captionMm_, unit_) : captionMm_));
}

// 0.001 leads to millimetres and the factor to the display unit. The spin box then clips to its
// range and rounds to its decimals, so Micrometres may return a slightly different number than was
// set.
void TLengthField::SetMicrometres(double um) { setValue(um * 0.001 / UnitOf(unit_).factor); }

double TLengthField::Micrometres() const { return value() * 1000 * UnitOf(unit_).factor; }

int32_t TLengthField::RoundedMicrometres() const { return RoundMicrometres(Micrometres()); }

void TLengthField::SetEnabledWithCaption(bool on) {
  setEnabled(on);
  Caption->setEnabled(on);
}

// ---- the dialog base --------------------------------------------------------------------

TCommentInputDialog::TCommentInputDialog(TProgramState& program, const QString& title, int helpContext,
                                         QWidget* parent)
    : QDialog(parent), program_(program), helpContext_(helpContext) {
  setWindowTitle(title);
  setModal(true);
}

// FormShow has to finish before exec, which blocks until the dialog closes. The result is the
// number given to done: 1 after OK, 2 when the rotation dialog turns down its input.
int TCommentInputDialog::Execute() {
  FormShow();
  return exec();
}

uint8_t TCommentInputDialog::Unit() const {
  const uint8_t u = program_.settings.LengthUnitIndex;
  return u < kLengthUnitCount ? u : 0;
}

void TCommentInputDialog::AddButtons(QBoxLayout* layout) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* okButton = new QPushButton("OK", this);
  okButton->setDefault(true);
  connect(okButton, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
  row->addWidget(okButton);
  auto* cancel = new QPushButton("Cancel", this);
  connect(cancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
  row->addWidget(cancel);
  // A context of 0 means that the dialog has no help page, as with the coordinate input, so no
  // button is made.
  if (helpContext_ != 0) {
    auto* help = new QPushButton("Help", this);
    // Keeps the Help button from becoming the default button when it has the focus, which would
    // take the Enter key away from OK.
    help->setAutoDefault(false);
    connect(help, &QPushButton::clicked, this, [this] { ShowHelpContext(helpContext_); });
    row->addWidget(help);
  }
  layout->addLayout(row);
}

// The order of the two choices is a rule for the callers: their click handlers enable the numeric
// field when the index is 1.
TRadioGroup* MethodGroup(const QString& title, QWidget* parent) {
  return new TRadioGroup(title, {"Specifies with mouse", "Specifies numerically"}, parent);
}

namespace {

// A caption and its field on one grid row.
void AddRow(QGridLayout* g, int row, QWidget* caption, QWidget* field) {
  g->addWidget(caption, row, 0);
  g->addWidget(field, row, 1);
}

// The value is set last, because before setRange it would be clipped to the spin box's own default
// range.
QDoubleSpinBox* NumberField(QWidget* parent, double min, double max, double step, int decimals,
                            double value) {
  auto* f = new QDoubleSpinBox(parent);
  f->setDecimals(decimals);
  f->setRange(min, max);
  f->setSingleStep(step);
  f->setValue(value);
  return f;
}

QSpinBox* IntegerField(QWidget* parent, int min, int max, int step, int value) {
  auto* f = new QSpinBox(parent);
  f->setRange(min, max);
  f->setSingleStep(step);
  f->setValue(value);
  return f;
}

// A titled pair of X and Y lengths (+-999999 mm, step 1 mm, 1 mm at first).
QGroupBox* XYGroup(const QString& title, QWidget* parent, TLengthField*& x, TLengthField*& y) {
  // Both fields start in unit 0, so the dialog that uses them has to call SetUnit in its FormShow.
  // They are children of the box and are deleted with it.
  auto* box = new QGroupBox(title, parent);
  auto* g = new QGridLayout(box);
  x = new TLengthField("X(mm)", -999999, 999999, 1, 1, 3, box);
  y = new TLengthField("Y(mm)", -999999, 999999, 1, 1, 3, box);
  AddRow(g, 0, x->Caption, x);
  AddRow(g, 1, y->Caption, y);
  return box;
}

// The copy flag and count of "Move" and "Rotation, Zooming".
void CopyFlagClicked(TRadioGroup* flag, QSpinBox* count) {
  // Without the blocker, setting the count would emit valueChanged, whose handler sets the flag
  // from the count again. Choosing the plain figure sets the count to 0; choosing copy raises 0 to
  // 1 but keeps a count such as 5.
  const QSignalBlocker block(count);
  if (flag->ItemIndex() == 0)
    count->setValue(0);
  else if (count->value() == 0)
    count->setValue(1);
}
// The opposite direction: a count of 3 selects the copy choice and 0 the plain one. Flag and count
// thus say the same, and the OK handlers need to store the count alone.
void CopyCountChanged(TRadioGroup* flag, QSpinBox* count) { flag->SetItemIndex(count->value() != 0 ? 1 : 0); }

}  // namespace

// ---- "Coordinate key input" ------------------------------------------------------------

TXYKeyInForm::TXYKeyInForm(TProgramState& program, QWidget* parent)
    : TCommentInputDialog(program, "Coordinate key input", 0, parent) {
  auto* top = new QVBoxLayout(this);
  RadioGroup1 = new TRadioGroup("Coordinate kind", {"Abs XY", "Inc XY", "Inc Polar"}, this);
  RadioGroup1->SetItemIndex(0);
  top->addWidget(RadioGroup1);
  auto* prev = new QGroupBox("Previous Abs XY", this);
  auto* pg = new QGridLayout(prev);
  SpinFloatEditXO = new TLengthField("X(mm)", -999999, 999999, 1, 0, 3, prev);
  SpinFloatEditYO = new TLengthField("Y(mm)", -999999, 999999, 1, 0, 3, prev);
  // The previous point is shown for reference only and cannot be edited.
  SpinFloatEditXO->setEnabled(false);
  SpinFloatEditYO->setEnabled(false);
  AddRow(pg, 0, SpinFloatEditXO->Caption, SpinFloatEditXO);
  AddRow(pg, 1, SpinFloatEditYO->Caption, SpinFloatEditYO);
  top->addWidget(prev);
  auto* g = new QGridLayout;
  Label4 = new QLabel("New Abs XY", this);
  g->addWidget(Label4, 0, 0, 1, 2);
  SpinFloatEditX = new TLengthField("X(mm)", -999999, 999999, 1, 0, 3, this);
  SpinFloatEditY = new TLengthField("Y(mm)", -999999, 999999, 1, 0, 3, this);
  AddRow(g, 1, SpinFloatEditX->Caption, SpinFloatEditX);
  AddRow(g, 2, SpinFloatEditY->Caption, SpinFloatEditY);
  // The minimum is above zero, so the direction of a polar step comes from the angle alone.
  SpinFloatEditLng = new TLengthField("Length(mm)", 0.001, 999999, 1, 10, 3, this);
  AddRow(g, 3, SpinFloatEditLng->Caption, SpinFloatEditLng);
  LabelAng = new QLabel("Angle(degree)", this);
  SpinFloatEditAng = NumberField(this, -360, 360, 5, 3, 0);
  AddRow(g, 4, LabelAng, SpinFloatEditAng);
  top->addLayout(g);
  AddButtons(top);
  connect(RadioGroup1, &TRadioGroup::Clicked, this, [this] { RadioGroup1Click(); });
}

void TXYKeyInForm::SetUnits() {
  for (TLengthField* f : {SpinFloatEditXO, SpinFloatEditYO, SpinFloatEditX, SpinFloatEditY, SpinFloatEditLng})
    f->SetUnit(Unit());
}

void TXYKeyInForm::FormShow() {
  // Units go first: SetMicrometres converts with the unit that the field has at that moment.
  SetUnits();
  const TInputPoint& p = program_.Input.CurrentPoint;
  // Keeps the point unrounded as the base for the relative kinds in ButtonOKClick.
  previous_ = p;
  SpinFloatEditXO->SetMicrometres(p.x);
  SpinFloatEditYO->SetMicrometres(p.y);
  RadioGroup1Click();
}

// Loads a neutral start value for the chosen kind: the current point for absolute input, 0 for a
// step. Numbers typed before a switch to one of these two kinds are replaced. Polar input leaves X
// and Y as they are and only disables them.
void TXYKeyInForm::RadioGroup1Click() {
  const int kind = RadioGroup1->ItemIndex();
  const TInputPoint& p = program_.Input.CurrentPoint;
  if (kind == 0) {
    SpinFloatEditX->SetMicrometres(p.x);
    SpinFloatEditY->SetMicrometres(p.y);
    Label4->setText("New Abs XY");
  } else if (kind == 1) {
    SpinFloatEditX->setValue(0);
    SpinFloatEditY->setValue(0);
    Label4->setText("New Inc XY");
  }
  const bool polar = kind == 2;
  SpinFloatEditX->SetEnabledWithCaption(!polar);
  SpinFloatEditY->SetEnabledWithCaption(!polar);
  Label4->setEnabled(!polar);
  SpinFloatEditLng->SetEnabledWithCaption(polar);
  SpinFloatEditAng->setEnabled(polar);
  LabelAng->setEnabled(polar);
}

void TXYKeyInForm::ButtonOKClick() {
  double x = SpinFloatEditX->Micrometres(), y = SpinFloatEditY->Micrometres();
  // The previous point itself: its fields show it rounded to the unit's
  // decimals, which would shift every relative point.
  const double px = previous_.x, py = previous_.y;
  switch (RadioGroup1->ItemIndex()) {
    case 1:
      // With a previous X of 1000 micrometres and 2.5 mm typed, the new X is 3500.
      x += px;
      y += py;
      break;
    case 2: {
      // The angle is in degrees from the X axis towards positive Y. From (1000, 2000), a length of
      // 5 mm at 90 degrees leads to (1000, 7000).
      const double len = SpinFloatEditLng->Micrometres(), a = SpinFloatEditAng->value();
      x = px + len * CosDeg(a);
      y = py + len * SinDeg(a);
      break;
    }
    default: break;
  }
  program_.Input.CurrentPoint = {x, y};
  done(1);
}

// ---- "New comment file creation" --------------------------------------------------------

std::string ProposeNewCommentFileName(const std::string& folder) {
  char name[32];
  std::string path;
  // Stops at the first number that is not taken: with 000 and 001 present it gives NewFile002.cmt.
  // When all thousand names exist, the loop runs out and the last one, NewFile999.cmt, is returned
  // although it exists, so the caller still has to ask before overwriting.
  for (int n = 0; n <= 999; ++n) {
    std::snprintf(name, sizeof name, "NewFile%03d.cmt", n);
    path = (std::filesystem::path(folder) / name).string();
    // The overload with an error code does not throw and reports false on an error, so a folder
    // that cannot be read ends the search at the current number.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) break;
  }
  return path;
}

int PaperIndexOfExtent(uint8_t series, int64_t width, int64_t height) {
  // Micrometres become tenths of a millimetre, the unit of the paper table. An extent of 297000 by
  // 210000 is compared as 2970 by 2100, so differences below that step do not prevent a match.
  const int64_t w = int64_t(std::nearbyint(double(width) / 100)),
                h = int64_t(std::nearbyint(double(height) / 100));
  // The result is a position in the paper list: 0 to 5 for the six sizes with the long side
  // horizontal, 6 to 11 for the same sizes upright, and 12 for a size that is in neither group.
  // ComboBoxPaperSizeChange relies on the same layout.
  for (int i = 0; i < 6; ++i) {
    const TPaperSizeResult p = GetPaperSize(series, uint8_t(i));
    if (p.longSide == w && p.shortSide == h) return i;
  }
  for (int i = 0; i < 6; ++i) {
    const TPaperSizeResult p = GetPaperSize(series, uint8_t(i));
    if (p.shortSide == w && p.longSide == h) return 6 + i;
  }
  return 12;
}

TNewCmtFileDlg::TNewCmtFileDlg(TProgramState& program, TDialogHooks hooks, QWidget* parent)
    : TCommentInputDialog(program, "New comment file creation", 516, parent), hooks_(std::move(hooks)) {
  auto* top = new QVBoxLayout(this);
  auto* nameRow = new QHBoxLayout;
  LabelFileName = new QLabel("New comment file name", this);
  EditNewFileName = new QLineEdit(this);
  EditNewFileName->setMinimumWidth(300);
  Button1 = new QPushButton("Reference", this);
  Button1->setAutoDefault(false);
  top->addWidget(LabelFileName);
  nameRow->addWidget(EditNewFileName, 1);
  nameRow->addWidget(Button1);
  top->addLayout(nameRow);
  auto* pg = new QGridLayout;
  ComboBoxPaperStandard = new QComboBox(this);
  ComboBoxPaperStandard->addItems({"ISO A0..A4", "ISO B0..B5", "JIS B0..B5", "ANSI A..E", "ARCH A..E,E1"});
  ComboBoxPaperSize = new QComboBox(this);
  AddRow(pg, 0, new QLabel("Paper standard", this), ComboBoxPaperStandard);
  AddRow(pg, 1, new QLabel("Paper name Width*Height", this), ComboBoxPaperSize);
  top->addLayout(pg);
  GroupSize = new QGroupBox("Drawing size(unit:mm)", this);
  auto* sg = new QGridLayout(GroupSize);
  FSpinEditW = new TLengthField("Width", 1, 10000, 1, 210, 1, GroupSize);
  FSpinEditH = new TLengthField("Height", 1, 10000, 1, 297, 1, GroupSize);
  FSpinEditOX = new TLengthField("Origin OX", -10000, 10000, 1, 0, 1, GroupSize);
  FSpinEditOY = new TLengthField("Origin OY", -10000, 10000, 1, 0, 1, GroupSize);
  AddRow(sg, 0, FSpinEditW->Caption, FSpinEditW);
  AddRow(sg, 1, FSpinEditH->Caption, FSpinEditH);
  AddRow(sg, 2, FSpinEditOX->Caption, FSpinEditOX);
  AddRow(sg, 3, FSpinEditOY->Caption, FSpinEditOY);
  top->addWidget(GroupSize);
  AddButtons(top);
  // The lambda looks at filling_ because refilling the list also changes its index; only a choice
  // made outside a refill should reach the handler.
  connect(ComboBoxPaperSize, &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) ComboBoxPaperSizeChange();
  });
  connect(ComboBoxPaperStandard, &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) ComboBoxPaperStandardChange();
  });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  // The signal comes on Enter or when the field loses the focus, so the name gets its extension
  // before the user moves on.
  connect(EditNewFileName, &QLineEdit::editingFinished, this, [this] { EditNewFileNameExit(); });
}

void TNewCmtFileDlg::FillPaperList() {
  const uint8_t series = uint8_t(std::min<int>(program_.settings.PaperStandard, kPaperSeriesCount - 1));
  QStringList items = Q(BuildPaperSizeList(series, Unit())).split(',', Qt::SkipEmptyParts);
  // The last two entries of the built list are not offered here. The size test keeps a shorter
  // list from being resized to a negative length.
  if (items.size() >= 2) items.resize(items.size() - 2);
  // Adding items to the emptied box selects entry 0 and emits the signal. Unguarded, the handler
  // would store 0 as LastPaperIndex just before that value is needed to restore the selection.
  filling_ = true;
  ComboBoxPaperSize->clear();
  ComboBoxPaperSize->addItems(items);
  // A remembered index past the end picks the last entry. An empty list gives -1, which
  // ComboBoxPaperSizeChange ignores.
  ComboBoxPaperSize->setCurrentIndex(std::min<int>(Params().LastPaperIndex, int(items.size()) - 1));
  filling_ = false;
}

void TNewCmtFileDlg::FormShow() {
  for (TLengthField* f : {FSpinEditW, FSpinEditH, FSpinEditOX, FSpinEditOY}) f->SetUnit(Unit());
  GroupSize->setTitle(Q(SetCaptionUnit("Drawing size(unit:mm)", Unit())));
  // Mode 1 creates a file and needs the name row; any other value only sets the drawing size, so
  // the row is hidden.
  const bool create = Params().NewCommentFileMode == 1;
  EditNewFileName->setVisible(create);
  LabelFileName->setVisible(create);
  Button1->setVisible(create);
  const uint8_t series = uint8_t(std::min<int>(program_.settings.PaperStandard, kPaperSeriesCount - 1));
  if (create) {
    setWindowTitle("Create new comment file");
    // The proposed name goes into the folder of the most recent file, or into the working folder
    // when there is none yet.
    const std::string& recent = program_.settings.RecentFiles[0];
    const std::string folder = recent.empty() ? QDir::currentPath().toStdString()
                                              : std::filesystem::path(recent).parent_path().string();
    EditNewFileName->setText(Q(ProposeNewCommentFileName(folder)));
  } else {
    setWindowTitle("Set draw size");
    const TCommentExtent& e = program_.comments.DrawingExtent;
    // The present size is loaded before the paper is looked up, because a size without a matching
    // paper must stay in the fields.
    FSpinEditW->SetMicrometres(double(e.width));
    FSpinEditH->SetMicrometres(double(e.height));
    // Must be set before FillPaperList, which selects the entry from LastPaperIndex. In create
    // mode the index of the last use is kept instead.
    Params().LastPaperIndex = uint8_t(PaperIndexOfExtent(series, e.width, e.height));
  }
  filling_ = true;
  ComboBoxPaperStandard->setCurrentIndex(series);
  filling_ = false;
  FillPaperList();
  // Called by hand because the filling guard held the signal back. For a listed paper it writes
  // the table's width and height and disables both fields; for the free size it leaves the loaded
  // extent and enables them.
  ComboBoxPaperSizeChange();
}

void TNewCmtFileDlg::ComboBoxPaperSizeChange() {
  const int index = ComboBoxPaperSize->currentIndex();
  if (index < 0) return;
  // Stored at once rather than on OK, so that FillPaperList finds the same position again when the
  // paper standard changes.
  Params().LastPaperIndex = uint8_t(index);
  // Entry 12 and above is the free size: width and height are the user's to type, and the table is
  // not consulted.
  const bool atypical = index >= 12;
  FSpinEditW->SetEnabledWithCaption(atypical);
  FSpinEditH->SetEnabledWithCaption(atypical);
  if (atypical) return;
  // The remainder drops the orientation: index 10 is table entry 4, taken upright because 10 is
  // not below 6.
  const TPaperSizeResult p = GetPaperSize(program_.settings.PaperStandard, uint8_t(index % 6));
  // Table sides are tenths of a millimetre and are rounded to whole millimetres here: 2794 becomes
  // 279. The factor 1000 below then gives micrometres.
  const double longMm = std::nearbyint(p.longSide / 10.0), shortMm = std::nearbyint(p.shortSide / 10.0);
  const bool landscape = index < 6;
  FSpinEditW->SetMicrometres((landscape ? longMm : shortMm) * 1000);
  FSpinEditH->SetMicrometres((landscape ? shortMm : longMm) * 1000);
}

void TNewCmtFileDlg::ComboBoxPaperStandardChange() {
  const int series = ComboBoxPaperStandard->currentIndex();
  if (series < 0) return;
  // Has to be stored first, since FillPaperList and ComboBoxPaperSizeChange both read the standard
  // from the settings and not from the box.
  program_.settings.PaperStandard = uint8_t(series);
  FillPaperList();
  ComboBoxPaperSizeChange();
}

void TNewCmtFileDlg::Button1Click() {
  QString folder;
  if (!EditNewFileName->text().isEmpty()) {
    const std::filesystem::path recent(program_.settings.RecentFiles[0]);
    folder = Q(recent.parent_path().parent_path().string());
  }
  if (!hooks_.OpenFileName) return;
  const QString chosen =
      hooks_.OpenFileName("Reference", folder, "Comment file(*.cmt)", "Comment file(*.cmt)");
  // An empty result leaves the name in the field as it is.
  if (!chosen.isEmpty()) EditNewFileName->setText(chosen);
}

void TNewCmtFileDlg::EditNewFileNameExit() {
  const QString name = EditNewFileName->text();
  if (name.isEmpty()) return;
  EditNewFileName->setText(Q(ReplaceFileExtension(S(name), ".cmt")));
}

void TNewCmtFileDlg::ButtonOKClick() {
  // Repeated here so that the name has its extension even if the field has not reported the end of
  // editing. Neither a file nor the drawing area is touched in this handler; the caller reads the
  // fields after the dialog has closed.
  EditNewFileNameExit();
  program_.settings.PaperStandard = uint8_t(std::max(0, ComboBoxPaperStandard->currentIndex()));
  done(1);
}

// ---- "Move" ------------------------------------------------------------------------------

TComMovForm::TComMovForm(TProgramState& program, QWidget* parent)
    : TCommentInputDialog(program, "Move", 5206, parent) {
  auto* top = new QVBoxLayout(this);
  RadioGroupMovCopyFlg = new TRadioGroup("Move Figure", {"Select Figure", "Copy selected figure"}, this);
  RadioGroupMovCopyFlg->SetItemIndex(0);
  top->addWidget(RadioGroupMovCopyFlg);
  auto* cg = new QGridLayout;
  SpinEditCopyCount = IntegerField(this, 0, 1000, 1, 0);
  AddRow(cg, 0, new QLabel("Copy number", this), SpinEditCopyCount);
  top->addLayout(cg);
  PointMode = new TRadioGroup(
      "Designation method of quantity of movements",
      {"Control and relative points are specified with mouse", "Specifies numerically"}, this);
  PointMode->SetItemIndex(0);
  top->addWidget(PointMode);
  top->addWidget(XYGroup("Quantity of movement", this, SpinFloatEditX, SpinFloatEditY));
  AddButtons(top);
  connect(RadioGroupMovCopyFlg, &TRadioGroup::Clicked, this, [this] { RadioGroupMovCopyFlgClick(); });
  connect(SpinEditCopyCount, &QSpinBox::valueChanged, this, [this] { SpinEditCopyCountChange(); });
  connect(PointMode, &TRadioGroup::Clicked, this, [this] { PointModeClick(); });
}

// Apart from the units nothing is loaded, so a dialog that is kept shows its last numbers again.
// The two handlers bring the copy flag and the enabled state in line with them.
void TComMovForm::FormShow() {
  SpinFloatEditX->SetUnit(Unit());
  SpinFloatEditY->SetUnit(Unit());
  SpinEditCopyCountChange();
  PointModeClick();
}

void TComMovForm::RadioGroupMovCopyFlgClick() { CopyFlagClicked(RadioGroupMovCopyFlg, SpinEditCopyCount); }
void TComMovForm::SpinEditCopyCountChange() { CopyCountChanged(RadioGroupMovCopyFlg, SpinEditCopyCount); }

// With the mouse method the distance comes from two picked points, so the numeric fields are
// disabled but keep their values.
void TComMovForm::PointModeClick() {
  const bool numeric = PointMode->ItemIndex() == 1;
  SpinFloatEditX->SetEnabledWithCaption(numeric);
  SpinFloatEditY->SetEnabledWithCaption(numeric);
}

void TComMovForm::ButtonOKClick() {
  // X and Y are stored for the mouse method too; PointMethod tells the command whether to use
  // them.
  TMoveCopyParams& m = Params().MoveCopyParams;
  m.CopyCount = SpinEditCopyCount->value();
  m.X = SpinFloatEditX->RoundedMicrometres();
  m.Y = SpinFloatEditY->RoundedMicrometres();
  // The floor matters because of the cast: a negative index such as -1 would wrap to 255. The
  // other OK handlers guard their indexes in the same way.
  m.PointMethod = uint8_t(std::max(0, PointMode->ItemIndex()));
  done(1);
}

// ---- "Edit line section" -------------------------------------------------------------------

TComMovLinPntForm::TComMovLinPntForm(TProgramState& program, QWidget* parent)
    : TCommentInputDialog(program, "Edit line section", 5718, parent) {
  auto* top = new QVBoxLayout(this);
  auto* fg = new QGroupBox("Function", this);
  auto* fl = new QVBoxLayout(fg);
  Function0 = new QRadioButton("Divide line", fg);
  Function1 = new QRadioButton("Delete control points", fg);
  Function2 = new QRadioButton("Move control points", fg);
  Function3 = new QRadioButton("Route change", fg);
  for (QRadioButton* b : {Function0, Function1, Function2, Function3}) {
    fl->addWidget(b);
    connect(b, &QRadioButton::toggled, this, [this] { FunctionClick(); });
  }
  top->addWidget(fg);
  top->addWidget(XYGroup("Quantity of movement", this, SpinFloatEditX, SpinFloatEditY));
  AddButtons(top);
  // Comes last because checking the button emits toggled, and FunctionClick then needs the X and Y
  // fields to exist.
  Function2->setChecked(true);
}

void TComMovLinPntForm::FormShow() {
  SpinFloatEditX->SetUnit(Unit());
  SpinFloatEditY->SetUnit(Unit());
  FunctionClick();
}

// A change of choice emits toggled twice, for the button going off and for the one going on. The
// handler only reads the present state, so running twice does no harm.
void TComMovLinPntForm::FunctionClick() {
  const bool move = Function2->isChecked();
  SpinFloatEditX->SetEnabledWithCaption(move);
  SpinFloatEditY->SetEnabledWithCaption(move);
}

void TComMovLinPntForm::ButtonOKClick() {
  // Shares the parameters of the "Move" dialog but writes the distance alone; the copy count and
  // point method there keep their earlier values.
  Params().MoveCopyParams.X = SpinFloatEditX->RoundedMicrometres();
  Params().MoveCopyParams.Y = SpinFloatEditY->RoundedMicrometres();
  done(1);
}

// ---- "Rotation, Zooming" ---------------------------------------------------------------------

TComRotSclForm::TComRotSclForm(TProgramState& program, QWidget* parent)
    : TCommentInputDialog(program, "Rotation, Zooming", 5207, parent) {
  auto* top = new QVBoxLayout(this);
  auto* sg = new QGridLayout;
  TSFScale = NumberField(this, 0.01, 100, 0.5, 3, 1);
  AddRow(sg, 0, new QLabel("Zooming scale", this), TSFScale);
  top->addLayout(sg);
  CopyFlg = new TRadioGroup("Rotation and zooming figure", {"Selected figure", "Copy selected figure"}, this);
  CopyFlg->SetItemIndex(0);
  top->addWidget(CopyFlg);
  auto* cg = new QGridLayout;
  CopyCount = IntegerField(this, 0, 1000, 1, 0);
  AddRow(cg, 0, new QLabel("Copy number", this), CopyCount);
  top->addLayout(cg);
  Point1 = MethodGroup("1: Control point designation method", this);
  Point1->SetItemIndex(0);
  top->addWidget(Point1);
  top->addWidget(XYGroup("1:Control point", this, X, Y));
  Point2 = MethodGroup("2: Angle-of-rotation designation method", this);
  // Unlike the control point, which starts with the mouse method, the angle starts with numeric
  // input, so RotAngle is enabled at first.
  Point2->SetItemIndex(1);
  top->addWidget(Point2);
  auto* ag = new QGridLayout;
  LabelRotAngle = new QLabel("2:Rotate angle(degree)", this);
  RotAngle = NumberField(this, -360, 360, 90, 1, 0);
  AddRow(ag, 0, LabelRotAngle, RotAngle);
  top->addLayout(ag);
  AddButtons(top);
  connect(CopyFlg, &TRadioGroup::Clicked, this, [this] { CopyFlgClick(); });
  connect(CopyCount, &QSpinBox::valueChanged, this, [this] { CopyCountChange(); });
  connect(Point1, &TRadioGroup::Clicked, this, [this] { PointClick(); });
  connect(Point2, &TRadioGroup::Clicked, this, [this] { PointClick(); });
}

void TComRotSclForm::FormShow() {
  X->SetUnit(Unit());
  Y->SetUnit(Unit());
  CopyCountChange();
  PointClick();
}

void TComRotSclForm::CopyFlgClick() { CopyFlagClicked(CopyFlg, CopyCount); }
void TComRotSclForm::CopyCountChange() { CopyCountChanged(CopyFlg, CopyCount); }

// The two method groups are independent: each enables only its own fields, so a point picked with
// the mouse can go with a typed angle.
void TComRotSclForm::PointClick() {
  X->SetEnabledWithCaption(Point1->ItemIndex() == 1);
  Y->SetEnabledWithCaption(Point1->ItemIndex() == 1);
  RotAngle->setEnabled(Point2->ItemIndex() == 1);
  LabelRotAngle->setEnabled(Point2->ItemIndex() == 1);
}

void TComRotSclForm::ButtonOKClick() {
  // Scale 1 with a typed angle of 0 would change nothing. An angle set with the mouse is not known
  // yet, so that case passes. Exact comparison works because the spin boxes round to 3 and 1
  // decimals, and both 1 and 0 are exact as doubles.
  if (TSFScale->value() == 1 && Point2->ItemIndex() == 1 && RotAngle->value() == 0) {
    ReportError(program_.run, "Command is not executed in Rotate angle=0 and Scaling factor=1");
    // Closes with 2 instead of 1 and before anything is stored, so the parameters keep their
    // earlier values.
    done(2);
    return;
  }
  TMoveCopyParams& m = Params().MoveCopyParams;
  m.X = X->RoundedMicrometres();
  m.Y = Y->RoundedMicrometres();
  m.CopyCount = CopyCount->value();
  m.RotAngle = RotAngle->value();
  m.Scale = TSFScale->value();
  m.PointMethod = uint8_t(std::max(0, Point1->ItemIndex()));
  m.AngleMethod = uint8_t(std::max(0, Point2->ItemIndex()));
  done(1);
}

// ---- "Input regular polygon" -----------------------------------------------------------------

TComRegPolygonForm::TComRegPolygonForm(TProgramState& program, QWidget* parent)
    : TCommentInputDialog(program, "Input regular polygon", 5709, parent) {
  auto* top = new QVBoxLayout(this);
  auto* g = new QGridLayout;
  NoVertex = IntegerField(this, 3, 255, 1, 3);
  AddRow(g, 0, new QLabel("Number of angles (3 ... 255)", this), NoVertex);
  AngVertex = NumberField(this, -360, 360, 5, 3, 0);
  AddRow(g, 1, new QLabel("Major-axis angle (degree)", this), AngVertex);
  RadioButtonROut = new QRadioButton(this);
  RadioButtonRIn = new QRadioButton(this);
  RadioButtonLen = new QRadioButton(this);
  SpinFloatEditROut = new TLengthField("Circumscribed circle radius (mm)", 0.01, 999999, 1, 5, 3, this);
  SpinFloatEditRIn = new TLengthField("Inscribed circle radius (mm)", 0.01, 999999, 1, 5, 3, this);
  SpinFloatEditLen = new TLengthField("One-side length (mm)", 0.01, 999999, 1, 2, 3, this);
  int row = 2;
  // Each way to give the size is a radio button without text beside its field's own caption. All
  // three fields report to RadiusChange, so the minor radius follows whichever one is in use.
  for (auto [button, field] :
       {std::pair{RadioButtonROut, SpinFloatEditROut}, std::pair{RadioButtonRIn, SpinFloatEditRIn},
        std::pair{RadioButtonLen, SpinFloatEditLen}}) {
    auto* caption = new QHBoxLayout;
    caption->addWidget(button);
    caption->addWidget(field->Caption, 1);
    g->addLayout(caption, row, 0);
    g->addWidget(field, row++, 1);
    // The button that goes off emits toggled as well; reacting only to the one that goes on runs
    // the update once, after the new choice is in place.
    connect(button, &QRadioButton::toggled, this, [this](bool on) {
      if (on) RadioButtonClick();
    });
    connect(field, &QDoubleSpinBox::valueChanged, this, [this] { RadiusChange(); });
  }
  SpinFloatEditRetio = NumberField(this, 0.1, 100, 5, 3, 100);
  AddRow(g, row++, new QLabel("Ratio of minor axis to major axis (%)", this), SpinFloatEditRetio);
  SpinFloatEditR2 = new TLengthField("Minor-axis radius (mm)", 0.01, 999999, 1, 5, 3, this);
  AddRow(g, row++, SpinFloatEditR2->Caption, SpinFloatEditR2);
  top->addLayout(g);
  top->addWidget(new QLabel(
      "* When the number of angles is increased, it will become    circle and elliptic approximation.",
      this));
  AddButtons(top);
  connect(SpinFloatEditRetio, &QDoubleSpinBox::valueChanged, this, [this] { RadiusChange(); });
  connect(NoVertex, &QSpinBox::valueChanged, this, [this] { RadiusChange(); });
  connect(SpinFloatEditR2, &QDoubleSpinBox::valueChanged, this, [this] { SpinFloatEditR2Change(); });
  // Checked last: this runs RadioButtonClick, which goes on to read the ratio and write the
  // minor-axis field, so both must exist by now.
  RadioButtonROut->setChecked(true);
}

void TComRegPolygonForm::FormShow() {
  // Changing the unit can clip or round a value and so emit valueChanged. The flag holds the
  // coupling back until all four fields have the same unit; RadioButtonClick then computes the
  // minor radius once.
  coupling_ = true;
  for (TLengthField* f : {SpinFloatEditROut, SpinFloatEditRIn, SpinFloatEditLen, SpinFloatEditR2})
    f->SetUnit(Unit());
  coupling_ = false;
  RadioButtonClick();
}

// Works on the raw field values and so returns display units, which suits SpinFloatEditR2 because
// FormShow gives all these fields the same unit.
double TComRegPolygonForm::BaseRadius() const {
  if (RadioButtonRIn->isChecked()) return SpinFloatEditRIn->value();
  // Half a side is the radius times the sine of 180/n degrees. A side of 2 with 6 corners gives 2
  // / (2 * 0.5) = 2. At least 3 corners keep the sine above zero.
  if (RadioButtonLen->isChecked()) return SpinFloatEditLen->value() / (2 * SinDeg(180.0 / NoVertex->value()));
  return SpinFloatEditROut->value();
}

void TComRegPolygonForm::RadioButtonClick() {
  SpinFloatEditROut->SetEnabledWithCaption(RadioButtonROut->isChecked());
  SpinFloatEditRIn->SetEnabledWithCaption(RadioButtonRIn->isChecked());
  SpinFloatEditLen->SetEnabledWithCaption(RadioButtonLen->isChecked());
  RadiusChange();
}

// Takes the ratio as given and derives the minor radius: a radius of 5 at 60 percent shows 3. The
// flag stops the valueChanged of SpinFloatEditR2 from computing the ratio back out of the rounded
// result.
void TComRegPolygonForm::RadiusChange() {
  if (coupling_) return;
  coupling_ = true;
  SpinFloatEditR2->setValue(BaseRadius() * SpinFloatEditRetio->value() / 100);
  coupling_ = false;
}

// The reverse of RadiusChange: the typed minor radius decides the ratio. The test for a positive
// base protects the division below.
void TComRegPolygonForm::SpinFloatEditR2Change() {
  if (coupling_) return;
  const double base = BaseRadius();
  if (base <= 0) return;
  coupling_ = true;
  const double ratio = 100 * SpinFloatEditR2->value() / base;
  // The minor axis may not exceed the major one. With a radius of 5, typing 3 gives 60 percent;
  // typing 8 gives 160, which is cut to 100, and the field is then set back to 5.
  const double clamped = std::clamp(ratio, 0.1, 100.0);
  SpinFloatEditRetio->setValue(clamped);
  if (clamped != ratio) SpinFloatEditR2->setValue(base * clamped / 100);
  coupling_ = false;
}

void TComRegPolygonForm::ButtonOKClick() {
  const double n = NoVertex->value();
  double major;
  // The stored major radius is the distance from the centre to a corner. An inscribed radius is
  // divided by the cosine of 180/n degrees: 5 mm with 4 corners gives 5000 / 0.7071, about 7071
  // micrometres. A side length uses the formula of BaseRadius, but in micrometres.
  if (RadioButtonRIn->isChecked())
    major = SpinFloatEditRIn->Micrometres() / CosDeg(180.0 / n);
  else if (RadioButtonLen->isChecked())
    major = std::nearbyint(SpinFloatEditLen->Micrometres()) / (2 * SinDeg(180.0 / n));
  else
    major = SpinFloatEditROut->Micrometres();
  TRegularPolygonRadii& r = Params().RegularPolygonRadii;
  r.Major = RoundMicrometres(major);
  // Derived from the major radius after rounding, not from the minor-axis field, whose display
  // rounding would otherwise enter. A major radius of 5000 at 60 percent gives 3000.
  r.Minor = RoundMicrometres(SpinFloatEditRetio->value() * r.Major * 0.01);
  done(1);
}

// ---- "Input offset line" -------------------------------------------------------------------------

TComOffSetLinForm::TComOffSetLinForm(TProgramState& program, QWidget* parent)
    : TCommentInputDialog(program, "Input offset line", 5711, parent) {
  auto* top = new QVBoxLayout(this);
  auto* g = new QGridLayout;
  SpinEditN = IntegerField(this, 1, 255, 1, 1);
  AddRow(g, 0, new QLabel("Offset number", this), SpinEditN);
  SpinFloatEditPitch = new TLengthField("Offset pitch(mm)", 0.01, 999999, 1, 1, 3, this);
  AddRow(g, 1, SpinFloatEditPitch->Caption, SpinFloatEditPitch);
  top->addLayout(g);
  RadioGroupRL =
      new TRadioGroup("Offset left or right",
                      {"Left", "Right", "Left+Right", "Start-semicircle+Left+End-semicircle+Right"}, this);
  RadioGroupRL->SetItemIndex(0);
  top->addWidget(RadioGroupRL);
  RadioGroupR = new TRadioGroup("R of vertex", {"R is not applied", "R is applied"}, this);
  RadioGroupR->SetItemIndex(0);
  top->addWidget(RadioGroupR);
  auto* note = new QLabel(
      "Notes: The offset left right means the left or right which watched line from starting or end point of "
      "line "
      "near designated point.",
      this);
  note->setWordWrap(true);
  top->addWidget(note);
  AddButtons(top);
}

void TComOffSetLinForm::FormShow() { SpinFloatEditPitch->SetUnit(Unit()); }

void TComOffSetLinForm::ButtonOKClick() {
  // The count field allows 1 to 255, which is what keeps the cast to uint8_t from losing anything;
  // a wider range there would need a wider parameter. Side and Rounded are the positions in their
  // radio groups, so the order of the captions is part of their meaning.
  TOffsetLineParams& o = Params().OffsetLineParams;
  o.Count = uint8_t(SpinEditN->value());
  o.Pitch = SpinFloatEditPitch->RoundedMicrometres();
  o.Side = uint8_t(std::max(0, RadioGroupRL->ItemIndex()));
  o.Rounded = uint8_t(std::max(0, RadioGroupR->ItemIndex()));
  done(1);
}

// ---- "Convert Viewdata to Comment" ---------------------------------------------------------------

TComViewToComForm::TComViewToComForm(TProgramState& program, QWidget* parent)
    : TCommentInputDialog(program, "Convert Viewdata to Comment", 5724, parent) {
  auto* top = new QVBoxLayout(this);
  OutAreaRadioGrp = new TRadioGroup("Drawing Area", {"All of Draw", "ZoomArea of UpperWindow"}, this);
  // A stored value other than 1 selects the whole drawing. The area is read here at construction,
  // while FormShow loads the layer each time.
  OutAreaRadioGrp->SetItemIndex(program.settings.ViewToCommentArea == 1 ? 1 : 0);
  top->addWidget(OutAreaRadioGrp);
  auto* lg = new QGroupBox("Layer", this);
  auto* g = new QGridLayout(lg);
  RadioButton1 = new QRadioButton("Based on comment property set", lg);
  RadioButton2 = new QRadioButton("Layer number designation", lg);
  RadioButton3 = new QRadioButton("Sets with page number", lg);
  SpinLinLay = IntegerField(lg, 1, 20, 1, 1);
  g->addWidget(RadioButton1, 0, 0, 1, 2);
  AddRow(g, 1, RadioButton2, SpinLinLay);
  g->addWidget(RadioButton3, 2, 0, 1, 2);
  top->addWidget(lg);
  AddButtons(top);
}

void TComViewToComForm::FormShow() {
  // One byte holds three choices: 0 for the property set, 255 for the page number, and other
  // values for a layer number. A number above 20 would be cut to 20 by the field.
  const uint8_t layer = program_.settings.ViewToCommentLayer;
  if (layer == 0) {
    RadioButton1->setChecked(true);
  } else if (layer == 255) {
    RadioButton3->setChecked(true);
  } else {
    RadioButton2->setChecked(true);
    SpinLinLay->setValue(layer);
  }
}

void TComViewToComForm::ButtonOKClick() {
  program_.settings.ViewToCommentArea = uint8_t(std::max(0, OutAreaRadioGrp->ItemIndex()));
  // The inverse of FormShow. The codes 0 and 255 lie outside the field's range of 1 to 20, so a
  // typed layer cannot be mistaken for one of them.
  program_.settings.ViewToCommentLayer = RadioButton1->isChecked()   ? 0
                                         : RadioButton3->isChecked() ? 255
                                                                     : uint8_t(SpinLinLay->value());
  done(1);
}

// ---- "Input horizontal, vertical, slanting lin" ---------------------------------------------------

TComLngLinInputForm::TComLngLinInputForm(TProgramState& program, QWidget* parent)
    : TCommentInputDialog(program, "Input horizontal, vertical, slanting lin", 5706, parent) {
  auto* top = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  RadioGroup1 = new TRadioGroup("Line Kind",
                                {"Holizontal Line         :  Angle      0    Degree",
                                 "Vertical line           :  Angle     90    Degree",
                                 "Slanting line           :  Angle           Degree",
                                 "Opposite side angle line:  Angle           Degree"},
                                this);
  RadioGroup1->SetItemIndex(0);
  row->addWidget(RadioGroup1);
  auto* angles = new QVBoxLayout;
  Angle = IntegerField(this, -90, 90, 15, 45);
  Angle2 = IntegerField(this, -90, 90, 15, 90);
  angles->addStretch();
  angles->addWidget(Angle);
  angles->addWidget(Angle2);
  row->addLayout(angles);
  top->addLayout(row);
  top->addWidget(new QLabel(
      "Whenever it presses \"Q\" key in the middle of input, angle is reversed 90 degrees.", this));
  AddButtons(top);
}

void TComLngLinInputForm::ButtonOKClick() {
  // The cases follow the order of the captions in the group. The first integer field counts only
  // for the slanting line and the second only for the opposite side angle; the default covers the
  // horizontal line.
  switch (RadioGroup1->ItemIndex()) {
    case 1: Params().LineInputAngle = 90; break;
    case 2: Params().LineInputAngle = Angle->value(); break;
    case 3: Params().LineInputAngle = Angle2->value(); break;
    default: Params().LineInputAngle = 0; break;
  }
  done(1);
}

// ---- "Change line vertex" --------------------------------------------------------------------------

TSetChgLinRForm::TSetChgLinRForm(TProgramState& program, QWidget* parent)
    : TCommentInputDialog(program, "Change line vertex", 5719, parent) {
  auto* top = new QVBoxLayout(this);
  RadioGroup1 = new TRadioGroup("Vertex shape",
                                {"Change one vertex R: Change R of one vertex near clicking point",
                                 "Change all vertex R: Change R of all vertexes near clicking point",
                                 "Chamfer one vertex : Chamfer vertex near clicking point"},
                                this);
  RadioGroup1->SetItemIndex(0);
  top->addWidget(RadioGroup1);
  auto* g = new QGridLayout;
  FSpinEditR = new TLengthField("Arc radius (mm)", 0, 10000, 0.5, 0, 2, this);
  FSpinEditC1 = new TLengthField("Chamfer length 1 (mm)", 0.1, 10000, 0.5, 1, 2, this);
  FSpinEditC2 = new TLengthField("Chamfer length 2 (mm)", 0.1, 10000, 0.5, 1, 2, this);
  AddRow(g, 0, FSpinEditR->Caption, FSpinEditR);
  AddRow(g, 1, FSpinEditC1->Caption, FSpinEditC1);
  AddRow(g, 2, FSpinEditC2->Caption, FSpinEditC2);
  top->addLayout(g);
  AddButtons(top);
  // Connected after the fields have been made with their start values. From here on each change of
  // the first chamfer length, by code as well as by the user, overwrites the second.
  connect(FSpinEditC1, &QDoubleSpinBox::valueChanged, this, [this] { FSpinEditC1Change(); });
}

void TSetChgLinRForm::FormShow() {
  const TVertexShapeSettings& v = Params().VertexShapeSettings;
  for (TLengthField* f : {FSpinEditR, FSpinEditC1, FSpinEditC2}) f->SetUnit(Unit());
  FSpinEditR->SetMicrometres(v.R);
  // Must come before the second length, because setting the first copies it there. With 2 mm and 5
  // mm stored, the reverse order would show 2 and 2.
  FSpinEditC1->SetMicrometres(v.Chamfer1);
  FSpinEditC2->SetMicrometres(v.Chamfer2);
}

// Makes equal lengths the normal case; for unequal ones the second has to be typed after the
// first. The raw numbers can be copied because FormShow gives both fields the same unit.
void TSetChgLinRForm::FSpinEditC1Change() { FSpinEditC2->setValue(FSpinEditC1->value()); }

void TSetChgLinRForm::ButtonOKClick() {
  // All three lengths are stored whatever shape is chosen, so the ones not used now are shown
  // again next time. Shape says which of them the command needs.
  TVertexShapeSettings& v = Params().VertexShapeSettings;
  v.R = FSpinEditR->RoundedMicrometres();
  v.Chamfer1 = FSpinEditC1->RoundedMicrometres();
  v.Chamfer2 = FSpinEditC2->RoundedMicrometres();
  v.Shape = uint8_t(std::max(0, RadioGroup1->ItemIndex()));
  done(1);
}

// ---- "Input Circle, Arc" -------------------------------------------------------------------------------

TComArcInputForm::TComArcInputForm(TProgramState& program, QWidget* parent)
    : TCommentInputDialog(program, "Input Circle, Arc", 5708, parent) {
  auto* top = new QVBoxLayout(this);
  CirOrArc = new TRadioGroup("Figure kind", {"Circle", "Arc"}, this);
  CirOrArc->SetItemIndex(1);
  top->addWidget(CirOrArc);
  top->addWidget(new QLabel("1: Central point ==>2: periphery point", this));
  top->addWidget(new QLabel("1: Central point ==>2: Starting point ==>3: End point", this));
  auto* g = new QGridLayout;
  PointArcR = MethodGroup("R:Radius designation method", this);
  ArcR = new TLengthField("R:Radius(mm)", 0.01, 999999, 1, 10, 3, this);
  PointArcAngS = MethodGroup("S:Starting point angle designation method", this);
  LabelAngS = new QLabel("S:Starting point angle", this);
  ArcAngS = NumberField(this, -360, 360, 10, 1, 0);
  PointArcAngE = MethodGroup("E:End point angle designation method", this);
  LabelAngE = new QLabel("E:End point angle", this);
  ArcAngE = NumberField(this, -360, 360, 10, 1, 90);
  g->addWidget(PointArcR, 0, 0);
  auto* rf = new QVBoxLayout;
  rf->addWidget(ArcR->Caption);
  rf->addWidget(ArcR);
  g->addLayout(rf, 0, 1);
  g->addWidget(PointArcAngS, 1, 0);
  auto* sf = new QVBoxLayout;
  sf->addWidget(LabelAngS);
  sf->addWidget(ArcAngS);
  g->addLayout(sf, 1, 1);
  g->addWidget(PointArcAngE, 2, 0);
  auto* ef = new QVBoxLayout;
  ef->addWidget(LabelAngE);
  ef->addWidget(ArcAngE);
  g->addLayout(ef, 2, 1);
  top->addLayout(g);
  // The three groups share one handler, which works out the state of every field anew, so it need
  // not know which group was clicked.
  for (TRadioGroup* m : {PointArcR, PointArcAngS, PointArcAngE}) {
    m->SetItemIndex(0);
    connect(m, &TRadioGroup::Clicked, this, [this] { MethodClick(); });
  }
  ArcRot = new TRadioGroup("Rotative direction", {"Clockwise rotation", "Counterclockwise rotation"}, this);
  ArcRot->SetItemIndex(1);
  top->addWidget(ArcRot);
  AddButtons(top);
  connect(CirOrArc, &TRadioGroup::Clicked, this, [this] { CirOrArcClick(); });
}

void TComArcInputForm::FormShow() {
  ArcR->SetUnit(Unit());
  // Sets the state for the chosen figure and ends in MethodClick, so both handlers have run before
  // the dialog appears.
  CirOrArcClick();
}

void TComArcInputForm::CirOrArcClick() {
  const bool circle = CirOrArc->ItemIndex() == 0;
  // A circle is stored as an arc with typed angles 0 and 360, counterclockwise. Going back to
  // "Arc" enables the groups again but leaves these values in them.
  if (circle) {
    PointArcAngS->SetItemIndex(1);
    PointArcAngE->SetItemIndex(1);
    ArcAngS->setValue(0);
    ArcAngE->setValue(360);
    ArcRot->SetItemIndex(1);
  }
  for (QWidget* w : {static_cast<QWidget*>(PointArcAngS), static_cast<QWidget*>(PointArcAngE),
                     static_cast<QWidget*>(ArcRot)})
    w->setEnabled(!circle);
  // Has to follow the changes above, since it reads the method indexes that were just set.
  MethodClick();
}

void TComArcInputForm::MethodClick() {
  const bool circle = CirOrArc->ItemIndex() == 0;
  // The radius can be typed for a circle and for an arc. The angle fields need an arc as well as
  // the numeric method, because a circle also has method 1 and would otherwise enable them.
  ArcR->SetEnabledWithCaption(PointArcR->ItemIndex() == 1);
  const bool s = !circle && PointArcAngS->ItemIndex() == 1, e = !circle && PointArcAngE->ItemIndex() == 1;
  ArcAngS->setEnabled(s);
  LabelAngS->setEnabled(s);
  ArcAngE->setEnabled(e);
  LabelAngE->setEnabled(e);
}

void TComArcInputForm::ButtonOKClick() {
  // Radius and angles are stored even if they are to be set with the mouse; the three method
  // values tell the command which of them to take.
  TArcInputParams& a = Params().ArcInputParams;
  a.Kind = uint8_t(std::max(0, CirOrArc->ItemIndex()));
  a.RadiusMethod = uint8_t(std::max(0, PointArcR->ItemIndex()));
  a.StartMethod = uint8_t(std::max(0, PointArcAngS->ItemIndex()));
  a.EndMethod = uint8_t(std::max(0, PointArcAngE->ItemIndex()));
  a.StartAngle = float(ArcAngS->value());
  a.EndAngle = float(ArcAngE->value());
  a.Direction = uint8_t(std::max(0, ArcRot->ItemIndex()));
  a.Radius = ArcR->RoundedMicrometres();
  // The dialog does not ask for a centre, so both coordinates are reset and nothing of an earlier
  // input stays behind.
  a.Cx = a.Cy = 0;
  done(1);
}

}  // namespace kv
