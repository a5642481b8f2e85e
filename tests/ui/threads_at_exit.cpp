// Qt's worker threads are ended, and the leak check made, before the
// process exits.
//
// The leak check of a sanitized run stops every thread of the process. At
// exit it runs while static destructors end threads (a pool thread that
// reached its idle expiry, Qt's global pool torn down), and its tracer can
// fault on a thread in the middle of exiting: the whole executable then
// fails though every test passed. So the pool's threads are ended, what was
// left for deletion is deleted (a file dialog's model joins its own
// gatherer thread), the threads that ended are waited for until the
// kernel has let them go, and the leak check is made here, once, with only
// threads that stay put; it does not run again at exit.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QThreadPool>
#include <chrono>
#include <filesystem>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The threads of the process, as the kernel lists them.
int ThreadCount() {
  std::error_code ec;
  int n = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec))
    ++n;
  return n;
}

// Waits (at most 5 s) until the count of threads has stayed the same for
// 300 ms: no thread is still on its way out.
void WaitForThreadsToSettle() {
  using namespace std::chrono_literals;
  int last = ThreadCount(), steady = 0;
  for (int i = 0; i < 50 && steady < 3; ++i) {
    std::this_thread::sleep_for(100ms);
    const int now = ThreadCount();
    steady = now == last ? steady + 1 : 0;
    last = now;
  }
}

class TQtThreadsEnd : public testing::Environment {
 public:
  void TearDown() override {
    if (QCoreApplication::instance()) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QThreadPool::globalInstance()->waitForDone();
    }
    WaitForThreadsToSettle();
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
  }
};

[[maybe_unused]] testing::Environment* const kThreadsEnd =
    testing::AddGlobalTestEnvironment(new TQtThreadsEnd);

}  // namespace
