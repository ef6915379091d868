// The eight-lane grain sampling from the plane of row pairs must give GrainAt's bits in
// every lane, where the rows or the columns wrap and where the lanes' texels are far apart.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PainterFixtures.h"
#include "engines/classicpainters/GrainLanes.h"
#include "engines/classicpainters/Painter.h"
#include "platform/CpuFeatures.h"

namespace {

using namespace cpaint;

#if defined(__x86_64__) && defined(__GNUC__)

struct TSpot {
  float Row, Col;
};

__attribute__((target("avx2"))) void Sample8(const float* pairs, const TSpot* s, float* out) {
  alignas(32) float a[8], b[8];
  for (int l = 0; l < 8; ++l) {
    a[l] = s[l].Row;
    b[l] = s[l].Col;
  }
  _mm256_storeu_ps(out, lanes::GrainBilinear8(pairs, _mm256_load_ps(a), _mm256_load_ps(b)));
}

void ExpectGrainAt(const TPainter& p, const std::vector<TSpot>& spots, const char* what) {
  for (size_t i = 0; i + 8 <= spots.size(); i += 8) {
    float got[8];
    Sample8(p.GrainPairs->data(), &spots[i], got);
    for (size_t l = 0; l < 8; ++l) {
      const float want = p.GrainAt(spots[i + l].Col, spots[i + l].Row);
      EXPECT_EQ(std::memcmp(&got[l], &want, sizeof want), 0)
          << what << ": row " << spots[i + l].Row << " column " << spots[i + l].Col << " gives "
          << got[l] << ", not " << want;
    }
  }
}

TEST(GrainLanes, EightLanesGiveGrainAt) {
  if (!plat::Avx2Enabled()) GTEST_SKIP() << "no AVX2 on this processor";
  auto p = TPainter::CreateBrush(16, 16, cptest::Neutral(), 0, 0, 0);
  // Eight lanes a group: the last row and column (their neighbours wrap to 0), whole
  // numbers, positions a tile or more away and below 0, lanes on the same texel and
  // lanes far apart, in every lane position.
  const std::vector<TSpot> spots = {
      {511.25f, 3.5f},    {511.75f, 511.5f},  {3.5f, 511.875f},     {0.5f, 511.0f},
      {1023.5f, 1023.5f}, {512.0f, 512.0f},   {511.0f, 0.0f},       {0.0f, 0.0f},
      {17.0f, 42.0f},     {17.25f, 42.25f},   {17.5f, 42.5f},       {17.75f, 42.75f},
      {300.3f, 10.9f},    {-0.25f, 7.5f},     {6.5f, -0.75f},       {-511.5f, -1.5f},
      {2047.9f, 1535.1f}, {255.5f, 256.5f},   {128.125f, 383.625f}, {40.5f, 40.5f},
      {40.5f, 40.5f},     {499.99f, 500.01f}, {1.0f, 510.99f},      {510.5f, 511.5f},
  };
  ExpectGrainAt(*p, spots, "the built grain");
  // Every texel apart from its neighbours, so that a wrong texel shows.
  for (size_t i = 0; i < 512 * 512; ++i) (*p->Grain)[i] = float((i * 37) % 1009) / 1009;
  p->PairGrain();
  ExpectGrainAt(*p, spots, "texels apart");
  // Lane by lane across both wraps.
  std::vector<TSpot> edge;
  for (int k = 0; k < 64; ++k)
    edge.push_back({508.0f + float(k) * 0.0625f + 0.03125f, 1020.0f + float(k) * 0.125f});
  ExpectGrainAt(*p, edge, "across the wraps");
}

#endif

}  // namespace
