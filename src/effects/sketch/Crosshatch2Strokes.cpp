/*
 * Fills one stroke list per hatch level. Each layer sweeps parallel scan lines at its own angle
 * and spacing, cuts the stretches inside the level map into segments, and turns each segment into
 * a waving polyline with a single width and ink. Two states are shared: the random generator,
 * whose order of draws decides every stroke, and the members describing the current stroke, which
 * must be set before any point of its curve is asked for.
 */
#include "effects/sketch/Crosshatch2Strokes.h"

#include <algorithm>
#include <cmath>

#include "core/DebugLog.h"
#include "effects/sketch/BallpointStrokes.h"
#include "effects/sketch/PenHatchLines.h"
#include "effects/sketch/SketchPixels.h"

namespace sketch {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kAngles[kPHLevels] = {45, -45, 0, 90};

class TPHHatcher : public THatchLines {
 public:
  TPHHatcher(const TPHInput& in, TPenRandom& rnd) : THatchLines(in.W, in.H), In(in), Rnd(rnd) {
    Seg.MinRun = in.MinRun;
    Seg.Ov = in.Ov;
    Seg.MaxSeg = in.MaxSeg;
    Seg.SegGap = in.SegGap;
    Seg.LenBase = 0.6f;
    Seg.Irr = in.Irr;
  }

  void Layer(int level, TPHStrokeList& out) {
    Out = &out;
    Level = level;
    // Each level is three quarters as widely spaced as the one before: with Sp0 at 7, the levels
    // get 7, 5.25, 3.94 and 2.95 before Mult. The floor of 2 is applied after Mult.
    const double spacing = double(In.Sp0) * std::pow(0.75, level);
    Sp = std::max(2.0f, static_cast<float>(spacing) * Mult);
    SetAngle(kAngles[level]);
    Sweep(Rnd, In.Irr, [this] { Walk(); });
  }

 private:
  bool Inside(float t) const { return THatchLines::Inside(In.LevelMap, Level, t); }

  void Walk() {
    bool inRun = false;
    float a = 0, t = -R;
    for (; t <= R; t += 1.0f) {
      const bool inside = Inside(t);
      if (inside && !inRun) {
        a = t;
        inRun = true;
      } else if (!inside && inRun) {
        Split(a, t - 1.0f);
        inRun = false;
      }
    }
    // Closes a run still open at the end of the line; t has already stepped past the last inside
    // sample, hence the minus 1.
    if (inRun) Split(a, t - 1.0f);
  }

  void Split(float a, float b) {
    THatchLines::Split(a, b, Seg, Rnd,
                       [this](float s, float e, float offset) { Add(s, e, offset); });
  }

  // The bow is full at the middle and zero at t = ±Hl. The sine weights add up to 1, so the wave
  // never strays more than V sideways.
  TPHPoint CurvePoint(float t) const {
    const float r = t / Hl;
    const float off = Bow * (1.0f - r * r) + V * (std::sin(2.0f * kPi * t / L1 + F1) * 0.65f +
                                                  std::sin(2.0f * kPi * t / L2 + F2) * 0.35f);
    return {X + Dc * t - Ds * off, Y + Ds * t + Dc * off};
  }

  // The pixel of a point, or -1 outside the picture.
  long PixelAt(const TPHPoint& p) const {
    // Tested before the casts, which would truncate -0.5 to pixel 0; the negated form also rejects
    // NaN.
    if (!(p.X >= 0.0f && p.Y >= 0.0f)) return -1;
    const int ix = static_cast<int>(p.X), iy = static_cast<int>(p.Y);
    if (ix >= W || iy >= H) return -1;
    return long(iy) * W + ix;
  }

  float EdgeExtent(float sign) const {
    for (int k = 1;; ++k) {
      const float u = std::min(float(k), Hl);
      const long at = PixelAt(CurvePoint(sign * u));
      if (at >= 0 && In.EdgeMask[at] != 0) {
        const long beyond = PixelAt(CurvePoint(sign * (u + In.LA)));
        // At level 1, an edge at u = 12 with LA = 5 looks at 17: undilated level 2 there lets the
        // stroke cross, level 1 or outside the picture ends it at 11.
        if (!(beyond >= 0 && In.LevelUndil[beyond] > Level)) return u - 1.0f;
      }
      if (u >= Hl) break;
    }
    return Hl;
  }

  void Add(float a, float b, float offset) {
    Hl = (b - a) * 0.5f * ((Rnd.Next() - 0.5f) * 0.4f * In.Irr + 1.0f);
    if (Hl < 0.5f) return;
    const float o = (a + b) / 2.0f, m = L + offset;
    X = Cx - Sn * m + C * o;
    Y = Cy + C * m + Sn * o;
    // The tilt is at most 6 degrees times Irr, and less on long strokes so that an end shifts by
    // no more than 2 S: Hl = 60 and S = 1 allow about 1.9 degrees. The inner min keeps asin in its
    // domain.
    const float dev = std::min(In.Irr * 0.10471976f, std::asin(std::min(1.0f, 2.0f * In.S / Hl)));
    const float ang = Theta + (Rnd.Next() - 0.5f) * 2.0f * dev;
    Dc = std::cos(ang);
    Ds = std::sin(ang);
    Bow = (Rnd.Next() - 0.5f) * 2.0f * std::min(Hl * 2.0f * (In.Irr * 0.05f + 0.015f), 2.5f * In.S);
    V = In.Irr * 1.6f * In.S;
    L1 = 60.0f * In.S * (Rnd.Next() * 0.6f + 0.7f);
    L2 = 17.0f * In.S * (Rnd.Next() * 0.6f + 0.7f);
    F1 = Rnd.Next() * 2.0f * kPi;
    F2 = Rnd.Next() * 2.0f * kPi;
    float w = In.W0 * (1.0f + float(Level) * 0.15f) * ((Rnd.Next() - 0.5f) * In.Irr + 1.0f);
    if (w < 0.3f) w = 0.3f;
    const uint32_t colour = PHInkColorAt(In, X, Y);
    const float back = EdgeExtent(-1.0f);
    const float fwd = EdgeExtent(1.0f);
    Polyline(-back, fwd, w, colour);
  }

  void Polyline(float a, float b, float w, uint32_t colour) {
    const float len = b - a;
    if (len < In.MinRun) return;
    // A length of 11 at a step of 2.5 gives 5 pieces of 2.2, so 6 points.
    const int n = static_cast<int>(std::ceil(len / In.PtStep));
    TPHStrokeList& l = *Out;
    if (static_cast<int>(l.Items.size()) == l.Count)
      l.Items.resize(std::max<size_t>(2 * size_t(l.Count), 1024));
    if (static_cast<int>(l.Pts.size()) < l.PtCount + n + 1)
      l.Pts.resize(
          std::max<size_t>(2 * l.Pts.size(), std::max(size_t(l.PtCount) + n + 1, size_t(8192))));
    for (int i = 0; i <= n; ++i) l.Pts[l.PtCount + i] = CurvePoint(a + len * float(i) / float(n));
    l.Items[l.Count] = {l.PtCount, n + 1, w, colour};
    l.PtCount += n + 1;
    ++l.Count;
  }

  const TPHInput& In;
  TPenRandom& Rnd;
  TSegmentRules Seg;
  TPHStrokeList* Out = nullptr;
  int Level = 0;
  // The stroke being built.
  float X = 0, Y = 0, Dc = 1, Ds = 0, Hl = 0, Bow = 0, V = 0, L1 = 1, L2 = 1, F1 = 0, F2 = 0;
};

}  // namespace

uint32_t PHInkColorAt(const TPHInput& in, float x, float y) {
  constexpr uint32_t kBlack = 0xD9000000u;
  if (!in.Colour) return kBlack;
  const int ix = std::clamp(static_cast<int>(x), 0, in.W - 1);
  const int iy = std::clamp(static_cast<int>(y), 0, in.H - 1);
  const uint32_t c = in.Colour[size_t(iy) * in.W + ix];
  const uint32_t a = ChA(c);
  if (a == 0) return kBlack;
  const float fa = float(a);
  const float r = float(ChR(c)) / fa, g = float(ChG(c)) / fa, b = float(ChB(c)) / fa;
  const float l = 0.2126f * r + 0.7152f * g + 0.0722f * b;
  // With CA at 1 this is 216.75, so no channel exceeds the alpha of 217.
  const float k = 0.85f * in.CA * 255.0f;
  auto channel = [&](float v) {
    const float s = std::clamp(l + (v - l) * 1.3f, 0.0f, 1.0f);
    return static_cast<uint32_t>(Clamp255(RoundEven(s * k)));
  };
  return (217u << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

int GeneratePHHatching(const TPHInput& in, uint32_t seed, TPHStrokeList* lists) {
  TPenRandom rnd;
  TPHHatcher hatcher(in, rnd);
  return HatchUnderCap(hatcher, rnd, seed, kPHStrokeCap, "PenHatch", [&] {
    long total = 0;
    for (int k = 0; k < kPHLevels; ++k) {
      // Only the counts are reset, so a repeated pass overwrites the old strokes and reuses their
      // storage.
      lists[k].Count = 0;
      lists[k].PtCount = 0;
      hatcher.Layer(k, lists[k]);
      total += lists[k].Count;
    }
    return total;
  });
}

}  // namespace sketch
