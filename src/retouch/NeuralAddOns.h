#pragma once
// The neural add-ons: where each is installed, its download (HTTP GET with progress,
// status 200 and SHA-256 checked), unpacking into the per-user add-on folder and
// removal, all kept away from running models.
#include <cstdint>
#include <functional>
#include <string>

#include "core/NetProgress.h"
#include "retouch/NeuralRuntime.h"

namespace U_EraserNet {

bool NetAddOnsOffered();
// 0 not installed, 1 beside the program, 2 in the per-user folder with the runtime.
int NetAddOnStatus(TNetAddOn addOn);
// True when the add-on is installed afterwards.
bool NetDownload(const TNetProgress& progress, TNetAddOn addOn);
// True when the per-user folder was removed (or did not exist).
bool NetRemove(TNetAddOn addOn);
// Runs proc under NetLock once no model run is active; false after tries rounds.
bool RunWhenNetIdle(const std::function<void()>& proc, int tries);
// Unpacks the archive's top-level files into folder, mainFile last. Raises on an
// unreadable archive or a member named outside the folder.
void NetUnpackZip(const std::string& zipFile, const std::string& folder,
                  const std::string& mainFile);

// The download address: the settings' replacement when given, else the built-in one.
std::string NetAddOnUrl(TNetAddOn addOn);
// The expected SHA-256 of the archive (64 hex digits).
std::string NetAddOnDigest(TNetAddOn addOn);
void SetNetAddOnDigest(TNetAddOn addOn, const std::string& hex);

// SHA-256 of a file as lower-case hex; empty when unreadable.
std::string FileSha256(const std::string& path);

}  // namespace U_EraserNet
