/*
 * Runs one of four painting engines on a picture and writes the outcome to the target surface. The
 * slider entry points map their values and call RunOldPainting, which splits the source into
 * three-byte colour and an alpha plane, picks the engine by effect code and joins the alpha again
 * when it blits. The callbacks given to an engine share one TRunState: progress throttles the
 * reports and shows partial pictures, while the strokes of 309 can be gathered as vector regions.
 * The brush source outlives a run and is guarded by gSourceLock.
 */
#include "engines/oldpaintings/OldPaintingsEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "core/EffectOptions.h"
#include "core/EffectPixels.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "core/PendingVectorView.h"
#include "core/SharedRaster.h"
#include "core/toolkit/Parallel.h"
#include "engines/oldpaintings/Brushstrokes3.h"
#include "engines/oldpaintings/Impressionist.h"
#include "engines/oldpaintings/PaletteKnife.h"
#include "engines/oldpaintings/Watercolour3.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

std::mutex gSourceLock;
TOldPaintingBrushSource gBrushSource;

// The source is copied under the lock and called after its release, so a source that calls
// SetOldPaintingBrushSource does not deadlock. With no source installed the list is empty.
std::vector<TOPBrush> CustomBrushes(int code) {
  TOldPaintingBrushSource source;
  {
    std::lock_guard<std::mutex> g(gSourceLock);
    source = gBrushSource;
  }
  if (!source) return {};
  std::vector<TOPBrush> brushes;
  plat::Synchronize([&] { brushes = source(code); });
  return brushes;
}

int Clamp100(int v) { return std::clamp(v, 0, 100); }

// What the callbacks of one run share. They hold it by reference, so it must outlive the engine
// call.
struct TRunState {
  std::vector<TVectorizeRegion> Regs;
  bool Preview = false;
  gfx::Surface* Dest = nullptr;
  int w = 0, h = 0;
  // Set aside because the engines work on colour alone; given up when every source pixel is
  // opaque.
  std::vector<uint8_t> Alpha;
  uint32_t Interval = 1000;
  uint32_t LastTick = 0;
  // The last answer to whether the next report looks at its picture, while unused.
  bool Asked = false, Wanted = false;

  const uint8_t* AlphaPlane() const { return Alpha.empty() ? nullptr : Alpha.data(); }
};

uint32_t Tick() { return plat::TickCount32(); }

// Turns a stroke's four corners, given in order around the outline, into a closed straight-sided
// region. The area is the cross product of the two sides that meet at corner 0, exact for a
// parallelogram: (0,0), (10,0), (10,4), (0,4) gives 40.
TVectorizeRegion KnifeRegion(const std::array<gfx::Point, 4>& c, int colour) {
  TVectorizeRegion r;
  r.Color = gfx::Color(uint32_t(colour) | 0xFF000000u);
  const double ax = double(c[1].x) - c[0].x, ay = double(c[1].y) - c[0].y;
  const double bx = double(c[3].x) - c[0].x, by = double(c[3].y) - c[0].y;
  r.Area = plat::Round(std::fabs(ax * by - ay * bx));
  TVectorizeLoop loop;
  // Three segments are enough: the side from corner 3 back to Start is implied.
  loop.Start = c[0];
  for (int i = 1; i < 4; ++i) {
    TVectorizeSegment s;
    s.IsCurve = false;
    s.P = c[i];
    loop.Segments.push_back(s);
  }
  r.Loops.push_back(std::move(loop));
  return r;
}

}  // namespace

void SetOldPaintingBrushSource(TOldPaintingBrushSource source) {
  std::lock_guard<std::mutex> g(gSourceLock);
  gBrushSource = std::move(source);
}

void RunOldPainting(const gfx::Image& src, gfx::Surface& dst, bool preview, int effect, int v1,
                    int v2, int v3, int v4, int v5, const std::vector<TOPBrush>& brushes,
                    bool vector) {
  TRunState st;
  st.Preview = preview;
  st.Dest = &dst;
  RequireEffectTarget(dst);
  CheckCancellation();
  // Unpremultiplied, so that the colours the engine paints with do not depend on the alpha that is
  // put back later.
  std::vector<uint32_t> bgra = ReadEffectPixels(src, gfx::AlphaType::Unpremul);
  const int w = src.width(), h = src.height();
  st.w = w;
  st.h = h;
  TOPImage source;
  source.SetSize(w, h);
  st.Alpha.resize(size_t(w) * h);
  bool opaque = true;
  // The low byte goes first, so Px holds blue, green, red, while the top byte goes to the alpha
  // plane.
  for (size_t i = 0, n = size_t(w) * h; i < n; ++i) {
    const uint32_t c = bgra[i];
    source.Px[i * 3 + 0] = uint8_t(c);
    source.Px[i * 3 + 1] = uint8_t(c >> 8);
    source.Px[i * 3 + 2] = uint8_t(c >> 16);
    st.Alpha[i] = uint8_t(c >> 24);
    opaque = opaque && (c >> 24) == 255;
  }
  U_WC4Base::Release(bgra);
  if (opaque) U_WC4Base::Release(st.Alpha);
  st.Interval = preview ? 250 : 1000;
  st.LastTick = Tick();

  // Cancellation is checked on every report, ahead of the throttle, so a long interval does not
  // delay it.
  const TOPProgress progress = [&st](int percent, const TOPImage& img) {
    CheckCancellation();
    // The exchange makes an answer count for one report only; a report that no question preceded
    // is never refused.
    const bool refused = std::exchange(st.Asked, false) && !st.Wanted;
    const uint32_t now = Tick();
    // The unsigned difference stays right when the 32-bit tick count wraps: from 0xFFFFFFF0 to
    // 0x10 it gives 32.
    if (now - st.LastTick < st.Interval) return;
    // Nobody sees a full run's partial picture when intermediate pictures are off.
    if (!st.Preview && !IntermediateResultsShown()) {
      st.LastTick = now;
      SafeUpdateProgress(std::max(1, percent));
      return;
    }
    // A picture said not to be looked at may be half drawn: the next report shows one.
    if (refused) return;
    // Not reached after a refusal, so the interval stays expired and the next report is due at
    // once.
    st.LastTick = now;
    BlitRgbWithAlpha(img, st.AlphaPlane(), st.w, st.h, *st.Dest);
    if (st.Preview) {
      SafeUpdatePreview(st.Dest, std::max(1, percent));
    } else {
      SafeUpdateProgress(std::max(1, percent));
      QueueIntermediateResult(st.Dest->makeImageSnapshot(), -1);
    }
  };

  // Shapes are kept only for a full run of 309 with no override picture set. This does not depend
  // on vector, so a raster run gathers its strokes as well.
  const bool keepShapes = effect == 309 && !preview && KeptPictureOverride().isNull();
  TKnifeStrokeCallback onStroke;
  if (vector || keepShapes)
    onStroke = [&st](const std::array<gfx::Point, 4>& c, int colour) {
      // Capacity starts at 256 and then doubles, to 512, 1024 and so on, which keeps the number of
      // reallocations low.
      if (st.Regs.size() == st.Regs.capacity())
        st.Regs.reserve(st.Regs.size() > 254 ? st.Regs.size() * 2 : 256);
      st.Regs.push_back(KnifeRegion(c, colour));
    };

  TOPImage result;
  const auto means = [&](int& r, int& g, int& b) {
    // The sums start above zero, which shows only in small pictures: 100 black pixels give r = 1,
    // g = 1, b = 0. From 150 pixels on, a mean rises by at most 1. 64 bits are needed because 255
    // per pixel passes the 32-bit range after about 8.4 million pixels.
    int64_t sr = 116, sg = 149, sb = 69;
    for (size_t i = 0, n = size_t(w) * h; i < n; ++i) {
      sb += source.Px[i * 3 + 0];
      sg += source.Px[i * 3 + 1];
      sr += source.Px[i * 3 + 2];
    }
    const int64_t n = int64_t(w) * h;
    r = int(sr / n), g = int(sg / n), b = int(sb / n);
  };
  switch (effect) {
    case 309:
      // Applies the same tests as progress and stores the answer. It has to be stored because the
      // interval can run out between the question and the report, which would then show a picture
      // the engine was told nobody would look at.
      OldPainting4(source, result, v1, v2, v3, v4, v5, progress, brushes, onStroke, [&st] {
        st.Asked = true;
        st.Wanted =
            Tick() - st.LastTick >= st.Interval && (st.Preview || IntermediateResultsShown());
        return st.Wanted;
      });
      break;
    case 310:
      PaintImpressionist(source, result, v1, v2, v3, v4, v5, false, progress, true);
      break;
    case 311: {
      int r = 0, g = 0, b = 0;
      means(r, g, b);
      PaintWatercolor3(source, result, v1, v2, v3, v4, v5, r, g, b, progress);
      break;
    }
    case 312: {
      int r = 0, g = 0, b = 0;
      means(r, g, b);
      PaintBrushstrokes3(source, result, v1, v2, v3, v4, v5, r, g, b, progress, brushes);
      break;
    }
    default:
      // An unknown code leaves dst as it was and sends no closing report.
      return;
  }
  CheckCancellation();
  // A result of another size, such as one that was never filled, is not blitted, since the alpha
  // plane and dst are laid out for w x h.
  if (result.W != w || result.H != h) return;

  if (vector)
    FillVectorRegions(st.Regs, dst, 1.0f);
  else
    BlitRgbWithAlpha(result, st.AlphaPlane(), w, h, dst);

  // The backdrop is the raster painting in both cases. With vector on, dst holds the drawn
  // regions, so the painting goes to a surface of its own; otherwise dst already contains it. If
  // that surface cannot be made, the backdrop stays unset.
  if (keepShapes) {
    TPendingVectorResult pending;
    pending.PendingVectorRegions = st.Regs;
    pending.PendingVectorMode = vector;
    pending.PendingVectorScale = 1.0f;
    if (vector) {
      if (auto surface = gfx::Surface::MakeRaster(w, h)) {
        BlitRgbWithAlpha(result, st.AlphaPlane(), w, h, *surface);
        pending.PendingVectorBackdrop = surface->makeImageSnapshot();
      }
    } else {
      pending.PendingVectorBackdrop = dst.makeImageSnapshot();
    }
    SetPendingVectorResult(std::move(pending));
    if (vector) RenderPendingVectorView(false);
  }

  if (preview) {
    ResetProgressThrottle(0);
    SafeUpdatePreview(&dst, 101);
  } else {
    SafeUpdateProgress(101);
  }
}

// The fourth slider runs backwards: p4 is subtracted from 100 before mapping, so p4 = 100 maps the
// value 0. The third is only limited to 0..100.
void PaletteKnife(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                  bool preview) {
  const std::vector<TOPBrush> brushes = CustomBrushes(309);
  const bool vector = VectorLookOn();
  RunOldPainting(src, dst, preview, 309, MapSliderKnee(p1, 20, 8), MapSliderKnee(p2, 80, 31),
                 Clamp100(p3), MapSliderKnee(100 - p4, 0, 0), MapSliderKnee(p5, 30, 12), brushes,
                 vector);
}

void Impressionist(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                   bool preview) {
  RunOldPainting(src, dst, preview, 310, MapSliderKnee(p1, 50, 20), MapSliderKnee(p2, 50, 20),
                 Clamp100(p3), MapSliderKnee(p4, 130, 51), MapSliderKnee(p5, 130, 51), {}, false);
}

void OldWatercolor(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                   bool preview) {
  RunOldPainting(src, dst, preview, 311, MapSliderKnee(p1, 90, 35), MapSliderKnee(p2, 110, 43),
                 Clamp100(p3), MapSliderKnee(p4, 140, 55), MapSliderKnee(p5, 50, 20), {}, false);
}

void OldBrushstrokes(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                     int p5, bool preview) {
  const std::vector<TOPBrush> brushes = CustomBrushes(312);
  RunOldPainting(src, dst, preview, 312, MapSliderKnee(p1, 10, 4), MapSliderKnee(p2, 200, 78),
                 Clamp100(p3), MapSliderKnee(p4, 30, 12), MapSliderKnee(p5, 190, 75), brushes,
                 false);
}

// The codes must match the cases in RunOldPainting, as each routine passes its own code on.
void RegisterOldPaintingEffects() {
  RegisterEffectRoutine(309, PaletteKnife);
  RegisterEffectRoutine(310, Impressionist);
  RegisterEffectRoutine(311, OldWatercolor);
  RegisterEffectRoutine(312, OldBrushstrokes);
}
