// The eight-lane exponential must give std::exp's bytes for every float it is handed,
// including the ends of the library's main steps, infinities, NaN and subnormal results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engines/classicpainters/ExpLanes.h"
#include "platform/CpuFeatures.h"

namespace {

using cpaint::ExpArray;

uint32_t Bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

float FromBits(uint32_t b) {
  float v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// Values whose results must match, with the count that is not a multiple of eight.
std::vector<float> Cases() {
  std::vector<float> in = {0.0f,     -0.0f,     1.0f,     -1.0f,    88.0f,    88.7228f,
                           88.7229f, 89.0f,     -87.33f,  -88.0f,   -103.0f,  -103.279f,
                           -103.28f, -103.972f, -103.98f, -150.0f,  INFINITY, -INFINITY,
                           NAN,      1e-40f,    -1e-40f,  0x1p-126f};
  // Every 251st bit pattern of both signs up to 256: the whole domain of the library's
  // main steps and past them.
  for (uint32_t b = 0; b < Bits(256.0f); b += 251) {
    in.push_back(FromBits(b));
    in.push_back(FromBits(b | 0x80000000u));
  }
  in.push_back(0.5f);
  return in;
}

void ExpectStdExp(const std::vector<float>& in) {
  std::vector<float> out(in.size());
  ExpArray(in.data(), out.data(), in.size());
  int wrong = 0;
  for (size_t i = 0; i < in.size() && wrong < 10; ++i) {
    const float e = std::exp(in[i]);
    if (Bits(e) != Bits(out[i])) {
      ++wrong;
      ADD_FAILURE() << "exp(" << in[i] << ") bits " << std::hex << Bits(out[i]) << " want "
                    << Bits(e);
    }
  }
}

TEST(ExpLanes, GivesStdExpBytes) {
  ExpectStdExp(Cases());
  // In place, as the bristle loop calls it.
  std::vector<float> v = Cases(), want(v.size());
  for (size_t i = 0; i < v.size(); ++i) want[i] = std::exp(v[i]);
  ExpArray(v.data(), v.data(), v.size());
  for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(Bits(want[i]), Bits(v[i])) << v[i];
}

TEST(ExpLanes, PlainLoopsWhenLanesAreOff) {
  plat::EnableAvx2(false);
  EXPECT_FALSE(cpaint::ExpLanesExact());
  ExpectStdExp(Cases());
  plat::EnableAvx2(true);
}

TEST(ExpLanes, TakesTheLanesWithFma) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (!plat::Avx2Enabled() || !__builtin_cpu_supports("fma"))
    GTEST_SKIP() << "no AVX2 and FMA on this processor";
  // The C library of the build machine takes the steps the lanes repeat.
  EXPECT_TRUE(cpaint::ExpLanesExact());
#else
  GTEST_SKIP() << "not an x86-64 build";
#endif
}

}  // namespace
