#pragma once
// Preview frames of a painting: the paper with the committed glazes (kept as a
// spectral base and added to once each) and the wet glaze over them, at half
// resolution for large pictures, lightly smoothed and sharpened.
#include <chrono>
#include <vector>

#include "engines/watercolour4/WC4Glaze.h"
#include "engines/watercolour4/WC4Optics.h"
#include "engines/watercolour4/WC4Settings.h"

namespace U_Watercolor4 {

using U_WC4Optics::TWC4Layer;

// A layer (or, with a wet glaze, its deposited plus suspended pigment) averaged over
// st x st blocks of the inside of a picture padded by q on every side.
TWC4Layer FrameLayer(const TWC4Layer& aSrc, const U_WC4Sim::TWC4Glaze* aWet, int st, int w2, int h2,
                     int aWp, int aHp, int q);
void SmoothFrame(TPlanes& aPlanes, int w, int h, double aSigma);

class TWC4FrameEmitter {
 public:
  // aLayers: the committed layers at the padded working size, read at every frame.
  TWC4FrameEmitter(const TWC4Settings& aSet, const std::vector<TWC4Layer>& aLayers, int aWp,
                   int aHp, int aQ);

  // No layers composed yet.
  void Reset() { FInBase = -1; }
  // The wet glaze is painted with aWetPig.
  void Emit(int aPercent, int aLayers, const U_WC4Sim::TWC4Glaze* aWet,
            const std::vector<int>& aWetPig);
  // Milliseconds since the last frame sent.
  double SinceFrameMs() const;
  int LayersInBase() const { return FInBase; }

 private:
  const TWC4Settings& FSet;
  const std::vector<TWC4Layer>& FLayers;
  int FWp, FHp, FQ;
  int FInBase = -1;
  TPlanes FBaseSpec, FBaseRGB;
  std::chrono::steady_clock::time_point FStamp = std::chrono::steady_clock::now();
};

}  // namespace U_Watercolor4
