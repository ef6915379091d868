/*
 * Draws a grid of tiles over a picture, each cell inked and turned from the pixels beneath it. One
 * run object per call derives its settings and grid, checks the source for transparency and
 * measures ink coverage. It then draws the cells into a separate tile layer, band by band on the
 * pool, and finally lays paper, picture and layer into the destination. Workers share the run's
 * members read-only and write to separate pixel rows, so everything a cell needs must be set
 * before the first band starts. Cancellation and progress are handled on the calling thread
 * between batches, when no band is drawing.
 */
#include "effects/stylize/TruchetEffect.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "core/EffectClock.h"
#include "core/EffectPixels.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "core/IEffectHost.h"
#include "core/IEffectRunHost.h"
#include "effects/stylize/Truchet.h"
#include "effects/stylize/TruchetChoice.h"
#include "platform/MainThread.h"
#include "platform/Parallel.h"
#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

namespace {

constexpr int kGrid = 6;  // sub-cells per side of a cell's darkness patch
constexpr uint32_t kReportMs = 150;

// Written as a negated comparison so that NaN, for which v > 0 is false, also gives 0.
float Clamp01f(double v) {
  if (!(v > 0)) return 0;
  return v > 1 ? 1.0f : static_cast<float>(v);
}

// Filled on the main thread once per run.
struct TTruchetShared {
  int AnchorY = 0;
  int AnchorX = 0;
  bool Preview = false;
  TTruchetTileSet Base;
};

// Solves 255 - cover * (255 - ink) = x for cover, with the darkest permitted ink x * (1 - k) on
// white paper. For x = 100 and k = 0.5 the ink is 50 and the cover 155 / 205 = 0.756. The floor of
// 1 keeps the divisor above zero when x is 255 and k is 0.
double InkCoverageNeeded(double x, double k) {
  return (255 - x) / std::max(255 - x * (1 - k), 1.0);
}

uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Holds references to the source and destination, so both must outlive it. Run fills the other
// members; Compose and DrawRow rely on them and are called from there.
class TTruchetRun {
 public:
  TTruchetRun(const gfx::Image& src, gfx::Surface& dst, bool preview)
      : src_(src), dst_(dst), preview_(preview) {}

  // Paper, picture and tile layer: every pixel on its own, so bands of rows drawn on the
  // pool through canvases of their own give the whole-surface draw.
  void Compose() {
    // The layer's own memory, shown without a copy: nothing draws into it meanwhile.
    const gfx::Image layer =
        gfx::Image::MakeWrap(gfx::ImageInfo::MakeBGRA(w_, h_), layer_.get(), size_t(w_) * 4);
    gfx::Paint p;
    p.setAlphaf(strength_);
    auto draw = [&](gfx::Canvas& c) {
      // Opaque pictures get white paper; one with any transparency starts from clear, so its
      // see-through parts stay so.
      c.clear(translucent_ ? gfx::kColorTransparent : gfx::kColorWhite);
      c.drawImage(src_, 0, 0);
      if (!layer.isNull()) c.drawImage(layer, 0, 0, gfx::SamplingOptions(), &p);
    };
    const gfx::ImageInfo& info = dst_.info();
    // Rows are written directly only if the destination has exactly the layout the band surfaces
    // assume. Any other format or size goes through its own canvas on this thread and is flushed.
    uint8_t* base = info.colorType == gfx::ColorType::BGRA_8888 && info.width == w_ &&
                            info.height == h_ && info.alphaType == gfx::AlphaType::Premul
                        ? static_cast<uint8_t*>(dst_.pixels())
                        : nullptr;
    if (base == nullptr) {
      draw(*dst_.canvas());
      dst_.flush();
      return;
    }
    // A height of 150 gives (150 + 63) / 64 = 3 bands, the last with 150 - 128 = 22 rows.
    constexpr int kBand = 64;
    const size_t rowBytes = dst_.rowBytes();
    plat::ParallelFor(0, (h_ + kBand - 1) / kBand, [&](int b) {
      const int top = b * kBand, rows = std::min(kBand, h_ - top);
      auto band = gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(w_, rows),
                                                 base + size_t(top) * rowBytes, rowBytes);
      if (!band) return;
      gfx::Canvas& c = *band->canvas();
      // Moves the band's first row to 0, so that draw can use whole-picture coordinates in each
      // band.
      c.translate(0, float(-top));
      draw(c);
    });
  }
  void Report(int percent) {
    if (preview_)
      SafeUpdatePreview(&dst_, percent);
    else
      SafeUpdateProgress(percent);
  }

  void Run(int p1, int p2, int p3, int p4, int p5);

 private:
  // Samples, measures, inks, turns and draws the cells of grid row r.
  void DrawRow(gfx::Canvas& canvas, int r) const;

  const gfx::Image& src_;
  gfx::Surface& dst_;
  bool preview_;
  bool translucent_ = false;
  float strength_ = 1;
  std::unique_ptr<uint32_t[]> layer_;  // the tile layer, BGRA premultiplied
  TTruchetSettings st_;
  TTruchetTileSet base_;
  gfx::Image pm_;
  TTruchetPatterns patterns_;
  // Entry i is the ink coverage of the tile variant for density i / 32.
  std::array<float, 33> coverage_{};
  uint32_t seed_ = 0;
  int w_ = 0, h_ = 0, s_ = 20;
  // cx_ and cy_ number the first cell counted from the anchor's origin; x0_ and y0_ are its pixel
  // position here, zero or negative.
  int cx_ = 0, cy_ = 0, x0_ = 0, y0_ = 0, columns_ = 0, rows_ = 0, step_ = 1;
};

void TTruchetRun::Run(int p1, int p2, int p3, int p4, int p5) {
  TTruchetShared sh;
  sh.Base = BuiltInTruchetTiles()[0];
  sh.Preview = preview_;
  if (EffectHost() != nullptr) {
    // The stored tile and the preview position are read on the main thread and copied into sh, so
    // the workers never touch the hosts. Without a valid stored tile the first built-in one stays.
    plat::Synchronize([&sh] {
      if (ITruchetChoiceHost* ch = TruchetChoiceHost(); ch != nullptr && ch->StoredTruchetValid())
        sh.Base = ch->StoredTruchetTile();
      if (sh.Preview)
        if (IEffectRunHost* rh = EffectRunHost()) {
          const gfx::IPoint start = rh->PreviewStart();
          sh.AnchorX = start.x;
          sh.AnchorY = start.y;
        }
    });
  }

  st_ = TruchetSettingsFromSliders(p1, p2, p3, p4, p5);
  base_ = sh.Base;
  strength_ = st_.Strength;
  w_ = src_.width();
  h_ = src_.height();
  s_ = st_.Cell;
  // A negative anchor (never sent by the runner) would break the grid bounds below.
  const int ax = std::max(sh.AnchorX, 0), ay = std::max(sh.AnchorY, 0);
  // Lines the grid up with the anchor's origin, not with this picture's corner. With an anchor of
  // 50 and cells of 20, cx_ is 2 and x0_ is -10; a width of 100 then needs ceil(110 / 20) = 6
  // columns, the first cut by the edge.
  cx_ = ax / s_;
  cy_ = ay / s_;
  x0_ = cx_ * s_ - ax;
  y0_ = cy_ * s_ - ay;
  columns_ = static_cast<int>(plat::Ceil(double(w_ - x0_) / s_));
  rows_ = static_cast<int>(plat::Ceil(double(h_ - y0_) / s_));
  step_ = std::max(s_ / kGrid, 1);

  // One set of patterns, taken from the middle density, serves the turning of cells of every
  // darkness.
  patterns_ = TruchetTileCoverage(TruchetTileForDensity(base_, 0.5, st_.StrokeScale), kGrid);

  pm_ = src_.asPremulBGRA();
  if (pm_.isNull() || pm_.pixels() == nullptr) return;
  std::atomic<bool> translucent{false};
  plat::ParallelFor(0, h_, [&](int y) {
    // The flag only goes from false to true and guards no other data, so relaxed order is enough.
    // Rows that start after a hit return at once.
    if (translucent.load(std::memory_order_relaxed)) return;
    const uint32_t* row = pm_.row32(y);
    for (int x = 0; x < w_; ++x)
      if ((row[x] >> 24) != 255) {
        translucent.store(true, std::memory_order_relaxed);
        return;
      }
  });
  translucent_ = translucent.load();
  CheckCancellation();

  layer_.reset(new (std::nothrow) uint32_t[size_t(w_) * size_t(h_)]);
  if (!layer_) return;
  // Cells that are skipped or not yet drawn stay transparent, so Compose shows the bare picture
  // there.
  plat::ParallelFor(0, h_, [&](int y) { std::fill_n(layer_.get() + size_t(y) * w_, w_, 0u); });
  // The ink coverage of the 33 density steps, measured up front so that the bands
  // share them read-only.
  plat::ParallelFor(0, 33, [this](int i) {
    coverage_[i] = TruchetInkCoverage(TruchetTileForDensity(base_, i / 32.0, st_.StrokeScale), s_);
  });

  // Only a preview shows the picture while it grows: the last compose redraws it whole.
  if (preview_) Compose();
  Report(0);
  uint32_t last = EffectTick();

  // Both the run's seed and the tile's own seed alter the hash of each cell.
  seed_ = static_cast<uint32_t>(ResolveEffectSeed(0)) ^ static_cast<uint32_t>(base_.Seed);
  // Bands of whole cell rows, fixed by the cell size alone, so that the picture does
  // not depend on the number of workers. Each band draws into its own pixel rows only:
  // first the row above it (whose cells reach half a pixel into the band), then its
  // own rows, then the row below, exactly in the order of a row-by-row pass.
  const int bandRows = std::max(2, static_cast<int>(plat::Ceil(256.0 / s_)));
  const int bands = (rows_ + bandRows - 1) / bandRows;
  // The worker count only sets how many bands run between two checks for cancellation, not what
  // they draw.
  const int batch = std::max(1, plat::ParallelWorkers());
  const int64_t total = int64_t(columns_) * rows_;
  for (int b0 = 0; b0 < bands; b0 += batch) {
    CheckCancellation();
    const int b1 = std::min(bands, b0 + batch);
    uint8_t* pixels = reinterpret_cast<uint8_t*>(layer_.get());
    const size_t rowBytes = size_t(w_) * 4;
    plat::ParallelFor(b0, b1, [&](int band) {
      const int r0 = band * bandRows, r1 = std::min(rows_, r0 + bandRows);
      const int top = std::max(0, y0_ + r0 * s_), bottom = std::min(h_, y0_ + r1 * s_);
      if (top >= bottom) return;
      auto surf = gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(w_, bottom - top),
                                                 pixels + size_t(top) * rowBytes, rowBytes);
      if (!surf) return;
      gfx::Canvas& canvas = *surf->canvas();
      canvas.translate(0, float(-top));
      for (int r = std::max(0, r0 - 1); r < std::min(rows_, r1 + 1); ++r) DrawRow(canvas, r);
    });
    const uint32_t now = EffectTick();
    // The unsigned difference stays right when the tick counter wraps. The last batch is left out
    // because the final Compose follows directly.
    if (b1 < bands && now - last > kReportMs) {
      last = now;
      if (preview_) Compose();
      // With 30 rows, 13 to a band and two bands done, 26 of 30 rows give 87 percent.
      const int64_t done = int64_t(std::min(rows_, b1 * bandRows)) * columns_;
      Report(static_cast<int>(plat::Round(double(done) * 100 / double(total))));
    }
  }
  Compose();
  Report(101);
}

// Rows at a band border are drawn by both neighbouring bands, possibly at the same time. The
// result must therefore depend only on r and the shared members, with no state carried from cell
// to cell.
void TTruchetRun::DrawRow(gfx::Canvas& canvas, int r) const {
  std::array<float, kGrid * kGrid> patch, subSum;
  std::array<int, kGrid * kGrid> subCount;
  const int s = s_;
  const int Y = y0_ + r * s;
  // Only the part inside the picture is sampled, but the tile is later drawn at its full size, so
  // cut cells keep their shape.
  const int ya = std::max(Y, 0), yb = std::min(h_ - 1, Y + s - 1);
  for (int c = 0; c < columns_; ++c) {
    const int X = x0_ + c * s;
    const int xa = std::max(X, 0), xb = std::min(w_ - 1, X + s - 1);
    if (xa > xb || ya > yb) continue;
    subSum.fill(0);
    subCount.fill(0);
    int64_t sr = 0, sg = 0, sb = 0, sa = 0;
    int n = 0;
    for (int y = ya; y <= yb; y += step_) {
      const uint32_t* row = pm_.row32(y);
      // Maps the offset in the cell to a sub-cell: offset 9 in a cell of 20 gives 54 / 20 = 2.
      const int iy = std::clamp((y - Y) * kGrid / s, 0, kGrid - 1);
      for (int x = xa; x <= xb; x += step_) {
        const uint32_t px = row[x];
        const int B = px & 255, G = (px >> 8) & 255, R = (px >> 16) & 255, A = px >> 24;
        sr += R;
        sg += G;
        sb += B;
        sa += A;
        ++n;
        const int ix = std::clamp((x - X) * kGrid / s, 0, kGrid - 1);
        subSum[iy * kGrid + ix] += static_cast<float>(0.299 * R + 0.587 * G + 0.114 * B);
        ++subCount[iy * kGrid + ix];
      }
    }
    // Cells whose mean alpha is under 128 get no tile.
    if (n == 0 || sa / n < 128) continue;
    const float mr = float(double(sr) / n), mg = float(double(sg) / n), mb = float(double(sb) / n);
    const float L = static_cast<float>((0.299 * mr + 0.587 * mg + 0.114 * mb) / 255);
    // Stretches darkness about the middle: L = 0.3 with a contrast of 1.25 gives (0.7 - 0.5) *
    // 1.25 + 0.5 = 0.75.
    const float d = Clamp01f((1.0 - L - 0.5) * st_.DensityContrast + 0.5);
    // The patch holds plain darkness without the contrast. Sub-cells with no sample, such as those
    // beyond the edge, take the cell's mean so they favour no direction.
    for (int i = 0; i < kGrid * kGrid; ++i)
      patch[i] = subCount[i] > 0
                     ? static_cast<float>(1 - double(subSum[i]) / (double(subCount[i]) * 255))
                     : 1 - L;
    // Picks the nearest measured step: d = 0.4 gives 12.8, so entry 13. The tile itself is built
    // for the exact d.
    const int ci = static_cast<int>(std::clamp<int64_t>(plat::Round(double(d) * 32), 0, 32));
    const gfx::Color ink = TruchetCellInk(mr, mg, mb, L, coverage_[ci], st_);
    const TTruchetTileSet tile = TruchetTileForDensity(base_, d, st_.StrokeScale);
    // Hashes the cell's number from the anchor's origin, so a shifted preview makes the same
    // choices for the same cell.
    const uint32_t hh =
        TruchetCellHash(seed_, static_cast<uint32_t>(cx_ + c), static_cast<uint32_t>(cy_ + r));
    int turn = 0;
    // A cell that fails the chance keeps turn 0. Otherwise its dark structure decides, and the
    // hash steps in when no orientation is returned.
    if (TruchetHashChance(hh, base_.Jitter)) {
      turn = BestTruchetOrientation(patterns_, patch.data(), patch.size(), 0.03, 0.12);
      if (turn < 0) turn = TruchetHashTurn(hh);
    }
    DrawTruchetTile(canvas, gfx::Rect::MakeXYWH(float(X), float(Y), float(s), float(s)), tile, turn,
                    ink, gfx::kColorWhite);
  }
}

}  // namespace

// P4 drives three values at once: at 50 the darkening is 0.425, the contrast 1.25 and the
// luminance cap 0.55 * 255 = 140.25.
TTruchetSettings TruchetSettingsFromSliders(int p1, int p2, int p3, int p4, int p5) {
  TTruchetSettings st;
  st.Cell = static_cast<int>(plat::Round(double(Clamp01f(p1 / 100.0)) * 144 + 6));
  st.StrokeScale = static_cast<float>(p2 / 50.0);
  st.ColorAmount = Clamp01f(p3 / 100.0);
  const double c = Clamp01f(p4 / 100.0);
  st.InkDarkening = static_cast<float>(c * 0.65 + 0.1);
  st.DensityContrast = static_cast<float>(c * 1.5 + 0.5);
  st.LumCap = static_cast<float>((0.8 - c * 0.5) * 255);
  st.Strength = Clamp01f(p5 / 100.0);
  return st;
}

gfx::Color TruchetCellInk(float r, float g, float b, float l, float cov,
                          const TTruchetSettings& st) {
  const double a = st.ColorAmount, k = st.InkDarkening;
  const double grey = double(l) * 255;
  double x[3] = {r, g, b};
  // The floor keeps the division below finite for a tile with almost no ink.
  double cover = std::max(double(cov), 0.02);
  for (double& v : x) {
    // Scales the distance from grey: a = 0 gives pure grey, a = 1 strengthens the colour by 1.4.
    v = std::clamp(grey + (v - grey) * a * 1.4, 0.0, 255.0);
    // The largest need of the three channels wins, so no ink channel falls below x * (1 - k). If
    // that exceeds the tile's real coverage, the cell comes out lighter than the picture.
    cover = std::max(cover, InkCoverageNeeded(v, k));
  }
  double ink[3];
  for (int i = 0; i < 3; ++i) ink[i] = 255 - (255 - x[i]) / cover;
  const double lum = 0.299 * ink[0] + 0.587 * ink[1] + 0.114 * ink[2];
  // The weights add up to 1, so one equal shift brings the luminance exactly to the cap and keeps
  // the channel differences. It can push a channel below 0, hence the byte clamp.
  if (lum > st.LumCap)
    for (double& v : ink) v += st.LumCap - lum;
  return gfx::ColorSetARGB(255, ClampByte(plat::Round(ink[0])), ClampByte(plat::Round(ink[1])),
                           ClampByte(plat::Round(ink[2])));
}

void TruchetTiles(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                  bool preview) {
  RequireEffectSource(src);
  // A source under 2 pixels on either side leaves the destination untouched.
  if (src.width() < 2 || src.height() < 2) return;
  if (dst.width() <= 0 || dst.height() <= 0) return;
  CheckCancellation();
  TTruchetRun run(src, dst, preview);
  run.Run(p1, p2, p3, p4, p5);
}

void RegisterTruchetEffects() { RegisterEffectRoutine(504, TruchetTiles, 2); }
