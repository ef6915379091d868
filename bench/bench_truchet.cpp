// "Truchet tiles" on a 12-megapixel photograph: full runs with several built-in tiles
// and cell sizes, and the tile library's per-cell costs.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>

#include "BenchSketchPhoto.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "effects/stylize/Truchet.h"
#include "effects/stylize/TruchetChoice.h"
#include "effects/stylize/TruchetEffect.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"

namespace {

class TBenchChoice : public ITruchetChoiceHost {
 public:
  TTruchetTileSet Tile;
  bool StoredTruchetValid() const override { return true; }
  TTruchetTileSet StoredTruchetTile() const override { return Tile; }
};

// Args: built-in tile index, P1 (tile size).
void BM_TruchetTiles(benchmark::State& state) {
  // The chosen tile is read where a main window (here the headless host) exists.
  THeadlessEffectHost host;
  SetEffectHost(&host);
  TBenchChoice choice;
  choice.Tile = BuiltInTruchetTiles()[size_t(state.range(0))];
  SetTruchetChoiceHost(&choice);
  const gfx::Image src = gfx::Image::FromQImage(benchsketch::Photo());
  for (auto _ : state) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    TruchetTiles(src, *dst, int(state.range(1)), 50, 70, 50, 100, false);
    benchmark::ClobberMemory();
  }
  SetTruchetChoiceHost(nullptr);
  SetEffectHost(nullptr);
  state.SetLabel(choice.Tile.Name);
  state.counters["MP/s"] =
      benchmark::Counter(double(benchsketch::kW) * benchsketch::kH / 1e6 * state.iterations(),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TruchetTiles)
    ->ArgNames({"tile", "size"})
    ->Args({0, 10})
    ->Args({2, 10})
    ->Args({3, 10})
    ->Args({14, 10})
    ->Args({2, 0})
    ->Args({2, 50})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One tapered tile into a 20-pixel cell.
void BM_DrawTruchetTile(benchmark::State& state) {
  auto s = gfx::Surface::MakeRaster(64, 64);
  const TTruchetTileSet t =
      TruchetTileForDensity(BuiltInTruchetTiles()[size_t(state.range(0))], 0.8, 1);
  for (auto _ : state) {
    DrawTruchetTile(*s->canvas(), gfx::Rect::MakeXYWH(20, 20, 20, 20), t, 1, 0xFF203040,
                    gfx::kColorWhite);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawTruchetTile)->Arg(0)->Arg(2)->Arg(3)->Arg(14);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  RegisterTruchetEffects();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
