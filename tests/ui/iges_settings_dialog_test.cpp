// "Set IGES" on the offscreen platform: the pens' swatches and the eight
// IGES colour combos open with the settings, the scale edit and up-down
// follow each other, "Reference" asks for an IGES name, and OK stores what
// the controls show.
#include "ui/dialogs/iges_settings_dialog.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "tests/test_support.h"
#include "tests/ui/ui_support.h"
#include "ui/dialogs/radio_group.h"

namespace kv {
namespace {

struct IgesForm : ::testing::Test {
  kvtest::TTempHome home;
  TProgramContext program;
  TSettings& s = program.settings;
  kvtest::TRecordingSink sink;
  TExportSession session;
  TExportContext ctx;
  void SetUp() override {
    kvtest::App();
    program.run.MessageSink = &sink;
    ctx.CurrentFileName = "/in/drawings/plan.hgl";
    ctx.PageCount = 1;
  }
};

TEST_F(IgesForm, CombosAndSwatchesOpenWithTheSettingsAndOkStoresThem) {
  s.IgesPenColors = {1, 2, 3, 4, 5, 6, 7, 8};
  s.IgesPenColors[0] = 8;  // pen 1 white
  s.IgesPenColors[5] = 2;  // pen 6 red
  program.pens.PenColors[3] = 0x00123456;
  s.ExportScales[kScaleIges] = 2.5;
  TSetIGESForm f(program, session);
  f.InitSet(ctx);

  const char* names[] = {"Black", "Red", "Green", "Blue", "Yellow", "Magenta", "Cyan", "White"};
  const uint32_t colors[] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  for (int k = 0; k < 8; ++k) {
    TColorCBoxA* box = f.findChild<TColorCBoxA*>("ColorCBoxIGES" + QString::number(k + 1));
    ASSERT_EQ(box, f.ColorCBoxIGES[size_t(k)]);
    ASSERT_EQ(box->count(), 8) << k;
    EXPECT_EQ(box->currentIndex(), s.IgesPenColors[size_t(k)] - 1) << k;
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(box->itemText(i), names[i]);
      EXPECT_EQ(box->ItemColor(i), colors[i]);
    }
  }
  // The swatch of pen 3 shows its current colour (0x00BBGGRR).
  QFrame* pen3 = f.findChild<QFrame*>("Pen3Color");
  ASSERT_NE(pen3, nullptr);
  EXPECT_EQ(pen3->palette().color(QPalette::Window), QColor(0x56, 0x34, 0x12));
  EXPECT_EQ(f.ScaleTxt->text(), "2.5000");
  EXPECT_EQ(f.ScaleUpDown->value(), 250);
  // One page: the page controls are off.
  EXPECT_FALSE(f.RadioGroupPage->isEnabled());
  EXPECT_FALSE(f.SpinEditEndPage->isEnabled());

  f.ColorCBoxIGES[0]->setCurrentIndex(2);  // pen 1 green
  f.ColorCBoxIGES[7]->setCurrentIndex(0);  // pen 8 black
  f.OutAreaRadioGrp->Button(1)->click();
  f.ButtonOK->click();
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(s.IgesPenColors, (std::array<uint8_t, 8>{3, 2, 3, 4, 5, 2, 7, 1}));
  EXPECT_EQ(s.PlotAreaMode, 1);
  EXPECT_EQ(s.PlotScale, 2.5);
  EXPECT_EQ(session.OutputFileName, "plan.igs");
  EXPECT_TRUE(sink.messages.empty());
}

TEST_F(IgesForm, ScaleEditUpDownAndReference) {
  ctx.PageCount = 4;
  TSetIGESForm f(program, session);
  std::vector<TSaveDialogRequest> asked;
  f.saveFileName = [&](QWidget*, const TSaveDialogRequest& r) {
    asked.push_back(r);
    return QString("/chosen/other.igs");
  };
  f.InitSet(ctx);
  EXPECT_TRUE(f.RadioGroupPage->isEnabled());
  EXPECT_EQ(f.SpinEditEndPage->maximum(), 4);
  EXPECT_EQ(f.SpinEditEndPage->value(), 4);

  // Texts outside 0.00001..100000 or not numbers leave the scale; the
  // up-down follows an accepted text and the text follows the up-down.
  const struct {
    const char* text;
    double scale;
    int upDown;
  } cases[] = {{"3.25", 3.25, 325}, {"x", 3.25, 325}, {"0.000001", 3.25, 325}, {"250", 250, 10000}};
  for (const auto& c : cases) {
    f.ScaleTxt->setText(c.text);
    emit f.ScaleTxt->textEdited(c.text);
    EXPECT_EQ(s.ExportScales[kScaleIges], c.scale) << c.text;
    EXPECT_EQ(f.ScaleUpDown->value(), c.upDown) << c.text;
    EXPECT_EQ(f.ScaleTxt->text(), c.text) << "the typed text stays";
  }
  f.ScaleUpDown->setValue(1210);
  EXPECT_EQ(f.ScaleTxt->text(), "12.1000");
  EXPECT_EQ(s.ExportScales[kScaleIges], 12.1);

  f.ButtonFileName->click();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Output IGES file name");
  EXPECT_EQ(asked[0].filter, "IGES file|*.igs");
  EXPECT_EQ(asked[0].defaultExtension, "igs");
  EXPECT_EQ(asked[0].path, "plan.igs");
  EXPECT_EQ(f.EditFileName->text(), "/chosen/other.igs");
  f.ButtonOK->click();
  EXPECT_EQ(session.OutputFileName, "/chosen/other.igs");
  EXPECT_EQ(s.ExportFolders[kFolderIges], "/chosen");
  EXPECT_EQ(s.PlotScale, 12.1);
}

}  // namespace
}  // namespace kv
