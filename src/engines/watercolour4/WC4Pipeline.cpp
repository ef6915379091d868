/*
 * Paints a picture as stacked watercolour glazes and composites them on paper. The image becomes a
 * target of Lab colour, optical density and focus, which is cut into regions; each region gets a
 * mean density, a pigment family and a turn. A pale veil is laid first, then the regions' turns,
 * then a dark pass if dense accents survive filtering. Turns share one sheet, and each finished
 * glaze joins the layer list that later glazes dry over. Gaps, bleeding and pigment variation draw
 * on one random stream, so the order of those draws is part of the result. Planes are released
 * after their last reader to hold peak memory down.
 */
#include "engines/watercolour4/WC4Pipeline.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "core/toolkit/Blur.h"
#include "core/toolkit/Loops.h"
#include "core/toolkit/Morphology.h"
#include "core/toolkit/Random.h"
#include "core/toolkit/Resample.h"
#include "engines/watercolour4/WC4Frames.h"
#include "engines/watercolour4/WC4Paper.h"
#include "engines/watercolour4/WC4Regions.h"
#include "engines/watercolour4/WC4Target.h"
#include "engines/watercolour4/WC4Turn.h"
#include "platform/Rounding.h"
#include "platform/System.h"

namespace U_Watercolor4 {

using namespace U_WC4Base;

namespace {

// Clamps in float, to 0..1 unless told otherwise; the ramps below rely on it to cut off both ends.
float Cl(float v, float a = 0, float b = 1) { return std::clamp(v, a, b); }

// The analysis stages run with the toolkit's exact paths.
struct TVeto {
  // The global flag stays on until Off or the destructor, so an exception during the analysis
  // clears it too. The destructor writes false rather than restoring an earlier value, so two of
  // these must not overlap.
  TVeto() { WC4Serial = true; }
  ~TVeto() { WC4Serial = false; }
  void Off() { WC4Serial = false; }
};

}  // namespace

// W and H include the padding, and aResult keeps that size; aPad goes to the frame emitter alone.
// aImage is taken by value so that its planes can be freed as soon as the target exists. aReduced
// selects cached paper, flat drying and a result relative to white paper instead of lit, coloured
// paper.
void PaintPadded(TPlanes& aResult, TPlanes aImage, int W, int H, double s, const TWC4Settings& aSet,
                 const TWC4Progress& aProgress, bool aReduced, int aPad) {
  auto progress = [&](int p) {
    if (aProgress) aProgress(p);
  };
  const size_t N = static_cast<size_t>(W) * H;
  const double s2 = s * s;
  progress(1);
  TVeto veto;
  const double D = DetailFactor(aSet);
  const bool detail = aSet.Detail != 50;
  // Target.
  TTargetOut tg;
  {
    // Slivers up to 50 give zero; above that the amount rises to 0.5 at 100, so 80 gives 30 * 0.5
    // / 50 = 0.3.
    const float amount = static_cast<float>(std::max(0, aSet.Slivers - 50)) * 0.5f / 50;
    Target(aImage, W, H, s, aSet.Seed, aSet.Whole, aSet.WholeW, aSet.WholeH, amount, tg);
  }
  Release(aImage);
  const TPlanes& Lab = tg.Lab;
  const TSingleArray& OD = tg.OD;
  const TSingleArray& focus = tg.Focus;
  // Segmentation.
  progress(5);
  TSingleArray fw = NewPlane<float>(N);
  // Focus of 0.6 or more counts as full weight.
  Each(N, [&](size_t i) { fw[i] = Cl(focus[i] / 0.6f); });
  TPlanes SL(3);
  for (int c = 0; c < 3; ++c) SL[c] = GaussIsoS(Lab[c], W, H, 1.5 * s);
  // Both constants grow with the square of the scale, as pixel areas do: s = 2 gives 240 and 80
  // where s = 1 gives 60 and 20.
  float k1 = static_cast<float>(s2 * 60), k2 = static_cast<float>(s2 * 20);
  if (detail) k1 = static_cast<float>(k1 * D), k2 = static_cast<float>(k2 * D);
  TSingleArray flat;
  TIntArray labels;
  int count = 0;
  {
    // The radius follows the side of a 500 s2 area: with s = 1 and D = 1 it is 0.2 * 22.4 = 4.5,
    // rounded to 4, and it does not fall below 2.
    const int r = std::max(2, plat::RoundI(0.4 * 0.5 * std::sqrt(s2 * 500 * D)));
    const TPlanes seg = FlatSegInput(SquintInput(SL, W, H, r), W, H, s, aSet.Seed, flat);
    labels = GraphSegment(seg, W, H, k1, k2, count);
  }
  {
    TSingleArray a = NewPlane<float>(N), b = NewPlane<float>(N);
    const float d03 = static_cast<float>(std::pow(D, 0.3));
    Each(N, [&](size_t i) {
      // Focused pixels get the lower limits: a falls from 3 to 2 and b from 500 to 300 (times s2)
      // as fw goes from 0 to 1. A flat value of 1 then makes b four times as large.
      a[i] = 3 - fw[i];
      b[i] = static_cast<float>((500 - 200 * fw[i]) * s2);
      if (detail) b[i] = static_cast<float>(b[i] * D), a[i] *= d03;
      if (!flat.empty()) b[i] *= 3 * flat[i] + 1;
    });
    const double Dp = detail ? D : 1;
    Release(fw);
    labels =
        MergeRegions(labels, count, SL, W, H, a, b, 8 * s * Dp, 20 * std::sqrt(Dp), 40 * s2, flat);
    // Counted again from the merged labels, since the tables below are indexed by label and need
    // the largest one plus 1.
    count = 0;
    for (int l : labels) count = std::max(count, l + 1);
  }
  progress(8);
  TIntArray Reg = OrganicEdges(labels, W, H, s, aSet.Seed, SL, count);
  Release(labels);
  TByteArray Bar = BarrierMask(Lab, focus, W, H, s);
  Release(tg.Focus);
  TDoubleArray ODr;
  TRegionPixels regPix = PixelsByRegion(Reg, count);
  {
    TByteArray inner = NewPlane<uint8_t>(N, 1);
    Each(N, [&](size_t i) {
      const int x = static_cast<int>(i % W), y = static_cast<int>(i / W);
      // Comparing with the left and upper neighbours alone marks one side of each border, which
      // keeps the zero line one pixel wide.
      if ((x > 0 && Reg[i] != Reg[i - 1]) || (y > 0 && Reg[i] != Reg[i - W])) inner[i] = 0;
    });
    const TDoubleArray dist = EDT(inner, W, H);
    TDoubleArray dn = NewPlane<double>(N);
    // Weight by distance from the region's border: at s = 1, 4 pixels inside gives 0.5 and 8 or
    // more gives 1. The floor of 0.05 leaves weight in a region that is all border.
    Each(N, [&](size_t i) { dn[i] = std::clamp(dist[i] / (8 * s), 0.05, 1.0); });
    ODr = RegionalOD(OD, Reg, count, W, H, dn, 1.0, &regPix);
    TSingleArray res = NewPlane<float>(N);
    // What the regional density missed is blurred widely and added back, so broad gradients inside
    // a region return while fine detail stays out. The sum can dip below zero, hence the floor.
    Each(N, [&](size_t i) { res[i] = static_cast<float>(OD[i] - ODr[i]); });
    res = GaussIsoS(res, W, H, 20 * s);
    Each(N, [&](size_t i) { ODr[i] = std::max(0.0, ODr[i] + 1.0 * res[i]); });
  }
  std::vector<int> n(count, 0);
  std::vector<double> sumOD(count, 0), meanFlat;
  std::vector<std::array<double, 3>> meanLab(count, {0, 0, 0});
  std::vector<bool> painted(count, false);
  // An empty meanFlat means there is no flat map; the loops below test for that before writing.
  if (!flat.empty()) meanFlat.assign(count, 0);
  // Regions on the team, each region's pixels in pixel order.
  ParChunks(count, [&](int r0, int r1) {
    // The chunk's end r1 is inclusive. A region's sums are written by one worker alone; painted
    // waits for the serial loop below because vector<bool> packs neighbouring flags into shared
    // bytes.
    for (int r = r0; r <= r1; ++r) {
      n[r] = static_cast<int>(regPix.Start[r + 1] - regPix.Start[r]);
      for (size_t k = regPix.Start[r]; k < regPix.Start[r + 1]; ++k) {
        const size_t i = static_cast<size_t>(regPix.Pix[k]);
        sumOD[r] += ODr[i];
        for (int c = 0; c < 3; ++c) meanLab[r][c] += SL[c][i];
        if (!flat.empty()) meanFlat[r] += flat[i];
      }
    }
  });
  Release(regPix.Pix, regPix.Start);
  for (int r = 0; r < count; ++r) {
    // An empty region divides by 1, so its means are 0 and it stays unpainted.
    const double m = std::max(n[r], 1);
    painted[r] = sumOD[r] / m > 0.035;
    for (int c = 0; c < 3; ++c) meanLab[r][c] /= m;
    if (!meanFlat.empty()) meanFlat[r] /= m;
  }
  Release(SL);
  Release(flat);
  // Turn numbers start at 0; NT becomes the highest plus 1, or 0 when no region has a turn.
  const std::vector<int> Turn = Turns(Reg, count, W, H, Bar, meanLab, n, painted, meanFlat);
  int NT = 0;
  for (int t : Turn) NT = std::max(NT, t + 1);
  // Families.
  const std::vector<TWC4Family> families = U_WC4Optics::FamilyLibrary(tg.Palette);
  // familyUsed maps a library family to a compact slot, numbered in the order the regions first
  // need it, and regionFamily maps a region to that slot. In both, -1 means none.
  std::vector<int> familyUsed(families.size(), -1), regionFamily(count, -1);
  int used = 0;
  {
    const std::vector<int> best = U_WC4Optics::RegionFamilies(families, Reg, n, painted, Lab, OD);
    for (int r = 0; r < count; ++r) {
      const int f = best[r];
      if (f < 0) continue;
      if (familyUsed[f] < 0) familyUsed[f] = used++;
      regionFamily[r] = familyUsed[f];
    }
  }
  Release(tg.Lab);
  std::vector<int> pigList;
  for (size_t f = 0; f < families.size(); ++f)
    if (familyUsed[f] >= 0)
      for (int p : families[f].Pig)
        if (std::find(pigList.begin(), pigList.end(), p) == pigList.end()) pigList.push_back(p);
  // The sorted position in pigList is the pigment's slot from here on: it picks the column of
  // familyFrac and the part of the random stream that varies the pigment, so another order would
  // change the painting.
  std::sort(pigList.begin(), pigList.end(), PigmentNameLess);
  std::vector<std::vector<float>> familyFrac(used, std::vector<float>(pigList.size(), 0.0f));
  for (size_t f = 0; f < families.size(); ++f) {
    if (familyUsed[f] < 0) continue;
    for (size_t j = 0; j < pigList.size(); ++j)
      for (size_t k = 0; k < families[f].Pig.size(); ++k)
        if (pigList[j] == families[f].Pig[k])
          familyFrac[familyUsed[f]][j] = static_cast<float>(families[f].Frac[k]);
  }
  progress(10);
  veto.Off();

  // Paper.
  const double ppmm = s * 2000 / 220;
  // The reduced path reads neither albedo nor lit relief, so sizing is enough and the paper may
  // come from the cache; H01 is filled in either case.
  const U_WC4Paper::TWC4Paper paper =
      aReduced ? U_WC4Paper::KeptPaper(W, H, ppmm, aSet.Seed, true, U_WC4Paper::wpSizing)
               : U_WC4Paper::MakeColdPressPaper(W, H, ppmm, aSet.Seed, true,
                                                U_WC4Paper::wpSizing | U_WC4Paper::wpColour);
  std::vector<TWC4Layer> layers;
  TWC4FrameEmitter frames(aSet, layers, W, H, aPad);
  frames.Reset();
  frames.Emit(14, 0, nullptr, {});
  progress(14);
  const std::vector<double> grid = U_WC4Optics::AmountGrid();
  std::unique_ptr<U_WC4Sim::TWC4Sheet> sheet;
  // Starts as painted and is narrowed below to regions that still need a glaze of their own over
  // the veil.
  std::vector<bool> glazeOK = painted;
  // Underpainting veil.
  TSingleArray veil = NewPlane<float>(N);
  {
    const TSingleArray B = GaussIsoS(OD, W, H, 3 * s);
    TSingleArray mneg = NewPlane<float>(N);
    Each(N, [&](size_t i) {
      // Negating turns the maximum filter below into a minimum filter, so the veil follows the
      // lightest density nearby and does not darken pale spots. With the cap of 0.35 and the
      // factor 0.6 the veil stays at or below 0.21.
      mneg[i] = -static_cast<float>(std::max(0.0, std::min({double(B[i]), 0.35, ODr[i]})));
    });
    const int k = static_cast<int>(plat::Trunc(10 * 2 * s)) | 1;
    TSingleArray u = GaussIsoS(MaxFilterS(mneg, W, H, k), W, H, 10 * 0.5 * s);
    Each(N, [&](size_t i) { veil[i] = -0.6f * u[i]; });
    std::vector<double> rest(count, 0);
    // Mean density still owed after the veil. A region averaging 0.05 under a veil of 0.025 has
    // 0.025 left, below 0.03, so the veil alone paints it.
    for (size_t i = 0; i < N; ++i) rest[Reg[i]] += ODr[i] - veil[i];
    for (int r = 0; r < count; ++r) glazeOK[r] = painted[r] && rest[r] / std::max(n[r], 1) > 0.03;
  }
  const int first = -1;
  // White gaps.
  TWC4Rng rng;
  // The draws from this stream must keep their order: N1, N2, then the pigment variations. Moving
  // one changes all that follow.
  rng.Seed("wc4-gap|" + std::to_string(W) + "|" + std::to_string(H) + "|" +
           std::to_string(aSet.Seed));
  TByteArray keep = NewPlane<uint8_t>(N, 1);
  TSingleArray E = NewPlane<float>(N, 0.0f);
  // Scores how strongly an edge may open, as a product of ramps. Size uses the smaller region's
  // square root of area, from 22 s to 55 s; light is full at density 0.2 and gone at 0.55;
  // contrast runs over a Lab distance of 12 to 24. Half size, full light and half contrast give
  // 0.5 * 1 * 0.5 = 0.25.
  auto edgeCheck = [&](size_t i, size_t j, int a, int b) {
    const float size =
        Cl(static_cast<float>((std::sqrt(double(std::min(n[a], n[b]))) - 22 * s) / (22 * 1.5 * s)));
    const float light =
        Cl(static_cast<float>((double(0.55f) - std::min(ODr[i], ODr[j])) / double(0.35f)));
    double d2 = 0;
    for (int c = 0; c < 3; ++c)
      d2 += (meanLab[a][c] - meanLab[b][c]) * (meanLab[a][c] - meanLab[b][c]);
    const float contrast = Cl(static_cast<float>((std::sqrt(d2) - 12) / 12));
    const float e = size * (0.7f * light + 0.3f) * contrast;
    E[i] = std::max(E[i], e);
    E[j] = std::max(E[j], e);
  };
  auto edge = [&](size_t i, size_t j) {
    const int a = Reg[i], b = Reg[j];
    // An edge qualifies if the two regions dry in different turns, or just one of them is glazed,
    // and a barrier touches it.
    if (a != b && (glazeOK[a] || glazeOK[b]) && (Turn[a] != Turn[b] || glazeOK[a] != glazeOK[b]) &&
        (Bar[i] != 0 || Bar[j] != 0)) {
      keep[i] = keep[j] = 0;
      edgeCheck(i, j, a, b);
    }
  };
  // E only grows by max and keep only clears, so the edges' order does not matter: the
  // row edges a row at a time, then the column edges of even and of odd rows, whose
  // two rows no other item of the pass writes.
  ParFor(H, [&](int y) {
    const size_t row = static_cast<size_t>(y) * W;
    for (int x = 0; x < W - 1; ++x) edge(row + x, row + x + 1);
  });
  for (int parity = 0; parity < 2; ++parity)
    ParFor((H - parity) / 2, [&](int k) {
      // With H = 5 the even pass joins rows 0-1 and 2-3, the odd pass rows 1-2 and 3-4.
      const size_t row = static_cast<size_t>(2 * k + parity) * W;
      for (int x = 0; x < W; ++x) edge(row + x, row + x + W);
    });
  // The barriers have no reader past the white gaps' edges.
  Release(Bar);
  TDoubleArray gapDist = EDT(keep, W, H);
  const int S = std::max(0, aSet.Slivers - 50);
  {
    // E is set on edge pixels alone, so it is spread outwards before the gap test reads it further
    // in; the window widens with Slivers, from 11 pixels at 50 to 23 at 100 when s = 1.
    const float fs = static_cast<float>(S) * 1.5f / 50 + 1;
    const int k = static_cast<int>(plat::Trunc(4 * 2 * s * fs + 3)) | 1;
    E = GaussIsoS(MaxFilterS(E, W, H, k), W, H, 2 * s);
  }
  TSingleArray N1 = FractalNoiseFast(rng, W, H, {40 * s}, {40 * s}, {1});
  // The noise level needed for a wide gap falls from 0.9 at Slivers 50 to -0.3 at 100, while amp
  // below grows from 4 s to 12 s. At Slivers 0 amp stays zero.
  const double level = 0.9 - (aSet.Slivers / 50.0 - 1) * 1.2;
  double amp = 0;
  if (aSet.Slivers > 0)
    amp = 4 * s * (aSet.Slivers * 0.5 / 50 + 0.5 + double(static_cast<float>(S) * 1.5f / 50));
  TSingleArray N2 = FractalNoiseFast(rng, W, H, {4 * s, 10 * s}, {4 * s, 10 * s}, {1, 0.7});
  TByteArray gap = NewPlane<uint8_t>(N, 0);
  TSingleArray tg2 = NewPlane<float>(N);
  Each(N, [&](size_t i) {
    tg2[i] = Cl(static_cast<float>((N1[i] - level) / double(0.6f)));
    // The left side is a gap half-width in pixels, tested against the distance to the edge. With s
    // = 1, amp 4, E and tg2 at 1 and N2 at 0, pixels up to 3 away open. The last term adds fine
    // breaks that do not depend on E.
    gap[i] = amp * E[i] * tg2[i] * (0.6 * N2[i] + 1) + 1.0 * s * std::max(0.0f, N2[i]) >
             gapDist[i] + 0.5;
  });
  // nearR names the region whose paint bleeds over a pixel, -1 for none; nearD counts the steps
  // from the edge where it started.
  std::vector<int> nearR = NewPlane<int>(N, -1), nearD = NewPlane<int>(N, 0);
  auto reach = [&](size_t i) {
    // Bleeding needs N1 below -0.4. Wide gaps need N1 above level, which is -0.3 or more for
    // Slivers up to 100, so the two do not compete for a pixel.
    const float u = Cl((-N1[i] - 0.4f) / 0.6f);
    return 10 * s * E[i] * u * (0.6 * N2[i] + 1);
  };
  auto propagate = [&](size_t i, size_t j) {
    if (nearD[j] + 1 <= 10 * s) nearR[i] = nearR[j], nearD[i] = nearD[j] + 1;
  };
  Each(N, [&](size_t i) {
    if (keep[i] != 0) return;
    const int x = static_cast<int>(i % W), y = static_cast<int>(i / W);
    const int b = Reg[i];
    auto look = [&](size_t j) {
      const int a = Reg[j];
      // Seeds an edge pixel with a neighbour that is glazed later than the pixel's own region, or
      // whose region has no glaze. If several neighbours qualify the last one looked at wins, the
      // one below first of all.
      if (a != b && glazeOK[a] && (!glazeOK[b] || Turn[b] < Turn[a])) nearR[i] = a;
    };
    if (x > 0) look(i - 1);
    if (x < W - 1) look(i + 1);
    if (y > 0) look(i - W);
    if (y < H - 1) look(i + W);
  });
  // Pixels beyond their reach, found on the team once rather than in every serial pass.
  TByteArray beyond = NewPlane<uint8_t>(N);
  Each(N, [&](size_t i) { beyond[i] = !(reach(i) > gapDist[i] + 0.5); });
  for (int pass = 0; pass < 2; ++pass) {
    // The sweeps are serial because a pixel reads neighbours filled earlier in the same sweep.
    // Forward carries right and down, backward left and up, and the second round gets round bends.
    // Paint spreads only through pixels of the same region.
    for (size_t i = 0; i < N; ++i) {
      if (nearR[i] >= 0 || beyond[i]) continue;
      const int x = static_cast<int>(i % W), y = static_cast<int>(i / W);
      if (x > 0 && nearR[i - 1] >= 0 && Reg[i - 1] == Reg[i])
        propagate(i, i - 1);
      else if (y > 0 && nearR[i - W] >= 0 && Reg[i - W] == Reg[i])
        propagate(i, i - W);
    }
    for (size_t k = N; k-- > 0;) {
      const size_t i = k;
      if (nearR[i] >= 0 || beyond[i]) continue;
      const int x = static_cast<int>(i % W), y = static_cast<int>(i / W);
      if (x < W - 1 && nearR[i + 1] >= 0 && Reg[i + 1] == Reg[i])
        propagate(i, i + 1);
      else if (y < H - 1 && nearR[i + W] >= 0 && Reg[i + W] == Reg[i])
        propagate(i, i + W);
    }
  }
  Each(N, [&](size_t i) {
    // Gaps win over bleeding. Seeds beyond their own reach are dropped only now, since the sweeps
    // could still spread from them.
    if (nearR[i] >= 0 && (gap[i] != 0 || beyond[i])) nearR[i] = -1;
  });
  std::vector<double> regOD(count, 0);
  for (int r = 0; r < count; ++r) regOD[r] = sumOD[r] / std::max(n[r], 1);
  Each(N, [&](size_t i) {
    // 2 marks gaps that the Slivers term opens by itself, 1 those that needed the fine noise. The
    // veil is cut at 2 alone.
    if (gap[i] != 0 && amp * E[i] * tg2[i] * (0.6 * N2[i] + 1) > gapDist[i] + 0.5) gap[i] = 2;
  });
  Release(keep, E, gapDist, N1, N2, tg2, nearD, beyond);
  // Each slot's variation is made again when a turn paints the slot, rather than held for
  // the whole painting.
  std::vector<TWC4Variation> varSlot;
  // Nothing draws from rng after the last slot, so the final advance is skipped.
  for (size_t j = 0; j < pigList.size(); ++j) {
    varSlot.emplace_back(rng, W, H, s);
    // The noise takes one draw of the stream an octave.
    if (j + 1 < pigList.size()) rng.Advance(static_cast<int>(TWC4Variation::Sigmas(s).size()));
  }
  const std::function<void(size_t, TSingleArray&)> variation = [&](size_t k, TSingleArray& v) {
    varSlot[k].PlaneInto(v);
  };
  // Dark pass.
  int last = NT;
  TByteArray dark;
  {
    const TSingleArray B2 = GaussIsoS(OD, W, H, 0.8 * s);
    TByteArray d = NewPlane<uint8_t>(N, 0);
    TSingleArray df = NewPlane<float>(N, 0.0f);
    Each(N, [&](size_t i) {
      // Dark accents are dense pixels that also exceed their region's density by more than 0.25;
      // the blurred mask below then drops stray ones.
      d[i] = painted[Reg[i]] && B2[i] > 0.6f && B2[i] - ODr[i] > 0.25;
      df[i] = d[i];
    });
    const TSingleArray f = GaussIsoS(df, W, H, 0.8);
    Each(N, [&](size_t i) { d[i] = d[i] && f[i] > 0.45f; });
    // The opening by the 3 x 3 square, rows on the team: the cores (a cell whose window
    // is all set), then d becomes every cell whose window holds a core.
    TByteArray cores = NewPlane<uint8_t>(N, 0);
    std::vector<uint8_t> rowCore(H, 0);
    ParFor(H - 2, [&](int k) {
      // Rows and columns on the image border are left out, so the 3 x 3 window needs no bounds
      // test.
      const int y = k + 1;
      for (int x = 1; x < W - 1; ++x) {
        bool all = true;
        for (int dy = -1; dy <= 1 && all; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (!d[static_cast<size_t>(y + dy) * W + x + dx]) {
              all = false;
              break;
            }
        if (!all) continue;
        cores[static_cast<size_t>(y) * W + x] = 1;
        // One byte per row, written by that row's worker, avoids a flag shared between threads.
        rowCore[y] = 1;
      }
    });
    bool core = false;
    for (uint8_t r : rowCore) core = core || r;
    // Without a core dark stays empty and last stays NT, so no dark turn runs. Otherwise d can be
    // overwritten in place, as this step reads cores alone.
    if (core) {
      ParFor(H, [&](int y) {
        const int y0 = std::max(0, y - 1), y1 = std::min(H - 1, y + 1);
        uint8_t* o = d.data() + static_cast<size_t>(y) * W;
        for (int x = 0; x < W; ++x) {
          const int x0 = std::max(0, x - 1), x1 = std::min(W - 1, x + 1);
          uint8_t v = 0;
          for (int r = y0; r <= y1; ++r)
            for (int c = x0; c <= x1; ++c) v |= cores[static_cast<size_t>(r) * W + c];
          o[x] = v;
        }
      });
      dark = std::move(d);
      last = NT + 1;
    }
  }
  // The dark turn reads the target density under its mask alone: those values are kept
  // through the other turns rather than the plane.
  TSingleArray darkOD;
  for (size_t i = 0; i < dark.size(); ++i)
    if (dark[i]) darkOD.push_back(OD[i]);
  Release(tg.OD);
  // Turns.
  const TTurnPlan basePlan = {&Reg,          &painted, &Turn, &families, &familyUsed,
                              &regionFamily, &ODr,     &grid, &pigList,  &familyFrac};
  const double tf = TextureFactor(aSet);
  // Every glaze dries alike; a flat drying needs none of the sheet's texture planes.
  double glazeTexture = double(0.35f), glazeCrest = 0.08;
  // At Texture 50 the constants are used unscaled. The reduced path sets both to zero, which makes
  // texture false for the sheet.
  if (aSet.Texture != 50) glazeTexture *= tf, glazeCrest *= tf;
  if (aReduced) glazeTexture = 0, glazeCrest = 0;
  glazeTexture *= 0.4;
  glazeCrest *= 0.4;
  const bool texture = glazeTexture != 0 || glazeCrest != 0;
  for (int t = first; t < last; ++t) {
    // The last turn's glaze and stage planes go back to the system before this one.
    plat::ReturnFreeMemory();
    // The turns share progress 14 to 94. Five turns, the veil, three glazes and the dark pass,
    // take 16 each and start at 14, 30, 46, 62 and 78.
    const int base = (t - first) * 80 / (last - first) + 14;
    TTurnPaint tp;
    int cnt = 0;
    TIntArray reg2;
    TDoubleArray odr2;
    if (t == NT) {
      TSingleArray od = NewPlane<float>(N, 0.0f);
      // Reads the kept values back in the same pixel order in which they were stored; k must
      // advance on masked pixels alone.
      for (size_t i = 0, k = 0; i < N; ++i)
        if (dark[i]) od[i] = darkOD[k++];
      Release(darkOD);
      TTurnExtra e;
      e.Dark = &dark;
      e.OD = &od;
      e.Var = &variation;
      cnt = TurnPrep(t, W, H, s, aSet, basePlan, e, tp);
    } else if (t < 0) {
      TTurnExtra e;
      e.ODu = &veil;
      e.Under = true;
      e.Var = &variation;
      cnt = TurnPrep(t, W, H, s, aSet, basePlan, e, tp);
    } else {
      ZeroedTogether(N, reg2, odr2);
      Each(N, [&](size_t i) {
        // During the bleeding region's own turn the pixel is counted as part of it, at 0.75 of
        // that region's mean density: a mean of 0.4 lays 0.3. In other turns it keeps its own
        // region and density.
        const bool near = nearR[i] >= 0 && Turn[nearR[i]] == t;
        reg2[i] = near ? nearR[i] : Reg[i];
        odr2[i] = near ? 0.75 * regOD[nearR[i]] : ODr[i];
      });
      TTurnPlan plan = basePlan;
      plan.Reg = &reg2;
      // Regions that the veil already satisfies are left out of the glaze turns.
      plan.Painted = &glazeOK;
      plan.ODr = &odr2;
      TTurnExtra e;
      e.ODu = &veil;
      e.Gap = &gap;
      e.Var = &variation;
      cnt = TurnPrep(t, W, H, s, aSet, plan, e, tp);
      Release(reg2, odr2);
    }
    // An empty turn adds no layer, and the sheet is not built until a turn has something to paint.
    if (cnt == 0) continue;
    if (!sheet)
      sheet = std::make_unique<U_WC4Sim::TWC4Sheet>(*paper.H01, *paper.Sizing, W, H, texture);
    U_WC4Sim::TWC4Glaze glaze(*sheet, tp.Ids);
    glaze.Poll = [&] { progress(-1); };
    glaze.P.Texture = glazeTexture;
    glaze.RimCap = false;
    glaze.Crest = glazeCrest;
    glaze.Tear = false;
    glaze.P.EdgeEvap *= 0.4;
    // Diffusion scales with the square of pixels per millimetre, so the spread on paper keeps its
    // size at any resolution.
    glaze.P.Diffusion = (ppmm / 7) * (ppmm / 7) * 15;
    GlazeLay(glaze, *sheet, tp.Mf, tp.Foot, tp.Conc);
    Release(tp.M, tp.Mf);
    // The footprint and concentrations wait for the hold with their painted pixels alone.
    TWC4Layer held;
    held.Amt = std::move(tp.Conc);
    // The footprint goes in last, behind the concentrations; the hold below finds it at index np.
    held.Amt.push_back(std::move(tp.Foot));
    U_WC4Optics::CropLayer(held, W, H);
    // The preparation's planes go back before the steps make theirs.
    plat::ReturnFreeMemory();
    // Steps run in fours to leave room for progress and frames, with the remainder after the loop:
    // 30 steps are 7 rounds and then 2. Fewer than 4 steps skip the loop, and with it the division
    // by Steps.
    for (int k = 1; k <= aSet.Steps / 4; ++k) {
      glaze.Step(4);
      const int pct = base + (80 / (last - first)) * k * 4 / aSet.Steps;
      progress(pct);
      if (aSet.Frame && frames.SinceFrameMs() >= aSet.FrameMs)
        frames.Emit(pct, static_cast<int>(layers.size()), &glaze, tp.Ids);
    }
    if (aSet.Steps % 4 > 0) glaze.Step(aSet.Steps % 4);
    glaze.ReleaseStageBuffers();
    // The drying's double planes seldom fit the holes the step buffers leave: their pages
    // go back first, and the drying's before the hold's planes.
    plat::ReturnFreeMemory();
    // The first layer has nothing beneath it, so Under is left as it was.
    if (!layers.empty()) glaze.Under = UnderOf(layers, W, H);
    glaze.Dry(0.07);
    plat::ReturnFreeMemory();
    TPlanes dry = std::move(glaze.D);
    {
      const size_t np = held.Amt.size() - 1;
      TPlanes conc;
      for (size_t j = 0; j < np; ++j) conc.push_back(U_WC4Optics::WholePlane(held, j, W, H));
      const TSingleArray foot = U_WC4Optics::WholePlane(held, np, W, H);
      Release(held.Amt);
      HoldCropped(foot, conc, dry, W, H, s);
    }
    if (t < 0) {
      TSingleArray hg = NewPlane<float>(N);
      // The veil turn was prepared without the gap map, so its wide gaps are cut here, with a soft
      // edge. The factor 1.4 clears the pigment fully once the blurred mask reaches about 0.71.
      Each(N, [&](size_t i) { hg[i] = gap[i] == 2 ? 1.0f : 0.0f; });
      hg = GaussIsoS(hg, W, H, 0.6);
      for (TSingleArray& p : dry) Each(N, [&](size_t i) { p[i] *= 1 - Cl(1.4f * hg[i]); });
    }
    TWC4Layer layer;
    layer.Pig = tp.Ids;
    layer.Amt = std::move(dry);
    U_WC4Optics::CropLayer(layer, W, H);
    layers.push_back(std::move(layer));
    frames.Emit(base + 80 / (last - first), static_cast<int>(layers.size()), nullptr, {});
  }
  sheet.reset();
  // The plan's planes have no reader past the turns.
  Release(Reg, ODr, veil, gap, nearR, dark);
  plat::ReturnFreeMemory();
  progress(95);
  // Composite.
  if (aReduced) {
    // The second factors are the gains that the full path applies to the albedo.
    const float wc[3] = {0.952f * 1.02f, 0.938f * 1.035f, 0.905f * 1.06f};
    TPlanes one(3);
    for (int c = 0; c < 3; ++c) one[c].assign(1, wc[c]);
    aResult = U_WC4Optics::Composite(one, W, H, layers, 3.0f);
    Release(layers);
    // Bare paper through the same composite; dividing by it makes unpainted pixels 1 in each
    // channel.
    const TPlanes white = U_WC4Optics::Composite(one, 1, 1, {}, 3.0f);
    for (int c = 0; c < 3; ++c) Each(N, [&](size_t i) { aResult[c][i] /= white[c][0]; });
  } else {
    const float gain[3] = {1.02f, 1.035f, 1.06f};
    TPlanes base(3, TSingleArray(N));
    for (int c = 0; c < 3; ++c)
      Each(N, [&](size_t i) { base[c][i] = (*paper.Albedo[c])[i] * gain[c]; });
    aResult = U_WC4Optics::Composite(base, W, H, layers, 3.0f);
    Release(layers, base);
    const TSingleArray light = U_WC4Paper::PaperLight(paper, 90, 30, 0.78, 1.0, 0.95, 1.03);
    // Texture acts as an exponent on the light: 0 removes the relief, 50 leaves it as it is and
    // skips the power, and 100 squares it, turning 0.9 into 0.81.
    const double ex = aSet.Texture / 50.0;
    for (int c = 0; c < 3; ++c)
      Each(N, [&](size_t i) {
        aResult[c][i] = aSet.Texture == 50
                            ? aResult[c][i] * light[i]
                            : static_cast<float>(aResult[c][i] * std::pow(double(light[i]), ex));
      });
  }
}

}  // namespace U_Watercolor4
