#pragma once
// Parallel PNG writer: horizontal bands filtered and deflated on a private pool,
// joined into one zlib stream by sync flushes and combined Adler-32 checksums.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gfx/Image.h"

// 32-bit BGRA pixels (blue, green, red, alpha bytes), rows top down.
struct TPngPixels {
  const uint8_t* Bits = nullptr;
  int Width = 0;
  int Height = 0;
  ptrdiff_t RowBytes = 0;
  bool Premultiplied = true;
  bool KnownOpaque = false;  // the picture says so: the opacity scan is skipped
};

// Rows per band: about 4 MiB of 32-bit pixels, at least 8 rows, at most the height.
int PngBandRows(int width, int height);

// Writes the file, replacing an existing one only once the new file is complete.
// Raises "PNG: pixels not readable", "PNG: zlib" or the file system's error.
void SavePngPixels(const TPngPixels& px, const std::string& fileName, int dpi, int workers);

// A picture of the drawing layer; premultiplied pixels are written with straight alpha.
void SavePngFile(const gfx::Image& image, const std::string& fileName, int dpi, int workers);

// The same with a chosen band height (tests of many bands on small pictures).
void SavePngPixelsInBands(const TPngPixels& px, const std::string& fileName, int dpi, int workers,
                          int bandRows);

// Pixels-per-metre value of the physical-size chunk for a resolution in dpi.
uint32_t PngPixelsPerMetre(int dpi);
