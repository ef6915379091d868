#include "effects/painting/WatercolourRegions.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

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

}  // namespace

int64_t GrowRegions(TRegionCanvas& c, const TWatercolourPaper& paper, int p1, int p2, bool preview,
                    const TGrowthHooks& hooks) {
  const int W = c.W, H = c.H;
  const int64_t area = int64_t(W) * H;
  const int64_t divisor = std::max<int64_t>(1, area / 140);
  const int64_t densityLimit = std::llround(std::nearbyint(1.4 * p1));
  const int64_t lastPass = int64_t(W + H) * 100;
  const int looseShift = preview ? 32 : 512;
  std::vector<uint8_t> marks(static_cast<size_t>(area), 0);
  std::vector<int32_t> list(static_cast<size_t>(area)), queue(static_cast<size_t>(area));
  size_t listN = 0;
  uint8_t* painted = c.Painted.data();
  std::vector<uint32_t> cell(static_cast<size_t>(area));
  for (size_t i = 0; i < size_t(area); ++i)
    cell[i] = (c.Smooth[i] & 0x00FFFFFFu) | (c.Alpha[i] < kSolid ? kBlocked
                                             : painted[i]        ? kPainted
                                                                 : kFree);

  auto resetMarks = [&] {
    for (size_t k = 0; k < listN; ++k) marks[size_t(list[k])] = 0;
    listN = 0;
  };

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
    marks[seedIdx] = 1;
    list[listN++] = int32_t(seedIdx);

    // Rings: the tolerance tightens with the distance from the seed and loosens as
    // the run goes on.
    const int maxRing = std::max({x, W - 1 - x, y, H - 1 - y});
    const int64_t loose = ((int64_t(p2) + 1) * n) / looseShift;
    int last = 0;
    for (int r = 1; r <= maxRing; ++r) {
      last = r;
      const int64_t tol = std::max(p2 / 8, p2 - r) + 1 + loose;
      // Blocked pixels break a run, painted ones leave it as it is, free ones of the
      // seed's colour extend it and are marked.
      auto visit = [&](size_t i, TSide& side) {
        const uint32_t w = cell[i];
        const uint32_t state = w & 0xFF000000u;
        const bool match = state == kFree && Dist(w, seedPx) < tol;
        side.Run = match ? side.Run + 1 : (state == kPainted ? side.Run : 0);
        side.Max = std::max(side.Max, side.Run);
        if (match && marks[i] == 0) {
          marks[i] = 1;
          list[listN++] = int32_t(i);
        }
      };
      TSide sides[4];
      const int cx0 = std::max(0, x - r), cx1 = std::min(W - 1, x + r);
      const int cy0 = std::max(0, y - r), cy1 = std::min(H - 1, y + r);
      if (y - r >= 0)
        for (size_t i = size_t(y - r) * W + cx0, e = i + (cx1 - cx0); i <= e; ++i)
          visit(i, sides[0]);
      if (y + r < H)
        for (size_t i = size_t(y + r) * W + cx0, e = i + (cx1 - cx0); i <= e; ++i)
          visit(i, sides[1]);
      if (x - r >= 0)
        for (size_t i = size_t(cy0) * W + (x - r), e = size_t(cy1) * W + (x - r); i <= e; i += W)
          visit(i, sides[2]);
      if (x + r < W)
        for (size_t i = size_t(cy0) * W + (x + r), e = size_t(cy1) * W + (x + r); i <= e; i += W)
          visit(i, sides[3]);
      const int total = sides[0].Max + sides[1].Max + sides[2].Max + sides[3].Max;
      if ((r < 20 && total <= 3) || (r >= 20 && total <= 10)) break;
    }
    if (last < 8) {
      resetMarks();
      continue;
    }

    // Region: the 4-connected marked pixels around the seed.
    size_t head = 0, tail = 0;
    if (marks[seedIdx] == 1) {
      marks[seedIdx] = 2;
      queue[tail++] = int32_t(seedIdx);
    }
    while (head < tail) {
      const int32_t i = queue[head++];
      const int px = i % W, py = i / W;
      auto join = [&](int32_t j) {
        if (marks[size_t(j)] == 1) {
          marks[size_t(j)] = 2;
          queue[tail++] = j;
        }
      };
      if (py > 0) join(i - W);
      if (py < H - 1) join(i + W);
      if (px > 0) join(i - 1);
      if (px < W - 1) join(i + 1);
    }
    if (tail < 4) {
      resetMarks();
      continue;
    }

    // Paint the region with its mean colour, a lightness jitter and the paper.
    int64_t sr = 0, sg = 0, sb = 0;
    int minX = W, minY = H, maxX = -1, maxY = -1;
    for (size_t k = 0; k < tail; ++k) {
      const int32_t i = queue[k];
      const uint32_t s = c.Smooth[size_t(i)];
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
      ++c.Count;
    };
    for (size_t k = 0; k < tail; ++k) {
      const int32_t i = queue[k];
      paint(size_t(i), i % W, i / W);
    }

    // Close gaps: unpainted solid pixels with 8 or more members in their 5 x 5 window.
    for (int py = minY + 2; py <= maxY - 2; ++py)
      for (int px = minX + 2; px <= maxX - 2; ++px) {
        const size_t i = size_t(py) * W + px;
        if (c.Alpha[i] < kSolid || painted[i]) continue;
        int members = 0;
        for (int dy = -2; dy <= 2; ++dy) {
          const uint8_t* m = marks.data() + size_t(py + dy) * W + px - 2;
          for (int dx = 0; dx < 5; ++dx) members += m[dx] == 2;
        }
        if (members >= 8) paint(i, px, py);
      }
    resetMarks();
  }
  return n;
}
