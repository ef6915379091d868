/*
 * Takes a picture through the whole painting: it fixes the working size, then reuses the last
 * result, paints at full size, or shrinks, paints and enlarges. The colour strength, contours and
 * accents follow in place on the full-size result. One finished painting is kept, with its key,
 * behind a lock shared by all callers; it is stored before those last passes, so changing their
 * settings needs no new painting. The source picture may be dropped during the painting and made
 * again for the lines.
 */
#include "engines/watercolour4/WC4Paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "core/toolkit/Loops.h"
#include "core/toolkit/Resample.h"
#include "engines/watercolour4/WC4Enlarge.h"
#include "engines/watercolour4/WC4Lines.h"
#include "platform/Rounding.h"
#include "platform/System.h"

namespace U_Watercolor4 {

using namespace U_WC4Base;

namespace {

// Guards the key and the result together, since a key is only meaningful beside the planes it was
// stored with.
std::mutex ResultCacheLock;
TWC4CacheKey StoredKey;
TPlanes StoredResult;

}  // namespace

// Works on the bit patterns and in order, so swapped values change the hash and 0.0 differs from
// -0.0.
uint64_t HashPlanes(const TPlanes& aPlanes) {
  uint64_t h = 0x243F6A8885A308D3ull;
  for (const TSingleArray& p : aPlanes)
    for (float v : p) {
      uint32_t bits;
      std::memcpy(&bits, &v, 4);
      h ^= bits;
      uint64_t z = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      h = z ^ (z >> 31);
    }
  return h;
}

// Colour and Contours are left out because the stored painting precedes them. A new setting that
// affects the painting itself must be added both here and where PaintPicture fills the key.
bool SameCacheKey(const TWC4CacheKey& a, const TWC4CacheKey& b) {
  return a.ImageHash == b.ImageHash && a.WholeHash == b.WholeHash && a.W == b.W && a.H == b.H &&
         a.Seed == b.Seed && a.Steps == b.Steps && a.WorkLong == b.WorkLong &&
         a.Detail == b.Detail && a.Opacity == b.Opacity && a.Texture == b.Texture &&
         a.Slivers == b.Slivers && a.Scale == b.Scale;
}

TPlanes CopyPlanes(const TPlanes& a) { return a; }

void ClearWC4Cache() {
  std::lock_guard<std::mutex> lock(ResultCacheLock);
  StoredKey = TWC4CacheKey();
  StoredResult.clear();
}

// A picture of 8000 x 6000 with Scale 0, Cap 1000 and CapFixed off has s = 4 and q = 2, so the cap
// rises to 2000, Ratio is 0.25, S is 2 and the work size 2000 x 1500. A cap below 1 turns the
// reduction off.
TWC4WorkSize WC4WorkSize(int w, int h, const TWC4Settings& aSet) {
  TWC4WorkSize ws;
  double s = aSet.Scale > 0 ? aSet.Scale : std::max(w, h) / 2000.0;
  const double q = s > 1 ? std::sqrt(s) : 1.0;
  int cap = aSet.Cap;
  if (cap >= 1 && q > 1 && !aSet.CapFixed)
    cap = std::max(cap, std::min(plat::RoundI(cap * q), 2000));
  ws.Cap = cap;
  ws.Ratio = cap >= 1 && s * 2000 > cap + 0.5 ? cap / (s * 2000) : 1.0;
  ws.S = s / q;
  ws.WW = w, ws.WH = h;
  if (ws.Ratio < 1) {
    // At least 16 pixels a side, and never more than the picture has: a thin
    // picture keeps its short side.
    ws.WW = std::min(w, std::max(16, plat::RoundI(w * ws.Ratio)));
    ws.WH = std::min(h, std::max(16, plat::RoundI(h * ws.Ratio)));
  }
  return ws;
}

namespace {

void PadAndPaintOf(TPlanes& aOut, const TPlanes& aIn, TPlanes* aFree, int w, int h, double aScale,
                   const TWC4Settings& aSet, const TWC4Progress& aProgress, bool aReduced) {
  const int p = plat::RoundI(16 * aScale);
  const int W = w + 2 * p, H = h + 2 * p;
  // Mirror without repeating the edge, kept inside the plane for thin pictures.
  auto mirror = [](int u, int n) {
    // One pixel would make the period 0 and the remainder below a division by zero. For n = 5 the
    // period is 8, so u = -1 gives 1 and u = 5 gives 3.
    if (n == 1) return 0;
    const int period = 2 * n - 2;
    u %= period;
    if (u < 0) u += period;
    return u < n ? u : period - u;
  };
  std::vector<int> mx(W), my(H);
  for (int x = 0; x < W; ++x) mx[x] = mirror(x - p, w);
  for (int y = 0; y < H; ++y) my[y] = mirror(y - p, h);
  TPlanes padded(3, TSingleArray(static_cast<size_t>(W) * H));
  for (int c = 0; c < 3; ++c)
    ParFor(H, [&](int y) {
      const float* src = aIn[c].data() + static_cast<size_t>(my[y]) * w;
      float* dst = padded[c].data() + static_cast<size_t>(y) * W;
      for (int x = 0; x < W; ++x) dst[x] = src[mx[x]];
    });
  // In the moving overload aFree is aIn itself, so aIn must not be read from here on. Its memory
  // goes back before the long painting starts.
  if (aFree) Release(*aFree);
  TPlanes res;
  PaintPadded(res, std::move(padded), W, H, aScale, aSet, aProgress, aReduced, p);
  aOut.assign(3, TSingleArray(static_cast<size_t>(w) * h));
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < h; ++y)
      std::copy_n(res[c].data() + static_cast<size_t>(y + p) * W + p, w,
                  aOut[c].data() + static_cast<size_t>(y) * w);
}

}  // namespace

void PadAndPaint(TPlanes& aOut, const TPlanes& aIn, int w, int h, double aScale,
                 const TWC4Settings& aSet, const TWC4Progress& aProgress, bool aReduced) {
  PadAndPaintOf(aOut, aIn, nullptr, w, h, aScale, aSet, aProgress, aReduced);
}

void PadAndPaint(TPlanes& aOut, TPlanes&& aIn, int w, int h, double aScale,
                 const TWC4Settings& aSet, const TWC4Progress& aProgress, bool aReduced) {
  PadAndPaintOf(aOut, aIn, &aIn, w, h, aScale, aSet, aProgress, aReduced);
}

namespace {

// The picture: planes held by the caller, or made from its source when they are read
// and dropped while the painting does not need them.
class TPicture {
 public:
  TPicture(const TPlanes* aHeld, const TWC4Source* aSource) : FHeld(aHeld), FSource(aSource) {}
  const TPlanes& Get() {
    if (FHeld) return *FHeld;
    // After Drop the next Get calls the source again, so the source has to deliver the same
    // picture each time. References taken before a Drop are no longer valid.
    if (FMade.empty()) FMade = (*FSource)();
    return FMade;
  }
  void Drop() { Release(FMade); }

 private:
  const TPlanes* FHeld;
  const TWC4Source* FSource;
  TPlanes FMade;
};

void PaintPicture(TPlanes& aResult, TPicture& aPic, int w, int h, const TWC4Settings& aSet,
                  const TWC4Progress& aProgress) {
  auto progress = [&](int p) {
    if (aProgress) aProgress(p);
  };
  WC4Serial = false;
  const TWC4WorkSize ws = WC4WorkSize(w, h, aSet);
  const double s = ws.S;
  // The cast keeps the product from overflowing int. A picture of 2000 x 1500 just qualifies;
  // larger ones are neither hashed nor stored and leave the kept result alone.
  const bool eligible = static_cast<int64_t>(w) * h <= 3000000;
  TWC4CacheKey key;
  bool hit = false;
  if (eligible) {
    key.ImageHash = HashPlanes(aPic.Get());
    key.WholeHash = aSet.Whole.empty() ? 0 : HashPlanes(aSet.Whole);
    key.W = w, key.H = h, key.Seed = aSet.Seed, key.Steps = aSet.Steps, key.WorkLong = ws.Cap;
    key.Detail = aSet.Detail, key.Opacity = aSet.Opacity, key.Texture = aSet.Texture;
    key.Slivers = aSet.Slivers, key.Scale = s;
    std::lock_guard<std::mutex> lock(ResultCacheLock);
    if (!StoredResult.empty() && SameCacheKey(key, StoredKey)) {
      aResult = CopyPlanes(StoredResult);
      hit = true;
    }
  }
  if (hit) {
    progress(95);
  } else if (ws.Ratio >= 1) {
    PadAndPaint(aResult, aPic.Get(), w, h, s, aSet, aProgress, false);
  } else {
    TPlanes small(3);
    for (int c = 0; c < 3; ++c) small[c] = ResizeLanczos(aPic.Get()[c], w, h, ws.WW, ws.WH);
    aPic.Drop();
    TPlanes work;
    PadAndPaint(work, std::move(small), ws.WW, ws.WH, s * ws.Ratio, aSet, aProgress, true);
    plat::ReturnFreeMemory();
    progress(95);
    aResult = Enlarge(std::move(work), ws.WW, ws.WH, w, h, s, aSet.Seed, TextureFactor(aSet));
    Release(work);
    plat::ReturnFreeMemory();
    if (aSet.Frame) aSet.Frame(97, aResult, w, h);
  }
  // Must stay ahead of the colour and line passes, which change aResult in place without being
  // part of the key.
  if (eligible && !hit) {
    std::lock_guard<std::mutex> lock(ResultCacheLock);
    StoredKey = key;
    StoredResult = CopyPlanes(aResult);
  }
  if (aSet.Colour != 50) {
    // Colour 0 gives a factor of 0.4, 50 gives 1 and 100 gives 1.6, which is why 50 skips the
    // pass. At 1.6 a channel of 0.8 over a grey of 0.5 becomes 0.98.
    const double fc = aSet.Colour * 1.2 / 100 + 0.4;
    ParFor(h, [&](int y) {
      for (int x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        // The grey is taken from all three channels before the loop below overwrites them.
        const float L = static_cast<float>(0.299 * aResult[0][i] + 0.587 * aResult[1][i] +
                                           0.114 * aResult[2][i]);
        for (int c = 0; c < 3; ++c) {
          const float d = aResult[c][i] - L;
          aResult[c][i] = static_cast<float>(std::clamp(L + fc * d, 0.0, 1.0));
        }
      }
    });
  }
  if (aSet.Contours >= 1) {
    progress(98);
    const double u = s * 2000 / 220;
    // The lines need the full-size source, so planes dropped earlier are made again here. The
    // reference serves both passes, so no Drop may come between them.
    const TPlanes& in = aPic.Get();
    // The bands' storage, made on the workers, goes back after each pass.
    U_WC4Lines::WC4Contours(in, aResult, w, h, u, aSet.Contours / 100.0, aSet.Seed);
    plat::ReturnFreeMemory();
    U_WC4Lines::WC4Accents(in, aResult, w, h, u, aSet.Contours / 100.0, aSet.Seed);
    plat::ReturnFreeMemory();
  }
  progress(100);
}

}  // namespace

void WC4Paint(TPlanes& aResult, const TPlanes& aIn, int w, int h, const TWC4Settings& aSet,
              const TWC4Progress& aProgress) {
  TPicture pic(&aIn, nullptr);
  PaintPicture(aResult, pic, w, h, aSet, aProgress);
}

void WC4Paint(TPlanes& aResult, const TWC4Source& aSource, int w, int h, const TWC4Settings& aSet,
              const TWC4Progress& aProgress) {
  TPicture pic(nullptr, &aSource);
  PaintPicture(aResult, pic, w, h, aSet, aProgress);
}

}  // namespace U_Watercolor4
