// The impressionist's far-from-photograph judgement on a 12-megapixel painting: places
// strewn over the picture, as the place judging asks them.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "engines/oldpaintings/Impressionist.h"

namespace {

// Times P10FarAt over 200000 random places per pass. Scene builds both pictures, the places and
// the source sums of each place once, before the timed loop starts, so the timing covers the
// judging alone. The generator has a fixed seed, so each run asks about the same places.
constexpr int kW = 4400, kH = 2750;

struct TScene {
  TOPImage Src, Out;
  std::vector<std::array<int, 2>> Places;
  std::vector<std::array<int16_t, 3>> Sums;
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
    for (int n = 0; n < 200000; ++n) {
      // Keeps a one-pixel margin: x runs from 1 to 4398 in a width of 4400, so a place has
      // neighbours on all four sides.
      const int x = int(rng() % unsigned(kW - 2)) + 1, y = int(rng() % unsigned(kH - 2)) + 1;
      c.Places.push_back({x, y});
      c.Sums.emplace_back();
      P10SrcSums(c.Src, x, y, c.Sums.back().data());
    }
    return c;
  }();
  return s;
}

void BM_FarAt(benchmark::State& state) {
  const TScene& c = Scene();
  int far = 0;
  for (auto _ : state)
    for (size_t i = 0; i < c.Places.size(); ++i)
      far += P10FarAt(c.Out, c.Sums[i].data(), c.Places[i][0], c.Places[i][1]);
  benchmark::DoNotOptimize(far);
}
BENCHMARK(BM_FarAt)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
