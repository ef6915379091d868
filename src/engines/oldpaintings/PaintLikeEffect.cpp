/*
 * Connects the PaintLike painter to the effect system. PaintLike turns the sliders into settings,
 * finds the size of the whole picture and the paintings to use, and then hands over to PLPaint,
 * whose progress callback feeds either the preview or the main view. Host access goes through
 * plat::Synchronize, and the selection is checked before anything is drawn on dst.
 */
#include "engines/oldpaintings/PaintLikeEffect.h"

#include <algorithm>
#include <filesystem>

#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "core/IEffectHost.h"
#include "core/Settings.h"
#include "engines/oldpaintings/PaintLike.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/Random.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

void PaintLike(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
               bool preview) {
  if (src.isNull() || !dst.canvas()) return;
  CheckCancellation();
  TPLSettings s = PaintLikeSliderSettings(p1, p2, p3, p4, p5);
  s.Seed = ResolveEffectSeed(plat::Random(2147483647));

  // A preview or a masked tile renders a part: size it as the whole picture.
  const gfx::Image tile = KeptPictureOverride();
  if (preview || !tile.isNull()) {
    const gfx::Image whole = plat::Synchronize([] {
      IEffectHost* host = EffectHost();
      return host ? host->SourceImage() : gfx::Image();
    });
    // RefLong is set only when the source really is smaller than the whole picture. A 500 pixel
    // tile of a 4000 pixel picture gets RefLong 4000, while a full-size source keeps the default.
    if (!whole.isNull()) {
      const int refLong = std::max(whole.width(), whole.height());
      if (std::max(src.width(), src.height()) < refLong) s.RefLong = refLong;
    }
  }

  // A selection already made wins; the stored setting is read only when there is none.
  if (PaintLikePaths().empty()) SetPaintLikePaths(GetSetting("PaintLikePainting", ""));
  const std::string selection = PaintLikePaths();
  if (selection.empty())
    throw plat::Exception("No PaintLike painting: pick one with the PaintLike test button.");
  for (const std::string& p : SplitPaintLikePaths(selection, true)) {
    std::error_code ec;
    if (p.empty() || !std::filesystem::is_regular_file(std::filesystem::u8path(p), ec))
      throw plat::Exception(
          "A PaintLike painting is missing: pick again with the PaintLike test "
          "button.");
  }

  if (!preview || PreviewKeepsPicture(preview)) {
    const gfx::IRect pr = GetPreviewRect();
    plat::Synchronize([&] {
      IEffectHost* host = EffectHost();
      if (!host || host->EraseBackground() || host->DisplayedImage().isNull()) return;
      s.Base = !tile.isNull() ? tile : DisplayedImageCrop(preview, pr);
    });
  }
  // A headless run shows nothing until the result: dst stays untouched till then.
  s.PartialPictures = preview || IntermediateResultsShown();
  // Drawn before painting starts, so the partial pictures build on a complete image and not on an
  // empty canvas.
  if (s.PartialPictures) dst.canvas()->drawImage(s.Base.isNull() ? src : s.Base, 0, 0);

  PLPaint(src.makeRasterImage(), dst, s, [&](int percent, bool fresh) {
    CheckCancellation();
    // The painter's percentage stays within 1 to 99, because 101 is sent below as the closing
    // value once PLPaint has returned.
    const int p = std::clamp(percent, 1, 99);
    if (preview) {
      SafeUpdatePreview(&dst, p);
    } else {
      SafeUpdateProgress(p);
      if (fresh) QueueIntermediateResult(dst.makeImageSnapshot(), -1);
    }
  });

  if (preview) {
    ResetProgressThrottle(0);
    SafeUpdatePreview(&dst, 101);
  } else {
    SafeUpdateProgress(101);
  }
}

void RegisterPaintLikeEffect() { RegisterEffectRoutine(701, PaintLike); }
