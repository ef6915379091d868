#pragma once
// The planes of the two pen effects ("Ballpoint pen" and "Crosshatch 2"): the
// scale of their strokes, the paper grain hash and value noise, the blurred grey
// planes, the difference-of-Gaussians line map with its thinning and width
// estimate, and the dilation of a level map. Every per-pixel step is a loop over
// the rows on the worker pool, each row writing only its own row.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace gfx {
class Image;
}

namespace sketch {

// A w x h working plane, allocated without a serial fill.
template <typename T>
struct TPlane {
  std::unique_ptr<T[]> Mem;
  size_t Size = 0;

  TPlane() = default;
  explicit TPlane(size_t n) { Alloc(n); }
  void Alloc(size_t n) {
    Mem.reset(new T[n]);
    Size = n;
  }
  // Allocated and cleared to zero on the worker pool.
  void Zero(size_t n);
  void Release() {
    Mem.reset();
    Size = 0;
  }
  T* data() const { return Mem.get(); }
  T& operator[](size_t i) const { return Mem[i]; }
  bool Empty() const { return !Mem; }
};

// The alpha of every pixel of copy (premultiplied BGRA); *anyBelowOpaque, when
// given, tells whether one is below 255.
TPlane<uint8_t> AlphaPlane(const gfx::Image& copy, bool* anyBelowOpaque = nullptr);

// A w x h plane of opaque white, filled on the worker pool.
TPlane<uint32_t> WhitePlane(int w, int h);

// Stroke scale from the longer side of the whole picture: 1 at 1500 pixels,
// within 0.5 ... 4.
float PenScale(int fullW, int fullH);

// The run's stream start: (fullW << 16) xor fullH xor 9E3779B9 xor resolved; 0 -> 1.
uint32_t PenSeed(int fullW, int fullH, int32_t resolvedSeed);

uint32_t CellHash(int32_t x, int32_t y, int32_t seed);
// Smooth value noise 0 ... 1 on cells of Scale pixels.
float ValueNoise(float x, float y, float scale, int32_t seed);

// The grey plane (one byte a pixel) blurred with sigma, clamped at the edges, as
// values 0 ... 1. Raises failure when its memory cannot be had.
TPlane<float> BlurGrey(const uint8_t* grey, int w, int h, float sigma, const char* failure);

// Line map of the extended difference of Gaussians D = g1 - 0.98 g2: the strength
// b = -tanh(phi (D - eps)) below eps (else 0), stored as min(255, nearest(b * 229.5))
// where b is at least 0.35.
void PenLineMap(const float* g1, const float* g2, int w, int h, float eps, float phi,
                uint8_t* lineMap);

// Zhang-Suen thinning of lineMap in place; widthMap receives the iteration that
// removed each pixel (0 for kept and never-line pixels). At most maxIter iterations.
void PenThin(uint8_t* lineMap, uint8_t* widthMap, int w, int h, int maxIter);

// On the centre lines: widthMap := min(255, 2 d + 1) with d the largest removal
// iteration among the removed 3 x 3 neighbours.
void PenWidthMap(const uint8_t* lineMap, uint8_t* widthMap, int w, int h);

// c / 255 in single precision for every byte value c.
const float* ByteFractions();

// Grows map by the largest value within radius along rows, then along columns.
void DilateLevels(uint8_t* map, int w, int h, int radius);

}  // namespace sketch
