/*
 * Runs the sanguine drawing as an effect routine. It reads the source into planes, prepares the
 * paper base and texture, turns sliders into settings, paints, and copies the opaque result to the
 * target. Host state is fetched inside plat::Synchronize, while the heavy work stays outside it. A
 * preview of a part also passes on the whole picture's size, tone levels and the part's offset, so
 * that it resembles the same area of the full run.
 */
#include "engines/labstyle/SanguineEffect.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "core/EffectOptions.h"
#include "core/EffectPixels.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "core/IEffectHost.h"
#include "core/PaperTexture.h"
#include "core/toolkit/Parallel.h"
#include "engines/EngineSliders.h"
#include "engines/labstyle/ComicBookEffect.h"
#include "engines/labstyle/IllustrationEffect.h"
#include "engines/labstyle/LabStylePixels.h"
#include "engines/labstyle/Sanguine.h"
#include "engines/labstyle/SanguineResample.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

constexpr gfx::Color kPaperColour = 0xFFB8A283;

std::vector<uint32_t> ReadUnpremul(const gfx::Image& image) {
  return ReadEffectPixels(image, gfx::AlphaType::Unpremul);
}

// The whole source picture's tone levels, measured on a copy of at most 512 pixels.
bool WholePictureLevels(const gfx::Image& whole, double& lo, double& hi) {
  const int w = whole.width(), h = whole.height();
  // Capped at 1, so a small picture is not enlarged; 4000 x 3000 becomes 512 x 384.
  const double s = std::min(1.0, 512.0 / std::max(w, h));
  const int w2 = std::max(1, plat::RoundI(w * s)), h2 = std::max(1, plat::RoundI(h * s));
  auto surface = gfx::Surface::MakeRaster(w2, h2);
  // lo and hi stay untouched here; the caller then leaves both levels at 0 and SanguinePaint
  // measures the part itself.
  if (!surface) return false;
  surface->canvas()->drawImageRect(whole, gfx::Rect::MakeWH(float(w2), float(h2)),
                                   gfx::SamplingOptions::Linear());
  surface->flush();
  const TSanguinePlanes p = WordPlanes(ReadUnpremul(surface->makeImageSnapshot()));
  std::tie(lo, hi) = U_Sanguine::SanguineLevels(p[0], p[1], p[2], w2, h2);
  return true;
}

}  // namespace

void Sanguine(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int /*p5*/,
              bool preview) {
  RequireEffectTarget(dst);
  CheckCancellation();
  // The team also splits the conversions of whole pictures before and after the drawing.
  U_WC4Base::TWC4TeamScope team;

  std::vector<uint32_t> px = ReadUnpremul(src);
  const int W = src.width(), H = src.height();
  const TSanguinePlanes rgb = WordPlanes(px);

  // Paper base: the paper colour, under the displayed picture when it is kept.
  const gfx::IRect pr = GetPreviewRect();
  const gfx::Image tile = KeptPictureOverride();
  gfx::Image baseImg;
  if (!preview || PreviewKeepsPicture(preview)) {
    plat::Synchronize([&] {
      IEffectHost* host = EffectHost();
      // Leaving baseImg null gives a base of plain paper colour.
      if (!host || host->EraseBackground() || host->DisplayedImage().isNull()) return;
      baseImg = !tile.isNull() ? tile : DisplayedImageCrop(preview, pr);
    });
  }
  TSanguinePlanes base;
  {
    auto paper = gfx::Surface::MakeRaster(W, H);
    if (!paper) throw plat::EOutOfMemory("The paper picture could not be made.");
    paper->canvas()->clear(kPaperColour);
    // A displayed picture of another size is fitted to the run's picture.
    if (!baseImg.isNull() && baseImg.width() == W && baseImg.height() == H)
      paper->canvas()->drawImage(baseImg, 0, 0);
    else if (!baseImg.isNull())
      paper->canvas()->drawImageRect(baseImg, gfx::Rect::MakeWH(float(W), float(H)),
                                     gfx::SamplingOptions::Linear());
    paper->flush();
    base = WordPlanes(ReadUnpremul(paper->makeImageSnapshot()));
  }

  TGreyPlane tex = plat::Synchronize([] { return PaperTextureGrey(); });
  if (tex.Empty()) {
    tex.W = tex.H = 16;
    tex.Values.assign(256, 128.0f);
  }

  TSanguineSettings s = SanguineDefaults();
  s.Seed = ResolveEffectSeed(7);
  s.Detail = SliderOrDefault(p1);
  s.Chalk = SliderOrDefault(p2);
  s.Charcoal = SliderOrDefault(p3);
  // A value outside 0..100 keeps the default share of 100.
  if (p4 >= 0 && p4 <= 100) s.Sanguine = p4;

  // With a tile set, offset, reference size and levels keep their defaults, and the input counts
  // as the whole picture.
  if (preview && tile.isNull()) {
    s.OffX = std::max(0, pr.left);
    s.OffY = std::max(0, pr.top);
    // Only the image is fetched under Synchronize; measuring it happens afterwards, outside.
    const gfx::Image whole = plat::Synchronize([] {
      IEffectHost* host = EffectHost();
      return host ? host->SourceImage() : gfx::Image();
    });
    if (!whole.isNull()) {
      s.RefW = whole.width();
      s.RefH = whole.height();
      double lo = 0, hi = 0;
      if (WholePictureLevels(whole, lo, hi)) s.LevLo = lo, s.LevHi = hi;
    }
  }

  TSanguinePlanes res;
  // Called between the painting stages, so a cancellation surfaces there and leaves through
  // SanguinePaint before dst has been drawn on. The clamp holds the final report of 100 at 99, as
  // the end is signalled by the 101 below.
  res = SanguinePaint(rgb, base, W, H, tex.Values, tex.W, tex.H, s, [preview](int p) {
    CheckCancellation();
    if (!preview) SafeUpdateProgress(std::clamp(p, 1, 99));
  });
  CheckCancellation();
  // A source narrower or lower than 2 pixels gives empty planes; dst is left without a drawing.
  if (res[0].empty()) return;

  // No alpha is passed, so every word is opaque. Premultiplied and plain colours are then equal,
  // which makes the Premul tag below correct.
  px = PlaneWords(res, {});
  res = {};
  const gfx::Image out = gfx::Image::MakeWrap(
      gfx::ImageInfo::MakeBGRA(W, H, gfx::AlphaType::Premul), px.data(), size_t(W) * 4);
  dst.canvas()->clear(gfx::kColorTransparent);
  dst.canvas()->drawImage(out, 0, 0);
  dst.flush();

  if (preview) {
    ResetProgressThrottle(0);
    SafeUpdatePreview(&dst, 101);
  } else {
    SafeUpdateProgress(101);
  }
}

void RegisterLabStyleEffects() {
  RegisterEffectRoutine(105, Sanguine, 2);
  RegisterEffectRoutine(509, Illustration);
  RegisterEffectRoutine(510, ComicBook);
}
