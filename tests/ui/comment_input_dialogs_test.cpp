// The comment input dialogs on unshown forms: what each hands back, the
// length fields in other display units, the couplings between fields, the
// new comment file's name and paper, and the rotate refusal.
#include "ui/comments/comment_input_dialogs.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <filesystem>
#include <fstream>

#include "dialog_support.h"
#include "program/settings.h"
#include "ui/dialogs/radio_group.h"

namespace {

using kvtest::TDialogFixture;

TEST(CommentInputDialogs, LengthsGoBackToMicrometresInEveryUnit) {
  struct Case {
    uint8_t unit;
    double typed;
    int32_t micrometres;
  };
  // Each case converts a typed length with its unit's factor, for example 0.0125 m x 1000000 =
  // 12500. That value also needs at least four decimals in the metre field, since a spin box
  // rounds to its decimals.
  const Case cases[] = {
      {1, 1.5, 15000},     // centimetres
      {0, 1.5, 1500},      // millimetres
      {3, 1, 25400},       // inches
      {2, 0.0125, 12500},  // metres
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TDialogFixture f;
    // The unit is set before the form is built and shown, since the fields take their unit, limits
    // and decimals from the settings.
    f.program.settings.LengthUnitIndex = c.unit;
    kv::TComMovForm move(f.program);
    move.FormShow();
    // The field may be disabled under the default point method; setValue still works on it, and OK
    // hands the value back regardless.
    move.SpinFloatEditX->setValue(c.typed);
    move.ButtonOKClick();
    EXPECT_EQ(move.result(), 1);
    EXPECT_EQ(f.program.commentDialogs.MoveCopyParams.X, c.micrometres);
    if (c.typed > 0) {
      kv::TComArcInputForm arc(f.program);
      arc.FormShow();
      arc.ArcR->setValue(c.typed);
      arc.ButtonOKClick();
      EXPECT_EQ(f.program.commentDialogs.ArcInputParams.Radius, c.micrometres);
    }
  }
}

TEST(CommentInputDialogs, LengthFieldsShowTheUnitInCaptionLimitsAndDecimals) {
  TDialogFixture f;
  f.program.settings.LengthUnitIndex = 1;  // cm
  kv::TComOffSetLinForm form(f.program);
  form.FormShow();
  EXPECT_EQ(form.SpinFloatEditPitch->Caption->text(), "Offset pitch(cm)");
  EXPECT_EQ(form.SpinFloatEditPitch->decimals(), 4);
  // The limits are in the display unit: 0.001 cm is 10 micrometres, and 99999.9 cm is 999999000
  // micrometres, which still fits a 32-bit integer.
  EXPECT_DOUBLE_EQ(form.SpinFloatEditPitch->minimum(), 0.001);
  EXPECT_DOUBLE_EQ(form.SpinFloatEditPitch->maximum(), 99999.9);
  EXPECT_DOUBLE_EQ(form.SpinFloatEditPitch->singleStep(), 0.1);
  // The spin box cuts 1e9 down to its maximum of 99999.9 cm, so the stored pitch below is 99999.9
  // x 10000 = 999999000.
  form.SpinFloatEditPitch->setValue(1e9);  // clamped
  form.SpinEditN->setValue(3);
  form.RadioGroupRL->SetItemIndex(3);
  form.RadioGroupR->SetItemIndex(1);
  form.ButtonOKClick();
  const kv::TOffsetLineParams& o = f.program.commentDialogs.OffsetLineParams;
  EXPECT_EQ(o.Pitch, 999999000);
  EXPECT_EQ(o.Count, 3);
  EXPECT_EQ(o.Side, 3);
  EXPECT_EQ(o.Rounded, 1);
}

TEST(CoordinateKeyIn, EachKindGivesTheNewPointUnrounded) {
  struct Case {
    int kind;
    double x, y, length, angle;
    double ex, ey;  // micrometres
  };
  // Kind 0 takes X and Y as the new point, kind 1 adds them to the current point, and kind 2 goes
  // a length at an angle from it. From 10000, 10000 the increment 5, -6 mm gives 15000, 4000, and
  // 10 mm at 90 degrees gives 10000, 20000. The last case keeps a fraction of a micrometre: 10000
  // + 0.4.
  const Case cases[] = {
      {0, 5, 6, 0, 0, 5000, 6000},  {1, 5, -6, 0, 0, 15000, 4000}, {2, 0, 0, 10, 90, 10000, 20000},
      {2, 0, 0, 10, 180, 0, 10000}, {2, 0, 0, 10, -90, 10000, 0},  {1, 0.0004, 0, 0, 0, 10000.4, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TDialogFixture f;
    f.program.Input.CurrentPoint = {10000, 10000};
    kv::TXYKeyInForm form(f.program);
    // The kind is chosen before FormShow, which sets the enabled fields and the label to match it.
    form.RadioGroup1->SetItemIndex(c.kind);
    form.FormShow();
    EXPECT_DOUBLE_EQ(form.SpinFloatEditXO->value(), 10);
    EXPECT_EQ(form.SpinFloatEditLng->isEnabled(), c.kind == 2);
    EXPECT_EQ(form.SpinFloatEditX->isEnabled(), c.kind != 2);
    if (c.kind == 0) {
      EXPECT_DOUBLE_EQ(form.SpinFloatEditX->value(), 10);
    }
    EXPECT_EQ(form.Label4->text(), c.kind == 1 ? "New Inc XY" : "New Abs XY");
    // A spin box rounds to its decimals on setValue, so 0.0004 would be lost with fewer than four.
    // This has to come before the value is set.
    form.SpinFloatEditX->setDecimals(4);
    form.SpinFloatEditX->setValue(c.x);
    form.SpinFloatEditY->setValue(c.y);
    form.SpinFloatEditLng->setValue(c.length);
    form.SpinFloatEditAng->setValue(c.angle);
    form.ButtonOKClick();
    EXPECT_EQ(form.result(), 1);
    EXPECT_DOUBLE_EQ(f.program.Input.CurrentPoint.x, c.ex);
    EXPECT_DOUBLE_EQ(f.program.Input.CurrentPoint.y, c.ey);
  }
}

TEST(MoveDialog, CopyFlagAndCountFollowEachOther) {
  TDialogFixture f;
  kv::TComMovForm form(f.program);
  form.FormShow();
  // Changing the count moves the flag at once: above zero selects copy (1), zero selects move (0).
  form.SpinEditCopyCount->setValue(3);
  EXPECT_EQ(form.RadioGroupMovCopyFlg->ItemIndex(), 1);
  form.SpinEditCopyCount->setValue(0);
  EXPECT_EQ(form.RadioGroupMovCopyFlg->ItemIndex(), 0);
  form.RadioGroupMovCopyFlg->SetItemIndex(1);
  // The click handler is called by hand to act out the user's choice. Choosing copy with a count
  // of 0 raises it to 1, and choosing move below drops 7 to 0, so flag and count never disagree.
  form.RadioGroupMovCopyFlgClick();
  EXPECT_EQ(form.SpinEditCopyCount->value(), 1);
  form.SpinEditCopyCount->setValue(7);
  form.RadioGroupMovCopyFlg->SetItemIndex(0);
  form.RadioGroupMovCopyFlgClick();
  EXPECT_EQ(form.SpinEditCopyCount->value(), 0);
  // The numeric amount is enabled by the method only.
  EXPECT_FALSE(form.SpinFloatEditX->isEnabled());
  form.PointMode->SetItemIndex(1);
  form.PointModeClick();
  EXPECT_TRUE(form.SpinFloatEditX->isEnabled());
  form.SpinEditCopyCount->setValue(2);
  form.ButtonOKClick();
  EXPECT_EQ(f.program.commentDialogs.MoveCopyParams.CopyCount, 2);
  EXPECT_EQ(f.program.commentDialogs.MoveCopyParams.PointMethod, 1);
}

TEST(RotateDialog, NoRotationAndNoZoomIsRefused) {
  struct Case {
    double scale, angle;
    int method;
    int result;
  };
  // Only the first case is refused: scale 1, angle 0 and the numeric method 1 together would
  // change nothing. With method 0 the typed angle does not decide, so the same numbers are
  // accepted.
  const Case cases[] = {{1, 0, 1, 2}, {1, 90, 1, 1}, {2, 0, 1, 1}, {1, 0, 0, 1}};
  for (const Case& c : cases) {
    TDialogFixture f;
    // The 7 is a marker that no case types in. Finding it again after a refusal shows that OK left
    // the stored parameters alone.
    f.program.commentDialogs.MoveCopyParams.Scale = 7;
    kv::TComRotSclForm form(f.program);
    form.FormShow();
    form.TSFScale->setValue(c.scale);
    form.RotAngle->setValue(c.angle);
    form.Point2->SetItemIndex(c.method);
    form.ButtonOKClick();
    EXPECT_EQ(form.result(), c.result);
    const auto& m = f.program.commentDialogs.MoveCopyParams;
    // Result 2 closes the dialog like a cancel, with the message as the only other effect.
    if (c.result == 2) {
      EXPECT_EQ(f.sink.messages,
                std::vector<std::string>{"Command is not executed in Rotate angle=0 and Scaling factor=1"});
      EXPECT_EQ(m.Scale, 7);
    } else {
      EXPECT_TRUE(f.sink.messages.empty());
      EXPECT_EQ(m.Scale, c.scale);
      EXPECT_EQ(m.RotAngle, c.angle);
      EXPECT_EQ(m.AngleMethod, c.method);
    }
  }
}

TEST(RegularPolygonDialog, MajorRadiusByKindAndTheMinorRadiusCoupling) {
  TDialogFixture f;
  kv::TComRegPolygonForm form(f.program);
  form.FormShow();
  form.NoVertex->setValue(6);
  form.RadioButtonRIn->setChecked(true);
  form.SpinFloatEditRIn->setValue(10);
  EXPECT_TRUE(form.SpinFloatEditRIn->isEnabled());
  EXPECT_FALSE(form.SpinFloatEditROut->isEnabled());
  EXPECT_DOUBLE_EQ(form.SpinFloatEditR2->value(), 10);
  form.ButtonOKClick();
  // The typed radius is that of the inscribed circle, while the stored one reaches the vertices:
  // 10 / cos(180 / 6 degrees) = 11.547 mm. The minor radius equals it at a ratio of 100. The field
  // R2 still shows 10, because it is scaled from the typed radius, not from the stored one.
  EXPECT_EQ(f.program.commentDialogs.RegularPolygonRadii.Major, 11547);
  EXPECT_EQ(f.program.commentDialogs.RegularPolygonRadii.Minor, 11547);

  // A minor radius above the base: ratio 100, the minor radius the base.
  form.SpinFloatEditRetio->setValue(50);
  EXPECT_DOUBLE_EQ(form.SpinFloatEditR2->value(), 5);
  // The ratio and the minor radius update each other, so one setValue can change both fields. 25
  // is above the base of 10 and is pulled back to it; 2.5 is accepted and gives 2.5 / 10 = 25
  // percent.
  form.SpinFloatEditR2->setValue(25);
  EXPECT_DOUBLE_EQ(form.SpinFloatEditRetio->value(), 100);
  EXPECT_DOUBLE_EQ(form.SpinFloatEditR2->value(), 10);
  form.SpinFloatEditR2->setValue(2.5);
  EXPECT_DOUBLE_EQ(form.SpinFloatEditRetio->value(), 25);
  form.ButtonOKClick();
  EXPECT_EQ(f.program.commentDialogs.RegularPolygonRadii.Minor, 2887);  // 11547 x 0.25

  // A side of 10 mm: a hexagon's side equals its radius.
  form.RadioButtonLen->setChecked(true);
  form.SpinFloatEditLen->setValue(10);
  form.ButtonOKClick();
  // The radius from a side is side / (2 x sin(180 / n)), here 10 / (2 x 0.5) = 10 mm. An outer
  // radius, as below, is stored unchanged.
  EXPECT_EQ(f.program.commentDialogs.RegularPolygonRadii.Major, 10000);
  form.RadioButtonROut->setChecked(true);
  form.SpinFloatEditROut->setValue(7);
  form.ButtonOKClick();
  EXPECT_EQ(f.program.commentDialogs.RegularPolygonRadii.Major, 7000);
}

TEST(ViewToCommentDialog, ChoicesSurviveASettingsWriteAndRead) {
  struct Case {
    int area;
    int layerChoice;  // 1, 2 or 3
    int layer;
    uint8_t stored;
  };
  // One stored byte holds both the choice and the layer: 0 for the first button, 255 for the
  // third, and the layer number itself for the second.
  const Case cases[] = {{1, 3, 0, 255}, {0, 1, 0, 0}, {1, 2, 17, 17}};
  for (const Case& c : cases) {
    TDialogFixture f;
    kv::TComViewToComForm form(f.program);
    form.FormShow();
    EXPECT_TRUE(form.RadioButton2->isChecked());  // the default layer 1
    form.OutAreaRadioGrp->SetItemIndex(c.area);
    (c.layerChoice == 1   ? form.RadioButton1
     : c.layerChoice == 2 ? form.RadioButton2
                          : form.RadioButton3)
        ->setChecked(true);
    // For the choices without a layer the spin box gets 5, so a stored 0 or 255 proves that its
    // value was ignored.
    form.SpinLinLay->setValue(c.layer == 0 ? 5 : c.layer);
    form.ButtonOKClick();
    const std::string text = kv::SettingsText(f.program.settings, f.program.window);
    // A second fixture has settings of its own, so the choices can reach the new form only through
    // the settings text.
    TDialogFixture g;
    ASSERT_EQ(kv::LoadSettingsFromText(g.program.settings, text, g.program.window), 0);
    EXPECT_EQ(g.program.settings.ViewToCommentArea, c.area);
    EXPECT_EQ(g.program.settings.ViewToCommentLayer, c.stored);
    kv::TComViewToComForm again(g.program);
    again.FormShow();
    EXPECT_EQ(again.OutAreaRadioGrp->ItemIndex(), c.area);
    EXPECT_TRUE((c.layerChoice == 1   ? again.RadioButton1
                 : c.layerChoice == 2 ? again.RadioButton2
                                      : again.RadioButton3)
                    ->isChecked());
    if (c.layerChoice == 2) {
      EXPECT_EQ(again.SpinLinLay->value(), c.layer);
    }
  }
}

TEST(NewCommentFileDialog, ProposesTheFirstFreeNameBesideTheNewestRecentFile) {
  TDialogFixture f;
  const std::string folder = f.home.root() + "/drawings";
  std::filesystem::create_directories(folder);
  // The gap at 002 is deliberate: the proposal must be the first free number, not the highest one
  // plus one, which would be 004.
  for (const char* n : {"NewFile000.cmt", "NewFile001.cmt", "NewFile003.cmt"})
    std::ofstream(folder + "/" + n) << "x";
  // Only the folder of this entry counts; the drawing itself is never created.
  f.program.settings.RecentFiles[0] = folder + "/plan.hgl";
  f.program.commentDialogs.NewCommentFileMode = 1;
  kv::TNewCmtFileDlg form(f.program, f.Hooks());
  form.FormShow();
  EXPECT_EQ(form.windowTitle(), "Create new comment file");
  EXPECT_EQ(form.EditNewFileName->text().toStdString(), folder + "/NewFile002.cmt");
  // Another extension becomes ".cmt" on leaving the field and on OK.
  kvtest::Leave(form.EditNewFileName, QString::fromStdString(folder + "/mine.txt"));
  EXPECT_EQ(form.EditNewFileName->text().toStdString(), folder + "/mine.cmt");
  form.EditNewFileName->setText(QString::fromStdString(folder + "/other"));
  // The field is not left before OK here, so OK has to add the extension on its own.
  form.ButtonOKClick();
  EXPECT_EQ(form.result(), 1);
  EXPECT_EQ(form.EditNewFileName->text().toStdString(), folder + "/other.cmt");
  // The folder does not exist, so no number is taken and the count starts at 000.
  EXPECT_EQ(kv::ProposeNewCommentFileName(f.home.root() + "/none"), f.home.root() + "/none/NewFile000.cmt");
}

TEST(NewCommentFileDialog, DrawSizeSelectsThePaperOfTheCommentExtent) {
  struct Case {
    int64_t width, height;  // micrometres
    int index;
    const char* item;
  };
  // Entries 0 to 5 are landscape, 6 to 11 the same papers in portrait, and 12 is the free size; A3
  // is thus 3 and 3 + 6 = 9. Sizes are rounded, not cut, to tenths of a millimetre: 296960
  // micrometres is 2969.6 tenths, which becomes 2970 and matches A3.
  const Case cases[] = {
      {420000, 297000, 3, "A3_Landscape_420*297"},
      {297000, 420000, 9, "A3_Portrait_297*420"},
      {300000, 300000, 12, "Atypical"},
      {420040, 296960, 3, "A3_Landscape_420*297"},  // equal in tenths of a millimetre
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    TDialogFixture f;
    f.program.settings.PaperStandard = 0;
    // In mode 0 the paper is found from the current comment extent; in mode 1 the dialog starts
    // from LastPaperIndex instead.
    f.program.commentDialogs.NewCommentFileMode = 0;
    f.program.comments.DrawingExtent = {c.width, c.height, 0, 0};
    kv::TNewCmtFileDlg form(f.program, f.Hooks());
    form.FormShow();
    EXPECT_EQ(form.windowTitle(), "Set draw size");
    EXPECT_EQ(form.FSpinEditW->Caption->text(), "Width");  // no unit in the caption
    EXPECT_EQ(form.ComboBoxPaperSize->count(), 13);
    EXPECT_EQ(form.ComboBoxPaperSize->currentIndex(), c.index);
    EXPECT_EQ(form.ComboBoxPaperSize->currentText(), c.item);
    EXPECT_EQ(form.FSpinEditW->isEnabled(), c.index == 12);
    EXPECT_EQ(f.program.commentDialogs.LastPaperIndex, c.index);
    if (c.index != 12) {
      // The fields take the exact paper size, so the extent of 420040 x 296960 comes back as
      // 420000 x 297000.
      EXPECT_EQ(form.FSpinEditW->RoundedMicrometres(), c.index < 6 ? 420000 : 297000);
      EXPECT_EQ(form.FSpinEditH->RoundedMicrometres(), c.index < 6 ? 297000 : 420000);
    }
  }
}

TEST(NewCommentFileDialog, SeriesAndSizeChangesKeepTheIndex) {
  TDialogFixture f;
  f.program.commentDialogs.NewCommentFileMode = 1;
  f.program.commentDialogs.LastPaperIndex = 4;
  kv::TNewCmtFileDlg form(f.program, f.Hooks());
  form.FormShow();
  EXPECT_EQ(form.ComboBoxPaperSize->currentText(), "A4_Landscape_297*210");
  form.ComboBoxPaperStandard->setCurrentIndex(3);  // ANSI
  // The series is written to the settings as soon as it changes, without OK. LastPaperIndex below
  // follows the size box in the same way.
  EXPECT_EQ(f.program.settings.PaperStandard, 3);
  EXPECT_EQ(form.ComboBoxPaperSize->currentIndex(), 4);
  EXPECT_TRUE(form.ComboBoxPaperSize->currentText().startsWith("ANSI_A_Landscape_"));
  form.ComboBoxPaperSize->setCurrentIndex(12);
  EXPECT_EQ(f.program.commentDialogs.LastPaperIndex, 12);
  EXPECT_TRUE(form.FSpinEditW->isEnabled());
  form.ComboBoxPaperSize->setCurrentIndex(7);
  EXPECT_EQ(f.program.commentDialogs.LastPaperIndex, 7);
  EXPECT_FALSE(form.FSpinEditH->isEnabled());
  // Entry 7 is in the portrait half of the list, so the height must be the larger side.
  EXPECT_GT(form.FSpinEditH->value(), form.FSpinEditW->value());
}

TEST(ArcDialog, CircleForcesNumericFullTurnCounterClockwise) {
  TDialogFixture f;
  kv::TComArcInputForm form(f.program);
  form.FormShow();
  EXPECT_FALSE(form.ArcAngS->isEnabled());  // arc, angles by mouse
  form.PointArcAngS->SetItemIndex(1);
  form.MethodClick();
  EXPECT_TRUE(form.ArcAngS->isEnabled());
  // Direction 0 and end angle 45 are set on purpose before switching to a circle. OK must replace
  // them with direction 1 and 360 degrees, and must store method 1 for both angles.
  form.ArcRot->SetItemIndex(0);
  form.ArcAngE->setValue(45);
  form.CirOrArc->SetItemIndex(0);
  form.CirOrArcClick();
  EXPECT_FALSE(form.ArcAngS->isEnabled());
  EXPECT_FALSE(form.PointArcAngE->isEnabled());
  EXPECT_FALSE(form.ArcRot->isEnabled());
  form.ButtonOKClick();
  const kv::TArcInputParams& a = f.program.commentDialogs.ArcInputParams;
  EXPECT_EQ(a.Kind, 0);
  EXPECT_EQ(a.StartMethod, 1);
  EXPECT_EQ(a.EndMethod, 1);
  EXPECT_EQ(a.StartAngle, 0);
  EXPECT_EQ(a.EndAngle, 360);
  EXPECT_EQ(a.Direction, 1);
  // No radius was typed, so this is the form's default of 10 mm.
  EXPECT_EQ(a.Radius, 10000);
}

TEST(SmallCommentDialogs, VertexShapeAndConstrainedLine) {
  TDialogFixture f;
  f.program.commentDialogs.VertexShapeSettings = {2500, 3000, 4000, 0};
  kv::TSetChgLinRForm vertex(f.program);
  vertex.FormShow();
  // The chamfers start out different, 3 and 4 mm, and showing the form must not make them equal.
  // Only an edit of the first one is copied to the second.
  EXPECT_DOUBLE_EQ(vertex.FSpinEditC2->value(), 4);
  EXPECT_EQ(vertex.FSpinEditR->decimals(), 2);
  vertex.FSpinEditC1->setValue(6.5);
  EXPECT_DOUBLE_EQ(vertex.FSpinEditC2->value(), 6.5);
  vertex.RadioGroup1->SetItemIndex(2);
  vertex.ButtonOKClick();
  const kv::TVertexShapeSettings& v = f.program.commentDialogs.VertexShapeSettings;
  EXPECT_EQ(v.R, 2500);
  EXPECT_EQ(v.Chamfer1, 6500);
  EXPECT_EQ(v.Chamfer2, 6500);
  EXPECT_EQ(v.Shape, 2);

  kv::TComLngLinInputForm line(f.program);
  // The first two items give fixed angles, 0 and 90; the third takes Angle and the fourth Angle2.
  // Both fields are filled before the loop, so each pass shows that only the chosen item decides.
  const double expected[] = {0, 90, 30, -60};
  line.Angle->setValue(30);
  line.Angle2->setValue(-60);
  for (int item = 0; item < 4; ++item) {
    line.RadioGroup1->SetItemIndex(item);
    line.ButtonOKClick();
    EXPECT_EQ(f.program.commentDialogs.LineInputAngle, expected[item]);
  }
  line.ButtonCancelClick();
  EXPECT_EQ(line.result(), 2);
}

}  // namespace
