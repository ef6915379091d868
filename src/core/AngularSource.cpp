// The "Angularity" pre-pass of an effect's source picture.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

#include "core/AngularRemap.h"
#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/IEffectHost.h"
#include "core/WorkerTeam.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/Parallel.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Sampling.h"

namespace {
std::mutex gLabellerLock;
TAngularLabeller gLabeller;

TAngularLabeller Labeller() {
  // Returns a copy, so the labeller runs without the lock held and may be replaced meanwhile.
  std::lock_guard<std::mutex> g(gLabellerLock);
  return gLabeller;
}
// The picture drawn scaled onto ww x wh with bilinear filtering from the nearest
// mip level, read back unpremultiplied.
std::vector<uint8_t> WorkingCopy(const gfx::Image& image, int ww, int wh) {
  // The matrix leads from working pixels back to image pixels, which is why the scale is image
  // size over working size.
  const gfx::Matrix toImage =
      gfx::Matrix::Scale(double(image.width()) / ww, double(image.height()) / wh);
  const gfx::Image premul = image.asPremulBGRA();
  if (premul.isNull()) return {};
  std::vector<uint8_t> work(size_t(ww) * wh * 4);
  std::atomic<bool> failed{false};
  constexpr int kBlock = 64;
  // Blocks of 64 rows run in parallel, each with its own sampler and row buffer, and write
  // separate rows of work. With 1000 rows there are 16 blocks, the last with 40 rows.
  plat::ParallelFor(0, (wh + kBlock - 1) / kBlock, [&](int block) {
    auto sampler = gfx::MakeImageSampler(premul, toImage, gfx::SamplingOptions::Medium(),
                                         gfx::TileMode::Clamp, gfx::TileMode::Clamp);
    // A worker only raises the flag; the whole copy is then given up as an empty vector, which
    // AngularSource turns into an exception.
    if (!sampler) {
      failed.store(true);
      return;
    }
    std::vector<gfx::PMColor> row(ww);
    for (int y = block * kBlock; y < std::min(wh, (block + 1) * kBlock); ++y) {
      sampler->sampleSpan(0, y, ww, row.data());
      uint8_t* out = &work[size_t(y) * ww * 4];
      for (int x = 0; x < ww; ++x) {
        const gfx::Color c = gfx::UnpremultiplyPM(row[x]);
        out[x * 4 + 0] = uint8_t(gfx::ColorGetB(c));
        out[x * 4 + 1] = uint8_t(gfx::ColorGetG(c));
        out[x * 4 + 2] = uint8_t(gfx::ColorGetR(c));
        out[x * 4 + 3] = uint8_t(gfx::ColorGetA(c));
      }
    }
  });
  if (failed.load()) return {};
  return work;
}

}  // namespace

void SetAngularLabeller(TAngularLabeller labeller) {
  std::lock_guard<std::mutex> g(gLabellerLock);
  gLabeller = std::move(labeller);
}

// Returns src itself when there is nothing to do or the pixels cannot be read; a failed working
// copy throws instead. Otherwise the labeller segments a scaled copy and AngularRemap rewrites the
// full-size pixels from it.
gfx::Image AngularSource(int code, const gfx::Image& src) {
  if (src.isNull() || !HasAngularity(code) || !EffectHost()) return src;
  const int level = std::clamp(GetEffectOptionValue(code), 0, 100);
  if (level <= 0) return src;
  TAngularLabeller labeller = Labeller();
  if (!labeller) return src;

  // A preview's part is treated at the scale of the whole picture.
  int fullW = src.width(), fullH = src.height();
  plat::Synchronize([&] {
    // The host is looked up again, as it may have gone since the check at the top. Without it the
    // size of src stands in.
    if (IEffectHost* host = EffectHost()) {
      gfx::Image whole = host->SourceImage();
      if (!whole.isNull()) {
        fullW = whole.width();
        fullH = whole.height();
      }
    }
  });
  const TAngularParams params = AngularParamsForLevel(level);

  gfx::Image raster = src.makeRasterImage();
  if (raster.isNull()) return src;
  const int w = raster.width(), h = raster.height();
  if (w < 2 || h < 2) return src;
  std::vector<uint8_t> srcBuf(size_t(w) * h * 4);
  if (!raster.readPixels(gfx::ImageInfo::MakeBGRA(w, h), srcBuf.data(), size_t(w) * 4)) return src;

  // The whole picture's shorter side maps to 1000 working pixels.
  const double m = std::min(fullW, fullH);
  const int ww = std::max(2, int(std::nearbyint(w * 1000.0 / m)));
  const int wh = std::max(2, int(std::nearbyint(h * 1000.0 / m)));

  std::vector<uint8_t> work = WorkingCopy(raster, ww, wh);
  if (work.empty()) throw plat::Exception("Angularity: work copy read-back failed");

  TOPImage image;
  image.SetSize(ww, wh);
  for (int y = 0; y < wh; ++y) {
    uint8_t* out = image.Row(y);
    const uint8_t* in = &work[size_t(y) * ww * 4];
    for (int x = 0; x < ww; ++x) {
      // The labeller's image has three bytes per pixel, so alpha is dropped.
      out[x * 3 + 0] = in[x * 4 + 0];
      out[x * 3 + 1] = in[x * 4 + 1];
      out[x * 3 + 2] = in[x * 4 + 2];
    }
  }
  // The seed depends only on the whole picture's size, so repeated runs and previews of one
  // picture start from the same value.
  const int32_t seed = int32_t((uint32_t(fullW) << 16) ^ uint32_t(fullH) ^ 0x9E3779B9u);
  std::vector<int> labels;
  std::vector<int> fine = labeller(image, params.Scale, params.Lambda, params.Reach,
                                   DefaultWorkerCount(), seed, labels);
  CheckCancellation();

  AngularRemap(srcBuf.data(), w, h, work.data(), ww, wh, labels, fine, params.Scale);
  // Frees the working copy before the result is wrapped.
  work = {};
  // The image only wraps these bytes. The release callback holds a share of the buffer, which
  // keeps it alive as long as the callback exists.
  auto buf = std::make_shared<std::vector<uint8_t>>(std::move(srcBuf));
  gfx::Image out =
      gfx::Image::MakeWrap(gfx::ImageInfo::MakeBGRA(w, h), buf->data(), size_t(w) * 4, [buf] {});
  return out.isNull() ? src : out;
}
