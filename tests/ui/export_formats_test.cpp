// The export-format table holds together: every batch letter is one row the
// command line starts a batch run with, reaches an export and a menu entry
// with its command, and names the output as that entry's dialog would.
#include "app/export_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "app/command_line.h"
#include "exporters/export_dialogs.h"
#include "exporters/iges_dialog.h"
#include "ui/export_commands.h"

namespace kv {
namespace {

TEST(ExportFormats, EveryLetterIsOneRowThatReachesAnExportAndAMenuEntry) {
  std::set<char> letters;
  std::set<std::string> extensions;
  std::map<int, TExportMenu> folderOwner;  // a folder setting belongs to one dialog
  for (const TExportFormat& f : ExportFormats()) {
    SCOPED_TRACE(std::string("/") + f.letter);
    EXPECT_TRUE(letters.insert(f.letter).second) << "two rows of one letter";
    EXPECT_TRUE(f.letter >= 'a' && f.letter <= 'z');
    // "/a" is the plot option, "/c" the comment conversion, "/n" no
    // instance check: a row of those letters would take their starts.
    EXPECT_EQ(std::string("acn").find(f.letter), std::string::npos);
    const TCommandLine c = ParseCommandLine({std::string("/") + f.letter, "in.hgl", "out"}, "/w",
                                            [](const std::string& p) { return p == "/w/in.hgl"; });
    EXPECT_TRUE(c.IsBatchRun());
    EXPECT_EQ(c.RunMode, f.letter);
    if (f.kind != TLetterKind::Export) {
      EXPECT_EQ(f.run, nullptr);
      EXPECT_EQ(f.settle, nullptr);
      EXPECT_EQ(f.extension, nullptr);
      EXPECT_EQ(f.menu, TExportMenu::None);
      continue;
    }
    EXPECT_NE(f.run, nullptr);
    EXPECT_NE(f.settle, nullptr) << "an unattended run would take no dialog's settings";
    ASSERT_NE(f.extension, nullptr);
    EXPECT_TRUE(extensions.insert(f.extension).second) << "two rows name their outputs " << f.extension;
    ASSERT_NE(f.menu, TExportMenu::None);
    EXPECT_TRUE(HasExportMenuEntry(f.menu)) << "no Output menu command for menu entry " << int(f.menu);
    EXPECT_NE(f.folder, kFolderNone);
    const auto [owner, added] = folderOwner.emplace(f.folder, f.menu);
    EXPECT_TRUE(added || owner->second == f.menu) << "folder setting " << f.folder << " of two dialogs";
  }
  // The rows of one menu entry stand together, as the menu lists them.
  std::vector<TExportMenu> runs;
  for (const TExportFormat& f : ExportFormats())
    if (f.menu != TExportMenu::None && (runs.empty() || runs.back() != f.menu)) runs.push_back(f.menu);
  EXPECT_EQ(runs, ExportMenus());
  // Every menu entry of the enum has its rows.
  for (int m = int(TExportMenu::Pdf); m < int(TExportMenu::Count); ++m)
    EXPECT_NE(std::find(runs.begin(), runs.end(), TExportMenu(m)), runs.end()) << "menu entry " << m;
}

// What the letter's dialog proposes for the input.
std::string Proposal(const TExportFormat& f, TProgramContext& program, const TExportContext& c) {
  TExportSession session;
  TSettings& s = program.settings;
  switch (f.menu) {
    case TExportMenu::Pdf: {
      TPdfExportForm d(program, session);
      d.InitSet(c);
      return d.EditFileName;
    }
    case TExportMenu::Converter: {
      s.ConverterExportFormat = uint8_t(f.argument);
      TConverterExportForm d(program, session);
      d.InitSet(c);
      return d.EditFileName;
    }
    case TExportMenu::Tiff:
    case TExportMenu::Jpeg:
    case TExportMenu::Bitmap: {
      s.BmpExportFileType = uint8_t(f.argument);
      TRasterExportForm d(f.menu == TExportMenu::Tiff   ? rdTiff
                          : f.menu == TExportMenu::Jpeg ? rdJpeg
                                                        : rdBitmap,
                          program, session);
      d.InitSet(c);
      return d.EditFileName;
    }
    case TExportMenu::Dxf: {
      s.DxfOutputFileType = f.letter == 'u' ? 1 : 0;
      s.DwgConverterPath = "/bin/dwg-converter";  // the dialog offers DWG only with one
      TDxfExportForm d(s, session);
      d.InitSet(c);
      return d.EditFileName;
    }
    case TExportMenu::Iges: {
      TIgesExportForm d(s, session);
      d.InitSet(c);
      return d.EditFileName;
    }
    case TExportMenu::Emf: {
      TEmfExportForm d(s, session);
      d.InitSet(c);
      return d.EditFileName;
    }
    case TExportMenu::Sxf:  // its folder and kind are in "SXF.par" (the SXF batch tests)
    case TExportMenu::None:
    case TExportMenu::Count: break;
  }
  return {};
}

TEST(ExportFormats, TheDefaultOutputNameIsWhatTheLettersDialogProposes) {
  TExportContext c;
  c.CurrentFileName = "/in/plan.hgl";
  for (const int choice : {0, 1}) {
    for (const TExportFormat& f : ExportFormats()) {
      if (f.kind != TLetterKind::Export || f.menu == TExportMenu::Sxf) continue;
      SCOPED_TRACE(std::string("/") + f.letter + " folder choice " + std::to_string(choice));
      TProgramContext program;
      TSettings& s = program.settings;
      for (size_t i = 0; i < s.ExportFolders.size(); ++i) s.ExportFolders[i] = "/last" + std::to_string(i);
      s.ConverterExportFolder = "/last-converter";
      s.ExportFolderChoice = uint8_t(choice);
      const std::string proposal = Proposal(f, program, c);
      EXPECT_EQ(DefaultOutputName(program, f, c.CurrentFileName), proposal);
    }
  }
}

}  // namespace
}  // namespace kv
