#pragma once
// The neural runtime's shared state: the add-on table, the one add-on lock and the
// count of active model runs. The runtime itself is loaded at run time, never linked.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

namespace U_EraserNet {

enum class TNetAddOn { naEraser = 0, naUpscaler = 1 };

using plat::Exception;
MQ_DECLARE_EXCEPTION(ENet, Exception);

// The runtime library's file name.
extern const char* const kNetRuntimeLibrary;
const char* NetAddOnFolderName(TNetAddOn addOn);
const char* NetModelFileName(TNetAddOn addOn);

// The per-user add-on folder, with a trailing separator.
std::string NetAddOnUserFolder(TNetAddOn addOn);
// Program folder + add-on folder, program folder, per-user folder (trailing separators).
std::vector<std::string> NetAddOnFolders(TNetAddOn addOn);
// A regular file name inside folder.
bool NetHasFile(const std::string& folder, const std::string& name);
// Tests move the per-user add-on root; empty restores the default.
void SetNetAddOnRootOverride(const std::string& root);

// Guards session creation, the start of a run and every installation or removal.
std::mutex& NetLock();
// Model runs in progress; changed only under NetLock.
extern std::atomic<int> NetActiveRuns;

// Releases every session and the runtime; only under NetLock with no run active.
void UnloadNetRuntime();

// Intra-operation threads of new sessions; 0 (or below) lets the runtime choose.
extern std::atomic<int> NetThreadCount;
// Why the last load or session creation failed; empty when nothing failed.
std::string NetRuntimeError();

// Fills the pixels (ARGB words, w x h) where mask is not 0; empty when refused or
// failed (w or h below 8, a pixel not opaque, no add-on, a runtime error).
std::vector<uint32_t> NetEraserRun(const std::vector<uint32_t>& pixels,
                                   const std::vector<uint8_t>& mask, int w, int h);
// Called after each tile with (done, total); setting cancel ends the run.
using TNetRunProgress = std::function<void(int done, int total, bool& cancel)>;
// The x4 enlargement (4w x 4h ARGB words) tile by tile (NetTileSize); empty when
// refused, cancelled or failed.
std::vector<uint32_t> NetUpscalerRun(const uint32_t* pixels, size_t count, int w, int h,
                                     const TNetRunProgress& progress);

}  // namespace U_EraserNet
