/*
 * Generates the hatching strokes, layer by layer. For a layer, THatcher sweeps parallel lines at a
 * fixed angle, Walk finds the runs where a line lies inside the map, and Split cuts them into
 * segments that Make turns into curved strokes fitted to the tone around them. All layers draw
 * from one random stream, so their order and the number of draws per stroke are part of the
 * result.
 */
#include "effects/sketch/BallpointStrokes.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/DebugLog.h"
#include "effects/sketch/BallpointMaps.h"
#include "effects/sketch/PenHatchLines.h"
#include "effects/sketch/SketchPixels.h"

namespace sketch {

// Items only grows and can be longer than the list; Count is the valid length. Setting Count to 0
// therefore empties the list while keeping its memory.
void TPenStrokeList::Add(const TPenStroke& s) {
  if (static_cast<int>(Items.size()) == Count)
    Items.resize(std::max<size_t>(2 * size_t(Count), 1024));
  Items[Count++] = s;
}

namespace {

constexpr float kPi = 3.14159265358979f;

struct THatchRow {
  float Angle;    // degrees
  int Power;      // spacing Sp0 * 0.78^Power, or -1 for Sp0 * 3.2
  bool Halo;      // the map of large dark areas instead of the levels
  int Threshold;  // inside where the map exceeds it
};
// For Sp0 = 10 the first six spacings are 10, 7.8, 6.1, 4.7, 3.7 and 2.9, and both halo rows get
// 32. The thresholds nest: a pixel of level 3 lies in rows 0, 1 and 2 and is crosshatched by all
// three.
constexpr THatchRow kHatch[8] = {{38, 0, false, 0},  {-48, 1, false, 1}, {82, 2, false, 2},
                                 {-12, 3, false, 3}, {62, 4, false, 4},  {20, 5, false, 5},
                                 {28, -1, true, 0},  {-62, -1, true, 0}};

class THatcher : public THatchLines {
 public:
  THatcher(const TPenStrokeInput& in, TPenRandom& rnd) : THatchLines(in.W, in.H), In(in), Rnd(rnd) {
    Seg.Ov = in.Ov;
    Seg.MaxSeg = in.MaxSeg;
    Seg.SegGap = in.SegGap;
    Seg.LenBase = 0.5f;
    Seg.Irr = in.Irr;
  }

  // Walk and Make read their settings from members, so everything has to be set before Sweep
  // starts calling back.
  void Layer(int layer, TPenStrokeList& out) {
    const THatchRow& row = kHatch[layer];
    Out = &out;
    Layer_ = layer;
    Map = row.Halo ? In.HaloMap : In.LevelMap;
    Threshold = row.Threshold;
    const double spacing =
        row.Power < 0 ? double(In.Sp0) * 3.2 : double(In.Sp0) * std::pow(0.78, row.Power);
    FlickUnit = row.Halo ? 1.6f * In.J : In.J;
    Seg.MinRun = row.Halo ? 25.0f * In.S : In.MinRun;
    Sp = std::max(2.0f, static_cast<float>(spacing) * Mult);
    SetAngle(row.Angle);
    Sweep(Rnd, In.Irr, [this] { Walk(); });
  }

 private:
  bool Inside(float t) const { return THatchLines::Inside(Map, Threshold, t); }

  // Gaps up to GapTol are bridged. Inside at 10 to 20 and 23 to 30, a tolerance of 4 gives one run
  // from 10 to 30; a tolerance of 2 gives 10 to 20 and 23 to 30.
  void Walk() {
    enum { kNeither, kRun, kGap } state = kNeither;
    float a = 0, b = 0, t = -R;
    // Whole positions -R, -R + 1, ... up to R.
    for (; t <= R; t += 1.0f) {
      if (Inside(t)) {
        if (state == kGap) {
          if (t - b > In.GapTol) {
            Split(a, b);
            a = t;
          }
          state = kRun;
        } else if (state == kNeither) {
          a = t;
          state = kRun;
        }
      } else if (state == kRun) {
        b = t - 1.0f;
        state = kGap;
      } else if (state == kGap && t - b > In.GapTol) {
        Split(a, b);
        state = kNeither;
      }
    }
    if (state == kRun)
      Split(a, t - 1.0f);
    else if (state == kGap)
      Split(a, b);
  }

  void Split(float a, float b) {
    THatchLines::Split(a, b, Seg, Rnd,
                       [this](float s, float e, float offset) { Make(s, e, offset); });
  }

  float ToneAt(float x, float y) const {
    int ix = static_cast<int>(x), iy = static_cast<int>(y);
    ix = std::clamp(ix, 0, W - 1);
    iy = std::clamp(iy, 0, H - 1);
    return In.Tone[size_t(iy) * W + ix];
  }

  // Searches from the far end inwards and compares only the end point with the centre, so a
  // differing patch in between does not shorten the stroke. With S = 1 and maxLen = 9 it tries 9,
  // 7, 5, 3 and 1, then gives 0. S must be positive for the loop to end.
  float ToneExtent(float x, float y, float dx, float dy, float maxLen) const {
    const float g0 = ToneAt(x, y);
    float m = maxLen;
    const float step = 2.0f * In.S;
    while (m > 0) {
      if (std::fabs(ToneAt(x + dx * m, y + dy * m) - g0) <= 0.18f) break;
      m -= step;
    }
    return std::max(m, 0.0f);
  }

  float FlickLength(float x, float y, float dx, float dy, float e) {
    const float step = 2.0f * In.S;
    const float ref = ToneAt(x - dx * step, y - dy * step);
    for (int k = 1;; ++k) {
      const float r = float(k) * step;
      if (!(r <= e)) break;
      if (std::fabs(ToneAt(x + dx * r, y + dy * r) - ref) > 0.18f) {
        const float t = std::max(0.0f, r - step);
        // Lets the flick run a little past a tone edge. With e = 20, S = 1 and a change found at
        // 8, t is 6, and a draw of 0 gives 9.5 when Irr is at least 0.5. With Irr = 0 it stops at
        // t.
        return t + (e - t) * (Rnd.Next() * 0.35f + 0.25f) * std::min(1.0f, 2.0f * In.Irr);
      }
    }
    return e;
  }

  void Make(float a, float b, float offset) {
    float g = (b - a) / 2.0f;
    const float l = (Rnd.Next() - 0.5f) * 0.4f * In.Irr;
    float f;
    // A negative draw shortens the stroke; a positive one leaves it and lengthens its flicks by f
    // instead.
    if (l < 0) {
      g = g * (1.0f + l);
      f = 0;
    } else {
      f = g * l * (1.0f - 0.75f * In.Irr);
    }
    if (g < 0.5f) return;
    const float m = L + offset, o = (a + b) / 2.0f;
    const float x = Cx - Sn * m + C * o, y = Cy + C * m + Sn * o;
    // A slowly varying phase sways the angle by up to 12 degrees, so nearby strokes of a layer
    // lean alike; the random part is added on top.
    const float phi = x / In.S * 0.011f + y / In.S * 0.007f + float(Layer_) * 1.7f;
    const float ang = Theta + std::sin(phi) * 0.20943951f +
                      (Rnd.Next() - 0.5f) * 2.0f * (In.Irr * 11.0f + 3.0f) * kPi / 180.0f;
    const float dc = std::cos(ang), ds = std::sin(ang);
    const float back = ToneExtent(x, y, -dc, -ds, g);
    const float fwd = ToneExtent(x, y, dc, ds, g);
    if (back + fwd < 1.0f) return;
    const float x0 = x - dc * back, y0 = y - ds * back;
    const float x1 = x + dc * fwd, y1 = y + ds * fwd;
    const float bow = (Rnd.Next() - 0.5f) * 2.0f * (back + fwd) * (In.Irr * 0.05f + 0.01f);
    const float mx = (x0 + x1) / 2.0f, my = (y0 + y1) / 2.0f;
    float w = In.W0 * ((Rnd.Next() - 0.5f) * 0.5f * In.Irr + 1.0f);
    if (w < 0.85f) w = 0.85f;
    // Opacity runs from 0.58 where the tone is T1 or lighter up to 1.05 at tone 0. T1 must not be
    // 0.
    const float q = std::clamp((In.T1 - ToneAt(x, y)) / In.T1, 0.0f, 1.0f);
    const float op = std::min(1.2f, std::pow(q, 1.3f) * 0.47f + 0.58f);
    float e0 = 0, e1 = 0;
    if (In.Pf > Rnd.Next()) {
      const float e = f + FlickUnit * (Rnd.Next() * 60.0f + 10.0f);
      e0 = FlickLength(x0, y0, -dc, -ds, e);
    }
    if (In.Pf > Rnd.Next()) {
      const float e = f + FlickUnit * (Rnd.Next() * 60.0f + 10.0f);
      e1 = FlickLength(x1, y1, dc, ds, e);
    }
    Out->Add({x0, y0, mx - ds * bow, my + dc * bow, x1, y1, w, e0, e1, op});
  }

  const TPenStrokeInput& In;
  TPenRandom& Rnd;
  TSegmentRules Seg;
  // From here on the members describe the layer being swept and are set by Layer.
  TPenStrokeList* Out = nullptr;
  int Layer_ = 0;
  const uint8_t* Map = nullptr;
  int Threshold = 0;
  float FlickUnit = 0;
};

}  // namespace

int GeneratePenHatching(const TPenStrokeInput& in, uint32_t seed, TPenStrokeList* lists) {
  TPenRandom rnd;
  THatcher hatcher(in, rnd);
  return HatchUnderCap(hatcher, rnd, seed, kPenStrokeCap, "PenSketch", [&] {
    long hatch = 0;
    for (int u = 0; u < 8; ++u) {
      // Resetting the count lets the whole generation be repeated into the same lists.
      lists[u].Count = 0;
      hatcher.Layer(u, lists[u]);
      hatch += lists[u].Count;
    }
    return hatch;
  });
}

}  // namespace sketch
