// Zstandard decoding against the reference library on the same frames, and loading a
// 100-brush ABR file.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <random>
#include <vector>

#include "BrushFileBuilders.h"
#include "brushes/ABRReader.h"
#include "brushes/Zstd.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 16 MB of brush-tile-like data: smooth gradients, noise and repeats.
const Bytes& Plain() {
  static const Bytes data = [] {
    std::mt19937 rng(3);
    Bytes d(16 << 20);
    uint8_t v = 0;
    for (size_t i = 0; i < d.size(); ++i) {
      // The value restarts at random every 4096 bytes and otherwise climbs by 0 to 2 at about one
      // byte in five. Of the 64 KB blocks, numbers 0, 3, 6 and so on hold plain noise instead:
      // byte 70000 lies in block 1 and is gradient.
      if (i % 4096 == 0) v = uint8_t(rng());
      v = uint8_t(v + (rng() % 5 == 0 ? rng() % 3 : 0));
      d[i] = (i / 65536) % 3 == 0 ? uint8_t(rng()) : v;
    }
    return d;
  }();
  return data;
}

Bytes Frame(int level) {
  const Bytes& d = Plain();
  // ZSTD_compressBound is the worst case, so the frame fits; the second resize cuts the buffer to
  // the size written.
  Bytes z(ZSTD_compressBound(d.size()));
  z.resize(ZSTD_compress(z.data(), z.size(), d.data(), d.size(), level));
  return z;
}

void BM_ZstdOurs(benchmark::State& state) {
  const Bytes z = Frame(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ZstdDecompress(z.data(), int32_t(z.size())));
  // The rate counts decoded bytes, not compressed ones, so the levels and the two decoders compare
  // directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Plain().size()));
}

void BM_ZstdReference(benchmark::State& state) {
  const Bytes z = Frame(int(state.range(0)));
  // One output buffer of the full decoded size serves all iterations.
  Bytes out(Plain().size());
  for (auto _ : state)
    benchmark::DoNotOptimize(ZSTD_decompress(out.data(), out.size(), z.data(), z.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Plain().size()));
}

void BM_LoadAbr100(benchmark::State& state) {
  using namespace brushfiles;
  std::vector<Bytes> tips;
  std::mt19937 rng(9);
  // The tips and the file are built before the loop, from a fixed seed; each iteration loads into
  // a new, empty list.
  for (int i = 0; i < 100; ++i) {
    Bytes g(400 * 300);
    for (auto& b : g) b = uint8_t(rng());
    tips.push_back(Tip(400, 300, 8, g));
  }
  const Bytes file = NewAbr(2, tips);
  for (auto _ : state) {
    std::vector<gfx::Image> list;
    benchmark::DoNotOptimize(LoadABRBrushes(file, list, 256, 150, {}));
  }
}

}  // namespace

BENCHMARK(BM_ZstdOurs)->Arg(1)->Arg(3)->Arg(19)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZstdReference)->Arg(1)->Arg(3)->Arg(19)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAbr100)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
