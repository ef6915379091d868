#pragma once
// Triangle meshes with texture coordinates, drawn with an image.
#include <cstdint>
#include <vector>

#include "platform/gfx/ColorFilter.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Sampling.h"

namespace gfx {

class Surface;

struct VertexMesh {
  std::vector<Point> positions;   // local coordinates
  std::vector<Point> texCoords;   // image pixels, one per position
  std::vector<uint16_t> indices;  // triangles; empty: consecutive triples of positions
  int triangleCount() const {
    return int((indices.empty() ? positions.size() : indices.size()) / 3);
  }
};

// A device row span [x0, x1) of triangle `tri`.
struct MeshSpan {
  int y, x0, x1, tri;
};

// Rasterises the triangles of device-space points without anti-aliasing: a
// pixel belongs to a triangle when its centre lies inside, centres on an edge
// going to the triangle whose interior lies right or below of it (top-left
// rule), so triangles sharing an edge neither overlap nor leave gaps. Spans are
// clipped to `clip`.
void RasterizeTriangles(const std::vector<Point>& devicePoints,
                        const std::vector<uint16_t>& indices, const IRect& clip,
                        std::vector<MeshSpan>* spans);

// Draws the mesh onto the surface through `ctm` (local to device) inside the
// device rectangle `clip`: each pixel samples the image (clamped edges, the
// given sampling) at the texture coordinate interpolated over its triangle,
// passes through the colour filter when one is given, is scaled by alpha and
// composited source-over. Triangles with degenerate texture or device
// coordinates are skipped.
void DrawVertices(Surface& surface, const Matrix& ctm, const IRect& clip, const VertexMesh& mesh,
                  const Image& image, const SamplingOptions& sampling,
                  const ColorFilter* colorFilter = nullptr, float alpha = 1.0f);

}  // namespace gfx
