/*
 * Supplies shared thread pools and the row-parallel Gaussian blur and Sobel filters built on them.
 * Both filters work in two passes, along rows and then along columns, with an intermediate plane
 * between them. The first pass must be complete before the second starts, because a band in the
 * second reads rows that other bands wrote.
 */
#include "effects/painting/AngularShapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>

#include "platform/ThreadPool.h"

namespace bl {

namespace {
std::mutex gPoolLock;
// Indexed by worker count, 2 to 64. A pool is created on first request and kept until the program
// ends, so callers get a plain pointer and must not delete it.
std::array<std::unique_ptr<plat::ThreadPool>, 65> gPools;
}  // namespace

plat::ThreadPool* ThreadPoolFor(int workers) {
  // Null tells Bands to run the work on the calling thread.
  if (workers <= 1) return nullptr;
  workers = std::min(workers, 64);
  std::lock_guard<std::mutex> g(gPoolLock);
  auto& slot = gPools[workers];
  if (!slot) slot = std::make_unique<plat::ThreadPool>(workers);
  return slot.get();
}

void TBLRun::Bands(plat::ThreadPool* pool, int count, const TBandBody& body) {
  // 40 rows give bands 0..16, 16..32 and 32..40, ends excluded; 0 rows give none. The split
  // doesn't depend on the number of workers. Bands can run at the same time, so a body may write
  // just its own rows.
  const int n = (count + 15) / 16;
  auto band = [&](int b) { body(b, 16 * b, std::min(count, 16 * (b + 1))); };
  if (pool && n > 1) {
    pool->ParallelFor(0, n, band);
  } else {
    for (int b = 0; b < n; ++b) band(b);
  }
}

int GaussKernelSize(double sigma) {
  // Setting the lowest bit makes the size odd, so there is a centre weight: sigma 1.1 gives 9.8,
  // rounded to 10, then 11.
  return static_cast<int>(std::nearbyint(8.0 * sigma + 1.0)) | 1;
}

std::vector<float> GaussWeights(double sigma) {
  const int k = GaussKernelSize(sigma), half = k / 2;
  std::vector<double> w(k);
  double sum = 0;
  for (int i = 0; i < k; ++i) {
    const double d = i - half;
    w[i] = std::exp(-d * d / (2.0 * sigma * sigma));
    sum += w[i];
  }
  std::vector<float> out(k);
  // Dividing by the sum makes the weights add up to 1, so a flat plane keeps its value. sigma must
  // be above zero.
  for (int i = 0; i < k; ++i) out[i] = static_cast<float>(w[i] / sum);
  return out;
}

void GaussS(plat::ThreadPool* pool, const TPlane& src, int w, int h, double sigma, TPlane& dst) {
  const std::vector<float> wt = GaussWeights(sigma);
  const int k = static_cast<int>(wt.size()), half = k / 2;
  TPlane tmp(static_cast<size_t>(w) * h);
  TBLRun::Bands(pool, h, [&](int, int y0, int y1) {
    std::vector<float> line(static_cast<size_t>(w) + k - 1);
    for (int y = y0; y < y1; ++y) {
      const float* s = &src[static_cast<size_t>(y) * w];
      // The row is copied with half a kernel of reflected pixels at both ends, so the inner loop
      // needs no border test. Pixel x lies at line[x + half].
      for (int j = 0; j < w + k - 1; ++j) line[j] = s[ReflectIndex(j - half, w)];
      float* t = &tmp[static_cast<size_t>(y) * w];
      for (int x = 0; x < w; ++x) {
        const float* l = &line[x];
        float acc = 0;
        for (int i = 0; i < k; ++i) acc += l[i] * wt[i];
        t[x] = acc;
      }
    }
  });
  // src is no longer read from here on, so dst may be the same plane.
  dst.assign(static_cast<size_t>(w) * h, 0.0f);
  TBLRun::Bands(pool, h, [&](int, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      float* d = &dst[static_cast<size_t>(y) * w];
      const float* c = &tmp[static_cast<size_t>(y) * w];
      for (int x = 0; x < w; ++x) d[x] = c[x] * wt[half];
      // The weights are symmetric, so the rows above and below share one multiplication. Working
      // row by row instead of down a column keeps memory access sequential.
      for (int j = 1; j <= half; ++j) {
        const float* up = &tmp[static_cast<size_t>(ReflectIndex(y - j, h)) * w];
        const float* dn = &tmp[static_cast<size_t>(ReflectIndex(y + j, h)) * w];
        const float wj = wt[half + j];
        for (int x = 0; x < w; ++x) d[x] += (dn[x] + up[x]) * wj;
      }
    }
  });
}

void GaussSmooth(const TPlane& src, int w, int h, double sigma, TPlane& dst, int workers) {
  GaussS(ThreadPoolFor(workers), src, w, h, sigma, dst);
}

void BLSobel(const TPlane& src, int w, int h, TPlane& gx, TPlane& gy, int workers) {
  plat::ThreadPool* pool = ThreadPoolFor(workers);
  const size_t n = static_cast<size_t>(w) * h;
  TPlane dif(n), sm(n);
  TBLRun::Bands(pool, h, [&](int, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const float* s = &src[static_cast<size_t>(y) * w];
      float* d = &dif[static_cast<size_t>(y) * w];
      float* m = &sm[static_cast<size_t>(y) * w];
      for (int x = 0; x < w; ++x) {
        const float l = s[ReflectIndex(x - 1, w)], r = s[ReflectIndex(x + 1, w)];
        // The row pass stores the difference and the 1-2-1 sum, and the column pass applies the
        // other half of the kernel to each. Nothing is normalised: a ramp rising by 1 per pixel to
        // the right has difference 2 and gx = 2 + 4 + 2 = 8.
        d[x] = r - l;
        m[x] = l + 2.0f * s[x] + r;
      }
    }
  });
  gx.assign(n, 0.0f);
  gy.assign(n, 0.0f);
  TBLRun::Bands(pool, h, [&](int, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const size_t up = static_cast<size_t>(ReflectIndex(y - 1, h)) * w;
      const size_t dn = static_cast<size_t>(ReflectIndex(y + 1, h)) * w;
      const size_t row = static_cast<size_t>(y) * w;
      for (int x = 0; x < w; ++x) {
        gx[row + x] = dif[up + x] + 2.0f * dif[row + x] + dif[dn + x];
        gy[row + x] = sm[dn + x] - sm[up + x];
      }
    }
  });
}

}  // namespace bl
