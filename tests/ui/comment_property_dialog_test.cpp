// The comment property dialog on an unshown instance: the display unit,
// dash presets, text sizes never 0, control points, the selection
// switches, file choices and their refusals, the changed flags of change
// mode and the settings round trip of defaults mode.
#include "ui/comments/comment_property_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "comments/comment_file.h"
#include "comments/comment_info_text.h"
#include "comments/comment_layer.h"
#include "comments/comment_macros.h"
#include "comments/comment_store.h"
#include "dialog_support.h"
#include "program/display_units.h"
#include "program/settings.h"
#include "ui/comments/comment_input_dialogs.h"
#include "ui/comments/comment_pickers.h"
#include "ui/dialogs/file_open_dialog.h"
#include "ui/dialogs/font_charset_combo_box.h"
#include "ui/dialogs/radio_group.h"
#include "ui/dialogs/window_settings_dialogs.h"

namespace {

// The base class is built first, so the program exists before the form receives it. The two
// references show the live dialog state and the messages caught by the sink, so nothing has to be
// fetched again after an action.
struct TPrpFixture : kvtest::TDialogFixture {
  kv::TSetComPrpForm form{program};
  kv::TCommentPropertyState& st = program.commentProperties;
  std::vector<std::string>& messages = sink.messages;

  // Opens the dialog in change mode for the given kinds.
  void OpenChange(uint8_t kinds) {
    // The mode must be set before the form is shown, because showing is what loads the controls
    // for that mode. A mode of 0 means the defaults mode, other values are a set of kind bits.
    st.ComPropertyMode = kinds;
    form.FormShow();
  }
};

TEST(CommentPropertyDialog, LengthsShowInTheDisplayUnit) {
  TPrpFixture f;
  f.program.settings.LengthUnitIndex = 1;  // cm
  f.program.settings.LineCommentWidth = 0.5;
  // Line widths are kept in millimetres but pitches in micrometres: 0.5 mm shows as 0.05 cm, and
  // 4000 micrometres are 4 mm, shown as 0.4 cm.
  f.program.settings.LineCommentArrowLength = 4000;
  f.form.FormShow();
  EXPECT_DOUBLE_EQ(f.form.FSpinEditLinWidth->value(), 0.05);
  EXPECT_EQ(f.form.FSpinEditLinWidth->Caption->text(), "Line Width(cm)");
  EXPECT_EQ(f.form.FSpinEditPitch->Caption->text(), "Arrow length,Dashed/Curve/Cloud line pitch (cm)");
  EXPECT_DOUBLE_EQ(f.form.FSpinEditPitch->value(), 0.4);
  EXPECT_EQ(f.form.FSpinEditPitch->decimals(), kv::LengthUnits[1].decimals + 2);
  // OK converts back: widths to millimetres, pitches to rounded micrometres.
  f.form.FSpinEditLinWidth->setValue(0.07);
  // 0.123 cm is 1.23 mm, stored as the whole number 1230.
  f.form.FSpinEditPitch->setValue(0.123);
  f.form.ButtonOKClick();
  EXPECT_NEAR(f.program.settings.LineCommentWidth, 0.7, 1e-9);
  EXPECT_EQ(f.program.settings.LineCommentArrowLength, 1230);
  EXPECT_EQ(f.form.result(), QDialog::Accepted);
}

TEST(CommentPropertyDialog, LineShapesPresetDashesAndShowTheirPanels) {
  TPrpFixture f;
  auto& L = f.program.settings.LineKindPatternLengths;
  // The table counts 40 to the millimetre. Gap and dash sum to 200, of which 40 is 20 percent and
  // 160 is 80 percent, and these are the values the two fields show.
  L[1] = 40;   // dashed 1: gap 1 mm
  L[7] = 160;  // dash 4 mm
  f.form.FormShow();
  f.form.ComboBoxLineShape->setCurrentIndex(7);  // "Dashed Line 1"
  EXPECT_EQ(f.form.SpinUp->value(), 20);
  EXPECT_EQ(f.form.SpinLongDown->value(), 80);
  // The form is not on screen, so isVisible would be false throughout. isHidden reports whether
  // the control itself was hidden, which is what the shape decides.
  EXPECT_FALSE(f.form.PanelGap->isHidden());
  EXPECT_TRUE(f.form.SpinShortDown->isHidden());
  EXPECT_FALSE(f.form.SpinLongDown->isHidden());
  // The pitch remembered for the shape comes with it.
  EXPECT_DOUBLE_EQ(f.form.FSpinEditPitch->value(), f.program.settings.CommentLineTypeLengths[7] / 1000.0);
  // Only "Line(Solid)" offers the surface; hatchings show their pitch.
  EXPECT_TRUE(f.form.ComboBoxLineSrf->isHidden());
  f.form.ComboBoxLineShape->setCurrentIndex(6);  // dotted: no long dash
  EXPECT_TRUE(f.form.SpinLongDown->isHidden());
  EXPECT_FALSE(f.form.SpinShortDown->isHidden());
  f.form.ComboBoxLineShape->setCurrentIndex(0);
  EXPECT_TRUE(f.form.PanelGap->isHidden());
  EXPECT_FALSE(f.form.ComboBoxLineSrf->isHidden());
  // Surface 1 has no hatching and so no pitch field, while surface 2 brings the field up.
  f.form.ComboBoxLineSrf->setCurrentIndex(1);
  EXPECT_TRUE(f.form.FSpinEditHatchPitch->isHidden());
  f.form.ComboBoxLineSrf->setCurrentIndex(2);
  EXPECT_FALSE(f.form.FSpinEditHatchPitch->isHidden());

  // Defaults mode remembers the pitch per shape, the three arrow shapes as one.
  f.form.ComboBoxLineShape->setCurrentIndex(2);
  // The pitch is entered after the shape, since choosing a shape loads its remembered pitch and
  // would overwrite the entry. 3.3 mm becomes 3300 for the shapes 1 to 3, and shape 4 keeps its
  // 4000.
  f.form.FSpinEditPitch->setValue(3.3);
  f.form.ButtonOKClick();
  const auto& pitches = f.program.settings.CommentLineTypeLengths;
  EXPECT_EQ(pitches[1], 3300);
  EXPECT_EQ(pitches[2], 3300);
  EXPECT_EQ(pitches[3], 3300);
  EXPECT_EQ(pitches[4], 4000);
  EXPECT_EQ(f.program.settings.LineCommentShape, 2);
}

// Zero is no valid text size, but negative sizes are. The fields therefore treat -0.1 and 0.1 as
// neighbours.
TEST(CommentPropertyDialog, TextSizesStepOverZero) {
  TPrpFixture f;
  f.program.settings.TextCommentHeight = 0.1;
  f.program.settings.TextCommentWidth = -0.1;
  f.form.FormShow();
  // One step down from 0.1 would give 0, so the field moves on to -0.1. The step back up skips 0
  // in the same way.
  f.form.FSpinEditTextHeight->stepBy(-1);
  EXPECT_DOUBLE_EQ(f.form.FSpinEditTextHeight->value(), -0.1);
  f.form.FSpinEditTextHeight->stepBy(1);
  EXPECT_DOUBLE_EQ(f.form.FSpinEditTextHeight->value(), 0.1);
  f.form.FSpinEditTextWidth->stepBy(1);
  EXPECT_DOUBLE_EQ(f.form.FSpinEditTextWidth->value(), 0.1);
  // Setting 0 directly is caught too, not just stepping: coming from 0.1, the field ends at -0.1.
  f.form.FSpinEditTextWidth->setValue(0);
  EXPECT_DOUBLE_EQ(f.form.FSpinEditTextWidth->value(), -0.1);
}

// The list index and the stored number differ: index 9 stands for point 11. Both directions of the
// conversion are needed, on showing and on OK, and each mode has its own place for the value.
TEST(CommentPropertyDialog, ControlPointElevenInBothModes) {
  TPrpFixture f;
  f.form.FormShow();
  f.form.ComboBoxControlPoint->setCurrentIndex(9);
  EXPECT_EQ(f.form.ComboBoxControlPoint->currentText(), "11:Large,Left   Lower");
  f.form.ButtonOKClick();
  EXPECT_EQ(f.program.settings.TextCommentOrigin, 11);
  // Moving the list away first proves that showing the form loads the stored point again, and that
  // index 9 is not just left over.
  f.form.ComboBoxControlPoint->setCurrentIndex(0);
  f.form.FormShow();
  EXPECT_EQ(f.form.ComboBoxControlPoint->currentIndex(), 9);

  f.st.ComChangeValues.controlPoint = 11;
  f.OpenChange(kv::cpmTexts);
  EXPECT_EQ(f.form.ComboBoxControlPoint->currentIndex(), 9);
  // Starting from another point makes the choice of index 9 a real change. In change mode OK takes
  // over edited properties, so an unchanged list would store nothing.
  f.st.ComChangeValues.controlPoint = 1;
  f.OpenChange(kv::cpmTexts);
  f.form.ComboBoxControlPoint->setCurrentIndex(9);
  f.form.ButtonOKClick();
  EXPECT_EQ(f.st.ComChangeValues.controlPoint, 11);
}

TEST(CommentPropertyDialog, SelectionSwitches) {
  TPrpFixture f;
  // The area switch starts at its second entry, so that the lock below has something to reset.
  f.st.SelectionFilter.outsideOfArea = 1;
  f.form.FormShow();
  EXPECT_EQ(f.form.SelectArea->ItemIndex(), 1);
  // "ControlPoint" locks the area mode to "Inside of Area".
  f.form.SelectModeLin->Button(1)->click();
  EXPECT_EQ(f.form.SelectArea->ItemIndex(), 0);
  EXPECT_FALSE(f.form.SelectArea->isEnabled());
  f.form.SelectModeLin->Button(0)->click();
  EXPECT_TRUE(f.form.SelectArea->isEnabled());
  // Locking again before OK is why outsideOfArea is stored as 0 below, although it started as 1.
  f.form.SelectModeLin->Button(1)->click();
  // "All ON/OFF" turns every switch to the opposite of "Line".
  f.form.CheckSelect[3]->setChecked(false);
  f.form.ButtonAllSelOnOffClick();
  for (QCheckBox* c : f.form.CheckSelect) EXPECT_FALSE(c->isChecked());
  f.form.ButtonAllSelOnOffClick();
  for (QCheckBox* c : f.form.CheckSelect) EXPECT_TRUE(c->isChecked());
  // One switch is cleared at the end so that the stored array shows which entry belongs to which
  // box: entry 4 is 0 and the others are 1.
  f.form.CheckSelect[4]->setChecked(false);
  f.form.ButtonOKClick();
  EXPECT_EQ(f.st.SelectionFilter.kinds, (std::array<uint8_t, 6>{1, 1, 1, 1, 0, 1}));
  EXPECT_EQ(f.st.SelectionFilter.controlPoints, 1);
  EXPECT_EQ(f.st.SelectionFilter.outsideOfArea, 0);
}

TEST(CommentPropertyDialog, AllLayersFollowTheLineLayer) {
  TPrpFixture f;
  f.program.settings.AllLayersToLine = 1;
  // The form reads the layer in force, so this field and not the kept layer decides what is shown.
  f.program.settings.LineCommentLayerInForce = 3;
  f.form.FormShow();
  EXPECT_EQ(f.form.SpinTxtLay->value(), 3);
  EXPECT_FALSE(f.form.SpinBmpLay->isEnabled());
  // While the boxes are tied together, a change of the line layer is copied at once to the others,
  // whose own boxes are locked.
  f.form.SpinLinLay->setValue(7);
  EXPECT_EQ(f.form.SpinRecLay->value(), 7);
  f.form.CheckBoxAllLayToLine->click();  // off
  EXPECT_TRUE(f.form.SpinRecLay->isEnabled());
  // Untying leaves the copied numbers in place. Text is then moved to 9 on its own, while the
  // bitmap layer is stored with the 7 it took from the line.
  f.form.SpinTxtLay->setValue(9);
  f.form.ButtonOKClick();
  const kv::TSettings& s = f.program.settings;
  EXPECT_EQ(s.AllLayersToLine, 0);
  // Each layer is both in force and kept.
  EXPECT_EQ(s.LineCommentLayer, 7);
  EXPECT_EQ(s.LineCommentLayerInForce, 7);
  EXPECT_EQ(s.TextCommentLayer, 9);
  EXPECT_EQ(s.TextCommentLayerInForce, 9);
  EXPECT_EQ(s.BitmapCommentLayer, 7);
}

TEST(CommentPropertyDialog, MacroAndBitmapFileChoices) {
  TPrpFixture f;
  const std::string own = f.work + "/drawing.cmt";
  f.program.open.CommentFileName = own;
  // A name that starts with "*" is no path here, so there is no folder to browse and the thumbnail
  // button stays away until a path is entered.
  f.program.settings.MacroFileName = "*3";
  f.form.FormShow();
  EXPECT_TRUE(f.form.ButtonMacThumb->isHidden());
  f.form.EditMacFileName->setText("/data/part.hgl");
  EXPECT_FALSE(f.form.ButtonMacThumb->isHidden());

  std::string answer;
  // The hook captures the answer by reference, so each row of the table can change it without
  // installing the hook again.
  f.form.Hooks.PickMacroFile = [&](const std::string&) { return answer; };
  struct TCase {
    std::string chosen, message, name;
  } cases[] = {
      {own, "Open file cannot be specified !", "/data/part.hgl"},
      {f.work + "/../work/drawing.cmt", "Open file cannot be specified !", "/data/part.hgl"},
      {"/data/part.zzz", "/data/part.zzz" + std::string(kv::kNotRegisteredType), "/data/part.hgl"},
      {f.work + "/Drawing.cmt", "", f.work + "/Drawing.cmt"},  // names differ in letter case
      {"", "", f.work + "/Drawing.cmt"},                       // cancelled
  };
  // The rows depend on their order, since a refused or cancelled choice must leave the name of the
  // row before. The second row reaches the open file by a detour through "..", so comparing the
  // plain strings would not catch it.
  for (const TCase& c : cases) {
    f.messages.clear();
    answer = c.chosen;
    f.form.ButtonMacRefClick();
    EXPECT_EQ(f.messages,
              c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
        << c.chosen;
    EXPECT_EQ(f.form.EditMacFileName->text().toStdString(), c.name) << c.chosen;
  }

  // The thumbnails refuse the own comment file too, and hand over their file.
  std::vector<std::pair<std::string, bool>> asked;
  // The hook receives the name being edited and whether it is a macro. Both are recorded to check
  // that each button passes its own field.
  f.form.Hooks.PickThumbnail = [&](const std::string& edited, bool macro) {
    asked.emplace_back(edited, macro);
    return answer;
  };
  f.messages.clear();
  answer = own;
  f.form.ButtonMacThumbClick();
  EXPECT_EQ(f.messages, std::vector<std::string>{"Open file cannot be specified !"});
  answer = "/data/thumbs/b.hgl";
  f.form.ButtonMacThumbClick();
  EXPECT_EQ(f.form.EditMacFileName->text(), "/data/thumbs/b.hgl");
  // The choice is also left in the shared state, along with the kind of file it was made for.
  EXPECT_EQ(f.st.PickedFileName, "/data/thumbs/b.hgl");
  f.form.EditBmpFileName->setText("/pics/a.bmp");
  answer = "/pics/c.png";
  f.form.ButtonBmpThumbClick();
  EXPECT_EQ(f.form.EditBmpFileName->text(), "/pics/c.png");
  EXPECT_EQ(asked.back(), std::make_pair(std::string("/pics/a.bmp"), false));
  EXPECT_EQ(f.st.ThumbPickKind, kv::tpkBitmap);

  // Adding to the start name shows that the picker is opened with the current content of the
  // field, here "/pics/c.png".
  f.form.Hooks.PickBitmapFile = [](const std::string& start) { return start + ".tif"; };
  f.form.ButtonBmpRefClick();
  EXPECT_EQ(f.form.EditBmpFileName->text(), "/pics/c.png.tif");
}

TEST(CommentPropertyDialog, PickersFillTheirFields) {
  TPrpFixture f;
  f.program.settings.LineCommentPen = 15;
  f.form.FormShow();
  uint8_t offered = 0;
  // The index works both ways: it brings in the current colour of the field and carries the chosen
  // one back when the hook returns true.
  f.form.Hooks.PickColor = [&](uint8_t& index) {
    offered = index;
    index = 37;
    return true;
  };
  f.form.ShapeColorMouseDown(0);
  EXPECT_EQ(offered, 15);
  EXPECT_EQ(f.form.SpinColorLin->value(), 37);
  EXPECT_EQ(f.st.PickedColorIndex, 37);
  // A hook that returns false stands for a cancelled picker, so the text colour must stay as it
  // was loaded from the settings.
  f.form.Hooks.PickColor = [](uint8_t&) { return false; };
  f.form.ShapeColorMouseDown(4);
  EXPECT_EQ(f.form.SpinColorTxt->value(), f.program.settings.TextCommentPen);

  // The table holds tenths of a millimetre in the order width, height, space: 20, 35 and 5 arrive
  // as 2.0, 3.5 and 0.5 mm.
  f.form.Hooks.PickTextSize = [] { return kv::TTextSize{20, 35, 5}; };
  f.form.ButtonTxtSizTableClick();
  EXPECT_DOUBLE_EQ(f.form.FSpinEditTextWidth->value(), 2.0);
  EXPECT_DOUBLE_EQ(f.form.FSpinEditTextHeight->value(), 3.5);
  EXPECT_DOUBLE_EQ(f.form.FSpinEditTextSpace->value(), 0.5);

  f.program.settings.CommentLayerShown = 0b101;
  f.form.Hooks.SetLayers = [&] {
    // The hook changes the mask behind the dialog's back, so the label is right only if the button
    // builds it again afterwards. The first 20 characters are the heading and two layers of three
    // characters each.
    f.program.settings.CommentLayerShown = 0b11;
    return true;
  };
  f.form.ButtonSetLayClick();
  EXPECT_EQ(f.form.LabelDisLay->text().left(20), "Display layer:  1  2");
}

// Change mode: every control sets its own flag and no other.
TEST(CommentPropertyDialog, EachControlSetsItsOwnChangedFlag) {
  TPrpFixture f;
  kv::TSetComPrpForm& d = f.form;
  // Choosing a line shape loads the pitch remembered for it. The shape row chooses shape 1, so the
  // pitch is made equal beforehand. Otherwise the pitch field would change as well and set a
  // second flag.
  f.st.ComChangeValues.pitch = f.program.settings.CommentLineTypeLengths[1];
  f.st.ComChangeValues.lineWidth = 0.5;
  d.RectToolActive = true;
  auto spin = [](QSpinBox* s) { return [s] { s->setValue(s->value() + 1); }; };
  auto field = [](QDoubleSpinBox* s) { return [s] { s->setValue(s->value() + 0.5); }; };
  // A list reports a change only when the index really moves, so the helper takes entry 1, or
  // entry 2 if 1 is already chosen.
  auto combo = [](QComboBox* c) { return [c] { c->setCurrentIndex(c->currentIndex() == 1 ? 2 : 1); }; };
  auto edit = [](QLineEdit* e) { return [e] { e->setText(e->text() + "x"); }; };
  struct TCase {
    kv::TComChangedFlag flag;
    std::function<void()> act;
  };
  const std::vector<TCase> cases = {
      {kv::cfLineLayer, spin(d.SpinLinLay)},
      {kv::cfLineWidth, field(d.FSpinEditLinWidth)},
      {kv::cfLineColor, spin(d.SpinColorLin)},
      {kv::cfLineShape, [&] { d.ComboBoxLineShape->setCurrentIndex(1); }},
      {kv::cfPitch, field(d.FSpinEditPitch)},
      {kv::cfRectLayer, spin(d.SpinRecLay)},
      {kv::cfRectWidth, field(d.FSpinEditRecWidth)},
      {kv::cfRectColor, spin(d.SpinColorRec)},
      {kv::cfPaintOn, [&] { d.CheckBoxPaint->toggle(); }},
      {kv::cfPaintColor, spin(d.SpinColorPaint)},
      {kv::cfTextLayer, spin(d.SpinTxtLay)},
      {kv::cfTextWidth, field(d.FSpinEditTextWidth)},
      {kv::cfTextHeight, field(d.FSpinEditTextHeight)},
      {kv::cfTextSpace, field(d.FSpinEditTextSpace)},
      {kv::cfTextColor, spin(d.SpinColorTxt)},
      {kv::cfTextAngle, spin(d.SpinTxtAngle)},
      {kv::cfTextLineWidth, field(d.FSpinEditTxtLineWidth)},
      {kv::cfFontChosen,
       [&] {
         const int i = d.cmbFontName->currentIndex() == 0 ? 1 : 0;
         d.cmbFontName->setCurrentIndex(i);
         // Qt sends activated for a choice by the user and not for setCurrentIndex, so the signal
         // is raised by hand to imitate one.
         emit d.cmbFontName->activated(i);
       }},
      {kv::cfFontEdited,
       [&] {
         const int i = d.cmbFontName->currentIndex() == 0 ? 1 : 0;
         // Typing a listed name in small letters goes through the edit text without activated,
         // which separates an edited font from a chosen one.
         d.cmbFontName->setEditText(d.cmbFontName->itemText(i).toLower());
       }},
      {kv::cfSurfaceColor, spin(d.SpinColorSrf)},
      {kv::cfSurface, combo(d.ComboBoxLineSrf)},
      {kv::cfBitmapLayer, spin(d.SpinBmpLay)},
      {kv::cfBitmapRotation, combo(d.ComboBoxBmpRotation)},
      {kv::cfBitmapFileName, edit(d.EditBmpFileName)},
      {kv::cfMacroAngle, spin(d.SpinMacAngle)},
      {kv::cfMacroScale, edit(d.FSpinEditMacScale)},
      {kv::cfMacroFileName, edit(d.EditMacFileName)},
      {kv::cfLineSpacingRate, spin(d.SpinLineSpacing)},
      {kv::cfDirection, combo(d.ComboBoxDirection)},
      {kv::cfSlant, spin(d.SpinSlant)},
      {kv::cfControlPoint, combo(d.ComboBoxControlPoint)},
      {kv::cfGapTable, spin(d.SpinUp)},
      {kv::cfHatchPitch, field(d.FSpinEditHatchPitch)},
  };
  // A new flag without a row here makes this check fail, so the table has to grow together with
  // the flags.
  ASSERT_EQ(cases.size(), std::size_t(kv::kComChangedFlagCount - 1));  // 27 is not used
  const bool twoFonts = d.cmbFontName->count() >= 2;
  EXPECT_TRUE(twoFonts) << "the font rows need two fonts";
  for (const TCase& c : cases) {
    if (!twoFonts && (c.flag == kv::cfFontChosen || c.flag == kv::cfFontEdited)) continue;
    // Filling the flags with 1 proves that opening clears them. It also shows that loading the
    // controls, which changes their values, is not taken for an edit.
    f.st.ComChangedFlags.fill(1);
    f.OpenChange(0x7F);
    for (uint8_t flag : f.st.ComChangedFlags) ASSERT_EQ(flag, 0);  // opening clears them
    c.act();
    // The whole array is compared, so a control that marks a neighbour's flag as well as its own
    // fails too.
    std::array<uint8_t, kv::kComChangedFlagCount> expected{};
    expected[c.flag] = 1;
    EXPECT_EQ(f.st.ComChangedFlags, expected) << int(c.flag);
  }
  // The defaults mode marks nothing.
  f.st.ComPropertyMode = 0;
  // The last row left its flag set, so the empty array below needs the clearing on showing in this
  // mode too.
  d.FormShow();
  d.SpinColorLin->setValue(d.SpinColorLin->value() + 1);
  EXPECT_EQ(f.st.ComChangedFlags, (std::array<uint8_t, kv::kComChangedFlagCount>{}));
}

TEST(CommentPropertyDialog, ChangeModeShowsAndStoresTheSelectedKinds) {
  TPrpFixture f;
  kv::TComPropertyValues& v = f.st.ComChangeValues;
  v.lineWidth = 0.25;
  v.lineColor = 3;
  v.pitch = 2500;
  v.surface = 2;
  v.hatchPitch = 1500;
  v.textColor = 4;
  v.bitmapFileName = "/pics/a.bmp";
  v.convertToLine = 1;
  f.OpenChange(kv::cpmLines);
  EXPECT_FALSE(f.form.GroupLine->isHidden());
  for (QWidget* w : {static_cast<QWidget*>(f.form.GroupRect), static_cast<QWidget*>(f.form.GroupText),
                     static_cast<QWidget*>(f.form.GroupBmp), static_cast<QWidget*>(f.form.GroupMac),
                     static_cast<QWidget*>(f.form.GroupSelect), static_cast<QWidget*>(f.form.GroupDisLay),
                     static_cast<QWidget*>(f.form.CheckBoxAllLayToLine)})
    EXPECT_TRUE(w->isHidden());
  // Lines without polylines offer no surface.
  EXPECT_TRUE(f.form.ComboBoxLineSrf->isHidden());
  f.form.SpinColorLin->setValue(9);
  // An edit in a hidden group still sets its flag, but OK leaves the value alone because the kind
  // is not among those opened. That is why the flag is expected below while the old name stays.
  f.form.EditBmpFileName->setText("/pics/other.bmp");  // a hidden group
  f.form.ButtonOKClick();
  EXPECT_EQ(v.lineColor, 9);
  EXPECT_DOUBLE_EQ(v.lineWidth, 0.25);
  EXPECT_EQ(v.pitch, 2500);
  EXPECT_EQ(v.hatchPitch, 1500);
  EXPECT_EQ(v.surface, 2);
  EXPECT_EQ(v.bitmapFileName, "/pics/a.bmp");
  std::array<uint8_t, kv::kComChangedFlagCount> expected{};
  expected[kv::cfLineColor] = expected[kv::cfBitmapFileName] = 1;
  EXPECT_EQ(f.st.ComChangedFlags, expected);

  // Polylines bring the surface list back, and the stored surface 2 brings the hatch pitch with
  // it.
  f.OpenChange(kv::cpmPolylines | kv::cpmRectangles);
  EXPECT_FALSE(f.form.ComboBoxLineSrf->isHidden());
  EXPECT_FALSE(f.form.FSpinEditHatchPitch->isHidden());
  EXPECT_FALSE(f.form.GroupRect->isHidden());
  EXPECT_TRUE(f.form.CheckBoxToLine->isHidden());  // no rectangle tool active
  // The box is hidden without the rectangle tool, so its state must not reach the stored value,
  // which stays 1.
  f.form.CheckBoxToLine->setChecked(false);
  f.form.ButtonOKClick();
  EXPECT_EQ(v.convertToLine, 1);
  EXPECT_FALSE(f.form.ButtonBmpReLoad->isHidden());
}

// The values make a full round: dialog to settings, settings to text, and text to a fresh settings
// object. Both ends are turned into input defaults, so stored units and list indices are compared
// in the same form.
TEST(CommentPropertyDialog, DefaultsSurviveTheSettingsFile) {
  TPrpFixture f;
  kv::TSettings& s = f.program.settings;
  f.form.FormShow();
  f.form.CheckBoxDispDialog->setChecked(true);
  // The layers have to be untied first. While they follow the line, its number would be copied
  // over the others and they could not differ.
  f.form.CheckBoxAllLayToLine->setChecked(false);
  f.form.SpinLinLay->setValue(4);
  f.form.SpinRecLay->setValue(5);
  f.form.SpinTxtLay->setValue(6);
  f.form.SpinBmpLay->setValue(7);
  f.form.FSpinEditLinWidth->setValue(0.357);
  f.form.ComboBoxLineShape->setCurrentIndex(11);
  // The gap is entered while a dashed shape is chosen. Going back to the solid line afterwards
  // must not lose it, and it is found again as entry 3 of the gaps.
  f.form.SpinUp->setValue(12);
  f.form.ComboBoxLineShape->setCurrentIndex(0);
  f.form.ComboBoxLineSrf->setCurrentIndex(4);
  f.form.FSpinEditHatchPitch->setValue(2.2);
  f.form.CheckBoxPaint->setChecked(false);
  f.form.SpinColorPaint->setValue(200);
  f.form.FSpinEditTextHeight->setValue(-2.5);
  f.form.SpinTxtAngle->setValue(30);
  // The field holds percent and the stored rate is a factor, so 150 is read back as 1.5.
  f.form.SpinLineSpacing->setValue(150);
  f.form.ComboBoxDirection->setCurrentIndex(3);
  f.form.SpinSlant->setValue(-15);
  // Index 17 comes back as point 19, by the same shift of two that turns index 9 into 11.
  f.form.ComboBoxControlPoint->setCurrentIndex(17);
  // Rotations are stored counting from 1, so index 2 is read back as 3.
  f.form.ComboBoxBmpRotation->setCurrentIndex(2);
  f.form.EditBmpFileName->setText("/pics/a b.bmp");
  f.form.SpinMacAngle->setValue(90);
  f.form.FSpinEditMacScale->setText("2.5");
  f.form.EditMacFileName->setText("*3");
  f.form.ButtonOKClick();

  kv::TSettings read;
  kv::TWindowPlacement window;
  ASSERT_EQ(kv::LoadSettingsFromText(read, kv::SettingsText(s, window), window), 0);
  const kv::TComPropertyValues a = kv::ComInputDefaultsOf(s), b = kv::ComInputDefaultsOf(read);
  EXPECT_EQ(read.ShowCommentPropsOnInput, true);
  EXPECT_EQ(read.AllLayersToLine, 0);
  EXPECT_EQ((std::array{read.LineCommentLayer, read.RectCommentLayer, read.TextCommentLayer,
                        read.BitmapCommentLayer}),
            (std::array<uint8_t, 4>{4, 5, 6, 7}));
  EXPECT_NEAR(a.lineWidth, 0.36, 1e-9);  // the field shows two decimals of a millimetre
  EXPECT_NEAR(b.lineWidth, a.lineWidth, 0.005);
  EXPECT_EQ(b.lineShape.lineKind, a.lineShape.lineKind);
  EXPECT_EQ(b.gaps, a.gaps);
  EXPECT_EQ(b.gaps[3], 12);
  EXPECT_EQ(b.pitch, a.pitch);
  EXPECT_EQ(read.CommentLineTypeLengths, s.CommentLineTypeLengths);
  EXPECT_EQ(b.surface, 4);
  EXPECT_EQ(b.hatchPitch, 2200);
  EXPECT_EQ(b.paintOn, 0);
  EXPECT_EQ(b.paintColor, 200);
  EXPECT_DOUBLE_EQ(b.textHeight, -2.5);
  EXPECT_DOUBLE_EQ(b.textAngle, 30);
  EXPECT_DOUBLE_EQ(b.lineSpacingRate, 1.5);
  EXPECT_EQ(b.direction, 3);
  EXPECT_DOUBLE_EQ(b.slant, -15);
  EXPECT_EQ(b.controlPoint, 19);
  EXPECT_EQ(b.bitmapRotation, 3);
  EXPECT_EQ(b.bitmapFileName, "/pics/a b.bmp");
  EXPECT_DOUBLE_EQ(b.macroAngle, 90);
  EXPECT_DOUBLE_EQ(b.macroScale, 2.5);
  EXPECT_EQ(b.macroFileName, "*3");
  EXPECT_EQ(b.fontName, a.fontName);
  EXPECT_EQ(b.charset, a.charset);
}

}  // namespace

namespace {

// The format is fixed to BMP because some callers use names whose suffix does not name it. The
// width serves as a mark by which a test can tell two images apart. A failed ASSERT leaves just
// this helper, and the calling test goes on.
void SaveImage(const std::string& path, int width, Qt::GlobalColor colour) {
  QImage image(width, 4, QImage::Format_RGB32);
  image.fill(colour);
  ASSERT_TRUE(image.save(QString::fromStdString(path), "BMP"));
}

// The list keeps no count that is used here, so its links are followed from the head until the
// null at the end.
std::size_t CountOf(const kv::TComList& list) {
  std::size_t n = 0;
  for (const kv::TComEntityHeader* e = list.head; e; e = e->next) ++n;
  return n;
}

// A comment file of n lines.
void WriteLines(const std::string& path, int n) {
  kv::TCommentStore store;
  // The store has to be set up before lines are added. Each line gets another end point, 1000,
  // 2000 and so on, so that no two are alike.
  store.InitCommentStore();
  for (int i = 0; i < n; ++i) {
    kv::ComLinDataTyp* line = nullptr;
    kv::ComLinDataTyp t;
    t.x2 = 1000 * (i + 1);
    store.AddLineComment(nullptr, false, line, t);
  }
  // Writing to an existing path replaces its content, which the macro test below relies on to
  // change a file that is already loaded.
  ASSERT_EQ(kv::WriteCommentFile(store, path), 0);
}

TEST(CommentPropertyDialog, ReReadBitmapShowsTheNewImage) {
  TPrpFixture f;
  kv::TCommentStore& store = kv::InstallCommentLayer(f.program, *f.program.drawing);
  const std::string a = f.work + "/a.bmp", b = f.work + "/b.bmp";
  SaveImage(a, 4, Qt::red);
  SaveImage(b, 8, Qt::blue);
  std::vector<kv::ComBmpDatatyp*> bitmaps;
  // Two records share the name a, so a reload that stops at the first match would be noticed. The
  // third already has the name b.
  for (const std::string& name : {a, a, b}) {
    kv::ComBmpDatatyp t;
    t.fileName = name;
    t.xmax = t.ymax = 1000;
    kv::ComBmpDatatyp* made = nullptr;
    ASSERT_EQ(store.AddBitmapComment(nullptr, false, made, t), 0);
    bitmaps.push_back(made);
  }
  // Adding the records may have marked the store as changed. Clearing the mark makes the later
  // check speak for the reload alone.
  store.SetCommentModified(false);
  f.st.ComChangeValues.bitmapFileName = a;
  f.OpenChange(kv::cpmBitmaps);
  // The records are found by the names they had on opening or by the new one, while the image
  // comes from the field. Width 8 shows that the records named a now carry the picture of b.
  f.form.EditBmpFileName->setText(QString::fromStdString(b));
  f.form.ButtonBmpReLoadClick();
  EXPECT_EQ(f.messages, std::vector<std::string>{"Success reload.\r\n File=" + b});
  for (kv::ComBmpDatatyp* e : bitmaps) {
    ASSERT_TRUE(e->image);
    EXPECT_EQ(e->image->header.h.biWidth, 8);
  }
  EXPECT_EQ(bitmaps[0]->fileName, a);  // the name changes only through OK
  EXPECT_TRUE(store.CommentsModified());

  f.messages.clear();
  // A missing file is reported and ends the attempt, with no success message after it.
  f.form.EditBmpFileName->setText(QString::fromStdString(f.work + "/gone.bmp"));
  f.form.ButtonBmpReLoadClick();
  EXPECT_EQ(f.messages, std::vector<std::string>{"Bitmap file:" + f.work + "/gone.bmp\r\n File Not Exits！"});
}

TEST(CommentPropertyDialog, ReReadMacroReloadsItsSubFile) {
  TPrpFixture f;
  kv::TCommentStore& store = kv::InstallCommentLayer(f.program, *f.program.drawing);
  const std::string part = f.work + "/part.cmt";
  WriteLines(part, 1);
  kv::ComMacDatatyp t;
  t.fileName = part;
  kv::ComMacDatatyp* macro = nullptr;
  ASSERT_EQ(store.AddMacroComment(nullptr, false, macro, t), 0);
  ASSERT_TRUE(macro && macro->subFile);
  // Adding the macro has already read its file, so the one line is there before the reload button
  // is used.
  EXPECT_EQ(CountOf(macro->subFile->List(kv::ckLine)), 1u);

  // The file now has three lines while the record still holds one, so the count below can rise
  // only through the reload.
  WriteLines(part, 3);
  f.st.ComChangeValues.macroFileName = part;
  f.OpenChange(kv::cpmMacros);
  f.form.ButtonMacReLoadClick();
  EXPECT_EQ(f.messages, std::vector<std::string>{"Success reload.\r\n File=" + part});
  EXPECT_EQ(CountOf(macro->subFile->List(kv::ckLine)), 3u);
  EXPECT_EQ(macro->subFile->name, part);

  // A name without a record does nothing; a record whose file went is reported.
  f.messages.clear();
  // The name is looked up among the records first. No record uses this one, so the missing file is
  // not even reported.
  f.form.EditMacFileName->setText(QString::fromStdString(f.work + "/other.cmt"));
  f.form.ButtonMacReLoadClick();
  EXPECT_TRUE(f.messages.empty());
  std::filesystem::remove(part);
  f.form.EditMacFileName->setText(QString::fromStdString(part));
  f.form.ButtonMacReLoadClick();
  EXPECT_EQ(f.messages, std::vector<std::string>{"Macro File=" + part + " : Can not open file !"});
  // A failed reload must not empty the macro: the three lines read before remain usable.
  EXPECT_EQ(CountOf(macro->subFile->List(kv::ckLine)), 3u);
}

}  // namespace

namespace {

TEST(CommentPropertyDialog, FontChoiceListsItsCharsetsAndPrefersShiftJis) {
  TPrpFixture f;
  const QString face = QStringLiteral("IPAGothic");
  f.form.FormShow();
  const int i = f.form.cmbFontName->findText(face);
  // The skip returns from the test, so the lines below can rely on a valid index.
  if (i < 0) GTEST_SKIP() << "IPAGothic is not installed";
  // The search ignores letter case, and the stored name further down has the spelling of the list
  // and not the typed one.
  f.form.cmbFontName->setEditText(face.toLower());  // typed in other letters
  EXPECT_EQ(f.form.cmbFontName->currentIndex(), i);
  const int sjis = f.form.cmbCharset->currentIndex();
  ASSERT_GE(sjis, 0);
  // 128 is the Windows number for the Shift JIS character set. It is chosen without the user
  // touching the charset list.
  EXPECT_EQ(f.form.cmbCharset->GetCharset(sjis), 128);
  f.form.ButtonOKClick();
  EXPECT_EQ(f.program.settings.TextCommentFontName, "IPAGothic");
  EXPECT_EQ(f.program.settings.TextCommentCharset, 128);
  // Shown again, the stored charset is the chosen one.
  f.form.FormShow();
  EXPECT_EQ(f.form.cmbCharset->GetCharset(f.form.cmbCharset->currentIndex()), 128);
}

}  // namespace

namespace {

TEST(CommentPropertyDialog, DashTableOpensTheLineTypeDialogWithoutItsOtherControls) {
  TPrpFixture f;
  bool seen = false;
  // The click below does not return while the modal dialog is open. The timer is therefore set
  // beforehand and fires inside the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<kv::TSetLinLngForm*>(QApplication::activeModalWidget());
    if (!d) return;
    seen = true;
    EXPECT_TRUE(d->CheckUserDefLT->isHidden());
    EXPECT_TRUE(d->RadioGroupLineAdgeAttrDef->isHidden());
    // isVisibleTo also takes the parents up to the dialog into account, so a text counts as gone
    // when the box around it was hidden.
    EXPECT_FALSE(d->DspMinLinDotTxt->isVisibleTo(d));
    EXPECT_FALSE(d->PltMinLinDotTxt->isVisibleTo(d));
    EXPECT_FALSE(d->PatternTxt[0]->isHidden());
    // Closing the dialog ends its event loop and lets the click return. Without it the test would
    // wait forever.
    d->reject();
  });
  f.form.ButtonGapTableSetClick();
  // The checks above run only if the dialog came up, so a dialog that never opens has to be caught
  // here.
  EXPECT_TRUE(seen);
}

}  // namespace

namespace {

// The desktop pickers behind "Thumbnail" and the bitmap "Reference", answered
// while they are shown.
TEST(CommentPropertyDialog, ThumbnailPickerListsTheFolderWhenShown) {
  TPrpFixture f;
  const std::string pics = f.work + "/pics", macros = f.work + "/macros";
  std::filesystem::create_directories(pics);
  std::filesystem::create_directories(macros + "/KorvaneThumb");
  SaveImage(pics + "/a.bmp", 4, Qt::red);
  SaveImage(pics + "/b.bmp", 4, Qt::blue);
  SaveImage(macros + "/KorvaneThumb/frame.hgl 2", 4, Qt::green);
  SaveImage(pics + "/c.png", 4, Qt::green);  // not among the image extensions
  // Entry 1 holds the image extensions the bitmap picker filters by. With "tif;bmp" it lists a.bmp
  // and b.bmp but leaves out c.png.
  f.program.settings.ExtensionLists[1] = "tif;bmp";
  // The old names supply only the folder to start in, and the files themselves do not exist.
  f.program.settings.BitmapFileName = pics + "/old.bmp";
  f.program.settings.MacroFileName = macros + "/old.cmt";
  f.form.FormShow();

  struct TCase {
    bool macro;
    int listed;
    std::string picked;
  } const cases[] = {
      {false, 2, pics + "/b.bmp"},
      {true, 1, macros + "/frame.hgl"},  // the page number is no part of the name
  };
  for (const TCase& c : cases) {
    // -1 means that the picker never appeared, which keeps it apart from an empty list.
    int listed = -1;
    QTimer::singleShot(0, [&] {
      auto* d = qobject_cast<kv::TThumbForm*>(QApplication::activeModalWidget());
      if (!d) return;
      listed = d->Thumbs->count();
      // Activating the last entry is what a double click would do. For the bitmaps this is b.bmp,
      // as the list runs in the order of the names.
      if (listed > 0) emit d->Thumbs->itemActivated(d->Thumbs->item(listed - 1));
      // A successful choice has already closed the picker. The reject is for an empty list, where
      // the click would otherwise never return.
      if (d->isVisible()) d->reject();
    });
    if (c.macro)
      f.form.ButtonMacThumbClick();
    else
      f.form.ButtonBmpThumbClick();
    EXPECT_EQ(listed, c.listed) << c.picked;
    QLineEdit* edit = c.macro ? f.form.EditMacFileName : f.form.EditBmpFileName;
    EXPECT_EQ(edit->text().toStdString(), c.picked);
  }
}

// The bitmap button borrows the general open dialog, whose options live in the settings. They get
// recognisable values here, so that anything the bitmap choice leaves behind shows up in the
// comparisons at the end.
TEST(CommentPropertyDialog, BitmapReferenceRestoresTheOpenDialogsOptions) {
  TPrpFixture f;
  kv::TSettings& s = f.program.settings;
  const std::string pics = f.work + "/pics";
  std::filesystem::create_directories(pics);
  SaveImage(pics + "/a.bmp", 4, Qt::red);
  s.OpenFilterStar = "Plot files(*.plt)|*.plt|All files(*.*)|*.*";
  s.OpenFilterIndex = 1;
  s.OpenPreviewMode = true;
  s.MultiPageMode = s.MultiPageSetting = true;
  f.program.CurrentFileName = f.work + "/drawing.plt";
  f.program.settings.BitmapFileName = pics + "/old.bmp";
  f.form.FormShow();

  const auto imageFilters = kv::SplitOpenFilter(kv::BuildImageFilter(s));
  ASSERT_FALSE(imageFilters.empty());
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<kv::TFormFileOpen*>(QApplication::activeModalWidget());
    if (!d) return;
    seen = true;
    EXPECT_FALSE(d->CheckBoxPleView->isEnabled());
    EXPECT_FALSE(d->CheckBoxOpenEdit->isEnabled());
    // The first part of each filter pair is its caption, and the box must show the image filters
    // instead of the plot filters set above.
    EXPECT_EQ(d->FilterComboBox1->itemText(0).toStdString(), imageFilters[0].first);
    EXPECT_EQ(d->ShownFolder(), pics);  // starts at the bitmap's folder
    // Switching this off changes an option inside the dialog, so the true values checked
    // afterwards prove that they were put back.
    d->CheckBoxMultiPage->setChecked(false);
    d->SelectFilename->setText(QString::fromStdString(pics + "/a.bmp"));
    d->ButtonOKClick();
    if (d->isVisible()) d->reject();
  });
  f.form.ButtonBmpRefClick();
  ASSERT_TRUE(seen);
  EXPECT_EQ(f.form.EditBmpFileName->text().toStdString(), pics + "/a.bmp");
  EXPECT_EQ(s.OpenFilterStar, "Plot files(*.plt)|*.plt|All files(*.*)|*.*");
  EXPECT_EQ(s.OpenFilterIndex, 1);
  EXPECT_TRUE(s.OpenPreviewMode);
  EXPECT_TRUE(s.MultiPageMode);
  EXPECT_TRUE(s.MultiPageSetting);
  // Choosing a bitmap must not make it the program's current file.
  EXPECT_EQ(f.program.CurrentFileName, f.work + "/drawing.plt");
}

}  // namespace

namespace {

// The information window names its lines by the dialog's captions as shown,
// and lists the dash and surface fields the dialog shows.
TEST(CommentPropertyDialog, InformationWindowTakesTheShownCaptionsAndFields) {
  TPrpFixture f;
  f.program.settings.LengthUnitIndex = 1;  // cm
  f.form.FormShow();
  f.form.ComboBoxLineShape->setCurrentIndex(7);  // "Dashed Line 1": no short dash, no surface
  // The captions are read from the controls as they stand, so the unit and the shape must be set
  // before this call.
  const kv::TComInfoCaptions cap = f.form.InfoCaptions();
  EXPECT_EQ(cap.lineWidth, "Line Width(cm)");
  EXPECT_EQ(cap.height, "Hight(cm)");
  EXPECT_TRUE(cap.showLongDash);
  EXPECT_FALSE(cap.showShortDash);
  EXPECT_FALSE(cap.showSurface);

  kv::ComLinDataTyp l;
  l.lineKind = 7;
  // The short dash is given the value 10 on purpose. Its line is then missing because the caption
  // flag is off, not because there is nothing to print.
  l.gaps = {0, 60, 10, 20};
  l.lineWidth = 50;  // hundredths of a millimetre
  const std::vector<std::string> lines = kv::ComInfoLines(kv::ckLine, l, 1, cap, 1);
  // Comparing just the start of a line leaves its value open, and lets the check below tell "Line
  // Width" from "Line Width(cm)".
  auto has = [&](const std::string& start) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& s) { return s.starts_with(start); });
  };
  EXPECT_TRUE(has("Line Width"));
  EXPECT_FALSE(has("Line Width("));  // the unit is no part of the name
  EXPECT_TRUE(has("Long Down Length(%)60"));
  EXPECT_FALSE(has("Short Down Length(%)"));
  EXPECT_FALSE(has("Surface"));

  f.form.ComboBoxLineShape->setCurrentIndex(0);
  EXPECT_TRUE(f.form.InfoCaptions().showSurface);
}

}  // namespace

namespace {

// OK in change mode takes over only the edited properties: the others keep
// the selected comments' values, even those a field cannot show exactly.
TEST(CommentPropertyDialog, ChangeModeOkKeepsTheUneditedValuesExactly) {
  TPrpFixture f;
  kv::TComPropertyValues& v = f.st.ComChangeValues;
  // These values have more digits than their fields show. With two decimals 0.125 cannot come back
  // unchanged, so reading each field on OK would alter comments the user never touched.
  v.lineWidth = 0.125;
  v.pitch = 2501;
  v.hatchPitch = 1333;
  v.textHeight = 1.234;
  v.textLineWidth = 0.015;
  v.macroScale = 1.23456;
  v.lineColor = 3;
  f.OpenChange(kv::cpmLines | kv::cpmPolylines | kv::cpmTexts | kv::cpmMacros);
  // Two edits in different groups are enough: they must arrive, while the flags of the remaining
  // fields stay clear and their old values are kept to the last digit.
  f.form.SpinColorLin->setValue(9);
  f.form.FSpinEditTextWidth->setValue(2.5);
  f.form.ButtonOKClick();
  EXPECT_EQ(v.lineColor, 9);
  EXPECT_DOUBLE_EQ(v.textWidth, 2.5);
  EXPECT_DOUBLE_EQ(v.lineWidth, 0.125);
  EXPECT_EQ(v.pitch, 2501);
  EXPECT_EQ(v.hatchPitch, 1333);
  EXPECT_DOUBLE_EQ(v.textHeight, 1.234);
  EXPECT_DOUBLE_EQ(v.textLineWidth, 0.015);
  EXPECT_DOUBLE_EQ(v.macroScale, 1.23456);
}

}  // namespace

namespace {

TEST(CommentPropertyDialog, DisplayLayersShowTheLayersTheDrawingUses) {
  TPrpFixture f;
  kv::TCommentStore& store = kv::InstallCommentLayer(f.program, *f.program.drawing);
  // Used and shown layers come from different places and are set apart on purpose: entry 2 marks
  // layer 3 as used, while bit 1 of the mask shows layer 2. Each label must follow its own source.
  store.CommentLayerUsed[2] = 1;
  f.program.settings.CommentLayerShown = 0b10;
  f.form.FormShow();
  EXPECT_EQ(f.form.LabelDisLay->text(),
            "Display layer: __  2 __ __ __ __ __ __ __ __ __ __ __ __ __ __ __ __ __ __");
  EXPECT_EQ(f.form.LabelExistLay->text(),
            "Exists  layer: __ __  3 __ __ __ __ __ __ __ __ __ __ __ __ __ __ __ __ __");
}

}  // namespace
