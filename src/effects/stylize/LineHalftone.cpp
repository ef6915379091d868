#include "effects/stylize/LineHalftone.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <numbers>

#include "core/EffectOptions.h"
#include "core/EffectPixels.h"
#include "core/EffectProgress.h"
#include "core/Graphics.h"
#include "core/IEffectHost.h"
#include "core/IEffectRunHost.h"
#include "core/PendingVectorView.h"
#include "core/SharedRaster.h"
#include "core/toolkit/Parallel.h"
#include "effects/sketch/SketchPixels.h"
#include "effects/stylize/LHRegions.h"
#include "effects/stylize/LineHalftoneRows.h"
#include "platform/CpuFeatures.h"
#include "platform/MainThread.h"
#include "platform/Parallel.h"
#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

constexpr int kColumnBlock = 128;  // columns of one vertical blur task

float Clamp100(int v) { return float(std::clamp(v, 0, 100)); }

void Report(gfx::Surface& dst, bool preview, int percent) {
  if (preview)
    SafeUpdatePreview(&dst, percent);
  else
    SafeUpdateProgress(percent);
}

std::vector<TVectorizeRegion> Regions(const TLineHalftoneState& st, bool watch) {
  return LHRegions(st.GF, st.QF, st.SPF, st.w, st.h, st.Spacing, st.tx, st.ty, st.ox, st.oy,
                   st.InkR, st.InkG, st.InkB, st.ColorMix, watch);
}

}  // namespace

namespace {

constexpr int kRowGroup = 4;  // rows of one horizontal task, their running sums interleaved

float EdgeSum(const float* s, int w, int r) {
  float t = 0;
  for (int i = -r; i <= r; ++i) t += s[std::clamp(i, 0, w - 1)];
  return t;
}

void DivideRow(float* __restrict o, int w, float div) {
  for (int x = 0; x < w; ++x) o[x] = o[x] / div;
}

// Running sums along one row (or four rows at once, their sums independent chains), edges
// repeated; out holds the sums and then the means. The division runs over the finished
// row, where it vectorises; each value is the same sum / div as a plain row pass.
void BoxRowMean(const float* in, float* out, int w, int r, float div) {
  float s = EdgeSum(in, w, r);
  for (int x = 0; x < w; ++x) {
    out[x] = s;
    s += in[std::min(x + r + 1, w - 1)] - in[std::max(x - r, 0)];
  }
  DivideRow(out, w, div);
}

void BoxRowsMean4(const float* in, float* out, int w, int r, float div) {
  const size_t w1 = size_t(w), w2 = 2 * w1, w3 = 3 * w1;
  float s0 = EdgeSum(in, w, r), s1 = EdgeSum(in + w1, w, r), s2 = EdgeSum(in + w2, w, r),
        s3 = EdgeSum(in + w3, w, r);
  for (int x = 0; x < w; ++x) {
    const int a = std::min(x + r + 1, w - 1), b = std::max(x - r, 0);
    out[x] = s0;
    out[w1 + x] = s1;
    out[w2 + x] = s2;
    out[w3 + x] = s3;
    s0 += in[a] - in[b];
    s1 += in[w1 + a] - in[w1 + b];
    s2 += in[w2 + a] - in[w2 + b];
    s3 += in[w3 + a] - in[w3 + b];
  }
  for (int k = 0; k < 4; ++k) DivideRow(out + size_t(k) * w1, w, div);
}

// Columns [c0, c0 + n) of in, blurred down into out.
__attribute__((always_inline)) inline void BoxColumns(const float* in, float* out, int w, int h,
                                                      int r, float div, int c0, int n) {
  float sum[kColumnBlock];
  for (int i = 0; i < n; ++i) sum[i] = 0;
  for (int k = -r; k <= r; ++k) {
    const float* row = in + size_t(std::clamp(k, 0, h - 1)) * w + c0;
    for (int i = 0; i < n; ++i) sum[i] += row[i];
  }
  for (int y = 0; y < h; ++y) {
    float* __restrict o = out + size_t(y) * w + c0;
    const float* __restrict add = in + size_t(std::min(y + r + 1, h - 1)) * w + c0;
    const float* __restrict sub = in + size_t(std::max(y - r, 0)) * w + c0;
    for (int i = 0; i < n; ++i) {
      o[i] = sum[i] / div;
      sum[i] += add[i] - sub[i];
    }
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same loop in eight-lane registers: additions and divisions lane by lane, so every
// value is the plain loop's.
__attribute__((target("avx2"))) void BoxColumnsAvx2(const float* in, float* out, int w, int h,
                                                    int r, float div, int c0, int n) {
  BoxColumns(in, out, w, h, r, div, c0, n);
}
#endif

// One pass with the caller's scratch plane of w x h.
void BoxBlurPass(float* plane, float* tmp, int w, int h, int r) {
  const float div = float(2 * r + 1);
  plat::ParallelFor(0, (h + kRowGroup - 1) / kRowGroup, [&](int g) {
    const int y = g * kRowGroup;
    const float* in = plane + size_t(y) * w;
    float* out = tmp + size_t(y) * w;
    if (y + kRowGroup <= h) {
      BoxRowsMean4(in, out, w, r, div);
    } else {
      for (int k = 0; y + k < h; ++k)
        BoxRowMean(in + size_t(k) * w, out + size_t(k) * w, w, r, div);
    }
  });
  // Down the columns, a block of them at a time so that rows are read contiguously;
  // each column keeps its own running sum in the same order as a single column pass.
  const int blocks = (w + kColumnBlock - 1) / kColumnBlock;
#if defined(__x86_64__) && defined(__GNUC__)
  const bool lanes = plat::Avx2Enabled();
#endif
  plat::ParallelFor(0, blocks, [&](int b) {
    const int c0 = b * kColumnBlock, n = std::min(w, c0 + kColumnBlock) - c0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (lanes) {
      BoxColumnsAvx2(tmp, plane, w, h, r, div, c0, n);
      return;
    }
#endif
    BoxColumns(tmp, plane, w, h, r, div, c0, n);
  });
}

}  // namespace

void LHBoxBlur(float* plane, int w, int h, int r) {
  if (r <= 0 || w <= 0 || h <= 0) return;
  TLHPlane<float> tmp(size_t(w) * h);
  BoxBlurPass(plane, tmp.data(), w, h, r);
}

void LHBoxBlur3(float* plane, TLHPlane<float>& tmp, int w, int h, int r) {
  if (r <= 0 || w <= 0 || h <= 0) return;
  if (tmp.size() < size_t(w) * h) tmp.resize(size_t(w) * h);
  for (int i = 0; i < 3; ++i) BoxBlurPass(plane, tmp.data(), w, h, r);
}

void LineHalftoneSettings(TLineHalftoneState& st, int p1, int p2, int p3, int p4, int p5) {
  // Callers pass 0..100 (3 to 40 pixels); a spacing under one pixel would divide the
  // lines by zero or less.
  st.Spacing = std::max(p1 * 0.37f + 3, 1.0f);
  const double theta = Clamp100(p2) * 1.8 * std::numbers::pi / 180;
  st.tx = float(std::cos(theta));
  st.ty = float(std::sin(theta));
  st.nx = float(-std::sin(theta));
  st.ny = float(std::cos(theta));
  st.KFlow = float(std::pow(Clamp100(p3) / 100.0, 1.5) * 10 * st.Spacing);
  st.WaveA = Clamp100(p4) / 100 * 1.25f * st.Spacing;
  st.WaveK = float(2 * std::numbers::pi / (6 * st.Spacing));
  st.ColorMix = Clamp100(p5) / 100;
  st.UseColor = st.ColorMix > 0;
}

void LineHalftone(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                  bool preview) {
  auto st = std::make_shared<TLineHalftoneState>();
  RequireEffectSource(src);
  const int w = src.width(), h = src.height();
  if (w < 3 || h < 3) return;
  st->w = w;
  st->h = h;
  CheckCancellation();
  st->AVector = VectorLookOn();
  const bool publish = !preview && KeptPictureOverride().isNull();
  st->NeedG = st->AVector || publish;

  LineHalftoneSettings(*st, p1, p2, p3, p4, p5);
  const int rD = std::max(1, plat::RoundI(0.3 * st->Spacing));
  const int rF = plat::RoundI(2.0 * st->Spacing) + 2;
  if (preview && EffectHost() != nullptr) {
    plat::Synchronize([&st] {
      if (IEffectRunHost* rh = EffectRunHost()) {
        const gfx::IPoint start = rh->PreviewStart();
        st->ox = start.x;
        st->oy = start.y;
      }
    });
  }

  const size_t n = size_t(w) * h;
  const gfx::ImageInfo info = gfx::ImageInfo::MakeBGRA(w, h, gfx::AlphaType::Unpremul);
  const bool flowOn = st->KFlow > 0;
  try {
    st->Pixels.resize(n);
  } catch (const std::bad_alloc&) {
    return;
  }
  st->Dark.resize(n);
  if (flowOn) st->Flow.resize(n);
  // The darkness (and its copy for the flow) of row y, while the row is in cache.
  auto darkRow = [&](int y) {
    const uint32_t* s = st->Pixels.data() + size_t(y) * w;
    float* d = st->Dark.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      const uint32_t p = s[x];
      const float a = float(p >> 24);
      const float luma =
          (0.299f * ((p >> 16) & 255) + 0.587f * ((p >> 8) & 255) + 0.114f * (p & 255)) / 255;
      d[x] = 1 - (luma * a + (255 - a)) / 255;
    }
    if (flowOn) std::copy_n(d, w, st->Flow.data() + size_t(y) * w);
  };
  {
    // Row by row on the pool: the conversion of a whole picture is the longest serial
    // step otherwise.
    const gfx::ImageInfo row = gfx::ImageInfo::MakeBGRA(w, 1, gfx::AlphaType::Unpremul);
    std::atomic<bool> read{true};
    plat::ParallelFor(0, h, [&](int y) {
      if (src.readPixels(row, st->Pixels.data() + size_t(y) * w, size_t(w) * 4, 0, y))
        darkRow(y);
      else
        read.store(false, std::memory_order_relaxed);
    });
    if (!read.load()) {
      const std::vector<uint32_t> px = ReadEffectPixels(src, info.alphaType);
      st->Pixels.assign(px.begin(), px.end());
      plat::ParallelFor(0, h, darkRow);
    }
  }
  // One scratch plane for every blur: a fresh one each time would fault its pages in again.
  // It, and the colour plane, go on as two of the region fields.
  TLHPlane<float> scratch;
  if (flowOn) LHBoxBlur3(st->Flow.data(), scratch, w, h, rF);
  CheckCancellation();
  LHBoxBlur3(st->Dark.data(), scratch, w, h, rD);
  Report(dst, preview, 30);

  TLHPlane<float> plane;
  if (st->UseColor) {
    plane.resize(n);
    TLHPlane<uint8_t>* inks[3] = {&st->InkR, &st->InkG, &st->InkB};
    for (TLHPlane<uint8_t>* ink : inks) ink->resize(n);
    auto channel = [&](int y, int c) {
      const uint32_t* s = st->Pixels.data() + size_t(y) * w;
      float* d = plane.data() + size_t(y) * w;
      const int shift = 16 - 8 * c;
      for (int x = 0; x < w; ++x) d[x] = float((s[x] >> shift) & 255);
    };
    plat::ParallelFor(0, h, [&](int y) { channel(y, 0); });
    for (int c = 0; c < 3; ++c) {
      LHBoxBlur3(plane.data(), scratch, w, h, rD);
      // Channel c rounded into its ink, and the next channel read in, row by row.
      TLHPlane<uint8_t>& ink = *inks[c];
      plat::ParallelFor(0, h, [&](int y) {
        const float* d = plane.data() + size_t(y) * w;
        uint8_t* o = ink.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x) o[x] = uint8_t(std::clamp(sketch::RoundEven(d[x]), 0, 255));
        if (c < 2) channel(y, c + 1);
      });
    }
  }
  CheckCancellation();
  Report(dst, preview, 50);

  BuildLineHalftoneTables(*st);
  if (st->NeedG) {
    st->GF.swap(scratch);
    st->QF.swap(plane);
    st->GF.resize(n);
    st->QF.resize(n);
    st->SPF.resize(n);
  }
  U_WC4Base::Release(scratch, plane);
  // The lines replace the source words row by row, premultiplied as drawing the
  // unpremultiplied words would make them.
  {
    const gfx::ImageInfo from = gfx::ImageInfo::MakeBGRA(w, 1, gfx::AlphaType::Unpremul),
                         to = gfx::ImageInfo::MakeBGRA(w, 1);
    plat::ParallelFor(0, h, [&](int y) {
      LineHalftoneRow(*st, y);
      uint32_t* row = st->Pixels.data() + size_t(y) * w;
      gfx::ConvertPixels(to, row, size_t(w) * 4, from, row, size_t(w) * 4);
    });
  }
  CheckCancellation();
  // The deferred region builder keeps the state alive: it holds only what the
  // regions need.
  U_WC4Base::Release(st->Dark, st->Flow);
  auto out = std::make_shared<TLHPlane<uint32_t>>(std::move(st->Pixels));
  U_WC4Base::Release(st->Pixels);
  const gfx::Image lines = gfx::Image::MakeWrap(gfx::ImageInfo::MakeBGRA(w, h), out->data(),
                                                size_t(w) * 4, [out]() mutable { out.reset(); });
  if (lines.isNull()) return;

  std::vector<TVectorizeRegion> regions;
  if (st->AVector) {
    Report(dst, preview, 75);
    regions = Regions(*st, true);
    U_WC4Base::Release(st->GF, st->QF, st->SPF);
    CheckCancellation();
    FillVectorRegions(regions, dst, 0);
  } else if (dst.width() == w && dst.height() == h &&
             dst.info().colorType == gfx::ColorType::BGRA_8888 &&
             dst.info().alphaType == gfx::AlphaType::Premul && dst.pixels() != nullptr) {
    // Premultiplied lines drawn over a cleared surface are the lines themselves.
    uint8_t* base = static_cast<uint8_t*>(dst.pixels());
    const size_t rb = dst.rowBytes();
    plat::ParallelFor(0, h, [&](int y) {
      std::copy_n(out->data() + size_t(y) * w, w, reinterpret_cast<uint32_t*>(base + y * rb));
    });
  } else {
    gfx::Canvas& canvas = *dst.canvas();
    canvas.clear(gfx::kColorTransparent);
    canvas.drawImage(lines, 0, 0);
    dst.flush();
  }

  if (publish) {
    TPendingVectorResult pending;
    pending.PendingVectorRegions = std::move(regions);
    if (!st->AVector) {
      std::shared_ptr<const TLineHalftoneState> keep = st;
      pending.PendingVectorSource = [keep] { return Regions(*keep, false); };
    }
    pending.PendingVectorMode = st->AVector;
    pending.PendingVectorScale = 0;
    pending.PendingVectorBackdrop = lines;
    SetPendingVectorResult(std::move(pending));
    if (st->AVector) RenderPendingVectorView(false);
  }
  Report(dst, preview, 101);
}

void RegisterLineHalftone() { RegisterEffectRoutine(506, LineHalftone, 3); }
