// "SetPen" and "PenInformation": the working copy, the pen table and
// translation table files (checked byte for byte), the questions before a
// changed table is left, and what OK, Cancel and "Display" store.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>

#include "dialog_support.h"
#include "program/pen_tables.h"
#include "render/drawing_window.h"
#include "ui/dialogs/pen_info_dialog.h"
#include "ui/dialogs/pen_settings_dialog.h"

namespace {

using kvtest::TDialogFixture;

// The text of a pen table file as it must be written.
std::string PenTableText(const std::array<uint32_t, 256>& colors, const std::array<uint16_t, 256>& widths,
                         const std::string& name) {
  std::string t;
  for (uint32_t c : colors) t += std::to_string(c) + "\r\n";
  for (uint16_t w : widths) t += std::to_string(w) + "\r\n";
  return t + name + "\r\n";
}

struct TPenForm {
  TDialogFixture f;
  std::unique_ptr<kv::TSetColorForm> form;
  std::vector<QString> captions;

  explicit TPenForm(int table = 3) {
    f.program.settings.PenTableNumber = uint8_t(table);
    f.program.pens.PenTableName = "Three";
    form = std::make_unique<kv::TSetColorForm>(f.program, f.Hooks());
    form->SetPenTableButton = [this](const QString& c) { captions.push_back(c); };
    form->Show();
  }
  std::string Path(int n) const { return kv::PenTablePath(f.work, n); }
  std::string RemapPath(int n) const { return kv::PenRemapTablePath(f.work, n); }
};

TEST(SetPen, SwitchingTablesAfterAChangeAsksAndWritesTheOldTableFirst) {
  TPenForm p;
  // Table 7 exists with its own colours, widths and name.
  std::array<uint32_t, 256> colors7;
  std::array<uint16_t, 256> widths7;
  for (int i = 0; i < 256; ++i) {
    colors7[size_t(i)] = uint32_t(i * 1000);
    widths7[size_t(i)] = uint16_t(10 + i);
  }
  kvtest::WriteText(p.Path(7), PenTableText(colors7, widths7, "Seven"));

  p.f.colorAnswer = QColor(0x12, 0x34, 0x56);
  p.form->PenColorMouseDown(2);
  EXPECT_TRUE(p.form->PenTableChanged);
  std::array<uint32_t, 256> expected3 = p.f.program.pens.PenTableColors;
  expected3[2] = 0x563412;

  p.form->ComboBoxPenTBLNo->setCurrentIndex(6);
  EXPECT_EQ(p.f.questions, std::vector<QString>{"Pen-Table is changed. Do you over-write?"});
  EXPECT_EQ(kvtest::ReadText(p.Path(3)), PenTableText(expected3, p.f.program.pens.PenWidths, "Three"));
  // Then table 7 is shown.
  EXPECT_EQ(p.form->Colors, colors7);
  EXPECT_EQ(p.form->Widths, widths7);
  EXPECT_EQ(p.form->EditPenTBLName->text(), "Seven");
  EXPECT_FALSE(p.form->PenTableChanged);
  // Nothing of it is stored before OK.
  EXPECT_EQ(p.f.program.settings.PenTableNumber, 3);
}

TEST(SetPen, AnsweringNoOrChangingNothingWritesNoTable) {
  for (const bool changeName : {false, true}) {
    TPenForm p;
    p.f.answerYes = false;
    if (changeName) p.form->EditPenTBLName->setText("Renamed");
    kvtest::WriteText(p.Path(7), "1\r\n");
    p.form->ComboBoxPenTBLNo->setCurrentIndex(6);
    EXPECT_EQ(p.f.questions.size(), changeName ? 1u : 0u);
    EXPECT_FALSE(std::filesystem::exists(p.Path(3)));
  }
}

TEST(SetPen, AMissingTableIsWrittenFromThePensShown) {
  TPenForm p;
  p.form->Widths[5] = 70;
  p.form->ComboBoxPenTBLNo->setCurrentIndex(8);  // table 9, no file
  // The changed width made table 3 "changed"; the answer Yes wrote it.
  ASSERT_TRUE(std::filesystem::exists(p.Path(9)));
  std::array<uint16_t, 256> widths = p.f.program.pens.PenWidths;
  widths[5] = 70;
  EXPECT_EQ(kvtest::ReadText(p.Path(9)), PenTableText(p.f.program.pens.PenTableColors, widths, "Three"));
  EXPECT_EQ(p.form->Widths[5], 70);
}

TEST(SetPen, TheMarkPenFollowsTheNearestColourOfTheNewTable) {
  TPenForm p;
  p.f.program.settings.MarkColor = 15;
  p.f.program.pens.PenColors[15] = 0x0000FF;
  std::array<uint32_t, 256> colors{};
  std::array<uint16_t, 256> widths{};
  colors.fill(0xFFFFFF);
  colors[40] = 0x000100;  // |0x100 - 0xFF| = 1
  colors[41] = 0x0000FE;  // also 1: the lower pen wins
  kvtest::WriteText(p.Path(7), PenTableText(colors, widths, ""));
  p.form->ComboBoxPenTBLNo->setCurrentIndex(6);
  EXPECT_EQ(p.form->SpinEditMarkPen->value(), 40);
  EXPECT_EQ(p.form->EditPenTBLName->text(), "");
}

TEST(SetPen, TranslationTables) {
  TPenForm p;
  // A short file: the pens it names change, the others keep their targets.
  kvtest::WriteText(p.RemapPath(4), "5\r\n6\r\n7\r\n");
  p.form->ComboBoxPenPenTBLNo->setCurrentIndex(4);
  EXPECT_EQ(p.form->Targets[0], 5);
  EXPECT_EQ(p.form->Targets[2], 7);
  EXPECT_EQ(p.form->Targets[3], 3);
  EXPECT_EQ(p.form->Targets[255], 255);
  EXPECT_EQ(p.form->SpinEditPenPenTBLToPenNo->value(), 5);
  EXPECT_TRUE(p.form->EditPenPenTBLName->isEnabled());

  // Origin pen 9 shows its target; a new target marks the table changed.
  p.form->SpinEditPenPenTBLFromPenNo->setValue(9);
  EXPECT_EQ(p.form->SpinEditPenPenTBLToPenNo->value(), 9);
  EXPECT_FALSE(p.form->PenPenTableChanged);
  p.form->SpinEditPenPenTBLToPenNo->setValue(12);
  EXPECT_TRUE(p.form->PenPenTableChanged);
  p.form->EditPenPenTBLName->setText("Four");

  // Table 0 asks about table 4, writes it, and disables its controls.
  p.form->ComboBoxPenPenTBLNo->setCurrentIndex(0);
  EXPECT_EQ(p.f.questions, std::vector<QString>{"PenNo-Table is changed. Do you over-write?"});
  std::string expected;
  for (int i = 0; i < 256; ++i)
    expected += std::to_string(i == 0 ? 5 : i == 1 ? 6 : i == 2 ? 7 : i == 9 ? 12 : i) + "\r\n";
  EXPECT_EQ(kvtest::ReadText(p.RemapPath(4)), expected + "Four\r\n");
  EXPECT_FALSE(p.form->EditPenPenTBLName->isEnabled());
  EXPECT_FALSE(p.form->SpinEditPenPenTBLFromPenNo->isEnabled());
  EXPECT_FALSE(p.form->SpinEditPenPenTBLToPenNo->isEnabled());
  EXPECT_EQ(p.form->EditPenPenTBLName->text(), "");

  // Leaving table 0 writes nothing; a missing table gives the identity.
  p.form->Targets[1] = 99;
  p.form->ComboBoxPenPenTBLNo->setCurrentIndex(6);
  EXPECT_EQ(p.f.questions.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(p.RemapPath(0)));
  EXPECT_EQ(p.form->Targets[1], 1);
}

TEST(SetPen, OkStoresTheWorkingCopyAndWritesChangedTables) {
  TPenForm p(5);
  p.form->ButtonChgAllPenWidthToPen1Click();
  EXPECT_EQ(p.form->Widths[255], p.form->Widths[0]);
  p.form->Widths[0] = 80;
  p.form->ButtonChgAllPenWidthToPen1Click();
  EXPECT_EQ(p.form->Widths[200], 80);
  p.form->CheckBoxNotPW->setChecked(true);
  p.form->PenMode1->setCurrentIndex(2);
  p.form->PenMode2->setCurrentIndex(3);
  p.form->CheckPenDisp[4]->click();
  p.form->OkClick();
  const kv::TSettings& s = p.f.program.settings;
  EXPECT_EQ(p.form->result(), QDialog::Accepted);
  EXPECT_EQ(s.IgnorePenWidth, 1);
  EXPECT_EQ(s.PenMergeMode, 2 + 4 * 3);
  EXPECT_EQ(p.f.program.pens.PenWidths[17], 80);
  EXPECT_EQ(p.f.program.pens.PenDisplayFlags[4], 0);
  EXPECT_EQ(kvtest::ReadText(p.Path(5)),
            PenTableText(p.f.program.pens.PenTableColors, p.f.program.pens.PenWidths, "Three"));
  EXPECT_EQ(p.captions, std::vector<QString>{"P5"});
  // No translation table: nothing written.
  EXPECT_FALSE(std::filesystem::exists(p.RemapPath(0)));
}

TEST(SetPen, PenTableButtonCaption) {
  EXPECT_EQ(kv::PenTableButtonCaption(5), "P5");
  EXPECT_EQ(kv::PenTableButtonCaption(9), "P9");
  EXPECT_EQ(kv::PenTableButtonCaption(10), "10");
  EXPECT_EQ(kv::PenTableButtonCaption(12), "12");
  TPenForm p(12);
  p.form->OkClick();
  EXPECT_EQ(p.captions, std::vector<QString>{"12"});
  // Unchanged: nothing written.
  EXPECT_FALSE(std::filesystem::exists(p.Path(12)));
}

TEST(SetPen, CancelStoresNothing) {
  TPenForm p;
  p.form->Widths[0] = 90;
  p.form->CheckBoxNotPC->setChecked(true);
  p.form->CancelClick();
  EXPECT_EQ(p.form->result(), QDialog::Rejected);
  EXPECT_EQ(p.f.program.settings.IgnorePenColor, 0);
  EXPECT_EQ(p.f.program.pens.PenWidths[0], 35);
  EXPECT_TRUE(p.captions.empty());
}

TEST(SetPen, WidthEditsWorkInTheDisplayUnit) {
  TDialogFixture f;
  f.program.settings.LengthUnitIndex = 3;  // inches
  kv::TSetColorForm form(f.program, f.Hooks());
  form.Show();
  EXPECT_EQ(form.ColumnCaption->text(), "Disp InsPen  Color   LineWidth(in)");
  EXPECT_EQ(form.FPenWidthUpDown[0]->decimals(), 4);
  EXPECT_NEAR(form.FPenWidthUpDown[0]->maximum(), 10 / 25.4, 1e-4);
  EXPECT_FALSE(form.PenTableChanged);
  form.ScrollBar1->setValue(1);             // pens 16..31
  form.FPenWidthUpDown[3]->setValue(0.02);  // 0.508 mm
  EXPECT_EQ(form.Widths[19], 51);
  EXPECT_TRUE(form.PenTableChanged);
  EXPECT_EQ(form.LabelPen[3]->text(), "Pen19");
}

TEST(SetPen, DisplayAppliesTheValuesForOneRedrawOnly) {
  TPenForm p;
  p.form->CheckBoxBlackPenDisplay->setChecked(true);
  p.form->Colors[1] = 0x123456;
  bool blackDuringRedraw = false;
  uint32_t colourDuringRedraw = 0;
  p.form->RedrawCurrentWindow = [&] {
    blackDuringRedraw = p.f.program.settings.BlackPenDisplay;
    colourDuringRedraw = p.f.program.pens.PenColors[1];
  };
  const uint32_t before = p.f.program.pens.PenColors[1];
  p.form->ButtonDisplayClick();
  EXPECT_TRUE(blackDuringRedraw);
  EXPECT_EQ(colourDuringRedraw, 0x123456u);
  EXPECT_FALSE(p.f.program.settings.BlackPenDisplay);
  EXPECT_EQ(p.f.program.pens.PenColors[1], before);
}

TEST(PenInformation, PagesWorkingCopyAndOk) {
  TDialogFixture f;
  f.program.drawing->dl.UsedPens[1] = 1;
  f.program.drawing->dl.UsedPens[250] = 1;
  kv::TPlayerState player;
  player.penWidthGivenFlag = true;
  player.penWidthGiven[1] = 0.7f;
  kv::TReqColorForm form(f.program, *f.program.drawing, &player);
  form.Show();
  EXPECT_TRUE(form.LabelPen[1]->isEnabled());
  EXPECT_FALSE(form.LabelPen[2]->isEnabled());
  EXPECT_EQ(form.LW[1]->text().trimmed(), "0.70");
  EXPECT_EQ(form.LW[2]->text().trimmed(), "0.00");  // the drawing's widths, all of them
  // A pen the drawing never used can still be switched off.
  form.CheckPenDisp[2]->click();
  form.ScrollBar1->setValue(15);
  EXPECT_EQ(form.LabelPen[0]->text(), "Pen240");
  EXPECT_EQ(form.LabelPen[15]->text(), "Pen255");
  EXPECT_TRUE(form.LabelPen[10]->isEnabled());
  EXPECT_TRUE(form.CheckPenDisp[0]->isChecked());
  form.ScrollBar1->setValue(0);
  EXPECT_FALSE(form.CheckPenDisp[2]->isChecked());
  EXPECT_EQ(f.program.pens.PenDisplayFlags[2], 1);
  form.OkClick();
  EXPECT_EQ(f.program.pens.PenDisplayFlags[2], 0);
  EXPECT_EQ(f.program.pens.PenDisplayFlags[3], 1);
  for (QPushButton* b : form.findChildren<QPushButton*>()) EXPECT_NE(b->text(), "Cancel");

  // Ignored PW: the table widths.
  f.program.settings.IgnorePenWidth = 1;
  f.program.settings.LengthUnitIndex = 3;
  form.Show();
  EXPECT_EQ(form.StaticText3->text(), "Disp InsPen Color LineWidth(in)");
  EXPECT_EQ(form.LW[1]->text().trimmed(), "0.0138");
}

}  // namespace

namespace {

TEST(SetPen, TheMainWindowsPenTableButtonFollowsOk) {
  kvtest::TUiHome home;
  kvtest::TStartedWindow started;
  auto* button = started.window->findChild<QAction*>("SpeedButtonPenTable97");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(),
            kv::PenTableButtonCaption(std::max<int>(1, started.program->settings.PenTableNumber)));
  QStringList setItems;
  for (QAction* a : started.window->findChildren<QAction*>()) setItems << a->text();
  for (const char* item : {"Grid(&G)...", "Pen(&N)...", "LineProperty(&L)...", "Text(&T)...",
                           "MouseOperation(&M)...", "Thumbnail(&H)...", "InputFile(&F)..."})
    EXPECT_TRUE(setItems.contains(item)) << item;

  kv::TDialogHooks hooks;
  hooks.Confirm = [](const QString&) { return false; };
  kv::TSetColorForm form(*started.program, hooks, started.window.get());
  form.Show();
  form.ComboBoxPenTBLNo->setCurrentIndex(11);
  form.OkClick();
  EXPECT_EQ(started.program->settings.PenTableNumber, 12);
  EXPECT_EQ(button->text(), "12");
}

}  // namespace
