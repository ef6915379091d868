#include "platform/gfx/Vertices.h"

#include <algorithm>
#include <cmath>

#include "platform/Parallel.h"
#include "platform/gfx/BlendMode.h"
#include "platform/gfx/Surface.h"

namespace gfx {

namespace {

// Edge function of a -> b at p: positive when p lies left of a -> b in device
// coordinates (y down) for a clockwise-on-screen triangle after orientation.
inline double EdgeF(double ax, double ay, double bx, double by, double px, double py) {
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// Top-left rule for an edge a -> b of a triangle with positive area
// (EdgeF > 0 inside): the edge owns centres on it when it is a top edge
// (horizontal, interior below) or a left edge (going up in y).
inline bool OwnsEdge(double ax, double ay, double bx, double by) {
  const double dy = by - ay, dx = bx - ax;
  return dy < 0 || (dy == 0 && dx > 0);
}

void Tri(const Point& p0, const Point& p1, const Point& p2, int tri, const IRect& clip,
         std::vector<MeshSpan>* spans) {
  double x[3] = {p0.x, p1.x, p2.x}, y[3] = {p0.y, p1.y, p2.y};
  double area = EdgeF(x[0], y[0], x[1], y[1], x[2], y[2]);
  if (!(std::fabs(area) > 1e-12) || !std::isfinite(area)) return;
  if (area < 0) {
    std::swap(x[1], x[2]);
    std::swap(y[1], y[2]);
  }
  const double minY = std::min({y[0], y[1], y[2]}), maxY = std::max({y[0], y[1], y[2]});
  const int yBeg = std::max(clip.top, int(std::ceil(minY - 0.5)));
  const int yEnd = std::min(clip.bottom, int(std::ceil(maxY - 0.5)));
  bool owns[3];
  for (int e = 0; e < 3; ++e) owns[e] = OwnsEdge(x[e], y[e], x[(e + 1) % 3], y[(e + 1) % 3]);
  for (int py = yBeg; py < yEnd; ++py) {
    const double cy = py + 0.5;
    // intersect the row with each edge's half-plane: E(px) = A * px + B >= 0
    double lo = clip.left, hi = clip.right;  // centre range [lo, hi) in pixel index units
    bool empty = false;
    for (int e = 0; e < 3 && !empty; ++e) {
      const double ax = x[e], ay = y[e], bx = x[(e + 1) % 3], by = y[(e + 1) % 3];
      // E(cx) = (bx - ax)(cy - ay) - (by - ay)(cx - ax); cx = px + 0.5
      const double A = -(by - ay);
      const double B = (bx - ax) * (cy - ay) + (by - ay) * ax;
      // inside: A * cx + B > 0, or == 0 when the edge owns it
      if (A == 0) {
        if (B < 0 || (B == 0 && !owns[e])) empty = true;
        continue;
      }
      const double root = -B / A - 0.5;  // pixel index whose centre lies on the edge
      if (A > 0) {
        // px > root (>= when owned)
        const double first = owns[e] ? std::ceil(root) : std::floor(root) + 1;
        lo = std::max(lo, first);
      } else {
        const double last = owns[e] ? std::floor(root) : std::ceil(root) - 1;
        hi = std::min(hi, last + 1);
      }
    }
    if (empty || lo >= hi) continue;
    spans->push_back({py, int(lo), int(hi), tri});
  }
}

}  // namespace

void RasterizeTriangles(const std::vector<Point>& pts, const std::vector<uint16_t>& indices,
                        const IRect& clip, std::vector<MeshSpan>* spans) {
  const int n = int((indices.empty() ? pts.size() : indices.size()) / 3);
  for (int t = 0; t < n; ++t) {
    size_t i0 = 3 * size_t(t), i1 = i0 + 1, i2 = i0 + 2;
    if (!indices.empty()) i0 = indices[i0], i1 = indices[i1], i2 = indices[i2];
    if (i0 >= pts.size() || i1 >= pts.size() || i2 >= pts.size()) continue;
    Tri(pts[i0], pts[i1], pts[i2], t, clip, spans);
  }
}

void DrawVertices(Surface& surface, const Matrix& ctm, const IRect& clip0, const VertexMesh& mesh,
                  const Image& image0, const SamplingOptions& sampling,
                  const ColorFilter* colorFilter, float alpha) {
  if (!image0 || mesh.texCoords.size() != mesh.positions.size() || !(alpha > 0)) return;
  const Image image = image0.asPremulBGRA();
  if (!image) return;
  IRect clip = clip0;
  if (!clip.intersect(surface.bounds())) return;
  std::vector<Point> dev(mesh.positions.size());
  for (size_t i = 0; i < dev.size(); ++i) dev[i] = ctm.mapPoint(mesh.positions[i]);
  std::vector<MeshSpan> spans;
  RasterizeTriangles(dev, mesh.indices, clip, &spans);
  if (spans.empty()) return;
  // per triangle: device -> texture matrix
  const int n = mesh.triangleCount();
  std::vector<std::unique_ptr<ImageSampler>> samplers(static_cast<size_t>(n));
  for (int t = 0; t < n; ++t) {
    size_t i[3] = {3 * size_t(t), 3 * size_t(t) + 1, 3 * size_t(t) + 2};
    if (!mesh.indices.empty())
      for (size_t& k : i) k = mesh.indices[k];
    if (i[0] >= dev.size() || i[1] >= dev.size() || i[2] >= dev.size()) continue;
    const Point &d0 = dev[i[0]], &d1 = dev[i[1]], &d2 = dev[i[2]];
    const Point &t0 = mesh.texCoords[i[0]], &t1 = mesh.texCoords[i[1]], &t2 = mesh.texCoords[i[2]];
    // texture -> device, then inverted
    const Matrix texToDev(d1.x - d0.x, d2.x - d0.x, d0.x, d1.y - d0.y, d2.y - d0.y, d0.y);
    const Matrix basisToTex(t1.x - t0.x, t2.x - t0.x, t0.x, t1.y - t0.y, t2.y - t0.y, t0.y);
    Matrix devToBasis;
    if (!texToDev.invert(&devToBasis)) continue;
    const Matrix devToTex = Matrix::Concat(basisToTex, devToBasis);
    if (!devToTex.isFinite()) continue;
    samplers[size_t(t)] =
        MakeImageSampler(image, devToTex, sampling, TileMode::Clamp, TileMode::Clamp);
  }
  PixelMap pm = surface.pixelMap();
  if (pm.isEmpty()) return;
  const unsigned a8 = unsigned(std::clamp(alpha, 0.0f, 1.0f) * 255.0f + 0.5f);
  // triangles in order, so overlapping ones composite as drawn
  std::vector<PMColor> buf;
  for (const MeshSpan& s : spans) {
    {
      ImageSampler* smp = samplers[size_t(s.tri)].get();
      if (!smp) continue;
      const int count = s.x1 - s.x0;
      buf.resize(size_t(count));
      smp->sampleSpan(s.x0, s.y, count, buf.data());
      if (colorFilter) colorFilter->filterSpan(buf.data(), count);
      if (a8 < 255)
        for (PMColor& c : buf)
          c = PackPM(MulDiv255(PMGetA(c), a8), MulDiv255(PMGetR(c), a8), MulDiv255(PMGetG(c), a8),
                     MulDiv255(PMGetB(c), a8));
      BlendSpan(BlendMode::SrcOver, buf.data(), pm.row32(s.y) + s.x0, nullptr, count);
    }
  }
}

}  // namespace gfx
