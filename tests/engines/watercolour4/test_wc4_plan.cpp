#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "WC4TestTeam.h"
#include "engines/watercolour4/WC4Enlarge.h"
#include "engines/watercolour4/WC4Lines.h"
#include "engines/watercolour4/WC4Regions.h"
#include "engines/watercolour4/WC4Segment.h"
#include "engines/watercolour4/WC4Target.h"

using namespace U_Watercolor4;

namespace {

TPlanes Flat(int w, int h, float a, float b, float c) {
  return {TSingleArray(size_t(w) * h, a), TSingleArray(size_t(w) * h, b),
          TSingleArray(size_t(w) * h, c)};
}

// Two halves of different colour.
TPlanes Halves(int w, int h, const float left[3], const float right[3]) {
  TPlanes p = Flat(w, h, 0, 0, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) p[c][size_t(y) * w + x] = x < w / 2 ? left[c] : right[c];
  return p;
}

}  // namespace

TEST(WC4Segment, GraphSegmentAndRadixOrder) {
  int count = 0;
  const TIntArray one = GraphSegment(Flat(30, 20, 50, 0, 0), 30, 20, 60, 20, count);
  EXPECT_EQ(count, 1);
  for (int l : one) ASSERT_EQ(l, 0);
  const float l[3] = {30, 0, 0}, r[3] = {80, 20, 0};
  const TIntArray two = GraphSegment(Halves(30, 20, l, r), 30, 20, 10, 0.5, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(two[0], 0);
  EXPECT_EQ(two[29], 1);
  // Equal values keep their order; values sort ascending.
  EXPECT_EQ(RadixOrder({3.0f, 1.0f, 3.0f, 0.0f, 1.0f}), (TIntArray{3, 1, 4, 0, 2}));
  EXPECT_EQ(RadixOrder({70000.5f, 2.0f, 70000.25f}), (TIntArray{1, 2, 0}));
}

namespace {

// The segmentation as plainly written: every edge in list order, a stable sort by
// weight, the joins and then the minimum-size joins over the whole list.
TIntArray PlainGraphSegment(const TPlanes& p, int w, int h, double k, double aMinSize,
                            int& aCount) {
  const int offs[4][2] = {{0, 1}, {1, 0}, {1, 1}, {1, -1}};
  std::vector<std::array<int, 2>> ends;
  std::vector<float> wt;
  for (const auto& o : offs)
    for (int y = std::max(0, -o[0]); y < h - std::max(0, o[0]); ++y)
      for (int x = std::max(0, -o[1]); x < w - std::max(0, o[1]); ++x) {
        const int i = y * w + x, j = (y + o[0]) * w + x + o[1];
        float s = 0;
        for (int c = 0; c < 3; ++c) s += (p[c][i] - p[c][j]) * (p[c][i] - p[c][j]);
        ends.push_back({i, j});
        wt.push_back(static_cast<float>(std::sqrt(double(s))));
      }
  std::vector<int> order(wt.size());
  for (size_t e = 0; e < order.size(); ++e) order[e] = static_cast<int>(e);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return wt[a] < wt[b]; });
  std::vector<int> par(w * h), sz(w * h, 1);
  std::vector<float> in(w * h, 0.0f);
  for (int i = 0; i < w * h; ++i) par[i] = i;
  auto root = [&](int x) {
    while (par[x] != x) x = par[x];
    return x;
  };
  auto unite = [&](int a, int b) {
    if (sz[a] < sz[b]) std::swap(a, b);
    par[b] = a;
    sz[a] += sz[b];
    return a;
  };
  for (int e : order) {
    const int a = root(ends[e][0]), b = root(ends[e][1]);
    if (a != b && in[a] + k / sz[a] >= wt[e] && in[b] + k / sz[b] >= wt[e]) in[unite(a, b)] = wt[e];
  }
  for (int e : order) {
    const int a = root(ends[e][0]), b = root(ends[e][1]);
    if (a != b && (aMinSize > sz[a] || aMinSize > sz[b])) unite(a, b);
  }
  TIntArray lab(w * h);
  std::vector<int> num(w * h, -1);
  aCount = 0;
  for (int i = 0; i < w * h; ++i) {
    const int r = root(i);
    if (num[r] < 0) num[r] = aCount++;
    lab[i] = num[r];
  }
  return lab;
}

}  // namespace

// Coarse levels give many equal weights, so the order among ties matters; the sort
// runs on a team in chunks.
TEST(WC4Segment, GraphSegmentMatchesThePlainOrder) {
  WC4TeamOf team(4);
  const int w = 93, h = 71;
  TPlanes p = Flat(w, h, 0, 0, 0);
  uint32_t st = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      st = st * 1664525u + 1013904223u;
      const int i = y * w + x;
      p[0][i] = float((x / 9 + y / 13) % 4 * 10 + (st >> 29));
      p[1][i] = float((st >> 20) % 3);
      p[2][i] = x > 60 ? 4.0f : 0.0f;
    }
  const struct { double k, minSize; } cases[] = {{60, 20}, {10, 0.5}, {300, 150}};
  for (const auto& c : cases) {
    int n1 = 0, n2 = 0;
    const TIntArray fast = GraphSegment(p, w, h, c.k, c.minSize, n1);
    const TIntArray plain = PlainGraphSegment(p, w, h, c.k, c.minSize, n2);
    EXPECT_EQ(n1, n2) << c.k;
    EXPECT_EQ(fast, plain) << c.k;
  }
}

// Dropping stale items leaves the others to come out in the heap order.
TEST(WC4Segment, HeapPurgeKeepsTheOrder) {
  THeap heap;
  std::vector<THeapItem> all;
  for (int i = 0; i < 3000; ++i) {
    const THeapItem it = {double((i * 7919) % 50), (i * 31) % 97, i % 13, i % 5, i};
    all.push_back(it);
    heap.Push(it);
  }
  auto stale = [](const THeapItem& it) { return it.VB % 3 == 0; };
  heap.Purge(stale);
  std::vector<THeapItem> want;
  for (const THeapItem& it : all)
    if (!stale(it)) want.push_back(it);
  std::sort(want.begin(), want.end(), [](const THeapItem& a, const THeapItem& b) {
    return std::tie(a.D, a.A, a.B, a.VA, a.VB) < std::tie(b.D, b.A, b.B, b.VA, b.VB);
  });
  ASSERT_EQ(heap.Count, static_cast<int>(want.size()));
  for (const THeapItem& it : want) {
    const THeapItem got = heap.Pop();
    ASSERT_EQ(std::tie(got.D, got.A, got.B, got.VA, got.VB),
              std::tie(it.D, it.A, it.B, it.VA, it.VB));
  }
}

// The four-lane pair costs are the one-pair costs bit for bit, pivot swaps, singular
// fits and a neighbour count that leaves a remainder included.
TEST(WC4Segment, PairCostsInLanesAreThePairCosts) {
  const int n = 11;
  TMergeCtx m(n);
  uint32_t seed = 12345;
  auto rnd = [&](double lo, double hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * (seed >> 8) / double(1 << 24);
  };
  for (int r = 0; r < n; ++r) {
    m.Cnt[r] = std::floor(rnd(1, 400));
    for (int k = 0; k < 5; ++k) m.G[5 * r + k] = rnd(-300, 300);
    for (int k = 0; k < 12; ++k) m.V[12 * r + k] = rnd(-5000, 5000);
  }
  // Pivots from the second and third rows; a region pair with a zero pivot; empty regions.
  m.G[5 * 1 + 0] = 900, m.G[5 * 2 + 1] = -1200;
  for (int k = 0; k < 5; ++k) m.G[5 * 3 + k] = m.G[5 * 4 + k] = 0;
  m.Cnt[3] = 0, m.Cnt[4] = 0;
  for (int k = 0; k < 12; ++k) m.V[12 * 5 + k] = m.V[12 * 0 + k];
  const std::vector<int> nb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (int a : {0, 3, 6}) {
    std::vector<double> many(nb.size());
    m.DistMany(a, nb.data(), static_cast<int>(nb.size()), many.data());
    for (size_t k = 0; k < nb.size(); ++k) {
      const double one = m.Dist(a, nb[k]);
      EXPECT_EQ(std::memcmp(&one, &many[k], sizeof one), 0)
          << a << " " << nb[k] << " " << one << " " << many[k];
    }
  }
}

TEST(WC4Segment, MedianDiscIsTheSortedWindowsMedian) {
  // Levels jump from end to end and cluster at 0 and 255, so the median followed from
  // pixel to pixel moves far both ways; the windows are clipped at every border.
  const int w = 23, h = 17;
  TSingleArray p(size_t(w) * h);
  uint32_t st = 12345;
  for (float& v : p) {
    st = st * 1664525u + 1013904223u;
    const int k = static_cast<int>(st >> 24);
    v = k < 60 ? -5.0f : k > 200 ? 300.0f : static_cast<float>(k);
  }
  for (int r : {1, 2, 3, 6, 30}) {
    const TSingleArray m = MedianDisc(p, w, h, r, 0, 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::vector<int> win;
        for (int dy = -r; dy <= r; ++dy) {
          const int hw = static_cast<int>(std::sqrt(double(r * r - dy * dy)));
          for (int dx = -hw; dx <= hw; ++dx) {
            const int xx = x + dx, yy = y + dy;
            if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
            win.push_back(
                std::clamp(static_cast<int>(std::lround(p[size_t(yy) * w + xx])), 0, 255));
          }
        }
        std::sort(win.begin(), win.end());
        ASSERT_EQ(m[size_t(y) * w + x], float(win[(win.size() + 1) / 2 - 1]))
            << "r " << r << " at " << x << "," << y;
      }
  }
}

TEST(WC4Segment, MedianAndSquint) {
  // Near a corner the clipped disc's median is that of the pixels that exist.
  TSingleArray p(25, 10.0f);
  p[0] = p[1] = p[5] = 90;
  const TSingleArray m = MedianDisc(p, 5, 5, 1, 0, 2.55f);
  EXPECT_NEAR(m[0], 90, 0.5);
  EXPECT_NEAR(m[12], 10, 0.5);
  // A pixel 20 or more away from its median is kept whole.
  TPlanes in = Flat(21, 21, 50, 0, 0);
  in[0][10 * 21 + 10] = 75;
  const TPlanes sq = SquintInput(in, 21, 21, 3);
  EXPECT_FLOAT_EQ(sq[0][10 * 21 + 10], 75.0f);
  in[0][10 * 21 + 10] = 60;  // within 14: flattened to the median
  EXPECT_NEAR(SquintInput(in, 21, 21, 3)[0][10 * 21 + 10], 50, 0.6);
}

TEST(WC4Segment, MergeRegionsJoinsSimilarColours) {
  const int w = 40, h = 20;
  TIntArray lab(w * h);
  TPlanes f = Flat(w, h, 50, 0, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      lab[y * w + x] = x / 10;            // four strips
      if (x >= 30) f[0][y * w + x] = 90;  // the last one differs strongly
    }
  const TIntArray m = MergeRegions(lab, 4, f, w, h, TSingleArray(w * h, 3.0f),
                                   TSingleArray(w * h, 1.0f), 0, 20, 40, {});
  EXPECT_EQ(m[0], m[15]);
  EXPECT_EQ(m[0], m[25]);
  EXPECT_NE(m[0], m[35]);
  EXPECT_EQ(m[35], 1);
}

// Many small regions of scattered colours: the first pairs' distances are found on a
// team, and both passes (the second with slivers and the colour gate) must come out as
// they do on one thread.
TEST(WC4Segment, MergeRegionsIsTheSameOnATeam) {
  // 52 rows: the rows' bands merge in rounds with an odd count of lists.
  for (const auto& [w, h] : {std::pair{96, 64}, std::pair{92, 52}}) {
    const int bs = 4;
    const int bw = w / bs, n = bw * (h / bs);
    TIntArray lab(w * h);
    TPlanes f = Flat(w, h, 0, 0, 0);
    TSingleArray tol(w * h), mins(w * h), flat(w * h);
    uint32_t st = 777;
    auto next = [&] { return (st = st * 1664525u + 1013904223u) >> 8; };
    std::vector<std::array<float, 3>> base(n);
    for (auto& b : base) b = {float(next() % 60), float(next() % 30) - 15, float(next() % 30) - 15};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int i = y * w + x, r = (y / bs) * bw + x / bs;
        lab[i] = r;
        for (int c = 0; c < 3; ++c) f[c][i] = base[r][c] + float(next() % 100) / 50;
        tol[i] = 4 + float(next() % 100) / 25;
        mins[i] = 30 + float(r % 7) * 10;
        flat[i] = (r % 3) ? 1.0f : 0.0f;
      }
    const TIntArray alone = MergeRegions(lab, n, f, w, h, tol, mins, 3, 20, 40, flat);
    WC4TeamOf team(8);
    const TIntArray onTeam = MergeRegions(lab, n, f, w, h, tol, mins, 3, 20, 40, flat);
    EXPECT_EQ(onTeam, alone) << w << "x" << h;
    const int count = *std::max_element(alone.begin(), alone.end()) + 1;
    EXPECT_GT(count, 1) << w << "x" << h;
    EXPECT_LT(count, n / 2) << w << "x" << h;
  }
}

TEST(WC4Regions, CompactVoteAndOD) {
  int count = 0;
  EXPECT_EQ(CompactLabels({7, 3, 7, 9}, count), (TIntArray{1, 0, 1, 2}));
  EXPECT_EQ(count, 3);
  // One colour: a plain majority; an isolated pixel joins its surroundings.
  TIntArray lab(15 * 15, 0);
  lab[7 * 15 + 7] = 1;
  const TPlanes g = Flat(15, 15, 50, 0, 0);
  EXPECT_EQ(VoteFilter(lab, 15, 15, 1.8, &g, 6)[7 * 15 + 7], 0);
  // A one-pixel region keeps its density; a flat picture has no barrier.
  TSingleArray od(9, 0.2f);
  od[4] = 0.9f;
  TIntArray reg(9, 0);
  reg[4] = 1;
  const TDoubleArray r = RegionalOD(od, reg, 2, 3, 3, TDoubleArray(9, 1.0), 1.0);
  EXPECT_NEAR(r[4], 0.9, 1e-6);
  EXPECT_NEAR(r[0], 0.2, 1e-6);
  const TByteArray bar = BarrierMask(Flat(40, 30, 50, 5, 5), TSingleArray(1200, 1.0f), 40, 30, 0.5);
  for (uint8_t b : bar) ASSERT_EQ(b, 0);
}

TEST(WC4Regions, PixelsByRegionKeepPixelOrder) {
  WC4TeamOf team(4);
  // Planes of one band and of several; region 3 of five has no pixel.
  const struct { int w, h; } sizes[] = {{7, 5}, {600, 500}};
  for (const auto& sz : sizes) {
    const int n = 5;
    TIntArray lab(size_t(sz.w) * sz.h);
    for (size_t i = 0; i < lab.size(); ++i) {
      const int v = static_cast<int>((i * 7919 + i / 13) % 4);
      lab[i] = v == 3 ? 4 : v;
    }
    const TRegionPixels px = PixelsByRegion(lab, n);
    ASSERT_EQ(px.Start.size(), size_t(n) + 1);
    ASSERT_EQ(px.Pix.size(), lab.size());
    EXPECT_EQ(px.Start[0], 0u);
    EXPECT_EQ(px.Start[3], px.Start[4]) << sz.w;
    EXPECT_EQ(px.Start[n], lab.size());
    for (int r = 0; r < n; ++r)
      for (size_t k = px.Start[r]; k < px.Start[r + 1]; ++k) {
        ASSERT_EQ(lab[px.Pix[k]], r) << sz.w;
        if (k > px.Start[r]) {
          ASSERT_LT(px.Pix[k - 1], px.Pix[k]) << sz.w;
        }
      }
  }
}

TEST(WC4Regions, BridgeGoesToItsTwoLongestNeighbours) {
  WC4TeamOf team(4);
  // Region 1, two rows tall, bridges region 0 above and region 2 below along 22 columns;
  // region 3 touches it on two row edges alone, far in colour.
  const int w = 30, h = 20;
  TIntArray lab(size_t(w) * h);
  TPlanes feat(3, TSingleArray(size_t(w) * h, 0.0f));
  const float value[4] = {40, 0, 60, 200};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      lab[i] = x < 8 ? 3 : y < 10 ? 0 : y > 11 ? 2 : 1;
      feat[0][i] = lab[i] == 1 ? (y == 10 ? 45.0f : 55.0f) : value[lab[i]];
    }
  int count = 4;
  const TIntArray out = DissolveBridges(lab, count, feat, w, h, 2.5);
  ASSERT_EQ(count, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int was = lab[size_t(y) * w + x];
      const int want = was == 1 ? (y == 10 ? 0 : 1) : was == 0 ? 0 : was == 2 ? 1 : 2;
      ASSERT_EQ(out[size_t(y) * w + x], want) << x << "," << y;
    }
}

TEST(WC4Regions, VoteSeesTheWholeWindow) {
  // Label 1 on the marked cells, 0 elsewhere; one guide colour. The pixel's row, column
  // or both can hold its own label while the window holds mostly another.
  const int w = 31, h = 27;
  struct Case {
    const char* name;
    int px, py;
    bool (*one)(int x, int y, int px, int py);
    int expected;
  };
  const Case cases[] = {
      {"cross through the pixel", 15, 13,
       [](int x, int y, int px, int py) { return x == px || y == py; }, 0},
      {"line through the pixel", 15, 13, [](int x, int, int px, int) { return x == px; }, 0},
      {"row through the pixel", 15, 13, [](int, int y, int, int py) { return y == py; }, 0},
      {"corner pixel on its edge row", 0, 0, [](int, int y, int, int) { return y == 0; }, 0},
      {"far corner pixel on its edge column", w - 1, h - 1,
       [](int x, int, int, int) { return x == w - 1; }, 0},
      {"own block beside a foreign one", 20, 13, [](int x, int, int, int) { return x > 10; }, 1},
  };
  const TPlanes g = Flat(w, h, 50, 0, 0);
  for (const Case& c : cases) {
    TIntArray lab(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) lab[size_t(y) * w + x] = c.one(x, y, c.px, c.py) ? 1 : 0;
    const TIntArray out = VoteFilter(lab, w, h, 1.8, &g, 6);
    EXPECT_EQ(out[size_t(c.py) * w + c.px], c.expected) << c.name;
  }
  // One label everywhere stays as it is, border windows included.
  const TIntArray same(size_t(w) * h, 4);
  EXPECT_EQ(VoteFilter(same, w, h, 1.8, &g, 6), same);
}

TEST(WC4Regions, PaintingOrder) {
  const int w = 20, h = 10;
  TIntArray lab(w * h);
  for (int i = 0; i < w * h; ++i) lab[i] = (i % w) < 10 ? 0 : 1;
  const TByteArray none(w * h, 0), all(w * h, 1);
  std::vector<int> cnt = {100, 100};
  struct Case {
    double dist;
    const TByteArray* edge;
    std::vector<double> weight;
    bool apart;
  } cases[] = {
      {45, &none, {}, true},          // colours too far apart always conflict
      {10, &none, {}, false},         // similar, no barrier: one wash
      {10, &all, {}, true},           // a barrier and more than 6 apart
      {10, &all, {0.5, 0.5}, false},  // flat areas raise the soft threshold to 13
  };
  for (const Case& c : cases) {
    std::vector<std::array<double, 3>> mean = {{50, 0, 0}, {50 + c.dist, 0, 0}};
    std::vector<bool> elig = {true, true};
    const std::vector<int> t = Turns(lab, 2, w, h, *c.edge, mean, cnt, elig, c.weight);
    EXPECT_EQ(t[0] != t[1], c.apart) << c.dist;
  }
  // The barrier's share is taken over every pixel edge of a pair: a boundary along a
  // row, the first k of its 20 edges flagged (apart above 0.35).
  {
    TIntArray halves(w * h);
    for (int i = 0; i < w * h; ++i) halves[i] = i / w < 5 ? 0 : 1;
    const struct {
      int flagged;
      bool apart;
    } shares[] = {{8, true}, {6, false}, {20, true}, {0, false}};
    for (const auto& c : shares) {
      TByteArray edge(w * h, 0);
      for (int x = 0; x < c.flagged; ++x) edge[4 * w + x] = 1;
      std::vector<std::array<double, 3>> mean = {{50, 0, 0}, {60, 0, 0}};
      std::vector<bool> elig = {true, true};
      const std::vector<int> t = Turns(halves, 2, w, h, edge, mean, cnt, elig, {});
      EXPECT_EQ(t[0] != t[1], c.apart) << c.flagged;
    }
  }
  // One region; not eligible regions get turn 0; eligibility spreads over a group.
  std::vector<bool> elig = {true, false};
  std::vector<std::array<double, 3>> mean = {{50, 0, 0}, {52, 0, 0}};
  const std::vector<int> t = Turns(lab, 2, w, h, none, mean, {150, 50}, elig, {});
  EXPECT_EQ(t, (std::vector<int>{0, 0}));
  EXPECT_TRUE(elig[1]);
  std::vector<bool> e1 = {true};
  EXPECT_EQ(Turns(TIntArray(w * h, 0), 1, w, h, none, {{1, 2, 3}}, {200}, e1, {}),
            std::vector<int>{0});
}

TEST(WC4Target, GreyPictureAndFocus) {
  WC4TeamOf team(4);
  const int w = 64, h = 48;
  TTargetOut out;
  TPlanes grey = Flat(w, h, 0.5f, 0.5f, 0.5f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 10; ++x)
      for (int c = 0; c < 3; ++c) grey[c][y * w + x] = 0.1f;  // a dark grey band
  Target(grey, w, h, 0.05, 0, {}, 0, 0, 0, out);
  ASSERT_EQ(out.Lab.size(), 3u);
  ASSERT_GE(out.Palette.size(), 3u);
  // Dark greys turn warm (a*, b* towards 15 degrees), and densities are never negative.
  EXPECT_GT(out.Lab[1][5], 0.0f);
  EXPECT_GT(out.Lab[2][5], 0.0f);
  for (float v : out.OD) ASSERT_GE(v, 0.0f);
  // A uniform neutral picture has its focal point at the first pixel.
  int fx = -1, fy = -1;
  const TPlanes lab = Flat(w, h, 60, 0, 0);
  const TSingleArray f = FocalWeight(lab, w, h, fx, fy);
  EXPECT_EQ(fx, 0);
  EXPECT_EQ(fy, 0);
  EXPECT_FLOAT_EQ(f[0], 1.0f);
  for (float v : Subjects(TSingleArray(w * h, 60.0f), w, h, 0.65)) ASSERT_EQ(v, 0.0f);
}

TEST(WC4Enlarge, TextureOffAndWhitePaper) {
  WC4TeamOf team(4);
  const int w = 20, h = 15, W = 50, H = 37;
  const TPlanes white = Flat(w, h, 1, 1, 1);
  const TPlanes a = Enlarge(white, w, h, W, H, 0.1, 3, 0.0);
  const TPlanes b = Enlarge(white, w, h, W, H, 0.1, 3, 1.0);
  ASSERT_EQ(a[0].size(), size_t(W) * H);
  // Pure white paper: albedo times gain (times the light); no texture gives no light.
  const float gain[3] = {1.02f, 1.035f, 1.06f};
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < a[c].size(); ++i) {
      ASSERT_GT(a[c][i], 0.8f * gain[c]);
      ASSERT_LT(a[c][i], 1.05f * gain[c]);
    }
  EXPECT_NE(a[0], b[0]);
  // Handed over, the small painting is released once enlarged, with the same result.
  TPlanes given = white;
  EXPECT_EQ(Enlarge(std::move(given), w, h, W, H, 0.1, 3, 0.0), a);
  EXPECT_TRUE(given.empty());
  // The sharpened enlargement stays within its neighbourhood's range.
  TSingleArray sh;
  EnlargeSharpen(sh, {0.5f, 0.6f}, {0.4f, 0.7f}, {0.45f, 0.55f}, {0.55f, 0.65f}, 3);
  EXPECT_FLOAT_EQ(sh[0], 0.55f);
  EXPECT_FLOAT_EQ(sh[1], 0.55f);
}

TEST(WC4Lines, ContoursAndAccents) {
  WC4TeamOf team(4);
  EXPECT_GE(U_WC4Lines::HashAngle(1, 2, 3), 0.0);
  EXPECT_LT(U_WC4Lines::HashAngle(1, 2, 3), 2 * M_PI);
  const int w = 80, h = 60;
  const float dark[3] = {0.1f, 0.1f, 0.3f}, light[3] = {0.9f, 0.85f, 0.7f};
  const TPlanes src = Halves(w, h, dark, light);
  TPlanes paint = Flat(w, h, 0.8f, 0.8f, 0.8f);
  const TPlanes before = paint;
  U_WC4Lines::WC4Contours(src, paint, w, h, 2, 0, 1);
  EXPECT_EQ(paint, before);  // amount 0
  U_WC4Lines::WC4Contours(src, paint, w, h, 2, 1.0, 1);
  // A line along the edge between the halves; nothing far from it.
  EXPECT_LT(paint[0][30 * w + w / 2], 0.8f);
  EXPECT_FLOAT_EQ(paint[0][30 * w + 5], 0.8f);
  // Accents: a dark 4 x 4 dot, narrower than the closing window, where the painting is lighter.
  TPlanes s2 = Flat(w, h, 0.8f, 0.8f, 0.8f);
  for (int c = 0; c < 3; ++c)
    for (int y = 29; y < 33; ++y)
      for (int x = 39; x < 43; ++x) s2[c][y * w + x] = 0.1f;
  TPlanes p2 = Flat(w, h, 0.8f, 0.8f, 0.8f);
  U_WC4Lines::WC4Accents(s2, p2, w, h, 2, 0.5, 1);
  EXPECT_LT(p2[0][30 * w + 40], 0.8f);
  EXPECT_GE(p2[0][30 * w + 40], 0.8f * 0.3f - 1e-6f);
  EXPECT_FLOAT_EQ(p2[0][5], 0.8f);
}

TEST(WC4Lines, BandsGiveTheWholePicturesResult) {
  WC4TeamOf team(4);
  // Texture with edges everywhere, so lines cross band borders; 61 rows leave a last
  // band of one row. U 16 takes the accents' box blurs, which run whole.
  const int w = 48, h = 61;
  TPlanes src = Flat(w, h, 0, 0, 0), paint = src;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = size_t(y) * w + x;
        src[c][i] = 0.5f + 0.45f * std::sin(0.31f * x * (c + 1) + 0.23f * y * (3 - c) +
                                            (((x / 7 + y / 5) & 1) ? 1.5f : 0.0f));
        paint[c][i] = 0.6f + 0.3f * std::cos(0.17f * x + 0.29f * y * (c + 1));
      }
  const struct { double U, Amount; } cases[] = {{2, 0.5}, {2, 0.9}, {6, 0.8}, {16, 1.0}};
  for (const auto& k : cases) {
    for (bool accents : {false, true}) {
      TPlanes whole = paint, bands = paint;
      const auto run = accents ? U_WC4Lines::WC4Accents : U_WC4Lines::WC4Contours;
      run(src, whole, w, h, k.U, k.Amount, 3, h);
      run(src, bands, w, h, k.U, k.Amount, 3, 5);
      EXPECT_NE(whole, paint) << k.U << " " << k.Amount << " " << accents;
      EXPECT_EQ(whole, bands) << k.U << " " << k.Amount << " " << accents;
    }
  }
}

// Strokes drawn side by side leave each pixel the largest of its strokes' inks, as
// strokes drawn one after another do: crossing strokes over a busy texture, with the
// fine lines (amount 0.9) and without.
TEST(WC4Lines, StrokesOnATeamAreThoseOfOneThread) {
  const int w = 90, h = 77;
  TPlanes src = Flat(w, h, 0, 0, 0), paint = src;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = size_t(y) * w + x;
        src[c][i] = 0.5f + 0.45f * std::sin(0.37f * x * (c + 1) - 0.21f * y * (3 - c) +
                                            (((x / 6 + y / 9) & 1) ? 1.5f : 0.0f));
        paint[c][i] = 0.7f + 0.2f * std::cos(0.13f * x - 0.31f * y * (c + 1));
      }
  const struct { double U, Amount; } cases[] = {{2, 0.5}, {2, 0.9}, {5, 0.9}};
  for (const auto& k : cases) {
    TPlanes alone = paint, onTeam = paint;
    U_WC4Lines::WC4Contours(src, alone, w, h, k.U, k.Amount, 11);
    {
      WC4TeamOf team(8);
      U_WC4Lines::WC4Contours(src, onTeam, w, h, k.U, k.Amount, 11);
    }
    EXPECT_NE(alone, paint) << k.U << " " << k.Amount;
    EXPECT_EQ(alone, onTeam) << k.U << " " << k.Amount;
  }
}
