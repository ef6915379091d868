// The ink pattern of a tile on a coarse grid per quarter turn, and the turn whose
// pattern best fits the darkness of a picture patch.
#include <cmath>
#include <memory>

#include "effects/stylize/Truchet.h"
#include "platform/gfx/Surface.h"

// Draws the tile once in black on white and returns its quarter turns as zero-mean, unit-length
// patterns, the scaling that the dot products in BestTruchetOrientation rely on. Fewer than 2
// cells a side count as 2. The patterns stay empty when there is no surface or when all cells hold
// the same amount of ink.
TTruchetPatterns TruchetTileCoverage(const TTruchetTileSet& tile, int n) {
  TTruchetPatterns out;
  if (n < 2) n = 2;
  const int side = 8 * n;
  std::shared_ptr<gfx::Surface> surf = gfx::Surface::MakeRaster(side, side);
  if (!surf) return out;
  surf->clear(gfx::kColorWhite);
  DrawTruchetTile(*surf->canvas(), gfx::Rect::MakeWH(float(side), float(side)), tile, 0,
                  gfx::kColorBlack, gfx::kColorWhite);
  const auto* px = static_cast<const uint8_t*>(surf->peekPixels());
  if (px == nullptr) return out;

  std::vector<double> v(size_t(n) * n, 0.0);
  for (int y = 0; y < side; ++y) {
    const uint8_t* row = px + size_t(y) * surf->rowBytes();
    double* cells = v.data() + size_t(y / 8) * n;
    for (int x = 0; x < side; ++x) {
      const uint8_t* p = row + 4 * x;
      cells[x / 8] += (255.0 - (0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0])) / 255.0;
    }
  }
  double mean = 0;
  for (double& c : v) {
    c /= 64.0;
    mean += c;
  }
  mean /= double(v.size());
  double norm = 0;
  for (double& c : v) {
    c -= mean;
    norm += c * c;
  }
  norm = std::sqrt(norm);
  if (!(norm > 0)) return out;

  out[0].resize(v.size());
  for (size_t i = 0; i < v.size(); ++i) out[0][i] = static_cast<float>(v[i] / norm);
  // Each pattern is the previous one turned a quarter clockwise: with n = 2 the cells {a, b, c, d}
  // become {c, a, d, b}. Moving cells keeps the zero mean and the unit length.
  for (int k = 1; k < 4; ++k) {
    const TTruchetPattern& prev = out[k - 1];
    TTruchetPattern& cur = out[k];
    cur.resize(prev.size());
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) cur[size_t(r) * n + c] = prev[size_t(n - 1 - c) * n + r];
  }
  return out;
}

int BestTruchetOrientation(const TTruchetPatterns& patterns, const float* patch, size_t count,
                           double minContrast, double minMargin) {
  if (count == 0 || patch == nullptr || patterns[0].size() != count) return -1;
  for (int k = 1; k < 4; ++k)
    if (patterns[k].size() != count) return -1;
  float sum = 0;
  for (size_t i = 0; i < count; ++i) sum += patch[i];
  const float mean = sum / float(count);
  float sq = 0;
  for (size_t i = 0; i < count; ++i) {
    const float d = patch[i] - mean;
    sq += d * d;
  }
  const float dev = std::sqrt(sq);
  // dev over the root of count is the patch's standard deviation: {1, 0, 1, 0} has dev 1 and
  // contrast 0.5. A flat patch or one with NaN also ends here.
  if (!(dev > 0) || minContrast > dev / std::sqrt(float(count))) return -1;
  float score[4];
  int best = 0;
  for (int k = 0; k < 4; ++k) {
    const float* p = patterns[k].data();
    double s = 0;
    // The patch's mean need not be taken off, since the pattern sums to zero.
    for (size_t i = 0; i < count; ++i) s += double(patch[i]) * p[i];
    score[k] = static_cast<float>(s);
    if (k > 0 && score[k] > score[best]) best = k;
  }
  // Dividing by dev makes the margin independent of the patch's contrast. Scores 1, 0, -1, 0 with
  // dev 1 give 1; a tile alike in all turns gives about 0.
  const double margin =
      (double(score[best]) - (double(score[0]) + score[1] + score[2] + score[3]) / 4) / dev;
  if (minMargin > margin) return -1;
  return best;
}
