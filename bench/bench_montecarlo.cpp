// "Haverlund 2" (615) on the 12-megapixel photograph with one and eight workers, and
// the peak memory of each run; its scorer alone; building an object pack from three 12-megapixel
// pictures (the photograph, mirrored and turned upside down).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BenchMain.h"
#include "BenchMemory.h"
#include "BenchPhoto.h"
#include "core/EffectServices.h"
#include "engines/oldpaintings/MCPackBuilder.h"
#include "engines/oldpaintings/MonteCarloEffect.h"
#include "engines/oldpaintings/MonteCarloPack.h"
#include "engines/oldpaintings/MonteCarloRun.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

using bench::Photo;

using bench::ResetPeak;

// range(0): workers; range(1): the "tries" slider; range(2): the "objects" slider.
void BM_MonteCarlo(benchmark::State& state) {
  SetEffectWorkerLimit(int(state.range(0)));
  FixedSeed.store(615);
  FixedSeedActive.store(true);
  const gfx::Image src = gfx::Image::FromQImage(Photo());
  LoadPack("<haverlund2>");  // warm the decoders
  double peak = 0;
  for (auto _ : state) {
    ClearMCPacks();
    ResetPeak();
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    MonteCarlo(src, *dst, 0, int(state.range(1)), 50, 50, int(state.range(2)), false);
    benchmark::DoNotOptimize(dst->pixels());
    peak = std::max(peak, bench::PeakMegabytes());
  }
  state.counters["peak_MB"] = peak;
  FixedSeedActive.store(false);
  SetEffectWorkerLimit(0);
}
// Few tries and objects (300 objects, quality 2), then the defaults (1500, quality 10).
BENCHMARK(BM_MonteCarlo)
    ->ArgNames({"workers", "tries", "objects"})
    ->Args({1, 10, 0})
    ->Args({8, 10, 0})
    ->Args({8, 50, 50})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The search alone: the first range(1) placements on the photograph scaled to the working
// size (700 pixels long), with range(0) workers, the default sliders.
void BM_MonteCarloSearch(benchmark::State& state) {
  SetEffectWorkerLimit(int(state.range(0)));
  const gfx::Image src = gfx::Image::FromQImage(
      Photo().scaled(700, 525, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  TMCSettings s = MonteCarloSettings(0, 50, 50, 50, 50);
  s.Seed = 615;
  s.MaxObjects = int(state.range(1));
  LoadPack("<haverlund2>");
  for (auto _ : state) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    MonteCarloPaint(src, *dst, "<haverlund2>", s, {});
    benchmark::DoNotOptimize(dst->pixels());
  }
  SetEffectWorkerLimit(0);
}
BENCHMARK(BM_MonteCarloSearch)
    ->ArgNames({"workers", "objects"})
    ->Args({1, 20})
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The scorer alone on one thread, over random planes of the working size (700 x 437) and
// the built-in pack: for each object the tries of a search (step 4, about one in seven
// bent), then range(0) poses of one object round one place, of step range(1), as a
// refining round scores them.
void BM_MonteCarloScores(benchmark::State& state) {
  const std::unique_ptr<TMCPack> pack = LoadPack(std::string(kBuiltinPackName));
  TMCRun r;
  r.Pack = pack.get();
  r.NObj = int(pack->Objects.size());
  r.ww = 700, r.wh = 437;
  const size_t n = size_t(r.ww) * size_t(r.wh);
  TRng rng;
  rng.Seed(6, 1, 5);
  r.Target.resize(n), r.Canvas.resize(n), r.Err.resize(n), r.Cover.resize(n);
  r.Depth.resize(n), r.Held.resize(n), r.Smooth.resize(n);
  for (size_t i = 0; i < n; ++i) {
    r.Target[i] = rng.Next() | 0xFF000000u;
    r.Canvas[i] = rng.Next() | 0xFF000000u;
    r.Err[i] = int32_t(rng.Below(856));
    r.Cover[i] = uint8_t(rng.Next());
    r.Depth[i] = uint16_t(rng.Below(4096));
    r.Held[i] = uint8_t(rng.Below(2));
    r.Smooth[i] = uint8_t(rng.Below(2));
  }
  r.Set_.Tint = 0;
  r.BuildState();
  const auto pose = [&](int obj, float x, float y) {
    TPose p;
    p.Obj = obj;
    p.X = x, p.Y = y;
    p.Zoom = 0.3f + 0.5f * rng.Float();
    p.Angle = rng.Float() * 6.2832f;
    p.Mirror = (rng.Next() & 1) != 0;
    if (rng.Below(7) == 0) {
      p.Bend = (rng.Float() - 0.5f) * 0.02f;
      p.BendC = std::cos(p.Angle), p.BendS = std::sin(p.Angle);
    }
    return p;
  };
  const int round = int(state.range(0)), step = int(state.range(1));
  int64_t sum = 0, poses = 0;
  for (auto _ : state) {
    for (int j = 0; j < r.NObj; ++j)
      for (int t = 0; t < 64; ++t, ++poses)
        sum += r.Score(pose(j, rng.Float() * 700, rng.Float() * 437), 4);
    for (int t = 0; t < round; ++t, ++poses)
      sum += r.Score(pose(0, 350 + rng.Float() * 26, 218 + rng.Float() * 26), step);
  }
  benchmark::DoNotOptimize(sum);
  state.counters["poses"] = benchmark::Counter(double(poses), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MonteCarloScores)
    ->ArgNames({"round", "step"})
    ->Args({8000, 4})
    ->Args({8000, 2})
    ->Unit(benchmark::kMillisecond);

// range(0): workers. The pack is left in MQ_BENCH_PACK_DIR when that is set.
void BM_BuildObjectPack(benchmark::State& state) {
  SetEffectWorkerLimit(int(state.range(0)));
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "mq_bench_packs";
  fs::create_directories(dir);
  std::vector<std::string> files;
  const QImage variants[3] = {Photo(), Photo().mirrored(true, false),
                              Photo().mirrored(false, true)};
  for (int k = 0; k < 3; ++k) {
    files.push_back((dir / ("painting" + std::to_string(k) + ".jpg")).string());
    variants[k].save(QString::fromStdString(files.back()), "JPEG", 92);
  }
  const char* keep = std::getenv("MQ_BENCH_PACK_DIR");
  const fs::path pack = keep ? fs::path(keep) : dir / "pack";
  double peak = 0;
  for (auto _ : state) {
    ResetPeak();
    BuildObjectPack(files, pack.string(), "Bench", 300, true, false, {});
    peak = std::max(peak, bench::PeakMegabytes());
  }
  state.counters["peak_MB"] = peak;
  if (!keep) fs::remove_all(dir);
  SetEffectWorkerLimit(0);
}
BENCHMARK(BM_BuildObjectPack)
    ->ArgNames({"workers"})
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

MQ_BENCHMARK_QT_MAIN()
