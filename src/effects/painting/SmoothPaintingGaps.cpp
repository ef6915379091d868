/*
 * Evens out spots that are too bright in a painting of 32-bit pixels with alpha in the top byte.
 * One pass compares the painting with its source, groups the pixels that came out clearly lighter
 * and gives each group the source's mean colour. The other needs no source and replaces single
 * pixels that outshine their neighbours. Strides count pixels, not bytes.
 */
#include <vector>

#include "effects/painting/SmoothPainting.h"
#include "platform/Parallel.h"

namespace painting {

namespace {

inline int Grey(uint32_t p) {
  return (int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF)) / 3;
}

}  // namespace

void FillWhitePixels(const uint32_t* src, size_t srcStride, uint32_t* dst, size_t dstStride, int w,
                     int h) {
  if (w <= 0 || h <= 0) return;
  const size_t n = size_t(w) * size_t(h);
  std::vector<uint8_t> candidate(n, 0), visited(n, 0);
  for (int y = 0; y < h; ++y) {
    const uint32_t* s = src + size_t(y) * srcStride;
    const uint32_t* d = dst + size_t(y) * dstStride;
    // A pixel qualifies when it is more than 15 grey levels lighter than its source: over a source
    // of 100, 116 does and 115 does not.
    for (int x = 0; x < w; ++x)
      if ((s[x] >> 24) >= 10 && Grey(d[x]) - Grey(s[x]) > 15) candidate[size_t(y) * w + x] = 1;
  }
  constexpr int kRadius = 25;
  std::vector<std::pair<int, int>> stack, region;
  auto fillFrom = [&](int x0, int y0) {
    stack.clear();
    region.clear();
    stack.emplace_back(x0, y0);
    visited[size_t(y0) * w + x0] = 1;
    while (!stack.empty()) {
      const auto [x, y] = stack.back();
      stack.pop_back();
      region.emplace_back(x, y);
      const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
      for (int k = 0; k < 4; ++k) {
        const int px = nx[k], py = ny[k];
        if (px < 0 || px >= w || py < 0 || py >= h) continue;
        const size_t i = size_t(py) * w + px;
        if (!candidate[i] || visited[i]) continue;
        // Pixels farther than 25 from the seed stay unvisited, so the scan below starts new
        // regions from them: a large gap becomes several patches, each with its own mean.
        if ((px - x0) * (px - x0) + (py - y0) * (py - y0) > kRadius * kRadius) continue;
        visited[i] = 1;
        stack.emplace_back(px, py);
      }
    }
    int64_t r = 0, g = 0, b = 0, count = 0;
    for (const auto& [x, y] : region) {
      const uint32_t p = src[size_t(y) * srcStride + x];
      // Candidates start at alpha 10 but the mean at 11: a region with only alpha 10 has count 0
      // and keeps its painted colour.
      if ((p >> 24) < 11) continue;
      r += (p >> 16) & 0xFF;
      g += (p >> 8) & 0xFF;
      b += p & 0xFF;
      ++count;
    }
    if (count == 0) return;
    const uint32_t colour =
        0xFF000000u | uint32_t(r / count) << 16 | uint32_t(g / count) << 8 | uint32_t(b / count);
    for (const auto& [x, y] : region) dst[size_t(y) * dstStride + x] = colour;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      if (candidate[i] && !visited[i]) fillFrom(x, y);
    }
}

namespace {

// Whether inner pixel (x, y) has at least six of its counted neighbours more than 30
// grey levels darker; their mean into mean when so.
bool Isolated(const uint32_t* px, size_t stride, int x, int y, uint32_t& mean) {
  const uint32_t c = px[size_t(y) * stride + x];
  if ((c >> 24) < 10) return false;
  const int gc = Grey(c);
  int n = 0, k = 0, r = 0, g = 0, b = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      const uint32_t q = px[size_t(y + dy) * stride + size_t(x + dx)];
      if ((q >> 24) < 10) continue;
      ++n;
      r += (q >> 16) & 0xFF;
      g += (q >> 8) & 0xFF;
      b += q & 0xFF;
      if (Grey(q) < gc - 30) ++k;
    }
  // The mean takes in all n counted neighbours, not just the k darker ones. Around a centre of
  // 200, a neighbour is darker from 169 down.
  if (n == 0 || k < 6) return false;
  mean = 0xFF000000u | uint32_t(r / n) << 16 | uint32_t(g / n) << 8 | uint32_t(b / n);
  return true;
}

}  // namespace

void CleanIsolatedPixels(uint32_t* px, size_t stride, int w, int h) {
  if (w < 3 || h < 3) return;
  // A pixel's test changes only when a neighbour before it in scan order changed: the
  // pixels isolated in the picture as it came are found in parallel, and the scan
  // tests only those and the neighbours after each pixel it replaces.
  std::vector<uint8_t> check(size_t(w) * size_t(h), 0);
  plat::ParallelFor(1, h - 1, [&](int y) {
    // Isolated only reads px and each row writes its own flags, so the rows may run in any order.
    uint32_t mean;
    for (int x = 1; x < w - 1; ++x) check[size_t(y) * w + x] = Isolated(px, stride, x, y, mean);
  });
  for (int y = 1; y < h - 1; ++y) {
    uint8_t* row = check.data() + size_t(y) * w;
    for (int x = 1; x < w - 1; ++x) {
      if (!row[x]) continue;
      uint32_t mean;
      // Tested again because replacements earlier in the scan may have changed the answer or the
      // mean.
      if (!Isolated(px, stride, x, y, mean)) continue;
      px[size_t(y) * stride + x] = mean;
      // These flags may fall on the last column or row, which check holds but the scan skips.
      row[x + 1] = 1;
      row[w + x - 1] = row[w + x] = row[w + x + 1] = 1;
    }
  }
}

}  // namespace painting
