/*
 * Reads the repository tip inside Synchronize, turns to the named file only while the mask is
 * empty, then moves the mask out and copies its size.
 */
#include "effects/painting/GouacheTip.h"

#include "brushes/Repository.h"
#include "effects/painting/BrushCells.h"
#include "platform/MainThread.h"

namespace gouache {

void LoadGouacheTip(std::vector<uint8_t>& mask, int& width, int& height) {
  painting::TBrushMask tip;
  plat::Synchronize([&] { tip = painting::LoadBrushMask(Repository().PaintBrushSim2); });
  if (tip.Mask.empty()) tip = painting::LoadBrushMask(gfx::Image(), "PaintBrushSim2.png");
  mask = std::move(tip.Mask);
  width = tip.Width;
  height = tip.Height;
}

}  // namespace gouache
