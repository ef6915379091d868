#pragma once
// The sanguine drawing: red chalk, charcoal and white chalk on toned, grained paper.
#include <array>
#include <cstdint>
#include <functional>

#include "core/toolkit/Parallel.h"

struct TSanguineSettings {
  int32_t Seed = 7;
  int32_t Detail = 50;     // 0..100, higher keeps smaller tone areas
  int32_t Chalk = 50;      // white chalk strength
  int32_t Charcoal = 50;   // charcoal and line strength
  int32_t Sanguine = 100;  // share of red chalk in the dark tones
  // The whole picture when the input is a part of it (0 = the input itself).
  int32_t RefW = 0, RefH = 0;
  int32_t OffX = 0, OffY = 0;
  // Tone levels in L* units, used only when LevHi > LevLo.
  double LevLo = 0, LevHi = 0;
};

TSanguineSettings SanguineDefaults();

using TSanguinePlanes = std::array<U_WC4Base::TSingleArray, 3>;
// May raise to cancel.
using TSanguineProgress = std::function<void(int)>;

// rgb and base: R, G, B planes of w x h in 0..1; texture: grey 0..255 of tw x th.
// Returns R, G, B of w x h, or empty planes when a side is below 2.
TSanguinePlanes SanguinePaint(const TSanguinePlanes& rgb, const TSanguinePlanes& base, int w, int h,
                              const U_WC4Base::TSingleArray& texture, int tw, int th,
                              const TSanguineSettings& settings, const TSanguineProgress& progress);
