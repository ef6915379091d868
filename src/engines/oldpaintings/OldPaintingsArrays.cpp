/*
 * Copies blocks between row-major arrays: three templates do the work, and the named functions fix
 * the element type to 32-bit words or bytes. A cut block is packed, its stride being the
 * rectangle's own width, and a paste with the same rectangle reads it back in that layout.
 */
#include "engines/oldpaintings/OldPaintingsArrays.h"

#include <algorithm>

namespace {

template <class T>
std::vector<T> Crop(const std::vector<T>& px, int w, const gfx::IRect& r) {
  // A negative extent counts as zero, so an inverted rectangle gives an empty block.
  const int rw = std::max(0, r.width()), rh = std::max(0, r.height());
  std::vector<T> out(size_t(rw) * rh);
  // With w = 10, left = 2 and top = 3, the first row is read from index 32.
  for (int y = 0; y < rh; ++y)
    std::copy_n(px.begin() + (size_t(r.top + y) * w + r.left), rw, out.begin() + size_t(y) * rw);
  return out;
}

template <class T>
std::vector<T> Transpose(const std::vector<T>& px, int a, int b) {
  std::vector<T> out(size_t(a) * b);
  // With a = 3 and b = 2, index 2 (x = 2, y = 0) goes to index 4. A second call with a and b
  // swapped restores the input.
  for (int y = 0; y < b; ++y)
    for (int x = 0; x < a; ++x) out[size_t(x) * b + y] = px[size_t(y) * a + x];
  return out;
}

// The block needs at least width x height elements for r, since its rows are read without a size
// test.
template <class T>
void Paste(std::vector<T>& px, int w, const gfx::IRect& r, const std::vector<T>& block) {
  const int rw = std::max(0, r.width()), rh = std::max(0, r.height());
  for (int y = 0; y < rh; ++y)
    std::copy_n(block.begin() + size_t(y) * rw, rw, px.begin() + (size_t(r.top + y) * w + r.left));
}

}  // namespace

std::vector<uint32_t> CropPixels(const std::vector<uint32_t>& px, int w, const gfx::IRect& r) {
  return Crop(px, w, r);
}
std::vector<uint8_t> CropBytes(const std::vector<uint8_t>& px, int w, const gfx::IRect& r) {
  return Crop(px, w, r);
}
std::vector<uint32_t> TransposePixels(const std::vector<uint32_t>& px, int a, int b) {
  return Transpose(px, a, b);
}
std::vector<uint8_t> TransposeBytes(const std::vector<uint8_t>& px, int a, int b) {
  return Transpose(px, a, b);
}
void PastePixels(std::vector<uint32_t>& px, int w, const gfx::IRect& r,
                 const std::vector<uint32_t>& block) {
  Paste(px, w, r, block);
}
void PasteBytes(std::vector<uint8_t>& px, int w, const gfx::IRect& r,
                const std::vector<uint8_t>& block) {
  Paste(px, w, r, block);
}
