#pragma once
// Crack chains: the borders between pixels of different labels, followed along the
// pixel corners from junction to junction (or around an island).
#include <vector>

namespace bl {

struct TPoint {
  int X = 0, Y = 0;
  bool operator==(const TPoint& o) const { return X == o.X && Y == o.Y; }
};

struct TChain {
  int Start = 0, Count = 0;  // points[Start .. Start + Count - 1]
  int Pos = -1;              // label on the right of the travel direction (y down); -1 outside
  int Neg = -1;              // label on the left
  bool Closed = false;       // then the last point repeats the first
};

void ExtractChains(const std::vector<int>& labels, int w, int h, std::vector<TPoint>& points,
                   std::vector<TChain>& chains);

}  // namespace bl
