/*
 * Reads the steady clock, which never steps back, so differences stay valid when the system time
 * is changed.
 */
#include "platform/Clock.h"

namespace plat {

uint64_t TickCount64() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int64_t HighResCounter() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Earlier spans stay in accumulated_: 2 ms, a pause, then 3 ms reads 5 ms. Starting a running
// watch changes nothing.
void Stopwatch::Start() {
  if (running_) return;
  startedAt_ = HighResCounter();
  running_ = true;
}

void Stopwatch::Stop() {
  if (!running_) return;
  accumulated_ += HighResCounter() - startedAt_;
  running_ = false;
}

void Stopwatch::Reset() {
  accumulated_ = 0;
  running_ = false;
}

int64_t Stopwatch::ElapsedNanoseconds() const {
  return accumulated_ + (running_ ? HighResCounter() - startedAt_ : 0);
}

}  // namespace plat
