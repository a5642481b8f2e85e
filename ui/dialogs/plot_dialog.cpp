/*
 * Builds the plot settings window, keeps its controls and the shared settings in step while the
 * user works, and leaves the command's results in public members. The constructor makes and
 * connects the controls but loads no settings, so InitSet has to run before the values shown mean
 * anything. After that most clicks and edits store into s_ at once and let logic_ recompute the
 * sizes, whose texts ShowSizes copies to the labels. guard_ marks changes made by code, so that
 * number fields do not store rounded values back. OKExec settles page range, scale and copies
 * before the dialog closes.
 */
#include "ui/dialogs/plot_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "model/numeric.h"
#include "platform/file_util.h"
#include "program/display_units.h"
#include "program/file_names.h"
#include "program/paper_sizes.h"
#include "program/system_helpers.h"
#include "program/text_file.h"
#include "ui/help_routing.h"
#include "ui/parameter_editor.h"

namespace kv {

// What a click on a settings group does once it has stored its value.
enum class TPlotFieldThen : uint8_t { Nothing, Sizes, PiecesAndSizes, FileNameField };

// A radio group that shows one byte of the settings: the byte is the item
// index plus `bias`. A stored byte outside the items shows no item, or
// with `nearest` the nearest one (the interface's "LPT3:", which the
// output accepts but the dialog does not offer).
struct TPlotRadioField {
  // Member pointers keep the rows constant: a row names which group and which settings byte to
  // use, and AddRadioField and InitSet apply it to the form at hand.
  QButtonGroup* TSetPlotForm::*group;
  const char* title;
  std::array<const char*, 7> items;  // up to the first empty entry
  int columns;
  uint8_t TSettings::*value;
  int bias;
  TPlotFieldThen then;
  bool nearest = false;
};

namespace {

// Button ids are the item indices, from which the stored bytes are computed. Items fill row by
// row: with 2 columns, item 5 lands in row 2, column 1. Qt parents own the box, the buttons and
// the group, so nobody deletes them by hand.
QButtonGroup* RadioGroup(QWidget* owner, QLayout* into, const QString& title, const QStringList& items,
                         int columns = 1) {
  auto* box = new QGroupBox(title, owner);
  auto* grid = new QGridLayout(box);
  auto* group = new QButtonGroup(owner);
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], box);
    group->addButton(b, i);
    grid->addWidget(b, i / columns, i % columns);
  }
  into->addWidget(box);
  return group;
}

// setChecked raises no idClicked, so showing a setting does not run the handler that stores it. An
// id without a button changes nothing, and the group keeps the choice it had.
void Check(QButtonGroup* g, int id) {
  if (QAbstractButton* b = g->button(id)) b->setChecked(true);
}

constexpr TPlotRadioField kPlotArea{&TSetPlotForm::PlotAreaRadioGrp,
                                    "Plot Area",
                                    {"All of Draw", "ZoomArea of UpperWindow"},
                                    1,
                                    &TSettings::PlotAreaMode,
                                    0,
                                    TPlotFieldThen::Sizes};
// With bias 1 a stored 1 shows "0 degree" and a stored 2 shows "90 degree".
constexpr TPlotRadioField kAngle{&TSetPlotForm::OutRotRadioGrp, "OutAngle", {"0 degree", "90 degree"}, 1,
                                 &TSettings::PlotAngle,         1,          TPlotFieldThen::Sizes};
// A stored 1 is item 0, "File", and a stored 7 is item 6, "LPT2:". A stored 8 gives item 7, which
// is past the end, and `nearest` brings it back to 6.
constexpr TPlotRadioField kInterface{&TSetPlotForm::OutDeviceRadioGrp,
                                     "Interface",
                                     {"File", "COM1:", "COM2:", "COM3:", "COM4:", "LPT1:", "LPT2:"},
                                     2,
                                     &TSettings::PlotInterface,
                                     1,
                                     TPlotFieldThen::FileNameField,
                                     true};
// The byte holds the item index, not the number of pieces: 8 pieces are stored as 3.
constexpr TPlotRadioField kPieces{
    &TSetPlotForm::OutDivCountRadioGrp, "Divide", {" 1", " 2", " 4", " 8", "16"}, 5,
    &TSettings::PlotDivideIndex,        0,        TPlotFieldThen::PiecesAndSizes};
constexpr TPlotRadioField kPositionX{&TSetPlotForm::HOutPosRadioGroup, "X Position",
                                     {"Left", "Center", "Right"},      3,
                                     &TSettings::PlotPositionX,        0,
                                     TPlotFieldThen::Nothing};
constexpr TPlotRadioField kPositionY{&TSetPlotForm::VOutPosRadioGroup, "Y Position",
                                     {"Top", "Center", "Bottom"},      3,
                                     &TSettings::PlotPositionY,        0,
                                     TPlotFieldThen::Nothing};
constexpr TPlotRadioField kPages{&TSetPlotForm::RadioGroupPage,
                                 "Page",
                                 {"All pages", "Present page", "Assign pages"},
                                 1,
                                 &TSettings::PageRangeMode,
                                 0,
                                 TPlotFieldThen::Nothing};

// The groups InitSet loads, in its order: with the guard on (after the
// output device), then after it.
constexpr const TPlotRadioField* kGuardedFields[] = {&kPlotArea, &kAngle, &kInterface, &kPieces};
constexpr const TPlotRadioField* kLaterFields[] = {&kPositionX, &kPositionY, &kPages};

// The size test has to come first: kInterface fills all 7 entries, so it has no null entry to stop
// at.
int ItemCount(const TPlotRadioField& f) {
  int n = 0;
  while (n < int(f.items.size()) && f.items[size_t(n)] != nullptr) ++n;
  return n;
}

// The item a stored byte shows.
int ShownItem(const TPlotRadioField& f, const TSettings& s) {
  // The subtraction is done in int, so a stored 0 with bias 1 gives -1 and does not wrap to 255.
  // With `nearest` that becomes 0; without it Check finds no button for the value.
  const int item = int(s.*f.value) - f.bias;
  return f.nearest ? std::clamp(item, 0, ItemCount(f) - 1) : item;
}

std::string Fixed4(double v) {
  std::string s;
  AppendFixed(s, v, 0, 4);
  return s;
}

// Keeps the final slash: "out/a.hgl" gives "out/". A name without a slash gives an empty string,
// which RebuildFileName takes as "use the work folder".
std::string FolderPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// The handlers reach across groups (a click on the pieces also enables or disables the paper boxes
// made further down), so all controls must exist before the user can click. s_ refers to the
// caller's settings and logic_ gets the same object, so a change made in a control is seen by both
// without copying.
TSetPlotForm::TSetPlotForm(TProgramContext& program, TplSetPrinter& printer, QWidget* parent)
    : QDialog(parent),
      program_(program),
      s_(program.settings),
      printer_(printer),
      logic_(s_, printer, program.run) {
  setObjectName("TSetPlotForm");
  setWindowTitle("SetPlotter");
  setToolTip("Set plotter at output");
  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* mid = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  top->addLayout(left);
  top->addLayout(mid);
  top->addLayout(right);

  DisplayDeviceRadioGrp =
      RadioGroup(this, left, "Output Device", {"Printer(Fine)", "Printer(Rough)", "Plotter1", "Plotter2"});
  Plotter1Model = new QLabel(this);
  Plotter2Model = new QLabel(this);
  left->addWidget(Plotter1Model);
  left->addWidget(Plotter2Model);
  ButtonPlotter1Edit = new QPushButton("Plotter1 Edit", this);
  ButtonPlotter2Edit = new QPushButton("Plotter2 Edit", this);
  left->addWidget(ButtonPlotter1Edit);
  left->addWidget(ButtonPlotter2Edit);
  AddRadioField(kInterface, left);
  OutFileName = new QLineEdit(this);
  OutFileName->setObjectName("OutFileName");
  OutFileName->setToolTip("Double click: choose the file");
  left->addWidget(OutFileName);
  PrinterName = new QLabel(this);
  left->addWidget(PrinterName);
  ButtonSetPrinter = new QPushButton("SetPrinter", this);
  left->addWidget(ButtonSetPrinter);

  for (const TPlotRadioField* f : {&kPlotArea, &kAngle, &kPieces, &kPositionX, &kPositionY})
    AddRadioField(*f, mid);
  auto* scaleRow = new QHBoxLayout;
  scaleRow->addWidget(new QLabel("Scale", this));
  ScaleTxt = new QLineEdit(this);
  ScaleUpDown = new QSpinBox(this);
  // One step is a tenth of the scale, so the arrows cover 0.1 to 10.0, while the text field
  // accepts 0.00001 to 10000.
  ScaleUpDown->setRange(1, 100);
  scaleRow->addWidget(ScaleTxt);
  scaleRow->addWidget(ScaleUpDown);
  mid->addLayout(scaleRow);
  CheckAutoScale = new QCheckBox("AutoScale", this);
  mid->addWidget(CheckAutoScale);

  auto* margins =
      new QGroupBox(QString::fromStdString(SetCaptionUnit("PaperSpace(mm)", s_.LengthUnitIndex)), this);
  auto* mg = new QGridLayout(margins);
  auto edit = [&](const char* label, int row, int col) {
    auto* e = new QDoubleSpinBox(margins);
    mg->addWidget(new QLabel(label, margins), row, col * 2);
    mg->addWidget(e, row, col * 2 + 1);
    return e;
  };
  FEditPaperMergUp = edit("Up", 0, 0);
  FEditPaperMergDown = edit("Down", 0, 1);
  FEditPaperMergLeft = edit("Left", 1, 0);
  FEditPaperMergRight = edit("Right", 1, 1);
  right->addWidget(margins);
  CheckAutoSelectPaper = new QCheckBox("AutoSelectPaper", this);
  right->addWidget(CheckAutoSelectPaper);
  ComboBoxPaperStandard = new QComboBox(this);
  ComboBoxPaperStandard->addItems({"ISO A0..A4", "ISO B0..B5", "JIS B0..B5", "ANSI A..E", "ARCH A..E,E1"});
  ComboBoxMaxPaperSize = new QComboBox(this);
  right->addWidget(ComboBoxPaperStandard);
  right->addWidget(ComboBoxMaxPaperSize);
  PaperName = new QLabel(this);
  PaperWidth = new QLabel(this);
  PaperHeight = new QLabel(this);
  PlotWidth = new QLabel(this);
  PlotHeight = new QLabel(this);
  for (QLabel* l : {PaperName, PaperWidth, PaperHeight, PlotWidth, PlotHeight}) right->addWidget(l);
  AddRadioField(kPages, right);
  SpinEditStartPage = new QSpinBox(this);
  SpinEditEndPage = new QSpinBox(this);
  auto* pages = new QHBoxLayout;
  pages->addWidget(SpinEditStartPage);
  pages->addWidget(SpinEditEndPage);
  right->addLayout(pages);
  CopiesLabel = new QLabel("Print copies", this);
  Copies = new QSpinBox(this);
  Copies->setRange(1, 255);
  right->addWidget(CopiesLabel);
  right->addWidget(Copies);
  ButtonOK = new QPushButton("SetEnd,OutPut", this);
  ButtonCancel = new QPushButton("SetEnd", this);
  ButtonPreView = new QPushButton("PreView", this);
  ButtonHelp = new QPushButton("Help", this);
  for (QPushButton* b : {ButtonOK, ButtonCancel, ButtonPreView, ButtonHelp}) right->addWidget(b);

  // ---- handlers ----
  connect(DisplayDeviceRadioGrp, &QButtonGroup::idClicked, this, [this](int id) {
    // The four buttons have ids 0 to 3 and stand for device values 3 to 6. The order below
    // matters: RebuildFileName needs the output folder that ReadPlotter loads, and RefreshSizes
    // needs the device that UpdateDeviceControls hands to logic_. For a printer the file name is
    // left alone.
    device_ = TOutputDevice(id + 3);
    ReadPlotter(0);
    if (device_ == odPlotter1 || device_ == odPlotter2) RebuildFileName();
    UpdateDeviceControls();
    RefreshSizes();
  });
  connect(SpinEditStartPage, &QSpinBox::valueChanged, this, [this](int v) { FromPage = v; });
  connect(SpinEditEndPage, &QSpinBox::valueChanged, this, [this](int v) { ToPage = v; });
  connect(ScaleTxt, &QLineEdit::textEdited, this, [this](const QString& t) {
    double v;
    // Half-typed or out-of-range text is passed over without a message here, since the user may
    // still be typing; editingFinished reports it.
    if (!ParseRealText(t.toStdString(), v) || v < 0.00001 || v > 10000) return;
    // The spin box holds only tenths. Unguarded, typing 0.123 would set it to 1, and its handler
    // would store 0.1 and rewrite the text under the cursor.
    guard_ = true;
    ScaleUpDown->setValue(int(RoundEven(v * 10)));
    guard_ = false;
    if (!s_.AutoScaleSetting) s_.PlotScaleSetting = v;
    logic_.DisPaperASize();
    logic_.ComputePlotSize(true);
    ShowSizes();
  });
  connect(ScaleTxt, &QLineEdit::editingFinished, this, [this] {
    double v;
    // Bad input is reported and the field goes back to the last stored scale, so the settings
    // never take the rejected value.
    if (!ParseRealText(ScaleTxt->text().toStdString(), v) || v < 0.00001 || v > 10000) {
      ReportError(program_.run, "Scale range is 0.00001 to 10000");
      ScaleTxt->setText(QString::fromStdString(Fixed4(s_.PlotScaleSetting)));
      return;
    }
    if (!s_.AutoScaleSetting) s_.PlotScaleSetting = v;
    logic_.DisPaperASize();
    logic_.ComputePlotSize(true);
    ShowSizes();
  });
  connect(ScaleUpDown, &QSpinBox::valueChanged, this, [this](int v) {
    // Skips changes made by code, where the exact scale is already stored. For a user's step the
    // value is divided by ten: 25 stores 2.5.
    if (guard_) return;
    s_.PlotScaleSetting = v / 10.0;
    ScaleTxt->setText(QString::fromStdString(Fixed4(s_.PlotScaleSetting)));
    logic_.DisPaperASize();
    logic_.ComputePlotSize(true);
    ShowSizes();
  });
  connect(CheckAutoScale, &QCheckBox::clicked, this, [this](bool on) {
    // Automatic scale works with a single piece, so index 0 is stored as well as shown; Check
    // alone would not reach the settings because it causes no click.
    if (on) {
      s_.PlotDivideIndex = 0;
      Check(OutDivCountRadioGrp, 0);
    }
    s_.AutoScaleSetting = on;
    UpdateAutoSelectControls();
    RefreshSizes();
  });
  for (QDoubleSpinBox* e : {FEditPaperMergUp, FEditPaperMergDown, FEditPaperMergRight, FEditPaperMergLeft})
    connect(e, &QDoubleSpinBox::valueChanged, this, [this, e](double v) {
      // InitSet changes limits, decimals and values of these boxes, and each change can fire this
      // signal. Without the guard, loading would overwrite margins that are not shown yet.
      if (guard_) return;
      // The box shows the chosen length unit and the settings keep whole millimetres. With a
      // factor of 10, for example, 1.26 becomes 12.6 and is stored as 13.
      const int32_t mm = RoundClamp(RoundEven(v * UnitFactor()), 0, 100000);
      if (e == FEditPaperMergUp) s_.PaperMarginTop = mm;
      if (e == FEditPaperMergDown) s_.PaperMarginBottom = mm;
      if (e == FEditPaperMergRight) s_.PaperMarginRight = mm;
      if (e == FEditPaperMergLeft) s_.PaperMarginLeft = mm;
      RefreshSizes();
    });
  connect(CheckAutoSelectPaper, &QCheckBox::clicked, this, [this](bool on) {
    s_.AutoSelectPaperSetting = on;
    UpdateAutoSelectControls();
    logic_.DisPaperASize();
    logic_.ComputePlotSize(true);
    ShowSizes();
  });
  connect(ComboBoxMaxPaperSize, &QComboBox::activated, this, [this](int i) {
    s_.MaxAutoPaper = uint8_t(std::max(i, 0));
    logic_.DisPaperASize();
    logic_.ComputePlotSize(true);
    ShowSizes();
  });
  connect(ComboBoxPaperStandard, &QComboBox::activated, this, [this](int i) {
    s_.PaperStandard = uint8_t(std::max(i, 0));
    // The size list depends on the standard, so it is refilled. MaxAutoPaper stays the same index
    // and now selects the entry at that place in the new standard.
    FillMaxPaperSizes();
    UpdateAutoSelectControls();
    logic_.DisPaperASize();
    logic_.ComputePlotSize(true);
    ShowSizes();
  });
  connect(OutFileName, &QLineEdit::textEdited, this, [this](const QString& t) {
    PlotFileName = t.toStdString();
    // From now on RebuildFileName takes the folder from the user's name and not from the plotter
    // file.
    typedName_ = true;
  });
  connect(ButtonSetPrinter, &QPushButton::clicked, this, [this] {
    QPrinter q;
    QPrintDialog d(&q, this);
    d.setWindowTitle("SetPrinter");
    // Cancel leaves the printer, its saved setup and the controls as they were.
    if (d.exec() != QDialog::Accepted) return;
    printer_.PrinterIndex = printer_.FindPrinterIndex(q.printerName().toStdString());
    printer_.Settings.paperSize = int16_t(q.pageLayout().pageSize().windowsId());
    // The settings use the Windows codes, 2 for landscape and 1 for portrait.
    printer_.Settings.orientation = q.pageLayout().orientation() == QPageLayout::Landscape ? 2 : 1;
    printer_.GetPrinterInfo(false);
    SavePrinterSetup(printer_, program_.run, program_.work.Folder);
    // Everything is loaded again because the new printer can change the sizes and the controls.
    // This also puts the page range back to 1 up to the last page. The argument is the member
    // itself, so the assignment at the start of InitSet is a self-assignment.
    InitSet(context_);
  });
  OutFileName->installEventFilter(this);
  connect(ButtonPlotter1Edit, &QPushButton::clicked, this, [this] { EditPlotter(1); });
  connect(ButtonPlotter2Edit, &QPushButton::clicked, this, [this] { EditPlotter(2); });
  connect(ButtonOK, &QPushButton::clicked, this, [this] {
    // OKExec comes before done, so the results are in place when the caller gets the modal result;
    // the other two closing buttons keep the same order.
    OKExec(true, true);
    done(1);
  });
  connect(ButtonCancel, &QPushButton::clicked, this, [this] {
    // The margins already reached the settings through the edit handlers, so they are not read
    // again, and PlotCopies keeps its value unless a plotter is chosen.
    OKExec(false, false);
    done(2);
  });
  connect(ButtonPreView, &QPushButton::clicked, this, [this] {
    OKExec(false, true);
    done(4);
  });
  connect(ButtonHelp, &QPushButton::clicked, this, [] { ShowHelpContext(561); });
}

TSetPlotForm::~TSetPlotForm() = default;

void TSetPlotForm::AddRadioField(const TPlotRadioField& f, QLayout* into) {
  QStringList items;
  for (int i = 0; i < ItemCount(f); ++i) items << f.items[size_t(i)];
  QButtonGroup* group = RadioGroup(this, into, f.title, items, f.columns);
  this->*f.group = group;
  // The row is captured by reference, so it must outlive the dialog. The constants above do; a
  // temporary row would leave the handler with a dangling reference.
  connect(group, &QButtonGroup::idClicked, this, [this, &f](int id) {
    // The inverse of ShownItem: item 0 of the interface group is stored as 1.
    s_.*f.value = uint8_t(id + f.bias);
    switch (f.then) {
      case TPlotFieldThen::Nothing: break;
      case TPlotFieldThen::Sizes: RefreshSizes(); break;
      case TPlotFieldThen::PiecesAndSizes:
        UpdateAutoSelectControls();
        RefreshSizes();
        break;
      // Id 0 is "File", the only interface that needs a name. UpdateDeviceControls applies the
      // same test to the stored value, which is 1 because of the bias.
      case TPlotFieldThen::FileNameField: OutFileName->setEnabled(id == 0); break;
    }
  });
}

// QLineEdit has no double-click signal, so the form watches its events. Returning true keeps the
// double click from also selecting a word; a cancelled file dialog leaves the name unchanged.
bool TSetPlotForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == OutFileName && event->type() == QEvent::MouseButtonDblClick) {
    const QString name = QFileDialog::getSaveFileName(this, QString(), OutFileName->text(),
                                                      "HPGL file(*.HGL *.hgl);;All Files(*)");
    if (!name.isEmpty()) {
      OutFileName->setText(name);
      PlotFileName = name.toStdString();
      typedName_ = true;
    }
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Millimetres per shown unit: multiply to store, divide to show. The modulo keeps a stored index
// beyond the table from reading past its end.
double TSetPlotForm::UnitFactor() const { return LengthUnits[s_.LengthUnitIndex % kLengthUnitCount].factor; }

// n is 1 or 2 for a given plotter, or 0 for the one chosen as device. With 0 and a printer chosen,
// Params keeps what was read last.
void TSetPlotForm::ReadPlotter(int n) {
  if (n == 0) {
    if (device_ != odPlotter1 && device_ != odPlotter2) return;
    n = device_ == odPlotter1 ? 1 : 2;
  }
  ReadPlotterParameterFile(program_.run, program_.work.Folder, program_.work.InitFolder, n, Params);
}

// Only the folder of a typed name survives: after "/tmp/a.hgl", a drawing called "part" gives
// part.hgl in /tmp/. The typed folder is put into Params again on each call because ReadPlotter
// may have replaced it. An empty folder means the work folder.
void TSetPlotForm::RebuildFileName() {
  if (typedName_) Params.OutputFolder = FolderPart(PlotFileName);
  const std::string folder = Params.OutputFolder.empty() ? program_.work.Folder : Params.OutputFolder;
  PlotFileName = FileInFolder(folder, baseName_ + extension_);
  OutFileName->setText(QString::fromStdString(PlotFileName));
}

// Can run more than once, as the printer setup does. The order counts: the device comes before the
// controls that depend on it, and the guarded boxes are filled before RefreshSizes, which itself
// clears guard_ when automatic scale is on.
void TSetPlotForm::InitSet(const TPlotDialogContext& context) {
  context_ = context;
  guard_ = true;
  PaperName->setText("A4");
  const LengUnitType& unit = LengthUnits[s_.LengthUnitIndex % kLengthUnitCount];
  for (QDoubleSpinBox* e : {FEditPaperMergUp, FEditPaperMergDown, FEditPaperMergRight, FEditPaperMergLeft}) {
    e->setDecimals(unit.decimals);
    // The limit is 100 mm in the shown unit. Lowering it can change the current value, which is
    // one reason the guard is already on.
    e->setMaximum(100 / unit.factor);
    e->setSingleStep(1 / unit.factor);
  }
  logic_.PageExtents = context.PageExtents;
  logic_.ZoomArea = context.ZoomArea;
  // A stored device outside 3 to 6 falls back to 3, the first button.
  device_ = TOutputDevice(s_.SavedPlotDevice >= 3 && s_.SavedPlotDevice <= 6 ? s_.SavedPlotDevice : 3);
  // Both files are read just for their model names. The last call reads the chosen plotter again,
  // so Params ends with its data; with a printer chosen, plotter 1's data stays.
  ReadPlotter(2);
  Plotter2Model->setText("Plotter2 Model " + QString::fromStdString(Params.Model[2]));
  ReadPlotter(1);
  Plotter1Model->setText("Plotter1 Model " + QString::fromStdString(Params.Model[1]));
  ReadPlotter(0);
  const size_t slash = context.CurrentFileName.find_last_of('/');
  baseName_ =
      slash == std::string::npos ? context.CurrentFileName : context.CurrentFileName.substr(slash + 1);
  // Only the last extension goes: "a.b.dat" becomes "a.b". A name such as ".dat" becomes empty
  // and, like a drawing without a name, gets the default below.
  if (const size_t dot = baseName_.find_last_of('.'); dot != std::string::npos) baseName_.resize(dot);
  if (baseName_.empty()) baseName_ = "HpglOut";
  RebuildFileName();
  Check(DisplayDeviceRadioGrp, device_ - 3);
  for (const TPlotRadioField* f : kGuardedFields) Check(this->*f->group, ShownItem(*f, s_));
  ScaleUpDown->setValue(int(RoundEven(s_.PlotScaleSetting * 10)));
  ScaleTxt->setText(QString::fromStdString(Fixed4(s_.PlotScaleSetting)));
  UpdateDeviceControls();
  FEditPaperMergUp->setValue(s_.PaperMarginTop / unit.factor);
  FEditPaperMergDown->setValue(s_.PaperMarginBottom / unit.factor);
  FEditPaperMergRight->setValue(s_.PaperMarginRight / unit.factor);
  FEditPaperMergLeft->setValue(s_.PaperMarginLeft / unit.factor);
  CheckAutoScale->setChecked(s_.AutoScaleSetting);
  CheckAutoSelectPaper->setChecked(s_.AutoSelectPaperSetting);
  // Has to follow the two check boxes above, since it reads the tick of CheckAutoSelectPaper and
  // not the stored setting. The call made through UpdateDeviceControls came before that tick was
  // loaded.
  UpdateAutoSelectControls();
  RefreshSizes();
  guard_ = false;
  PrinterName->setText(QString::fromStdString(printer_.PrinterName()));
  const int pages = std::max(context.PageCount, 1);
  // With a single page there is nothing to choose, so the page buttons are disabled.
  for (QAbstractButton* b : RadioGroupPage->buttons()) b->setEnabled(pages > 1);
  for (const TPlotRadioField* f : kLaterFields) Check(this->*f->group, ShownItem(*f, s_));
  SpinEditStartPage->setRange(1, pages);
  SpinEditStartPage->setValue(1);
  // Assigned directly because the spin box signals only a change: on a second load the box may
  // already show 1 and would stay silent. The same holds for ToPage.
  FromPage = 1;
  SpinEditEndPage->setRange(1, pages);
  SpinEditEndPage->setValue(pages);
  ToPage = pages;
  ComboBoxPaperStandard->setCurrentIndex(s_.PaperStandard);
  FillMaxPaperSizes();
}

// Clearing and refilling causes no `activated` signal, so MaxAutoPaper survives. A stored index
// above 5 shows the last of the six entries.
void TSetPlotForm::FillMaxPaperSizes() {
  ComboBoxMaxPaperSize->clear();
  for (int i = 0; i < 6; ++i)
    ComboBoxMaxPaperSize->addItem(QString::fromStdString(GetPaperSize(s_.PaperStandard, uint8_t(i)).name));
  ComboBoxMaxPaperSize->setCurrentIndex(std::min<int>(s_.MaxAutoPaper, 5));
}

void TSetPlotForm::OKExec(bool storeMargins, bool storeCopies) {
  if (storeMargins) {
    const double f = UnitFactor();
    s_.PaperMarginTop = RoundClamp(RoundEven(FEditPaperMergUp->value() * f), 0, 100000);
    s_.PaperMarginBottom = RoundClamp(RoundEven(FEditPaperMergDown->value() * f), 0, 100000);
    s_.PaperMarginRight = RoundClamp(RoundEven(FEditPaperMergRight->value() * f), 0, 100000);
    s_.PaperMarginLeft = RoundClamp(RoundEven(FEditPaperMergLeft->value() * f), 0, 100000);
  }
  TPageRange range;
  range.PageRangeMode = s_.PageRangeMode;
  range.FromPage = FromPage;
  range.ToPage = ToPage;
  // Turns the page mode into actual page numbers. Count and current page are raised to at least 1,
  // so a drawing that reports 0 pages is treated as having one.
  ResolvePageRange(range, std::max(context_.PageCount, 1), std::max(context_.CurrentPage, 1));
  FromPage = range.FromPage;
  ToPage = range.ToPage;
  s_.SavedPlotDevice = device_;
  // The dialog works on the two ...Setting values; here they are copied to the fields PlotScale
  // and AutoScaleInUse. All three closing buttons come through here.
  s_.PlotScale = s_.PlotScaleSetting;
  s_.AutoScaleInUse = s_.AutoScaleSetting;
  // isVisible is false for every control while the dialog itself is not shown, as in a batch run.
  // isHidden tells whether the box was hidden on purpose, which happens for plotters, and then the
  // count is 1.
  if (storeCopies) PlotCopies = Copies->isVisible() || !Copies->isHidden() ? Copies->value() : 1;
  // Stands outside the test above so that a plotter gets one copy even when the copies are not
  // stored.
  if (device_ == odPlotter1 || device_ == odPlotter2) PlotCopies = 1;
}

void TSetPlotForm::UpdateDeviceControls() {
  const bool plotter = device_ == odPlotter1 || device_ == odPlotter2;
  // logic_ must know the device before its own update runs, and before UpdateAutoSelectControls
  // asks it IsPrinter.
  logic_.Device = device_;
  logic_.UpdateDeviceControls();
  OutFileName->setEnabled(plotter && s_.PlotInterface == 1);
  for (QAbstractButton* b : OutDeviceRadioGrp->buttons()) b->setEnabled(plotter);
  // A plotter shows fixed scale, left and bottom. These calls cause no click, so the stored scale
  // mode and positions keep their values.
  if (plotter) {
    CheckAutoScale->setChecked(false);
    Check(HOutPosRadioGroup, 0);
    Check(VOutPosRadioGroup, 2);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{CheckAutoScale, FEditPaperMergUp, FEditPaperMergDown,
                                                    FEditPaperMergRight, FEditPaperMergLeft, PaperName,
                                                    PaperWidth, PaperHeight})
    w->setEnabled(!plotter);
  for (QButtonGroup* g : {HOutPosRadioGroup, VOutPosRadioGroup})
    for (QAbstractButton* b : g->buttons()) b->setEnabled(!plotter);
  Copies->setVisible(!plotter);
  CopiesLabel->setVisible(!plotter);
  UpdateAutoSelectControls();
}

void TSetPlotForm::UpdateAutoSelectControls() {
  logic_.UpdateDeviceControls();
  // Automatic paper needs a printer, a fixed scale and one piece (index 0). The standard and the
  // largest size also need its tick, so they are greyed out along with it.
  const bool enabled = logic_.IsPrinter() && !s_.AutoScaleSetting && s_.PlotDivideIndex == 0;
  CheckAutoSelectPaper->setEnabled(enabled);
  const bool dependents = enabled && CheckAutoSelectPaper->isChecked();
  ComboBoxPaperStandard->setEnabled(dependents);
  ComboBoxMaxPaperSize->setEnabled(dependents);
  ScaleTxt->setEnabled(!s_.AutoScaleSetting);
  ScaleUpDown->setEnabled(!s_.AutoScaleSetting);
  for (QAbstractButton* b : OutDivCountRadioGrp->buttons()) b->setEnabled(!s_.AutoScaleSetting);
}

// With automatic scale the scale is computed first and then shown in both fields; otherwise the
// stored scale is kept and the plot size follows from it. logic_ must already know the device.
void TSetPlotForm::RefreshSizes() {
  if (s_.AutoScaleSetting) {
    logic_.ComputeAutoScale(true);
    logic_.DisPaperASize();
    // Without the guard a computed scale of 1.37 would set the spin box to 14, and its handler
    // would store 1.4 in its place.
    guard_ = true;
    ScaleUpDown->setValue(int(RoundEven(s_.PlotScaleSetting * 10)));
    ScaleTxt->setText(QString::fromStdString(Fixed4(s_.PlotScaleSetting)));
    guard_ = false;
  } else {
    logic_.DisPaperASize();
    logic_.ComputePlotSize(true);
  }
  ShowSizes();
}

void TSetPlotForm::ShowSizes() {
  PaperName->setText(QString::fromStdString(logic_.PaperNameText));
  PaperWidth->setText(QString::fromStdString(logic_.PaperWidthText));
  PaperHeight->setText(QString::fromStdString(logic_.PaperHeightText));
  PlotWidth->setText(QString::fromStdString(logic_.PlotWidthText));
  PlotHeight->setText(QString::fromStdString(logic_.PlotHeightText));
}

// The user edits the copy in the work folder, made from the initial folder if there is none yet.
// If no editor starts, that is reported and the file is still read, so the model label matches
// what is on disk.
void TSetPlotForm::EditPlotter(int n) {
  const std::string path = PlotterParameterPath(program_.work.Folder, n);
  if (!std::filesystem::exists(path))
    CopyFileAtomic(PlotterParameterPath(program_.work.InitFolder, n), path, false);
  if (!EditParameterFile(path)) ReportError(program_.run, "No text editor is available for " + path);
  ReadPlotterParameterFile(program_.run, program_.work.Folder, program_.work.InitFolder, n, Params);
  (n == 1 ? Plotter1Model : Plotter2Model)
      ->setText(QString("Plotter%1 Model ").arg(n) + QString::fromStdString(Params.Model[n]));
  if (device_ == odPlotter1 || device_ == odPlotter2) RebuildFileName();
}

}  // namespace kv
