// The file-open dialog and drawings opened from archives: one member opens
// at once and its extracted file goes, several members show the member
// choice, preview mode opens every clicked file, and the failures report
// the program's messages.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "program/work_folder.h"
#include "tests/archive_builders.h"
#include "ui/dialogs/file_open_dialog.h"
#include "ui_support.h"

namespace {

namespace fs = std::filesystem;
using kvtest::TStartedWindow;
using kvtest::TUiHome;

const std::string kArchives = KORVANE_FIXTURES "/archives/";

struct TSinkGuard {
  kvtest::TRecordingSink sink;
  explicit TSinkGuard(kv::TProgramContext& program) { program.run.MessageSink = &sink; }
};

std::vector<std::string> TempEntries(const TUiHome& home) {
  return kvtest::ScratchLeft(home.work() + "/Temp");
}

TEST(ArchiveOpen, OneMemberOpensAtOnceAndItsExtractedFileGoes) {
  TUiHome home;
  TStartedWindow w;
  TSinkGuard guard(*w.program);
  const std::string archive = home.root() + "/one.lzh";
  fs::copy_file(kArchives + "one.lzh", archive);
  bool handled = false;
  w.window->HandOver(QString::fromStdString(archive), [&] { handled = true; });
  ASSERT_TRUE(handled);
  EXPECT_TRUE(guard.sink.messages.empty());
  // The captions and the recent list name the archive; the drawing is the member's.
  EXPECT_EQ(w.program->CurrentFileName, archive);
  EXPECT_EQ(w.program->settings.RecentFiles[0], archive);
  const kv::TExtents& e = w.program->drawing->dl.DrawingExtents;
  EXPECT_EQ(e.xmax - e.xmin, 1040);
  EXPECT_TRUE(TempEntries(home).empty());
}

TEST(ArchiveOpen, TheOpenCommandOpensTheMemberAndDeletesItsFile) {
  TUiHome home;
  TStartedWindow w;
  TSinkGuard guard(*w.program);
  const std::string archive = home.root() + "/one.lzh";
  fs::copy_file(kArchives + "one.lzh", archive);
  // The dialog is answered once it shows: the archive is typed and opened.
  bool answered = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<kv::TFormFileOpen*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "OpenFile");
    dialog->SelectFilename->setText(QString::fromStdString(archive));
    dialog->ButtonOKClick();
    answered = true;
  });
  w.window->FileOpenItemClick();
  EXPECT_TRUE(answered);
  EXPECT_EQ(w.program->CurrentFileName, archive);
  EXPECT_EQ(w.program->drawing->dl.DrawingExtents.xmax, 1020);
  EXPECT_TRUE(TempEntries(home).empty());
  EXPECT_TRUE(guard.sink.messages.empty());
}

TEST(ArchiveOpen, SeveralMembersShowTheChoiceAndCancelKeepsTheDialogOpen) {
  TUiHome home;
  TStartedWindow w;
  TSinkGuard guard(*w.program);
  kv::TFormFileOpen dialog(*w.program, nullptr);
  dialog.FormShow();
  int choices = 0;
  dialog.execUnpack = [&](kv::TUnpackForm& f) {
    ++choices;
    f.FormActivate();
    EXPECT_EQ(f.windowTitle(), "Open Archive File");
    EXPECT_EQ(f.ListBox1->count(), 3);
    EXPECT_TRUE(f.ButtonBRK->isEnabled());
    EXPECT_FALSE(f.ButtonEnd->isEnabled());
    f.ButtonCancelClick();
    return f.result();
  };
  dialog.SelectFilename->setText(QString::fromStdString(kArchives + "three.lzh"));
  dialog.ButtonOKClick();
  EXPECT_EQ(choices, 1);
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(w.program->open.ArchiveMemberChosen);

  // Choosing the member two folders deep extracts it under its bare name.
  dialog.execUnpack = [](kv::TUnpackForm& f) {
    f.FormActivate();
    f.ListBox1->setCurrentRow(2);
    f.ButtonBRKClick();
    return f.result();
  };
  dialog.ButtonOKClick();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(w.program->open.ArchiveMemberChosen);
  // Extracted into this process's own folder under Temp.
  const fs::path member(w.program->ExtractedMemberPath);
  EXPECT_EQ(member.filename(), "deep.hgl");
  EXPECT_EQ(member.parent_path().parent_path().string(), home.work() + "/Temp");
  EXPECT_TRUE(
      member.parent_path().filename().string().starts_with("conv-" + std::to_string(::getpid()) + "-"));
  EXPECT_EQ(kvtest::ReadText(w.program->ExtractedMemberPath), "IN;SP1;CI200;\n");
  EXPECT_TRUE(guard.sink.messages.empty());
}

TEST(ArchiveOpen, FailuresReportTheProgramsMessages) {
  TUiHome home;
  TStartedWindow w;
  TSinkGuard guard(*w.program);
  const std::string dir = home.root();
  kvtest::WriteText(dir + "/broken.zip", std::string(200, 'Z'));
  ASSERT_TRUE(kvtest::WriteZipWithPython(dir + "/folders.zip", {"only/", "link.hgl->plan.hgl"}));
  // A member whose compressed data has one byte changed: the library names
  // the damage, and the message names the archive.
  ASSERT_TRUE(kvtest::WriteZipWithPython(dir + "/crc.zip", {"plan.hgl=" + std::string(400, 'P')}));
  std::string crc = kvtest::ReadText(dir + "/crc.zip");
  crc[40] = char(crc[40] ^ 0x55);
  kvtest::WriteText(dir + "/crc.zip", crc);
  struct TCase {
    std::string file, message;
  } cases[] = {{"broken.zip", dir + "/broken.zip : Archive File is Abnormal！"},
               {"crc.zip", dir + "/crc.zip : Archive File is Abnormal！ ("},
               {"folders.zip", "* File Not Exits！"}};
  for (const TCase& c : cases) {
    guard.sink.messages.clear();
    std::string path = dir + "/" + c.file;
    bool archive = true;
    EXPECT_FALSE(kv::Check_Open_ARC(*w.program, w.window.get(), path, archive)) << c.file;
    EXPECT_FALSE(archive);
    ASSERT_EQ(guard.sink.messages.size(), 1u) << c.file;
    EXPECT_EQ(guard.sink.messages[0].rfind(c.message, 0), 0u) << guard.sink.messages[0];
  }
  // An unattended run never shows the member choice: several members refuse.
  w.program->run.RunMode = '*';
  std::string three = kArchives + "three.lzh";
  bool chosen = true;
  EXPECT_FALSE(kv::Check_Open_ARC(*w.program, w.window.get(), three, chosen));
  EXPECT_FALSE(chosen);
  w.program->run.RunMode = ' ';
  // A plain drawing passes unchanged.
  std::string plain = kvtest::Fixture("data/samples/plan.hgl");
  bool archive = true;
  EXPECT_TRUE(kv::Check_Open_ARC(*w.program, w.window.get(), plain, archive));
  EXPECT_FALSE(archive);
  EXPECT_EQ(plain, kvtest::Fixture("data/samples/plan.hgl"));
  EXPECT_TRUE(TempEntries(home).empty());
}

TEST(FileOpenDialog, TypedNamesFiltersAndOptions) {
  TUiHome home;
  TStartedWindow w;
  TSinkGuard guard(*w.program);
  kv::TSettings& s = w.program->settings;
  s.OpenFilterStar = "HPGL(*.hgl;*.plt)|*.hgl;*.plt|All files(*.*)|*.*";
  s.OpenFilterIndex = 0;
  kv::TFormFileOpen dialog(*w.program, nullptr);
  dialog.FormShow();
  EXPECT_EQ(dialog.FileMasks(), (std::vector<std::string>{"*.hgl", "*.plt"}));
  dialog.FilterComboBox1->setCurrentIndex(1);
  dialog.FilterComboBox1Change();
  EXPECT_EQ(dialog.FileMasks(), std::vector<std::string>{"*"});
  EXPECT_EQ(s.OpenFilterIndex, 1);
  EXPECT_EQ(dialog.ViewStyle(), 2);  // "List"
  dialog.ComboBox1->setCurrentIndex(0);
  EXPECT_EQ(dialog.ViewStyle(), 3);  // "Report"

  // A typed name is taken in the shown folder; a missing one is reported.
  dialog.ShowFolder(home.root());
  dialog.SelectFilename->setText("absent.hgl");
  dialog.SelectFilenameKeyPress();
  EXPECT_EQ(guard.sink.messages,
            std::vector<std::string>{" File Not Exits！\r\nFile=" + home.root() + "/absent.hgl"});
  EXPECT_TRUE(dialog.SelectFilename->text().isEmpty());

  // Cancel gives the open options back; "Open" keeps them.
  s.OpenAsCommentsSetting = s.MultiPageSetting = false;
  dialog.FormShow();
  dialog.CheckBoxMultiPage->setChecked(true);
  dialog.ButtonCancelClick();
  EXPECT_FALSE(s.MultiPageSetting);
  dialog.FormShow();
  dialog.CheckBoxMultiPage->setChecked(true);
  kvtest::WriteText(home.root() + "/a.hgl", "IN;");
  dialog.ShowFolder(home.root());
  dialog.SelectFilename->setText("a.hgl");
  dialog.ButtonOKClick();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.SelectFilename->text().toStdString(), home.root() + "/a.hgl");
  EXPECT_TRUE(s.MultiPageSetting);
  EXPECT_TRUE(s.MultiPageMode);
}

TEST(FileOpenDialog, PreviewModeOpensEveryClickedFileAndCancelKeepsTheOptions) {
  TUiHome home;
  TStartedWindow w;
  TSinkGuard guard(*w.program);
  kv::TSettings& s = w.program->settings;
  s.OpenPreviewMode = true;
  s.OpenAsCommentsSetting = false;
  std::vector<std::string> opened;
  kv::TFormFileOpen dialog(*w.program, [&](const std::string& f) {
    opened.push_back(f);
    EXPECT_TRUE(fs::exists(f));
  });
  dialog.FormShow();
  EXPECT_TRUE(dialog.CheckBoxPleView->isChecked());
  kvtest::WriteText(home.root() + "/a.hgl", "IN;");
  kvtest::WriteText(home.root() + "/b.hgl", "IN;");
  dialog.CheckBoxOpenEdit->setChecked(true);
  dialog.FileView1Click(home.root() + "/a.hgl");
  dialog.FileView1Click(home.root() + "/b.hgl");
  // A one-member archive opens its member, which goes afterwards.
  dialog.FileView1Click(kArchives + "one.lzh");
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], home.root() + "/a.hgl");
  EXPECT_EQ(opened[1], home.root() + "/b.hgl");
  EXPECT_EQ(opened[2], kv::TemporaryFolder(home.work()) + "/one.hgl");
  EXPECT_FALSE(fs::exists(opened[2]));
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  dialog.ButtonCancelClick();
  EXPECT_TRUE(s.OpenAsCommentsSetting);  // chosen for the opens, kept
  EXPECT_TRUE(guard.sink.messages.empty());
}

}  // namespace
