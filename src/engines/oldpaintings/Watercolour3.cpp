/*
 * Turns a picture into a painted one in layers that share one random stream. Strokes drawn on
 * white along the source's edges become an image from which blobs are fitted; that fitting makes
 * all its draws first, so the walk can begin from the seed it leaves while a background job paints
 * the blobs. The walk then moves colour on a packed copy of the picture, and brightness,
 * saturation and local contrast follow. Only after the job has been waited for are the edge layer
 * and the paper laid over the result. Pixels are stored blue, green, red.
 */
#include "engines/oldpaintings/Watercolour3.h"

#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "core/toolkit/Parallel.h"
#include "engines/oldpaintings/OldPaintingsAsync.h"
#include "engines/oldpaintings/OldPaintingsData.h"
#include "engines/oldpaintings/OldPaintingsImage.h"
#include "engines/oldpaintings/OldPaintingsPause.h"
#include "engines/oldpaintings/OldPaintingsRandom.h"
#include "engines/oldpaintings/Watercolour3Walk.h"
#include "platform/Rounding.h"

namespace {

// Above any real cost: 100 cells of at most 765 * 255 >> 5 = 6096 give 609600. It marks pixels the
// first pass never tried and spots the second pass has used up.
constexpr int kNoCost = 99999999;

inline uint8_t Clamp255(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// The cap comes before the rounding because the half steps added by the callers can carry a full
// channel past 255. There is no lower cap.
int RoundCap255(double v) { return v > 255 ? 255 : int(plat::Round(v)); }

// One channel on the 0..240 scale for a hue already shifted by the caller: up over 0..40, flat at
// m2 to 120, down to 160, then m1. A single wrap by 240 is enough for shifts of 80.
double HueToRgb(double m1, double m2, double h) {
  if (h < 0) h += 240;
  if (h > 240) h -= 240;
  double v;
  if (h < 40)
    v = m1 + ((m2 - m1) * h + 20) / 40;
  else if (h < 120)
    v = m2;
  else if (h < 160)
    v = m1 + ((m2 - m1) * (160 - h) + 20) / 40;
  else
    v = m1;
  return double(plat::Round(v));
}

using TMask = std::array<uint8_t, 100>;

// The ten orientations of the blot, from the 250 x 250 plane.
std::array<TMask, 10> BlobMasks() {
  const TWatercolor1Data& data = Watercolor1Data();
  TOPImage big, small;
  big.SetSize(250, 250);
  // The blot goes into the red channel alone, since the resampler takes whole images; s reads the
  // same channel back.
  for (int i = 0; i < 250 * 250; ++i) big.Px[size_t(i) * 3 + 2] = data.Blob[size_t(i)];
  small.SetSize(10, 10);
  ResampleBilinear(big, small);
  const auto s = [&](int x, int y) { return small.Px[(size_t(y) * 10 + x) * 3 + 2]; };
  std::array<TMask, 10> masks;
  for (int k = 0; k < 10; ++k)
    for (int r = 0; r < 10; ++r)
      for (int c = 0; c < 10; ++c) {
        uint8_t v;
        // k = 5 is the quarter turn the formula below gives for -90 degrees, written out without
        // rounding. k = 0 is the opposite quarter turn, not the blot as stored.
        if (k == 0) {
          v = s(9 - r, c);
        } else if (k == 5) {
          v = s(r, 9 - c);
        } else {
          const double a = -18.0 * k * 3.141592653589793 / 180;
          // Doubled coordinates put the centre between cells 4 and 5 and keep it whole: cells 0..9
          // become -9, -7 .. 9, and (-9 - 1) / 2 + 5 = 0 and (9 - 1) / 2 + 5 = 9 lead back. Cells
          // turned in from outside get 255, which counts as no blob.
          const double X = 2 * c - 9, Y = 2 * r - 9;
          const int sx = int((plat::Round(X * std::cos(a) - Y * std::sin(a)) - 1) / 2) + 5;
          const int sy = int((plat::Round(X * std::sin(a) + Y * std::cos(a)) - 1) / 2) + 5;
          v = sx < 0 || sx > 9 || sy < 0 || sy > 9 ? 255 : s(sx, sy);
        }
        masks[size_t(k)][size_t(r) * 10 + c] = v;
      }
  return masks;
}

// The cells of a mask that belong to the blob (below 245), with their weights 255 - value.
// A mask over the 10 x 10 window in 13 vectors of eight 16-bit cells (the last four cells
// empty): 1 and 255 - value where the blob is (below 245), 0 elsewhere.
struct TMaskLanes {
  int N = 0;
  __m128i In[13], Weight[13];
};

// The four cells past the hundredth stay 0 in both planes, so whatever a window holds there adds
// nothing to a mean or a cost.
TMaskLanes MaskLanes(const TMask& m) {
  alignas(16) int16_t in[104] = {}, weight[104] = {};
  TMaskLanes c;
  for (int i = 0; i < 100; ++i)
    if (m[size_t(i)] < 245) in[i] = 1, weight[i] = int16_t(255 - m[size_t(i)]), ++c.N;
  for (int g = 0; g < 13; ++g) {
    c.In[g] = _mm_load_si128(reinterpret_cast<const __m128i*>(in + g * 8));
    c.Weight[g] = _mm_load_si128(reinterpret_cast<const __m128i*>(weight + g * 8));
  }
  return c;
}

inline int SumLanes(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}

// The mean colour of the window's pixels under the mask and the window's cost against
// it: the sum of ((|r - mR| + |g - mG| + |b - mB|) * weight) shr 5.
void MaskCost(const TMaskLanes& m, const __m128i* wb, const __m128i* wg, const __m128i* wr, int& mR,
              int& mG, int& mB, int& cost) {
  __m128i sb = _mm_setzero_si128(), sg = sb, sr = sb;
  for (int g = 0; g < 13; ++g) {
    // With factors of 0 or 1 the multiply-add sums the blob's pixels in pairs into 32-bit lanes,
    // which cannot overflow over a hundred bytes.
    sb = _mm_add_epi32(sb, _mm_madd_epi16(wb[g], m.In[g]));
    sg = _mm_add_epi32(sg, _mm_madd_epi16(wg[g], m.In[g]));
    sr = _mm_add_epi32(sr, _mm_madd_epi16(wr[g], m.In[g]));
  }
  mR = m.N ? SumLanes(sr) / m.N : 0, mG = m.N ? SumLanes(sg) / m.N : 0;
  mB = m.N ? SumLanes(sb) / m.N : 0;
  const __m128i vr = _mm_set1_epi16(int16_t(mR)), vg = _mm_set1_epi16(int16_t(mG)),
                vb = _mm_set1_epi16(int16_t(mB)), ones = _mm_set1_epi16(1);
  const auto absDiff = [](__m128i a, __m128i b) {
    const __m128i d = _mm_sub_epi16(a, b);
    return _mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d));
  };
  __m128i acc = _mm_setzero_si128();
  for (int g = 0; g < 13; ++g) {
    const __m128i d =
        _mm_add_epi16(_mm_add_epi16(absDiff(wr[g], vr), absDiff(wg[g], vg)), absDiff(wb[g], vb));
    // (d * w) shr 5 of at most 18 bits: the high word shifted up 11, the low down 5.
    const __m128i lo = _mm_mullo_epi16(d, m.Weight[g]), hi = _mm_mulhi_epu16(d, m.Weight[g]);
    // For the largest product, 765 * 255 = 195075, hi is 2 and lo 64003: 2 << 11 is 4096, 64003 >>
    // 5 is 2000, together 6096 = 195075 >> 5. That fits a signed 16-bit cell, as the multiply-add
    // by ones needs.
    const __m128i q = _mm_or_si128(_mm_slli_epi16(hi, 11), _mm_srli_epi16(lo, 5));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(q, ones));
  }
  cost = SumLanes(acc);
}

}  // namespace

// Works in integers, with half the divisor added to round. Pure red (255, 0, 0) gives l = 61455 /
// 510 = 120, s = 240 and h = 0. Greys have no hue and return early with 160, which also keeps the
// divisions by mx - mn and by the saturation's divisors away from zero.
void RgbToHls(int r, int g, int b, int& h, int& l, int& s) {
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  l = ((mx + mn) * 240 + 255) / 510;
  if (mx == mn) {
    h = 160;
    s = 0;
    return;
  }
  if (l <= 120)
    s = ((mx - mn) * 240 + (mx + mn) / 2) / (mx + mn);
  else
    s = ((mx - mn) * 240 + (510 - mx - mn) / 2) / (510 - mx - mn);
  const int d = mx - mn;
  const int dr = ((mx - r) * 40 + d / 2) / d, dg = ((mx - g) * 40 + d / 2) / d,
            db = ((mx - b) * 40 + d / 2) / d;
  // Each leading channel has its own base hue, red 0, green 80 and blue 160, and the other two
  // channels move it by up to 40 either way. Only red can fall below 0, hence the wrap.
  if (r == mx)
    h = db - dg;
  else if (g == mx)
    h = 80 + dr - db;
  else
    h = 160 + dg - dr;
  if (h < 0) h += 240;
  if (h > 240) h -= 240;
}

void HlsToRgb(int h, int l, int s, int& r, int& g, int& b) {
  if (s == 0) {
    r = g = b = RoundCap255(l * 255.0 / 240);
    return;
  }
  const double L = l, S = s;
  const double m2 = l <= 120 ? (L * (240 + S) + 120) / 240 : L + S - (L * S + 120) / 240;
  const double m1 = 2 * L - m2;
  r = RoundCap255((HueToRgb(m1, m2, h + 80) * 255 + 120) / 240);
  g = RoundCap255((HueToRgb(m1, m2, h) * 255 + 120) / 240);
  b = RoundCap255((HueToRgb(m1, m2, h - 80) * 255 + 120) / 240);
}

void EdgeStrokes(const TOPImage& src, TOPImage& img, int minMag, int dark, int len) {
  LoadWatercolor1Data();
  const int W = src.W, H = src.H;
  img.SetSize(W, H);
  // The white fill comes before the size test, so an image too small for the 3 x 3 gradient still
  // comes back white and in src's size.
  img.Fill(255);
  if (W < 3 || H < 3) return;
  std::vector<int16_t> luma(size_t(W) * H);
  U_WC4Base::ParChunks(H, [&](int y0, int y1) {
    // ParChunks hands over an inclusive last row, hence y1 + 1 for the end.
    for (size_t i = size_t(y0) * W, e = size_t(y1 + 1) * W; i < e; ++i) {
      const uint8_t* p = src.Px.data() + i * 3;
      luma[i] = int16_t((59 * p[1] + 30 * p[2] + 11 * p[0]) / 100);
    }
  });
  const std::vector<double>& angles = Watercolor1Data().Angles;
  const auto L = [&](int x, int y) { return int(luma[size_t(y) * W + x]); };
  const auto row = [&](int y) {
    OPPause();
    for (int x = 1; x <= W - 2; ++x) {
      int gx = L(x - 1, y - 1) + 2 * L(x - 1, y) + L(x - 1, y + 1) - L(x + 1, y - 1) -
               2 * L(x + 1, y) - L(x + 1, y + 1);
      int gy = L(x - 1, y - 1) + 2 * L(x, y - 1) + L(x + 1, y - 1) - L(x - 1, y + 1) -
               2 * L(x, y + 1) - L(x + 1, y + 1);
      // Each sum lies within 4 * 255 = 1020 either way, so a quarter of it fits -255..255, the
      // range the 511 x 511 angle table is indexed by.
      gx = std::clamp(gx / 4, -255, 255);
      gy = std::clamp(gy / 4, -255, 255);
      const int mag = (std::abs(gx) + std::abs(gy)) / 2;
      // Besides weak gradients this drops those within 1 of an exact diagonal, where both
      // components are about equally strong.
      if (mag < minMag || std::abs(std::abs(gx) - std::abs(gy)) <= 1) continue;
      const double a = angles[size_t(gx + 255) * 511 + size_t(gy + 255)];
      const double ca = std::cos(a), sa = std::sin(a);
      const int n = (mag / 4) * len / 50;
      for (int i = 0; i <= n; ++i) {
        // The darkening falls by 1 a step. With mag 100, dark 180 and len 15, n is 25 * 15 / 50 =
        // 7 and B starts at 15 + 7 = 22, ending at 15 on the last step. The stroke stops early
        // once B reaches 0.
        const int B = (mag / 2) * len / 50 - i - (150 - dark) / 4;
        if (B <= 0) break;
        const int C = int(plat::Floor(i * ca)), D = int(plat::Floor(i * sa));
        // The stroke grows both ways from its pixel. At i = 0 both ends are that pixel, which is
        // therefore darkened twice.
        const int px[2] = {x - C, x + C}, py[2] = {y - D, y + D};
        for (int t = 0; t < 2; ++t) {
          if (px[t] < 0 || px[t] > W - 2 || py[t] < 0 || py[t] > H - 2) continue;
          uint8_t* p = img.Row(py[t]) + px[t] * 3;
          for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::max(0, p[c] - B));
        }
      }
    }
  };
  if (!U_WC4Base::CurrentTeam || U_WC4Base::InParallelLoop) {
    for (int y = 1; y <= H - 2; ++y) row(y);
    return;
  }
  // A stroke lowers pixels by saturating subtractions, which give the same bytes in any
  // order; it reaches at most reach rows from its own. So bands of rows at least that
  // high, three apart, are painted at the same time.
  const int reach = 63 * std::max(0, len) / 50;
  // A band's strokes reach no further than the next band on either side, so bands three apart
  // never touch the same row. For H = 100 and a band of 16, rows 1..98 make 7 bands: 0, 3 and 6
  // run together, then 1 and 4, then 2 and 5.
  const int band = std::max(16, reach), bands = (H - 2 + band - 1) / band;
  for (int phase = 0; phase < 3; ++phase)
    U_WC4Base::ParFor((bands - phase + 2) / 3, [&](int k) {
      const int y0 = 1 + (3 * k + phase) * band;
      for (int y = y0; y < std::min(H - 1, y0 + band); ++y) row(y);
    });
}

void MeanContrast(TOPImage& img, int percent, int meanR, int meanG, int meanB, uint8_t pad) {
  const int W = img.W, H = img.H;
  if (W < 2 || H < 2) return;
  const int BW = W + 18, BH = H + 18;
  const size_t bstride = size_t(BW) * 3;
  // The later copy at (9, 9) wins, so image pixel (x, y) ends at (x + 9, y + 9). For images at
  // least nine pixels each way, the margins above and to the left then show the image's own first
  // rows and columns, while those to the right and below keep pad. Another copy order would
  // overwrite the centred image.
  std::vector<uint8_t> buf(bstride * BH);
  // Buffer row by holds image rows by and by - 9, copied in the order of the offsets
  // (0, 0), (9, 0), (0, 9), (9, 9).
  U_WC4Base::ParChunks(BH, [&](int r0, int r1) {
    for (int by = r0; by <= r1; ++by) {
      uint8_t* row = buf.data() + size_t(by) * bstride;
      std::memset(row, pad, bstride);
      for (const int iy : {by, by - 9})
        if (iy >= 0 && iy < H)
          for (const int ox : {0, 9})
            std::memcpy(row + ox * 3, img.Row(iy), size_t(std::min(W, BW - ox)) * 3);
    }
  });
  const int means[3] = {meanB, meanG, meanR};
  // Column sums over the nine buffer rows y + 5 .. y + 13 of every output row y.
  U_WC4Base::ParChunks(H - 1, [&](int y0, int y1) {
    // Each chunk builds its own column sums for its first row and then slides them, adding row y +
    // 13 and dropping y + 4. Reading only from buf lets the result go straight into img without
    // one chunk seeing another's output.
    std::vector<int> col(bstride);
    for (int r = y0 + 5; r < y0 + 14; ++r)
      for (size_t i = 0; i < bstride; ++i) col[i] += buf[size_t(r) * bstride + i];
    for (int y = y0; y <= y1; ++y) {
      OPPause();
      if (y > y0)
        for (size_t i = 0; i < bstride; ++i)
          col[i] += buf[size_t(y + 13) * bstride + i] - buf[size_t(y + 4) * bstride + i];
      int S[3] = {0, 0, 0};
      for (int bx = 5; bx < 14; ++bx)
        for (int c = 0; c < 3; ++c) S[c] += col[size_t(bx) * 3 + c];
      uint8_t* out = img.Row(y);
      const uint8_t* centre = buf.data() + (size_t(y + 9) * BW + 9) * 3;
      for (int x = 0; x <= W - 2; ++x) {
        if (x > 0)
          for (int c = 0; c < 3; ++c)
            S[c] += col[size_t(x + 13) * 3 + c] - col[size_t(x + 4) * 3 + c];
        for (int c = 0; c < 3; ++c) {
          const int h = centre[x * 3 + c];
          // The centre is taken out of the 81 pixel sum, leaving the mean of 80 neighbours, which
          // counts twice against the channel mean. For h = 100, neighbours at 130, a channel mean
          // of 127 and 35 percent, ref is 387 / 3 = 129 and the pixel becomes 100 - 10 = 90.
          const int ref = (2 * ((S[c] - h) / 80) + means[c]) / 3;
          out[x * 3 + c] = Clamp255(h + (h - ref) * percent / 100);
        }
      }
    }
  });
}

namespace {

// The pixel a blob was fitted at, which also indexes its mask and colour, and the shift it is
// painted with.
struct TBlob {
  int X, Y;
  int8_t Ox, Oy;
};

// What the first pass of the blobs leaves for the painting: its blobs and the planes of
// the second pass.
struct TBlobPlanes {
  // D is each pixel's detail and F the base cost limit. Best, Orient and Colour hold the cheapest
  // fit of each tried pixel, Colour as red, green, blue, unlike the images.
  int W = 0, H = 0, F = 0;
  std::vector<TBlob> Blobs;
  std::array<TMask, 10> Masks{};
  std::vector<uint8_t> D, Orient, Colour;
  std::vector<int> Best;
};

// The detail and the first pass: all the draws, and the blobs it paints.
void BlobsFirstPass(const TOPImage& src, int iterations, int edgeIntensity, uint32_t& seed,
                    TBlobPlanes& planes) {
  LoadWatercolor1Data();
  const int W = src.W, H = src.H;
  // Leaves W and H at 0 and no blobs, with which both painting passes do nothing.
  if (W < 1 || H < 1) return;
  planes.W = W, planes.H = H;
  // The draws depend on the pixels before them, so the loop over the picture runs in order on one
  // thread, and the seed goes back to the caller at the end. Adding, dropping or moving a draw
  // changes every later one, the walk's included.
  TOPRandom rnd{seed};
  std::vector<uint8_t>& D = planes.D;
  D.assign(size_t(W) * H, 0);
  U_WC4Base::ParChunks(H - 2, [&](int r0, int r1) {
    for (int y = r0 + 1; y <= r1 + 1; ++y) {
      OPPause();
      for (int x = 1; x < W - 1; ++x) {
        int sum = 0;
        for (int c = 0; c < 3; ++c) {
          int n = 0;
          for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
              if (i || j) n += src.Row(y + j)[(x + i) * 3 + c];
          // Detail is how far a pixel lies from the mean of its eight neighbours, averaged over
          // the channels. The border keeps 0.
          sum += std::abs(src.Row(y)[x * 3 + c] - n / 8);
        }
        D[size_t(y) * W + x] = uint8_t(std::min(255, sum / 3));
      }
    }
  });
  planes.Masks = BlobMasks();
  const std::array<TMask, 10>& masks = planes.Masks;
  std::array<TMaskLanes, 10> lanes;
  for (size_t k = 0; k < 10; ++k) lanes[k] = MaskLanes(masks[k]);
  int F = 0;
  for (uint8_t v : masks[0])
    if (v < 245) F += 255 - v;
  // A cost is the weighted colour difference divided by 32, so a cost of F stands for a mean
  // difference, summed over the channels, of about 32 * (125 - iterations) / 5: 160 at 100
  // iterations. More iterations make the limit stricter.
  F = F * (125 - iterations) / 5;
  planes.F = F;

  std::vector<int>& best = planes.Best;
  std::vector<uint8_t>& orient = planes.Orient;
  std::vector<uint8_t>& colour = planes.Colour;  // red, green, blue
  best.assign(size_t(W) * H, kNoCost);
  orient.assign(size_t(W) * H, 0);
  colour.assign(size_t(W) * H * 3, 0);
  int cool = 0;
  for (int y = 0; y < H; ++y) {
    OPPause();
    for (int x = 0; x < W; ++x) {
      const size_t at = size_t(y) * W + x;
      const int thr = rnd.Next(F / 8) + F;
      // cool counts down the pixels to pass over after a very good fit, so flat areas are not
      // crowded with blobs; it runs on across row ends, and a detail of 5 or more ends it at once.
      if (D[at] >= 5) cool = 0;
      if (cool > 0) --cool;
      const int r = rnd.Next(100);
      // A flat pixel is tried 3 times in 100, one with detail 50 53 times, and from 97 on every
      // time.
      if (r < 97 - D[at] || cool != 0) continue;
      // The window's last column x + 4 may be at most W - 2, because the border path below leaves
      // column W - 1 and row H - 1 out of its means. Within these limits both paths give the same
      // mean and cost.
      if (x >= 5 && x <= W - 6 && y >= 5 && y <= H - 6) {
        // Inside, every orientation sees the whole 10 x 10 window: read it once.
        alignas(16) int16_t win[3][104] = {};
        for (int mr = 0; mr < 10; ++mr) {
          const uint8_t* row = src.Row(y + mr - 5) + (x - 5) * 3;
          for (int mc = 0; mc < 10; ++mc)
            for (int c = 0; c < 3; ++c) win[c][mr * 10 + mc] = row[mc * 3 + c];
        }
        const __m128i* wb = reinterpret_cast<const __m128i*>(win[0]);
        const __m128i* wg = reinterpret_cast<const __m128i*>(win[1]);
        const __m128i* wr = reinterpret_cast<const __m128i*>(win[2]);
        for (int k = 0; k < 10; ++k) {
          int mR = 0, mG = 0, mB = 0, cost = 0;
          MaskCost(lanes[size_t(k)], wb, wg, wr, mR, mG, mB, cost);
          // The strict comparison keeps the lowest orientation on a tie; the border path does the
          // same.
          if (cost < best[at]) {
            best[at] = cost;
            orient[at] = uint8_t(k);
            colour[at * 3] = uint8_t(mR), colour[at * 3 + 1] = uint8_t(mG);
            colour[at * 3 + 2] = uint8_t(mB);
          }
        }
      } else {
        const int wy0 = std::max(0, y - 5), wy1 = std::min(H, y + 5) - 1;
        const int wx0 = std::max(0, x - 5), wx1 = std::min(W, x + 5) - 1;
        for (int k = 0; k < 10; ++k) {
          const TMask& m = masks[size_t(k)];
          int sr = 0, sg = 0, sb = 0, n = 0;
          for (int mr = 0; mr < 10; ++mr) {
            // Here the means skip the last row and column, while the cost further down counts
            // them.
            const int py = y + mr - 5;
            if (py < 0 || py >= H - 1) continue;
            const uint8_t* row = src.Row(py);
            for (int mc = 0; mc < 10; ++mc) {
              const int px = x + mc - 5;
              if (m[size_t(mr) * 10 + mc] >= 245 || px < 0 || px >= W - 1) continue;
              sb += row[px * 3], sg += row[px * 3 + 1], sr += row[px * 3 + 2];
              ++n;
            }
          }
          const int mR = n ? sr / n : 0, mG = n ? sg / n : 0, mB = n ? sb / n : 0;
          int cost = 0;
          for (int py = wy0; py <= wy1; ++py) {
            const uint8_t* row = src.Row(py);
            const uint8_t* mrow = m.data() + size_t(py - y + 5) * 10;
            for (int px = wx0; px <= wx1; ++px) {
              const int w = 255 - mrow[px - x + 5];
              if (w <= 10) continue;
              const uint8_t* p = row + px * 3;
              cost += ((std::abs(p[2] - mR) + std::abs(p[1] - mG) + std::abs(p[0] - mB)) * w) >> 5;
            }
          }
          if (cost < best[at]) {
            best[at] = cost;
            orient[at] = uint8_t(k);
            colour[at * 3] = uint8_t(mR), colour[at * 3 + 1] = uint8_t(mG);
            colour[at * 3 + 2] = uint8_t(mB);
          }
        }
      }
      // A fit too costly for a blob now stays in Best, where the second pass may still see it.
      if (best[at] > thr) continue;
      if (best[at] <= thr / 8) cool = 33 - edgeIntensity / 8;
      // Detail narrows the scatter: flat pixels get A = 14 and shifts of -7..6, while a detail of
      // 12 or more gets A = 2 and shifts of -1..0.
      const int ch = std::min(12, int(D[at])), A = 14 - ch;
      const int ox = rnd.Next(A) - A / 2, oy = rnd.Next(A) - A / 2;
      planes.Blobs.push_back({x, y, int8_t(ox), int8_t(oy)});
    }
  }

  seed = rnd.Seed;
}

// The blobs of the first pass, in their order.
void PaintFirstBlobs(TOPImage& out, const TBlobPlanes& planes) {
  const int W = planes.W, H = planes.H;
  // Blobs overlap and each blends with what lies beneath, so their order shows in the result.
  for (const TBlob& b : planes.Blobs) {
    const int x = b.X, y = b.Y, ox = b.Ox, oy = b.Oy;
    const size_t at = size_t(y) * W + x;
    const TMask& m = planes.Masks[planes.Orient[at]];
    const uint8_t* colour = planes.Colour.data() + at * 3;
    const int cr = colour[0], cg = colour[1], cb = colour[2];
    // The window loses |oy| rows at both ends, which keeps the mask row within 0..9. For oy = 3,
    // rows y - 2..y + 1 read mask rows 0..3. A shift of 5 or more leaves no rows, and the blob
    // paints nothing; columns work alike.
    for (int py = std::max(0, y + std::abs(oy) - 5); py <= std::min(H - 1, y - std::abs(oy) + 4);
         ++py) {
      uint8_t* row = out.Row(py);
      for (int px = std::max(0, x + std::abs(ox) - 5); px <= std::min(W - 1, x - std::abs(ox) + 4);
           ++px) {
        const int M = m[size_t(py - y - oy + 5) * 10 + (px - x - ox + 5)];
        if (M >= 245) continue;
        uint8_t* o = row + px * 3;
        // The mask value is the share the old colour keeps. Shifting by 8 instead of dividing by
        // 255 darkens a little: white on white gives 255 * 255 >> 8 = 254.
        o[0] = uint8_t((o[0] * M + cb * (255 - M)) >> 8);
        o[1] = uint8_t((o[1] * M + cg * (255 - M)) >> 8);
        o[2] = uint8_t((o[2] * M + cr * (255 - M)) >> 8);
      }
    }
  }
}

// The second pass: the cheapest spots of each block, painted again.
void BlobsSecondPass(TOPImage& out, TBlobPlanes& planes) {
  const int W = planes.W, H = planes.H;
  const std::array<TMask, 10>& masks = planes.Masks;
  const std::vector<uint8_t>& D = planes.D;
  std::vector<int>& best = planes.Best;
  const std::vector<uint8_t>& orient = planes.Orient;
  const std::vector<uint8_t>& colour = planes.Colour;
  const int F2 = planes.F * 100 / 250;
  struct TSpot {
    int x = 0, y = 0;
  };
  std::array<TSpot, 101> spots;
  // Block by covers rows by * 10 - 5 to by * 10 + 4, so blocks share no pixel. With by from 1 to H
  // / 10 - 1 the spots lie between 5 and H - 6, and their 10 x 10 blobs need no clipping.
  for (int by = H / 10 - 1; by >= 1; --by)
    for (int bx = W / 10 - 1; bx >= 1; --bx) {
      OPPause();
      int n = 100, last = 101;
      while (n >= 0) {
        // Starting one above kNoCost means a cell is found even when the whole block is used up.
        int least = kNoCost + 1, lx = 0, ly = 0;
        for (int cx = bx * 10 - 5; cx <= bx * 10 + 4; ++cx)
          for (int cy = by * 10 - 5; cy <= by * 10 + 4; ++cy)
            if (best[size_t(cy) * W + cx] < least)
              least = best[size_t(cy) * W + cx], lx = cx, ly = cy;
        // Retiring the cell lets the next round find the next cheapest. Best is consumed by this,
        // so the pass can run only once on the same planes.
        best[size_t(ly) * W + lx] = kNoCost;
        if (least > F2) break;
        spots[size_t(n)] = {lx, ly};
        last = n;
        --n;
      }
      // Spots were filled from 100 downward, cheapest first, so this paints the costliest first
      // and the best fits on top. With none found, last is 101 and the loop is empty.
      for (int i = last; i <= 100; ++i) {
        const TSpot sp = spots[size_t(i)];
        if (sp.x == 0 || sp.y == 0) continue;
        const size_t at = size_t(sp.y) * W + sp.x;
        const TMask& m = masks[orient[at]];
        const int col[3] = {colour[at * 3 + 2], colour[at * 3 + 1], colour[at * 3]};  // b, g, r
        // Only the three cheapest spots of a block can be wet, and only on detail.
        const bool wet = i >= 98 && D[at] >= 10;
        for (int j = -5; j <= 4; ++j) {
          uint8_t* row = out.Row(sp.y + j);
          for (int k = -5; k <= 4; ++k) {
            const int M = m[size_t(j + 5) * 10 + (k + 5)];
            uint8_t* o = row + (sp.x + k) * 3;
            if (wet) {
              if (M >= 240) continue;
              for (int c = 0; c < 3; ++c) {
                // The colour shifts by +1, 0 and -1 for i = 98, 99 and 100. Over 200 with col 100,
                // M = 0 and i = 100, the even mix with 99 is 149, the masked blend 99, and their
                // mean 124, where a dry spot would leave 99.
                const int wc = std::clamp(col[c] - 1 + std::abs(100 - i), 0, 255);
                o[c] = uint8_t(
                    ((o[c] * 50 + wc * 50) / 100 + ((M * o[c] + col[c] * (255 - M)) >> 8)) >> 1);
              }
            } else {
              if (M >= 245) continue;
              for (int c = 0; c < 3; ++c) o[c] = uint8_t((M * o[c] + col[c] * (255 - M)) >> 8);
            }
          }
        }
      }
    }
}

}  // namespace

// Blends into what out already holds, so out must come in src's size with its ground filled.
void WatercolorBlobs(const TOPImage& src, TOPImage& out, int iterations, int edgeIntensity,
                     uint32_t& seed) {
  TBlobPlanes planes;
  BlobsFirstPass(src, iterations, edgeIntensity, seed, planes);
  PaintFirstBlobs(out, planes);
  BlobsSecondPass(out, planes);
}

void PaintWatercolor3(const TOPImage& src, TOPImage& dst, int blend, int edgeIntensity,
                      int iterations, int brightness, int paperTexture, int meanR, int meanG,
                      int meanB, const TOPProgress& progress) {
  LoadWatercolor1Data();
  dst = src;
  const int W = src.W, H = src.H;
  if (W < 3 || H < 3) return;
  TOPRandom rnd{uint32_t(ResolveOPSeed(1969))};
  TOPTeam team;
  TOPTeamInstall install(team);
  TOPImage edge;
  edge.SetSize(W, H);
  edge.Fill(255);
  TBlobPlanes planes;
  // Finishes the edge layer while the walk runs: the walk needs only the seed the
  // first pass of the blobs leaves.
  TOPAsync edgeJob;
  // At 10 or below the layer stays white and takes no draws, so the walk starts from the initial
  // seed.
  if (edgeIntensity > 10) {
    TOPImage strokes;
    EdgeStrokes(src, strokes, 15, edgeIntensity / 20 + 180, edgeIntensity / 20 + 15);
    MeanContrast(strokes, 35, meanR, meanG, meanB, 255);
    if (progress) progress(0, dst);
    BlobsFirstPass(strokes, iterations, edgeIntensity, rnd.Seed, planes);
    strokes = {};
    // The job works on edge and planes by reference; nothing here may touch them until
    // edgeJob.Wait().
    edgeJob.Start([&edge, &planes, meanR, meanG, meanB] {
      PaintFirstBlobs(edge, planes);
      BlobsSecondPass(edge, planes);
      planes = {};
      MeanContrast(edge, 35, meanR, meanG, meanB, 255);
    });
  }

  // The walk, on a plane of its own. The picture it reports is brought up to date every
  // quarter of a second, or less often when that copy would take more than a fiftieth of
  // the walk's time.
  {
    TWalkPlane plane;
    ToWalkPlane(dst, plane);
    using TClock = std::chrono::steady_clock;
    TClock::time_point copied = TClock::now();
    TClock::duration gap = std::chrono::milliseconds(250);
    const std::function<void(int)> report = [&](int percent) {
      if (!progress) return;
      const TClock::time_point now = TClock::now();
      if (now - copied >= gap) {
        FromWalkPlane(plane, dst);
        copied = TClock::now();
        // copied was just reset, so copied - now is the time the copy took: 20 ms makes the next
        // gap a full second.
        gap = std::max<TClock::duration>(std::chrono::milliseconds(250), 50 * (copied - now));
      }
      progress(percent, dst);
    };
    WalkWatercolour3(plane, blend, iterations, rnd, report);
    // The reports may have left dst behind the walk, so the finished plane is copied once more.
    FromWalkPlane(plane, dst);
  }

  const int h = (brightness - 127) / 3;
  const int m = Watercolor1Data().PaperMean;
  const std::vector<uint8_t>& paper = Watercolor1Data().Paper;
  const int ei = edgeIntensity;
  U_WC4Base::ParChunks(H, [&](int y0, int y1) {
    for (int yy = y0; yy <= y1; ++yy) {
      uint8_t* row = dst.Row(yy);
      for (int xx = 0; xx < W; ++xx) {
        uint8_t* q = row + xx * 3;
        for (int k = 0; k < 3; ++k) {
          const int v = q[k];
          // A negative h scales toward black, a positive one closes part of the distance to white.
          // For v = 100, brightness 217 gives h = 30 and 146, brightness 37 gives h = -30 and 70.
          q[k] = Clamp255(h <= 0 ? v + h * v / 100 : v + h * (255 - v) / 100);
        }
        // Taken before any channel changes, so all three move away from the same grey.
        const int mean = (q[0] + q[1] + q[2]) / 3;
        for (int k = 0; k < 3; ++k) q[k] = Clamp255(q[k] + 12 * (q[k] - mean) / 100);
      }
    }
  });
  MeanContrast(dst, 25, meanR, meanG, meanB, 255);
  edgeJob.Wait();
  U_WC4Base::ParChunks(H, [&](int y0, int y1) {
    for (int yy = y0; yy <= y1; ++yy) {
      uint8_t* row = dst.Row(yy);
      const uint8_t* erow = edge.Row(yy);
      // The paper repeats every 767 rows and 1023 columns, although its rows are 1024 bytes apart.
      const uint8_t* prow = paper.data() + size_t(yy % 767) * 1024;
      for (int xx = 0; xx < W; ++xx) {
        uint8_t* q = row + xx * 3;
        if (ei > 10 && erow[xx * 3 + 2] < 254)
          for (int k = 0; k < 3; ++k) {
            const int c = q[k], e = erow[xx * 3 + k];
            // Multiplies the picture by the edge layer and mixes that in by ei. For c = 200, e =
            // 128 and ei = 100 the product is 100 and the result 41000 / 255 = 160. ei must not
            // exceed 255, or the first weight turns negative.
            q[k] = uint8_t((c * (255 - ei) + (c * e / 255) * ei) / 255);
          }
        // Paper darker than its mean lightens the picture and lighter paper darkens it: 20 below
        // the mean at a texture of 128 adds 10.
        const int t = (m - prow[xx % 1023]) * paperTexture / 255;
        for (int k = 0; k < 3; ++k) q[k] = Clamp255(q[k] + t);
      }
    }
  });
}
