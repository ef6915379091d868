/*
 * Turns a field of patch sources into colours and evens out the joints between the copied pieces.
 * VoteWeights rates the targets by fit and depth, and ModeVote lets TModeJob pick one real source
 * pixel for each hole pixel, noting where it came from. SmoothSeams uses that map to find
 * neighbours copied from different places, derives the colour step that would hide each joint and
 * has SolvePoisson spread these steps over the hole. The source map must belong to the current
 * colours, so ModeVote has to run right before SmoothSeams.
 */
#include "retouch/PatchVotes.h"

#include <algorithm>
#include <cmath>

#include "engines/oldpaintings/OldPaintingsArrays.h"
#include "platform/Parallel.h"
#include "retouch/EraserPlanes.h"

// Writes weights for the targets only and leaves other entries alone; without targets nothing is
// touched.
void VoteWeights(const std::vector<int>& targets, const std::vector<int>& err,
                 const std::vector<int>& distIn, std::vector<float>& voteW) {
  const size_t count = targets.size();
  if (count == 0) return;
  const size_t n = std::min<size_t>(count, 4096);
  std::vector<int> sample(n);
  // At most 4096 evenly spread targets are sorted, which is enough to estimate a typical error.
  for (size_t i = 0; i < n; ++i) sample[i] = err[size_t(targets[i * count / n])];
  std::sort(sample.begin(), sample.end());
  // The upper quartile of the errors is the unit for a bad match. The floor of 1 avoids a division
  // by zero when all patches fit exactly.
  const double c = std::max(1, sample[(3 * n) / 4]);
  // 1.3^-depth for every chamfer distance up to the cap of 60 steps
  static const std::vector<double> kDepth = [] {
    std::vector<double> t(181);
    for (size_t d = 0; d < t.size(); ++d) t[d] = std::pow(1.3, -std::min(60.0, double(d) / 3.0));
    return t;
  }();
  for (int t : targets) {
    const double depth = kDepth[size_t(std::min(distIn[size_t(t)], 180))];
    // An error equal to c gives e^-1 = 0.37, and a distance of 6 gives 1.3^-2 = 0.59, together
    // about 0.22. The two caps keep even the smallest weight above zero in a float.
    const double match = std::min(30.0, double(err[size_t(t)]) / c);
    voteW[size_t(t)] = float(depth * std::exp(-match));
  }
}

// Handles the rows of one band; 10 rows in 3 parts split into 0-2, 3-5 and 6-9. Bands can run at
// the same time because they write only hole pixels and map entries of their own rows.
void TModeJob::Run(int index) const {
  const int y0 = int(int64_t(index) * LH / Parts), y1 = int(int64_t(index + 1) * LH / Parts);
  struct TCand {
    double c[3];
    double w;
    uint32_t col;
    int s;
  };
  TCand cands[49];
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < LW; ++x) {
      const size_t p = size_t(y) * size_t(LW) + size_t(x);
      Src[p] = -1;
      if (!Hl[p]) continue;
      int count = 0;
      for (int dy = -3; dy <= 3; ++dy) {
        const int qy = y + dy;
        // Pixels within 3 of the border are no patch centres and have no vote.
        if (qy < 3 || qy > LH - 4) continue;
        for (int dx = -3; dx <= 3; ++dx) {
          const int qx = x + dx;
          if (qx < 3 || qx > LW - 4) continue;
          const size_t q = size_t(qy) * size_t(LW) + size_t(qx);
          if (NN[q] < 0) continue;
          TCand& c = cands[count++];
          // The patch at q covers p at offset -(dx, dy), so the matching source pixel is shifted
          // likewise: a voter 2 to the right with source s offers s - 2. It lies in a hole-free
          // source patch, so no band is overwriting it.
          c.s = NN[q] - (dy * LW + dx);
          c.col = P[size_t(c.s)];
          for (int k = 0; k < 3; ++k) c.c[k] = double((c.col >> (8 * k)) & 0xFF);
          // The tiny addend keeps the sum of weights positive, so the division below is defined
          // even for zero weights.
          c.w = double(Wt[q]) + 1e-30;
        }
      }
      // Nobody votes here: the pixel keeps its colour and its entry in Src stays -1.
      if (count == 0) continue;
      auto dist2 = [](const TCand& c, const double m[3]) {
        const double d0 = c.c[0] - m[0], d1 = c.c[1] - m[1], d2 = c.c[2] - m[2];
        return d0 * d0 + d1 * d1 + d2 * d2;
      };
      double m[3] = {0, 0, 0}, sw = 0;
      for (int i = 0; i < count; ++i) {
        for (int k = 0; k < 3; ++k) m[k] += cands[i].w * cands[i].c[k];
        sw += cands[i].w;
      }
      for (double& v : m) v /= sw;
      const double h2 = double(H2);
      // Two rounds pull the mean towards the densest group of colours. Candidates whose squared
      // distance reaches H2 drop out, so a minority of a different colour does not tint the
      // result.
      for (int round = 0; round < 2; ++round) {
        double nm[3] = {0, 0, 0}, nw = 0;
        for (int i = 0; i < count; ++i) {
          const double w = cands[i].w * std::max(0.0, 1.0 - dist2(cands[i], m) / h2);
          for (int k = 0; k < 3; ++k) nm[k] += w * cands[i].c[k];
          nw += w;
        }
        // No candidate lies near the mean, so the last mean is kept.
        if (nw <= 0) break;
        for (int k = 0; k < 3; ++k) m[k] = nm[k] / nw;
      }
      // Copies the candidate nearest to the mode instead of the mean itself, which keeps the grain
      // of the texture and gives the pixel a definite source. Alpha plays no part in the distance
      // but is copied along.
      int win = 0;
      double bestD = dist2(cands[0], m);
      for (int i = 1; i < count; ++i) {
        const double d = dist2(cands[i], m);
        if (d < bestD) {
          bestD = d;
          win = i;
        }
      }
      P[p] = cands[win].col;
      Src[p] = cands[win].s;
    }
}

void ModeVote(uint32_t* pixels, const std::vector<int>& nn, const std::vector<float>& voteW,
              const uint8_t* hole, int w, int h, std::vector<int>& src) {
  const int n = w * h;
  src.assign(size_t(n), -1);
  TModeJob job;
  job.P = pixels;
  job.NN = nn.data();
  job.Src = src.data();
  job.Wt = voteW.data();
  job.Hl = hole;
  job.LW = w;
  job.LH = h;
  // About one band per 20000 pixels, at most four per worker and not more than there are rows. A
  // small image gets one band and runs on the calling thread.
  job.Parts = std::clamp(n / 20000, 1, 4 * std::max(1, plat::ParallelWorkers()));
  job.Parts = std::min(job.Parts, std::max(1, h));
  if (job.Parts == 1)
    job.Run(0);
  else
    plat::ParallelFor(0, job.Parts, [&job](int k) { job.RunPart(k); });
}

namespace {

// Box means (radius r) of the three colour channels over the pixels that are not hole.
void KnownBoxMeans(const uint32_t* px, const uint8_t* hole, int w, int h, int r,
                   std::vector<float> mean[3]) {
  const size_t n = size_t(w) * size_t(h);
  // The fourth sum counts the known pixels. Integers make the later subtraction cancel exactly, so
  // no drift builds up along a row or column.
  std::vector<int64_t> rs[4];
  for (auto& v : rs) v.assign(n, 0);
  for (int y = 0; y < h; ++y) {
    int64_t s[4] = {0, 0, 0, 0};
    const size_t o = size_t(y) * size_t(w);
    auto add = [&](int x, int sign) {
      const size_t i = o + size_t(x);
      if (hole[i]) return;
      for (int k = 0; k < 3; ++k) s[k] += sign * int64_t((px[i] >> (8 * k)) & 0xFF);
      s[3] += sign;
    };
    for (int x = 0; x < std::min(r, w); ++x) add(x, 1);
    for (int x = 0; x < w; ++x) {
      if (x + r < w) add(x + r, 1);
      if (x - r - 1 >= 0) add(x - r - 1, -1);
      for (int k = 0; k < 4; ++k) rs[k][o + size_t(x)] = s[k];
    }
  }
  for (int k = 0; k < 3; ++k) mean[k].assign(n, 0);
  for (int x = 0; x < w; ++x) {
    int64_t s[4] = {0, 0, 0, 0};
    auto add = [&](int y, int sign) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      for (int k = 0; k < 4; ++k) s[k] += sign * rs[k][i];
    };
    for (int y = 0; y < std::min(r, h); ++y) add(y, 1);
    for (int y = 0; y < h; ++y) {
      if (y + r < h) add(y + r, 1);
      if (y - r - 1 >= 0) add(y - r - 1, -1);
      // A window without known pixels leaves a mean of 0, which is no real colour, so callers
      // should ask only near known pixels.
      if (s[3] > 0)
        for (int k = 0; k < 3; ++k)
          mean[k][size_t(y) * size_t(w) + size_t(x)] = float(double(s[k]) / double(s[3]));
    }
  }
}

// Relaxes the masked pixels in place towards the average of what their neighbours predict. gx[p]
// is the wanted step v[p + 1] - v[p], so the left neighbour predicts v + gx and the right one v -
// gx. Unmasked pixels stay fixed and act as the boundary; sides beyond the plane are left out.
void Sweeps(const uint8_t* mask, int w, int h, const float* gx, const float* gy, float* v,
            const std::vector<int>& masked, int count, double omega) {
  for (int it = 0; it < count; ++it)
    for (int p : masked) {
      const int x = p % w, y = p / w;
      double sum = 0;
      int n = 0;
      if (x > 0) {
        sum += double(v[p - 1]) + gx[p - 1];
        ++n;
      }
      if (x + 1 < w) {
        sum += double(v[p + 1]) - gx[p];
        ++n;
      }
      if (y > 0) {
        sum += double(v[p - w]) + gy[p - w];
        ++n;
      }
      if (y + 1 < h) {
        sum += double(v[p + w]) - gy[p];
        ++n;
      }
      if (n > 0) v[p] = float(v[p] + omega * (sum / n - v[p]));
    }
  (void)mask;
}

}  // namespace

// Solves for v inside the mask. Large problems are first solved at half size, as relaxation alone
// moves values only slowly across a deep hole.
void SolvePoissonPlane(const uint8_t* mask, int w, int h, const float* gx, const float* gy,
                       float* v, int depth) {
  std::vector<int> masked;
  for (int i = 0; i < w * h; ++i)
    if (mask[i]) masked.push_back(i);
  if (masked.empty()) return;
  if (std::min(w, h) >= 12 && depth >= 7) {
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const size_t cn = size_t(cw) * size_t(ch);
    std::vector<uint8_t> cm(cn, 0);
    std::vector<float> cv(cn, 0), cgx(cn, 0), cgy(cn, 0);
    std::vector<int> cnt(cn, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y) * size_t(w) + size_t(x);
        const size_t c = size_t(y / 2) * size_t(cw) + size_t(x / 2);
        // One masked pixel masks the whole coarse cell; the known pixels still supply its starting
        // value.
        if (mask[i]) {
          cm[c] = 1;
        } else {
          cv[c] += v[i];
          ++cnt[c];
        }
        cgx[c] += gx[i];
        cgy[c] += gy[i];
      }
    for (size_t c = 0; c < cn; ++c) {
      cv[c] = cnt[c] > 0 ? cv[c] / float(cnt[c]) : 0.0f;
      // A coarse step spans two fine ones, so the sum of four is divided by 2 rather than 4: fine
      // steps of 1 add up to 4 and give 2.
      cgx[c] /= 2;
      cgy[c] /= 2;
    }
    SolvePoissonPlane(cm.data(), cw, ch, cgx.data(), cgy.data(), cv.data(), depth / 2);
    // The coarse result is only a starting guess for the masked pixels, so a dozen sweeps are
    // enough to remove its blocks.
    for (int p : masked) v[p] = cv[size_t((p / w) / 2) * size_t(cw) + size_t((p % w) / 2)];
    Sweeps(mask, w, h, gx, gy, v, masked, 12, 1.5);
  } else {
    // No coarser guess exists here, so the sweeps must carry values through the full depth. Depth
    // 6 gives 40 sweeps with omega about 1.39; a greater depth raises both.
    const int count = std::clamp(4 * depth, 40, 400);
    const double omega = 2.0 / (1.0 + std::sin(M_PI / (std::max(depth, 4) + 1)));
    Sweeps(mask, w, h, gx, gy, v, masked, count, omega);
  }
}

void SolvePoisson(const uint8_t* mask, int w, int h, const float* const gx[3],
                  const float* const gy[3], float* const v[3], int depth) {
  for (int k = 0; k < 3; ++k) SolvePoissonPlane(mask, w, h, gx[k], gy[k], v[k], depth);
}

// Shifts the hole's colours by a smooth offset that closes brightness steps between pieces copied
// from different places, while the detail inside each piece is kept. src must hold the source of
// each hole pixel, or -1.
void SmoothSeams(uint32_t* pixels, const uint8_t* hole, int w, int h, const std::vector<int>& src,
                 int width) {
  const size_t n = size_t(w) * size_t(h);
  const gfx::IRect level = gfx::IRect::MakeWH(w, h);
  TEraserMask holeMask(hole, hole + n);
  const gfx::IRect holeBox = MaskBounds(holeMask, w, h);
  if (holeBox.isEmpty()) return;
  // The means are read at the pixels of the pairs and at their sources, one step beside.
  gfx::IRect need = holeBox;
  for (size_t i = 0; i < n; ++i)
    if (hole[i] && src[i] >= 0) {
      const int sx = src[i] % w, sy = src[i] / w;
      need.join({sx, sy, sx + 1, sy + 1});
    }
  need = gfx::IRect::Intersection(need.makeOutset(1, 1), level);
  // Four more pixels give the box means of radius 4 their full window at the edge of the needed
  // area.
  const gfx::IRect crop = gfx::IRect::Intersection(need.makeOutset(4, 4), level);
  std::vector<float> mean[3];
  {
    const std::vector<uint32_t> cp = CropPixels(std::vector<uint32_t>(pixels, pixels + n), w, crop);
    const TEraserMask ch = CropBytes(holeMask, w, crop);
    KnownBoxMeans(cp.data(), ch.data(), crop.width(), crop.height(), 4, mean);
  }
  // i is an index into the whole level; it must lie inside the crop.
  auto meanAt = [&](int k, int i) {
    return mean[k][size_t((i / w - crop.top) * crop.width() + (i % w - crop.left))];
  };
  std::vector<float> gx[3], gy[3], val[3];
  for (int k = 0; k < 3; ++k) {
    gx[k].assign(n, 0);
    gy[k].assign(n, 0);
    val[k].assign(n, 0);
  }
  bool any = false;
  for (int y = std::max(0, holeBox.top - 1); y < holeBox.bottom; ++y)
    for (int x = std::max(0, holeBox.left - 1); x < holeBox.right; ++x) {
      const int p = y * w + x;
      for (int dir = 0; dir < 2; ++dir) {
        const bool horiz = dir == 0;
        if (horiz ? x + 1 >= w : y + 1 >= h) continue;
        const int d = horiz ? 1 : w;
        const int pd = p + d;
        if (!hole[p] && !hole[pd]) continue;
        const int a = hole[p] ? src[size_t(p)] : p;
        const int b = hole[pd] ? src[size_t(pd)] : pd;
        // If the sources are neighbours in the same way as the pixels, the pair was copied in one
        // piece and has no seam.
        if (a < 0 || b < 0 || a + d == b) continue;
        double q[3] = {0, 0, 0};
        int count = 0;
        const bool aIn = horiz ? (a % w) + 1 < w : a + d < int(n);
        if (aIn && !hole[a + d]) {
          // The source a shows what should follow it, and b stands there instead, so the step is
          // the difference of their means: 120 expected and 110 found asks for +10. The second
          // test does the same from b's side, and the two are averaged.
          for (int k = 0; k < 3; ++k) q[k] += meanAt(k, a + d) - meanAt(k, b);
          ++count;
        }
        const bool bIn = horiz ? (b % w) > 0 : b - d >= 0;
        if (bIn && !hole[b - d]) {
          for (int k = 0; k < 3; ++k) q[k] += meanAt(k, a) - meanAt(k, b - d);
          ++count;
        }
        if (count == 0) continue;
        double e = 0;
        for (double& v : q) {
          v /= count;
          e = std::max(e, std::fabs(v));
        }
        // A difference of 48 or more is taken as a real edge and left alone. Between 16 and 48 the
        // correction fades out, so 32 is corrected by half.
        if (e >= 48) continue;
        const double g = e > 16 ? (48 - e) / 32 : 1.0;
        for (int k = 0; k < 3; ++k) (horiz ? gx : gy)[k][size_t(p)] = float(q[k] * g);
        any = true;
      }
    }
  if (!any) return;
  const float* gxp[3] = {gx[0].data(), gx[1].data(), gx[2].data()};
  const float* gyp[3] = {gy[0].data(), gy[1].data(), gy[2].data()};
  float* vp[3] = {val[0].data(), val[1].data(), val[2].data()};
  // The offsets start at zero and stay zero outside the hole, which ties the correction to the
  // untouched surroundings.
  SolvePoisson(hole, w, h, gxp, gyp, vp, width);
  for (size_t i = 0; i < n; ++i) {
    if (!hole[i]) continue;
    const uint32_t c = pixels[i];
    const int alpha = int(c >> 24);
    uint32_t out = c & 0xFF000000u;
    for (int k = 0; k < 3; ++k) {
      // premultiplied: a channel never exceeds alpha
      const int ch =
          std::clamp(int((c >> (8 * k)) & 0xFF) + int(std::nearbyint(val[k][i])), 0, alpha);
      out |= uint32_t(ch) << (8 * k);
    }
    pixels[i] = out;
  }
}
