/*
 * Ink in tangled areas is thinned by whole branches rather than by pixels. ClutterMask rates how
 * tangled the surroundings of a pixel are, and PruneClutter takes that rating together with the
 * ink. It thins a copy of the ink to a skeleton, grows the skeleton's junctions into zones that
 * cut the full-width ink into branches, and lets a seeded draw decide which cluttered branches go.
 * The draw depends on the seed and a branch's root pixel, so equal input gives an equal result.
 */
#include "engines/labstyle/ComicBookClutter.h"

#include <numeric>

#include "core/toolkit/Blur.h"
#include "core/toolkit/Loops.h"
#include "engines/labstyle/ComicBookClean.h"
#include "engines/labstyle/IllustrationSegments.h"
#include "platform/Rounding.h"

namespace U_ComicBook {

using U_WC4Base::Each;
using U_WC4Base::GaussIsoS;

TSingleArray ClutterMask(const TSingleArray& dark, const TPlanes& lab, int w, int h, double u) {
  const size_t n = size_t(w) * h;
  TSingleArray m(n);
  Each(n, [&](size_t i) { m[i] = dark[i] >= 0.15f ? 1.0f : 0.0f; });
  const TSingleArray density = GaussIsoS(m, w, h, 10 * u);
  U_WC4Base::Release(m);
  const TSingleArray* planes[3] = {&lab[0], &lab[1], &lab[2]};
  TSingleArray e = EdgeStrength(planes, 3, w, h, 5 * u);
  e = MaxSquare(e, w, h, std::max(1, plat::RoundI(4 * u)));
  // A count of 1 restricts the structure to the lightness plane, while the edges above use all
  // three planes.
  const TStructure t = StructureOf(planes, 1, w, h, u, 8 * u);
  TSingleArray c(n);
  Each(n, [&](size_t i) {
    const double coh = Coherence(t.Jxx[i], t.Jyy[i], t.Jxy[i], 1e-6);
    // The factors multiply, so one zero is enough to protect a spot: density up to 0.22, edge
    // strength from 20 or coherence from 0.5. Density 0.30 lies halfway and gives 0.5.
    c[i] = float(SmoothStep(density[i], 0.22, 0.38) * (1 - SmoothStep(e[i], 8, 20)) *
                 (1 - SmoothStep(coh, 0.25, 0.5)));
  });
  return c;
}

void GrowMask(TByteArray& m, int w, int h) {
  // Reading from a copy limits growth to one pixel per call and lets rows run in parallel.
  const TByteArray old = m;
  U_WC4Base::ParFor(h, [&](int y) {
    const uint8_t* o = old.data() + size_t(y) * w;
    uint8_t* r = m.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x)
      if (!o[x] && ((x > 0 && o[x - 1]) || (x + 1 < w && o[x + 1]) || (y > 0 && o[x - w]) ||
                    (y + 1 < h && o[x + w])))
        r[x] = 1;
  });
}

namespace {

// The eight neighbours N, NE, E, SE, S, SW, W, NW of index i in a mask padded by one
// clear pixel on every side (stride s).
inline void Neighbours(const uint8_t* m, size_t i, int s, int nb[8]) {
  nb[0] = m[i - s];
  nb[1] = m[i - s + 1];
  nb[2] = m[i + 1];
  nb[3] = m[i + s + 1];
  nb[4] = m[i + s];
  nb[5] = m[i + s - 1];
  nb[6] = m[i - 1];
  nb[7] = m[i - s - 1];
}

// Clear-to-set transitions around the pixel.
inline int Transitions(const int nb[8]) {
  // The index wraps from NW back to N. A pixel inside a thin line counts 2, a line's end 1 and a T
  // junction 3.
  int a = 0;
  for (int k = 0; k < 8; ++k) a += !nb[k] && nb[(k + 1) & 7];
  return a;
}

// The clear border lets Neighbours read around edge pixels without bounds checks.
struct TPadded {
  int S;
  TByteArray M;
  TPadded(const TByteArray& m, int w, int h) : S(w + 2), M(size_t(w + 2) * (h + 2), 0) {
    for (int y = 0; y < h; ++y)
      std::copy_n(m.data() + size_t(y) * w, w, M.data() + size_t(y + 1) * S + 1);
  }
  size_t At(int x, int y) const { return size_t(y + 1) * S + x + 1; }
};

}  // namespace

void ThinMask(TByteArray& m, int w, int h) {
  TPadded p(m, w, h);
  // Indices of the pixels still set, so later rounds skip the empty picture.
  std::vector<size_t> live;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (m[size_t(y) * w + x]) live.push_back(p.At(x, y));
  std::vector<uint8_t> del;
  bool changed = true;
  while (changed) {
    changed = false;
    for (int pass = 0; pass < 2; ++pass) {
      // Deletions are first marked against an unchanged mask and applied afterwards, so the result
      // does not depend on thread order.
      del.assign(live.size(), 0);
      U_WC4Base::Each(live.size(), [&](size_t k) {
        int nb[8];
        Neighbours(p.M.data(), live[k], p.S, nb);
        const int b = nb[0] + nb[1] + nb[2] + nb[3] + nb[4] + nb[5] + nb[6] + nb[7];
        // Fewer than two neighbours means a line's end or a lone pixel, more than six an interior
        // pixel; one transition means that removal does not break the line locally.
        if (b < 2 || b > 6 || Transitions(nb) != 1) return;
        // The first pass peels mainly from the south and east, the second from the north and west,
        // so a stroke wears down towards its middle.
        const bool ok = pass == 0 ? (!(nb[0] && nb[2] && nb[4]) && !(nb[2] && nb[4] && nb[6]))
                                  : (!(nb[0] && nb[2] && nb[6]) && !(nb[0] && nb[4] && nb[6]));
        if (ok) del[k] = 1;
      });
      size_t keep = 0;
      for (size_t k = 0; k < live.size(); ++k) {
        if (del[k]) {
          p.M[live[k]] = 0;
          changed = true;
        } else {
          // Compacts the list in place; keep cannot overtake k.
          live[keep++] = live[k];
        }
      }
      live.resize(keep);
    }
  }
  for (int y = 0; y < h; ++y) std::copy_n(p.M.data() + p.At(0, y), w, m.data() + size_t(y) * w);
}

void PruneClutter(TSingleArray& dark, const TSingleArray& clutter, int w, int h, double u,
                  int32_t seed) {
  const int n = w * h;
  TByteArray lm(static_cast<size_t>(n));
  bool any = false;
  for (int i = 0; i < n; ++i) any |= (lm[size_t(i)] = dark[size_t(i)] >= 0.3f) != 0;
  if (!any) return;
  TByteArray skel = lm;
  ThinMask(skel, w, h);

  // Junction zones: skeleton pixels with more than two branches, grown.
  TByteArray j(size_t(n), 0);
  {
    const TPadded p(skel, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = p.At(x, y);
        if (!p.M[i]) continue;
        int nb[8];
        Neighbours(p.M.data(), i, p.S, nb);
        // Tested on the skeleton, because a thick stroke's own pixels do not show how many
        // branches meet.
        if (Transitions(nb) > 2) j[size_t(y) * w + x] = 1;
      }
  }
  U_WC4Base::Release(skel);
  const int jr = std::max(2, plat::RoundI(2 * u));
  for (int k = 0; k < jr; ++k) GrowMask(j, w, h);

  // Branches: 8-connected pieces of ink outside the junction zones.
  const auto in = [&](int i) { return lm[size_t(i)] && !j[size_t(i)]; };
  TIntArray parent = JoinEightConnected(w, h, in);
  std::vector<double> sum(size_t(n), 0.0);
  TIntArray count(size_t(n), 0);
  for (int i = 0; i < n; ++i)
    if (in(i)) {
      const int r = U_Illustration::FindRoot(parent, i);
      sum[size_t(r)] += clutter[size_t(i)];
      count[size_t(r)] += 1;
    }
  TByteArray keep(size_t(n), 0);
  for (int i = 0; i < n; ++i) {
    if (!in(i)) continue;
    const int r = U_Illustration::FindRoot(parent, i);
    // A branch with mean clutter above 0.5 survives about 65 % of draws. With 40 pixels and a sum
    // of 30, 30 > 20 sends it to the draw. Its pixels share the root r and so one fate.
    if (sum[size_t(r)] <= 0.5 * count[size_t(r)] || SeededUnit(seed, r) < 0.65) keep[size_t(i)] = 1;
  }
  // Kept branches reach through the junction zones.
  for (int k = 0; k < 6 * jr; ++k) {
    // A round advances one pixel and accepts junction ink alone, so removed branches are not
    // refilled.
    TByteArray t = keep;
    GrowMask(t, w, h);
    for (int i = 0; i < n; ++i)
      if (t[size_t(i)] && j[size_t(i)] && lm[size_t(i)]) keep[size_t(i)] = 1;
  }
  // Ink under 0.3 and parts of a dropped branch lying outside the clutter stay.
  for (int i = 0; i < n; ++i)
    if (lm[size_t(i)] && !keep[size_t(i)] && clutter[size_t(i)] > 0.5f) dark[size_t(i)] = 0;
}

}  // namespace U_ComicBook
