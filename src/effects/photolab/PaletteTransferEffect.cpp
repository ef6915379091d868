/*
 * Runs the palette transfer for one picture. PaletteTransfer fetches the reference and the whole
 * source on the main thread, takes the colour table from a one-entry cache or builds it from two
 * reduced samples, hands the swatches to a receiver and maps the rows block by block. The caches
 * share EffectLock, and the two hooks have gHookLock. The slow work is done outside these locked
 * sections, and shared pointers keep a table alive for a run that still uses it after another run
 * has replaced the entry.
 */
#include "effects/photolab/PaletteTransferEffect.h"

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/EffectRunState.h"
#include "core/IEffectHost.h"
#include "effects/photolab/PaletteTransfer.h"
#include "effects/photolab/PhotoLabPixels.h"
#include "platform/Format.h"
#include "platform/MainThread.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/Surface.h"

// The built-in reference picture, linked into the program.
asm(".section .rodata\n"
    ".balign 16\n"
    "mq_palette_reference_begin:\n"
    ".incbin \"" MQ_SOURCE_DIR
    "/resources/PaletteReference.jpg\"\n"
    "mq_palette_reference_end:\n"
    ".previous\n");
// Declared as arrays, so each name stands for an address and their difference is the length of the
// picture in bytes.
extern "C" const char mq_palette_reference_begin[];
extern "C" const char mq_palette_reference_end[];

using namespace photolab;

namespace {

constexpr int kRowBlock = 64;

// Both caches are guarded by EffectLock, held only to copy or replace an entry.
struct TTableCache {
  std::string Key;
  std::shared_ptr<const std::vector<float>> Table;
  std::shared_ptr<const std::vector<uint32_t>> Palette;
};
TTableCache gTable;

struct TSampleSlot {
  uint64_t Id = 0;
  std::shared_ptr<const std::vector<uint8_t>> Bytes;
};
TSampleSlot gSamples[2];

std::atomic<uint64_t> gBuilds{0}, gReductions{0};

std::mutex gHookLock;
TPaletteReferenceProvider gProvider;
TPaletteSwatchReceiver gReceiver;

// Returns a copy so that the hook is called without gHookLock; a hook that replaced itself would
// otherwise lock the same mutex twice.
template <typename F>
F HookCopy(const F& hook) {
  std::lock_guard<std::mutex> g(gHookLock);
  return hook;
}

void DrawThrough(const gfx::Image& src, gfx::Surface& dst) {
  dst.canvas()->drawImage(src, 0, 0, gfx::SamplingOptions::Nearest(), nullptr);
  dst.flush();
}

std::vector<uint8_t> ReduceToSample(const gfx::Image& image) {
  const int w = image.width(), h = image.height();
  // The scale never exceeds 1, so small pictures keep their size. 4000 x 1000 becomes 200 x 50;
  // 4000 x 5 would round to a height of 0, hence the minimum of 1.
  const double f = std::min(1.0, 200.0 / std::max(w, h));
  const int sw = std::max(1, RoundD(w * f)), sh = std::max(1, RoundD(h * f));
  auto surface = gfx::Surface::MakeRaster(sw, sh);
  if (!surface) return {};
  gfx::Canvas* c = surface->canvas();
  c->clear(gfx::kColorTransparent);
  c->drawImageRect(image, gfx::Rect::MakeWH(float(w), float(h)),
                   gfx::Rect::MakeWH(float(sw), float(sh)), gfx::SamplingOptions::Medium(),
                   nullptr);
  std::vector<uint32_t> px(size_t(sw) * sh);
  // Unpremultiplied pixels are read so that partly transparent ones count with their own colour
  // and not a darkened one.
  if (!surface->makeImageSnapshot().readPixels(
          gfx::ImageInfo::MakeBGRA(sw, sh, gfx::AlphaType::Unpremul), px.data(), size_t(sw) * 4))
    return {};
  std::vector<uint8_t> bytes;
  bytes.reserve(px.size() * 3);
  for (const uint32_t p : px)
    if (ChA(p) >= 128) {
      bytes.push_back(uint8_t(ChR(p)));
      bytes.push_back(uint8_t(ChG(p)));
      bytes.push_back(uint8_t(ChB(p)));
    }
  return bytes;
}

}  // namespace

void SetPaletteReferenceProvider(TPaletteReferenceProvider provider) {
  std::lock_guard<std::mutex> g(gHookLock);
  gProvider = std::move(provider);
}

void SetPaletteSwatchReceiver(TPaletteSwatchReceiver receiver) {
  std::lock_guard<std::mutex> g(gHookLock);
  gReceiver = std::move(receiver);
}

gfx::Image BuiltInPaletteReference() {
  // Decoded once, on the first call; a failure caught below is kept as an empty picture and not
  // tried again. The byte array only refers to the embedded data, which lives as long as the
  // program.
  static const gfx::Image picture = []() -> gfx::Image {
    try {
      const QByteArray bytes = QByteArray::fromRawData(
          mq_palette_reference_begin,
          static_cast<int>(mq_palette_reference_end - mq_palette_reference_begin));
      const gfx::Image img = gfx::DecodeImageData(bytes);
      const int w = img.width(), h = img.height();
      if (std::max(w, h) <= 512) return img;
      const double f = 512.0 / std::max(w, h);
      const int nw = std::max(1, RoundD(w * f)), nh = std::max(1, RoundD(h * f));
      auto s = gfx::Surface::MakeRaster(nw, nh);
      if (!s) return {};
      s->canvas()->drawImageRect(img, gfx::Rect::MakeWH(float(w), float(h)),
                                 gfx::Rect::MakeWH(float(nw), float(nh)),
                                 gfx::SamplingOptions::High(), nullptr);
      return s->makeImageSnapshot();
    } catch (const std::exception&) {
      return {};
    }
  }();
  return picture;
}

std::vector<uint8_t> CachedSampleImage(const gfx::Image& image, int slot) {
  if (image.isNull() || slot < 0 || slot > 1) return {};
  {
    std::lock_guard<std::recursive_mutex> g(EffectLock);
    const TSampleSlot& s = gSamples[slot];
    if (s.Id == image.uniqueID() && s.Bytes && !s.Bytes->empty()) return *s.Bytes;
  }
  gReductions.fetch_add(1);
  // The lock is not held here, so two threads may reduce the same image at once; the last to
  // finish fills the slot. An empty result is not stored, so the next call tries again.
  std::vector<uint8_t> bytes = ReduceToSample(image);
  if (bytes.empty()) return bytes;
  auto kept = std::make_shared<const std::vector<uint8_t>>(bytes);
  std::lock_guard<std::recursive_mutex> g(EffectLock);
  gSamples[slot] = {image.uniqueID(), std::move(kept)};
  return bytes;
}

TPaletteCacheCounts PaletteCacheCounts() { return {gBuilds.load(), gReductions.load()}; }

void PaletteTransfer(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                     int p5, bool preview) {
  if (src.isNull() || dst.canvas() == nullptr) return;
  // In these cases src may be only a part of the picture, so the analysis uses the host's source
  // image, or src if there is none.
  const bool crop = preview || !KeptPictureOverride().isNull();

  // Previews and tiles analyse the whole picture, so that they match a full run.
  gfx::Image ref, whole;
  plat::Synchronize([&] {
    if (const TPaletteReferenceProvider provider = HookCopy(gProvider)) ref = provider();
    if (crop)
      if (IEffectHost* host = EffectHost()) whole = host->SourceImage();
  });
  if (whole.isNull()) whole = src;
  if (ref.isNull()) {
    DrawThrough(src, dst);
    return;
  }
  if (!preview) SafeUpdateProgress(5);

  // p1 is left out because it only sets the mix at the end, so changing it reuses the table. A
  // change of either image or of p2 to p5 leads to a new build.
  const std::string key =
      plat::Format("%llu|%llu|%d|%d|%d|%d", static_cast<unsigned long long>(whole.uniqueID()),
                   static_cast<unsigned long long>(ref.uniqueID()), p2, p3, p4, p5);
  std::shared_ptr<const std::vector<float>> table;
  std::shared_ptr<const std::vector<uint32_t>> palette;
  {
    std::lock_guard<std::recursive_mutex> g(EffectLock);
    if (gTable.Key == key) table = gTable.Table, palette = gTable.Palette;
  }
  if (!table) {
    const std::vector<uint8_t> srcSample = CachedSampleImage(whole, 0);
    const std::vector<uint8_t> refSample = CachedSampleImage(ref, 1);
    auto built = std::make_shared<std::vector<float>>();
    auto colours = std::make_shared<std::vector<uint32_t>>();
    gBuilds.fetch_add(1);
    BuildPaletteTransfer(*built, srcSample, refSample, p2, p3, p4, p5, *colours);
    table = std::move(built);
    palette = std::move(colours);
    // An empty table is not cached, so it does not push out a usable one.
    if (!table->empty()) {
      std::lock_guard<std::recursive_mutex> g(EffectLock);
      gTable = {key, table, palette};
    }
  }
  if (table->empty()) {
    DrawThrough(src, dst);
    return;
  }
  if (!preview) SafeUpdateProgress(10);

  // The lambda holds copies of the receiver and the palette pointer, since it may run after this
  // function has returned. It is queued before the rows are mapped, so a run cancelled during the
  // mapping still delivers its palette.
  if (const TPaletteSwatchReceiver receiver = HookCopy(gReceiver))
    plat::Queue([receiver, palette] {
      IEffectHost* host = EffectHost();
      if (host == nullptr || !host->IsBeingDestroyed()) receiver(*palette);
    });

  // ApplyPaletteTransfer expects premultiplied BGRA, whatever the format of src.
  const gfx::Image snap = src.asPremulBGRA();
  if (snap.isNull() || snap.pixels() == nullptr) return;
  // Every pixel of the picture is written; only a larger surface needs clearing.
  if (dst.width() > snap.width() || dst.height() > snap.height())
    dst.canvas()->clear(gfx::kColorTransparent);
  const gfx::PixelMap pm = dst.pixelMap();
  if (pm.isEmpty()) return;
  const int w = std::min(snap.width(), dst.width()), h = std::min(snap.height(), dst.height());
  // A p1 of 100 gives exactly 1, which makes ApplyPaletteTransfer skip the mix.
  const float amount = float(std::clamp(p1, 0, 100)) / 100.0f;

  // The run's own thread asks for cancellation ahead of each block of rows.
  ForRowBlocks(
      h, kRowBlock, [&](int) { return !IsEffectCancelled(); },
      [&](int y) { ApplyPaletteTransfer(*table, snap.row32(y), pm.row32(y), w, amount); });
  dst.flush();

  if (preview) {
    SafeUpdatePreview(&dst, 101);
    return;
  }
  SafeUpdateProgress(100);
  const gfx::Image result = dst.makeImageSnapshot();
  plat::Synchronize([&] {
    IEffectHost* host = EffectHost();
    // A cancelled run may have left rows unmapped, so its result is not shown.
    if (host != nullptr && !host->GetCancel()) ShowIntermediateResult(result, -1);
  });
}
