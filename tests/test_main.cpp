// The main of every test executable: GoogleTest's own, plus one rule for
// the project's test command.
//
// Many tests compare with another program or read data that a Debian
// package brings (Ghostscript, hp2xx's plots, ezdxf ...) and skip when it is
// missing, so that a developer without them still gets a clean run.
// scripts/test installs every such package before it runs the tests and
// sets KORVANE_REQUIRE_PEERS=1: there a skip means the set-up is broken and
// the comparison silently did not happen, so the executable fails and names
// each such test. Skips for reasons the set-up cannot change (not running
// as root, no X server, no pseudo-terminal, port devices present, the
// print queue tests outside their own entry) stay
// skips. Every run ends with the list of skipped tests and their reasons.
//
// A run in which nothing failed but some test skipped exits with
// kSkipStatus, which every CTest entry declares as its SKIP_RETURN_CODE
// (cmake/KorvaneHelpers.cmake): the entry shows as skipped in CTest's
// summary instead of passing silently; its output names the tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSkipStatus = 77;

// Reasons a skip may give whatever the test command installed. The print
// queue tests run under scripts/cups-print-test, a test entry of its own
// that starts the private scheduler they need.
constexpr const char* kMachineReasons[] = {"root", "X server", "pseudo-terminal", "every port device",
                                           "private print scheduler"};

bool IsMachineReason(const std::string& message) {
  for (const char* r : kMachineReasons) {
    if (message.find(r) != std::string::npos) return true;
  }
  return false;
}

std::string SkipMessage(const testing::TestResult& result) {
  std::string message;
  for (int i = 0; i < result.total_part_count(); ++i) {
    const testing::TestPartResult& part = result.GetTestPartResult(i);
    if (part.skipped() && part.message()) message += part.message();
  }
  return message;
}

class TSkipRecorder : public testing::EmptyTestEventListener {
 public:
  struct TSkip {
    std::string test, reason;
    bool allowed;
  };

  void OnTestEnd(const testing::TestInfo& info) override {
    const testing::TestResult* result = info.result();
    if (!result || !result->Skipped()) return;
    std::string reason = SkipMessage(*result);
    const bool allowed = IsMachineReason(reason);
    skips_.push_back({std::string(info.test_suite_name()) + "." + info.name(), std::move(reason), allowed});
  }

  const std::vector<TSkip>& skips() const { return skips_; }

 private:
  std::vector<TSkip> skips_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  auto* recorder = new TSkipRecorder;  // owned by GoogleTest's listener list
  testing::UnitTest::GetInstance()->listeners().Append(recorder);
  int status = RUN_ALL_TESTS();

  const char* require = std::getenv("KORVANE_REQUIRE_PEERS");
  const bool strict = require && std::strcmp(require, "1") == 0;
  int missing = 0;
  for (const auto& s : recorder->skips()) {
    const bool fault = strict && !s.allowed;
    missing += fault ? 1 : 0;
    std::fprintf(stderr, "%s %s: %s\n", fault ? "[ MISSING  ]" : "[ SKIPPED  ]", s.test.c_str(),
                 s.reason.empty() ? "(no reason given)" : s.reason.c_str());
  }
  if (missing > 0) {
    std::fprintf(stderr,
                 "%d test(s) skipped because something scripts/install-deps installs is missing "
                 "(KORVANE_REQUIRE_PEERS=1)\n",
                 missing);
    if (status == 0) status = 1;
  }
  if (status == 0 && !recorder->skips().empty()) {
    std::fprintf(stderr, "%zu test(s) skipped: the run reports itself as skipped\n",
                 recorder->skips().size());
    status = kSkipStatus;
  }
  return status;
}
