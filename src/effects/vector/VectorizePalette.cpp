/*
 * Turns the working pixels into a small palette and a table that maps coarse colour cells to
 * palette entries. The histogram sums colours in a 32 x 32 x 32 grid; BuildPalette damps those
 * sums, makes them cumulative and splits the colour cube box by box. Box means become the first
 * WuCount entries, accent colours follow them, and filled cells are then retagged by hue and
 * distance. Two sets of sums run side by side: damped ones choose the cuts, raw ones give the
 * colours. The measures at the end serve this search and the later passes.
 */
#include "effects/vector/VectorizePalette.h"

#include <algorithm>
#include <cmath>

#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "platform/Parallel.h"
#include "platform/Rounding.h"

namespace {

// Lower bounds are exclusive and upper bounds inclusive: r0 = 0, r1 = 32 covers cells 1 to 32. Two
// halves of a cut can thus share the bound without sharing a cell. vol counts cells, not pixels.
struct TBox {
  int r0 = 0, r1 = 0, g0 = 0, g1 = 0, b0 = 0, b1 = 0, vol = 0;
};

int ClampB(int64_t v) { return int(std::clamp<int64_t>(v, 0, 255)); }

// Sum of a cumulative table over the box (Wu's volume).
double Vol(const TBox& c, const std::vector<double>& m) {
  return m[VectCell(c.r1, c.g1, c.b1)] - m[VectCell(c.r1, c.g1, c.b0)] -
         m[VectCell(c.r1, c.g0, c.b1)] + m[VectCell(c.r1, c.g0, c.b0)] -
         m[VectCell(c.r0, c.g1, c.b1)] + m[VectCell(c.r0, c.g1, c.b0)] +
         m[VectCell(c.r0, c.g0, c.b1)] - m[VectCell(c.r0, c.g0, c.b0)];
}

// Must be called again after a bound moves; BuildPalette relies on vol > 1 to tell whether a box
// can still be split.
void SetVolume(TBox& c) { c.vol = (c.r1 - c.r0) * (c.g1 - c.g0) * (c.b1 - c.b0); }

// Turns cell sums into sums over the block from the origin, in place. line runs along blue, area
// adds up the green rows of this red plane, and the finished plane before it supplies the rest.
// Index 0 has to hold zeros on each axis, since both this recurrence and Vol read it.
void Cumulate(std::vector<double>& m) {
  double area[33];
  for (int r = 1; r <= 32; ++r) {
    std::fill(std::begin(area), std::end(area), 0.0);
    for (int g = 1; g <= 32; ++g) {
      double line = 0;
      for (int b = 1; b <= 32; ++b) {
        const int i = VectCell(r, g, b);
        line += m[i];
        area[b] += line;
        m[i] = m[VectCell(r - 1, g, b)] + area[b];
      }
    }
  }
}

struct TWu {
  const TVectMoments& M;
  // Weighted squared deviation from the box mean, taken as the sum of squares minus the squared
  // sum over the weight. An empty box gives 0 and so is not picked for splitting.
  double Var(const TBox& c) const {
    const double wt = Vol(c, M.Wt);
    if (wt <= 0) return 0;
    const double r = Vol(c, M.R), g = Vol(c, M.G), b = Vol(c, M.B);
    return Vol(c, M.Sq) - (r * r + g * g + b * b) / wt;
  }
  // Best cut along one axis (0 red, 1 green, 2 blue); -1 without a valid position.
  double Maximize(const TBox& c, int axis, int& cut) const {
    const double wR = Vol(c, M.R), wG = Vol(c, M.G), wB = Vol(c, M.B), wW = Vol(c, M.Wt);
    const int lo = axis == 0 ? c.r0 : axis == 1 ? c.g0 : c.b0;
    const int hi = axis == 0 ? c.r1 : axis == 1 ? c.g1 : c.b1;
    double best = 0;
    cut = -1;
    // A cut at p gives the low half the cells up to and including p. The bounds keep one layer on
    // each side, so a box one cell wide offers no position.
    for (int p = lo + 1; p <= hi - 1; ++p) {
      TBox low = c;
      (axis == 0 ? low.r1 : axis == 1 ? low.g1 : low.b1) = p;
      const double hw = Vol(low, M.Wt);
      if (hw == 0) continue;
      const double hr = Vol(low, M.R), hg = Vol(low, M.G), hb = Vol(low, M.B);
      // The sum of squares is the same for each cut, so the largest |sum|^2 / weight over both
      // halves leaves the least deviation inside them.
      double t = (hr * hr + hg * hg + hb * hb) / hw;
      const double uw = wW - hw;
      if (uw == 0) continue;
      const double ur = wR - hr, ug = wG - hg, ub = wB - hb;
      t += (ur * ur + ug * ug + ub * ub) / uw;
      if (t > best) {
        best = t;
        cut = p;
      }
    }
    return best;
  }
  // Splits a in place and writes the upper half to b. On failure neither box is touched.
  bool Cut(TBox& a, TBox& b) const {
    int cr, cg, cb;
    const double mr = Maximize(a, 0, cr), mg = Maximize(a, 1, cg), mb = Maximize(a, 2, cb);
    int axis;
    if (mr >= mg && mr >= mb) {
      axis = 0;
      // Testing red alone is enough: a maximum of 0 goes with a cut of -1, and when all three are
      // 0 the tie lands in this branch. Green or blue is reached only with a maximum above 0,
      // hence with a real position.
      if (cr < 0) return false;
    } else if (mg >= mr && mg >= mb) {
      axis = 1;
    } else {
      axis = 2;
    }
    b = a;
    if (axis == 0) {
      b.r0 = a.r1 = cr;
    } else if (axis == 1) {
      b.g0 = a.g1 = cg;
    } else {
      b.b0 = a.b1 = cb;
    }
    SetVolume(a);
    SetVolume(b);
    return true;
  }
};

// Needs the plain cell sums, not the cumulative ones, as it adds the cells one by one. A box
// without pixels gets mid grey and wt = 0, which callers can test.
void MeanOf(const TVectMoments& raw, const TBox& c, int& r, int& g, int& b, double& wt) {
  double sw = 0, sr = 0, sg = 0, sb = 0;
  for (int x = c.r0 + 1; x <= c.r1; ++x)
    for (int y = c.g0 + 1; y <= c.g1; ++y)
      for (int z = c.b0 + 1; z <= c.b1; ++z) {
        const int i = VectCell(x, y, z);
        sw += raw.Wt[i];
        sr += raw.R[i];
        sg += raw.G[i];
        sb += raw.B[i];
      }
  wt = sw;
  if (sw > 0) {
    r = ClampB(plat::Round(sr / sw));
    g = ClampB(plat::Round(sg / sw));
    b = ClampB(plat::Round(sb / sw));
  } else {
    r = g = b = 128;
  }
}

}  // namespace

void VectUnpremul(uint32_t px, int& r, int& g, int& b) {
  r = int(px >> 16 & 0xFF);
  g = int(px >> 8 & 0xFF);
  b = int(px & 0xFF);
  const int a = int(px >> 24);
  if (a > 0 && a < 255) {
    // The division truncates: 64 at alpha 128 gives 16320 / 128 = 127. The minimum catches a
    // channel larger than its alpha.
    r = std::min(255, r * 255 / a);
    g = std::min(255, g * 255 / a);
    b = std::min(255, b * 255 / a);
  }
}

// Every sum is of whole numbers far below 2^53, so band totals added in any order
// give the doubles a pixel-by-pixel sum gives.
TVectMoments BuildColorHistogram(const TVectorizeWork& v) {
  struct TCounts {
    std::vector<int64_t> Wt, R, G, B, Sq;
  };
  const int64_t n = int64_t(v.w) * v.h;
  // One band per 262144 pixels, so 1024 x 1024 asks for 4, limited by the workers and the rows.
  // Each band fills its own tables, which avoids locking.
  const int bands = int(std::clamp<int64_t>(n >> 18, 1, std::min(plat::ParallelWorkers(), v.h)));
  std::vector<TCounts> parts(static_cast<size_t>(bands));
  plat::ParallelBands(0, v.h, bands, [&](int k, int y0, int y1) {
    TCounts& t = parts[size_t(k)];
    for (auto* a : {&t.Wt, &t.R, &t.G, &t.B, &t.Sq}) a->assign(kVectCells, 0);
    const size_t i0 = size_t(y0) * size_t(v.w), i1 = size_t(y1) * size_t(v.w);
    for (size_t i = i0; i < i1; ++i) {
      if (((i - i0) & ((1u << 20) - 1)) == 0) CheckCancellation();
      // The source alpha decides whether a pixel counts, while the colour comes from the filtered
      // buffer. BuildIndexMap applies the same two tests, so the pixels it skips are those left
      // out here.
      if ((v.SrcBuf[i] >> 24) < 128) continue;
      const uint32_t px = v.RGBBuf[i];
      if ((px >> 24) == 0) continue;
      int r, g, b;
      VectUnpremul(px, r, g, b);
      // Channels 0 to 255 land in cells 1 to 32, for example 200 / 8 + 1 = 26. Cell 0 stays empty
      // for the cumulative sums.
      const int c = VectCell(r / 8 + 1, g / 8 + 1, b / 8 + 1);
      t.Wt[c] += 1;
      t.R[c] += r;
      t.G[c] += g;
      t.B[c] += b;
      t.Sq[c] += r * r + g * g + b * b;
    }
  });
  CheckCancellation();
  TVectMoments m;
  for (auto* t : {&m.Wt, &m.R, &m.G, &m.B, &m.Sq}) t->assign(kVectCells, 0.0);
  for (int c = 0; c < kVectCells; ++c) {
    int64_t wt = 0, r = 0, g = 0, b = 0, sq = 0;
    for (const TCounts& t : parts) {
      wt += t.Wt[size_t(c)];
      r += t.R[size_t(c)];
      g += t.G[size_t(c)];
      b += t.B[size_t(c)];
      sq += t.Sq[size_t(c)];
    }
    m.Wt[size_t(c)] = double(wt);
    m.R[size_t(c)] = double(r);
    m.G[size_t(c)] = double(g);
    m.B[size_t(c)] = double(b);
    m.Sq[size_t(c)] = double(sq);
  }
  return m;
}

void BuildPalette(TVectorizeWork& v) {
  // Works on a copy, so cached moments keep their undamped values for another run.
  TVectMoments m = v.CachedMoments.empty() ? BuildColorHistogram(v) : v.CachedMoments;
  TVectMoments raw;
  // Sq is not kept, because the raw sums serve only means and pixel counts.
  raw.Wt = m.Wt;
  raw.R = m.R;
  raw.G = m.G;
  raw.B = m.B;
  double totalRaw = 0;
  for (int i = 0; i < kVectCells; ++i) {
    const double W = m.Wt[i];
    totalRaw += W;
    if (W > 0) {
      // Damps large areas: a cell of 10000 pixels weighs 100 and one of 100 pixels weighs 10. One
      // factor for all five sums leaves the mean colour of the cell unchanged.
      const double f = std::sqrt(W) / W;
      m.Wt[i] *= f;
      m.R[i] *= f;
      m.G[i] *= f;
      m.B[i] *= f;
      m.Sq[i] *= f;
    }
  }
  for (auto* t : {&m.Wt, &m.R, &m.G, &m.B, &m.Sq}) Cumulate(*t);
  CheckCancellation();

  const int want = std::clamp(v.S.ColorCount, 1, kVectPalCap);
  std::vector<TBox> boxes(kVectPalCap);
  std::vector<double> var(kVectPalCap, 0.0);
  boxes[0].r1 = boxes[0].g1 = boxes[0].b1 = 32;
  SetVolume(boxes[0]);
  const TWu wu{m};
  int next = 0, count = 1;
  // i advances only after a successful cut. A failed one zeroes the box's deviation, so the search
  // below turns to another box, and the loop ends once no box has any left.
  for (int i = 1; i < want;) {
    if (wu.Cut(boxes[next], boxes[i])) {
      var[next] = boxes[next].vol > 1 ? wu.Var(boxes[next]) : 0;
      var[i] = boxes[i].vol > 1 ? wu.Var(boxes[i]) : 0;
      ++i;
    } else {
      var[next] = 0;
    }
    count = i;
    next = 0;
    double best = var[0];
    for (int k = 1; k < i; ++k)
      if (var[k] > best) {
        best = var[k];
        next = k;
      }
    if (best <= 0) break;
  }

  // First tagging by box, which also covers cells without pixels; the last loop overwrites the
  // filled ones.
  v.WuTag.assign(kVectCells, 0);
  for (int k = 0; k < count; ++k) {
    const TBox& c = boxes[k];
    for (int x = c.r0 + 1; x <= c.r1; ++x)
      for (int y = c.g0 + 1; y <= c.g1; ++y)
        for (int z = c.b0 + 1; z <= c.b1; ++z) v.WuTag[VectCell(x, y, z)] = uint8_t(k);
    int r, g, b;
    double wt;
    MeanOf(raw, c, r, g, b, wt);
    v.PalR[k] = uint8_t(r);
    v.PalG[k] = uint8_t(g);
    v.PalB[k] = uint8_t(b);
  }
  v.WuCount = count;
  int n = count;

  if (count < kVectPalCap) {
    // Accents bring back small but distinct colours the boxes averaged away. Their number is a
    // third of ColorCount, at least 2, within the room left: 12 colours allow 4.
    const int E = std::min(std::max(2, v.S.ColorCount / 3), kVectPalCap - count);
    const double mm = plat::Round(3e-5 * totalRaw);
    // Minimum pixel count around a candidate: 1000000 counted pixels ask for 30, and small
    // pictures for 8.
    const double M = mm >= 8 ? mm : 8;
    struct TCand {
      int r, g, b;
      float s;
      bool done;
    };
    std::vector<TCand> cands;
    for (int x = 1; x <= 32; ++x)
      for (int y = 1; y <= 32; ++y)
        for (int z = 1; z <= 32; ++z) {
          if (raw.Wt[VectCell(x, y, z)] <= 0) continue;
          // The cell and its direct neighbours, cut off at the cube's faces. With exclusive lower
          // bounds, x = 5 gives 3 and 6, which is cells 4 to 6.
          TBox nb{std::max(1, x - 1) - 1,
                  std::min(32, x + 1),
                  std::max(1, y - 1) - 1,
                  std::min(32, y + 1),
                  std::max(1, z - 1) - 1,
                  std::min(32, z + 1),
                  0};
          int r, g, b;
          double wt;
          MeanOf(raw, nb, r, g, b, wt);
          if (wt < M) continue;
          const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
          const float s = float(mx - mn) / float(std::max(mx, 1));
          int D = INT32_MAX;
          for (int k = 0; k < count; ++k) D = std::min(D, CandidateDist(v, r, g, b, k));
          // The required distance falls with saturation, from 23400 for a grey to 9000 for a pure
          // colour, so vivid accents get in more easily.
          if (D >= (1.3 - 0.8 * s) * 18000) cands.push_back({r, g, b, s, false});
        }
    for (int round = 0; round < E; ++round) {
      int bestI = -1;
      double bestScore = 0;
      for (size_t ci = 0; ci < cands.size(); ++ci) {
        TCand& c = cands[ci];
        if (c.done) continue;
        int D = INT32_MAX;
        // Accents added in earlier rounds count too, which keeps near-duplicates out. As the
        // palette only grows, D can only shrink, so a candidate that fails once is done for good.
        for (int k = 0; k < n; ++k) D = std::min(D, CandidateDist(v, c.r, c.g, c.b, k));
        if (D < (1.3 - 0.8 * c.s) * 18000) {
          c.done = true;
          continue;
        }
        const double score = double(D) * (c.s + 0.25);
        if (score > bestScore) {
          bestScore = score;
          bestI = int(ci);
        }
      }
      if (bestI < 0) break;
      TCand& c = cands[size_t(bestI)];
      v.PalR[n] = uint8_t(c.r);
      v.PalG[n] = uint8_t(c.g);
      v.PalB[n] = uint8_t(c.b);
      ++n;
      c.done = true;
    }
  }

  for (int x = 1; x <= 32; ++x)
    for (int y = 1; y <= 32; ++y)
      for (int z = 1; z <= 32; ++z) {
        const int cell = VectCell(x, y, z);
        const double W = raw.Wt[cell];
        if (W <= 0) continue;
        const int r = ClampB(plat::Round(raw.R[cell] / W));
        const int g = ClampB(plat::Round(raw.G[cell] / W));
        const int b = ClampB(plat::Round(raw.B[cell] / W));
        float hue, chroma;
        HueChroma(r, g, b, hue, chroma);
        int best = -1, bestD = INT32_MAX, any = 0, anyD = INT32_MAX;
        for (int k = 0; k < n; ++k) {
          const int d = ColorDist2(r, g, b, v.PalR[k], v.PalG[k], v.PalB[k]);
          if (d < anyD) {
            anyD = d;
            any = k;
          }
          if (!HueDiffers(v, hue, chroma, k) && d < bestD) {
            bestD = d;
            best = k;
          }
        }
        // Falls back to the plain nearest entry when the hue guard rejects the whole palette.
        // Equal distances keep the lower index.
        v.WuTag[size_t(cell)] = uint8_t(best >= 0 ? best : any);
      }
}

float ColorDist(const TVectorizeWork& v, int a, int b) {
  return float(std::sqrt(double(PalDist2(v, a, b))));
}

int PalDist2(const TVectorizeWork& v, int a, int b) {
  return ColorDist2(v.PalR[a], v.PalG[a], v.PalB[a], v.PalR[b], v.PalG[b], v.PalB[b]);
}

int PixelDist2(const TVectorizeWork& v, int pixel, int pal) {
  int r, g, b;
  VectUnpremul(v.RGBBuf[size_t(pixel)], r, g, b);
  return ColorDist2(r, g, b, v.PalR[pal], v.PalG[pal], v.PalB[pal]);
}

// Hue in degrees from 0 up to 360, chroma as maximum minus minimum. (200, 100, 50) gives 50 / 150
// * 60 = 20; swapping green and blue gives -20, wrapped to 340. Greys report hue 0, so check the
// chroma before trusting a hue.
void HueChroma(int r, int g, int b, float& hue, float& chroma) {
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const float c = float(mx - mn);
  chroma = c;
  if (c <= 0) {
    hue = 0;
    return;
  }
  float h;
  if (r == mx)
    h = float(g - b) / c;
  else if (g == mx)
    h = float(b - r) / c + 2;
  else
    h = float(r - g) / c + 4;
  h *= 60;
  if (h < 0) h += 360;
  hue = h;
}

float PalHue(const TVectorizeWork& v, int i) {
  float h, c;
  HueChroma(v.PalR[i], v.PalG[i], v.PalB[i], h, c);
  return h;
}

float Saturation(const TVectorizeWork& v, int i) {
  const int mx = std::max({v.PalR[i], v.PalG[i], v.PalB[i]});
  const int mn = std::min({v.PalR[i], v.PalG[i], v.PalB[i]});
  // The added 1 keeps black from dividing by zero.
  return float(mx - mn) / float(mx + 1);
}

bool HueDiffers(const TVectorizeWork& v, float hue, float chroma, int i) {
  float h2, c2;
  HueChroma(v.PalR[i], v.PalG[i], v.PalB[i], h2, c2);
  // Hue is noise in near-greys, so a weak chroma on either side never counts as a difference.
  if (chroma < 40 || c2 < 40) return false;
  float d = std::fabs(hue - h2);
  // Takes the short way round the circle: 350 and 15 are 335 apart, hence 25, and differ.
  if (d > 180) d = 360 - d;
  return d > 20;
}

int CandidateDist(const TVectorizeWork& v, int r, int g, int b, int i) {
  int D = ColorDist2(r, g, b, v.PalR[i], v.PalG[i], v.PalB[i]);
  float hue, c;
  HueChroma(r, g, b, hue, c);
  float h2, c2;
  HueChroma(v.PalR[i], v.PalG[i], v.PalB[i], h2, c2);
  // An entry also counts as far when it is much duller than the candidate: chroma 100 against 50
  // passes, as 60 > 50. The floor of 54000 lies above the largest limit an accent must reach, so a
  // guarded entry cannot block one.
  const bool guard = HueDiffers(v, hue, c, i) || (c >= 40 && 0.6f * c > c2);
  if (guard && D < 54000) D = 54000;
  return D;
}

// Compares the red and green shares of the channel sum, so brightness largely drops out. The added
// 1 covers black.
float ChromaDist(const TVectorizeWork& v, int a, int b) {
  const double s1 = v.PalR[a] + v.PalG[a] + v.PalB[a] + 1.0;
  const double s2 = v.PalR[b] + v.PalG[b] + v.PalB[b] + 1.0;
  const double dr = v.PalR[a] / s1 - v.PalR[b] / s2, dg = v.PalG[a] / s1 - v.PalG[b] / s2;
  return float(std::sqrt(dr * dr + dg * dg));
}

// Two saturated entries are judged by hue, more than 60 degrees apart; otherwise hue is unreliable
// and the channel shares decide.
bool IsOtherKind(const TVectorizeWork& v, int a, int b) {
  if (Saturation(v, a) > 0.5f && Saturation(v, b) > 0.5f) {
    float d = std::fabs(PalHue(v, a) - PalHue(v, b));
    if (d > 180) d = 360 - d;
    return d > 60;
  }
  return ChromaDist(v, a, b) > 0.5f;
}

// Distance of c from the infinite line through a and b, not from the segment between them. The
// factors are the square roots of the weights 2, 4 and 3, so lengths here match ColorDist.
// Coinciding a and b return 0.
float LineDist(const TVectorizeWork& v, int a, int b, int c) {
  const double k[3] = {1.4142135624, 2, 1.7320508076};
  auto P = [&](int i, double* o) {
    o[0] = v.PalR[i] * k[0];
    o[1] = v.PalG[i] * k[1];
    o[2] = v.PalB[i] * k[2];
  };
  double A[3], B[3], C[3];
  P(a, A);
  P(b, B);
  P(c, C);
  double ab[3], ac[3], l2 = 0, dot = 0;
  for (int i = 0; i < 3; ++i) {
    ab[i] = B[i] - A[i];
    ac[i] = C[i] - A[i];
    l2 += ab[i] * ab[i];
    dot += ac[i] * ab[i];
  }
  if (l2 < 1) return 0;
  const double t = dot / l2;
  double d2 = 0;
  for (int i = 0; i < 3; ++i) {
    const double e = ac[i] - t * ab[i];
    d2 += e * e;
  }
  return float(std::sqrt(d2));
}
