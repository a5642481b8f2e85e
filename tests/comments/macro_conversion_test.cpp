// Macros that name a drawing: the drawing is converted into comments by a
// run of a converter program (here stand-in scripts that note how they were
// started), once per drawing, never for a missing one, never again after a
// failure, and never from a file that this run did not write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "comments/comment_file.h"
#include "comments/comment_macros.h"
#include "comments/comment_store.h"
#include "program/drawing_converter.h"
#include "tests/test_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& path) { return kvtest::ReadLines(path); }

class MacroDrawings : public ::testing::Test {
 protected:
  kvtest::TTempHome home_;
  const std::string dir_ = home_.root() + "/drawings here";
  const std::string temp_ = home_.root() + "/work/Temp";
  const std::string log_ = home_.root() + "/runs.log";
  const std::string plan_ = dir_ + "/plan.hgl";
  const std::string part_ = home_.root() + "/part.cmt";  // what the writing stand-in hands over

  void SetUp() override {
    fs::create_directories(dir_);
    kvtest::WriteText(plan_, "IN;PA0,0;PD100,100;");
    TCommentStore sub;
    ComLinDataTyp l;
    l.x2 = 1000, l.y2 = 500;
    ComLinDataTyp* made = nullptr;
    sub.AddLineComment(nullptr, false, made, l);
    ASSERT_EQ(WriteCommentFile(sub, part_), 0);
  }

  // A stand-in: notes its argument count and arguments, then runs `body`
  // ($3 is the drawing, $4 the comment file to write).
  std::string StandIn(const std::string& name, const std::string& body) const {
    const std::string p = home_.root() + "/" + name;
    kvtest::WriteText(p, "#!/bin/sh\nprintf '%s|%s|%s|%s|%s\\n' \"$#\" \"$1\" \"$2\" \"$3\" \"$4\" >> '" +
                             log_ + "'\n" + body + "\n");
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
  std::string Writer() const { return StandIn("writer", "cp '" + part_ + "' \"$4\""); }

  void Bind(TCommentStore& s, const std::string& program, int64_t limitMs = 60000) {
    s.Services.FileTypeOf = [](const std::string& p) -> uint8_t {
      return p.ends_with(".cmt") ? 10 : p.ends_with(".hgl") ? 1 : 0;
    };
    TDrawingConverter c;
    c.Program = program;
    c.TempFolder = temp_;
    c.TimeLimitMs = limitMs;
    c.SaveSettings = [this] { ++settingsSaved_; };
    s.Services.ConvertDrawing = [c](const std::string& d,
                                    const std::function<void(const std::string&)>& read) {
      return ConvertDrawingToComments(c, d, read);
    };
  }
  std::size_t Runs() const { return Lines(log_).size(); }
  bool TempIsEmpty() const { return !fs::exists(temp_) || fs::is_empty(temp_); }

  int settingsSaved_ = 0;
};

int LiveLines(const ComFileDataTyp* f) {
  int n = 0;
  for (TComEntityHeader* e = nullptr; TCommentStore::NextComment(f, ckLine, e);) n += !e->deleted;
  return n;
}

// A comment file with two macros on plan.hgl reads the drawing's comments
// after one run; the settings are written before it; nothing stays in Temp.
TEST_F(MacroDrawings, OneRunServesEveryMacroOfTheDrawing) {
  TCommentStore host;
  for (int32_t x : {0, 50000}) {
    ComMacDatatyp m;
    m.fileName = plan_;
    m.insertX = x;
    ComMacDatatyp* e = nullptr;
    host.AppendMacroRecord(nullptr, false, e, m);
  }
  const std::string hostFile = home_.root() + "/host.cmt";
  ASSERT_EQ(WriteCommentFile(host, hostFile), 0);

  TCommentStore s;
  Bind(s, Writer());
  ASSERT_EQ(ReadCommentFile(s, nullptr, hostFile), 0);
  EXPECT_EQ(Runs(), 1u);
  EXPECT_EQ(settingsSaved_, 1);
  std::vector<const ComMacDatatyp*> macros;
  for (TComEntityHeader* e = nullptr; TCommentStore::NextComment(s.CommentRoot(), ckMacro, e);)
    macros.push_back(static_cast<ComMacDatatyp*>(e));
  ASSERT_EQ(macros.size(), 2u);
  ASSERT_NE(macros[0]->subFile, nullptr);
  EXPECT_EQ(macros[1]->subFile, macros[0]->subFile);
  EXPECT_EQ(macros[0]->subFile->name, plan_);
  EXPECT_EQ(LiveLines(macros[0]->subFile), 1);
  EXPECT_TRUE(TempIsEmpty());

  // A macro added on the same drawing takes the loaded record: no run.
  ComMacDatatyp m;
  m.fileName = plan_;
  ComMacDatatyp* e = nullptr;
  ASSERT_EQ(s.AddMacroComment(nullptr, false, e, m), 0);
  EXPECT_EQ(e->subFile, macros[0]->subFile);
  EXPECT_EQ(e->xmax - e->xmin, 1000);
  EXPECT_EQ(Runs(), 1u);

  // A drawing that is not there: no run, no macro.
  m.fileName = dir_ + "/gone.hgl";
  e = nullptr;
  EXPECT_EQ(s.AddMacroComment(nullptr, false, e, m), 1);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(Runs(), 1u);
}

// Converters that fail each way: the macro fails with 1, a stale file of
// the old fixed name in Temp is never read, the failure is remembered
// until the store is reset for an open, and Temp is left clean.
TEST_F(MacroDrawings, FailuresAreNotRetriedAndNeverReadAStaleFile) {
  struct Case {
    const char* name;
    std::string body;
    int64_t limitMs;
  } cases[] = {
      {"never ends", "while :; do sleep 1; done", 300},
      {"writes nothing", "exit 0", 60000},
      {"fails after writing", "cp '" + part_ + "' \"$4\"; exit 3", 60000},
  };
  fs::create_directories(temp_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log_);
    kvtest::WriteText(temp_ + "/plan_hgl.cmt", kvtest::ReadText(part_));  // stale
    TCommentStore s;
    Bind(s, StandIn("stand-in", c.body), c.limitMs);
    ComMacDatatyp m;
    m.fileName = plan_;
    ComMacDatatyp* e = nullptr;
    EXPECT_EQ(s.AddMacroComment(nullptr, false, e, m), 1);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(Runs(), 1u);
    EXPECT_EQ(s.AddMacroComment(nullptr, false, e, m), 1);
    EXPECT_EQ(Runs(), 1u);
    s.Services.FailedConversions.clear();  // the drawing opened again
    EXPECT_EQ(s.AddMacroComment(nullptr, false, e, m), 1);
    EXPECT_EQ(Runs(), 2u);
    fs::remove(temp_ + "/plan_hgl.cmt");
    EXPECT_TRUE(TempIsEmpty());
  }
}

// Whatever a name holds, the child gets exactly four arguments: "/n",
// "/!", the drawing's absolute path and the comment file.
TEST_F(MacroDrawings, NamesStayOneArgument) {
  TCommentStore s;
  Bind(s, Writer());
  for (const std::string name : {"-odd \"quoted\" name.hgl", "/a3 slash.hgl", "it's $HOME;*.hgl"}) {
    const std::string drawing = dir_ + "/" + (name[0] == '/' ? name.substr(1) : name);
    kvtest::WriteText(drawing, "IN;");
    fs::remove(log_);
    ComMacDatatyp m;
    m.fileName = drawing;
    ComMacDatatyp* e = nullptr;
    ASSERT_EQ(s.AddMacroComment(nullptr, false, e, m), 0) << name;
    const std::vector<std::string> runs = Lines(log_);
    ASSERT_EQ(runs.size(), 1u);
    const std::string prefix = "4|/n|/!|" + drawing + "|" + temp_ + "/macro-";
    EXPECT_EQ(runs[0].substr(0, prefix.size()), prefix) << runs[0];
  }
}

// Two conversions at once each read the file their own child wrote.
TEST_F(MacroDrawings, ConversionsAtOnceReadTheirOwnOutput) {
  TDrawingConverter c;
  c.Program = StandIn("slow", "sleep 0.3; printf '%s' \"$3\" > \"$4\"");
  c.TempFolder = temp_;
  const std::string other = dir_ + "/plan.plt";
  kvtest::WriteText(other, "IN;");
  std::string got[2];
  bool ok[2] = {};
  std::thread t([&] {
    ok[1] = ConvertDrawingToComments(c, other, [&](const std::string& p) { got[1] = kvtest::ReadText(p); });
  });
  ok[0] = ConvertDrawingToComments(c, plan_, [&](const std::string& p) { got[0] = kvtest::ReadText(p); });
  t.join();
  EXPECT_TRUE(ok[0] && ok[1]);
  EXPECT_EQ(got[0], plan_);
  EXPECT_EQ(got[1], other);
  EXPECT_TRUE(TempIsEmpty());
}

}  // namespace
}  // namespace kv
