#pragma once
// Comparing the program's version with the version text on the update server.
#include <functional>
#include <string>

#include "platform/Http.h"

// The version the program announces (the splash shows the same text).
extern const char* const kBuiltInVersion;
// Where the version text is fetched: the setting "updateurl", else this address.
extern const char* const kDefaultUpdateUrl;
std::string UpdateUrl();

// Trimmed and cut before the first "_", or when there is none, before the first blank:
// "4.80 alpha 1" -> "4.80".
std::string ShortVersion(const std::string& version);
// Major and minor of a short version ("v4.80" -> 4, 80); false unless it is exactly
// two whole numbers around one ".".
bool ParseVersion(const std::string& shortVersion, int& major, int& minor);

struct TUpdateOutcome {
  enum TKind {
    ukNothing,   // show nothing
    ukUpToDate,  // "up to date" in the status label
    ukFailed,    // the server could not be asked (only when asked)
    ukNewer,     // the update panel
  };
  TKind Kind = ukNothing;
  std::string Local, Remote;  // the short versions (ukUpToDate, ukNewer)
};

// What to show for an answer: transferred is false when the server was not reached
// or did not answer 200; remoteText is the body.
TUpdateOutcome DecideUpdate(bool transferred, const std::string& remoteText, bool asked,
                            const std::string& builtIn = kBuiltInVersion);

// Fetches url and decides (any thread; blocks up to the limits' time-outs). Never runs
// or stores what it fetched.
TUpdateOutcome CheckForUpdateNow(const std::string& url, bool asked,
                                 const plat::THttpLimits& limits = {});
