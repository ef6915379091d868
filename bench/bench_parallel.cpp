// Cost of the run time's parallel loop and of the painting engines' worker team: the
// per-call overhead on tiny and short steps and the speed-up on row-shaped work, beside
// a thread-per-call loop.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "core/WorkerTeam.h"
#include "platform/Parallel.h"
#include "platform/ThreadPool.h"

namespace {

constexpr int kRows = 2000, kCols = 2048;

std::vector<float>& Plane() {
  static std::vector<float> p = [] {
    std::vector<float> v(static_cast<size_t>(kRows) * kCols);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i % 251) * 0.01f;
    return v;
  }();
  return p;
}

void RowWork(std::vector<float>& p, int y) {
  float* row = p.data() + static_cast<size_t>(y) * kCols;
  for (int x = 0; x < kCols; ++x) row[x] = std::sqrt(row[x] * row[x] + 1.0f) - 0.999f;
}

// The loop this pool replaced: one std::thread per worker and call.
void ThreadPerCallFor(int begin, int end, int workers, const std::function<void(int)>& body) {
  std::atomic<int> next{begin};
  auto run = [&] {
    for (int i; (i = next.fetch_add(1)) < end;) body(i);
  };
  std::vector<std::thread> threads;
  for (int t = 1; t < workers; ++t) threads.emplace_back(run);
  run();
  for (auto& t : threads) t.join();
}

void BM_PoolTinyLoop(benchmark::State& state) {
  plat::ThreadPool pool(static_cast<int>(state.range(0)));
  std::atomic<int> sink{0};
  std::function<void(int)> body = [&](int i) { sink.fetch_add(i, std::memory_order_relaxed); };
  for (auto _ : state) pool.ParallelFor(0, 12, body);
  benchmark::DoNotOptimize(sink.load());
}
BENCHMARK(BM_PoolTinyLoop)->Arg(2)->Arg(4)->Arg(5)->Arg(6)->Arg(8)->Arg(12)->UseRealTime();

void BM_ThreadPerCallTinyLoop(benchmark::State& state) {
  std::atomic<int> sink{0};
  std::function<void(int)> body = [&](int i) { sink.fetch_add(i, std::memory_order_relaxed); };
  for (auto _ : state) ThreadPerCallFor(0, 12, static_cast<int>(state.range(0)), body);
  benchmark::DoNotOptimize(sink.load());
}
BENCHMARK(BM_ThreadPerCallTinyLoop)->Arg(4)->Arg(8)->UseRealTime();

void BM_PoolRows(benchmark::State& state) {
  plat::ThreadPool pool(static_cast<int>(state.range(0)));
  auto& p = Plane();
  std::function<void(int)> body = [&](int y) { RowWork(p, y); };
  for (auto _ : state) pool.ParallelFor(0, kRows, body);
  benchmark::ClobberMemory();
}
BENCHMARK(BM_PoolRows)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ThreadPerCallRows(benchmark::State& state) {
  auto& p = Plane();
  std::function<void(int)> body = [&](int y) { RowWork(p, y); };
  for (auto _ : state) ThreadPerCallFor(0, kRows, static_cast<int>(state.range(0)), body);
  benchmark::ClobberMemory();
}
BENCHMARK(BM_ThreadPerCallRows)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// A short step: 64 items of a few microseconds each, as the painting engines' bands.
void ShortItem(std::atomic<int>& sink, int i) {
  float x = float(i);
  for (int k = 0; k < 2000; ++k) x = std::sqrt(x * x + 1.0f);
  sink.fetch_add(int(x), std::memory_order_relaxed);
}

void BM_PoolShortStep(benchmark::State& state) {
  plat::ThreadPool pool(static_cast<int>(state.range(0)));
  std::atomic<int> sink{0};
  std::function<void(int)> body = [&](int i) { ShortItem(sink, i); };
  for (auto _ : state) pool.ParallelFor(0, 64, body);
  benchmark::DoNotOptimize(sink.load());
}
BENCHMARK(BM_PoolShortStep)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Team sizes follow the processor count: 8 participants where the machine has 10.
void BM_TeamTinyStep(benchmark::State& state) {
  SetOPProcessorCountForTest(10);
  TOPTeam team;
  std::atomic<int> sink{0};
  const std::function<void(int)> body = [&](int i) {
    sink.fetch_add(i, std::memory_order_relaxed);
  };
  for (auto _ : state) team.Run(12, body);
  SetOPProcessorCountForTest(0);
  benchmark::DoNotOptimize(sink.load());
}
BENCHMARK(BM_TeamTinyStep)->UseRealTime();

void BM_TeamShortStep(benchmark::State& state) {
  SetOPProcessorCountForTest(10);
  TOPTeam team;
  std::atomic<int> sink{0};
  const std::function<void(int)> body = [&](int i) { ShortItem(sink, i); };
  for (auto _ : state) team.Run(64, body);
  SetOPProcessorCountForTest(0);
  benchmark::DoNotOptimize(sink.load());
}
BENCHMARK(BM_TeamShortStep)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Step and barrier latency of the team with 8 participants: back-to-back steps with
// nothing or a little in them (arg 0: the workers' spin rounds), and a step after the
// caller worked alone for longer than the spin lasts, so that the workers sleep
// (arg 1: the caller's serial microseconds). "cpu" is the process's processor time per
// iteration, idle spinning included.
double ProcessCpuUs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

// About aUs microseconds of work on the calling thread.
void BusyFor(double aUs) {
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::duration<double, std::micro>(aUs);
  while (std::chrono::steady_clock::now() < until) {
  }
}

struct CpuCounter {
  explicit CpuCounter(benchmark::State& s) : State(s), Start(ProcessCpuUs()) {}
  ~CpuCounter() {
    State.counters["cpu_us"] =
        benchmark::Counter(ProcessCpuUs() - Start, benchmark::Counter::kAvgIterations);
  }
  benchmark::State& State;
  double Start;
};

// aRun timed after the caller worked alone for aGap microseconds, untimed.
template <class TRun>
void AfterGap(benchmark::State& state, double aGap, const TRun& aRun) {
  CpuCounter cpu(state);
  for (auto _ : state) {
    state.PauseTiming();
    BusyFor(aGap);
    state.ResumeTiming();
    aRun();
  }
}

// A team of eight participants spinning state.range(0) rounds before they sleep.
struct BenchTeam {
  explicit BenchTeam(benchmark::State& s) {
    SetOPProcessorCountForTest(10);
    Team = std::make_unique<TOPTeam>();
    Team->Spin.store(int(s.range(0)));
  }
  ~BenchTeam() {
    Team.reset();
    SetOPProcessorCountForTest(0);
  }
  std::unique_ptr<TOPTeam> Team;
};

void BM_TeamEmptyStep(benchmark::State& state) {
  BenchTeam bench(state);
  TOPTeam& team = *bench.Team;
  const std::function<void(int)> body = [](int) {};
  CpuCounter cpu(state);
  for (auto _ : state) team.Run(8, body);
}
BENCHMARK(BM_TeamEmptyStep)->Arg(4000)->Arg(50)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Five steps of eight items of about 2 microseconds, as a placement's barriers.
void BM_TeamFiveSmallSteps(benchmark::State& state) {
  BenchTeam bench(state);
  TOPTeam& team = *bench.Team;
  const std::function<void(int)> body = [](int) { BusyFor(2); };
  CpuCounter cpu(state);
  for (auto _ : state)
    for (int k = 0; k < 5; ++k) team.Run(8, body);
}
BENCHMARK(BM_TeamFiveSmallSteps)->Arg(4000)->Arg(50)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The caller works alone, then 16 items of 20 microseconds: the time beyond the serial part.
void BM_TeamStepAfterGap(benchmark::State& state) {
  BenchTeam bench(state);
  TOPTeam& team = *bench.Team;
  const std::function<void(int)> body = [](int) { BusyFor(20); };
  AfterGap(state, double(state.range(1)), [&] { team.Run(16, body); });
}
BENCHMARK(BM_TeamStepAfterGap)
    ->Args({4000, 400})
    ->Args({50, 50})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_PoolEmptyLoop(benchmark::State& state) {
  plat::ThreadPool pool(8);
  const std::function<void(int)> body = [](int) {};
  CpuCounter cpu(state);
  for (auto _ : state) pool.ParallelFor(0, 8, body);
}
BENCHMARK(BM_PoolEmptyLoop)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PoolLoopAfterGap(benchmark::State& state) {
  plat::ThreadPool pool(8);
  const std::function<void(int)> body = [](int) { BusyFor(20); };
  AfterGap(state, double(state.range(0)), [&] { pool.ParallelFor(0, 16, body); });
}
BENCHMARK(BM_PoolLoopAfterGap)->Arg(400)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Processor time the idle team burns in the 20 ms after a step.
void BM_TeamIdleCpu(benchmark::State& state) {
  SetOPProcessorCountForTest(10);
  TOPTeam team;
  const std::function<void(int)> body = [](int) {};
  double burnt = 0;
  for (auto _ : state) {
    team.Run(8, body);
    const double c0 = ProcessCpuUs();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    burnt += ProcessCpuUs() - c0;
  }
  state.counters["idle_cpu_us"] = benchmark::Counter(burnt, benchmark::Counter::kAvgIterations);
  SetOPProcessorCountForTest(0);
}
BENCHMARK(BM_TeamIdleCpu)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
