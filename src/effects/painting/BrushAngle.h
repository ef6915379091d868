#pragma once
// The direction in which a brush is elongated, so that stroke effects can turn it to
// follow the picture.
namespace gfx {
class Image;
}

// Orientation of the brush's principal axis from its alpha-weighted second moments, in
// radians within -pi/2..pi/2, x to the right and y downwards; 0 for an empty image or
// one without a visible pixel.
float BrushPrincipalAngle(const gfx::Image& brush);
