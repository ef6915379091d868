// The commit of an accepted stroke to the canvas and the hand-over of its relief.
#include "engines/classicpainters/Painter.h"
#include "platform/CpuFeatures.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace cpaint {

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// Rows of the canvas asked for ahead of a commit's blend.
constexpr int kCommitAheadRows = 8;

// Asks for the cache line at p to be written: it comes in owned, not shared with the
// workers that read it (a no-op on processors without the hint).
[[gnu::always_inline]] inline void AskToWrite(const char* p) {
  asm volatile("prefetchw %0" : : "m"(*p));
}

// Asks for columns xa..xb of a canvas row of the five planes a commit writes (always
// inline: a call with prefetches only would be dropped as pure).
[[gnu::always_inline]] inline void AskCanvasRow(float* const* planes, size_t prow, int xa, int xb) {
  if (xb < xa) return;
  // One walk along the row asks for the line of every plane at each step.
  const char* a[5];
  for (int c = 0; c < 5; ++c) a[c] = reinterpret_cast<const char*>(planes[c] + prow + size_t(xa));
  const size_t last = 4 * size_t(xb - xa);
  const auto ask = [&](size_t o) {
#pragma GCC unroll 5
    for (int c = 0; c < 5; ++c) AskToWrite(a[c] + o);
  };
  for (size_t o = 0; o <= last; o += 64) ask(o);
  ask(last);
}

// One row span of the commit eight pixels at a time, every lane computed as the plain
// loop does; the canvas planes that workers read are stored lane by lane. The height,
// which only commits touch, is stored eight lanes at once, its old values in the lanes
// left, while the lanes stay in the stroke's box (xe: its last column): no other commit
// writes there meanwhile.
__attribute__((target("avx2"))) void CommitSpanAvx2(float* const* cv, float* cov, float* hgt,
                                                    const float* const* sc, const float* sa,
                                                    const float* sht, const float* stmp, int xa,
                                                    int xb, int xe) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1), k03 = _mm256_set1_ps(0.3f);
  for (int x = xa; x <= xb; x += 8) {
    const size_t k = size_t(x - xa);
    const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(xb - x + 1), lane);
    const __m256 a = _mm256_maskload_ps(sa + k, in);
    const __m256 on = _mm256_and_ps(_mm256_castsi256_ps(in), _mm256_cmp_ps(a, zero, _CMP_GT_OQ));
    const int bits = _mm256_movemask_ps(on);
    if (bits == 0) continue;
    const __m256i m = _mm256_castps_si256(on);
    alignas(32) float out[4][8];
    for (int c = 0; c < 3; ++c) {
      const __m256 v = _mm256_maskload_ps(cv[c] + x, m);
      _mm256_store_ps(
          out[c],
          _mm256_add_ps(v, _mm256_mul_ps(_mm256_sub_ps(_mm256_maskload_ps(sc[c] + k, m), v), a)));
    }
    const __m256 cw = _mm256_maskload_ps(cov + x, m);
    _mm256_store_ps(out[3], _mm256_add_ps(cw, _mm256_mul_ps(_mm256_sub_ps(one, cw), a)));
    const __m256 t = _mm256_add_ps(_mm256_maskload_ps(sht + k, m),
                                   _mm256_mul_ps(k03, _mm256_maskload_ps(stmp + k, m)));
    if (x + 7 <= xe) {
      const __m256 h = _mm256_loadu_ps(hgt + x);
      _mm256_storeu_ps(
          hgt + x,
          _mm256_blendv_ps(h, _mm256_add_ps(h, _mm256_mul_ps(_mm256_sub_ps(t, h), a)), on));
    } else {
      const __m256 h = _mm256_maskload_ps(hgt + x, m);
      _mm256_maskstore_ps(hgt + x, m, _mm256_add_ps(h, _mm256_mul_ps(_mm256_sub_ps(t, h), a)));
    }
    for (int b = bits; b != 0; b &= b - 1) {
      const int l = __builtin_ctz(unsigned(b));
      for (int c = 0; c < 3; ++c) CanvasStore(cv[c] + x + l, out[c][l]);
      CanvasStore(cov + x + l, out[3][l]);
    }
  }
}
#endif

}  // namespace

void TPainter::CommitRows(int x0, int y0, int ya, int yb) {
  float* cv[3] = {Cv[0]->data(), Cv[1]->data(), Cv[2]->data()};
  float* cov = Cov->data();
  float* hgt = Hgt->data();
  const float* sc[3] = {SR.data(), SG.data(), SB.data()};
#if defined(__x86_64__) && defined(__GNUC__)
  if (plat::Avx2Enabled()) {
    // The canvas under the box was last read on a worker's processor: its rows are
    // asked for some rows ahead of the blend.
    float* const planes[5] = {cv[0], cv[1], cv[2], cov, hgt};
    for (int r = ya; r <= std::min(yb, ya + kCommitAheadRows - 1); ++r)
      AskCanvasRow(planes, size_t(y0 + r) * W, RowL[size_t(r)], RowR[size_t(r)]);
    for (int r = ya; r <= yb; ++r) {
      if (r + kCommitAheadRows <= yb) {
        const int q = r + kCommitAheadRows;
        AskCanvasRow(planes, size_t(y0 + q) * W, RowL[size_t(q)], RowR[size_t(q)]);
      }
      const int xa = RowL[size_t(r)], xb = RowR[size_t(r)];
      if (xb < xa) continue;
      const size_t prow = size_t(y0 + r) * W, bi = size_t(r) * BW + size_t(xa - x0);
      const size_t si = size_t(SOff[size_t(r)] + xa);
      float* const rcv[3] = {cv[0] + prow, cv[1] + prow, cv[2] + prow};
      const float* const rsc[3] = {sc[0] + si, sc[1] + si, sc[2] + si};
      CommitSpanAvx2(rcv, cov + prow, hgt + prow, rsc, SA.data() + bi, SHt.data() + bi,
                     STmp.data() + bi, xa, xb, x0 + BW - 1);
    }
    return;
  }
#endif
  for (int r = ya; r <= yb; ++r) {
    const size_t row = size_t(r) * BW;
    const size_t prow = size_t(y0 + r) * W;
    const ptrdiff_t off = SOff[size_t(r)];
    for (int x = RowL[size_t(r)]; x <= RowR[size_t(r)]; ++x) {
      const size_t bi = row + size_t(x - x0);
      const float a = SA[bi];
      if (!(a > 0)) continue;
      const size_t p = prow + size_t(x), si = size_t(off + x);
      for (int c = 0; c < 3; ++c) CanvasStore(cv[c] + p, cv[c][p] + (sc[c][si] - cv[c][p]) * a);
      CanvasStore(cov + p, cov[p] + (1 - cov[p]) * a);
      hgt[p] += (SHt[bi] + 0.3f * STmp[bi] - hgt[p]) * a;
    }
  }
}

void TPainter::TeamCommit(TPainter& s) {
  ParFor(s.BH, [&](int ya, int yb) { s.CommitRows(s.BX0, s.BY0, ya, yb); });
}

void TPainter::CommitCanvas(TPainter& s) {
  // Its own stroke from TeamPixels / 2 on; a shadow's, which a worker may commit while this
  // painter's threshold changes, from the usual size.
  const int64_t from = &s == this ? TeamPixels / 2 : kParallelStrokePixels / 2;
  if (s.SPixels >= from && Team != nullptr)
    TeamCommit(s);
  else
    s.CommitRows(s.BX0, s.BY0, 0, s.BH - 1);
}

void TPainter::FillReliefJob(TPainter& s, TReliefJob& job, bool planes) {
  job.Shaped = false;
  job.X0 = s.BX0;
  job.Y0 = s.BY0;
  job.BW = s.BW;
  job.BH = s.BH;
  job.K = s.SJobK;
  job.GvMDue = true;
  job.Keep = s.SKeep;
  job.RowL.assign(s.RowL.begin(), s.RowL.begin() + s.BH);
  job.RowR.assign(s.RowR.begin(), s.RowR.begin() + s.BH);
  if (!planes) return;
  // The job's relief alpha is its own: the stroke never writes one.
  // The stroke gets the job's old buffers back.
  job.SA.swap(s.SA);
  job.SCv.swap(s.SCv);
  job.STmp.swap(s.STmp);
  job.SGr.swap(s.SGr);
  job.SHt.swap(s.SHt);
}

namespace {

// Holds order, when given, while a relief job is numbered and queued.
void Submit(TPainter& p, std::unique_ptr<TReliefJob> job, std::mutex* order) {
  if (order == nullptr) {
    p.SubmitRelief(std::move(job));
    return;
  }
  std::lock_guard<std::mutex> lock(*order);
  p.SubmitRelief(std::move(job));
}

}  // namespace

void TPainter::KeepShaped(TPainter& s, std::unique_ptr<TReliefJob>& job, std::mutex* order,
                          bool team) {
  if (team)
    CommitCanvas(s);
  else
    s.CommitRows(s.BX0, s.BY0, 0, s.BH - 1);
  if (!RThreads.empty() && RPending.load(std::memory_order_acquire) != 0) {
    Submit(*this, std::move(job), order);
    return;
  }
  // Nothing is on its way through the relief threads: the addition is in order here,
  // without waking them. A stroke committed at the same time on another thread has a
  // box apart from this one.
  AddRelief(*job);
}

void TPainter::KeepStroke(TPainter& s, std::mutex* order) {
  CommitCanvas(s);
  std::unique_ptr<TReliefJob> job = TakeReliefJob();
  FillReliefJob(s, *job, true);
  Submit(*this, std::move(job), order);
}

}  // namespace cpaint
