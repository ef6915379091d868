#pragma once
// The process-wide generator drawn in a tight loop: the state is taken once,
// advanced here with the generator's own formula, and handed back when the
// scope ends (also on an exception), so the draws and the state left behind are
// exactly those of drawing one number at a time from plat::Random.
#include <cstdint>

#include "platform/Random.h"

namespace sketch {

class TRandomDraws {
 public:
  TRandomDraws() : State(plat::RandSeed()) {}
  ~TRandomDraws() { plat::SetRandSeed(State); }
  TRandomDraws(const TRandomDraws&) = delete;
  TRandomDraws& operator=(const TRandomDraws&) = delete;

  // An integer in [0, range); 0 when range <= 0, the state advancing all the same.
  int32_t Int(int32_t range) {
    State = State * 134775813u + 1u;
    if (range <= 0) return 0;
    return static_cast<int32_t>((static_cast<uint64_t>(State) * static_cast<uint32_t>(range)) >>
                                32);
  }
  // A real in [0, 1).
  double Float() {
    State = State * 134775813u + 1u;
    return State / 4294967296.0;
  }

 private:
  uint32_t State;
};

}  // namespace sketch
