/*
 * Paints a frame of brush strokes around a picture by random search. Marks cut from an atlas are
 * stamped, tinted and rotated, into four strips lying across the picture's edges, and a running
 * difference from the real image decides whether a stamp stays. The strips are faded towards the
 * picture and drawn onto a mat with a hole in it. The picture is then placed under that mat, so
 * strokes overlap its border.
 */
#include "effects/photolab/BrushstrokesFrame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "effects/painting/BrushAngle.h"
#include "effects/photolab/Sharpen.h"
#include "platform/Random.h"
#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/ColorFilters.h"
#include "platform/gfx/Gradients.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

namespace {

// The marks sit in a grid five cells wide, so 38 of them fill seven rows and three cells of an
// eighth.
constexpr int kBrushCount = 38;
const gfx::SamplingOptions kMitchell{gfx::CubicResampler::Mitchell()};

// Angle is the mark's own direction; it is subtracted when stamping so that marks line up with the
// strip.
struct TBrush {
  gfx::Image Image;
  float Angle = 0;
};

// Reads 32-bit rows, so the picture must have four bytes per pixel; PaintBrushstrokesFrame checks
// this first.
bool HasTranslucentPixel(const gfx::Image& picture) {
  for (int y = 0; y < picture.height(); ++y) {
    const uint32_t* row = picture.row32(y);
    for (int x = 0; x < picture.width(); ++x)
      if ((row[x] >> 24) < 255) return true;
  }
  return false;
}

// White with alpha min(1, 2.5 (1 - luminance)): the dark marks of the atlas as coverage.
std::vector<TBrush> CutBrushes(const gfx::Image& atlas) {
  // An atlas 2000 wide has cells of 250, which leaves its right part unused; any other atlas is
  // split into five equal columns.
  const int side = atlas.width() == 2000 ? 250 : atlas.width() / 5;
  gfx::Paint paint;
  paint.setColorFilter(gfx::MakeMatrixColorFilter({0,        0,        0,       0, 1,  //
                                                   0,        0,        0,       0, 1,  //
                                                   0,        0,        0,       0, 1,  //
                                                   -0.7475f, -1.4675f, -0.285f, 0, 2.5f}));
  std::vector<TBrush> brushes;
  // An atlas narrower than five pixels yields no marks, and the caller's count check then ends the
  // painting.
  if (side <= 0) return brushes;
  for (int k = 0; k < kBrushCount; ++k) {
    auto s = gfx::Surface::MakeRaster(side, side);
    if (!s) return {};
    s->canvas()->clear(gfx::kColorTransparent);
    const gfx::Rect src =
        gfx::Rect::MakeXYWH(float(side * (k % 5)), float(side * (k / 5)), float(side), float(side));
    s->canvas()->drawImageRect(atlas, src, gfx::Rect::MakeWH(float(side), float(side)), kMitchell,
                               &paint);
    TBrush b;
    b.Image = s->makeImageSnapshot();
    b.Angle = BrushPrincipalAngle(b.Image);
    brushes.push_back(std::move(b));
  }
  return brushes;
}

// Right and bottom are exclusive, so equal edges mean an empty box.
struct TBox {
  int L, T, R, B;
  bool Empty() const { return L >= R || T >= B; }
};

// Packs the rows without gaps. The box must not be empty and must lie inside the surface, as
// nothing is clipped here.
void SaveBox(gfx::Surface& s, const TBox& box, std::vector<uint32_t>& saved) {
  const int w = box.R - box.L;
  saved.resize(size_t(w) * size_t(box.B - box.T));
  for (int y = box.T; y < box.B; ++y)
    std::copy_n(s.row32(y) + box.L, w, saved.data() + size_t(y - box.T) * w);
}

// Must be given the same box that was saved, since the row length in the buffer comes from it.
void RestoreBox(gfx::Surface& s, const TBox& box, const std::vector<uint32_t>& saved) {
  const int w = box.R - box.L;
  for (int y = box.T; y < box.B; ++y)
    std::copy_n(saved.data() + size_t(y - box.T) * w, w, s.row32(y) + box.L);
}

// ImageDifference's sum restricted to its sample points (every tenth pixel of every
// tenth row) inside the box.
double SampledDifference(const gfx::Image& target, gfx::Surface& s, const TBox& box) {
  double sum = 0;
  // Rounds up to the next multiple of ten, so boxes at any position use the same grid: a top of 13
  // starts at row 20, a top of 20 stays there.
  for (int y = (box.T + 9) / 10 * 10; y < box.B; y += 10) {
    const uint32_t* rt = target.row32(y);
    const uint32_t* rs = s.row32(y);
    for (int x = (box.L + 9) / 10 * 10; x < box.R; x += 10) {
      const uint32_t p = rt[x], q = rs[x];
      // Compares the three colour bytes; the top byte, alpha, does not count.
      for (int k = 0; k < 24; k += 8) {
        const double d = double(int((p >> k) & 0xFFu) - int((q >> k) & 0xFFu));
        sum += d * d;
      }
    }
  }
  return sum;
}

// X and Y are frame coordinates, while the fade points are relative to the strip.
struct TStrip {
  int X, Y, W, H;
  float BaseAngle;
  gfx::Point FadeFrom, FadeTo;
};

}  // namespace

TBrushstrokesFrame PaintBrushstrokesFrame(const gfx::Image& picture, const gfx::Image& atlas,
                                          gfx::Color marginColor, int marginWidth, int brushSize,
                                          const std::function<void(int)>& progress) {
  TBrushstrokesFrame out;
  // Failures from here on return a result whose Framed image is null, which
  // RenderBrushstrokesFrame relies on; only the size limit throws.
  if (!picture || !atlas || !picture.pixels() || picture.info().bytesPerPixel() != 4) return out;
  const auto report = [&](int p) {
    if (progress) progress(p);
  };
  const int W = picture.width(), H = picture.height(), b = std::max(0, marginWidth);
  const float S = std::max(5.0f, float(brushSize));
  const int T = plat::RoundI(S * 1.2f);
  out.Margin = b;
  out.Translucent = HasTranslucentPixel(picture);
  // A picture with translucent pixels gets a transparent margin whatever colour was asked for.
  if (out.Translucent) marginColor = gfx::kColorTransparent;
  report(5);
  const std::vector<TBrush> brushes = CutBrushes(atlas);
  if (brushes.size() != size_t(kBrushCount)) return out;
  report(10);

  // Summed in 64 bits and tested before the int sizes are computed and the surface is allocated.
  if (!gfx::WithinPixelLimit(W + 2 * int64_t(b), H + 2 * int64_t(b)))
    throw std::runtime_error("The framed image would have more than " +
                             std::to_string(gfx::kMaxPicturePixels) + " pixels.");
  const int OW = W + 2 * b, OH = H + 2 * b;
  auto frame = gfx::Surface::MakeRaster(OW, OH);
  if (!frame) return out;
  gfx::Canvas* fc = frame->canvas();
  fc->clear(marginColor);
  gfx::Paint clear;
  clear.setBlendMode(gfx::BlendMode::Clear);
  // The hole is one pixel smaller than the picture on each side, so the mat covers the picture's
  // outermost pixels and leaves no gap.
  fc->drawRect(gfx::Rect::MakeLTRB(float(b + 1), float(b + 1), float(b + W - 1), float(b + H - 1)),
               clear);
  out.PlainMat = frame->makeImageSnapshot();

  const float half = float(std::numbers::pi / 2);
  // Top, bottom, left and right, each straddling an edge of the picture. With T = 60 the top strip
  // runs from 36 pixels above the edge to 24 below it. The fades run from the outer side to the
  // inner one.
  const std::array<TStrip, 4> strips = {{
      {b, b - T / 2 - 6, W, T, 0, {0, 0}, {0, float(T)}},
      {b, b + H - T / 2 + 10, W, T, 0, {0, float(T)}, {0, 0}},
      {b - T / 2 - 6, b, T, H, half, {0, 0}, {float(T), 0}},
      {b + W - T / 2 + 10, b, T, H, half, {float(T), 0}, {0, 0}},
  }};
  // A 1000 x 800 picture gets 6300, and the loop below includes its end value, so 6301 strokes are
  // tried per strip.
  const int iterations = plat::RoundI((W + H) * 3.5);
  const gfx::SamplingOptions stroke(gfx::FilterMode::Linear, gfx::MipmapMode::Nearest);
  for (size_t si = 0; si < strips.size(); ++si) {
    const TStrip& st = strips[si];
    auto targetS = gfx::Surface::MakeRaster(st.W, st.H);
    auto workS = gfx::Surface::MakeRaster(st.W, st.H);
    if (!targetS || !workS) return out;
    // The target shows what the frame area would look like plainly: margin colour outside, picture
    // inside.
    targetS->canvas()->clear(marginColor);
    targetS->canvas()->drawImage(picture, float(b - st.X), float(b - st.Y));
    const gfx::Image target = targetS->makeImageSnapshot();
    // The work surface holds the current image; a candidate is drawn into it and, when
    // refused, the pixels under its stroke are put back. The difference score changes
    // only at the sample points under the stroke, and its sums are whole numbers.
    workS->canvas()->clear(gfx::kColorTransparent);
    // The full comparison is done once per strip; afterwards the score is only corrected by the
    // part under each stroke.
    double currentDiff = ImageDifference(target, workS->makeImageSnapshot());
    double err = currentDiff;
    std::vector<uint32_t> saved;
    for (int i = 0; i <= iterations; ++i) {
      const float px = float(plat::RandomReal()) * float(st.W);
      const float py = float(plat::RandomReal()) * float(st.H);
      // Converts the strip position to picture coordinates; strokes centred outside the picture
      // take the margin colour.
      const int sx = plat::RoundI(float(st.X - b) + px), sy = plat::RoundI(float(st.Y - b) + py);
      const gfx::Color colour =
          sx >= 0 && sy >= 0 && sx < W && sy < H ? picture.row32(sy)[sx] : marginColor;
      const TBrush& brush = brushes[size_t(plat::Random(kBrushCount))];
      // The random part covers 30 degrees and the constant takes away 15, so strokes vary by up to
      // 15 degrees either way from the strip's direction.
      const float angle =
          st.BaseAngle +
          (float(plat::RandomReal()) * float(std::numbers::pi / 6) - 0.2617993877991494f) -
          brush.Angle;
      const float size = S * (float(plat::RandomReal()) * 0.15f + 0.85f);

      // Half the diagonal of the stamped square covers it at any rotation, and two pixels are
      // added for soft edges: a size of 40 reaches 30.3.
      const float reach = size * 0.5f * float(std::numbers::sqrt2) + 2;
      const TBox box{std::max(0, int(std::floor(px - reach))),
                     std::max(0, int(std::floor(py - reach))),
                     std::min(st.W, int(std::ceil(px + reach)) + 1),
                     std::min(st.H, int(std::ceil(py + reach)) + 1)};
      // A stroke off the strip leaves the current image as it is.
      double candidate = currentDiff;
      if (!box.Empty()) {
        SaveBox(*workS, box, saved);
        // Must be measured before the stamp is drawn, because the stamp overwrites the pixels it
        // compares.
        const double before = SampledDifference(target, *workS, box);
        gfx::Canvas* cc = workS->canvas();
        cc->save();
        cc->translate(px, py);
        cc->rotateRadians(angle);
        gfx::Paint paint;
        paint.setAntiAlias(true);
        paint.setAlphaf(1);
        // Takes the shape from the mark's alpha and replaces its white with the sampled colour.
        paint.setColorFilter(gfx::MakeModeColorFilter(colour, gfx::BlendMode::SrcIn));
        cc->drawImageRect(
            brush.Image, gfx::Rect::MakeWH(float(brush.Image.width()), float(brush.Image.height())),
            gfx::Rect::MakeLTRB(-size / 2, -size / 2, size / 2, size / 2), stroke, &paint);
        cc->restore();
        candidate = currentDiff - before + SampledDifference(target, *workS, box);
      }
      // Every second stroke stays even if it worsens the match, which keeps coverage growing. The
      // others must beat err, the best score of an accepted even stroke, and not merely the
      // current score.
      if (i % 2 == 1) {
        currentDiff = candidate;
      } else if (candidate < err) {
        currentDiff = err = candidate;
      } else if (!box.Empty()) {
        RestoreBox(*workS, box, saved);
      }
      // Each strip starts 20 points after the previous one. The last would reach 93 by its end, so
      // the value is capped at 90.
      if (i % 50 == 0)
        report(std::min(90, plat::RoundI(double(i) / (3.0 * (W + H)) * 20) + 20 * int(si) + 10));
    }
    const gfx::Image current = workS->makeImageSnapshot();
    gfx::Paint fade;
    // Strokes keep full strength over the first 70 percent of the way inwards, then drop to about
    // a quarter (0x40 of 0xFF) at the inner side.
    fade.setShader(
        gfx::MakeLinearGradient(st.FadeFrom, st.FadeTo, {{0xFFFFFFFF, 0x40FFFFFF}, {0.7f, 1.0f}}));
    fade.setBlendMode(gfx::BlendMode::DstIn);
    const gfx::Rect bounds = gfx::Rect::MakeWH(float(st.W), float(st.H));
    fc->save();
    fc->translate(float(st.X), float(st.Y));
    // DstIn lowers the alpha of everything beneath it, so the strip gets a layer of its own;
    // without it the mat and earlier strips would fade too. The first restore merges the layer,
    // the second undoes the translation.
    fc->saveLayer(&bounds, nullptr);
    fc->drawImage(current, 0, 0, kMitchell);
    fc->drawRect(bounds, fade);
    fc->restore();
    fc->restore();
  }
  report(90);
  const gfx::Image strokes = frame->makeImageSnapshot();
  // The strokes go into a copy, so the returned PlainMat remains the mat without strokes.
  TBrushstrokesFrame layered = out;
  layered.PlainMat = strokes;
  out.Framed = ComposeOverMat(picture, layered);
  report(95);
  return out;
}

gfx::Image ComposeOverMat(const gfx::Image& picture, const TBrushstrokesFrame& frame) {
  if (!picture || !frame.PlainMat) return {};
  const int b = frame.Margin;
  auto s = gfx::Surface::MakeRaster(picture.width() + 2 * b, picture.height() + 2 * b);
  if (!s) return {};
  // White fills what neither picture nor mat covers, unless the frame was painted for a
  // translucent picture.
  s->canvas()->clear(frame.Translucent ? gfx::kColorTransparent : 0xFFFFFFFF);
  s->canvas()->drawImage(picture, float(b), float(b));
  // Drawn last, so the strokes lie over the picture. The mat is not scaled, so the picture must
  // have the size it was painted for.
  s->canvas()->drawImage(frame.PlainMat, 0, 0);
  return s->makeImageSnapshot();
}

gfx::Image RenderBrushstrokesFrame(const gfx::Image& picture, const gfx::Image& atlas,
                                   gfx::Color marginColor, int marginWidth, int brushSize) {
  const TBrushstrokesFrame f =
      PaintBrushstrokesFrame(picture, atlas, marginColor, marginWidth, brushSize);
  // Falls back to the unframed picture when painting gave no result; the exception for an
  // oversized frame still reaches the caller.
  return f.Framed ? f.Framed : picture;
}
