/*
 * Paints by trial: strokes go down one at a time where the painting differs most from the source,
 * and only if they bring it nearer. Run seeds the generator, fixes sizes and ground, then calls
 * Pass for v from 1000 down to 0, so large strokes come first. Pass turns v into a stroke size, a
 * sampling step and attempt counts, which Attempt and Score read as members, so neither may run
 * before it. Attempt probes for a badly matched place, draws candidate stamps there, has Score
 * weigh them and lays the winner, which later probes then see.
 */
#include "effects/painting/OilPastel.h"

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "brushes/Repository.h"
#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/IEffectHost.h"
#include "core/SharedRaster.h"
#include "effects/painting/BrushCells.h"
#include "effects/painting/BrushStamp.h"
#include "platform/CpuFeatures.h"
#include "platform/MainThread.h"
#include "platform/Parallel.h"
#include "platform/Random.h"
#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Surface.h"

using plat::RoundI;

namespace painting {

TOilPastelSettings OilPastelSettings(int p1, int p2, int p3, int p4, int p5) {
  TOilPastelSettings s;
  p4 = std::max(p4, 1);
  s.Q = 25 * p4;
  // Keeps SMin at or below SMax for sliders of zero or more: p1 = 10 with p2 = 8 becomes p1 = 3,
  // giving sizes 15 and 35.
  if (p1 >= p2) p1 = std::max(p2 - 5, 0);
  s.SMin = 4 * p1 + 3;
  s.SMax = 4 * p2 + 3;
  s.N = std::max(p3, 1);
  s.OrientationTrials = p4 / 15 + 1;
  s.Opacity = std::max(float(p5) / 100.0f, 0.1f);
  return s;
}

namespace {

// A stamp row's sums for the score: the gain (error before less after, or the penalty
// where the painting had no error to lose), the errors after and the pixels counted.
struct TScoreSums {
  long long Score = 0, SumNew = 0, Count = 0;
};

#if defined(__x86_64__) && defined(__GNUC__)
// The target attribute compiles these functions for AVX2 whatever the build flags, so a caller
// must first check the processor, as Score does with Avx2Enabled.
#define MQ_PASTEL_AVX2 1
#define MQ_AVX2 __attribute__((target("avx2")))

// The first n pixels, step apart, of a stamp row st over source s and painting d, eight
// at a time: adds their sums and returns how many it did.
MQ_AVX2 int ScoreLanes(const uint32_t* st, const uint32_t* s, const uint32_t* d, int step, int n,
                       bool clear, int penalty, TScoreSums& sums) {
  const __m256i zero = _mm256_setzero_si256(), ff = _mm256_set1_epi32(255);
  const __m256i at =
      _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(step));
  // The error is the byte difference weighted 1 for each colour and 2 for the alpha in the top
  // byte, so a pixel's error is at most 5 * 255 = 1275.
  const __m256i weights = _mm256_set1_epi32(0x02010101), ones = _mm256_set1_epi16(1);
  auto error = [&](__m256i a, __m256i b) MQ_AVX2 {
    const __m256i ad = _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
    return _mm256_madd_epi16(_mm256_maddubs_epi16(ad, weights), ones);
  };
  auto load = [&](const uint32_t* q) MQ_AVX2 {
    return step == 1 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q))
                     : _mm256_i32gather_epi32(reinterpret_cast<const int*>(q), at, 4);
  };
  auto words = [&](const uint32_t* q, int w) MQ_AVX2 {
    return _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q) + w));
  };
  // Every second or fourth word of the next 16 or 32, from whole loads: the group and
  // the words after its last lane lie within the row (k + 9 <= n).
  auto strided = [&](const uint32_t* q) MQ_AVX2 {
    if (step == 2) {
      const __m256 even = _mm256_shuffle_ps(words(q, 0), words(q, 1), _MM_SHUFFLE(2, 0, 2, 0));
      return _mm256_permute4x64_epi64(_mm256_castps_si256(even), _MM_SHUFFLE(3, 1, 2, 0));
    }
    const __m256 ab = _mm256_shuffle_ps(words(q, 0), words(q, 1), _MM_SHUFFLE(0, 0, 0, 0));
    const __m256 cd = _mm256_shuffle_ps(words(q, 2), words(q, 3), _MM_SHUFFLE(0, 0, 0, 0));
    const __m256 abcd = _mm256_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0));
    return _mm256_permutevar8x32_epi32(_mm256_castps_si256(abcd),
                                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  };
  const bool wide = step == 2 || step == 4;
  __m256i score = zero, sumNew = zero, count = zero;
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    const ptrdiff_t off = ptrdiff_t(k) * step;
    const bool whole = wide && k + 9 <= n;
    const __m256i p = whole ? strided(st + off) : load(st + off);
    const __m256i drawn =
        _mm256_xor_si256(_mm256_cmpeq_epi32(_mm256_srli_epi32(p, 24), zero), _mm256_set1_epi32(-1));
    if (_mm256_testz_si256(drawn, drawn)) continue;
    const __m256i src = whole ? strided(s + off) : load(s + off),
                  dst = whole ? strided(d + off) : load(d + off);
    // The stamp over the painting: p + q (255 - alpha) (with the 7-bit rounding) per
    // channel, in 16-bit channels.
    const __m256i kk = _mm256_sub_epi32(ff, _mm256_srli_epi32(p, 24));
    const __m256i k2 = _mm256_or_si256(kk, _mm256_slli_epi32(kk, 16));
    auto over = [&](__m256i q16, __m256i k16) MQ_AVX2 {
      const __m256i qk = _mm256_mullo_epi16(q16, k16);
      // The added qk >> 7 keeps a channel under a clear stamp pixel exact: 255 * 255 = 65025 plus
      // 508 gives 65533 >> 8 = 255, where 65025 >> 8 would be 254. The sum still fits 16 bits.
      return _mm256_srli_epi16(_mm256_add_epi16(qk, _mm256_srli_epi16(qk, 7)), 8);
    };
    const __m256i lo = over(_mm256_unpacklo_epi8(dst, zero), _mm256_unpacklo_epi32(k2, k2));
    const __m256i hi = over(_mm256_unpackhi_epi8(dst, zero), _mm256_unpackhi_epi32(k2, k2));
    const __m256i after = _mm256_add_epi8(p, _mm256_packus_epi16(lo, hi));
    const __m256i eOld = error(src, dst), eNew = error(src, after);
    // On a fresh ground a drawn pixel scores its change in error; over a kept picture a pixel that
    // already matched costs the penalty instead, as in Score's scalar loop.
    const __m256i lose = clear ? _mm256_set1_epi32(-1) : _mm256_cmpgt_epi32(eOld, zero);
    const __m256i gain =
        _mm256_blendv_epi8(_mm256_set1_epi32(-penalty), _mm256_sub_epi32(eOld, eNew), lose);
    score = _mm256_add_epi32(score, _mm256_and_si256(gain, drawn));
    sumNew = _mm256_add_epi32(sumNew, _mm256_and_si256(eNew, drawn));
    count = _mm256_sub_epi32(count, drawn);
  }
  alignas(32) int32_t a[3][8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(a[0]), score);
  _mm256_store_si256(reinterpret_cast<__m256i*>(a[1]), sumNew);
  _mm256_store_si256(reinterpret_cast<__m256i*>(a[2]), count);
  for (int l = 0; l < 8; ++l) {
    sums.Score += a[0][l];
    sums.SumNew += a[1][l];
    sums.Count += a[2][l];
  }
  return k;
}
#endif

// One object serves one run. dst_ is a reference written in place, while src_ is held as a member
// because sbase_ points into its pixels.
class TOilPastelRun {
 public:
  TOilPastelRun(const gfx::Image& src, gfx::Surface& dst, bool preview)
      : dst_(dst), preview_(preview) {
    src_ = src.asPremulBGRA();
  }
  void Run(int p1, int p2, int p3, int p4, int p5);

 private:
  const uint32_t* SrcRow(int y) const {
    return reinterpret_cast<const uint32_t*>(sbase_ + size_t(y) * sstride_);
  }
  const uint32_t* DstRow(int y) const {
    return reinterpret_cast<const uint32_t*>(dbase_ + size_t(y) * dstride_);
  }
  uint32_t Src(int x, int y) const { return SrcRow(y)[x]; }
  uint32_t Dst(int x, int y) const { return DstRow(y)[x]; }
  bool PrepareCanvas();
  void ClearCanvas(gfx::Color ground);
  void Pass(int v);
  void Attempt(int v);
  int ProbeError(int x, int y, int v);
  void PrefetchProbes(int o) const;
  long long Score(const TStampWindow& w, int x, int y) const;

  gfx::Image src_;
  gfx::Surface& dst_;
  const uint8_t* sbase_ = nullptr;
  size_t sstride_ = 0;
  // The painting's pixels for one attempt's reads: a snapshot moves them at the next
  // write, so they are taken again at every attempt.
  const uint8_t* dbase_ = nullptr;
  size_t dstride_ = 0;
  bool preview_;
  int W = 0, H = 0;
  TOilPastelSettings set_;
  int sMin_ = 0, sMax_ = 0;
  float areaRatio_ = 1;
  // True on a fresh ground, false over a kept picture, where strokes are smaller, matched pixels
  // carry a penalty and the bar for laying a stroke is halved.
  bool doClear_ = false;
  int S_ = 0, c_ = 0;
  std::vector<TCellCoverage> cells_;
  TBrushWork work_;
  // Per pass.
  int s_ = 0, h_ = 0, lo_ = 0, hi_ = 0, K_ = 1, e_ = 1, G_ = 0, R_ = 1;
  float f_ = 1;
  TStampWindow trial_, best_;
};

// The ground (opaque white or transparent: the same word in any channel order) over the
// whole painting. The first touch of a fresh plane faults its pages in, so the rows go
// across the pool.
void TOilPastelRun::ClearCanvas(gfx::Color ground) {
  auto* base = static_cast<uint8_t*>(dst_.pixels());
  if (base == nullptr) {
    dst_.canvas()->clear(ground);
    return;
  }
  const size_t rowBytes = dst_.rowBytes();
  const int width = dst_.width();
  plat::ParallelRowBands(0, dst_.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      std::fill_n(reinterpret_cast<uint32_t*>(base + size_t(y) * rowBytes), width, ground);
  });
}

bool TOilPastelRun::PrepareCanvas() {
  doClear_ = false;
  const gfx::IRect pr = GetPreviewRect();
  gfx::Canvas* canvas = dst_.canvas();
  if (!preview_ || PreviewKeepsPicture(preview_)) {
    gfx::Color ground = gfx::kColorWhite;
    plat::Synchronize([&] {
      IEffectHost* host = EffectHost();
      // Without a host the run starts fresh, which is also why the branch for a kept picture can
      // use host without a test.
      doClear_ = host ? host->EraseBackground() : true;
      if (doClear_) {
        const gfx::Image source = host ? host->SourceImage() : src_;
        if (HasNonOpaquePixel(source)) ground = gfx::kColorTransparent;
      } else if (!host->DisplayedImage().isNull()) {
        canvas->clear(gfx::kColorTransparent);
        gfx::Image kept = KeptPictureOverride();
        if (kept.isNull()) kept = DisplayedImageCrop(preview_, pr);
        if (!kept.isNull()) canvas->drawImage(kept, 0, 0);
      }
    });
    if (doClear_) ClearCanvas(ground);
  } else {
    canvas->clear(gfx::kColorTransparent);
    doClear_ = true;
  }
  return dst_.peekPixels() != nullptr;
}

void TOilPastelRun::Run(int p1, int p2, int p3, int p4, int p5) {
  CheckCancellation();
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 1000);
  // The clock offers 0 to 999 and ResolveEffectSeed settles the value. Sizes, places and turns are
  // all drawn from this generator, so it is seeded before the first draw.
  plat::SetRandSeed(uint32_t(ResolveEffectSeed(ms)));

  set_ = OilPastelSettings(p1, p2, p3, p4, p5);
  sMin_ = set_.SMin;
  sMax_ = set_.SMax;
  if (src_.isNull()) return;
  W = src_.width();
  H = src_.height();
  // Smaller pictures return with dst untouched. Later code relies on this: Random(W - 20) has a
  // range of at least 80 and the size limit in Pass is at least 50.
  if (W < 100 || H < 100) return;
  sbase_ = static_cast<const uint8_t*>(src_.pixels());
  sstride_ = src_.rowBytes();
  if (sbase_ == nullptr) return;
  if (preview_) {
    IEffectHost* host = EffectHost();
    const gfx::Image full = host ? host->SourceImage() : gfx::Image();
    if (!full.isNull())
      areaRatio_ = float(W) * float(H) / (float(full.width()) * float(full.height()));
  }
  if (!PrepareCanvas()) return;
  if (!doClear_) sMax_ = (2 * sMax_) / 3;
  // The cut to two thirds can drop the upper size below the lower: 31 and 35 become 31 and 23, so
  // the lower bound follows to 23.
  sMin_ = std::min(sMin_, sMax_);

  const int m = std::min(sMax_, std::min(W / 2, H / 2));
  S_ = std::max(RoundI(1.6 * m) + 20, 370);
  c_ = S_ / 2;
  cells_ = CellCoveragesOf(ExtractBrushCells(Repository().Brushes()));
  work_ = GetBrushWork();
  for (int v = 1000; v >= 0; --v) Pass(v);
  if (preview_) {
    ResetProgressThrottle(0);
    SafeUpdatePreview(&dst_, 101);
  } else {
    SafeUpdateProgress(101);
  }
}

void TOilPastelRun::Pass(int v) {
  CheckCancellation();
  const int limit = std::min(W / 2, H / 2);
  int s;
  if (v > 950) {
    s = sMax_;
  } else {
    // The fourth power spends most passes near the smallest size: between 15 and 35, v = 475 gives
    // 21 * 0.0625, rounded to 1, so 16 before the jitter.
    const float t = float(v) / 950.0f;
    const float u = t * t * t * t;
    s = RoundI(float(sMax_ - sMin_ + 1) * u) + sMin_;
    int q = RoundI(0.2 * s);
    if (q < 1) q = 1;
    s = s + plat::Random(q) - RoundI(0.1 * s);
  }
  // The limit is applied last, so half the picture's shorter side wins even over sMin_.
  s = std::min(std::max(s, sMin_), limit);
  s_ = s;
  h_ = RoundI(0.75 * s) + 4;
  // The jitter can pass the size S_ was made for: sMax_ = 403 gives S_ = 665 and c_ = 332, but s
  // can reach 444 and h_ 337, so without the clamp lo_ would be -5.
  lo_ = std::max(c_ - h_, 1);
  hi_ = std::min(c_ + h_, S_ - 2);
  f_ = work_.Active() ? work_.Fraction(h_ + 64) : 1.0f;

  int K = 2 * set_.Q;
  // The cuts compound as sizes fall, and K_ / 10 sets the probing trials: Q = 25 gives K = 50 and
  // 5 trials, then 25 and 2, then 8 and the minimum of 1.
  if (0.75 * sMax_ > s) K /= 2;
  if (0.5 * sMax_ > s) K /= 3;
  if (0.25 * sMax_ > s) K /= 2;
  K_ = std::max(K, 1);
  e_ = s > 60 ? 4 : (s > 30 ? 2 : 1);
  if (s >= 50) {
    G_ = 0;
  } else {
    // Small strokes cover little, so they get more attempts: s = 10 gives u = 140, two thirds of
    // it 93, and G_ = 92 / 5 = 18, which makes 19 attempts a sweep.
    const int u = 14000 / (s * s);
    G_ = std::clamp(((2 * u) / 3 - 1) / 5, 0, 50);
  }
  int R = set_.N;
  if (s > 30) R = std::max(R / 2, 1);
  if (s > 60) R = std::max(R / 3, 1);
  R_ = R;
  // The trials clear the rows they draw, and at step 1 the whole window: the windows are
  // only shaped, not cleared. The winner's window serves step 1 alone.
  auto shape = [&](TStampWindow& w) {
    w.Lo = lo_;
    w.Hi = hi_;
    w.Centre = c_;
    w.Px.resize(size_t(w.Side()) * size_t(w.Side()));
  };
  shape(trial_);
  if (e_ == 1) shape(best_);

  for (int sweep = 0; sweep <= R_; ++sweep) {
    // A preview of a small part of the picture drops sweeps in proportion: at a ratio of 0.1 about
    // one in five runs.
    if (preview_ && areaRatio_ < 1 && plat::RandomReal() > 2 * areaRatio_) continue;
    for (int g = 0; g <= G_; ++g) Attempt(v);
    CheckCancellation();
  }

  if ((v + 10) % 50 == 0) {
    CheckCancellation();
    const int pct = (1000 - v) / 10;
    if (preview_) {
      SafeUpdatePreview(&dst_, pct);
    } else {
      SafeUpdateProgress(pct);
      // The headless render shows no partial pictures: none is made.
      if ((v + 10) % 100 == 0 && IntermediateResultsShown()) {
        dst_.flush();
        const gfx::Image temp = dst_.makeImageSnapshot();
        CheckCancellation();
        QueueIntermediateResult(temp, -1);
      }
    }
  }
}

// The probes of the next trial are at random places of both pictures: their lines are
// fetched together ahead of the reads. The draws are foreseen on a copy of the
// generator's state, which stays as it is.
void TOilPastelRun::PrefetchProbes(int o) const {
  // These draws must follow Attempt's in order and range: tx, ty, then ten pairs of px and py. A
  // mismatch would fetch useless lines but change no pixel.
  uint32_t state = plat::RandSeed();
  auto draw = [&](int range) {
    state = state * 134775813u + 1u;
    return int((uint64_t(state) * uint32_t(range)) >> 32);
  };
  const int tx = draw(W - 20) + 10, ty = draw(H - 20) + 10;
  for (int p = 0; p < 10; ++p) {
    const int px = tx + draw(64) - 32, py = ty + draw(64) - 32;
    if (px < 1 || px > W - 2 || py < 1 || py > H - 2) continue;
    const int xs[5] = {px, px - o, px + o, px - o, px + o},
              ys[5] = {py, py - o, py - o, py + o, py + o};
    for (int k = 0; k < 5; ++k)
      if (xs[k] >= 0 && xs[k] < W && ys[k] >= 0 && ys[k] < H) {
        __builtin_prefetch(SrcRow(ys[k]) + xs[k]);
        __builtin_prefetch(DstRow(ys[k]) + xs[k]);
      }
  }
}

int TOilPastelRun::ProbeError(int x, int y, int v) {
  const uint32_t d0 = Dst(x, y);
  int d = ColourError(Src(x, y), d0);
  // In the first 200 passes a nearly white pixel of a fresh ground counts fifty times, so bare
  // ground is covered first: an error of 41 becomes 2050 and ends the search. A transparent ground
  // is all zeros and gets no boost.
  if (doClear_ && v > 800 && ((d0 >> 16) & 0xFF) > 230 && ((d0 >> 8) & 0xFF) > 230 &&
      (d0 & 0xFF) > 230)
    d *= 50;
  return d;
}

void TOilPastelRun::Attempt(int v) {
  CheckCancellation();
  if (f_ < 1 && plat::RandomReal() >= f_) return;
  dbase_ = static_cast<const uint8_t*>(dst_.pixels());
  dstride_ = dst_.rowBytes();
  if (dbase_ == nullptr) return;

  // The place of the largest error among the probes.
  const int o = std::max(s_ / 3, 1);
  const int trials = std::clamp(K_ / 10, 1, 15);
  int bestD = -1, lx = 0, ly = 0;
  constexpr int kMaxMisses = 1000;
  int misses = 0;
  for (int t = 0; t < trials && bestD <= 2000; ++t) {
    if (!work_.Active()) PrefetchProbes(o);
    int tx, ty;
    for (;;) {
      tx = plat::Random(W - 20) + 10;
      ty = plat::Random(H - 20) + 10;
      if (!work_.Active() || work_.Near(tx, ty, h_ + 64)) break;
      // Misses add up over all trials of the attempt; running out drops it even when a place was
      // already found.
      if (++misses >= kMaxMisses) return;
    }
    for (int p = 0; p < 10; ++p) {
      const int px = tx + plat::Random(64) - 32;
      const int py = ty + plat::Random(64) - 32;
      if (px < 1 || px > W - 2 || py < 1 || py > H - 2) continue;
      if ((Src(px, py) >> 24) < 10) continue;
      int d = ProbeError(px, py, v);
      // Only a pixel with an error of its own adds its four diagonal neighbours, a third of the
      // stroke size away, so wide mismatches outrank single specks.
      if (d > 20) {
        const int nx[4] = {px - o, px + o, px - o, px + o},
                  ny[4] = {py - o, py - o, py + o, py + o};
        for (int k = 0; k < 4; ++k)
          if (nx[k] >= 0 && nx[k] < W && ny[k] >= 0 && ny[k] < H) d += ProbeError(nx[k], ny[k], v);
      }
      if (d > bestD) {
        bestD = d;
        lx = px;
        ly = py;
      }
      if (bestD > 2000) break;
    }
  }
  if (bestD < 0) return;

  // Orientation trials.
  const int n = s_ < 15 ? 1 : set_.OrientationTrials;
  // A score above this ends the trials early. It exceeds every theta below, so such a stamp is
  // certain to be laid.
  const long long early = 20LL * s_ * s_;
  bool scored = false;
  long long bestScore = 0;
  int bestCell = 0;
  float bestPhi = 0;
  // The colour the source pixel stands for, not its premultiplied bytes.
  const uint32_t kappa = gfx::UnpremultiplyPM(Src(lx, ly));
  const int count = int(cells_.size());
  // Scoring reads every e-th stamp pixel alone, so trials draw only those; the winner
  // is drawn again in full.
  for (int k = 0; k < n; ++k) {
    const int i = plat::Random(count);
    if (i >= count) continue;
    const float phi = float(plat::Random(360)) * std::numbers::pi_v<float> / 180.0f;
    CheckCancellation();
    DrawStamp(trial_, cells_[size_t(i)], float(s_), phi, kappa, set_.Opacity,
              TStampSampling::Mitchell, e_);
    const long long score = Score(trial_, lx, ly);
    // The first score is taken whatever its value, because scores can be negative.
    if (!scored || score > bestScore) {
      scored = true;
      bestScore = score;
      bestCell = i;
      bestPhi = phi;
      // Swapping keeps the winner's pixels without a copy; only Px changes hands, so both windows
      // must share the bounds Pass gave them.
      if (e_ == 1) std::swap(trial_.Px, best_.Px);
    }
    if (bestScore > early) break;
  }
  if (!scored) return;
  // The gain asked for grows with the stroke's area: s_ = 20 needs 1000 above v = 500, then 2200
  // at 500, falling to 880 at 0.
  long long theta = v <= 500 ? RoundI(1.1 * s_ * s_ * (3.0 * v / 500 + 2)) : RoundI(2.5 * s_ * s_);
  if (!doClear_) theta /= 2;
  if (bestScore > theta) {
    const TStampRelief relief{lo_ + 1, hi_ - 1, s_ / 2 + s_ / 4, 35};
    if (e_ > 1) {
      // The trial window holds only every e_-th pixel here, so the winner is drawn again from its
      // cell and angle.
      DrawReliefLayStamp(dst_, lx, ly, lo_, hi_, c_, cells_[size_t(bestCell)], float(s_), bestPhi,
                         kappa, set_.Opacity, TStampSampling::Mitchell,
                         s_ >= 30 ? &relief : nullptr);
      return;
    }
    if (s_ >= 30) ApplyStampRelief(best_, relief.From, relief.To, relief.D, relief.Strength);
    LayStamp(best_, dst_, lx, ly);
  }
}

long long TOilPastelRun::Score(const TStampWindow& w, int x, int y) const {
  TScoreSums sums;
  const int penalty = s_ > 39 ? 35 : (s_ > 14 ? 15 : 5);
#ifdef MQ_PASTEL_AVX2
  const bool lanes = plat::Avx2Enabled();
#endif
  // The columns whose pixels fall inside the picture.
  const int colLo = lo_ + std::max(0, (c_ - x - lo_ + e_ - 1) / e_) * e_;
  for (int row = lo_; row <= hi_; row += e_) {
    const int ty = y + row - c_;
    if (ty < 0 || ty >= H) continue;
    const uint32_t* srow = SrcRow(ty);
    const uint32_t* drow = DstRow(ty);
    int col = colLo;
    const int colHi = std::min(hi_, W - 1 + c_ - x);
#ifdef MQ_PASTEL_AVX2
    if (lanes && colHi >= col) {
      const int tx = x + col - c_;
      const uint32_t* st = w.Px.data() + size_t(row - w.Lo) * size_t(w.Side()) + size_t(col - w.Lo);
      // Moves col past the whole groups of eight; the scalar loop finishes the rest, or the entire
      // row without AVX2.
      col += e_ * ScoreLanes(st, srow + tx, drow + tx, e_, (colHi - col) / e_ + 1, doClear_,
                             penalty, sums);
    }
#endif
    for (; col <= colHi; col += e_) {
      const uint32_t p = w.At(row, col);
      if ((p >> 24) == 0) continue;
      const int tx = x + col - c_;
      const int eOld = ColourError(srow[tx], drow[tx]);
      const int eNew = ColourError(srow[tx], StampOver(p, drow[tx]));
      sums.SumNew += eNew;
      ++sums.Count;
      if (doClear_ || eOld > 0)
        sums.Score += eOld - eNew;
      else
        sums.Score -= penalty;
    }
  }
  // Each sampled pixel stands for an e_ by e_ block, so scores compare with the same thresholds at
  // any step.
  long long score = sums.Score * e_ * e_;
  // Over a kept picture, a stamp leaving a mean error of 18 or less scores at least 3 s_ squared.
  // The halved theta is at most about 2.75 s_ squared, so it gets laid even without a gain.
  if (!doClear_ && sums.Count > 0 && 18 * sums.Count >= sums.SumNew)
    score = std::max(score, 3LL * s_ * s_);
  return score;
}

}  // namespace
}  // namespace painting

void NewRandomStrokes_BestOfN(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3,
                              int p4, int p5, bool preview) {
  painting::TOilPastelRun run(src, dst, preview);
  run.Run(p1, p2, p3, p4, p5);
}
