/*
 * Finds the edges of a picture and draws them as soft dabs into a w x h byte mask. DetectLines
 * runs the stages in a fixed order over one TPlanes: Gradient fills Gx, Gy and M, Classify turns
 * them into weak and strong marks in State, Hysteresis settles these into lines or nothing, and
 * Render reads all four planes. The planes are allocated uncleared, so each stage relies on the
 * earlier ones having written them. The row passes run in parallel bands that write only their own
 * rows; Hysteresis stays on one thread because its components cross bands.
 */
#include "effects/sketch/LineMask.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/EffectProgress.h"
#include "effects/sketch/SketchPixels.h"
#include "platform/Parallel.h"
#include "platform/gfx/Blur.h"
#include "platform/gfx/Image.h"

namespace sketch {

namespace {

// kVisited exists only while Hysteresis walks a component. Weak pixels that no strong one reaches
// keep kWeak, which Render skips like kNone.
enum : uint8_t { kNone = 0, kWeak = 1, kStrong = 2, kLine = 3, kVisited = 255 };

int NearestD(double v) { return static_cast<int>(std::nearbyint(v)); }

// Rows in bands of at least this many, so that a band's set-up is paid rarely.
constexpr int kBandRows = 64;

// The last band takes what is left: 150 rows in bands of 64 give 0..64, 64..128 and 128..150.
// Bands run concurrently, so body may write only to rows y0..y1-1.
template <typename F>
void ForBands(int h, int bandRows, const F& body) {
  const int bands = (h + bandRows - 1) / bandRows;
  plat::ParallelFor(0, bands, [&](int b) {
    const int y0 = b * bandRows;
    body(y0, std::min(h, y0 + bandRows));
  });
}

// Working planes kept from the gradient to the rendering.
struct TPlanes {
  int W = 0, H = 0;
  // Grey is 0..255, so a Sobel sum lies within -1020..1020 and M is at most 2040; 16 bits hold
  // them.
  std::unique_ptr<int16_t[]> Gx, Gy;
  std::unique_ptr<uint16_t[]> M;
  std::unique_ptr<uint8_t[]> State;
};

std::unique_ptr<uint8_t[]> GreyPlane(const uint32_t* blurred, int w, int h, bool single) {
  std::unique_ptr<uint8_t[]> grey(new uint8_t[size_t(w) * h]);
  ForBands(h, kBandRows, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint32_t* s = blurred + size_t(y) * w;
      uint8_t* g = grey.get() + size_t(y) * w;
      for (int x = 0; x < w; ++x) {
        const uint32_t c = s[x];
        const uint32_t a = ChA(c);
        if (a == 255) {
          // The integer weights add up to 1000, so white gives exactly 255. This division
          // truncates, while the branches for partial alpha round to nearest.
          g[x] = static_cast<uint8_t>((299 * ChR(c) + 587 * ChG(c) + 114 * ChB(c)) / 1000);
        } else if (a == 0) {
          g[x] = 0;
        } else if (single) {
          const float fa = static_cast<float>(a);
          // Dividing by alpha restores the plain colour: a channel of 100 at alpha 128 becomes
          // about 199. The cap covers a channel larger than its alpha, which would otherwise
          // overflow the byte.
          const float r = std::min(255.0f, static_cast<float>(ChR(c)) * 255.0f / fa);
          const float gg = std::min(255.0f, static_cast<float>(ChG(c)) * 255.0f / fa);
          const float b = std::min(255.0f, static_cast<float>(ChB(c)) * 255.0f / fa);
          g[x] = static_cast<uint8_t>(RoundEven(0.299f * r + 0.587f * gg + 0.114f * b));
        } else {
          const double da = a;
          const double r = std::min(255.0, ChR(c) * 255.0 / da);
          const double gg = std::min(255.0, ChG(c) * 255.0 / da);
          const double b = std::min(255.0, ChB(c) * 255.0 / da);
          g[x] = static_cast<uint8_t>(NearestD(0.299 * r + 0.587 * gg + 0.114 * b));
        }
      }
    }
  });
  return grey;
}

void Gradient(const uint8_t* grey, TPlanes& p) {
  const int w = p.W, h = p.H;
  ForBands(h, kBandRows, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      int16_t* gxr = p.Gx.get() + size_t(y) * w;
      int16_t* gyr = p.Gy.get() + size_t(y) * w;
      uint16_t* mr = p.M.get() + size_t(y) * w;
      // The outermost pixels lack neighbours for the 3 x 3 kernel and get zero, so no line starts
      // there. They must still be written, since the window sums in Classify read them.
      if (y == 0 || y == h - 1) {
        std::memset(gxr, 0, sizeof(int16_t) * w);
        std::memset(gyr, 0, sizeof(int16_t) * w);
        std::memset(mr, 0, sizeof(uint16_t) * w);
        continue;
      }
      const uint8_t* up = grey + size_t(y - 1) * w;
      const uint8_t* mid = grey + size_t(y) * w;
      const uint8_t* dn = grey + size_t(y + 1) * w;
      gxr[0] = gyr[0] = 0;
      mr[0] = 0;
      gxr[w - 1] = gyr[w - 1] = 0;
      mr[w - 1] = 0;
      for (int x = 1; x < w - 1; ++x) {
        // gx is positive when the right side is brighter, gy when the lower side is; Render relies
        // on these signs to find the dark side. A vertical step from 0 to 255 gives gx = 1020, gy
        // = 0 and a magnitude of 1020.
        const int gx =
            up[x + 1] + 2 * mid[x + 1] + dn[x + 1] - up[x - 1] - 2 * mid[x - 1] - dn[x - 1];
        const int gy = dn[x - 1] + 2 * dn[x] + dn[x + 1] - up[x - 1] - 2 * up[x] - up[x + 1];
        gxr[x] = static_cast<int16_t>(gx);
        gyr[x] = static_cast<int16_t>(gy);
        mr[x] = static_cast<uint16_t>(std::abs(gx) + std::abs(gy));
      }
    }
  });
}

// Non-maximum suppression and the double threshold against the window mean. The
// window sums come from running column sums, so their cost does not grow with R.
void Classify(const TLineMaskRules& rules, TPlanes& p) {
  const int w = p.W, h = p.H, R = std::max(0, rules.Radius);
  const uint16_t* M = p.M.get();
  const int th = rules.Th, tl = rules.Tl;
  // Setting up a band sums as many as 2R + 1 rows. With R = 40 that is 81 rows against a band of
  // 160, so the set-up stays below the work it serves.
  const int bandRows = std::max(kBandRows, 4 * R);
  ForBands(h, bandRows, [&](int y0, int y1) {
    std::vector<uint32_t> col(w, 0);
    std::vector<uint64_t> pre(size_t(w) + 1, 0);
    // Column sums of the window of row y0.
    int top = std::max(0, y0 - R), bottom = std::min(h - 1, y0 + R);
    for (int yy = top; yy <= bottom; ++yy) {
      const uint16_t* mr = M + size_t(yy) * w;
      for (int x = 0; x < w; ++x) col[x] += mr[x];
    }
    for (int y = y0; y < y1; ++y) {
      if (y > y0) {
        // Moves the window down one row. Rows outside the picture were never added, so the two
        // bounds tests keep the sums exact at the top and bottom.
        const int add = y + R, drop = y - R - 1;
        if (add < h) {
          const uint16_t* mr = M + size_t(add) * w;
          for (int x = 0; x < w; ++x) col[x] += mr[x];
        }
        if (drop >= 0) {
          const uint16_t* mr = M + size_t(drop) * w;
          for (int x = 0; x < w; ++x) col[x] -= mr[x];
        }
        top = std::max(0, y - R);
        bottom = std::min(h - 1, y + R);
      }
      uint8_t* st = p.State.get() + size_t(y) * w;
      std::memset(st, kNone, w);
      if (y == 0 || y == h - 1) continue;
      // Prefix sums over the columns: pre[b + 1] - pre[a] is the window total of columns a..b in
      // one subtraction. pre[0] stays 0.
      for (int x = 0; x < w; ++x) pre[x + 1] = pre[x] + col[x];
      const uint16_t* mr = M + size_t(y) * w;
      const int16_t* gxr = p.Gx.get() + size_t(y) * w;
      const int16_t* gyr = p.Gy.get() + size_t(y) * w;
      const int64_t rows = bottom - top + 1;
      for (int x = 1; x < w - 1; ++x) {
        const int m = mr[x];
        // The test for zero matters if Tl is 0: a flat area would otherwise pass the later
        // comparisons as a weak edge.
        if (m < tl || m == 0) continue;
        const int gx = gxr[x], gy = gyr[x];
        const int ax = std::abs(gx), ay = std::abs(gy);
        ptrdiff_t o1, o2;  // offsets of the two neighbours compared
        if (ax == 0) {
          o1 = -w, o2 = w;
        } else if (ay == 0) {
          o1 = -1, o2 = 1;
        } else {
          // r is 1000 times the slope |gy| / |gx|, and the neighbours compared lie along the
          // gradient, across the edge. gx = 100, gy = -30 gives 300: left and right. gx = 100, gy
          // = 80 gives 800 with equal signs: upper left and lower right.
          const int r = (ay * 1000) / ax;
          if (r <= 413)
            o1 = -1, o2 = 1;
          else if (r >= 2415)
            o1 = -w, o2 = w;
          else if ((gx > 0) == (gy > 0))
            o1 = -w - 1, o2 = w + 1;
          else
            o1 = -w + 1, o2 = w - 1;
        }
        // Only a strictly larger neighbour suppresses the pixel. Two equal pixels side by side
        // both stay, so a line may be two pixels thick here, but an even edge never vanishes.
        if (m < mr[x + o1] || m < mr[x + o2]) continue;
        const int x0 = std::max(0, x - R), x1 = std::min(w - 1, x + R);
        const int64_t sum = static_cast<int64_t>(pre[x1 + 1] - pre[x0]);
        // The divisor counts only the part of the window inside the picture, so the mean does not
        // sink near the borders.
        const int64_t mean = sum / (rows * (x1 - x0 + 1));
        const float fm = static_cast<float>(mean);
        // Strong needs both the fixed threshold and the local one, so busy texture raises its own
        // bar. With Th 200, Tl 60, KH 2.5, KL 1.25 and a mean of 100, m = 220 misses 250 but
        // passes 125 and becomes weak.
        if (m >= th && m >= RoundEven(fm * rules.KH))
          st[x] = kStrong;
        else if (m >= tl && m >= RoundEven(fm * rules.KL))
          st[x] = kWeak;
      }
    }
  });
}

// Grows each component from a strong pixel through its eight neighbours, taking in weak and strong
// ones alike. An explicit stack replaces recursion, whose depth could reach the component's size.
// Pixel indices are 32-bit signed, so w * h must fit in that range.
void Hysteresis(const TLineMaskRules& rules, TPlanes& p) {
  const int w = p.W, h = p.H;
  uint8_t* st = p.State.get();
  std::vector<int32_t> stack, component;
  const size_t n = size_t(w) * h;
  for (size_t i = 0; i < n; ++i) {
    if (st[i] != kStrong) continue;
    stack.clear();
    component.clear();
    st[i] = kVisited;
    stack.push_back(static_cast<int32_t>(i));
    while (!stack.empty()) {
      const int32_t q = stack.back();
      stack.pop_back();
      component.push_back(q);
      const int qx = q % w, qy = q / w;
      for (int dy = -1; dy <= 1; ++dy) {
        const int ny = qy + dy;
        if (ny < 0 || ny >= h) continue;
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = qx + dx;
          if ((dx == 0 && dy == 0) || nx < 0 || nx >= w) continue;
          const int32_t k = ny * w + nx;
          if (st[k] == kWeak || st[k] == kStrong) {
            // Marked when pushed, not when popped, so that a pixel with several neighbours in the
            // component enters the stack once and is counted once.
            st[k] = kVisited;
            stack.push_back(k);
          }
        }
      }
    }
    // The size is known only after the whole walk, hence the separate list. It counts pixels, weak
    // ones included: with MinLength 4, three pixels are erased and four are kept.
    const uint8_t mark = static_cast<int>(component.size()) < rules.MinLength ? kNone : kLine;
    for (int32_t q : component) st[q] = mark;
  }
}

// Coverage of the disc stamps, one table per radius 1..WMax over the square of
// half side floor(w + Rim).
struct TStamp {
  int Reach = 0;
  std::vector<float> Cov;  // (2 Reach + 1)^2, row-major
};

// Entry 0 stays empty because Render draws radius 0 as a cross. For w = 1 and Rim = 0.5 the edge
// is at 1.5: a 3 x 3 table with 1 in the centre, 0.5 beside it and about 0.09 in the corners.
std::vector<TStamp> MakeStamps(const TLineMaskRules& rules) {
  std::vector<TStamp> stamps(std::max(rules.WMax, 0) + 1);
  for (int w = 1; w < static_cast<int>(stamps.size()); ++w) {
    const float e = static_cast<float>(w) + rules.Rim;
    TStamp& s = stamps[w];
    s.Reach = static_cast<int>(std::floor(e));
    const int side = 2 * s.Reach + 1;
    s.Cov.assign(size_t(side) * side, 0.0f);
    for (int dy = -s.Reach; dy <= s.Reach; ++dy)
      for (int dx = -s.Reach; dx <= s.Reach; ++dx) {
        const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
        if (e >= d)
          s.Cov[size_t(dy + s.Reach) * side + (dx + s.Reach)] = std::clamp(e - d, 0.0f, 1.0f);
      }
  }
  return stamps;
}

// Keeps the darker of two overlapping dabs. v must not exceed 255, or the cast would wrap; zero
// and below change nothing.
inline void Raise(uint8_t& t, int v) {
  if (v > t) t = static_cast<uint8_t>(v);
}

void Render(const TLineMaskRules& rules, const TPlanes& p, std::vector<uint8_t>& mask) {
  const int w = p.W, h = p.H;
  const std::vector<TStamp> stamps = MakeStamps(rules);
  // The extra row covers the shift toward the dark side. Without it a band would miss dabs centred
  // just outside it, leaving cuts at the band borders.
  const int reach = (stamps.empty() ? 1 : std::max(1, stamps.back().Reach)) + 1;
  const int thDiv = std::max(rules.Th, 1);
  const uint8_t* st = p.State.get();
  const int16_t* GX = p.Gx.get();
  const int16_t* GY = p.Gy.get();
  const uint16_t* M = p.M.get();
  uint8_t* out = mask.data();
  // Each band draws every dab reaching into it, clipped to its rows; taking the
  // maximum makes the result independent of the order.
  ForBands(h, kBandRows, [&](int y0, int y1) {
    const int from = std::max(0, y0 - reach), to = std::min(h, y1 + reach);
    for (int y = from; y < to; ++y) {
      const uint8_t* sr = st + size_t(y) * w;
      for (int x = 0; x < w; ++x) {
        if (sr[x] != kLine) continue;
        const size_t i = size_t(y) * w + x;
        const int n = M[i];
        // With Detail and Weight at 50, Th is 200 and the gains are 0.65 and 0.8. A magnitude of
        // 400 gives 10 + 350 + 20 = 380, times 0.52, rounded to 198.
        const int base =
            rules.IntensityBase + (n * rules.IntensityScale) / thDiv + rules.IntensityBias;
        int v = RoundEven(static_cast<float>(base) * rules.GainA * rules.GainB);
        v = std::min(v, 255);
        if (v <= 0) continue;
        int wd = rules.W0;
        const int gx = GX[i], gy = GY[i];
        if (rules.W0 > 0 && n > 0) {
          int s = 0;
          for (int qy = std::max(0, y - 1); qy <= std::min(h - 1, y + 1); ++qy)
            for (int qx = std::max(0, x - 1); qx <= std::min(w - 1, x + 1); ++qx) {
              const size_t k = size_t(qy) * w + qx;
              s += std::abs(GX[k] - gx) + std::abs(GY[k] - gy);
            }
          // b measures how much the gradient changes within the 3 x 3 neighbourhood, relative to
          // the pixel's own magnitude. Middling values widen the dab: W0 = 2 and b = 1.0 ask for 2
          // + 2, and a WMax of 3 limits it to 3. Even edges and very uneven spots keep W0.
          const float b = static_cast<float>(s) / static_cast<float>(std::max(9 * n, 1));
          if (b > 0.35f && b < 1.5f)
            wd = std::min(rules.W0 + RoundEven((b - 0.35f) * static_cast<float>(rules.W0) * 1.5f),
                          rules.WMax);
        }
        int cx = x, cy = y;
        if (rules.ShiftToDark) {
          // The gradient points to the bright side, so the step goes against it: gx > 0 moves the
          // centre left. The clamp keeps it inside the picture.
          cx = std::clamp(x - (gx > 0) + (gx < 0), 0, w - 1);
          cy = std::clamp(y - (gy > 0) + (gy < 0), 0, h - 1);
        }
        if (wd > 0) {
          // An unwidened wd is W0, which is not compared with WMax here, so the index is capped at
          // the last table.
          const TStamp& sp = stamps[std::min<size_t>(wd, stamps.size() - 1)];
          const int side = 2 * sp.Reach + 1;
          const int ty0 = std::max({y0, cy - sp.Reach}), ty1 = std::min({y1 - 1, cy + sp.Reach});
          const int tx0 = std::max(0, cx - sp.Reach), tx1 = std::min(w - 1, cx + sp.Reach);
          const float fv = static_cast<float>(v);
          for (int ty = ty0; ty <= ty1; ++ty) {
            // Points at the centre column of the stamp's row, so that tx - cx, which may be
            // negative, indexes it directly.
            const float* cov = sp.Cov.data() + size_t(ty - cy + sp.Reach) * side + sp.Reach;
            uint8_t* o = out + size_t(ty) * w;
            for (int tx = tx0; tx <= tx1; ++tx) {
              const float c = cov[tx - cx];
              if (c > 0.0f) Raise(o[tx], RoundEven(fv * c));
            }
          }
        } else {
          // For v = 198 and shares of 0.4 and 0.12, the side neighbours get 79 and the corners 24.
          const int v4 = NearestD(rules.Cross4 * static_cast<double>(v));
          const int vd = NearestD(rules.CrossDiag * static_cast<double>(v));
          for (int ty = std::max(y0, cy - 1); ty <= std::min(y1 - 1, cy + 1); ++ty) {
            uint8_t* o = out + size_t(ty) * w;
            for (int tx = std::max(0, cx - 1); tx <= std::min(w - 1, cx + 1); ++tx) {
              const int dist = std::abs(tx - cx) + std::abs(ty - cy);
              Raise(o[tx], dist == 0 ? v : (dist == 1 ? v4 : vd));
            }
          }
        }
      }
    }
  });
}

}  // namespace

// Two straight pieces that meet at 200 for Detail 50: it falls from 800 at 0, then more gently to
// 20 at 100. The floor also holds for larger values.
int LineHighThreshold(int detail) {
  if (detail <= 50) return 800 - 12 * detail;
  return std::max(20, NearestD(200.0 - 3.6 * (detail - 50)));
}

TLineMaskRules LineMaskRules(int w, int h, int detail, int weight) {
  detail = std::clamp(detail, 0, 100);
  weight = std::clamp(weight, 0, 100);
  TLineMaskRules r;
  const int m = std::min(w, h);
  r.BlurSigma = 1.0f;
  r.SingleGrey = false;
  r.Th = LineHighThreshold(detail);
  r.Tl = (r.Th * 3) / 10;
  r.KH = static_cast<float>(3.5 - 0.02 * detail);
  r.KL = r.KH * 0.5f;
  // Both limits follow the shorter side: 900 pixels give a MinLength of 4 and a Radius of 7, 2400
  // give 8 and 14.
  r.MinLength = std::max(4, m / 300);
  r.Radius = std::clamp(m / 120, 6, 14);
  // Weights up to 16 round to 0 and select the one-pixel cross; 17 gives radius 1, and the
  // heaviest stop at 2.
  r.W0 = std::min(NearestD(0.03 * weight), 2);
  r.WMax = r.W0 + std::max(1, r.W0 / 2);
  r.IntensityBase = detail / 5;
  r.IntensityScale = 175;
  r.IntensityBias = 20;
  r.GainA = static_cast<float>(detail) / 100.0f * 0.7f + 0.3f;
  r.GainB = static_cast<float>(weight) / 100.0f * 0.4f + 0.6f;
  r.Rim = 0.5f;
  r.Cross4 = 0.4f;
  r.CrossDiag = 0.12f;
  r.ShiftToDark = true;
  return r;
}

TLineMaskRules ComicContourRules(int pitch, int p5) {
  p5 = std::clamp(p5, 0, 100);
  TLineMaskRules r;
  r.BlurSigma = static_cast<float>(p5) / 100.0f + 1.0f;
  r.SingleGrey = true;
  r.Th = LineHighThreshold(p5);
  r.Tl = (r.Th * 3) / 10;
  r.KH = static_cast<float>(3.5 - 0.02 * p5);
  r.KL = r.KH * 0.5f;
  r.Radius = std::max(pitch, 6);
  r.MinLength = std::max(5, NearestD(0.6 * pitch));
  // Scales with the screen pitch: p5 = 60 at pitch 9 gives 2. The cut-off at 25 also keeps the
  // formula from going negative below 20.
  r.W0 = p5 <= 25 ? 0 : std::min(NearestD((p5 - 20) / 20.0 * pitch / 9.0), 12);
  r.WMax = r.W0 + std::max(1, r.W0 / 2);
  r.IntensityBase = p5 / 5;
  r.IntensityScale = 150;
  r.IntensityBias = 30;
  r.GainA = r.GainB = 1.0f;
  r.Rim = 1.0f;
  r.Cross4 = 0.65f;
  r.CrossDiag = 0.3f;
  r.ShiftToDark = false;
  return r;
}

void DetectLines(const uint32_t* pixels, int w, int h, ptrdiff_t stride,
                 const TLineMaskRules& rules, std::vector<uint8_t>& mask,
                 const TStageCheck& check) {
  // Sized and zeroed before any return, so the caller gets a blank mask of full size for tiny
  // pictures or null pixels, and also when check raises, as both checks come before Render.
  mask.assign(size_t(std::max(w, 0)) * std::max(h, 0), 0);
  if (w < 3 || h < 3 || pixels == nullptr) return;
  TPlanes p;
  p.W = w;
  p.H = h;
  {
    std::unique_ptr<uint32_t[]> blurred(new uint32_t[size_t(w) * h]);
    gfx::px::GaussianBlur(
        gfx::px::ConstView(reinterpret_cast<const uint8_t*>(pixels), w, h, stride * 4),
        gfx::px::View{reinterpret_cast<uint8_t*>(blurred.get()), w, h, ptrdiff_t(w) * 4, 4},
        rules.BlurSigma, rules.BlurSigma, gfx::px::BlurEdge::Clamp);
    std::unique_ptr<uint8_t[]> grey = GreyPlane(blurred.get(), w, h, rules.SingleGrey);
    // Freed as soon as the grey exists, before the gradient planes are allocated, to keep the peak
    // memory down. The block's end releases the grey in the same way.
    blurred.reset();
    p.Gx.reset(new int16_t[size_t(w) * h]);
    p.Gy.reset(new int16_t[size_t(w) * h]);
    p.M.reset(new uint16_t[size_t(w) * h]);
    Gradient(grey.get(), p);
  }
  if (check) check();
  p.State.reset(new uint8_t[size_t(w) * h]);
  Classify(rules, p);
  Hysteresis(rules, p);
  if (check) check();
  Render(rules, p, mask);
}

void DetectLines(const gfx::Image& src, int w, int h, const TLineMaskRules& rules,
                 std::vector<uint8_t>& mask, const TStageCheck& check) {
  mask.assign(size_t(std::max(w, 0)) * std::max(h, 0), 0);
  if (w < 3 || h < 3) return;
  const gfx::Image px = src.isNull() ? gfx::Image() : src.asPremulBGRA();
  if (px.isNull() || px.pixels() == nullptr) return;  // a failed read-back: no lines
  // Equal sizes need no copy: the rows are read in place with the image's own stride, converted
  // from bytes to pixels.
  if (px.width() == w && px.height() == h) {
    DetectLines(px.row32(0), w, h, static_cast<ptrdiff_t>(px.rowBytes() / 4), rules, mask, check);
    return;
  }
  // Drawn at (0, 0) into a w x h surface: the overlap, transparent elsewhere.
  std::vector<uint32_t> canvas(size_t(w) * h, 0u);
  // A larger source is cropped, not scaled. Around a smaller one the canvas is transparent and
  // counts as grey 0, so the rim of a bright picture can itself become a line.
  const int cw = std::min(w, px.width()), ch = std::min(h, px.height());
  for (int y = 0; y < ch; ++y) std::memcpy(&canvas[size_t(y) * w], px.row32(y), size_t(cw) * 4);
  DetectLines(canvas.data(), w, h, w, rules, mask, check);
}

}  // namespace sketch

// The rules come from the requested w x h, not from the source's own size. For pictures under 3
// pixels either way the detector returns early and the cancellation check never runs.
void BuildLineMask(const gfx::Image& src, int w, int h, int detail, int weight,
                   std::vector<uint8_t>& mask) {
  sketch::DetectLines(src, w, h, sketch::LineMaskRules(w, h, detail, weight), mask,
                      [] { CheckCancellation(); });
}
