// SXF files in the AP202 instance form (.p21) opened by the program: this
// build reads only the feature-comment form, so the window and a batch run
// report the library's refusal after the open failure, and the drawing
// already open stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "importers/sxf/sxf_reader.h"
#include "tests/test_support.h"
#include "tests/ui/program_run.h"
#include "tests/ui/ui_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

constexpr char kRefusal[] = "SXF files in the AP202 instance form (.p21) are not supported by this build.";

// A well-formed exchange file: the refusal is about the form, not a fault
// of the file.
constexpr char kP21[] =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('plan'),'2;1');\n"
    "FILE_NAME('plan.p21','2026-12-13T08:00:00',('Hanako'),('Office'),'hand','by hand','');\n"
    "FILE_SCHEMA(('ASSOCIATIVE_DRAUGHTING'));\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n";

// What the user is told for an input the AP202 library refuses.
std::string Refused(const std::string& path) {
  return "File=" + path + " : Can not open file !\n\rDon't open input file.\n\r" + kRefusal;
}

class SxfAp202Open : public ::testing::Test {
 protected:
  kvtest::TUiHome home;
  std::string dir = home.root() + "/drawings";

  void SetUp() override {
    kvtest::App();
    fs::create_directories(dir);
    kvtest::WriteText(dir + "/plan.hgl", "IN;SP1;PU0,0;PD4000,0,4000,3000;");
    for (const char* name : {"/plan.p21", "/PLAN.P21", "/empty.p21"})
      kvtest::WriteText(dir + name, std::string(name) == "/empty.p21" ? "" : kP21);
    // The libraries lie beside the program, not beside the test.
    SetSxfReaderLibraryFolder(fs::path(KORVANE_PROGRAM).parent_path().string());
  }
  void TearDown() override { SetSxfReaderLibraryFolder(""); }
  std::string Errors() { return kvtest::ReadText(home.work() + "/Error.txt"); }
};

TEST_F(SxfAp202Open, TheWindowReportsTheRefusalAndKeepsTheDrawing) {
  kvtest::TStartedWindow w;
  kvtest::TRecordingSink sink;
  w.program->run.MessageSink = &sink;
  w.window->DoOpen(dir + "/plan.hgl");
  ASSERT_TRUE(sink.messages.empty()) << sink.messages.front();
  const TExtents drawn = w.program->drawing->dl.DrawingExtents;
  ASSERT_NE(drawn, TExtents::Empty());
  const std::string info = w.program->open.FileInformationText;
  // Any case of the extension, and content or none: the form is refused.
  for (const char* name : {"/plan.p21", "/PLAN.P21", "/empty.p21"}) {
    SCOPED_TRACE(name);
    sink.messages.clear();
    w.window->DoOpen(dir + name);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0], Refused(dir + name));
    EXPECT_EQ(w.program->drawing->dl.DrawingExtents, drawn);
    EXPECT_EQ(w.program->open.FileInformationText, info);
    EXPECT_TRUE(kvtest::ScratchLeft(home.work() + "/Temp").empty());
  }
  w.program->run.MessageSink = nullptr;
}

TEST_F(SxfAp202Open, ABatchRunReportsTheRefusalWritesNothingAndEndsWithOne) {
  if (!fs::exists(KORVANE_PROGRAM)) GTEST_SKIP() << "the program is not built";
  const std::string in = dir + "/plan.p21", out = dir + "/plan.png";
  EXPECT_EQ(kvtest::RunProgramInHome(home, {"/m", in, out}), 1);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_NE(Errors().find(Refused(in)), std::string::npos) << Errors();
  EXPECT_TRUE(kvtest::ScratchLeft(home.work() + "/Temp").empty());
}

}  // namespace
}  // namespace kv
