// The scene: the photograph simplified, its skin found and its colours graded the way
// the style wants.
#include <cmath>
#include <stdexcept>

#include "engines/classicpainters/Painter.h"
#include "engines/classicpainters/PainterMath.h"

namespace cpaint {

namespace {}  // namespace

// Hue comes out as a fraction of a full turn, from 0 up to 1. Greys have no hue and report 0, and
// black reports saturation 0 instead of dividing by zero.
void RgbToHsv(float r, float g, float b, float& hue, float& sat, float& val) {
  val = std::max(r, std::max(g, b));
  const float d = val - std::min(r, std::min(g, b));
  sat = val <= 0 ? 0 : d / val;
  if (d <= 0) {
    hue = 0;
    return;
  }
  if (r == val)
    hue = (g - b) / d / 6;
  else if (g == val)
    hue = ((b - r) / d + 2) / 6;
  else
    hue = ((r - g) / d + 4) / 6;
  // With red the largest and blue above green the hue is negative: (1, 0, 0.5) gives -0.083, which
  // wraps to 0.917.
  if (hue < 0) hue += 1;
}

// Multiplies soft gates on hue, saturation and value, so a colour that fails one of them scores 0
// however well it does on the others. The hue gate is fully open within 20 degrees of 12 and shut
// from 38 degrees away.
float FleshScore(float r, float g, float b) {
  float h, s, v;
  RgbToHsv(r, g, b, h, s, v);
  float deg = 360 * h;
  // Reds lie on both sides of 0, so 350 becomes -10 and is measured as 22 degrees from 12, not
  // 338.
  if (deg > 180) deg -= 360;
  return (1 - SmoothStep(20, 38, std::fabs(deg - 12))) * SmoothStep(0.08f, 0.18f, s) *
         (1 - SmoothStep(0.75f, 0.90f, s)) * SmoothStep(0.20f, 0.35f, v);
}

// Fills Scene from Src, with Flesh and Pal as by-products. The order matters: flesh is scored on
// the untouched source, simplification and the veduta steps come next, then the light split and
// glow, which need blurred neighbourhoods, and last a grade that looks at one pixel at a time.
void TPainter::BuildScene() {
  const size_t n = size_t(N);
  if (St.FleshCalm > 0 || St.FleshTint > 0) {
    Flesh = TeamFilled(n, 0.0f, Team);
    ParFor(H, [&](int y0, int y1) {
      // ParFor passes an inclusive last row, hence y1 + 1 in the loops here.
      for (size_t i = size_t(y0) * W; i < size_t(y1 + 1) * W; ++i)
        Flesh[i] = FleshScore(Src[0][i], Src[1][i], Src[2][i]);
    });
    GaussBlur(Flesh, W, H, 8 * U, Team);
    ParFor(H, [&](int y0, int y1) {
      // Blurring lowers the peaks; the gain brings blurred scores from about 0.59 upwards back to
      // 1.
      for (size_t i = size_t(y0) * W; i < size_t(y1 + 1) * W; ++i)
        Flesh[i] = std::min(1.0f, 1.7f * Flesh[i]);
    });
  }
  for (int c = 0; c < 3; ++c) {
    TPlane& d = Scene[size_t(c)];
    d = TeamFilled(n, 0.0f, Team);
    const float* from = Src[size_t(c)].data();
    ParFor(H, [&](int y0, int y1) {
      std::copy(from + size_t(y0) * W, from + size_t(y1 + 1) * W, d.data() + size_t(y0) * W);
    });
  }
  // Planes take precedence: when they are on, Simplify has no effect.
  if (St.Planes > 0) {
    BuildPlanes();
  } else if (St.Simplify > 0) {
    DomainTransform({Scene[0].data(), Scene[1].data(), Scene[2].data()}, W, H, St.Simplify * U,
                    St.SimplifyRange, Team);
  }
  if (St.VTexture > 0) VedutaTexture();
  if (St.Veduta == 1)
    VedutaGrade();
  else if (St.Veduta == 2)
    Veduta2Grade();
  float* sr = Scene[0].data();
  float* sg = Scene[1].data();
  float* sb = Scene[2].data();
  if (St.LightSplit > 0) {
    TPlane bloom(n);
    for (size_t i = 0; i < n; ++i) bloom[i] = Luma(sr[i], sg[i], sb[i]);
    const TPlane lm = GaussBlurCopy(bloom, W, H, 30 * U, Team);
    ParFor(H, [&](int y0, int y1) {
      for (size_t i = size_t(y0) * W; i < size_t(y1 + 1) * W; ++i) {
        const float d = bloom[i] - lm[i];
        // Replaces the difference d from the local mean by 0.18 * tanh(d / 0.06), in proportion to
        // LightSplit. Small differences grow up to threefold (0.03 becomes about 0.083) while
        // large ones level off at 0.18. One delta for all channels keeps their differences until
        // clamping.
        const float delta = float(double(St.LightSplit) * (0.18 * std::tanh(d / 0.06) - d));
        sr[i] = Clamp01(sr[i] + delta);
        sg[i] = Clamp01(sg[i] + delta);
        sb[i] = Clamp01(sb[i] + delta);
      }
    });
  }
  if (St.Glow > 0) {
    TPlane bloom(n);
    ParFor(H, [&](int y0, int y1) {
      for (size_t i = size_t(y0) * W; i < size_t(y1 + 1) * W; ++i) {
        // Pixels with a luma up to 0.45 add nothing to the glow, and squaring favours the
        // brightest ones.
        const double s = SmoothStep(0.45f, 1, Luma(sr[i], sg[i], sb[i]));
        bloom[i] = float(s * s);
      }
    });
    GaussBlur(bloom, W, H, 60 * U, Team);
    const float lc[3] = {St.LightR, St.LightG, St.LightB};
    ParFor(H, [&](int y0, int y1) {
      for (size_t i = size_t(y0) * W; i < size_t(y1 + 1) * W; ++i) {
        const float g = std::min(1.0f, St.Glow * bloom[i] * 2.5f);
        // Screen blend: 0.5 under a light of 0.5 gives 0.75, so the glow brightens without passing
        // 1.
        sr[i] = 1 - (1 - sr[i]) * (1 - g * lc[0]);
        sg[i] = 1 - (1 - sg[i]) * (1 - g * lc[1]);
        sb[i] = 1 - (1 - sb[i]) * (1 - g * lc[2]);
      }
    });
  }
  Pal = CachedPaletteLUT(St);
  const float* palColors = Pal.Colors ? Pal.Colors->data() : nullptr;
  const TCPStyle& s = St;
  // The tints below subtract these lumas, so they add the colour cast of the shadow, light and
  // flesh colours rather than their brightness.
  const float ys = Luma(s.ShadowR, s.ShadowG, s.ShadowB), yl = Luma(s.LightR, s.LightG, s.LightB);
  const float yf = Luma(s.FleshR, s.FleshG, s.FleshB);
  const float* flesh = Flesh.empty() ? nullptr : Flesh.data();
  ParFor(H, [&](int y0, int y1) {
    for (int y = y0; y <= y1; ++y) {
      for (int x = 0; x < W; ++x) {
        const size_t j = size_t(y) * W + x;
        float c[3] = {sr[j], sg[j], sb[j]};
        if (s.Contrast != 0)
          for (float& v : c) v = v + (SmoothStep(0, 1, v) - v) * s.Contrast;
        // The contrast step can push a channel below 0, and a fractional power of a negative
        // number is NaN, hence the max.
        if (s.Gamma != 1)
          for (float& v : c) v = std::pow(std::max(v, 0.0f), s.Gamma);
        if (s.ShadowTint > 0 || s.LightTint > 0) {
          const double yy = Luma(c[0], c[1], c[2]);
          // Squared weights keep the tints apart: a luma of 0.25 takes 0.5625 of the shadow tint
          // and 0.0625 of the light tint.
          const float ks = float(s.ShadowTint * (1 - yy) * (1 - yy));
          const float kl = float(s.LightTint * yy * yy);
          c[0] = Clamp01(c[0] + (s.ShadowR - ys) * ks + (s.LightR - yl) * kl);
          c[1] = Clamp01(c[1] + (s.ShadowG - ys) * ks + (s.LightG - yl) * kl);
          c[2] = Clamp01(c[2] + (s.ShadowB - ys) * ks + (s.LightB - yl) * kl);
        }
        if (s.FleshTint > 0 && flesh) {
          const float k = s.FleshTint * flesh[j];
          c[0] = Clamp01(c[0] + (s.FleshR - yf) * k);
          c[1] = Clamp01(c[1] + (s.FleshG - yf) * k);
          c[2] = Clamp01(c[2] + (s.FleshB - yf) * k);
        }
        if (s.Vignette > 0) {
          // The offsets place this pixel in the full picture, so a tile gets its share of one
          // common vignette. In the corners rho is about 1.4, beyond the 1.05 where darkening is
          // complete.
          const double u = (double(x) + OffX) / FullW * 2 - 1,
                       v = (double(y) + OffY) / FullH * 2 - 1;
          const float rho = float(std::sqrt(u * u + v * v) / std::sqrt(2.0) * 1.4);
          const float k = 1 - s.Vignette * SmoothStep(0.25f, 1.05f, rho);
          for (float& ch : c) ch *= k;
        }
        if (s.Saturation != 1) {
          const float yy = Luma(c[0], c[1], c[2]);
          for (float& ch : c) ch = Clamp01(yy + (ch - yy) * s.Saturation);
        }
        if (s.SkyLift > 0 || s.CoolShift > 0) {
          // Measures how far blue exceeds red; a lead of 0.2 already counts in full, and pixels
          // without one are skipped.
          const float t = Clamp01((c[2] - c[0]) * 5);
          if (t > 0) {
            const float w =
                float(s.SkyLift * t * std::max(0.0, 0.72 - double(Luma(c[0], c[1], c[2]))));
            c[0] += w;
            c[1] += w;
            c[2] += w;
            const float a = s.CoolShift * t * (c[2] - c[1]);
            c[1] = Clamp01(c[1] + 0.6f * a);
            c[2] = Clamp01(c[2] - 0.3f * a);
          }
        }
        if (s.ChromaLimit > 0) {
          const float yy = Luma(c[0], c[1], c[2]);
          const double ch =
              std::sqrt(double(c[0] - yy) * (c[0] - yy) + double(c[1] - yy) * (c[1] - yy) +
                        double(c[2] - yy) * (c[2] - yy));
          if (ch > 0.0001) {
            // Pulls chroma in smoothly below ChromaLimit: with a limit of 0.2, a chroma of 0.2
            // becomes about 0.152. The test above keeps near-greys from dividing by almost zero.
            const float k = float(s.ChromaLimit * std::tanh(ch / s.ChromaLimit) / ch);
            for (float& v : c) v = Clamp01(yy + (v - yy) * k);
          }
        }
        if (palColors && s.Expressive > 0) {
          float p[3];
          PaletteLUTLookup(palColors, c[0], c[1], c[2], p[0], p[1], p[2]);
          for (int k = 0; k < 3; ++k) c[k] = c[k] + (p[k] - c[k]) * s.Expressive;
        }
        if (s.Vivid != 0) {
          const float yy = Luma(c[0], c[1], c[2]);
          for (float& v : c) v = Clamp01(yy + (v - yy) * (1 + s.Vivid));
        }
        sr[j] = c[0];
        sg[j] = c[1];
        sb[j] = c[2];
      }
    }
  });
}

// Writes channel c as floats from 0 to 1; p must have room for W * H of them. Full-size bytes are
// used when present, otherwise the low-resolution plane is enlarged into a temporary, and having
// neither throws.
void TPainter::ScenePlaneInto(int c, float* p) const {
  // A lean painter's plane is made for the time of the copy.
  TBytes full;
  if (!SceneB[size_t(c)]) {
    if (SceneLo[size_t(c)].empty()) throw std::logic_error("the scene has no plane");
    full = FromLo(SceneLo[size_t(c)]);
  }
  const uint8_t* b = full.empty() ? SceneB[size_t(c)]->data() : full.data();
  ParFor(H, [&](int y0, int y1) {
    for (size_t i = size_t(y0) * W; i < size_t(y1 + 1) * W; ++i)
      p[i] = float(double(b[i]) * 0.00392156862745098);
  });
}

TPlane TPainter::ScenePlane(int c) const {
  TPlane p = TeamFilled(static_cast<size_t>(N), 0.0f, Team);
  ScenePlaneInto(c, p.data());
  return p;
}

TBytes TPainter::FromLo(const TPlane& lo) const {
  return UpsampleBytes(lo.data(), LoW, LoH, W, H, 1, Team);
}

// Trades each low-resolution plane for full-size bytes. Channels already expanded are skipped, so
// calling again does nothing, and swapping with an empty plane releases the memory.
void TPainter::ExpandScene() {
  for (int c = 0; c < 3; ++c) {
    TPlane& lo = SceneLo[size_t(c)];
    if (SceneB[size_t(c)] || lo.empty()) continue;
    SceneB[size_t(c)] = std::make_shared<std::vector<uint8_t>>(FromLo(lo));
    TPlane().swap(lo);
  }
}

void TPainter::ExpandImportance() {
  if (ImpB || ImpLo.empty()) return;
  ImpB = std::make_shared<std::vector<uint8_t>>(FromLo(ImpLo));
  TPlane().swap(ImpLo);
}

// SalB is held directly rather than through a shared pointer, so its emptiness is what shows that
// it has not been expanded.
void TPainter::ExpandSaliency() {
  if (!SalB.empty() || SalLo.empty()) return;
  SalB = FromLo(SalLo);
  TPlane().swap(SalLo);
}

}  // namespace cpaint
