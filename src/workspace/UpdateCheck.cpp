/*
 * Fetches a version text over HTTP and turns it into one of four outcomes. CheckForUpdateNow folds
 * exceptions and answers other than 200 into a single flag; DecideUpdate then shortens and parses
 * both versions and compares them as numbers.
 */
#include "workspace/UpdateCheck.h"

#include <cctype>

#include "core/Settings.h"

const char* const kBuiltInVersion = "4.80 alpha 1";
const char* const kDefaultUpdateUrl = "https://downloads.marquevellin.app/orbis_version.txt";

std::string UpdateUrl() { return GetSetting("updateurl", kDefaultUpdateUrl); }

namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

bool WholeNumber(const std::string& s, int& v) {
  // Nine digits give at most 999999999, which fits a 32-bit int, so the sum below cannot overflow.
  if (s.empty() || s.size() > 9) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return true;
}

// Printable ASCII and line breaks only: anything else is not a version text.
bool Readable(const std::string& s) {
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\r' && c != '\n' && c != '\t') || c > 0x7E) return false;
  return true;
}

}  // namespace

std::string ShortVersion(const std::string& version) {
  const std::string t = Trim(version);
  size_t cut = t.find('_');
  // An underscore wins even after a blank: "4.80 rc_1" becomes "4.80 rc", which ParseVersion
  // refuses.
  if (cut == std::string::npos) cut = t.find(' ');
  return cut == std::string::npos ? t : t.substr(0, cut);
}

bool ParseVersion(const std::string& shortVersion, int& major, int& minor) {
  std::string s = shortVersion;
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.erase(0, 1);
  // Splits at the first dot, so "4.80.1" leaves "80.1" as the minor part and is refused.
  const size_t dot = s.find('.');
  if (dot == std::string::npos) return false;
  return WholeNumber(s.substr(0, dot), major) && WholeNumber(s.substr(dot + 1), minor);
}

TUpdateOutcome DecideUpdate(bool transferred, const std::string& remoteText, bool asked,
                            const std::string& builtIn) {
  TUpdateOutcome o;
  if (!transferred) {
    o.Kind = asked ? TUpdateOutcome::ukFailed : TUpdateOutcome::ukNothing;
    return o;
  }
  const std::string remote = Trim(remoteText);
  int lMajor = 0, lMinor = 0, rMajor = 0, rMinor = 0;
  o.Local = ShortVersion(builtIn);
  o.Remote = ShortVersion(remote);
  // An unreadable answer, such as a web page, shows nothing even when asked; the fresh outcome
  // drops the versions already filled in.
  if (!Readable(remote) || !ParseVersion(o.Local, lMajor, lMinor) ||
      !ParseVersion(o.Remote, rMajor, rMinor))
    return TUpdateOutcome{};
  // The minor part is a number, not a decimal fraction: 4.80 is newer than 4.9, because 80 > 9.
  const bool notOlder = lMajor > rMajor || (lMajor == rMajor && lMinor >= rMinor);
  o.Kind = notOlder ? TUpdateOutcome::ukUpToDate : TUpdateOutcome::ukNewer;
  return o;
}

TUpdateOutcome CheckForUpdateNow(const std::string& url, bool asked,
                                 const plat::THttpLimits& limits) {
  plat::THttpAnswer a;
  try {
    a = plat::HttpGet(url, limits);
  } catch (...) {
    a = plat::THttpAnswer{};
  }
  return DecideUpdate(a.Transferred && a.Status == 200, a.Body, asked);
}
