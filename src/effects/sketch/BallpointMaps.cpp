/*
 * Computes the per-pixel planes the pen effects draw from, along with their scale, seed and noise.
 * The line planes build on one another: blurred greys go into PenLineMap, PenThin reduces its
 * result to centre lines while recording when pixels fell, and PenWidthMap turns those records
 * into widths. The last two share the lineMap and widthMap buffers and must run in that order.
 * Rows are processed in parallel, so a step that reads neighbouring rows either writes to another
 * buffer or keeps the pixels it reads apart from those it writes.
 */
#include "effects/sketch/BallpointMaps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "effects/sketch/LinePlanes.h"
#include "effects/sketch/SketchPixels.h"
#include "platform/Exceptions.h"
#include "platform/gfx/Blur.h"
#include "platform/gfx/Image.h"

namespace sketch {

template <typename T>
void TPlane<T>::Zero(size_t n) {
  Alloc(n);
  // Chunks of 262144 elements: 600000 elements make three, the last with 75712.
  constexpr size_t kChunk = size_t(1) << 18;
  const int chunks = static_cast<int>((n + kChunk - 1) / kChunk);
  T* p = Mem.get();
  plat::ParallelFor(0, chunks, [&](int c) {
    const size_t a = size_t(c) * kChunk, b = std::min(n, a + kChunk);
    std::memset(static_cast<void*>(p + a), 0, (b - a) * sizeof(T));
  });
}
// The body of Zero is visible only here, so a plane of another element type needs its own line
// before Zero can be called on it.
template struct TPlane<float>;
template struct TPlane<uint8_t>;
template struct TPlane<uint32_t>;

TPlane<uint8_t> AlphaPlane(const gfx::Image& copy, bool* anyBelowOpaque) {
  const int w = copy.width(), h = copy.height();
  const ptrdiff_t stride = static_cast<ptrdiff_t>(copy.rowBytes() / 4);
  TPlane<uint8_t> alpha(size_t(w) * h);
  // One flag per row lets the workers report without sharing a variable. Bytes are used because
  // vector<bool> packs neighbouring flags into the same byte.
  std::vector<uint8_t> rowBelow(h, 0);
  ForRows(h, [&](int y) {
    const uint32_t* s = copy.row32(0) + y * stride;
    uint8_t* a = alpha.data() + size_t(y) * w;
    uint8_t any = 0;
    for (int x = 0; x < w; ++x) {
      a[x] = static_cast<uint8_t>(ChA(s[x]));
      any |= a[x] != 255;
    }
    rowBelow[y] = any;
  });
  if (anyBelowOpaque)
    *anyBelowOpaque =
        std::any_of(rowBelow.begin(), rowBelow.end(), [](uint8_t v) { return v != 0; });
  return alpha;
}

TPlane<uint32_t> WhitePlane(int w, int h) {
  TPlane<uint32_t> plane(size_t(w) * h);
  uint32_t* px = plane.data();
  ForRows(h, [&](int y) { std::fill(px + size_t(y) * w, px + size_t(y + 1) * w, kOpaqueWhite); });
  return plane;
}

float PenScale(int fullW, int fullH) {
  const double longer = static_cast<double>(std::max(fullW, fullH));
  // Rounds the scale to four decimals: 1500 pixels give 1, 2000 give 1.3333. The clamp takes hold
  // below 750 and above 6000 pixels.
  const double v = std::nearbyint(longer * 100000000.0 / 15000000.0);
  const float s = static_cast<float>(v) / 10000.0f;
  return std::clamp(s, 0.5f, 4.0f);
}

uint32_t PenSeed(int fullW, int fullH, int32_t resolvedSeed) {
  // The shift keeps width and height apart, so 300 x 200 and 200 x 300 start differently.
  uint32_t s = (static_cast<uint32_t>(fullW) << 16) ^ static_cast<uint32_t>(fullH) ^ 0x9E3779B9u ^
               static_cast<uint32_t>(resolvedSeed);
  return s == 0 ? 1u : s;
}

uint32_t CellHash(int32_t x, int32_t y, int32_t seed) {
  // The arithmetic is unsigned so that overflow wraps and negative cells are valid input.
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               static_cast<uint32_t>(seed) * 2246822519u;
  h ^= h >> 13;
  h *= 1274126177u;
  h ^= h >> 16;
  return h;
}

// Blends the hashes of the four surrounding cell corners with a smoothstep weight. For x = 40 and
// scale 32, gx is 1.25, so corner 2 gets weight 0.156 and corner 1 the rest. Floor, unlike
// truncation, keeps cells evenly sized below zero. Scale must not be 0.
float ValueNoise(float x, float y, float scale, int32_t seed) {
  const float gx = x / scale, gy = y / scale;
  const float fix = std::floor(gx), fiy = std::floor(gy);
  const int32_t ix = static_cast<int32_t>(fix), iy = static_cast<int32_t>(fiy);
  const float fx = gx - fix, fy = gy - fiy;
  const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
  auto n = [seed](int32_t i, int32_t j) {
    // 24 bits fit a float exactly, so corner values stay below 1.
    return static_cast<float>(CellHash(i, j, seed) & 0xFFFFFFu) * (1.0f / 16777216.0f);
  };
  return (n(ix, iy) * (1.0f - sx) + n(ix + 1, iy) * sx) * (1.0f - sy) +
         (n(ix, iy + 1) * (1.0f - sx) + n(ix + 1, iy + 1) * sx) * sy;
}

TPlane<float> BlurGrey(const uint8_t* grey, int w, int h, float sigma, const char* failure) {
  const size_t n = size_t(w) * h;
  std::unique_ptr<uint8_t[]> tmp(new (std::nothrow) uint8_t[n]);
  TPlane<float> out;
  // Allocated by hand instead of through Alloc, so that a shortage in either buffer raises the
  // caller's failure text. The blur itself works in bytes, so the result has at most 256 distinct
  // values.
  out.Mem.reset(new (std::nothrow) float[n]);
  if (!tmp || !out.Mem) throw plat::Exception(failure);
  out.Size = n;
  gfx::px::GaussianBlur(gfx::px::ConstView(grey, w, h, w, 1),
                        gfx::px::View{tmp.get(), w, h, ptrdiff_t(w), 1}, sigma, sigma,
                        gfx::px::BlurEdge::Clamp);
  ForRows(h, [&](int y) {
    const uint8_t* s = tmp.get() + size_t(y) * w;
    float* o = out.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) o[x] = static_cast<float>(s[x]) / 255.0f;
  });
  return out;
}

void PenLineMap(const float* g1, const float* g2, int w, int h, float eps, float phi,
                uint8_t* lineMap) {
  ForRows(h, [&](int y) {
    const size_t o = size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      const float d = g1[o + x] - 0.98f * g2[o + x];
      uint8_t v = 0;
      if (d < eps) {
        const float b = -std::tanh(phi * (d - eps));
        // With a positive phi the stored strengths run from 80 (0.35 * 229.5) to 230, and anything
        // weaker is 0.
        if (b >= 0.35f) v = static_cast<uint8_t>(std::min(255, RoundEven(b * 229.5f)));
      }
      lineMap[o + x] = v;
    }
  });
}

namespace {

// Deletion tables of the two sub-passes by the neighbour code: bit k set when
// neighbour P(k + 2) is a line pixel (P2 north, then clockwise to P9 north-west).
struct TThinTables {
  std::array<uint8_t, 256> Sub[2];
  TThinTables() {
    for (int c = 0; c < 256; ++c) {
      int p[8];
      int b = 0;
      for (int k = 0; k < 8; ++k) b += p[k] = (c >> k) & 1;
      int a = 0;
      for (int k = 0; k < 8; ++k) a += (p[k] == 0 && p[(k + 1) & 7] == 1) ? 1 : 0;
      const int P2 = p[0], P4 = p[2], P6 = p[4], P8 = p[6];
      // Exactly one change from clear to set around the ring means the line neighbours are
      // connected, so removal does not split the line. At least two neighbours protects end
      // points, at most six protects the interior.
      const bool base = b >= 2 && b <= 6 && a == 1;
      // The sub-passes peel opposite sides. A pixel with neighbours from north through east to
      // south (code 31) goes only in the second, its mirror image (code 241) only in the first, so
      // a line two pixels wide is not wiped out at once.
      Sub[0][c] = base && P2 * P4 * P6 == 0 && P4 * P6 * P8 == 0;
      Sub[1][c] = base && P2 * P4 * P8 == 0 && P2 * P6 * P8 == 0;
    }
  }
};

}  // namespace

void PenThin(uint8_t* lineMap, uint8_t* widthMap, int w, int h, int maxIter) {
  const size_t n = size_t(w) * h;
  std::memset(widthMap, 0, n);
  if (w < 3 || h < 3) return;
  static const TThinTables tables;
  std::unique_ptr<uint8_t[]> del(new uint8_t[n]);
  std::memset(del.get(), 0, n);
  std::vector<int> marks(h, 0);
  for (int iter = 1; iter <= maxIter; ++iter) {
    long deleted = 0;
    for (int sub = 0; sub < 2; ++sub) {
      const std::array<uint8_t, 256>& table = tables.Sub[sub];
      // Only marks here; the pixels are cleared in a second loop. All decisions of a sub-pass thus
      // see the same lineMap, whatever order the rows run in. Border pixels are never removed.
      ForRows(h, [&](int y) {
        if (y < 1 || y > h - 2) return;
        const uint8_t* up = lineMap + size_t(y - 1) * w;
        const uint8_t* row = lineMap + size_t(y) * w;
        const uint8_t* dn = lineMap + size_t(y + 1) * w;
        uint8_t* d = del.get() + size_t(y) * w;
        int count = 0;
        int x = 1;
        while (x < w - 1) {
          // Skips eight empty pixels at a time; the bound keeps the read short of the last column.
          if (x + 8 <= w - 1) {
            uint64_t word;
            std::memcpy(&word, row + x, 8);
            if (word == 0) {
              x += 8;
              continue;
            }
          }
          if (row[x] != 0) {
            const int code = (up[x] != 0) | (up[x + 1] != 0) << 1 | (row[x + 1] != 0) << 2 |
                             (dn[x + 1] != 0) << 3 | (dn[x] != 0) << 4 | (dn[x - 1] != 0) << 5 |
                             (row[x - 1] != 0) << 6 | (up[x - 1] != 0) << 7;
            if (table[code]) {
              d[x] = 1;
              ++count;
            }
          }
          ++x;
        }
        marks[y] = count;
      });
      const uint8_t iterByte = static_cast<uint8_t>(std::min(iter, 255));
      ForRows(h, [&](int y) {
        if (y < 1 || y > h - 2 || marks[y] == 0) return;
        uint8_t* d = del.get() + size_t(y) * w;
        uint8_t* row = lineMap + size_t(y) * w;
        uint8_t* wr = widthMap + size_t(y) * w;
        for (int x = 1; x < w - 1; ++x)
          if (d[x]) {
            // Clearing the mark leaves del all zero for the next sub-pass.
            d[x] = 0;
            row[x] = 0;
            wr[x] = iterByte;
          }
      });
      for (int y = 1; y < h - 1; ++y) deleted += marks[y];
    }
    if (deleted == 0) break;
  }
}

void PenWidthMap(const uint8_t* lineMap, uint8_t* widthMap, int w, int h) {
  ForRows(h, [&](int y) {
    const int y0 = std::max(0, y - 1), y1 = std::min(h - 1, y + 1);
    const uint8_t* row = lineMap + size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      // Writes go only to line pixels and reads of widthMap only to non-line ones, so updating in
      // place is free of conflicts between rows. A neighbour removed in iteration 3 gives width 7;
      // no removed neighbour gives 1.
      if (row[x] == 0) continue;
      const int x0 = std::max(0, x - 1), x1 = std::min(w - 1, x + 1);
      int d = 0;
      for (int yy = y0; yy <= y1; ++yy)
        for (int xx = x0; xx <= x1; ++xx) {
          const size_t o = size_t(yy) * w + xx;
          if (lineMap[o] == 0) d = std::max(d, int(widthMap[o]));
        }
      widthMap[size_t(y) * w + x] = static_cast<uint8_t>(std::min(255, 2 * d + 1));
    }
  });
}

const float* ByteFractions() {
  // Built once on first use; C++ makes this initialisation thread-safe.
  static const struct TTable {
    float V[256];
    TTable() {
      for (int c = 0; c < 256; ++c) V[c] = static_cast<float>(c) / 255.0f;
    }
  } table;
  return table.V;
}

// Two one-dimensional passes give a square maximum: with radius 2 a lone pixel grows into a 5 x 5
// block. The second pass reads rows above and below, so the first must have finished and its
// result must lie in a separate buffer. A radius of 0 or less leaves map untouched.
void DilateLevels(uint8_t* map, int w, int h, int radius) {
  if (radius <= 0) return;
  const size_t n = size_t(w) * h;
  std::unique_ptr<uint8_t[]> tmp(new uint8_t[n]);
  ForRows(h, [&](int y) {
    const uint8_t* in = map + size_t(y) * w;
    uint8_t* out = tmp.get() + size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      const int a = std::max(0, x - radius), b = std::min(w - 1, x + radius);
      uint8_t m = 0;
      for (int i = a; i <= b; ++i) m = std::max(m, in[i]);
      out[x] = m;
    }
  });
  ForRows(h, [&](int y) {
    const int a = std::max(0, y - radius), b = std::min(h - 1, y + radius);
    uint8_t* out = map + size_t(y) * w;
    std::memcpy(out, tmp.get() + size_t(a) * w, size_t(w));
    for (int yy = a + 1; yy <= b; ++yy) {
      const uint8_t* in = tmp.get() + size_t(yy) * w;
      for (int x = 0; x < w; ++x) out[x] = std::max(out[x], in[x]);
    }
  });
}

}  // namespace sketch
