// The relief of committed strokes: shaped in parallel on the relief threads, added to
// the groove-height plane strictly in commit order.
#include <climits>
#include <cmath>

#include "engines/classicpainters/FloatLanes.h"
#include "engines/classicpainters/Painter.h"
#include "engines/classicpainters/PainterMath.h"
#include "platform/CpuFeatures.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace cpaint {

namespace {

std::mutex gFaultLock;
std::function<void(const TReliefJob&)> gShapeFault;
std::function<void(int32_t)> gSubmitFault;
std::atomic<bool> gFaultsSet{false};

}  // namespace

void SetReliefFaultsForTest(std::function<void(const TReliefJob&)> shape,
                            std::function<void(int32_t seq)> submit) {
  std::lock_guard<std::mutex> lock(gFaultLock);
  gShapeFault = std::move(shape);
  gSubmitFault = std::move(submit);
  gFaultsSet.store(gShapeFault || gSubmitFault);
}

namespace {

void ShapeFault(const TReliefJob& j) {
  if (!gFaultsSet.load(std::memory_order_relaxed)) return;
  std::function<void(const TReliefJob&)> f;
  {
    std::lock_guard<std::mutex> lock(gFaultLock);
    f = gShapeFault;
  }
  if (f) f(j);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight floats from p: all of them when whole, else the lanes of in.
__attribute__((target("avx2"))) inline __m256 LoadLanes(const float* p, bool whole, __m256i in) {
  return whole ? _mm256_loadu_ps(p) : _mm256_maskload_ps(p, in);
}

// PaintedEnds eight pixels at a time.
__attribute__((target("avx2"))) void PaintedEndsAvx2(const float* s, int xa, int xb, int& pa,
                                                     int& pb) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 zero = _mm256_setzero_ps();
  pa = INT_MAX;
  pb = -1;
  for (int x = xa; x <= xb; x += 8) {
    const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(xb - x + 1), lane);
    const unsigned bits = unsigned(_mm256_movemask_ps(
        _mm256_and_ps(_mm256_castsi256_ps(in),
                      _mm256_cmp_ps(LoadLanes(s + x, x + 7 <= xb, in), zero, _CMP_GT_OQ))));
    if (bits == 0) continue;
    if (pa == INT_MAX) pa = x + __builtin_ctz(bits);
    pb = x + 31 - __builtin_clz(bits);
  }
}

// The groove sums of the n pixels of a box row four at a time: each pixel's weight and
// weighted groove formed as the plain loop forms them and added to sw and swg in its
// order. A pixel without paint adds +0, which leaves either sum as it is (neither
// starts as or becomes -0).
__attribute__((target("avx2"))) void GrooveSumsAvx2(const float* sa, const float* gr,
                                                    const float* ht, int n, double& sw,
                                                    double& swg) {
  const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
  double a = sw, b = swg;
  for (int x = 0; x < n; x += 4) {
    const __m128i in = _mm_cmpgt_epi32(_mm_set1_epi32(n - x), lane);
    const __m128 s = _mm_maskload_ps(sa + x, in);
    const __m128 on = _mm_and_ps(_mm_castsi128_ps(in), _mm_cmpgt_ps(s, _mm_setzero_ps()));
    if (_mm_movemask_ps(on) == 0) continue;
    const __m128i mi = _mm_castps_si128(on);
    const __m256d m = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(mi));
    const __m256d w =
        _mm256_mul_pd(_mm256_cvtps_pd(_mm_maskload_ps(ht + x, mi)), _mm256_cvtps_pd(s));
    alignas(32) double wv[4], gv[4];
    _mm256_store_pd(wv, _mm256_and_pd(w, m));
    _mm256_store_pd(
        gv, _mm256_and_pd(_mm256_mul_pd(w, _mm256_cvtps_pd(_mm_maskload_ps(gr + x, mi))), m));
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) {
      a += wv[l];
      b += gv[l];
    }
  }
  sw = a;
  swg = b;
}

// The relief height and alpha of box row pixels xa..xb where the stroke lays paint, eight
// at a time in the plain loop's operations and order; other pixels keep their values.
// Vectors from x up to xw are read and stored whole (past xb they read and write back
// the box's own values), the others masked.
__attribute__((target("avx2"))) void HeightSpanAvx2(const float* sa, const float* gr,
                                                    const float* ht, const float* cv, float* htOut,
                                                    float* sah, int xa, int xb, int xw, float gvm,
                                                    float keep) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 k03 = _mm256_set1_ps(0.3f), k12 = _mm256_set1_ps(1.2f);
  const __m256 k075 = _mm256_set1_ps(0.75f), k025 = _mm256_set1_ps(0.25f);
  const __m256 vg = _mm256_set1_ps(gvm), vk = _mm256_set1_ps(keep);
  for (int x = xa; x <= xb; x += 8) {
    const bool whole = x <= xw;
    const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(xb - x + 1), lane);
    const __m256 on = _mm256_and_ps(_mm256_castsi256_ps(in),
                                    _mm256_cmp_ps(LoadLanes(sa + x, whole, in), zero, _CMP_GT_OQ));
    if (_mm256_movemask_ps(on) == 0) continue;
    const __m256 c =
        lanes::Smooth8(_mm256_mul_ps(_mm256_sub_ps(LoadLanes(cv + x, whole, in), k03), k12));
    // max(h, 0) gives 0 for a NaN or a zero of either sign, as std::max(0, h) does.
    const __m256 h = _mm256_max_ps(LoadLanes(ht + x, whole, in), zero);
    const __m256 body = _mm256_add_ps(_mm256_mul_ps(k075, _mm256_sqrt_ps(h)), k025);
    const __m256 g = _mm256_sub_ps(LoadLanes(gr + x, whole, in), vg);
    const __m256 hv = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(body, g), c), vk);
    const __m256 av = _mm256_mul_ps(c, vk);
    lanes::Put8(htOut + x, on, hv, whole);
    lanes::Put8(sah + x, on, av, whole);
  }
}
#endif

// The first and last x in xa..xb where s[x] > 0 (INT_MAX and -1: none).
void PaintedEnds(bool lanes, const float* s, int xa, int xb, int& pa, int& pb) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (lanes) {
    PaintedEndsAvx2(s, xa, xb, pa, pb);
    return;
  }
#endif
  pa = INT_MAX;
  pb = -1;
  for (int x = xa; x <= xb; ++x) {
    if (s[x] > 0) {
      if (pa == INT_MAX) pa = x;
      pb = x;
    }
  }
}

// The shaping of j's box from the stroke planes sa, gr and ht: cv is blurred in place
// and the relief height goes to htOut (which may be ht), its alpha to j.SAh.
void ShapeSpans(TReliefJob& j, const float* sa, const float* gr, const float* ht, float* cvBox,
                float* htOut) {
  const int bw = j.BW, bh = j.BH, k = std::max(1, j.K);
  if (bw <= 0 || bh <= 0) return;
  const bool lanes = plat::Avx2Enabled();
  if (j.GvMDue) {
    double sw = 0, swg = 0;
    for (int i = 0; i < bh; ++i) {
      const size_t row = size_t(i) * bw;
#if defined(__x86_64__) && defined(__GNUC__)
      if (lanes) {
        if (j.RowR[size_t(i)] < j.RowL[size_t(i)]) continue;
        const size_t b0 = row + size_t(j.RowL[size_t(i)] - j.X0);
        GrooveSumsAvx2(sa + b0, gr + b0, ht + b0, j.RowR[size_t(i)] - j.RowL[size_t(i)] + 1, sw,
                       swg);
        continue;
      }
#endif
      for (int x = j.RowL[size_t(i)]; x <= j.RowR[size_t(i)]; ++x) {
        const size_t bi = row + size_t(x - j.X0);
        if (!(sa[bi] > 0)) continue;
        const double w = double(ht[bi]) * sa[bi];
        sw += w;
        swg += w * gr[bi];
      }
    }
    j.GvM = float(sw > 0 ? swg / sw : swg);
    j.GvMDue = false;
  }
  // Local spans of the box.
  std::vector<int32_t> lo(static_cast<size_t>(bh)), hi(static_cast<size_t>(bh));
  for (int i = 0; i < bh; ++i) {
    lo[size_t(i)] = std::max(0, j.RowL[size_t(i)] - j.X0);
    hi[size_t(i)] = std::min(bw - 1, j.RowR[size_t(i)] - j.X0);
    float* cv = cvBox + size_t(i) * bw;
    if (hi[size_t(i)] < lo[size_t(i)]) {
      std::fill(cv, cv + bw, 0.0f);
    } else {
      std::fill(cv, cv + lo[size_t(i)], 0.0f);
      std::fill(cv + hi[size_t(i)] + 1, cv + bw, 0.0f);
    }
  }
  if (int(j.PA.size()) < bh) {
    j.PA.resize(size_t(2 * bh));
    j.PB.resize(size_t(2 * bh));
    j.FA.resize(size_t(2 * bh));
    j.FB.resize(size_t(2 * bh));
  }
  for (int i = 0; i < bh; ++i)
    PaintedEnds(lanes, sa + size_t(i) * bw, lo[size_t(i)], hi[size_t(i)], j.PA[size_t(i)],
                j.PB[size_t(i)]);
  for (int i = 0; i < bh; ++i) {
    int fa = INT_MAX, fb = -1;
    for (int r = std::max(0, i - 2 * k); r <= std::min(bh - 1, i + 2 * k); ++r) {
      if (j.PB[size_t(r)] < 0) continue;
      fa = std::min(fa, j.PA[size_t(r)]);
      fb = std::max(fb, j.PB[size_t(r)]);
    }
    if (fb >= 0) {
      fa = std::max(0, fa - 2 * k);
      fb = std::min(bw - 1, fb + 2 * k);
    } else {
      fa = INT_MAX;
      fb = -1;
    }
    j.FA[size_t(i)] = fa;
    j.FB[size_t(i)] = fb;
  }
  if (j.STmp.size() < size_t(bw) * bh) j.STmp.resize(size_t(bw) * bh);
  FitBox(j.SAh, size_t(bw) * bh);
  for (int pass = 0; pass < 2; ++pass) {
    SpanBlurH(cvBox, j.STmp.data(), bw, bh, k, j.FA.data(), j.FB.data());
    SpanBlurV(j.STmp.data(), cvBox, bw, bh, k, j.FA.data(), j.FB.data(), j.Sums);
  }
#if defined(__x86_64__) && defined(__GNUC__)
  if (lanes) {
    // The planes hold the box: the last eight floats of its last row are the last read
    // and stored whole.
    const int64_t cells = int64_t(bw) * bh;
    for (int i = 0; i < bh; ++i) {
      const size_t row = size_t(i) * bw;
      const int xw = int(std::min<int64_t>(bw - 1, cells - int64_t(row) - 8));
      HeightSpanAvx2(sa + row, gr + row, ht + row, cvBox + row, htOut + row, j.SAh.data() + row,
                     lo[size_t(i)], hi[size_t(i)], xw, j.GvM, j.Keep);
    }
    return;
  }
#endif
  for (int i = 0; i < bh; ++i) {
    const size_t row = size_t(i) * bw;
    for (int x = lo[size_t(i)]; x <= hi[size_t(i)]; ++x) {
      const size_t bi = row + size_t(x);
      if (!(sa[bi] > 0)) continue;
      const float c = SmoothUnit((cvBox[bi] - 0.3f) * 1.2f);
      htOut[bi] =
          (0.75f * std::sqrt(std::max(0.0f, ht[bi])) + 0.25f) * (gr[bi] - j.GvM) * c * j.Keep;
      j.SAh[bi] = c * j.Keep;
    }
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// One row span of n pixels of the relief addition eight at a time: p[x] takes the
// stroke's relief where it lays paint. Whole vectors are stored whole, with the old
// values where it lays none: no other addition writes the span meanwhile.
__attribute__((target("avx2"))) void AddSpanAvx2(float* p, const float* sa, const float* sah,
                                                 const float* sht, int n) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1);
  for (int x = 0; x < n; x += 8) {
    const bool whole = x + 8 <= n;
    const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - x), lane);
    const __m256 on = _mm256_and_ps(_mm256_castsi256_ps(in),
                                    _mm256_cmp_ps(LoadLanes(sa + x, whole, in), zero, _CMP_GT_OQ));
    if (_mm256_movemask_ps(on) == 0) continue;
    const __m256 v = LoadLanes(p + x, whole, in);
    const __m256 r =
        _mm256_add_ps(_mm256_mul_ps(v, _mm256_sub_ps(one, LoadLanes(sah + x, whole, in))),
                      LoadLanes(sht + x, whole, in));
    lanes::Put8(p + x, on, r, whole);
  }
}
#endif

// Rows of the relief asked for ahead of an addition.
constexpr int kReliefAheadRows = 8;

// Asks for the span of box row i of job j in the relief plane hg of width w (always
// inline: a call with prefetches only would be dropped as pure).
[[gnu::always_inline]] inline void AskReliefRow(const float* hg, int w, const TReliefJob& j,
                                                int i) {
  const int x0 = std::max(j.RowL[size_t(i)], j.X0);
  const int x1 = std::min(j.RowR[size_t(i)], j.X0 + j.BW - 1);
  if (x1 < x0) return;
  const float* p = hg + size_t(j.Y0 + i) * w;
  for (int x = x0; x <= x1; x += 16) __builtin_prefetch(p + x);
  __builtin_prefetch(p + x1);
}

}  // namespace

void TPainter::ShapeRelief(TReliefJob& j) {
  ShapeFault(j);
  ShapeSpans(j, j.SA.data(), j.SGr.data(), j.SHt.data(), j.SCv.data(), j.SHt.data());
}

void TPainter::ShapeAhead(TPainter& s, std::unique_ptr<TReliefJob>& job) {
  if (!job) job = std::make_unique<TReliefJob>();
  TReliefJob& j = *job;
  FillReliefJob(s, j, false);
  ShapeFault(j);
  // Shaped from the stroke's own planes: of those its commit reads (alpha, height and
  // the scratch plane) only the alpha is copied, for the addition; the blur works in the
  // stroke's coverage plane, which nothing reads after.
  const size_t nb = size_t(std::max(0, s.BW)) * size_t(std::max(0, s.BH));
  FitBox(j.SA, nb);
  std::copy(s.SA.begin(), s.SA.begin() + ptrdiff_t(nb), j.SA.begin());
  FitBox(j.SHt, nb);
  ShapeSpans(j, s.SA.data(), s.SGr.data(), s.SHt.data(), s.SCv.data(), j.SHt.data());
  j.Shaped = true;
}

void TPainter::AddRelief(const TReliefJob& j) {
  float* hg = HGv->data();
  // The relief under the box is asked for some rows ahead of the addition.
  for (int i = 0; i < std::min(j.BH, kReliefAheadRows); ++i) AskReliefRow(hg, W, j, i);
#if defined(__x86_64__) && defined(__GNUC__)
  if (plat::Avx2Enabled()) {
    for (int i = 0; i < j.BH; ++i) {
      if (i + kReliefAheadRows < j.BH) AskReliefRow(hg, W, j, i + kReliefAheadRows);
      const int x0 = std::max(j.RowL[size_t(i)], j.X0);
      const int x1 = std::min(j.RowR[size_t(i)], j.X0 + j.BW - 1);
      if (x1 < x0) continue;
      const size_t bi = size_t(i) * j.BW + size_t(x0 - j.X0);
      AddSpanAvx2(hg + size_t(j.Y0 + i) * W + size_t(x0), j.SA.data() + bi, j.SAh.data() + bi,
                  j.SHt.data() + bi, x1 - x0 + 1);
    }
    return;
  }
#endif
  for (int i = 0; i < j.BH; ++i) {
    if (i + kReliefAheadRows < j.BH) AskReliefRow(hg, W, j, i + kReliefAheadRows);
    const int x0 = std::max(j.RowL[size_t(i)], j.X0);
    const int x1 = std::min(j.RowR[size_t(i)], j.X0 + j.BW - 1);
    const size_t row = size_t(i) * j.BW;
    float* p = hg + size_t(j.Y0 + i) * W;
    for (int x = x0; x <= x1; ++x) {
      const size_t bi = row + size_t(x - j.X0);
      if (!(j.SA[bi] > 0)) continue;
      p[x] = p[x] * (1 - j.SAh[bi]) + j.SHt[bi];
    }
  }
}

std::unique_ptr<TReliefJob> TPainter::TakeReliefJob() {
  std::unique_ptr<TReliefJob> job;
  if (RPool && RPool->Pop(job, false) && job) return job;
  if (FSpareJob) return std::move(FSpareJob);
  return std::make_unique<TReliefJob>();
}

void TPainter::FinishTurn() {
  RDone.fetch_add(1, std::memory_order_acq_rel);
  RDone.notify_all();
}

void TPainter::WaitTurn(int32_t seq) {
  // A turn usually comes within a few hundred cycles; a longer wait blocks so that the
  // painting thread keeps its processor.
  for (int n = 0;; ++n) {
    const int32_t done = RDone.load(std::memory_order_acquire);
    if (done == seq || RQuit.load(std::memory_order_acquire)) return;
    if (n < 200)
      MQ_CPU_PAUSE();
    else
      RDone.wait(done, std::memory_order_acquire);
  }
}

void TPainter::SkipTurn(int32_t seq) {
  WaitTurn(seq);
  FinishTurn();
  if (RPending.fetch_sub(1, std::memory_order_acq_rel) == 1) RIdle->Set();
}

void TPainter::SubmitRelief(std::unique_ptr<TReliefJob> job) {
  if (RThreads.empty()) {
    // Shaped and added at once; the job and its arrays stay for the next stroke.
    struct TKeep {
      TPainter& P;
      std::unique_ptr<TReliefJob>& J;
      ~TKeep() { P.FSpareJob = std::move(J); }
    } keep{*this, job};
    if (!job->Shaped) ShapeRelief(*job);
    AddRelief(*job);
    return;
  }
  const int32_t seq = RSeq++;
  job->Seq = seq;
  RPending.fetch_add(1, std::memory_order_acq_rel);
  RIdle->Reset();
  try {
    if (gFaultsSet.load(std::memory_order_relaxed)) {
      std::function<void(int32_t)> f;
      {
        std::lock_guard<std::mutex> lock(gFaultLock);
        f = gSubmitFault;
      }
      if (f) f(seq);
    }
    RQueue->Push(std::move(job), true);
  } catch (...) {
    // No job carries this number: release its turn so later jobs are not held.
    SkipTurn(seq);
    throw;
  }
}

void TPainter::ReliefLoop() {
  for (;;) {
    std::unique_ptr<TReliefJob> job;
    if (!RQueue->Pop(job, true) || !job) return;
    std::exception_ptr err;
    try {
      if (!job->Shaped) ShapeRelief(*job);
    } catch (...) {
      err = std::current_exception();
    }
    WaitTurn(job->Seq);
    if (!err && !RQuit.load()) {
      try {
        AddRelief(*job);
      } catch (...) {
        err = std::current_exception();
      }
    }
    if (err) {
      std::lock_guard<std::mutex> lock(RErrorLock);
      if (!RError) RError = err;
    }
    FinishTurn();
    job->Trim(kKeptJobPixels);
    RPool->Push(std::move(job), false);
    if (RPending.fetch_sub(1, std::memory_order_acq_rel) == 1) RIdle->Set();
  }
}

void TPainter::WaitRelief() {
  if (!RThreads.empty()) {
    for (;;) {
      RIdle->WaitFor(plat::kInfinite);
      if (RPending.load(std::memory_order_acquire) == 0) break;
      std::this_thread::yield();
    }
  }
  std::exception_ptr err;
  {
    std::lock_guard<std::mutex> lock(RErrorLock);
    std::swap(err, RError);
  }
  if (err) std::rethrow_exception(err);
}

}  // namespace cpaint
