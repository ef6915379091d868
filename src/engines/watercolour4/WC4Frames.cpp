/*
 * Turns the state of a painting into a small RGB picture and hands it to the Frame callback of the
 * settings. Emit keeps a composite of the committed layers between calls and adds just the layers
 * that are new, each first reduced by FrameLayer. A wet glaze is reduced the same way and laid
 * over that base for one frame, without entering it. SmoothFrame then works on the finished frame
 * in place. FInBase ties the calls together: it says how many layers the base holds, and -1 forces
 * a new start from bare paper.
 */
#include "engines/watercolour4/WC4Frames.h"

#include <algorithm>
#include <cmath>

#include "core/toolkit/Loops.h"

namespace U_Watercolor4 {

using namespace U_WC4Base;

namespace {

constexpr float kPaper[3] = {0.952f * 1.02f, 0.938f * 1.035f, 0.905f * 1.06f};

// Separable blur with clamped edges: horizontal, then vertical.
TSingleArray Blur(const TSingleArray& a, int w, int h, double sigma) {
  // Sigma must be above 0. A sigma of 0.8 gives r = 3 and seven weights, which are scaled to sum
  // to 1 so that flat areas keep their value.
  const int r = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<double> k(2 * r + 1);
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += k[i + r] = std::exp(-double(i) * i / (2 * sigma * sigma));
  for (double& v : k) v /= sum;
  TSingleArray t(a.size()), o(a.size());
  ParChunks(h, [&](int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = 0; x < w; ++x) {
        double s = 0;
        for (int i = -r; i <= r; ++i)
          s += k[i + r] * a[static_cast<size_t>(y) * w + std::clamp(x + i, 0, w - 1)];
        t[static_cast<size_t>(y) * w + x] = static_cast<float>(s);
      }
  });
  ParChunks(h, [&](int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = 0; x < w; ++x) {
        double s = 0;
        for (int i = -r; i <= r; ++i)
          s += k[i + r] * t[static_cast<size_t>(std::clamp(y + i, 0, h - 1)) * w + x];
        o[static_cast<size_t>(y) * w + x] = static_cast<float>(s);
      }
  });
  return o;
}

}  // namespace

void SmoothFrame(TPlanes& aPlanes, int w, int h, double aSigma) {
  for (TSingleArray& p : aPlanes) {
    const TSingleArray B = Blur(p, w, h, 0.8 * aSigma);
    const TSingleArray B2 = Blur(B, w, h, aSigma);
    ParChunks(h, [&](int y0, int y1) {
      for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < w; ++x) {
          float lo = B[static_cast<size_t>(y) * w + x], hi = lo;
          for (int yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy)
            for (int xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx) {
              const float v = B[static_cast<size_t>(yy) * w + xx];
              lo = std::min(lo, v);
              hi = std::max(hi, v);
            }
          const size_t i = static_cast<size_t>(y) * w + x;
          // The sharpening is held to the range of the 3 x 3 neighbourhood in B, so it adds no
          // halos: B = 0.5 and B2 = 0.45 give 0.65, cut to 0.6 if that is hi.
          p[i] = std::clamp(B[i] + 3 * (B[i] - B2[i]), lo, hi);
        }
    });
  }
}

TWC4Layer FrameLayer(const TWC4Layer& aSrc, const U_WC4Sim::TWC4Glaze* aWet, int st, int w2, int h2,
                     int aWp, int aHp, int q) {
  TWC4Layer out;
  out.Pig = aSrc.Pig;
  const int iw = aWp - 2 * q, ih = aHp - 2 * q;
  for (size_t j = 0; j < aSrc.Pig.size(); ++j) {
    TSingleArray plane(static_cast<size_t>(w2) * h2);
    ParFor(h2, [&](int a) {
      for (int i = 0; i < w2; ++i) {
        double s = 0;
        int cnt = 0;
        for (int cy = 0; cy < st; ++cy)
          for (int cx = 0; cx < st; ++cx) {
            const int x = i * st + cx, y = a * st + cy;
            // Blocks at the right and bottom may be partial. With iw = 1301 and st = 2 the last of
            // 651 columns averages x = 1300 alone, as cnt leaves out the rest.
            if (x >= iw || y >= ih) continue;
            if (aWet) {
              const size_t at = static_cast<size_t>(q + y) * aWp + q + x;
              s += double(aWet->D[j][at]) + aWet->G[j][at];
            } else {
              // A negative index counts as a cell with no pigment and still enters the average.
              const ptrdiff_t at = aSrc.IndexOf(q + x, q + y, aWp);
              s += at >= 0 ? double(aSrc.Amt[j][at]) : 0.0;
            }
            ++cnt;
          }
        plane[static_cast<size_t>(a) * w2 + i] = static_cast<float>(s / cnt);
      }
    });
    out.Amt.push_back(std::move(plane));
  }
  return out;
}

// Settings and layers are held by reference and must outlive the emitter.
TWC4FrameEmitter::TWC4FrameEmitter(const TWC4Settings& aSet, const std::vector<TWC4Layer>& aLayers,
                                   int aWp, int aHp, int aQ)
    : FSet(aSet), FLayers(aLayers), FWp(aWp), FHp(aHp), FQ(aQ) {}

double TWC4FrameEmitter::SinceFrameMs() const {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - FStamp)
      .count();
}

void TWC4FrameEmitter::Emit(int aPercent, int aLayers, const U_WC4Sim::TWC4Glaze* aWet,
                            const std::vector<int>& aWetPig) {
  if (!FSet.Frame) return;
  const int iw = FWp - 2 * FQ, ih = FHp - 2 * FQ;
  const int st = std::max(iw, ih) <= 1300 ? 1 : 2;
  const int w2 = (iw + st - 1) / st, h2 = (ih + st - 1) / st;
  if (aLayers != FInBase) {
    // Layers cannot be taken out of the base, so a smaller count rebuilds it. From 3 to 5, layers
    // 3 and 4 are added; from 3 to 2, layers 0 and 1 go onto new paper.
    if (FInBase < 0 || aLayers < FInBase) {
      TPlanes paper(3);
      for (int c = 0; c < 3; ++c) paper[c].assign(static_cast<size_t>(w2) * h2, kPaper[c]);
      FBaseSpec = U_WC4Optics::CompositeSpec(paper, {}, w2, h2, {}, 3.0f, false);
      FBaseRGB = U_WC4Optics::CompositeSpec({}, FBaseSpec, w2, h2, {}, 3.0f, true);
      FInBase = 0;
    }
    for (int l = FInBase; l < aLayers; ++l)
      U_WC4Optics::CompositeOnto(FBaseSpec, FBaseRGB, w2, h2,
                                 FrameLayer(FLayers[l], nullptr, st, w2, h2, FWp, FHp, FQ), 3.0f);
    FInBase = aLayers;
  }
  TPlanes frame;
  if (aWet) {
    TWC4Layer wet;
    wet.Pig = aWetPig;
    // The planes stay empty because FrameLayer reads D and G when given a wet glaze; aWetPig must
    // follow the glaze's plane order.
    wet.Amt.assign(aWetPig.size(), {});
    frame = U_WC4Optics::CompositeOverRGB(FBaseSpec, FBaseRGB, w2, h2,
                                          FrameLayer(wet, aWet, st, w2, h2, FWp, FHp, FQ), 3.0f);
  } else {
    frame = FBaseRGB;
  }
  SmoothFrame(frame, w2, h2, 1.0 / st);
  FSet.Frame(aPercent, frame, w2, h2);
  // Stamped after the callback returns, so its own time is not counted by SinceFrameMs.
  FStamp = std::chrono::steady_clock::now();
}

}  // namespace U_Watercolor4
