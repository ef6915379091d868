/*
 * Repaints a picture as brush strokes, from coarse to fine passes. Run prepares the destination, a
 * possibly halved source copy and a matching work canvas, then a gradient map and the brush cells;
 * each pass is then split into bands that run in parallel. A band picks points, tries cells and
 * angles for each against the work canvas, and lays the best stroke twice: on the work canvas,
 * which later trials are measured against, and on the destination at full size. Gradient, brushes
 * and pass values are filled before the bands start and only read by them.
 */
#include "effects/painting/ImpastoBrushstrokes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>

#include "brushes/Repository.h"
#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/IEffectHost.h"
#include "core/SharedRaster.h"
#include "core/toolkit/Random.h"
#include "effects/painting/BrushAngle.h"
#include "effects/painting/BrushStamp.h"
#include "platform/MainThread.h"
#include "platform/Parallel.h"
#include "platform/Random.h"
#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ColorFilters.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

using plat::RoundI;

namespace painting {

// The smallest size is the lower bound for the largest, so the two can't cross: p1 = 50 gives 256,
// and p2 = 10, which alone would give 51, is then raised to 256.
TImpastoSettings ImpastoSettings(int p1, int p2, int p3, int p4, int p5) {
  TImpastoSettings s;
  s.MinBrushSize = std::clamp(RoundI(p1 * 5.12), 3, 1024);
  s.MaxBrushSize = std::clamp(RoundI(p2 * 5.12), s.MinBrushSize, 2048);
  s.P3 = std::clamp(p3, 0, 100);
  s.P4 = std::clamp(p4, 0, 100);
  s.Opacity = std::max(float(std::clamp(p5, 0, 100)) / 100.0f, 0.05f);
  // P4 = 50 gives 2 * 4 + 8 = 16; at 75 the sum is 20 and is cut to 18.
  s.PassCount = std::clamp(RoundI(s.P4 / 25.0) * 4 + 8, 6, 18);
  s.BaseCandidates = s.P4 / 10 + 2;
  return s;
}

// Multiplied in 64 bits so that large sides can't overflow. 1600 x 1200 is exactly 1920000 and
// stays at full size.
int ImpastoScaleFactor(int w, int h, int p4) { return int64_t(w) * h > 1920000 && p4 < 98 ? 2 : 1; }

void ApplyImpastoRelief(TStampWindow& w, int size) {
  const int half = size / 2;
  ApplyStampRelief(w, w.Centre - half - 2, w.Centre + half + 2, std::max(1, half + size / 4),
                   kImpastoStrength);
}

namespace {

// One stream per band and pass, derived from the run's seed.
// Bands per pass at most: enough for a processor's workers in each phase.
constexpr int kMaxBands = 32;

// Each band owns one, so its draws don't depend on how workers are scheduled. Adding or reordering
// a draw shifts the later ones in that band, and with them the picture.
struct TBandRng {
  uint32_t State = 0;
  // Keeps the high half of the product: state 0x80000000 with range 10 gives 5. A range of 0 or
  // less gives 0 but still advances the stream.
  int Random(int range) {
    State = State * 134775813u + 1u;
    return range <= 0 ? 0 : int((uint64_t(State) * uint32_t(range)) >> 32);
  }
  double Real() {
    State = State * 134775813u + 1u;
    return State / 4294967296.0;
  }
};

// Angle is the direction in which luminance rises, in radians. Magnitude 0 stands for flat areas
// and for the border cells.
struct TGradientInfo {
  float Angle = 0;
  uint8_t Magnitude = 0;
};

// In working-image pixels, with Right and Bottom exclusive.
struct TRect {
  int Left, Top, Right, Bottom;
};

inline int Dist(uint32_t s, uint32_t t) { return ColourError(s, t); }

// Alpha 0 is returned as it is, which avoids a division by zero. A red of 64 at alpha 128 becomes
// 64 * 255 / 128 = 127.
inline uint32_t Unpremul(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 255 || a == 0) return p;
  uint32_t out = a << 24;
  for (int sh = 0; sh < 24; sh += 8) out |= std::min(255u, ((p >> sh) & 0xFF) * 255 / a) << sh;
  return out;
}

class TImpastoRun {
 public:
  TImpastoRun(gfx::Surface& dst, bool preview) : dst_(dst), preview_(preview) {}
  void Run(const gfx::Image& src, int p1, int p2, int p3, int p4, int p5);

 private:
  // Worked out in Run and shared unchanged by the bands of a pass. CurrentBrushSize and FullReach
  // are in destination pixels; WorkBrushSize, ScanLimit and GridStep are in working-image pixels.
  struct TPass {
    int CurrentBrushSize, WorkBrushSize, ScanLimit, FullReach, ScratchSize, Centre, SkipLimit,
        Threshold, CheckStep, RefineCount, SideSteps, GridStep, DensityLayers, Bands;
    bool IsStochastic, SkipCheck;
  };
  void PrepareCanvas();
  void BuildGradient();
  void BuildBrushes();
  void Band(const TPass& ps, int m, int pass);
  void CollectDifferenceCells(const TPass& ps, int rowStart, int rowEnd, std::vector<TRect>& out);
  // Workers reach the pixels through these, taken before the bands start, never
  // through the surfaces.
  struct TPlane {
    uint32_t* Base = nullptr;
    size_t Stride = 0;
    int W = 0, H = 0;
    uint32_t* Row(int y) const { return Base + size_t(y) * Stride; }
  };
  static TPlane PlaneOf(gfx::Surface& s) {
    return {s.row32(0), s.rowBytes() / 4, s.width(), s.height()};
  }
  static void Lay(const TStampWindow& w, const TPlane& p, int x, int y);
  uint32_t& Work(int x, int y) { return work_px_.Row(y)[x]; }
  uint32_t WorkSrc(int x, int y) const { return src_px_.Row(y)[x]; }
  TPlane src_px_, work_px_, dst_px_;

  gfx::Surface& dst_;
  bool preview_;
  // True when painting starts on a cleared canvas, false when it goes over a kept picture, which
  // also changes the tests in place.
  bool doClear_ = false;
  TImpastoSettings set_;
  int w_ = 0, h_ = 0, scale_ = 1, workW_ = 0, workH_ = 0, gradW_ = 0, gradH_ = 0;
  uint32_t seed_ = 0;
  std::shared_ptr<gfx::Surface> workSrc_, work_;
  std::vector<TGradientInfo> grad_;
  // brushes_, cells_ and angles_ share one index; a cell missing from the sheet stays a null
  // image, which the trials pass over.
  std::vector<gfx::Image> brushes_;
  std::vector<TCellCoverage> cells_;
  std::vector<float> angles_;
  std::atomic<bool> cancelled_{false};
};

void TImpastoRun::PrepareCanvas() {
  gfx::Canvas* canvas = dst_.canvas();
  if (preview_ && !PreviewKeepsPicture(preview_)) {
    canvas->clear(gfx::kColorTransparent);
    doClear_ = true;
    return;
  }
  const gfx::IRect pr = GetPreviewRect();
  // doClear_ can be false only when there is a host, so the else branch may use the pointer
  // without a test.
  plat::Synchronize([&] {
    IEffectHost* host = EffectHost();
    doClear_ = host ? host->EraseBackground() : true;
    if (doClear_) {
      const gfx::Image source = host ? host->SourceImage() : gfx::Image();
      canvas->clear(HasNonOpaquePixel(source) ? gfx::kColorTransparent : gfx::kColorWhite);
    } else if (!host->DisplayedImage().isNull()) {
      canvas->clear(gfx::kColorTransparent);
      gfx::Image kept = KeptPictureOverride();
      if (kept.isNull()) kept = DisplayedImageCrop(preview_, pr);
      if (!kept.isNull()) canvas->drawImage(kept, 0, 0);
    }
  });
}

void TImpastoRun::BuildGradient() {
  // At most 256 columns with the aspect kept: 1000 x 500 becomes 256 x 128.
  gradW_ = std::min(workW_, 256);
  gradH_ = std::max(1, RoundI(double(workH_) * gradW_ / std::max(workW_, 1)));
  auto g = gfx::Surface::MakeRaster(gradW_, gradH_);
  g->canvas()->clear(gfx::kColorTransparent);
  g->canvas()->drawImageRect(
      workSrc_->makeImageSnapshot(), gfx::Rect::MakeWH(gradW_, gradH_),
      gfx::SamplingOptions(gfx::FilterMode::Linear, gfx::MipmapMode::Nearest));
  std::vector<int> lum(size_t(gradW_) * gradH_);
  for (int y = 0; y < gradH_; ++y) {
    const uint32_t* row = g->row32(y);
    for (int x = 0; x < gradW_; ++x) {
      const uint32_t p = row[x];
      lum[size_t(y) * gradW_ + x] =
          (30 * int((p >> 16) & 0xFF) + 59 * int((p >> 8) & 0xFF) + 11 * int(p & 0xFF)) / 100;
    }
  }
  grad_.assign(size_t(gradW_) * gradH_, {});
  auto L = [&](int x, int y) { return lum[size_t(y) * gradW_ + x]; };
  // The outermost cells lack neighbours and keep magnitude 0, so strokes there get a random angle.
  for (int y = 1; y < gradH_ - 1; ++y)
    for (int x = 1; x < gradW_ - 1; ++x) {
      // Sobel differences. A vertical edge from 0 to 100 gives gx = 400 and gy = 0, hence angle 0
      // and a magnitude capped at 255 to fit the byte.
      const int gx = (L(x + 1, y - 1) + 2 * L(x + 1, y) + L(x + 1, y + 1)) -
                     (L(x - 1, y - 1) + 2 * L(x - 1, y) + L(x - 1, y + 1));
      const int gy = (L(x - 1, y + 1) + 2 * L(x, y + 1) + L(x + 1, y + 1)) -
                     (L(x - 1, y - 1) + 2 * L(x, y - 1) + L(x + 1, y - 1));
      TGradientInfo& gi = grad_[size_t(y) * gradW_ + x];
      gi.Magnitude = uint8_t(std::min(std::abs(gx) + std::abs(gy), 255));
      gi.Angle = float(std::atan2(double(gy), double(gx)));
    }
}

void TImpastoRun::BuildBrushes() {
  IEffectHost* host = EffectHost();
  const int count = std::max(0, host ? host->BrushCount() : 40);
  gfx::Image sheet;
  plat::Synchronize([&] { sheet = Repository().Brushes(); });
  brushes_.assign(size_t(count), gfx::Image());
  for (int i = 0; i < count && !sheet.isNull(); ++i) {
    // Eight cells to a row: index 10 sits at x = 512, y = 256. Cells reaching past the sheet are
    // skipped without moving the other indices.
    const int cx = 256 * (i % 8), cy = 256 * (i / 8);
    if (cx + 256 > sheet.width() || cy + 256 > sheet.height()) continue;
    auto cell = gfx::Surface::MakeRaster(256, 256);
    cell->canvas()->clear(gfx::kColorTransparent);
    cell->canvas()->drawImageRect(sheet, gfx::Rect::MakeXYWH(cx, cy, 256, 256),
                                  gfx::Rect::MakeWH(256, 256), gfx::SamplingOptions(), nullptr,
                                  gfx::SrcRectConstraint::Fast);
    brushes_[size_t(i)] = cell->makeImageSnapshot();
  }
  angles_.assign(brushes_.size(), 0.0f);
  cells_.assign(brushes_.size(), TCellCoverage());
  for (size_t i = 0; i < brushes_.size(); ++i) {
    if (brushes_[i].isNull()) continue;
    angles_[i] = BrushPrincipalAngle(brushes_[i]);
    cells_[i] = CellCoverageOf(brushes_[i]);
  }
}

void TImpastoRun::Run(const gfx::Image& source, int p1, int p2, int p3, int p4, int p5) {
  set_ = ImpastoSettings(p1, p2, p3, p4, p5);
  if (source.isNull() || !dst_.canvas()) return;
  PrepareCanvas();
  const gfx::Image src = source.asPremulBGRA();
  w_ = src.width();
  h_ = src.height();
  // Smaller pictures get no strokes; the destination stays as PrepareCanvas left it.
  if (w_ < 50 || h_ < 50) return;
  // The process-wide generator as the runner seeded it (the fixed seed when one is set).
  seed_ = plat::RandSeed();

  scale_ = ImpastoScaleFactor(w_, h_, set_.P4);
  workW_ = std::max(1, w_ / scale_);
  workH_ = std::max(1, h_ / scale_);
  const gfx::SamplingOptions linear(gfx::FilterMode::Linear, gfx::MipmapMode::Nearest);
  workSrc_ = gfx::Surface::MakeRaster(workW_, workH_);
  workSrc_->canvas()->clear(gfx::kColorTransparent);
  workSrc_->canvas()->drawImageRect(src, gfx::Rect::MakeWH(workW_, workH_), linear);
  work_ = gfx::Surface::MakeRaster(workW_, workH_);
  work_->canvas()->clear(gfx::kColorTransparent);
  // Over a kept picture the work canvas has to start with the same content as the destination,
  // because strokes are judged against it. PrepareCanvas must therefore have run.
  if (!doClear_)
    work_->canvas()->drawImageRect(dst_.makeImageSnapshot(), gfx::Rect::MakeWH(workW_, workH_),
                                   linear);
  BuildGradient();
  BuildBrushes();

  const int passCount = set_.PassCount;
  // Runs passCount + 1 times, so that t covers both 1 and 0.
  for (int p = 0; p <= passCount; ++p) {
    // A cancelled run ends with the runner's abort, so that no caller keeps the
    // half-painted picture; the bar is hidden first.
    CheckCancellation();
    TPass ps{};
    const double t = double(passCount - p) / std::max(passCount, 1);
    // The fourth power shrinks the brush quickly: for sizes 10 to 110 and 16 passes, p = 0 gives
    // 110, p = 8 gives 10 + 6 = 16 and p = 16 gives 10.
    ps.CurrentBrushSize =
        set_.MinBrushSize + RoundI((set_.MaxBrushSize - set_.MinBrushSize) * t * t * t * t);
    ps.WorkBrushSize = std::max(1, ps.CurrentBrushSize / scale_);
    ps.IsStochastic = p > 0.7 * passCount;
    // 0.7 is about half the diagonal of a unit square, which leaves room for a turned stamp.
    ps.ScanLimit = RoundI(ps.WorkBrushSize * 0.7) + 2;
    ps.FullReach = RoundI(ps.CurrentBrushSize * 0.7) + 2;
    ps.ScratchSize = RoundI(std::min(set_.MaxBrushSize, std::min(workW_, workH_) / 2) * 1.5) + 256;
    ps.Centre = ps.ScratchSize / 2;
    // Falls from 65 at P4 = 0 to 20 at P4 = 100, so higher settings repaint smaller differences.
    ps.SkipLimit = RoundI((100 - set_.P4) * 0.45) + 20;
    ps.SkipCheck = p == 0 && doClear_;
    ps.Threshold = RoundI(double(ps.WorkBrushSize) * ps.WorkBrushSize * 0.35);
    const int wb = ps.WorkBrushSize;
    // Large brushes are compared sparsely: step 5 looks at one pixel in 25.
    ps.CheckStep = wb > 80 ? 5 : wb > 40 ? 4 : wb > 20 ? 3 : wb > 8 ? 2 : 1;
    ps.RefineCount = set_.BaseCandidates;
    ps.SideSteps = 4;
    // A point gets up to RefineCount * (2 * SideSteps + 1) trials. With P4 = 50 that is 7 * 9 = 63
    // for large brushes, 3 * 3 = 9 below 40 and a single one below 10.
    if (wb < 40) {
      ps.RefineCount = std::max(1, set_.BaseCandidates / 2);
      ps.SideSteps = 1;
    }
    if (wb < 10) {
      ps.RefineCount = 1;
      ps.SideSteps = 0;
    }
    if (ps.IsStochastic) {
      ps.GridStep = 1;
      ps.DensityLayers = 1;
    } else {
      ps.GridStep = std::max(2, RoundI(wb * 0.8));
      ps.DensityLayers = set_.P3 >= 80 ? 3 : set_.P3 >= 40 ? 2 : 1;
    }
    // Bands run in two phases, even then odd, each at least two stamp reaches high, so
    // that no two running bands touch the same pixels. Their number depends on the
    // picture alone, so that any worker count paints the same picture.
    const int reach = std::max(ps.ScanLimit, (ps.FullReach + scale_ - 1) / scale_) + 2;
    // At scale 1 a brush of 100 has reach 74, so 1000 rows give 1000 / 148 = 6 bands of at least
    // 166 rows, more than the reaches of the two bands on either side together.
    ps.Bands = std::max(1, std::min(kMaxBands, workH_ / (2 * reach)));
    src_px_ = PlaneOf(*workSrc_);
    work_px_ = PlaneOf(*work_);
    dst_px_ = PlaneOf(dst_);
    // Six bands run as 0, 2, 4 and then 1, 3, 5; a single band leaves the second phase empty. The
    // phases mustn't overlap, since strokes reach into neighbouring bands.
    for (int phase = 0; phase < 2; ++phase)
      plat::ParallelFor(0, (ps.Bands - phase + 1) / 2, [&](int i) { Band(ps, 2 * i + phase, p); });
    if (cancelled_.load()) CheckCancellation();

    // The preview counts from 1 to 101; a full run queues 0 to 100 here and 101 after the loop.
    if (preview_) {
      SafeUpdatePreview(&dst_, RoundI(p * 100.0 / std::max(passCount, 1) + 1));
    } else {
      const gfx::Image temp = dst_.makeImageSnapshot();
      if (!IsEffectCancelled())
        QueueIntermediateResult(temp, RoundI(p * 100.0 / std::max(passCount, 1)));
    }
  }
  CheckCancellation();
  if (!preview_) QueueIntermediateResult(dst_.makeImageSnapshot(), 101);
}

// The window's centre lands on (x, y). Bounds are cut first so that no index leaves the plane:
// with Centre 100 and x = 10, columns start no earlier than 90, as 89 would fall on -1.
void TImpastoRun::Lay(const TStampWindow& w, const TPlane& p, int x, int y) {
  const int c = w.Centre;
  const int r0 = std::max(w.Lo, c - y), r1 = std::min(w.Hi, p.H - 1 + c - y);
  const int c0 = std::max(w.Lo, c - x), c1 = std::min(w.Hi, p.W - 1 + c - x);
  for (int r = r0; r <= r1; ++r) {
    uint32_t* row = p.Row(y - c + r) + (x - c);
    for (int col = c0; col <= c1; ++col) row[col] = StampOver(w.At(r, col), row[col]);
  }
}

// Lists the cells that still differ from the source as targets for random strokes. It is measured
// before the band paints and not refreshed as strokes land.
void TImpastoRun::CollectDifferenceCells(const TPass& ps, int rowStart, int rowEnd,
                                         std::vector<TRect>& out) {
  const int cell = std::max(32, ps.WorkBrushSize);
  for (int top = rowStart; top < rowEnd; top += cell) {
    const int bottom = std::min(rowEnd, top + cell);
    for (int left = 0; left < workW_; left += cell) {
      const int right = std::min(workW_, left + cell);
      int64_t sum = 0, samples = 0;
      // Samples lie on multiples of 4 in image coordinates, so top 166 starts at 168. The sum
      // spans three channels: a limit of 42 means an average of 14 per channel.
      for (int y = (top + 3) / 4 * 4; y < bottom; y += 4)
        for (int x = (left + 3) / 4 * 4; x < right; x += 4) {
          const uint32_t s = WorkSrc(x, y), t = Work(x, y);
          sum += std::abs(int((s >> 16) & 0xFF) - int((t >> 16) & 0xFF)) +
                 std::abs(int((s >> 8) & 0xFF) - int((t >> 8) & 0xFF)) +
                 std::abs(int(s & 0xFF) - int(t & 0xFF));
          ++samples;
        }
      if (samples > 0 && sum / samples > ps.SkipLimit) out.push_back({left, top, right, bottom});
    }
  }
}

// Stroke centres stay within the band's rows, while the strokes themselves may reach into the
// neighbours, which are idle during this phase.
void TImpastoRun::Band(const TPass& ps, int m, int pass) {
  if (m >= ps.Bands) return;
  TBandRng rng;
  // Pass and band number fill separate bits, as m is below 32, so each pair feeds a different
  // value to the mix.
  rng.State =
      uint32_t(U_WC4Base::WC4Mix((uint64_t(seed_) << 32) ^ (uint64_t(pass) << 16) ^ uint64_t(m)));
  const int bandH = workH_ / ps.Bands;
  // The last band takes the remainder: 1000 rows in 6 bands make five of 166 and one of 170.
  const int top = m * bandH, end = m == ps.Bands - 1 ? workH_ : (m + 1) * bandH;
  const int height = end - top;
  if (height <= 0) return;
  // The stamp windows on the square scratch: the evaluated one at working size and
  // the one laid at full size.
  const int c = ps.Centre, last = ps.ScratchSize - 1;
  const int lo = std::max(0, c - ps.ScanLimit), hi = std::min(last, c + ps.ScanLimit);
  TStampWindow trial, full;
  trial.Reset(lo, hi, c);
  full.Reset(std::max(0, c - ps.FullReach), std::min(last, c + ps.FullReach), c);
  const int kCount = int(brushes_.size());
  std::vector<TRect> cells;
  if (ps.IsStochastic) CollectDifferenceCells(ps, top, end, cells);

  auto place = [&](int x, int y) {
    const uint32_t s0 = WorkSrc(x, y);
    if ((s0 >> 24) < 10) return false;
    if (!ps.IsStochastic && doClear_ && !ps.SkipCheck && Dist(s0, Work(x, y)) < ps.SkipLimit)
      return false;
    const int gx = x * gradW_ / workW_, gy = y * gradH_ / workH_;
    float angle;
    // A quarter turn from the gradient lays the stroke along the edge. At magnitude 15 or less the
    // direction is drawn at random.
    if (gx < gradW_ && gy < gradH_ && grad_[size_t(gy) * gradW_ + gx].Magnitude > 15)
      angle = grad_[size_t(gy) * gradW_ + gx].Angle + std::numbers::pi_v<float> / 2;
    else
      angle = float(rng.Real() * 2 * std::numbers::pi);
    const uint32_t colour = Unpremul(s0);
    // The window, cut to the working image.
    const int r0 = std::max(lo, c - y), r1 = std::min(hi, c + workH_ - 1 - y);
    const int c0 = std::max(lo, c - x), c1 = std::min(hi, c + workW_ - 1 - x);
    if (r0 > r1 || c0 > c1) return false;
    const int step = ps.CheckStep;
    // Rounded up to a multiple of the step that DrawStamp also receives: 91 with step 4 becomes
    // 92.
    const int rs = (r0 + step - 1) / step * step, cs = (c0 + step - 1) / step * step;
    int64_t bestScore = -2147483647;
    int bestK = -1;
    float bestRot = 0;
    for (int q = 0; q < ps.RefineCount; ++q) {
      const int k = rng.Random(kCount);
      if (k >= kCount || brushes_[size_t(k)].isNull()) continue;
      // Takes off the cell's own angle: a stroke wanted at 90 degrees from a cell lying at 30 is
      // turned by 60. The loop below varies this in steps of 5 degrees.
      const float base = angle - (size_t(k) < angles_.size() ? angles_[size_t(k)] : 0.0f);
      for (int n = -ps.SideSteps; n <= ps.SideSteps; ++n) {
        const float rot = float(base + n * 0.08726646259971647);
        DrawStamp(trial, cells_[size_t(k)], float(ps.WorkBrushSize), rot, colour, set_.Opacity,
                  TStampSampling::Linear, step, true);
        int32_t gain = 0;
        int64_t after = 0, count = 0;
        for (int r = rs; r <= r1; r += step) {
          const int yy = y - c + r;
          const uint32_t* srow = src_px_.Row(yy);
          const uint32_t* trow = work_px_.Row(yy);
          for (int col = cs; col <= c1; col += step) {
            const uint32_t pp = trial.At(r, col);
            if ((pp >> 24) == 0) continue;
            const int xx = x - c + col;
            const uint32_t s = srow[xx], t = trow[xx];
            const int dn = Dist(s, StampOver(pp, t));
            gain += Dist(s, t) - dn;
            after += dn;
            ++count;
          }
        }
        // A trial that covers no sampled pixel has gain 0 and this huge average, so it fails both
        // tests below.
        const int64_t avg = count ? after / count : 2147483647;
        // Weighs the improvement against the error that remains: two gains of 500 with averages 10
        // and 40 score 480 and 420.
        const int64_t score = int64_t(gain) - 2 * avg;
        // Over a kept picture a close match is accepted even without much gain, because little may
        // be left to improve.
        const bool ok = gain > ps.Threshold || (!doClear_ && avg <= 18);
        if (ok && score > bestScore) {
          bestScore = score;
          bestK = k;
          bestRot = rot;
        }
      }
    }
    if (bestK < 0) return false;
    // The scratch holds the last trial, drawn sparsely, so the winner is drawn again in full
    // before it is laid.
    DrawStamp(trial, cells_[size_t(bestK)], float(ps.WorkBrushSize), bestRot, colour, set_.Opacity,
              TStampSampling::Linear);
    if (ps.CurrentBrushSize > 15) ApplyImpastoRelief(trial, ps.CurrentBrushSize);
    Lay(trial, work_px_, x, y);
    // At full resolution into the destination.
    DrawStamp(full, cells_[size_t(bestK)], float(ps.CurrentBrushSize), bestRot, colour,
              set_.Opacity, TStampSampling::Linear);
    if (ps.CurrentBrushSize > 15) ApplyImpastoRelief(full, ps.CurrentBrushSize);
    // At scale 2 the working point (10, 20) becomes (20, 40).
    Lay(full, dst_px_, x * scale_, y * scale_);
    return true;
  };

  for (int j = 1; j <= ps.DensityLayers; ++j) {
    if (IsEffectCancelled()) {
      cancelled_.store(true);
      return;
    }
    if (ps.IsStochastic) {
      const double area =
          double(workW_) * height / std::max(1.0, double(ps.WorkBrushSize) * ps.WorkBrushSize);
      const double p3 = set_.P3 / 100.0;
      // For 1000 x 170 pixels and a brush of 10 the area is 1700; P3 = 50 gives 1700 * 2.002, so
      // 3403 strokes are aimed for.
      const int target = std::clamp(RoundI(area * (p3 * p3 * 8 + 0.002)), 1, 100000);
      int attempts = 0, placements = 0;
      while (true) {
        ++attempts;
        // The attempt limit ends the loop where few points pass the weight draw. With target
        // capped at 100000 it stays within 2000000.
        if (attempts > 20 * target || placements >= target) break;
        if ((attempts & 63) == 0 && IsEffectCancelled()) {
          cancelled_.store(true);
          return;
        }
        int x, y;
        const bool fromCell = !cells.empty() && rng.Random(100) < 80;
        if (fromCell) {
          const TRect& rc = cells[size_t(rng.Random(int(cells.size())))];
          x = rc.Left + rng.Random(std::max(1, rc.Right - rc.Left));
          y = rc.Top + rng.Random(std::max(1, rc.Bottom - rc.Top));
        } else {
          y = top + rng.Random(height);
          x = rng.Random(workW_);
        }
        if (y < top || y >= end || x < 0 || x >= workW_) continue;
        const int gx = x * gradW_ / workW_, gy = y * gradH_ / workH_;
        if (gx >= gradW_ || gy >= gradH_) continue;
        const int d = Dist(WorkSrc(x, y), Work(x, y));
        const int M = grad_[size_t(gy) * gradW_ + gx].Magnitude;
        // A chance out of 255: 300 passes every time, 100 about 39 times in 100, and 5 about twice
        // in 100.
        int W;
        if (fromCell) {
          W = d > 30 ? 300 : 100;
        } else {
          W = M;
          if (d > ps.SkipLimit + 20)
            W = 300;
          else if (d > ps.SkipLimit && W < 100)
            W = 120;
          // Tested last so that it overrides the weights above: flat areas that already match are
          // mostly left alone.
          if (d < ps.SkipLimit && M < 20) W = 5;
        }
        if (rng.Random(255) >= std::min(W, 255)) continue;
        // Counts points that pass the draw, even if place then finds no stroke good enough.
        ++placements;
        place(x, y);
      }
    } else {
      // Later layers are shifted by up to GridStep - 1, so that their strokes fall between those
      // of the first.
      const int ox = j == 1 ? 0 : rng.Random(ps.GridStep);
      const int oy = j == 1 ? 0 : rng.Random(ps.GridStep);
      int y = top + rng.Random(ps.GridStep / 2) + oy;
      int x = rng.Random(ps.GridStep / 2) + ox;
      while (y < end) {
        if (x >= workW_) {
          y += ps.GridStep;
          // A fresh start for each row keeps strokes from lining up in columns.
          x = rng.Random(ps.GridStep / 2);
          continue;
        }
        if (IsEffectCancelled()) {
          cancelled_.store(true);
          return;
        }
        place(x, y);
        x += ps.GridStep;
      }
    }
  }
}

}  // namespace
}  // namespace painting

// The run object lives for this call only, so no brushes, gradient or cancel flag carry over to
// the next one.
void SystematicPainting(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                        int p5, bool preview) {
  painting::TImpastoRun run(dst, preview);
  run.Run(src, p1, p2, p3, p4, p5);
}
