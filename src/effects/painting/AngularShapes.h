#pragma once
// Image primitives of the angular segmentation: row bands on cached thread pools,
// a separable Gaussian with reflected borders and Sobel gradients.
#include <functional>
#include <vector>

namespace plat {
class ThreadPool;
}

namespace bl {

using TPlane = std::vector<float>;
// Band number and the half-open row range [y0, y1).
using TBandBody = std::function<void(int band, int y0, int y1)>;

// One cached pool per worker count 2..64 (larger counts share the 64 pool); null
// for one worker or fewer. Pools live until the program ends.
plat::ThreadPool* ThreadPoolFor(int workers);

struct TBLRun {
  // Body over bands of 16 rows of [0, count); inline in band order without a pool.
  static void Bands(plat::ThreadPool* pool, int count, const TBandBody& body);
};

// Index folded into 0..n-1 by reflection without repeating the edge.
inline int ReflectIndex(int d, int n) {
  if (n <= 1) return 0;
  while (d < 0 || d >= n) d = d < 0 ? -d : 2 * n - d - 2;
  return d;
}

int GaussKernelSize(double sigma);
std::vector<float> GaussWeights(double sigma);
void GaussS(plat::ThreadPool* pool, const TPlane& src, int w, int h, double sigma, TPlane& dst);
void GaussSmooth(const TPlane& src, int w, int h, double sigma, TPlane& dst, int workers);
// Unnormalised: eight times the gradient per pixel.
void BLSobel(const TPlane& src, int w, int h, TPlane& gx, TPlane& gy, int workers);

}  // namespace bl
