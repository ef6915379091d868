#pragma once
// "Adjustments" (401): brightness, contrast, saturation, local contrast ("structure")
// and a blur/sharpen slider; "Smooth edges" smooths the result.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace gfx {
class Image;
class Surface;
}  // namespace gfx

void ImageAdjustments(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                      int p5, bool preview);

// The colour matrix of brightness b, contrast k and saturation t (rows R, G, B, A;
// columns R, G, B, A, offset in units of full scale).
std::array<float, 20> AdjustmentsColorMatrix(float b, float k, float t);

// The structure step on w x h premultiplied BGRA words, in place: box radius r, gain g,
// strength l. report receives the step's progress values 5..90 in order.
void StructureStep(std::vector<uint32_t>& px, int w, int h, int r, float g, float l,
                   const std::function<void(int)>& report);
