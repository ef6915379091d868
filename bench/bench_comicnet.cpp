// The comic line network's forward pass: seconds per megapixel on the plain and the
// AVX2+FMA and AVX-512 loops with 1 and 8
// workers, and the peak memory at the comic book's work size
// (1536 x 1024, the long side of a 12-megapixel photograph at work scale).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "BenchMain.h"
#include "BenchPhoto.h"
#include "engines/labstyle/ComicNet.h"
#include "platform/ThreadPool.h"

namespace {

// The result is planar: all reds, then all greens, then all blues, each plane w * h floats in
// 0..1. At 512 x 512, n is 262144, so the pixel at x = 1, y = 0 has its red at index 1, green at
// 262145 and blue at 524289. The photograph is stretched to exactly w x h, so its proportions may
// change.
std::vector<float> Planes(int w, int h) {
  const QImage img = bench::Photo().scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  std::vector<float> p(3 * std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb c = img.pixel(x, y);
      const std::size_t i = std::size_t(y) * w + x, n = std::size_t(w) * h;
      p[i] = qRed(c) / 255.0f;
      p[n + i] = qGreen(c) / 255.0f;
      p[2 * n + i] = qBlue(c) / 255.0f;
    }
  return p;
}

// The second field of statm counts resident pages, hence the product with the page size. The
// result is 0 when the file cannot be opened or parsed.
long ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

// Resident memory above the level at the start, sampled while the scope lives.
class TPeakMemory {
 public:
  // The base level is read before the sampling thread starts, so what is already resident is not
  // counted.
  TPeakMemory()
      : FBase(ResidentBytes()), FThread([this] {
          while (!FStop) {
            // Only this thread writes FPeak, so the separate load and store lose no update. A peak
            // that comes and goes between two samples, about 2 ms apart, can be missed.
            FPeak = std::max(FPeak.load(), ResidentBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~TPeakMemory() { Stop(); }
  // Joining first means that no further sample can change FPeak while the difference is taken.
  double StopMB() {
    Stop();
    return double(FPeak - FBase) / (1024.0 * 1024.0);
  }

 private:
  // Runs twice when StopMB is followed by the destructor; the joinable test makes the second call
  // harmless.
  void Stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
  }
  long FBase;
  std::atomic<long> FPeak{0};
  std::atomic<bool> FStop{false};
  // Must stay the last member: members are initialised in order of declaration, and the thread
  // reads FPeak and FStop as soon as it starts.
  std::thread FThread;
};

// Args: workers, loops (0 plain, 1 AVX2+FMA, 2 AVX-512), width, height.
void BM_ComicNetForward(benchmark::State& state) {
  const int workers = int(state.range(0)), w = int(state.range(2)), h = int(state.range(3));
  // The order has to match the "loops" argument, which indexes this array.
  const ComicNetPath paths[] = {ComicNetPath::Scalar, ComicNetPath::Avx2Fma, ComicNetPath::Avx512};
  const auto path = paths[state.range(1)];
  // Asked before the run, because a processor without these instructions would stop the program on
  // the first of them.
  if ((path == ComicNetPath::Avx2Fma && !ComicNetHasAvx2Fma()) ||
      (path == ComicNetPath::Avx512 && !ComicNetHasAvx512())) {
    state.SkipWithError("loops not available");
    return;
  }
  const float* weights = ComicNetWeights();
  if (!weights) {
    state.SkipWithError("no weights");
    return;
  }
  const std::vector<float> in = Planes(w, h);
  plat::ThreadPool pool(workers);
  const ComicParFor loop = [&](int n, const std::function<void(int)>& body) {
    pool.ParallelFor(0, n, body);
  };
  double peak = 0;
  for (auto _ : state) {
    TPeakMemory mem;
    auto out = ComicNetForwardOn(path, weights, in, w, h, loop, {});
    // The sampler is stopped while the output is still alive, so the result's own memory is part
    // of the peak.
    peak = std::max(peak, mem.StopMB());
    benchmark::DoNotOptimize(out.data());
  }
  const double mp = double(w) * h / 1e6;
  // The rate is megapixels per second, and kInvert turns it into seconds per megapixel. One 512 x
  // 512 pass is 0.262 MP; if it took 0.5 s, the counter would show about 1.91.
  state.counters["s_per_MP"] = benchmark::Counter(
      mp * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_ComicNetForward)
    ->ArgNames({"workers", "loops", "w", "h"})
    ->Args({1, 0, 512, 512})
    ->Args({8, 0, 512, 512})
    ->Args({1, 1, 512, 512})
    ->Args({8, 1, 512, 512})
    ->Args({1, 2, 512, 512})
    ->Args({8, 2, 512, 512})
    ->Args({8, 1, 1536, 1024})
    ->Args({8, 2, 1536, 1024})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

MQ_BENCHMARK_QT_MAIN()
