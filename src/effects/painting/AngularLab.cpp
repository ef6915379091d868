/*
 * Converts 8-bit pixels, stored blue first, to Lab planes by interpolating in a 33 x 33 x 33 table
 * of 16-bit values. The tables are built once, on first use by whichever entry point comes first,
 * and are then just read, so bands of rows can share them without locks. A pixel's bytes are
 * scaled to 0..16384, split into a table cell and a sixteenth within it, blended from eight nodes
 * in integers, and turned into floats at the end.
 */
#include "effects/painting/AngularLab.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/WorkerTeam.h"

namespace bl {

namespace {

// Adjustments by one: c >= 0 raises table value c, c < 0 lowers value -c - 1.
constexpr int kCorrections[72] = {
    -4533,   5548,    -5692,   -8677,   -8705,   -9033,  -15154, 16951,  -17655, -19302, 21647,
    -23539,  24760,   26999,   27523,   31055,   -31671, -32417, -32452, 34468,  36814,  -40612,
    41473,   45604,   45703,   46711,   -46922,  48557,  -49465, -49469, -51617, -52063, -53710,
    -57359,  -57850,  -58076,  -62057,  -62950,  -63836, 66724,  67075,  -68428, -68864, 69983,
    -74426,  74560,   -77167,  -77203,  -77275,  79208,  79900,  -79939, -80710, -81110, -83252,
    -83535,  -83940,  84697,   -86155,  -89880,  -90529, 94510,  95068,  -95081, -95468, 98806,
    -100420, -100671, -103060, -103457, -104111, -104690};

// Guards both tables below; they may be read only after EnsureTables has returned.
std::once_flag gLabOnce;
std::vector<int16_t> gLab;
std::vector<int> gByte;

float SrgbToLinear(float v) {
  if (v <= 0.04045f) return v / 12.92f;
  return static_cast<float>(std::pow((static_cast<double>(v) + 0.055) / 1.055, 2.4));
}

float LabF(float t) {
  if (t > 0.008856452f) return static_cast<float>(std::cbrt(static_cast<double>(t)));
  // Near zero a straight line replaces the cube root, whose slope grows without bound there.
  return t * 7.787037f + 0.13793103f;
}

void BuildLabTables() {
  // The x and z rows are divided by their own sums, so white (1, 1, 1) gives x = y = z = 1 up to
  // rounding, hence L near 100 and a and b near 0.
  const float mx0 = static_cast<float>(0.412453 * (1.0 / 0.950456));
  const float mx1 = static_cast<float>(0.35758 * (1.0 / 0.950456));
  const float mx2 = static_cast<float>(0.180423 * (1.0 / 0.950456));
  const float mz0 = static_cast<float>(0.019334 * (1.0 / 1.088754));
  const float mz1 = static_cast<float>(0.119193 * (1.0 / 1.088754));
  const float mz2 = static_cast<float>(0.950227 * (1.0 / 1.088754));
  gLab.resize(33 * 33 * 33 * 3);
  size_t e = 0;
  for (int ib = 0; ib <= 32; ++ib)
    for (int ig = 0; ig <= 32; ++ig)
      for (int ir = 0; ir <= 32; ++ir) {
        // Red runs fastest and blue slowest, the order LabCore's index relies on. The corrections
        // act on fixed positions after rounding, so changing the float and double mix or the order
        // of the sums can shift an entry by one and leave its correction wrong.
        const float r = SrgbToLinear(ir / 32.0f), g = SrgbToLinear(ig / 32.0f),
                    b = SrgbToLinear(ib / 32.0f);
        const float x = (r * mx0 + g * mx1) + b * mx2;
        const float y = (r * 0.212671f + g * 0.71516f) + b * 0.072169f;
        const float z = (r * mz0 + g * mz1) + b * mz2;
        const float fy = LabF(y);
        const float lv = y > 0.008856452f ? 116.0f * fy - 16.0f : y * 24389.0f / 27.0f;
        const float av = 500.0f * (LabF(x) - fy);
        const float bv = 200.0f * (fy - LabF(z));
        gLab[e++] = static_cast<int16_t>(std::nearbyint(double(lv) * 16384.0 / 100.0));
        // Maps -128..128 to 0..16384, so neutral 0 is stored as 8192; L maps 0..100 to the same
        // range.
        gLab[e++] = static_cast<int16_t>(std::nearbyint((double(av) + 128.0) * 16384.0 / 256.0));
        gLab[e++] = static_cast<int16_t>(std::nearbyint((double(bv) + 128.0) * 16384.0 / 256.0));
      }
  for (int c : kCorrections) {
    if (c >= 0)
      ++gLab[c];
    else
      --gLab[-c - 1];
  }
  gByte.resize(256);
  for (int v = 0; v < 256; ++v)
    gByte[v] = static_cast<int>(std::nearbyint(static_cast<float>(v) / 255.0f * 16384.0f));
}

void EnsureTables() { std::call_once(gLabOnce, BuildLabTables); }

}  // namespace

const std::vector<int16_t>& LabTable() {
  EnsureTables();
  return gLab;
}

const std::vector<int>& LabByteTable() {
  EnsureTables();
  return gByte;
}

void LabCore(plat::ThreadPool* pool, const TOPImage& img, TPlane& l, TPlane& a, TPlane& b) {
  // Done before the bands start, so the workers find finished tables.
  EnsureTables();
  const int w = img.W, h = img.H;
  const size_t n = static_cast<size_t>(w) * h;
  l.assign(n, 0.0f);
  a.assign(n, 0.0f);
  b.assign(n, 0.0f);
  const int16_t* t = gLab.data();
  const int* q = gByte.data();
  TBLRun::Bands(pool, h, [&](int, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* px = img.Row(y);
      const size_t row = static_cast<size_t>(y) * w;
      for (int x = 0; x < w; ++x) {
        const int R = q[px[3 * x + 2]], G = q[px[3 * x + 1]], B = q[px[3 * x]];
        // A cell spans 512 steps. 8224 gives cell 16 and fraction 1, so node 16 weighs 15 and node
        // 17 weighs 1.
        const int iR = R >> 9, fR = (R >> 5) & 15;
        const int iG = G >> 9, fG = (G >> 5) & 15;
        const int iB = B >> 9, fB = (B >> 5) & 15;
        int s0 = 0, s1 = 0, s2 = 0;
        for (int kb = 0; kb < 2; ++kb) {
          const int wb = kb ? fB : 16 - fB;
          // Full scale lands in cell 32 with fraction 0; the clamp keeps its upper neighbour
          // inside the table, where it has weight 0.
          const int cb = std::min(iB + kb, 32);
          for (int kg = 0; kg < 2; ++kg) {
            const int wg = wb * (kg ? fG : 16 - fG);
            const int cg = std::min(iG + kg, 32);
            for (int kr = 0; kr < 2; ++kr) {
              const int wt = wg * (kr ? fR : 16 - fR);
              const int16_t* e = t + ((cb * 33 + cg) * 33 + std::min(iR + kr, 32)) * 3;
              s0 += wt * e[0];
              s1 += wt * e[1];
              s2 += wt * e[2];
            }
          }
        }
        // The eight weights sum to 16 * 16 * 16 = 4096, so adding 2048 and shifting by 12 rounds
        // the mean. Sums stay near 2^26 at most, well within an int.
        l[row + x] = static_cast<float>((s0 + 2048) >> 12) / 16384.0f * 100.0f;
        a[row + x] = static_cast<float>((s1 + 2048) >> 12) / 16384.0f * 256.0f - 128.0f;
        b[row + x] = static_cast<float>((s2 + 2048) >> 12) / 16384.0f * 256.0f - 128.0f;
      }
    }
  });
}

// Needs no set-up call, because LabCore builds the tables itself.
void ImageToLab(const TOPImage& img, TPlane& l, TPlane& a, TPlane& b, int workers) {
  LabCore(ThreadPoolFor(workers), img, l, a, b);
}

}  // namespace bl
