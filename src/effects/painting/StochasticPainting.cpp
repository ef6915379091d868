#include "effects/painting/StochasticPainting.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>

#include "brushes/Repository.h"
#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/IEffectHost.h"
#include "core/SharedRaster.h"
#include "effects/painting/BrushAngle.h"
#include "effects/painting/BrushStamp.h"
#include "effects/painting/StampLay.h"
#include "platform/MainThread.h"
#include "platform/Random.h"
#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"

using plat::RoundI;

namespace painting {

TStochasticSettings StochasticSettings(int p1, int p2, int p3, int p4, int p5, int w, int h) {
  TStochasticSettings s;
  s.MinSize = std::clamp(2 * p1, 5, 250);
  s.MaxSize = std::clamp(2 * p2, 10, 250);
  if (s.MaxSize < s.MinSize) std::swap(s.MinSize, s.MaxSize);
  s.Precision = std::clamp(p4, 1, 100);
  s.Alpha = std::clamp(RoundI(2.55 * p5), 20, 255);
  s.Density = p3 / 100.0 * 150 + 5;
  if (s.Precision > 80) s.Density *= 0.75;
  s.Strokes = plat::Round(double((int64_t(w) * h) / 400) * s.Density);
  s.Step = std::max(10 - s.Precision / 10, 1);
  if (p3 > 60) s.Step = std::max(s.Step, 2);
  if (p3 > 85) s.Step = std::max(s.Step, 3);
  s.Attempts = s.Precision / 10 + 1;
  if (p3 > 50) s.Attempts = std::min(s.Attempts, 5);
  if (p3 > 80) s.Attempts = std::min(s.Attempts, 2);
  s.ProgressInterval = std::max(s.Strokes / 100, 100LL);
  s.LapInterval = s.Strokes > 3 ? s.Strokes / 4 : 1;
  return s;
}

namespace {

constexpr int kBrushCount = 38, kBrushSide = 250, kBrushesPerRow = 5;
constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;

struct TGradientInfo {
  float Angle = 0;
  uint8_t Magnitude = 0;
};

struct TBrush {
  std::vector<uint8_t> Alpha;  // kBrushSide^2, row-major
  TCellCoverage Cover;         // the brush laid out as a 256 x 256 cell for drawing
  float Angle = 0;
};

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The brush i of the template sheet as white with alpha one minus the luminance.
TBrush BrushOf(const gfx::Image& sheet, int i) {
  TBrush b;
  b.Alpha.assign(size_t(kBrushSide) * kBrushSide, 0);
  const int x0 = (i % kBrushesPerRow) * kBrushSide, y0 = (i / kBrushesPerRow) * kBrushSide;
  const int w = std::min(kBrushSide, sheet.width() - x0),
            h = std::min(kBrushSide, sheet.height() - y0);
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = sheet.row32(y0 + y) + x0;
    for (int x = 0; x < w; ++x) {
      const uint32_t p = row[x];
      const uint32_t a = p >> 24;
      if (a == 0) continue;
      auto ch = [&](int sh) {
        return std::min(255.0f, float((p >> sh) & 0xFF) * 255.0f / float(a));
      };
      const float lum = 0.299f * ch(16) + 0.587f * ch(8) + 0.114f * ch(0);
      b.Alpha[size_t(y) * kBrushSide + size_t(x)] =
          uint8_t(std::clamp(std::nearbyint(255.0f - lum), 0.0f, 255.0f));
    }
  }
  std::vector<uint32_t> px(b.Alpha.size());
  for (size_t k = 0; k < px.size(); ++k) px[k] = uint32_t(b.Alpha[k]) * 0x01010101u;
  const gfx::Image img =
      gfx::Image::MakeCopyBGRA(kBrushSide, kBrushSide, px.data(), kBrushSide * 4);
  b.Angle = BrushPrincipalAngle(img);
  auto cell = gfx::Surface::MakeRaster(kBrushCell, kBrushCell);
  if (cell) {
    cell->canvas()->drawImageRect(img, gfx::Rect::MakeWH(kBrushSide, kBrushSide),
                                  gfx::Rect::MakeWH(kBrushCell, kBrushCell),
                                  gfx::SamplingOptions::Linear(), nullptr);
    b.Cover = CellCoverageOf(cell->makeImageSnapshot());
  }
  return b;
}

inline int ColourDistance(uint32_t a, uint32_t b) {
  auto d = [&](int sh) {
    const int x = int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF);
    return x < 0 ? -x : x;
  };
  return d(16) + d(8) + d(0);
}

uint32_t Unpremultiplied(uint32_t c) {
  const uint32_t a = c >> 24;
  if (a == 255 || a == 0) return c;
  auto ch = [&](int sh) { return std::min(255u, ((c >> sh) & 0xFF) * 255 / a); };
  return (a << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}

class TStochasticRun {
 public:
  TStochasticRun(const gfx::Image& src, gfx::Surface& dst, bool preview)
      : dst_(dst), preview_(preview) {
    if (!src.isNull()) src_ = src.asPremulBGRA();
  }
  void Run(int p1, int p2, int p3, int p4, int p5);

 private:
  uint32_t Src(int x, int y) const { return src_.row32(y)[x]; }
  void PrepareBackground();
  void GradientGrid();
  bool LoadBrushes();
  void Stroke(long long k);
  // The error the stroke would remove within reach r of (x, y); the error left and
  // the number of sampled pixels.
  long long Evaluate(const TBrush& b, float theta, float size, int r, int x, int y, uint32_t colour,
                     long long& errorSum, long long& count) const;
  void Report(long long k);

  gfx::Image src_;
  gfx::Surface& dst_;
  bool preview_;
  int W = 0, H = 0;
  TStochasticSettings set_;
  bool hasTransparency_ = false, doClear_ = true;
  int gw_ = 0, gh_ = 0;
  std::vector<TGradientInfo> grid_;
  std::vector<TBrush> brushes_;
  int64_t lastReport_ = 0;
};

void TStochasticRun::PrepareBackground() {
  const gfx::IRect pr = GetPreviewRect();
  gfx::Canvas* canvas = dst_.canvas();
  if (preview_ && !PreviewKeepsPicture(preview_)) {
    canvas->clear(gfx::kColorWhite);
    return;
  }
  plat::Synchronize([&] {
    IEffectHost* host = EffectHost();
    doClear_ = host ? host->EraseBackground() : true;
    const gfx::Image source = host ? host->SourceImage() : gfx::Image();
    if (doClear_) {
      if (hasTransparency_ && !source.isNull()) {
        // White wherever the source is not fully transparent.
        const gfx::Image s = source.asPremulBGRA();
        std::vector<uint32_t> px(size_t(s.width()) * size_t(s.height()), 0);
        for (int y = 0; y < s.height(); ++y) {
          const uint32_t* row = s.row32(y);
          for (int x = 0; x < s.width(); ++x)
            if ((row[x] >> 24) != 0) px[size_t(y) * s.width() + size_t(x)] = 0xFFFFFFFFu;
        }
        const gfx::Image white =
            gfx::Image::MakeCopyBGRA(s.width(), s.height(), px.data(), size_t(s.width()) * 4);
        canvas->clear(gfx::kColorTransparent);
        if (!white.isNull())
          canvas->drawImage(white, 0, 0);
        else
          canvas->clear(gfx::kColorWhite);
      } else {
        canvas->clear(gfx::kColorWhite);
      }
    } else if (host && !host->DisplayedImage().isNull()) {
      canvas->clear(gfx::kColorTransparent);
      gfx::Image kept = KeptPictureOverride();
      if (kept.isNull()) kept = DisplayedImageCrop(preview_, pr);
      if (!kept.isNull()) canvas->drawImage(kept, 0, 0);
    }
  });
  dst_.flush();
}

void TStochasticRun::GradientGrid() {
  gw_ = std::min(W, 256);
  gh_ = RoundI(double(H) * gw_ / W);
  grid_.assign(size_t(gw_) * size_t(std::max(gh_, 0)), {});
  if (gh_ <= 0) return;
  auto small = gfx::Surface::MakeRaster(gw_, gh_);
  if (!small) return;
  small->canvas()->drawImageRect(src_, gfx::Rect::MakeWH(float(W), float(H)),
                                 gfx::Rect::MakeWH(float(gw_), float(gh_)),
                                 gfx::SamplingOptions::Linear(), nullptr);
  auto R = [&](int x, int y) { return int((small->row32(y)[x] >> 16) & 0xFF); };
  for (int y = 1; y < gh_ - 1; ++y)
    for (int x = 1; x < gw_ - 1; ++x) {
      const int gx = (R(x + 1, y - 1) + 2 * R(x + 1, y) + R(x + 1, y + 1)) -
                     (R(x - 1, y - 1) + 2 * R(x - 1, y) + R(x - 1, y + 1));
      const int gy = (R(x - 1, y + 1) + 2 * R(x, y + 1) + R(x + 1, y + 1)) -
                     (R(x - 1, y - 1) + 2 * R(x, y - 1) + R(x + 1, y - 1));
      TGradientInfo& g = grid_[size_t(y) * gw_ + size_t(x)];
      g.Magnitude = uint8_t(std::min(std::abs(gx) + std::abs(gy), 255));
      g.Angle = std::atan2(float(gy), float(gx)) + std::numbers::pi_v<float> / 2;
    }
}

bool TStochasticRun::LoadBrushes() {
  gfx::Image sheet;
  plat::Synchronize([&] { sheet = Repository().TemplateMatchingBrushes; });
  if (sheet.isNull() || sheet.width() == 0 || sheet.height() == 0) return false;
  sheet = sheet.asPremulBGRA();
  brushes_.clear();
  brushes_.reserve(kBrushCount);
  for (int i = 0; i < kBrushCount; ++i) brushes_.push_back(BrushOf(sheet, i));
  return true;
}

void TStochasticRun::Run(int p1, int p2, int p3, int p4, int p5) {
  if (src_.isNull() || src_.pixels() == nullptr) return;
  CheckCancellation();
  W = src_.width();
  H = src_.height();
  set_ = StochasticSettings(p1, p2, p3, p4, p5, W, H);
  hasTransparency_ = HasNonOpaquePixel(src_);
  doClear_ = true;
  PrepareBackground();
  if (dst_.peekPixels() == nullptr) return;
  CheckCancellation();
  GradientGrid();
  CheckCancellation();
  if (!LoadBrushes()) return;
  lastReport_ = NowMs();
  LapTiming("setup");

  for (long long k = 0; k < set_.Strokes; ++k) {
    if (k > 0 && k % set_.LapInterval == 0) LapTiming("q" + std::to_string(k / set_.LapInterval));
    if (k % 500 == 0) CheckCancellation();
    Stroke(k);
  }

  dst_.flush();
  const gfx::Image finalSnap = dst_.makeImageSnapshot();
  if (preview_) {
    // Dest belongs to this run: the finished preview is reported before it returns.
    SafeUpdatePreview(&dst_, 101);
    return;
  }
  plat::Queue([finalSnap] {
    IEffectHost* host = EffectHost();
    if (!host || host->GetCancel()) return;
    ShowIntermediateResult(finalSnap, 101);
    host->RedrawCanvas();
  });
}

void TStochasticRun::Stroke(long long k) {
  const float t = 1.0f - float(k) / float(set_.Strokes);
  const float S = float(set_.MinSize) + float(set_.MaxSize - set_.MinSize) * t * t * t;
  const int x = plat::Random(W), y = plat::Random(H);
  if (hasTransparency_ && (Src(x, y) >> 24) < 10) return;

  float direction;
  if (gh_ > 0) {
    const int gx = std::clamp(int(int64_t(x) * gw_ / W), 0, gw_ - 1);
    const int gy = std::clamp(int(int64_t(y) * gh_ / H), 0, gh_ - 1);
    const TGradientInfo& g = grid_[size_t(gy) * gw_ + size_t(gx)];
    direction = g.Magnitude >= 16 ? g.Angle : float(plat::RandomReal()) * kTwoPi;
  } else {
    direction = float(plat::RandomReal()) * kTwoPi;
  }
  int b = plat::Random(kBrushCount);
  float theta = direction - brushes_[size_t(b)].Angle + float(plat::RandomReal() - 0.5) * 0.2f;
  const uint32_t colour = Src(x, y);

  const float h = S / 2;
  const int r = int(std::ceil(1.414f * h));
  bool draw = false;
  for (int attempt = 1; attempt <= set_.Attempts; ++attempt) {
    if (attempt > 1) {
      b = plat::Random(kBrushCount);
      theta = direction - brushes_[size_t(b)].Angle + float(plat::RandomReal() - 0.5) * 0.3f;
    }
    long long errorSum = 0, count = 0;
    long long gain = Evaluate(brushes_[size_t(b)], theta, S, r, x, y, colour, errorSum, count);
    // Over a kept picture a stroke that keeps the mean difference small still paints.
    if (gain <= 0 && !doClear_ && count > 0 && errorSum <= 18 * count) gain = 1;
    if (gain > 0) {
      draw = true;
      break;
    }
  }
  if (draw) {
    constexpr int c = 400;
    DrawLayStamp(dst_, x, y, c - r, c + r, c, brushes_[size_t(b)].Cover, S, theta,
                 Unpremultiplied(colour), float(set_.Alpha) / 255.0f);
  }
  if (k % set_.ProgressInterval == 0) Report(k);
}

long long TStochasticRun::Evaluate(const TBrush& b, float theta, float size, int r, int x, int y,
                                   uint32_t colour, long long& errorSum, long long& count) const {
  const float c = std::cos(-theta), s = std::sin(-theta);
  const float scale = float(kBrushSide) / size;
  const int step = size > 20 ? set_.Step : 1;
  const int y0 = std::max(y - r, 0), y1 = std::min(H - 1, y + r);
  const int x0 = std::max(x - r, 0), x1 = std::min(W - 1, x + r);
  const int yFirst = ((y0 + step - 1) / step) * step, xFirst = ((x0 + step - 1) / step) * step;
  const uint32_t A = uint32_t(set_.Alpha);
  const int cr = int((colour >> 16) & 0xFF), cg = int((colour >> 8) & 0xFF),
            cb = int(colour & 0xFF);
  const auto* dbase = static_cast<const uint8_t*>(dst_.peekPixels());
  const size_t dstride = dst_.rowBytes();
  const uint8_t* alpha = b.Alpha.data();
  long long gain = 0;
  for (int yy = yFirst; yy <= y1; yy += step) {
    const uint32_t* srow = src_.row32(yy);
    const auto* drow = reinterpret_cast<const uint32_t*>(dbase + size_t(yy) * dstride);
    const float dy = float(yy - y);
    const float u0 = -dy * s * scale + 125, v0 = dy * c * scale + 125;
    const float du = c * scale, dv = s * scale;
    for (int xx = xFirst; xx <= x1; xx += step) {
      const uint32_t Q = srow[xx];
      if (hasTransparency_ && (Q >> 24) < 10) continue;
      const float dx = float(xx - x);
      const long u = std::lrint(dx * du + u0), v = std::lrint(dx * dv + v0);
      if (u < 0 || u >= kBrushSide || v < 0 || v >= kBrushSide) continue;
      const uint32_t a = alpha[size_t(v) * kBrushSide + size_t(u)];
      if (a <= 10) continue;
      const uint32_t P = drow[xx];
      const uint32_t K = a * A / 255;
      uint32_t N = P;
      if (K == 255) {
        N = colour;
      } else if (K != 0) {
        const uint32_t k1 = 255 - K;
        N = (((cr * K + ((P >> 16) & 0xFF) * k1) / 255) << 16) |
            (((cg * K + ((P >> 8) & 0xFF) * k1) / 255) << 8) | ((cb * K + (P & 0xFF) * k1) / 255);
      }
      const int before = ColourDistance(Q, P), after = ColourDistance(Q, N);
      gain += before - after;
      errorSum += after;
      ++count;
    }
  }
  return gain;
}

void TStochasticRun::Report(long long k) {
  const int64_t now = NowMs();
  const int pct = RoundI(double(k) / double(set_.Strokes) * 100);
  if (!preview_) {
    if (now - lastReport_ <= 200) return;
    dst_.flush();
    const gfx::Image snap = dst_.makeImageSnapshot();
    plat::Queue([snap, pct] {
      IEffectHost* host = EffectHost();
      if (!host || host->GetCancel()) return;
      ShowIntermediateResult(snap, pct);
    });
  } else {
    if (now - lastReport_ <= 100) return;
    SafeUpdatePreview(&dst_, pct);
  }
  lastReport_ = NowMs();
}

}  // namespace
}  // namespace painting

void StochasticPainting(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                        int p5, bool preview) {
  painting::TStochasticRun run(src, dst, preview);
  run.Run(p1, p2, p3, p4, p5);
}
