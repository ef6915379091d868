#pragma once
// The settings record of the watercolour 4 engine, its defaults and slider factors.
#include <functional>
#include <vector>

#include "core/toolkit/Parallel.h"

namespace U_Watercolor4 {

using U_WC4Base::TSingleArray;
using TPlanes = std::vector<TSingleArray>;

// Receiver of preview frames: percent, red, green and blue planes (display values),
// width and height; called on the thread that paints.
using TWC4Frame = std::function<void(int aPercent, const TPlanes& aPlanes, int aW, int aH)>;

struct TWC4Settings {
  int Seed = 0;
  int Steps = 6;
  double Scale = 0;  // long side of the full picture / 2000; 0 derives it
  int Cap = 1300;
  bool CapFixed = false;
  int Detail = 50;
  int Contours = 50;
  int Opacity = 50;
  int Slivers = 50;
  int Texture = 50;
  int Colour = 50;
  TPlanes Whole;  // the whole picture behind a cropped preview
  int WholeW = 0;
  int WholeH = 0;
  TWC4Frame Frame;
  int FrameMs = 1000;
};

void WC4SettingsDefaults(TWC4Settings& s);
double DetailFactor(const TWC4Settings& s);
double OpacityFactor(const TWC4Settings& s);
double TextureFactor(const TWC4Settings& s);
void FillS(TSingleArray& a, size_t n, float aValue);

}  // namespace U_Watercolor4
