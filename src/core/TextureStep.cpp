// The paper texture laid over the result of an interactive run.
#include <cmath>
#include <mutex>

#include "core/EffectOptions.h"
#include "core/IEffectHost.h"
#include "platform/gfx/Image.h"

namespace {
std::mutex gHooksLock;
TTextureHooks gHooks;

// A copy is returned so that the hooks run after the lock is released; a hook that calls
// SetTextureHooks itself then can't deadlock.
TTextureHooks Hooks() {
  std::lock_guard<std::mutex> g(gHooksLock);
  return gHooks;
}
}  // namespace

void SetTextureHooks(TTextureHooks hooks) {
  std::lock_guard<std::mutex> g(gHooksLock);
  gHooks = std::move(hooks);
}

TTextureStep PrepareTextureStep() {
  TTextureStep step;
  IEffectHost* host = EffectHost();
  TTextureHooks hooks = Hooks();
  // With the texture off or no converter set, the step goes back as constructed; ApplyTextureStep
  // does nothing when its table is empty.
  if (!host || !host->AddTextureOn() || !hooks.TextureToHeightTable) return step;
  gfx::Image bitmap = host->StoredTextureBitmap();
  if (bitmap.isNull()) return step;
  step.Table = hooks.TextureToHeightTable(bitmap, step.Mean);
  // Halves go to the even neighbour in the default rounding mode: 2.5 gives 2, 3.5 gives 4.
  step.Strength = int(std::nearbyint(host->StoredTextureStrength()));
  step.Scale = host->StoredTextureScale();
  return step;
}

void ApplyTextureStep(gfx::Image& result, const TTextureStep& step) {
  if (step.Table.Empty() || result.isNull()) return;
  // Read afresh, as the hooks may have been replaced since the step was prepared.
  TTextureHooks hooks = Hooks();
  if (hooks.ApplyTextureHeights)
    hooks.ApplyTextureHeights(result, step.Table, step.Mean, step.Strength, step.Scale);
}

// False is returned before image is touched.
bool ApplyTextureBitmap(gfx::Image& image, const gfx::Image& bitmap, int strength, float scale) {
  TTextureHooks hooks = Hooks();
  if (image.isNull() || bitmap.isNull() || !hooks.TextureToHeightTable ||
      !hooks.ApplyTextureHeights)
    return false;
  int mean = 0;
  const THeightTable table = hooks.TextureToHeightTable(bitmap, mean);
  if (table.Empty()) return false;
  hooks.ApplyTextureHeights(image, table, mean, strength, scale);
  return true;
}
