#pragma once
// The resolution block of saved JPEG files: a 76-byte Exif APP1 segment that
// states the dpi, replacing every Exif segment the file held.
#include <cstdint>
#include <string>
#include <vector>

// The segment itself, marker included.
std::vector<uint8_t> JpegResolutionSegment(int dpi);

// The file's bytes with the segment in place; false (and `out` untouched) when the
// bytes do not start with a start-of-image marker. A segment length that runs past
// the end raises.
bool WithJpegResolution(const std::vector<uint8_t>& in, int dpi, std::vector<uint8_t>& out);

// Rewrites a JPEG file with the segment; nothing happens when the file does not
// exist or is not a JPEG. The file is replaced only by a complete new one.
void SetJPEGDPI(const std::string& fileName, int dpi);
