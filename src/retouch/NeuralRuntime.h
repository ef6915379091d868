#pragma once
// The neural runtime's shared state: the add-on table, the one add-on lock and the
// count of active model runs. The runtime itself is loaded at run time, never linked.
#include <atomic>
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
// Tests move the per-user add-on root; empty restores the default.
void SetNetAddOnRootOverride(const std::string& root);

// Guards session creation, the start of a run and every installation or removal.
std::mutex& NetLock();
// Model runs in progress; changed only under NetLock.
extern std::atomic<int> NetActiveRuns;

// Releases every session and the runtime; only under NetLock with no run active.
void UnloadNetRuntime();

}  // namespace U_EraserNet
