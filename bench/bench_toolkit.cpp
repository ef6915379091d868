// The raster toolkit on 12-megapixel single-channel planes, on a team of one and
// on larger teams, so the speed-up shows in one run; and the team's own overhead.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "core/WorkerTeam.h"
#include "core/toolkit/Toolkit.h"
#include "platform/System.h"

using namespace U_WC4Base;

namespace {

constexpr int kW = 4000;
constexpr int kH = 3000;

const TSingleArray& Plane() {
  static TSingleArray p = [] {
    TWC4Rng r;
    r.Seed("bench|plane");
    const TDoubleArray u = r.U(kW * kH);
    TSingleArray v(u.size());
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const size_t i = size_t(y) * kW + x;
        v[i] = float((x / 400 + y / 300) % 2) * 0.6f + float(u[i]) * 0.2f;
      }
    return v;
  }();
  return p;
}

// A team of exactly n participants installed on this thread.
struct Team {
  explicit Team(int n) {
    OPCoresLimit.store(n);
    team = std::make_unique<TOPTeam>(0);
    OPCoresLimit.store(0);
    CurrentTeam = team.get();
  }
  ~Team() { CurrentTeam = nullptr; }
  std::unique_ptr<TOPTeam> team;
};

void TeamSizes(benchmark::internal::Benchmark* b) {
  const int all = std::min(16, plat::ProcessorCount());
  b->Arg(1);
  if (all >= 4) b->Arg(4);
  if (all >= 8) b->Arg(8);
  if (all > 8) b->Arg(all);
}

void BM_GaussS_Sigma10(benchmark::State& state) {
  const TSingleArray& src = Plane();
  Team team(int(state.range(0)));
  for (auto _ : state) {
    TSingleArray r = GaussIsoS(src, kW, kH, 10.0);
    benchmark::DoNotOptimize(r.data());
  }
  state.counters["team"] = double(team.team->Size());
}
BENCHMARK(BM_GaussS_Sigma10)->Apply(TeamSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GaussS_Sigma2Kernel(benchmark::State& state) {
  const TSingleArray& src = Plane();
  Team team(int(state.range(0)));
  for (auto _ : state) {
    TSingleArray r = GaussIsoS(src, kW, kH, 2.0);
    benchmark::DoNotOptimize(r.data());
  }
}
BENCHMARK(BM_GaussS_Sigma2Kernel)->Apply(TeamSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Bilateral_Table(benchmark::State& state) {
  const std::vector<TSingleArray> src = {Plane()};
  Team team(int(state.range(0)));
  for (auto _ : state) {
    auto r = Bilateral(src, kW, kH, 0.1, 3.0);  // radius 4, 49 neighbours
    benchmark::DoNotOptimize(r[0].data());
  }
}
BENCHMARK(BM_Bilateral_Table)->Apply(TeamSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResizeLanczos_Half(benchmark::State& state) {
  const TSingleArray& src = Plane();
  Team team(int(state.range(0)));
  for (auto _ : state) {
    TSingleArray r = ResizeLanczos(src, kW, kH, kW / 2, kH / 2);
    benchmark::DoNotOptimize(r.data());
  }
}
BENCHMARK(BM_ResizeLanczos_Half)->Apply(TeamSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResizeLanczos_Up(benchmark::State& state) {
  // A 3-megapixel plane enlarged to 12 megapixels, as the engines end their runs.
  static const TSingleArray small = ResizeLanczos(Plane(), kW, kH, kW / 2, kH / 2);
  Team team(int(state.range(0)));
  for (auto _ : state) {
    TSingleArray r = ResizeLanczos(small, kW / 2, kH / 2, kW, kH);
    benchmark::DoNotOptimize(r.data());
  }
}
BENCHMARK(BM_ResizeLanczos_Up)->Apply(TeamSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 12-megapixel plane filled over storage it already has: zeros (the common case) and
// another value, on the calling thread.
void BM_AssignPlane(benchmark::State& state) {
  const float value = state.range(0) ? 0.5f : 0.0f;
  TSingleArray p;
  AssignPlane(p, size_t(kW) * kH, 1.0f);
  for (auto _ : state) {
    AssignPlane(p, size_t(kW) * kH, value);
    benchmark::DoNotOptimize(p.data());
  }
}
BENCHMARK(BM_AssignPlane)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TeamEmptyItems(benchmark::State& state) {
  Team team(int(state.range(0)));
  for (auto _ : state) team.team->Run(10000, [](int i) { benchmark::DoNotOptimize(i); });
}
BENCHMARK(BM_TeamEmptyItems)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
