#pragma once
// The illustration's segmentation: the busy-area map, the graph segmentation into
// small segments and the cheapest-first merging of adjacent segments into regions.
#include <vector>

#include "core/toolkit/Parallel.h"

namespace U_Illustration {

using U_WC4Base::TIntArray;
using U_WC4Base::TSingleArray;
// L*, a*, b* planes (or R, G, B), each row-major.
using TPlanes = std::vector<TSingleArray>;

// The root of i; every entry on the path from i then points at it.
int FindRoot(TIntArray& parent, int i);

// Every element's root numbered in raster order of the root's first element.
TIntArray NumberRoots(TIntArray& parent, int n, int& count);

struct THeapItem {
  double R;  // merge cost
  int A, B;
  int VA, VB;  // versions of A and B when the entry was made
};

// Min-heap on R.
struct THeap {
  std::vector<THeapItem> Items;
  int Count = 0;
  void Push(const THeapItem& item);
  THeapItem Pop();
};

// 0..1: where the picture is dense, undirected texture (foliage, grass).
TSingleArray BusyMap(const TSingleArray& l, int w, int h, double u);

// Graph segmentation of an 8-neighbourhood with adaptive thresholds K / size, then
// segments below minSize joined to a neighbour. Labels 0..count-1 in raster order.
TIntArray SquintSegments(const TPlanes& lab, int w, int h, double k, int minSize, int& count);

// Adjacent segments merged cheapest first while the cost stays below 1.
TIntArray MergeSegments(const TIntArray& labels, int count, const TPlanes& lab,
                        const TSingleArray& busy, int w, int h, double area, double tLarge,
                        double tSmall, double sBig, double sTiny, double lWeight, int& newCount);

}  // namespace U_Illustration
