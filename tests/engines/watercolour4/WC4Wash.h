#pragma once
// A disc-shaped wash on a small sheet: the fixture of the glaze tests.
#include <cmath>
#include <memory>

#include "engines/watercolour4/WC4Glaze.h"
#include "engines/watercolour4/WC4Paper.h"

struct WC4Wash {
  // flat: a sheet without relief; otherwise a generated cold-press paper.
  WC4Wash(int w, int h, bool flat, std::vector<int> pig = {6, 9}) : W(w), H(h) {
    U_WC4Base::TSingleArray h01(size_t(w) * h, 0.5f), sizing(size_t(w) * h, 1.0f);
    if (!flat) {
      const U_WC4Paper::TWC4Paper p =
          U_WC4Paper::MakeColdPressPaper(w, h, 6, 7, true, U_WC4Paper::wpSizing);
      h01 = *p.H01;
      sizing = *p.Sizing;
    }
    Sheet = std::make_unique<U_WC4Sim::TWC4Sheet>(h01, sizing, w, h);
    Glaze = std::make_unique<U_WC4Sim::TWC4Glaze>(*Sheet, pig);
  }

  // Footprint of a soft disc; concentrations c0, c1, ... of the pigments inside.
  void PaintDisc(double cx, double cy, double r, double water = 0.9, float conc = 0.4f) {
    U_WC4Base::TSingleArray foot(size_t(W) * H, 0.0f);
    U_WC4Sim::TPlanes c(Glaze->NP, U_WC4Base::TSingleArray(size_t(W) * H, 0.0f));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double d = std::hypot(x - cx, y - cy);
        const float f = float(std::clamp(r - d + 0.5, 0.0, 1.0));
        foot[size_t(y) * W + x] = f;
        for (int j = 0; j < Glaze->NP; ++j) c[j][size_t(y) * W + x] = conc / float(j + 1);
      }
    Glaze->Paint(foot, water, c);
  }

  int W, H;
  std::unique_ptr<U_WC4Sim::TWC4Sheet> Sheet;
  std::unique_ptr<U_WC4Sim::TWC4Glaze> Glaze;
};
