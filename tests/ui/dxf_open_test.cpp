// DXF and DWG files opened by the program: the DXF importer is registered
// at start, in the window and in batch runs, and a DWG reaches it through
// the outside converter (here a script that copies the DWG, which holds
// DXF text, to the name the converter is asked for).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program/settings.h"
#include "program/start_up.h"
#include "tests/test_support.h"
#include "tests/ui/program_run.h"
#include "tests/ui/ui_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

constexpr char kDxf[] =
    "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n"
    "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n5\n0\nENDSEC\n0\nEOF\n";

class DxfOpen : public ::testing::Test {
 protected:
  kvtest::TUiHome home;
  std::string dir = home.root() + "/drawings";

  void SetUp() override {
    kvtest::App();
    fs::create_directories(dir);
    kvtest::WriteText(dir + "/plan.dxf", kDxf);
    kvtest::WriteText(dir + "/plan.dwg", kDxf);
    // The converter gets: its folder of input, its folder of output,
    // "ACAD2000", "DXF", "0", "1" and the DWG's file name.
    const std::string converter = home.root() + "/dwg2dxf";
    kvtest::WriteText(converter, "#!/bin/sh\ncp \"$1/$7\" \"$2/${7%.*}.dxf\"\n");
    ::chmod(converter.c_str(), 0755);

    TProgramContext program;
    TWindowPlacement window;
    program.work.InitFolder = std::string(KORVANE_BINARY_DIR) + "/ui/Init";
    ASSERT_EQ(StartWorkFolderAndSettings(program, window), 0);
    program.settings.ExtensionLists[ftDwg - 1] = "dwg";
    program.settings.DwgConverterPath = converter;
    ASSERT_EQ(SaveSettings(program.run, program.settings, SettingsPath(program.work), window), 0);
  }
  std::string Errors() { return kvtest::ReadText(home.work() + "/Error.txt"); }
  bool TempIsEmpty() { return kvtest::ScratchLeft(home.work() + "/Temp").empty(); }
};

TEST_F(DxfOpen, DxfAndDwgOpenInTheWindow) {
  kvtest::TStartedWindow w;
  kvtest::TRecordingSink sink;
  w.program->run.MessageSink = &sink;
  for (const char* name : {"/plan.dxf", "/plan.dwg"}) {
    SCOPED_TRACE(name);
    w.program->open.FileInformationText.clear();
    w.window->DoOpen(dir + name);
    EXPECT_TRUE(sink.messages.empty()) << sink.messages.front();
    EXPECT_TRUE(w.program->open.FileInformationText.starts_with("<<DXF,DWG information>>\r\n"))
        << w.program->open.FileInformationText;
    // The converter's folder, its DXF and the HPGL/2 text are gone.
    EXPECT_TRUE(TempIsEmpty());
  }
  w.program->run.MessageSink = nullptr;
}

TEST_F(DxfOpen, TheProgramConvertsADwgInABatchRun) {
  if (!fs::exists(KORVANE_PROGRAM)) GTEST_SKIP() << "the program is not built";
  for (const char* name : {"plan.dwg", "plan.dxf"}) {
    SCOPED_TRACE(name);
    const std::string out = dir + "/" + name + ".png";
    EXPECT_EQ(kvtest::RunProgramInHome(home, {"/m", dir + "/" + name, out}), 0) << Errors();
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(Errors(), "");
    EXPECT_TRUE(TempIsEmpty());
  }
}

}  // namespace
}  // namespace kv
