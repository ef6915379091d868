/*
 * Appends time-stamped lines to a log file in the documents folder when the process was started
 * with the debug switch. The switch is read from the process arguments during static
 * initialisation, and InitDebugLog can decide it anew from main's arguments. One lock guards the
 * cached file name and the writing, while the on/off flag is atomic, so a disabled log costs one
 * load. Failures are swallowed so that logging cannot disturb its caller.
 */
#include "core/DebugLog.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <QLocale>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace {

constexpr const char* kSwitch = "--debug-log";
constexpr const char* kLogName = "Marquevellin_debug.log";

std::atomic<bool> Enabled{false};

std::mutex& DebugLogLock() {
  // Left undestroyed on purpose, as is the name below, so that code running during static
  // destruction can still log.
  static auto* m = new std::mutex;
  return *m;
}

// Guarded by DebugLogLock.
std::string& CachedFileName() {
  static auto* s = new std::string;
  return *s;
}

bool HasSwitch(const std::vector<std::string>& args) {
  // Starts at 1 because the first argument is the program name.
  for (size_t i = 1; i < args.size(); ++i)
    if (plat::SameText(args[i], kSwitch)) return true;
  return false;
}

// Arguments of the running process, the program name first.
std::vector<std::string> ProcessArguments() {
  std::vector<std::string> args;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    // The kernel ends each argument with a zero byte, so an empty argument still yields an entry
    // and keeps the positions right.
    if (all[i] != '\0') continue;
    args.push_back(all.substr(start, i - start));
    start = i + 1;
  }
  if (start < all.size()) args.push_back(all.substr(start));
  return args;
}

// Runs before main, so that messages from early start-up are not lost. If the arguments cannot be
// read, the log stays off.
[[maybe_unused]] const bool kDecidedAtStart = [] {
  try {
    Enabled.store(HasSwitch(ProcessArguments()), std::memory_order_relaxed);
  } catch (...) {
  }
  return true;
}();

// The locale's separator between hours, minutes and seconds.
char TimeSeparator() {
  static const char separator = [] {
    const QString f = QLocale::system().timeFormat(QLocale::ShortFormat);
    // Takes the character right after the hour field: "HH:mm" gives a colon, "H.mm" a full stop.
    // Letters, digits, quotes, spaces and non-ASCII characters fall back to a colon.
    qsizetype i = f.indexOf(QLatin1Char('h'), 0, Qt::CaseInsensitive);
    if (i < 0) return ':';
    while (i < f.size() && (f[i] == QLatin1Char('h') || f[i] == QLatin1Char('H'))) ++i;
    if (i < f.size() && f[i].unicode() < 0x80 && !f[i].isLetterOrNumber() &&
        f[i] != QLatin1Char('\'') && f[i] != QLatin1Char(' '))
      return static_cast<char>(f[i].unicode());
    return ':';
  }();
  return separator;
}

std::string TimeStamp() {
  const auto now = std::chrono::system_clock::now();
  const time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  struct tm local {};
  localtime_r(&t, &local);
  const char sep = TimeSeparator();
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d%c%02d%c%02d.%03d", local.tm_hour, sep, local.tm_min,
                sep, local.tm_sec, static_cast<int>(ms));
  return buffer;
}

struct TFileCloser {
  int Fd;
  ~TFileCloser() {
    if (Fd >= 0) ::close(Fd);
  }
};

}  // namespace

void InitDebugLog(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  std::lock_guard lock(DebugLogLock());
  Enabled.store(HasSwitch(args), std::memory_order_relaxed);
  // Forgets the cached path, so the next use asks for the documents folder again.
  CachedFileName().clear();
}

bool DebugLogEnabled() { return Enabled.load(std::memory_order_relaxed); }

std::string DebugLogFileName() {
  try {
    std::lock_guard lock(DebugLogLock());
    if (CachedFileName().empty())
      CachedFileName() = plat::JoinPath(plat::DocumentsFolder(), kLogName);
    return CachedFileName();
  } catch (...) {
    // An empty string tells the caller that the path could not be determined.
    return {};
  }
}

void DebugLog(const std::string& message) {
  if (!DebugLogEnabled()) return;
  try {
    // Encoding needs no shared state, so it is done before the lock is taken.
    const std::string text = plat::EncodeCp1252("  " + message + "\r\n");
    std::lock_guard lock(DebugLogLock());
    // The time is taken under the lock, so threads write their lines in the order they were
    // stamped.
    const std::string line = TimeStamp() + text;
    if (CachedFileName().empty())
      CachedFileName() = plat::JoinPath(plat::DocumentsFolder(), kLogName);
    const char* name = CachedFileName().c_str();
    // The file is opened and closed for each message, so no descriptor is held between messages.
    // O_APPEND puts each write at the current end of the file.
    int fd = ::open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ENOENT) {
      // A fresh account has no documents folder yet.
      std::error_code ec;
      std::filesystem::create_directories(std::filesystem::path(CachedFileName()).parent_path(),
                                          ec);
      if (!ec) fd = ::open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    }
    // Closes the descriptor on every way out, including the early returns in the write loop.
    const TFileCloser file{fd};
    if (file.Fd < 0) return;
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(file.Fd, line.data() + done, line.size() - done);
      // A signal may interrupt a write before it moves any data, which calls for another try.
      // Other errors give up on the line, and a partial write carries on from done.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  } catch (...) {
  }
}

void DebugLogException(const std::string& place, const std::exception& e) {
  if (!DebugLogEnabled()) return;
  // Building the text can itself throw, outside the protection inside DebugLog. This is called
  // while another error is being handled, so nothing may escape.
  try {
    DebugLog("!! EXCEPTION in " + place + ": " + plat::ExceptionClassName(e) + ": " + e.what());
  } catch (...) {
  }
}
