/*
 * Starts detached work with StartAnonymousThread and checks that it runs elsewhere, frees what it
 * captured and survives its own exceptions. There is no handle to join, so the tests poll the
 * count of running threads.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/Sync.h"
#include "platform/Threads.h"

namespace {

// Waits (bounded, generously) until every anonymous thread has finished.
bool AllAnonymousThreadsEnded() {
  const uint64_t start = plat::TickCount64();
  while (plat::RunningAnonymousThreads() > 0) {
    if (plat::TickCount64() - start > 20000) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(AnonymousThread, RunsOnItsOwnThreadAndReleasesItsCaptures) {
  plat::Event ran(plat::Event::Kind::ManualReset);
  auto payload = std::make_shared<int>(7);
  std::weak_ptr<int> watch = payload;
  std::thread::id ranOn;
  // The pointer is moved into the closure, which makes the closure its sole owner; watch expires
  // once the closure is destroyed.
  plat::StartAnonymousThread([&ran, &ranOn, p = std::move(payload)] {
    ranOn = std::this_thread::get_id();
    EXPECT_EQ(*p, 7);
    ran.Set();
  });
  ASSERT_EQ(ran.WaitFor(20000), plat::WaitResult::Signaled);
  // The event is set while the closure is still running, so the captures can be gone only after
  // the thread has ended.
  ASSERT_TRUE(AllAnonymousThreadsEnded());
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(watch.expired());
}

TEST(AnonymousThread, AnExceptionEndsOnlyThatThread) {
  for (int i = 0; i < 8; ++i) {
    plat::StartAnonymousThread([i] {
      // Odd rounds throw EAbort and even ones a standard exception. Either would terminate the
      // process if it left the thread function.
      if (i % 2) throw plat::EAbort();
      throw std::runtime_error("worker failed");
    });
  }
  EXPECT_TRUE(AllAnonymousThreadsEnded());
}

}  // namespace
