// "Set SXF" on the offscreen platform: it opens with "SXF.par" (Japanese
// title-block texts included), the file-type click and "Reference" force
// the extension, OK refuses an abnormal date and stays open with the field
// reset, and an accepted OK writes the texts back unchanged.
#include "ui/dialogs/sxf_settings_dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <filesystem>

#include "exporters/sxf_settings.h"
#include "tests/test_support.h"
#include "tests/ui/ui_support.h"
#include "ui/dialogs/radio_group.h"
#include "ui/help_routing.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Each test starts from an "SXF.par" written out of `stored` in a temporary work folder, so the
// expected file can be built by changing a copy of `stored`. Messages go to `sink`, where a test
// can count them.
struct SxfForm : ::testing::Test {
  kvtest::TTempHome home;
  TProgramContext program;
  kvtest::TRecordingSink sink;
  TExportSession session;
  TExportContext ctx;
  std::string par;
  TSxfExportSettings stored;
  void SetUp() override {
    kvtest::App();
    program.run.MessageSink = &sink;
    program.work.Folder = home.root() + "/work";
    program.work.InitFolder = KORVANE_SOURCE_DIR "/data/Init";
    fs::create_directories(program.work.Folder);
    par = program.work.Folder + "/SXF.par";
    // Only the name part shows up in the dialog: "plan" joined to the stored LastFolder "/out"
    // gives "/out/plan.sfc".
    ctx.CurrentFileName = "/in/drawings/plan.hgl";
    ctx.PageCount = 2;
    stored.Version = "3.0";
    stored.LastFolder = "/out";
    stored.TitleBlock = {
        "国道１号線改良工事", "第２工区", "", "平面図", "A-101", "", "1:500", "2026", "12", "13", "", ""};
    stored.FileCreator = "設計部";
    kvtest::WriteText(par, SxfParText(stored));
  }
};

TEST_F(SxfForm, OpensWithTheFileAndOkWritesItBack) {
  TSetSXFForm f(program, session);
  f.InitSet(ctx);
  EXPECT_EQ(f.windowTitle(), "Set SXF");
  EXPECT_EQ(f.font().family(), "Courier New");
  EXPECT_EQ(f.RadioGroupVer->ItemIndex(), 1);
  EXPECT_EQ(f.RadioGroupFileType->ItemIndex(), 1);
  EXPECT_EQ(f.EditFileName->text(), "/out/plan.sfc");
  EXPECT_EQ(f.Edit[0]->text(), QStringLiteral("国道１号線改良工事"));
  EXPECT_EQ(f.Edit[12]->text(), QStringLiteral("設計部"));
  EXPECT_TRUE(f.SpinEditEndPage->isEnabled());
  EXPECT_EQ(f.SpinEditEndPage->maximum(), 2);
  EXPECT_EQ(f.SpinEditEndPage->value(), 2);

  // An abnormal month: reported, reset to "1", the dialog stays open.
  f.show();
  // QLineEdit sends textEdited for typing but not for setText, so the test emits it by hand.
  // Edit[8] shows TitleBlock[8], the month, which was "12" in the file.
  f.Edit[8]->setText("13");
  emit f.Edit[8]->textEdited("13");
  f.ButtonOK->click();
  // Comparing the whole vector also proves that this one message is the only one so far.
  EXPECT_EQ(sink.messages, std::vector<std::string>{"Drawing preparation moon is abnormal value !"});
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(f.Edit[8]->text(), "1");

  f.RadioGroupFileType->Button(0)->click();
  EXPECT_EQ(f.EditFileName->text(), "/out/plan.p21");
  std::vector<TSaveDialogRequest> asked;
  // Stands in for the file dialog: it records the request and answers with an extension that
  // belongs to neither kind, so the ".p21" expected below can come only from the chosen file type.
  f.saveFileName = [&](QWidget*, const TSaveDialogRequest& r) {
    asked.push_back(r);
    return QString("/chosen/name.sxf");
  };
  f.ButtonFileName->click();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "SXF File Name");
  EXPECT_EQ(asked[0].filter, "SXF(P21) File|*.p21|SXF(SFC) File|*.sfc");
  EXPECT_EQ(asked[0].defaultExtension, "p21");
  // The filter index counts from 1, and the P21 entry stands first in the filter.
  EXPECT_EQ(asked[0].filterIndex, 1);
  EXPECT_EQ(f.EditFileName->text(), "/chosen/name.p21");

  f.Edit[13]->setText(QStringLiteral("東西建設"));
  emit f.Edit[13]->textEdited(f.Edit[13]->text());
  f.ScaleTxt->setText("2");
  emit f.ScaleTxt->textEdited("2");
  // The spin control holds hundredths of the scale: 2 becomes 200.
  EXPECT_EQ(f.ScaleUpDown->value(), 200);
  f.ButtonOK->click();
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(session.Sxf.SxfFileIsSfc, 0);
  EXPECT_EQ(session.Sxf.Version, "3.0");
  EXPECT_EQ(program.settings.PlotScale, 2.0);
  // The texts come back from the file unchanged.
  TSxfExportSettings expected = stored;
  // The changes made above, and nothing else: the folder is that of "/chosen/name.p21", and the
  // month is the "1" left by the refused OK, not the stored "12".
  expected.SxfFileIsSfc = 0;
  expected.LastFolder = "/chosen";
  expected.SxfScale = 2;
  expected.TitleBlock[8] = "1";
  expected.CreatorAffiliation = "東西建設";
  EXPECT_EQ(kvtest::ReadText(par), SxfParText(expected));
  EXPECT_EQ(ParseSxfPar(kvtest::ReadText(par)).TitleBlock, expected.TitleBlock);
  // Still the single message about the month, so the second OK reported nothing.
  EXPECT_EQ(sink.messages.size(), 1u);
}

TEST_F(SxfForm, OnePageCancelAndHelp) {
  ApplicationHelp().HelpFolder = KORVANE_SOURCE_DIR "/data/help";
  std::vector<QUrl> opened;
  ApplicationHelp().OpenUrl = [&](const QUrl& u) {
    opened.push_back(u);
    return true;
  };
  // Must be set before InitSet, which takes the page count from the context; with one page there
  // is no range to choose.
  ctx.PageCount = 1;
  TSetSXFForm f(program, session);
  f.InitSet(ctx);
  EXPECT_FALSE(f.RadioGroupPage->isEnabled());
  EXPECT_FALSE(f.SpinEditStartPage->isEnabled());
  f.ButtonHelp->click();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].fileName(), "5610.html");
  // Read after InitSet, so the comparison covers just the edit and the Cancel.
  const std::string before = kvtest::ReadText(par);
  f.Edit[0]->setText("changed");
  emit f.Edit[0]->textEdited("changed");
  f.ButtonCancel->click();
  EXPECT_EQ(f.result(), QDialog::Rejected);
  EXPECT_EQ(kvtest::ReadText(par), before) << "Cancel leaves the file";
  // The help object is shared by the whole process, and its OpenUrl refers to the local `opened`;
  // a fresh one keeps later tests from calling into a dead variable.
  ApplicationHelp() = THTMLHelp();
}

}  // namespace
}  // namespace kv
