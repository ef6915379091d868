/*
 * Paints a picture as brush-cell strokes in passes whose size falls from the largest to the
 * smallest. A run first settles the sizes, the starting canvas, a coarse gradient grid and one
 * angle per brush cell, and Pass and Stroke then read these. Pass picks positions, on a grid at
 * first and later where canvas and source differ most; Stroke tries several turned cells there,
 * has Score rate them and lays the winner into the destination surface. That surface is also what
 * later picks and scores read, so the strokes depend on their order and cannot be reordered or run
 * side by side.
 */
#include "effects/painting/WatercolourSplashes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "brushes/Repository.h"
#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/IEffectHost.h"
#include "core/SharedRaster.h"
#include "effects/painting/BrushCells.h"
#include "effects/painting/BrushStamp.h"
#include "platform/MainThread.h"
#include "platform/Random.h"
#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Surface.h"

using plat::RoundI;

namespace painting {

// Turns the sliders into sizes and limits. For p1 = 10 and p2 = 50 the sizes are 51 and 256; a p2
// below p1 gives two equal sizes, so the strokes do not shrink. A larger p3 raises the divisor and
// thus tightens the grid, and p4 from 0 to 100 gives 10 to 14 passes.
TSplashSettings SplashSettings(int p1, int p2, int p3, int p4, int p5) {
  TSplashSettings s;
  s.SMin = std::clamp(RoundI(5.12 * p1), 3, 512);
  s.SMax = std::min(RoundI(5.12 * std::max(p1, p2)), 512);
  s.SMin = std::min(s.SMin, s.SMax);
  s.GridDivisor = float(std::max(p3, 1)) / 15.0f + 0.8f;
  s.Passes = RoundI(4.0 * p4 / 100) + 10;
  s.Trials = p4 < 20 ? 1 : (p4 < 50 ? 2 : (p4 < 70 ? 3 : (p4 < 90 ? 5 : 8)));
  s.Candidates = p4 > 80 ? 30 : (p4 > 50 ? 20 : 10);
  s.EarlyStop = p4 < 75;
  s.FloorOffset = p4 > 70 ? -7 : 3;
  s.Opacity = std::max(float(p5) / 100.0f, 0.1f);
  return s;
}

// Takes the alpha-weighted centroid first and then the second moments about it; half the atan2 of
// these is the long axis, in radians with y pointing down. A level bar gives 0, an upright one pi
// / 2. A vector too short for a whole cell gives 0.
float SplashBrushAngle(const std::vector<uint8_t>& alpha) {
  constexpr int n = kBrushCell;
  if (alpha.size() < size_t(n) * n) return 0;
  double A = 0, sx = 0, sy = 0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const int a = alpha[size_t(y) * n + size_t(x)];
      if (a < 21) continue;
      A += a;
      sx += double(a) * x;
      sy += double(a) * y;
    }
  // Besides dropping faint cells, this keeps the divisions by A below away from zero.
  if (A < 1000) return 0;
  const double mx = sx / A, my = sy / A;
  double m20 = 0, m02 = 0, m11 = 0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const int a = alpha[size_t(y) * n + size_t(x)];
      if (a < 21) continue;
      const double dx = x - mx, dy = y - my;
      m20 += a * dx * dx;
      m02 += a * dy * dy;
      m11 += a * dx * dy;
    }
  return float(0.5 * std::atan2(2 * m11, m20 - m02));
}

namespace {

// The stamp window is fixed, and a stroke uses just the part within e_ of the centre. The largest
// size, 512, gives e_ = 360 and so the span 29 to 749, which fits.
constexpr int kStampSide = 778, kStampCentre = 389;
constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;

// Angle is the direction in which the brightness rises, in radians. The zero defaults stand for
// "no direction", which Stroke answers with a random one.
struct TGradientCell {
  float Angle = 0;
  uint8_t Magnitude = 0;
};

// State of one painting run. It holds dst_ by reference, so the surface must outlive it; a null
// source leaves src_ null and Run then returns early.
class TSplashRun {
 public:
  TSplashRun(const gfx::Image& src, gfx::Surface& dst, bool preview)
      : dst_(dst), preview_(preview) {
    if (!src.isNull()) src_ = src.asPremulBGRA();
  }
  void Run(int p1, int p2, int p3, int p4, int p5);

 private:
  uint32_t Src(int x, int y) const { return src_.row32(y)[x]; }
  uint32_t Canvas(int x, int y) { return dst_.row32(y)[x]; }
  void PrepareCanvas();
  void GradientField();
  // The margin follows the current stroke size, so Pass must set e_ before the first call.
  bool InWork(int x, int y) const { return !work_.Active() || work_.Near(x, y, e_ + 32); }
  void Pass(int k);
  void Stroke(int x, int y, uint32_t kappa);
  long long Score(const TStampWindow& w, int x, int y);

  gfx::Image src_;
  gfx::Surface& dst_;
  bool preview_;
  int W = 0, H = 0;
  TSplashSettings set_;
  int sMin_ = 3, sMax_ = 3;
  // False means that strokes go over a picture that is kept; sizes, error floor and needed gain
  // are then all reduced.
  bool doClear_ = false;
  int gw_ = 0, gh_ = 0;
  std::vector<TGradientCell> grad_;
  std::vector<TCellCoverage> cells_;
  std::vector<float> angles_;
  TBrushWork work_;
  // Per pass.
  int s_ = 0, e_ = 0, lo_ = 0, hi_ = 0, T_ = 1, mf_ = 2, qs_ = 2;
  // The gain a stroke's score must exceed to be laid.
  long long theta_ = 0;
  bool free_ = false;
  TStampWindow trial_, best_;
};

// Decides between an empty canvas and a kept picture, and records the choice in doClear_. It must
// run before the sizes are adjusted and before any pass.
void TSplashRun::PrepareCanvas() {
  doClear_ = false;
  const gfx::IRect pr = GetPreviewRect();
  gfx::Canvas* canvas = dst_.canvas();
  if (preview_ && !PreviewKeepsPicture(preview_)) {
    canvas->clear(gfx::kColorTransparent);
    doClear_ = true;
    return;
  }
  plat::Synchronize([&] {
    IEffectHost* host = EffectHost();
    doClear_ = host ? host->EraseBackground() : true;
    if (doClear_) {
      // A source with any non-opaque pixel starts on a transparent canvas, a fully opaque one on
      // white.
      const gfx::Image source = host ? host->SourceImage() : src_;
      canvas->clear(HasNonOpaquePixel(source) ? gfx::kColorTransparent : gfx::kColorWhite);
    } else if (!host->DisplayedImage().isNull()) {
      // doClear_ is false here only because a host answered, so host is not null in this branch.
      canvas->clear(gfx::kColorTransparent);
      gfx::Image kept = KeptPictureOverride();
      if (kept.isNull()) kept = DisplayedImageCrop(preview_, pr);
      if (!kept.isNull()) canvas->drawImage(kept, 0, 0);
    }
  });
}

// Works on a copy at most 256 cells wide, with the height in proportion: 1000 x 500 becomes 256 x
// 128. The border cells, and the whole grid if the small surface cannot be made, stay zero, so
// strokes there take random directions.
void TSplashRun::GradientField() {
  gw_ = std::min(W, 256);
  gh_ = std::max(RoundI(double(H) * gw_ / W), 1);
  grad_.assign(size_t(gw_) * size_t(gh_), {});
  auto small = gfx::Surface::MakeRaster(gw_, gh_);
  if (!small) return;
  small->canvas()->clear(gfx::kColorTransparent);
  small->canvas()->drawImageRect(
      src_, gfx::Rect::MakeWH(float(W), float(H)), gfx::Rect::MakeWH(float(gw_), float(gh_)),
      gfx::SamplingOptions::Medium(), nullptr, gfx::SrcRectConstraint::Fast);
  std::vector<int> lum(size_t(gw_) * size_t(gh_));
  for (int y = 0; y < gh_; ++y) {
    const uint32_t* row = small->row32(y);
    for (int x = 0; x < gw_; ++x) {
      const uint32_t c = row[x];
      // The weights add up to 100, so the brightness stays within 0..255.
      lum[size_t(y) * gw_ + x] =
          (30 * int((c >> 16) & 0xFF) + 59 * int((c >> 8) & 0xFF) + 11 * int(c & 0xFF)) / 100;
    }
  }
  auto L = [&](int x, int y) { return lum[size_t(y) * gw_ + size_t(x)]; };
  for (int y = 1; y < gh_ - 1; ++y)
    for (int x = 1; x < gw_ - 1; ++x) {
      // Sobel differences over the eight neighbours, which is why the loops leave out the
      // outermost rows and columns.
      const int gx = L(x + 1, y - 1) + 2 * L(x + 1, y) + L(x + 1, y + 1) - L(x - 1, y - 1) -
                     2 * L(x - 1, y) - L(x - 1, y + 1);
      const int gy = L(x - 1, y + 1) + 2 * L(x, y + 1) + L(x + 1, y + 1) - L(x - 1, y - 1) -
                     2 * L(x, y - 1) - L(x + 1, y - 1);
      TGradientCell& g = grad_[size_t(y) * gw_ + size_t(x)];
      const int m = std::abs(gx) + std::abs(gy);
      // A hard edge from 0 to 255 gives 1020, hence the cap before the value goes into a byte.
      g.Magnitude = uint8_t(m < 256 ? m : 255);
      g.Angle = std::atan2(float(gy), float(gx));
    }
}

void TSplashRun::Run(int p1, int p2, int p3, int p4, int p5) {
  CheckCancellation();
  set_ = SplashSettings(p1, p2, p3, p4, p5);
  sMin_ = set_.SMin;
  sMax_ = set_.SMax;
  if (src_.isNull()) return;
  W = src_.width();
  H = src_.height();
  if (W < 10 || H < 10) return;
  CheckCancellation();
  if (dst_.peekPixels() == nullptr) return;
  PrepareCanvas();
  if (!preview_) {
    dst_.flush();
    QueueIntermediateResult(dst_.makeImageSnapshot(), 1);
  }
  if (!doClear_) {
    // Over a kept picture the largest stroke shrinks to two thirds, for example 256 to 170, and
    // the smallest is capped again so that it never exceeds it.
    sMax_ = (2 * sMax_) / 3;
    sMin_ = std::min(sMin_, sMax_);
  }
  CheckCancellation();
  GradientField();
  cells_ = CellCoveragesOf(ExtractBrushCells(Repository().Brushes()));
  // Runs parallel to cells_: Stroke uses the same index for both.
  angles_.clear();
  for (const TCellCoverage& c : cells_) angles_.push_back(SplashBrushAngle(c.Alpha));
  work_ = GetBrushWork();
  LapTiming("setup");
  for (int k = 0; k <= set_.Passes; ++k) Pass(k);
  if (!preview_) {
    dst_.flush();
    QueueIntermediateResult(dst_.makeImageSnapshot(), 101);
  }
}

// The factor t falls from 1 to 0, and its cube makes the size drop fast at first. With sizes 51 to
// 256 and P = 10, pass 0 paints at 256, pass 1 at 200, pass 5 at 77 and pass 10 at 51. The other
// per-pass limits derive from this size, so they are set before any stroke.
void TSplashRun::Pass(int k) {
  if (k > 0) LapTiming("pass" + std::to_string(k - 1));
  CheckCancellation();
  const int P = set_.Passes;
  const float t = float(P - k) / float(P);
  s_ = RoundI(float(sMax_ - sMin_) * t * t * t) + sMin_;
  // With P from 10 to 14 this holds for passes 0 and 1.
  const bool grid = t > 0.87f;
  int g = RoundI(float(s_) / set_.GridDivisor);
  // The spacing is both a loop step and a random bound, so it must not be 0.
  if (g == 0) g = 1;
  // About half the diagonal of a square of side s_, plus a small margin, to leave room for turned
  // cells.
  e_ = RoundI(0.7 * s_) + 2;
  lo_ = std::max(kStampCentre - e_, 0);
  hi_ = std::min(kStampSide - 1, kStampCentre + e_);
  T_ = set_.Trials + (s_ > 40 ? 2 : 0);
  // The error floor rises as strokes shrink. With sizes 51 to 256 and an offset of 3 it is 3 at
  // size 256, 47 at size 77 and 53 at size 51, so small strokes go only where the canvas is still
  // clearly off.
  mf_ = RoundI(50.0 * (sMax_ - s_) / std::max(sMax_ - sMin_, 1)) + set_.FloorOffset;
  mf_ = std::max(mf_, 2);
  if (!doClear_) mf_ /= 2;
  // Grows with the stroke's area: size 100 needs a gain above 1000, or above 250 over a kept
  // picture.
  theta_ = RoundI(0.1 * s_ * s_);
  if (!doClear_) theta_ /= 4;
  // On the first pass over an emptied canvas there is nothing worth comparing with, so strokes are
  // laid unscored.
  free_ = k == 0 && doClear_;
  qs_ = s_ > 50 ? 4 : (s_ > 30 ? 3 : 2);
  trial_.Reset(lo_, hi_, kStampCentre);
  best_.Reset(lo_, hi_, kStampCentre);

  if (grid) {
    // The random start shifts the grid from pass to pass and from row to row.
    for (int y = plat::Random(g); y < H; y += g) {
      CheckCancellation();
      for (int x = plat::Random(g); x < W; x += g) {
        if (!InWork(x, y)) continue;
        Stroke(x, y, gfx::UnpremultiplyPM(Src(x, y)));
      }
    }
  } else {
    // Roughly three layers of s_ x s_ squares: a 1000 x 800 picture at size 100 gets 240 strokes.
    int C = std::clamp(RoundI(3.0 * W * H / (double(s_) * s_)), 200, 30000);
    const int L = set_.Candidates;
    // The stroke count above is meant for the whole picture. 4000 trial picks, each the strongest
    // gradient of L random points, estimate the share that falls in the work area: 1000 hits turn
    // 240 strokes into 60.
    if (work_.Active()) {
      int inside = 0;
      for (int n = 0; n < 4000; ++n) {
        double bestKey = -1;
        int bx = 0, by = 0;
        for (int c = 0; c < L; ++c) {
          const int x = plat::Random(W), y = plat::Random(H);
          const TGradientCell& gc = grad_[size_t(std::min(y * gh_ / H, gh_ - 1)) * gw_ +
                                          size_t(std::min(x * gw_ / W, gw_ - 1))];
          // The random part decides between points of equal magnitude.
          const double key = (plat::RandomReal() + gc.Magnitude) * 10000;
          if (key > bestKey) {
            bestKey = key;
            bx = x;
            by = y;
          }
        }
        inside += InWork(bx, by);
      }
      C = std::max(RoundI(double(C) * inside / 4000), 1);
    }
    constexpr int kMaxRedraws = 1000;
    for (int n = 0; n < C; ++n) {
      CheckCancellation();
      int bestErr = -1, bx = 0, by = 0;
      bool lost = false;
      for (int c = 0; c < L && !lost; ++c) {
        int x, y, redraws = 0;
        for (;;) {
          x = plat::Random(W);
          y = plat::Random(H);
          if (InWork(x, y)) break;
          // Bounds the search when the work area is tiny. Candidates found before giving up still
          // count; without any, bestErr stays -1 and the stroke is skipped.
          if (++redraws >= kMaxRedraws) {
            lost = true;
            break;
          }
        }
        if (lost) break;
        const int err = ColourError(Src(x, y), Canvas(x, y));
        if (err > bestErr) {
          bestErr = err;
          bx = x;
          by = y;
        }
      }
      if (bestErr < 0) continue;
      // Over a kept picture the floor is not tested here; Score applies it to the whole stamp
      // instead.
      if (!doClear_ || bestErr >= mf_) Stroke(bx, by, gfx::UnpremultiplyPM(Src(bx, by)));
    }
  }

  const int q = RoundI(100.0 * (k + 1) / (P + 1)) + 1;
  if (preview_) {
    SafeUpdatePreview(&dst_, k == P ? 101 : q);
  } else {
    dst_.flush();
    QueueIntermediateResult(dst_.makeImageSnapshot(), std::min(q, 100));
  }
}

// kappa: the unpremultiplied colour of the source pixel.
void TSplashRun::Stroke(int x, int y, uint32_t kappa) {
  // Maps the picture position to its gradient cell: x = 999 of 1000 falls in column 255 of 256.
  const TGradientCell& gc =
      grad_[size_t(std::min(y * gh_ / H, gh_ - 1)) * gw_ + size_t(std::min(x * gw_ / W, gw_ - 1))];
  // Where the gradient is weak any direction will do; elsewhere a quarter turn from it makes the
  // stroke follow the edge.
  const float beta = gc.Magnitude < 16 ? float(plat::Random(360)) * kDeg
                                       : gc.Angle + std::numbers::pi_v<float> / 2;
  const int count = int(cells_.size());
  bool scored = false;
  long long bestScore = 0;
  int bestCell = 0;
  float bestPhi = 0;
  // Scoring reads only the stamp pixels on rows and columns that are multiples of
  // q_s, so trials draw those alone; the winner is drawn again in full.
  const int step = free_ ? 1 : qs_;
  for (int t = 0; t < T_; ++t) {
    const int i = plat::Random(count);
    // Catches an index of 0 from an empty cell list; nothing is then scored and the stroke is
    // dropped.
    if (i >= count) continue;
    // Taking off the cell's own angle aligns its long axis with beta, give or take 20 degrees.
    const float phi = beta - angles_[size_t(i)] + float(plat::Random(40) - 20) * kDeg;
    // Stands in for a score on the unscored pass. It exceeds twice the largest theta_, 26214 at
    // size 512, so the first trial wins.
    long long score = 100000;
    if (!free_) {
      DrawStamp(trial_, cells_[size_t(i)], float(s_), phi, kappa, set_.Opacity,
                TStampSampling::Linear, step, true);
      score = Score(trial_, x, y);
    }
    if (!scored || score > bestScore) {
      scored = true;
      bestScore = score;
      bestCell = i;
      bestPhi = phi;
      if (set_.EarlyStop && bestScore > 2 * theta_) break;
    }
  }
  if (!scored || bestScore <= theta_) return;
  // trial_ holds only sampled pixels, and those of the last trial rather than the winner, so the
  // stamp is drawn afresh.
  DrawStamp(best_, cells_[size_t(bestCell)], float(s_), bestPhi, kappa, set_.Opacity,
            TStampSampling::Linear);
  if (s_ > 14) {
    const int c = kStampCentre, h = s_ / 2;
    ApplyStampRelief(best_, std::max(c - h - 2, 1), std::min(c + h + 2, kStampSide - 2), h + s_ / 4,
                     20);
  }
  LayStamp(best_, dst_, x, y);
}

// Adds up, over the sampled stamp pixels inside the picture, how much nearer each would come to
// the source. Positive means better; a stamp with no counted pixel scores 0 and is refused.
long long TSplashRun::Score(const TStampWindow& w, int x, int y) {
  long long score = 0, sumOld = 0, sumNew = 0, count = 0;
  const int c = kStampCentre;
  // First multiple of qs_ at or above lo_, for example 320 for 317 and a step of 4. It must match
  // the rows and columns the trial stamp was drawn on.
  const int r0 = ((lo_ + qs_ - 1) / qs_) * qs_;
  for (int row = r0; row <= hi_; row += qs_) {
    const int ty = y + row - c;
    if (ty < 0 || ty >= H) continue;
    const uint32_t* srow = src_.row32(ty);
    const uint32_t* crow = dst_.row32(ty);
    for (int col = r0; col <= hi_; col += qs_) {
      const uint32_t p = w.At(row, col);
      if ((p >> 24) == 0) continue;
      const int tx = x + col - c;
      if (tx < 0 || tx >= W) continue;
      const int eOld = ColourError(srow[tx], crow[tx]);
      const int eNew = ColourError(srow[tx], StampOver(p, crow[tx]));
      sumOld += eOld;
      sumNew += eNew;
      ++count;
      score += eOld - eNew;
    }
  }
  if (count > 0) {
    // Over a kept picture, a mean new error of at most 18 lifts the score just past theta_, so the
    // stroke is accepted even without a gain. Otherwise, an area whose mean old error is already
    // below mf_ is penalised heavily enough to refuse the stamp.
    if (!doClear_ && 18 * count >= sumNew)
      score = std::max(score, theta_ + 1);
    else if (sumOld / count < mf_)
      score -= 100000;
  }
  return score;
}

}  // namespace
}  // namespace painting

// A null source or a side below 10 pixels leaves dst untouched.
void NewDirectionalStrokesgood(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3,
                               int p4, int p5, bool preview) {
  painting::TSplashRun run(src, dst, preview);
  run.Run(p1, p2, p3, p4, p5);
}
