/*
 * Reduces the picture to a contrast-adjusted tone plane, derives a stroke direction per pixel from
 * its gradients, then draws six passes of bent strokes where the tone falls below the pass
 * threshold. The passes run in order over one hatch buffer and share one random stream, so their
 * order is part of the result. Each pass first collects its strokes, marching them through the
 * tone plane to find their ends, then multiplies them onto the paper. Contours are blended in
 * last, in place, before delivery to dst.
 */
#include "effects/sketch/Crosshatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/toolkit/Parallel.h"
#include "effects/sketch/BandedDraw.h"
#include "effects/sketch/LineMask.h"
#include "effects/sketch/LinePlanes.h"
#include "effects/sketch/SketchPixels.h"
#include "platform/Exceptions.h"
#include "platform/Parallel.h"
#include "platform/gfx/Blur.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Path.h"
#include "platform/gfx/Surface.h"

namespace sketch {

namespace {

// One pass: Offset is added to the local structure direction, strokes appear where the tone is
// below Threshold, and Spacing multiplies the grid step.
struct TLayer {
  float Offset;  // degrees
  float Threshold;
  float Spacing;
};
// Thresholds fall from pass to pass, so a tone of 0.5 is hatched by the first two passes and a
// tone of 0 by all six.
constexpr TLayer kLayers[6] = {{0, 0.84f, 1.00f},   {90, 0.60f, 1.00f}, {45, 0.43f, 1.05f},
                               {135, 0.28f, 0.92f}, {20, 0.15f, 0.80f}, {110, 0.06f, 0.72f}};

constexpr float kJitter = 0.2f;

// Mean over the window [i - r, i + r] clipped to the picture, along rows then
// columns, with running single-precision sums.
void BoxBlur(std::vector<float>& plane, std::vector<float>& tmp, int w, int h, int r) {
  // Rows go from plane to tmp and columns from tmp back to plane, so neither pass reads a value it
  // has overwritten.
  tmp.resize(plane.size());
  ForRows(h, [&](int y) {
    const float* in = plane.data() + size_t(y) * w;
    float* out = tmp.data() + size_t(y) * w;
    float sum = 0.0f;
    int count = 0;
    for (int j = 0; j <= std::min(r, w - 1); ++j, ++count) sum += in[j];
    for (int i = 0; i < w; ++i) {
      // Dividing by the live count keeps the mean right where the window is cut off: with w = 5
      // and r = 2 the counts run 3, 4, 5, 4, 3.
      out[i] = sum / static_cast<float>(count);
      if (i + r + 1 < w) sum += in[i + r + 1], ++count;
      if (i - r >= 0) sum -= in[i - r], --count;
    }
  });
  // Strips of up to 256 columns keep one running sum per column, so memory is still walked row by
  // row. Strips cover disjoint columns and can write plane in parallel.
  constexpr int kCols = 256;
  plat::ParallelFor(0, (w + kCols - 1) / kCols, [&](int c) {
    const int x0 = c * kCols, x1 = std::min(w, x0 + kCols), n = x1 - x0;
    float sum[kCols];
    std::fill(sum, sum + n, 0.0f);
    int count = 0;
    for (int j = 0; j <= std::min(r, h - 1); ++j, ++count) {
      const float* in = tmp.data() + size_t(j) * w + x0;
      for (int k = 0; k < n; ++k) sum[k] += in[k];
    }
    for (int i = 0; i < h; ++i) {
      float* out = plane.data() + size_t(i) * w + x0;
      const float fc = static_cast<float>(count);
      for (int k = 0; k < n; ++k) out[k] = sum[k] / fc;
      if (i + r + 1 < h) {
        const float* in = tmp.data() + size_t(i + r + 1) * w + x0;
        for (int k = 0; k < n; ++k) sum[k] += in[k];
        ++count;
      }
      if (i - r >= 0) {
        const float* in = tmp.data() + size_t(i - r) * w + x0;
        for (int k = 0; k < n; ++k) sum[k] -= in[k];
        --count;
      }
    }
  });
}

struct TStroke {
  float X0, Y0, X1, Y1, X2, Y2;
  float Width;
  uint8_t Alpha;
};

// Borrowed view of the tone plane, which must outlive it. At does no bounds check, so callers test
// Inside first.
class TToneField {
 public:
  TToneField(const float* t, int w, int h) : T(t), W(w), H(h) {}
  float At(int x, int y) const { return T[size_t(y) * W + x]; }
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < W && y < H; }

  // How far a stroke may run from its seed before it leaves the picture or crosses
  // a tone step of more than 0.16.
  float March(float x0, float y0, float dx, float dy, float limit, float t0) const {
    // Returns the last distance that passed: with limit 10, a blocked sample at 6 gives 4.5. A
    // limit below 1.5 comes back unsampled.
    float t = 1.5f;
    while (t <= limit) {
      const int qx = RoundEven(x0 + dx * t), qy = RoundEven(y0 + dy * t);
      // The comparison is with the seed's tone, not the previous sample's, so a slow gradient also
      // ends the stroke once it has drifted far enough.
      if (!Inside(qx, qy) || std::fabs(At(qx, qy) - t0) > 0.16f) return t - 1.5f;
      t = t + 1.5f;
    }
    return limit;
  }

 private:
  const float* T;
  int W, H;
};

}  // namespace

uint32_t HatchSeed(int32_t resolvedSeed) {
  return static_cast<uint32_t>(resolvedSeed) ^ 0x9E3779B1u;
}

void RenderCrosshatch(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                      int p5, TLineRun& run) {
  const gfx::Image copy = OpenSource(src, run);
  if (copy.isNull()) return;
  const int W = copy.width(), H = copy.height();
  // Counted in pixels, not bytes; source rows may be longer than W, while the planes made here are
  // packed at W.
  const ptrdiff_t srcStride = static_cast<ptrdiff_t>(copy.rowBytes() / 4);
  const uint32_t* srcPx = copy.row32(0);
  run.CheckCancellation();

  // The grid step is 30 pixels at p1 = 0, 16 at 50 and 2 at 100.
  const float S = std::max(30.0f - 28.0f * static_cast<float>(p1) / 100.0f, 1.6f);
  const float t = static_cast<float>(p3 - 50) / 50.0f;
  const float Lmax = 3.0f + 147.0f * static_cast<float>(p4) / 100.0f;
  const float Wp = 0.3f + 3.2f * static_cast<float>(p5) / 100.0f;
  const size_t n = size_t(W) * H;

  // Tone of the softened picture.
  std::vector<float> T(n);
  {
    std::unique_ptr<uint32_t[]> blurred(new uint32_t[n]);
    gfx::px::GaussianBlur(
        gfx::px::ConstView(reinterpret_cast<const uint8_t*>(srcPx), W, H, srcStride * 4),
        gfx::px::View{reinterpret_cast<uint8_t*>(blurred.get()), W, H, ptrdiff_t(W) * 4, 4}, 1.0f,
        1.0f, gfx::px::BlurEdge::Clamp);
    // blend mixes in a smoothstep curve and stretch scales around 0.5. At p3 = 50 they are 0.5 and
    // 1.2, so L = 0.25 becomes 0.203 and then 0.144.
    const float blend = 0.45f * t + 0.5f, stretch = 0.5f * t + 1.2f;
    ForRows(H, [&](int y) {
      const uint32_t* s = blurred.get() + size_t(y) * W;
      float* o = T.data() + size_t(y) * W;
      for (int x = 0; x < W; ++x) {
        // The tone of the colour, not of its premultiplied bytes; holes read as paper.
        const uint32_t c = gfx::UnpremultiplyOr(s[x], gfx::kColorWhite);
        const float L = (0.299f * static_cast<float>(ChR(c)) + 0.587f * static_cast<float>(ChG(c)) +
                         0.114f * static_cast<float>(ChB(c))) /
                        255.0f;
        const float v = ((L + blend * (L * L * (3.0f - 2.0f * L) - L)) - 0.5f) * stretch + 0.5f;
        o[x] = std::clamp(v, 0.0f, 1.0f);
      }
    });
  }
  run.Report(&dst, 15);
  run.CheckCancellation();

  // Stroke direction from the smoothed structure tensor.
  std::vector<float> theta(n);
  {
    std::vector<float> jxy(n), jyy(n), tmp;
    ForRows(H, [&](int y) {
      const float* row = T.data() + size_t(y) * W;
      const float* up = T.data() + size_t(std::max(y - 1, 0)) * W;
      const float* dn = T.data() + size_t(std::min(y + 1, H - 1)) * W;
      // theta holds the gx * gx plane until the angles overwrite it, which saves a buffer.
      float* a = theta.data() + size_t(y) * W;
      float* b = jxy.data() + size_t(y) * W;
      float* c = jyy.data() + size_t(y) * W;
      for (int x = 0; x < W; ++x) {
        const float gx = row[std::min(x + 1, W - 1)] - row[std::max(x - 1, 0)];
        const float gy = dn[x] - up[x];
        a[x] = gx * gx;
        b[x] = gx * gy;
        c[x] = gy * gy;
      }
    });
    const int r = std::clamp(RoundEven(S), 2, 24);
    BoxBlur(theta, tmp, W, H, r);
    BoxBlur(jxy, tmp, W, H, r);
    BoxBlur(jyy, tmp, W, H, r);
    run.CheckCancellation();
    // The bias settles flat areas, where the tensor is zero: the angle halves to 45 degrees and
    // the added quarter turn makes it 135. Near a real edge the bias is negligible, and the
    // quarter turn lays strokes along the edge instead of across it.
    const float twice = 2.0f * static_cast<float>(M_PI / 4);
    const float biasY = 0.0007f * std::sin(twice), biasX = 0.0007f * std::cos(twice);
    ForRows(H, [&](int y) {
      float* a = theta.data() + size_t(y) * W;
      const float* b = jxy.data() + size_t(y) * W;
      const float* c = jyy.data() + size_t(y) * W;
      for (int x = 0; x < W; ++x)
        a[x] = 0.5f * std::atan2(2.0f * b[x] + biasY, a[x] - c[x] + biasX) + 1.5707963f;
    });
  }
  run.Report(&dst, 30);
  run.CheckCancellation();

  TPaper paper = run.ChoosePaper();
  if (!paper.Clear && paper.Base.isNull()) paper.Clear = true;

  std::unique_ptr<uint32_t[]> hatch(new uint32_t[n]);
  // White is neutral under Multiply, so the fill must come before any stroke. The surface draws
  // straight into hatch.
  std::fill(hatch.get(), hatch.get() + n, kOpaqueWhite);
  auto hatchSurface =
      gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(W, H), hatch.get(), size_t(W) * 4);
  if (!hatchSurface) throw plat::EOutOfMemory("Out of memory");
  if (!paper.Clear) hatchSurface->canvas()->drawImage(paper.Base, 0, 0);

  gfx::Paint pen;
  pen.setAntiAlias(true);
  pen.setStyle(gfx::PaintStyle::Stroke);
  pen.setStrokeCap(gfx::StrokeCap::Round);
  pen.setBlendMode(gfx::BlendMode::Multiply);

  THatchRandom rnd(HatchSeed(run.ResolveEffectSeed(0)));
  const TToneField tone(T.data(), W, H);
  const float place = 0.9f * kJitter + 0.7f;     // 0.88
  const float turn = 0.55f * kJitter + 0.1f;     // 0.21
  const float lengthJ = 0.6f * kJitter + 0.85f;  // 0.97
  const float bendJ = kJitter + 0.7f;            // 0.9
  std::vector<TStroke> strokes;
  TBandedDraw bands(hatch.get(), W, H, W);

  for (int i = 0; i < 6; ++i) {
    const TLayer& layer = kLayers[i];
    const float Ti = layer.Threshold;
    const float s = std::max(S * layer.Spacing, 1.6f);
    strokes.clear();
    bands.Clear();
    for (float y = s / 2.0f; y < static_cast<float>(H); y = y + s) {
      for (float x = s / 2.0f; x < static_cast<float>(W); x = x + s) {
        // A seed rejected early uses fewer draws. Adding, moving or skipping one shifts the stream
        // for all later strokes and changes the picture for the same seed.
        const float r1 = rnd.Next(), r2 = rnd.Next();
        const float px = x + (r1 - 0.5f) * s * place, py = y + (r2 - 0.5f) * s * place;
        const int ix = RoundEven(px), iy = RoundEven(py);
        if (!tone.Inside(ix, iy)) continue;
        const float T0 = tone.At(ix, iy);
        const float r3 = rnd.Next();
        // r3 moves the threshold by up to 0.035 either way, which roughens the border of a hatched
        // area. T0 can then lie slightly above Ti, making k negative, hence the clamped kc for the
        // length.
        if (!(Ti + (r3 - 0.5f) * 0.07f > T0)) continue;
        const float wobble = std::sin(0.012f * px + 0.015f * py + static_cast<float>(i));
        const float offset = layer.Offset * 0.0174533f + 0.2f * wobble;
        const float r4 = rnd.Next();
        const float phi = theta[size_t(iy) * W + ix] + offset + (r4 - 0.5f) * turn;
        const float k = (Ti - T0) / (Ti + 0.001f);
        const float kc = std::clamp(k, 0.0f, 1.0f);
        const float r5 = rnd.Next();
        const float half = (Lmax * (lengthJ * r5 + 0.28f) * (0.35f * kc + 0.7f)) * 0.5f;
        const float c = std::cos(phi), sn = std::sin(phi);
        const float back = tone.March(px, py, -c, -sn, half, T0);
        const float fwd = tone.March(px, py, c, sn, half, T0);
        if (back + fwd < 1.5f) continue;
        TStroke st;
        // In the first pass a tone of 0.42 gives k of about 0.5 and an alpha of 130.
        st.Alpha = static_cast<uint8_t>(RoundEven(std::min(0.46f * k + 0.28f, 0.9f) * 255.0f));
        const float r6 = rnd.Next();
        st.Width = Wp * (0.6f * r6 + 0.8f);
        const float r7 = rnd.Next();
        // Sideways shift of the middle point, to either side; its range grows with the stroke's
        // length.
        const float b = (r7 - 0.5f) * (Wp + 0.09f * (back + fwd)) * bendJ;
        st.X0 = px - c * back, st.Y0 = py - sn * back;
        st.X1 = px - sn * b, st.Y1 = py + c * b;
        st.X2 = px + c * fwd, st.Y2 = py + sn * fwd;
        const float pad = st.Width * 0.5f + 2.0f;
        // The index is the slot push_back is about to fill, so Add must come first. The pad covers
        // half the pen width plus a margin.
        bands.Add(static_cast<int>(strokes.size()), std::min({st.Y0, st.Y1, st.Y2}) - pad,
                  std::max({st.Y0, st.Y1, st.Y2}) + pad);
        strokes.push_back(st);
      }
    }
    bands.Draw([&](gfx::Canvas& canvas, int index) {
      const TStroke& st = strokes[index];
      gfx::Paint p = pen;
      p.setColor(gfx::ColorSetARGB(st.Alpha, 18, 18, 18));
      p.setStrokeWidth(st.Width);
      gfx::Path path;
      path.moveTo(st.X0, st.Y0).lineTo(st.X1, st.Y1).lineTo(st.X2, st.Y2);
      canvas.drawPath(path, p);
    });
    const int pct = 40 + 10 * i;
    // Outside preview a copy is handed out, because later passes go on drawing into hatch.
    if (run.Preview)
      run.Report(hatchSurface.get(), pct);
    else
      run.ShowIntermediate(gfx::Image::MakeCopyBGRA(W, H, hatch.get(), size_t(W) * 4), pct, false);
    run.CheckCancellation();
  }
  // tone still points into T's buffer, so nothing may sample it from here on.
  U_WC4Base::Release(strokes, theta, T);

  // F stays empty at p2 = 0, and the composition then reads f as 0.
  std::vector<uint8_t> F;
  if (p2 > 0)
    DetectLines(copy, W, H, LineMaskRules(W, H, p2, p5), F, [&] { run.CheckCancellation(); });

  // Composition, in place over the hatching.
  const bool clear = paper.Clear;
  ForRows(H, [&](int y) {
    uint32_t* hr = hatch.get() + size_t(y) * W;
    const uint32_t* sr = srcPx + y * srcStride;
    const uint8_t* fr = F.empty() ? nullptr : F.data() + size_t(y) * W;
    for (int x = 0; x < W; ++x) {
      // Source pixels with alpha under 10 become fully transparent; the rest come out opaque, even
      // on clear paper.
      if (ChA(sr[x]) < 10) {
        hr[x] = 0;
        continue;
      }
      const uint32_t hc = hr[x];
      const uint32_t f = fr ? fr[x] : 0;
      uint32_t r = ChR(hc), g = ChG(hc), b = ChB(hc);
      if (clear) {
        // Contours pull the value toward 18, the level of the stroke ink: f = 255 gives exactly
        // 18.
        uint32_t grey = (r + g + b) / 3;
        if (f > 0) grey = (grey * (255 - f) + 18 * f) / 255;
        r = g = b = grey;
      } else if (f > 0) {
        r = (r * (255 - f) + 18 * f) / 255;
        g = (g * (255 - f) + 18 * f) / 255;
        b = (b * (255 - f) + 18 * f) / 255;
      }
      hr[x] = PackBGRA(b, g, r, 255);
    }
  });
  DeliverResult(hatch.get(), W, H, dst, run);
}

}  // namespace sketch
