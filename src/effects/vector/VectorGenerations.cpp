/*
 * Keeps earlier vector results as generations, so that one can be brought back or blended with the
 * current result. A generation is filed under the BaseStamp of the result it copies; code that
 * changes the result therefore pushes it first and takes a new stamp afterwards. Blending joins
 * filled shapes with an outline tracing and records how the drawing should layer them. The path
 * cache is invalidated whenever the result is replaced or blended.
 */
#include "effects/vector/VectorGenerations.h"

#include <algorithm>
#include <cmath>

#include "effects/vector/VectorDraw.h"

namespace {

// A size estimate for the memory limit: a region with one loop of four segments counts 48 + 16 +
// 112 = 176.
int64_t RegionBytes(const std::vector<TVectorizeRegion>& regions) {
  int64_t n = 0;
  for (const TVectorizeRegion& r : regions) {
    n += 48;
    for (const TVectorizeLoop& l : r.Loops) n += 16 + 28 * int64_t(l.Segments.size());
  }
  return n;
}

float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Increments the counter; the result shows the new stamp.
void TakeNewStamp() {
  TVectorModule& m = VectorModule();
  // The counter goes on from its highest value even after an older result was restored: with the
  // counter at 8, a restored stamp 3 is followed by 9.
  m.Result.BaseStamp = m.CurrentVectStamp = ++m.VectStampCounter;
}

bool SameCoord(float a, float b) {
  // The tolerance follows the smaller magnitude, about 0.00125 at 1000. Next to a zero it all but
  // vanishes, so 0 and 0.0001 differ.
  const float tol = 1.25e-6f * std::min(std::fabs(a), std::fabs(b));
  return std::fabs(a - b) <= (tol == 0 ? 6.25e-37f : tol);
}

bool SamePoint(gfx::Point a, gfx::Point b) { return SameCoord(a.x, b.x) && SameCoord(a.y, b.y); }

}  // namespace

int64_t VectorGenerationBytes(const TVectorResult& r) {
  int64_t n = RegionBytes(r.Regions) + RegionBytes(r.OverlayRegions);
  for (const TVectorizePatch& p : r.Patches)
    n += RegionBytes(p.Regions) + 2 * int64_t(p.MaskPngB64.size());
  return n;
}

void PushVectorGeneration() {
  TVectorModule& m = VectorModule();
  const TVectorResult& r = m.Result;
  if (r.BaseStamp <= 0 || (r.Regions.empty() && r.Patches.empty())) return;
  TVectorizeGeneration g;
  static_cast<TVectorResult&>(g) = r;
  g.Bytes = VectorGenerationBytes(r);
  auto& list = m.VectorGenerations;
  for (TVectorizeGeneration& e : list)
    if (e.BaseStamp == g.BaseStamp) {
      e = std::move(g);
      return;
    }
  list.push_back(std::move(g));
  auto total = [&list] {
    int64_t s = 0;
    for (const auto& e : list) s += e.Bytes;
    return s;
  };
  // Two generations survive even when they exceed the byte limit. The lowest stamp goes first,
  // whatever its place in the list.
  while (list.size() > 2 &&
         (list.size() > size_t(kVectorGenerationsMax) || total() > kVectorGenerationsBytes)) {
    auto oldest = list.begin();
    for (auto it = list.begin(); it != list.end(); ++it)
      if (it->BaseStamp < oldest->BaseStamp) oldest = it;
    list.erase(oldest);
  }
}

bool RestoreVectorGeneration(int stamp) {
  if (stamp <= 0) return false;
  // Has to precede the search: pushing can move or erase entries, which would leave best dangling.
  PushVectorGeneration();
  TVectorModule& m = VectorModule();
  const TVectorizeGeneration* best = nullptr;
  for (const TVectorizeGeneration& e : m.VectorGenerations)
    if (e.BaseStamp <= stamp && (!best || e.BaseStamp > best->BaseStamp)) best = &e;
  if (!best) return false;
  if (best->BaseStamp == m.Result.BaseStamp) return true;
  m.Result = *best;
  m.Result.OverlayPasses = std::max(1, m.Result.OverlayPasses);
  InvalidateVectorPathCache();
  return true;
}

bool SameVectorShapes(const std::vector<TVectorizeRegion>& a,
                      const std::vector<TVectorizeRegion>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto& la = a[i].Loops;
    const auto& lb = b[i].Loops;
    if (la.size() != lb.size()) return false;
    for (size_t j = 0; j < la.size(); ++j) {
      if (!SamePoint(la[j].Start, lb[j].Start)) return false;
      const auto& sa = la[j].Segments;
      const auto& sb = lb[j].Segments;
      if (sa.size() != sb.size()) return false;
      for (size_t k = 0; k < sa.size(); ++k) {
        if (sa[k].IsCurve != sb[k].IsCurve || !SamePoint(sa[k].P, sb[k].P)) return false;
        // Control points count only for curves; straight segments are drawn without them.
        if (sa[k].IsCurve && (!SamePoint(sa[k].C1, sb[k].C1) || !SamePoint(sa[k].C2, sb[k].C2)))
          return false;
      }
    }
  }
  return true;
}

bool BlendVectorGenerations(int stamp, float opacity, bool multiply) {
  TVectorModule& m = VectorModule();
  TVectorResult& r = m.Result;
  if (r.Regions.empty() || !r.Patches.empty()) return false;
  const float op = Clamp01(opacity);

  // The same outline overlay again: one more pass.
  if (r.Overlay && !r.OverlayUnder && !r.PathsOnly && stamp == r.OverlayStamp &&
      multiply == r.OverlayMultiply && std::fabs(r.OverlayOpacity - op) < 0.005f) {
    PushVectorGeneration();
    r.OverlayPasses += 1;
    TakeNewStamp();
    InvalidateVectorPathCache();
    return true;
  }

  const TVectorizeGeneration* g = nullptr;
  for (const TVectorizeGeneration& e : m.VectorGenerations)
    if (e.BaseStamp == stamp) g = &e;

  // Outlines that lay under multiplied opaque fills come on top.
  if (r.Overlay && r.OverlayUnder && r.OverlayMultiply && multiply && r.OverlayOpacity > 0.995f &&
      opacity > 0.995f && g && g->PathsOnly && g->Patches.empty() && g->Width == r.Width &&
      g->Height == r.Height && g->PathColor == r.OverlayColor &&
      std::fabs(g->PathWidth - r.OverlayWidth) < 0.001f &&
      SameVectorShapes(g->Regions, r.OverlayRegions.empty() ? r.Regions : r.OverlayRegions)) {
    PushVectorGeneration();
    r.OverlayUnder = false;
    r.OverlayStamp = stamp;
    r.OverlayPasses += 1;
    TakeNewStamp();
    InvalidateVectorPathCache();
    return true;
  }

  // One side must be the outline tracing and the other the fills, both of the same size and
  // without patches or separate overlay shapes.
  if (!g || g->PathsOnly == r.PathsOnly || !g->Patches.empty() || !r.OverlayRegions.empty() ||
      !g->OverlayRegions.empty() || g->Width != r.Width || g->Height != r.Height)
    return false;
  // The generation may move when pushing trims the list.
  const TVectorizeGeneration gen = *g;
  const bool t = r.PathsOnly;  // the current result is the outline tracing
  // Read before the block below overwrites these fields with those of the generation.
  gfx::Color c = t ? r.PathColor : gen.PathColor;
  float d = t ? r.PathWidth : gen.PathWidth;
  std::vector<TVectorizeRegion> o = t ? r.Regions : gen.Regions;
  // An empty list makes the drawing outline the base regions, so equal shapes are not stored
  // twice.
  if (SameVectorShapes(gen.Regions, r.Regions)) o.clear();
  PushVectorGeneration();
  if (t) {
    r.Regions = gen.Regions;
    r.Backdrop = gen.Backdrop;
    r.Stroke = gen.Stroke;
    r.PathColor = gen.PathColor;
    r.PathWidth = gen.PathWidth;
    r.PathsOnly = false;
  }
  r.OverlayRegions = std::move(o);
  r.OverlayPasses = 1;
  // Lets a repeated call with this stamp be recognised as one more pass.
  r.OverlayStamp = stamp;
  TakeNewStamp();
  r.Overlay = true;
  // The blended generation ends up on top either way. If the current result was the tracing, its
  // outlines go under the fills, and the opacity then applies to those fills.
  r.OverlayUnder = t;
  r.OverlayColor = c;
  r.OverlayWidth = d;
  r.OverlayOpacity = op;
  r.OverlayMultiply = multiply;
  InvalidateVectorPathCache();
  return true;
}
