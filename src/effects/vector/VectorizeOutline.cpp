/*
 * Turns the label map into the outlines in v.RegionLoops. TraceRegions runs first and leaves arcs
 * and loops in the tracer; FitRegionOutlines then smooths the arcs, picks common tangents where
 * they join, and fits them. An arc is fitted once and its fit is reused by the loops that contain
 * it, forwards or reversed, so regions sharing an arc get the same border. A region whose fitted
 * area comes out far too large falls back to its raw traced points.
 */
#include "effects/vector/VectorizeOutline.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "core/EffectProgress.h"
#include "core/toolkit/Parallel.h"
#include "effects/vector/VectorizeArcPoints.h"
#include "effects/vector/VectorizeFit.h"
#include "platform/Parallel.h"
#include "platform/Rounding.h"

namespace {

// A smooth join of two arc ends. AEnd and BEnd tell whether it lies at the arc's last point or its
// first; T points out of A and into B.
struct TNodeTangent {
  int A = 0, B = 0;
  bool AEnd = false, BEnd = false;
  float Res = 0;
  TPtF T;
};

TPtF Pt(const TPointRec& p) { return {float(p.X), float(p.Y)}; }

}  // namespace

void TraceRegions(TVectorizeWork& v, TVectTracer& t) {
  const int w = v.w, h = v.h;
  for (int y = 0; y < h; ++y) {
    const size_t row = size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      const int g = v.LabelMap[row + x];
      if (v.RegionPal[size_t(g)] == kVectNoColor) continue;
      // Only the first pixel of a run in a row can start a loop. The pixel just right of a hole
      // also starts a run, so hole borders are found too.
      if (x > 0 && v.LabelMap[row + x - 1] == g) continue;
      if (!t.IsVisited(x, y)) t.TraceLoop(x, y);
    }
    if (y % 64 == 0) {
      // Progress goes from 62 to at most 75: y = 320 of h = 640 gives 69.
      v.ReportProgress(y * 14 / h + 62);
      CheckCancellation();
    }
  }
  U_WC4Base::Release(t.Visited, t.ArcIndex, t.TracePts, t.TraceJunctions);
}

// Shoelace area, with each curve flattened into 2 to 16 chords, about one per 4 units of its
// control polygon: L = 40 gives 10. The sign is dropped, so the result doesn't tell a hole from an
// outer loop.
double VectLoopArea(const TVectorizeLoop& loop) {
  double sum = 0;
  gfx::Point prev = loop.Start;
  auto add = [&](gfx::Point q) {
    sum += double(prev.x) * q.y - double(q.x) * prev.y;
    prev = q;
  };
  for (const TVectorizeSegment& s : loop.Segments) {
    if (s.IsCurve) {
      const gfx::Point p0 = prev;
      const double L = std::fabs(s.C1.x - p0.x) + std::fabs(s.C1.y - p0.y) +
                       std::fabs(s.C2.x - s.C1.x) + std::fabs(s.C2.y - s.C1.y) +
                       std::fabs(s.P.x - s.C2.x) + std::fabs(s.P.y - s.C2.y);
      const int n = std::clamp(plat::RoundI(L / 4), 2, 16);
      for (int k = 1; k < n; ++k) {
        const double t = double(k) / n, u = 1 - t;
        const double a = u * u * u, b = 3 * t * u * u, c = 3 * t * t * u, d = t * t * t;
        add({float(a * p0.x + b * s.C1.x + c * s.C2.x + d * s.P.x),
             float(a * p0.y + b * s.C1.y + c * s.C2.y + d * s.P.y)});
      }
    }
    add(s.P);
  }
  add(loop.Start);
  return std::fabs(sum / 2);
}

void FitRegionOutlines(TVectorizeWork& v, TVectTracer& t) {
  const int R = v.RegionCount;
  std::vector<TVectArc>& arcs = t.Arcs;
  const std::vector<TRawLoop>& loops = t.RawLoops;
  const int nLoops = int(loops.size());

  // Counting sort of the loops by region: those of region g are loopOrder[loopStart[g]] up to, but
  // not including, loopStart[g + 1]. Loops of regions 1, 0, 1 give loopStart 0, 1, 3 and loopOrder
  // 1, 0, 2.
  std::vector<int> loopStart(size_t(R) + 1, 0), loopOrder(static_cast<size_t>(nLoops));
  for (const TRawLoop& l : loops) ++loopStart[size_t(l.Region) + 1];
  for (int g = 1; g <= R; ++g) loopStart[size_t(g)] += loopStart[size_t(g - 1)];
  {
    std::vector<int> next(loopStart.begin(), loopStart.end() - 1);
    for (int i = 0; i < nLoops; ++i) loopOrder[size_t(next[size_t(loops[size_t(i)].Region)]++)] = i;
  }

  std::vector<double> rawLen(arcs.size(), 0.0);
  for (size_t a = 0; a < arcs.size(); ++a) {
    arcs[a].Scale = INT_MAX;
    arcs[a].Thick = FLT_MAX;
    const auto& p = arcs[a].Pts;
    for (size_t k = 1; k < p.size(); ++k)
      rawLen[a] += std::abs(p[k].X - p[k - 1].X) + std::abs(p[k].Y - p[k - 1].Y);
  }
  std::vector<double> outline(size_t(R), 0.0);
  for (const TRawLoop& l : loops)
    for (const TArcInstance& in : l.Arcs) outline[size_t(l.Region)] += rawLen[size_t(in.ArcId)];
  for (const TRawLoop& l : loops) {
    int pts = 0;
    for (const TArcInstance& in : l.Arcs) pts += int(arcs[size_t(in.ArcId)].Pts.size());
    const double len = outline[size_t(l.Region)];
    // Twice the area over the outline length is roughly the width of a strip: 100 by 4 gives 800 /
    // 208, about 3.8. An arc keeps the smallest Thick and Scale among its loops, so the most
    // delicate region sets its limits.
    const float thick = len > 0 ? float(2.0 * v.RegionArea[size_t(l.Region)] / len) : FLT_MAX;
    for (const TArcInstance& in : l.Arcs) {
      TVectArc& a = arcs[size_t(in.ArcId)];
      a.Scale = std::min(a.Scale, pts);
      a.Thick = std::min(a.Thick, thick);
    }
  }

  std::vector<std::vector<TPtF>> rawF(arcs.size());
  plat::ParallelFor(0, int(arcs.size()), [&](int a) {
    auto& f = rawF[size_t(a)];
    for (const TPointRec& p : arcs[size_t(a)].Pts) f.push_back(Pt(p));
    ResampleSmoothArc(f, v.S.ArcSmoothAmount, arcs[size_t(a)].Closed);
  });

  std::vector<TNodeTangent> nodes;
  for (const TRawLoop& l : loops) {
    const int k = int(l.Arcs.size());
    for (int i = 0; i < k; ++i) {
      const TArcInstance& ia = l.Arcs[size_t(i)];
      const TArcInstance& ib = l.Arcs[size_t((i + 1) % k)];
      const TVectArc& A = arcs[size_t(ia.ArcId)];
      const TVectArc& B = arcs[size_t(ib.ArcId)];
      if (A.Closed || B.Closed) continue;
      const auto& fa = rawF[size_t(ia.ArcId)];
      const auto& fb = rawF[size_t(ib.ArcId)];
      if (fa.empty() || fb.empty()) continue;
      // A forward arc reaches the join at its last point, a reversed one at its first; for the
      // following arc it is the other way round. The steps da and db lead away from the join.
      const bool aEnd = !ia.Reversed, bEnd = ib.Reversed;
      const int ja = aEnd ? int(fa.size()) - 1 : 0, da = aEnd ? -1 : 1;
      const int jb = bEnd ? int(fb.size()) - 1 : 0, db = bEnd ? -1 : 1;
      const TPtF pa = fa[size_t(ja)], pb = fb[size_t(jb)];
      if (pa.x != pb.x || pa.y != pb.y) continue;
      const int m = std::min(A.Scale, B.Scale);
      const float reach = std::clamp(float(m) / 6, 6.0f, 12.0f);
      const TPtF tA = OneSidedTangent(fa, ja, da, INT_MAX, reach);
      const TPtF tB = OneSidedTangent(fb, jb, db, INT_MAX, reach);
      // Both tangents point away from the join, so the negated dot product is the cosine of the
      // turn; sharper joins stay corners.
      if (v.S.CornerCos > -(tA.x * tB.x + tA.y * tB.y)) continue;
      TQuadSums s;
      s.Add(0, 0, 0);
      // Arc A is sampled on the negative side and B on the positive, so one fit runs through the
      // join.
      AddArcSamples(s, fa, ja, da, INT_MAX, reach, -1, pa);
      AddArcSamples(s, fb, jb, db, INT_MAX, reach, 1, pa);
      TNodeTangent nd;
      nd.A = ia.ArcId;
      nd.B = ib.ArcId;
      nd.AEnd = aEnd;
      nd.BEnd = bEnd;
      nd.T = s.Tangent(&nd.Res);
      nodes.push_back(nd);
    }
  }
  // Lowest Res first: an arc end can take only one tangent, so where several arcs meet the best
  // pair claims its ends and later pairs using them are skipped.
  std::sort(nodes.begin(), nodes.end(),
            [](const TNodeTangent& a, const TNodeTangent& b) { return a.Res < b.Res; });
  for (const TNodeTangent& nd : nodes) {
    TVectArc& A = arcs[size_t(nd.A)];
    TVectArc& B = arcs[size_t(nd.B)];
    bool& fa = nd.AEnd ? A.HasTanEnd : A.HasTanStart;
    bool& fb = nd.BEnd ? B.HasTanEnd : B.HasTanStart;
    if (fa || fb || (&fa == &fb)) continue;
    (nd.AEnd ? A.TanEnd : A.TanStart) = {-nd.T.x, -nd.T.y};
    (nd.BEnd ? B.TanEnd : B.TanStart) = nd.T;
    fa = fb = true;
  }

  plat::ParallelFor(0, int(arcs.size()), [&](int i) {
    // Workers only return early; the CheckCancellation after the loop has to run before the
    // incomplete fits are used.
    if (IsEffectCancelled()) return;
    TVectArc& a = arcs[size_t(i)];
    const std::vector<TPtF>& dense = rawF[size_t(i)];
    const float n = float(a.Scale == INT_MAX ? int(a.Pts.size()) : a.Scale);
    // Tolerances grow with the loop size but stay within half the region's width, so thin shapes
    // aren't flattened away. If the settings allow it, n = 60 gives eps 3 and E 16, which Thick =
    // 4 lowers to 2 and 4. The inner max keeps the upper clamp bound from falling below the lower
    // one.
    float eps = std::clamp(n / 20, 1.0f, std::max(1.0f, v.S.SimplifyEps * v.S.EpsBoost));
    float E = std::clamp((n / 15) * (n / 15), 0.64f, std::max(0.64f, v.S.FitTolSq));
    const float half = a.Thick * 0.5f;
    if (eps > half) eps = std::max(1.0f, half);
    if (E > half * half) E = std::max(0.64f, half * half);
    TArcFitParams fp;
    fp.F = (eps * v.S.LineFrac) * (eps * v.S.LineFrac);
    fp.Lt = std::clamp(n / 6, 6.0f, 20.0f);
    fp.E = E;
    fp.CornerCos = v.S.CornerCos;
    fp.CornerCosStrong = v.S.CornerCosStrong;
    std::vector<TPtF> key;
    std::vector<int> keyIdx;
    SimplifyArc(key, dense, eps, a.Closed, keyIdx);
    a.Fit = a.Closed ? FitClosedArc(key, keyIdx, dense, fp)
                     : FitOpenArc(key, keyIdx, dense, fp, a.TanStart, a.TanEnd, a.HasTanStart,
                                  a.HasTanEnd);
    U_WC4Base::Release(rawF[size_t(i)]);
  });
  U_WC4Base::Release(rawF);
  CheckCancellation();

  v.RegionLoops.assign(size_t(R), {});
  plat::ParallelFor(0, R, [&](int g) {
    if (IsEffectCancelled() || v.RegionPal[size_t(g)] == kVectNoColor) return;
    const int n = loopStart[size_t(g) + 1] - loopStart[size_t(g)];
    if (n == 0) return;
    auto& out = v.RegionLoops[size_t(g)];
    out.resize(size_t(n));
    for (int j = 0; j < n; ++j) {
      const TRawLoop& rl = loops[size_t(loopOrder[size_t(loopStart[size_t(g)] + j)])];
      TVectorizeLoop& L = out[size_t(j)];
      if (rl.Arcs.size() == 1 && arcs[size_t(rl.Arcs[0].ArcId)].Closed) {
        L = arcs[size_t(rl.Arcs[0].ArcId)].Fit;
        continue;
      }
      const TArcInstance& first = rl.Arcs[0];
      const TVectorizeLoop& ff = arcs[size_t(first.ArcId)].Fit;
      // A reversed first arc begins at its last fitted point, and AppendArcFit doesn't write the
      // start itself.
      L.Start = !first.Reversed || ff.Segments.empty() ? ff.Start : ff.Segments.back().P;
      for (const TArcInstance& in : rl.Arcs)
        AppendArcFit(arcs[size_t(in.ArcId)].Fit, in.Reversed, L.Segments);
    }
  });
  CheckCancellation();

  for (int g = 0; g < R; ++g) {
    auto& out = v.RegionLoops[size_t(g)];
    if (out.empty() || v.RegionPal[size_t(g)] == kVectNoColor) continue;
    double largest = 0, sum = 0;
    for (const TVectorizeLoop& l : out) {
      const double a = VectLoopArea(l);
      largest = std::max(largest, a);
      sum += a;
    }
    // The largest loop counts as the outer one and the others as holes: areas 1000, 100 and 50
    // give 2000 - 1150 = 850.
    const double net = 2 * largest - sum;
    if (net <= 2.0 * v.RegionArea[size_t(g)] + 1024) continue;
    const int n = int(out.size());
    for (int j = 0; j < n; ++j) {
      const TRawLoop& rl = loops[size_t(loopOrder[size_t(loopStart[size_t(g)] + j)])];
      TVectorizeLoop L;
      bool firstPt = true;
      for (size_t ai = 0; ai < rl.Arcs.size(); ++ai) {
        const TArcInstance& in = rl.Arcs[ai];
        const auto& p = arcs[size_t(in.ArcId)].Pts;
        const int cnt = int(p.size());
        // Later arcs skip their first point, which repeats the end of the arc before.
        for (int k = ai == 0 ? 0 : 1; k < cnt; ++k) {
          const TPtF q = Pt(p[size_t(in.Reversed ? cnt - 1 - k : k)]);
          if (firstPt) {
            L.Start = q;
            firstPt = false;
          } else {
            L.Segments.push_back({false, q, q, q});
          }
        }
      }
      out[size_t(j)] = std::move(L);
    }
  }
  CheckCancellation();
}
