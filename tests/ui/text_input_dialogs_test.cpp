// "Set Text" and "Set Input file": what OK stores and in which order, the
// parameter file checks, the unit of the plot size and the converter and
// parameter-file buttons.
#include "ui/dialogs/text_input_dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "dialog_support.h"
#include "ui/dialogs/radio_group.h"

namespace {

using kvtest::TDialogFixture;

// Clicking the second character-set button calls FreeDoubleByteStrokeFonts during the click,
// before OK or Cancel. Cancelling afterwards does not take that call back, but KanjiFontLevel is
// still 0, so freeing the fonts and storing the choice are two separate steps.
TEST(SetText, KanjiSetFreesTheStrokeFontsAtOnceEvenWhenCancelled) {
  TDialogFixture f;
  kv::TSetTextDlg dlg(f.program);
  int freed = 0;
  dlg.FreeDoubleByteStrokeFonts = [&] { ++freed; };
  dlg.FormShow();
  dlg.RadioGroup2->Button(1)->click();
  EXPECT_EQ(freed, 1);
  dlg.ButtonCancelClick();
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  EXPECT_EQ(f.program.settings.KanjiFontLevel, 0);
}

// OK compares each face with what was stored. Slot 1 keeps its name and charset 128 although that
// face need not be installed here, while slot 3, whose text was changed, gets the new name and a
// charset worked out for it.
TEST(SetText, OkStoresRatesKindsAndOnlyChangedFonts) {
  TDialogFixture f;
  kv::TSettings& s = f.program.settings;
  s.TextFontNames = {{{"Century", 0}, {"ＭＳ 明朝", 128}, {"Arial", 0}, {"ＭＳ ゴシック", 128}}};
  kv::TSetTextDlg dlg(f.program);
  dlg.FormShow();
  // Faces that are not installed are shown as stored; the lists hold the
  // installed faces.
  EXPECT_EQ(dlg.FontComboBoxes[1]->currentText(), "ＭＳ 明朝");
  for (QComboBox* c : dlg.FontComboBoxes) EXPECT_GT(c->count(), 0) << c->objectName().toStdString();
  dlg.RadioGroup1->Button(2)->click();
  // Zero is a legal rate and must be stored as 0, not treated as an empty entry.
  dlg.SpinEditRates[2]->setValue(0);
  dlg.SpinEditRates[4]->setValue(250);  // above the range: 200
  dlg.FontComboBoxes[3]->setCurrentText("DejaVu Sans");
  dlg.CheckBoxPDFFontUse->setChecked(true);
  dlg.ButtonOKClick();
  EXPECT_EQ(s.TextFontKind, 2);
  EXPECT_EQ(s.TextCorrectionRates[2], 0);
  EXPECT_EQ(s.TextCorrectionRates[4], 200);
  EXPECT_EQ(s.TextFontNames[1].Name, "ＭＳ 明朝");
  EXPECT_EQ(s.TextFontNames[1].Charset, 128);  // unchanged: kept
  EXPECT_EQ(s.TextFontNames[3].Name, "DejaVu Sans");
  EXPECT_EQ(s.TextFontNames[3].Charset, 1);  // no double-byte set
  EXPECT_TRUE(s.PreferFileFonts);
}

// OK is pressed three times, and each press gets one check further: GERBER3.par is missing at the
// first, DRILL2.par at the second, and the third is accepted. What was stored before a refusal
// stays stored.
TEST(SetInputFile, AMissingParameterFileKeepsTheDialogOpen) {
  TDialogFixture f;
  kv::TSetinputFileDlg dlg(f.program, f.Hooks());
  dlg.FormShow();
  EXPECT_FALSE(dlg.ButtonGerberEdit->isEnabled());
  dlg.CheckBoxOpenEdit2->setChecked(true);
  dlg.SpinEditnGERBPar->setValue(3);
  EXPECT_TRUE(dlg.ButtonGerberEdit->isEnabled());
  // The blanks are deliberate: after the accepted OK the list must read "hgl;plt", and the filter
  // built from it "*.hgl;*.plt".
  dlg.EditFileExt[0]->setText(" hgl ; plt ");
  dlg.OKBtnClick();
  EXPECT_EQ(f.sink.messages,
            std::vector<std::string>{"GERBER parameter File Not Exits！\n" + f.work + "/GERBER3.par"});
  // A new QDialog has result 0, so this value shows that the refused OK did not accept the dialog.
  EXPECT_EQ(dlg.result(), 0);
  EXPECT_FALSE(dlg.isVisible());
  // Step 1 is stored, the rest is not.
  EXPECT_TRUE(f.program.settings.OpenAsCommentsSetting);
  EXPECT_EQ(f.program.settings.GerberParamFileNumber, 0);
  EXPECT_EQ(f.program.settings.ExtensionLists[0], "hgl");

  // The drill number is checked the same way.
  kvtest::WriteText(f.work + "/GERBER3.par", "x\r\n");
  dlg.SpinEditnDRILLpar->setValue(2);
  dlg.OKBtnClick();
  EXPECT_EQ(f.sink.messages.back(), "DRILL parameter File Not Exits！\n" + f.work + "/DRILL2.par");
  // GERBER3.par exists by now, so its number passes and is stored even though the same OK is then
  // refused for the drill file.
  EXPECT_EQ(f.program.settings.GerberParamFileNumber, 3);
  // Number 0 needs no parameter file: DRILL2.par is still missing, yet this OK is accepted and the
  // message count stays at 2.
  dlg.SpinEditnDRILLpar->setValue(0);
  dlg.OKBtnClick();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(f.sink.messages.size(), 2u);
  EXPECT_EQ(f.program.settings.ExtensionLists[0], "hgl;plt");
  EXPECT_NE(f.program.settings.OpenFilterStar.find("HPGL(*.hgl;*.plt)"), std::string::npos);
}

// Sizes are stored at 40 units per millimetre whatever the display unit: 378 mm gives 15120, 10
// inches are 254 mm and give 10160, and 2.5 cm are 25 mm and give 1000.
TEST(SetInputFile, PlotSizeIsTypedInTheDisplayUnit) {
  struct Case {
    uint8_t unit;
    const char* caption;
    double length;
    int32_t stored;
  };
  const Case cases[] = {{0, "Initial PS(Plot Size)(mm)", 378, 15120},
                        {3, "Initial PS(Plot Size)(in)", 10, 10160},
                        {1, "Initial PS(Plot Size)(cm)", 2.5, 1000}};
  for (const Case& c : cases) {
    TDialogFixture f;
    // The unit is set before the dialog is built and shown, so that the caption and the shown
    // lengths both follow it.
    f.program.settings.LengthUnitIndex = c.unit;
    kv::TSetinputFileDlg dlg(f.program, f.Hooks());
    dlg.FormShow();
    EXPECT_EQ(dlg.GroupPlotSize->title(), c.caption);
    dlg.SpinFloatEditPSL->setValue(c.length);
    dlg.OKBtnClick();
    EXPECT_EQ(f.program.settings.DefaultPlotAreaWidth, c.stored) << c.caption;
    // The height was not edited. It must come back as exactly 10760 even after being shown in
    // inches or centimetres.
    EXPECT_EQ(f.program.settings.DefaultPlotAreaHeight, 10760) << c.caption;
  }
}

TEST(SetInputFile, OkStoresTheReadingOptionsAndLoadsTheRemapTable) {
  TDialogFixture f;
  // The table's first line, 9, must end up in PenRemap[0] once OK loads table 2. The combo box
  // index is the table number itself, so index 2 selects this file.
  kvtest::WriteText(kv::PenRemapTablePath(f.work, 2), "9\r\n");
  kv::TSetinputFileDlg dlg(f.program, f.Hooks());
  dlg.FormShow();
  EXPECT_FALSE(dlg.SpinFloatEditDXFScale->isEnabled());
  // The second button switches to a typed scale. That enables the edit, and OK then stores
  // DxfUseDimScale as false together with the value.
  dlg.RadioGroupDXFScale->Button(1)->click();
  EXPECT_TRUE(dlg.SpinFloatEditDXFScale->isEnabled());
  dlg.SpinFloatEditDXFScale->setValue(2.5);
  dlg.ComboBoxPenPenTBLNo->setCurrentIndex(2);
  dlg.FloatEditOutScaleX->setValue(1.25);
  dlg.RadioGroupDrawSize->Button(1)->click();
  dlg.CheckBoxDelWhiteFill->setChecked(true);
  dlg.OKBtnClick();
  const kv::TSettings& s = f.program.settings;
  EXPECT_FALSE(s.DxfUseDimScale);
  EXPECT_EQ(s.DxfScale, 2.5);
  EXPECT_EQ(s.PenRemapTableNumber, 2);
  EXPECT_TRUE(f.program.pens.PenRemapOn);
  EXPECT_EQ(f.program.pens.PenRemap[0], 9);
  EXPECT_EQ(s.PdfScaleX, 1.25);
  EXPECT_EQ(s.DrawSizeMode, 1);
  EXPECT_TRUE(s.DeleteWhiteFills);
  // No converter was chosen, so the joined list ends without a dwg entry.
  EXPECT_EQ(kv::AllInputExtensions(s), "hgl;tif;pdf;emf;dxf;igs;gbr;p21;sfc;cmt");
}

TEST(SetInputFile, ChoosingAConverterFillsAnEmptyDwgList) {
  TDialogFixture f;
  kv::TDialogHooks hooks = f.Hooks();
  QString filters, selected;
  // The hook takes the place of the file dialog: it keeps the filters it was offered and answers
  // with a path, as if the user had picked that file.
  hooks.OpenFileName = [&](const QString&, const QString&, const QString& fl, const QString& sel) {
    filters = fl;
    selected = sel;
    return QStringLiteral("/opt/conv/TeighaFileConverter");
  };
  kv::TSetinputFileDlg dlg(f.program, hooks);
  dlg.FormShow();
  // The DWG list starts empty and disabled. Choosing a converter fills in "dwg" and enables the
  // edit at once; the settings are checked after OK.
  EXPECT_FALSE(dlg.EditFileExt[5]->isEnabled());
  dlg.ButtonDwgDxfCnvPrgClick();
  EXPECT_EQ(filters, "TeighaFileConverter.exe file (*.exe);;All Files (*.*)");
  EXPECT_EQ(selected, "All Files (*.*)");
  EXPECT_EQ(dlg.EditFileExt[5]->text(), "dwg");
  EXPECT_TRUE(dlg.EditFileExt[5]->isEnabled());
  dlg.OKBtnClick();
  EXPECT_EQ(f.program.settings.DwgConverterPath, "/opt/conv/TeighaFileConverter");
  EXPECT_EQ(f.program.settings.ExtensionLists[5], "dwg");
  EXPECT_EQ(kv::AllInputExtensions(f.program.settings), "hgl;tif;pdf;emf;dxf;igs;gbr;p21;sfc;cmt;dwg");
}

// GERBER4.par does not exist at the first click, so it is made from GERBER.par before the editor
// gets its path. The copy has to come first, or the editor would open on nothing.
TEST(SetInputFile, EditCopiesTheDefaultParameterFileAndOpensTheEditor) {
  TDialogFixture f;
  kvtest::WriteText(f.work + "/GERBER.par", "default\r\n");
  kv::TSetinputFileDlg dlg(f.program, f.Hooks());
  dlg.FormShow();
  dlg.SpinEditnGERBPar->setValue(4);
  dlg.ButtonGerberEditClick();
  EXPECT_EQ(f.edited, std::vector<std::string>{f.work + "/GERBER4.par"});
  EXPECT_EQ(kvtest::ReadText(f.work + "/GERBER4.par"), "default\r\n");
  // An existing file is not replaced; a missing default leaves a new file
  // to the editor.
  kvtest::WriteText(f.work + "/GERBER4.par", "mine\r\n");
  dlg.ButtonGerberEditClick();
  EXPECT_EQ(kvtest::ReadText(f.work + "/GERBER4.par"), "mine\r\n");
  dlg.SpinEditnDRILLpar->setValue(1);
  dlg.ButtonDrillEditClick();
  EXPECT_EQ(f.edited.back(), f.work + "/DRILL1.par");
  EXPECT_FALSE(std::filesystem::exists(f.work + "/DRILL1.par"));
  // Neither the copying nor the missing DRILL.par default is reported to the user.
  EXPECT_TRUE(f.sink.messages.empty());
}

TEST(SetInputFile, AutoScaleCorrectionShowsTheScalesOnlyWhenMeasured) {
  TDialogFixture f;
  kv::TSetinputFileDlg dlg(f.program, f.Hooks());
  dlg.FormShow();
  // Without the test drawing nothing is measured: reported, the edits keep
  // their values.
  dlg.FloatEditOutScaleX->setValue(2);
  dlg.ButtonPDFAutoScaleClick();
  EXPECT_EQ(dlg.FloatEditOutScaleX->value(), 2);
  ASSERT_EQ(f.sink.messages.size(), 1u);
  EXPECT_EQ(f.sink.messages[0], " File Not Exits\xEF\xBC\x81\r\n" + f.work + "/PltOut/PdfAccCor.pdf");
  std::string measured;
  // The replacement writes both scales to the settings and returns 0. The button must then bring
  // the edits up to date from the settings, so 1.01 replaces the 2 typed above.
  dlg.CalibrateScale = [&](kv::TProgramContext& p, const std::string& pdf) {
    measured = pdf;
    p.settings.PdfScaleX = 1.01;
    p.settings.PdfScaleY = 0.99;
    return 0;
  };
  dlg.ButtonPDFAutoScaleClick();
  EXPECT_EQ(measured, f.work + "/PltOut/PdfAccCor.pdf");
  EXPECT_EQ(dlg.FloatEditOutScaleX->value(), 1.01);
  EXPECT_EQ(dlg.FloatEditOutScaleY->value(), 0.99);
}

}  // namespace
