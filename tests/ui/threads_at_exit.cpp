// Qt's worker threads are ended before the process exits.
//
// The leak check of a sanitized run stops every thread of the process when
// main returns. A pool thread that reaches its idle expiry (30 s) just then
// is in the middle of exiting, and the check's tracer can fault on it: the
// whole executable then fails though every test passed. Ending the pool's
// threads, and deleting what was left for deletion (a file dialog's model
// joins its own gatherer thread), leaves only threads that stay put.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QThreadPool>

namespace {

class TQtThreadsEnd : public testing::Environment {
 public:
  void TearDown() override {
    if (!QCoreApplication::instance()) return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThreadPool::globalInstance()->waitForDone();
  }
};

[[maybe_unused]] testing::Environment* const kThreadsEnd =
    testing::AddGlobalTestEnvironment(new TQtThreadsEnd);

}  // namespace
