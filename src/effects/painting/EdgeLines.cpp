/*
 * Turns the brightness edges of a picture into short grey strokes and can blend them over a
 * painted result. DrawEdgeLines reduces the source to a grey plane, lets StrokeRows darken strokes
 * into a TLineLayer band by band, then draws that layer onto the target. EdgeLineOverlay runs it
 * on a surface of its own and composites a snapshot over the destination. The grey plane must be
 * complete before the strokes start, and the even bands must finish before the odd ones, because
 * strokes run past the rows of their band.
 */
#include "effects/painting/EdgeLines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/EffectProgress.h"
#include "platform/Parallel.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

namespace {

// Restores the canvas to the count save() returned when the scope ends, early returns included.
// The canvas must be non-null and outlive the guard; a copy would restore a second time, so
// copying is off.
class TCanvasState {
 public:
  explicit TCanvasState(gfx::Canvas* c) : c_(c), count_(c->save()) {}
  ~TCanvasState() { c_->restoreToCount(count_); }
  TCanvasState(const TCanvasState&) = delete;
  TCanvasState& operator=(const TCanvasState&) = delete;

 private:
  gfx::Canvas* c_;
  int count_;
};

struct TLineLayer {
  std::vector<uint32_t> Px;
  int W = 0, H = 0;
  bool Transparent = false;

  // Darkens the pixel by len; a transparent layer's untouched pixels start white.
  void Darken(int x, int y, int len) {
    // Strokes that start near the border run over it, so clipping happens here, pixel by pixel.
    if (x < 0 || y < 0 || x >= W || y >= H) return;
    uint32_t& p = Px[size_t(y) * W + x];
    uint32_t v = p;
    if (Transparent && (v >> 24) == 0) v = 0xFFFFFFFFu;
    const int b = std::max(0, int(v & 255) - len);
    const int g = std::max(0, int((v >> 8) & 255) - len);
    const int r = std::max(0, int((v >> 16) & 255) - len);
    const uint32_t a = Transparent ? 255u : (v >> 24);
    p = uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | a << 24;
  }
};

// The strokes of the edge centres in rows [y0, y1).
void StrokeRows(TLineLayer& layer, const std::vector<uint8_t>& grey, int y0, int y1, int threshold,
                int level, int lengthScale) {
  const int W = layer.W;
  // Level 150 leaves the stroke strength alone, level 0 takes 37 off it and level 255 adds 26.
  const int lift = (150 - level) / 4;
  for (int y = y0; y < y1; ++y) {
    WaitWhilePaused();
    const uint8_t* up = grey.data() + size_t(y - 1) * W;
    const uint8_t* mid = up + W;
    const uint8_t* dn = mid + W;
    for (int x = 1; x < W - 1; ++x) {
      const int tl = up[x - 1], t = up[x], tr = up[x + 1];
      const int l = mid[x - 1], r = mid[x + 1];
      const int bl = dn[x - 1], b = dn[x], br = dn[x + 1];
      const int gx = std::clamp(((tl + 2 * l + bl) - (tr + 2 * r + br)) / 4, -255, 255);
      const int gy = std::clamp(((tl + 2 * t + tr) - (bl + 2 * b + br)) / 4, -255, 255);
      const int ax = std::abs(gx), ay = std::abs(gy);
      const int mag = (ax + ay) >> 1;
      // Gradients at almost exactly 45 degrees draw nothing: gx 100 with gy 100 is skipped however
      // strong it is.
      if (mag < threshold || std::abs(ax - ay) <= 1) continue;
      const int count = ((mag >> 2) * lengthScale) / 50;
      if (count <= 0) continue;
      // The quarter turn added to the gradient's angle lays the stroke along the edge. With gx at
      // 0 the edge is horizontal, and the fixed angle avoids a division by zero.
      const double theta = gx != 0 ? std::atan(double(gy) / double(gx)) + 1.5707 : 3.14159;
      const double c = std::cos(theta), s = std::sin(theta);
      // With mag 100, lengthScale 60 and level 150, count is 30 and full is 60, so a stroke fades
      // from 60 at its centre to 30 at its ends. At j = 0 both Darken calls hit the centre.
      const int full = ((mag >> 1) * lengthScale) / 50 - lift;
      for (int j = 0; j <= count; ++j) {
        const int len = full - j;
        if (len < 1) break;
        const int dx = int(std::floor(j * c)), dy = int(std::floor(j * s));
        layer.Darken(x - dx, y - dy, len);
        layer.Darken(x + dx, y + dy, len);
      }
    }
  }
}

}  // namespace

void DrawEdgeLines(const gfx::Image& src, gfx::Surface& target, int threshold, int level,
                   int lengthScale) {
  if (src.isNull()) return;
  gfx::Canvas* tc = target.canvas();
  if (tc == nullptr) return;
  if (threshold < 1) threshold = 24;
  level = std::clamp(level, 0, 255);
  if (lengthScale < 1) lengthScale = 60;
  {
    TCanvasState state(tc);
    tc->clear(gfx::kColorTransparent);
  }
  target.flush();

  const gfx::Image copy = src.asPremulBGRA();
  if (copy.isNull() || copy.pixels() == nullptr) return;
  const int W = copy.width(), H = copy.height();
  // The 3 by 3 gradient needs a neighbour on each side; smaller pictures leave the target cleared
  // to transparent.
  if (W <= 2 || H <= 2) return;

  TLineLayer layer;
  layer.W = W;
  layer.H = H;
  for (int y = 0; y < H && !layer.Transparent; ++y) {
    const uint32_t* row = copy.row32(y);
    for (int x = 0; x < W; ++x)
      if ((row[x] >> 24) != 255) {
        layer.Transparent = true;
        break;
      }
  }
  std::vector<uint8_t> grey(size_t(W) * H);
  plat::ParallelFor(0, H, [&](int y) {
    const uint32_t* row = copy.row32(y);
    uint8_t* g = grey.data() + size_t(y) * W;
    for (int x = 0; x < W; ++x) {
      const uint32_t p = row[x];
      g[x] = uint8_t((30 * ((p >> 16) & 255) + 59 * ((p >> 8) & 255) + 11 * (p & 255)) / 100);
    }
  });
  layer.Px.assign(size_t(W) * H, layer.Transparent ? 0u : 0xFFFFFFFFu);

  // Darkening with a floor at 0 does not depend on the order of the strokes, so bands
  // of rows run in parallel: first the even bands, then the odd ones, each band taller
  // than twice the reach of a stroke so that bands running together never meet.
  const int reach = ((255 >> 2) * lengthScale) / 50 + 1;
  // With lengthScale 60, reach is 76 and a band is 153 rows.
  const int band = std::max(32, 2 * reach + 1);
  const int rows = H - 2;
  const int bands = (rows + band - 1) / band;
  for (int phase = 0; phase < 2; ++phase) {
    const int n = (bands - phase + 1) / 2;
    plat::ParallelFor(0, n, [&](int k) {
      const int y0 = 1 + (2 * k + phase) * band;
      StrokeRows(layer, grey, y0, std::min(H - 1, y0 + band), threshold, level, lengthScale);
    });
  }

  const gfx::Image lines =
      gfx::Image::MakeWrap(gfx::ImageInfo::MakeBGRA(W, H), layer.Px.data(), size_t(W) * 4);
  if (lines.isNull()) return;
  {
    TCanvasState state(tc);
    tc->drawImage(lines, 0, 0);
  }
  target.flush();
}

void EdgeLineOverlay(const gfx::Image& src, gfx::Surface& dest, int threshold, int level,
                     int lengthScale, int mode, int amount) {
  if (src.isNull() || src.width() <= 0 || src.height() <= 0) return;
  gfx::Canvas* dc = dest.canvas();
  if (dc == nullptr) return;
  const float opacity = float(std::clamp(amount, 0, 100)) / 100.0f;
  // A fully transparent overlay changes nothing.
  if (opacity <= 0) return;
  // DrawEdgeLines clears its target first, so drawing straight into dest would wipe the painting.
  auto layer = gfx::Surface::MakeRaster(src.width(), src.height());
  if (!layer) return;
  DrawEdgeLines(src, *layer, threshold, level, lengthScale);
  layer->flush();
  const gfx::Image snap = layer->makeImageSnapshot();
  if (snap.isNull()) return;
  gfx::Paint paint;
  // White leaves the painting unchanged under multiply and darken, but overlay brightens it
  // between the strokes.
  paint.setBlendMode(mode == 1   ? gfx::BlendMode::Darken
                     : mode == 2 ? gfx::BlendMode::Overlay
                                 : gfx::BlendMode::Multiply);
  paint.setAlphaf(opacity);
  {
    TCanvasState state(dc);
    dc->drawImage(snap, 0, 0, gfx::SamplingOptions(), &paint);
  }
  dest.flush();
}
