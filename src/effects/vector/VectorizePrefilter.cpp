/*
 * Prepares the pixels for the palette and turns them into palette indices. VectorizePrefilter
 * removes single outliers, blurs lightly, smooths areas of similar colour and then steepens the
 * softened edges, leaving the result in RGBBuf. BuildIndexMap looks each pixel up in WuTag, so
 * BuildPalette has to run between the two, and Hysteresis then removes stray indices. The
 * neighbourhood filters read an unchanged copy while writing, so their result does not depend on
 * how rows are shared among threads.
 */
#include "effects/vector/VectorizePrefilter.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/EffectProgress.h"
#include "core/SharedRaster.h"
#include "core/toolkit/Parallel.h"
#include "effects/photolab/SimilaritySmoothing.h"
#include "effects/vector/VectorizePalette.h"
#include "platform/Parallel.h"
#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

// Brightness as the plain sum of the channels, 0 to 765, without alpha.
inline int Sum3(uint32_t p) { return int(p >> 16 & 0xFF) + int(p >> 8 & 0xFF) + int(p & 0xFF); }

// Nearest integer, halves to even, as std::nearbyint in the default rounding mode.
inline int RoundHalfEven(double v) {
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(v));
#else
  return int(std::nearbyint(v));
#endif
}

constexpr int kNbX[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int kNbY[8] = {-1, -1, -1, 0, 0, 1, 1, 1};

}  // namespace

void VectImpulseFilter(const std::vector<uint32_t>& src, std::vector<uint32_t>& dst, int w, int h) {
  // The copy supplies the outer rows and columns and the pixels that are not replaced. src and dst
  // must be different vectors, as neighbours are read from src throughout.
  dst = src;
  if (w < 3 || h < 3) return;
  // The eight neighbours' lowest and highest sums: the columns of three rows beside
  // the pixel and the two pixels above and below it.
  constexpr int kBand = 8;
  // Inner rows in groups of 8, rounded up: h = 20 has 18 of them and gives rows 1 to 8, 9 to 16
  // and 17 to 18. The row buffers are allocated once per group.
  plat::ParallelFor(0, (h - 2 + kBand - 1) / kBand, [&](int band) {
    const int y0 = 1 + band * kBand, y1 = std::min(h - 1, y0 + kBand);
    const size_t n1 = size_t(w);
    std::vector<int> lo3(n1), hi3(n1), lo2(n1), hi2(n1);
    for (int y = y0; y < y1; ++y) {
      const uint32_t* r0 = src.data() + size_t(y - 1) * w;
      const uint32_t* r1 = src.data() + size_t(y) * w;
      const uint32_t* r2 = src.data() + size_t(y + 1) * w;
      for (int x = 0; x < w; ++x) {
        const int s0 = Sum3(r0[x]), s1 = Sum3(r1[x]), s2 = Sum3(r2[x]);
        lo2[size_t(x)] = std::min(s0, s2);
        hi2[size_t(x)] = std::max(s0, s2);
        lo3[size_t(x)] = std::min(lo2[size_t(x)], s1);
        hi3[size_t(x)] = std::max(hi2[size_t(x)], s1);
      }
      for (int x = 1; x < w - 1; ++x) {
        const size_t p = size_t(y) * w + x;
        if ((src[p] >> 24) != 255) continue;
        const int s = Sum3(src[p]);
        const size_t l = size_t(x) - 1, m = size_t(x), r = size_t(x) + 1;
        // The middle column uses lo2, which leaves out the pixel itself; with lo3 it could never
        // fall outside its own range.
        const int lo = std::min(std::min(lo3[l], lo3[r]), lo2[m]);
        const int hi = std::max(std::max(hi3[l], hi3[r]), hi2[m]);
        // An outlier passes the neighbours' range by more than 45, or 15 per channel on average.
        // With sums from 300 to 330, 380 is replaced and 370 stays.
        if (s > hi + 45 || s < lo - 45) {
          uint32_t nb[8];
          int sums[8];
          for (int k = 0; k < 8; ++k) {
            nb[k] = src[size_t(y + kNbY[k]) * w + x + kNbX[k]];
            sums[k] = Sum3(nb[k]);
          }
          int order[8] = {0, 1, 2, 3, 4, 5, 6, 7};
          std::stable_sort(order, order + 8, [&](int a, int b) { return sums[a] < sums[b]; });
          // The fourth lowest of the eight, the lower median. Taking a whole neighbour adds no
          // mixed colour, and the stable sort settles equal sums by neighbour order.
          dst[p] = nb[order[3]];
        }
      }
    }
  });
}

// Sharpens by adding k times the difference from a 1-2-1 blur, held within the range of the
// neighbourhood. Only opaque inner pixels change.
void VectSteepen(std::vector<uint32_t>& buf, int w, int h, float k) {
  if (w < 3 || h < 3) return;
  const std::vector<uint32_t> st = buf;
  const double kd = double(k);
  // The 3 x 3 neighbourhood's minima, maxima and 1-2-1 sums are taken down each column
  // of three rows first and then across three columns: the same integers as the
  // nine-pixel loops.
  constexpr int kBand = 8;
  plat::ParallelFor(0, (h - 2 + kBand - 1) / kBand, [&](int band) {
    const int y0 = 1 + band * kBand, y1 = std::min(h - 1, y0 + kBand);
    const size_t n1 = size_t(w), n3 = 3 * n1;
    std::vector<int> lows(n1), highs(n1), sums(n3), mins(n3), maxs(n3);
    for (int y = y0; y < y1; ++y) {
      const uint32_t* r0 = st.data() + size_t(y - 1) * w;
      const uint32_t* r1 = st.data() + size_t(y) * w;
      const uint32_t* r2 = st.data() + size_t(y + 1) * w;
      for (int x = 0; x < w; ++x) {
        const int s0 = Sum3(r0[x]), s1 = Sum3(r1[x]), s2 = Sum3(r2[x]);
        lows[size_t(x)] = std::min(std::min(s0, s1), s2);
        highs[size_t(x)] = std::max(std::max(s0, s1), s2);
        for (int ch = 0; ch < 3; ++ch) {
          const int shift = 16 - 8 * ch;
          const int v0 = int(r0[x] >> shift & 0xFF), v1 = int(r1[x] >> shift & 0xFF),
                    v2 = int(r2[x] >> shift & 0xFF);
          const size_t i = size_t(ch) * w + x;
          sums[i] = v0 + 2 * v1 + v2;
          mins[i] = std::min(std::min(v0, v1), v2);
          maxs[i] = std::max(std::max(v0, v1), v2);
        }
      }
      uint32_t* out = buf.data() + size_t(y) * w;
      for (int x = 1; x < w - 1; ++x) {
        const uint32_t c = r1[x];
        if ((c >> 24) != 255) continue;
        const size_t l = size_t(x) - 1, m = size_t(x), n = size_t(x) + 1;
        const int lo = std::min(std::min(lows[l], lows[m]), lows[n]);
        const int hi = std::max(std::max(highs[l], highs[m]), highs[n]);
        const int s = Sum3(c), r = hi - lo;
        // Only pixels in the middle of an edge are moved. With lo = 100 and hi = 600 the sum must
        // lie from 200 to 500; those already near either side are left as they are.
        if (5 * (s - lo) < r || 5 * (hi - s) < r) continue;
        uint32_t word = c & 0xFF000000u;
        for (int ch = 0; ch < 3; ++ch) {
          const int shift = 16 - 8 * ch;
          const size_t o = size_t(ch) * w;
          const int sum = sums[o + l] + 2 * sums[o + m] + sums[o + n];
          const int mn = std::min(std::min(mins[o + l], mins[o + m]), mins[o + n]);
          const int mx = std::max(std::max(maxs[o + l], maxs[o + m]), maxs[o + n]);
          const int cv = int(c >> shift & 0xFF);
          // The 1-2-1 weights add up to 16 over nine pixels. With cv = 120, a sum of 1600 and k =
          // 1 the value becomes 120 + 20 = 140.
          int nv = cv + RoundHalfEven(kd * (cv - sum / 16));
          // Limiting to the local minimum and maximum steepens the edge without bright or dark
          // seams beside it, and keeps the value within a byte.
          nv = std::max(nv, mn);
          nv = std::min(nv, mx);
          word |= uint32_t(nv) << shift;
        }
        out[x] = word;
      }
    }
  });
}

void VectorizePrefilter(TVectorizeWork& v, int p2,
                        const std::function<void(float, gfx::Surface&)>& smoothProgress) {
  const int w = v.w, h = v.h;
  // Strength 0 still has to fill RGBBuf, because the later steps read it rather than SrcBuf.
  if (p2 <= 0) {
    v.RGBBuf = v.SrcBuf;
    return;
  }
  // Settings grow with the strength: p2 = 50 gives radius 4, 2 passes, range 60, sigma 1.2 and a
  // steepening of 1.25. steepK is 1 up to 40, then climbs to 2.5 at 100 without a jump.
  const int radius = p2 / 15 + 1;
  const int passes = p2 / 40 + 1;
  const float range = 0.8f * float(p2) + 20;
  const float sigma = 0.016f * float(p2) + 0.4f;
  const float steepK = p2 <= 40 ? 1.0f : 1 + 1.5f * float(p2 - 40) / 60;

  std::vector<uint32_t> med;
  VectImpulseFilter(v.SrcBuf, med, w, h);
  auto surf = gfx::Surface::MakeRaster(w, h);
  if (!surf) throw std::bad_alloc();
  {
    const gfx::Image img = gfx::Image::MakeCopyBGRA(w, h, med.data(), size_t(w) * 4);
    // The image needs its own copy of the pixels, since med is released before the blur reads
    // them. This lowers the peak memory.
    U_WC4Base::Release(med);
    BlurInStrips(img, *surf, sigma, 0);
    surf->flush();
  }
  gfx::Surface& s = *surf;
  photolab::SimilaritySmoothSurface_MT(
      s, nullptr, radius, 30, passes, true, 1.5f, range, 0,
      [&](float x) {
        // The callback is optional and receives the surface while it is still being worked on.
        if (smoothProgress) smoothProgress(x, s);
      },
      1);
  CheckCancellation();
  // Zeros mean alpha 0, which the histogram and the index map skip, so no stray data gets through
  // if the surface gives no pixel access.
  v.RGBBuf.assign(size_t(w) * h, 0);
  if (const auto* px = static_cast<const uint8_t*>(s.peekPixels())) {
    const size_t stride = s.rowBytes();
    // Copied row by row because a surface row may be longer than w * 4 bytes.
    for (int y = 0; y < h; ++y)
      std::copy_n(reinterpret_cast<const uint32_t*>(px + stride * y), w,
                  v.RGBBuf.data() + size_t(y) * w);
  }
  // Released before the steepening, which makes a full copy of the buffer.
  surf.reset();
  VectSteepen(v.RGBBuf, w, h, steepK);
}

void BuildIndexMap(TVectorizeWork& v) {
  const int w = v.w;
  v.IndexMap.assign(size_t(w) * v.h, kVectNoColor);
  plat::ParallelFor(0, v.h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      const size_t p = size_t(y) * w + x;
      const uint32_t c = v.RGBBuf[p];
      // Skipped pixels keep kVectNoColor from the assignment above. The cell formula below must
      // stay equal to the one in the histogram, or pixels would read the tag of another cell.
      if ((v.SrcBuf[p] >> 24) < 128 || (c >> 24) == 0) continue;
      int r, g, b;
      VectUnpremul(c, r, g, b);
      v.IndexMap[p] = v.WuTag[size_t(VectCell((r >> 3) + 1, (g >> 3) + 1, (b >> 3) + 1))];
    }
  });
  // The table is gone after this, so another index map needs BuildPalette first.
  U_WC4Base::Release(v.WuTag);
}

// Replaces an index that is outvoted by its eight neighbours, provided the new colour still suits
// the pixel.
void Hysteresis(TVectorizeWork& v) {
  const int w = v.w, h = v.h;
  if (w < 3 || h < 3) return;
  const std::vector<uint8_t> src = v.IndexMap;
  plat::ParallelFor(1, h - 1, [&](int y) {
    const uint8_t* up = src.data() + size_t(y - 1) * w;
    const uint8_t* mid = up + w;
    const uint8_t* down = mid + w;
    for (int x = 1; x < w - 1; ++x) {
      const int n = mid[x];
      if (n == kVectNoColor) continue;
      const int k[8] = {up[x - 1],  up[x],       up[x + 1], mid[x - 1],
                        mid[x + 1], down[x - 1], down[x],   down[x + 1]};
      // Two opposite neighbours with the same index mean the pixel is part of a line, so strokes
      // one pixel wide survive the vote.
      if ((k[0] == n && k[7] == n) || (k[1] == n && k[6] == n) || (k[2] == n && k[5] == n) ||
          (k[3] == n && k[4] == n))
        continue;
      // The other palette entries among the neighbours and their votes.
      int cand[8], votes[8], kinds = 0, same = 0, most = 0;
      for (int i = 0; i < 8; ++i) {
        if (k[i] == n) {
          ++same;
          continue;
        }
        if (k[i] == kVectNoColor || k[i] >= kVectPalCap) continue;
        int j = 0;
        while (j < kinds && cand[j] != k[i]) ++j;
        if (j == kinds) {
          cand[kinds] = k[i];
          votes[kinds++] = 0;
        }
        most = std::max(most, ++votes[j]);
      }
      // A rival needs two votes more than the pixel's own index: with one equal neighbour, at
      // least 3. Leaving here spares most of the colour work.
      if (most < same + 2) continue;
      const size_t p = size_t(y) * w + x;
      int r, g, b;
      VectUnpremul(v.RGBBuf[p], r, g, b);
      const int own = ColorDist2(r, g, b, v.PalR[n], v.PalG[n], v.PalB[n]);
      // The most votes among the entries close enough; the lowest entry on a tie.
      int best = -1, bestVotes = 0;
      for (int j = 0; j < kinds; ++j) {
        const int i = cand[j];
        if (votes[j] < bestVotes || (votes[j] == bestVotes && i > best)) continue;
        // The new entry may fit the pixel's colour worse than the present one, but by no more than
        // 9000.
        if (ColorDist2(r, g, b, v.PalR[i], v.PalG[i], v.PalB[i]) - own > 9000) continue;
        best = i;
        bestVotes = votes[j];
      }
      // The lead is tested again because the colour limit may have dropped the front runner and
      // left an entry with fewer votes.
      if (best >= 0 && bestVotes >= same + 2) v.IndexMap[p] = uint8_t(best);
    }
  });
}
