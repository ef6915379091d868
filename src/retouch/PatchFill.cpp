/*
 * Paints the hole by giving patch centres near it a source centre elsewhere in the image, then
 * letting overlapping patches vote on the colours. PatchFill prepares level 0, AddCoarserLevels
 * appends halved copies, and TPatchFill::Run walks them from the coarsest to level 0, handing the
 * source field of one level to the next finer one. On a level SetUpLevel comes first, then a
 * starting field, then rounds in which Sweep improves the field against the current colours and
 * Vote repaints the hole from it. The methods share per-level arrays indexed y * w_ + x and the
 * current target stored by LoadTarget.
 */
#include "retouch/PatchFill.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/Exceptions.h"
#include "retouch/PatchVotes.h"

using PatchFillParts::TAxis;
using PatchFillParts::TLevel;

namespace {

// Cost of a source outside the search window. It is about half of INT_MAX, so patch costs can be
// added without overflow, yet it still beats the INT_MAX a search starts with when nothing better
// turns up.
constexpr int kFar = 1073741823;
// Fixed, so equal input draws the same random sequence. It must not be zero, because a xorshift
// state of zero stays zero.
constexpr uint32_t kSeed = 2463534242u;

inline int Diff4(uint32_t a, uint32_t b) {
  return std::abs(int(a & 0xFF) - int(b & 0xFF)) +
         std::abs(int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF)) +
         std::abs(int((a >> 16) & 0xFF) - int((b >> 16) & 0xFF)) +
         std::abs(int(a >> 24) - int(b >> 24));
}

// 1 where any pixel of the (2r + 1)^2 square (clipped) is set.
std::vector<uint8_t> GrowSquare(const std::vector<uint8_t>& m, int w, int h, int r) {
  // Rows first, then columns over the row result, so the cost does not depend on r. With r = 3 a
  // set pixel at x = 10 marks x = 7 (x + r reaches it) through x = 13 (10 >= 13 - 3).
  std::vector<uint8_t> row(m.size(), 0), out(m.size(), 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = m.data() + size_t(y) * size_t(w);
    uint8_t* o = row.data() + size_t(y) * size_t(w);
    // Far enough left that last >= x - r fails until a set pixel has been seen.
    int last = -1000000;
    // The main loop only looks at x + r, so the first r pixels have to be taken in beforehand.
    for (int x = 0; x < std::min(r, w); ++x)
      if (in[x]) last = x;
    for (int x = 0; x < w; ++x) {
      if (x + r < w && in[x + r]) last = x + r;
      o[x] = last >= x - r;
    }
  }
  for (int x = 0; x < w; ++x) {
    int last = -1000000;
    for (int y = 0; y < std::min(r, h); ++y)
      if (row[size_t(y) * size_t(w) + size_t(x)]) last = y;
    for (int y = 0; y < h; ++y) {
      if (y + r < h && row[size_t(y + r) * size_t(w) + size_t(x)]) last = y + r;
      out[size_t(y) * size_t(w) + size_t(x)] = last >= y - r;
    }
  }
  return out;
}

// Box average of radius r, zero outside the plane, always divided by (2r + 1)^2.
std::vector<float> BoxZero(const std::vector<float>& p, int w, int h, int r) {
  // Running sums in double: each step adds the value entering the window and subtracts the one
  // leaving it, so rounding residue stays small.
  std::vector<double> row(p.size(), 0.0);
  for (int y = 0; y < h; ++y) {
    const size_t o = size_t(y) * size_t(w);
    double s = 0;
    for (int x = 0; x < std::min(r, w); ++x) s += p[o + size_t(x)];
    for (int x = 0; x < w; ++x) {
      if (x + r < w) s += p[o + size_t(x + r)];
      if (x - r - 1 >= 0) s -= p[o + size_t(x - r - 1)];
      row[o + size_t(x)] = s;
    }
  }
  std::vector<float> out(p.size(), 0.0f);
  const double area = double(2 * r + 1) * double(2 * r + 1);
  for (int x = 0; x < w; ++x) {
    double s = 0;
    for (int y = 0; y < std::min(r, h); ++y) s += row[size_t(y) * size_t(w) + size_t(x)];
    for (int y = 0; y < h; ++y) {
      if (y + r < h) s += row[size_t(y + r) * size_t(w) + size_t(x)];
      if (y - r - 1 >= 0) s -= row[size_t(y - r - 1) * size_t(w) + size_t(x)];
      out[size_t(y) * size_t(w) + size_t(x)] = float(s / area);
    }
  }
  return out;
}

// True if a hole pixel is left after two erosions by the four direct neighbours. A 5 x 5 square
// shrinks to 3 x 3 and then to one pixel, while a strip 4 wide vanishes. Neighbours beyond the
// plane do not erode, so a hole at the border is not eaten from that side.
bool HasCore(const std::vector<uint8_t>& hole, int w, int h) {
  std::vector<uint8_t> a = hole, b(hole.size());
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y) * size_t(w) + size_t(x);
        bool keep = a[i] != 0;
        if (keep && ((x > 0 && !a[i - 1]) || (x + 1 < w && !a[i + 1]) ||
                     (y > 0 && !a[i - size_t(w)]) || (y + 1 < h && !a[i + size_t(w)])))
          keep = false;
        b[i] = keep;
      }
    a.swap(b);
  }
  return std::any_of(a.begin(), a.end(), [](uint8_t v) { return v != 0; });
}

// Keeps references to the levels, lines and progress callback, so the caller's objects must
// outlive it. Everything below the random state is rebuilt or overwritten level by level, except
// the carried field.
class TPatchFill {
 public:
  TPatchFill(std::vector<TLevel>& levels, int width, const std::vector<TSeg>& lines,
             int regionWeight, const TEraserProgress& progress)
      : levels_(levels),
        width_(width),
        lines_(lines),
        regionWeight_(regionWeight),
        progress_(progress) {
    // Depth at which the rarity penalty reaches full strength, in level 0 pixels; SetUpLevel
    // scales it down for coarser levels.
    e_ = std::clamp(0.5f * float(width), 4.0f, 8.0f);
  }

  void Run() {
    const int count = int(levels_.size());
    for (int l = count - 1; l >= 0; --l) {
      if (!SetUpLevel(l)) {
        // A skipped level has no field to hand on. Clearing makes the next finer level start
        // afresh instead of reading a field whose size is not half its own.
        carried_.clear();
        continue;
      }
      FirstField();
      for (int it = 1; it <= sweeps_; ++it) {
        // Sweep scores patches against the colours in the hole, and Vote then repaints those
        // colours from the new field, so the next sweep judges against an updated picture.
        const int changed = Sweep(it);
        Vote();
        // Runs from 50 to 90 over all levels. With two levels the coarse one covers 50 to 70 and
        // level 0 covers 70 to 90; an early stop just jumps ahead.
        if (progress_)
          progress_(50 + (40 * (count - l - 1)) / count + (40 * it) / (sweeps_ * count));
        // Stops once fewer than 2 % of the targets changed: of 1000 targets, 19 changes stop the
        // loop and 20 do not.
        if (int64_t(changed) * 50 < int64_t(targets_.size())) break;
      }
      if (l == 0) {
        // Vote drops its source map, so the vote is repeated here to get one. The colours come out
        // the same, since votes read only known pixels, and SmoothSeams needs the map that matches
        // them.
        std::vector<int> src;
        VoteWeights(targets_, err_, distIn_, voteW_);
        ModeVote(lv_->Col, nn_, voteW_, lv_->Hole.data(), w_, h_, src);
        SmoothSeams(lv_->Col, lv_->Hole.data(), w_, h_, src, width_);
      }
      carried_ = nn_;
      pw_ = w_;
      ph_ = h_;
    }
  }

 private:
  // Xorshift step, reduced to 0..n-1; n must not be zero. The state runs on across levels, so
  // adding or removing a draw anywhere changes all later ones.
  uint32_t NextRandom(uint32_t n) {
    rnd_ ^= rnd_ << 13;
    rnd_ ^= rnd_ >> 17;
    rnd_ ^= rnd_ << 5;
    return rnd_ % n;
  }

  // Derives the level's parameters and refills the per-level arrays. Returns false when the level
  // has no targets or no sources, in which case nothing else may run on it.
  bool SetUpLevel(int l) {
    level_ = l;
    lv_ = &levels_[size_t(l)];
    w_ = lv_->W;
    h_ = lv_->H;
    n_ = w_ * h_;
    const float scale = float(1 << l);
    // One pixel here spans 2^l pixels of level 0, so the price per pixel grows with l: width 20
    // gives 10 at level 0 and 20 at level 1.
    distW_ = 200.0f * scale / float(std::max(width_, 4));
    // Reach along a found line, walked in at most 24 steps each way. Width 20 at level 0 gives 60
    // + 12 = 72, hence steps of 3 pixels.
    r2_ = (3 * width_) / (1 << l) + 12;
    steps_ = std::min(r2_, 24);
    stepLen_ = float(r2_) / float(steps_);
    // Window radius: width 20 gives 43 at level 0 and 23 at level 1, and the floor of 14 takes
    // over from level 2.
    radius_ = std::max(14, int(std::nearbyint(2.0 * width_ / double(1 << l))) + 3);
    // Guide weight in sixteenths: 4 at level 0, 8 at level 1 and 16 from level 2 on, so the guide
    // counts least where detail is finest. Zero switches it off.
    guideW_ = lv_->Net.empty() ? 0 : int(std::nearbyint(std::pow(0.5, std::max(0, 2 - l)) * 16));
    sweeps_ = std::clamp(2 * l + 2, 3, 10);

    // 3 is the patch radius: a pixel marked here has a 7 x 7 patch that touches the hole or,
    // below, an excluded pixel.
    const std::vector<uint8_t> nearHole = GrowSquare(lv_->Hole, w_, h_, 3);
    const std::vector<uint8_t> nearExcl = GrowSquare(lv_->Excluded, w_, h_, 3);
    targets_.clear();
    sources_.clear();
    srcValid_.assign(size_t(n_), 0);
    nn_.assign(size_t(n_), -1);
    // The margin of 3 keeps every patch inside the plane, so PatchCost can read whole patches and
    // the neighbours of a target without bounds checks.
    for (int y = 3; y <= h_ - 4; ++y)
      for (int x = 3; x <= w_ - 4; ++x) {
        const int i = y * w_ + x;
        if (nearHole[size_t(i)]) {
          targets_.push_back(i);
        } else if (!nearExcl[size_t(i)]) {
          sources_.push_back(i);
          srcValid_[size_t(i)] = 1;
        }
      }
    if (targets_.empty() || sources_.empty()) {
      // Only level 0 must succeed. A coarser level without sources is skipped, and a level 0
      // without targets has nothing to paint.
      if (l == 0 && !targets_.empty())
        throw plat::Exception("nothing left around the stroke to fill it from");
      return false;
    }
    distIn_ = ChamferDist(lv_->Hole, w_, h_, true);
    BuildAxes();
    // Must precede the depth weights below, which read lineIdx_.
    MapLines();
    // The rarity penalty grows with the depth in the hole; a hole pixel on a found line
    // pays none, since the line's own colours are rare round a thin hole.
    depthW_.assign(size_t(n_), 0);
    // The weight is in sixteenths. With eScaled = 4, a distIn_ of 6 gives 0, 9 gives 8 and 12
    // gives the full 16.
    const float eScaled = std::max(1.0f, e_ / scale);
    for (int i = 0; i < n_; ++i)
      if (lv_->Hole[size_t(i)] && lineIdx_[size_t(i)] == 0)
        depthW_[size_t(i)] = std::clamp(
            int(std::nearbyint(float(distIn_[size_t(i)]) * 32.0f / 3.0f / eScaled)) - 16, 0, 16);
    // Stays zero when there is no rarity map, so the cost functions can read it unconditionally.
    rarePen_.assign(size_t(n_), 0);
    if (!lv_->Rare.empty())
      for (int i = 0; i < n_; ++i)
        rarePen_[size_t(i)] = int(std::nearbyint(300.0f * lv_->Rare[size_t(i)]));
    err_.assign(size_t(n_), 0);
    voteW_.assign(size_t(n_), 0.0f);
    return true;
  }

  // Only pixels near the hole ever use an axis (targets and the onion fill's front);
  // beyond the reach of its filters the hole leaves the default axis.
  void BuildAxes() {
    // The blur radius is about half the width at this level and the averaging radius twice that,
    // so both sides of a stroke-like hole take part in one estimate.
    const int a = std::max(1, width_ / (1 << (level_ + 1)));
    const int r = std::max(2, 2 * a);
    axis_.assign(size_t(n_), TAxis{});
    const gfx::IRect box = gfx::IRect::Intersection(
        MaskBounds(lv_->Hole, w_, h_).makeOutset(a + r + 4, a + r + 4), gfx::IRect::MakeWH(w_, h_));
    if (box.isEmpty()) return;
    const int bw = box.width(), bh = box.height();
    const size_t bn = size_t(bw) * size_t(bh);
    std::vector<float> m(bn, 0.0f);
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x)
        m[size_t(y * bw + x)] = lv_->Hole[size_t((y + box.top) * w_ + x + box.left)] ? 1.0f : 0.0f;
    // Blurring turns the mask's hard step into a slope whose gradient points across the outline.
    m = BoxZero(m, bw, bh, a);
    std::vector<float> jxx(bn, 0.0f), jxy(bn, 0.0f), jyy(bn, 0.0f);
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x) {
        const int lx = x + box.left, ly = y + box.top;
        if (lx < 1 || ly < 1 || lx >= w_ - 1 || ly >= h_ - 1) continue;
        const size_t i = size_t(y) * size_t(bw) + size_t(x);
        const float l = x > 0 ? m[i - 1] : 0.0f, rr = x + 1 < bw ? m[i + 1] : 0.0f;
        const float u = y > 0 ? m[i - size_t(bw)] : 0.0f, d = y + 1 < bh ? m[i + size_t(bw)] : 0.0f;
        const float gx = rr - l, gy = d - u;
        jxx[i] = gx * gx;
        jxy[i] = gx * gy;
        jyy[i] = gy * gy;
      }
    // Averaging products instead of gradients matters: the two sides of a strip have opposite
    // gradients, which would cancel, while their products add up.
    jxx = BoxZero(jxx, bw, bh, r);
    jxy = BoxZero(jxy, bw, bh, r);
    jyy = BoxZero(jyy, bw, bh, r);
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x) {
        const size_t i = size_t(y) * size_t(bw) + size_t(x);
        const double xx = jxx[i], xy = jxy[i], yy = jyy[i];
        // th is the main gradient direction and the axis is perpendicular to it, thus along the
        // hole. K runs from 1 without a preferred direction to 3 with a single one. An upright
        // strip has only xx, so th = 0, the axis is (0, 1) and K = 3.
        const double th = 0.5 * std::atan2(2 * xy, xx - yy);
        TAxis& ax = axis_[size_t((y + box.top) * w_ + x + box.left)];
        ax.X = float(-std::sin(th));
        ax.Y = float(std::cos(th));
        ax.K = xx + yy > 1e-12
                   ? float(2 * std::sqrt((xx - yy) * (xx - yy) + 4 * xy * xy) / (xx + yy) + 1)
                   : 1.0f;
      }
  }

  // Stores for each pixel the 1-based index of the nearest line passing close to it, or 0. Lines
  // are given in level 0 coordinates.
  void MapLines() {
    lineIdx_.assign(size_t(n_), 0);
    if (lines_.empty()) return;
    std::vector<float> best(size_t(n_), 0.0f);
    const float scale = float(1 << level_);
    for (size_t k = 0; k < lines_.size(); ++k) {
      const TSeg& s = lines_[k];
      // Maps pixel centres, not corners: x = 5 at level 0 becomes 5.5 / 2 - 0.5 = 2.25 at level 1.
      const float ax = (s.AX + 0.5f) / scale - 0.5f, ay = (s.AY + 0.5f) / scale - 0.5f;
      const float bx = (s.BX + 0.5f) / scale - 0.5f, by = (s.BY + 0.5f) / scale - 0.5f;
      const float len = std::hypot(bx - ax, by - ay);
      const int x0 = std::max(0, int(std::floor(std::min(ax, bx))) - 7);
      const int x1 = std::min(w_ - 1, int(std::ceil(std::max(ax, bx))) + 7);
      const int y0 = std::max(0, int(std::floor(std::min(ay, by))) - 7);
      const int y1 = std::min(h_ - 1, int(std::ceil(std::max(ay, by))) + 7);
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
          const float px = float(x) - ax, py = float(y) - ay;
          // These are pixel distances only if UX, UY is the unit vector from A to B. It needs no
          // scaling, as halving leaves directions unchanged.
          const float along = px * s.UX + py * s.UY;
          const float across = std::fabs(px * s.UY - py * s.UX);
          if (along < -2 || along > len + 2 || across > 4.5f) continue;
          const size_t i = size_t(y) * size_t(w_) + size_t(x);
          // The closer line wins where two overlap; on a tie the earlier one stays.
          if (lineIdx_[i] == 0 || best[i] > across) {
            lineIdx_[i] = int(k) + 1;
            best[i] = across;
          }
        }
    }
  }

  // Must run before PlaceCost, PatchCost, RandomSource, RandomChoice or LineCandidates, which all
  // work on the target stored here.
  void LoadTarget(int t) {
    tx_ = t % w_;
    ty_ = t / w_;
    tLine_ = lineIdx_[size_t(t)];
    tAxis_ = axis_[size_t(t)];
  }

  // Price of the offset from the target to s. The window is an ellipse, shortened by K along the
  // hole: radius 43 with K = 3 reaches 43 pixels across but only about 14 along. A target on a
  // line may also reach out to r2_.
  int PlaceCost(int s) const {
    const int dx = s % w_ - tx_, dy = s / w_ - ty_;
    const float along = (float(dx) * tAxis_.X + float(dy) * tAxis_.Y) * tAxis_.K;
    const float across = float(dy) * tAxis_.X - float(dx) * tAxis_.Y;
    const float q = along * along + across * across;
    if (q > float(radius_) * float(radius_) && !(tLine_ > 0 && dx * dx + dy * dy <= r2_ * r2_))
      return kFar;
    int cost = int(std::nearbyint(distW_ * std::sqrt(q)));
    if (tLine_ > 0) {
      // Sources should lie on the line's direction through the target. For a horizontal line dy =
      // 0 is free, dy = 1 costs 600 * 0.25 = 150 and dy = 2 costs 750.
      const TSeg& ln = lines_[size_t(tLine_ - 1)];
      cost += int(std::nearbyint(
          600.0f * std::max(0.0f, std::fabs(float(dx) * ln.UY - float(dy) * ln.UX) - 0.75f)));
    }
    return cost;
  }

  // Price of painting t with a source pixel of the other class. With p = 230, label 0 costs 25,
  // label 1 costs 230 and any other label the lower of the two, before scaling by regionWeight_ /
  // 256.
  int RegionCost(int s, int t) const {
    if (lv_->P0.empty() || lv_->Lab.empty()) return 0;
    const int p = lv_->P0[size_t(t)];
    const uint8_t lab = lv_->Lab[size_t(s)];
    const int b = lab == 0 ? 255 - p : (lab == 1 ? p : std::min(p, 255 - p));
    return (regionWeight_ * b) >> 8;
  }

  // Scores source s for target t and updates the three results only if s is strictly better. s may
  // be any index: shifted neighbours can land on a pixel that is no source, which is rejected
  // here.
  void PatchCost(int t, int s, int& best, int& bestPos, int& bestErr) const {
    if (s < 0 || s >= n_ || !srcValid_[size_t(s)]) return;
    // Each direct neighbour whose source is shifted by the same amount earns 400 off, which
    // favours large pieces copied in one go. The start value can therefore be negative.
    int coherent = 0;
    coherent += nn_[size_t(t - 1)] + 1 == s;
    coherent += nn_[size_t(t + 1)] == s + 1;
    coherent += nn_[size_t(t - w_)] == s - w_;
    coherent += nn_[size_t(t + w_)] == s + w_;
    const int a = PlaceCost(s) - 400 * coherent;
    int b = a;
    const uint32_t* col = lv_->Col;
    const uint8_t* hole = lv_->Hole.data();
    const bool region = regionWeight_ > 0 && !lv_->P0.empty();
    const bool guide = guideW_ > 0;
    for (int dy = -3; dy <= 3; ++dy) {
      // Tested once per row, so a hopeless candidate costs little. This is why good candidates
      // should be tried early.
      if (b >= best) return;
      const int rt = t + dy * w_, rs = s + dy * w_;
      for (int dx = -3; dx <= 3; ++dx) {
        const int to = rt + dx, so = rs + dx;
        b += Diff4(col[to], col[so]);
        // Only pixels inside the hole pay these, since the others already show their own true
        // colour.
        if (hole[to]) {
          b += rarePen_[size_t(so)] * depthW_[size_t(to)] / 16;
          if (region) b += RegionCost(so, to);
          if (guide) b += (guideW_ * Diff4(lv_->Net[size_t(to)], col[so])) >> 4;
        }
      }
    }
    if (b < best) {
      best = b;
      bestPos = s;
      // Leaves out placement and coherence, so the vote weights judge only how well the patch
      // fits.
      bestErr = b - a;
    }
  }

  // Draws a point in a square turned to the target's axis and shortened by K along it, then clamps
  // it to the patch margin. The result can be a hole pixel or lie outside the ellipse, so callers
  // have to test it.
  int RandomSource() {
    const int a = int(NextRandom(uint32_t(2 * radius_ + 1)));
    const int c = int(NextRandom(uint32_t(2 * radius_ + 1)));
    const float d = float(a - radius_) / tAxis_.K, e = float(c - radius_);
    const int x = std::clamp(tx_ + int(std::nearbyint(d * tAxis_.X - e * tAxis_.Y)), 3, w_ - 4);
    const int y = std::clamp(ty_ + int(std::nearbyint(d * tAxis_.Y + e * tAxis_.X)), 3, h_ - 4);
    return y * w_ + x;
  }

  int RandomChoice() {
    for (int k = 0; k < 9; ++k) {
      const int s = RandomSource();
      if (srcValid_[size_t(s)]) return s;
    }
    // Any source will do after nine misses; the list is not empty once SetUpLevel has returned
    // true. It may lie outside the window, where its kFar cost lets any source within reach
    // replace it.
    return sources_[NextRandom(uint32_t(sources_.size()))];
  }

  template <typename F>
  void LineCandidates(F&& f) {
    // Walks both ways along the target's line, 2 * steps_ + 1 points at most. The point j = 0 is
    // the target itself, which is no source and gets rejected by the callback.
    if (tLine_ == 0) return;
    const TSeg& ln = lines_[size_t(tLine_ - 1)];
    for (int j = -steps_; j <= steps_; ++j) {
      const int x = tx_ + int(std::nearbyint(float(j) * stepLen_ * ln.UX));
      const int y = ty_ + int(std::nearbyint(float(j) * stepLen_ * ln.UY));
      if (x >= 3 && x <= w_ - 4 && y >= 3 && y <= h_ - 4) f(y * w_ + x);
    }
  }

  template <typename F>
  void RandomSearch(int& bestPos, F&& f) {
    // f may move bestPos, which is a reference, so each smaller window is centred on the best
    // source so far. A radius of 43 gives windows of 43, 21, 10, 5, 2 and 1. bestPos must not be
    // negative on entry.
    for (int r = radius_; r > 0; r /= 2) {
      const int bx = bestPos % w_, by = bestPos / w_;
      const int x = std::clamp(bx + int(NextRandom(uint32_t(2 * r + 1))) - r, 3, w_ - 4);
      const int y = std::clamp(by + int(NextRandom(uint32_t(2 * r + 1))) - r, 3, h_ - 4);
      f(y * w_ + x);
    }
  }

  // Uses the errors of the last sweep. Before the first sweep err_ is all zero, so only the depth
  // in the hole sets the weights.
  void Vote() {
    std::vector<int> src;
    VoteWeights(targets_, err_, distIn_, voteW_);
    ModeVote(lv_->Col, nn_, voteW_, lv_->Hole.data(), w_, h_, src);
  }

  void FirstField() {
    if (carried_.empty() && guideW_ > 0) {
      // The guide serves as the first picture of the hole, so random sources are enough and no
      // vote is needed before the first sweep.
      for (int i = 0; i < n_; ++i)
        if (lv_->Hole[size_t(i)]) lv_->Col[i] = lv_->Net[size_t(i)];
      for (int t : targets_) {
        LoadTarget(t);
        nn_[size_t(t)] = RandomChoice();
      }
    } else if (!carried_.empty()) {
      for (int t : targets_) {
        LoadTarget(t);
        const int cx = std::min(tx_ / 2, pw_ - 1), cy = std::min(ty_ / 2, ph_ - 1);
        const int c = carried_[size_t(cy * pw_ + cx)];
        int s = -1;
        if (c >= 0) {
          // Doubles the coarse source and keeps the target's parity, so neighbours stay
          // neighbours. Target (11, 6) reads coarse (5, 3); a source (20, 3) there becomes (41,
          // 6).
          const int ny = (c / pw_) * 2 + (ty_ & 1), nx = (c % pw_) * 2 + (tx_ & 1);
          if (nx < w_ && ny < h_ && srcValid_[size_t(ny * w_ + nx)]) s = ny * w_ + nx;
        }
        nn_[size_t(t)] = s >= 0 ? s : RandomChoice();
      }
      // The hole must show colours of this level's field before Sweep compares patches with it.
      Vote();
    } else {
      OnionFill();
    }
  }

  // One pass over the targets; returns how many changed their source. Odd passes run backwards, so
  // good sources spread in both directions.
  int Sweep(int it) {
    const bool reverse = (it & 1) != 0;
    const int b = reverse ? -1 : 1;
    int changed = 0;
    const int count = int(targets_.size());
    for (int k = 0; k < count; ++k) {
      const int t = targets_[size_t(reverse ? count - 1 - k : k)];
      LoadTarget(t);
      int best = INT_MAX, bestPos = nn_[size_t(t)], bestErr = 0;
      const int old = nn_[size_t(t)];
      // The old source is scored anew because the colours have changed since. Going first, against
      // INT_MAX, it is accepted, which guarantees that err_ gets a current value.
      PatchCost(t, old, best, bestPos, bestErr);
      // t - b and t - b * w_ were visited earlier in this pass. In a backward pass b is -1, so the
      // right neighbour's source is tried one pixel to its left.
      if (nn_[size_t(t - b)] >= 0) PatchCost(t, nn_[size_t(t - b)] + b, best, bestPos, bestErr);
      if (nn_[size_t(t - b * w_)] >= 0)
        PatchCost(t, nn_[size_t(t - b * w_)] + b * w_, best, bestPos, bestErr);
      LineCandidates([&](int s) { PatchCost(t, s, best, bestPos, bestErr); });
      // Comes last because it searches around the best source found by the steps above.
      RandomSearch(bestPos, [&](int s) { PatchCost(t, s, best, bestPos, bestErr); });
      nn_[size_t(t)] = bestPos;
      err_[size_t(t)] = bestErr;
      if (bestPos != old) ++changed;
    }
    return changed;
  }

  // Paints the hole from the rim inwards, one ring at a time, when there is neither a coarser
  // field nor a guide. Only known pixels around the current one are compared, as the rest has no
  // meaningful colour yet.
  void OnionFill() {
    uint32_t* col = lv_->Col;
    std::vector<uint8_t> known(static_cast<size_t>(n_));
    for (int i = 0; i < n_; ++i) known[size_t(i)] = !lv_->Hole[size_t(i)];
    std::vector<int> first(size_t(n_), -1), front, offs;
    for (;;) {
      front.clear();
      for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x) {
          const int i = y * w_ + x;
          if (known[size_t(i)]) continue;
          if ((x > 0 && known[size_t(i - 1)]) || (x + 1 < w_ && known[size_t(i + 1)]) ||
              (y > 0 && known[size_t(i - w_)]) || (y + 1 < h_ && known[size_t(i + w_)]))
            front.push_back(i);
        }
      if (front.empty()) break;
      for (int p : front) {
        const int px = p % w_, py = p / w_;
        offs.clear();
        bool anyFree = false;
        int sum[4] = {0, 0, 0, 0}, freeCount = 0;
        for (int dy = -3; dy <= 3; ++dy)
          for (int dx = -3; dx <= 3; ++dx) {
            const int x = px + dx, y = py + dy;
            if (x < 0 || y < 0 || x >= w_ || y >= h_) continue;
            const int q = y * w_ + x;
            if (!known[size_t(q)]) continue;
            // Excluded pixels still help to compare patches, but they are kept out of the average
            // used as a fallback colour.
            offs.push_back(dy * w_ + dx);
            if (!lv_->Excluded[size_t(q)]) {
              anyFree = true;
              ++freeCount;
              for (int k = 0; k < 4; ++k) sum[k] += int((col[q] >> (8 * k)) & 0xFF);
            }
          }
        LoadTarget(p);
        int best = INT_MAX, bestPos = -1;
        auto probe = [&](int s) {
          if (s < 0 || s >= n_ || !srcValid_[size_t(s)]) return;
          // The hole penalties are taken once, for the centre pixel, and weighted by 7, whereas
          // PatchCost sums them over the hole pixels of the patch.
          int cost = PlaceCost(s) + rarePen_[size_t(s)] * 7 * depthW_[size_t(p)] / 16 +
                     7 * RegionCost(s, p);
          if (guideW_ > 0) cost += (guideW_ * 7 * Diff4(lv_->Net[size_t(p)], col[s])) >> 4;
          for (int o : offs) {
            if (cost >= best) return;
            cost += Diff4(col[s + o], col[p + o]);
          }
          if (cost < best) {
            best = cost;
            bestPos = s;
          }
        };
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int x = px + dx, y = py + dy;
            if (x < 0 || y < 0 || x >= w_ || y >= h_) continue;
            // Neighbours of the same ring painted a moment ago count too, since first is set at
            // once. The pixel itself still holds -1 and is passed over.
            const int f = first[size_t(y * w_ + x)];
            if (f >= 0) probe(f - (dy * w_ + dx));
          }
        for (int k = 0; k < 96; ++k) probe(RandomSource());
        LineCandidates(probe);
        if (bestPos >= 0) RandomSearch(bestPos, probe);
        if (bestPos >= 0) {
          col[p] = col[bestPos];
          first[size_t(p)] = bestPos;
        } else if (anyFree) {
          // No source was accepted, so the rounded mean of the known neighbours is used. first
          // stays -1 and the field gets a random source further down.
          uint32_t c = 0;
          for (int k = 0; k < 4; ++k)
            c |= uint32_t(std::nearbyint(double(sum[k]) / freeCount)) << (8 * k);
          col[p] = c;
        } else if (!offs.empty()) {
          const int s = sources_[NextRandom(uint32_t(sources_.size()))];
          col[p] = col[s];
          first[size_t(p)] = s;
        }
      }
      // Only after the whole ring, so its pixels do not serve as known colours for one another.
      for (int p : front) known[size_t(p)] = 1;
    }
    // Targets outside the hole were not painted and have no entry in first, so they start from a
    // random source.
    for (int t : targets_) {
      LoadTarget(t);
      nn_[size_t(t)] = first[size_t(t)] >= 0 ? first[size_t(t)] : RandomChoice();
    }
  }

  std::vector<TLevel>& levels_;
  int width_;
  const std::vector<TSeg>& lines_;
  int regionWeight_;
  const TEraserProgress& progress_;
  float e_ = 4;
  uint32_t rnd_ = kSeed;

  // State of the level being worked on. n_ and all pixel indices are int, so w_ * h_ has to fit in
  // one.
  int level_ = 0, w_ = 0, h_ = 0, n_ = 0;
  TLevel* lv_ = nullptr;
  float distW_ = 0, stepLen_ = 1;
  int r2_ = 0, steps_ = 0, radius_ = 14, guideW_ = 0, sweeps_ = 3;
  // targets_ and sources_ are lists of pixel indices; the others hold one entry per pixel. nn_ is
  // -1 wherever a pixel is no target.
  std::vector<int> nn_, err_, distIn_, depthW_, lineIdx_, rarePen_, targets_, sources_;
  std::vector<float> voteW_;
  std::vector<TAxis> axis_;
  std::vector<uint8_t> srcValid_;
  // Source field of the next coarser level, pw_ x ph_ in size; empty when there is none to refine.
  std::vector<int> carried_;
  int pw_ = 0, ph_ = 0;
  int tx_ = 0, ty_ = 0, tLine_ = 0;
  TAxis tAxis_;
};

}  // namespace

void AddCoarserLevels(std::vector<TLevel>& levels, const TClassCentre* c1, const TClassCentre* c2) {
  for (;;) {
    // Taken afresh on each round, because push_back can move the levels and leave an older
    // reference dangling.
    const TLevel& f = levels.back();
    // 28 pixels halve to 14, which leaves 8 patch centres across inside the margin of 3.
    if (std::min(f.W, f.H) < 28 || !HasCore(f.Hole, f.W, f.H)) return;
    TLevel c;
    c.W = (f.W + 1) / 2;
    c.H = (f.H + 1) / 2;
    const size_t n = size_t(c.W) * size_t(c.H);
    c.ColOwn.assign(n, 0);
    c.Hole.assign(n, 0);
    c.Excluded.assign(n, 0);
    if (!f.Net.empty()) c.Net.assign(n, 0);
    if (!f.P0.empty()) c.P0.assign(n, 0);
    if (!f.Rare.empty()) c.Rare.assign(n, 0.0f);
    bool anyHole = false;
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x) {
        const size_t ci = size_t(y) * size_t(c.W) + size_t(x);
        size_t q[4];
        for (int k = 0; k < 4; ++k) {
          // An odd size repeats the last column or row: with f.W = 5, the coarse x = 2 reads
          // column 4 twice.
          const int fx = std::min(2 * x + (k & 1), f.W - 1);
          const int fy = std::min(2 * y + (k >> 1), f.H - 1);
          q[k] = size_t(fy) * size_t(f.W) + size_t(fx);
        }
        int known = 0, sk[4] = {0, 0, 0, 0}, sa[4] = {0, 0, 0, 0};
        for (size_t i : q) {
          // One excluded pixel is enough, so nothing excluded can slip into a coarse source patch.
          if (f.Excluded[i]) c.Excluded[ci] = 1;
          for (int k = 0; k < 4; ++k) {
            const int v = int((f.Col[i] >> (8 * k)) & 0xFF);
            sa[k] += v;
            if (!f.Hole[i]) sk[k] += v;
          }
          known += !f.Hole[i];
        }
        uint32_t col = 0;
        for (int k = 0; k < 4; ++k) {
          // Averages the known pixels only, so old hole colours do not bleed into the rim. With
          // none known, the plain mean of all four is a placeholder inside the hole.
          const int v = known > 0 ? (sk[k] + known / 2) / known : (sa[k] + 2) / 4;
          col |= uint32_t(v) << (8 * k);
        }
        c.ColOwn[ci] = col;
        // A coarse pixel is known from two known pixels up, so the hole gets thinner from level to
        // level and may vanish.
        c.Hole[ci] = known < 2;
        anyHole = anyHole || c.Hole[ci];
        if (!f.Net.empty()) {
          uint32_t g = 0;
          for (int k = 0; k < 4; ++k) {
            int s = 0;
            for (size_t i : q) s += int((f.Net[i] >> (8 * k)) & 0xFF);
            g |= uint32_t((s + 2) / 4) << (8 * k);
          }
          c.Net[ci] = g;
        }
        if (!f.P0.empty()) {
          int s = 0;
          for (size_t i : q) s += f.P0[i];
          c.P0[ci] = uint8_t((s + 2) / 4);
        }
        if (!f.Rare.empty()) {
          float s = 0;
          for (size_t i : q) s += f.Rare[i];
          c.Rare[ci] = s / 4;
        }
      }
    // Without a hole there is nothing to learn from this level, and it is dropped before being
    // added.
    if (!anyHole) return;
    c.Col = c.ColOwn.data();
    // Labels cannot be averaged, so they are worked out again from the coarse colours. Without
    // both centres P0 has no labels to go with and is cleared as well.
    if (!c.P0.empty() && c1 && c2)
      c.Lab = ClassifyLevel(c.Col, c.Hole.data(), int(n), *c1, *c2);
    else
      c.P0.clear();
    levels.push_back(std::move(c));
    // Col must point into the ColOwn of the stored level, not that of the local one it was moved
    // from.
    levels.back().Col = levels.back().ColOwn.data();
  }
}

void PatchFill(TEraserPixels& pixels, const TEraserMask& hole, const TEraserMask& excluded, int w,
               int h, int width, const std::vector<TSeg>& lines, const TEraserPixels& guide,
               const TEraserProgress& progress) {
  std::vector<TLevel> levels(1);
  TLevel& l0 = levels[0];
  l0.W = w;
  l0.H = h;
  // Level 0 works directly on the caller's pixels, so the result needs no copying back.
  l0.Col = pixels.data();
  l0.Hole.assign(hole.size(), 0);
  for (size_t i = 0; i < hole.size(); ++i) l0.Hole[i] = hole[i] != 0;
  l0.Excluded.assign(excluded.size(), 0);
  for (size_t i = 0; i < excluded.size(); ++i) l0.Excluded[i] = excluded[i] != 0;
  l0.Net = guide;
  // RareMap and Regions have to see the picture before Run starts to repaint the hole.
  l0.Rare = RareMap(pixels, l0.Hole, w, h, width);
  TClassCentre c1{}, c2{};
  const bool split = Regions(pixels, l0.Hole, w, h, width, guide, l0.P0, l0.Lab, c1, c2);
  if (!split) {
    l0.P0.clear();
    l0.Lab.clear();
  }
  // Can reallocate levels, so l0 must not be used from here on.
  AddCoarserLevels(levels, split ? &c1 : nullptr, split ? &c2 : nullptr);
  TPatchFill fill(levels, width, lines, split ? kRegionWeight : 0, progress);
  fill.Run();
}
