/*
 * Supplies the film texture and its luma plane. OldFilmTexture prefers an installed source over
 * the repository's picture, and CachedTextureLuma keeps the plane of one picture so that repeated
 * runs need not compute it again. Source and cache have separate locks.
 */
#include "effects/photolab/OldFilmTexture.h"

#include <cmath>
#include <mutex>

#include "brushes/Repository.h"
#include "effects/photolab/PhotoLabPixels.h"

using namespace photolab;

namespace {

std::mutex gTextureLock;
TFilmTextureSource gTextureSource;

// The luma of the last texture asked for, kept while the picture stays the same.
std::mutex gLumaLock;
uint64_t gLumaId = 0;
std::shared_ptr<const TTextureLuma> gLuma;

}  // namespace

std::shared_ptr<const TTextureLuma> CachedTextureLuma(const gfx::Image& texture) {
  if (texture.isNull()) return nullptr;
  std::lock_guard<std::mutex> g(gLumaLock);
  // The image's ID decides whether the plane is still current. The lock stays held during the
  // computation, so concurrent callers wait and share one result.
  if (!gLuma || gLumaId != texture.uniqueID()) {
    gLuma = std::make_shared<const TTextureLuma>(TextureLumaOf(texture));
    gLumaId = texture.uniqueID();
  }
  return gLuma;
}

void SetOldFilmTextureSource(TFilmTextureSource source) {
  std::lock_guard<std::mutex> g(gTextureLock);
  gTextureSource = std::move(source);
}

gfx::Image OldFilmTexture() {
  TFilmTextureSource source;
  {
    std::lock_guard<std::mutex> g(gTextureLock);
    source = gTextureSource;
  }
  // Called outside the lock, so a source may install another one.
  if (source) return source();
  return Repository().OldFilmTexture;
}

TTextureLuma TextureLumaOf(const gfx::Image& texture) {
  TTextureLuma t;
  if (texture.isNull() || texture.width() <= 0 || texture.height() <= 0) return t;
  const gfx::Image px = texture.asPremulBGRA();
  if (px.isNull() || px.pixels() == nullptr) return t;
  t.Width = px.width();
  t.Height = px.height();
  t.Values.resize(size_t(t.Width) * t.Height);
  // One sum per row lets the workers add without sharing a counter.
  std::vector<int64_t> rowSums(t.Height, 0);
  plat::ParallelFor(0, t.Height, [&](int y) {
    const uint32_t* s = px.row32(y);
    uint8_t* d = t.Values.data() + size_t(y) * t.Width;
    int64_t sum = 0;
    for (int x = 0; x < t.Width; ++x) {
      const uint32_t c = s[x];
      // The weights add up to 256, so white stays 255 and the result fits a byte.
      d[x] = uint8_t((77 * ChR(c) + 150 * ChG(c) + 29 * ChB(c)) >> 8);
      sum += d[x];
    }
    rowSums[y] = sum;
  });
  int64_t sum = 0;
  for (int64_t s : rowSums) sum += s;
  t.Mean = int(sum / (int64_t(t.Width) * t.Height));
  return t;
}
