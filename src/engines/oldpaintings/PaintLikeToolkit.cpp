/*
 * Filters and colour routines over row-major float planes of w * h values, with the lookup tables
 * they read. The plane filters split rows or columns over the worker team in ranges that write
 * separate outputs, so the split does not change a result. GaussP, BoxR, DownS and UpApply are the
 * blocks from which GuidedFilter and RollingGuidance are built. ToLabImg reads the tables to make
 * Lab planes; MatchPlane and MoveColours measure such data with QuantileTable and PlaneStats3,
 * then shift it toward given statistics.
 */
#include "engines/oldpaintings/PaintLikeToolkit.h"

#include <algorithm>
#include <cmath>

#include "platform/Exceptions.h"
#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace U_PaintLike {

namespace {

void FillTables(TPLTables& t) {
  for (int k = 0; k < 256; ++k) {
    const double v = k / 255.0;
    // The sRGB curve is a straight line near black and a power above it: byte 10 (0.0392) still
    // takes the line, byte 11 (0.0431) the power.
    t.Decode[k] = float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  }
  for (int k = 0; k < 8194; ++k) {
    const double v = k / 8192.0;
    // The straight part replaces the cube root near 0, where its slope grows without bound; k = 73
    // is the first entry on the cube root.
    t.LabF[k] = float(v > 0.008856 ? std::cbrt(v) : 7.787 * v + 16.0 / 116.0);
  }
  for (int k = 0; k < 8193; ++k) {
    const double v = k / 8192.0;
    // The curve is steepest at 12.92, so one table step moves the result by at most 255 * 12.92 /
    // 8192 = 0.40 of a byte and no byte value is skipped.
    const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    t.Encode[k] = uint8_t(std::clamp<int64_t>(plat::Round(255 * e), 0, 255));
  }
  static const double kAngles[5] = {-20, -10, 0, 10, 20};
  // Pose k has the angle k % 5 and is mirrored from 5 on: 2 leaves the picture as it is, 7 is the
  // plain mirror image.
  for (int k = 0; k < 10; ++k) {
    const double a = kAngles[k % 5] * M_PI / 180.0;
    t.Cos[k] = float(std::cos(a));
    t.Sin[k] = float(std::sin(a));
    t.Flip[k] = k < 5 ? 1.0f : -1.0f;
    t.Cos2[k] = float(std::cos(2 * a));
    t.Sin2[k] = float(std::sin(2 * a));
  }
}

inline int Clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// Filled while this unit's statics are set up. A static initialiser of another unit that runs
// earlier would read zeros here.
TPLTables gPLTables = [] {
  TPLTables t;
  FillTables(t);
  return t;
}();

// Rewrites the shared tables in place without a lock, so it must not run while workers read them.
void PLInitTables() { FillTables(gPLTables); }

// Cuts count into equal ranges, the last one possibly shorter. The ranges may run at the same
// time, so body must not write what another range reads or writes.
void ParRows(TOPTeam& team, int count, const std::function<void(int, int)>& body) {
  if (count <= 0) return;
  const int chunks = std::min(count, 4 * team.Size());
  const int cs = (count + chunks - 1) / chunks;
  // Counted again from the rounded-up range size. With 100 rows and a team of 4, 16 chunks give
  // ranges of 7 rows and 15 items; a sixteenth would start at row 105, past the end.
  const int items = (count + cs - 1) / cs;
  team.Run(items, [&](int i) { body(i * cs, std::min(count, (i + 1) * cs)); });
}

void ParRows(TOPTeam& team, int count, size_t work, const std::function<void(int, int)>& body) {
  // A plane of 181 x 181 (32761 pixels) stays on the calling thread; one of 256 x 128 (32768) is
  // shared.
  if (work < 32768) {
    if (count > 0) body(0, count);
    return;
  }
  ParRows(team, count, body);
}

// Gaussian blur as a row pass into tmp and a column pass into out, with border pixels repeated
// outwards. sigma must be above 0, as the weights divide by its square.
TPlane GaussP(const TPlane& p, int w, int h, double sigma, TOPTeam& team) {
  TPlane out(p.size());
  if (w <= 0 || h <= 0) return out;
  // The kernel reaches three sigma to either side, at least one pixel: sigma 1.5 gives r = 5 and
  // 11 weights.
  const int r = std::max(1, int(std::ceil(3 * sigma)));
  std::vector<double> kd(2 * r + 1);
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += kd[i + r] = std::exp(-double(i) * i / (2 * sigma * sigma));
  std::vector<float> k(2 * r + 1);
  // Dividing by the sum makes the weights add up to 1, so a flat plane keeps its level.
  for (int i = 0; i <= 2 * r; ++i) k[i] = float(kd[i] / sum);
  TPlane tmp(p.size());
  ParRows(team, h, size_t(w) * h, [&](int y0, int y1) {
    std::vector<float> pad(size_t(w) + 2 * r);
    for (int y = y0; y < y1; ++y) {
      const float* src = p.data() + size_t(y) * w;
      // pad[x + r] holds pixel x, so the window that starts at pad + x is centred on x and the
      // inner loop needs no border test.
      for (int i = 0; i < w + 2 * r; ++i) pad[i] = src[Clampi(i - r, 0, w - 1)];
      float* dst = tmp.data() + size_t(y) * w;
      for (int x = 0; x < w; ++x) {
        const float* q = pad.data() + x;
        float s = 0;
        for (int i = 0; i <= 2 * r; ++i) s += k[i] * q[i];
        dst[x] = s;
      }
    }
  });
  // Adds whole weighted rows instead of walking down columns, which keeps memory access in order.
  // It reads tmp rows outside its own range, so the row pass must be complete.
  ParRows(team, h, size_t(w) * h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      float* dst = out.data() + size_t(y) * w;
      std::fill(dst, dst + w, 0.0f);
      for (int i = -r; i <= r; ++i) {
        const float* src = tmp.data() + size_t(Clampi(y + i, 0, h - 1)) * w;
        const float kk = k[i + r];
        for (int x = 0; x < w; ++x) dst[x] += kk * src[x];
      }
    }
  });
  return out;
}

// Mean over a square of side 2r + 1 by running sums, so the cost does not grow with r. At the
// border the window is clipped and divided by the pixels it really holds: with r = 1, column 0
// averages two pixels and column 1 three. The sums are doubles so that the repeated adding and
// subtracting leaves little drift.
TPlane BoxR(const TPlane& p, int w, int h, int r, TOPTeam& team) {
  TPlane tmp(p.size()), out(p.size());
  if (w <= 0 || h <= 0) return out;
  ParRows(team, h, size_t(w) * h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const float* s = p.data() + size_t(y) * w;
      float* d = tmp.data() + size_t(y) * w;
      double sum = 0;
      // The window of column 0: columns 0..r, or the whole row when it is shorter.
      for (int x = 0; x <= std::min(r, w - 1); ++x) sum += s[x];
      for (int x = 0; x < w; ++x) {
        const int lo = std::max(0, x - r), hi = std::min(w - 1, x + r);
        d[x] = float(sum / (hi - lo + 1));
        // Slides the window on for x + 1: column x + r + 1 enters and x - r leaves, where they
        // exist.
        if (x + r + 1 < w) sum += s[x + r + 1];
        if (x - r >= 0) sum -= s[x - r];
      }
    }
  });
  // Split by columns, because a running sum goes down the plane and a range of rows would have to
  // rebuild it at its start. Each range keeps one sum a column.
  ParRows(team, w, size_t(w) * h, [&](int x0, int x1) {
    const int n = x1 - x0;
    std::vector<double> sum(n, 0.0);
    for (int y = 0; y <= std::min(r, h - 1); ++y) {
      const float* s = tmp.data() + size_t(y) * w + x0;
      for (int i = 0; i < n; ++i) sum[i] += s[i];
    }
    for (int y = 0; y < h; ++y) {
      const int lo = std::max(0, y - r), hi = std::min(h - 1, y + r);
      const double inv = 1.0 / (hi - lo + 1);
      float* d = out.data() + size_t(y) * w + x0;
      for (int i = 0; i < n; ++i) d[i] = float(sum[i] * inv);
      if (y + r + 1 < h) {
        const float* s = tmp.data() + size_t(y + r + 1) * w + x0;
        for (int i = 0; i < n; ++i) sum[i] += s[i];
      }
      if (y - r >= 0) {
        const float* s = tmp.data() + size_t(y - r) * w + x0;
        for (int i = 0; i < n; ++i) sum[i] -= s[i];
      }
    }
  });
  return out;
}

// Greatest (aMax) or least value in a square of side 2r + 1, clipped at the border. The row pass
// followed by the column pass gives the same as the full square, since a maximum of maxima is the
// maximum. Unlike BoxR, the cost grows with r.
TPlane MorphR(const TPlane& p, int w, int h, int r, bool aMax, TOPTeam& team) {
  TPlane tmp(p.size()), out(p.size());
  if (w <= 0 || h <= 0) return out;
  ParRows(team, h, size_t(w) * h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const float* s = p.data() + size_t(y) * w;
      float* d = tmp.data() + size_t(y) * w;
      for (int x = 0; x < w; ++x) {
        const int lo = std::max(0, x - r), hi = std::min(w - 1, x + r);
        float m = s[lo];
        for (int i = lo + 1; i <= hi; ++i) m = aMax ? std::max(m, s[i]) : std::min(m, s[i]);
        d[x] = m;
      }
    }
  });
  ParRows(team, h, size_t(w) * h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const int lo = std::max(0, y - r), hi = std::min(h - 1, y + r);
      float* d = out.data() + size_t(y) * w;
      std::copy_n(tmp.data() + size_t(lo) * w, w, d);
      for (int j = lo + 1; j <= hi; ++j) {
        const float* s = tmp.data() + size_t(j) * w;
        if (aMax)
          for (int x = 0; x < w; ++x) d[x] = std::max(d[x], s[x]);
        else
          for (int x = 0; x < w; ++x) d[x] = std::min(d[x], s[x]);
      }
    }
  });
  return out;
}

// Shrinks by the mean of step x step blocks. Sizes round up, so a remainder gets a block of its
// own; nw and nh return the new size.
TPlane DownS(const TPlane& p, int w, int h, int step, TOPTeam& team, int& nw, int& nh) {
  nw = (w + step - 1) / step;
  nh = (h + step - 1) / step;
  TPlane out(size_t(nw) * nh);
  const int onw = nw;
  ParRows(team, nh, size_t(w) * h, [&](int i0, int i1) {
    std::vector<double> acc(onw);
    for (int i = i0; i < i1; ++i) {
      std::fill(acc.begin(), acc.end(), 0.0);
      const int ya = i * step, yb = std::min(h, (i + 1) * step);
      for (int y = ya; y < yb; ++y) {
        const float* s = p.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x) acc[x / step] += s[x];
      }
      for (int j = 0; j < onw; ++j) {
        // The last block is averaged over the pixels it has: width 10 with step 4 gives 3 blocks,
        // the last one 2 wide.
        const int cw = std::min(w, (j + 1) * step) - j * step;
        out[size_t(i) * onw + j] = float(acc[j] / (double(cw) * (yb - ya)));
      }
    }
  });
  return out;
}

void UpApply(const TPlane& ca, const TPlane& cb, int nw, int nh, TPlane& j, int w, int h, int step,
             TOPTeam& team) {
  std::vector<int> x0s(w);
  std::vector<float> fxs(w);
  for (int x = 0; x < w; ++x) {
    // Position of the pixel's centre in units of block centres, held at the outermost ones. With
    // step 4, pixel 0 gives -0.375, held at 0, and pixel 4 gives 0.625.
    const double u = std::clamp((x + 0.5) / step - 0.5, 0.0, double(nw - 1));
    // At most nw - 2, so that the right neighbour exists; on the last centre this gives index nw -
    // 2 with fraction 1.
    x0s[x] = std::min(int(u), std::max(0, nw - 2));
    fxs[x] = float(u - x0s[x]);
  }
  ParRows(team, h, size_t(w) * h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const double v = std::clamp((y + 0.5) / step - 0.5, 0.0, double(nh - 1));
      const int yy = std::min(int(v), std::max(0, nh - 2));
      const float fy = float(v - yy);
      const int yb = std::min(yy + 1, nh - 1);
      const float* a0 = ca.data() + size_t(yy) * nw;
      const float* a1 = ca.data() + size_t(yb) * nw;
      const float* b0 = cb.data() + size_t(yy) * nw;
      const float* b1 = cb.data() + size_t(yb) * nw;
      float* d = j.data() + size_t(y) * w;
      for (int x = 0; x < w; ++x) {
        float a, b;
        // A single coarse column has no right neighbour to read. A single coarse row needs no such
        // case, as yb then equals yy.
        if (nw == 1) {
          a = a0[0] + fy * (a1[0] - a0[0]);
          b = b0[0] + fy * (b1[0] - b0[0]);
        } else {
          const int xa = x0s[x];
          const float fx = fxs[x];
          const float at = a0[xa] + fx * (a0[xa + 1] - a0[xa]);
          const float ab = a1[xa] + fx * (a1[xa + 1] - a1[xa]);
          const float bt = b0[xa] + fx * (b0[xa + 1] - b0[xa]);
          const float bb = b1[xa] + fx * (b1[xa + 1] - b1[xa]);
          a = at + fy * (ab - at);
          b = bt + fy * (bb - bt);
        }
        d[x] = a * d[x] + b;
      }
    }
  });
}

namespace {

TPlane Mul(const TPlane& a, const TPlane& b) {
  TPlane o(a.size());
  for (size_t i = 0; i < a.size(); ++i) o[i] = a[i] * b[i];
  return o;
}

// a and b of the guided filter from the box means.
void GuidedAB(const TPlane& mi, const TPlane& mii, const TPlane& mp, const TPlane& mip, double eps,
              TPlane& a, TPlane& b) {
  const size_t n = mi.size();
  a.resize(n);
  b.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // Covariance of guide and input over the guide's variance plus eps. Where the guide is flat, a
    // goes to 0 and b to the local mean, which smooths; where it varies strongly, edges pass. With
    // input equal to guide, variance 0.04 and eps 0.01 give a = 0.8.
    const float av = float((mip[i] - mi[i] * mp[i]) / (mii[i] - mi[i] * mi[i] + eps));
    a[i] = av;
    b[i] = mp[i] - av * mi[i];
  }
}

}  // namespace

// Fits p as a line a * guide + b in each window, then averages the lines of the windows around a
// pixel before applying them to its guide value. eps is compared with a variance, so it is in
// squared units of guide.
TPlane GuidedFilter(const TPlane& p, const TPlane& guide, int w, int h, int r, double eps,
                    TOPTeam& team) {
  const TPlane mi = BoxR(guide, w, h, r, team);
  const TPlane mii = BoxR(Mul(guide, guide), w, h, r, team);
  const TPlane mp = BoxR(p, w, h, r, team);
  const TPlane mip = BoxR(Mul(guide, p), w, h, r, team);
  TPlane a, b;
  GuidedAB(mi, mii, mp, mip, eps, a, b);
  const TPlane ma = BoxR(a, w, h, r, team), mb = BoxR(b, w, h, r, team);
  TPlane out(p.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = ma[i] * guide[i] + mb[i];
  return out;
}

// Blurs s so that small detail goes, then filters the original s four times with the latest result
// as guide: strong edges sharpen again while the removed detail stays weak. From R = 2 on, the
// line coefficients are worked out on a plane reduced f times: sigma 8 gives R = 12, f = 6 and r =
// 2.
TPlane RollingGuidance(const TPlane& s, int w, int h, double sigma, double eps, TOPTeam& team) {
  const int R = std::max(1, plat::RoundI(1.5 * sigma));
  if (R < 2) {
    TPlane j = GaussP(s, w, h, sigma, team);
    for (int k = 0; k < 4; ++k) j = GuidedFilter(s, j, w, h, R, eps, team);
    return j;
  }
  const int f = std::clamp(R / 2, 2, 8);
  const int r = std::max(1, R / f);
  int nw = 0, nh = 0;
  const TPlane low = DownS(s, w, h, f, team, nw, nh);
  // The input's mean is the same in every round, as only the guide changes, so it is worked out
  // once.
  const TPlane mp = BoxR(low, nw, nh, r, team);
  const TPlane g0 = GaussP(low, nw, nh, std::max(0.5, sigma / f), team);
  TPlane j(size_t(w) * h, 0.0f);
  // With a factor plane of zeros this is a plain bilinear enlargement of g0.
  UpApply(TPlane(g0.size(), 0.0f), g0, nw, nh, j, w, h, f, team);
  for (int k = 1; k <= 4; ++k) {
    int tw = 0, th = 0;
    // The reduced j has the same size as low, so tw and th are not needed further.
    const TPlane g = k == 1 ? g0 : DownS(j, w, h, f, team, tw, th);
    const TPlane mi = BoxR(g, nw, nh, r, team);
    const TPlane mii = BoxR(Mul(g, g), nw, nh, r, team);
    const TPlane mip = BoxR(Mul(g, low), nw, nh, r, team);
    TPlane a, b;
    GuidedAB(mi, mii, mp, mip, eps, a, b);
    // j serves as the full-size guide and is overwritten by its own filtered result, the
    // counterpart of ma * guide + mb in GuidedFilter.
    UpApply(BoxR(a, nw, nh, r, team), BoxR(b, nw, nh, r, team), nw, nh, j, w, h, f, team);
  }
  return j;
}

// Edge-keeping smoothing by recursive passes along rows, then columns, three times over. A large
// derivative between two neighbours gives a weight near 0, which stops the smoothing there. The
// channels share their weights, so their edges stay aligned.
void DTFilter(std::vector<TPlane*> channels, const TPlane& dh, const TPlane& dv, int w, int h,
              double sigma, TOPTeam& team) {
  if (w <= 0 || h <= 0) return;
  TPlane vh(size_t(w) * h), vv(size_t(w) * h);
  for (int it = 0; it < 3; ++it) {
    // Each round halves the reach, and the squares of the three add up to sigma squared: sigma 60
    // gives about 52.4, 26.2 and 13.1. 63 is 4^3 - 1, for three rounds.
    const double si = sigma * std::sqrt(3.0) * std::pow(2.0, 2 - it) / std::sqrt(63.0);
    const float c = float(-std::sqrt(2.0) / si);
    ParRows(team, h, size_t(w) * h, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        const size_t o = size_t(y) * w;
        for (int x = 0; x < w; ++x) {
          vh[o + x] = std::exp(c * dh[o + x]);
          vv[o + x] = std::exp(c * dv[o + x]);
        }
        for (TPlane* ch : channels) {
          float* v = ch->data() + o;
          const float* a = vh.data() + o;
          for (int x = 1; x < w; ++x) v[x] += a[x] * (v[x - 1] - v[x]);
          // The weight at x belongs to the step between x - 1 and x, so the way back uses the one
          // at x + 1. Going both ways evens out the shift a single pass would cause.
          for (int x = w - 2; x >= 0; --x) v[x] += a[x + 1] * (v[x + 1] - v[x]);
        }
      }
    });
    // Split by columns, since each row needs the finished row before it. The weights in vv come
    // from the row step above, which must be complete.
    ParRows(team, w, size_t(w) * h, [&](int x0, int x1) {
      for (TPlane* ch : channels) {
        float* v = ch->data();
        for (int y = 1; y < h; ++y) {
          float* cur = v + size_t(y) * w;
          const float* prev = cur - w;
          const float* a = vv.data() + size_t(y) * w;
          for (int x = x0; x < x1; ++x) cur[x] += a[x] * (prev[x] - cur[x]);
        }
        for (int y = h - 2; y >= 0; --y) {
          float* cur = v + size_t(y) * w;
          const float* next = cur + w;
          const float* a = vv.data() + size_t(y + 1) * w;
          for (int x = x0; x < x1; ++x) cur[x] += a[x] * (next[x] - cur[x]);
        }
      }
    });
  }
}

TPixels PixelsOfImage(const gfx::Image& image) {
  // Tested before the sizes are used: a negative one would turn into a huge element count.
  if (image.isNull() || image.width() <= 0 || image.height() <= 0)
    throw plat::EInOutError("PaintLike: a picture cannot be read");
  const int w = image.width(), h = image.height();
  TPixels px(size_t(w) * h);
  if (!image.readPixels(gfx::ImageInfo::MakeBGRA(w, h, gfx::AlphaType::Unpremul), px.data(),
                        size_t(w) * 4))
    throw plat::EInOutError("PaintLike: a picture cannot be read");
  return px;
}

TPixels ResamplePixels(const TPixels& px, int w, int h, int nw, int nh) {
  // The callers' pixels are opaque, where both alpha forms agree.
  TPixels out(size_t(nw) * nh, 0u);
  const gfx::Image src =
      gfx::Image::MakeWrap(gfx::ImageInfo::MakeBGRA(w, h), px.data(), size_t(w) * 4);
  auto surface =
      gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(nw, nh), out.data(), size_t(nw) * 4);
  if (src.isNull() || !surface) throw plat::EOutOfMemory("PaintLike: a picture cannot be resized");
  surface->canvas()->clear(gfx::kColorTransparent);
  surface->canvas()->drawImageRect(src, gfx::Rect::MakeWH(float(nw), float(nh)),
                                   gfx::SamplingOptions::Trilinear());
  surface->flush();
  return out;
}

// Sharpens by adding amount times the difference from the blurred channel: value 200 over a blur
// of 180 with amount 0.5 becomes 210. Alpha keeps its bits.
void Crisp(TPixels& px, int w, int h, double sigma, double amount, TOPTeam& team) {
  const size_t n = size_t(w) * h;
  TPlane c(n);
  for (int k = 0; k < 3; ++k) {
    const int sh = 8 * k;
    for (size_t i = 0; i < n; ++i) c[i] = float((px[i] >> sh) & 0xFF);
    const TPlane g = GaussP(c, w, h, sigma, team);
    for (size_t i = 0; i < n; ++i) {
      // Rounded to 64 bits and clamped before narrowing, so an overshoot ends at 0 or 255 instead
      // of wrapping into the neighbouring channel.
      const uint32_t v = uint32_t(
          std::clamp<int64_t>(plat::Round(double(c[i]) + amount * (double(c[i]) - g[i])), 0, 255));
      px[i] = (px[i] & ~(0xFFu << sh)) | (v << sh);
    }
  }
}

TLabImg ToLabImg(const TPixels& px, int w, int h, TOPTeam& team) {
  const TPLTables& t = PLTab();
  TLabImg lab;
  lab.W = w;
  lab.H = h;
  const size_t n = size_t(w) * h;
  lab.L.resize(n);
  lab.A.resize(n);
  lab.B.resize(n);
  ParRows(team, h, size_t(w) * h, [&](int y0, int y1) {
    for (size_t i = size_t(y0) * w; i < size_t(y1) * w; ++i) {
      const uint32_t c = px[i];
      const double R = t.Decode[(c >> 16) & 0xFF], G = t.Decode[(c >> 8) & 0xFF],
                   B = t.Decode[c & 0xFF];
      // Each row of factors is divided by its own sum, the D65 white, so white gives X = Y = Z = 1
      // and thus L = 100, A = B = 0. The clamp keeps rounding from leaving the 0..1 range of
      // LabFT.
      const double X =
          std::clamp((0.412453 * R + 0.357580 * G + 0.180423 * B) / 0.950456, 0.0, 1.0);
      const double Y = std::clamp(0.212671 * R + 0.715160 * G + 0.072169 * B, 0.0, 1.0);
      const double Z =
          std::clamp((0.019334 * R + 0.119193 * G + 0.950227 * B) / 1.088754, 0.0, 1.0);
      const double fx = LabFT(t, X), fy = LabFT(t, Y), fz = LabFT(t, Z);
      lab.L[i] = float(116 * fy - 16);
      lab.A[i] = float(500 * (fx - fy));
      lab.B[i] = float(200 * (fy - fz));
    }
  });
  return lab;
}

// 257 evenly spaced quantiles, in rising order, from a sort of one value in seven. An empty plane
// gives zeros.
std::array<float, 257> QuantileTable(const TPlane& p) {
  std::array<float, 257> q{};
  if (p.empty()) return q;
  std::vector<float> s;
  s.reserve(p.size() / 7 + 1);
  for (size_t i = 0; i < p.size(); i += 7) s.push_back(p[i]);
  std::sort(s.begin(), s.end());
  const int n = int(s.size());
  for (int j = 0; j <= 256; ++j) {
    const double pp = j / 256.0 * (n - 1);
    const int k = int(pp);
    // Interpolates between sorted samples: with 5 samples, j = 32 falls halfway between the first
    // two. The last sample has no successor and is taken as it is.
    q[j] = k < n - 1 ? float(s[k] + (pp - k) * (double(s[k + 1]) - s[k])) : s[n - 1];
  }
  return q;
}

// Maps values from the plane's own quantiles to the same places in t, then goes the share amount
// of the way there. The quantiles are taken before any value changes.
void MatchPlane(TPlane& p, const std::array<float, 257>& t, double amount, TOPTeam& team) {
  if (amount <= 0 || p.empty()) return;
  const std::array<float, 257> q = QuantileTable(p);
  const auto map = [&](float v) -> float {
    // The quantiles come from a sample, so values may lie outside them; these take the target's
    // ends.
    if (v <= q[0]) return t[0];
    if (v >= q[256]) return t[256];
    int lo = 0, hi = 256;
    // Keeps q[lo] <= v < q[hi] while halving 256 steps down to one. Among equal quantiles lo ends
    // on the last.
    while (hi - lo > 1) {
      const int mid = (lo + hi) / 2;
      if (v >= q[mid])
        lo = mid;
      else
        hi = mid;
    }
    if (q[hi] == q[lo]) return t[lo];
    return float(t[lo] + double(v - q[lo]) / (double(q[hi]) - q[lo]) * (double(t[hi]) - t[lo]));
  };
  ParRows(team, int(p.size()), p.size(), [&](int a, int b) {
    for (int i = a; i < b; ++i) p[i] = float(p[i] + amount * (double(map(p[i])) - p[i]));
  });
}

void PlaneStats3(const TPlane& l, const TPlane& a, const TPlane& b, TV3& mean, TM3& cov) {
  mean = {0, 0, 0};
  cov = {};
  const size_t n = l.size();
  size_t cnt = 0;
  for (size_t i = 0; i < n; i += 7, ++cnt) {
    mean[0] += l[i];
    mean[1] += a[i];
    mean[2] += b[i];
  }
  if (cnt == 0) {
    // Without samples the covariance is still invertible, which MoveColours needs.
    for (int k = 0; k < 3; ++k) cov[k * 4] = 0.001;
    return;
  }
  for (double& m : mean) m /= double(cnt);
  for (size_t i = 0; i < n; i += 7) {
    const double d[3] = {l[i] - mean[0], a[i] - mean[1], b[i] - mean[2]};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) cov[r * 3 + c] += d[r] * d[c];
  }
  // Sample covariance divides by one less than the count; a single sample divides by 1.
  const double div = cnt < 2 ? 1.0 : double(cnt - 1);
  for (double& c : cov) c /= div;
  // Keeps the matrix of a flat picture away from singular, so that its inverse root in MoveColours
  // stays bounded.
  for (int k = 0; k < 3; ++k) cov[k * 4] += 0.001;
}

TM3 Mat3Mul(const TM3& x, const TM3& y) {
  TM3 o{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) o[r * 3 + c] += x[r * 3 + k] * y[k * 3 + c];
  return o;
}

// Power of a symmetric matrix: Jacobi rotations bring s to diagonal form while v collects the
// eigenvectors as columns, then the eigenvalues are raised to e and the matrix is put together
// again. s0 must be symmetric, since only the entries above the diagonal steer the rotations.
TM3 Mat3Pow(const TM3& s0, double e) {
  TM3 s = s0;
  TM3 v = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  static const int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int sweep = 0; sweep < 30; ++sweep) {
    for (const auto& pq : kPairs) {
      const int p = pq[0], q = pq[1];
      const double spq = s[p * 3 + q];
      // An entry that is already nought needs no rotation, and theta would divide by it. Once all
      // three are this small, the remaining sweeps change nothing.
      if (std::fabs(spq) <= 1e-12) continue;
      const double theta = (s[q * 3 + q] - s[p * 3 + p]) / (2 * spq);
      // Tangent of the smaller of the two angles that clear entry (p, q). Equal diagonal entries
      // give theta = 0 and t = 1, a turn of 45 degrees.
      const double t =
          (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
      const double c = 1 / std::sqrt(t * t + 1), sn = t * c;
      // S' = J^T S J with the rotation J in the plane (p, q).
      for (int k = 0; k < 3; ++k) {
        const double skp = s[k * 3 + p], skq = s[k * 3 + q];
        s[k * 3 + p] = c * skp - sn * skq;
        s[k * 3 + q] = sn * skp + c * skq;
      }
      for (int k = 0; k < 3; ++k) {
        const double spk = s[p * 3 + k], sqk = s[q * 3 + k];
        s[p * 3 + k] = c * spk - sn * sqk;
        s[q * 3 + k] = sn * spk + c * sqk;
      }
      for (int k = 0; k < 3; ++k) {
        const double vkp = v[k * 3 + p], vkq = v[k * 3 + q];
        v[k * 3 + p] = c * vkp - sn * vkq;
        v[k * 3 + q] = sn * vkp + c * vkq;
      }
    }
  }
  TM3 o{};
  for (int i = 0; i < 3; ++i) {
    // Rounding can leave an eigenvalue at or below 0, where a fractional power is not a number and
    // a negative one infinite; the floor prevents both.
    const double lam = std::pow(std::max(s[i * 4], 1e-9), e);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) o[r * 3 + c] += v[r * 3 + i] * lam * v[c * 3 + i];
  }
  return o;
}

void MoveColours(TLabImg& lab, double amount, const TV3& tmean, const TM3& tcov, TOPTeam& team) {
  if (amount <= 0 || lab.L.empty()) return;
  TV3 mu;
  TM3 c;
  PlaneStats3(lab.L, lab.A, lab.B, mu, c);
  const TM3 ch = Mat3Pow(c, 0.5), cih = Mat3Pow(c, -0.5);
  // The symmetric matrix that carries covariance c into tcov. In one dimension, variance 4 toward
  // 16 gives 0.5 * sqrt(2 * 16 * 2) * 0.5 = 2, which doubles the spread.
  const TM3 t = Mat3Mul(Mat3Mul(cih, Mat3Pow(Mat3Mul(Mat3Mul(ch, tcov), ch), 0.5)), cih);
  ParRows(team, int(lab.L.size()), lab.L.size(), [&](int a, int b) {
    for (int i = a; i < b; ++i) {
      // Taken before any channel is written, as each new channel depends on all three old ones.
      const double d[3] = {lab.L[i] - mu[0], lab.A[i] - mu[1], lab.B[i] - mu[2]};
      float* ch3[3] = {&lab.L[i], &lab.A[i], &lab.B[i]};
      for (int r = 0; r < 3; ++r) {
        const double nv = t[r * 3] * d[0] + t[r * 3 + 1] * d[1] + t[r * 3 + 2] * d[2] + tmean[r];
        *ch3[r] = float(*ch3[r] + amount * (nv - *ch3[r]));
      }
    }
  });
}

}  // namespace U_PaintLike
