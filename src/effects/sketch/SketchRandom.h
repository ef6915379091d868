#pragma once
// The process-wide generator drawn in a tight loop: the state is taken once,
// advanced here with the generator's own formula, and handed back when the
// scope ends (also on an exception), so the draws and the state left behind are
// exactly those of drawing one number at a time from plat::Random.
#include <cstdint>

#include "platform/Random.h"

namespace sketch {

// The generator's state after k draws: Mul[k] * state + Add[k] (mod 2^32).
struct TRandomSkip {
  static constexpr int kMax = 32;
  uint32_t Mul[kMax + 1], Add[kMax + 1];
  constexpr TRandomSkip() : Mul(), Add() {
    Mul[0] = 1;
    Add[0] = 0;
    for (int k = 1; k <= kMax; ++k) {
      Mul[k] = Mul[k - 1] * 134775813u;
      Add[k] = Add[k - 1] * 134775813u + 1u;
    }
  }
};
inline constexpr TRandomSkip kRandomSkip{};

// The generator's state after draws more draws from state.
constexpr uint32_t SkipRandomState(uint32_t state, uint64_t draws) {
  uint32_t mul = 134775813u, add = 1u;
  for (; draws != 0; draws >>= 1) {
    if (draws & 1) state = state * mul + add;
    add = add * mul + add;
    mul *= mul;
  }
  return state;
}

// The generator's draws from a state of its own, the process-wide one left as it is:
// for a stretch of draws whose first state is known ahead (SkipRandomState).
class TRandomState {
 public:
  explicit TRandomState(uint32_t state) : State(state) {}
  // As TRandomDraws::Int.
  int32_t Int(int32_t range) {
    State = State * 134775813u + 1u;
    if (range <= 0) return 0;
    return static_cast<int32_t>((static_cast<uint64_t>(State) * static_cast<uint32_t>(range)) >>
                                32);
  }
  // As TRandomDraws::Float.
  double Float() {
    State = State * 134775813u + 1u;
    return State / 4294967296.0;
  }
  uint32_t State;
};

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
  // What Int(range) would give ahead draws from now (1: the next draw, at most
  // TRandomSkip::kMax), without drawing: for fetching ahead what the coming draws
  // will read.
  int32_t PeekInt(int ahead, int32_t range) const {
    const uint32_t s = kRandomSkip.Mul[ahead] * State + kRandomSkip.Add[ahead];
    if (range <= 0) return 0;
    return static_cast<int32_t>((static_cast<uint64_t>(s) * static_cast<uint32_t>(range)) >> 32);
  }
  // What Float() would give ahead draws from now, as PeekInt.
  double PeekFloat(int ahead) const {
    return (kRandomSkip.Mul[ahead] * State + kRandomSkip.Add[ahead]) / 4294967296.0;
  }
  // Moves past draws draws without drawing; returns the state before them, from which a
  // TRandomState draws them.
  uint32_t Skip(uint64_t draws) {
    const uint32_t before = State;
    State = SkipRandomState(State, draws);
    return before;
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
