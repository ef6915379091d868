/*
 * Supplies the image and signal routines that the mark finders are built on, working on flat
 * row-major arrays whose sizes the caller passes along. Blurs, gradients and 2D transforms go
 * through one parallel loop, which uses the team stored in a global atomic pointer or else runs on
 * the calling thread; their bodies write only their own row or column. Larger routines are stacked
 * on smaller ones: the structure tensor uses Sobel and Gauss, and the neighbour fill uses Gauss
 * alone. Separable filters finish one direction before starting the other, since the second pass
 * reads across rows.
 */
#include "engines/oldpaintings/MCExtractKit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

#include "core/WorkerTeam.h"

namespace U_MCExtract {

namespace {

std::atomic<TOPTeam*> GBuildTeam{nullptr};

// Mirrors an index back into 0..n-1. It loops because a kernel can be wider than the image: with n
// = 3, -5 becomes 4 and then 1. n must be at least 1, or the loop would not end.
inline int Reflect(int p, int n) {
  while (p < 0 || p >= n) p = p < 0 ? -p - 1 : 2 * n - p - 1;
  return p;
}

}  // namespace

// The state is a plain counter and the mixing works on a copy, so the same S gives the same
// sequence. Nothing here locks, so a stream must not be shared between threads.
uint64_t Next(TRng& r) {
  r.S += 0x9E3779B97F4A7C15ull;
  uint64_t z = r.S;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The top 53 bits divided by 2^53, the precision of a double: the result can be 0 but never
// reaches 1.
double NextDouble(TRng& r) { return double(Next(r) >> 11) / 9007199254740992.0; }

void SetBuildTeam(TOPTeam* team) { GBuildTeam.store(team); }
TOPTeam* BuildTeam() { return GBuildTeam.load(); }

// The pointer is read once, so the team that was tested is the one that runs even if SetBuildTeam
// is called in between. Bodies must not depend on the order of indices, although without a team
// they run in ascending order.
void ParFor(int count, const std::function<void(int)>& body) {
  if (TOPTeam* team = GBuildTeam.load()) {
    team->Run(count, body);
    return;
  }
  for (int i = 0; i < count; ++i) body(i);
}

// Blurs along rows into t, then along columns into dst. Sigma must be above 0, as the weights
// divide by it; 2.5 gives a radius of 10 and 21 weights.
TPlane Gauss(const TPlane& src, int w, int h, float sigma) {
  const int r = int(4 * double(sigma) + 0.5);
  std::vector<float> k(size_t(2 * r + 1));
  double sum = 0;
  for (int i = -r; i <= r; ++i) {
    k[size_t(i + r)] = std::exp(-0.5f * (float(i) / sigma) * (float(i) / sigma));
    sum += k[size_t(i + r)];
  }
  // Weights that sum to 1 keep a flat area at its value; the cut-off tails would otherwise darken
  // it.
  for (float& v : k) v = float(v / sum);
  TPlane t(src.size()), dst(src.size());
  ParFor(h, [&](int y) {
    const float* in = src.data() + size_t(y) * w;
    float* out = t.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      float s = 0;
      // Away from the sides the whole kernel fits, so the costlier Reflect is needed just near
      // them.
      if (x >= r && x + r < w) {
        const float* at = in + (x - r);
        for (int i = 0; i <= 2 * r; ++i) s += k[size_t(i)] * at[i];
      } else {
        for (int i = -r; i <= r; ++i) s += k[size_t(i + r)] * in[Reflect(x + i, w)];
      }
      out[x] = s;
    }
  });
  ParFor(h, [&](int y) {
    float* out = dst.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) out[x] = 0;
    // Adds whole rows one weight at a time, which reads memory in sequence instead of jumping down
    // columns.
    for (int i = -r; i <= r; ++i) {
      const float* in = t.data() + size_t(Reflect(y + i, h)) * w;
      const float kk = k[size_t(i + r)];
      for (int x = 0; x < w; ++x) out[x] += kk * in[x];
    }
  });
  return dst;
}

// A ramp rising by 1 per pixel gives 8 inside and 4 at the border, where the reflected neighbour
// is the pixel itself. The outputs are cleared first, so neither may be the same plane as s.
void Sobel(const TPlane& s, int w, int h, TPlane& gx, TPlane& gy) {
  gx.assign(s.size(), 0.f);
  gy.assign(s.size(), 0.f);
  ParFor(h, [&](int y) {
    const float* up = s.data() + size_t(Reflect(y - 1, h)) * w;
    const float* mid = s.data() + size_t(y) * w;
    const float* dn = s.data() + size_t(Reflect(y + 1, h)) * w;
    for (int x = 0; x < w; ++x) {
      const int l = Reflect(x - 1, w), r = Reflect(x + 1, w);
      gx[size_t(y) * w + x] = (up[r] - up[l]) + 2 * (mid[r] - mid[l]) + (dn[r] - dn[l]);
      gy[size_t(y) * w + x] = (dn[l] - up[l]) + 2 * (dn[x] - up[x]) + (dn[r] - up[r]);
    }
  });
}

// Iterative transform: reorder by reversed index bits, then merge blocks of 2, 4 and so on up to
// n. With n = 1 both loops are skipped and the value stays.
void FFT1(double* re, double* im, int n, bool inverse) {
  for (int i = 1, j = 0; i < n; ++i) {
    int bit = n >> 1;
    // Adds 1 to j with the carry running from the top bit down, so j stays the bit reversal of i.
    // For n = 8, index 1 pairs with 4 and 3 with 6; the test i < j swaps each pair once instead of
    // twice.
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (int c = 2; c <= n; c <<= 1) {
    const double theta = (inverse ? 2 : -2) * M_PI / c;
    const double wr = std::cos(theta), wi = std::sin(theta);
    for (int start = 0; start < n; start += c) {
      double cr = 1, ci = 0;
      for (int i = start; i < start + c / 2; ++i) {
        const int k = i + c / 2;
        const double tr = cr * re[k] - ci * im[k], ti = cr * im[k] + ci * re[k];
        re[k] = re[i] - tr;
        im[k] = im[i] - ti;
        re[i] += tr;
        im[i] += ti;
        // The next twiddle factor comes from multiplying by a fixed rotation. The new real part
        // waits in nr because the imaginary part still needs the old cr.
        const double nr = cr * wr - ci * wi;
        ci = cr * wi + ci * wr;
        cr = nr;
      }
    }
  }
}

void FFT2(std::vector<double>& re, std::vector<double>& im, int nx, int ny, bool inverse) {
  ParFor(ny,
         [&](int y) { FFT1(re.data() + size_t(y) * nx, im.data() + size_t(y) * nx, nx, inverse); });
  // Columns are copied out because FFT1 expects adjacent values. This pass needs all rows
  // transformed first.
  ParFor(nx, [&](int x) {
    std::vector<double> cr(static_cast<size_t>(ny)), ci(static_cast<size_t>(ny));
    for (int y = 0; y < ny; ++y)
      cr[size_t(y)] = re[size_t(y) * nx + x], ci[size_t(y)] = im[size_t(y) * nx + x];
    FFT1(cr.data(), ci.data(), ny, inverse);
    for (int y = 0; y < ny; ++y)
      re[size_t(y) * nx + x] = cr[size_t(y)], im[size_t(y) * nx + x] = ci[size_t(y)];
  });
}

// Blurring the products, not the gradients, is what carries information: for a single gradient,
// hypot(jxx - jyy, 2 jxy) equals jxx + jyy, so every pixel would look perfectly directed. Opposite
// gradients also add up here instead of cancelling.
void StructureTensor(const TPlane& g, int w, int h, float preSigma, float sigma, TPlane& jxx,
                     TPlane& jyy, TPlane& jxy) {
  TPlane gx, gy;
  Sobel(preSigma > 0 ? Gauss(g, w, h, preSigma) : g, w, h, gx, gy);
  jxx.resize(g.size());
  jyy.resize(g.size());
  jxy.resize(g.size());
  for (size_t i = 0; i < g.size(); ++i) {
    jxx[i] = gx[i] * gx[i];
    jyy[i] = gy[i] * gy[i];
    jxy[i] = gx[i] * gy[i];
  }
  jxx = Gauss(jxx, w, h, sigma);
  jyy = Gauss(jyy, w, h, sigma);
  jxy = Gauss(jxy, w, h, sigma);
}

// Values where weight is 0 do not affect the result, so known pixels alone feed the mean. Callers
// repeat it until it returns 0, each round building on the last.
int FillFromNeighbours(TPlane (&channels)[3], TPlane& weight, int w, int h,
                       const TMaskBytes* only) {
  const size_t n = weight.size();
  const TPlane wb = Gauss(weight, w, h, 2.5f);
  std::vector<uint8_t> filled(n, 0);
  TPlane cw(n);
  for (TPlane& c : channels) {
    for (size_t i = 0; i < n; ++i) cw[i] = c[i] * weight[i];
    const TPlane nn = Gauss(cw, w, h, 2.5f);
    // Dividing by the blurred weight undoes the missing share: a blurred value of 60 at weight 0.5
    // gives 120. The weights change after the channel loop, so all three channels use the same
    // sources.
    for (size_t i = 0; i < n; ++i)
      if ((!only || (*only)[i]) && weight[i] == 0 && wb[i] > 0.25f)
        c[i] = nn[i] / wb[i], filled[i] = 1;
  }
  int count = 0;
  for (size_t i = 0; i < n; ++i)
    if (filled[i]) weight[i] = 1, ++count;
  return count;
}

// The first pass brings distances from the left and above, the second from the right and below. In
// a full 5 x 5 square the outer ring gets 1 and the centre 3.
TIntPlane InsideDistance(const TMaskBytes& m, int w, int h) {
  TIntPlane d(size_t(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      if (!m[i]) continue;
      d[i] = (x == 0 || y == 0) ? 1 : std::min(d[i - 1], d[i - w]) + 1;
    }
  for (int y = h - 1; y >= 0; --y)
    for (int x = w - 1; x >= 0; --x) {
      const size_t i = size_t(y) * w + x;
      if (!m[i]) continue;
      d[i] = (x == w - 1 || y == h - 1) ? 1 : std::min(d[i], std::min(d[i + 1], d[i + w]) + 1);
    }
  return d;
}

// Same two passes, but set pixels start at 0 and the array's edge is no source. kFar leaves room
// to add 1 without overflow, and the minimum brings it back to kFar if nothing is set.
TIntPlane OutsideDistance(const TMaskBytes& m, int w, int h) {
  TIntPlane d(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      int32_t v = m[i] ? 0 : kFar;
      if (x > 0) v = std::min(v, d[i - 1] + 1);
      if (y > 0) v = std::min(v, d[i - w] + 1);
      d[i] = v;
    }
  for (int y = h - 1; y >= 0; --y)
    for (int x = w - 1; x >= 0; --x) {
      const size_t i = size_t(y) * w + x;
      if (x < w - 1) d[i] = std::min(d[i], d[i + 1] + 1);
      if (y < h - 1) d[i] = std::min(d[i], d[i + w] + 1);
    }
  return d;
}

// The extreme of row extremes equals that of the whole square, so two passes of 5 replace 25
// reads. At the borders the window is clipped, not reflected.
TPlane MinMax5(const TPlane& src, int w, int h, bool max) {
  TPlane t(src.size()), dst(src.size());
  const auto pick = [max](float a, float b) { return max ? std::max(a, b) : std::min(a, b); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float v = src[size_t(y) * w + x];
      for (int i = std::max(0, x - 2); i <= std::min(w - 1, x + 2); ++i)
        v = pick(v, src[size_t(y) * w + i]);
      t[size_t(y) * w + x] = v;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float v = t[size_t(y) * w + x];
      for (int i = std::max(0, y - 2); i <= std::min(h - 1, y + 2); ++i)
        v = pick(v, t[size_t(i) * w + x]);
      dst[size_t(y) * w + x] = v;
    }
  return dst;
}

// Flood fill from each unvisited set pixel, with its own stack so that large parts do not deepen
// the call stack. Pixels are marked when pushed, so none is pushed twice.
int CountParts(const TMaskBytes& m, int w, int h) {
  std::vector<uint8_t> seen(m.size(), 0);
  std::vector<int> stack;
  int parts = 0;
  for (size_t start = 0; start < m.size(); ++start) {
    if (!m[start] || seen[start]) continue;
    ++parts;
    seen[start] = 1;
    stack.push_back(int(start));
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      const int x = i % w, y = i / w;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const size_t j = size_t(ny) * w + nx;
          if (m[j] && !seen[j]) seen[j] = 1, stack.push_back(int(j));
        }
    }
  }
  return parts;
}

// Measures the set pixels: their count, the share of their convex hull they fill, and the ratio of
// long to short axis. An empty mask gives 0, 0 and 1.
void ShapeOf(const TMaskBytes& m, int w, int h, int& area, float& solid, float& elong) {
  struct TPt {
    float X, Y;
  };
  std::vector<TPt> pts;
  area = 0;
  double sx = 0, sy = 0;
  for (int y = 0; y < h; ++y) {
    int a = -1, b = -1;
    for (int x = 0; x < w; ++x)
      if (m[size_t(y) * w + x]) {
        if (a < 0) a = x;
        b = x;
        ++area;
        sx += x;
        sy += y;
      }
    if (a < 0) continue;
    // The outer corners of a row's first and last set pixel are enough for the hull, as all others
    // in that row lie between them. Using corners instead of centres gives even a single pixel a
    // hull with area.
    pts.push_back({float(a), float(y)});
    pts.push_back({float(a), float(y + 1)});
    pts.push_back({float(b + 1), float(y)});
    pts.push_back({float(b + 1), float(y + 1)});
  }
  if (area == 0) {
    solid = 0;
    elong = 1;
    return;
  }
  std::sort(pts.begin(), pts.end(),
            [](const TPt& a, const TPt& b) { return a.X < b.X || (a.X == b.X && a.Y < b.Y); });
  const auto cross = [](const TPt& o, const TPt& a, const TPt& p) {
    return (a.X - o.X) * (p.Y - o.Y) - (a.Y - o.Y) * (p.X - o.X);
  };
  std::vector<TPt> hull;
  for (const TPt& p : pts) {
    while (hull.size() >= 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0) hull.pop_back();
    hull.push_back(p);
  }
  // Protects the finished lower chain: the way back may pop only points added after it.
  const size_t lower = hull.size() + 1;
  for (int i = int(pts.size()) - 2; i >= 0; --i) {
    while (hull.size() >= lower && cross(hull[hull.size() - 2], hull.back(), pts[size_t(i)]) <= 0)
      hull.pop_back();
    hull.push_back(pts[size_t(i)]);
  }
  // The way back ends at the starting point, which is already first in the list.
  hull.pop_back();
  int64_t hullPixels = 0;
  for (int y = 0; y < h; ++y) {
    const float yc = float(y) + 0.5f;
    float least = std::numeric_limits<float>::max(),
          greatest = std::numeric_limits<float>::lowest();
    for (size_t i = 0; i < hull.size(); ++i) {
      const TPt& p1 = hull[i];
      const TPt& p2 = hull[(i + 1) % hull.size()];
      // Horizontal edges would divide by zero below, and their neighbours already cover the row.
      if (p1.Y == p2.Y) continue;
      if (yc < std::min(p1.Y, p2.Y) || yc > std::max(p1.Y, p2.Y)) continue;
      const float x = p1.X + (yc - p1.Y) * (p2.X - p1.X) / (p2.Y - p1.Y);
      least = std::min(least, x);
      greatest = std::max(greatest, x);
    }
    // Counts pixel centres between the two crossings, ends included: 2 to 5 gives columns 2, 3 and
    // 4. An L of three pixels has four such centres in its hull, so solid is 0.75.
    if (greatest >= least)
      hullPixels += std::max<int64_t>(
          0, int64_t(std::floor(greatest - 0.5f)) - int64_t(std::ceil(least - 0.5f)) + 1);
  }
  // Rounding could leave the hull short of the area; the maximum keeps solid at 1 or below.
  solid = float(double(area) / double(std::max<int64_t>(area, hullPixels)));
  const double cx = sx / area, cy = sy / area;
  double sxx = 0, syy = 0, sxy = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (m[size_t(y) * w + x]) {
        sxx += (x - cx) * (x - cx);
        syy += (y - cy) * (y - cy);
        sxy += (x - cx) * (y - cy);
      }
  sxx /= area, syy /= area, sxy /= area;
  // The square root of the discriminant of the 2 x 2 covariance matrix; l1 and l2 are its
  // eigenvalues, the variance along the long and the short axis.
  const double hh = std::sqrt((sxx - syy) * (sxx - syy) + 4 * sxy * sxy);
  const double l1 = std::max(0.0, (sxx + syy + hh) / 2), l2 = std::max(0.0, (sxx + syy - hh) / 2);
  // A filled 100 x 10 box gives about 115.5 / 11.5, close to 10. The floor of 1 keeps one-pixel
  // lines from dividing by zero; a lone pixel gives 0.
  elong = float(4 * std::sqrt(l1) / std::max(1.0, 4 * std::sqrt(l2)));
}

// Expects x on a 0 to 1 scale, not 0 to 255; 0.5 gives about 0.214.
double SRGBToLinear(double x) {
  return x > 0.04045 ? std::pow((x + 0.055) / 1.055, 2.4) : x / 12.92;
}

// The straight piece replaces the cube root near 0, where its slope grows without bound. Both
// pieces give about 0.207 at the switch, and t = 0 gives about 0.138.
double LabF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }

namespace {

// Copies row by row into a tightly packed array. The rectangle is not clipped, so it must lie
// inside src; zero width or height gives an empty result.
template <typename T>
std::vector<T> Crop(const std::vector<T>& src, int rowWidth, const TRect& r) {
  const int w = r.Width(), h = r.Height();
  std::vector<T> out(size_t(std::max(0, w)) * std::max(0, h));
  for (int i = 0; i < h; ++i)
    std::copy_n(src.begin() + ptrdiff_t(r.Top + i) * rowWidth + r.Left, w,
                out.begin() + ptrdiff_t(i) * w);
  return out;
}

// Pixel (x, y) moves to index x * h + y, so the result has rows of length h. A second call with w
// and h swapped restores the original.
template <typename T>
std::vector<T> Transpose(const std::vector<T>& src, int w, int h) {
  std::vector<T> out(src.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out[size_t(x) * h + y] = src[size_t(y) * w + x];
  return out;
}

// Counterpart of Crop: src must hold Width x Height packed values, and the rectangle must lie
// inside dst.
template <typename T>
void Paste(std::vector<T>& dst, int rowWidth, const TRect& r, const std::vector<T>& src) {
  const int w = r.Width();
  for (int i = 0; i < r.Height(); ++i)
    std::copy_n(src.begin() + ptrdiff_t(i) * w, w,
                dst.begin() + ptrdiff_t(r.Top + i) * rowWidth + r.Left);
}

}  // namespace

TPixels CropPixels(const TPixels& src, int rowWidth, const TRect& r) {
  return Crop(src, rowWidth, r);
}
TMaskBytes CropBytes(const TMaskBytes& src, int rowWidth, const TRect& r) {
  return Crop(src, rowWidth, r);
}
TPixels TransposePixels(const TPixels& src, int w, int h) { return Transpose(src, w, h); }
TMaskBytes TransposeBytes(const TMaskBytes& src, int w, int h) { return Transpose(src, w, h); }
void PastePixels(TPixels& dst, int rowWidth, const TRect& r, const TPixels& src) {
  Paste(dst, rowWidth, r, src);
}
void PasteBytes(TMaskBytes& dst, int rowWidth, const TRect& r, const TMaskBytes& src) {
  Paste(dst, rowWidth, r, src);
}

}  // namespace U_MCExtract
