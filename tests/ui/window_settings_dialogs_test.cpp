// "SetLineProperty", "SetGrid", "SetMouseOperation" and "SetThumbnail":
// the ranges of the fields, the message and the stored value shown again,
// and the OK and Cancel rules.
#include "ui/dialogs/window_settings_dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "dialog_support.h"
#include "ui/dialogs/radio_group.h"

namespace {

using kvtest::Leave;
using kvtest::TDialogFixture;

TEST(SetLineProperty, PatternLengthsAreTakenInTheHalfOpenRangeWhenLeft) {
  struct Case {
    uint8_t unit;
    const char* text;
    bool accepted;
    int32_t stored;  // plotter units
  };
  const Case cases[] = {
      {0, "1000", false, 0},  {0, "999.99", true, 40000}, {0, "0.04", false, 0},   {0, "0.05", true, 2},
      {0, "abc", false, 0},   {0, "", false, 0},          {0, "1,000", false, 0},  {0, " 12.5 ", true, 500},
      {3, "10", true, 10160}, {3, "39.37", true, 40000},  {3, "39.371", false, 0}, {0, "nan", false, 0},
  };
  for (const Case& c : cases) {
    TDialogFixture f;
    f.program.settings.LengthUnitIndex = c.unit;
    f.program.settings.LineKindPatternLengths.fill(1234);
    kv::TSetLinLngForm form(f.program);
    form.Show();
    const QString before = form.PatternTxt[7]->text();
    Leave(form.PatternTxt[7], QString::fromLatin1(c.text));
    const auto& lengths = f.program.settings.LineKindPatternLengths;
    if (c.accepted) {
      EXPECT_EQ(lengths[7], c.stored) << c.text;
      EXPECT_TRUE(f.sink.messages.empty()) << c.text;
    } else {
      EXPECT_EQ(lengths[7], 1234) << c.text;
      EXPECT_EQ(f.sink.messages, std::vector<std::string>{"Input Correct Numeric"}) << c.text;
      EXPECT_EQ(form.PatternTxt[7]->text(), before) << c.text;
    }
    // The other fields are untouched.
    EXPECT_EQ(lengths[0], 1234);
    EXPECT_EQ(lengths[14], 1234);
  }
}

TEST(SetLineProperty, LeavingAFieldUnchangedStoresNothing) {
  TDialogFixture f;
  f.program.settings.LengthUnitIndex = 3;  // inches: the shown text is rounded
  f.program.settings.LineKindPatternLengths[0] = 2001;
  kv::TSetLinLngForm form(f.program);
  form.Show();
  emit form.PatternTxt[0]->editingFinished();
  EXPECT_EQ(f.program.settings.LineKindPatternLengths[0], 2001);
  EXPECT_TRUE(f.sink.messages.empty());
}

TEST(SetLineProperty, MinimumDashFieldsCheckTheirRanges) {
  TDialogFixture f;
  kv::TSetLinLngForm form(f.program);
  form.Show();
  EXPECT_EQ(form.DspMinLinDotTxt->text(), "  0");
  for (const char* bad : {"11", "-1", "2.5"}) {
    Leave(form.DspMinLinDotTxt, bad);
    EXPECT_EQ(form.DspMinLinDotTxt->text(), "  0") << bad;
    EXPECT_EQ(f.program.settings.DisplayMinDot, 0) << bad;
  }
  EXPECT_EQ(f.sink.messages.size(), 3u);
  Leave(form.DspMinLinDotTxt, "10");
  EXPECT_EQ(f.program.settings.DisplayMinDot, 10);

  Leave(form.PltMinLinDotTxt, "10");
  EXPECT_EQ(f.program.settings.PlotMinDot, 400);
  Leave(form.PltMinLinDotTxt, "10.01");
  EXPECT_EQ(f.program.settings.PlotMinDot, 400);
  EXPECT_EQ(form.PltMinLinDotTxt->text(), "10.00");
  EXPECT_EQ(f.sink.messages.size(), 4u);
}

TEST(SetLineProperty, UnitCaptionsCheckBoxAndOkStoreOnlyTheirOwnValues) {
  TDialogFixture f;
  f.program.settings.LengthUnitIndex = 3;
  kv::TSetLinLngForm form(f.program);
  form.Show();
  EXPECT_EQ(form.PltMinLinDotLabel->text(), "At printer/Plotter(in)");
  // The user-line-type box takes effect when clicked, not on OK.
  form.CheckUserDefLT->click();
  EXPECT_TRUE(f.program.settings.UserLineTypes);
  form.RadioGroupLineAdgeAttrDef->Button(1)->click();
  EXPECT_EQ(f.program.settings.LineEndShape, 0);
  form.OkClick();
  EXPECT_EQ(f.program.settings.LineEndShape, 1);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // There is no Cancel button.
  for (QPushButton* b : form.findChildren<QPushButton*>()) EXPECT_NE(b->text(), "Cancel");
}

TEST(SetGrid, PitchAndOriginFieldsCheckTheirRangesInTheWorkingSet) {
  TDialogFixture f;
  kv::TSetGridForm form(f.program, f.Hooks());
  form.FormShow();
  EXPECT_EQ(form.LabelInsGrdPx->text(), "0.50 mm");
  Leave(form.XGridEdit, "0.02");
  EXPECT_EQ(f.sink.messages, std::vector<std::string>{"Input Correct Numeric"});
  EXPECT_EQ(form.XGridEdit->text(), "1.00");
  Leave(form.XGridEdit, "0.025");
  EXPECT_EQ(f.sink.messages.size(), 1u);
  EXPECT_EQ(form.LabelInsGrdPx->text(), "0.01 mm");  // half of 0.025 with two decimals
  Leave(form.YGridEdit, "3");
  EXPECT_EQ(form.LabelInsGrdPy->text(), "1.50 mm");
  Leave(form.YGridEdit, "1000.01");
  EXPECT_EQ(f.sink.messages.size(), 2u);
  EXPECT_EQ(form.LabelInsGrdPy->text(), "1.50 mm");
  Leave(form.OXGridEdit, "-10000");
  Leave(form.OYGridEdit, "10000.5");
  EXPECT_EQ(f.sink.messages.size(), 3u);
  // Nothing is stored before OK.
  EXPECT_EQ(f.program.settings.GridPitchX, 40.0);
  form.ButtonOKClick();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_DOUBLE_EQ(f.program.settings.GridPitchX, 1.0);
  EXPECT_DOUBLE_EQ(f.program.settings.GridPitchY, 120.0);
  EXPECT_DOUBLE_EQ(f.program.settings.GridOriginX, -400000.0);
  EXPECT_DOUBLE_EQ(f.program.settings.GridOriginY, 0.0);
}

TEST(SetGrid, OkClosesAsCancelWhenNothingComparedChanged) {
  struct Case {
    const char* change;
    bool accepted;
  };
  const Case cases[] = {{"nothing", false},    {"insert grid", false}, {"display after draw", true},
                        {"fine colour", true}, {"rough colour", true}, {"multiple", true},
                        {"origin", true},      {"pitch", true}};
  for (const Case& c : cases) {
    TDialogFixture f;
    f.colorAnswer = QColor(1, 2, 3);
    kv::TSetGridForm form(f.program, f.Hooks());
    form.FormShow();
    const std::string what = c.change;
    if (what == "insert grid") form.CheckBoxInsGrdMode->setChecked(true);
    if (what == "display after draw") form.CheckBoxDisGrdMode->setChecked(true);
    if (what == "fine colour") form.Grid1ColorMouseDown();
    if (what == "rough colour") form.Grid2ColorMouseDown();
    if (what == "multiple") form.GridIntervalSpinEdit->setValue(5);
    if (what == "origin") Leave(form.OYGridEdit, "2");
    if (what == "pitch") Leave(form.XGridEdit, "2");
    form.ButtonOKClick();
    EXPECT_EQ(form.result(), c.accepted ? QDialog::Accepted : QDialog::Rejected) << c.change;
    // Everything is stored either way.
    EXPECT_EQ(f.program.settings.InsertGridMode, what == "insert grid" ? 1 : 0) << c.change;
    EXPECT_EQ(f.program.settings.FineGridColor, what == "fine colour" ? 0x030201 : 0x0000FF) << c.change;
  }
}

TEST(SetMouseOperation, OkStoresTheEightGroupsAndCancelNothing) {
  for (const bool ok : {true, false}) {
    TDialogFixture f;
    kv::TSetMouseOpeForm form(f.program);
    form.FormShow();
    EXPECT_EQ(form.RadioGroupZoomIcon->ItemIndex(), 1);
    EXPECT_EQ(form.RadioGroupLClick->ItemIndex(), 0);
    form.RadioGroupLClick->Button(2)->click();
    form.RadioGroupRClick->Button(1)->click();
    form.RadioGroupOffLDrag->Button(1)->click();
    form.RadioGroupOffRDrag->Button(1)->click();
    form.RadioGroupOnLDrag->Button(1)->click();
    form.RadioGroupOnRDrag->Button(1)->click();
    form.RadioGroupZoomIcon->Button(0)->click();
    form.RadioGroupMuseHweel->Button(1)->click();
    if (ok)
      form.ButtonOKClick();
    else
      form.ButtonCancelClick();
    const kv::TSettings& s = f.program.settings;
    const std::vector<int> got = {s.LeftClickAction, s.RightClickAction,      s.LeftDragAction,
                                  s.RightDragAction, s.LeftDisplayDragAction, s.RightDisplayDragAction,
                                  s.ZoomIconMode,    s.WheelDirection};
    const std::vector<int> chosen = {2, 1, 1, 1, 1, 1, 0, 1}, defaults = {0, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(got, ok ? chosen : defaults);
    EXPECT_EQ(form.result(), ok ? QDialog::Accepted : QDialog::Rejected);
  }
}

TEST(SetThumbnail, SaveBoxStoresOneOrZero) {
  TDialogFixture f;
  kv::TSetThumbnailForm form(f.program);
  form.FormShow();
  EXPECT_TRUE(form.CheckBoxnThumbnailSave->isChecked());
  form.CheckBoxnThumbnailSave->setChecked(false);
  form.RadioGroupSort->Button(2)->click();
  form.OKBtnClick();
  EXPECT_EQ(f.program.settings.KeepThumbnailFiles, 0);
  EXPECT_EQ(f.program.settings.ThumbnailSortOrder, 2);
  form.FormShow();
  EXPECT_FALSE(form.CheckBoxnThumbnailSave->isChecked());
  form.CheckBoxnThumbnailSave->setChecked(true);
  form.CancelBtnClick();
  EXPECT_EQ(f.program.settings.KeepThumbnailFiles, 0);
  form.CheckBoxnThumbnailSave->setChecked(true);
  form.OKBtnClick();
  EXPECT_EQ(f.program.settings.KeepThumbnailFiles, 1);
}

}  // namespace
