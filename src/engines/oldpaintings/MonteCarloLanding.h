#pragma once
// Where the samples of a straight pose's canvas row land on its object: the running
// object coordinates are summed sample after sample, and the samples on the object are
// one run of the row (the coordinates only grow or only shrink along it).
#include <cstdint>

// The samples of a row still to walk.
struct TMCRowWalk {
  float U, V;            // object point of the next sample
  float DU, DV;          // added per sample, in this order
  int32_t At;            // canvas index of the next sample
  int32_t Step;          // canvas columns between samples
  int32_t Left;          // samples left in the row
  bool Started = false;  // the run on the object has begun
  bool Done = false;     // the run has ended or the row has
};

// The samples kept from a walk: object pixel index and canvas index, in row order.
struct TMCSampleRun {
  static constexpr int kSize = 64;
  // Room for one vector store past the last sample.
  int32_t Idx[kSize + 8], At[kSize + 8];
  int N = 0;
};

// Walks the next kSize samples of the row (fewer at its end or where it leaves the object)
// and appends the ones on the object whose solid bit is set (all of them when solid is
// null) to run, which must have room for kSize more.
void MCLandSamples(TMCRowWalk& w, int objW, int objH, const uint64_t* solid, TMCSampleRun& run);
