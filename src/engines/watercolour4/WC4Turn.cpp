/*
 * Prepares the paint of one turn and settles it once dry. TurnPrep turns the plan into a mask, a
 * soft footprint and a concentration plane for each pigment slot that has paint; GlazeLay hands
 * these to the water simulation. HoldCropped, through HoldAll, then scales the dried planes back
 * towards the planned concentrations, and UnderOf adds up the amounts of layers already laid.
 * TWC4Variation supplies an uneven factor per pixel: First draws the noise and records coarse
 * grids and statistics, from which PlaneInto repeats the same plane later.
 */
#include "engines/watercolour4/WC4Turn.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/toolkit/Blur.h"
#include "core/toolkit/Loops.h"
#include "core/toolkit/Morphology.h"
#include "core/toolkit/Random.h"
#include "core/toolkit/Resample.h"
#include "core/toolkit/Stats.h"

namespace U_Watercolor4 {

using namespace U_WC4Base;
using U_WC4Sim::Max;
using U_WC4Sim::Min;

namespace {

float Clamp01(float v) { return Min(Max(v, 0.0f), 1.0f); }

}  // namespace

// Whether Max-folding the plane from 0 ends above aLimit: it does when a value above
// the limit comes after the last NaN (which the fold takes up and the next value drops).
bool FoldedMaxAbove(const TSingleArray& a, float aLimit) {
  // Indices of the last NaN and the last value above the limit, -1 for none. With limit 0.0001,
  // {0.5, NaN, 0} gives Above 0 and NaN 1, so false; {NaN, 0.5} gives true. An empty plane gives
  // -1 for both, hence false.
  struct TLast {
    int64_t NaN = -1, Above = -1;
  };
  const TLast l = FoldChunks<TLast>(
      a.size(),
      [&](size_t i, TLast& r) {
        if (std::isnan(a[i])) r.NaN = static_cast<int64_t>(i);
        if (a[i] > aLimit) r.Above = static_cast<int64_t>(i);
      },
      [](TLast& r, const TLast& p) {
        // Taking the larger index makes the result independent of how the plane was cut into
        // chunks.
        r.NaN = std::max(r.NaN, p.NaN);
        r.Above = std::max(r.Above, p.Above);
      });
  return l.Above > l.NaN;
}

std::vector<double> TWC4Variation::Sigmas(double aScale) { return {60 * aScale, 160 * aScale}; }

TWC4Variation::TWC4Variation(const TWC4Rng& aStream, int w, int h, double aScale)
    : FStream(aStream), FW(w), FH(h), FScale(aScale) {}

namespace {

// One weight per octave, in the order of Sigmas; the two must stay the same length.
constexpr float kVarWeight[2] = {0.6f, 1.0f};

// Turns a normalised noise value into a factor around 1: a value of 2 gives 1.24. The limits bite
// only at -5 and below, or beyond about 6.7.
float VarOf(float v) { return std::clamp(0.12f * v + 1, 0.4f, 1.8f); }

}  // namespace

// Draws the octaves from a copy of FStream, so a second call starts from the same stream state,
// and leaves FOctaves, FMean and FSd for PlaneInto.
TSingleArray TWC4Variation::First() {
  const std::vector<double> sig = Sigmas(FScale);
  TWC4Rng rng = FStream;
  TSingleArray acc = NewPlane<float>(static_cast<size_t>(FW) * FH);
  FOctaves.clear();
  FKept = true;
  for (size_t k = 0; k < sig.size(); ++k) {
    TOctave o;
    // The noise is made on a grid about a third of sigma coarse, so the blur below spans about 3
    // cells: sigma 60 gives D 20, sigma 160 gives D 53. The two extra cells leave a right-hand
    // neighbour for the last pixel.
    o.D = std::max(1, static_cast<int>(std::floor(sig[k] / 3)));
    o.GW = o.D < 2 ? FW : FW / o.D + 2;
    o.GH = o.D < 2 ? FH : FH / o.D + 2;
    TSingleArray z = rng.StdNormalS(o.GW * o.GH);
    z = GaussS(z, o.GW, o.GH, sig[k] / o.D, sig[k] / o.D);
    if (o.D > 1) {
      const TSingleArray up = UpBilinear(z, o.GW, o.GH, FW, FH, o.D);
      // Measured on the enlarged plane, not the grid, because PlaneInto divides enlarged values by
      // it. The small term keeps a flat octave from dividing by zero.
      o.Sd = StdS(up) + 1e-8f;
      FNAdd(acc, up, kVarWeight[k], o.Sd);
      o.Grid = std::move(z);
    } else {
      // A full-size octave is not worth keeping.
      o.Sd = StdS(z) + 1e-8f;
      FNAdd(acc, z, kVarWeight[k], o.Sd);
      // One octave at full size makes the kept set incomplete, so PlaneInto must run First again.
      // This happens when sigma is below 6, for the first octave at a scale under 0.1.
      FKept = false;
    }
    FOctaves.push_back(std::move(o));
  }
  // Taken before acc is normalised, since PlaneInto needs the statistics of the raw sum.
  FMean = MeanS(acc);
  FSd = StdS(acc) + 1e-8f;
  FNNorm(acc, FMean, FSd);
  Each(acc.size(), [&](size_t i) { acc[i] = VarOf(acc[i]); });
  if (!FKept) FOctaves.clear();
  return acc;
}

TSingleArray TWC4Variation::Plane() {
  TSingleArray v;
  PlaneInto(v);
  return v;
}

// Rebuilds First's plane from the kept grids without drawing noise, reusing v's storage when its
// size fits. It relies on the state First leaves behind.
void TWC4Variation::PlaneInto(TSingleArray& v) {
  if (!FKept) {
    v = First();
    return;
  }
  // The bilinear enlargement of each grid, as the noise makes it, summed in its order.
  struct TCols {
    std::vector<int> X0, X1;
    TDoubleArray Fx;
  };
  std::vector<TCols> cols(FOctaves.size());
  for (size_t k = 0; k < FOctaves.size(); ++k) {
    const TOctave& o = FOctaves[k];
    TCols& c = cols[k];
    c.X0.resize(FW), c.X1.resize(FW), c.Fx.resize(FW);
    for (int x = 0; x < FW; ++x) {
      // Pixel centres are mapped to grid centres. With D 20, x 0 gives sx -0.475, so x0 is -1 and
      // Fx 0.525; both columns then clamp to 0 and the edge value is repeated.
      const double sx = (x + 0.5) / o.D - 0.5;
      const int x0 = static_cast<int>(std::floor(sx));
      c.Fx[x] = sx - x0;
      c.X0[x] = std::clamp(x0, 0, o.GW - 1);
      c.X1[x] = std::clamp(x0 + 1, 0, o.GW - 1);
    }
  }
  // Each row is cleared before its sums: storage of the right size needs no zeroing.
  if (v.size() != static_cast<size_t>(FW) * FH) AssignPlane(v, static_cast<size_t>(FW) * FH);
  // A grid row's run along x serves the rows of a block that read it: the rows between
  // two grid rows blend the same two runs.
  constexpr int kBlock = 16;
  const size_t octaves = FOctaves.size();
  ParFor((FH + kBlock - 1) / kBlock, [&](int b) {
    std::vector<TDoubleArray> run0(octaves, TDoubleArray(FW)), run1(octaves, TDoubleArray(FW));
    // The grid row each run holds, -1 for none. The runs belong to the block, so blocks share
    // nothing they write.
    std::vector<int> at0(octaves, -1), at1(octaves, -1);
    const auto along = [&](const TOctave& o, const TCols& c, int g, TDoubleArray& r) {
      const float* row = o.Grid.data() + static_cast<size_t>(g) * o.GW;
      for (int x = 0; x < FW; ++x) {
        const double fx = c.Fx[x];
        r[x] = (1 - fx) * row[c.X0[x]] + fx * row[c.X1[x]];
      }
    };
    for (int y = b * kBlock; y < std::min(FH, (b + 1) * kBlock); ++y) {
      float* dst = v.data() + static_cast<size_t>(y) * FW;
      std::fill(dst, dst + FW, 0.0f);
      for (size_t k = 0; k < octaves; ++k) {
        const TOctave& o = FOctaves[k];
        const TCols& c = cols[k];
        const double sy = (y + 0.5) / o.D - 0.5;
        const int y0 = static_cast<int>(std::floor(sy));
        const double fy = sy - y0;
        const int g0 = std::clamp(y0, 0, o.GH - 1), g1 = std::clamp(y0 + 1, 0, o.GH - 1);
        // On stepping down a grid row the old lower run becomes the upper one by a swap, and only
        // the new lower row is computed. The upper run must be settled first, because the next
        // step overwrites run1.
        if (at0[k] != g0) {
          if (at1[k] == g0)
            run0[k].swap(run1[k]), at0[k] = g0, at1[k] = -1;
          else
            along(o, c, g0, run0[k]), at0[k] = g0;
        }
        if (at1[k] != g1) along(o, c, g1, run1[k]), at1[k] = g1;
        const double* h0 = run0[k].data();
        const double* h1 = run1[k].data();
        const float wt = kVarWeight[k], sd = o.Sd;
        for (int x = 0; x < FW; ++x) {
          const float z = static_cast<float>((1 - fy) * h0[x] + fy * h1[x]);
          dst[x] += wt * z / sd;
        }
      }
      for (int x = 0; x < FW; ++x) dst[x] = VarOf((dst[x] - FMean) / FSd);
    }
  });
}

// Fills aOut for turn t and returns the number of masked pixels. On 0 only the mask has been
// filled: there is no footprint and there are no concentrations.
int TurnPrep(int t, int w, int h, double aScale, const TWC4Settings& aSet, const TTurnPlan& aPlan,
             const TTurnExtra& aExtra, TTurnPaint& aOut) {
  const size_t n = static_cast<size_t>(w) * h;
  aOut = TTurnPaint();
  const TIntArray& reg = *aPlan.Reg;
  const bool dark = aExtra.Dark && !aExtra.Dark->empty();
  const bool gap = aExtra.Gap && !aExtra.Gap->empty();
  // 1. Mask.
  if (dark) {
    aOut.M = *aExtra.Dark;
  } else {
    AssignPlane(aOut.M, n, uint8_t(0));
    Each(n, [&](size_t i) {
      const int r = reg[i];
      if (r < 0 || !(*aPlan.Painted)[r]) return;
      // An under layer takes every painted region whatever its turn and ignores gaps; an ordinary
      // turn takes its own regions and leaves gap pixels out.
      if (aExtra.Under || ((*aPlan.Turn)[r] == t && (!gap || (*aExtra.Gap)[i] == 0))) aOut.M[i] = 1;
    });
  }
  // 2-3.
  const double sigM = aExtra.Under ? 10 * aScale : dark ? 0.6 : 6 * aScale;
  const int count = FoldChunks<int>(
      n, [&](size_t i, int& c) { c += aOut.M[i] != 0; }, [](int& c, int p) { c += p; });
  if (count == 0) return 0;
  // 4. The family of each paint record.
  const std::vector<int>& famRec = *aPlan.FamRec;
  int recs = 0;
  for (int r : famRec) recs = std::max(recs, r + 1);
  // Inverts FamRec, from paint record to family index. Negative entries are skipped, and of two
  // families with the same record the later wins.
  std::vector<int> famJ(recs, -1);
  for (size_t j = 0; j < famRec.size(); ++j)
    if (famRec[j] >= 0) famJ[famRec[j]] = static_cast<int>(j);
  const std::vector<double>& xs = *aPlan.XS;
  // The paint record of a masked pixel, -1 where its region has none (a dark accent
  // over an unpainted region); pixels outside the mask are never looked up.
  auto recOf = [&](size_t i) {
    const int r = reg[i] >= 0 ? (*aPlan.Rec)[reg[i]] : -1;
    return r >= 0 && r < recs && famJ[r] >= 0 ? r : -1;
  };
  auto amount = [&](int rec, double d) { return Interp(d, (*aPlan.Fams)[famJ[rec]].OD, xs); };
  // 5. Need.
  TSingleArray need;
  ZeroedTogether(n, aOut.Mf, need);
  Each(n, [&](size_t i) {
    if (!aOut.M[i]) return;
    // Set before the record is looked up, so a masked pixel without paint still counts in the
    // footprint and in the blur weights, with need 0.
    aOut.Mf[i] = 1;
    const int rec = recOf(i);
    if (rec < 0) return;
    double nd;
    if (dark) {
      // Only the paint missing beyond the region's own density is added. The difference is taken
      // between amounts, not densities, and never falls below 0.
      nd = Max(0.0, amount(rec, (*aExtra.OD)[i]) - amount(rec, (*aPlan.ODr)[i]));
    } else if (aExtra.Under) {
      nd = amount(rec, (*aExtra.ODu)[i]);
    } else {
      nd = amount(rec, (*aPlan.ODr)[i]);
      if (aExtra.ODu && !aExtra.ODu->empty()) nd = Max(0.0, nd - amount(rec, (*aExtra.ODu)[i]));
    }
    need[i] = static_cast<float>(nd);
  });
  // 6. Footprint, written over F1. The footprint's planes are kept for the planes of the
  // concentrations, each of which is written whole: their storage needs no clearing.
  TSingleArray F1 = GaussIsoS(aOut.Mf, w, h, 1.3);
  // Steepens the blurred edge about its middle: 0.6 becomes 0.76, and anything under about 0.31
  // becomes 0.
  Each(n, [&](size_t i) { F1[i] = Clamp01((F1[i] - 0.5f) * 2.6f + 0.5f); });
  aOut.Foot = std::move(F1);
  TPlanes room;
  if (!dark) {
    TSingleArray Sm = GaussIsoS(aOut.Mf, w, h, 2.0);
    TSingleArray s5 = NewPlane<float>(n);
    Each(n, [&](size_t i) { s5[i] = Sm[i] > 0.5f ? 1.0f : 0.0f; });
    TSingleArray nearS = MaxFilterS(s5, w, h, 3), nearM = MaxFilterS(aOut.Mf, w, h, 3);
    TSingleArray Gs;
    if (gap) {
      TSingleArray gw = NewPlane<float>(n);
      Each(n, [&](size_t i) {
        const uint8_t g = (*aExtra.Gap)[i];
        gw[i] = g == 2 ? 1.0f : g != 0 ? 0.35f : 0.0f;
      });
      Gs = GaussIsoS(gw, w, h, 0.5);
      room.push_back(std::move(gw));
    }
    TSingleArray& foot = aOut.Foot;
    Each(n, [&](size_t i) {
      // Near both the mask and its smoothed core the footprint follows the wider blur, rising from
      // 0 at 0.35 to 1 at 0.65; elsewhere the narrow one stays.
      float f = nearS[i] != 0 && nearM[i] != 0 ? Clamp01((10.0f / 3.0f) * (Sm[i] - 0.5f) + 0.5f)
                                               : foot[i];
      if (!Gs.empty()) f *= 1 - Clamp01(Gs[i]);
      foot[i] = f;
    });
    for (TSingleArray* a : {&Sm, &s5, &nearS, &nearM, &Gs})
      if (a->size() == n) room.push_back(std::move(*a));
  }
  // Moves a spare plane into a, or leaves a as it was when none is left. The plane keeps old
  // values, so the caller must overwrite all of it.
  const auto take = [&](TSingleArray& a) {
    if (room.empty()) return;
    a = std::move(room.back());
    room.pop_back();
  };
  // 7-9. Concentrations: a normalised blur of each slot's paint inside the mask.
  TSingleArray Mb;
  take(Mb);
  GaussIsoSInto(aOut.Mf, Mb, w, h, sigM);
  Each(n, [&](size_t i) { Mb[i] += 1e-6f; });
  const bool opac = aSet.Opacity != 50;
  // Opacity 50 gives 1, 100 doubles the paint and 0 halves it.
  const float o = static_cast<float>(std::pow(2.0, (aSet.Opacity - 50) / 50.0));
  const std::vector<int>& ks = *aPlan.Ks;
  // The blur's and the variation's storage serve every slot, and a dropped slot's plane
  // the next slot.
  TSingleArray Bl, var, spare;
  if (!ks.empty()) take(Bl), take(var);
  for (size_t k = 0; k < ks.size(); ++k) {
    // No more planes are kept than the slots left can take.
    while (room.size() > ks.size() - k) room.pop_back();
    TSingleArray C;
    if (spare.size() == n)
      C.swap(spare);
    else if (!room.empty())
      take(C);
    else
      AssignPlane(C, n);
    Each(n, [&](size_t i) {
      float c = 0;
      if (aOut.M[i] && need[i] != 0) {
        // A need other than 0 implies a valid record, so recOf cannot give -1 as an index here.
        c = need[i] * (*aPlan.Share)[recOf(i)][k] / 3 / 0.95f;
        if (opac) c *= o;
      }
      C[i] = c;
    });
    // A slot without paint here needs no variation plane.
    const bool any = FoldChunks<uint8_t>(
                         n, [&](size_t i, uint8_t& r) { r = r || C[i] != 0; },
                         [](uint8_t& r, uint8_t p) { r = r || p; }) != 0;
    const bool varied = any && aExtra.Var;
    if (varied) (*aExtra.Var)(k, var);
    Each(n, [&](size_t i) {
      if (!aOut.M[i] || need[i] == 0) return;
      float c = C[i];
      if (varied) c *= var[i];
      C[i] = c * aOut.Mf[i];
    });
    // A slot with no more than a trace is dropped, so Conc may hold fewer planes than Ks has
    // slots; Ids tells which pigment each plane belongs to.
    if (!FoldedMaxAbove(C, 1e-4f)) {
      spare.swap(C);
      continue;
    }
    GaussIsoSInto(C, Bl, w, h, sigM);
    // Dividing by the blurred mask undoes the fading at its edge: where half the blur lies inside,
    // even paint of 0.2 blurs to 0.1, and 0.1 / 0.5 gives 0.2 again.
    Each(n, [&](size_t i) { C[i] = aOut.Foot[i] > 0.02f ? Bl[i] / Mb[i] : 0.0f; });
    aOut.Conc.push_back(std::move(C));
    aOut.Ids.push_back(ks[k]);
  }
  return count;
}

void GlazeLay(U_WC4Sim::TWC4Glaze& aGlaze, const U_WC4Sim::TWC4Sheet& aSheet,
              const TSingleArray& aMf, const TSingleArray& aFoot, const TPlanes& aConc) {
  const size_t n = aMf.size();
  Each(n, [&](size_t i) { aGlaze.Sat[i] = aSheet.C[i] * 0.6f * aMf[i]; });
  aGlaze.Paint(aFoot, 0.9, aConc, true);
}

TSingleArray UnderOf(const std::vector<TWC4Layer>& aLayers, int w, int h) {
  TSingleArray u = NewPlane<float>(static_cast<size_t>(w) * h, 0.0f);
  // A row's sums, a layer and a plane at a time: each pixel takes its terms in the
  // order of a pixel's own loop over the layers and their planes.
  ParFor(h, [&](int y) {
    float* row = u.data() + static_cast<size_t>(y) * w;
    for (const TWC4Layer& l : aLayers) {
      // A layer with BW 0 holds planes of the whole sheet; otherwise its planes cover a box,
      // stored in full or, when Bits is set, only at the marked pixels.
      if (l.BW == 0) {
        for (const TSingleArray& a : l.Amt) {
          const float* src = a.data() + static_cast<size_t>(y) * w;
          for (int x = 0; x < w; ++x) row[x] += src[x];
        }
        continue;
      }
      if (y < l.Y0 || y >= l.Y0 + l.BH) continue;
      const int xa = std::max(l.X0, 0), xb = std::min(l.X0 + l.BW, w);
      if (l.Bits.empty()) {
        for (const TSingleArray& a : l.Amt) {
          // Shifted back by X0 so that src can be indexed by sheet column: with X0 10, src[10] is
          // the first value of the box row.
          const float* src = a.data() + static_cast<ptrdiff_t>(y - l.Y0) * l.BW - l.X0;
          for (int x = xa; x < xb; ++x) row[x] += src[x];
        }
        continue;
      }
      const size_t k0 = static_cast<size_t>(y - l.Y0) * l.Words;
      for (const TSingleArray& a : l.Amt)
        for (int word = 0; word < l.Words; ++word) {
          uint64_t b = l.Bits[k0 + word];
          // Before gives the index of the word's first stored value. With bits 2 and 4 set and
          // Before 7, a[7] goes to column 2 of the word and a[8] to column 4. Pixels clipped off
          // the sheet must still advance at.
          for (size_t at = l.Before[k0 + word]; b != 0; b &= b - 1, ++at) {
            const int x = l.X0 + 64 * word + std::countr_zero(b);
            if (x >= xa && x < xb) row[x] += a[at];
          }
        }
    }
  });
  return u;
}

// Scales each dried plane by the ratio of the blurred plan to the blurred result, so local amounts
// approach 95% of the plan while fine texture stays. aConc needs a plane for each of aDry, in the
// same order.
void HoldAll(const TSingleArray& aFoot, const TPlanes& aConc, TPlanes& aDry, int w, int h,
             double aScale) {
  const size_t n = static_cast<size_t>(w) * h;
  // Lp takes the place of the plan; Lf's storage serves every slot.
  TSingleArray Lf, Lp;
  for (size_t k = 0; k < aDry.size(); ++k) {
    if (Lp.size() != n) AssignPlane(Lp, n);
    Each(n, [&](size_t i) { Lp[i] = 0.95f * aConc[k][i]; });
    GaussIsoSInto(Lp, Lp, w, h, 12 * aScale);
    GaussIsoSInto(aDry[k], Lf, w, h, 12 * aScale);
    Each(n, [&](size_t i) {
      // Blurred values of 0.19 planned and 0.38 dried give a factor of about 0.5. The limits stop
      // near-empty places from being scaled without bound.
      const float f = Min(Max(Lp[i] / (Lf[i] + 1e-6f), 0.2f), 5.0f);
      aDry[k][i] = aDry[k][i] * f * aFoot[i];
    });
  }
}

// Does the work of HoldAll on the box around the active pixels alone, and leaves aDry as it is
// when ActiveBox returns false.
void HoldCropped(const TSingleArray& aFoot, const TPlanes& aConc, TPlanes& aDry, int w, int h,
                 double aScale) {
  int x0 = 0, y0 = 0, bw = 0, bh = 0;
  const auto active = [&](size_t i) {
    bool act = aFoot[i] > 0;
    for (size_t k = 0; k < aDry.size() && !act; ++k) act = aDry[k][i] > 0;
    return act;
  };
  if (!ActiveBox(w, h, 48, active, x0, y0, bw, bh)) return;
  // On a 1000 by 1000 sheet a 900 by 900 box takes the whole-sheet path, an 890 by 890 one is cut
  // out. The products are made in double so that they cannot overflow int.
  if (double(bw) * bh > 0.8 * double(w) * h) {
    HoldAll(aFoot, aConc, aDry, w, h, aScale);
    return;
  }
  const TSingleArray foot = CutBox(aFoot, w, x0, y0, bw, bh);
  TPlanes conc, dry;
  for (const TSingleArray& c : aConc) conc.push_back(CutBox(c, w, x0, y0, bw, bh));
  for (const TSingleArray& d : aDry) dry.push_back(CutBox(d, w, x0, y0, bw, bh));
  HoldAll(foot, conc, dry, bw, bh, aScale);
  for (size_t k = 0; k < aDry.size(); ++k) PasteBox(dry[k], aDry[k], w, x0, y0, bw, bh);
}

// Orders pigment indices by name, byte by byte, so capitals come before small letters. Both must
// be valid indices into Pigments.
bool PigmentNameLess(int a, int b) {
  return std::strcmp(U_WC4Optics::Pigments[a].Name, U_WC4Optics::Pigments[b].Name) < 0;
}

}  // namespace U_Watercolor4
