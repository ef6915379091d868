#pragma once
// The raster toolkit's loops on the calling thread's worker team, and sums whose
// summation order is fixed so that results do not depend on the team size.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

#include "core/WorkerTeam.h"

namespace U_WC4Base {

using TSingleArray = std::vector<float>;
using TDoubleArray = std::vector<double>;
using TIntArray = std::vector<int32_t>;
using TByteArray = std::vector<uint8_t>;

// Empties containers and gives their storage back (`a = {}` empties an array but keeps its
// capacity, and a hash map keeps its buckets).
template <class... C>
void Release(C&... a) {
  (C().swap(a), ...);
}

// The team that loops started on this thread use; the toolkit never installs it.
extern thread_local TOPTeam* CurrentTeam;
// True while this thread runs a parallel loop on its team.
extern thread_local bool InParallelLoop;
// Set by an engine around work that must not take the fast paths.
extern thread_local bool WC4Serial;
// The toolkit may take its fast paths (box blurs, parallel sums, table bilateral).
extern std::atomic<bool> WC4Fast;

int WC4TeamSize();
TOPTeam* NewWC4Team();

// Creates a team, installs it as this thread's current team and removes and
// frees it again on every exit.
class TWC4TeamScope {
 public:
  TWC4TeamScope();
  ~TWC4TeamScope();
  TWC4TeamScope(const TWC4TeamScope&) = delete;
  TWC4TeamScope& operator=(const TWC4TeamScope&) = delete;
  TOPTeam& Team() { return *FTeam; }

 private:
  TOPTeam* FTeam;
  TOPTeam* FPrevious;
};

void ParFor(int aCount, const std::function<void(int)>& aProc);
// Contiguous chunks [first, last] covering 0..aCount-1.
void ParChunks(int aCount, const std::function<void(int, int)>& aProc);
bool ParallelAllowed();

float SumS(const float* a, int n);
double SumD(const double* a, int n);
double ParSumS(const TSingleArray& a, double aMean, bool aSquares);
double ParSumD(const TDoubleArray& a, double aMean, bool aSquares);
float MeanS(const TSingleArray& a);
double MeanD(const TDoubleArray& a);
// Population standard deviations (not variances).
float StdS(const TSingleArray& a);
double StdD(const TDoubleArray& a);

// Touches every page of [p, p + aBytes) on the team, keeping its contents: fresh pages
// are then faulted in by the workers together rather than one by one by the thread
// that fills them. Large ranges only; a small one is left alone.
void TouchPages(void* p, size_t aBytes);

// Storage for n values in a (its old values may be lost), its pages touched by the team.
template <class T>
void ReserveTouched(std::vector<T>& a, size_t n) {
  if (a.capacity() < n) {
    std::vector<T> t;
    t.reserve(n);
    a.swap(t);
  }
  TouchPages(a.data(), n * sizeof(T));
}

// a becomes n copies of aValue (its old values are lost), on storage whose pages the
// team touched first.
template <class T>
void AssignPlane(std::vector<T>& a, size_t n, const T& aValue = T()) {
  ReserveTouched(a, n);
  // Zeros come from value-initialisation, one block clear, several times faster than
  // storing the value n times.
  if constexpr (std::is_arithmetic_v<T>) {
    const T zero{};
    if (std::memcmp(&aValue, &zero, sizeof(T)) == 0) {
      a.clear();
      a.resize(n);
      return;
    }
  }
  a.assign(n, aValue);
}

template <class T>
std::vector<T> NewPlane(size_t n, const T& aValue = T()) {
  std::vector<T> a;
  AssignPlane(a, n, aValue);
  return a;
}

// a becomes a copy of aFrom, on storage whose pages the team touched first.
template <class T>
void CopyPlane(std::vector<T>& a, const std::vector<T>& aFrom) {
  if (&a == &aFrom) return;
  ReserveTouched(a, aFrom.size());
  a.assign(aFrom.begin(), aFrom.end());
}

template <class T>
std::vector<T> PlaneCopyOf(const std::vector<T>& aFrom) {
  std::vector<T> a;
  CopyPlane(a, aFrom);
  return a;
}

}  // namespace U_WC4Base
