// IGES files opened in the window: the IGES importer is registered at
// program start, and a file whose entities are all drawn (a ruled surface
// among them) opens without a note.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/importers/iges_test_file.h"
#include "tests/test_support.h"
#include "tests/ui/ui_support.h"

namespace {

namespace fs = std::filesystem;

TEST(IgesOpen, AnIgesFileOpensInTheWindow) {
  kvtest::TUiHome home;
  kvtest::App();
  kvtest::TIgesFile f;
  kvtest::TIgesEntity line;
  line.params = "110,0.,0.,0.,10.,0.,0.;";
  f.Add(line);
  // A ruled surface between the line and a second, dependent one.
  kvtest::TIgesEntity second;
  second.params = "110,0.,5.,0.,10.,5.,0.;";
  second.status = "00010000";
  f.Add(second);
  kvtest::TIgesEntity surface;
  surface.type = 118;
  surface.params = "118,1,3,0,0;";
  f.Add(surface);
  const std::string path = home.root() + "/part.igs";
  kvtest::WriteText(path, f.Text());

  kvtest::TStartedWindow w;
  kvtest::TRecordingSink sink;
  w.program->run.MessageSink = &sink;
  w.window->DoOpen(path);
  EXPECT_EQ(sink.messages, std::vector<std::string>{});
  EXPECT_TRUE(w.program->open.FileInformationText.starts_with("<<IGES information>>\r\n"))
      << w.program->open.FileInformationText;
  EXPECT_EQ(w.program->run.CurrentFileName, path);
  EXPECT_TRUE(kvtest::ScratchLeft(home.work() + "/Temp").empty());
  w.program->run.MessageSink = nullptr;
}

}  // namespace
