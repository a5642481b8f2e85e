/*
 * Runs the export settings dialogs, from paper formats to EMF, over separate logic objects that
 * hold the values. A dialog is built from the shared Make... parts, and a user's change goes
 * through Handle, which calls the logic and then copies the logic's whole state back into the
 * widgets with ShowValues. The flag showing_ is set during that copy, so signals raised by the
 * copy itself are dropped. A form must be completely built before InitSet loads the export context
 * and shows the first values. OK stores through LogicOKExec and closes the dialog.
 */
#include "ui/dialogs/export_settings_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/dialogs/radio_group.h"
#include "ui/dialogs/settings_fields.h"
#include "ui/help_routing.h"

namespace kv {

namespace {

constexpr char kAttention[] =
    "If resolution, drawing size, and the number of colors are raised, it will become resource insufficient "
    "error. ";

// An equal value is left alone, so a refresh caused by typing in this field does not set the same
// number again. When v has more decimals than the field, the two stay unequal and the rounded
// number is simply written again on each refresh.
void SetSpinValue(QDoubleSpinBox* e, double v) {
  if (e->value() != v) e->setValue(v);
}

// QLineEdit::setText moves the cursor to the end. ShowValues runs after each typed character, so
// without the comparison a user editing the middle of a file name would lose the position after
// one key.
void SetText(QLineEdit* e, const std::string& text) {
  const QString t = Q(text);
  if (e->text() != t) e->setText(t);
}

// Rebuilds the list only when its texts differ, comparing count and order as well. A rebuild loses
// the current item and emits index changes (-1 on clear, 0 on the first added item). The caller
// therefore has to run with showing_ set and select the wanted index afterwards.
void SetItems(QComboBox* c, const std::vector<std::string>& items) {
  QStringList list;
  for (const std::string& i : items) list << Q(i);
  QStringList now;
  for (int i = 0; i < c->count(); ++i) now << c->itemText(i);
  if (now != list) {
    c->clear();
    c->addItems(list);
  }
}

// The row is returned without a parent. The caller must add it to a layout, which then owns it and
// gives its widgets their final parent.
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets) {
  auto* row = new QHBoxLayout;
  for (QWidget* w : widgets) row->addWidget(w);
  return row;
}

}  // namespace

// The first format of the kind supplies the default extension, so the kind's format list must not
// be empty. The + 1 skips the first character of the stored extension. The path stays empty here
// and is filled in by ButtonFileNameClick.
TSaveDialogRequest RasterSaveRequest(const char* title, TRasterDialogKind dialog, int filterIndex) {
  return {title,
          {},
          QString::fromStdString(RasterDialogFilter(dialog)),
          QString(RasterFormatsOf(dialog).front().extension + 1),
          filterIndex};
}

// Turns a list of label and pattern pairs separated by bars into Qt's filter syntax. "DXF
// File|*.dxf|DWG File|*.dwg" becomes "DXF File (*.dxf);;DWG File (*.dwg)", and a pattern such as
// "*.a;*.b" becomes "*.a *.b", since Qt separates patterns by spaces. The test on i + 1 drops a
// last label that has no pattern.
QString QtFilterOf(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2)
    out << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
  return out.join(";;");
}

// Shows Qt's save dialog for the request and returns the chosen path, or a null string when the
// user cancels. Callers take an empty result as "keep the old name".
QString DesktopSaveFileName(QWidget* parent, const TSaveDialogRequest& r) {
  QFileDialog d(parent, r.title, r.path, QtFilterOf(r.filter));
  d.setAcceptMode(QFileDialog::AcceptSave);
  d.setDefaultSuffix(r.defaultExtension);
  // QFileDialog asks before overwriting unless told otherwise, so only the negative case needs an
  // option.
  if (!r.confirmOverwrite) d.setOption(QFileDialog::DontConfirmOverwrite);
  const QStringList filters = QtFilterOf(r.filter).split(";;");
  // filterIndex counts from 1 while the list counts from 0: index 2 of the DXF and DWG filters
  // selects filters[1], the DWG entry. An index outside the list leaves Qt's own choice, the first
  // filter.
  if (r.filterIndex >= 1 && r.filterIndex <= filters.size()) d.selectNameFilter(filters[r.filterIndex - 1]);
  if (!r.path.isEmpty()) d.selectFile(r.path);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return QString();
  return d.selectedFiles().first();
}

// ---- what every form has -------------------------------------------------------------------

TExportDialog::TExportDialog(TExportFormBase& logic, int helpContext, QWidget* parent)
    : QDialog(parent), base_(logic), helpContext_(helpContext) {}

// Every control's change handler goes through here. While ShowValues writes the widgets, showing_
// is true and the call returns at once; otherwise a refresh would feed its own values back to the
// logic and start further refreshes. After a real change the full refresh shows whatever else the
// logic adjusted. The handler runs before Handle returns, so callers may capture their arguments
// by reference.
void TExportDialog::Handle(const std::function<void()>& handler) {
  if (showing_) return;
  handler();
  ShowValues();
}

// Pass true only when the caller connects its own click handler, as MakeScaleColumn does. With
// false the choice is stored directly in OutAreaItem.
QGroupBox* TExportDialog::MakeAreaGroup(bool paperHandler) {
  OutAreaRadioGrp = new TRadioGroup("PlotArea", {"All of Draw", "ZoomArea of UpperWindow"}, this);
  OutAreaRadioGrp->setObjectName("OutAreaRadioGrp");
  // Without the paper dialogs' click handler the group is only read on OK.
  if (!paperHandler)
    connect(OutAreaRadioGrp, &TRadioGroup::Clicked, this,
            [this](int i) { Handle([this, i] { base_.OutAreaItem = i; }); });
  return OutAreaRadioGrp;
}

// The click goes to the logic instead of being stored here, and the refresh after it then shows
// the file name the logic holds at that point.
QGroupBox* TExportDialog::MakeFolderGroup(const QString& caption) {
  OutFolderRadioGroup =
      new TRadioGroup(caption, {"Folder outputted to last time", "Folder of input file opened now"}, this);
  OutFolderRadioGroup->setObjectName("OutFolderRadioGroup");
  connect(OutFolderRadioGroup, &TRadioGroup::Clicked, this,
          [this](int i) { Handle([this, i] { base_.OutFolderRadioGroupClick(i); }); });
  return OutFolderRadioGroup;
}

// Builds the page choice with its first and last page boxes. The boxes keep Qt's default range of
// 0 to 99 until ShowValues sets the real limits, and nothing changes them between the connections
// and the first ShowValues, so no handler runs on a half-built form.
QGroupBox* TExportDialog::MakePageGroup(const QString& caption) {
  RadioGroupPage =
      new TRadioGroup(caption, {"All pages", "Present page", "Assign pages       from            to"}, this);
  RadioGroupPage->setObjectName("RadioGroupPage");
  SpinEditStartPage = new QSpinBox(RadioGroupPage);
  SpinEditEndPage = new QSpinBox(RadioGroupPage);
  SpinEditStartPage->setObjectName("SpinEditStartPage");
  SpinEditEndPage->setObjectName("SpinEditEndPage");
  auto* spins = new QHBoxLayout;
  spins->addSpacing(24);
  spins->addWidget(SpinEditStartPage);
  spins->addWidget(SpinEditEndPage);
  spins->addStretch();
  // The cast is unchecked: it relies on TRadioGroup using a QVBoxLayout. The page boxes go below
  // the radio buttons, under the gaps left in the third caption.
  static_cast<QVBoxLayout*>(RadioGroupPage->layout())->addLayout(spins);
  connect(RadioGroupPage, &TRadioGroup::Clicked, this,
          [this](int i) { Handle([this, i] { base_.RadioGroupPageClick(i); }); });
  // valueChanged also fires while a number is being typed: entering 12 reports 1 and then 12, when
  // both are within the range. The logic has to accept such intermediate pages.
  connect(SpinEditStartPage, &QSpinBox::valueChanged, this,
          [this](int v) { Handle([this, v] { base_.SpinEditStartPageChange(v); }); });
  connect(SpinEditEndPage, &QSpinBox::valueChanged, this,
          [this](int v) { Handle([this, v] { base_.SpinEditEndPageChange(v); }); });
  return RadioGroupPage;
}

// Builds the name field that ShowValues and ButtonFileNameClick read, so each form needs this row
// before its first refresh.
QLayout* TExportDialog::MakeFileRow(const QString& label) {
  FileNameLabel = new QLabel(label, this);
  EditFileName = new QLineEdit(this);
  EditFileName->setObjectName("EditFileName");
  EditFileName->setMinimumWidth(420);
  ButtonFileName = new QPushButton("Reference", this);
  ButtonFileName->setObjectName("ButtonFileName");
  ButtonFileName->setAutoDefault(false);
  // textEdited fires for the user's typing only, not for setText, so names written by ShowValues
  // do not come back through this path.
  connect(EditFileName, &QLineEdit::textEdited, this,
          [this](const QString& t) { Handle([this, t] { base_.EditFileName = S(t); }); });
  connect(ButtonFileName, &QPushButton::clicked, this, [this] { ButtonFileNameClick(); });
  auto* col = new QVBoxLayout;
  col->addWidget(FileNameLabel);
  col->addLayout(Row({EditFileName, ButtonFileName}));
  return col;
}

// Creates the scale controls for a form without the paper column. The new widgets are returned
// through edit and upDown, which lets the form pass its own members and reach them later in its
// ShowValues. The two callbacks are copied into the connections, so temporary lambdas may be
// passed.
QLayout* TExportDialog::MakeScaleRow(QLineEdit*& edit, QSpinBox*& upDown,
                                     std::function<void(const std::string&)> textChange,
                                     std::function<void(int)> upDownClick) {
  edit = new QLineEdit("1.0000", this);
  edit->setObjectName("ScaleTxt");
  upDown = new QSpinBox(this);
  upDown->setObjectName("ScaleUpDown");
  // The range is set before the signal is connected because a new QSpinBox holds 0, and the lower
  // limit of 1 changes that value at once. Connected earlier, this would run the handler and a
  // refresh during construction. Steps of 10 lead from 1 to 11, 21 and so on.
  upDown->setRange(1, 10000);
  upDown->setSingleStep(10);
  upDown->setFixedWidth(72);
  auto* label = new QLabel("OutScale", this);
  label->setObjectName("LabelPlotScale");
  connect(edit, &QLineEdit::textEdited, this,
          [this, textChange](const QString& t) { Handle([&textChange, t] { textChange(S(t)); }); });
  connect(upDown, &QSpinBox::valueChanged, this,
          [this, upDownClick](int p) { Handle([&upDownClick, p] { upDownClick(p); }); });
  return Row({label, edit, upDown});
}

// Only OK may react to Enter. Push buttons in a dialog are auto-default unless switched off, and a
// focused Cancel or Help button would otherwise take the Enter key over from OK.
QLayout* TExportDialog::MakeButtons() {
  ButtonOK = new QPushButton("OK", this);
  ButtonCancel = new QPushButton("Cancel", this);
  ButtonHelp = new QPushButton("Help", this);
  ButtonOK->setObjectName("ButtonOK");
  ButtonCancel->setObjectName("ButtonCancel");
  ButtonHelp->setObjectName("ButtonHelp");
  ButtonOK->setDefault(true);
  ButtonCancel->setAutoDefault(false);
  ButtonHelp->setAutoDefault(false);
  connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
  connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
  connect(ButtonHelp, &QPushButton::clicked, this, [this] { ButtonHelpClick(); });
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(ButtonOK);
  row->addWidget(ButtonCancel);
  row->addWidget(ButtonHelp);
  return row;
}

// Must run after the constructor and before the dialog is used: the constructors build the
// controls but show no logic values. The context goes to the form's logic first, since ShowValues
// only copies what the logic holds.
void TExportDialog::InitSet(const TExportContext& context) {
  LogicInitSet(context);
  ShowValues();
}

// Stores the settings without closing the window; ButtonOKClick adds the closing.
void TExportDialog::OKExec() { LogicOKExec(); }

// The logic stores its values before accept() ends the dialog, so a caller that sees the accepted
// result finds them in place.
void TExportDialog::ButtonOKClick() {
  OKExec();
  accept();
}

// The logic is told first, then the dialog closes with the rejected result; LogicOKExec is not
// called on this path.
void TExportDialog::ButtonCancelClick() {
  base_.ButtonCancelClick();
  reject();
}

void TExportDialog::ButtonHelpClick() { ShowHelpContext(helpContext_); }

// SaveRequest supplies title, filters and extension but no path, so the name now in the field is
// added here as the starting point. The question goes through saveFileName, and an empty answer
// leaves the current name unchanged.
void TExportDialog::ButtonFileNameClick() {
  TSaveDialogRequest r = SaveRequest();
  r.path = EditFileName->text();
  const QString chosen = saveFileName(this, r);
  if (!chosen.isEmpty()) FileNameChosen(chosen);
}

// Plain forms take the path as it is. TSetDXFForm has its own version, which lets its logic handle
// the chosen path.
void TExportDialog::FileNameChosen(const QString& path) {
  base_.EditFileName = S(path);
  ShowValues();
}

// Copies the shared part of the logic's state into the widgets. Apart from the area group, which
// may be null, all the widgets used here must exist, so a form has to build its file row, folder
// group and page group first. The flag is cleared at the end, which is why a derived ShowValues
// calls this one first and then sets showing_ again for its own widgets.
void TExportDialog::ShowValues() {
  showing_ = true;
  SetText(EditFileName, base_.EditFileName);
  OutFolderRadioGroup->SetItemIndex(base_.OutFolderItem);
  if (OutAreaRadioGrp) OutAreaRadioGrp->SetItemIndex(base_.OutAreaItem);  // SXF has none
  RadioGroupPage->SetItemIndex(base_.PageItem);
  // Ranges come before values because a spin box clamps what it is given: with the default limit
  // of 99, page 120 would be shown as 99. A maximum below 1 leaves 1 as the only page, by Qt's
  // rule for reversed ranges.
  SpinEditStartPage->setRange(1, base_.StartPageMax);
  SpinEditEndPage->setRange(1, base_.EndPageMax);
  SpinEditStartPage->setValue(base_.StartPage);
  SpinEditEndPage->setValue(base_.EndPage);
  for (QWidget* w : std::initializer_list<QWidget*>{RadioGroupPage, SpinEditStartPage, SpinEditEndPage})
    w->setEnabled(base_.PageControlsEnabled);
  showing_ = false;
}

// Sizes the dialog before centring it, since the position depends on the final size. With 1920 x
// 1040 pixels available from 0,0 and a dialog of 600 x 400, the centres are 959,519 and 299,199,
// so the window moves to 660,320.
void TExportDialog::showEvent(QShowEvent* e) {
  adjustSize();
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  QDialog::showEvent(e);
}

// ---- dialogs with paper settings -------------------------------------------------------------

TPaperExportDialog::TPaperExportDialog(TPaperExportForm& logic, int helpContext, QWidget* parent)
    : TExportDialog(logic, helpContext, parent), paper_(logic) {}

// Builds the paper size, margin and plot size groups and returns them as one widget for LayOut.
// The values, limits and group titles are filled in by ShowValues. The new widgets start with the
// dialog as parent and move to their group when they are added to its layout.
QWidget* TPaperExportDialog::MakePaperColumn() {
  auto* column = new QWidget(this);
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(0, 0, 0, 0);

  PaperSizeGroup = new QGroupBox("Set Paper Size(mm)", this);
  auto* pg = new QGridLayout(PaperSizeGroup);
  ComboBoxPaperStandard = new QComboBox(this);
  ComboBoxPaperStandard->setObjectName("ComboBoxPaperStandard");
  // The position in this list is what the logic receives as the paper standard and what ShowValues
  // selects by, so the order must agree with the logic's numbering.
  ComboBoxPaperStandard->addItems({"ISO A0..A4", "ISO B0..B5", "JIS B0..B5", "ANSI A..E", "ARCH A..E,E1"});
  ComboBoxPaperSize = new QComboBox(this);
  ComboBoxPaperSize->setObjectName("ComboBoxPaperSize");
  ComboBoxPaperSize->setMaxVisibleItems(15);
  FSpinEditPaperWidth = new QDoubleSpinBox(this);
  FSpinEditPaperHeight = new QDoubleSpinBox(this);
  FSpinEditPaperWidth->setObjectName("FSpinEditPaperWidth");
  FSpinEditPaperHeight->setObjectName("FSpinEditPaperHeight");
  PaperWidthLabel = new QLabel("Atypical Width", this);
  PaperHeightLabel = new QLabel("Atypical Height", this);
  pg->addWidget(new QLabel("Paper standard", this), 0, 0);
  pg->addWidget(ComboBoxPaperStandard, 0, 1);
  pg->addWidget(new QLabel("Paper name Width*Height", this), 1, 0, 1, 2);
  pg->addWidget(ComboBoxPaperSize, 2, 0, 1, 2);
  pg->addWidget(PaperWidthLabel, 3, 0);
  pg->addWidget(FSpinEditPaperWidth, 3, 1);
  pg->addWidget(PaperHeightLabel, 4, 0);
  pg->addWidget(FSpinEditPaperHeight, 4, 1);
  v->addWidget(PaperSizeGroup);

  PaperSpaceGroup = new QGroupBox("PaperSpace(mm)", this);
  auto* mg = new QGridLayout(PaperSpaceGroup);
  // Each margin takes two grid columns, label then field: for "Right", row 1 and col 1 give the
  // label column 2 and the field column 3.
  auto margin = [&](const char* name, const char* label, int row, int col) {
    auto* e = new QDoubleSpinBox(this);
    e->setObjectName(name);
    mg->addWidget(new QLabel(label, this), row, col * 2);
    mg->addWidget(e, row, col * 2 + 1);
    return e;
  };
  FEditPaperMergUp = margin("FEditPaperMergUp", "Upper", 0, 0);
  FEditPaperMergDown = margin("FEditPaperMergDown", "Down", 0, 1);
  FEditPaperMergLeft = margin("FEditPaperMergLeft", "Left", 1, 0);
  FEditPaperMergRight = margin("FEditPaperMergRight", "Right", 1, 1);
  v->addWidget(PaperSpaceGroup);

  PlotSizeGroup = new QGroupBox("Output Plot Size(mm)", this);
  auto* sg = new QGridLayout(PlotSizeGroup);
  EditPaperWidth = new QLabel(this);
  EditPaperHeight = new QLabel(this);
  LabelSizeError = new QLabel(this);
  EditPaperWidth->setObjectName("EditPaperWidth");
  EditPaperHeight->setObjectName("EditPaperHeight");
  LabelSizeError->setObjectName("LabelSizeError");
  LabelSizeError->setStyleSheet("color: red");
  sg->addWidget(new QLabel("Width", this), 0, 0);
  sg->addWidget(EditPaperWidth, 0, 1);
  sg->addWidget(new QLabel("Height", this), 1, 0);
  sg->addWidget(EditPaperHeight, 1, 1);
  sg->addWidget(LabelSizeError, 2, 0, 1, 2);
  v->addWidget(PlotSizeGroup);
  v->addStretch();

  // The connections come last. Adding the first item to an empty combo box already emits an index
  // change, which would start a refresh while the scale column and the file row do not exist yet.
  connect(ComboBoxPaperStandard, &QComboBox::currentIndexChanged, this,
          [this](int i) { Handle([this, i] { paper_.ComboBoxPaperStandardChange(i); }); });
  connect(ComboBoxPaperSize, &QComboBox::currentIndexChanged, this,
          [this](int i) { Handle([this, i] { paper_.ComboBoxPaperSizeChange(i); }); });
  connect(FSpinEditPaperWidth, &QDoubleSpinBox::valueChanged, this,
          [this](double d) { Handle([this, d] { paper_.FSpinEditPaperWidthChange(d); }); });
  connect(FSpinEditPaperHeight, &QDoubleSpinBox::valueChanged, this,
          [this](double d) { Handle([this, d] { paper_.FSpinEditPaperHeightChange(d); }); });
  connect(FEditPaperMergUp, &QDoubleSpinBox::valueChanged, this,
          [this](double d) { Handle([this, d] { paper_.FEditPaperMergUpChange(d); }); });
  connect(FEditPaperMergLeft, &QDoubleSpinBox::valueChanged, this,
          [this](double d) { Handle([this, d] { paper_.FEditPaperMergLeftChange(d); }); });
  connect(FEditPaperMergRight, &QDoubleSpinBox::valueChanged, this,
          [this](double d) { Handle([this, d] { paper_.FEditPaperMergRightChange(d); }); });
  connect(FEditPaperMergDown, &QDoubleSpinBox::valueChanged, this,
          [this](double d) { Handle([this, d] { paper_.FEditPaperMergDownChange(d); }); });
  return column;
}

// Builds the area, scale and position controls. ShowValues of the paper dialogs uses both columns,
// so a form needs this one as well as MakePaperColumn.
QWidget* TPaperExportDialog::MakeScaleColumn() {
  auto* column = new QWidget(this);
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(0, 0, 0, 0);
  // With true, MakeAreaGroup leaves the click unconnected, so the handler connected next is the
  // only one. Passing false would run two handlers and two refreshes for one click.
  v->addWidget(MakeAreaGroup(true));
  connect(OutAreaRadioGrp, &TRadioGroup::Clicked, this,
          [this](int i) { Handle([this, i] { paper_.OutAreaRadioGrpClick(i); }); });
  CheckAutoScale = new QCheckBox("AutoScale", this);
  CheckAutoScale->setObjectName("CheckAutoScale");
  v->addWidget(CheckAutoScale);
  ScaleTxt = new QLineEdit(this);
  ScaleTxt->setObjectName("ScaleTxt");
  ScaleUpDown = new QSpinBox(this);
  ScaleUpDown->setObjectName("ScaleUpDown");
  ScaleUpDown->setRange(1, 10000);
  ScaleUpDown->setSingleStep(10);
  ScaleUpDown->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  ScaleUpDown->setFixedWidth(72);
  auto* scaleRow = Row({new QLabel("OutScale", this), ScaleTxt, ScaleUpDown});
  v->addLayout(scaleRow);
  HOutPosRadioGroup = new TRadioGroup("X-PlotPosition", {"Left", "Center", "Right"}, this);
  VOutPosRadioGroup = new TRadioGroup("Y-PlotPosition", {"Top", "Center", "Bottom"}, this);
  HOutPosRadioGroup->setObjectName("HOutPosRadioGroup");
  VOutPosRadioGroup->setObjectName("VOutPosRadioGroup");
  v->addWidget(HOutPosRadioGroup);
  v->addWidget(VOutPosRadioGroup);
  v->addStretch();
  // clicked reports the user's action only, whereas toggled would also fire for the setChecked
  // call in ShowValues.
  connect(CheckAutoScale, &QCheckBox::clicked, this,
          [this](bool on) { Handle([this, on] { paper_.CheckAutoScaleClick(on); }); });
  connect(ScaleTxt, &QLineEdit::textEdited, this,
          [this](const QString& t) { Handle([this, t] { paper_.ScaleTxtChange(S(t)); }); });
  connect(ScaleUpDown, &QSpinBox::valueChanged, this,
          [this](int p) { Handle([this, p] { paper_.ScaleUpDownClick(p); }); });
  connect(HOutPosRadioGroup, &TRadioGroup::Clicked, this,
          [this](int i) { Handle([this, i] { paper_.HOutPosItem = i; }); });
  connect(VOutPosRadioGroup, &TRadioGroup::Clicked, this,
          [this](int i) { Handle([this, i] { paper_.VOutPosItem = i; }); });
  return column;
}

// Shows the shared values first, then the paper values. The base call has cleared showing_, so it
// must be set again before any widget is touched here; otherwise the new ranges and list items
// would reach the logic as if the user had entered them.
void TPaperExportDialog::ShowValues() {
  TExportDialog::ShowValues();
  showing_ = true;
  const TPaperExportForm& p = paper_;
  PaperSpaceGroup->setTitle(Q(p.PaperSpaceCaption));
  PaperSizeGroup->setTitle(Q(p.PaperSizeCaption));
  PlotSizeGroup->setTitle(Q(p.PlotSizeCaption));
  // Decimals and limits go in before the values further down, because a QDoubleSpinBox rounds and
  // clamps on entry. Its defaults are 2 decimals and a maximum of 99.99, so a width of 297 set too
  // early would turn into 99.99.
  for (QDoubleSpinBox* e : {FEditPaperMergUp, FEditPaperMergLeft, FEditPaperMergRight, FEditPaperMergDown}) {
    e->setDecimals(p.EditDecimals);
    e->setRange(0, p.MarginMax);
    e->setSingleStep(p.EditStep);
  }
  for (QDoubleSpinBox* e : {FSpinEditPaperWidth, FSpinEditPaperHeight}) {
    e->setDecimals(p.EditDecimals);
    e->setRange(p.PaperMin, p.PaperMax);
    e->setSingleStep(p.EditStep);
  }
  SetSpinValue(FEditPaperMergUp, p.MarginUp);
  SetSpinValue(FEditPaperMergLeft, p.MarginLeft);
  SetSpinValue(FEditPaperMergRight, p.MarginRight);
  SetSpinValue(FEditPaperMergDown, p.MarginDown);
  SetSpinValue(FSpinEditPaperWidth, p.PaperWidthEdit);
  SetSpinValue(FSpinEditPaperHeight, p.PaperHeightEdit);
  for (QWidget* w : std::initializer_list<QWidget*>{FSpinEditPaperWidth, FSpinEditPaperHeight,
                                                    PaperWidthLabel, PaperHeightLabel})
    w->setEnabled(p.PaperEditsEnabled);
  ComboBoxPaperStandard->setCurrentIndex(p.PaperStandardItem);
  // The size list must be current before its index is set: a rebuild selects the first item, and
  // an index can only refer to an entry already in the list.
  SetItems(ComboBoxPaperSize, p.PaperSizeItems);
  ComboBoxPaperSize->setCurrentIndex(p.PaperSizeItem);
  // Surrounding blanks in the logic's text are removed for the labels only; the logic keeps its
  // string as it was.
  EditPaperWidth->setText(Q(p.PlotWidthText).trimmed());
  EditPaperHeight->setText(Q(p.PlotHeightText).trimmed());
  LabelSizeError->setText(Q(p.LabelSizeError));
  CheckAutoScale->setChecked(p.AutoScaleChecked);
  CheckAutoScale->setEnabled(p.AutoScaleEnabled);
  SetText(ScaleTxt, p.ScaleText);
  ScaleUpDown->setValue(p.ScaleUpDown);
  ScaleTxt->setEnabled(p.ScaleEnabled);
  ScaleUpDown->setEnabled(p.ScaleEnabled);
  HOutPosRadioGroup->SetItemIndex(p.HOutPosItem);
  VOutPosRadioGroup->SetItemIndex(p.VOutPosItem);
  showing_ = false;
}

// ---- PDF ------------------------------------------------------------------------------------------

namespace {

// Lays a paper dialog out: paper column, scale column, a column of the
// format's own groups with the page and folder groups, then the file name,
// further rows and the buttons.
void LayOut(TPaperExportDialog* d, QWidget* paperColumn, QWidget* scaleColumn, QVBoxLayout* ownColumn,
            QLayout* fileRow, QLayout* buttons, QWidget* below = nullptr) {
  auto* root = new QVBoxLayout(d);
  auto* columns = new QHBoxLayout;
  columns->addWidget(paperColumn);
  columns->addWidget(scaleColumn);
  columns->addLayout(ownColumn);
  root->addLayout(columns);
  root->addLayout(fileRow);
  if (below) root->addWidget(below);
  root->addLayout(buttons);
  // Ties the dialog to its layout's size hint, so it follows content changes such as a longer
  // message and cannot be resized by the user.
  root->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace

// The base classes receive logic_ before this member is constructed. That requires their
// constructors to do no more than keep the reference; the logic's values may be used only once the
// member initialisers have run, as in the body below.
TSetPDFForm::TSetPDFForm(TProgramContext& program, TExportSession& session, QWidget* parent)
    : TPaperExportDialog(logic_, 562, parent), logic_(program, session) {
  setObjectName("TSetPDFForm");
  setWindowTitle("Set PDF");
  QWidget* paper = MakePaperColumn();
  QWidget* scale = MakeScaleColumn();
  auto* own = new QVBoxLayout;
  // The item index is stored as ColorOperatorItem without translation, so the order of the two
  // captions carries meaning.
  RadioGroupColorOparator =
      new TRadioGroup("PDF color operator", {"RGB（Overwrite)", "CMYK(enable Merge)"}, this);
  RadioGroupColorOparator->setObjectName("RadioGroupColorOparator");
  connect(RadioGroupColorOparator, &TRadioGroup::Clicked, this,
          [this](int i) { Handle([this, i] { logic_.ColorOperatorItem = i; }); });
  own->addWidget(RadioGroupColorOparator);
  own->addWidget(MakePageGroup("Printing page range"));
  own->addWidget(MakeFolderGroup("PDF output Folder"));
  own->addStretch();
  LayOut(this, paper, scale, own, MakeFileRow("PDF Output File Name:"), MakeButtons());
}

TSaveDialogRequest TSetPDFForm::SaveRequest() const {
  return {"PDF File Name", {}, "PDF File|*.pdf", "pdf", 1};
}

void TSetPDFForm::LogicOKExec() { logic_.OKExec(); }

// Adds the colour choice to the paper values, setting showing_ again because the base call ends
// with it cleared.
void TSetPDFForm::ShowValues() {
  TPaperExportDialog::ShowValues();
  showing_ = true;
  RadioGroupColorOparator->SetItemIndex(logic_.ColorOperatorItem);
  showing_ = false;
}

// ---- WMF, PS, EPS, SVG, XPS, PCL ------------------------------------------------------------

TSetSVG_etcForm::TSetSVG_etcForm(TProgramContext& program, TExportSession& session, QWidget* parent)
    : TPaperExportDialog(logic_, 569, parent), logic_(program, session) {
  setObjectName("TSetSVG_etcForm");
  setWindowTitle(QString::fromStdString(ConverterFormatNames()) + QStringLiteral("設定"));
  QWidget* paper = MakePaperColumn();
  QWidget* scale = MakeScaleColumn();
  auto* own = new QVBoxLayout;
  QStringList formats;
  // The buttons follow the order of kConverterFormats, so a button's index is also the format's
  // index in that table. SaveRequest depends on this when it looks up the extension.
  for (const TConverterFormat& f : kConverterFormats) formats << f.item;
  RadioGroupOutFormat = new TRadioGroup("Output file format", formats, this);
  RadioGroupOutFormat->setObjectName("RadioGroupOutFormat");
  RadioGroupColorOparator =
      new TRadioGroup("Color operator", {"RGB（Overwrite)", "CMYK(enable Merge)"}, this);
  RadioGroupColorOparator->setObjectName("RadioGroupColorOparator");
  connect(RadioGroupOutFormat, &TRadioGroup::Clicked, this,
          [this](int i) { Handle([this, i] { logic_.RadioGroupOutFormatClick(i); }); });
  connect(RadioGroupColorOparator, &TRadioGroup::Clicked, this,
          [this](int i) { Handle([this, i] { logic_.ColorOperatorItem = i; }); });
  own->addWidget(RadioGroupOutFormat);
  own->addWidget(RadioGroupColorOparator);
  own->addWidget(MakePageGroup("Printing page range"));
  own->addWidget(MakeFolderGroup("Output Folder"));
  own->addStretch();
  LayOut(this, paper, scale, own, MakeFileRow("Output File Name:"), MakeButtons());
}

// The clamp keeps the table lookup in range: an item of -1, for instance, gives format 0. The + 1
// skips the first character of the stored extension, as in RasterSaveRequest.
TSaveDialogRequest TSetSVG_etcForm::SaveRequest() const {
  // The chosen format's extension is the default.
  const int format = std::clamp(logic_.OutFormatItem, 0, kConverterFormatCount - 1);
  return {QString::fromStdString(ConverterFormatNames() + " File Name"),
          {},
          QString::fromStdString(ConverterDialogFilter()),
          QString(ConverterFormatExtension(uint8_t(format)) + 1),
          1};
}

void TSetSVG_etcForm::LogicOKExec() { logic_.OKExec(); }

// Runs after each handled change, so a format click also brings the paper, scale and file name
// controls up to date with the logic.
void TSetSVG_etcForm::ShowValues() {
  TPaperExportDialog::ShowValues();
  showing_ = true;
  RadioGroupOutFormat->SetItemIndex(logic_.OutFormatItem);
  RadioGroupColorOparator->SetItemIndex(logic_.ColorOperatorItem);
  showing_ = false;
}

// ---- raster formats ------------------------------------------------------------------------------

TRasterExportDialog::TRasterExportDialog(TRasterDialogKind kind, TProgramContext& program,
                                         TExportSession& session, QWidget* parent)
    : TPaperExportDialog(logic_,
                         kind == rdTiff   ? 563
                         : kind == rdJpeg ? 565
                                          : 566,
                         parent),
      kind_(kind),
      logic_(kind, program, session) {
  setObjectName(kind == rdTiff ? "TSetTiffForm" : kind == rdJpeg ? "TSetJPGForm" : "TSetBMPForm");
  setWindowTitle(kind == rdTiff   ? "Set TIFF image"
                 : kind == rdJpeg ? "Set JPEG"
                                  : "Set Bitmap,GIF,PNG,PCX,FP");
  QWidget* paper = MakePaperColumn();
  QWidget* scale = MakeScaleColumn();
  auto* own = new QVBoxLayout;
  auto* image = new QGroupBox(this);
  auto* g = new QGridLayout(image);
  ComboBoxResolution = new QComboBox(this);
  ComboBoxResolution->setObjectName("ComboBoxResolution");
  // The logic receives the position in the list, not the number shown: 0 stands for the entry
  // "100" and 4 for "User Setting". Inserting a resolution here needs the matching change in the
  // logic. The colour list below works the same way.
  ComboBoxResolution->addItems({"100", "200", "400", "1000", "User Setting"});
  SpinEditResolution = new QSpinBox(this);
  SpinEditResolution->setObjectName("SpinEditResolution");
  SpinEditResolution->setRange(20, 2000);
  SpinEditResolution->setSingleStep(10);
  ComboColorN = new QComboBox(this);
  ComboColorN->setObjectName("ComboColorN");
  ComboColorN->addItems({"Black and white", "16 colors", "256 colors", "16 million colors"});
  g->addWidget(new QLabel("Resolution:", this), 0, 0);
  g->addWidget(ComboBoxResolution, 0, 1);
  g->addWidget(new QLabel("DPI", this), 0, 2);
  g->addWidget(new QLabel("User Setting:", this), 1, 0);
  g->addWidget(SpinEditResolution, 1, 1);
  g->addWidget(new QLabel("DPI", this), 1, 2);
  g->addWidget(new QLabel("Color:", this), 2, 0);
  g->addWidget(ComboColorN, 2, 1, 1, 2);
  // TIFF and bitmap forms get a file type list, the JPEG form a quality box instead. The pointer
  // of the control that is not built has to be null, because ShowValues tests both pointers to see
  // which one exists.
  if (kind != rdJpeg) {
    ComboBoxFileType = new QComboBox(this);
    ComboBoxFileType->setObjectName("ComboBoxFileType");
    if (kind == rdTiff)
      ComboBoxFileType->addItems(
          {"Un-compressing", "CCITT RLE", "GROUP3 1D", "GROUP3 2D", "GROUP4", "PACKBITS", "LZW"});
    else
      for (const TRasterFormat& f : RasterFormatsOf(rdBitmap)) ComboBoxFileType->addItem(f.fileTypeItem);
    g->addWidget(new QLabel("File type:", this), 3, 0);
    g->addWidget(ComboBoxFileType, 3, 1, 1, 2);
    connect(ComboBoxFileType, &QComboBox::currentIndexChanged, this,
            [this](int i) { Handle([this, i] { logic_.ComboBoxFileTypeChange(i); }); });
  } else {
    SpinEdit1 = new QSpinBox(this);
    SpinEdit1->setObjectName("SpinEdit1");
    // Set before the connection further down, because raising the lower limit to 1 changes the
    // box's initial 0 and would otherwise call the handler.
    SpinEdit1->setRange(1, 100);
    auto* quality =
        new QLabel("The ratio of trade off between the picture quality and file size(1..100):", this);
    quality->setWordWrap(true);
    auto* note = new QLabel(
        "Attention: The picture quality is victims, although the file size becomes small if this value is "
        "small.",
        this);
    note->setWordWrap(true);
    g->addWidget(quality, 3, 0, 1, 3);
    g->addWidget(SpinEdit1, 4, 0);
    g->addWidget(note, 5, 0, 1, 3);
    connect(SpinEdit1, &QSpinBox::valueChanged, this,
            [this](int q) { Handle([this, q] { logic_.QualitySpin = q; }); });
  }
  image->setMaximumWidth(330);
  own->addWidget(image);
  own->addWidget(MakePageGroup(kind == rdBitmap ? "Output page range" : "Printing page range"));
  own->addWidget(MakeFolderGroup(kind == rdTiff   ? "TIFF output Folder"
                                 : kind == rdJpeg ? "JPEG output Folder"
                                                  : "Bitmap output Folder"));
  own->addStretch();
  // Connected only now, after the lists and the range are filled, because filling them emits
  // change signals. A handler called that early would refresh the form before its file row exists.
  connect(ComboBoxResolution, &QComboBox::currentIndexChanged, this,
          [this](int i) { Handle([this, i] { logic_.ComboBoxResolutionChange(i); }); });
  connect(SpinEditResolution, &QSpinBox::valueChanged, this,
          [this](int d) { Handle([this, d] { logic_.SpinEditResolutionChange(d); }); });
  connect(ComboColorN, &QComboBox::currentIndexChanged, this,
          [this](int i) { Handle([this, i] { logic_.ComboColorNChange(i); }); });
  auto* attention = new QLabel(QString("Attention:\n") + kAttention, this);
  attention->setWordWrap(true);
  LayOut(this, paper, scale, own,
         MakeFileRow(kind == rdTiff   ? "TIFF Image Output File Name:"
                     : kind == rdJpeg ? "JPEG Output File Name:"
                                      : "Bitmap Output File Name:"),
         MakeButtons(), attention);
}

// Only the title differs between the kinds; filters and default extension follow from kind_ in
// RasterSaveRequest. The filter index is left to that function's default.
TSaveDialogRequest TRasterExportDialog::SaveRequest() const {
  switch (kind_) {
    case rdTiff: return RasterSaveRequest("TIFF Imge Output File Name", kind_);
    case rdJpeg: return RasterSaveRequest("JPEG File Name", kind_);
    default: return RasterSaveRequest("Bitmap File Name", kind_);
  }
}

void TRasterExportDialog::LogicOKExec() { logic_.OKExec(); }

// The null tests separate the JPEG form, which has a quality box, from the other two, which have a
// file type list. The resolution box is enabled or disabled by the logic, not by looking at the
// list here.
void TRasterExportDialog::ShowValues() {
  TPaperExportDialog::ShowValues();
  showing_ = true;
  ComboBoxResolution->setCurrentIndex(logic_.ResolutionItem);
  SpinEditResolution->setValue(logic_.ResolutionSpin);
  SpinEditResolution->setEnabled(logic_.ResolutionSpinEnabled);
  ComboColorN->setCurrentIndex(logic_.ColorItem);
  if (ComboBoxFileType) ComboBoxFileType->setCurrentIndex(logic_.FileTypeItem);
  if (SpinEdit1) SpinEdit1->setValue(logic_.QualitySpin);
  showing_ = false;
}

// The TIFF names are second pointers to the row already built by the base constructor, not new
// widgets. The object names are changed too, so a search for "EditFileName" in this form finds
// nothing, while the shared code goes on using the EditFileName pointer.
TSetTiffForm::TSetTiffForm(TProgramContext& program, TExportSession& session, QWidget* parent)
    : TRasterExportDialog(rdTiff, program, session, parent) {
  EditTiffFileName = EditFileName;
  ButtonTiffFileName = ButtonFileName;
  EditTiffFileName->setObjectName("EditTiffFileName");
  ButtonTiffFileName->setObjectName("ButtonTiffFileName");
}

// ---- DXF, DWG --------------------------------------------------------------------------------------

TSetDXFForm::TSetDXFForm(TSettings& settings, TExportSession& session, QWidget* parent)
    : TExportDialog(logic_, 564, parent), logic_(settings, session) {
  setObjectName("TSetDXFForm");
  setWindowTitle("Set DXF,DWG");
  RadioGroupFileType = new TRadioGroup("File Type", {"DXF", "DWG"}, this);
  RadioGroupACadVer = new TRadioGroup("AutoCAD version", {"GX-5", "2002"}, this);
  RadioGroupFileType->setObjectName("RadioGroupFileType");
  RadioGroupACadVer->setObjectName("RadioGroupACadVer");
  ComboBoxCharSet = new QComboBox(this);
  ComboBoxCharSet->setObjectName("ComboBoxCharSet");
  // The index is stored directly as CharSetItem, so the order of the languages must stay in step
  // with the logic. The items are added before the connection because the first one already emits
  // an index change.
  ComboBoxCharSet->addItems(
      {"Japanese", "English", "Hangul", "Simplified Chinese character", "Traditional Chinese character"});
  connect(RadioGroupFileType, &TRadioGroup::Clicked, this,
          [this](int i) { Handle([this, i] { logic_.RadioGroupFileTypeClick(i); }); });
  connect(RadioGroupACadVer, &TRadioGroup::Clicked, this,
          [this](int i) { Handle([this, i] { logic_.AcadVersionItem = i; }); });
  connect(ComboBoxCharSet, &QComboBox::currentIndexChanged, this,
          [this](int i) { Handle([this, i] { logic_.CharSetItem = i; }); });

  auto* root = new QVBoxLayout(this);
  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(RadioGroupFileType);
  left->addWidget(RadioGroupACadVer);
  left->addWidget(new QLabel("Character language:", this));
  left->addWidget(ComboBoxCharSet);
  // ScaleTxt and ScaleUpDown are this form's own members, filled in by MakeScaleRow through its
  // reference parameters. The callbacks pass the changes to this form's logic, since the base
  // class knows of no scale.
  left->addLayout(MakeScaleRow(
      ScaleTxt, ScaleUpDown, [this](const std::string& t) { logic_.ScaleTxtChange(t); },
      [this](int p) { logic_.ScaleUpDownClick(p); }));
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(MakeAreaGroup(false));
  right->addWidget(MakePageGroup("Output page range"));
  right->addWidget(MakeFolderGroup("Output Folder"));
  columns->addLayout(left);
  columns->addLayout(right);
  root->addLayout(columns);
  root->addLayout(MakeFileRow("Output File Name:"));
  root->addLayout(MakeButtons());
  root->setSizeConstraint(QLayout::SetFixedSize);
}

// Extension and filter index both come from the logic, so the save dialog can open on the current
// file type. Filter 1 is DXF and filter 2 is DWG, and SaveFilterIndex must keep to that order.
TSaveDialogRequest TSetDXFForm::SaveRequest() const {
  return {"DXF,DWG File Name",
          {},
          "DXF File|*.dxf|DWG File|*.dwg",
          logic_.SaveDefaultExtension(),
          logic_.SaveFilterIndex()};
}

// Hands the path to the logic rather than only storing it, then refreshes the whole form, so a
// file type or name changed by the logic appears at once.
void TSetDXFForm::FileNameChosen(const QString& path) {
  logic_.FileNameChosen(S(path));
  ShowValues();
}

void TSetDXFForm::LogicOKExec() { logic_.OKExec(); }

// Besides the choice itself, the logic decides whether the file type can be changed at all.
// ScaleTxt goes through SetText to keep the cursor in place while a scale is being typed.
void TSetDXFForm::ShowValues() {
  TExportDialog::ShowValues();
  showing_ = true;
  RadioGroupFileType->SetItemIndex(logic_.FileTypeItem);
  RadioGroupFileType->setEnabled(logic_.FileTypeEnabled);
  RadioGroupACadVer->SetItemIndex(logic_.AcadVersionItem);
  ComboBoxCharSet->setCurrentIndex(logic_.CharSetItem);
  SetText(ScaleTxt, logic_.ScaleText);
  ScaleUpDown->setValue(logic_.ScaleUpDown);
  showing_ = false;
}

// ---- EMF ---------------------------------------------------------------------------------------------

TSetEMFForm::TSetEMFForm(TSettings& settings, TExportSession& session, QWidget* parent)
    : TExportDialog(logic_, 568, parent), logic_(settings, session) {
  setObjectName("TSetEMFForm");
  setWindowTitle("Set EMF");
  auto* root = new QVBoxLayout(this);
  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  // With false the area choice is stored directly in the logic; there is no scale or paper size
  // here that would have to follow it.
  left->addWidget(MakeAreaGroup(false));
  left->addWidget(MakeFolderGroup("EMF output Folder"));
  columns->addLayout(left);
  columns->addWidget(MakePageGroup("Output page range"));
  root->addLayout(columns);
  root->addLayout(MakeFileRow("EMF Output File Name:"));
  root->addLayout(MakeButtons());
  root->setSizeConstraint(QLayout::SetFixedSize);
}

TSaveDialogRequest TSetEMFForm::SaveRequest() const {
  return {"Output EMF file name", {}, "EMF file|*.emf", "emf", 1};
}

void TSetEMFForm::LogicOKExec() { logic_.OKExec(); }

}  // namespace kv
