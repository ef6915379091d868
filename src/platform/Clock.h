#pragma once
// Millisecond ticks, a high-resolution counter and a stopwatch, all on the
// monotonic clock.
#include <chrono>
#include <cstdint>

namespace plat {

// Milliseconds of the monotonic clock; the 32-bit tick is its low half, so
// differences are taken unsigned and wrap.
uint64_t TickCount64();
inline uint32_t TickCount32() { return static_cast<uint32_t>(TickCount64()); }

// Nanoseconds of the monotonic clock.
int64_t HighResCounter();
constexpr int64_t kHighResFrequency = 1000000000;

class Stopwatch {
 public:
  static Stopwatch StartNew() {
    Stopwatch s;
    s.Start();
    return s;
  }
  void Start();
  void Stop();
  void Reset();
  void Restart() {
    Reset();
    Start();
  }
  bool Running() const { return running_; }
  int64_t ElapsedNanoseconds() const;
  int64_t ElapsedMilliseconds() const { return ElapsedNanoseconds() / 1000000; }
  double ElapsedSeconds() const { return ElapsedNanoseconds() / 1e9; }

 private:
  int64_t startedAt_ = 0;
  int64_t accumulated_ = 0;
  bool running_ = false;
};

}  // namespace plat
