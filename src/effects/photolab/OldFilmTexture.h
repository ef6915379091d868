#pragma once
// The film grain and scratch picture that the vintage look's grain follows: the
// resource repository's "OldFilmTexture" unless a test installs another source.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gfx/Image.h"

// The film grain and scratch picture of the vintage look; an empty image drops the
// texture part of the grain. An empty source restores the repository's picture.
using TFilmTextureSource = std::function<gfx::Image()>;
void SetOldFilmTextureSource(TFilmTextureSource source);
gfx::Image OldFilmTexture();

// The luma plane of a texture picture, (77 R + 150 G + 29 B) shr 8 a pixel, and its mean.
struct TTextureLuma {
  int Width = 0, Height = 0, Mean = 0;
  std::vector<uint8_t> Values;
  bool Empty() const { return Values.empty(); }
};
TTextureLuma TextureLumaOf(const gfx::Image& texture);
// The same, kept for the last picture asked for (any thread); null for no picture.
std::shared_ptr<const TTextureLuma> CachedTextureLuma(const gfx::Image& texture);
