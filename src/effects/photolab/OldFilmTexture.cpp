#include "effects/photolab/OldFilmTexture.h"

#include <cmath>
#include <mutex>

#include "effects/photolab/PhotoLabPixels.h"

using namespace photolab;

namespace {

uint32_t Hash(uint32_t a, uint32_t b) {
  uint32_t h = a * 0x9E3779B1u ^ b * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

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
  if (source) return source();
  static const gfx::Image standIn = GeneratedOldFilmTexture();
  return standIn;
}

gfx::Image GeneratedOldFilmTexture() {
  constexpr int w = 2904, h = 2064;
  std::vector<uint32_t> px(size_t(w) * h);
  // Scratches: thin vertical lines, light or dark, wandering slowly.
  constexpr int kScratches = 14;
  struct TScratch {
    float X, Drift, Width;
    int Delta, Top, Bottom;
  } scratches[kScratches];
  for (int i = 0; i < kScratches; ++i) {
    const uint32_t r = Hash(i, 77);
    scratches[i].X = float(r % w);
    scratches[i].Drift = (float((r >> 8) % 1000) - 500.0f) / 500.0f * 0.02f;
    scratches[i].Width = 0.6f + float((r >> 20) % 10) / 10.0f;
    scratches[i].Delta = (r & 1u) ? 70 : -55;
    scratches[i].Top = int(Hash(i, 78) % (h / 2));
    scratches[i].Bottom = scratches[i].Top + h / 3 + int(Hash(i, 79) % (h / 2));
  }
  plat::ParallelFor(0, h, [&](int y) {
    uint32_t* row = px.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      // Clumped grain: the mean of a 2 x 2 cell hash and a fine hash.
      const int coarse = int(Hash(x / 2, y / 2) & 63u) - 32;
      const int fine = int(Hash(x, y + 100000) & 31u) - 16;
      int v = 128 + coarse / 2 + fine / 2;
      // Dust: rare dark specks of a few pixels.
      if ((Hash(x / 3, y / 3 + 500000) & 8191u) == 0) v -= 80;
      for (const TScratch& s : scratches) {
        if (y < s.Top || y > s.Bottom) continue;
        const float d = std::fabs(float(x) - (s.X + s.Drift * float(y - s.Top)));
        if (d < s.Width) v += int(float(s.Delta) * (1 - d / s.Width));
      }
      const uint32_t c = ClampByte(v);
      row[x] = PackBGRA(c, c, c, 255);
    }
  });
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

TTextureLuma TextureLumaOf(const gfx::Image& texture) {
  TTextureLuma t;
  if (texture.isNull() || texture.width() <= 0 || texture.height() <= 0) return t;
  const gfx::Image px = texture.asPremulBGRA();
  if (px.isNull() || px.pixels() == nullptr) return t;
  t.Width = px.width();
  t.Height = px.height();
  t.Values.resize(size_t(t.Width) * t.Height);
  std::vector<int64_t> rowSums(t.Height, 0);
  plat::ParallelFor(0, t.Height, [&](int y) {
    const uint32_t* s = px.row32(y);
    uint8_t* d = t.Values.data() + size_t(y) * t.Width;
    int64_t sum = 0;
    for (int x = 0; x < t.Width; ++x) {
      const uint32_t c = s[x];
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
