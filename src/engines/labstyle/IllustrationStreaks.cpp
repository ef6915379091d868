/*
 * Marks pixels as dark, plain or light by smearing random noise along a direction field taken from
 * the picture's gradients. StreakMarks drives it: StreakDirections gives the field, LIC smears
 * noise at three scales, and the weighted sum is thresholded per pixel. One generator feeds all
 * the noise, so the order and size of the NormalPlane calls shape the result; the draws therefore
 * stay outside the parallel loops.
 */
#include "engines/labstyle/IllustrationStreaks.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/toolkit/Blur.h"
#include "core/toolkit/Resample.h"
#include "core/toolkit/Stats.h"
#include "platform/Rounding.h"

using U_WC4Base::GaussIsoS;
using U_WC4Base::MeanS;
using U_WC4Base::ParFor;
using U_WC4Base::StdS;
using U_WC4Base::TWC4Rng;

namespace U_Illustration {

TSingleArray NormalPlane(TWC4Rng& rng, int n) {
  const U_WC4Base::TDoubleArray z = rng.StdNormal(n);
  return TSingleArray(z.begin(), z.end());
}

void StreakDirections(const TSingleArray& l, int w, int h, double sigmaGrad, double sigmaTensor,
                      TWC4Rng& rng, TSingleArray& dx, TSingleArray& dy) {
  const size_t n = size_t(w) * size_t(h);
  TSingleArray gy, gx;
  U_WC4Base::GradientS(GaussIsoS(l, w, h, sigmaGrad), w, h, gy, gx);
  // Products of the gradient are smoothed instead of the gradient itself, because opposite slopes
  // on the two sides of a line would cancel.
  TSingleArray xx(n), yy(n), xy(n);
  for (size_t i = 0; i < n; ++i) {
    xx[i] = gx[i] * gx[i];
    yy[i] = gy[i] * gy[i];
    xy[i] = gx[i] * gy[i];
  }
  U_WC4Base::Release(gx);
  U_WC4Base::Release(gy);
  xx = GaussIsoS(xx, w, h, sigmaTensor);
  yy = GaussIsoS(yy, w, h, sigmaTensor);
  xy = GaussIsoS(xy, w, h, sigmaTensor);
  const TSingleArray z = GaussIsoS(NormalPlane(rng, int(n)), w, h, 2 * sigmaTensor);
  const double sz = double(StdS(z)) + 1e-9;
  double energy = 0;
  for (size_t i = 0; i < n; ++i) energy += double(xx[i]) + double(yy[i]);
  // The random direction weighs 8 percent of the mean gradient energy: it takes over in flat areas
  // and barely shows beside strong structure.
  const double hq = 0.08 * energy / double(n);
  dx.resize(n);
  dy.resize(n);
  constexpr double kDeg = M_PI / 180;
  ParFor(h, [&](int y) {
    for (size_t i = size_t(y) * w; i < size_t(y + 1) * w; ++i) {
      // The fallback angle is -14 degrees where z is 0 and stays between -71.2 and 43.2 degrees.
      const double al = (26 * std::clamp(z[i] / sz, -2.2, 2.2) - 14) * kDeg;
      // (s, c) is the normal of the fallback streak, so it adds to the tensor like a gradient.
      // Half the atan2 is the dominant gradient angle, and the added 90 degrees turns it along the
      // streak.
      const double s = -std::sin(al), c = std::cos(al);
      const double phi =
          0.5 * std::atan2(2 * (xy[i] + hq * s * c), (xx[i] + hq * s * s) - (yy[i] + hq * c * c)) +
          M_PI / 2;
      dx[i] = float(std::cos(phi));
      dy[i] = float(std::sin(phi));
    }
  });
}

TSingleArray LIC(const TSingleArray& noise, const TSingleArray& fx, const TSingleArray& fy, int w,
                 int h, int len) {
  // Field and noise side by side: a path step reads one place.
  struct TCell {
    float X, Y, N, Pad;
  };
  std::vector<TCell> cell(noise.size());
  for (size_t i = 0; i < cell.size(); ++i) cell[i] = {fx[i], fy[i], noise[i], 0};
  std::vector<float> wk(size_t(std::max(len, 0)));
  for (int k = 0; k < len; ++k) wk[size_t(k)] = 1 - float(k) / float(len);
  TSingleArray res(noise.size());
  // Eight paths at a time (both directions of four pixels): each step waits on the
  // field it read, so independent paths side by side keep the processor busy.
  constexpr int kLanes = 8;
  ParFor(h, [&](int y) {
    for (int x0 = 0; x0 < w; x0 += kLanes / 2) {
      const int count = std::min(kLanes / 2, w - x0);
      float px[kLanes], py[kLanes], vx[kLanes], vy[kLanes], acc[kLanes], ws[kLanes];
      bool alive[kLanes];
      for (int l = 0; l < kLanes; ++l) {
        // Lanes past the row's end repeat the last valid pixel to keep the read in range and start
        // dead. With w = 10 and x0 = 8, lanes 4 to 7 start at x = 9 unused.
        const int x = x0 + std::min(l / 2, count - 1);
        const TCell& c = cell[size_t(y) * w + x];
        px[l] = x + 0.5f;
        py[l] = y + 0.5f;
        vx[l] = l % 2 ? c.X : -c.X;
        vy[l] = l % 2 ? c.Y : -c.Y;
        acc[l] = ws[l] = 0;
        alive[l] = l / 2 < count;
      }
      for (int k = 0; k < len; ++k) {
        bool any = false;
        for (int l = 0; l < kLanes; ++l) {
          if (!alive[l]) continue;
          px[l] += vx[l];
          py[l] += vy[l];
          const int ix = int(px[l]), iy = int(py[l]);
          // The sign is tested on the floats, since int(-0.3) is 0 and would pass as inside.
          if (px[l] < 0 || py[l] < 0 || ix >= w || iy >= h) {
            alive[l] = false;
            continue;
          }
          any = true;
          const TCell& c = cell[size_t(iy) * w + ix];
          acc[l] += c.N * wk[size_t(k)];
          ws[l] += wk[size_t(k)];
          float nx = c.X, ny = c.Y;
          // The field has no forward sense, so a vector pointing against the path is flipped;
          // otherwise the path would turn back on itself.
          if (nx * vx[l] + ny * vy[l] < 0) nx = -nx, ny = -ny;
          vx[l] = nx;
          vy[l] = ny;
        }
        if (!any) break;
      }
      for (int i = 0; i < count; ++i) {
        const size_t p = size_t(y) * w + x0 + i;
        // The pixel's own noise has weight 1. Dividing by the weights actually collected keeps
        // paths cut off at the border true averages.
        res[p] = (cell[p].N + acc[2 * i] + acc[2 * i + 1]) / (1 + ws[2 * i] + ws[2 * i + 1]);
      }
    }
  });
  return res;
}

std::vector<uint8_t> StreakMarks(const TSingleArray& l, int w, int h, double u, double area,
                                 const TIntArray& tones, const U_WC4Base::TDoubleArray& toneCount,
                                 double texture, int seed, const std::function<void(int)>& report) {
  const int n = w * h;
  std::vector<uint8_t> marks(size_t(n), 1);
  TWC4Rng rng;
  rng.Seed("illu|" + std::to_string(seed) + "|" + std::to_string(w) + "|" + std::to_string(h));
  TSingleArray dx, dy;
  StreakDirections(l, w, h, 2.5 * u, 45 * u, rng, dx, dy);

  TSingleArray mod = GaussIsoS(NormalPlane(rng, n), w, h, 70 * u);
  const double sm = double(StdS(mod)) + 1e-9;
  // Maps the noise to 0..1 with 0.5 as its middle; it later shifts the mix between fine and coarse
  // streaks.
  for (float& v : mod) v = float(std::clamp(0.5 * v / sm + 0.5, 0.0, 1.0));

  TSingleArray acc(size_t(n), 0.0f);
  struct TScale {
    int F;
    double Sigma, Length;
  };
  constexpr TScale kScales[3] = {{1, 1.3, 80}, {2, 3.2, 150}, {4, 7.5, 260}};
  for (int j = 0; j < 3; ++j) {
    const int f = kScales[j].F;
    const int sw = (w + f - 1) / f, sh = (h + f - 1) / f;
    TSingleArray sx, sy;
    if (f > 1) {
      sx.resize(size_t(sw) * sh);
      sy.resize(sx.size());
      for (int yy = 0; yy < sh; ++yy)
        for (int xx = 0; xx < sw; ++xx) {
          // The field is sampled, not averaged, as neighbouring vectors of opposite sign would
          // cancel.
          const size_t q = size_t(std::min(yy * f, h - 1)) * w + size_t(std::min(xx * f, w - 1));
          sx[size_t(yy) * sw + xx] = dx[q];
          sy[size_t(yy) * sw + xx] = dy[q];
        }
    }
    const TSingleArray noise =
        GaussIsoS(NormalPlane(rng, sw * sh), sw, sh, kScales[j].Sigma * u / f);
    // Lengths are in full-size pixels: with u = 1 and f = 4, 260 becomes 65 steps on the reduced
    // grid.
    const int len = std::max<int>(2, int(plat::Trunc(kScales[j].Length * u / f)));
    TSingleArray s = LIC(noise, f > 1 ? sx : dx, f > 1 ? sy : dy, sw, sh, len);
    if (f > 1) s = U_WC4Base::ResizeLanczos(s, sw, sh, w, h);
    const double mu = MeanS(s), sd = double(StdS(s)) + 1e-9;
    ParFor(h, [&](int y) {
      for (size_t i = size_t(y) * w; i < size_t(y + 1) * w; ++i) {
        // Where mod is 0 the scales weigh 0.4, 0.35 and 0.1, where it is 1 they weigh 0.1, 0.35
        // and 0.35. Each layer is standardised first, so these weights alone set its share.
        const double wt = j == 0 ? 0.1 + 0.3 * (1 - mod[i]) : j == 1 ? 0.35 : 0.1 + 0.25 * mod[i];
        acc[i] = float(acc[i] + wt * (s[i] - mu) / sd);
      }
    });
    if (report) report(68 + 5 * j);
  }
  const double sA = double(StdS(acc)) + 1e-9;
  const TSingleArray g = GaussIsoS(NormalPlane(rng, n), w, h, 55 * u);
  const double sG = double(StdS(g)) + 1e-9;
  // Fades streaks out in rare tones: a tone covering 0.4 percent of area or less gets 0, 1.4
  // percent gets 0.5 and 2.4 percent or more gets 1. Every label in tones must index toneCount.
  std::vector<double> q(toneCount.size());
  for (size_t t = 0; t < q.size(); ++t)
    q[t] = std::clamp((toneCount[t] / area - 0.004) / 0.02, 0.0, 1.0);
  const double x = std::clamp(texture, 0.0, 1.0);
  for (int i = 0; i < n; ++i) {
    const double qi = q[size_t(tones[size_t(i)])];
    // Added to both lo and hi, so it makes patches rich or poor in streaks of either kind.
    const double gi = 0.75 * g[size_t(i)] / sG;
    const double lo = (-acc[size_t(i)] / sA + gi) * qi;
    const double hi = (acc[size_t(i)] / sA + gi) * qi;
    // More texture lowers both limits, from 2.75 and 2.15 to 1.45 and 0.85. At texture 1 and qi =
    // 1, a normalised sum of -1.2 with gi = 0.4 gives lo = 1.6, a dark mark. Dark is tested first
    // and wins if both limits are passed.
    if (lo > 2.75 - 1.3 * x)
      marks[size_t(i)] = 0;
    else if (hi > 2.15 - 1.3 * x)
      marks[size_t(i)] = 2;
  }
  return marks;
}

}  // namespace U_Illustration
