/*
 * Computes pixel buffer sizes and converts pixels between the layer's formats. ConvertPixels
 * checks both buffers, then either copies rows whole or passes each pixel through a common 32-bit
 * BGRA word: ReadWord, alpha adjustment, WriteWord. EachRow runs the row work for both paths, on
 * the calling thread for small pictures and on the worker pool for large ones, so a row function
 * may touch only its own row.
 */
#include "platform/gfx/ImageInfo.h"

#include <algorithm>
#include <cstring>

#include "platform/Parallel.h"
#include "platform/gfx/Color.h"

namespace gfx {

uint64_t ImageInfo::computeByteSize(size_t rowBytes) const {
  if (!validDimensions() || rowBytes < minRowBytes()) return 0;
  // The last row needs no padding: 10 x 3 BGRA pixels with rowBytes 64 take 64 * 2 + 40 = 168
  // bytes. The 128-bit product cannot overflow before it is compared with the limit.
  unsigned __int128 total = (unsigned __int128)rowBytes * unsigned(height - 1) + minRowBytes();
  if (total > (unsigned __int128)(UINT64_C(1) << 47)) return 0;
  return uint64_t(total);
}

namespace {

// Every source pixel read as a premultiplied or unpremultiplied BGRA word.
inline uint32_t ReadWord(ColorType ct, const uint8_t* p) {
  switch (ct) {
    case ColorType::BGRA_8888: {
      uint32_t v;
      // memcpy avoids any alignment demand on p.
      std::memcpy(&v, p, 4);
      return v;
    }
    case ColorType::RGBA_8888:
      return PackPM(p[3], p[0], p[1], p[2]);
    case ColorType::Alpha_8:
      // Coverage becomes the alpha byte and the colour bytes stay zero, which is black.
      return uint32_t(p[0]) << 24;
  }
  return 0;
}

inline void WriteWord(ColorType ct, uint8_t* p, uint32_t v) {
  switch (ct) {
    case ColorType::BGRA_8888:
      std::memcpy(p, &v, 4);
      break;
    case ColorType::RGBA_8888:
      p[0] = PMGetR(v);
      p[1] = PMGetG(v);
      p[2] = PMGetB(v);
      p[3] = PMGetA(v);
      break;
    case ColorType::Alpha_8:
      p[0] = uint8_t(v >> 24);
      break;
  }
}

// Pictures of at least this many pixels are converted in row bands on the worker pool.
constexpr int64_t kParallelPixels = int64_t(1) << 18;

template <typename RowFn>
void EachRow(int w, int h, RowFn&& row) {
  const int workers = plat::ParallelWorkers();
  // Widening w first keeps the product from overflowing int. A 512 x 512 picture has exactly
  // kParallelPixels pixels and already goes to the pool.
  if (int64_t(w) * h < kParallelPixels || workers <= 1) {
    for (int y = 0; y < h; ++y) row(y);
    return;
  }
  plat::ParallelRowBands(0, h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) row(y);
  });
}

}  // namespace

bool ConvertPixels(const ImageInfo& dstInfo, void* dst, size_t dstRowBytes,
                   const ImageInfo& srcInfo, const void* src, size_t srcRowBytes) {
  if (dstInfo.width != srcInfo.width || dstInfo.height != srcInfo.height) return false;
  if (dstInfo.isEmpty() || !dst || !src) return false;
  // A shorter stride would make rows overlap or run past their data.
  if (dstRowBytes < dstInfo.minRowBytes() || srcRowBytes < srcInfo.minRowBytes()) return false;
  const int w = dstInfo.width, h = dstInfo.height;
  const bool srcColour = srcInfo.colorType != ColorType::Alpha_8;
  const bool dstColour = dstInfo.colorType != ColorType::Alpha_8;
  if (dstColour && !srcColour) {
    // Alpha to colour: black with that alpha.
  }
  AlphaType sa = srcInfo.alphaType, da = dstInfo.alphaType;
  // An opaque source fits either way; an opaque destination takes premultiplied data
  // and forces alpha to 255 below.
  bool premul = sa == AlphaType::Unpremul && da == AlphaType::Premul && srcColour;
  bool unpremul = sa == AlphaType::Premul && da == AlphaType::Unpremul && srcColour;
  bool forceOpaque = da == AlphaType::Opaque && dstColour && sa != AlphaType::Opaque;
  if (srcInfo.colorType == dstInfo.colorType && !premul && !unpremul && !forceOpaque) {
    // Only the pixels are copied; padding at the end of destination rows stays untouched.
    const size_t n = dstInfo.minRowBytes();
    EachRow(w, h, [&](int y) {
      std::memcpy(static_cast<uint8_t*>(dst) + size_t(y) * dstRowBytes,
                  static_cast<const uint8_t*>(src) + size_t(y) * srcRowBytes, n);
    });
    return true;
  }
  const int sb = srcInfo.bytesPerPixel(), db = dstInfo.bytesPerPixel();
  EachRow(w, h, [&](int y) {
    const uint8_t* s = static_cast<const uint8_t*>(src) + size_t(y) * srcRowBytes;
    uint8_t* d = static_cast<uint8_t*>(dst) + size_t(y) * dstRowBytes;
    for (int x = 0; x < w; ++x, s += sb, d += db) {
      uint32_t v = ReadWord(srcInfo.colorType, s);
      if (premul) {
        v = PremultiplyColor(v);
      } else if (unpremul) {
        v = UnpremultiplyPM(v);
      }
      // Runs after the alpha conversion, which still needs the original alpha.
      if (forceOpaque) v |= 0xFF000000u;
      WriteWord(dstInfo.colorType, d, v);
    }
  });
  return true;
}

}  // namespace gfx
