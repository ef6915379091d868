/*
 * Turns elapsed time into the look of a turning wire-frame cube: phases advance at separate
 * periods, and pure functions map them to place, size, colour and projected edges. No state is
 * kept here; the caller owns the phases and passes them in. CubeEdges reads the two rotations and
 * PosZ, while the centre comes as arguments. An edge's depth decides its place in the drawing
 * order and, through CubeEdgeColor, its shade.
 */
#include "scripting/EditorCube.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTwoPi = 6.283185307179586f;
// A corner's number holds its x, y and z signs in bits 0, 1 and 2, so the two ends of an edge
// differ in one bit.
constexpr int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                               {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
constexpr uint32_t kCycle[3] = {0xFF00CFFF, 0xFF00FF88, 0xFFFF8C00};

void Step(float& phase, float dt, float period) {
  phase += dt / period;
  // Dropping whole turns keeps the phase small, so float precision doesn't fade over a long run.
  phase -= std::floor(phase);
}

int Channel(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }

}  // namespace

void AdvanceCubePhases(TEditorCubePhases& p, float dt) {
  Step(p.RotY, dt, 6);
  Step(p.RotX, dt, 15);
  Step(p.PosX, dt, 10);
  Step(p.PosY, dt, 16);
  Step(p.PosZ, dt, 20);
  Step(p.Color, dt, 4);
}

float CubeFrameSeconds(uint32_t lastMs, uint32_t nowMs) {
  if (lastMs == 0) return 0.05f;
  // Unsigned subtraction stays right when the millisecond counter wraps; the cap keeps a stall
  // from making the cube jump.
  return float(std::min<uint32_t>(nowMs - lastMs, 100)) / 1000.0f;
}

float CubeGlide(float phase, float range) {
  return (0.5f - 0.5f * std::cos(kTwoPi * phase)) * std::max(0.0f, range);
}

float CubeHalfEdge(float posZ) { return 42.0f - (0.5f - 0.5f * std::cos(kTwoPi * posZ)) * 10.0f; }

uint32_t CubeBaseColor(float colorPhase) {
  const float t = colorPhase * 3;
  // At phase 1, t is 3; holding k at 2 makes f = 1, which lands on the first hue again.
  const int k = std::min(2, int(std::floor(t)));
  const float f = t - float(k);
  const uint32_t a = kCycle[k], b = kCycle[(k + 1) % 3];
  uint32_t out = 0xFF000000u;
  for (int shift : {16, 8, 0}) {
    const float v =
        float(Channel(a, shift)) + (float(Channel(b, shift)) - float(Channel(a, shift))) * f;
    out |= uint32_t(std::lround(v)) << shift;
  }
  return out;
}

uint32_t CubeEdgeColor(uint32_t base, float depth, float alpha) {
  const float o = std::clamp((depth + 1.75f) / 3.5f, 0.0f, 1.0f) * 0.6f;
  uint32_t out = uint32_t(std::clamp(std::lround(alpha * 255), 0L, 255L)) << 24;
  for (int shift : {16, 8, 0})
    out |= uint32_t(std::lround(float(Channel(base, shift)) * (1 - o))) << shift;
  return out;
}

std::array<TCubeEdge, 12> CubeEdges(const TEditorCubePhases& p, float cx, float cy) {
  const float s = CubeHalfEdge(p.PosZ);
  const float a = kTwoPi * p.RotY;
  const float b = kTwoPi * p.RotX + 0.3490658402442932f;
  float px[8], py[8], depth[8];
  for (int i = 0; i < 8; ++i) {
    const float x = (i & 1) ? 1.f : -1.f, y = (i & 2) ? 1.f : -1.f, z = (i & 4) ? 1.f : -1.f;
    const float x1 = x * std::cos(a) + z * std::sin(a);
    const float z1 = -x * std::sin(a) + z * std::cos(a);
    const float y1 = y * std::cos(b) - z1 * std::sin(b);
    depth[i] = y * std::sin(b) + z1 * std::cos(b);
    px[i] = cx + x1 * s;
    py[i] = cy + y1 * s;
  }
  std::array<TCubeEdge, 12> edges;
  for (int e = 0; e < 12; ++e) {
    const int i = kEdges[e][0], j = kEdges[e][1];
    edges[size_t(e)] = {px[i], py[i], px[j], py[j], (depth[i] + depth[j]) / 2};
  }
  // Stable: equal depths keep the list's order.
  std::stable_sort(edges.begin(), edges.end(),
                   [](const TCubeEdge& l, const TCubeEdge& r) { return l.Depth > r.Depth; });
  return edges;
}
