/*
 * Splits the picture into one luma and two chroma byte planes, runs the plane filters over them
 * and packs the result with the alpha first read. Despeckling comes first, then luma smoothing, a
 * mask of flat areas, chroma smoothing and sharpening; a step whose parameter is zero is skipped.
 * The mask steers both luma and chroma steps, and the luma range width sets edgeRef, the scale on
 * which later steps judge edges. In preview mode the target shows the source until the finished
 * picture replaces it.
 */
#include "effects/photolab/Denoise.h"

#include <cmath>

#include "core/EffectProgress.h"
#include "effects/photolab/DenoiseFilters.h"
#include "effects/photolab/PhotoLabPixels.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"

using namespace photolab;

namespace {

void DrawSourceOnly(const gfx::Image& src, gfx::Surface& dst) {
  dst.canvas()->clear(gfx::kColorTransparent);
  dst.canvas()->drawImage(src, 0, 0);
}

std::vector<float> GaussTable(int count, double twoSigma2) {
  std::vector<float> t(count);
  for (int i = 0; i < count; ++i) t[i] = static_cast<float>(std::exp(-double(i) * i / twoSigma2));
  return t;
}

}  // namespace

void Denoise(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
             bool preview) {
  if (src.isNull()) return;
  const int w = src.width(), h = src.height();
  const int64_t n64 = int64_t(w) * h;
  if (w <= 0 || h <= 0 || n64 <= 0) return;
  const size_t n = size_t(n64);

  const gfx::ImageInfo info = gfx::ImageInfo::MakeBGRA(w, h, gfx::AlphaType::Premul);
  std::vector<uint32_t> buf(n);
  if (!src.readPixels(info, buf.data(), size_t(w) * 4, 0, 0)) {
    DrawSourceOnly(src, dst);
    return;
  }

  TBytePlane py(n), pcb(n), pcr(n);
  plat::ParallelFor(0, h, [&](int y) {
    for (size_t p = size_t(y) * w; p < size_t(y + 1) * w; ++p) {
      const int r = int(ChR(buf[p])), g = int(ChG(buf[p])), b = int(ChB(buf[p]));
      // The luma weights add up to 256, and 128 rounds the shift. In the chroma sums 32896 is 128
      // * 256 for the offset plus 128 for rounding; pure blue gives 65536 / 256 = 256, hence the
      // clamp.
      py[p] = ClampByte((77 * r + 150 * g + 29 * b + 128) >> 8);
      pcb[p] = ClampByte((-43 * r - 85 * g + 128 * b + 32896) / 256);
      pcr[p] = ClampByte((128 * r - 107 * g - 21 * b + 32896) / 256);
    }
  });

  if (preview) DrawSourceOnly(src, dst);
  TStageProgress pr([&](int v) {
    if (preview)
      SafeUpdatePreview(&dst, v);
    else
      SafeUpdateProgress(v);
  });

  pr.BeginStage(5, 20);
  if (p1 > 0) DespecklePlanes(pr, py, pcb, pcr, w, h, 60 - RoundD(p1 * 0.5));

  pr.BeginStage(20, 35);
  float edgeRef = 392;
  TBytePlane copy, guide;
  std::vector<float> lumaRange;
  if (p2 > 0) {
    const int radius = RoundD(p2 / 30.0) + 1;
    // With p2 = 60 and p3 = 50 this is 15 + 3 - 5 = 13, and edgeRef becomes 8 * 169 = 1352. A
    // larger p3 narrows the range and so keeps more detail.
    const float sigmaR = static_cast<float>(std::max(2.0, p2 * 0.25 + 3 - p3 * 0.1));
    const float sigmaS = static_cast<float>(radius / 1.5);
    const std::vector<float> spatial = GaussTable(radius + 1, 2.0 * sigmaS * sigmaS);
    lumaRange = GaussTable(256, 2.0 * sigmaR * sigmaR);
    copy = py;
    BilateralPlane(pr, copy, py, w, h, radius, spatial, lumaRange);
    pr.BeginStage(35, 45);
    guide = py;
    edgeRef = 8 * sigmaR * sigmaR;
  }

  const int wide = RoundD(std::max(p2, p4) / 6.0) + 8;
  TBytePlane mask;
  if (p2 > 0 || p4 > 0) {
    mask.assign(n, 0);
    // The mask is shrunk by this radius, which equals that of the widest LowFreqPlane call below,
    // so that blur windows in flat areas stay mostly off the edges.
    FlatMaskPlane(pr, py, pcb, pcr, mask, w, h, p4 > 0 ? 2 * wide : wide, edgeRef);
  }

  pr.BeginStage(45, 50);
  if (p2 > 0) {
    for (int i = 1; i <= 3; ++i) {
      copy = py;
      FlowSmoothPlane(pr, copy, py, w, h, RoundD(p2 / 25.0) + 2, lumaRange, edgeRef, false, mask);
      pr.BeginStage(45 + 5 * i, 50 + 5 * i);
    }
    LowFreqPlane(pr, py, mask, w, h, wide, static_cast<float>(std::sqrt(p2 / 100.0)));
  }

  pr.BeginStage(60, 65);
  if (p4 > 0) {
    const std::vector<float> chromaRange = GaussTable(256, 392.0);
    const TBytePlane& g = p2 > 0 ? guide : py;
    const int radius = RoundD(p4 / 25.0) + 1;
    copy = pcb;
    GuidedChromaPlane(pr, copy, pcb, g, w, h, radius, chromaRange);
    pr.BeginStage(65, 70);
    copy = pcr;
    GuidedChromaPlane(pr, copy, pcr, g, w, h, radius, chromaRange);
    pr.BeginStage(70, 75);
    const float strength = static_cast<float>(std::sqrt(p4 / 100.0));
    LowFreqPlane(pr, pcb, mask, w, h, 2 * wide, strength);
    LowFreqPlane(pr, pcr, mask, w, h, 2 * wide, strength);
  }

  pr.BeginStage(75, 85);
  if (p5 > 0) {
    UnblurPlane(pr, py, w, h, static_cast<float>(p5 / 125.0), 2);
    pr.BeginStage(85, 90);
  }

  if (p2 > 0 || p5 > 0) {
    const std::vector<float> ones(256, 1.0f);
    copy = py;
    // Works along strong edges only, after the sharpening: the table of ones leaves just the
    // distance weight, and the empty plane means no flat mask.
    FlowSmoothPlane(pr, copy, py, w, h, 1, ones, edgeRef, true, TBytePlane());
  }
  TBytePlane().swap(copy);
  TBytePlane().swap(guide);
  TBytePlane().swap(mask);

  pr.BeginStage(90, 100);
  plat::ParallelFor(0, h, [&](int y) {
    for (size_t p = size_t(y) * w; p < size_t(y + 1) * w; ++p) {
      const int yy = py[p], cb = int(pcb[p]) - 128, cr = int(pcr[p]) - 128;
      const int a = int(ChA(buf[p]));
      // A premultiplied channel must not exceed its alpha. Below, 15761408 is 240 * 65536 + 32768:
      // it keeps the dividend positive, so that truncation rounds negative chroma correctly too,
      // and the 240 is taken off again.
      const auto fit = [a](int v) { return std::min(int(ClampByte(v)), a); };
      const int r = fit(yy + (cr * 91881 + 15761408) / 65536 - 240);
      const int g = fit(yy - (cb * 22554 + cr * 46802 + 15761408) / 65536 + 240);
      const int b = fit(yy + (cb * 116130 + 15761408) / 65536 - 240);
      buf[p] = PackBGRA(uint32_t(b), uint32_t(g), uint32_t(r), uint32_t(a));
    }
  });

  const gfx::Image result = gfx::Image::MakeCopy(info, buf.data(), size_t(w) * 4);
  dst.canvas()->clear(gfx::kColorTransparent);
  dst.canvas()->drawImage(result.isNull() ? src : result, 0, 0);

  if (preview) {
    SafeUpdatePreview(&dst, 101);
  } else {
    SafeUpdateProgress(95);
  }
}
