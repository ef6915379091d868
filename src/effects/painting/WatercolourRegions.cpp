#include "effects/painting/WatercolourRegions.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "platform/CpuFeatures.h"
#include "platform/Random.h"

namespace {

constexpr uint8_t kSolid = 128;

// The growth's view of a pixel: its smoothed colour in the low three bytes, its state
// in the top byte.
constexpr uint32_t kFree = 0, kPainted = 1u << 24, kBlocked = 2u << 24;

// |r - r0| + |g - g0| + |b - b0| of two words whose top bytes are equal.
inline int Dist(uint32_t p, uint32_t q) {
  return _mm_cvtsi128_si32(_mm_sad_epu8(_mm_cvtsi32_si128(int(p)), _mm_cvtsi32_si128(int(q))));
}

struct TSide {
  int Run = 0, Max = 0;
};

// The runs of one side from the bit masks of up to 64 pixels: a match extends the
// run, a reset ends it, anything else (painted) leaves it as it is.
inline void Accumulate(uint64_t match, uint64_t reset, TSide& side) {
  while (reset != 0) {
    const uint64_t upto = reset ^ (reset - 1);  // bits up to the lowest reset
    side.Run += std::popcount(match & (upto >> 1));
    side.Max = std::max(side.Max, side.Run);
    side.Run = 0;
    match &= ~upto;
    reset &= ~upto;
  }
  side.Run += std::popcount(match);
  side.Max = std::max(side.Max, side.Run);
}

// Match and reset bits of n <= 64 cells: free within the tolerance, and neither that
// nor painted.
inline void MasksOf(const uint32_t* w, int n, uint32_t seed, int tol, uint64_t& match,
                    uint64_t& reset) {
  uint64_t m = 0, r = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t state = w[i] & 0xFF000000u;
    const uint64_t hit = state == kFree && Dist(w[i], seed) < tol;
    m |= hit << i;
    r |= uint64_t(!hit && state != kPainted) << i;
  }
  match = m;
  reset = r;
}

// 64 bits of a bit row from bit `at` on; the row has a spare word at its end.
inline uint64_t BitsAt(const uint64_t* row, size_t at) {
  const size_t k = at / 64, s = at % 64;
  return s == 0 ? row[k] : (row[k] >> s) | (row[k + 1] << (64 - s));
}

// One side: n cells from w, whose painted bits start at bit `at` of `bits`; stops once
// the side's longest run exceeds `budget`. Stretches of 64 painted cells change nothing
// and are not read.
void ScanPlain(const uint32_t* w, const uint64_t* bits, size_t at, int n, uint32_t seed, int tol,
               int budget, TSide& side) {
  for (int k = 0; k < n && side.Max <= budget; k += 64) {
    if (k + 64 <= n && BitsAt(bits, at + size_t(k)) == ~uint64_t(0)) continue;
    uint64_t m, r;
    MasksOf(w + k, std::min(64, n - k), seed, tol, m, r);
    Accumulate(m, r, side);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define MQ_REGIONS_AVX2 1
__attribute__((target("avx2,popcnt"))) void ScanAvx2(const uint32_t* w, const uint64_t* bits,
                                                     size_t at, int n, uint32_t seed, int tol,
                                                     int budget, TSide& side) {
  const __m256i s = _mm256_set1_epi32(int(seed));
  const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i ones8 = _mm256_set1_epi8(1), ones16 = _mm256_set1_epi16(1);
  const __m256i tolV = _mm256_set1_epi32(tol);
  const __m256i painted = _mm256_set1_epi32(int(kPainted >> 24));
  int k = 0;
  for (; k + 64 <= n && side.Max <= budget; k += 64) {
    if (BitsAt(bits, at + size_t(k)) == ~uint64_t(0)) continue;
    uint64_t m = 0, r = 0;
    for (int j = 0; j < 64; j += 8) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + k + j));
      const __m256i diff =
          _mm256_and_si256(_mm256_or_si256(_mm256_subs_epu8(v, s), _mm256_subs_epu8(s, v)), colour);
      const __m256i dist = _mm256_madd_epi16(_mm256_maddubs_epi16(diff, ones8), ones16);
      const __m256i state = _mm256_srli_epi32(v, 24);
      const __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi32(state, _mm256_setzero_si256()),
                                           _mm256_cmpgt_epi32(tolV, dist));
      const __m256i keep = _mm256_or_si256(hit, _mm256_cmpeq_epi32(state, painted));
      m |= uint64_t(uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(hit)))) << j;
      r |= uint64_t(uint32_t(~_mm256_movemask_ps(_mm256_castsi256_ps(keep)) & 0xFF)) << j;
    }
    Accumulate(m, r, side);
  }
  if (k < n && side.Max <= budget) {
    uint64_t m, r;
    MasksOf(w + k, n - k, seed, tol, m, r);
    Accumulate(m, r, side);
  }
}
#endif

using TScan = void (*)(const uint32_t*, const uint64_t*, size_t, int, uint32_t, int, int, TSide&);

TScan ChooseScan() {
#ifdef MQ_REGIONS_AVX2
  if (plat::Avx2Enabled()) return ScanAvx2;
#endif
  return ScanPlain;
}

}  // namespace

int64_t GrowRegions(TRegionCanvas& c, const TWatercolourPaper& paper, int p1, int p2, bool preview,
                    const TGrowthHooks& hooks) {
  const int W = c.W, H = c.H;
  const int64_t area = int64_t(W) * H;
  const int64_t divisor = std::max<int64_t>(1, area / 140);
  const int64_t densityLimit = std::llround(std::nearbyint(1.4 * p1));
  const int64_t lastPass = int64_t(W + H) * 100;
  const int looseShift = preview ? 32 : 512;
  // marks: 2 for the pixels of the current region.
  std::vector<uint8_t> marks(static_cast<size_t>(area), 0);
  std::vector<int32_t> queue(static_cast<size_t>(area));
  uint8_t* painted = c.Painted.data();
  // The cell words, and their transpose for the vertical sides of the rings.
  std::vector<uint32_t> cell(static_cast<size_t>(area)), cellT(static_cast<size_t>(area));
  for (size_t i = 0; i < size_t(area); ++i)
    cell[i] = (c.Smooth[i] & 0x00FFFFFFu) | (c.Alpha[i] < kSolid ? kBlocked
                                             : painted[i]        ? kPainted
                                                                 : kFree);
  constexpr int kTile = 64;
  for (int y0 = 0; y0 < H; y0 += kTile)
    for (int x0 = 0; x0 < W; x0 += kTile) {
      const int y1 = std::min(H, y0 + kTile), x1 = std::min(W, x0 + kTile);
      for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) cellT[size_t(xx) * H + yy] = cell[size_t(yy) * W + xx];
    }
  // Painted bits by rows and by columns, each line with a spare word.
  const size_t rowWords = size_t(W) / 64 + 2, colWords = size_t(H) / 64 + 2;
  std::vector<uint64_t> paintedRows(rowWords * H), paintedCols(colWords * W);
  auto markPainted = [&](int px, int py) {
    paintedRows[size_t(py) * rowWords + size_t(px) / 64] |= uint64_t(1) << (px % 64);
    paintedCols[size_t(px) * colWords + size_t(py) / 64] |= uint64_t(1) << (py % 64);
  };
  for (int yy = 0; yy < H; ++yy)
    for (int xx = 0; xx < W; ++xx)
      if ((cell[size_t(yy) * W + xx] & 0xFF000000u) == kPainted) markPainted(xx, yy);
  const TScan scan = ChooseScan();
  std::vector<int> columnMembers;

  int64_t n = 0;
  for (; n <= lastPass; ++n) {
    if (hooks.Check) hooks.Check();
    if (n % 256 == 0 && hooks.Report)
      hooks.Report(int(std::min<int64_t>(84, (c.Count * 85) / std::max<int64_t>(1, area))));

    // Seed: a solid, unpainted pixel that is not nearly white.
    int x = 0, y = 0;
    bool found = false;
    for (int rejects = 0; rejects < 501; ++rejects) {
      x = plat::Random(W);
      y = plat::Random(H);
      const size_t i = size_t(y) * W + x;
      const uint32_t s = c.Smooth[i];
      if (c.Alpha[i] >= kSolid && !painted[i] &&
          (((s >> 16) & 255) < 250 || ((s >> 8) & 255) < 250 || (s & 255) < 250)) {
        found = true;
        break;
      }
    }
    if (!found) break;
    if (c.Count / divisor > densityLimit) break;

    const size_t seedIdx = size_t(y) * W + x;
    const uint32_t seedPx = c.Smooth[seedIdx] & 0x00FFFFFFu;

    // Rings: the tolerance tightens with the distance from the seed and loosens as
    // the run goes on. Blocked pixels break a side's run, painted ones leave it as it
    // is, free ones of the seed's colour extend it.
    const int maxRing = std::max({x, W - 1 - x, y, H - 1 - y});
    const int64_t loose = ((int64_t(p2) + 1) * n) / looseShift;
    auto tolAt = [&](int r) {
      // Distances stay below 766: a larger tolerance takes every free pixel.
      return int(std::min<int64_t>(std::max(p2 / 8, p2 - r) + 1 + loose, 1 << 20));
    };
    int last = 0;
    for (int r = 1; r <= maxRing; ++r) {
      last = r;
      const int tol = tolAt(r);
      // The ring ends the growth when its sides' longest runs add up to no more than
      // the limit; the scan stops as soon as they exceed it.
      const int limit = r < 20 ? 3 : 10;
      int total = 0;
      const int cx0 = std::max(0, x - r), cx1 = std::min(W - 1, x + r);
      const int cy0 = std::max(0, y - r), cy1 = std::min(H - 1, y + r);
      auto row = [&](int yy) {
        TSide side;
        scan(cell.data() + size_t(yy) * W + cx0, paintedRows.data() + size_t(yy) * rowWords,
             size_t(cx0), cx1 - cx0 + 1, seedPx, tol, limit - total, side);
        total += side.Max;
      };
      auto column = [&](int xx) {
        TSide side;
        scan(cellT.data() + size_t(xx) * H + cy0, paintedCols.data() + size_t(xx) * colWords,
             size_t(cy0), cy1 - cy0 + 1, seedPx, tol, limit - total, side);
        total += side.Max;
      };
      if (y - r >= 0) row(y - r);
      if (total <= limit && y + r < H) row(y + r);
      if (total <= limit && x - r >= 0) column(x - r);
      if (total <= limit && x + r < W) column(x + r);
      if (total <= limit) break;
    }
    if (last < 8) continue;

    // Region: the 4-connected pixels around the seed that matched on the rings seen.
    size_t head = 0, tail = 0;
    marks[seedIdx] = 2;
    queue[tail++] = int32_t(seedIdx);
    while (head < tail) {
      const int32_t i = queue[head++];
      const int px = i % W, py = i / W;
      auto join = [&](int32_t j, int jx, int jy) {
        if (marks[size_t(j)] != 0) return;
        const uint32_t w = cell[size_t(j)];
        if ((w & 0xFF000000u) != kFree) return;
        const int d = std::max(std::abs(jx - x), std::abs(jy - y));
        if (d > last || (d > 0 && Dist(w, seedPx) >= tolAt(d))) return;
        marks[size_t(j)] = 2;
        queue[tail++] = j;
      };
      if (py > 0) join(i - W, px, py - 1);
      if (py < H - 1) join(i + W, px, py + 1);
      if (px > 0) join(i - 1, px - 1, py);
      if (px < W - 1) join(i + 1, px + 1, py);
    }
    auto resetMarks = [&] {
      for (size_t k = 0; k < tail; ++k) marks[size_t(queue[k])] = 0;
    };
    if (tail < 4) {
      resetMarks();
      continue;
    }

    // Paint the region with its mean colour, a lightness jitter and the paper.
    int64_t sr = 0, sg = 0, sb = 0;
    int minX = W, minY = H, maxX = -1, maxY = -1;
    for (size_t k = 0; k < tail; ++k) {
      const int32_t i = queue[k];
      const uint32_t s = cell[size_t(i)];
      sr += (s >> 16) & 255;
      sg += (s >> 8) & 255;
      sb += s & 255;
      const int px = i % W, py = i / W;
      minX = std::min(minX, px);
      maxX = std::max(maxX, px);
      minY = std::min(minY, py);
      maxY = std::max(maxY, py);
    }
    const int64_t size = int64_t(tail);
    const int j = plat::Random(24) - 8;
    const int rr = std::clamp(int(sr / size) + j, 0, 254);
    const int gg = std::clamp(int(sg / size) + j, 0, 254);
    const int bb = std::clamp(int(sb / size) + j, 0, 254);
    auto paint = [&](size_t i, int px, int py) {
      const int o = paper.Offset(x + rr + px, y + rr + py);
      c.Pixels[size_t(py) * c.Stride + px] = WashPixel(rr, gg, bb, o, c.Alpha[i]);
      painted[i] = 1;
      cell[i] = (cell[i] & 0x00FFFFFFu) | kPainted;
      cellT[size_t(px) * H + py] = cell[i];
      markPainted(px, py);
      ++c.Count;
    };
    for (size_t k = 0; k < tail; ++k) {
      const int32_t i = queue[k];
      paint(size_t(i), i % W, i / W);
    }

    // Close gaps: unpainted solid pixels with 8 or more members in their 5 x 5 window
    // (the members of the columns' 5 rows kept as the window moves down).
    if (maxY - minY >= 4 && maxX - minX >= 4) {
      const int bw = maxX - minX + 1;
      columnMembers.assign(size_t(bw), 0);
      auto addRow = [&](int yy, int sign) {
        const uint8_t* m = marks.data() + size_t(yy) * W + minX;
        for (int k = 0; k < bw; ++k) columnMembers[size_t(k)] += sign * (m[k] == 2);
      };
      for (int yy = minY; yy < minY + 4; ++yy) addRow(yy, 1);
      for (int py = minY + 2; py <= maxY - 2; ++py) {
        addRow(py + 2, 1);
        const int* cm = columnMembers.data() - minX;
        for (int px = minX + 2; px <= maxX - 2; ++px) {
          const size_t i = size_t(py) * W + px;
          if (c.Alpha[i] < kSolid || painted[i]) continue;
          const int members = cm[px - 2] + cm[px - 1] + cm[px] + cm[px + 1] + cm[px + 2];
          if (members >= 8) paint(i, px, py);
        }
        addRow(py - 2, -1);
      }
    }
    resetMarks();
  }
  return n;
}
