#pragma once
// Radix-2 complex FFT in one and two dimensions for the L0 smoothing.
#include <functional>
#include <vector>

namespace plat {
class ThreadPool;
}

namespace bl {

struct TCpx {
  double Re = 0, Im = 0;
};

int NextPow2(int n);
// Half-sample symmetric extension: period 2n, i mod 2n folded back.
int MirrorIndex(int i, int n);

class TFFT {
 public:
  explicit TFFT(int n);  // n a power of two
  // Butterflies in place on N values given in bit-reversed order; no 1/N scaling.
  void Stages(TCpx* z, bool inverse) const;

  int N = 0, LogN = 0;
  double InvN = 1;
  std::vector<int> Rev;
  std::vector<TCpx> TwF, TwI;  // stage h uses entries h..2h-1
};

// In place on wp x hp cells, row-major; fx has length wp, fy length hp. The inverse
// includes the scaling by 1 / (wp * hp).
void FFT2(std::vector<TCpx>& z, int wp, int hp, const TFFT& fx, const TFFT& fy, bool inverse,
          plat::ThreadPool* pool);

// A real wp x hp plane and its half spectrum, columns 0..wp/2 of the 2-D transform
// ((wp / 2 + 1) x hp cells); the other half is its conjugate mirror. The inverse
// overwrites half.
void RealFFT2(const std::vector<double>& r, std::vector<TCpx>& half, int wp, int hp, const TFFT& fx,
              const TFFT& fy, plat::ThreadPool* pool);
void RealIFFT2(std::vector<TCpx>& half, std::vector<double>& r, int wp, int hp, const TFFT& fx,
               const TFFT& fy, plat::ThreadPool* pool);

// Body(start, stop) over bands of 16 of [0, count) on the pool; with no pool or
// count below 17 one call over the whole range.
void L0Bands(int count, plat::ThreadPool* pool, const std::function<void(int, int)>& body);

}  // namespace bl
