#pragma once
// The scan lines of the pen effects' hatching: parallel lines at one angle across
// the picture, Sp apart with a jitter, walked in whole steps from -R to R, their
// runs cut into segments; and the passes that widen the spacing under the cap.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/DebugLog.h"
#include "effects/sketch/BallpointStrokes.h"

namespace sketch {

// How the runs of a line are cut: runs shorter than MinRun are dropped, the rest
// lengthened by Ov at both ends; a run longer than MaxSeg becomes segments of
// MaxSeg * (0.5 random + LenBase), SegGap apart, each offset across the line.
struct TSegmentRules {
  float MinRun = 0, Ov = 0, MaxSeg = 0, SegGap = 0, LenBase = 0.5f, Irr = 0;
};

class THatchLines {
 public:
  THatchLines(int w, int h) : W(w), H(h) {
    Cx = float(W) / 2.0f;
    Cy = float(H) / 2.0f;
    R = static_cast<float>(std::sqrt(double(W) * W + double(H) * H) / 2.0 + 1.0);
  }

  float Mult = 1.0f;  // the spacing's factor in this pass

 protected:
  void SetAngle(float degrees) {
    Theta = degrees * 3.14159265358979f / 180.0f;
    C = std::cos(Theta);
    Sn = std::sin(Theta);
  }

  // walk() on every line, the first at a random place, each next one Sp further
  // with the jitter irr.
  template <typename Walk>
  void Sweep(TPenRandom& rnd, float irr, const Walk& walk) {
    L = Sp * rnd.Next() - R;
    while (L <= R) {
      walk();
      L = L + Sp * ((rnd.Next() - 0.5f) * 0.7f * irr + 1.0f);
    }
  }

  // Whether position t of the current line lies on a pixel of map above threshold.
  bool Inside(const uint8_t* map, int threshold, float t) const {
    const float x = Cx - Sn * L + C * t, y = Cy + C * L + Sn * t;
    if (!(x >= 0.0f && y >= 0.0f)) return false;
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    if (ix >= W || iy >= H) return false;
    return map[size_t(iy) * W + ix] > threshold;
  }

  // make(a, b, offset) for the run [a, b] or each of its segments.
  template <typename Make>
  void Split(float a, float b, const TSegmentRules& r, TPenRandom& rnd, const Make& make) {
    if (b - a < r.MinRun) return;
    a -= r.Ov;
    b += r.Ov;
    if (b - a <= r.MaxSeg) {
      make(a, b, 0.0f);
      return;
    }
    float s = a;
    while (b - s >= r.MinRun) {
      const float e = std::min(b, s + r.MaxSeg * (rnd.Next() * 0.5f + r.LenBase));
      const float offset = (rnd.Next() - 0.5f) * 0.6f * Sp * r.Irr;
      make(s, e, offset);
      s = e + r.SegGap * (rnd.Next() + 0.5f);
    }
  }

  const int W, H;
  float Cx = 0, Cy = 0, R = 0;
  float Sp = 2, Theta = 0, C = 1, Sn = 0, L = 0;
};

// Passes from the seed until the strokes fit under cap, at most six: pass() draws
// every layer and returns the strokes; while they exceed the cap the spacing of
// lines widens and a log line names the effect. Returns the passes.
template <typename Pass>
int HatchUnderCap(THatchLines& lines, TPenRandom& rnd, uint32_t seed, int cap, const char* name,
                  const Pass& pass) {
  int passes = 0;
  for (;;) {
    rnd.R = seed;
    const long strokes = pass();
    ++passes;
    if (strokes > cap) {
      lines.Mult = static_cast<float>(lines.Mult * std::sqrt(double(strokes) / cap) * 1.05);
      DebugLogFmt(std::string(name) + ": %d strokes exceed the cap of %d, widening spacing x%.2f",
                  static_cast<int>(strokes), cap, double(lines.Mult));
    }
    if (strokes <= cap || passes == 6) break;
  }
  return passes;
}

}  // namespace sketch
