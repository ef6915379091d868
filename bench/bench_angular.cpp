// The angular segmentation on the working grid of a 12-megapixel photograph
// (4000 x 3000, the shorter side mapped to 1000 pixels: 1333 x 1000), by worker
// count at levels 25 (s = 1) and 100 (s = 8), and its two heavy stages.
#include <benchmark/benchmark.h>

#include <cmath>

#include "BenchSketchPhoto.h"
#include "core/EffectOptions.h"
#include "core/HeadlessHost.h"
#include "core/TParameters.h"
#include "core/WorkerTeam.h"
#include "effects/painting/AngularFFT.h"
#include "effects/painting/AngularLab.h"
#include "effects/painting/AngularPaint.h"

namespace {

// The photograph reduced to the working grid, built on the first call and shared by the benchmarks
// below. The picture is unpacked to three bytes a pixel and its alpha is dropped.
const TOPImage& Grid() {
  static const TOPImage img = [] {
    const QImage q = benchsketch::Photo()
                         .scaled(1333, 1000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_ARGB32);
    TOPImage t;
    t.SetSize(q.width(), q.height());
    for (int y = 0; y < t.H; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(q.constScanLine(y));
      uint8_t* out = t.Row(y);
      for (int x = 0; x < t.W; ++x) {
        // The low byte of an ARGB32 word is blue, so the bytes land in the order blue, green, red:
        // 0xFF102030 becomes 0x30, 0x20, 0x10.
        out[3 * x] = uint8_t(row[x]);
        out[3 * x + 1] = uint8_t(row[x] >> 8);
        out[3 * x + 2] = uint8_t(row[x] >> 16);
      }
    }
    return t;
  }();
  return img;
}

// The scale s of a level: linear up to 50, then growing by a factor of 4 over the next 50 levels.
// Level 25 gives 1 and level 100 gives 2 * 4 = 8; at 50 both branches give 2, so there is no jump.
float ScaleOf(int level) {
  return level <= 50 ? level * 0.04f : 2.0f * std::pow(4.0f, (level - 50) / 50.0f);
}

void BM_AngularLabels(benchmark::State& state) {
  const int threads = int(state.range(0));
  const float s = ScaleOf(int(state.range(1)));
  // Both powers are 1 at s = 1, so lambda is continuous there: 0.05 at s = 1, about 1.13 at s = 8
  // (8^1.5 = 22.6).
  const float lambda = 0.05f * (s > 1 ? std::pow(s, 1.5f) : std::pow(s, 0.8f));
  std::vector<int> labels;
  for (auto _ : state) {
    auto fine = bl::AngularLabels(Grid(), s, lambda, 3 * s, threads, 0x12345, labels);
    benchmark::DoNotOptimize(fine.data());
  }
}

void BM_AngularSmoothLab(benchmark::State& state) {
  const bl::TBL5Grid g = bl::MakeGrid(Grid().W, Grid().H, int(state.range(0)));
  std::vector<float> l, a, b, l2, a2, b2;
  // The Lab planes are made before the loop, so only the smoothing is timed.
  bl::ImageToLab(Grid(), l, a, b, g.Threads);
  for (auto _ : state) bl::SmoothLab(g, l, a, b, {0.02f}, l2, a2, b2);
}

// One forward 2-D transform of the L0 stage's padded grid (2048 x 1024).
void BM_AngularFFT2(benchmark::State& state) {
  const int wp = 2048, hp = 1024;
  const bl::TFFT fx(wp), fy(hp);
  std::vector<bl::TCpx> z(size_t(wp) * hp);
  // A fixed pattern made from the index, the same in every run: element 100 is (3, 11).
  for (size_t i = 0; i < z.size(); ++i) z[i] = {double(i % 97), double(i % 89)};
  plat::ThreadPool* pool = bl::ThreadPoolFor(int(state.range(0)));
  for (auto _ : state) bl::FFT2(z, wp, hp, fx, fy, false, pool);
}

void BM_AngularSegment(benchmark::State& state) {
  const bl::TBL5Grid g = bl::MakeGrid(Grid().W, Grid().H, int(state.range(0)));
  std::vector<float> l, a, b, l2, a2, b2, centres;
  bl::ImageToLab(Grid(), l, a, b, g.Threads);
  bl::SmoothLab(g, l, a, b, {0.02f}, l2, a2, b2);
  // The segmentation works on smoothed and snapped planes, so both steps run first, untimed and in
  // this order.
  bl::SnapToExtremes(g, l2, a2, b2, 2, 8.0f);
  bl::TBL5SegmentOptions opt;
  // The numbers BM_AngularLabels passes at level 25, where s = 1: lambda 0.05 * 1 and 3 * 1.
  opt.Lambda = 0.05;
  opt.Reach = 3;
  opt.CornerLen = 3;
  std::vector<int> labels;
  for (auto _ : state) {
    // A new generator with the same seed in each iteration, so that every one starts from the same
    // random sequence.
    bl::TSplitMix64 rng;
    bl::SplitMixSeed(rng, 1);
    auto fine = bl::BL5Segment(g, l2, a2, b2, 1.0f, rng, opt, labels, centres);
    benchmark::DoNotOptimize(fine.data());
  }
}

// The runner's whole pre-pass on the photograph: working copy, segmentation and the
// pixel step, on DefaultWorkerCount workers.
void BM_AngularPrePass(benchmark::State& state) {
  THeadlessEffectHost host;
  SetEffectHost(&host);
  const gfx::Image src = gfx::Image::FromQImage(benchsketch::Photo());
  host.SetSourceImage(src);
  TParameters entry;
  entry.Angular = true;
  entry.AngularLevel = int(state.range(0));
  // The parameters go into slot 100, the number AngularSource is called with below.
  host.SetParameters(ParameterSlot(100), entry);
  for (auto _ : state) {
    gfx::Image out = AngularSource(100, src);
    benchmark::DoNotOptimize(out.width());
  }
  // The host lives on this function's stack, so the global pointer must be cleared before it is
  // destroyed.
  SetEffectHost(nullptr);
}

BENCHMARK(BM_AngularPrePass)
    ->Arg(25)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_AngularLabels)
    ->ArgsProduct({{1, 4, 8}, {25, 100}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_AngularSmoothLab)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_AngularFFT2)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AngularSegment)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace

// The installer is handed over as the prepare step: Main calls it once the Qt application exists
// and before the first benchmark runs.
int main(int argc, char** argv) { return benchsketch::Main(argc, argv, bl::InstallAngularLabels); }
