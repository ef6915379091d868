#pragma once
// The fastest of a few ways to do the same work, chosen while the work goes on: each
// way's time per unit of work is followed over its last few picks and the fastest taken,
// the others tried again now and then as the machine's load changes.
#include <cmath>
#include <cstdint>

class TFastestWay {
 public:
  static constexpr int kMaxWays = 4;
  // Every tryEvery-th pick is one of the other ways, in turn.
  explicit TFastestWay(int ways, int64_t tryEvery = 40)
      : count_(ways < 1          ? 1
               : ways > kMaxWays ? kMaxWays
                                 : ways),
        tryEvery_(tryEvery) {}

  int Count() const { return count_; }
  // The way for the next piece of work: first each in turn, then the fastest.
  int Pick() {
    ++picks_;
    for (int w = 0; w < count_; ++w)
      if (work_[w] == 0) return w;
    const int best = Fastest();
    if (count_ > 1 && picks_ % tryEvery_ == 0) {
      const int other = int((picks_ / tryEvery_) % (count_ - 1));
      return other < best ? other : other + 1;
    }
    return best;
  }
  // The way taken and the seconds and units of work it took.
  void Took(int way, double seconds, double work) {
    // Sums that forget with the picks since the way's last run: a way tried again after
    // a while is judged by that run alone.
    const double keep = std::pow(kKeep, double(picks_ - last_[way]));
    last_[way] = picks_;
    seconds_[way] = seconds_[way] * keep + seconds;
    work_[way] = work_[way] * keep + work;
  }
  // The way with the least time per unit of work so far.
  int Fastest() const {
    int best = 0;
    for (int w = 1; w < count_; ++w)
      if (work_[w] > 0 && seconds_[w] * work_[best] < seconds_[best] * work_[w]) best = w;
    return best;
  }

 private:
  static constexpr double kKeep = 0.875;
  int count_;
  int64_t tryEvery_;
  int64_t picks_ = 0;
  double seconds_[kMaxWays] = {}, work_[kMaxWays] = {};
  int64_t last_[kMaxWays] = {};
};
