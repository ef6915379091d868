#pragma once
// The palette knife's brush stamp: the brush stretched to a stroke's sides, made more
// transparent, turned by the stroke's angle and laid on the canvas in the stroke's
// colour (the brush's colour bytes darken that colour).
#include <array>
#include <atomic>
#include <cstdint>

#include "core/WorkerTeam.h"
#include "platform/Threads.h"

struct TStampPoint {
  int x = 0, y = 0;
};

// Canvas columns x0..x1 and rows y0..y1.
struct TStampRect {
  int64_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  bool Meets(const TStampRect& o) const {
    return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1;
  }
};

// The box of a w x h picture turned by angle degrees (single precision) and where its
// upper-left, upper-right and lower-left corners land in it.
void RotatedBoxGeometry(int w, int h, float angle, int& rw, int& rh,
                        std::array<TStampPoint, 3>& corners);
// Fills dst (sized and zeroed) so that src's upper-left, upper-right and lower-left
// corners land on corners; nothing when they lie on one line.
void WarpBrushInverse(const TOPBrush& src, TOPBrush& dst,
                      const std::array<TStampPoint, 3>& corners);

// (x, y) the stroke centre, lSide and sSide its sides in canvas pixels, theta degrees,
// r, g, b the paint colour, transparency 0 (opaque) to 255.
void StampBrush(double x, double y, double lSide, double sSide, double theta, TOPImage& canvas,
                int r, int g, int b, const TOPBrush& brush, int transparency);
struct TStampPlan;
// Stamps laid as StampBrush lays them, a large one in bands of rows that threads
// waiting for it may take a share of.
class TStampBands {
 public:
  // StampBrush on the calling thread, with the bands others take; returns once every
  // band is laid.
  void Stamp(double x, double y, double lSide, double sSide, double theta, TOPImage& canvas, int r,
             int g, int b, const TOPBrush& brush, int transparency);
  // Lays one band of the stamp being laid; false when none is left to take.
  bool Help();
  // Helps while done() is false, until no band has come for a spell of spinning.
  template <class FDone>
  void HelpUntil(const FDone& done) {
    for (int idle = 0; idle < kIdleSpins && !done();) {
      if (Help()) {
        idle = 0;
      } else {
        ++idle;
        plat::CpuPause();
      }
    }
  }

 private:
  static constexpr int kIdleSpins = 2000;
  static constexpr int kBandRows = 16;
  // Stamps covering fewer canvas pixels are laid whole.
  static constexpr int64_t kSharedArea = 60000;
  static void LayBand(const TStampPlan& plan, uint32_t band);
  // The bands of the stamp being laid (high half) and the next to claim (low half).
  std::atomic<uint64_t> ticket_{0};
  std::atomic<uint32_t> finished_{0};  // bands laid by helpers
  std::atomic<const TStampPlan*> plan_{nullptr};
};

// A rectangle holding every canvas pixel StampBrush may write for these arguments.
TStampRect StampReach(double x, double y, double lSide, double sSide);
