/*
 * Holds the tracer's state and results: loops in RawLoops refer by index to arcs in Arcs, so a
 * border shared by two regions exists once. Calls to TraceLoop add to both lists and mark Visited.
 */
#pragma once
// Boundary tracing of the vectorizer: loops on the lattice of pixel corners, cut at
// junctions into arcs that are stored once and shared by both regions they separate.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/TVectorizeRegion.h"
#include "effects/vector/VectorizeState.h"

struct TPointRec {
  int X = 0, Y = 0;
  bool operator==(const TPointRec&) const = default;
};

// An open arc includes both end junctions; a closed one does not repeat its first point.
struct TVectArc {
  bool Closed = false;
  std::vector<TPointRec> Pts;
  int Scale = 0;
  float Thick = 0;
  gfx::Point TanStart, TanEnd;
  bool HasTanStart = false, HasTanEnd = false;
  TVectorizeLoop Fit;
};

// Reversed means the loop runs through the stored points backwards.
struct TArcInstance {
  int ArcId = 0;
  bool Reversed = false;
};

struct TRawLoop {
  int Region = 0;
  std::vector<TArcInstance> Arcs;
};

// Keeps a pointer to the labels, which must outlive the tracer.
struct TVectTracer {
  int w = 0, h = 0;
  const std::vector<int>* LabelMap = nullptr;
  std::vector<uint8_t> Visited;
  std::vector<TVectArc> Arcs;
  std::vector<TRawLoop> RawLoops;
  std::unordered_map<uint64_t, int> ArcIndex;
  std::vector<TPointRec> TracePts;
  std::vector<int> TraceJunctions;

  TVectTracer(int width, int height, const std::vector<int>& labels);
  int LabelAt(int x, int y) const {
    return x < 0 || y < 0 || x >= w || y >= h ? -1 : (*LabelMap)[size_t(y) * w + x];
  }
  bool IsJunction(int X, int Y) const;
  // Tells whether a loop has gone down the pixel's left edge; x and y must be inside the image.
  bool IsVisited(int x, int y) const {
    const size_t i = size_t(y) * w + x;
    return (Visited[i >> 3] >> (i & 7)) & 1;
  }
  // The pixel's left neighbour must have another label, as the walk starts down that edge.
  void TraceLoop(int x0, int y0);
  int AddOpenArc(std::vector<TPointRec> pts, bool& reversed);
  int AddClosedArc(const std::vector<TPointRec>& pts);
};

bool PointLess(const TPointRec& a, const TPointRec& b);
uint64_t HashPoints(const std::vector<TPointRec>& pts);
