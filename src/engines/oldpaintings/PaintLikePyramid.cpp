/*
 * Finds, for each target pixel, a place in the painting atlas by solving from coarse to fine.
 * MatchPyramid builds halved copies of target and atlas, starts the coarsest level with random
 * mappings, and hands each level's map on to the next finer one. On levels from firstLevel up,
 * Solve improves the map and Merge then lets patches of equal mapping take over a neighbour's
 * mapping. The levels share one random state and release their planes as soon as the finer level
 * has its starting map, so the order of the steps matters.
 */
#include "engines/oldpaintings/PaintLikePyramid.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "core/toolkit/Parallel.h"
#include "platform/Rounding.h"

namespace U_PaintLike {

namespace {

// The four direct neighbours: left, right, above, below.
constexpr int kDx[4] = {-1, 1, 0, 0}, kDy[4] = {0, 0, -1, 1};
// Chunks of the parallel patch sums: fixed, so the sums do not depend on the team.
constexpr int kSumChunks = 16;

// Inverse of the CIE Lab curve: a cube above 6/29 and a straight line below. Both branches give
// 216/24389 at the joint, so there is no step.
double FInv(double t) {
  return t > 6.0 / 29 ? t * t * t : (t - 4.0 / 29) * 3 * (6.0 / 29) * (6.0 / 29);
}

}  // namespace

uint32_t LabToPixel(double l, double a, double b) {
  const TPLTables& t = PLTab();
  const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
  const double X = 0.950456 * FInv(fx), Y = FInv(fy), Z = 1.088754 * FInv(fz);
  // The rows are ordered blue, green, red, so that index k lands in byte k of a BGRA pixel.
  // Colours outside the displayable range are clamped to the ends of the table; Lab 100, 0, 0
  // gives about 1 in all three and so entry 8192, white.
  const double c[3] = {0.055648 * X - 0.204043 * Y + 1.057311 * Z,
                       -0.969256 * X + 1.875992 * Y + 0.041556 * Z,
                       3.240479 * X - 1.53715 * Y - 0.498535 * Z};
  uint32_t px = 0xFF000000u;
  for (int k = 0; k < 3; ++k)
    px |= uint32_t(t.Encode[std::clamp<int64_t>(plat::Round(c[k] * 8192), 0, 8192)]) << (8 * k);
  return px;
}

// --- pyramid planes ---

namespace {

// Averages 2 x 2 blocks channel by channel. Callers pass nw = w / 2, so the last column of an odd
// width is dropped, as is the last row of an odd height.
void HalveAvgRow(const float* p0, const float* p1, int nw, int ch, float* o) {
  for (int x = 0; x < nw; ++x)
    for (int c = 0; c < ch; ++c) {
      const size_t a = size_t(2 * x) * ch + c;
      o[size_t(x) * ch + c] = (p0[a] + p0[a + ch] + p1[a] + p1[a + ch]) * 0.25f;
    }
}

}  // namespace

// The returned function points straight into p and ignores the scratch buffer, so the plane must
// outlive it.
TFeatureRows PlaneRows(const float* p, int w, int ch) {
  const size_t len = size_t(w) * ch;
  return [p, len](int y, float*) { return p + size_t(y) * len; };
}

TPlane HalveAvg(const float* p, int w, int h, int ch) {
  const int nw = w / 2, nh = h / 2;
  const size_t len = size_t(w) * ch;
  TPlane o(size_t(nw) * nh * ch);
  for (int y = 0; y < nh; ++y)
    HalveAvgRow(p + size_t(2 * y) * len, p + size_t(2 * y + 1) * len, nw, ch,
                o.data() + size_t(y) * nw * ch);
  return o;
}

TPlane HalveAvgRows(const TFeatureRows& rows, int w, int h, int ch, TOPTeam& team) {
  const int nw = w / 2, nh = h / 2;
  TPlane o(size_t(nw) * nh * ch);
  ParRows(team, nh, size_t(nw) * nh, [&](int y0, int y1) {
    // Two buffers are needed because a row source may write into the scratch it is given; with
    // one, the second row could overwrite the first before they are averaged.
    TPlane s0(size_t(w) * ch), s1(size_t(w) * ch);
    for (int y = y0; y < y1; ++y)
      HalveAvgRow(rows(2 * y, s0.data()), rows(2 * y + 1, s1.data()), nw, ch,
                  o.data() + size_t(y) * nw * ch);
  });
  return o;
}

// Keeps the largest of the four values where HalveAvg would dilute it, so a single rough pixel
// still marks its coarse pixel as rough.
TPlane HalveMax(const float* p, int w, int h) {
  const int nw = w / 2, nh = h / 2;
  TPlane o(size_t(nw) * nh);
  for (int y = 0; y < nh; ++y)
    for (int x = 0; x < nw; ++x) {
      const size_t a = size_t(2 * y) * w + 2 * x, b = a + w;
      o[size_t(y) * nw + x] = std::max(std::max(p[a], p[a + 1]), std::max(p[b], p[b + 1]));
    }
  return o;
}

// A coarse pixel keeps its owner only when all four fine pixels agree. Owners 0, 0, 0, 255 give
// 255, so a block that touches a gap or a second painting belongs to none.
std::vector<uint8_t> HalveOwn(const uint8_t* p, int w, int h) {
  const int nw = w / 2, nh = h / 2;
  std::vector<uint8_t> o(size_t(nw) * nh);
  for (int y = 0; y < nh; ++y)
    for (int x = 0; x < nw; ++x) {
      const size_t a = size_t(2 * y) * w + 2 * x, b = a + w;
      const uint8_t v = p[a];
      o[size_t(y) * nw + x] = (p[a + 1] == v && p[b] == v && p[b + 1] == v) ? v : 255;
    }
  return o;
}

// Computes the minimum and maximum over a square of 2r + 1 pixels per channel, cut off at the
// borders. It works in two passes: along each row into the ring, then down the ring's rows.
void MinMaxRows(const TFeatureRows& rows, int w, int h, int ch, int r, TOPTeam& team, TPlane& lo,
                TPlane& hi) {
  const size_t rowLen = size_t(w) * ch;
  lo.resize(rowLen * h);
  hi.resize(rowLen * h);
  // Each band keeps the horizontal extremes of the rows it reads in a ring, so no
  // picture-sized temporary is made.
  const int ring = int(std::min<int64_t>(2 * int64_t(r) + 1, h));
  ParRows(team, h, size_t(w) * h, [&](int y0, int y1) {
    TPlane rlo(rowLen * ring), rhi(rowLen * ring), scratch(rowLen);
    int next = std::max(0, y0 - r);
    for (int y = y0; y < y1; ++y) {
      const int a = std::max(0, y - r), b = std::min(h - 1, y + r);
      // Row j lives in slot j % ring, and a window never spans more than ring rows, so its slots
      // are distinct. With r = 2 the ring has 5 slots: rows 8 to 12 serve y = 10, and row 13 then
      // replaces row 8, which y = 11 no longer needs.
      for (; next <= b; ++next) {
        const float* p = rows(next, scratch.data());
        float* tlo = rlo.data() + size_t(next % ring) * rowLen;
        float* thi = rhi.data() + size_t(next % ring) * rowLen;
        for (int x = 0; x < w; ++x) {
          const int xa = std::max(0, x - r), xb = std::min(w - 1, x + r);
          const size_t o = size_t(x) * ch;
          for (int c = 0; c < ch; ++c) {
            float mn = p[size_t(xa) * ch + c], mx = mn;
            for (int i = xa + 1; i <= xb; ++i) {
              const float v = p[size_t(i) * ch + c];
              mn = std::min(mn, v);
              mx = std::max(mx, v);
            }
            tlo[o + c] = mn;
            thi[o + c] = mx;
          }
        }
      }
      float* dl = lo.data() + size_t(y) * rowLen;
      float* dh = hi.data() + size_t(y) * rowLen;
      std::copy_n(rlo.data() + size_t(a % ring) * rowLen, rowLen, dl);
      std::copy_n(rhi.data() + size_t(a % ring) * rowLen, rowLen, dh);
      for (int j = a + 1; j <= b; ++j) {
        const float* sl = rlo.data() + size_t(j % ring) * rowLen;
        const float* sh = rhi.data() + size_t(j % ring) * rowLen;
        for (size_t i = 0; i < rowLen; ++i) {
          dl[i] = std::min(dl[i], sl[i]);
          dh[i] = std::max(dh[i], sh[i]);
        }
      }
    }
  });
}

void MinMaxF(const float* p, int w, int h, int ch, int r, TOPTeam& team, TPlane& lo, TPlane& hi) {
  MinMaxRows(PlaneRows(p, w, ch), w, h, ch, r, team, lo, hi);
}

// --- merging ---

int BandOfRow(int row, int h, int n, int offset) {
  // Band k starts at k * h / n + offset, and rows before the first start fall to band 0. With h =
  // 100, n = 4 and offset 10 the starts are 10, 35, 60 and 85, so rows 5 and 34 are both in band
  // 0.
  for (int k = n - 1; k >= 0; --k)
    if (row >= int(int64_t(k) * h / n) + offset) return k;
  return 0;
}

// Gives every pixel of the patch the same mapping, which MergePatch relies on when it reads a
// patch's mapping from its first pixel. With Mu above zero, the use counts move along with each
// pixel, so the old mapping must be read before it is overwritten.
void AssignPatch(TMergeCtx& ctx, int patch, const TMapping& m, TOccDelta* delta) {
  TLv& L = *ctx.L;
  for (int i = ctx.Starts[patch]; i < ctx.Starts[patch + 1]; ++i) {
    const int p = ctx.Order[i];
    const TMapping old = L.MapAt(p);
    if (L.Mu > 0) MoveUse(L, p / L.W, p % L.W, old, m, delta);
    L.Lt[p] = m.T;
    L.Oy[p] = m.Oy;
    L.Ox[p] = m.Ox;
  }
}

// Each chunk adds up on its own and the parts are then added in chunk order, which keeps
// floating-point rounding the same for any number of threads. A length of 3000 gives chunks
// starting at 0, 187, 375 and so on.
double ParSum(TMergeCtx& ctx, int first, int end, const TMapping& m, TOPTeam& team) {
  const TLv& L = *ctx.L;
  double part[kSumChunks] = {};
  const int len = end - first;
  team.Run(kSumChunks, [&](int c) {
    const int a = first + int(int64_t(c) * len / kSumChunks);
    const int b = first + int(int64_t(c + 1) * len / kSumChunks);
    double s = 0;
    for (int i = a; i < b; ++i) {
      const int p = ctx.Order[i];
      s += PatchCost(L, p / L.W, p % L.W, m, 0, kInvalidCost);
    }
    part[c] = s;
  });
  double s = 0;
  for (double v : part) s += v;
  return s;
}

// Tries the mappings found just outside the patch and keeps the cheapest, returning whether the
// patch changed. Merge passes a team only in its serial pass and a delta only in its banded pass,
// so the parallel sum never meets a private delta.
bool MergePatch(TMergeCtx& ctx, int patch, TOPTeam* team, TOccDelta* delta) {
  TLv& L = *ctx.L;
  const int first = ctx.Starts[patch], end = ctx.Starts[patch + 1];
  const int size = end - first;
  const TMapping m0 = L.MapAt(ctx.Order[first]);
  const bool par = team && size >= 3000;
  const auto serialSum = [&](const TMapping& m, double bound) {
    double s = 0;
    for (int i = first; i < end; ++i) {
      const int p = ctx.Order[i];
      s += PatchCost(L, p / L.W, p % L.W, m, 0, float(bound - s), delta);
      // Once the sum reaches the bound the candidate can't win, since only s < best is accepted,
      // so the rest of the patch need not be costed.
      if (s >= bound) break;
    }
    return s;
  };
  const double cost0 = par ? ParSum(ctx, first, end, m0, *team) : serialSum(m0, 1.0e300);
  TMapping cands[16];
  int nc = 0;
  for (int i = first; i < end && nc < 16; ++i) {
    const int p = ctx.Order[i], x = p % L.W, y = p / L.W;
    for (int q = 0; q < 4 && nc < 16; ++q) {
      const int qx = x + kDx[q], qy = y + kDy[q];
      if (qx < 0 || qx >= L.W || qy < 0 || qy >= L.H) continue;
      const TMapping n = L.MapAt(qy * L.W + qx);
      // Skips the patch's own mapping, which also leaves out its inner neighbours, and those
      // already listed. At most 16 distinct candidates are collected.
      if (n == m0 || std::find(cands, cands + nc, n) != cands + nc) continue;
      cands[nc++] = n;
    }
  }
  if (nc == 0) return false;
  // Credit is an allowance per pixel for giving up the present mapping. With credit 30, a 10 pixel
  // patch may take a neighbour's mapping that costs up to 300 more; with credit 0 the cost must
  // really fall.
  double best = cost0 + double(ctx.Credit) * size;
  TMapping bestM = m0;
  for (int c = 0; c < nc; ++c) {
    bool valid = true;
    // A candidate has to be valid for every pixel of the patch, as it was found for a pixel
    // outside it.
    for (int i = first; i < end && valid; ++i) {
      const int p = ctx.Order[i];
      int sy, sx;
      valid = ValidPos(L, p % L.W, p / L.W, cands[c], sy, sx);
    }
    if (!valid) continue;
    // The candidate is written into the level before it is costed, so the cost is taken with the
    // patch already changed. The map therefore holds a trial state until the final AssignPatch
    // puts in the winner or restores m0.
    AssignPatch(ctx, patch, cands[c], delta);
    const double s = par ? ParSum(ctx, first, end, cands[c], *team) : serialSum(cands[c], best);
    if (s < best) {
      best = s;
      bestM = cands[c];
    }
  }
  AssignPatch(ctx, patch, bestM, delta);
  return !(bestM == m0);
}

// Splits the map into 4-connected patches of equal mapping and runs MergePatch on those of at most
// maxSize pixels, returning how many changed. The patches are not relabelled as they merge, so a
// further call is needed to treat joined patches as one.
int Merge(TLv& L, int maxSize, float credit, TOPTeam& team) {
  const int W = L.W, H = L.H;
  const size_t n = size_t(W) * H;
  TMergeCtx ctx;
  ctx.L = &L;
  ctx.Credit = credit;
  ctx.Order.reserve(n);
  std::vector<int32_t> label(n, -1);
  std::vector<int32_t> lowRow, highRow, stack;
  for (size_t s = 0; s < n; ++s) {
    if (label[s] >= 0) continue;
    const int id = int(ctx.Starts.size());
    ctx.Starts.push_back(int32_t(ctx.Order.size()));
    const TMapping m = L.MapAt(int(s));
    int lo = int(s / W), hi = lo;
    // Labelled when pushed, not when popped, so no pixel enters the stack or Order twice.
    label[s] = id;
    stack.assign(1, int32_t(s));
    while (!stack.empty()) {
      const int p = stack.back();
      stack.pop_back();
      ctx.Order.push_back(p);
      const int x = p % W, y = p / W;
      lo = std::min(lo, y);
      hi = std::max(hi, y);
      for (int q = 0; q < 4; ++q) {
        const int qx = x + kDx[q], qy = y + kDy[q];
        if (qx < 0 || qx >= W || qy < 0 || qy >= H) continue;
        const int qi = qy * W + qx;
        if (label[qi] >= 0 || !(L.MapAt(qi) == m)) continue;
        label[qi] = id;
        stack.push_back(qi);
      }
    }
    lowRow.push_back(lo);
    highRow.push_back(hi);
  }
  const int patches = int(ctx.Starts.size());
  // A closing entry, so that Starts[i + 1] is the end of patch i for the last patch too.
  ctx.Starts.push_back(int32_t(ctx.Order.size()));
  U_WC4Base::Release(label);
  std::vector<int32_t> kept(patches);
  for (int i = 0; i < patches; ++i) kept[i] = i;
  const auto sizeOf = [&](int i) { return ctx.Starts[i + 1] - ctx.Starts[i]; };
  // Smallest patches go first, and the id breaks ties, so the order is fully determined. The sort
  // also lets the loop below stop at the first patch above maxSize.
  std::sort(kept.begin(), kept.end(), [&](int a, int b) {
    const int sa = sizeOf(a), sb = sizeOf(b);
    return sa != sb ? sa < sb : a < b;
  });
  size_t keep = 0;
  while (keep < kept.size() && sizeOf(kept[keep]) <= maxSize) ++keep;
  kept.resize(keep);

  const int N = BandCount(H, 8);
  std::atomic<int> changed{0};
  if (kept.size() >= 256) {
    std::vector<std::unique_ptr<TOccDelta>> deltas;
    for (int a = 0; a < N / 2; ++a) deltas.push_back(std::make_unique<TOccDelta>());
    // Each round shifts the bands by a quarter of their height to catch patches that crossed a
    // border before. With H = 800 and N = 8, a patch on rows 95 to 110 crosses row 100 in round 0,
    // but lies within band 0 in round 1, where band 1 starts at row 125.
    for (int j = 0; j < 4 && !kept.empty(); ++j) {
      const int d = j * H / (4 * N);
      std::vector<std::vector<int32_t>> byBand(N);
      std::vector<int32_t> rest;
      for (int p : kept) {
        const int b = BandOfRow(lowRow[p], H, N, d);
        if (b == BandOfRow(highRow[p], H, N, d))
          byBand[b].push_back(p);
        else
          rest.push_back(p);
      }
      // Even bands run together, then odd ones, so patches handled at the same time are never in
      // adjacent bands. The use counts collected by each task are applied between the halves, when
      // no task is running.
      for (int h = 0; h < 2; ++h) {
        team.Run(N / 2, [&](int a) {
          TOccDelta* delta = L.Mu > 0 ? deltas[a].get() : nullptr;
          int local = 0;
          for (int p : byBand[2 * a + h]) local += MergePatch(ctx, p, nullptr, delta) ? 1 : 0;
          changed.fetch_add(local);
        });
        if (L.Mu > 0)
          for (auto& dl : deltas) dl->ApplyTo(L.Occ);
      }
      kept.swap(rest);
    }
  }
  int serialChanged = 0;
  // What fits in no band, or too few patches to be worth splitting, is merged one by one; here the
  // team speeds up the sums of large patches.
  for (int p : kept) serialChanged += MergePatch(ctx, p, &team, nullptr) ? 1 : 0;
  return changed.load() + serialChanged;
}

// --- the pyramid ---

namespace {

int LevelIterations(int level) {
  static const int kIt[4] = {3, 3, 4, 6};
  return level < 4 ? kIt[level] : 10;
}

}  // namespace

// Adds a level while its short side would be at least 48 for the target and 24 for the atlas, up
// to 6 levels. Short sides of 600 and 400 give 4 levels: the fourth has 75 and 50, and a fifth
// would have only 37 for the target.
int PyramidLevels(int w, int h, const TPaintingAtlas& atlas) {
  int NL = 1;
  while (NL < 6 && (std::min(w, h) >> NL) >= 48 &&
         (std::min(atlas.AtlasW, atlas.AtlasH) >> NL) >= 24)
    ++NL;
  return NL;
}

TTargetFeatures PrepareTargetFeatures(const TFeatureRows& rows, int w, int h, float latRadius,
                                      int firstLevel, const TPaintingAtlas& atlas, TOPTeam& team) {
  TTargetFeatures f;
  const int NL = PyramidLevels(w, h, atlas);
  // All planes stay empty here, and MatchPyramid then only passes the random start down through
  // the levels.
  if (firstLevel > NL - 1) return f;  // no level is solved
  if (firstLevel == 0) {
    const int r = plat::RoundI(latRadius / std::pow(2.0, 0));
    // With a radius of at least one pixel, level 0 gets only its bounds and the full feature plane
    // is never stored. Level 1 can't be derived from level 0 in that case, so Half is always made
    // from the rows themselves.
    if (r >= 1) {
      MinMaxRows(rows, w, h, kFeatures, r, team, f.Lo, f.Hi);
    } else {
      f.Full.resize(size_t(w) * h * kFeatures);
      ParRows(team, h, size_t(w) * h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
          float* d = f.Full.data() + size_t(y) * w * kFeatures;
          const float* p = rows(y, d);
          // The row source may fill d or return a pointer of its own; only the second case needs a
          // copy.
          if (p != d) std::copy_n(p, size_t(w) * kFeatures, d);
        }
      });
    }
  }
  if (NL > 1) f.Half = HalveAvgRows(rows, w, h, kFeatures, team);
  return f;
}

TMatchResult MatchPyramid(const TPlane& ft, const TPlane& at, const TPlane& rt, int w, int h,
                          float kap, float mu, float latRadius, const std::vector<float>& weights,
                          int firstLevel, int mergeSize, TOPTeam& team, uint64_t seed,
                          const TPaintingAtlas& atlas, const TMatchProgress& progress,
                          const TMatchPreview& preview) {
  return MatchPyramid(PrepareTargetFeatures(PlaneRows(ft.data(), w, kFeatures), w, h, latRadius,
                                            firstLevel, atlas, team),
                      at, rt, w, h, kap, mu, latRadius, weights, firstLevel, mergeSize, team, seed,
                      atlas, progress, preview);
}

// Needs features prepared with the same size, latRadius, firstLevel and atlas, as these decide
// which planes are filled. Level 0 only points into at, rt and the atlas, so they must stay alive
// and unchanged during the call.
TMatchResult MatchPyramid(TTargetFeatures ft, const TPlane& at, const TPlane& rt, int w, int h,
                          float kap, float mu, float latRadius, const std::vector<float>& weights,
                          int firstLevel, int mergeSize, TOPTeam& team, uint64_t seed,
                          const TPaintingAtlas& atlas, const TMatchProgress& progress,
                          const TMatchPreview& preview) {
  const TPLTables& tb = PLTab();
  const int ws0 = atlas.AtlasW, hs0 = atlas.AtlasH;
  const int NL = PyramidLevels(w, h, atlas);
  std::vector<std::unique_ptr<TLv>> lv;
  for (int k = 0; k < NL; ++k) lv.push_back(std::make_unique<TLv>());
  {
    TLv& L = *lv[0];
    L.W = w;
    L.H = h;
    L.Ws = ws0;
    L.Hs = hs0;
    L.OwnFT = std::move(ft.Full);
    L.FT = L.OwnFT.empty() ? nullptr : L.OwnFT.data();
    L.FLo = std::move(ft.Lo);
    L.FHi = std::move(ft.Hi);
    L.AT = at.data();
    L.RT = rt.data();
    L.FA = atlas.AtlasFeat.data();
    L.S = atlas.AtlasLab.data();
    L.RS = atlas.AtlasR.data();
    L.Own = atlas.AtlasOwner.data();
  }
  for (int k = 0; k + 1 < NL; ++k) {
    const TLv& a = *lv[k];
    TLv& b = *lv[k + 1];
    b.W = a.W / 2;
    b.H = a.H / 2;
    b.Ws = a.Ws / 2;
    b.Hs = a.Hs / 2;
    if (k == 0)
      b.OwnFT = std::move(ft.Half);
    else if (a.FT)
      b.OwnFT = HalveAvg(a.FT, a.W, a.H, kFeatures);
    b.OwnAT = HalveAvg(a.AT, a.W, a.H, 3);
    b.OwnRT = HalveMax(a.RT, a.W, a.H);
    b.OwnFA = HalveAvg(a.FA, a.Ws, a.Hs, kFeatures);
    b.OwnS = HalveAvg(a.S, a.Ws, a.Hs, 3);
    b.OwnRS = HalveMax(a.RS, a.Ws, a.Hs);
    b.OwnOwn = HalveOwn(a.Own, a.Ws, a.Hs);
    b.FT = b.OwnFT.empty() ? nullptr : b.OwnFT.data();
    b.AT = b.OwnAT.data();
    b.RT = b.OwnRT.data();
    b.FA = b.OwnFA.data();
    b.S = b.OwnS.data();
    b.RS = b.OwnRS.data();
    b.Own = b.OwnOwn.data();
  }
  double total = 0, done = 0;
  // Progress is weighted by pixels times iterations, with 2 added per level for the other work, so
  // the large fine levels take up most of the bar.
  for (int k = 0; k < NL; ++k) total += double(lv[k]->W) * lv[k]->H * (LevelIterations(k) + 2);
  // Four times the average number of target pixels per atlas pixel, rounded up and never below 4.
  // Two million target pixels over a one million pixel atlas give 8.
  const int freeUses =
      std::max(4, int(std::ceil(4.0 * w * h / std::max<int64_t>(1, int64_t(ws0) * hs0))));
  uint64_t state = seed;
  for (int k = NL - 1; k >= 0; --k) {
    TLv& L = *lv[k];
    if (weights.size() == size_t(kFeatures)) std::copy(weights.begin(), weights.end(), L.FW);
    L.Kap = kap;
    L.Mu = mu;
    L.Free = freeUses;
    L.Pr = 1;
    L.St = k == 0 ? 3 : 1;
    const size_t n = size_t(L.W) * L.H;
    L.Lt.assign(n, 0);
    L.Oy.assign(n, 0.0f);
    L.Ox.assign(n, 0.0f);
    if (k == NL - 1) {
      for (int y = 0; y < L.H; ++y)
        for (int x = 0; x < L.W; ++x) {
          const TMapping m = RandomMapping(state, L, y, x);
          const size_t i = size_t(y) * L.W + x;
          L.Lt[i] = m.T;
          L.Oy[i] = m.Oy;
          L.Ox[i] = m.Ox;
        }
    } else {
      TLv& C = *lv[k + 1];
      for (int y = 0; y < L.H; ++y)
        for (int x = 0; x < L.W; ++x) {
          // Odd sizes need the clamp: at width 101 the coarse level has 50 columns, and x = 100
          // would ask for column 50.
          const size_t ci = size_t(std::min(y / 2, C.H - 1)) * C.W + std::min(x / 2, C.W - 1);
          const int t = C.Lt[ci];
          // Offsets double with the scale, and the added half term keeps pixel centres aligned
          // under rotation and flip. Unrotated and with Flip 1 it is 0, so offset 3 becomes 6; for
          // a half turn it is 1, so fine pixels 0 and 1 land on 2 * O + 1 and 2 * O.
          TMapping m{t, 2 * C.Oy[ci] + 0.5f * (1 - (tb.Sin[t] * tb.Flip[t] + tb.Cos[t])),
                     2 * C.Ox[ci] + 0.5f * (1 - (tb.Cos[t] * tb.Flip[t] - tb.Sin[t]))};
          int sy, sx;
          if (!ValidPos(L, x, y, m, sy, sx)) {
            // An invalid position is first moved by the distance it lies outside the atlas. If
            // that doesn't help, for example because it lands on a gap, the pixel starts again
            // from a random mapping.
            MapPos(L, x, y, m, sy, sx);
            const int cy = std::clamp(sy, 0, L.Hs - 1), cx = std::clamp(sx, 0, L.Ws - 1);
            m.Oy += float(cy - sy);
            m.Ox += float(cx - sx);
            if (!ValidPos(L, x, y, m, sy, sx)) m = RandomMapping(state, L, y, x);
          }
          const size_t i = size_t(y) * L.W + x;
          L.Lt[i] = m.T;
          L.Oy[i] = m.Oy;
          L.Ox[i] = m.Ox;
        }
      // Must follow the loop above, which still reads the coarse map. From here on nothing uses
      // level k + 1.
      U_WC4Base::Release(C.Lt, C.Oy, C.Ox, C.Occ, C.FLo, C.FHi, C.OwnFT, C.OwnAT, C.OwnRT, C.OwnFA,
                         C.OwnS, C.OwnRS, C.OwnOwn);
    }
    const int iters = LevelIterations(k);
    if (k >= firstLevel) {
      // The radius halves with each level: 6 becomes 3 on level 1 and 0.375, so 0, on level 4,
      // where the bounds are dropped.
      const int r = plat::RoundI(latRadius / std::pow(2.0, k));
      if (r >= 1) {
        // Level 0's bounds come with its features.
        if (k > 0) MinMaxF(L.FT, L.W, L.H, kFeatures, r, team, L.FLo, L.FHi);
        if (L.FLo.empty()) throw std::logic_error("PaintLike: level 0 features without bounds");
        // The result goes into the level's own plane, so the caller's rt stays unchanged; RT has
        // to be pointed at the new data.
        L.OwnRT = MorphR(k == 0 ? rt : L.OwnRT, L.W, L.H, r, true, team);
        L.RT = L.OwnRT.data();
      } else {
        U_WC4Base::Release(L.FLo, L.FHi);
      }
      // The coarsest level starts from random mappings and may search the whole atlas; finer
      // levels start from an upscaled map and look only 4 pixels around.
      const float radius = k == NL - 1 ? float(std::max(L.Ws, L.Hs)) : 4.0f;
      if (k == 0) {
        Solve(L, iters, radius, state, team);
        // The second call labels the patches anew, so patches joined by the first are weighed as
        // one and may have outgrown mergeSize.
        Merge(L, mergeSize, 30.0f, team);
        Merge(L, mergeSize, 30.0f, team);
      } else {
        Solve(L, iters, radius, state + uint64_t(k) * 7919u, team);
        // On coarse levels every patch is considered, but with no credit a merge must lower the
        // cost. The second Solve then refines the merged map with a different seed.
        Merge(L, INT_MAX, 0.0f, team);
        Solve(L, 2, 4.0f, state + uint64_t(k) * 7919u + 1, team);
        Merge(L, INT_MAX, 0.0f, team);
      }
    }
    if (preview) {
      TPixels px(n);
      ParRows(team, L.H, n, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
          for (int x = 0; x < L.W; ++x) {
            int sy, sx;
            MapPos(L, x, y, L.MapAt(y * L.W + x), sy, sx);
            sy = std::clamp(sy, 0, L.Hs - 1);
            sx = std::clamp(sx, 0, L.Ws - 1);
            const float* s = L.S + 3 * (size_t(sy) * L.Ws + sx);
            px[size_t(y) * L.W + x] = LabToPixel(s[0], s[1], s[2]);
          }
      });
      preview(px, L.W, L.H);
    }
    done += double(n) * (iters + 2);
    if (progress) progress(done / total);
  }
  TLv& L = *lv[0];
  TMatchResult res;
  const size_t n = size_t(w) * h;
  res.Sy.resize(n);
  res.Sx.resize(n);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Positions are clamped into the atlas, so they can be used as indices directly. The loop
      // must run before the maps are moved out, because MapAt reads them.
      const size_t i = size_t(y) * w + x;
      int sy, sx;
      MapPos(L, x, y, L.MapAt(int(i)), sy, sx);
      res.Sy[i] = std::clamp(sy, 0, L.Hs - 1);
      res.Sx[i] = std::clamp(sx, 0, L.Ws - 1);
    }
  res.Lt = std::move(L.Lt);
  res.Oy = std::move(L.Oy);
  res.Ox = std::move(L.Ox);
  return res;
}

}  // namespace U_PaintLike
