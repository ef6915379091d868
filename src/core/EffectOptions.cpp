/*
 * Answers which options apply to an effect, from its code, the host's parameter table and state of
 * the calling thread. An active thread override wins over the table and is returned before the
 * code is even checked. The brush work is stored once for the process but handed back only to the
 * thread that set it.
 */
#include "core/EffectOptions.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "core/EffectThreadState.h"
#include "core/IEffectHost.h"
#include "core/TParameters.h"

namespace {

struct TThreadOptionOverride {
  bool Active = false;
  int Level = 0;
  bool SmoothEdges = false;
};
thread_local TThreadOptionOverride tOverride;

std::mutex gBrushWorkLock;
TBrushWork gBrushWork;
std::thread::id gBrushWorkOwner;  // default id = no thread

}  // namespace

bool HasAngularity(int code) {
  return (code >= 100 && code <= 104) || code == 200 || (code >= 202 && code <= 204) ||
         code == 300 || code == 301 || (code >= 306 && code <= 309) || (code >= 500 && code <= 503);
}

TEffectId SplitEffectId(int code) {
  TEffectId id;
  // Code 204 gives List 2 and Item 4, which the getters look up at index 2 * 20 + 4 = 44. An Item
  // above 19 would run into the next list's entries.
  id.List = code / 100;
  id.Item = code % 100;
  id.Ok = EffectHost() != nullptr && code >= 0 && id.List <= 9 && id.Item <= 19;
  return id;
}

int GetEffectOptionValue(int code) {
  if (tOverride.Active) return tOverride.Level;
  TEffectId id = SplitEffectId(code);
  if (!id.Ok) return 0;
  TParameters p = EffectHost()->EffectParameters(id.List * 20 + id.Item);
  return p.Angular ? p.AngularLevel : 0;
}

bool GetEffectOptionFlag(int code) {
  if (tOverride.Active) return tOverride.SmoothEdges;
  TEffectId id = SplitEffectId(code);
  if (!id.Ok) return false;
  return EffectHost()->EffectParameters(id.List * 20 + id.Item).SmoothEdges;
}

void SetThreadOptionOverride(bool active, int level, bool smoothEdges) {
  tOverride = {active, level, smoothEdges};
}

bool KeepsPicture(int code) {
  return code == 100 || code == 101 || code == 102 || code == 200 || code == 201;
}

gfx::IRect GetPreviewRect() { return ThreadPreviewRect; }

// Without a distance map every point counts as near. Pixel (40, 20) falls in cell (2, 1); points
// outside the map use the nearest border cell.
bool TBrushWork::Near(int ax, int ay, int reach) const {
  if (Dist.empty()) return true;
  int cx = std::clamp(ax / 16, 0, Cols - 1);
  int cy = std::clamp(ay / 16, 0, Rows - 1);
  return reach >= Dist[cx + cy * Cols];
}

float TBrushWork::Fraction(int reach) const {
  if (Dist.empty()) return 1.0f;
  auto n = std::count_if(Dist.begin(), Dist.end(), [reach](int d) { return d <= reach; });
  return static_cast<float>(n) / static_cast<float>(Dist.size());
}

void SetBrushWork(const TBrushWork& work) {
  std::lock_guard<std::mutex> g(gBrushWorkLock);
  gBrushWork = work;
  // Storing an empty work clears the owner, so every thread then gets an empty one back.
  gBrushWorkOwner = work.Dist.empty() ? std::thread::id() : std::this_thread::get_id();
}

TBrushWork GetBrushWork() {
  std::lock_guard<std::mutex> g(gBrushWorkLock);
  if (gBrushWorkOwner != std::thread::id() && gBrushWorkOwner == std::this_thread::get_id())
    return gBrushWork;
  return {};
}
