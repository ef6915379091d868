/*
 * Checks the worker team, the parallel loops, the sums and the plane helpers built on them. The
 * loops use the team in CurrentTeam and run inline without one, so each test chooses its mode by
 * creating a TeamOf or not. Results are expected to be independent of the team size, which the
 * sums achieve through a fixed order of additions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

#include "core/toolkit/Toolkit.h"

using namespace U_WC4Base;

namespace {

// Installs a team of the given size on this thread (processor count faked).
struct TeamOf {
  explicit TeamOf(int size) {
    // DefaultWorkerCount = n - 2 for n >= 4; reserve makes the team exactly `size`.
    SetOPProcessorCountForTest(size + 2 < 4 ? 4 : size + 2);
    team = new TOPTeam(DefaultWorkerCount() - size);
    SetOPProcessorCountForTest(0);
    CurrentTeam = team;
  }
  // CurrentTeam is cleared first so that it does not point at a deleted team.
  ~TeamOf() {
    CurrentTeam = nullptr;
    delete team;
  }
  TOPTeam* team;
};

}  // namespace

TEST(WC4Team, SizeRule) {
  struct Case {
    int processors, size;
  };
  // Two processors are left free from 4 upwards, and the team stops growing at 8: 10 processors
  // give 8, and so do 24.
  const Case cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {8, 6}, {10, 8}, {24, 8}};
  for (const Case& c : cases) {
    SetOPProcessorCountForTest(c.processors);
    EXPECT_EQ(WC4TeamSize(), c.size) << c.processors;
    // The caller owns the new team, so the pointer goes straight into a unique_ptr.
    std::unique_ptr<TOPTeam> t(NewWC4Team());
    EXPECT_EQ(t->Size(), c.size) << c.processors;
  }
  SetOPProcessorCountForTest(0);
}

TEST(ParFor, InlineWithoutTeamInOrderAndStopsAtTheException) {
  std::vector<int> order;
  EXPECT_THROW(ParFor(10,
                      [&](int i) {
                        order.push_back(i);
                        if (i == 4) throw std::runtime_error("x");
                      }),
               std::runtime_error);
  // Element 4 is recorded before it throws, and 5 to 9 do not run. The unguarded push_back relies
  // on the loop staying on this thread.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  order.clear();
  ParFor(0, [&](int i) { order.push_back(i); });
  ParFor(-1, [&](int i) { order.push_back(i); });
  EXPECT_TRUE(order.empty());
}

TEST(ParFor, NestedLoopsRunInlineAndTheFlagIsClearedAfterAnException) {
  TeamOf team(4);
  // Outer bodies run at the same time on several threads, so the counters must be atomic.
  std::atomic<int> inner{0};
  std::atomic<int> nestedOnOtherThread{0};
  ParFor(16, [&](int) {
    const auto me = std::this_thread::get_id();
    ParFor(8, [&](int) {
      inner.fetch_add(1);
      if (std::this_thread::get_id() != me) nestedOnOtherThread.fetch_add(1);
    });
  });
  // 16 outer passes of 8 inner ones each.
  EXPECT_EQ(inner.load(), 128);
  EXPECT_EQ(nestedOnOtherThread.load(), 0);
  EXPECT_THROW(ParFor(20,
                      [](int i) {
                        if (i == 7) throw std::runtime_error("x");
                      }),
               std::runtime_error);
  // A flag left set would make later loops on this thread look nested.
  EXPECT_FALSE(InParallelLoop);
}

TEST(ParChunks, SplitsAsTheTeamSizeSays) {
  struct Case {
    int team, count;
    std::vector<std::pair<int, int>> chunks;
  };
  // Both ends of a chunk are inclusive. The expected lengths fit count / (4 * team) rounded up: 13
  // / 12 gives 2, so 13 elements make six pairs and a single one.
  const Case cases[] = {
      {2, 10, {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}}},
      {4, 3, {{0, 0}, {1, 1}, {2, 2}}},
      {0, 10, {{0, 9}}},
      {3, 13, {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 12}}},
      {2, 0, {}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TeamOf> team;
    if (c.team > 0) team = std::make_unique<TeamOf>(c.team);
    std::mutex lock;
    std::vector<std::pair<int, int>> got;
    ParChunks(c.count, [&](int a, int b) {
      std::lock_guard<std::mutex> g(lock);
      got.emplace_back(a, b);
    });
    // Chunks finish in no fixed order, so they are sorted before the comparison.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.chunks) << c.team << " " << c.count;
  }
}

TEST(Sums, LaneOrderAndSplit) {
  // Values whose float sum depends on the order: 1e8 swallows small addends.
  std::vector<float> a = {1e8f, 1, 1, 1, 1, 1, 1, 1, 4};
  float lanes[8];
  for (int j = 0; j < 8; ++j) lanes[j] = a[j];
  // Eight lanes are added in pairs and the ninth value last. Floats near 1e8 are 8 apart, so a
  // lone 1 added to it vanishes, while the small values summed first, 7 + 4 = 11, would raise it
  // by 8.
  const float want = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) +
                     ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7])) + a[8];
  EXPECT_EQ(SumS(a.data(), 9), want);
  // Fewer than 8 values are added one after another.
  EXPECT_EQ(SumS(a.data(), 5), (((1e8f + 1) + 1) + 1) + 1);
  std::vector<double> d(1000);
  std::iota(d.begin(), d.end(), 1.0);
  EXPECT_EQ(SumD(d.data(), 1000), 500500.0);
  // n > 128 splits at n div 2 rounded down to a multiple of 8
  std::vector<float> b(200, 0.1f);
  // 200 / 2 = 100 is rounded down to 96, leaving 104 for the second part.
  EXPECT_EQ(SumS(b.data(), 200), SumS(b.data(), 96) + SumS(b.data() + 96, 104));
}

TEST(Sums, MeansAndDeviationsDoNotDependOnTheTeam) {
  std::vector<float> big(300000);
  // 7919 shares no factor with 1000, so each block of 1000 elements holds 0.0 to 99.9 once, with a
  // mean of 49.95.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<float>((i * 7919) % 1000) / 10;
  // Taken before any team exists, as the reference for exact equality.
  const float m0 = MeanS(big), s0 = StdS(big);
  for (int size : {2, 8}) {
    TeamOf team(size);
    EXPECT_EQ(MeanS(big), m0);
    EXPECT_EQ(StdS(big), s0);
  }
  std::vector<double> small = {1, 2, 3, 4};
  EXPECT_DOUBLE_EQ(MeanD(small), 2.5);
  // The squared deviations sum to 5 and are divided by 4, the count, not by 3.
  EXPECT_DOUBLE_EQ(StdD(small), std::sqrt(1.25));
  WC4Fast = false;
  const float serial = MeanS(big);
  WC4Fast = true;
  // The plain loop adds in another order, so it agrees only within rounding.
  EXPECT_NEAR(serial, m0, 1e-3);
  EXPECT_NEAR(m0, 49.95, 1e-3);
}

TEST(Planes, TouchingPagesKeepsTheValuesAndFillsGiveWhatTheyAsk) {
  TeamOf team(4);
  // Over 2 MB, starting off a page boundary and ending inside a page.
  std::vector<uint8_t> bytes(5 * 1024 * 1024 + 777);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  const std::vector<uint8_t> before = bytes;
  TouchPages(bytes.data() + 3, bytes.size() - 3);
  EXPECT_EQ(bytes, before);

  const size_t n = 700000;  // 2.8 MB of floats
  std::vector<float> a(n + 5000, 9.0f);
  const float* storage = a.data();
  AssignPlane(a, n, 0.25f);  // reuses the larger storage
  EXPECT_EQ(a.data(), storage);
  EXPECT_EQ(a, std::vector<float>(n, 0.25f));
  std::vector<float> fresh = NewPlane<float>(n);
  EXPECT_EQ(fresh, std::vector<float>(n, 0.0f));
  // Zeros over old values in the same storage, shrinking and growing within it; a
  // negative zero keeps its sign.
  for (const size_t m : {n - 3, n + 4000}) {
    AssignPlane(a, m, 0.0f);
    EXPECT_EQ(a.data(), storage);
    EXPECT_EQ(a, std::vector<float>(m, 0.0f));
    // Dirties the plane so that the next fill cannot pass on zeros left from before.
    for (size_t i = 0; i < m; ++i) a[i] = 5.0f;
  }
  AssignPlane(a, n, -0.0f);
  ASSERT_EQ(a.size(), n);
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](float v) { return v == 0 && std::signbit(v); }));
  std::vector<int> ints(8, 3);
  AssignPlane(ints, 5, 0);
  EXPECT_EQ(ints, std::vector<int>(5, 0));

  std::vector<float> from(n);
  for (size_t i = 0; i < n; ++i) from[i] = static_cast<float>(i % 997) - 3.5f;
  std::vector<float> small(10, 1.0f), big(2 * n, 1.0f);
  CopyPlane(small, from);  // grows
  CopyPlane(big, from);    // shrinks in place
  EXPECT_EQ(small, from);
  EXPECT_EQ(big, from);
  CopyPlane(from, from);
  // small still holds the earlier copy, so this also shows that copying from onto itself left it
  // intact.
  EXPECT_EQ(PlaneCopyOf(from), small);
}
