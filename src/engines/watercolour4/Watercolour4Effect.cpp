/*
 * Turns a source image into a painted picture on the destination surface. The run reads the
 * pixels, collects tint, reference size and whole picture on the main thread, fills the settings,
 * and lets WC4Paint pull the planes through a callback. Frames shown on the way and the final
 * result share the same tint and rounding in Byte, but only the final result gets the source's
 * alpha back. RememberedTint outlives a run, while TRun holds what one run shares with its frame
 * callback.
 */
#include "engines/watercolour4/Watercolour4Effect.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "core/IEffectHost.h"
#include "core/toolkit/Loops.h"
#include "core/toolkit/Parallel.h"
#include "engines/EngineSliders.h"
#include "engines/watercolour4/WC4Paint.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

using U_Watercolor4::TPlanes;
using U_Watercolor4::TWC4Settings;

namespace {

// A flat displayed picture that differs from the source tints later runs on that
// source; main thread only.
struct TRememberedTint {
  bool Flag = false;
  uint32_t Colour = 0;
  // The tint is valid for this source only; MainThreadStep compares it with the host's current
  // source.
  gfx::Image Source;
};
TRememberedTint RememberedTint;

// Pixels are packed without row padding, so (x, y) is at y * w + x. An empty vector means the read
// failed, and callers must test for it before indexing.
std::vector<uint32_t> ReadUnpremul(const gfx::Image& image) {
  const int w = image.width(), h = image.height();
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  if (!image.readPixels(gfx::ImageInfo::MakeBGRA(w, h, gfx::AlphaType::Unpremul), px.data(),
                        size_t(w) * 4))
    return {};
  return px;
}

// Plane 0 is red, 1 green and 2 blue, although blue sits in the low byte: 0xFF8040 gives about
// 1.0, 0.502 and 0.251. Alpha is dropped here.
TPlanes PlanesOf(const std::vector<uint32_t>& px) {
  TPlanes p(3);
  for (U_WC4Base::TSingleArray& c : p) U_WC4Base::AssignPlane(c, px.size());
  U_WC4Base::Each(px.size(), [&](size_t i) {
    p[0][i] = float(((px[i] >> 16) & 0xFF) / 255.0);
    p[1][i] = float(((px[i] >> 8) & 0xFF) / 255.0);
    p[2][i] = float((px[i] & 0xFF) / 255.0);
  });
  return p;
}

// Clamping comes before scaling, so the value fits eight bits and can be shifted into a pixel
// without spilling into its neighbour. Adding 0.5 rounds to nearest: 0.5 with tint 1 gives 127.5 +
// 0.5, hence 128.
uint32_t Byte(float v, float tint) {
  const double c = std::clamp(double(v) * tint, 0.0, 1.0);
  return uint32_t(plat::Trunc(c * 255 + 0.5));
}

struct TRun {
  int W = 0, H = 0;
  gfx::Surface* Dest = nullptr;
  float Tint[3] = {1, 1, 1};
  gfx::Image Whole;
  int RefLong = 0;
  bool Preview = false;
};

// Without a host the run keeps its own long side and a tint of 1, which changes nothing.
void MainThreadStep(TRun& run) {
  IEffectHost* host = EffectHost();
  if (!host) return;
  const gfx::Image S = host->SourceImage();
  if ((run.Preview || !KeptPictureOverride().isNull()) && !S.isNull()) {
    // The reference size only grows, so a run on a small piece is still scaled by the larger
    // source picture.
    run.RefLong = std::max(run.RefLong, std::max(S.width(), S.height()));
    if (run.Preview) run.Whole = S;
  }
  const gfx::Image D = host->DisplayedImage();
  uint32_t colour = 0;
  if (!D.isNull() && !(D == S) && UniformImageColor(D, colour)) {
    RememberedTint.Flag = true;
    RememberedTint.Colour = colour;
    RememberedTint.Source = S;
  } else if (RememberedTint.Flag && !(RememberedTint.Source == S)) {
    // The tint belonged to another source. On the same source it stays, even when the displayed
    // picture is no longer flat.
    RememberedTint = TRememberedTint();
  }
  // Each channel becomes a factor: 0xFFFF8000 keeps red, multiplies green by about 0.502 and
  // removes blue.
  if (RememberedTint.Flag) {
    run.Tint[0] = ((RememberedTint.Colour >> 16) & 0xFF) / 255.0f;
    run.Tint[1] = ((RememberedTint.Colour >> 8) & 0xFF) / 255.0f;
    run.Tint[2] = (RememberedTint.Colour & 0xFF) / 255.0f;
  }
}

// The planes may be smaller than the picture; they are stretched from aw x ah to the full surface.
// Alpha is forced to 255, so premultiplied and plain colour are the same here.
void Frame(const TRun& run, int percent, const TPlanes& planes, int aw, int ah) {
  CheckCancellation();
  std::vector<uint32_t> buf(size_t(aw) * ah);
  for (size_t i = 0; i < buf.size(); ++i)
    buf[i] = 0xFF000000u | (Byte(planes[0][i], run.Tint[0]) << 16) |
             (Byte(planes[1][i], run.Tint[1]) << 8) | Byte(planes[2][i], run.Tint[2]);
  const gfx::Image img = gfx::Image::MakeCopy(
      gfx::ImageInfo::MakeBGRA(aw, ah, gfx::AlphaType::Premul), buf.data(), size_t(aw) * 4);
  if (img.isNull()) return;
  gfx::Canvas* c = run.Dest->canvas();
  c->clear(gfx::kColorTransparent);
  c->drawImageRect(img, gfx::Rect::MakeWH(float(aw), float(ah)),
                   gfx::Rect::MakeWH(float(run.W), float(run.H)), gfx::SamplingOptions::High(),
                   nullptr, gfx::SrcRectConstraint::Fast);
  // 101 is reserved for the finished picture, so a frame stays within 1 to 99.
  const int p = std::clamp(percent, 1, 99);
  if (run.Preview) {
    SafeUpdatePreview(run.Dest, p);
  } else {
    SafeUpdateProgress(p);
    // A snapshot is queued because the next frame clears and redraws this same surface.
    QueueIntermediateResult(run.Dest->makeImageSnapshot(), -1);
  }
}

}  // namespace

// Nearest sampling takes existing pixels without blending them, so a two-coloured picture cannot
// average into a false flat colour. aColour is written only on success.
bool UniformImageColor(const gfx::Image& image, uint32_t& aColour) {
  if (image.isNull() || image.width() < 1 || image.height() < 1) return false;
  auto s = gfx::Surface::MakeRaster(32, 32);
  if (!s) return false;
  s->canvas()->clear(gfx::kColorTransparent);
  s->canvas()->drawImageRect(image, gfx::Rect::MakeWH(float(image.width()), float(image.height())),
                             gfx::Rect::MakeWH(32, 32), gfx::SamplingOptions::Nearest(), nullptr,
                             gfx::SrcRectConstraint::Fast);
  s->flush();
  const std::vector<uint32_t> px = ReadUnpremul(s->makeImageSnapshot());
  // 1024 is 32 x 32; a failed read gives an empty vector and must stop here, before px[0].
  if (px.size() != 1024) return false;
  const uint32_t p = px[0];
  if ((p >> 24) != 255) return false;
  for (uint32_t v : px)
    if (v != p) return false;
  aColour = p;
  return true;
}

void ForgetWatercolor4Tint() { RememberedTint = TRememberedTint(); }

void Watercolor4(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                 bool preview) {
  // A run that cannot read its picture fails rather than leave the surface as its result.
  if (src.isNull() || dst.canvas() == nullptr)
    throw plat::EInOutError("Watercolor 4: no source picture or destination surface");
  // Shared ownership, because the frame callback stored in the settings keeps its own reference.
  auto run = std::make_shared<TRun>();
  run->Dest = &dst;
  run->Preview = preview;
  CheckCancellation();
  run->W = src.width();
  run->H = src.height();
  const int w = run->W, h = run->H;
  std::vector<uint32_t> px = w > 0 && h > 0 ? ReadUnpremul(src) : std::vector<uint32_t>();
  if (px.empty()) throw plat::EInOutError("Watercolor 4: the source picture could not be read");
  // The painting works on three colour planes, so alpha is set aside here and applied again at the
  // end.
  std::vector<uint8_t> alpha(px.size());
  bool opaque = true;
  for (size_t i = 0; i < px.size(); ++i) {
    alpha[i] = uint8_t(px[i] >> 24);
    opaque = opaque && alpha[i] == 255;
  }
  // From here on an empty alpha vector means that every pixel is opaque.
  if (opaque) U_WC4Base::Release(alpha);
  const size_t count = px.size();
  // The picture is read again when the painting needs its planes.
  U_WC4Base::Release(px);
  run->RefLong = std::max(w, h);
  // The settings below read RefLong, Whole and Tint, so this step has to come first.
  plat::Synchronize([&] { MainThreadStep(*run); });

  TWC4Settings set;
  U_Watercolor4::WC4SettingsDefaults(set);
  // The whole picture is passed on only when it is larger than the one being painted.
  if (!run->Whole.isNull() && std::max(run->Whole.width(), run->Whole.height()) > std::max(w, h)) {
    const gfx::Image& whole = run->Whole;
    const int L = std::max(whole.width(), whole.height());
    // The long side is held to 800 without enlarging: 4000 x 3000 gives s = 0.2 and 800 x 600. The
    // lower bound of 1 keeps a very thin picture from losing a side.
    const double s = std::min(1.0, 800.0 / L);
    const int ww = std::max(1, plat::RoundI(whole.width() * s)),
              wh = std::max(1, plat::RoundI(whole.height() * s));
    if (auto surf = gfx::Surface::MakeRaster(ww, wh)) {
      // Transparent parts of the whole picture are read as white.
      surf->canvas()->clear(0xFFFFFFFF);
      surf->canvas()->drawImageRect(
          whole, gfx::Rect::MakeWH(float(whole.width()), float(whole.height())),
          gfx::Rect::MakeWH(float(ww), float(wh)), gfx::SamplingOptions::Medium(), nullptr,
          gfx::SrcRectConstraint::Fast);
      surf->flush();
      const std::vector<uint32_t> wpx = ReadUnpremul(surf->makeImageSnapshot());
      if (!wpx.empty()) {
        set.Whole = PlanesOf(wpx);
        set.WholeW = ww;
        set.WholeH = wh;
      }
    }
  }
  // Drops this run's reference to the full-size picture before the long painting starts.
  run->Whole = gfx::Image();
  set.Seed = ResolveEffectSeed(0);
  // Relative to a long side of 2000: a 500 pixel piece of a 4000 pixel source gets 2.0, not 0.25.
  set.Scale = run->RefLong / 2000.0;
  if (preview) {
    set.Cap = 500;
    set.CapFixed = true;
  }
  set.Detail = SliderOrDefault(p1);
  set.Contours = SliderOrDefault(p2);
  set.Slivers = SliderOrDefault(p3);
  set.Texture = SliderOrDefault(p4);
  set.Colour = SliderOrDefault(p5);
  set.FrameMs = preview ? 250 : 1000;
  // A full run's frames are pictures for the window; a run that shows none makes none.
  if (preview || IntermediateResultsShown())
    set.Frame = [run](int percent, const TPlanes& p, int aw, int ah) {
      Frame(*run, percent, p, aw, ah);
    };

  TPlanes result;
  {
    U_WC4Base::TWC4TeamScope team;
    // The picture's planes, made from its pixels when the painting reads them.
    const U_Watercolor4::TWC4Source source = [&src] {
      const std::vector<uint32_t> again = ReadUnpremul(src);
      if (again.empty())
        throw plat::EInOutError("Watercolor 4: the source picture could not be read");
      return PlanesOf(again);
    };
    U_Watercolor4::WC4Paint(result, source, w, h, set, [preview](int percent) {
      CheckCancellation();
      // A negative percentage reports nothing and serves only as a cancellation check. Previews
      // report through their frames instead.
      if (!preview && percent >= 0) SafeUpdateProgress(std::clamp(percent, 1, 99));
    });
  }
  CheckCancellation();
  // px is used again as the output buffer, with the pixel count saved before its release.
  U_WC4Base::AssignPlane(px, count, 0u);
  U_WC4Base::TWC4TeamScope team;
  U_WC4Base::Each(px.size(), [&](size_t i) {
    uint32_t r = Byte(result[0][i], run->Tint[0]), g = Byte(result[1][i], run->Tint[1]),
             b = Byte(result[2][i], run->Tint[2]);
    uint32_t a = 255;
    if (!alpha.empty()) {
      a = alpha[i];
      // Premultiplies with truncation, which keeps each channel at or below alpha: 200 at alpha
      // 128 gives 25600 / 255, hence 100.
      r = r * a / 255, g = g * a / 255, b = b * a / 255;
    }
    px[i] = (a << 24) | (r << 16) | (g << 8) | b;
  });
  U_WC4Base::Release(result);
  const gfx::Image out = gfx::Image::MakeWrap(
      gfx::ImageInfo::MakeBGRA(w, h, gfx::AlphaType::Premul), px.data(), size_t(w) * 4);
  // Frames may have left paint on the surface, which would show through transparent pixels. px
  // must stay in place until the flush has drawn it.
  dst.canvas()->clear(gfx::kColorTransparent);
  dst.canvas()->drawImage(out, 0, 0, gfx::SamplingOptions::Low());
  dst.flush();
  // 101 lies above the ceiling of 99 used during the run and so marks the end.
  if (preview) {
    ResetProgressThrottle(0);
    SafeUpdatePreview(&dst, 101);
  } else {
    SafeUpdateProgress(101);
  }
}

void RegisterWatercolour4Effects() { RegisterEffectRoutine(313, Watercolor4); }
