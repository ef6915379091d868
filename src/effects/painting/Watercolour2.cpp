/*
 * Paints a picture as flat colour washes on a private surface and copies the result to dest at the
 * end. A smoothed copy of the source and its alpha plane feed GrowRegions, which paints the
 * regions and records them in canvas.Painted. The fill, brightness, edge and saturation passes
 * then rework the same pixels in that order, using the record to tell paint from a kept
 * background. Reports can move the surface's pixels, so row pointers have to be fetched again
 * after them.
 */
#include "effects/painting/Watercolour2.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "brushes/Repository.h"
#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/IEffectHost.h"
#include "effects/painting/WatercolourPaper.h"
#include "effects/painting/WatercolourRegions.h"
#include "effects/photolab/PhotoLabPixels.h"
#include "platform/MainThread.h"
#include "platform/Parallel.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

// GrowRegions tests against its own constant of the same value; the two must stay equal, or growth
// and fill would disagree on which pixels can take paint.
constexpr uint8_t kSolid = 128;
constexpr int kVisible = 10;

inline int Ch(uint32_t p, int shift) { return int((p >> shift) & 255u); }

// Colour bytes within 0..255 and, below full opacity, within the alpha.
inline uint32_t Pack(int r, int g, int b, uint32_t a) {
  const int top = int(a);
  auto c = [top](int v) { return uint32_t(v < 0 ? 0 : (v > top ? top : v)); };
  return c(b) | c(g) << 8 | c(r) << 16 | a << 24;
}

// Each solid pixel: the mean of the solid pixels of its 5 x 5 window whose colour
// lies within 35 of its own.
void SmoothSource(const gfx::Image& source, const std::vector<uint8_t>& alpha,
                  std::vector<uint32_t>& smooth) {
  const int W = source.width(), H = source.height();
  const auto* base = static_cast<const uint8_t*>(source.pixels());
  const size_t rowBytes = source.rowBytes();
  auto rowOf = [&](int y) {
    return reinterpret_cast<const uint32_t*>(base + size_t(y) * rowBytes);
  };
  photolab::ForRowBlocks(
      H, 16,
      [](int) {
        CheckCancellation();
        return true;
      },
      [&](int y) {
        const uint32_t* row = rowOf(y);
        uint32_t* out = smooth.data() + size_t(y) * W;
        const int y0 = std::max(0, y - 2), y1 = std::min(H - 1, y + 2);
        for (int x = 0; x < W; ++x) {
          const uint32_t p = row[x];
          if (alpha[size_t(y) * W + x] < kSolid) {
            out[x] = p;
            continue;
          }
          const int r = Ch(p, 16), g = Ch(p, 8), b = Ch(p, 0);
          const int x0 = std::max(0, x - 2), x1 = std::min(W - 1, x + 2);
          int sr = 0, sg = 0, sb = 0, n = 0;
          for (int yy = y0; yy <= y1; ++yy) {
            const uint32_t* q = rowOf(yy);
            const uint8_t* qa = alpha.data() + size_t(yy) * W;
            for (int xx = x0; xx <= x1; ++xx) {
              if (qa[xx] < kSolid) continue;
              const uint32_t v = q[xx];
              const int vr = Ch(v, 16), vg = Ch(v, 8), vb = Ch(v, 0);
              // The limit applies to the three channel differences added together: 12 + 12 + 11 =
              // 35 is still averaged in, 12 + 12 + 12 = 36 is not. This keeps strong contours
              // sharp for the edge pass.
              if (std::abs(vr - r) + std::abs(vg - g) + std::abs(vb - b) > 35) continue;
              sr += vr;
              sg += vg;
              sb += vb;
              ++n;
            }
          }
          // n is at least 1, because the centre pixel is solid and at distance 0 from itself.
          out[x] =
              uint32_t(sb / n) | uint32_t(sg / n) << 8 | uint32_t(sr / n) << 16 | (p & 0xFF000000u);
        }
      });
}

}  // namespace

// dest is written only in the output step, so an early return leaves its picture as it was.
void RegionGrowing(const gfx::Image& src, gfx::Surface& dest, int p1, int p2, int p3, int p4,
                   int p5, bool preview) {
  if (src.isNull()) return;
  CheckCancellation();
  const TWatercolourPaper paper = LoadWatercolorPaperTexture(Repository().VCLwatercolortexture);
  const gfx::Image source = src.asPremulBGRA();
  if (source.isNull() || source.pixels() == nullptr) return;
  const int W = source.width(), H = source.height();
  if (W < 4 || H < 4) return;
  const size_t area = size_t(W) * H;
  std::vector<uint8_t> alpha(area);
  bool hasTransparency = false;
  for (int y = 0; y < H; ++y) {
    const uint32_t* row = source.row32(y);
    uint8_t* a = alpha.data() + size_t(y) * W;
    for (int x = 0; x < W; ++x) {
      a[x] = uint8_t(row[x] >> 24);
      hasTransparency |= a[x] < 255;
    }
  }
  CheckCancellation();

  std::vector<uint32_t> smooth(area);
  SmoothSource(source, alpha, smooth);

  // Canvas.
  auto work = gfx::Surface::MakeRaster(W, H);
  if (!work) return;
  // A single pixel below full alpha is enough to choose the transparent background.
  const gfx::Color background = hasTransparency ? gfx::kColorTransparent : gfx::kColorWhite;
  // When this turns false, the kept picture stays visible between the regions: the fill is skipped
  // and the later passes leave unpainted pixels alone.
  bool doClear = true;
  const gfx::IRect pr = GetPreviewRect();
  if (!preview || PreviewKeepsPicture(preview)) {
    plat::Synchronize([&] {
      const IEffectHost* host = EffectHost();
      doClear = host == nullptr || host->EraseBackground();
      gfx::Canvas* c = work->canvas();
      if (doClear) {
        c->clear(background);
      } else if (host != nullptr && !host->DisplayedImage().isNull()) {
        c->clear(gfx::kColorTransparent);
        gfx::Image kept = KeptPictureOverride();
        if (kept.isNull()) kept = DisplayedImageCrop(preview, pr);
        if (!kept.isNull()) c->drawImage(kept, 0, 0);
      }
      work->flush();
    });
  } else {
    work->canvas()->clear(background);
    work->flush();
  }

  // The canvas holds bare pointers into smooth, alpha and work, which must outlive the growth.
  // Stride counts pixels, not bytes.
  TRegionCanvas canvas;
  canvas.W = W;
  canvas.H = H;
  canvas.Smooth = smooth.data();
  canvas.Alpha = alpha.data();
  canvas.Pixels = static_cast<uint32_t*>(work->pixels());
  canvas.Stride = work->rowBytes() / 4;
  if (canvas.Pixels == nullptr) return;
  canvas.Painted.assign(area, 0);

  // A snapshot of the surface (intermediate pictures, preview reports) shares its
  // pixels until the next write moves them: the row pointers are taken again after
  // each.
  auto refresh = [&] {
    canvas.Pixels = static_cast<uint32_t*>(work->pixels());
    // The growth and the later passes write through this pointer, so a null one has to leave by
    // exception.
    if (canvas.Pixels == nullptr) throw std::bad_alloc();
  };
  auto report = [&](int v) {
    if (preview)
      SafeUpdatePreview(work.get(), v);
    else
      SafeUpdateProgress(v);
    refresh();
  };

  // Growth.
  TGrowthHooks hooks;
  hooks.Check = [] { CheckCancellation(); };
  // GrowRegions calls this every 256 rounds, with at most 84. It looks up c.Pixels for each pixel
  // it paints, so the pointer refreshed here is in use from the next round.
  hooks.Report = [&](int pct) {
    report(pct);
    if (preview) return;
    work->flush();
    const gfx::Image snap = work->makeImageSnapshot();
    plat::Synchronize([&] {
      const IEffectHost* host = EffectHost();
      if (host != nullptr && !host->GetCancel()) ShowIntermediateResult(snap, -1);
    });
    refresh();
  };
  // p1 sets how much gets painted: for 1400 x 1000 pixels and p1 = 50, the divisor is 10,000 and
  // the limit 70, so growth stops once 710,000 pixels are painted. It ends earlier if 501 random
  // tries find no seed.
  GrowRegions(canvas, paper, p1, p2, preview, hooks);

  CheckCancellation();
  if (IsEffectCancelled()) return;
  report(85);

  // Taken after report(85), which may have moved the pixels.
  uint32_t* px = canvas.Pixels;
  const size_t stride = canvas.Stride;
  const uint8_t* const painted = canvas.Painted.data();

  // Fill what stayed unpainted from the source, on the paper.
  if (doClear)
    plat::ParallelFor(0, H, [&](int y) {
      uint32_t* row = px + size_t(y) * stride;
      for (int x = 0; x < W; ++x) {
        const size_t i = size_t(y) * W + x;
        // Left over are solid pixels that no region reached.
        if (painted[i] || alpha[i] < kSolid) continue;
        const uint32_t s = smooth[i];
        row[x] = WashPixel(Ch(s, 16), Ch(s, 8), Ch(s, 0), paper.Offset(x, y), alpha[i]);
      }
    });
  CheckCancellation();
  if (IsEffectCancelled()) return;

  // Limits the colour passes to visible pixels of this run's own picture; with a kept background,
  // only painted ones qualify.
  auto touched = [&](size_t i, uint32_t p) {
    return (p >> 24) >= uint32_t(kVisible) && (painted[i] || doClear);
  };

  // Brightness.
  const int b = photolab::RoundD(p3 * 2.55);
  if (b != 127) {
    const int shift = b - 127;
    plat::ParallelFor(0, H, [&](int y) {
      uint32_t* row = px + size_t(y) * stride;
      for (int x = 0; x < W; ++x) {
        const uint32_t p = row[x];
        if (!touched(size_t(y) * W + x, p)) continue;
        row[x] = Pack(Ch(p, 16) + shift, Ch(p, 8) + shift, Ch(p, 0) + shift, p >> 24);
      }
    });
  }
  report(90);
  // The report above took a snapshot's risk of moving the pixels, so the old pointer is stale.
  px = canvas.Pixels;

  // Edges.
  const float edgeScale = float(p4) / 50.0f;
  if (edgeScale > 0.01f) {
    // p4 changes only this ceiling, not the measured strength: 50 allows 65 levels of darkening,
    // 100 allows 130.
    const int cap = photolab::RoundD(double(edgeScale) * 65);
    std::vector<uint8_t> edge(area, 0);
    plat::ParallelFor(1, H - 1, [&](int y) {
      const uint32_t* up = smooth.data() + size_t(y - 1) * W;
      const uint32_t* mid = up + W;
      const uint32_t* dn = mid + W;
      const uint8_t* a = alpha.data() + size_t(y) * W;
      for (int x = 1; x < W - 1; ++x) {
        // A pixel beside a non-solid one keeps edge 0, so the rim of a cut-out shape is not traced
        // as a line.
        if (a[x] < kSolid || a[x - 1] < kSolid || a[x + 1] < kSolid || a[x - W] < kSolid ||
            a[x + W] < kSolid)
          continue;
        int sum = 0;
        for (int sh = 0; sh <= 16; sh += 8) {
          const int tl = Ch(up[x - 1], sh), t = Ch(up[x], sh), tr = Ch(up[x + 1], sh);
          const int l = Ch(mid[x - 1], sh), r = Ch(mid[x + 1], sh);
          const int bl = Ch(dn[x - 1], sh), bo = Ch(dn[x], sh), br = Ch(dn[x + 1], sh);
          sum += std::abs((tr + 2 * r + br) - (tl + 2 * l + bl)) +
                 std::abs((bl + 2 * bo + br) - (tl + 2 * t + tr));
        }
        // Averages six gradients, two per channel. A vertical step of 50 in all channels gives 200
        // across and 0 down for each, so 600 / 6 = 100.
        int e = sum / 6;
        const uint32_t c = mid[x];
        const int lum = (Ch(c, 16) + Ch(c, 8) + Ch(c, 0)) / 3;
        // Dark places get stronger lines: a strength of 60 stays 60 at lightness 100 but drops to
        // 36 at 200.
        e = std::min((e * (356 - lum)) / 256, cap);
        edge[size_t(y) * W + x] = uint8_t(std::max(0, e));
      }
    });
    // A separate pass, since it reads the edge rows above and below, which must be complete first.
    plat::ParallelFor(1, H - 1, [&](int y) {
      uint32_t* row = px + size_t(y) * stride;
      for (int x = 1; x < W - 1; ++x) {
        const size_t i = size_t(y) * W + x;
        const int e = edge[i];
        if (e < 8 || !(painted[i] || doClear)) continue;
        const uint8_t* up = edge.data() + i - W;
        const uint8_t* dn = edge.data() + i + W;
        const int strong = (up[-1] >= 8) + (up[0] >= 8) + (up[1] >= 8) + (edge[i - 1] >= 8) +
                           (edge[i + 1] >= 8) + (dn[-1] >= 8) + (dn[0] >= 8) + (dn[1] >= 8);
        // Fewer than three marked neighbours means a stray speck rather than a line.
        if (strong < 3) continue;
        const uint32_t p = row[x];
        row[x] = Pack(Ch(p, 16) - e, Ch(p, 8) - e, Ch(p, 0) - e, p >> 24);
      }
    });
  }

  // Saturation.
  CheckCancellation();
  // p5 = 50 is neutral; 0 makes f zero, which is grey, and 100 doubles each channel's distance
  // from the lightness.
  const int o = 2 * p5 - 100;
  if (o != 0) {
    const float f = float(o) / 100.0f + 1.0f;
    plat::ParallelFor(0, H, [&](int y) {
      uint32_t* row = px + size_t(y) * stride;
      for (int x = 0; x < W; ++x) {
        const uint32_t p = row[x];
        if (!touched(size_t(y) * W + x, p)) continue;
        const int r = Ch(p, 16), g = Ch(p, 8), bl = Ch(p, 0);
        const float lum = 0.299f * float(r) + 0.587f * float(g) + 0.114f * float(bl);
        // With f = 1.5, the colour (200, 100, 100) has lightness 129.9 and becomes (235, 85, 85).
        auto sat = [&](int v) { return photolab::RoundD(double(lum + (float(v) - lum) * f)); };
        row[x] = Pack(sat(r), sat(g), sat(bl), p >> 24);
      }
    });
  }

  // Output.
  work->flush();
  const gfx::Image snap = work->makeImageSnapshot();
  if (!snap.isNull()) {
    gfx::Canvas* c = dest.canvas();
    // Cleared first so that transparent parts of the result do not show what dest held before.
    c->clear(gfx::kColorTransparent);
    c->drawImage(snap, 0, 0);
    dest.flush();
  }
  if (preview) {
    ResetProgressThrottle(0);
    // Earlier previews showed the working surface; the last one shows dest.
    SafeUpdatePreview(&dest, 101);
  } else {
    SafeUpdateProgress(101);
  }
}
