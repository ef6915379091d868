/*
 * Installs, removes and reports on the two downloadable model packages. NetDownload fetches an
 * archive to a temporary file, checks the HTTP status and the digest, and unpacks it inside
 * RunWhenNetIdle after UnloadNetRuntime has let go of the sessions and the library. NetRemove goes
 * through the same idle check before deleting. Whether an add-on counts as installed is read from
 * the files on disk each time, not from a stored flag. A static initializer at the end hands these
 * functions to the windows' hooks.
 */
#include "retouch/NeuralAddOns.h"

#include <curl/curl.h>

#include <QCryptographicHash>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "effectpanel/AdvancedParams.h"
#include "effectpanel/EraserNetForm.h"
#include "platform/CurlLibrary.h"
#include "platform/Zip.h"
#include "workspace/Resize.h"

namespace fs = std::filesystem;

namespace U_EraserNet {

namespace {

const char* const kServer = "https://downloads.marquevellin.app";

std::mutex& DigestLock() {
  static std::mutex m;
  return m;
}

// Not published yet: no download matches until the archives are.
std::string gDigest[2] = {std::string(64, '0'), std::string(64, '0')};

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A member name that stays inside the folder at its top level; empty otherwise.
bool IsTopLevelName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name != "." && name != ".." &&
         name.find(':') == std::string::npos;
}

// Zip names use '/', but a name may also carry backslashes, which fs::path does not split on
// Linux; hence the separate text tests. "a/../b" and "..\b" are refused, while "a..b" passes
// because no whole component is "..".
bool IsSafeMemberName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos)
    return false;
  const fs::path p(name);
  for (const fs::path& part : p)
    if (part == "..") return false;
  return name.find("\\..") == std::string::npos && name.rfind("..\\", 0) == std::string::npos;
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};

using plat::Curl;
using plat::CurlCleanup;
using plat::TCurlApi;

struct Transfer {
  FILE* file;
  const TNetProgress* progress;
};

// fwrite returns items, libcurl expects bytes. A return that differs from the bytes handed over
// makes libcurl fail the transfer, so a short write on a full disk ends the download.
size_t WriteBody(char* data, size_t size, size_t n, void* user) {
  return std::fwrite(data, size, n, static_cast<Transfer*>(user)->file) * size;
}

// libcurl gives the total first, while the progress callback takes the current count first. A
// non-zero return aborts the transfer, so a cancelled download leaves HttpGetToFile as 0.
int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  bool abort = false;
  (*t->progress)(int64_t(now), int64_t(total), abort);
  return abort ? 1 : 0;
}

// GETs url into path; the HTTP status, or 0 on a transfer failure.
long HttpGetToFile(const std::string& url, const std::string& path, const TNetProgress& progress) {
  const TCurlApi* api = Curl();
  if (!api) return 0;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return 0;
  std::unique_ptr<CURL, CurlCleanup> curl(api->Init());
  if (!curl) return 0;
  Transfer t{file.get(), &progress};
  CURL* c = curl.get();
  api->SetOpt(c, CURLOPT_URL, url.c_str());
  api->SetOpt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  api->SetOpt(c, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
  // No byte for 30 s counts as a time-out of the answer.
  api->SetOpt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api->SetOpt(c, CURLOPT_LOW_SPEED_TIME, 30L);
  api->SetOpt(c, CURLOPT_NOSIGNAL, 1L);
  api->SetOpt(c, CURLOPT_WRITEFUNCTION, WriteBody);
  api->SetOpt(c, CURLOPT_WRITEDATA, &t);
  // Calling an empty std::function would throw out of a C callback, so OnProgress is installed
  // only when there is something to call.
  if (progress) {
    api->SetOpt(c, CURLOPT_NOPROGRESS, 0L);
    api->SetOpt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    api->SetOpt(c, CURLOPT_XFERINFODATA, &t);
  }
  const CURLcode rc = api->Perform(c);
  long status = 0;
  api->GetInfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl.reset();
  // The last buffered bytes may reach the disk only at fclose, so its failure counts as a failed
  // transfer. release() keeps FileCloser from closing the file a second time.
  if (std::fclose(file.release()) != 0) return 0;
  return rc == CURLE_OK ? status : 0;
}

// Uses the error_code overload because this destructor may run while an exception is already
// unwinding.
struct RemoveOnExit {
  fs::path path;
  ~RemoveOnExit() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

bool NetAddOnsOffered() { return true; }

// A replacement address changes only where the archive comes from; NetDownload compares it with
// the same digest either way.
std::string NetAddOnUrl(TNetAddOn addOn) {
  const std::string& given =
      addOn == TNetAddOn::naEraser ? EraserNnUrlOverride : UpscalerNnUrlOverride;
  if (!given.empty()) return given;
  return std::string(kServer) +
         (addOn == TNetAddOn::naEraser ? "/nn/EraserNN-1.zip" : "/nn/UpscaleNN-2.zip");
}

std::string NetAddOnDigest(TNetAddOn addOn) {
  std::lock_guard lock(DigestLock());
  return gDigest[int(addOn)];
}

void SetNetAddOnDigest(TNetAddOn addOn, const std::string& hex) {
  std::lock_guard lock(DigestLock());
  gDigest[int(addOn)] = hex;
}

// The hash reads through the open device, so a large model file need not be held in memory.
std::string FileSha256(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash h(QCryptographicHash::Sha256);
  if (!h.addData(&f)) return {};
  return h.result().toHex().toStdString();
}

// NetAddOnFolders lists the program's folders first, so a model there gives 1 even when the
// per-user folder holds one too. That case does not look for the runtime; only the per-user folder
// needs both files.
int NetAddOnStatus(TNetAddOn addOn) {
  const std::string user = NetAddOnUserFolder(addOn);
  for (const std::string& folder : NetAddOnFolders(addOn)) {
    if (!NetHasFile(folder, NetModelFileName(addOn))) continue;
    if (folder != user) return 1;
    // A model without the runtime cannot run: keep offering the download.
    if (NetHasFile(folder, kNetRuntimeLibrary)) return 2;
  }
  return 0;
}

// Sleeps 100 ms between rounds with NetLock released, so 100 tries wait about 10 s. Runs are
// counted up only under NetLock, so a zero seen here stays zero while proc works. The mutex is not
// recursive: proc must not take NetLock or start a model run.
bool RunWhenNetIdle(const std::function<void()>& proc, int tries) {
  for (int i = 0; i < tries; ++i) {
    {
      std::lock_guard lock(NetLock());
      if (NetActiveRuns.load() == 0) {
        proc();
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

void NetUnpackZip(const std::string& zipFile, const std::string& folder,
                  const std::string& mainFile) {
  const fs::path dir(folder), u = dir / "unpack";
  RemoveOnExit cleanup{u};
  // Clears what an interrupted unpacking may have left, which would otherwise be installed with
  // the new files.
  fs::remove_all(u);
  fs::create_directories(u);
  std::string archive;
  {
    std::ifstream in(zipFile, std::ios::binary);
    if (!in) throw plat::EZipError("Cannot read " + zipFile);
    archive.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::vector<plat::TZipMember> members = plat::ReadZipMembers(archive);
  // All names are checked before the first member is written, so one bad name refuses the whole
  // archive.
  for (const plat::TZipMember& m : members)
    if (!IsSafeMemberName(m.Name)) throw plat::EZipError("Unsafe member name: " + m.Name);
  std::string mainName;
  for (const plat::TZipMember& m : members) {
    if (!IsTopLevelName(m.Name)) continue;  // files in subfolders are not installed
    std::ofstream out(u / m.Name, std::ios::binary | std::ios::trunc);
    out.write(m.Data.data(), std::streamsize(m.Data.size()));
    if (!out) throw plat::EZipError("Cannot write " + m.Name);
    // Keeps the archive's own spelling: a model stored in other letter case is found here and
    // still installed under the exact mainFile name, which NetHasFile looks up.
    if (Lower(m.Name) == Lower(mainFile)) mainName = m.Name;
  }
  for (const auto& e : fs::directory_iterator(u)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    if (Lower(name) == Lower(mainFile)) continue;
    fs::remove(dir / name);
    fs::rename(e.path(), dir / name);
    // The runtime is verified against this before every load.
    if (name == kNetRuntimeLibrary) {
      std::ofstream sum(dir / (name + ".sha256"), std::ios::trunc);
      sum << FileSha256((dir / name).string()) << "\n";
      if (!sum) throw plat::EZipError("Cannot write the runtime digest");
    }
  }
  // NetAddOnStatus looks for the model, so moving it last keeps a fresh install that broke off
  // earlier reported as 0. An archive without it raises nothing here; NetDownload notices through
  // its final status check.
  if (!mainName.empty()) {
    fs::remove(dir / mainFile);
    fs::rename(u / mainName, dir / mainFile);
  }
}

bool NetDownload(const TNetProgress& progress, TNetAddOn addOn) {
  if (NetAddOnStatus(addOn) != 0) return true;
  const std::string dir = NetAddOnUserFolder(addOn);
  if (dir.empty()) return false;
  const std::string tmp = dir + "download.tmp";
  bool ok = false;
  try {
    fs::create_directories(dir);
    if (HttpGetToFile(NetAddOnUrl(addOn), tmp, progress) == 200 &&
        Lower(FileSha256(tmp)) == Lower(NetAddOnDigest(addOn)))
      ok = RunWhenNetIdle(
          [&] {
            // The old library and sessions must be released before their files are replaced; this
            // also clears a remembered load failure, so the new files get a fresh try.
            UnloadNetRuntime();
            NetUnpackZip(tmp, dir, NetModelFileName(addOn));
          },
          100);
  } catch (...) {
    ok = false;
  }
  std::error_code ec;
  fs::remove(tmp, ec);
  if (!ok) fs::remove(fs::path(dir), ec);  // only when empty
  return ok && NetAddOnStatus(addOn) != 0;
}

bool NetRemove(TNetAddOn addOn) {
  std::string dir = NetAddOnUserFolder(addOn);
  if (dir.empty()) return false;
  // Drops the trailing separator. The empty check above must come first, since pop_back on an
  // empty string is undefined.
  dir.pop_back();
  try {
    return RunWhenNetIdle(
        [&] {
          UnloadNetRuntime();
          if (fs::exists(dir)) fs::remove_all(dir);
        },
        10);
  } catch (...) {
    return false;
  }
}

}  // namespace U_EraserNet

namespace {

using namespace U_EraserNet;

// The windows below this code reach the add-ons through these.
const bool kRegistered = [] {
  // Runs during static initialization, before main in a normally linked program. The hooks carry
  // the add-on as a plain int, which must match TNetAddOn: 0 for the eraser, 1 for the upscaler.
  TNeuralAddOnService& s = NeuralAddOnService();
  s.Offered = NetAddOnsOffered;
  s.Status = [](int a) { return NetAddOnStatus(TNetAddOn(a)); };
  s.Download = [](const TNetProgress& p, int a) { return NetDownload(p, TNetAddOn(a)); };
  s.Remove = [](int a) { return NetRemove(TNetAddOn(a)); };
  UpscalerAddOnReady() = [] { return NetAddOnStatus(TNetAddOn::naUpscaler) != 0; };
  OfferUpscalerAddOn() = ShowUpscalerNetWindow;
  return true;
}();

}  // namespace
