#pragma once
// Writing pictures to files: the format follows the extension.
#include <string>

#include "platform/gfx/Image.h"

// The file's extension in lower case with its dot ("" when it has none).
std::string LowerExtension(const std::string& fileName);

// The plain encoder: ".jpg", ".jpeg" and ".webp" at the quality (1..100), ".png"
// lossless; any other extension raises "Invalid extension", a failed encode raises
// with the file name as message, a missing folder with a message that names it. The
// file is replaced only by a complete new one.
void EncodeImageFile(const gfx::Image& image, const std::string& fileName, int quality);

// A user's picture: PNG through the parallel writer with the resolution, JPEG and
// WebP through the encoder at the quality, JPEG then with its resolution block. A
// missing folder raises as above.
void WriteImageFile(const gfx::Image& image, const std::string& fileName, int quality, int dpi,
                    int workers);
