/*
 * Builds two settings dialogs and moves their values between the widgets and the program's
 * settings. Both fill the widgets in FormShow, which showEvent calls ahead of the base class, and
 * write the settings back in their OK handlers. For input files, OK also checks the chosen
 * parameter files, rebuilds the open dialog's filters and loads the pen table. Two actions take
 * effect before OK: a click on a kanji set frees the loaded stroke fonts, and the scale
 * calibration puts its result into the settings. Questions to the desktop go through hooks, and an
 * empty hook is tolerated.
 */
#include "ui/dialogs/text_input_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "app/open_drawing.h"
#include "model/plotter_units.h"
#include "platform/file_util.h"
#include "program/display_units.h"
#include "program/error_report.h"
#include "program/open_dispatcher.h"
#include "program/pdf_calibration.h"
#include "text/charset.h"
#include "text/face_match.h"
#include "text/stroke_fonts.h"
#include "ui/dialogs/radio_group.h"
#include "ui/help_routing.h"
#include "ui/url_link.h"
#include "ui/windows/drawing_widget.h"

namespace kv {

namespace {

// Push buttons in a QDialog are auto-default, and a focused one would take the Enter key from OK.
// Switching that off leaves Enter with the button that was made default.
QPushButton* Button(QWidget* parent, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setAutoDefault(false);
  return b;
}

// Takes blanks out everywhere, not just at the ends: "hgl; prn" becomes "hgl;prn". Semicolons
// stay, so an empty entry as in "hgl;;hpg" survives.
QString Blanks(const QString& s) {
  QString r = s;
  r.remove(QLatin1Char(' '));
  r.remove(QLatin1Char('\t'));
  r.remove(QChar(0x3000));  // ideographic space
  return r;
}

// Rounds to the nearest whole number, with halves going to the even neighbour in the default
// rounding mode (2.5 gives 2). Large values are clamped before the cast, because converting them
// to int32_t would be undefined. The lower limit is -2147483647, one above the type's minimum.
int32_t RoundToInt32(double v) {
  const double r = std::nearbyint(v);
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483647.0) return -2147483647;
  return int32_t(r);
}

}  // namespace

// ---- Set Text ---------------------------------------------------------------------------

TSetTextDlg::TSetTextDlg(TProgramState& program, QWidget* parent) : QDialog(parent), program_(program) {
  setWindowTitle(QStringLiteral("Set Text"));
  // This default can be replaced from outside. It walks the drawing windows and skips null entries
  // in the list.
  FreeDoubleByteStrokeFonts = [this] {
    for (TKorvane2Widget* w : program_.DrawingWindows)
      if (w) FreeStrokeFonts(w->form().textState().Fonts);
  };
  auto* layout = new QVBoxLayout(this);
  auto* radios = new QHBoxLayout;
  RadioGroup1 = new TRadioGroup(QStringLiteral("Select Font"),
                                {QStringLiteral("Vector Font"), QStringLiteral("Windows Font"),
                                 QStringLiteral("Windows edge closed line Font")},
                                this);
  RadioGroup2 = new TRadioGroup(
      QStringLiteral("Japnese Kanji Vector Font"),
      {QStringLiteral("JIS level-1 kanji set"), QStringLiteral("JIS level-2 kanji set")}, this);
  connect(RadioGroup2, &TRadioGroup::Clicked, this, [this] { RadioGroup2Click(); });
  radios->addWidget(RadioGroup1);
  radios->addWidget(RadioGroup2);
  layout->addLayout(radios);
  auto* rates = new QGroupBox(QStringLiteral("Correct Rate (%) of Text Size"), this);
  auto* rg = new QGridLayout(rates);
  rg->addWidget(new QLabel(QStringLiteral("Text Width"), this), 0, 1);
  rg->addWidget(new QLabel(QStringLiteral("Text Height"), this), 0, 2);
  rg->addWidget(new QLabel(QStringLiteral("Text Space"), this), 0, 3);
  rg->addWidget(new QLabel(QStringLiteral("Vector Font"), this), 1, 0);
  rg->addWidget(new QLabel(QStringLiteral("Windows Font"), this), 2, 0);
  static const char* kRateNames[6] = {"SpinEditVW", "SpinEditVH", "SpinEditVS",
                                      "SpinEditWW", "SpinEditWH", "SpinEditWS"};
  for (int i = 0; i < 6; ++i) {
    auto* e = new QSpinBox(this);
    e->setObjectName(QString::fromLatin1(kRateNames[i]));
    // Width and height rates start at 50, while the space rates in every third column may go down
    // to 0. Index 5 (SpinEditWS) gives 5 % 3 = 2, so its range is 0 to 200, and it lands in grid
    // row 2, column 3.
    e->setRange(i % 3 == 2 ? 0 : 50, 200);
    rg->addWidget(e, 1 + i / 3, 1 + i % 3);
    SpinEditRates[size_t(i)] = e;
  }
  layout->addWidget(rates);
  QStringList latin = QFontDatabase::families(QFontDatabase::Latin);
  QStringList all = QFontDatabase::families();
  // A font database without writing systems (or without faces) leaves the
  // lists to fontconfig's installed families.
  for (const bool latinOnly : {true, false}) {
    // The two lists are checked separately, so one that the database did fill is kept.
    QStringList& list = latinOnly ? latin : all;
    if (!list.isEmpty()) continue;
    for (const std::string& f : InstalledFamilies(latinOnly)) list << QString::fromStdString(f);
  }
  static const char* kFontNames[4] = {"FontComboBoxExSAsc", "FontComboBoxExSJpn", "FontComboBoxExAAsc",
                                      "FontComboBoxExAJpn"};
  for (int g = 0; g < 2; ++g) {
    auto* box = new QGroupBox(
        g == 0 ? QStringLiteral("Set Standard Font") : QStringLiteral("Set Alternate Font"), this);
    auto* bg = new QGridLayout(box);
    for (int k = 0; k < 2; ++k) {
      // Editable: a stored face that is not installed stays as it is.
      auto* c = new QComboBox(this);
      c->setEditable(true);
      // Enter in an editable combo box would otherwise add the typed name to the list.
      c->setInsertPolicy(QComboBox::NoInsert);
      c->addItems(k == 0 ? latin : all);
      c->setObjectName(QString::fromLatin1(kFontNames[g * 2 + k]));
      // Group and row form the index into TextFontNames: the alternate group's ASCII box is 1 * 2
      // + 0 = 2, FontComboBoxExAAsc. FormShow and ButtonOKClick rely on this order.
      FontComboBoxes[size_t(g * 2 + k)] = c;
      bg->addWidget(
          new QLabel(k == 0 ? QStringLiteral("ASCII 1byte Text") : QStringLiteral("2bytes Text"), this), k,
          0);
      bg->addWidget(c, k, 1);
    }
    layout->addWidget(box);
  }
  layout->addWidget(
      new QLabel(QStringLiteral("Setup which uses font currently used in file giving priority to it "
                                "above-stated when reading PDF, EMF, DXF file."),
                 this));
  CheckBoxPDFFontUse = new QCheckBox(QStringLiteral("Priority is given"), this);
  layout->addWidget(CheckBoxPDFFontUse);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  auto* cancel = Button(this, "Cancel");
  auto* help = Button(this, "Help");
  connect(ok, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
  connect(help, &QPushButton::clicked, this, [] { ShowHelpContext(5404); });
  buttons->addStretch();
  for (QPushButton* b : {ok, cancel, help}) buttons->addWidget(b);
  layout->addLayout(buttons);
}

// Reloading at each show means that edits dropped by Cancel do not reappear when the same dialog
// object is shown again.
void TSetTextDlg::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

void TSetTextDlg::FormShow() {
  const TSettings& s = program_.settings;
  RadioGroup1->SetItemIndex(s.TextFontKind);
  RadioGroup2->SetItemIndex(s.KanjiFontLevel);
  // Spin boxes clamp what they are given: a stored width rate of 30 is shown as 50, and OK then
  // stores 50.
  for (size_t i = 0; i < 6; ++i) SpinEditRates[i]->setValue(s.TextCorrectionRates[i]);
  for (size_t i = 0; i < 4; ++i) FontComboBoxes[i]->setCurrentText(Q(s.TextFontNames[i].Name));
  CheckBoxPDFFontUse->setChecked(s.PreferFileFonts);
}

void TSetTextDlg::RadioGroup2Click() {
  // The function may be empty, and calling an empty std::function would throw.
  if (FreeDoubleByteStrokeFonts) FreeDoubleByteStrokeFonts();
}

void TSetTextDlg::ButtonOKClick() {
  TSettings& s = program_.settings;
  // A negative index leaves the setting as it was, since the cast would turn -1 into 255.
  if (RadioGroup1->ItemIndex() >= 0) s.TextFontKind = uint8_t(RadioGroup1->ItemIndex());
  if (RadioGroup2->ItemIndex() >= 0) s.KanjiFontLevel = uint8_t(RadioGroup2->ItemIndex());
  for (size_t i = 0; i < 6; ++i) s.TextCorrectionRates[i] = SpinEditRates[i]->value();
  for (size_t i = 0; i < 4; ++i) {
    const std::string name = S(FontComboBoxes[i]->currentText());
    // An unchanged name is skipped together with its charset, so the charset is looked up again
    // only when the face changes. A name that IsSettingsText refuses leaves the old face in place
    // without a message.
    if (name == s.TextFontNames[i].Name || !IsSettingsText(name)) continue;
    s.TextFontNames[i].Name = name;
    // The charset is derived from the face and has to change with it.
    s.TextFontNames[i].Charset = FontDbcsCharset(name);
  }
  s.PreferFileFonts = CheckBoxPDFFontUse->isChecked();
  accept();
}

// ---- Set Input file -----------------------------------------------------------------------

TSetinputFileDlg::TSetinputFileDlg(TProgramState& program, TDialogHooks hooks, QWidget* parent)
    : QDialog(parent), program_(program), hooks_(std::move(hooks)) {
  setWindowTitle(QStringLiteral("Set Input file"));
  // Without a window to open it in, the test drawing is read into the
  // program's drawing (the settings menu opens it in the window).
  CalibrateScale = [this](TProgramContext& p, const std::string& pdf) {
    // Turns the calibration's true or false into 0 or 1, the form that ButtonPDFAutoScaleClick
    // tests. The inner function opens the plot and hands back the extents of the drawing it was
    // read into.
    return CalibrateScaleFromTestPlot(p, pdf, true,
                                      [this, &p](const std::string& path) {
                                        // Without a drawing to read into there is nothing to
                                        // measure, so empty extents go back.
                                        if (!program_.drawing) return TExtents::Empty();
                                        OpenDrawingFile(p, *program_.drawing, path);
                                        return program_.drawing->dl.DrawingExtents;
                                      })
               ? 0
               : 1;
  };
  // Two columns above the button row (which stays in view when a small
  // screen makes the columns scroll).
  auto* outer = new QVBoxLayout(this);
  auto* layout = new QHBoxLayout;
  outer->addLayout(layout);
  auto* left = new QVBoxLayout;
  auto* ext = new QGroupBox(QStringLiteral("File extension"), this);
  auto* eg = new QGridLayout(ext);
  for (int i = 0; i < kStoredExtensionListCount; ++i) {
    const QString caption = QString::fromLatin1(kExtensionRows[i].caption);
    auto* label = new QLabel(caption, this);
    // EnableDwg uses LabelDwg unchecked and reaches the matching edit as EditFileExt[ftDwg - 1].
    // The row of type ftDwg therefore has to be among the stored rows and stand at that index.
    if (kExtensionRows[i].type == ftDwg) LabelDwg = label;
    EditFileExt[size_t(i)] = new QLineEdit(this);
    // "EditHpglFileExt", "EditGerberFileExt", ...
    EditFileExt[size_t(i)]->setObjectName("Edit" + caption.left(1) + caption.mid(1).toLower() + "FileExt");
    eg->addWidget(label, i, 0);
    eg->addWidget(EditFileExt[size_t(i)], i, 1);
  }
  eg->addWidget(
      new QLabel(QStringLiteral("Attention: \".\" of extension is unnecessary in specification."), this),
      kStoredExtensionListCount, 0, 1, 2);
  // The rows of this note and the next are fixed at 9 and 10, while the note above sits at
  // kStoredExtensionListCount. That count may be at most 8; with 9, two notes would share a row.
  eg->addWidget(
      new QLabel(QStringLiteral("When you specify plural extensions to the same file type, please divide "
                                "extension by\";\".     Example:   hgl;prn;hpg"),
                 this),
      9, 0, 1, 2);
  eg->addWidget(
      new QLabel(QStringLiteral("When you specify file without extension, please make it non-letter.     "
                                "                   Example:   hgl;;hpg"),
                 this),
      10, 0, 1, 2);
  left->addWidget(ext);
  auto* open = new QGridLayout;
  CheckBoxOpenEdit2 = new QCheckBox(QStringLiteral("Edit (Open as Comment)"), this);
  CheckBoxMultiPage2 = new QCheckBox(QStringLiteral("MultiPage2"), this);
  LabelPresentEdit = new QLabel(this);
  LabelPresentMultiPage = new QLabel(this);
  open->addWidget(CheckBoxOpenEdit2, 0, 0);
  open->addWidget(new QLabel(QStringLiteral("Present Edit:"), this), 0, 1);
  open->addWidget(LabelPresentEdit, 0, 2);
  open->addWidget(CheckBoxMultiPage2, 1, 0);
  open->addWidget(new QLabel(QStringLiteral("Present MultiPage:"), this), 1, 1);
  open->addWidget(LabelPresentMultiPage, 1, 2);
  ComboBoxPenPenTBLNo = new QComboBox(this);
  // Item position and table number are the same, which lets FormShow and OKBtnClick use the index
  // as the number. 0 stands for no table.
  for (int i = 0; i <= 20; ++i) ComboBoxPenPenTBLNo->addItem(QString::number(i));
  open->addWidget(new QLabel(QStringLiteral("Pen No. translat table:"), this), 2, 0);
  open->addWidget(ComboBoxPenPenTBLNo, 2, 1);
  left->addLayout(open);
  RadioGroupDrawSize = new TRadioGroup(
      QStringLiteral("DrawSize"),
      {QStringLiteral("Max area of Figure"), QStringLiteral("PS(Plot Size) command area")}, this);
  left->addWidget(RadioGroupDrawSize);
  GroupPlotSize = new QGroupBox(QStringLiteral("Initial PS(Plot Size)(mm)"), this);
  auto* pg = new QGridLayout(GroupPlotSize);
  SpinFloatEditPSL = new QDoubleSpinBox(this);
  SpinFloatEditPSW = new QDoubleSpinBox(this);
  // Both fields hold lengths in the display unit, which FormShow puts into the group title. The
  // limits stay the same numbers whatever the unit is.
  for (QDoubleSpinBox* e : {SpinFloatEditPSL, SpinFloatEditPSW}) {
    e->setDecimals(3);
    e->setRange(0.1, 10000);
  }
  pg->addWidget(new QLabel(QStringLiteral("Length"), this), 0, 0);
  pg->addWidget(SpinFloatEditPSL, 0, 1);
  pg->addWidget(new QLabel(QStringLiteral("Width"), this), 1, 0);
  pg->addWidget(SpinFloatEditPSW, 1, 1);
  left->addWidget(GroupPlotSize);
  auto* arc = new QGridLayout;
  FloatEditMinArcAng = new QDoubleSpinBox(this);
  FloatEditMinArcAng->setDecimals(6);
  FloatEditMinArcAng->setRange(0, 0.1);
  FloatEditMinArcAng->setSingleStep(0.001);
  arc->addWidget(
      new QLabel(QStringLiteral("Circle, arc judging angle:                       (Draw circle in case "
                                "of below this arc angle)"),
                 this),
      0, 0, 1, 2);
  arc->addWidget(FloatEditMinArcAng, 1, 0);
  arc->addWidget(new QLabel(QStringLiteral("Recommended value: 0.001000"), this), 1, 1);
  left->addLayout(arc);
  layout->addLayout(left);

  auto* right = new QVBoxLayout;
  CheckBoxDelWhiteFill = new QCheckBox(QStringLiteral("Delete painting out of white"), this);
  CheckBoxSavePDFtoHpgl =
      new QCheckBox(QStringLiteral("It accelerates, when opening the same PDF file 2nd hereafte"), this);
  right->addWidget(CheckBoxDelWhiteFill);
  right->addWidget(CheckBoxSavePDFtoHpgl);
  auto* pdf = new QGridLayout;
  FloatEditOutScaleX = new QDoubleSpinBox(this);
  FloatEditOutScaleY = new QDoubleSpinBox(this);
  for (QDoubleSpinBox* e : {FloatEditOutScaleX, FloatEditOutScaleY}) {
    e->setDecimals(5);
    e->setRange(0.1, 10);
    e->setSingleStep(0.001);
  }
  auto* autoScale = Button(this, "AutoScaleCorrection");
  connect(autoScale, &QPushButton::clicked, this, [this] { ButtonPDFAutoScaleClick(); });
  pdf->addWidget(new QLabel(QStringLiteral("Reading scale correction X:"), this), 0, 0);
  pdf->addWidget(FloatEditOutScaleX, 0, 1);
  pdf->addWidget(new QLabel(QStringLiteral("Y:"), this), 0, 2);
  pdf->addWidget(FloatEditOutScaleY, 0, 3);
  pdf->addWidget(autoScale, 1, 0, 1, 4);
  right->addLayout(pdf);
  auto* gerber = new QGroupBox(QStringLiteral("Setup GERBER file, DRILL file"), this);
  auto* gg = new QGridLayout(gerber);
  SpinEditnGERBPar = new QSpinBox(this);
  SpinEditnDRILLpar = new QSpinBox(this);
  // Both numbers end up in uint8_t settings, so 255 is the largest that fits.
  SpinEditnGERBPar->setRange(0, 255);
  SpinEditnDRILLpar->setRange(0, 255);
  ButtonGerberEdit = Button(this, "Edit");
  ButtonDrillEdit = Button(this, "Edit");
  CheckBoxG74 = new QCheckBox(QStringLiteral("Quadrant (G74) ON"), this);
  gg->addWidget(new QLabel(QStringLiteral("GERBER parameter"), this), 0, 0);
  gg->addWidget(SpinEditnGERBPar, 0, 1);
  gg->addWidget(ButtonGerberEdit, 0, 2);
  gg->addWidget(new QLabel(QStringLiteral("DRILL parameter"), this), 1, 0);
  gg->addWidget(SpinEditnDRILLpar, 1, 1);
  gg->addWidget(ButtonDrillEdit, 1, 2);
  gg->addWidget(CheckBoxG74, 2, 0, 1, 3);
  gg->addWidget(
      new QLabel(QStringLiteral("Attention:  Since parameter file is not used, parameter file number "
                                "should select zero."),
                 this),
      3, 0, 1, 3);
  // Connected after both Edit buttons are made, as the handlers switch them on and off.
  connect(SpinEditnGERBPar, &QSpinBox::valueChanged, this, [this] { SpinEditnGERBParChange(); });
  connect(SpinEditnDRILLpar, &QSpinBox::valueChanged, this, [this] { SpinEditnDRILLparChange(); });
  connect(ButtonGerberEdit, &QPushButton::clicked, this, [this] { ButtonGerberEditClick(); });
  connect(ButtonDrillEdit, &QPushButton::clicked, this, [this] { ButtonDrillEditClick(); });
  right->addWidget(gerber);
  RadioGroupDXFScale = new TRadioGroup(
      QStringLiteral("Setup DXF file reading scale"),
      {QStringLiteral("$DIMSCALE of HEADER section of DXF file"), QStringLiteral("Specification scale")},
      this);
  connect(RadioGroupDXFScale, &TRadioGroup::Clicked, this, [this] { RadioGroupDXFScaleClick(); });
  SpinFloatEditDXFScale = new QDoubleSpinBox(this);
  // The decimals have to come before the range: a double spin box rounds its limits to the
  // decimals it has, and with the default of 2 the minimum 0.001 would become 0.
  SpinFloatEditDXFScale->setDecimals(3);
  SpinFloatEditDXFScale->setRange(0.001, 100);
  SpinFloatEditDXFScale->setSingleStep(0.1);
  right->addWidget(RadioGroupDXFScale);
  right->addWidget(SpinFloatEditDXFScale);
  auto* dwg = new QGridLayout;
  EditTeighaFileConverter = new QLineEdit(this);
  auto* reference = Button(this, "Reference");
  connect(reference, &QPushButton::clicked, this, [this] { ButtonDwgDxfCnvPrgClick(); });
  dwg->addWidget(new QLabel(QStringLiteral("DWG-DXF conversion program: TeighaFileConverter.exe"), this), 0,
                 0, 1, 2);
  dwg->addWidget(EditTeighaFileConverter, 1, 0);
  dwg->addWidget(reference, 1, 1);
  URLLink = new TURLLink(this);
  URLLink->Link = QStringLiteral("https://www.opendesign.com/guestfiles");
  URLLink->setText(URLLink->Link);
  URLLink->EnableShowHint = false;
  URLLink->LinkColor = Qt::red;
  dwg->addWidget(URLLink, 2, 0, 1, 2);
  right->addLayout(dwg);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  auto* cancel = Button(this, "Cancel");
  auto* help = Button(this, "Help");
  connect(ok, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
  connect(help, &QPushButton::clicked, this, [] { ShowHelpContext(5412); });
  buttons->addStretch();
  for (QPushButton* b : {ok, cancel, help}) buttons->addWidget(b);
  right->addStretch();
  layout->addLayout(right);
  outer->addLayout(buttons);
}

// Settings may have changed since the last show, so the fields are read anew before the dialog
// appears.
void TSetinputFileDlg::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

void TSetinputFileDlg::FormShow() {
  const TSettings& s = program_.settings;
  // An index outside the unit table falls back to unit 0. OKBtnClick makes the same choice, and
  // the two have to agree, or the plot size would change just by being shown and stored.
  const uint8_t unit = s.LengthUnitIndex < kLengthUnitCount ? s.LengthUnitIndex : 0;
  const double f = LengthUnits[unit].factor;
  for (size_t i = 0; i < EditFileExt.size(); ++i) EditFileExt[i]->setText(Q(s.ExtensionLists[i]));
  CheckBoxOpenEdit2->setChecked(s.OpenAsCommentsSetting);
  CheckBoxMultiPage2->setChecked(s.MultiPageSetting);
  // These labels show the modes in force, which are kept apart from the settings that the check
  // boxes edit. OKBtnClick writes the settings and leaves the modes alone.
  LabelPresentEdit->setText(s.OpenAsCommentsMode ? QStringLiteral("ON") : QStringLiteral("OFF"));
  LabelPresentMultiPage->setText(s.MultiPageMode ? QStringLiteral("ON") : QStringLiteral("OFF"));
  // The stored number may exceed the list, so 21 and above are shown as table 20.
  ComboBoxPenPenTBLNo->setCurrentIndex(std::min<int>(s.PenRemapTableNumber, 20));
  RadioGroupDrawSize->SetItemIndex(s.DrawSizeMode);
  GroupPlotSize->setTitle(Q(SetCaptionUnit("Initial PS(Plot Size)(mm)", unit)));
  // Stored lengths are in plotter units of 0.025 mm: with a factor of 1, 8000 units are shown as
  // 8000 / 40 = 200. The field labelled Length carries DefaultPlotAreaWidth and the one labelled
  // Width carries DefaultPlotAreaHeight; OKBtnClick pairs them the same way.
  SpinFloatEditPSL->setValue(s.DefaultPlotAreaWidth / kPlotterUnitsPerMm / f);
  SpinFloatEditPSW->setValue(s.DefaultPlotAreaHeight / kPlotterUnitsPerMm / f);
  FloatEditMinArcAng->setValue(s.ArcJudgeAngle);
  CheckBoxDelWhiteFill->setChecked(s.DeleteWhiteFills);
  CheckBoxSavePDFtoHpgl->setChecked(s.PdfHpglCache);
  FloatEditOutScaleX->setValue(s.PdfScaleX);
  FloatEditOutScaleY->setValue(s.PdfScaleY);
  SpinEditnGERBPar->setValue(s.GerberParamFileNumber);
  SpinEditnDRILLpar->setValue(s.DrillParamFileNumber);
  CheckBoxG74->setChecked(s.GerberQuadrantG74);
  RadioGroupDXFScale->SetItemIndex(s.DxfUseDimScale ? 0 : 1);
  SpinFloatEditDXFScale->setValue(s.DxfScale);
  EditTeighaFileConverter->setText(Q(s.DwgConverterPath));
  // The handlers are called by hand because setValue sends no signal when the value stays the
  // same. In a new dialog with a stored parameter number of 0, the Edit button would otherwise
  // stay enabled.
  RadioGroupDXFScaleClick();
  SpinEditnGERBParChange();
  SpinEditnDRILLparChange();
  // Without a converter the DWG list is shown empty even if extensions are stored, and EnableDwg
  // then disables the row. This has to come after the loop that fills the edits.
  if (s.DwgConverterPath.empty()) EditFileExt[ftDwg - 1]->clear();
  EnableDwg();
}

// The row is usable only if it has text at the time of the call. A disabled one cannot be typed
// into; ButtonDwgDxfCnvPrgClick brings it back by filling in an extension.
void TSetinputFileDlg::EnableDwg() {
  QLineEdit* dwg = EditFileExt[ftDwg - 1];
  const bool on = !dwg->text().isEmpty();
  LabelDwg->setEnabled(on);
  dwg->setEnabled(on);
}

void TSetinputFileDlg::RadioGroupDXFScaleClick() {
  // Index 1 is "Specification scale", the choice that this number belongs to.
  SpinFloatEditDXFScale->setEnabled(RadioGroupDXFScale->ItemIndex() == 1);
}

void TSetinputFileDlg::SpinEditnGERBParChange() {
  // 0 stands for no parameter file, so there is nothing to edit.
  ButtonGerberEdit->setEnabled(SpinEditnGERBPar->value() != 0);
}

void TSetinputFileDlg::SpinEditnDRILLparChange() {
  ButtonDrillEdit->setEnabled(SpinEditnDRILLpar->value() != 0);
}

// Opens the numbered file in the work folder: "GERBER" and 3 give GERBER3.par. A number whose file
// does not exist yet starts as a copy of the unnumbered GERBER.par. If that is missing too, the
// editor is still called with the path.
void TSetinputFileDlg::EditParameterFile(const char* kind, QSpinBox* number) {
  const std::string folder = program_.work.Folder;
  const std::string path = folder + "/" + kind + std::to_string(number->value()) + ".par";
  if (!QFileInfo::exists(Q(path))) {
    const std::string model = folder + "/" + kind + ".par";
    if (QFileInfo(Q(model)).isFile()) CopyFileAtomic(model, path, false);
  }
  // A missing hook or a negative status is reported. A status from 0 up, including a non-zero exit
  // code of the editor itself, raises no message.
  if (!hooks_.EditTextFile || hooks_.EditTextFile(path) < 0)
    ReportError(program_.run, "A text editor is not available to open " + path);
}

void TSetinputFileDlg::ButtonDwgDxfCnvPrgClick() {
  if (!hooks_.OpenFileName) return;
  const QString allFiles = QStringLiteral("All Files (*.*)");
  const QString chosen =
      hooks_.OpenFileName(QStringLiteral("DWG-DXF conversion program"), QStringLiteral("/opt"),
                          QStringLiteral("TeighaFileConverter.exe file (*.exe);;") + allFiles, allFiles);
  // An empty name means that the question was cancelled, so the earlier path stays.
  if (chosen.isEmpty()) return;
  EditTeighaFileConverter->setText(chosen);
  // An empty row would stay disabled, so it gets an extension before EnableDwg looks at its text.
  // Extensions already there are kept.
  if (EditFileExt[ftDwg - 1]->text().isEmpty()) EditFileExt[ftDwg - 1]->setText(QStringLiteral("dwg"));
  EnableDwg();
}

void TSetinputFileDlg::ButtonPDFAutoScaleClick() {
  // Qt keeps override cursors on a stack, so this call needs its restore below; a return in
  // between would leave the wait cursor on.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // A result other than 0 leaves both fields as they were. On 0 the new scales are already in the
  // settings, and the fields take them over so that OK does not write the old numbers back.
  if (CalibrateScale && CalibrateScale(program_, program_.work.Folder + "/PltOut/PdfAccCor.pdf") == 0) {
    FloatEditOutScaleX->setValue(program_.settings.PdfScaleX);
    FloatEditOutScaleY->setValue(program_.settings.PdfScaleY);
  }
  QApplication::restoreOverrideCursor();
}

// Stores the fields in the numbered order. A missing parameter file ends the run in step 2 or 3
// with the dialog still open, so the later steps and accept are not reached.
void TSetinputFileDlg::OKBtnClick() {
  TSettings& s = program_.settings;
  const std::string folder = program_.work.Folder;
  // 1.
  s.OpenAsCommentsSetting = CheckBoxOpenEdit2->isChecked();
  s.MultiPageSetting = CheckBoxMultiPage2->isChecked();
  s.GerberQuadrantG74 = CheckBoxG74->isChecked();
  // 2, 3. A parameter file that is chosen must exist.
  const struct {
    QSpinBox* edit;
    const char* file;
    const char* caption;
    // Refers to the field in the settings, so the loop below stores both numbers through the same
    // line.
    uint8_t& target;
  } params[2] = {{SpinEditnGERBPar, "GERBER", "GERBER parameter", s.GerberParamFileNumber},
                 {SpinEditnDRILLpar, "DRILL", "DRILL parameter", s.DrillParamFileNumber}};
  for (const auto& p : params) {
    const int n = p.edit->value();
    // 0 asks for no file and is stored without a check.
    if (n != 0) {
      const std::string path = folder + "/" + p.file + std::to_string(n) + ".par";
      // isFile is stricter than a test for existence: a folder of that name is refused too.
      if (!QFileInfo(Q(path)).isFile()) {
        ReportError(program_.run, std::string(p.caption) + " File Not Exits！\n" + path);
        return;
      }
    }
    // The spin box range of 0 to 255 keeps this cast exact.
    p.target = uint8_t(n);
  }
  // 4.
  for (size_t i = 0; i < EditFileExt.size(); ++i) {
    // Blanks go before the check, so "hgl; prn" is stored as "hgl;prn". A list that IsSettingsText
    // refuses leaves the stored one unchanged.
    const std::string list = S(Blanks(EditFileExt[i]->text()));
    if (IsSettingsText(list)) s.ExtensionLists[i] = list;
  }
  // Takes the settings as its input, so it has to run after the loop has stored the lists.
  BuildOpenDialogFilters(s);
  // 5.
  s.PenRemapTableNumber = uint8_t(ComboBoxPenPenTBLNo->currentIndex());
  s.ArcJudgeAngle = float(FloatEditMinArcAng->value());
  // Table 0 switches the remapping off, and no table file is loaded for it.
  program_.pens.PenRemapOn = s.PenRemapTableNumber != 0;
  if (s.PenRemapTableNumber != 0)
    LoadPenRemapTable(program_.pens, PenRemapTablePath(folder, s.PenRemapTableNumber));
  // 6.
  const uint8_t unit = s.LengthUnitIndex < kLengthUnitCount ? s.LengthUnitIndex : 0;
  const double f = LengthUnits[unit].factor;
  // As with the font kind, a negative index keeps the stored mode.
  if (RadioGroupDrawSize->ItemIndex() >= 0) s.DrawSizeMode = uint8_t(RadioGroupDrawSize->ItemIndex());
  // Reverses the conversion in FormShow. With a factor of 1, a typed 210.01 gives 8400.4 plotter
  // units, is stored as 8400 and is shown next time as 210.
  s.DefaultPlotAreaWidth = RoundToInt32(SpinFloatEditPSL->value() * kPlotterUnitsPerMm * f);
  s.DefaultPlotAreaHeight = RoundToInt32(SpinFloatEditPSW->value() * kPlotterUnitsPerMm * f);
  // 7.
  s.DeleteWhiteFills = CheckBoxDelWhiteFill->isChecked();
  s.PdfHpglCache = CheckBoxSavePDFtoHpgl->isChecked();
  // The fields hold five decimals, so a calibrated scale of 1.0012345 is stored as 1.00123.
  s.PdfScaleX = FloatEditOutScaleX->value();
  s.PdfScaleY = FloatEditOutScaleY->value();
  // 8. AllInputExtensions follows from the lists.
  // 9.
  s.DxfScale = SpinFloatEditDXFScale->value();
  // Index 0 is the $DIMSCALE item, matching the mapping in FormShow; any other index stores false.
  s.DxfUseDimScale = RadioGroupDXFScale->ItemIndex() == 0;
  const std::string converter = S(EditTeighaFileConverter->text());
  // A path that IsSettingsText refuses keeps the earlier converter, and the dialog still closes.
  if (IsSettingsText(converter)) s.DwgConverterPath = converter;
  // 10.
  accept();
}

}  // namespace kv
