#pragma once
// Stroke buffers that grow without clearing.
#include <cstddef>
#include <vector>

#include "platform/System.h"
#include "platform/UnsetAllocator.h"

class TOPTeam;

namespace cpaint {

// A stroke buffer: every element is written before it is read.
using TStrokePlane = std::vector<float, plat::TUnsetAllocator<float>>;

// Writes one element a page of a new buffer, so that each page comes in by a single
// write fault rather than a read fault followed by a copy-on-write one.
inline void TouchPages(float* p, size_t from, size_t to) {
  const size_t kStep = plat::PageBytes() / sizeof(float);
  for (size_t i = (from + kStep - 1) / kStep * kStep; i < to; i += kStep) p[i] = 0;
}

// a holds at least need elements, its contents not kept when it grows (the old storage
// freed first); new pages come in by TouchPages, on the team when there are many.
void FitBox(TStrokePlane& a, size_t need, TOPTeam* team = nullptr);

}  // namespace cpaint
