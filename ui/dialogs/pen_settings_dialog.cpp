/*
 * Edits the pen table, the pen number translation table and the rendering switches in a working
 * copy. Show() loads the copy from program_, the handlers change Colors, Widths, DisplayFlags and
 * Targets, and OkClick() stores them and writes changed tables to their files. firstPen_ maps the
 * sixteen rows to pens, while filling_ tells the width and translation handlers that a control is
 * being filled by code and not by the user. The two changed flags and the loaded names decide
 * whether a table needs writing. The Display button stores the values only for one redraw and then
 * puts the old ones back.
 */
#include "ui/dialogs/pen_settings_dialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "model/plotter_units.h"
#include "program/display_units.h"
#include "ui/dialogs/radio_group.h"
#include "ui/help_routing.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/screen_fit.h"

namespace kv {

namespace {

const char kColumnCaption[] = "Disp InsPen  Color   LineWidth(mm)";
const char kTableChanged[] = "Table is changed. Do you over-write?";

// A folder with the same name does not count as an existing table.
bool FileExists(const std::string& path) { return QFileInfo(Q(path)).isFile(); }

// Limits the width to what 16 bits hold instead of letting the cast wrap: -5 becomes 0 and 70000
// becomes 65535.
uint16_t ClampWidth(int32_t w) { return uint16_t(std::clamp<int32_t>(w, 0, 0xFFFF)); }

}  // namespace

QString PenTableButtonCaption(int tableNumber) {
  return tableNumber <= 9 ? QStringLiteral("P%1").arg(tableNumber) : QString::number(tableNumber);
}

TSetColorForm::TSetColorForm(TProgramState& program, TDialogHooks hooks, QWidget* parent)
    : QDialog(parent), program_(program), hooks_(std::move(hooks)) {
  setWindowTitle(QStringLiteral("SetPen"));
  setToolTip(QStringLiteral("Set color,line width,and use on/off of Pens"));
  // Both hooks get a default here, and a caller can replace them after construction. If no
  // top-level window has the action, nothing happens.
  SetPenTableButton = [](const QString& caption) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* a = w->findChild<QAction*>(QStringLiteral("SpeedButtonPenTable97"))) a->setText(caption);
  };
  RedrawCurrentWindow = [this] {
    // CurrentWindow counts from 1 while the array counts from 0. A number out of range or an empty
    // slot means there is nothing to redraw.
    const int n = program_.CurrentWindow;
    if (n >= 1 && n <= kMaxDrawingWindows && program_.DrawingWindows[size_t(n - 1)])
      program_.DrawingWindows[size_t(n - 1)]->Redraw();
  };

  // Two columns above the button row.
  auto* outer = new QVBoxLayout(this);
  auto* layout = new QHBoxLayout;
  outer->addLayout(layout);
  auto* left = new QVBoxLayout;
  auto* table = new QHBoxLayout;
  ComboBoxPenTBLNo = new QComboBox(this);
  // The list starts at table 1, so the combo index is one less than the table number.
  for (int i = 1; i <= 20; ++i) ComboBoxPenTBLNo->addItem(QString::number(i));
  EditPenTBLName = new QLineEdit(this);
  table->addWidget(new QLabel(QStringLiteral("Pen table No."), this));
  table->addWidget(ComboBoxPenTBLNo);
  table->addWidget(EditPenTBLName, 1);
  left->addLayout(table);
  ColumnCaption = new QLabel(QString::fromLatin1(kColumnCaption), this);
  left->addWidget(ColumnCaption);
  auto* rows = new QGridLayout;
  for (int i = 0; i < 16; ++i) {
    const size_t k = size_t(i);
    CheckPenDisp[k] = new QCheckBox(this);
    CheckPenDisp[k]->setObjectName(QStringLiteral("CheckPen%1Disp").arg(i));
    LabelPen[k] = new QLabel(QStringLiteral("Pen%1").arg(i), this);
    PenColor[k] = new QPushButton(this);
    PenColor[k]->setObjectName(QStringLiteral("Pen%1Color").arg(i));
    PenColor[k]->setFixedSize(36, 16);
    PenColor[k]->setAutoDefault(false);
    FPenWidthUpDown[k] = new QDoubleSpinBox(this);
    FPenWidthUpDown[k]->setObjectName(QStringLiteral("FPen%1WidthUpDown").arg(i));
    WidthBar[k] = new QFrame(this);
    WidthBar[k]->setFrameShape(QFrame::NoFrame);
    WidthBar[k]->setAutoFillBackground(true);
    WidthBar[k]->setStyleSheet(QStringLiteral("background-color: black"));
    WidthBar[k]->setFixedWidth(40);
    // clicked answers only to the user, so setChecked() during a page refill does not come back
    // here.
    connect(CheckPenDisp[k], &QCheckBox::clicked, this, [this, i] { CheckPenDispClick(i); });
    connect(PenColor[k], &QPushButton::clicked, this, [this, i] { PenColorMouseDown(i); });
    // valueChanged also fires on setValue(), which is why FPenWidthUpDownChange() has to test
    // filling_.
    connect(FPenWidthUpDown[k], &QDoubleSpinBox::valueChanged, this, [this, i] { FPenWidthUpDownChange(i); });
    rows->addWidget(CheckPenDisp[k], i, 0);
    rows->addWidget(LabelPen[k], i, 1);
    rows->addWidget(PenColor[k], i, 2);
    rows->addWidget(FPenWidthUpDown[k], i, 3);
    rows->addWidget(WidthBar[k], i, 4, Qt::AlignVCenter);
  }
  left->addLayout(rows);
  ScrollBar1 = new QScrollBar(Qt::Horizontal, this);
  ScrollBar1->setRange(0, 15);
  ScrollBar1->setPageStep(1);
  connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { ScrollBar1Change(); });
  left->addWidget(ScrollBar1);
  auto* allWidths = new QPushButton(QStringLiteral("Change all pen width to pen0"), this);
  allWidths->setAutoDefault(false);
  connect(allWidths, &QPushButton::clicked, this, [this] { ButtonChgAllPenWidthToPen1Click(); });
  left->addWidget(allWidths);
  auto* size = new QHBoxLayout;
  SizeWidth = new QLabel(this);
  SizeHight = new QLabel(this);
  size->addWidget(new QLabel(QStringLiteral("Draw Width"), this));
  size->addWidget(SizeWidth);
  size->addWidget(new QLabel(QStringLiteral("Draw Height"), this));
  size->addWidget(SizeHight);
  left->addLayout(size);
  layout->addLayout(left);

  auto* right = new QVBoxLayout;
  auto* trans = new QGroupBox(QStringLiteral("Pen No. translation table"), this);
  auto* tg = new QGridLayout(trans);
  ComboBoxPenPenTBLNo = new QComboBox(this);
  // This list includes 0 for no translation, so here the index equals the table number, unlike the
  // pen table list.
  for (int i = 0; i <= 20; ++i) ComboBoxPenPenTBLNo->addItem(QString::number(i));
  EditPenPenTBLName = new QLineEdit(this);
  SpinEditPenPenTBLFromPenNo = new QSpinBox(this);
  SpinEditPenPenTBLFromPenNo->setRange(0, 255);
  SpinEditPenPenTBLToPenNo = new QSpinBox(this);
  SpinEditPenPenTBLToPenNo->setRange(0, 255);
  CheckBoxResetPenPenTBL = new QCheckBox(QStringLiteral("Table No. is set to 0 after opening file"), this);
  tg->addWidget(new QLabel(QStringLiteral("Table No.(if 0, does not translate):"), this), 0, 0);
  tg->addWidget(ComboBoxPenPenTBLNo, 0, 1);
  tg->addWidget(new QLabel(QStringLiteral("Table name:"), this), 1, 0);
  tg->addWidget(EditPenPenTBLName, 1, 1);
  tg->addWidget(new QLabel(QStringLiteral("Origin pen No.:"), this), 2, 0);
  tg->addWidget(SpinEditPenPenTBLFromPenNo, 2, 1);
  tg->addWidget(new QLabel(QStringLiteral("-->  Destination pen No."), this), 3, 0);
  tg->addWidget(SpinEditPenPenTBLToPenNo, 3, 1);
  tg->addWidget(CheckBoxResetPenPenTBL, 4, 0, 1, 2);
  right->addWidget(trans);
  // The filling_ test sits in the connection and not in the handler for both table lists, so code
  // can still call the handler itself.
  connect(ComboBoxPenTBLNo, &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) ComboBoxPenTBLNoChange();
  });
  connect(ComboBoxPenPenTBLNo, &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) ComboBoxPenPenTBLNoChange();
  });
  connect(SpinEditPenPenTBLFromPenNo, &QSpinBox::valueChanged, this, [this] { OriginPenChange(); });
  connect(SpinEditPenPenTBLToPenNo, &QSpinBox::valueChanged, this, [this] { DestinationPenChange(); });

  auto* marks = new QGridLayout;
  SpinEditBackPen = new QSpinBox(this);
  SpinEditBackPen->setRange(0, 255);
  PenBackColor = new QLabel(this);
  PenBackColor->setFixedSize(36, 16);
  SpinEditMarkPen = new QSpinBox(this);
  // Pen 0 cannot be the mark pen, so Show() raises a stored 0 to 1.
  SpinEditMarkPen->setRange(1, 255);
  SpinEditMarkPen->setValue(15);
  Pen17Color = new QLabel(this);
  Pen17Color->setFixedSize(36, 16);
  marks->addWidget(new QLabel(QStringLiteral("Back Pen No."), this), 0, 0);
  marks->addWidget(SpinEditBackPen, 0, 1);
  marks->addWidget(PenBackColor, 0, 2);
  marks->addWidget(new QLabel(QStringLiteral("Mark Pen No."), this), 1, 0);
  marks->addWidget(SpinEditMarkPen, 1, 1);
  marks->addWidget(Pen17Color, 1, 2);
  right->addLayout(marks);
  connect(SpinEditBackPen, &QSpinBox::valueChanged, this, [this] { SpinEditBackPenChange(); });
  connect(SpinEditMarkPen, &QSpinBox::valueChanged, this, [this] { SpinEditMarkPenChange(); });

  auto check = [this, right](const char* caption) {
    auto* c = new QCheckBox(QString::fromLatin1(caption), this);
    right->addWidget(c);
    return c;
  };
  CheckBoxOutBackColor = check("This background color is used with output");
  CheckBoxNotPC = check("Ignore PC(pen color) command");
  CheckBoxNotPW = check("Ignore PW(pen width) command");
  CheckBoxNotFP = check("Ignore FP,RA,RR,WG(paint polygon,rectangle,fan) command");
  CheckBoxFTLebel100 = check("Shade level FT(Fill Type) command is always made 100%");
  CheckBoxChgColor_not_BackC = check("Color is changed when pen color is same color as background");
  CheckBoxBitmapBack = check("Turn down image");
  auto* black = new QGroupBox(QStringLiteral("Set to Black and White mode"), this);
  auto* bl = new QHBoxLayout(black);
  CheckBoxBlackPenDisplay = new QCheckBox(QStringLiteral("Display"), this);
  CheckBoxBlackPenPrinter = new QCheckBox(QStringLiteral("Output"), this);
  bl->addWidget(CheckBoxBlackPenDisplay);
  bl->addWidget(CheckBoxBlackPenPrinter);
  right->addWidget(black);
  auto* pen16 = new QGroupBox(QStringLiteral("Set to mode:all line width is 16th pen"), this);
  auto* pl = new QVBoxLayout(pen16);
  CheckBoxPenWidthPen16Display = new QCheckBox(QStringLiteral("Display,ClipBoard Copy,EMF"), this);
  CheckBoxPenWidthPen16Printer = new QCheckBox(QStringLiteral("Printer,PDF,TIFF,JPEG,Bitmap,DXF,IGES"), this);
  pl->addWidget(CheckBoxPenWidthPen16Display);
  pl->addWidget(CheckBoxPenWidthPen16Printer);
  right->addWidget(pen16);
  auto* modes = new QGridLayout;
  const QStringList modeItems = {QStringLiteral("Copy"), QStringLiteral("Merge"), QStringLiteral("Xor"),
                                 QStringLiteral("Command in data")};
  PenMode1 = new QComboBox(this);
  PenMode1->addItems(modeItems);
  PenMode2 = new QComboBox(this);
  PenMode2->addItems(modeItems);
  modes->addWidget(new QLabel(QStringLiteral("Line DrawMode:"), this), 0, 0);
  modes->addWidget(PenMode1, 0, 1);
  modes->addWidget(new QLabel(QStringLiteral("Fill DrawMode:"), this), 1, 0);
  modes->addWidget(PenMode2, 1, 1);
  right->addLayout(modes);
  RadioGroupDisplProcedure =
      new TRadioGroup(QStringLiteral("Display procedure"),
                      {QStringLiteral("Momentary display"), QStringLiteral("Sequentially display")}, this);
  right->addWidget(RadioGroupDisplProcedure);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  auto* help = new QPushButton(QStringLiteral("Help"), this);
  auto* display = new QPushButton(QStringLiteral("Display"), this);
  // Without this, one of these buttons would become the default when focused and take the Enter
  // key from OK.
  for (QPushButton* b : {cancel, help, display}) b->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { CancelClick(); });
  connect(help, &QPushButton::clicked, this, [] { ShowHelpContext(5402); });
  connect(display, &QPushButton::clicked, this, [this] { ButtonDisplayClick(); });
  for (QPushButton* b : {ok, cancel, help, display}) buttons->addWidget(b);
  right->addStretch();
  layout->addLayout(right);
  outer->addLayout(buttons);
  // Taller than a laptop's screen: the columns scroll, the buttons stay in
  // view below them.
  FitDialogToScreen(*this);
}

void TSetColorForm::showEvent(QShowEvent* e) {
  // The values are reloaded on a show event, before the size is fitted, because the new texts can
  // change the space needed.
  Show();
  // Sized again for the texts just filled in.
  FitDialogToScreen(*this);
  QDialog::showEvent(e);
}

void TSetColorForm::ShowSwatch(QLabel* l, uint32_t colour) {
  l->setStyleSheet(
      QStringLiteral("background-color: %1; border: 1px solid black").arg(ToQColor(colour).name()));
}

// Loads the form from program_. The order matters: the working copy must be in place before the
// controls whose handlers read it are set.
void TSetColorForm::Show() {
  const TSettings& s = program_.settings;
  const TPenTables& pens = program_.pens;
  const uint8_t unit = s.LengthUnitIndex < kLengthUnitCount ? s.LengthUnitIndex : 0;
  const LengUnitType& u = LengthUnits[unit];
  // Changing the limits of a spin box can alter its value and emit valueChanged; unless filling_
  // is set, that would overwrite entries of Widths.
  filling_ = true;
  // 1. The width edits: up to 10 mm in steps of 0.05 mm.
  for (QDoubleSpinBox* e : FPenWidthUpDown) {
    // The decimals come first because the maximum is rounded to them. The factor is millimetres
    // per unit: with 1 the maximum is 10 and the step 0.05, with 25.4 they are about 0.394 and
    // 0.002.
    e->setDecimals(u.decimals + 2);
    e->setMaximum(10 / u.factor);
    e->setSingleStep(10 / u.factor / 200);
  }
  // 2. The working copy and the switches.
  PenTableChanged = PenPenTableChanged = false;
  CheckBoxOutBackColor->setChecked(s.BackgroundForOutput != 0);
  CheckBoxNotPC->setChecked(s.IgnorePenColor != 0);
  CheckBoxNotPW->setChecked(s.IgnorePenWidth != 0);
  CheckBoxNotFP->setChecked(s.IgnoreFills != 0);
  CheckBoxFTLebel100->setChecked(s.FullShading != 0);
  CheckBoxChgColor_not_BackC->setChecked(s.ChangePenLikeBackground != 0);
  CheckBoxBitmapBack->setChecked(s.TurnDownImage != 0);
  CheckBoxBlackPenDisplay->setChecked(s.BlackPenDisplay);
  CheckBoxBlackPenPrinter->setChecked(s.BlackPenOutput);
  CheckBoxPenWidthPen16Display->setChecked(s.PenWidth16OnDisplay);
  CheckBoxPenWidthPen16Printer->setChecked(s.PenWidth16OnOutput);
  // A stored number outside 1..20 is pulled to the nearest end before it becomes an index: 0 gives
  // index 0 and 25 gives index 19.
  tableIndex_ = std::clamp<int>(s.PenTableNumber, 1, 20) - 1;
  // filling_ is still set, so this selection neither asks about a changed table nor reads a file.
  ComboBoxPenTBLNo->setCurrentIndex(tableIndex_);
  // The colours of the pen table (the drawing's PC colours are not the
  // table's).
  Colors = pens.PenTableColors;
  Widths = pens.PenWidths;
  DisplayFlags = pens.PenDisplayFlags;
  // The spin box handler is not held back by filling_ and reads Colors, so Colors has to be loaded
  // before this.
  SpinEditBackPen->setValue(s.BackgroundColor);
  SpinEditMarkPen->setValue(std::max<int>(1, s.MarkColor));
  // Painted directly as well, because setValue() emits nothing when the pen number stays the same
  // even if its colour is new.
  ShowSwatch(PenBackColor, Colors[SpinEditBackPen->value()]);
  ShowSwatch(Pen17Color, Colors[SpinEditMarkPen->value()]);
  // 3. The drawing size (the extents less 40 plotter units on each side,
  // the size the plot dialog shows) and the page.
  const TExtents& e = program_.drawing->dl.DrawingExtents;
  const QString name = QString::fromLatin1(u.name).trimmed();
  SizeWidth->setText(Q(FormatLength(unit, 2, (double(e.xmax) - e.xmin - 80) * kMmPerPlotterUnit)).trimmed() +
                     " " + name);
  SizeHight->setText(Q(FormatLength(unit, 2, (double(e.ymax) - e.ymin - 80) * kMmPerPlotterUnit)).trimmed() +
                     " " + name);
  firstPen_ = ScrollBar1->value() * 16;
  filling_ = false;
  // Fills the rows even when the scroll bar stays where it was and sends no signal.
  ScrollBar1Change();
  // 4. The table names and the translation table.
  EditPenTBLName->setText(Q(pens.PenTableName));
  // The name is compared with this later, so a renamed table counts as changed even if no pen was
  // edited.
  loadedName_ = pens.PenTableName;
  Targets = pens.PenRemap;
  EditPenPenTBLName->setText(Q(pens.PenRemapName));
  // Zero tells ComboBoxPenPenTBLNoChange() that no table is being left, so it does not offer to
  // save one while the form is loading.
  penPenTable_ = 0;
  filling_ = true;
  ComboBoxPenPenTBLNo->setCurrentIndex(std::min<int>(s.PenRemapTableNumber, 20));
  filling_ = false;
  // The signal was held back above, so the handler is called by hand to read the table and set up
  // its fields.
  ComboBoxPenPenTBLNoChange();
  CheckBoxResetPenPenTBL->setChecked(s.ResetRemapAfterOpen);
  PenTableChanged = PenPenTableChanged = false;
  // Two modes are packed into one number, lines in bits 0 and 1 and fills in bits 2 and 3. A value
  // of 6 gives index 2 (Xor) for lines and index 1 (Merge) for fills.
  PenMode1->setCurrentIndex(s.PenMergeMode & 3);
  PenMode2->setCurrentIndex((s.PenMergeMode >> 2) & 3);
  // 5, 6.
  ColumnCaption->setText(Q(SetCaptionUnit(kColumnCaption, unit)));
  RadioGroupDisplProcedure->SetItemIndex(s.DisplayProcedure);
}

// Refills the sixteen rows from the working copy for the page the scroll bar shows. It changes no
// pen data, so other methods also call it after they replace Colors or Widths.
void TSetColorForm::ScrollBar1Change() {
  const uint8_t unit =
      program_.settings.LengthUnitIndex < kLengthUnitCount ? program_.settings.LengthUnitIndex : 0;
  firstPen_ = ScrollBar1->value() * 16;
  // The earlier state is kept and put back at the end, so a caller that is itself filling the form
  // does not lose its guard.
  const bool was = filling_;
  filling_ = true;
  for (int i = 0; i < 16; ++i) {
    const size_t k = size_t(i);
    const int n = firstPen_ + i;
    LabelPen[k]->setText(QStringLiteral("Pen%1").arg(n));
    // Only the label is greyed for a pen the drawing does not use; its colour and width can still
    // be edited.
    LabelPen[k]->setEnabled(program_.drawing->dl.UsedPens[size_t(n)] != 0);
    CheckPenDisp[k]->setChecked(DisplayFlags[size_t(n)] != 0);
    PenColor[k]->setStyleSheet(
        QStringLiteral("background-color: %1").arg(ToQColor(Colors[size_t(n)]).name()));
    // Widths holds hundredths of a millimetre: 35 is 0.35 mm, then divided by the factor of the
    // unit. The spin box may round this, and filling_ keeps the rounded value from going back into
    // Widths.
    FPenWidthUpDown[k]->setValue(Widths[size_t(n)] * 0.01 / LengthUnits[unit].factor);
    // The bar is one pixel high for each 0.1 mm, kept between 1 and 15: width 35 gives 3, width 5
    // gives 1 and width 200 gives 15.
    WidthBar[k]->setFixedHeight(std::max(1, std::min(15, Widths[size_t(n)] / 10)));
  }
  filling_ = was;
}

// PenTableChanged stays as it is, because WritePenTable() passes on only colours, widths and name.
// The display flags reach the program through StoreDisplayValues().
void TSetColorForm::CheckPenDispClick(int row) {
  DisplayFlags[size_t(firstPen_ + row)] = CheckPenDisp[size_t(row)]->isChecked() ? 1 : 0;
}

void TSetColorForm::FPenWidthUpDownChange(int row) {
  // Leaves Widths alone while a page is being filled, when the new value comes from Widths itself.
  if (filling_) return;
  const size_t n = size_t(firstPen_ + row);
  const uint16_t w =
      ClampWidth(UnitToHundredthMm(program_.settings.LengthUnitIndex, FPenWidthUpDown[size_t(row)]->value()));
  // Compared before the assignment, after conversion to hundredths of a millimetre, so an edit
  // that comes to the same stored width does not mark the table as changed.
  if (w != Widths[n]) PenTableChanged = true;
  Widths[n] = w;
  WidthBar[size_t(row)]->setFixedHeight(std::max(1, std::min(15, w / 10)));
}

// Takes a pen number, not a row. Without a colour hook, or when the hook returns no colour,
// nothing changes.
void TSetColorForm::ChoosePenColor(int pen) {
  if (!hooks_.ChooseColor) return;
  const std::optional<QColor> c = hooks_.ChooseColor(ToQColor(Colors[size_t(pen)]));
  if (!c) return;
  // Converted to the table's own format first, so that the comparison and the stored value use the
  // same form.
  const uint32_t colour = FromQColor(*c);
  if (colour != Colors[size_t(pen)]) PenTableChanged = true;
  Colors[size_t(pen)] = colour;
  // The pen may lie on another page, and then there is no button to repaint. With firstPen_ at 32,
  // pen 35 is button 3.
  if (pen >= firstPen_ && pen < firstPen_ + 16)
    PenColor[size_t(pen - firstPen_)]->setStyleSheet(
        QStringLiteral("background-color: %1").arg(ToQColor(colour).name()));
  // The mark and background swatches show pens of the same table, so they follow when their pen is
  // recoloured.
  if (pen == SpinEditMarkPen->value()) ShowSwatch(Pen17Color, colour);
  if (pen == SpinEditBackPen->value()) ShowSwatch(PenBackColor, colour);
}

// Takes the index from 0 and builds the path from the table number: index 4 writes table 5. The
// kv:: prefix is needed because this member hides the free function of the same name.
void TSetColorForm::WritePenTable(int index, const std::string& name) {
  kv::WritePenTable(program_.run, PenTablePath(program_.work.Folder, index + 1), Colors, Widths, name);
}

// Leaves one pen table for another. Until tableIndex_ is updated it still names the old table,
// although the combo box already shows the new one, so the save has to come first.
void TSetColorForm::ComboBoxPenTBLNoChange() {
  const std::string name = S(EditPenTBLName->text());
  // 1. A changed table is written under its own number when the user says so.
  if ((PenTableChanged || name != loadedName_) && hooks_.Confirm &&
      hooks_.Confirm(QStringLiteral("Pen-") + QString::fromLatin1(kTableChanged)))
    WritePenTable(tableIndex_, name);
  // 2. A table that does not exist yet is made of the pens shown.
  tableIndex_ = ComboBoxPenTBLNo->currentIndex();
  const std::string path = PenTablePath(program_.work.Folder, tableIndex_ + 1);
  if (!FileExists(path)) {
    // The new file is written without a question and also takes over the name in the edit field.
    WritePenTable(tableIndex_, name);
  } else {
    // 3. Read it; lines that cannot be read keep the pens shown.
    TPenTables read;
    read.PenColors = Colors;
    read.PenWidths = Widths;
    // If loading fails, the colours, widths and name already shown stay in place.
    if (LoadPenTable(read, path)) {
      Colors = read.PenColors;
      Widths = read.PenWidths;
      EditPenTBLName->setText(Q(read.PenTableName));
    }
    ScrollBar1Change();
    // The mark pen: the pen nearest in colour to the mark colour in use.
    const int64_t mark = program_.pens.PenColors[program_.settings.MarkColor];
    int best = 1;
    // Starting at the largest value makes pen 1 the first candidate. The strict comparison below
    // keeps the lowest pen number when several are equally near.
    int64_t bestDistance = INT64_MAX;
    for (int n = 1; n < 256; ++n) {
      // The distance is the difference between the packed colour numbers, not between single
      // channels. Widening to 64 bits before subtracting avoids overflow.
      const int64_t d = std::llabs(int64_t(int32_t(Colors[size_t(n)])) - int64_t(int32_t(mark)));
      if (d < bestDistance) {
        bestDistance = d;
        best = n;
      }
    }
    SpinEditMarkPen->setValue(best);
  }
  // 4.
  ShowSwatch(PenBackColor, Colors[size_t(SpinEditBackPen->value())]);
  ShowSwatch(Pen17Color, Colors[size_t(SpinEditMarkPen->value())]);
  // The table now shown becomes the new reference for changes; the name is read from the field
  // because loading may have replaced it.
  PenTableChanged = false;
  loadedName_ = S(EditPenTBLName->text());
}

// Loads translation table n into Targets and its name into the edit field. It neither asks nor
// saves, so a caller must deal with unsaved changes first.
void TSetColorForm::ReadPenPenTable(int n) {
  const std::string path = PenRemapTablePath(program_.work.Folder, n);
  if (!FileExists(path)) {
    // A table without a file maps each pen to itself, so pen 7 stays 7. Unlike a missing pen
    // table, it is not written at this point.
    for (int i = 0; i < 256; ++i) Targets[size_t(i)] = uint8_t(i);
    EditPenPenTBLName->clear();
    return;
  }
  TPenTables read;
  // The current targets are the starting values for the read.
  read.PenRemap = Targets;
  LoadPenRemapTable(read, path);
  Targets = read.PenRemap;
  EditPenPenTBLName->setText(Q(read.PenRemapName));
}

void TSetColorForm::WritePenPenTable(int n) {
  WritePenRemapTable(program_.run, PenRemapTablePath(program_.work.Folder, n), Targets,
                     S(EditPenPenTBLName->text()));
}

// Leaves one translation table for another. As with the pen tables, penPenTable_ still names the
// old one while the question is asked.
void TSetColorForm::ComboBoxPenPenTBLNoChange() {
  // Table 0 means no translation and has no contents to keep, so leaving it asks nothing.
  if (penPenTable_ != 0 && (PenPenTableChanged || S(EditPenPenTBLName->text()) != loadedPenPenName_) &&
      hooks_.Confirm && hooks_.Confirm(QStringLiteral("PenNo-") + QString::fromLatin1(kTableChanged)))
    WritePenPenTable(penPenTable_);
  penPenTable_ = ComboBoxPenPenTBLNo->currentIndex();
  // Without this guard, setting the destination would run DestinationPenChange() and could store
  // the shown value as a real edit of Targets.
  filling_ = true;
  SpinEditPenPenTBLFromPenNo->setValue(0);
  const bool on = penPenTable_ != 0;
  if (on) {
    ReadPenPenTable(penPenTable_);
    // The origin was just set to pen 0, so its target is the one to show.
    SpinEditPenPenTBLToPenNo->setValue(Targets[0]);
  } else {
    EditPenPenTBLName->clear();
    SpinEditPenPenTBLToPenNo->setValue(0);
  }
  // With table 0 there is nothing to edit, so the name and both pen numbers are disabled.
  for (QWidget* w : std::initializer_list<QWidget*>{EditPenPenTBLName, SpinEditPenPenTBLFromPenNo,
                                                    SpinEditPenPenTBLToPenNo})
    w->setEnabled(on);
  filling_ = false;
  // Taken after the load, so the name from the file, or the cleared one, is the reference for
  // later changes.
  loadedPenPenName_ = S(EditPenPenTBLName->text());
  PenPenTableChanged = false;
}

// Shows where the newly chosen origin pen leads. filling_ marks the update of the destination as a
// display step, not an edit.
void TSetColorForm::OriginPenChange() {
  if (filling_) return;
  filling_ = true;
  SpinEditPenPenTBLToPenNo->setValue(Targets[size_t(SpinEditPenPenTBLFromPenNo->value())]);
  filling_ = false;
}

// Stores the destination for the origin pen shown. The spin box range of 0 to 255 fits the 8-bit
// entry, so the cast loses nothing.
void TSetColorForm::DestinationPenChange() {
  if (filling_) return;
  const size_t origin = size_t(SpinEditPenPenTBLFromPenNo->value());
  const uint8_t v = uint8_t(SpinEditPenPenTBLToPenNo->value());
  if (v != Targets[origin]) PenPenTableChanged = true;
  Targets[origin] = v;
}

void TSetColorForm::SpinEditMarkPenChange() {
  ShowSwatch(Pen17Color, program_.pens.PenTableColors[size_t(SpinEditMarkPen->value())]);
}

void TSetColorForm::SpinEditBackPenChange() {
  ShowSwatch(PenBackColor, Colors[size_t(SpinEditBackPen->value())]);
}

// Copies the width of pen 0 to pens 1 to 255 on all pages, not just the one shown.
void TSetColorForm::ButtonChgAllPenWidthToPen1Click() {
  std::fill(Widths.begin() + 1, Widths.end(), Widths[0]);
  ScrollBar1Change();
  // Set by hand because the refill above runs under filling_, so the width handler does not report
  // the change.
  PenTableChanged = true;
}

// Writes only to the two objects passed in, which lets ButtonDisplayClick() undo it from copies.
// Table names, the translation table and its reset switch are left to OkClick(), so they play no
// part in the preview.
void TSetColorForm::StoreDisplayValues(TSettings& s, TPenTables& pens) const {
  s.BackgroundForOutput = CheckBoxOutBackColor->isChecked();
  s.IgnorePenColor = CheckBoxNotPC->isChecked();
  s.IgnorePenWidth = CheckBoxNotPW->isChecked();
  s.IgnoreFills = CheckBoxNotFP->isChecked();
  // Back from the index to the table number: index 4 is stored as table 5.
  s.PenTableNumber = uint8_t(ComboBoxPenTBLNo->currentIndex() + 1);
  pens.PenTableColors = Colors;
  // The colours in use are replaced along with those of the table, so colours that differed from
  // the table are dropped.
  pens.PenColors = Colors;
  pens.PenWidths = Widths;
  pens.PenDisplayFlags = DisplayFlags;
  s.BlackPenDisplay = CheckBoxBlackPenDisplay->isChecked();
  s.BlackPenOutput = CheckBoxBlackPenPrinter->isChecked();
  s.PenWidth16OnDisplay = CheckBoxPenWidthPen16Display->isChecked();
  s.PenWidth16OnOutput = CheckBoxPenWidthPen16Printer->isChecked();
  s.BackgroundColor = uint8_t(SpinEditBackPen->value());
  s.MarkColor = uint8_t(SpinEditMarkPen->value());
  s.TurnDownImage = CheckBoxBitmapBack->isChecked();
  s.FullShading = CheckBoxFTLebel100->isChecked();
  s.ChangePenLikeBackground = CheckBoxChgColor_not_BackC->isChecked();
  // The group reports a negative index when nothing is selected; the stored procedure then stays
  // as it was.
  if (RadioGroupDisplProcedure->ItemIndex() >= 0)
    s.DisplayProcedure = uint8_t(RadioGroupDisplProcedure->ItemIndex());
  // The reverse of the unpacking in Show(): Xor for lines (2) and Merge for fills (1) give 2 + 4 *
  // 1 = 6.
  s.PenMergeMode = uint8_t(PenMode1->currentIndex() + 4 * PenMode2->currentIndex());
}

// Stores the whole form and closes it. Changed tables are written without a question here, unlike
// when switching tables.
void TSetColorForm::OkClick() {
  TSettings& s = program_.settings;
  TPenTables& pens = program_.pens;
  // 1.
  StoreDisplayValues(s, pens);
  // 2.
  const std::string name = S(EditPenTBLName->text());
  // Changes to the switches or display flags alone do not rewrite the file; a new colour, width or
  // name does.
  if (PenTableChanged || name != loadedName_) WritePenTable(ComboBoxPenTBLNo->currentIndex(), name);
  // 3.
  pens.PenTableName = name;
  pens.PenRemapName = S(EditPenPenTBLName->text());
  s.PenRemapTableNumber = uint8_t(penPenTable_);
  // Table 0 turns translation off, though Targets is still copied below.
  pens.PenRemapOn = penPenTable_ != 0;
  pens.PenRemap = Targets;
  // The name was stored just above, so it can be compared with the one loaded. Table 0 is not
  // written.
  if (penPenTable_ != 0 && (PenPenTableChanged || pens.PenRemapName != loadedPenPenName_))
    WritePenPenTable(penPenTable_);
  // 4.
  if (SetPenTableButton) SetPenTableButton(PenTableButtonCaption(s.PenTableNumber));
  // 5.
  s.ResetRemapAfterOpen = CheckBoxResetPenPenTBL->isChecked();
  // Comes last, so the settings and tables are stored before the dialog reports acceptance.
  accept();
}

// Previews the form in the current drawing window without keeping anything: save, store, redraw,
// restore.
void TSetColorForm::ButtonDisplayClick() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Full copies taken before StoreDisplayValues() overwrites the originals; they make it possible
  // to cancel after a preview.
  const TSettings savedSettings = program_.settings;
  const TPenTables savedPens = program_.pens;
  StoreDisplayValues(program_.settings, program_.pens);
  const QPoint at = pos();
  // Moves the dialog to the left, out of the way of the drawing, and keeps its height on the
  // screen.
  move(-1000, at.y());
  if (RedrawCurrentWindow) RedrawCurrentWindow();
  // Lets pending paint events run while the preview values are still in place; restoring first
  // would make them paint with the old settings.
  QCoreApplication::processEvents();
  move(at);
  // Only the program's values go back. The form keeps its edits, so the user can go on changing
  // them or press OK.
  program_.settings = savedSettings;
  program_.pens = savedPens;
  QApplication::restoreOverrideCursor();
}

}  // namespace kv
