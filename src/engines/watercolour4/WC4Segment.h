#pragma once
// Segmentation of the paint target: the squinted and flattened input, the graph
// segmentation and the greedy merging of its regions by plane-fit colour cost.
#include <vector>

#include "engines/watercolour4/WC4Settings.h"

namespace U_Watercolor4 {

using U_WC4Base::TByteArray;
using U_WC4Base::TDoubleArray;
using U_WC4Base::TIntArray;

TSingleArray MedianDisc(const TSingleArray& p, int w, int h, int r, float aLo, float aScale);
TPlanes SquintInput(const TPlanes& aIn, int w, int h, int r);
TPlanes FlatSegInput(const TPlanes& aIn, int w, int h, double aScale, int aSeed,
                     TSingleArray& aFlat);
TIntArray RadixOrder(const TSingleArray& a);
TIntArray GraphSegment(const TPlanes& p, int w, int h, double k, double aMinSize, int& aCount);

struct THeapItem {
  double D;
  int A, B, VA, VB;
};

struct THeap {
  std::vector<THeapItem> Items;
  int Count = 0;
  void Push(const THeapItem& it);
  THeapItem Pop();
  // Drops the items for which stale(item) holds and orders the rest again; the items
  // still popped come out in the same order.
  template <class F>
  void Purge(F stale) {
    int k = 0;
    for (int i = 0; i < Count; ++i)
      if (!stale(Items[i])) Items[k++] = Items[i];
    Count = k;
    for (int i = Count / 2 - 1; i >= 0; --i) SiftDown(i);
  }

 private:
  void SiftDown(int i);
};

class TMergeCtx {
 public:
  explicit TMergeCtx(int n);
  double SSE(const double* g, const double* v, double n) const;
  double OwnSSE(int r);
  double Dist(int a, int b);
  // aOut[k] = Dist(a, b[k]) for k < aCount.
  void DistMany(int a, const int* b, int aCount, double* aOut);
  void Join(int a, int b);

  int N;
  std::vector<double> Cnt, Tt, Ms, FlatSum;
  std::vector<double> G;  // 5 a region
  std::vector<double> V;  // 12 a region
  std::vector<int> OwnVer;
  std::vector<double> OwnVal;
  std::vector<int> Ver, Par;
  std::vector<std::vector<int>> Nb;
  std::vector<bool> Sliver;
};

bool Solve3(double m[3][3], double r[3], double x[3]);
std::vector<int> LabelRoots(const std::vector<int>& aPar);
TIntArray MergeRegions(const TIntArray& aLabels, int n, const TPlanes& aFeat, int w, int h,
                       const TSingleArray& aTol, const TSingleArray& aMin, double aSliverW,
                       double aGate, double aGateArea, const TSingleArray& aFlat);

}  // namespace U_Watercolor4
