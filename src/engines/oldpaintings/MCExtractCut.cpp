// Turning a proposed region of a painting into a candidate mark: snapping it to the
// fine segmentation, the share of axis-aligned structure, and the cut with a soft
// alpha edge and its measures.
#include <algorithm>
#include <cmath>

#include "engines/oldpaintings/MCExtractPainting.h"
#include "platform/Rounding.h"

namespace U_MCExtract {

namespace {

// Bounds of the mask widened by 12 on each side and clipped to w x h, with Right and Bottom
// exclusive. Snap accepts pixels up to 12 steps from the mask, so a smaller margin would cut some
// of them off.
TRect GrownBox(const TMask& m, int w, int h) {
  return {std::max(0, m.X0 - 12), std::max(0, m.Y0 - 12), std::min(w, m.X0 + m.W + 12),
          std::min(h, m.Y0 + m.H + 12)};
}

}  // namespace

// Counts how many pixels of each fine segment the mask covers, keeps the segments covered by at
// least half, and returns their pixels within 12 city-block steps of the mask. The mask must lie
// inside the painting. The result can be empty: Upright then gives 0 and Cut refuses it. FineCnt
// is scratch space held by the painting, so two calls on one painting must not overlap in time.
TMask TPainting::Snap(const TMask& mask) {
  std::vector<int32_t> seen;
  for (int y = 0; y < mask.H; ++y)
    for (int x = 0; x < mask.W; ++x) {
      if (!mask.M[size_t(y) * mask.W + x]) continue;
      const int32_t s = Fine[size_t(mask.Y0 + y) * W + mask.X0 + x];
      // A zero count marks a label not met before, so seen lists it once; this relies on FineCnt
      // being zero on entry.
      if (FineCnt[size_t(s)] == 0) seen.push_back(s);
      ++FineCnt[size_t(s)];
    }
  // The counts turn into flags here: -1 is kept, 0 is dropped. Of a segment of 40 pixels, 20
  // covered keep it and 19 do not.
  for (const int32_t s : seen)
    FineCnt[size_t(s)] = FineCnt[size_t(s)] >= 0.5 * FineSize[size_t(s)] ? -1 : 0;
  const TRect box = GrownBox(mask, W, H);
  TMask out;
  out.X0 = box.Left;
  out.Y0 = box.Top;
  out.W = box.Width();
  out.H = box.Height();
  TMaskBytes grown(size_t(out.W) * out.H, 0);
  for (int y = 0; y < mask.H; ++y)
    for (int x = 0; x < mask.W; ++x)
      if (mask.M[size_t(y) * mask.W + x])
        grown[size_t(mask.Y0 + y - box.Top) * out.W + (mask.X0 + x - box.Left)] = 1;
  const TIntPlane d = OutsideDistance(grown, out.W, out.H);
  out.M.assign(grown.size(), 0);
  for (int y = 0; y < out.H; ++y)
    for (int x = 0; x < out.W; ++x) {
      const size_t i = size_t(y) * out.W + x;
      out.M[i] = d[i] <= 12 && FineCnt[size_t(Fine[size_t(box.Top + y) * W + box.Left + x])] == -1;
    }
  // Clearing just the touched labels restores the zeros that the next call starts from.
  for (const int32_t s : seen) FineCnt[size_t(s)] = 0;
  return out;
}

// Weighs each pixel by how strongly its surroundings point one way and returns the share, 0 to 1,
// of that weight lying close to horizontal or vertical. Evenly spread directions would give about
// 0.22. The grown box gives the blurs real surroundings instead of reflected ones, except at the
// painting's border.
float TPainting::Upright(const TMask& mask) const {
  const TRect box = GrownBox(mask, W, H);
  const int bw = box.Width(), bh = box.Height();
  if (bw <= 0 || bh <= 0) return 0;
  TPlane g(size_t(bw) * bh);
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x)
      g[size_t(y) * bw + x] = Gray[size_t(box.Top + y) * W + box.Left + x];
  TPlane jxx, jyy, jxy;
  StructureTensor(g, bw, bh, 1.5f, 3, jxx, jyy, jxy);
  const TIntPlane d = InsideDistance(mask.M, mask.W, mask.H);
  double sum = 0, upright = 0;
  for (int y = 0; y < mask.H; ++y)
    for (int x = 0; x < mask.W; ++x) {
      // Leaves out the rim, where gradients across the mask's outline would count as structure.
      if (d[size_t(y) * mask.W + x] <= 4) continue;
      const size_t i = size_t(mask.Y0 + y - box.Top) * bw + (mask.X0 + x - box.Left);
      const float gg = std::hypot(jxx[i] - jyy[i], 2 * jxy[i]);
      sum += gg;
      // The ratio |2 jxy| / gg is the sine of the doubled angle; below 0.34 the direction is
      // within about 10 degrees of an axis.
      if (0.34f * gg > std::fabs(2 * jxy[i])) upright += gg;
    }
  return sum > 0 ? float(upright / sum) : 0.f;
}

// Finds mask pixels whose luma is more than 35 away from the local mean and repaints them from
// their neighbours. With none, px stays as it is; with more than 15 % of the mask, such as 151 of
// 1000 pixels, it gives up and leaves px unchanged.
bool TPainting::Unmark(const TMaskBytes& m, int w, int h, TPixels& px) const {
  const size_t n = size_t(w) * h;
  TPlane ch[3], ym(n), wt(n);
  for (TPlane& c : ch) c.resize(n);
  size_t inside = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = px[i];
    ch[0][i] = float(p & 0xFF);
    ch[1][i] = float((p >> 8) & 0xFF);
    ch[2][i] = float((p >> 16) & 0xFF);
    wt[i] = m[i] ? 1.f : 0.f;
    ym[i] = (0.0721f * ch[0][i] + 0.7154f * ch[1][i] + 0.2125f * ch[2][i]) * wt[i];
    inside += m[i] != 0;
  }
  // Dividing the blurred luma by the blurred mask makes a mean of mask pixels alone, so the
  // surroundings do not pull it. A mask pixel has weight 1 itself, which keeps gm above 0 there.
  const TPlane gm = Gauss(wt, w, h, 4), gy = Gauss(ym, w, h, 4);
  size_t outliers = 0;
  for (size_t i = 0; i < n; ++i)
    if (m[i] && std::fabs(ym[i] - gy[i] / gm[i]) > 35) wt[i] = 0, ++outliers;
  if (outliers == 0) return true;
  if (double(outliers) > 0.15 * double(inside)) return false;
  // Each round fills inwards from the last one and ends the loop once nothing changes. An outlier
  // that never gathers enough weight keeps its own colour.
  while (FillFromNeighbours(ch, wt, w, h, &m) > 0) {
  }
  const auto byte = [](float v) { return uint32_t(std::clamp<int64_t>(plat::Round(v), 0, 255)); };
  for (size_t i = 0; i < n; ++i)
    if (m[i]) px[i] = byte(ch[0][i]) | (byte(ch[1][i]) << 8) | (byte(ch[2][i]) << 16);
  return true;
}

// Trims the mask to its set pixels, checks position and texture, then writes pixels, alpha and
// measures. Nothing in c is written before the last refusal, so a false return leaves it
// untouched.
bool TPainting::Cut(const TMask& mask, int kind, float score, TCand& c) const {
  int x0 = mask.W, y0 = mask.H, x1 = -1, y1 = -1;
  for (int y = 0; y < mask.H; ++y)
    for (int x = 0; x < mask.W; ++x)
      if (mask.M[size_t(y) * mask.W + x]) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  if (x1 < 0) return false;
  const int w = x1 - x0 + 1, h = y1 - y0 + 1;
  const int bx = mask.X0 + x0, by = mask.Y0 + y0;
  if (bx < 6 || by < 6 || bx + w > W - 6 || by + h > H - 6) return false;
  const TMaskBytes mc = CropBytes(mask.M, mask.W, {x0, y0, x1 + 1, y1 + 1});
  const TIntPlane d = InsideDistance(mc, w, h);
  double texSum = 0;
  int texCount = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (d[size_t(y) * w + x] > 2) texSum += Tex[size_t(by + y) * W + bx + x], ++texCount;
  // No pixel deeper than 2 means the shape is too thin to measure; a full square needs a side of
  // at least 5.
  if (texCount == 0) return false;
  const float t = float(texSum / texCount);
  // Loose marks of kind 2 skip the 0.18 floor and take their score from the texture instead of the
  // caller.
  if (Loose && kind == 2)
    score = t * 3;
  else if (t < 0.18f)
    return false;
  TPixels q = CropPixels(Px, W, {bx, by, bx + w, by + h});
  if (Cracks && !Unmark(mc, w, h, q)) return false;
  if (Loose) {
    double mean[3] = {0, 0, 0};
    int count = 0;
    for (size_t i = 0; i < q.size(); ++i)
      if (mc[i]) {
        for (int k = 0; k < 3; ++k) mean[k] += (q[i] >> (8 * k)) & 0xFF;
        ++count;
      }
    for (double& v : mean) v /= std::max(1, count);
    for (uint32_t& p : q) {
      double dev[3];
      for (int k = 0; k < 3; ++k) dev[k] = double((p >> (8 * k)) & 0xFF) - mean[k];
      // The weights add up to 1, so adding l back keeps the luma while the colour part shrinks to
      // 35 %. With a mean of 100 in each channel, (100, 100, 200) gives l = 21.25 and becomes
      // (114, 114, 149).
      const double l = 0.0721 * dev[0] + 0.7154 * dev[1] + 0.2125 * dev[2];
      uint32_t out = p & 0xFF000000u;
      for (int k = 0; k < 3; ++k)
        out |= uint32_t(std::clamp<int64_t>(plat::Round(mean[k] + l + (dev[k] - l) * 0.35), 0, 255))
               << (8 * k);
      p = out;
    }
  }
  int inside = 0;
  for (const uint8_t v : mc) inside += v != 0;
  // The zero margin makes the mask fade at the crop's edge too. Gauss reflects at its borders, and
  // with 11 or 2 the reflected samples read for crop pixels still fall in the margin, even at the
  // largest sigma.
  const int m = Loose ? 11 : 2;
  const float sigma = Loose ? std::clamp(float(std::sqrt(double(inside)) / 16), 0.9f, 3.5f) : 0.9f;
  const int pw = w + 2 * m, ph = h + 2 * m;
  TPlane soft(size_t(pw) * ph, 0.f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      soft[size_t(y + m) * pw + x + m] = mc[size_t(y) * w + x] ? 1.f : 0.f;
  soft = Gauss(soft, pw, ph, sigma);
  c.Px.resize(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A straight edge blurs to about 0.5, which maps to alpha 0, so the ramp runs inside the
      // mask; 0.75 gives 128.
      const float a = std::clamp(2 * soft[size_t(y + m) * pw + x + m] - 1, 0.f, 1.f);
      const uint32_t alpha = uint32_t(a * 255 + 0.5f);
      c.Px[size_t(y) * w + x] = (alpha << 24) | (q[size_t(y) * w + x] & 0xFFFFFF);
    }
  c.Kind = kind;
  c.W = w;
  c.H = h;
  c.Score = score;
  c.Tex = t;
  double sums[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!mc[size_t(y) * w + x]) continue;
      const size_t i = size_t(by + y) * W + bx + x;
      // Colour statistics come from the painting's Lab planes, so the repainting and muting of q
      // do not affect them.
      for (int k = 0; k < 3; ++k) sums[k] += Lab[k][i], squares[k] += double(Lab[k][i]) * Lab[k][i];
    }
  ShapeOf(mc, w, h, c.Area, c.Solid, c.Elong);
  const double area = std::max(1, c.Area);
  c.L = float(sums[0] / area);
  c.A = float(sums[1] / area);
  c.B = float(sums[2] / area);
  double spread = 0;
  for (int k = 0; k < 3; ++k)
    spread += std::sqrt(std::max(0.0, squares[k] / area - (sums[k] / area) * (sums[k] / area)));
  c.Std = float(spread / 3);
  c.Parts = CountParts(mc, w, h);
  return true;
}

}  // namespace U_MCExtract
