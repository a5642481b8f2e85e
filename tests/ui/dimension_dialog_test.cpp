// "Input Dimension" on an unshown form: the stored bytes of typed texts in
// each charset (expected bytes from Python's cp932 codec,
// tests/fixtures/comment_dimension/make_dimension_texts.py), the lengths
// in another display unit, the ten dimension buttons, Cancel, and what
// FormShow loads.
#include "ui/dialogs/dimension_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <fstream>
#include <map>

#include "comments/comment_dimension.h"
#include "dialog_support.h"
#include "program/settings.h"
#include "ui/comments/comment_input_dialogs.h"
#include "ui/dialogs/radio_group.h"

namespace {

using kvtest::TDialogFixture;

// Looks a name up in the fixture file, which holds pairs of a name and a hex string parted by
// white space. A missing file ends the loop at once and fails like an unknown name.
std::string Fixture(const std::string& name) {
  std::ifstream in(KORVANE_SOURCE_DIR "/tests/fixtures/comment_dimension/dimension_texts.txt");
  std::string n, hex;
  while (in >> n >> hex) {
    if (n != name) continue;
    std::string s;
    // Each pair of hex digits gives one byte, so "8250" becomes 0x82 0x50. The bound i + 1 drops
    // an odd last digit and never reads past the end.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) s += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return s;
  }
  // Only marks the test as failed: an ASSERT cannot be used in a function that returns a value.
  // The caller goes on with an empty text.
  ADD_FAILURE() << "no fixture " << name;
  return {};
}

// A template whose face is not installed, so that the charset list stays
// empty and the template's charset is kept.
kv::ComDimDataTyp Template(uint8_t charset) {
  kv::ComDimDataTyp d;
  d.charset = charset;
  d.fontName = "No Such Face 4711";
  return d;
}

TEST(DimensionDialog, TypedTextsPerCharset) {
  struct TCase {
    const char* name;
    uint8_t charset;
    const char* value;  // UTF-8
    const char* upper;
    std::string storedValue, storedUpper;
    uint8_t charsetAfter;
    const char* fontAfter;
  };
  // In the second row the value switches the template to charset 128, yet the tolerance typed as
  // "+0.1" is still expected as plain ASCII. Under a template that starts with charset 128, digits
  // are expected in full width instead.
  const TCase cases[] = {
      {"128: full width", 128, "100", "", Fixture("typed_100_charset_128"), "", 128, "No Such Face 4711"},
      {"204: double-byte input switches, later ASCII stays", 204, "寸法25", "+0.1",
       Fixture("typed_dbcs_charset_204"), "+0.1", 128, kv::kDimensionFallbackFont},
      {"204: Cyrillic stays in its page", 204, "Длина", "+1", "\xc4\xeb\xe8\xed\xe0", "+1", 204,
       "No Such Face 4711"},
      {"0: as typed", 0, "100", "+0.1", "100", "+0.1", 0, "No Such Face 4711"},
      {"0: as typed in its page", 0, "café", "", "caf\xe9", "", 0, "No Such Face 4711"},
      {"1: as typed", 1, "100", "-0.05", "100", "-0.05", 1, "No Such Face 4711"},
  };
  // Every row gets its own program state and form, so a charset or face switched by one row cannot
  // reach the next.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDialogFixture f;
    kv::ComDimDataTyp d = Template(c.charset);
    // The form works on d itself, which is why the results are read from d after the click.
    kv::TComDimInputForm form(f.program, d);
    form.FormShow();
    form.Str1->setText(QString::fromUtf8(c.value));
    form.Str2->setText(QString::fromUtf8(c.upper));
    form.BtnHor1->click();
    EXPECT_EQ(form.result(), 1);
    EXPECT_EQ(d.valueText, c.storedValue);
    EXPECT_EQ(d.upperTolerance, c.storedUpper);
    EXPECT_EQ(d.charset, c.charsetAfter);
    EXPECT_EQ(d.fontName, c.fontAfter);
    // The settings keep what the template got.
    EXPECT_EQ(f.program.settings.DimTexts[0], c.storedValue);
    EXPECT_EQ(f.program.settings.DimFontCharset, c.charsetAfter);
  }
  // Ties the constant in the code to the face name written by the fixture script, so that neither
  // can change alone.
  EXPECT_EQ(Fixture("fallback_face_utf8"), kv::kDimensionFallbackFont);
}

TEST(DimensionDialog, LengthsInCentimetres) {
  TDialogFixture f;
  // Set before the form is built and shown, since the form shows its lengths in this unit.
  f.program.settings.LengthUnitIndex = 1;  // cm
  kv::ComDimDataTyp d = Template(0);
  kv::TComDimInputForm form(f.program, d);
  form.FormShow();
  // Shown in the unit: 3000 micrometres as 0.3, 10 hundredths as 0.01.
  EXPECT_DOUBLE_EQ(form.FSpinEditTextHeight->value(), 0.3);
  EXPECT_DOUBLE_EQ(form.FSpinEditLineLWidth->value(), 0.01);
  EXPECT_TRUE(form.FSpinEditLArow->Caption->text().contains("(cm)"));
  // Going back, 0.3 cm is 3000 micrometres and -0.05 cm is -500, while the line widths count in
  // hundredths of a millimetre: 0.05 cm is 0.5 mm, hence 50.
  form.FSpinEditTextHeight->setValue(0.3);
  form.FSpinEditLineLWidth->setValue(0.05);
  form.FSpinEditTexLinW->setValue(0.02);
  form.FSpinEditAsp->setValue(0.15);
  form.FSpinEditTextSpace->setValue(-0.05);
  form.ButtonOK();
  EXPECT_EQ(d.textHeight, 3000);
  EXPECT_EQ(d.lineWidth, 50);
  EXPECT_EQ(d.textLineWidth, 20);
  EXPECT_EQ(d.gap, 1500);
  EXPECT_EQ(d.textSpacing, -500);
  EXPECT_EQ(f.program.settings.DimArrowAspect, 1500);
}

TEST(DimensionDialog, TheTenButtonsStoreKindAndDesignation) {
  struct TCase {
    // A pointer to member lets the table name a button before any form exists; the loop applies it
    // to the form.
    QPushButton* kv::TComDimInputForm::*button;
    uint8_t kind, designation;
  };
  using F = kv::TComDimInputForm;
  // Kinds 0, 1, 2 and 5 have a button for each designation. Kinds 3 and 4 have one button, which
  // goes with designation 2.
  const TCase cases[] = {
      {&F::BtnHor1, 0, 1}, {&F::BtnHor2, 0, 2}, {&F::BtnVer1, 1, 1}, {&F::BtnVer2, 1, 2}, {&F::BtnPar1, 2, 1},
      {&F::BtnPar2, 2, 2}, {&F::BtnAng1, 5, 1}, {&F::BtnAng2, 5, 2}, {&F::BtnR, 3, 2},    {&F::BtnD, 4, 2},
  };
  TDialogFixture f;
  kv::ComDimDataTyp d = Template(0);
  d.designation = 1;  // the last use was by points
  kv::TComDimInputForm form(f.program, d);
  // The one form is used again for all rows, so each FormShow loads the kind and designation that
  // the row before stored.
  for (const TCase& c : cases) {
    form.FormShow();
    (form.*c.button)->click();
    EXPECT_EQ(form.result(), 1);
    EXPECT_EQ(d.kind, c.kind);
    // The cast makes a failure print a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(d.designation, c.designation) << int(c.kind);
    EXPECT_FALSE((form.*c.button)->toolTip().isEmpty());
  }
}

TEST(DimensionDialog, CancelAfterEditsStoresNothing) {
  TDialogFixture f;
  kv::ComDimDataTyp d = Template(128);
  d.valueText = "\x82\x50";  // １
  d.px = {1, 2, 3, 4, 5};
  d.kind = kv::dkAngle;
  // Full copies from before the form is built, so the comparison also notices a field that loading
  // the form would change.
  const kv::ComDimDataTyp before = d;
  const kv::TSettings settingsBefore = f.program.settings;
  kv::TComDimInputForm form(f.program, d);
  form.FormShow();
  form.Str1->setText("999");
  form.Str3->setText("-1");
  form.FSpinEditLArow->setValue(7);
  form.ISO_AnSI->SetItemIndex(1);
  // Toggled rather than set, so that it is an edit whatever state was loaded.
  form.CheckBoxMacro->setChecked(!form.CheckBoxMacro->isChecked());
  form.RadioButton2->setChecked(true);
  form.SpinLinLay->setValue(17);
  form.ButtonCancelClick();
  EXPECT_EQ(form.result(), 2);
  EXPECT_EQ(d, before);
  EXPECT_EQ(f.program.settings.DimTexts, settingsBefore.DimTexts);
  EXPECT_EQ(f.program.settings.DimArrowLength, settingsBefore.DimArrowLength);
}

TEST(DimensionDialog, FormShowLoadsTheTemplateAndOkStoresItBack) {
  TDialogFixture f;
  kv::ComDimDataTyp d = Template(128);
  d.valueText = Fixture("typed_dbcs_charset_204");  // 寸法２５
  d.upperTolerance = "+0.1";
  d.layer = 7;
  d.standard = 0;
  d.arrowPosition = 1;
  d.auxLine2 = 0;
  d.macroize = 0;
  d.lineColor = 9;
  d.decimals = 3;
  d.valueScale = 2.5;
  d.textSlant = 19.6;
  d.arrowLength = 3500;
  d.gap = 0;
  kv::TComDimInputForm form(f.program, d);
  form.FormShow();
  EXPECT_EQ(form.Str1->text(), QString::fromUtf8("寸法２５"));
  EXPECT_EQ(form.Str2->text(), "+0.1");
  EXPECT_EQ(form.SpinLinLay->value(), 7);
  // The stored standard 0 appears as item 1, so the index of the group is not the stored number.
  EXPECT_EQ(form.ISO_AnSI->ItemIndex(), 1);
  EXPECT_EQ(form.ArrowSide->ItemIndex(), 1);
  EXPECT_FALSE(form.RightALineOn->isChecked());
  EXPECT_TRUE(form.LeftALineOn->isChecked());
  EXPECT_EQ(form.SpinEditPenLin->value(), 9);
  // The field takes whole numbers, so 19.6 is loaded as 20. OK then writes 20 back, which the
  // expected template below allows for.
  EXPECT_EQ(form.SpinEditTextSlt->value(), 20);
  EXPECT_DOUBLE_EQ(form.FSpinEditLArow->value(), 3.5);
  EXPECT_EQ(form.cmbFontName->currentText(), "No Such Face 4711");
  // OK without edits: the same template, the layer by the chosen button
  // and the slant rounded.
  form.RadioButton2->setChecked(true);
  // Copied after loading, so the comparison covers what ButtonOK writes.
  const kv::ComDimDataTyp before = d;
  form.ButtonOK();
  kv::ComDimDataTyp expected = before;
  expected.textSlant = 20;
  expected.upperTolerance = kv::DimensionTextForCharset(128, "+0.1");  // charset 128: full width
  EXPECT_EQ(d, expected);
  // "Same as line of comment property set" takes the line layer.
  f.program.settings.LineCommentLayerInForce = 4;
  // The setting changed after FormShow, so the 4 shows that the layer is fetched no earlier than
  // this choice; the template still held 7.
  form.RadioButton1->setChecked(true);
  form.ButtonOK();
  EXPECT_EQ(d.layer, 4);
  EXPECT_EQ(f.program.settings.DimLayer, 4);
}

}  // namespace
