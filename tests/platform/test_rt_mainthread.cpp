/*
 * Checks how closures handed over from worker threads reach the main thread through plat::Queue,
 * ForceQueue, QueueAfter and Synchronize. Two things drive the queue here: PumpUntil calls
 * PumpMainThread in rounds, and the last two tests let Qt's event loop do it instead. Workers
 * mostly post closures that capture locals of the test by reference, so a test must pump and join
 * before those locals go out of scope. Plain variables are shared without locks where the closures
 * run on the main thread or a join comes before the read.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/Sync.h"

namespace {

// Pumps until done() holds; a bound on the rounds keeps a broken hand-over from hanging.
template <typename Pred>
bool PumpUntil(Pred done) {
  // The condition is tested before each pump, so one that already holds pumps nothing, and the
  // final call decides the result after the last round.
  for (int round = 0; round < 2000 && !done(); ++round) plat::PumpMainThread(10);
  return done();
}

TEST(MainThread, TestsRunOnTheMainThread) {
  EXPECT_TRUE(plat::IsMainThread());
  bool other = true;
  std::thread([&] { other = plat::IsMainThread(); }).join();
  EXPECT_FALSE(other);
}

TEST(MainThread, QueuedWorkRunsInOrderOnTheMainThreadWhenPumped) {
  std::vector<int> order;
  std::atomic<bool> offMain{false};
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i)
      plat::Queue([&, i] {
        if (!plat::IsMainThread()) offMain = true;
        order.push_back(i);
      });
  });
  worker.join();
  // The worker has been joined, so its 100 closures are queued and reading the plain vector here
  // cannot race with them.
  EXPECT_TRUE(order.empty());  // nothing runs before the main thread pumps
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 100; }));
  EXPECT_FALSE(offMain.load());
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(MainThread, QueueOnTheMainThreadRunsAtOnceForceQueueDefers) {
  bool queued = false, forced = false;
  plat::Queue([&] { queued = true; });
  // No pump lies between the call and this check, so the closure must have run inside Queue
  // itself.
  EXPECT_TRUE(queued);
  plat::ForceQueue([&] { forced = true; });
  EXPECT_FALSE(forced);
  EXPECT_TRUE(PumpUntil([&] { return forced; }));
}

TEST(MainThread, WorkQueuedByPumpedWorkWaitsForTheNextPump) {
  int stage = 0;
  plat::ForceQueue([&] {
    stage = 1;
    plat::ForceQueue([&] { stage = 2; });
  });
  // Pumping stops as soon as stage reaches 1. Had the inner closure run in the same pump as the
  // outer one, stage would already be 2 at the next check.
  ASSERT_TRUE(PumpUntil([&] { return stage >= 1; }));
  EXPECT_EQ(stage, 1);
  EXPECT_TRUE(PumpUntil([&] { return stage == 2; }));
}

TEST(MainThread, SynchronizeReturnsTheResultAndReRaises) {
  // On the main thread it runs inline.
  EXPECT_EQ(plat::Synchronize([] { return 5; }), 5);
  // The explicit int return type is needed because a body that only throws would be deduced as
  // returning void.
  EXPECT_THROW(plat::Synchronize([]() -> int { throw plat::EInOutError("x"); }), plat::EInOutError);

  struct Outcome {
    int value = 0;
    bool onMain = false;
    std::string error;
    std::string errorClass;
    bool done = false;
  };
  // Plain fields suffice: onMain is written on the main thread while the worker is blocked in
  // Synchronize, the worker writes the rest, and the test reads them after join().
  Outcome out;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    out.value = plat::Synchronize([&] {
      out.onMain = plat::IsMainThread();
      return 41 + 1;
    });
    try {
      // The closure throws on the main thread and the catch below runs on the worker. Reading
      // ClassName() through the base reference shows that the derived type survived the crossing.
      plat::Synchronize([] { throw plat::EConvertError("bad value"); });
    } catch (const plat::Exception& e) {
      out.error = e.what();
      out.errorClass = e.ClassName();
    }
    try {
      plat::Synchronize(std::function<void()>([] { throw plat::EAbort(); }));
    } catch (const plat::EAbort&) {
      out.done = true;
    }
    finished = true;
  });
  // The main thread waits inside the pump while the worker synchronises.
  const bool ok = PumpUntil([&] { return finished.load(); });
  // The worker is joined before any ASSERT can return from the test, since destroying a joinable
  // std::thread terminates the process. That is why the pump result is kept in ok first.
  worker.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(out.value, 42);
  EXPECT_TRUE(out.onMain);
  EXPECT_EQ(out.error, "bad value");
  EXPECT_EQ(out.errorClass, "EConvertError");
  EXPECT_TRUE(out.done);
}

TEST(MainThread, SynchronizeKeepsItsPlaceBehindQueuedWork) {
  std::vector<std::string> order;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    // Both closures run on the main thread, so order needs no lock. Synchronize returns only after
    // its closure ran, which makes finished imply that the earlier queued one ran too.
    plat::Queue([&] { order.push_back("queued"); });
    plat::Synchronize([&] { order.push_back("sync"); });
    finished = true;
  });
  const bool ok = PumpUntil([&] { return finished.load(); });
  worker.join();
  ASSERT_TRUE(ok);
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], "queued");
  EXPECT_EQ(order[1], "sync");
}

TEST(MainThread, DelayedWorkRunsOnlyOnceDue) {
  bool soon = false;
  auto late = std::make_shared<bool>(false);  // outlives the test: the closure stays queued
  plat::QueueAfter(0, [&] { soon = true; });
  // The delay is 86,400,000, far beyond the run of the test. The flag is captured by value as a
  // shared_ptr because this closure is still pending when the locals are gone.
  plat::QueueAfter(24 * 3600 * 1000, [late] { *late = true; });
  // Even a delay of 0 on the main thread defers the closure to a pump, unlike Queue.
  EXPECT_FALSE(soon);
  EXPECT_TRUE(PumpUntil([&] { return soon; }));
  // One more pump after the due closure ran gives the late one a chance to show up wrongly.
  plat::PumpMainThread(0);
  EXPECT_FALSE(*late);
}

TEST(MainThread, ExceptionsOfQueuedWorkGoToTheHandler) {
  std::vector<std::string> seen;
  plat::SetQueuedExceptionHandler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      seen.push_back(ex.what());
    }
  });
  bool after = false;
  plat::ForceQueue([] { throw std::runtime_error("queued failure"); });
  // Queued behind the throwing closure, this one shows that the exception does not stop the work
  // after it.
  plat::ForceQueue([&] { after = true; });
  EXPECT_TRUE(PumpUntil([&] { return after; }));
  // The handler refers to the local vector, so it must be removed before the test returns.
  plat::SetQueuedExceptionHandler(nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "queued failure");
}

TEST(MainThread, QtEventLoopRunsQueuedWork) {
  ASSERT_NE(QCoreApplication::instance(), nullptr);
  std::atomic<int> ran{0};
  std::thread worker([&] {
    for (int i = 0; i < 10; ++i) plat::Queue([&] { ran.fetch_add(1); });
  });
  worker.join();
  for (int round = 0; round < 2000 && ran.load() < 10; ++round) {
    // PumpMainThread is not called here, so the closures can run only through Qt's own event
    // processing, which needs the application object asserted above.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (ran.load() < 10) std::this_thread::yield();
  }
  EXPECT_EQ(ran.load(), 10);
}

// Runs Qt's event loop until quit, at most 20 s (a guard against a broken hand-over).
bool RunQtLoop(QEventLoop& loop) {
  bool timedOut = false;
  // The timer is local, so leaving the function destroys it and its closure cannot fire later on
  // dead references.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    timedOut = true;
    loop.quit();
  });
  guard.start(20000);
  loop.exec();
  return !timedOut;
}

TEST(MainThread, QtEventLoopServesSynchronizeAndDelayedWork) {
  QEventLoop loop;
  int value = 0;
  bool delayedRan = false;
  std::thread worker([&] {
    value = plat::Synchronize([] { return plat::IsMainThread() ? 7 : -1; });
    // The quit comes from a closure that the running loop serves. Synchronize has already waited
    // for that loop, so the quit cannot arrive before exec() and be lost.
    plat::QueueAfter(5, [&] {
      delayedRan = true;
      loop.quit();
    });
  });
  const bool ok = RunQtLoop(loop);
  worker.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(value, 7);
  EXPECT_TRUE(delayedRan);
}

}  // namespace
