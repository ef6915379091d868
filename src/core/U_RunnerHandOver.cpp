#include "core/U_RunnerHandOver.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <exception>

// Stand-in on Qt's event loop until the run time's hand-over is available.
namespace {
bool HaveApp() { return QCoreApplication::instance() != nullptr; }
}  // namespace

bool RunnerOnMainThread() {
  return !HaveApp() || QThread::currentThread() == QCoreApplication::instance()->thread();
}

void RunnerQueue(std::function<void()> fn) {
  if (RunnerOnMainThread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

void RunnerSynchronize(const std::function<void()>& fn) {
  if (RunnerOnMainThread()) {
    fn();
    return;
  }
  std::exception_ptr error;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&] {
        try {
          fn();
        } catch (...) {
          error = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (error) std::rethrow_exception(error);
}
