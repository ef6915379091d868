#pragma once
// Rows of a plane in fixed blocks on the worker pool. The blocks do not depend
// on the number of workers, and body(y0, y1) sees each block of rows [y0, y1)
// once; the bodies must not call the runner's routines (they read the run's
// thread state).
#include <algorithm>

#include "platform/Parallel.h"

namespace sketch {

template <typename Body>
void ForRowBlocks(int y0, int y1, int rowsPerTask, const Body& body) {
  if (y1 <= y0) return;
  const int blocks = (y1 - y0 + rowsPerTask - 1) / rowsPerTask;
  plat::ParallelFor(0, blocks, [&](int b) {
    const int s = y0 + b * rowsPerTask;
    body(s, std::min(y1, s + rowsPerTask));
  });
}

// body(y) for each row of [y0, y1), in the same blocks.
template <typename Body>
void ForEachRow(int y0, int y1, int rowsPerTask, const Body& body) {
  ForRowBlocks(y0, y1, rowsPerTask, [&](int s, int e) {
    for (int y = s; y < e; ++y) body(y);
  });
}

template <typename Body>
void ForRows(int h, int rowsPerTask, const Body& body) {
  ForRowBlocks(0, h, rowsPerTask, body);
}

}  // namespace sketch
