/*
 * Builds and runs the comment property dialog, which has two uses chosen by ComPropertyMode: zero
 * edits the input defaults in the settings, nonzero edits the properties of selected comments. The
 * constructor builds the groups, wires the handlers and installs the picker hooks; showing the
 * dialog then runs FormShow, which fills the fields through Load. While loading_ is set no edit is
 * recorded; afterwards, in change mode, handlers raise flags in ComChangedFlags. OK gathers the
 * fields with Store, then writes back the defaults or, through TakeChanged, the flagged
 * properties. The mode and ComChangeValues must therefore be set before the dialog is shown.
 */
#include "ui/comments/comment_property_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "comments/comment_file.h"
#include "comments/comment_info_text.h"
#include "comments/comment_layer.h"
#include "comments/comment_macros.h"
#include "comments/comment_objects.h"
#include "comments/comment_property_values.h"
#include "comments/comment_store.h"
#include "program/color_index.h"
#include "program/error_report.h"
#include "program/open_dispatcher.h"
#include "ui/comments/comment_input_dialogs.h"
#include "ui/comments/comment_pickers.h"
#include "ui/dialogs/file_open_dialog.h"
#include "ui/dialogs/font_charset_combo_box.h"
#include "ui/dialogs/radio_group.h"
#include "ui/dialogs/window_settings_dialogs.h"
#include "ui/help_routing.h"
#include "ui/program_state.h"
#include "ui/windows/screen_fit.h"

namespace kv {

namespace {

constexpr int kHelpComProperty = 5704;
// The Windows charset number for Shift JIS, which cmbFontNameClick prefers when a font offers it.
constexpr uint8_t kShiftJis = 128;

// The range also guards loading: QSpinBox::setValue clamps, so a layer of 0 loaded into a 1 to 20
// box shows as 1. In change mode such a clamped display does no harm, because an unedited field is
// not written back.
QSpinBox* IntSpin(QWidget* parent, int lo, int hi) {
  auto* s = new QSpinBox(parent);
  s->setRange(lo, hi);
  return s;
}

// Narrows a spin box value to the byte the property structures hold. The clamp keeps a value
// outside 0 to 255 from wrapping round in the cast.
uint8_t Byte(const QSpinBox* s) { return uint8_t(std::clamp(s->value(), 0, 255)); }

// Takes over from the shown values the properties whose flag is set; the
// others keep the values of the selected comments exactly (a shown value is
// rounded to the field's decimals).
void TakeChanged(const TComPropertyValues& shown, const std::array<uint8_t, kComChangedFlagCount>& flags,
                 TComPropertyValues& v) {
  // Example: a macro scale of 1.23456 is shown as 1.235. If the user leaves it alone, its flag is
  // 0 and v keeps 1.23456; once the text is edited, the number parsed from the field replaces it.
  for (int flag = 0; flag < kComChangedFlagCount; ++flag) {
    if (!flags[std::size_t(flag)]) continue;
    switch (TComChangedFlag(flag)) {
      case cfLineLayer: v.lineLayer = shown.lineLayer; break;
      case cfLineWidth: v.lineWidth = shown.lineWidth; break;
      case cfLineColor: v.lineColor = shown.lineColor; break;
      case cfLineShape: v.lineShape = shown.lineShape; break;
      case cfPitch: v.pitch = shown.pitch; break;
      case cfRectLayer: v.rectLayer = shown.rectLayer; break;
      case cfRectWidth: v.rectWidth = shown.rectWidth; break;
      case cfRectColor: v.rectColor = shown.rectColor; break;
      case cfPaintOn: v.paintOn = shown.paintOn; break;
      case cfPaintColor: v.paintColor = shown.paintColor; break;
      case cfTextLayer: v.textLayer = shown.textLayer; break;
      case cfTextWidth: v.textWidth = shown.textWidth; break;
      case cfTextHeight: v.textHeight = shown.textHeight; break;
      case cfTextSpace: v.textSpace = shown.textSpace; break;
      case cfTextColor: v.textColor = shown.textColor; break;
      case cfTextAngle: v.textAngle = shown.textAngle; break;
      case cfTextLineWidth: v.textLineWidth = shown.textLineWidth; break;
      // Both font flags take the name together with the charset, since choosing a font refills the
      // charset list and may move its selection. Copying the name alone could leave a charset that
      // belonged to the previous font.
      case cfFontChosen:  // the charset list follows the font
      case cfFontEdited:
        v.fontName = shown.fontName;
        v.charset = shown.charset;
        break;
      case cfSurfaceColor: v.surfaceColor = shown.surfaceColor; break;
      case cfSurface: v.surface = shown.surface; break;
      case cfBitmapLayer: v.bitmapLayer = shown.bitmapLayer; break;
      case cfBitmapRotation: v.bitmapRotation = shown.bitmapRotation; break;
      case cfBitmapFileName: v.bitmapFileName = shown.bitmapFileName; break;
      case cfMacroAngle: v.macroAngle = shown.macroAngle; break;
      case cfMacroScale: v.macroScale = shown.macroScale; break;
      case cfMacroFileName: v.macroFileName = shown.macroFileName; break;
      case cfUnused27: break;
      case cfLineSpacingRate: v.lineSpacingRate = shown.lineSpacingRate; break;
      case cfDirection: v.direction = shown.direction; break;
      case cfSlant: v.slant = shown.slant; break;
      case cfControlPoint: v.controlPoint = shown.controlPoint; break;
      case cfGapTable: v.gaps = shown.gaps; break;
      case cfHatchPitch: v.hatchPitch = shown.hatchPitch; break;
    }
  }
  // No flag of their own: tool settings while the rectangle tool is active.
  v.convertToLine = shown.convertToLine;
  v.clickInputMode = shown.clickInputMode;
}

}  // namespace

// The order of the steps matters. ConnectHandlers dereferences the widgets the Build methods
// create, and the shared picker and swatch code relies on the arrays they fill. No property values
// are loaded here; that waits for FormShow, so one dialog object can be shown again with another
// mode.
TSetComPrpForm::TSetComPrpForm(TProgramState& program, QWidget* parent) : QDialog(parent), program_(program) {
  setWindowTitle(QStringLiteral("Set comment property"));
  auto* top = new QVBoxLayout(this);
  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  columns->addLayout(left);
  columns->addLayout(right);
  top->addLayout(columns);
  // The groups in the order of the tab key.
  BuildLineGroup(left);
  BuildRectGroup(left);
  BuildTextGroup(right);
  BuildBitmapGroup(right);
  BuildMacroGroup(right);
  BuildSelectGroup(left);
  BuildLayerGroup(right);
  BuildSwitchesAndButtons(top);
  ConnectHandlers();
  InstallPickers();
  FormCreate();
}

// Puts a label, a field and an optional third widget into one grid row. The widgets are created
// with the dialog as parent, but adding them to the layout reparents them to the group box that
// owns it, so hiding a group hides its fields too.
void TSetComPrpForm::AddRow(QGridLayout* g, int row, QWidget* a, QWidget* b, QWidget* c) {
  g->addWidget(a, row, 0);
  g->addWidget(b, row, 1);
  if (c) g->addWidget(c, row, 2);
}

// The colour swatch beside colour index i's spin box; a click picks the
// colour.
QPushButton* TSetComPrpForm::MakeSwatch(int i) {
  Swatch[std::size_t(i)] = new QPushButton(this);
  Swatch[std::size_t(i)]->setFixedSize(24, 20);
  Swatch[std::size_t(i)]->setFlat(true);
  Swatch[std::size_t(i)]->setAutoFillBackground(true);
  connect(Swatch[std::size_t(i)], &QPushButton::clicked, this, [this, i] { ShapeColorMouseDown(i); });
  return Swatch[std::size_t(i)];
}

QLabel* TSetComPrpForm::MakeLabel(const char* text) { return new QLabel(QString::fromUtf8(text), this); }

// Line: layer, width, colour, kind, pitch, the dash table and the surface.
void TSetComPrpForm::BuildLineGroup(QVBoxLayout* left) {
  GroupLine = new QGroupBox(QStringLiteral("Line"), this);
  auto* gl = new QGridLayout(GroupLine);
  SpinLinLay = IntSpin(this, 1, 20);
  FSpinEditLinWidth = new TLengthField(QStringLiteral("Line Width(mm)"), 0, 100, 0.1, 0.3, 2, this);
  SpinColorLin = IntSpin(this, 0, 255);
  ComboBoxLineShape = new QComboBox(this);
  // The position of an entry matters, not just its text: LineShapeEntryOf and LineShapeFlagsOf
  // translate between positions and the stored line shape, and the dash handling tests for
  // positions 6 to 13.
  for (const char* s : kComLineKindItems) ComboBoxLineShape->addItem(QString::fromLatin1(s));
  FSpinEditPitch = new TLengthField(QStringLiteral("Arrow length,Dashed/Curve/Cloud line pitch (mm)"), 0.1,
                                    100, 0.2, 4, 2, this);
  AddRow(gl, 0, MakeLabel("Layer"), SpinLinLay);
  AddRow(gl, 1, FSpinEditLinWidth->Caption, FSpinEditLinWidth);
  AddRow(gl, 2, MakeLabel("Line Color"), SpinColorLin, MakeSwatch(0));
  AddRow(gl, 3, MakeLabel("Line Kind"), ComboBoxLineShape);
  AddRow(gl, 4, FSpinEditPitch->Caption, FSpinEditPitch);
  // The dash percentages and the table button sit in a panel of their own, so LineGapVisible can
  // hide the lot with one call when the line kind has no dashes.
  PanelGap = new QWidget(this);
  auto* gp = new QGridLayout(PanelGap);
  gp->setContentsMargins(0, 0, 0, 0);
  LabelLongDown = MakeLabel("Long Down Length(%)");
  LabelShortDown = MakeLabel("Short Down Length(%)");
  SpinLongDown = IntSpin(this, 1, 100);
  SpinShortDown = IntSpin(this, 1, 100);
  SpinUp = IntSpin(this, 1, 100);
  ButtonGapTableSet = new QPushButton(QStringLiteral("Set Dashed line table"), this);
  AddRow(gp, 0, LabelLongDown, SpinLongDown);
  AddRow(gp, 1, LabelShortDown, SpinShortDown);
  AddRow(gp, 2, MakeLabel("Up Length(%)"), SpinUp);
  gp->addWidget(ButtonGapTableSet, 3, 0, 1, 2);
  gl->addWidget(PanelGap, 5, 0, 1, 3);
  LabelLineSrf = MakeLabel("Surface");
  ComboBoxLineSrf = new QComboBox(this);
  // Here the position itself is the stored surface value, written by Store without translation, so
  // reordering the items would change the meaning of saved values.
  for (const char* s : kComSurfaceItems) ComboBoxLineSrf->addItem(QString::fromLatin1(s));
  LabelColorSrf = MakeLabel("Surface Color");
  SpinColorSrf = IntSpin(this, 0, 255);
  FSpinEditHatchPitch =
      new TLengthField(QStringLiteral("Surface Hatching Pitch(mm)"), 0.1, 100, 0.2, 1, 2, this);
  AddRow(gl, 6, LabelLineSrf, ComboBoxLineSrf);
  AddRow(gl, 7, LabelColorSrf, SpinColorSrf, MakeSwatch(1));
  AddRow(gl, 8, FSpinEditHatchPitch->Caption, FSpinEditHatchPitch);
  left->addWidget(GroupLine);
}

// Rectangle and long circle.
void TSetComPrpForm::BuildRectGroup(QVBoxLayout* left) {
  GroupRect = new QGroupBox(QStringLiteral("Rectangle,LongCircle"), this);
  auto* gr = new QGridLayout(GroupRect);
  SpinRecLay = IntSpin(this, 1, 20);
  FSpinEditRecWidth = new TLengthField(QStringLiteral("Line Width(mm)"), 0, 10, 0.1, 0.3, 2, this);
  SpinColorRec = IntSpin(this, 0, 255);
  CheckBoxPaint = new QCheckBox(QStringLiteral("Paint"), this);
  SpinColorPaint = IntSpin(this, 0, 255);
  // These two switches have no handler in ConnectHandlers and raise no changed flag. Store reads
  // them directly, in change mode only while RectToolActive is set.
  CheckBoxToLine = new QCheckBox(QStringLiteral("Convert to line"), this);
  CheckBoxClickMode = new QCheckBox(QStringLiteral("Click input mode"), this);
  AddRow(gr, 0, MakeLabel("Layer"), SpinRecLay);
  AddRow(gr, 1, FSpinEditRecWidth->Caption, FSpinEditRecWidth);
  AddRow(gr, 2, MakeLabel("Line Color"), SpinColorRec, MakeSwatch(2));
  AddRow(gr, 3, CheckBoxPaint, SpinColorPaint, MakeSwatch(3));
  AddRow(gr, 4, CheckBoxToLine, CheckBoxClickMode);
  left->addWidget(GroupRect);
}

// Text.
void TSetComPrpForm::BuildTextGroup(QVBoxLayout* right) {
  GroupText = new QGroupBox(QStringLiteral("Text"), this);
  auto* gt = new QGridLayout(GroupText);
  SpinTxtLay = IntSpin(this, 1, 20);
  // Width, height and spacing accept negative values. Zero is in the range too, but the handlers
  // for width and height replace it at once when the user reaches it.
  FSpinEditTextWidth = new TLengthField(QStringLiteral("Width(mm)"), -100, 100, 0.1, 1, 2, this);
  FSpinEditTextHeight = new TLengthField(QStringLiteral("Hight(mm)"), -100, 100, 0.1, 1.5, 2, this);
  FSpinEditTextSpace = new TLengthField(QStringLiteral("Space(mm)"), -100, 100, 0.1, 0.2, 2, this);
  SpinColorTxt = IntSpin(this, 0, 255);
  SpinTxtAngle = IntSpin(this, -360, 360);
  FSpinEditTxtLineWidth = new TLengthField(QStringLiteral("Text Line Width(mm)"), 0, 100, 0.1, 0, 2, this);
  SpinLineSpacing = IntSpin(this, 0, 1000);
  ComboBoxDirection = new QComboBox(this);
  // As with the surface list, the position of the chosen entry is stored directly as the
  // direction. The control point list below differs: its positions go through ControlPointOfEntry
  // and EntryOfControlPoint.
  for (const char* s : kComDirectionItems) ComboBoxDirection->addItem(QString::fromLatin1(s));
  SpinSlant = IntSpin(this, -89, 89);
  ComboBoxControlPoint = new QComboBox(this);
  for (const char* s : kComControlPointItems) ComboBoxControlPoint->addItem(QString::fromLatin1(s));
  cmbFontName = new QComboBox(this);
  // Being editable lets a name that is not in the installed list be shown and kept. cmbChange
  // deals with text typed here or in the charset box.
  cmbFontName->setEditable(true);
  cmbCharset = new TFontCharsetComboBox(this);
  cmbCharset->setEditable(true);
  ButtonTxtSizTable = new QPushButton(QStringLiteral("Text size table"), this);
  AddRow(gt, 0, MakeLabel("Layer"), SpinTxtLay);
  AddRow(gt, 1, FSpinEditTextWidth->Caption, FSpinEditTextWidth);
  AddRow(gt, 2, FSpinEditTextHeight->Caption, FSpinEditTextHeight, ButtonTxtSizTable);
  AddRow(gt, 3, FSpinEditTextSpace->Caption, FSpinEditTextSpace);
  AddRow(gt, 4, MakeLabel("Text Color"), SpinColorTxt, MakeSwatch(4));
  AddRow(gt, 5, MakeLabel("Text Angle"), SpinTxtAngle);
  AddRow(gt, 6, FSpinEditTxtLineWidth->Caption, FSpinEditTxtLineWidth);
  AddRow(gt, 7, MakeLabel("Line Spacing Rate(%)"), SpinLineSpacing);
  AddRow(gt, 8, MakeLabel("Horizontal or vertical writing"), ComboBoxDirection);
  AddRow(gt, 9, MakeLabel("Text Slant Angle"), SpinSlant);
  AddRow(gt, 10, MakeLabel("TextControlPoint"), ComboBoxControlPoint);
  AddRow(gt, 11, MakeLabel("Font"), cmbFontName);
  AddRow(gt, 12, MakeLabel("Charset"), cmbCharset);
  right->addWidget(GroupText);
}

// Bitmap.
void TSetComPrpForm::BuildBitmapGroup(QVBoxLayout* right) {
  GroupBmp = new QGroupBox(QStringLiteral("Bitmap"), this);
  auto* gb = new QGridLayout(GroupBmp);
  SpinBmpLay = IntSpin(this, 1, 20);
  ComboBoxBmpRotation = new QComboBox(this);
  // Positions count from 0 while the stored rotation runs from 1 to 4, so Load subtracts one and
  // Store adds it again. A rotation of 3 selects position 2 and is stored as 3.
  for (const char* s : kComRotationItems) ComboBoxBmpRotation->addItem(QString::fromLatin1(s));
  EditBmpFileName = new QLineEdit(this);
  ButtonBmpRef = new QPushButton(QStringLiteral("Reference"), this);
  ButtonBmpThumb = new QPushButton(QStringLiteral("Thumbnail"), this);
  ButtonBmpReLoad = new QPushButton(QStringLiteral("Re-read"), this);
  AddRow(gb, 0, MakeLabel("Layer"), SpinBmpLay);
  AddRow(gb, 1, MakeLabel("Rotation"), ComboBoxBmpRotation);
  AddRow(gb, 2, MakeLabel("File Name"), EditBmpFileName);
  AddRow(gb, 3, ButtonBmpRef, ButtonBmpThumb, ButtonBmpReLoad);
  right->addWidget(GroupBmp);
}

// Macro.
void TSetComPrpForm::BuildMacroGroup(QVBoxLayout* right) {
  GroupMac = new QGroupBox(QStringLiteral("Macro"), this);
  auto* gm = new QGridLayout(GroupMac);
  SpinMacAngle = IntSpin(this, -360, 360);
  // The scale is a plain text field, so it can hold something that is not a number; Store then
  // keeps the scale it was given.
  FSpinEditMacScale = new QLineEdit(this);
  EditMacFileName = new QLineEdit(this);
  ButtonMacRef = new QPushButton(QStringLiteral("Reference"), this);
  ButtonMacThumb = new QPushButton(QStringLiteral("Thumbnail"), this);
  ButtonMacReLoad = new QPushButton(QStringLiteral("Re-read"), this);
  AddRow(gm, 0, MakeLabel("Angle"), SpinMacAngle);
  AddRow(gm, 1, MakeLabel("Scale"), FSpinEditMacScale);
  AddRow(gm, 2, MakeLabel("File Name"), EditMacFileName);
  AddRow(gm, 3, ButtonMacRef, ButtonMacThumb, ButtonMacReLoad);
  right->addWidget(GroupMac);
}

// Selection switches.
void TSetComPrpForm::BuildSelectGroup(QVBoxLayout* left) {
  GroupSelect = new QGroupBox(QStringLiteral("Select"), this);
  auto* gs = new QGridLayout(GroupSelect);
  // The order must match the kinds array of the selection filter, because FormShow and
  // ButtonOKClick copy switch i to and from kinds[i]. The grid places them two to a row: switch 3,
  // for example, goes to row 1, column 1.
  const char* const kSwitches[6] = {"Line", "Surface", "Rectangle/LongCircle", "Text", "Bitmap", "Macro"};
  for (int i = 0; i < 6; ++i) {
    CheckSelect[std::size_t(i)] = new QCheckBox(QString::fromLatin1(kSwitches[i]), this);
    gs->addWidget(CheckSelect[std::size_t(i)], i / 2, i % 2);
  }
  ButtonAllSelOnOff = new QPushButton(QStringLiteral("All ON/OFF"), this);
  gs->addWidget(ButtonAllSelOnOff, 3, 0);
  // The item positions are stored as they are: 0 selects inside the area and 1 outside. Likewise 1
  // in the line selection group means control points, which SelectModeLinClick tests for.
  SelectArea = new TRadioGroup(QStringLiteral("Select Area"),
                               {QStringLiteral("Inside of Area"), QStringLiteral("Outside of Area")}, this);
  SelectModeLin =
      new TRadioGroup(QStringLiteral("Line selection method"),
                      {QStringLiteral("Start to End Point"), QStringLiteral("ControlPoint")}, this);
  gs->addWidget(SelectArea, 4, 0);
  gs->addWidget(SelectModeLin, 4, 1);
  left->addWidget(GroupSelect);
}

// Display layers.
void TSetComPrpForm::BuildLayerGroup(QVBoxLayout* right) {
  GroupDisLay = new QGroupBox(QStringLiteral("Diplay Layer"), this);
  auto* gd = new QGridLayout(GroupDisLay);
  LabelDisLay = new QLabel(this);
  LabelExistLay = new QLabel(this);
  // A fixed-pitch font keeps the characters of the shown and existing layer lines aligned under
  // each other.
  const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  LabelDisLay->setFont(mono);
  LabelExistLay->setFont(mono);
  ButtonSetLay = new QPushButton(QStringLiteral("Setup"), this);
  gd->addWidget(LabelDisLay, 0, 0);
  gd->addWidget(LabelExistLay, 1, 0);
  gd->addWidget(ButtonSetLay, 0, 1, 2, 1);
  right->addWidget(GroupDisLay);
}

// The switches under the columns and the buttons.
void TSetComPrpForm::BuildSwitchesAndButtons(QVBoxLayout* top) {
  CheckBoxAllLayToLine = new QCheckBox(QStringLiteral("All layer is set to line"), this);
  CheckBoxDispDialog = new QCheckBox(QStringLiteral("Display this Dialog at the time of input"), this);
  top->addWidget(CheckBoxAllLayToLine);
  top->addWidget(CheckBoxDispDialog);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  auto* help = new QPushButton(QStringLiteral("Help"), this);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  top->addLayout(buttons);
  // The two columns are taller than a laptop's screen: they scroll above
  // the buttons.
  FitDialogToScreen(*this);
  connect(ok, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
  connect(help, &QPushButton::clicked, this, [this] { ButtonHelpClick(); });
}

// The handlers. In change mode every edit marks its property changed.
void TSetComPrpForm::ConnectHandlers() {
  // The order repeats the swatch numbers given to MakeSwatch. Recolor and ShapeColorMouseDown use
  // this array to get from a swatch to its spin box, so it has to be filled before either can run.
  swatchSpin_ = {SpinColorLin, SpinColorSrf, SpinColorRec, SpinColorPaint, SpinColorTxt};

  // The three helpers attach a field whose edit needs no more than its flag. Fields with side
  // effects, such as the line kind or the text size, get their own connection below. These signals
  // also fire when code sets a value, which is why Changed tests loading_.
  auto onSpin = [this](QSpinBox* s, TComChangedFlag f) {
    connect(s, &QSpinBox::valueChanged, this, [this, f] { Changed(f); });
  };
  auto onField = [this](TLengthField* s, TComChangedFlag f) {
    connect(s, &QDoubleSpinBox::valueChanged, this, [this, f] { Changed(f); });
  };
  auto onCombo = [this](QComboBox* c, TComChangedFlag f) {
    connect(c, &QComboBox::currentIndexChanged, this, [this, f] { Changed(f); });
  };
  // SpinLinLayChange raises cfLineLayer itself, so this field does not go through onSpin. The
  // check box below uses clicked rather than toggled, so setting it from FormShow does not run the
  // handler; FormShow calls it explicitly once loading is over.
  connect(SpinLinLay, &QSpinBox::valueChanged, this, [this] { SpinLinLayChange(); });
  connect(CheckBoxAllLayToLine, &QCheckBox::clicked, this, [this] { SpinLinLayChange(); });
  onField(FSpinEditLinWidth, cfLineWidth);
  onSpin(SpinColorLin, cfLineColor);
  // Loading selects an entry without applying that kind's preset pitch and dashes, since the
  // loaded values have their own. After a user's choice the presets are filled in, and a pitch or
  // dash field that changes through this raises its own flag as well.
  connect(ComboBoxLineShape, &QComboBox::currentIndexChanged, this, [this] {
    if (loading_) return;
    ComboBoxLineShapeChange();
    Changed(cfLineShape);
  });
  onField(FSpinEditPitch, cfPitch);
  for (QSpinBox* s : {SpinLongDown, SpinShortDown, SpinUp}) onSpin(s, cfGapTable);
  connect(ComboBoxLineSrf, &QComboBox::currentIndexChanged, this, [this] {
    ComboBoxLineSrfChange();
    Changed(cfSurface);
  });
  onSpin(SpinColorSrf, cfSurfaceColor);
  onField(FSpinEditHatchPitch, cfHatchPitch);
  onSpin(SpinRecLay, cfRectLayer);
  onField(FSpinEditRecWidth, cfRectWidth);
  onSpin(SpinColorRec, cfRectColor);
  connect(CheckBoxPaint, &QCheckBox::toggled, this, [this] { Changed(cfPaintOn); });
  onSpin(SpinColorPaint, cfPaintColor);
  onSpin(SpinTxtLay, cfTextLayer);
  connect(FSpinEditTextWidth, &QDoubleSpinBox::valueChanged, this, [this] {
    FSpinEditTextWidthChange();
    Changed(cfTextWidth);
  });
  connect(FSpinEditTextHeight, &QDoubleSpinBox::valueChanged, this, [this] {
    FSpinEditTextHeightChange();
    Changed(cfTextHeight);
  });
  onField(FSpinEditTextSpace, cfTextSpace);
  onSpin(SpinColorTxt, cfTextColor);
  onSpin(SpinTxtAngle, cfTextAngle);
  onField(FSpinEditTxtLineWidth, cfTextLineWidth);
  onSpin(SpinLineSpacing, cfLineSpacingRate);
  onCombo(ComboBoxDirection, cfDirection);
  onSpin(SpinSlant, cfSlant);
  onCombo(ComboBoxControlPoint, cfControlPoint);
  // activated is emitted for a choice made by the user, not for setCurrentIndex, so filling the
  // list and loading a font do not count as a choice. Text typed into the box arrives through
  // editTextChanged instead.
  connect(cmbFontName, &QComboBox::activated, this, [this] {
    cmbFontNameClick();
    Changed(cfFontChosen);
  });
  connect(cmbFontName, &QComboBox::editTextChanged, this, [this] { cmbChange(cmbFontName); });
  connect(cmbCharset, &QComboBox::editTextChanged, this, [this] { cmbChange(cmbCharset); });
  connect(cmbCharset, &QComboBox::activated, this, [this] { Changed(cfFontEdited); });
  onSpin(SpinBmpLay, cfBitmapLayer);
  onCombo(ComboBoxBmpRotation, cfBitmapRotation);
  connect(EditBmpFileName, &QLineEdit::textChanged, this, [this] { Changed(cfBitmapFileName); });
  onSpin(SpinMacAngle, cfMacroAngle);
  connect(FSpinEditMacScale, &QLineEdit::textChanged, this, [this] { Changed(cfMacroScale); });
  connect(EditMacFileName, &QLineEdit::textChanged, this, [this] {
    EditMacFileNameChange();
    Changed(cfMacroFileName);
  });
  // A second connection on the colour fields, apart from the one raising flags, keeps each swatch
  // in step with its number in both modes.
  for (int i = 0; i < 5; ++i)
    connect(swatchSpin_[std::size_t(i)], &QSpinBox::valueChanged, this, [this, i] { Recolor(i); });
  connect(ButtonGapTableSet, &QPushButton::clicked, this, [this] { ButtonGapTableSetClick(); });
  connect(ButtonTxtSizTable, &QPushButton::clicked, this, [this] { ButtonTxtSizTableClick(); });
  connect(ButtonBmpRef, &QPushButton::clicked, this, [this] { ButtonBmpRefClick(); });
  connect(ButtonMacRef, &QPushButton::clicked, this, [this] { ButtonMacRefClick(); });
  connect(ButtonBmpThumb, &QPushButton::clicked, this, [this] { ButtonBmpThumbClick(); });
  connect(ButtonMacThumb, &QPushButton::clicked, this, [this] { ButtonMacThumbClick(); });
  connect(ButtonBmpReLoad, &QPushButton::clicked, this, [this] { ButtonBmpReLoadClick(); });
  connect(ButtonMacReLoad, &QPushButton::clicked, this, [this] { ButtonMacReLoadClick(); });
  connect(ButtonAllSelOnOff, &QPushButton::clicked, this, [this] { ButtonAllSelOnOffClick(); });
  connect(SelectModeLin, &TRadioGroup::Clicked, this, [this] { SelectModeLinClick(); });
  connect(ButtonSetLay, &QPushButton::clicked, this, [this] { ButtonSetLayClick(); });
}

// The desktop's pickers.
void TSetComPrpForm::InstallPickers() {
  // index is both input and output: it sets the colour the picker starts with, and it is written
  // only when the picker is accepted, so a cancel leaves the caller's value as it was.
  Hooks.PickColor = [this](uint8_t& index) {
    TSetComColorForm form(this);
    form.PickedColorIndex = index;
    if (form.exec() != Accepted) return false;
    index = form.PickedColorIndex;
    return true;
  };
  // The result of exec is ignored. A row counts as chosen when RowChosen was called, and otherwise
  // the empty optional tells the caller to leave the fields alone. Capturing the local row by
  // reference works because exec returns before row goes out of scope.
  Hooks.PickTextSize = [this]() -> std::optional<TTextSize> {
    TTxtSizTableForm form(program_.settings, this);
    std::optional<TTextSize> row;
    form.RowChosen = [&row](const TTextSize& t) { row = t; };
    form.exec();
    return row;
  };
  // The picker is given the settings' layer table directly rather than a copy held by this dialog,
  // so the result does not wait for this dialog's OK. The return value tells ButtonSetLayClick
  // whether to refresh its text.
  Hooks.SetLayers = [this] {
    TSetComLayForm form(program_.settings.CommentLayerShown, this);
    return form.exec() == Accepted;
  };
  Hooks.EditDashTable = [this] {
    TSetLinLngForm form(program_, this);
    // Only the dashed-line table is edited here.
    const std::array<QWidget*, 3> others = {form.CheckUserDefLT, form.RadioGroupLineAdgeAttrDef,
                                            form.DspMinLinDotTxt->parentWidget()};
    for (QWidget* w : others) w->hide();
    form.exec();
    for (QWidget* w : others) w->show();
  };
  // Borrows the program's file open dialog, which takes its filter and start file from shared
  // program state. That state is changed for the run and put back afterwards. Returns an empty
  // string when the dialog is not accepted.
  Hooks.PickBitmapFile = [this](const std::string& start) {
    TSettings& s = program_.settings;
    // The open command's own filter, start file and options stay as they were.
    const TSettings saved = s;
    const std::string current = program_.CurrentFileName;
    const bool archive = program_.open.ArchiveMemberChosen;
    s.OpenFilterStar = BuildImageFilter(s);
    s.OpenFilterIndex = 0;
    s.OpenPreviewMode = false;
    program_.CurrentFileName = start;
    TFormFileOpen form(program_, nullptr, this);
    form.CheckBoxPleView->setEnabled(false);
    form.CheckBoxOpenEdit->setEnabled(false);
    std::string chosen;
    if (form.exec() == Accepted) chosen = S(form.SelectFilename->text());
    form.CheckBoxPleView->setEnabled(true);
    form.CheckBoxOpenEdit->setEnabled(true);
    s.OpenFilterStar = saved.OpenFilterStar;
    s.OpenFilterIndex = saved.OpenFilterIndex;
    s.OpenPreviewMode = saved.OpenPreviewMode;
    s.OpenAsCommentsMode = saved.OpenAsCommentsMode;
    s.OpenAsCommentsSetting = saved.OpenAsCommentsSetting;
    s.MultiPageMode = saved.MultiPageMode;
    s.MultiPageSetting = saved.MultiPageSetting;
    program_.CurrentFileName = current;
    program_.open.ArchiveMemberChosen = archive;
    return chosen;
  };
  // Turns the program's open filter into the form Qt expects: a name followed by its masks in
  // brackets, separated by spaces, with two semicolons between filters. A name Image with the
  // masks *.a and *.b becomes "Image (*.a *.b)".
  Hooks.PickMacroFile = [this](const std::string& start) {
    QStringList filters;
    for (const auto& [name, masks] : SplitOpenFilter(program_.settings.OpenFilterStar)) {
      QStringList m;
      for (const std::string& mask : masks) m << Q(mask);
      filters << Q(name) + QStringLiteral(" (") + m.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    const TDialogHooks desktop = DesktopDialogHooks();
    return S(desktop.OpenFileName(QStringLiteral("Open"), Q(start), filters.join(QStringLiteral(";;")),
                                  QString()));
  };
  Hooks.PickThumbnail = [this](const std::string& edited, bool macro) {
    std::string star, dot;
    // File type numbers start at 1, with 0 meaning an unregistered type, while the extension table
    // starts at 0; hence the subtraction.
    ExtensionPatterns(program_.settings.ExtensionLists[ftRasterImage - 1], star, dot);
    TThumbForm form(this);
    form.Setup(edited, macro, star);
    return form.exec() == Accepted ? form.PickedFileName : std::string();
  };
}

// Fills the font list once per dialog object. The values themselves are loaded anew by FormShow.
void TSetComPrpForm::FormCreate() {
  for (const QString& f : QFontDatabase::families()) cmbFontName->addItem(f);
}

// FormShow runs ahead of the base class handler, so the groups are shown or hidden and the fields
// filled before Qt goes on with showing the dialog.
void TSetComPrpForm::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

bool TSetComPrpForm::ChangeMode() const { return program_.commentProperties.ComPropertyMode != 0; }

// The single place where an edit is recorded. It does nothing while fields are being loaded, nor
// when the input defaults are edited, where OK stores the groups whole.
void TSetComPrpForm::Changed(TComChangedFlag flag) {
  if (!loading_ && ChangeMode()) program_.commentProperties.ComChangedFlags[flag] = 1;
}

// Has to run before Load: the text sizes remembered there are read back from the fields as
// displayed numbers, and those depend on the unit.
void TSetComPrpForm::SetLengthUnit() {
  const uint8_t unit = program_.settings.LengthUnitIndex;
  for (TLengthField* f : {FSpinEditLinWidth, FSpinEditPitch, FSpinEditHatchPitch, FSpinEditRecWidth,
                          FSpinEditTextWidth, FSpinEditTextHeight, FSpinEditTextSpace, FSpinEditTxtLineWidth})
    f->SetUnit(unit);
}

// Shows the colour through the style sheet and also keeps it as a property of the button.
// ShapeColorMouseDown reads that property, so the two must be set together.
void TSetComPrpForm::Recolor(int swatch) {
  QPushButton* b = Swatch[std::size_t(swatch)];
  const QColor c = ToQColor(ColorIndexToRgb(Byte(swatchSpin_[std::size_t(swatch)])));
  b->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid black;").arg(c.name()));
  b->setProperty("swatchColor", c);
}

// Puts a set of values into the fields. The setters emit the same signals as user edits, so the
// caller must have set loading_; otherwise presets would be applied and flags raised. Structure
// units differ: line widths and text sizes are in millimetres and are multiplied by 1000, while
// the pitches are already in micrometres.
void TSetComPrpForm::Load(const TComPropertyValues& v) {
  SpinLinLay->setValue(v.lineLayer);
  FSpinEditLinWidth->SetMicrometres(v.lineWidth * 1000);
  SpinColorLin->setValue(v.lineColor);
  ComboBoxLineShape->setCurrentIndex(LineShapeEntryOf(v.lineShape));
  FSpinEditPitch->SetMicrometres(v.pitch);
  SpinLongDown->setValue(v.gaps[1]);
  SpinShortDown->setValue(v.gaps[2]);
  SpinUp->setValue(v.gaps[3]);
  ComboBoxLineSrf->setCurrentIndex(std::min<int>(v.surface, 7));
  SpinColorSrf->setValue(v.surfaceColor);
  FSpinEditHatchPitch->SetMicrometres(v.hatchPitch);
  SpinRecLay->setValue(v.rectLayer);
  FSpinEditRecWidth->SetMicrometres(v.rectWidth * 1000);
  SpinColorRec->setValue(v.rectColor);
  CheckBoxPaint->setChecked(v.paintOn != 0);
  SpinColorPaint->setValue(v.paintColor);
  CheckBoxToLine->setChecked(v.convertToLine != 0);
  CheckBoxClickMode->setChecked(v.clickInputMode != 0);
  SpinTxtLay->setValue(v.textLayer);
  FSpinEditTextWidth->SetMicrometres(v.textWidth * 1000);
  FSpinEditTextHeight->SetMicrometres(v.textHeight * 1000);
  FSpinEditTextSpace->SetMicrometres(v.textSpace * 1000);
  // The last nonzero size, in the displayed unit, from which the text size handlers work out a
  // replacement when the field reaches zero.
  rememberedWidth_ = FSpinEditTextWidth->value();
  rememberedHeight_ = FSpinEditTextHeight->value();
  SpinColorTxt->setValue(v.textColor);
  SpinTxtAngle->setValue(int(std::lround(v.textAngle)));
  FSpinEditTxtLineWidth->SetMicrometres(v.textLineWidth * 1000);
  // The rate is a factor and the field a percentage: 1.25 is shown as 125, and Store divides by
  // 100 to get 1.25 back.
  SpinLineSpacing->setValue(int(std::lround(v.lineSpacingRate * 100)));
  ComboBoxDirection->setCurrentIndex(std::min<int>(v.direction, 3));
  SpinSlant->setValue(int(std::lround(v.slant)));
  ComboBoxControlPoint->setCurrentIndex(EntryOfControlPoint(v.controlPoint));
  const QString font = Q(v.fontName);
  const int f = cmbFontName->findText(font, Qt::MatchExactly);
  // An installed font is selected in the list, but the text is set in either case, so the name of
  // a font missing on this machine is still shown and stored. The charset list is then refilled
  // for that font before its charset is looked up, because the entries depend on the font.
  if (f >= 0) cmbFontName->setCurrentIndex(f);
  cmbFontName->setEditText(font);
  cmbCharset->SetFaceName(font);
  const int cs = cmbCharset->IndexOfCharset(v.charset);
  cmbCharset->setCurrentIndex(cs);
  SpinBmpLay->setValue(v.bitmapLayer);
  ComboBoxBmpRotation->setCurrentIndex(std::clamp<int>(v.bitmapRotation, 1, 4) - 1);
  EditBmpFileName->setText(Q(v.bitmapFileName));
  SpinMacAngle->setValue(int(std::lround(v.macroAngle)));
  FSpinEditMacScale->setText(QString::number(v.macroScale, 'f', 3));
  EditMacFileName->setText(Q(v.macroFileName));
  // A spin box emits nothing when its value stays the same, so the swatches are coloured here once
  // more; otherwise one whose number did not change could remain uncoloured.
  for (int i = 0; i < 5; ++i) Recolor(i);
}

// Prepares the dialog for the current mode. A nonzero mode is a set of bits, one per kind of
// comment, and shows the groups whose kinds are present; mode zero shows the groups for the input
// defaults together with the selection and layer groups. Both branches set visibility in full, as
// an earlier showing may have left the other state behind.
void TSetComPrpForm::FormShow() {
  TCommentPropertyState& st = program_.commentProperties;
  TSettings& s = program_.settings;
  const uint8_t mode = st.ComPropertyMode;
  loading_ = true;
  CheckBoxDispDialog->setChecked(s.ShowCommentPropsOnInput);
  SetLengthUnit();
  if (mode != 0) {
    CheckBoxAllLayToLine->hide();
    GroupDisLay->hide();
    GroupSelect->hide();
    // One group serves two kinds: a selection holding lines, polylines or both shows the line
    // group, and the rectangle group does the same for rectangles and long circles.
    GroupLine->setVisible(mode & (cpmLines | cpmPolylines));
    GroupRect->setVisible(mode & (cpmRectangles | cpmLongCircles));
    GroupText->setVisible(mode & cpmTexts);
    GroupBmp->setVisible(mode & cpmBitmaps);
    GroupMac->setVisible(mode & cpmMacros);
    CheckBoxToLine->setVisible(RectToolActive);
    CheckBoxClickMode->setVisible(RectToolActive);
    ButtonBmpReLoad->show();
    ButtonMacReLoad->show();
    Load(st.ComChangeValues);
  } else {
    for (QGroupBox* g : {GroupLine, GroupRect, GroupText, GroupBmp, GroupMac, GroupSelect, GroupDisLay})
      g->show();
    CheckBoxToLine->show();
    CheckBoxClickMode->show();
    Load(ComInputDefaultsOf(s));
    const TSelectionFilter& f = st.SelectionFilter;
    for (std::size_t i = 0; i < 6; ++i) CheckSelect[i]->setChecked(f.kinds[i] != 0);
    SelectArea->SetItemIndex(f.outsideOfArea);
    SelectModeLin->SetItemIndex(f.controlPoints);
    // Called directly so that the area choice is enabled or disabled to match the loaded method.
    SelectModeLinClick();
    ShowDisLay();
    ButtonBmpReLoad->hide();
    ButtonMacReLoad->hide();
    CheckBoxAllLayToLine->show();
    CheckBoxAllLayToLine->setChecked(s.AllLayersToLine != 0);
  }
  // Remembered for ButtonBmpReLoadClick, which finds the affected comments by the name they had at
  // opening even if the user has since edited the field.
  openedBitmapName_ = S(EditBmpFileName->text());
  LineGapVisible();
  const int shape = ComboBoxLineShape->currentIndex();
  const bool srf = (shape == 0 || shape >= 6) && (mode == 0 || (mode & cpmPolylines));
  SetSurfaceVisible(srf);
  // Follows SetSurfaceVisible because it derives the hatch pitch's visibility from whether the
  // surface list is hidden.
  ComboBoxLineSrfChange();
  EditMacFileNameChange();
  loading_ = false;
  // Needs loading_ to be cleared first, since it returns early while loading. It brings the other
  // layer fields into line with the check box.
  if (mode == 0) SpinLinLayChange();
  // Clearing the flags last means that an edit is counted from this point on, and that flags from
  // an earlier showing do not reach this one.
  st.ComChangedFlags.fill(0);
}

// Leaves out the hatch pitch, which depends on the chosen surface as well; callers follow up with
// ComboBoxLineSrfChange.
void TSetComPrpForm::SetSurfaceVisible(bool on) {
  for (QWidget* w :
       std::initializer_list<QWidget*>{LabelLineSrf, ComboBoxLineSrf, LabelColorSrf, SpinColorSrf, Swatch[1]})
    w->setVisible(on);
}

// The reverse of Load, restricted to the groups asked for; v must already hold valid values,
// because whatever is not written stays as it was. Widths go back to millimetres, so 300
// micrometres becomes 0.3, while the pitches remain whole micrometres, 4 mm giving 4000.
void TSetComPrpForm::Store(TComPropertyValues& v, bool line, bool rect, bool text, bool bmp, bool mac) const {
  const bool change = ChangeMode();
  if (line) {
    v.lineLayer = Byte(SpinLinLay);
    v.lineWidth = FSpinEditLinWidth->Micrometres() / 1000;
    v.lineColor = Byte(SpinColorLin);
    v.lineShape = LineShapeFlagsOf(ComboBoxLineShape->currentIndex());
    v.pitch = FSpinEditPitch->RoundedMicrometres();
    // Element 0 has no field and is stored as 0; long dash, short dash and gap follow in elements
    // 1 to 3, the same places Load reads.
    v.gaps = {0, Byte(SpinLongDown), Byte(SpinShortDown), Byte(SpinUp)};
    // A combo box without a selection reports -1, which would become 255 in the byte. The max
    // turns it into the first entry.
    v.surface = uint8_t(std::max(0, ComboBoxLineSrf->currentIndex()));
    v.surfaceColor = Byte(SpinColorSrf);
    v.hatchPitch = FSpinEditHatchPitch->RoundedMicrometres();
  }
  if (rect) {
    v.rectLayer = Byte(SpinRecLay);
    v.rectWidth = FSpinEditRecWidth->Micrometres() / 1000;
    v.rectColor = Byte(SpinColorRec);
    v.paintOn = CheckBoxPaint->isChecked() ? 1 : 0;
    v.paintColor = Byte(SpinColorPaint);
    if (!change || RectToolActive) {
      v.convertToLine = CheckBoxToLine->isChecked() ? 1 : 0;
      v.clickInputMode = CheckBoxClickMode->isChecked() ? 1 : 0;
    }
  }
  if (text) {
    v.textLayer = Byte(SpinTxtLay);
    v.textWidth = FSpinEditTextWidth->Micrometres() / 1000;
    v.textHeight = FSpinEditTextHeight->Micrometres() / 1000;
    v.textSpace = FSpinEditTextSpace->Micrometres() / 1000;
    v.textColor = Byte(SpinColorTxt);
    v.textAngle = SpinTxtAngle->value();
    v.textLineWidth = FSpinEditTxtLineWidth->Micrometres() / 1000;
    v.lineSpacingRate = SpinLineSpacing->value() / 100.0;
    v.direction = uint8_t(std::max(0, ComboBoxDirection->currentIndex()));
    v.slant = SpinSlant->value();
    v.controlPoint = ControlPointOfEntry(ComboBoxControlPoint->currentIndex());
    v.fontName = S(cmbFontName->currentText());
    // No charset selected leaves v.charset as it came in, instead of asking the list for entry -1.
    const int cs = cmbCharset->currentIndex();
    if (cs >= 0) v.charset = uint8_t(cmbCharset->GetCharset(cs));
  }
  if (bmp) {
    v.bitmapLayer = Byte(SpinBmpLay);
    v.bitmapRotation = uint8_t(std::max(0, ComboBoxBmpRotation->currentIndex()) + 1);
    v.bitmapFileName = S(EditBmpFileName->text());
  }
  if (mac) {
    v.macroAngle = SpinMacAngle->value();
    double scale = 1;
    // Text that does not parse as a number leaves the previous scale in place; the initial 1 is
    // just a start value for the parser.
    if (ParseFieldNumber(FSpinEditMacScale->text(), scale)) v.macroScale = scale;
    v.macroFileName = S(EditMacFileName->text());
  }
}

void TSetComPrpForm::ButtonOKClick() {
  TCommentPropertyState& st = program_.commentProperties;
  TSettings& s = program_.settings;
  s.ShowCommentPropsOnInput = CheckBoxDispDialog->isChecked();
  // Change mode works on a copy. Store overwrites the copy from the groups on display, then
  // TakeChanged moves the flagged properties into ComChangeValues. isHidden asks whether the group
  // itself was hidden by FormShow, not whether it is on the screen at the moment.
  if (ChangeMode()) {
    TComPropertyValues shown = st.ComChangeValues;
    Store(shown, !GroupLine->isHidden(), !GroupRect->isHidden(), !GroupText->isHidden(),
          !GroupBmp->isHidden(), !GroupMac->isHidden());
    TakeChanged(shown, st.ComChangedFlags, st.ComChangeValues);
  } else {
    // Starting from the present defaults preserves what Store may leave unwritten, such as the
    // charset when none is selected or the scale when its text is no number.
    TComPropertyValues v = ComInputDefaultsOf(s);
    Store(v, true, true, true, true, true);
    StoreComInputDefaults(v, s);
    s.AllLayersToLine = CheckBoxAllLayToLine->isChecked() ? 1 : 0;
    TSelectionFilter& f = st.SelectionFilter;
    for (std::size_t i = 0; i < 6; ++i) f.kinds[i] = CheckSelect[i]->isChecked() ? 1 : 0;
    f.outsideOfArea = uint8_t(std::max(0, SelectArea->ItemIndex()));
    f.controlPoints = uint8_t(std::max(0, SelectModeLin->ItemIndex()));
  }
  done(Accepted);
}

void TSetComPrpForm::ButtonHelpClick() { ShowHelpContext(kHelpComProperty); }

// With the check box on, the rectangle, text and bitmap layers copy the line layer and are locked;
// with it off they keep their last values and become editable. Change mode records the edit and
// stops, since each kind's layer then stands for itself.
void TSetComPrpForm::SpinLinLayChange() {
  if (loading_) return;
  if (ChangeMode()) {
    Changed(cfLineLayer);
    return;
  }
  const bool follow = CheckBoxAllLayToLine->isChecked();
  for (QSpinBox* s : {SpinRecLay, SpinTxtLay, SpinBmpLay}) {
    if (follow) s->setValue(SpinLinLay->value());
    s->setEnabled(!follow);
  }
}

// Applies the presets of a newly chosen line kind: its pitch from the settings and, for the dashed
// kinds, the dash percentages. The caller makes sure that this does not run during loading.
void TSetComPrpForm::ComboBoxLineShapeChange() {
  const int entry = ComboBoxLineShape->currentIndex();
  const bool srf =
      entry == 0 && (!ChangeMode() || (program_.commentProperties.ComPropertyMode & cpmPolylines));
  SetSurfaceVisible(srf);
  ComboBoxLineSrfChange();
  const TSettings& s = program_.settings;
  if (entry >= 0 && entry < int(s.CommentLineTypeLengths.size()))
    FSpinEditPitch->SetMicrometres(s.CommentLineTypeLengths[std::size_t(entry)]);
  if (entry >= 6 && entry <= 13) {
    // The pattern lengths lie in one array as three runs: the first from element 0, the second
    // from 6, and a shorter one from 12 that starts with row 3. Row 4 thus reads elements 4, 10
    // and 13, while a row below 3 passes 0 as its third length.
    const int row = DashTableRow(entry);
    const auto& L = s.LineKindPatternLengths;
    const double shortDash = row >= 3 ? L[std::size_t(12 + row - 3)] : 0;
    const TDashPercents p =
        DashPresetPercents(entry, L[std::size_t(row)], L[std::size_t(6 + row)], shortDash);
    // A zero percentage means the kind has no such dash; that field keeps its value rather than
    // being forced to its minimum of 1.
    if (p.longDash) SpinLongDown->setValue(p.longDash);
    if (p.shortDash) SpinShortDown->setValue(p.shortDash);
    SpinUp->setValue(p.gap);
  }
  LineGapVisible();
}

// The dash panel belongs to entries 6 to 13. Within it, entry 6 hides the long dash and entries 7
// and 8 hide the short one. InfoCaptions later reads this state back, so the hiding affects more
// than the layout.
void TSetComPrpForm::LineGapVisible() {
  const int entry = ComboBoxLineShape->currentIndex();
  PanelGap->setVisible(entry >= 6 && entry <= 13);
  LabelLongDown->setVisible(entry != 6);
  SpinLongDown->setVisible(entry != 6);
  LabelShortDown->setVisible(entry != 7 && entry != 8);
  SpinShortDown->setVisible(entry != 7 && entry != 8);
}

// The hatch pitch is offered from the third surface entry on, and only if the surface list itself
// is in use. isHidden is used because it reports the list's own setting, even while a parent
// widget is not on the screen. The caption is a separate widget and has to follow.
void TSetComPrpForm::ComboBoxLineSrfChange() {
  const bool on = !ComboBoxLineSrf->isHidden() && ComboBoxLineSrf->currentIndex() > 1;
  FSpinEditHatchPitch->setVisible(on);
  FSpinEditHatchPitch->Caption->setVisible(on);
}

// Keeps a user from stopping at a text width of zero: TextSizeStep computes a replacement from the
// remembered width. Setting it emits valueChanged again, and that nested call returns at the first
// line once the value is nonzero.
void TSetComPrpForm::FSpinEditTextWidthChange() {
  if (loading_ || FSpinEditTextWidth->value() != 0) return;
  rememberedWidth_ = TextSizeStep(0, rememberedWidth_);
  FSpinEditTextWidth->setValue(rememberedWidth_);
}

// The same replacement for the height, with a remembered value of its own so that the two sizes do
// not influence each other.
void TSetComPrpForm::FSpinEditTextHeightChange() {
  if (loading_ || FSpinEditTextHeight->value() != 0) return;
  rememberedHeight_ = TextSizeStep(0, rememberedHeight_);
  FSpinEditTextHeight->setValue(rememberedHeight_);
}

// The picker starts from the index found for the swatch's colour, not from the spin box. On
// cancel, or with no picker set, the field stays as it was.
void TSetComPrpForm::ShapeColorMouseDown(int swatch) {
  TCommentPropertyState& st = program_.commentProperties;
  const QColor c = Swatch[std::size_t(swatch)]->property("swatchColor").value<QColor>();
  st.PickedColorIndex = RgbToColorIndex(FromQColor(c));
  if (!Hooks.PickColor || !Hooks.PickColor(st.PickedColorIndex)) return;
  swatchSpin_[std::size_t(swatch)]->setValue(st.PickedColorIndex);
  // Needed when the picked index equals the present one, as the spin box then emits no signal that
  // would recolour the swatch.
  Recolor(swatch);
}

// A chosen row fills three fields at once, and in change mode each field whose value changes
// raises its flag. A row width of 15 gives 1500 micrometres, that is 1.5 mm.
void TSetComPrpForm::ButtonTxtSizTableClick() {
  if (!Hooks.PickTextSize) return;
  const std::optional<TTextSize> row = Hooks.PickTextSize();
  if (!row) return;
  // Rows are tenths of a millimetre.
  FSpinEditTextWidth->SetMicrometres(row->Width * 100.0);
  FSpinEditTextHeight->SetMicrometres(row->Height * 100.0);
  FSpinEditTextSpace->SetMicrometres(row->Space * 100.0);
}

void TSetComPrpForm::ButtonGapTableSetClick() {
  if (Hooks.EditDashTable) Hooks.EditDashTable();
}

// Used to keep the open comment file from being picked as a macro inside itself. Both names are
// made absolute first, so a relative and a full spelling of the same path match. With no comment
// file open, or no path, the answer is false.
bool TSetComPrpForm::IsOwnCommentFile(const std::string& path) const {
  const std::string own = program_.open.CommentFileName;
  if (own.empty() || path.empty()) return false;
  return QFileInfo(Q(path)).absoluteFilePath() == QFileInfo(Q(own)).absoluteFilePath();
}

void TSetComPrpForm::ButtonBmpRefClick() {
  if (!Hooks.PickBitmapFile) return;
  const std::string chosen = Hooks.PickBitmapFile(S(EditBmpFileName->text()));
  if (!chosen.empty()) EditBmpFileName->setText(Q(chosen));
}

void TSetComPrpForm::ButtonMacRefClick() {
  if (!Hooks.PickMacroFile) return;
  const std::string chosen = Hooks.PickMacroFile(S(EditMacFileName->text()));
  // Cancelling leaves the field alone without a message; the checks that follow reject a name with
  // a message and also leave the field alone.
  if (chosen.empty()) return;
  if (IsOwnCommentFile(chosen)) {
    ReportError(program_.run, "Open file cannot be specified !");
    return;
  }
  // Type 0 means that no registered file type has this extension.
  if (FileTypeOfExtension(program_.settings, chosen) == 0) {
    ReportError(program_.run, chosen + kNotRegisteredType);
    return;
  }
  EditMacFileName->setText(Q(chosen));
}

void TSetComPrpForm::ButtonBmpThumbClick() {
  // The kind is recorded before the picker runs, and the result goes into the shared state as well
  // as the field. A cancel therefore empties PickedFileName but does not touch the field.
  program_.commentProperties.ThumbPickKind = tpkBitmap;
  if (!Hooks.PickThumbnail) return;
  program_.commentProperties.PickedFileName = Hooks.PickThumbnail(S(EditBmpFileName->text()), false);
  if (!program_.commentProperties.PickedFileName.empty())
    EditBmpFileName->setText(Q(program_.commentProperties.PickedFileName));
}

void TSetComPrpForm::ButtonMacThumbClick() {
  TCommentPropertyState& st = program_.commentProperties;
  st.ThumbPickKind = tpkMacro;
  if (!Hooks.PickThumbnail) return;
  st.PickedFileName = Hooks.PickThumbnail(S(EditMacFileName->text()), true);
  if (st.PickedFileName.empty()) return;
  if (IsOwnCommentFile(st.PickedFileName)) {
    ReportError(program_.run, "Open file cannot be specified !");
    return;
  }
  EditMacFileName->setText(Q(st.PickedFileName));
}

// Reads the picture named in the field and hands it to the bitmap comments that carried the name
// shown at opening. The effect on the comments is immediate and does not wait for OK. Their
// fileName is not altered here; an edited name is passed on by OK.
void TSetComPrpForm::ButtonBmpReLoadClick() {
  const std::string name = S(EditBmpFileName->text());
  std::shared_ptr<TRasterImage> image;
  // Loading comes first, so that a failure returns with the existing images still in place.
  if (LoadCommentBitmap(name, 1, image) != 0 || !image) {
    ReportError(program_.run, "Bitmap file:" + name + "\r\n File Not Exits！");
    return;
  }
  TCommentStore* store = CommentStoreOf(program_);
  if (store && store->CommentRoot()) {
    for (TComEntityHeader* e = store->CommentRoot()->List(ckBitmap).head; e; e = e->next) {
      auto* b = static_cast<ComBmpDatatyp*>(e);
      if (b->fileName != openedBitmapName_) continue;
      // The matching comments share one image through the shared pointer. packedImage is dropped
      // along with the image it accompanied, so that it does not outlive it.
      b->image = image;
      b->packedImage.reset();
    }
    store->SetCommentModified(true);
  }
  ReportError(program_.run, "Success reload.\r\n File=" + name);
}

// Reads a macro file again into the record the store already has for it. The same record is kept
// and refilled, so pointers to it stay valid. A name that the store does not know is ignored
// without a message.
void TSetComPrpForm::ButtonMacReLoadClick() {
  const std::string name = S(EditMacFileName->text());
  TCommentStore* store = CommentStoreOf(program_);
  ComFileDataTyp* file = store ? store->FindCommentFile(name) : nullptr;
  if (!file) return;
  // Tested before anything is released: if the file is gone, the loaded macro remains usable.
  if (!QFileInfo(Q(name)).isFile()) {
    ReportError(program_.run, "Macro File=" + name + " : Can not open file !");
    return;
  }
  store->FreeCommentFile(file);
  file->name.clear();
  int code = 0;
  // Comment files and other macro files have different readers. The suffix is compared in lower
  // case, so CMT counts as well. The name was cleared above; this branch sets it again itself,
  // while the other passes it to LoadMacroFile in a macro object.
  if (QFileInfo(Q(name)).suffix().toLower() == QStringLiteral("cmt")) {
    code = ReadCommentFile(*store, file, name, store->Services.ReadOptions);
    file->name = name;
  } else {
    ComMacDatatyp macro;
    macro.fileName = name;
    code = LoadMacroFile(*store, file, macro);
  }
  // Set whatever the result code, because the former contents were already released and the store
  // has changed even if reading failed.
  store->SetCommentModified(true);
  if (code == 0)
    ReportError(program_.run, "Success reload.\r\n File=" + name);
  else
    ReportError(program_.run,
                "Macro File=" + name + " : Can not open file !\r\nError code=" + std::to_string(code));
}

// The first switch decides for the whole row: if it is on, the six are turned off, otherwise on,
// whatever the state of the others.
void TSetComPrpForm::ButtonAllSelOnOffClick() {
  const bool on = !CheckSelect[0]->isChecked();
  for (QCheckBox* c : CheckSelect) c->setChecked(on);
}

// Selecting by control point works with the inside of the area, so the area choice is set back to
// inside and locked. Returning to the other method unlocks it but does not restore an earlier
// choice of outside.
void TSetComPrpForm::SelectModeLinClick() {
  const bool controlPoint = SelectModeLin->ItemIndex() == 1;
  if (controlPoint) SelectArea->SetItemIndex(0);
  SelectArea->setEnabled(!controlPoint);
}

void TSetComPrpForm::ShowDisLay() {
  // Zero-initialised so that without a comment store the second line reports no layer in use.
  std::array<uint8_t, kCommentLayers> used{};
  if (TCommentStore* store = CommentStoreOf(program_)) used = store->CommentLayerUsed;
  const auto [shown, exists] = ShowDisLayText(program_.settings.CommentLayerShown, used);
  LabelDisLay->setText(Q(shown));
  LabelExistLay->setText(Q(exists));
}

void TSetComPrpForm::ButtonSetLayClick() {
  // The text is rebuilt only after an accepted change of the layers.
  if (Hooks.SetLayers && Hooks.SetLayers()) ShowDisLay();
}

// Handles edited text in the font and charset boxes. The search ignores case: typing "arial" finds
// "Arial" and selects it, which changes the text and calls this method again; the nested call sees
// the entry's own text and returns, and the outer one raises the flag. Text matching no entry
// stays as typed and is flagged too.
void TSetComPrpForm::cmbChange(QComboBox* combo) {
  if (loading_) return;
  const QString typed = combo->currentText();
  const int i = combo->findText(typed, Qt::MatchFixedString);
  // An entry chosen from the list shows its own text: that is no edit.
  if (i >= 0 && i == combo->currentIndex() && combo->itemText(i) == typed) return;
  if (i >= 0 && combo->itemText(i) != typed) {
    combo->setCurrentIndex(i);
    // Selecting by code does not emit activated, so the charset list has to be refilled here as it
    // is after a choice from the list.
    if (combo == cmbFontName) cmbFontNameClick();
  }
  Changed(cfFontEdited);
}

void TSetComPrpForm::cmbFontNameClick() {
  // The refill of the charset list is no edit of the user's.
  const QSignalBlocker quiet(cmbCharset);
  cmbCharset->SetFaceName(cmbFontName->currentText());
  // Shift JIS is selected where the font offers it; otherwise the selection SetFaceName left
  // stands. In change mode it reaches the comments along with the font name.
  const int sjis = cmbCharset->IndexOfCharset(kShiftJis);
  if (sjis >= 0) cmbCharset->setCurrentIndex(sjis);
}

// A macro name beginning with an asterisk has no thumbnail button. FormShow calls this as well,
// because setting an unchanged text emits no signal.
void TSetComPrpForm::EditMacFileNameChange() {
  ButtonMacThumb->setVisible(!EditMacFileName->text().startsWith(QLatin1Char('*')));
}

// Lends the dialog's own captions to the comment information text, so both use the same wording.
// The three show flags reflect the line kind and surface last set in the fields, which makes the
// result depend on the dialog's present state.
TComInfoCaptions TSetComPrpForm::InfoCaptions() const {
  TComInfoCaptions c;
  c.groupLine = S(GroupLine->title());
  c.groupText = S(GroupText->title());
  c.groupBitmap = S(GroupBmp->title());
  c.groupMacro = S(GroupMac->title());
  c.lineWidth = S(FSpinEditLinWidth->Caption->text());
  c.pitch = S(FSpinEditPitch->Caption->text());
  c.hatchPitch = S(FSpinEditHatchPitch->Caption->text());
  c.textLineWidth = S(FSpinEditTxtLineWidth->Caption->text());
  c.height = S(FSpinEditTextHeight->Caption->text());
  c.width = S(FSpinEditTextWidth->Caption->text());
  c.space = S(FSpinEditTextSpace->Caption->text());
  c.longDash = S(LabelLongDown->text());
  c.shortDash = S(LabelShortDown->text());
  c.surface = S(LabelLineSrf->text());
  c.surfaceColor = S(LabelColorSrf->text());
  // A field's own visibility, as the line kind choice set it.
  c.showLongDash = !SpinLongDown->isHidden();
  c.showShortDash = !SpinShortDown->isHidden();
  c.showSurface = !ComboBoxLineSrf->isHidden();
  return c;
}

}  // namespace kv
