/*
 * Works in two stages: BuildPaletteTransfer turns two RGB samples into a colour table, and
 * ApplyPaletteTransfer interpolates in that table for each pixel. The build converts the samples
 * to OKLab, fits a lightness curve, groups the colours, pairs source groups with reference groups
 * and then asks TTransfer for the colour of every grid point. The fields of TTransfer must be
 * filled in that order: the source samples pass through MapLightness before they are grouped, and
 * TargetChroma needs the groups, the pairing and Sigma2. From then on the object is only read, so
 * workers share it without a lock.
 */
#include "effects/photolab/PaletteTransfer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "effects/photolab/PhotoLabPixels.h"
#include "platform/Parallel.h"

using namespace photolab;

namespace palettetransfer {

namespace {

struct TUnitTables {
  double SrgbLinear[256];
  int GridIndex[256];
  float GridFrac[256];
  TUnitTables() {
    for (int i = 0; i < 256; ++i) {
      SrgbLinear[i] = DecodeSrgb(i / 255.0);
      const float v = float(i * 32) / 255.0f;
      // Byte 128 gives v = 16.06, so cell 16 and fraction 0.06. Byte 255 gives v = 32, which the
      // cap turns into cell 31 with fraction 1, so a cell's far corner always exists.
      GridIndex[i] = std::min(int(v), 31);
      GridFrac[i] = v - float(GridIndex[i]);
    }
  }
};

const TUnitTables& Tables() {
  static const TUnitTables t;
  return t;
}

// The block limits fix the order in which GroupColors adds its sums, so another size may change
// the last digits of the centres.
constexpr size_t kGroupBlock = 2048;

// Lightness weighs 0.6 in every colour distance of the unit.
inline double Dist(const TLab& p, const TLab& q) {
  const double dl = p.L - q.L, da = p.A - q.A, db = p.B - q.B;
  return 0.6 * dl * dl + da * da + db * db;
}

inline double CubeRootPos(double x) { return x > 0 ? std::cbrt(x) : 0.0; }

inline bool InGamut(double v) { return v >= -0.0001 && v <= 1.0001; }

}  // namespace

double DecodeSrgb(double x) {
  return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

double EncodeSrgb(double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  if (x <= 0.0031308) return 12.92 * x;
  return 1.055 * std::pow(x, 1 / 2.4) - 0.055;
}

TLab LinearToOKLab(double r, double g, double b) {
  const double l = CubeRootPos(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = CubeRootPos(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = CubeRootPos(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

// Fills r, g and b even when it returns false; the swatch palette relies on that.
bool OKLabToLinear(const TLab& c, double& r, double& g, double& b) {
  const double l_ = c.L + 0.3963377774 * c.A + 0.2158037573 * c.B;
  const double m_ = c.L - 0.1055613458 * c.A - 0.0638541728 * c.B;
  const double s_ = c.L - 0.0894841775 * c.A - 1.2914855480 * c.B;
  const double l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
  r = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
  g = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
  b = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
  return InGamut(r) && InGamut(g) && InGamut(b);
}

std::vector<TLab> BytesToLab(const std::vector<uint8_t>& bytes) {
  const TUnitTables& t = Tables();
  const size_t n = bytes.size() / 3;
  std::vector<TLab> out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = LinearToOKLab(t.SrgbLinear[bytes[3 * i]], t.SrgbLinear[bytes[3 * i + 1]],
                           t.SrgbLinear[bytes[3 * i + 2]]);
  return out;
}

std::array<double, 17> LightnessQuantiles(const std::vector<TLab>& samples) {
  std::vector<double> v(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) v[i] = samples[i].L;
  std::sort(v.begin(), v.end());
  const int64_t n = int64_t(v.size());
  std::array<double, 17> q{};
  for (int j = 0; j <= 16; ++j) {
    if (n == 1) {
      q[j] = v[0];
      continue;
    }
    const double pos = j / 16.0 * double(n - 1);
    // With 5 samples, j = 2 gives pos = 0.5, halfway between the two darkest. The cap at n - 2
    // keeps v[i + 1] inside the array; at j = 16 the fraction becomes 1 and yields the largest
    // value.
    const int64_t i = std::max<int64_t>(0, std::min<int64_t>(int64_t(pos), n - 2));
    q[j] = v[size_t(i)] + (pos - double(i)) * (v[size_t(i) + 1] - v[size_t(i)]);
  }
  return q;
}

// Seeding has no random part, so equal input gives equal groups. chromaWeight pulls the centres
// toward colourful samples, while the shares in W count samples unweighted. No samples or a k of 0
// gives an empty result.
TGroups GroupColors(const std::vector<TLab>& samples, int k, double chromaWeight) {
  TGroups out;
  const size_t n = samples.size();
  k = int(std::min<size_t>(size_t(std::max(k, 0)), n));
  if (k <= 0) return out;

  TLab mean;
  for (const TLab& s : samples) mean.L += s.L, mean.A += s.A, mean.B += s.B;
  mean.L /= double(n), mean.A /= double(n), mean.B /= double(n);
  size_t first = 0;
  double best = DBL_MAX;
  for (size_t i = 0; i < n; ++i) {
    const double d = Dist(samples[i], mean);
    if (d < best) best = d, first = i;
  }
  std::vector<TLab> c{samples[first]};
  std::vector<double> dist(n);
  for (size_t i = 0; i < n; ++i) dist[i] = Dist(samples[i], c[0]);
  while (int(c.size()) < k) {
    size_t far = 0;
    // dist holds each sample's distance to its nearest centre so far. With fewer distinct colours
    // than k, the farthest distance is 0 and a centre is added twice; ties go to the lower index,
    // so one of the twins ends empty and is dropped.
    for (size_t i = 1; i < n; ++i)
      if (dist[i] > dist[far]) far = i;
    c.push_back(samples[far]);
    for (size_t i = 0; i < n; ++i) dist[i] = std::min(dist[i], Dist(samples[i], c.back()));
  }

  std::vector<double> w(n);
  // With a chromaWeight of 0 or more every weight is at least 1, so a group that has members never
  // divides by zero.
  for (size_t i = 0; i < n; ++i)
    w[i] = chromaWeight * std::sqrt(samples[i].A * samples[i].A + samples[i].B * samples[i].B) + 1;
  // Blocks of samples on the worker pool; their sums are added in block order, so the
  // groups do not depend on the number of workers.
  const size_t nk = static_cast<size_t>(k);
  const int blocks = int((n + kGroupBlock - 1) / kGroupBlock);
  struct TSums {
    std::vector<int> Count;
    std::vector<TLab> Sum;
    std::vector<double> W;
  };
  std::vector<TSums> part(static_cast<size_t>(blocks));
  for (TSums& ps : part)
    ps = {std::vector<int>(nk), std::vector<TLab>(nk), std::vector<double>(nk)};
  std::vector<int> count(nk);
  for (int pass = 0; pass < 14; ++pass) {
    plat::ParallelFor(0, blocks, [&](int blk) {
      TSums& ps = part[size_t(blk)];
      std::fill(ps.Count.begin(), ps.Count.end(), 0);
      std::fill(ps.Sum.begin(), ps.Sum.end(), TLab{});
      std::fill(ps.W.begin(), ps.W.end(), 0.0);
      const size_t i1 = std::min(n, size_t(blk + 1) * kGroupBlock);
      for (size_t i = size_t(blk) * kGroupBlock; i < i1; ++i) {
        const TLab& smp = samples[i];
        size_t j = 0;
        double dj = Dist(smp, c[0]);
        for (size_t q = 1; q < nk; ++q) {
          const double d = Dist(smp, c[q]);
          if (d < dj) dj = d, j = q;
        }
        ++ps.Count[j];
        ps.W[j] += w[i];
        ps.Sum[j].L += w[i] * smp.L;
        ps.Sum[j].A += w[i] * smp.A;
        ps.Sum[j].B += w[i] * smp.B;
      }
    });
    for (size_t q = 0; q < nk; ++q) {
      int cnt = 0;
      double ws = 0;
      TLab sum;
      for (const TSums& ps : part) {
        cnt += ps.Count[q];
        ws += ps.W[q];
        sum.L += ps.Sum[q].L, sum.A += ps.Sum[q].A, sum.B += ps.Sum[q].B;
      }
      count[q] = cnt;
      // An empty group keeps its centre and can win samples in a later pass.
      if (cnt > 0) c[q] = {sum.L / ws, sum.A / ws, sum.B / ws};
    }
  }
  for (size_t q = 0; q < nk; ++q)
    if (count[q] > 0) {
      out.C.push_back(c[q]);
      // Every kept share is above 0, which Pairing needs for its logarithms.
      out.W.push_back(double(count[q]) / double(n));
    }
  return out;
}

}  // namespace palettetransfer

using namespace palettetransfer;

namespace {

// Log-sum-exp of terms computed stably.
template <typename Term>
double LogSumExp(size_t n, Term&& term) {
  // Taking out the largest term makes the biggest exponent 0: for two terms of -1000, exp alone
  // would underflow, while this gives -1000 + ln 2, about -999.3. term runs twice per index and
  // must return the same value both times.
  double m = -DBL_MAX;
  for (size_t i = 0; i < n; ++i) m = std::max(m, term(i));
  double s = 0;
  for (size_t i = 0; i < n; ++i) s += std::exp(term(i) - m);
  return m + std::log(s);
}

// TA and TB hold chroma taken from the reference groups, RA and RB the source's own deviation from
// its groups. They stay apart because the gain scales only the first pair.
struct TChroma {
  double TA = 0, TB = 0, RA = 0, RB = 0;
};

// The analysis that every grid colour consults: the lightness curve, the groups and
// their pairing.
struct TTransfer {
  std::array<double, 17> Qs{}, Qr{};
  double Lambda = 0;
  TGroups Gs, Gr;
  std::vector<double> Map;  // NS x NR
  double Sigma2 = 0;

  // Straight lines join the knots (Qs, Qr); beyond either end the curve goes on with slope 1.
  // Lambda 0 keeps x, 1 applies the full curve. The division relies on Qs rising strictly, which
  // BuildPaletteTransfer ensures.
  double MapLightness(double x) const {
    double m;
    if (x <= Qs[0]) {
      m = Qr[0] + (x - Qs[0]);
    } else if (x >= Qs[16]) {
      m = Qr[16] + (x - Qs[16]);
    } else {
      int i = 1;
      while (i < 16 && x > Qs[size_t(i)]) ++i;
      m = Qr[size_t(i) - 1] + (x - Qs[size_t(i) - 1]) / (Qs[size_t(i)] - Qs[size_t(i) - 1]) *
                                  (Qr[size_t(i)] - Qr[size_t(i) - 1]);
    }
    return std::clamp(x + Lambda * (m - x), 0.0, 1.0);
  }

  // scratch holds NS + NR values.
  TChroma TargetChroma(double l, double a, double b, double* scratch) const {
    const size_t ns = Gs.C.size(), nr = Gr.C.size();
    double* D = scratch;
    double* Aff = scratch + ns;
    const TLab p{l, a, b};
    double minD = DBL_MAX;
    for (size_t i = 0; i < ns; ++i) {
      D[i] = Dist(p, Gs.C[i]);
      minD = std::min(minD, D[i]);
    }
    double sw = 0;
    for (size_t i = 0; i < ns; ++i) {
      // Subtracting minD gives the nearest group an exponent of 0, so its term cannot underflow
      // however far p lies from the groups.
      D[i] = std::exp(-(D[i] - minD) / (2 * Sigma2)) * Gs.W[i];
      sw += D[i];
    }
    for (size_t k = 0; k < nr; ++k) {
      // Aff is 1 at the group's own lightness and falls in a straight line to 0 at black and
      // white: for lk = 0.6, both l = 0.8 and l = 0.3 give 0.5. The clamp keeps both divisors away
      // from 0.
      const double lk = std::clamp(Gr.C[k].L, 0.05, 0.95);
      Aff[k] = l > lk ? (1 - l) / (1 - lk) : l / lk;
    }
    TChroma t;
    for (size_t i = 0; i < ns; ++i) {
      const double bi = D[i] / sw;
      if (!(bi >= 0.00001)) continue;
      const double* row = &Map[i * nr];
      double sa = 0, sb = 0;
      for (size_t k = 0; k < nr; ++k) {
        const double f = row[k] * Aff[k];
        sa += f * Gr.C[k].A;
        sb += f * Gr.C[k].B;
      }
      t.TA += bi * sa;
      t.TB += bi * sb;
      const double ea = a - Gs.C[i].A, eb = b - Gs.C[i].B;
      const double r = std::sqrt(ea * ea + eb * eb) + 0.000000001;
      // tanh limits the deviation to a length of 0.03: one of 0.003 passes nearly unchanged, one
      // of 0.3 shrinks to about 0.03. The tiny addend in r prevents 0 / 0 at a group's centre.
      const double shrink = bi * 0.03 * std::tanh(r / 0.03) / r;
      t.RA += ea * shrink;
      t.RB += eb * shrink;
    }
    return t;
  }
};

// Soft nearest-colour pairing blended with the entropy-regularised transport plan.
std::vector<double> Pairing(const TGroups& gs, const TGroups& gr, double c) {
  // Each row of the result says how one source group spreads over the reference groups. c = 0
  // gives the nearest-colour weights, c = 1 the transport plan, which also takes account of how
  // large each reference group is.
  const size_t ns = gs.C.size(), nr = gr.C.size();
  std::vector<double> cost(ns * nr);
  double mean = 0;
  for (size_t i = 0; i < ns; ++i)
    for (size_t k = 0; k < nr; ++k) mean += cost[i * nr + k] = Dist(gs.C[i], gr.C[k]);
  const double s = std::max(0.000000001, mean / double(ns * nr));

  std::vector<double> soft(ns * nr);
  for (size_t i = 0; i < ns; ++i) {
    const double* ci = &cost[i * nr];
    const double m = *std::min_element(ci, ci + nr);
    double sum = 0;
    for (size_t k = 0; k < nr; ++k) sum += soft[i * nr + k] = std::exp(-(ci[k] - m) / (0.02 * s));
    for (size_t k = 0; k < nr; ++k) soft[i * nr + k] /= sum;
  }

  const double eps = 0.01 * s;
  std::vector<double> f(ns, 0.0), g(nr, 0.0);
  // f and g are updated in turn, each to make its own side of the plan match the group shares. The
  // sums stay in logarithms because cost / eps can grow so large that exp underflows.
  for (int it = 0; it < 400; ++it) {
    for (size_t i = 0; i < ns; ++i)
      f[i] = eps * (std::log(gs.W[i]) -
                    LogSumExp(nr, [&](size_t k) { return (g[k] - cost[i * nr + k]) / eps; }));
    for (size_t k = 0; k < nr; ++k)
      g[k] = eps * (std::log(gr.W[k]) -
                    LogSumExp(ns, [&](size_t i) { return (f[i] - cost[i * nr + k]) / eps; }));
  }
  std::vector<double> map(ns * nr);
  for (size_t i = 0; i < ns; ++i) {
    double sum = 0;
    for (size_t k = 0; k < nr; ++k)
      sum += map[i * nr + k] = std::exp((f[i] + g[k] - cost[i * nr + k]) / eps);
    const double div = std::max(1e-30, sum);
    for (size_t k = 0; k < nr; ++k)
      map[i * nr + k] = (1 - c) * soft[i * nr + k] + c * (map[i * nr + k] / div);
  }
  return map;
}

}  // namespace

void BuildPaletteTransfer(std::vector<float>& table, const std::vector<uint8_t>& srcSamples,
                          const std::vector<uint8_t>& refSamples, int colors, int distribution,
                          int lightShadow, int saturation, std::vector<uint32_t>& palette) {
  table.clear();
  palette.clear();
  std::vector<TLab> s = BytesToLab(srcSamples);
  const std::vector<TLab> r = BytesToLab(refSamples);
  if (s.empty() || r.empty()) return;
  colors = std::clamp(colors, 0, 100);
  const double c = std::clamp(distribution, 0, 100) / 100.0;
  // Saturation 50 is neutral: 0 gives 0 and 100 gives 2.
  const double sat = std::clamp(saturation, 0, 100) / 50.0;

  TTransfer t;
  t.Lambda = std::clamp(lightShadow, 0, 100) / 100.0;
  t.Qs = LightnessQuantiles(s);
  t.Qr = LightnessQuantiles(r);
  // Equal quantiles, as from a flat picture, would make steps of width 0. The added ramp keeps Qs
  // strictly rising, and a positive ds keeps the clamp bounds below in order.
  for (int k = 0; k <= 16; ++k) t.Qs[size_t(k)] += k * 0.000001;
  // Each step of the target lies between a third of the source's step and three times
  // it; the curve is anchored at the reference's median.
  std::array<double, 17> target{};
  for (size_t k = 1; k <= 16; ++k) {
    // With ds = 0.06, a reference step of 0.30 is cut to 0.18 and one of 0.01 is raised to 0.02.
    const double ds = t.Qs[k] - t.Qs[k - 1];
    target[k] = target[k - 1] + std::clamp(t.Qr[k] - t.Qr[k - 1], ds / 3, 3 * ds);
  }
  const double shift = t.Qr[8] - target[8];
  for (size_t k = 0; k <= 16; ++k) t.Qr[k] = std::clamp(target[k] + shift, 0.0, 1.0);
  // Samples move to their output lightness before grouping, so the centres in Gs compare with the
  // mapped lightness that TargetChroma receives.
  for (TLab& p : s) p.L = t.MapLightness(p.L);

  t.Gs = GroupColors(s, 20, 0);
  // A colors value of 0 asks for 2 groups, 50 for 9 and 100 for 16.
  t.Gr = GroupColors(r, RoundD(colors / 100.0 * 14) + 2, 12);
  const size_t ns = t.Gs.C.size(), nr = t.Gr.C.size();
  t.Map = Pairing(t.Gs, t.Gr, c);

  double nearSum = 0;
  if (ns > 1)
    for (size_t i = 0; i < ns; ++i) {
      double m = DBL_MAX;
      for (size_t j = 0; j < ns; ++j)
        if (j != i) m = std::min(m, Dist(t.Gs.C[i], t.Gs.C[j]));
      nearSum += m;
    }
  // The width follows the mean squared distance between neighbouring centres. A single group has
  // no neighbour, so the floor applies and keeps the divisor in TargetChroma above 0.
  t.Sigma2 = std::max(0.000000001, 0.35 * nearSum / double(ns));
  const size_t scratchSize = ns + nr;

  // Chroma gain: the result's chroma spread follows the reference's.
  double x2 = 0;
  for (const TLab& p : r) x2 += p.A * p.A + p.B * p.B;
  const double x = std::sqrt(x2 / double(r.size()));
  std::vector<TChroma> probe((s.size() + 3) / 4);
  ForRanges(int64_t(probe.size()), 512, [&](int64_t i0, int64_t i1) {
    std::vector<double> scratch(scratchSize);
    for (int64_t i = i0; i < i1; ++i) {
      const TLab& p = s[size_t(i) * 4];
      probe[size_t(i)] = t.TargetChroma(p.L, p.A, p.B, scratch.data());
    }
  });
  double gain = 1;
  // The deviation part does not grow with the gain, so one ratio would miss the target spread;
  // each round measures the rms again with the latest gain.
  for (int it = 0; it < 3; ++it) {
    double sum = 0;
    for (const TChroma& p : probe) {
      const double a = gain * p.TA + p.RA, b = gain * p.TB + p.RB;
      sum += a * a + b * b;
    }
    const double rms = std::sqrt(sum / double(probe.size()));
    gain = gain * x / std::max(0.000001, rms);
  }
  gain = std::clamp(gain, 1.0, 2.5) * 1.3;

  double axis[kPaletteGrid];
  // Grid points are evenly spaced in sRGB values, as GridIndex and GridFrac assume, and are
  // decoded because LinearToOKLab takes linear light.
  for (int i = 0; i < kPaletteGrid; ++i) axis[i] = DecodeSrgb(i / 32.0);
  table.resize(kPaletteTableSize);
  // One red slice of the grid per item; each writes only its own points.
  plat::ParallelFor(0, kPaletteGrid, [&](int ri) {
    std::vector<double> scratch(scratchSize);
    float* out = table.data() + size_t(ri) * kPaletteGrid * kPaletteGrid * 3;
    for (int gi = 0; gi < kPaletteGrid; ++gi)
      for (int bi = 0; bi < kPaletteGrid; ++bi) {
        const TLab p = LinearToOKLab(axis[ri], axis[gi], axis[bi]);
        const double l = t.MapLightness(p.L);
        const TChroma ch = t.TargetChroma(l, p.A, p.B, scratch.data());
        const double a = (gain * ch.TA + ch.RA) * sat, b = (gain * ch.TB + ch.RB) * sat;
        double lr, lg, lb;
        // Colours out of range keep their lightness and hue while 12 halvings find the largest
        // chroma factor that fits, to within 1/4096. The call after the loop is needed because lr,
        // lg and lb still belong to the last mid tried, which may have failed.
        if (!OKLabToLinear({l, a, b}, lr, lg, lb)) {
          double lo = 0, hi = 1;
          for (int h = 0; h < 12; ++h) {
            const double mid = (lo + hi) / 2;
            if (OKLabToLinear({l, a * mid, b * mid}, lr, lg, lb))
              lo = mid;
            else
              hi = mid;
          }
          OKLabToLinear({l, a * lo, b * lo}, lr, lg, lb);
        }
        *out++ = float(EncodeSrgb(lr));
        *out++ = float(EncodeSrgb(lg));
        *out++ = float(EncodeSrgb(lb));
      }
  });

  // Darkest first; equal lightness keeps the group order.
  std::vector<TLab> order = t.Gr.C;
  std::stable_sort(order.begin(), order.end(),
                   [](const TLab& a, const TLab& b) { return a.L < b.L; });
  palette.reserve(order.size());
  for (const TLab& g : order) {
    double lr, lg, lb;
    OKLabToLinear(g, lr, lg, lb);
    const auto byte = [](double v) { return uint32_t(RoundD(EncodeSrgb(v) * 255)); };
    palette.push_back(byte(lr) << 16 | byte(lg) << 8 | byte(lb));
  }
}

namespace {

// The channel order (largest fraction first) for the comparisons r >= g (bit 0),
// g >= b (bit 1) and r >= b (bit 2); the two impossible combinations take any order.
constexpr uint8_t kOrder[8][3] = {{2, 1, 0}, {2, 0, 1}, {1, 2, 0}, {0, 1, 2},
                                  {0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2}};
// Floats to the next grid point in red, green and blue: 33 * 33 * 3, 33 * 3 and 3. They must match
// the order in which the table is filled.
constexpr int kStride[3] = {3267, 99, 3};
constexpr int kCorner = 3267 + 99 + 3;
// The lower corner of the last cell: its far corner ends the table, so the four-wide
// loads there would read one value past it.
constexpr int kLastCell = 31 * kCorner;

}  // namespace

void ApplyPaletteTransfer(const std::vector<float>& table, const uint32_t* src, uint32_t* dst,
                          int count, float amount) {
  if (table.size() < kPaletteTableSize) return;
  const auto& u = Tables();
  const float* t = table.data();
  const bool mix = amount < 1;
  for (int x = 0; x < count; ++x) {
    const uint32_t c = src[x];
    const uint32_t a = ChA(c);
    if (a == 0) {
      dst[x] = c;
      continue;
    }
    int v[3] = {int(ChR(c)), int(ChG(c)), int(ChB(c))};
    // The table is indexed by unpremultiplied colour, so alpha is divided out: 64 at alpha 128
    // becomes 127. The cap keeps the index valid when a channel exceeds its alpha.
    if (a < 255)
      for (int& e : v) e = std::min(255, e * 255 / int(a));
    const float f[3] = {u.GridFrac[v[0]], u.GridFrac[v[1]], u.GridFrac[v[2]]};
    const int e = u.GridIndex[v[0]] * kStride[0] + u.GridIndex[v[1]] * kStride[1] +
                  u.GridIndex[v[2]] * kStride[2];
    const uint8_t* ord =
        kOrder[int(f[0] >= f[1]) | int(f[1] >= f[2]) << 1 | int(f[0] >= f[2]) << 2];
    const float f1 = f[ord[0]], f2 = f[ord[1]], f3 = f[ord[2]];
    const float w0 = 1 - f1, w1 = f1 - f2, w2 = f2 - f3;
    const float* p0 = t + e;
    const float* p1 = p0 + kStride[ord[0]];
    const float* p2 = p1 + kStride[ord[1]];
    const float* p3 = p0 + kCorner;
    int o[3];
#if defined(__SSE2__)
    // Each load takes four floats; the fourth belongs to the next grid point and is dropped when
    // bytes is split. The packs saturate to 0..255, as ClampByte does in the scalar branch.
    if (e != kLastCell) {
      __m128 acc = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p0), _mm_set1_ps(w0)),
                              _mm_mul_ps(_mm_loadu_ps(p1), _mm_set1_ps(w1)));
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(p2), _mm_set1_ps(w2)));
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(p3), _mm_set1_ps(f3)));
      const __m128i q = _mm_cvtps_epi32(_mm_mul_ps(acc, _mm_set1_ps(255.0f)));
      const uint32_t bytes =
          uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), q)));
      o[0] = int(bytes & 255), o[1] = int(bytes >> 8 & 255), o[2] = int(bytes >> 16 & 255);
    } else
#endif
    {
      for (int ch = 0; ch < 3; ++ch)
        o[ch] =
            ClampByte(RoundEven((p0[ch] * w0 + p1[ch] * w1 + p2[ch] * w2 + p3[ch] * f3) * 255.0f));
    }
    // v and o are both unpremultiplied here, so the mix must come before alpha is multiplied back
    // in.
    if (mix)
      for (int ch = 0; ch < 3; ++ch)
        o[ch] = ClampByte(RoundEven(float(v[ch]) + float(o[ch] - v[ch]) * amount));
    if (a < 255)
      for (int& ch : o) ch = int(a) * ch / 255;
    dst[x] = PackBGRA(uint32_t(o[2]), uint32_t(o[1]), uint32_t(o[0]), a);
  }
}
