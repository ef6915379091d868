#pragma once
// The engine entry: working size, the one-entry result cache, the enlargement of a
// painting made on a reduced copy, colour intensity, contours and dark accents.
#include <cstdint>
#include <functional>

#include "engines/watercolour4/WC4Pipeline.h"

namespace U_Watercolor4 {

struct TWC4CacheKey {
  uint64_t ImageHash = 0, WholeHash = 0;
  int W = 0, H = 0, Seed = 0, Steps = 0, WorkLong = 0, Detail = 0, Opacity = 0, Texture = 0,
      Slivers = 0;
  double Scale = 0;
};

// The work plan of a picture (exposed for tests).
struct TWC4WorkSize {
  double S = 0;      // painting scale after the compression of large pictures
  double Ratio = 1;  // reduction ratio, 1 for none
  int Cap = 0;       // effective cap of the working long side
  int WW = 0, WH = 0;
};

TWC4WorkSize WC4WorkSize(int w, int h, const TWC4Settings& aSet);
uint64_t HashPlanes(const TPlanes& aPlanes);
bool SameCacheKey(const TWC4CacheKey& a, const TWC4CacheKey& b);
TPlanes CopyPlanes(const TPlanes& a);
// Empties the result cache (tests).
void ClearWC4Cache();

// The progress callback also receives -1: a cancellation check only.
void WC4Paint(TPlanes& aResult, const TPlanes& aIn, int w, int h, const TWC4Settings& aSet,
              const TWC4Progress& aProgress);
// The picture's planes made by aSource when they are read; a large picture's are not
// kept while its reduced copy is painted.
using TWC4Source = std::function<TPlanes()>;
void WC4Paint(TPlanes& aResult, const TWC4Source& aSource, int w, int h, const TWC4Settings& aSet,
              const TWC4Progress& aProgress);
void PadAndPaint(TPlanes& aOut, const TPlanes& aIn, int w, int h, double aScale,
                 const TWC4Settings& aSet, const TWC4Progress& aProgress, bool aReduced);
// The same, freeing the picture once it is padded.
void PadAndPaint(TPlanes& aOut, TPlanes&& aIn, int w, int h, double aScale,
                 const TWC4Settings& aSet, const TWC4Progress& aProgress, bool aReduced);

}  // namespace U_Watercolor4
