/*
 * Turns a key and a counter into uniform, normal, gamma, Poisson and integer variates. Next mixes
 * the counter with the key into one base value, and UAt derives element i from that base alone,
 * which lets blocks be filled in any order. The array methods advance the counter by one per call
 * whatever the length, except Gamma, which takes one base per rejection round. Reproducing a
 * sequence therefore needs the same seed name and the same order of calls.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/toolkit/Toolkit.h"
#include "platform/Rounding.h"

namespace U_WC4Base {

namespace {

constexpr int kBlock = 65536;
constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;
constexpr double kTwoPi = 2.0 * M_PI;

// The top 53 bits of the mixed value, scaled by 2^-53, give a multiple of 2^-53 in [0, 1); 1
// itself cannot occur.
inline double UAt(uint64_t base, int64_t i) {
  return static_cast<double>(WC4Mix(base + static_cast<uint64_t>(i + 1) * kGolden) >> 11) *
         (1.0 / 9007199254740992.0);
}

// f(i) for i in 0..n-1, by blocks on the team.
template <class F>
void Blocks(int n, F f) {
  ParFor((n + kBlock - 1) / kBlock, [&](int j) {
    const int hi = std::min(n, (j + 1) * kBlock);
    for (int i = j * kBlock; i < hi; ++i) f(i);
  });
}

// Since u1 is below 1, 1 - u1 is above 0 and the logarithm stays finite. The largest possible
// magnitude is about 8.6.
inline double BoxMuller(double u1, double u2) {
  return std::sqrt(-2.0 * std::log(1.0 - u1)) * std::cos(kTwoPi * u2);
}

}  // namespace

// Each step can be inverted, so distinct inputs give distinct outputs. Zero maps to zero, which is
// why callers add an offset to their counter or index first.
uint64_t WC4Mix(uint64_t z) {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ull;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBull;
  z ^= z >> 31;
  return z;
}

// Hashes the bytes into the key and restarts the counter, so seeding again with the same name
// replays the same stream.
void TWC4Rng::Seed(std::string_view name) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char b : name) h = (h ^ b) * 0x100000001B3ull;
  Key = WC4Mix(h);
  Counter = 0;
}

// The result depends only on Key and Counter, so Advance(n) has the same effect as n discarded
// calls.
uint64_t TWC4Rng::Next() {
  const uint64_t z = WC4Mix(Counter + 1) ^ Key;
  Counter += 1;
  return WC4Mix(z);
}

// Sign extension makes a negative n step back: -1 becomes 2^64 - 1, and the unsigned sum wraps to
// one less.
void TWC4Rng::Advance(int n) { Counter += static_cast<uint64_t>(static_cast<int64_t>(n)); }

// The base is drawn before the length test, so an empty request moves the stream just as a full
// one does.
TDoubleArray TWC4Rng::U(int n) {
  const uint64_t base = Next();
  if (n <= 0) return {};
  TDoubleArray r = NewPlane<double>(n);
  ParFor((n + kBlock - 1) / kBlock, [&](int j) {
    const int hi = std::min(n, (j + 1) * kBlock);
    for (int i = j * kBlock; i < hi; ++i) r[i] = UAt(base, i);
  });
  return r;
}

// Loops over the size of the result rather than n, which covers the empty array returned for n <=
// 0.
TDoubleArray TWC4Rng::URange(double a, double b, int n) {
  TDoubleArray r = U(n);
  Blocks(static_cast<int>(r.size()), [&](int i) { r[i] = a + (b - a) * r[i]; });
  return r;
}

double TWC4Rng::Uniform(double a, double b) { return URange(a, b, 1)[0]; }

TDoubleArray TWC4Rng::StdNormal(int n) {
  if (n <= 0) {
    // Keeps the counter in step with a non-empty request, which takes its single base inside U.
    Next();
    return {};
  }
  const TDoubleArray v = U(2 * n);
  TDoubleArray r = NewPlane<double>(n);
  ParFor((n + kBlock - 1) / kBlock, [&](int j) {
    const int hi = std::min(n, (j + 1) * kBlock);
    for (int i = j * kBlock; i < hi; ++i) r[i] = BoxMuller(v[2 * i], v[2 * i + 1]);
  });
  return r;
}

TSingleArray TWC4Rng::StdNormalS(int n) {
  if (n <= 0) {
    Next();
    return {};
  }
  // Element i uses uniforms 2i and 2i + 1 of one base, the same pairs StdNormal reads from its
  // array; the index is widened before doubling.
  const uint64_t base = Next();
  TSingleArray r = NewPlane<float>(n);
  ParFor((n + kBlock - 1) / kBlock, [&](int j) {
    const int hi = std::min(n, (j + 1) * kBlock);
    for (int i = j * kBlock; i < hi; ++i)
      r[i] =
          static_cast<float>(BoxMuller(UAt(base, 2 * int64_t(i)), UAt(base, 2 * int64_t(i) + 1)));
  });
  return r;
}

double TWC4Rng::StdNormal1() { return StdNormal(1)[0]; }

TDoubleArray TWC4Rng::Normal(double mean, double sd, int n) {
  TDoubleArray r = StdNormal(n);
  Blocks(static_cast<int>(r.size()), [&](int i) { r[i] = mean + sd * r[i]; });
  return r;
}

// Marsaglia and Tsang's rejection method: a cubed, shifted normal is accepted or redrawn. Shape 1
// gives d = 0.667 and c = 0.408. The negated test also rejects a NaN shape.
TDoubleArray TWC4Rng::Gamma(double shape, double scale, int n) {
  if (!(shape >= 1)) throw EAssertionFailed("Echec de l'assertion (U_WC4Base)");
  const double d = shape - 1.0 / 3.0;
  const double c = 1.0 / std::sqrt(9.0 * d);
  TDoubleArray r = NewPlane<double>(std::max(n, 0));
  std::vector<int> pending(r.size());
  // Holds the result positions still without a value, so an accepted draw lands in its own slot
  // whichever round it comes from.
  std::iota(pending.begin(), pending.end(), 0);
  std::vector<int> next;
  std::vector<std::vector<int>> rejected;
  while (!pending.empty()) {
    const int p = static_cast<int>(pending.size());
    // The round's 3 p uniforms, read from the stream as they are needed.
    const uint64_t base = Next();
    // Each block keeps its rejected draws in order; the blocks are joined in order.
    const int blocks = (p + kBlock - 1) / kBlock;
    rejected.assign(blocks, {});
    ParFor(blocks, [&](int b) {
      std::vector<int>& out = rejected[b];
      const int hi = std::min(p, (b + 1) * kBlock);
      for (int j = b * kBlock; j < hi; ++j) {
        // Uniforms are indexed by place in the pending list, three per candidate: two for the
        // normal and one for the acceptance test.
        const int64_t k = 3 * int64_t(j);
        const double z = BoxMuller(UAt(base, k), UAt(base, k + 1));
        const double t = 1.0 + c * z;
        const double v = t * t * t;
        const double u = UAt(base, k + 2);
        // The v > 0 test comes first because the logarithm of v needs it.
        if (v > 0 && 0.5 * z * z + d - d * v + d * std::log(v) > std::log(u))
          r[pending[j]] = d * v * scale;
        else
          out.push_back(pending[j]);
      }
    });
    next.clear();
    // Joining in block order keeps the next round's pairing of positions and uniforms independent
    // of which worker finished first.
    for (const std::vector<int>& out : rejected) next.insert(next.end(), out.begin(), out.end());
    pending.swap(next);
  }
  return r;
}

// Above 50 a rounded normal with the same mean and variance stands in; otherwise uniforms are
// multiplied until the product falls to exp(-mean). Both routes advance the counter by one.
int TWC4Rng::Poisson(double mean) {
  if (mean > 50) {
    const double v = std::nearbyint(mean + std::sqrt(mean) * StdNormal1());
    // The negated comparison sends NaN as well as zero and negative values to 0, before the
    // conversion to int.
    if (!(v > 0)) return 0;
    return v >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(v);
  }
  // NaN and very negative means draw nothing and give 0.
  const double want = 4.0 * mean + 40.0;
  // The uniforms are drawn in one batch with ample room: a mean of 2 gives 48.
  const int count = want >= 1 ? static_cast<int>(want) : 0;
  const TDoubleArray w = U(count);
  const double l = std::exp(-mean);
  double p = 1;
  for (int i = 0; i < count; ++i) {
    p *= w[i];
    if (l >= p) return i;
  }
  // Every draw used before the product fell low enough: the count drawn.
  return count;
}

TIntArray TWC4Rng::Integers(int a, int n) {
  const uint64_t base = Next();
  TIntArray r = NewPlane<int32_t>(std::max(n, 0));
  Blocks(static_cast<int>(r.size()), [&](int i) {
    // Scales a uniform to 0..a-1, so 0.73 with a = 10 gives 7; the minimum holds the upper limit.
    r[i] = static_cast<int32_t>(std::min<double>(std::floor(UAt(base, int64_t(i)) * a), a - 1));
  });
  return r;
}

// Sorts random keys and keeps the k largest. With weights the key is log(u) / weight, so a heavier
// index tends to come earlier: u = 0.5 gives -0.35 at weight 2 but -0.69 at weight 1.
TIntArray TWC4Rng::ChoiceNoRep(int n, int k, const TDoubleArray& weights) {
  const TDoubleArray w = U(n);
  const int m = static_cast<int>(w.size());
  TDoubleArray key(m);
  for (int i = 0; i < m; ++i) {
    if (weights.empty()) {
      key[i] = w[i];
    } else if (i < static_cast<int>(weights.size()) && weights[i] > 0) {
      // The floor of 1e-300 keeps the logarithm finite when the uniform is exactly 0.
      key[i] = std::log(std::max(w[i], 1e-300)) / std::max(weights[i], 1e-300);
    } else {
      // Missing weights count as weight 0.
      key[i] = -std::numeric_limits<double>::infinity();
    }
  }
  TIntArray idx(m);
  std::iota(idx.begin(), idx.end(), 0);
  // Equal keys stay in index order, so indices of weight 0 come last, ascending, and are returned
  // only when k exceeds the number of positive weights.
  std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return key[a] > key[b]; });
  idx.resize(std::clamp(k, 0, m));
  return idx;
}

}  // namespace U_WC4Base
