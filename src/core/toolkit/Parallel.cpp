/*
 * Runs index loops on the worker team installed for the calling thread and builds sums, means and
 * deviations on them. ParChunks, TouchPages and the parallel sums all go through ParFor, which
 * runs the loop inline when the thread has no team or is already inside a loop. TWC4TeamScope sets
 * the thread-local team pointer that these functions read, so a scope must be alive for work to be
 * spread. The statistics pick one of two fixed summation orders by array length and the fast-path
 * flags, not by team size.
 */
#include <algorithm>
#include <cmath>

#include "core/toolkit/Toolkit.h"
#include "platform/System.h"

namespace U_WC4Base {

thread_local TOPTeam* CurrentTeam = nullptr;
thread_local bool InParallelLoop = false;
thread_local bool WC4Serial = false;
std::atomic<bool> WC4Fast{true};

// One usable processor is left out of the count and the result stays within 1 to 8: 12 default
// workers on 6 usable processors give 5, and a single processor gives 0, raised to 1.
int WC4TeamSize() {
  return std::clamp(std::min(DefaultWorkerCount(), UsableProcessorCount() - 1), 1, 8);
}

TOPTeam* NewWC4Team() { return new TOPTeam(std::max(0, DefaultWorkerCount() - WC4TeamSize())); }

// Scopes nest: the previous team is remembered and put back by the destructor, so an inner scope
// hides the outer team only for its own lifetime.
TWC4TeamScope::TWC4TeamScope() : FTeam(NewWC4Team()), FPrevious(CurrentTeam) {
  CurrentTeam = FTeam;
}

TWC4TeamScope::~TWC4TeamScope() {
  CurrentTeam = FPrevious;
  delete FTeam;
}

// The team pointer starts null on each thread, so a loop body that calls ParFor again, on this
// thread or on one without a team, simply runs its inner loop in place.
void ParFor(int aCount, const std::function<void(int)>& aProc) {
  if (aCount <= 0) return;
  if (!CurrentTeam || aCount < 2 || InParallelLoop) {
    for (int i = 0; i < aCount; ++i) aProc(i);
    return;
  }
  // Clearing the flag in a destructor also covers an exception leaving Run; otherwise later loops
  // on this thread would stay serial.
  struct Flag {
    Flag() { InParallelLoop = true; }
    ~Flag() { InParallelLoop = false; }
  } flag;
  CurrentTeam->Run(aCount, aProc);
}

void ParChunks(int aCount, const std::function<void(int, int)>& aProc) {
  if (aCount <= 0) return;
  int parts = 1;
  // Up to four chunks per team member, so uneven chunks can still balance out.
  if (CurrentTeam && !InParallelLoop) parts = std::min(aCount, 4 * CurrentTeam->Size());
  const int cs = (aCount + parts - 1) / parts;
  // Rounding the chunk size up can leave fewer chunks than parts, so they are counted again: 9
  // items in 8 parts give size 2 and 5 chunks, the last being [8, 8].
  const int chunks = (aCount + cs - 1) / cs;
  ParFor(chunks, [&](int c) { aProc(c * cs, std::min(aCount, (c + 1) * cs) - 1); });
}

void TouchPages(void* p, size_t aBytes) {
  constexpr size_t kBlock = size_t(1) << 20;
  const size_t kPage = plat::PageBytes();
  if (!p || aBytes < 2 * kBlock || !CurrentTeam || InParallelLoop) return;
  char* const base = static_cast<char*>(p);
  const int blocks = static_cast<int>((aBytes + kBlock - 1) / kBlock);
  ParFor(blocks, [&](int b) {
    const size_t lo = size_t(b) * kBlock, hi = std::min(aBytes, lo + kBlock);
    // An atomic add of zero is a write that leaves the byte as it was.
    for (size_t o = lo; o < hi; o += kPage) __atomic_fetch_add(base + o, 0, __ATOMIC_RELAXED);
  });
}

bool ParallelAllowed() { return WC4Fast.load(std::memory_order_relaxed) && !WC4Serial; }

namespace {

template <class T>
T SumT(const T* a, int n) {
  // Pairwise summation: long ranges are halved recursively and short ones use eight running lanes,
  // which keeps rounding error far below that of one running total, even in float.
  if (n < 8) {
    T s = 0;
    for (int i = 0; i < n; ++i) s += a[i];
    return s;
  }
  if (n > 128) {
    // The split falls on a multiple of 8, so the left half fills its lanes exactly: n = 200 splits
    // into 96 and 104.
    const int h = (n / 2) / 8 * 8;
    return SumT(a, h) + SumT(a + h, n - h);
  }
  T l[8];
  for (int j = 0; j < 8; ++j) l[j] = a[j];
  int i = 8;
  for (; i + 8 <= n; i += 8)
    for (int j = 0; j < 8; ++j) l[j] += a[i + j];
  T total = ((l[0] + l[1]) + (l[2] + l[3])) + ((l[4] + l[5]) + (l[6] + l[7]));
  for (; i < n; ++i) total += a[i];
  return total;
}

template <class T>
double ParSumT(const std::vector<T>& a, double aMean, bool aSquares) {
  const int n = static_cast<int>(a.size());
  // The part count is fixed at 64 whatever the team, and the parts are added in index order, so
  // the rounding is reproducible. With n = 100 the size is 2 and parts 50 to 63 are empty and add
  // 0.
  const int cs = (n + 63) / 64;
  double part[64] = {};
  ParFor(64, [&](int p) {
    const int lo = p * cs, hi = std::min(n, (p + 1) * cs);
    double s = 0;
    if (aSquares) {
      for (int i = lo; i < hi; ++i) {
        const double d = static_cast<double>(a[i]) - aMean;
        s += d * d;
      }
    } else {
      for (int i = lo; i < hi; ++i) s += static_cast<double>(a[i]);
    }
    part[p] = s;
  });
  double total = 0;
  for (double s : part) total += s;
  return total;
}

constexpr size_t kParallelThreshold = 262144;

}  // namespace

float SumS(const float* a, int n) { return SumT(a, n); }
double SumD(const double* a, int n) { return SumT(a, n); }
double ParSumS(const TSingleArray& a, double aMean, bool aSquares) {
  return ParSumT(a, aMean, aSquares);
}
double ParSumD(const TDoubleArray& a, double aMean, bool aSquares) {
  return ParSumT(a, aMean, aSquares);
}

// An empty array divides zero by zero and gives NaN.
float MeanS(const TSingleArray& a) {
  const int n = static_cast<int>(a.size());
  if (ParallelAllowed() && a.size() >= kParallelThreshold)
    return static_cast<float>(ParSumS(a, 0, false) / n);
  return SumS(a.data(), n) / static_cast<float>(n);
}

double MeanD(const TDoubleArray& a) {
  const int n = static_cast<int>(a.size());
  if (ParallelAllowed() && a.size() >= kParallelThreshold) return ParSumD(a, 0, false) / n;
  return SumD(a.data(), n) / n;
}

// Takes two passes, the mean first and then the squared deviations from it. Both passes test the
// same length and flags.
float StdS(const TSingleArray& a) {
  const int n = static_cast<int>(a.size());
  const float m = MeanS(a);
  if (ParallelAllowed() && a.size() >= kParallelThreshold)
    return static_cast<float>(std::sqrt(ParSumS(a, m, true) / n));
  TSingleArray sq(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    const float d = a[i] - m;
    sq[i] = d * d;
  }
  return std::sqrt(SumS(sq.data(), n) / static_cast<float>(n));
}

double StdD(const TDoubleArray& a) {
  const int n = static_cast<int>(a.size());
  const double m = MeanD(a);
  if (ParallelAllowed() && a.size() >= kParallelThreshold)
    return std::sqrt(ParSumD(a, m, true) / n);
  TDoubleArray sq(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = a[i] - m;
    sq[i] = d * d;
  }
  return std::sqrt(SumD(sq.data(), n) / n);
}

}  // namespace U_WC4Base
