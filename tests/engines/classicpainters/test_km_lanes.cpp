// The eight-lane paint mixing must give the one-value mixing's bytes in every lane, with
// the lanes reading table entries far apart and both ends of the tables; the tables of
// pairs it reads must hold the single tables' values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engines/classicpainters/KubelkaMunk.h"
#include "engines/classicpainters/KubelkaMunkEncodeLanes.h"
#include "engines/classicpainters/KubelkaMunkLanes.h"
#include "platform/CpuFeatures.h"

namespace {

using namespace cpaint;

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(KubelkaMunkLanes, PairTablesHoldTheSingleTables) {
  for (int k = 0; k < 4099; ++k) {
    const float ks = KMTables.KS[k];
    EXPECT_TRUE(SameBits(KMTables.LinKS[k][0], KMTables.Lin[k])) << k;
    EXPECT_TRUE(SameBits(KMTables.LinKS[k][1], ks)) << k;
    EXPECT_TRUE(SameBits(KMTables.KSOver[k][0], ks)) << k;
    EXPECT_TRUE(SameBits(KMTables.KSOver[k][1], float(std::sqrt(double(ks) * (double(ks) + 2)))))
        << k;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)

struct TMix {
  float C1[3], C2[3], W;
};

struct TMixOut {
  float C[3], S1, Lin1[3], KS1[3];
};

// Eight cases as lanes: the colours' channels in v[0..5], the weight in v[6].
void PackMix(const TMix* in, float (*v)[8]) {
  for (int l = 0; l < 8; ++l) {
    for (int ch = 0; ch < 3; ++ch) {
      v[ch][l] = in[l].C1[ch];
      v[3 + ch][l] = in[l].C2[ch];
    }
    v[6][l] = in[l].W;
  }
}

// The mixed colour and what is read of paint 1 of eight lanes, back to their cases.
__attribute__((target("avx2"))) void UnpackMix(__m256 r1, __m256 g1, __m256 b1,
                                               const lanes::TKMPaint8& p, TMixOut* out) {
  alignas(32) float o[10][8];
  _mm256_store_ps(o[0], r1);
  _mm256_store_ps(o[1], g1);
  _mm256_store_ps(o[2], b1);
  _mm256_store_ps(o[3], p.S);
  for (int ch = 0; ch < 3; ++ch) {
    _mm256_store_ps(o[4 + ch], p.KS[ch]);
    _mm256_store_ps(o[7 + ch], p.Lin[ch]);
  }
  for (int l = 0; l < 8; ++l) {
    for (int ch = 0; ch < 3; ++ch) {
      out[l].C[ch] = o[ch][l];
      out[l].KS1[ch] = o[4 + ch][l];
      out[l].Lin1[ch] = o[7 + ch][l];
    }
    out[l].S1 = o[3][l];
  }
}

__attribute__((target("avx2"))) void MixLanes(const TMix* in, TMixOut* out) {
  alignas(32) float v[7][8];
  PackMix(in, v);
  __m256 r1 = _mm256_load_ps(v[0]), g1 = _mm256_load_ps(v[1]), b1 = _mm256_load_ps(v[2]);
  const lanes::TKMPaint8 p = lanes::KMPaint8(r1, g1, b1);
  lanes::KMMix8(r1, g1, b1, _mm256_load_ps(v[3]), _mm256_load_ps(v[4]), _mm256_load_ps(v[5]),
                _mm256_load_ps(v[6]), _mm256_castsi256_ps(_mm256_set1_epi32(-1)));
  UnpackMix(r1, g1, b1, p, out);
}

TEST(KubelkaMunkLanes, MixGivesTheOneValueMix) {
  if (!plat::Avx2Enabled()) GTEST_SKIP() << "no AVX2 on this processor";
  // Channels below, at and above the table's ends and across it; weights about 0 and 1.
  const float ch[] = {-0.2f, 0, 0.0001f, 0.03f, 0.25f, 0.5f, 0.77f, 0.999f, 1, 1.3f};
  const float ws[] = {0, 0.004f, 0.3f, 0.5f, 0.92f, 1, 1.5f};
  constexpr int nc = sizeof ch / sizeof ch[0], nw = sizeof ws / sizeof ws[0];
  std::vector<TMix> cases;
  for (int i = 0; i < nc * nc * nw * 7; ++i)
    // Neighbouring cases differ in every channel, so that neighbouring lanes read far
    // apart entries.
    cases.push_back({{ch[i % nc], ch[(3 * i + 1) % nc], ch[(7 * i + 2) % nc]},
                     {ch[(i / nc) % nc], ch[(5 * i + 4) % nc], ch[(i / 3) % nc]},
                     ws[(i / (nc * nc)) % nw]});
  while (cases.size() % 8 != 0) cases.push_back(cases[cases.size() % 8]);
  std::vector<TMixOut> out(cases.size());
  for (size_t i = 0; i < cases.size(); i += 8) MixLanes(&cases[i], &out[i]);
  for (size_t i = 0; i < cases.size(); ++i) {
    const TMix& c = cases[i];
    float r = c.C1[0], g = c.C1[1], b = c.C1[2];
    KMMix(r, g, b, c.C2[0], c.C2[1], c.C2[2], c.W);
    EXPECT_TRUE(SameBits(out[i].C[0], r) && SameBits(out[i].C[1], g) && SameBits(out[i].C[2], b))
        << "case " << i << " lane " << i % 8;
    EXPECT_TRUE(SameBits(out[i].S1, KMStrength(c.C1[0], c.C1[1], c.C1[2]))) << "case " << i;
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(SameBits(out[i].KS1[k], KMTables.KS[KMIndex(c.C1[k])])) << "case " << i;
      // The decoded channels the layer over the canvas takes from here.
      EXPECT_TRUE(SameBits(out[i].Lin1[k], KMLin(c.C1[k]))) << "case " << i;
    }
  }
}

// What a mix reads of a colour, as the one-value routines compute it.
void ExpectPaintOf(float c, float lin, float ks, const char* what, size_t i) {
  EXPECT_TRUE(SameBits(lin, KMTables.Lin[KMIndex(c)])) << what << " case " << i;
  EXPECT_TRUE(SameBits(ks, KMTables.KS[KMIndex(c)])) << what << " case " << i;
}

__attribute__((target("avx2"))) void EncodeLanes(const float* y, float* v, float* lin, float* ks) {
  __m256 a, b, c;
  lanes::KMEncodePaint8(lanes::KMEncodePaint(), _mm256_loadu_ps(y), a, b, c);
  _mm256_storeu_ps(v, a);
  _mm256_storeu_ps(lin, b);
  _mm256_storeu_ps(ks, c);
}

// The encoding read from the table of four floats gives KMEncode's value in every lane
// and what KMPaint8 reads of it, at both ends of the table and outside it.
TEST(KubelkaMunkLanes, EncodeGivesTheEncodedPaint) {
  if (!plat::Avx2Enabled()) GTEST_SKIP() << "no AVX2 on this processor";
  std::vector<float> y = {-1.0f,         -0.0f,
                          0.0f,          1e-30f,
                          1e-7f,         std::nextafter(1.0f, 0.0f),
                          1.0f,          2.0f,
                          std::nanf(""), std::numeric_limits<float>::infinity()};
  // Neighbouring lanes far apart in the table.
  for (int k = 0; k < 600; ++k) y.push_back(float((k * 389) % 600) / 599.0f);
  while (y.size() % 8 != 0) y.push_back(0.5f);
  const size_t n = y.size();
  std::vector<float> v(n), lin(n), ks(n);
  for (size_t i = 0; i < n; i += 8) EncodeLanes(&y[i], &v[i], &lin[i], &ks[i]);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_TRUE(SameBits(v[i], KMEncode(y[i]))) << "case " << i << " value " << y[i];
    ExpectPaintOf(v[i], lin[i], ks[i], "encode", i);
  }
}

__attribute__((target("avx2"))) void MixIntoLanes(const TMix* in, TMixOut* out) {
  alignas(32) float v[7][8];
  PackMix(in, v);
  __m256 r1 = _mm256_load_ps(v[0]), g1 = _mm256_load_ps(v[1]), b1 = _mm256_load_ps(v[2]);
  lanes::TKMPaint8 p = lanes::KMPaint8(r1, g1, b1);
  // Every other lane left out of the mix: those keep their colour and what is read of it.
  lanes::KMMixInto8(lanes::KMEncodePaint(), r1, g1, b1, p, _mm256_load_ps(v[3]),
                    _mm256_load_ps(v[4]), _mm256_load_ps(v[5]), _mm256_load_ps(v[6]),
                    _mm256_castsi256_ps(_mm256_setr_epi32(-1, 0, -1, -1, 0, -1, -1, -1)));
  UnpackMix(r1, g1, b1, p, out);
}

__attribute__((target("avx2"))) void MixLoadsLanes(const TMix* in, TMixOut* out) {
  alignas(32) float v[7][8];
  PackMix(in, v);
  __m256 c[3] = {_mm256_load_ps(v[0]), _mm256_load_ps(v[1]), _mm256_load_ps(v[2])};
  const __m256 r2 = _mm256_load_ps(v[3]), g2 = _mm256_load_ps(v[4]), b2 = _mm256_load_ps(v[5]);
  const lanes::TKMPaint8 p1 = lanes::KMPaintLoads8(c[0], c[1], c[2]),
                         p2 = lanes::KMPaintLoads8(r2, g2, b2);
  lanes::KMMixLoads8(c[0], c[1], c[2], r2, g2, b2, _mm256_load_ps(v[6]),
                     _mm256_castsi256_ps(_mm256_setr_epi32(-1, 0, -1, -1, 0, -1, -1, -1)), p1, p2);
  alignas(32) float o[3][8];
  for (int ch = 0; ch < 3; ++ch) _mm256_store_ps(o[ch], c[ch]);
  for (int l = 0; l < 8; ++l)
    for (int ch = 0; ch < 3; ++ch) out[l].C[ch] = o[ch][l];
}

// The mix that keeps what is read of the mixed paint gives KMMix's colour, and what
// KMPaint8 would read of that colour afresh; the mix of known paints read with plain
// loads gives KMMix's colour too.
TEST(KubelkaMunkLanes, MixIntoKeepsThePaintOfTheMix) {
  if (!plat::Avx2Enabled()) GTEST_SKIP() << "no AVX2 on this processor";
  const float ch[] = {-0.2f, 0, 0.0001f, 0.03f, 0.25f, 0.5f, 0.77f, 0.999f, 1, 1.3f};
  const float ws[] = {-0.5f, 0, 0.004f, 0.3f, 0.92f, 1, 1.5f, std::nanf("")};
  constexpr int nc = sizeof ch / sizeof ch[0], nw = sizeof ws / sizeof ws[0];
  std::vector<TMix> cases;
  for (int i = 0; i < nc * nc * nw * 5; ++i)
    cases.push_back({{ch[i % nc], ch[(3 * i + 1) % nc], ch[(7 * i + 2) % nc]},
                     {ch[(i / nc) % nc], ch[(5 * i + 4) % nc], ch[(i / 3) % nc]},
                     ws[(i / (nc * nc)) % nw]});
  while (cases.size() % 8 != 0) cases.push_back(cases[cases.size() % 8]);
  std::vector<TMixOut> out(cases.size());
  std::vector<TMixOut> loads(cases.size());
  for (size_t i = 0; i < cases.size(); i += 8) {
    MixIntoLanes(&cases[i], &out[i]);
    MixLoadsLanes(&cases[i], &loads[i]);
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const TMix& c = cases[i];
    float r = c.C1[0], g = c.C1[1], b = c.C1[2];
    if (i % 8 != 1 && i % 8 != 4) KMMix(r, g, b, c.C2[0], c.C2[1], c.C2[2], c.W);
    const float want[3] = {r, g, b};
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(SameBits(out[i].C[k], want[k])) << "case " << i << " lane " << i % 8;
      EXPECT_TRUE(SameBits(loads[i].C[k], want[k])) << "loads case " << i << " lane " << i % 8;
      ExpectPaintOf(want[k], out[i].Lin1[k], out[i].KS1[k], "mix", i);
    }
    EXPECT_TRUE(SameBits(out[i].S1, KMStrength(r, g, b))) << "case " << i;
  }
}

__attribute__((target("avx2"))) void SmoothLanes(const float* in, float* out) {
  _mm256_storeu_ps(out, lanes::Smooth8(_mm256_loadu_ps(in)));
}

// The curve's ends, a NaN and the values just inside and outside [0, 1] give the
// one-value curve's bits (a NaN its own payload).
TEST(KubelkaMunkLanes, SmoothGivesTheOneValueCurve) {
  if (!plat::Avx2Enabled()) GTEST_SKIP() << "no AVX2 on this processor";
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> v = {0.0f,
                          -0.0f,
                          1.0f,
                          -1.0f,
                          2.0f,
                          inf,
                          -inf,
                          0.5f,
                          0.25f,
                          1e-40f,
                          -1e-40f,
                          1e-30f,
                          std::nextafter(1.0f, 0.0f),
                          std::nextafter(1.0f, 2.0f),
                          std::nanf(""),
                          -std::nanf("")};
  for (float x = -0.3f; x < 1.3f; x += 0.0137f) v.push_back(x);
  while (v.size() % 8 != 0) v.push_back(0.75f);
  std::vector<float> out(v.size());
  for (size_t i = 0; i < v.size(); i += 8) SmoothLanes(&v[i], &out[i]);
  for (size_t i = 0; i < v.size(); ++i) {
    const float x = v[i];
    const float want = x <= 0 ? 0 : x >= 1 ? 1 : x * x * (3 - 2 * x);
    if (std::isnan(x))
      EXPECT_TRUE(SameBits(out[i], x)) << "case " << i;
    else
      EXPECT_TRUE(SameBits(out[i], want)) << "case " << i << " value " << x;
  }
}

#endif

}  // namespace
