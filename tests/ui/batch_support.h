// A fixture for batch runs in the test process: a temporary home with its
// own runtime folder, the stored settings changed as a user would have left
// them, a run of a batch letter and the lines it left in "Error.txt".
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/batch_conversion.h"
#include "program/settings.h"
#include "program/start_up.h"
#include "tests/test_support.h"
#include "tests/ui/ui_support.h"

namespace kvtest {

class TBatchFixture : public ::testing::Test {
 protected:
  TUiHome home;
  std::string work, dir;

  void SetUp() override {
    App();
    dir = home.root() + "/drawings";
    std::filesystem::create_directories(dir);
  }
  // Changes the stored settings as a user would have left them.
  void Configure(const std::function<void(kv::TSettings&)>& change) {
    kv::TProgramContext program;
    kv::TWindowPlacement window;
    Start(program, window);
    work = program.work.Folder;
    change(program.settings);
    ASSERT_EQ(kv::SaveSettings(program.run, program.settings, kv::SettingsPath(program.work), window), 0);
  }
  kv::TSettings Stored() {
    kv::TProgramContext program;
    kv::TWindowPlacement window;
    Start(program, window);
    return program.settings;
  }
  int Run(char letter, const std::string& in, const std::string& out = "") {
    kv::TBatchRequest r;
    r.letter = letter;
    r.input = in;
    r.output = out;
    return kv::RunBatchConversion(r);
  }
  std::string Errors() { return ReadText(work + "/Error.txt"); }

 private:
  static void Start(kv::TProgramContext& program, kv::TWindowPlacement& window) {
    program.work.InitFolder = std::string(KORVANE_BINARY_DIR) + "/ui/Init";
    ASSERT_EQ(kv::StartWorkFolderAndSettings(program, window), 0);
  }
};

}  // namespace kvtest
