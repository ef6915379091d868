#pragma once
// One committed stroke's relief on its way through the relief threads, and the bounded
// queues that carry the jobs.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "engines/classicpainters/StrokePlane.h"

namespace cpaint {

struct TReliefJob {
  int32_t Seq = 0;
  int32_t X0 = 0, Y0 = 0, BW = 0, BH = 0;
  int32_t K = 1;
  // Shaped already (by the worker that evaluated the stroke).
  bool Shaped = false;
  // The mean groove under the stroke's height, weighted by height and alpha; worked out
  // by the shaping when GvMDue.
  bool GvMDue = false;
  float GvM = 0;
  float Keep = 1;
  std::vector<int32_t> RowL, RowR;  // canvas columns of each box row's span
  TStrokePlane SA, SCv, STmp, SGr, SHt, SAh;
  std::vector<int32_t> PA, PB, FA, FB;
  std::vector<double> Sums;

  // Frees the box arrays that hold more than keep pixels, so that a recycled job does
  // not keep a large stroke's memory for the small strokes after it.
  void Trim(size_t keep) {
    for (TStrokePlane* a : {&SA, &SCv, &STmp, &SGr, &SHt, &SAh})
      if (a->capacity() > keep) TStrokePlane().swap(*a);
  }
};

// A bounded queue; Push waits while it is full, Pop while it is empty, unless told not
// to wait.
template <typename T>
class TBoundedQueue {
 public:
  explicit TBoundedQueue(size_t capacity) : FCap(capacity) {}

  bool Push(T v, bool wait) {
    std::unique_lock<std::mutex> lock(FLock);
    if (wait)
      FNotFull.wait(lock, [&] { return FItems.size() < FCap; });
    else if (FItems.size() >= FCap)
      return false;
    FItems.push_back(std::move(v));
    FNotEmpty.notify_one();
    return true;
  }

  bool Pop(T& v, bool wait) {
    std::unique_lock<std::mutex> lock(FLock);
    if (wait)
      FNotEmpty.wait(lock, [&] { return !FItems.empty(); });
    else if (FItems.empty())
      return false;
    v = std::move(FItems.front());
    FItems.pop_front();
    FNotFull.notify_one();
    return true;
  }

 private:
  size_t FCap;
  std::mutex FLock;
  std::condition_variable FNotFull, FNotEmpty;
  std::deque<T> FItems;
};

}  // namespace cpaint
