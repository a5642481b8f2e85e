/*
 * Runs the modal dialog that edits a dimension comment's template and starts the input of one kind
 * of dimension. Execute loads the template into the widgets and shows the dialog. There is no OK
 * button: pressing one of the dimension buttons writes all widgets back to the template and the
 * settings, records the kind and how it is designated, and closes with 1. Texts are held in the
 * template as bytes of its charset, so charset, font name and the three texts have to be stored in
 * a fixed order.
 */
#include "ui/dialogs/dimension_dialog.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <cmath>
#include <functional>
#include <tuple>

#include "comments/comment_dimension.h"
#include "program/color_index.h"
#include "program/display_units.h"
#include "program/settings.h"
#include "text/charset.h"
#include "text/metafile_charset.h"
#include "ui/comments/comment_input_dialogs.h"
#include "ui/comments/comment_pickers.h"
#include "ui/dialogs/font_charset_combo_box.h"
#include "ui/dialogs/radio_group.h"
#include "ui/help_routing.h"
#include "ui/program_state.h"

namespace kv {

namespace {

constexpr int kDimensionHelpContext = 5717;

// Whether a typed text holds a character that a single-byte charset's page
// lacks and Shift-JIS holds as a double-byte character.
bool HasForeignDoubleByte(const std::u16string& typed, uint32_t codePage) {
  for (const char16_t c : typed) {
    if (c < 0x80) continue;
    const std::u16string one(1, c);
    if (metafile::WideToCodePage(codePage, one) != "?") continue;
    const std::string sjis = metafile::WideToCodePage(932, one);
    if (sjis.size() == 2 && IsDbcsLeadByte(kCharsetShiftJis, uint8_t(sjis[0]))) return true;
  }
  return false;
}

// A swatch that reports a press of the mouse.
class TSwatchFilter : public QObject {
 public:
  // Stands in for a click signal, which QFrame does not have.
  TSwatchFilter(QObject* parent, std::function<void()> pressed)
      : QObject(parent), pressed_(std::move(pressed)) {}
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      pressed_();
      // The press is consumed here and does not reach the frame.
      return true;
    }
    return false;
  }

 private:
  std::function<void()> pressed_;
};

QFrame* Swatch(QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setFrameShape(QFrame::Box);
  f->setFixedSize(28, 20);
  // Without this the frame would not paint its Window colour, the one ShowSwatch sets.
  f->setAutoFillBackground(true);
  return f;
}

}  // namespace

// Turns a typed text into the bytes to store and says whether the charset has to change to
// Shift-JIS for it. doubleByteCharset is the caller's answer for the charset before any text was
// stored, so it can differ from what charset itself says. After an earlier text has caused a
// switch, charset is Shift-JIS while the flag is still false.
TDimTextResult EncodeDimensionText(const std::u16string& typed, uint8_t charset, bool doubleByteCharset) {
  TDimTextResult r;
  // Charsets 0 and 1 never cause a switch: their text is encoded in their own page whatever it
  // holds.
  const bool singleByteOnly = charset == 0 || charset == 1;
  // Under a double-byte charset the text counts as double-byte when its encoded form is not purely
  // single bytes; under another charset, when a character is found only in Shift-JIS. Plain "12.5"
  // is false in both cases.
  const bool dbcs =
      IsDoubleByteCharset(charset)
          ? !IsSingleByteOnly(metafile::WideToCodePage(metafile::CharsetToCodePage(charset), typed), charset)
          : !singleByteOnly && HasForeignDoubleByte(typed, metafile::CharsetToCodePage(charset));
  if (dbcs && !doubleByteCharset) {
    r.switchToShiftJis = true;
    charset = kCharsetShiftJis;
  }
  // Encoded only now, because charset may just have become Shift-JIS.
  r.bytes = metafile::WideToCodePage(metafile::CharsetToCodePage(charset), typed);
  if (dbcs || doubleByteCharset) r.bytes = DimensionTextForCharset(charset, r.bytes);
  return r;
}

// Builds the widgets and connections only; the values come with FormShow. The program state and
// the template are held by reference and must outlive the dialog, since the buttons write to both.
TComDimInputForm::TComDimInputForm(TProgramState& program, ComDimDataTyp& dimTemplate, QWidget* parent)
    : QDialog(parent), program_(program), template_(dimTemplate) {
  setWindowTitle("Input Dimension");
  setModal(true);
  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  top->addLayout(left);

  auto* arrows = new QGroupBox("Arrow existence", this);
  auto* av = new QVBoxLayout(arrows);
  LeftArrowOn = new QCheckBox("Those with P1 side   <-----", arrows);
  RightArrowOn = new QCheckBox("Those with P2 side    ----->", arrows);
  av->addWidget(LeftArrowOn);
  av->addWidget(RightArrowOn);
  left->addWidget(arrows);
  auto* aux = new QGroupBox("Auxiliary line existence", this);
  auto* xv = new QVBoxLayout(aux);
  LeftALineOn = new QCheckBox("Those with P1 side  |<----->", aux);
  RightALineOn = new QCheckBox("Those with P2 side   <----->|", aux);
  xv->addWidget(LeftALineOn);
  xv->addWidget(RightALineOn);
  left->addWidget(aux);
  ArrowSide = new TRadioGroup("Inside or Outside of arrow position",
                              {"Inside              |<----->|", "Outside           ->|-------|<-"}, this);
  left->addWidget(ArrowSide);

  auto* lines = new QGridLayout;
  int row = 0;
  // Fills the next line of whichever grid is passed. The line counter is shared, so row has to be
  // set back to 0 before each new grid.
  auto addRow = [&](QGridLayout* g, QWidget* caption, QWidget* field, QWidget* extra = nullptr) {
    g->addWidget(caption, row, 0);
    g->addWidget(field, row, 1);
    if (extra) g->addWidget(extra, row, 2);
    ++row;
  };
  SpinEditPenLin = new QSpinBox(this);
  SpinEditPenLin->setRange(0, 255);
  ShapeColorLin = Swatch(this);
  addRow(lines, new QLabel("Line Color", this), SpinEditPenLin, ShapeColorLin);
  FSpinEditLineLWidth = new TLengthField("Line Width (mm)", 0, 100, 0.1, 0.1, 2, this);
  addRow(lines, FSpinEditLineLWidth->Caption, FSpinEditLineLWidth);
  FSpinEditLArow = new TLengthField("Arrow Length(mm)", 0, 100, 0.5, 2.5, 2, this);
  addRow(lines, FSpinEditLArow->Caption, FSpinEditLArow);
  FSpinEditAsp = new TLengthField("Space between figure and auxiliary line(mm)", 0, 100, 0.1, 1, 2, this);
  addRow(lines, FSpinEditAsp->Caption, FSpinEditAsp);
  FSpinEditTexLinW = new TLengthField("Text Line Width(mm)", 0, 100, 0.1, 0.1, 2, this);
  addRow(lines, FSpinEditTexLinW->Caption, FSpinEditTexLinW);
  SpinEditPenTxt = new QSpinBox(this);
  SpinEditPenTxt->setRange(0, 255);
  ShapeColorTxt = Swatch(this);
  addRow(lines, new QLabel("Text Color", this), SpinEditPenTxt, ShapeColorTxt);
  left->addLayout(lines);

  auto* size = new QGroupBox("Text Size", this);
  auto* sg = new QGridLayout(size);
  row = 0;
  FSpinEditTextHeight = new TLengthField("Height(mm)", 0.1, 100, 0.1, 3, 2, size);
  addRow(sg, FSpinEditTextHeight->Caption, FSpinEditTextHeight);
  FSpinEditTextWidth = new TLengthField("Width(mm)", 0.1, 100, 0.1, 2, 2, size);
  addRow(sg, FSpinEditTextWidth->Caption, FSpinEditTextWidth);
  FSpinEditTextSpace = new TLengthField("Space(mm)", -100, 100, 0.1, 0.5, 2, size);
  addRow(sg, FSpinEditTextSpace->Caption, FSpinEditTextSpace);
  left->addWidget(size);

  auto* middle = new QVBoxLayout;
  top->addLayout(middle);
  auto* fonts = new QGridLayout;
  row = 0;
  cmbFontName = new QComboBox(this);
  cmbFontName->setEditable(true);
  cmbFontName->addItems(QFontDatabase::families());
  // Leaves the edit text empty. FormShow takes an empty text as a sign that no font was chosen
  // yet.
  cmbFontName->setCurrentIndex(-1);
  addRow(fonts, new QLabel("Font:", this), cmbFontName);
  cmbFontCharset = new TFontCharsetComboBox(this);
  cmbFontCharset->SetAddDefaultCharset(true);
  addRow(fonts, new QLabel("CharSet:", this), cmbFontCharset);
  Str1 = new QLineEdit(this);
  addRow(fonts, new QLabel("Dimension value", this), Str1);
  Str2 = new QLineEdit(this);
  addRow(fonts, new QLabel("Upper tolerance", this), Str2);
  Str3 = new QLineEdit(this);
  addRow(fonts, new QLabel("Lower tolerance", this), Str3);
  middle->addLayout(fonts);
  AutoDim = new QCheckBox("Automatic dimension ON", this);
  middle->addWidget(AutoDim);
  auto* numbers = new QGridLayout;
  row = 0;
  DimPre = new QSpinBox(this);
  DimPre->setRange(0, 5);
  addRow(numbers, new QLabel("Below decimal point digit   number of dimension value", this), DimPre);
  DimScale = new QDoubleSpinBox(this);
  DimScale->setDecimals(3);
  DimScale->setRange(0.01, 100);
  DimScale->setSingleStep(0.5);
  addRow(numbers, new QLabel("Dimension value Scale", this), DimScale);
  SpinEditTextSlt = new QSpinBox(this);
  SpinEditTextSlt->setRange(-40, 40);
  SpinEditTextSlt->setSingleStep(10);
  addRow(numbers, new QLabel("Text Slant Angle", this), SpinEditTextSlt);
  middle->addLayout(numbers);
  auto* layer = new QGroupBox("Input Lay", this);
  auto* lg = new QGridLayout(layer);
  RadioButton1 = new QRadioButton("Same as line of comment property set", layer);
  RadioButton2 = new QRadioButton("Designate Lay No.", layer);
  SpinLinLay = new QSpinBox(layer);
  // The spin box clamps what FormShow sets: a layer of 0 in the template would show as 1.
  SpinLinLay->setRange(1, 20);
  // FormShow does not touch the two radio buttons, so a choice made here stays if the same dialog
  // object is executed again.
  RadioButton1->setChecked(true);
  lg->addWidget(RadioButton1, 0, 0, 1, 2);
  lg->addWidget(RadioButton2, 1, 0);
  lg->addWidget(SpinLinLay, 1, 1);
  middle->addWidget(layer);
  ISO_AnSI = new TRadioGroup("Technical standard", {"ISO", "ANSI"}, this);
  middle->addWidget(ISO_AnSI);
  CheckBoxMacro = new QCheckBox("Macro-izing", this);
  middle->addWidget(CheckBoxMacro);

  auto* right = new QVBoxLayout;
  top->addLayout(right);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Point    Line", this), 0, 1, 1, 2);
  // Designation 1 is by points and 2 by line; it picks the letter on the button and is passed on
  // to DimensionButton. The kind and designation are captured by value, as the lambda outlives
  // this call.
  auto button = [&](const char* name, const char* hint, uint8_t kind, uint8_t designation) {
    auto* b = new QPushButton(this);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setText(designation == 1 ? "P" : "L");
    connect(b, &QPushButton::clicked, this,
            [this, kind, designation] { DimensionButton(kind, designation); });
    return b;
  };
  BtnHor1 = button("BtnHor1", "Input horizontal dimension by point designation", dkHorizontal, 1);
  BtnHor2 = button("BtnHor2", "Input horizontal dimension by lin designation", dkHorizontal, 2);
  BtnVer1 = button("BtnVer1", "Input vertical dimension by point designation", dkVertical, 1);
  BtnVer2 = button("BtnVer2", "Input vertical dimension by lin designation", dkVertical, 2);
  BtnPar1 = button("BtnPar1", "Input parallel dimension by point designation", dkParallel, 1);
  BtnPar2 = button("BtnPar2", "Input parallel dimension by lin designation", dkParallel, 2);
  BtnAng1 = button("BtnAng1", "Input angle dimension by point designation", dkAngle, 1);
  BtnAng2 = button("BtnAng2", "Input angle dimension by line designation", dkAngle, 2);
  BtnR = button("BtnR", "Input radius dimension", dkRadius, 2);
  BtnD = button("BtnD", "Input diameter dimension", dkDiameter, 2);
  // Radius and diameter have a single button each, so the "L" set by the helper gives way to their
  // own letter.
  BtnR->setText("R");
  BtnD->setText("D");
  const std::array<std::tuple<const char*, QPushButton*, QPushButton*>, 6> rows = {{
      {"Holizontal", BtnHor1, BtnHor2},
      {"Vertical", BtnVer1, BtnVer2},
      {"Parallel", BtnPar1, BtnPar2},
      {"Angle (CW)", BtnAng1, BtnAng2},
      {"Radius", nullptr, BtnR},
      {"Diameter", nullptr, BtnD},
  }};
  // Row 0 holds the column heading. A null button in the table leaves the point column empty in
  // that row.
  int r = 1;
  for (const auto& [caption, byPoints, byLine] : rows) {
    grid->addWidget(new QLabel(caption, this), r, 0);
    if (byPoints) grid->addWidget(byPoints, r, 1);
    grid->addWidget(byLine, r, 2);
    ++r;
  }
  right->addLayout(grid);
  right->addStretch();
  auto* cancel = new QPushButton("Cancel", this);
  auto* help = new QPushButton("Help", this);
  // Push buttons in a QDialog are auto-default, so Enter could otherwise press Help.
  help->setAutoDefault(false);
  right->addWidget(cancel);
  right->addWidget(help);
  connect(cancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
  connect(help, &QPushButton::clicked, this, [this] { ButtonHelpClick(); });

  // Connected before FormShow runs, so values set by code recolour the swatches too.
  connect(SpinEditPenLin, &QSpinBox::valueChanged, this, [this] { SpinEditPenLinChange(); });
  connect(SpinEditPenTxt, &QSpinBox::valueChanged, this, [this] { SpinEditPenTxtChange(); });
  ShapeColorLin->installEventFilter(new TSwatchFilter(this, [this] { ShapeColorLinMouseDown(); }));
  ShapeColorTxt->installEventFilter(new TSwatchFilter(this, [this] { ShapeColorTxtMouseDown(); }));
  // This signal comes only from a choice by the user, not from setCurrentIndex. Code that changes
  // the font itself has to refresh the charset list on its own, as FormShow and cmbFontNameChange
  // do.
  connect(cmbFontName, &QComboBox::activated, this, [this] { cmbFontNameClick(); });
  connect(cmbFontName, &QComboBox::editTextChanged, this, [this] { cmbFontNameChange(); });
  connect(cmbFontCharset, &QComboBox::editTextChanged, this, [this] { cmbFontCharsetChange(); });
}

// The template is read afresh on each call. The result is 1 after a dimension button, the value
// DimensionButton passes to done.
int TComDimInputForm::Execute() {
  FormShow();
  return exec();
}

// The colour has red in its low byte. It is kept in the frame's palette, from where PickColour
// reads it back.
void TComDimInputForm::ShowSwatch(QFrame* swatch, int index) {
  const uint32_t c = ColorIndexToRgb(uint8_t(index));
  QPalette p = swatch->palette();
  p.setColor(QPalette::Window, QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
  swatch->setPalette(p);
}

void TComDimInputForm::SpinEditPenLinChange() { ShowSwatch(ShapeColorLin, SpinEditPenLin->value()); }
void TComDimInputForm::SpinEditPenTxtChange() { ShowSwatch(ShapeColorTxt, SpinEditPenTxt->value()); }

// Opens the picker on the swatch's present colour and puts the index it holds afterwards into the
// field. The return value of exec is not looked at; the preset index stands if the picker leaves
// it alone.
void TComDimInputForm::PickColour(QFrame* swatch, QSpinBox* field) {
  const QColor c = swatch->palette().color(QPalette::Window);
  TSetComColorForm picker(this);
  // Packs the colour with red lowest, the reverse of ShowSwatch: red 255, green 128, blue 0 gives
  // 0x0080FF.
  picker.PickedColorIndex =
      RgbToColorIndex(uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16);
  picker.exec();
  field->setValue(picker.PickedColorIndex);
  // The spin box signals only a changed value, so the swatch is set here for the case of an equal
  // index.
  ShowSwatch(swatch, picker.PickedColorIndex);
}

void TComDimInputForm::ShapeColorLinMouseDown() { PickColour(ShapeColorLin, SpinEditPenLin); }
void TComDimInputForm::ShapeColorTxtMouseDown() { PickColour(ShapeColorTxt, SpinEditPenTxt); }

void TComDimInputForm::ButtonHelpClick() { ShowHelpContext(kDimensionHelpContext); }

// Gives -1 when no item is selected; ButtonOK then keeps the template's charset.
int TComDimInputForm::SelectedCharset() const {
  const int i = cmbFontCharset->currentIndex();
  return i >= 0 ? cmbFontCharset->GetCharset(i) : -1;
}

// Copies the template to the widgets; ButtonOK is its counterpart, and a field added to one
// belongs in the other. Spin boxes clamp to their ranges, so a value outside them is changed by a
// mere show and store.
void TComDimInputForm::FormShow() {
  const ComDimDataTyp& d = template_;
  // An index beyond the known units falls back to unit 0.
  const uint8_t unit =
      program_.settings.LengthUnitIndex < kLengthUnitCount ? program_.settings.LengthUnitIndex : 0;
  for (TLengthField* f : {FSpinEditLineLWidth, FSpinEditLArow, FSpinEditAsp, FSpinEditTexLinW,
                          FSpinEditTextHeight, FSpinEditTextWidth, FSpinEditTextSpace})
    f->SetUnit(unit);
  LeftArrowOn->setChecked(d.arrow1 != 0);
  RightArrowOn->setChecked(d.arrow2 != 0);
  LeftALineOn->setChecked(d.auxLine1 != 0);
  RightALineOn->setChecked(d.auxLine2 != 0);
  ArrowSide->SetItemIndex(d.arrowPosition);
  SpinEditPenLin->setValue(d.lineColor);
  // A new spin box already holds 0, so setting colour 0 sends no signal and the swatch would keep
  // its default background without this call.
  ShowSwatch(ShapeColorLin, d.lineColor);
  SpinEditPenTxt->setValue(d.textColor);
  ShowSwatch(ShapeColorTxt, d.textColor);
  // The two line widths are held in hundredths of a millimetre, the other lengths in micrometres:
  // a stored 10 is 100 micrometres, or 0.1 mm. ButtonOK divides by 10 again.
  FSpinEditLineLWidth->SetMicrometres(d.lineWidth * 10.0);
  FSpinEditTexLinW->SetMicrometres(d.textLineWidth * 10.0);
  FSpinEditLArow->SetMicrometres(d.arrowLength);
  FSpinEditAsp->SetMicrometres(d.gap);
  FSpinEditTextHeight->SetMicrometres(d.textHeight);
  FSpinEditTextWidth->SetMicrometres(d.textWidth);
  FSpinEditTextSpace->SetMicrometres(d.textSpacing);
  // The bytes were encoded in the stored charset, so they are decoded with its page, whatever the
  // charset box shows.
  const uint32_t page = metafile::CharsetToCodePage(d.charset);
  auto show = [page](QLineEdit* e, const std::string& s) {
    e->setText(QString::fromStdU16String(metafile::CodePageToWide(page, s)));
  };
  show(Str1, d.valueText);
  show(Str2, d.upperTolerance);
  show(Str3, d.lowerTolerance);
  AutoDim->setChecked(d.automatic != 0);
  DimPre->setValue(d.decimals);
  DimScale->setValue(d.valueScale);
  // The field holds whole degrees from -40 to 40: a slant of 12.4 shows, and is later stored, as
  // 12.
  SpinEditTextSlt->setValue(int(std::lround(d.textSlant)));
  SpinLinLay->setValue(d.layer);
  // The stored value runs against the item order: 1 is ISO, item 0, and anything else shows as
  // ANSI.
  ISO_AnSI->SetItemIndex(d.standard == 1 ? 0 : 1);
  CheckBoxMacro->setChecked(d.macroize != 0);
  const QString font = QString::fromStdString(d.fontName);
  const int f = cmbFontName->findText(font, Qt::MatchExactly);
  if (f >= 0) {
    cmbFontName->setCurrentIndex(f);
    // The face is set before the charset is looked up, so that the index belongs to this font's
    // list. The template's charset is selected here, not the Shift-JIS preferred by
    // cmbFontNameClick. If the font lacks it, the selection stays as SetFaceName left it.
    cmbFontCharset->SetFaceName(font);
    const int c = cmbFontCharset->IndexOfCharset(d.charset);
    if (c >= 0) cmbFontCharset->setCurrentIndex(c);
  } else if (cmbFontName->currentText().isEmpty()) {
    // A face not installed: with nothing chosen before, the box names it,
    // so that OK does not store an empty name.
    cmbFontName->setEditText(font);
  }
}

// Writes the widgets to the template and then to the settings. Steps 3 and 4 must keep their
// order: storing a text may replace both the charset and the font name, and doing step 3 later
// would undo that while the bytes are already Shift-JIS.
void TComDimInputForm::ButtonOK() {
  ComDimDataTyp& d = template_;
  TSettings& s = program_.settings;
  // 1.
  d.macroize = CheckBoxMacro->isChecked() ? 1 : 0;
  d.arrow1 = LeftArrowOn->isChecked() ? 1 : 0;
  d.arrow2 = RightArrowOn->isChecked() ? 1 : 0;
  d.auxLine1 = LeftALineOn->isChecked() ? 1 : 0;
  d.auxLine2 = RightALineOn->isChecked() ? 1 : 0;
  // No selection (-1) counts as inside, 0.
  d.arrowPosition = uint8_t(ArrowSide->ItemIndex() == 1 ? 1 : 0);
  d.lineColor = uint8_t(SpinEditPenLin->value());
  // 2. Hundredths of a millimetre and micrometres.
  d.lineWidth = RoundMicrometres(FSpinEditLineLWidth->Micrometres() / 10);
  d.textLineWidth = RoundMicrometres(FSpinEditTexLinW->Micrometres() / 10);
  d.arrowLength = FSpinEditLArow->RoundedMicrometres();
  d.gap = FSpinEditAsp->RoundedMicrometres();
  d.textHeight = FSpinEditTextHeight->RoundedMicrometres();
  d.textWidth = FSpinEditTextWidth->RoundedMicrometres();
  d.textSpacing = FSpinEditTextSpace->RoundedMicrometres();
  // 3.
  d.textColor = uint8_t(SpinEditPenTxt->value());
  // With nothing selected the old charset stays, and the texts are encoded in it.
  if (const int c = SelectedCharset(); c >= 0) d.charset = uint8_t(c);
  d.fontName = cmbFontName->currentText().toStdString();
  // 4. The texts; D as the charset was before them.
  const bool D = IsDoubleByteCharset(d.charset);
  // Stores one text and carries a switch of charset over to the template, so a later text is
  // encoded in the new charset. D does not follow the switch: after a kanji in the first text, a
  // plain "0.1" in the second is encoded as Shift-JIS but does not go through
  // DimensionTextForCharset. An empty text only clears its target and never switches.
  auto store = [&](QLineEdit* e, std::string& target) {
    const std::u16string typed = e->text().toStdU16String();
    if (typed.empty()) {
      target.clear();
      return;
    }
    const TDimTextResult r = EncodeDimensionText(typed, d.charset, D);
    if (r.switchToShiftJis) {
      d.charset = kCharsetShiftJis;
      // The chosen font goes along with the charset it was chosen for.
      d.fontName = kDimensionFallbackFont;
    }
    target = r.bytes;
  };
  store(Str1, d.valueText);
  store(Str2, d.upperTolerance);
  store(Str3, d.lowerTolerance);
  // 5.
  d.automatic = AutoDim->isChecked() ? 1 : 0;
  d.decimals = uint8_t(DimPre->value());
  d.valueScale = DimScale->value();
  d.textSlant = double(SpinEditTextSlt->value());
  // 6.
  d.layer = RadioButton1->isChecked() ? s.LineCommentLayerInForce : uint8_t(SpinLinLay->value());
  // 7.
  d.standard = ISO_AnSI->ItemIndex() == 0 ? 1 : 0;
  // Comes last because it takes the finished template, including a charset or font changed by the
  // texts.
  StoreDimensionSettings(d, s);
}

// Common end of all the dimension buttons. The widgets are stored first, then the kind and
// designation, which have no widget of their own. Radius and diameter are set to designation 2
// whatever was passed.
void TComDimInputForm::DimensionButton(uint8_t kind, uint8_t designation) {
  ButtonOK();
  template_.kind = kind;
  template_.designation = kind == dkRadius || kind == dkDiameter ? 2 : designation;
  done(1);
}

// Runs at each change of the edit text and corrects its case to that of a listed font: "arial"
// becomes "Arial". The search ignores case but needs the whole name, so a half-typed name is left
// alone. Setting the index changes the text and calls this method again; the nested call finds an
// exact match and returns, which ends the recursion.
void TComDimInputForm::cmbFontNameChange() {
  const QString typed = cmbFontName->currentText();
  const int i = cmbFontName->findText(typed, Qt::MatchFixedString);
  if (i < 0 || cmbFontName->itemText(i) == typed) return;
  cmbFontName->setCurrentIndex(i);
  // Called by hand, as setCurrentIndex does not send the activated signal.
  cmbFontNameClick();
}

// The same case correction for the charset name, with the same end to the recursion. No other list
// depends on the charset, so nothing else is refreshed.
void TComDimInputForm::cmbFontCharsetChange() {
  const QString typed = cmbFontCharset->currentText();
  const int i = cmbFontCharset->findText(typed, Qt::MatchFixedString);
  if (i < 0 || cmbFontCharset->itemText(i) == typed) return;
  cmbFontCharset->setCurrentIndex(i);
}

// Refreshes the charsets for the chosen font and prefers Shift-JIS where the font offers it;
// otherwise the selection is the one SetFaceName leaves. A charset picked before the font may thus
// be replaced.
void TComDimInputForm::cmbFontNameClick() {
  cmbFontCharset->SetFaceName(cmbFontName->currentText());
  const int sjis = cmbFontCharset->IndexOfCharset(kCharsetShiftJis);
  if (sjis >= 0) cmbFontCharset->setCurrentIndex(sjis);
}

}  // namespace kv
