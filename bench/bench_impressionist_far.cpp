// The impressionist's far-from-photograph refresh on a 12-megapixel painting: runs of
// dirty cells strewn over the picture, each judged on its sixteen rows, as after a batch.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "engines/oldpaintings/Impressionist.h"
#include "platform/CpuFeatures.h"

namespace {

constexpr int kW = 4400, kH = 2750, kCell = 16;

struct TScene {
  TOPImage Src, Out;
  std::vector<uint16_t> Bits;
  size_t Stride = 0;
  std::vector<std::array<int, 3>> Runs;  // cell row, first and last cell
};

const TScene& Scene() {
  static const TScene s = [] {
    TScene c;
    c.Src.SetSize(kW, kH);
    c.Out.SetSize(kW, kH);
    std::mt19937 rng(7);
    for (size_t i = 0; i < c.Src.Px.size(); ++i) {
      c.Src.Px[i] = uint8_t((i / 3 % kW) * 7 / 120 + (i / 3 / kW) / 20 + (i % 3) * 40);
      c.Out.Px[i] = uint8_t(c.Src.Px[i] + int(rng() % 121) - 60);
    }
    const int cw = (kW + kCell - 1) / kCell, ch = (kH + kCell - 1) / kCell;
    c.Stride = size_t(cw);
    c.Bits.assign(c.Stride * kH, 0);
    for (int n = 0; n < 20000; ++n) {
      const int cy = int(rng() % unsigned(ch)), cx = int(rng() % unsigned(cw));
      c.Runs.push_back({cy, cx, std::min(cw - 1, cx + int(rng() % 8))});
    }
    return c;
  }();
  return s;
}

void BM_FarBits(benchmark::State& state) {
  const TScene& c = Scene();
  std::vector<uint16_t> bits = c.Bits;
  plat::EnableAvx2(state.range(0) != 0);
  for (auto _ : state)
    for (const auto& r : c.Runs)
      P10FarBits(c.Out, c.Src, r[1] * kCell, std::min(kW, (r[2] + 1) * kCell), r[0] * kCell,
                 std::min(kH, r[0] * kCell + kCell), bits.data() + r[1], c.Stride);
  plat::EnableAvx2(true);
  benchmark::DoNotOptimize(bits.data());
  state.SetLabel(state.range(0) ? "lanes" : "plain");
}
BENCHMARK(BM_FarBits)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
