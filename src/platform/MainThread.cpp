#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Clock.h"

namespace plat {
namespace {

// Static initialisation runs on the thread that starts the program.
const std::thread::id gMainThreadId = std::this_thread::get_id();

struct SyncSlot {
  bool done = false;
  std::exception_ptr error;
};

struct Item {
  uint64_t seq;
  std::function<void()> fn;
  SyncSlot* sync;  // null for queued work
};

struct Delayed {
  uint64_t due;
  std::function<void()> fn;
};

// One queue for both roads (Qt's loop and PumpMainThread), so the order holds
// whichever road runs the work. Qt only receives a wake-up.
struct Dispatcher {
  std::mutex mu;
  std::condition_variable cv;  // work arrived, or a synchronised call ended
  std::deque<Item> queue;
  std::vector<Delayed> delayed;  // in order of arrival
  uint64_t nextSeq = 1;
  bool wakePosted = false;
  std::function<void(std::exception_ptr)> handler;
};

Dispatcher& D() {
  // Never destroyed: workers may still hand work over while the process exits.
  static Dispatcher* d = new Dispatcher;
  return *d;
}

int RunBatch();
void ArmTimerOnMain();

void OnWake() {
  {
    std::lock_guard<std::mutex> g(D().mu);
    D().wakePosted = false;
  }
  RunBatch();
}

// Receives the wake-ups in Qt's loop. Calls by name: the event is made and freed
// inside Qt, so nothing of ours crosses Qt's queue, whose locking the thread
// sanitizer cannot see.
class TWaker : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE void Wake() { OnWake(); }
  Q_INVOKABLE void Arm() { ArmTimerOnMain(); }
};

// Made by static initialisation on the main thread, before any worker exists, so its
// thread is the main thread; never destroyed, like the dispatcher.
TWaker* const gWaker = new TWaker;

// Asks Qt's loop to run the queue, once per batch.
void PostWake() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  {
    std::lock_guard<std::mutex> g(D().mu);
    if (D().wakePosted) return;
    D().wakePosted = true;
  }
  QMetaObject::invokeMethod(gWaker, "Wake", Qt::QueuedConnection);
}

// Main thread only: the due time of the earliest timer armed for delayed work.
uint64_t gArmedDue = UINT64_MAX;

// Main thread: arms a Qt timer for the earliest delayed work, unless one that
// fires no later is already armed.
void ArmTimerOnMain() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  uint64_t earliest = UINT64_MAX;
  {
    std::lock_guard<std::mutex> g(D().mu);
    for (const Delayed& x : D().delayed) earliest = std::min(earliest, x.due);
  }
  if (earliest == UINT64_MAX || earliest >= gArmedDue) return;
  gArmedDue = earliest;
  const uint64_t now = TickCount64();
  const int wait =
      earliest > now ? static_cast<int>(std::min<uint64_t>(earliest - now, INT32_MAX)) : 0;
  QTimer::singleShot(wait, app, [] {
    gArmedDue = UINT64_MAX;
    OnWake();
    ArmTimerOnMain();
  });
}

void ArmTimer() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  if (IsMainThread())
    ArmTimerOnMain();
  else
    QMetaObject::invokeMethod(gWaker, "Arm", Qt::QueuedConnection);
}

void Enqueue(std::function<void()> fn, SyncSlot* sync) {
  {
    std::lock_guard<std::mutex> g(D().mu);
    D().queue.push_back(Item{D().nextSeq++, std::move(fn), sync});
  }
  D().cv.notify_all();
  PostWake();
}

// Under mu: moves delayed work that is due into the queue.
void PromoteDue(uint64_t now) {
  auto& d = D();
  auto it = std::stable_partition(d.delayed.begin(), d.delayed.end(),
                                  [now](const Delayed& x) { return x.due > now; });
  if (it == d.delayed.end()) return;
  std::stable_sort(it, d.delayed.end(),
                   [](const Delayed& a, const Delayed& b) { return a.due < b.due; });
  for (auto p = it; p != d.delayed.end(); ++p)
    d.queue.push_back(Item{d.nextSeq++, std::move(p->fn), nullptr});
  d.delayed.erase(it, d.delayed.end());
}

void Run(Item& item) {
  if (item.sync) {
    std::exception_ptr err;
    try {
      item.fn();
    } catch (...) {
      err = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> g(D().mu);
      item.sync->error = std::move(err);
      item.sync->done = true;
    }
    D().cv.notify_all();
    return;
  }
  try {
    item.fn();
  } catch (...) {
    std::function<void(std::exception_ptr)> handler;
    {
      std::lock_guard<std::mutex> g(D().mu);
      handler = D().handler;
    }
    if (handler) {
      try {
        handler(std::current_exception());
      } catch (...) {
      }
    }
  }
}

// Runs the work queued before the call; work queued meanwhile waits for the
// next pass.
int RunBatch() {
  uint64_t last;
  {
    std::lock_guard<std::mutex> g(D().mu);
    PromoteDue(TickCount64());
    last = D().nextSeq - 1;
  }
  int ran = 0;
  for (;;) {
    Item item;
    {
      std::lock_guard<std::mutex> g(D().mu);
      if (D().queue.empty() || D().queue.front().seq > last) break;
      item = std::move(D().queue.front());
      D().queue.pop_front();
    }
    Run(item);
    ++ran;
  }
  bool more;
  {
    std::lock_guard<std::mutex> g(D().mu);
    more = !D().queue.empty();
  }
  if (more) PostWake();
  return ran;
}

}  // namespace

bool IsMainThread() { return std::this_thread::get_id() == gMainThreadId; }

void Queue(std::function<void()> fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  Enqueue(std::move(fn), nullptr);
}

void ForceQueue(std::function<void()> fn) { Enqueue(std::move(fn), nullptr); }

void QueueAfter(int ms, std::function<void()> fn) {
  const uint64_t due = TickCount64() + static_cast<uint64_t>(std::max(ms, 0));
  {
    std::lock_guard<std::mutex> g(D().mu);
    D().delayed.push_back(Delayed{due, std::move(fn)});
  }
  D().cv.notify_all();
  ArmTimer();
}

void Synchronize(const std::function<void()>& fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  SyncSlot slot;
  Enqueue([&fn] { fn(); }, &slot);
  std::unique_lock<std::mutex> lk(D().mu);
  D().cv.wait(lk, [&] { return slot.done; });
  if (slot.error) std::rethrow_exception(slot.error);
}

int PumpMainThread(int maxMs) {
  if (!IsMainThread()) return 0;
  const uint64_t deadline = TickCount64() + static_cast<uint64_t>(std::max(maxMs, 0));
  {
    std::unique_lock<std::mutex> lk(D().mu);
    for (;;) {
      const uint64_t now = TickCount64();
      PromoteDue(now);
      if (!D().queue.empty()) break;
      if (now >= deadline) return 0;
      uint64_t until = deadline;
      for (const Delayed& x : D().delayed) until = std::min(until, x.due);
      D().cv.wait_for(lk, std::chrono::milliseconds(until - now));
    }
  }
  return RunBatch();
}

void SetQueuedExceptionHandler(std::function<void(std::exception_ptr)> handler) {
  std::lock_guard<std::mutex> g(D().mu);
  D().handler = std::move(handler);
}

}  // namespace plat

#include "MainThread.moc"
