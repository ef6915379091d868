/*
 * Reads the chosen pictures, brush files and archives in order and appends what they hold to one
 * list. The helper report passes the running count to the caller and raises a flag that ends both
 * the file loop and the archive loop. Failures differ in reach: an undecodable picture is skipped,
 * an unreadable archive entry is logged, and an ".afbrushes" file without tips shows a message
 * through the sink.
 */
#include "brushes/BrushFiles.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

#include "brushes/ABRReader.h"
#include "brushes/AFBrushReader.h"
#include "brushes/Repository.h"
#include "core/DebugLog.h"
#include "core/Dictionary.h"
#include "core/EffectServices.h"
#include "platform/Zip.h"
#include "platform/gfx/Codec.h"

namespace {

std::mutex gSinkLock;
TBrushMessageSink gSink;

// The result keeps its dot: "a.b/Tip.ABR" gives ".abr", while "a.b/tip" gives "" because its last
// dot belongs to a folder.
std::string LowerExt(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

std::string FilePart(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

void ShowBrushMessage(const std::string& text) {
  TBrushMessageSink sink;
  {
    // The sink is copied under the lock and called after its release, so a sink may itself call
    // SetBrushMessageSink without a deadlock.
    std::lock_guard<std::mutex> g(gSinkLock);
    sink = gSink;
  }
  if (sink)
    sink(text);
  else
    DebugLog("Brushes: " + text);
}

// Empty when the picture cannot be decoded.
gfx::Image DecodePng(const std::vector<uint8_t>& bytes) {
  try {
    return gfx::DecodeImageData(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
  } catch (const plat::Exception&) {
    return {};
  }
}

gfx::Image DecodePngFile(const std::string& file) {
  try {
    return gfx::DecodeImageFile(QString::fromStdString(file));
  } catch (const plat::Exception&) {
    return {};
  }
}

}  // namespace

void SetBrushMessageSink(TBrushMessageSink sink) {
  std::lock_guard<std::mutex> g(gSinkLock);
  gSink = std::move(sink);
}

bool IsBrushFileExt(const std::string& fileName) {
  const std::string ext = LowerExt(fileName);
  return ext == ".abr" || ext == ".afbrushes";
}

bool ZipHasPngBrushes(const plat::ZipReader& zip) {
  for (const std::string& name : zip.Names())
    if (LowerExt(name) == ".png" && !IsJunkZipEntry(name)) return true;
  return false;
}

bool ZipHasBrushFiles(const std::string& zipFileName) {
  try {
    const plat::ZipReader zip = plat::ZipReader::FromFile(zipFileName);
    // One PNG decides for the whole archive, by the same rule that makes LoadBrushBitmaps pass
    // over brush files beside PNG entries.
    if (ZipHasPngBrushes(zip)) return false;
    for (const std::string& name : zip.Names())
      if (IsBrushFileExt(name) && !IsJunkZipEntry(name)) return true;
  } catch (const std::exception&) {
  }
  return false;
}

int LoadBrushBitmaps(const std::vector<std::string>& fileNames, std::vector<gfx::Image>& brushList,
                     const std::function<bool(int)>& onProgress) {
  TRepository& repo = Repository();
  // Reset before the early return, so the flag speaks of this call even when the list is empty.
  repo.BrushErrorShown = false;
  if (fileNames.empty()) return 0;
  const size_t before = brushList.size();
  bool stop = false;
  const auto report = [&]() {
    const int n = int(brushList.size() - before);
    // onProgress is asked first, so it also hears of the brush that reaches the limit.
    const bool go = (!onProgress || onProgress(n)) && n < kMaxBrushesPerLoad;
    if (!go) stop = true;
    return go;
  };
  const auto addPicture = [&](gfx::Image picture) {
    // An empty picture is neither appended nor reported.
    if (!picture) return;
    brushList.push_back(std::move(picture));
    report();
  };
  const auto affinity = [&](const std::vector<uint8_t>& data, const std::string& name) {
    // The limit passed here is per file; report holds the total. With 140 brushes already added,
    // it stops this file after 10 more.
    if (LoadAFBrushes(data, brushList, kMaxBrushTipSize, kMaxBrushesPerLoad, report) == 0) {
      ShowBrushMessage(TranslateText(".afbrushes format not supported") + "\r\n" + FilePart(name));
      repo.BrushErrorShown = true;
    }
  };

  for (const std::string& file : fileNames) {
    if (stop) break;
    const std::string ext = LowerExt(file);
    if (ext == ".zip") {
      // Opened outside the try below, so an unreadable archive ends the whole call with an
      // exception, while brushes already appended stay in brushList.
      const plat::ZipReader zip = plat::ZipReader::FromFile(file);
      const bool hasPng = ZipHasPngBrushes(zip);
      const std::vector<std::string> names = zip.Names();
      for (size_t i = 0; i < names.size() && !stop; ++i) {
        const std::string& entry = names[i];
        if (IsJunkZipEntry(entry)) continue;
        const std::string entryExt = LowerExt(entry);
        try {
          if (entryExt == ".png") {
            addPicture(DecodePng(zip.Read(i)));
          } else if (!hasPng && entryExt == ".abr") {
            LoadABRBrushes(zip.Read(i), brushList, kMaxBrushTipSize, kMaxBrushesPerLoad, report);
          } else if (!hasPng && entryExt == ".afbrushes") {
            affinity(zip.Read(i), entry);
          }
        } catch (const plat::EZipError& e) {
          DebugLog("Brushes: unreadable entry " + entry + ": " + e.what());
        }
      }
    } else if (ext == ".png") {
      addPicture(DecodePngFile(file));
    } else if (ext == ".abr") {
      LoadABRBrushes(file, brushList, kMaxBrushTipSize, kMaxBrushesPerLoad, report);
    } else if (ext == ".afbrushes") {
      std::vector<uint8_t> data;
      std::ifstream f(file, std::ios::binary);
      // A file that cannot be opened leaves data empty, which ParseAFContainer refuses, so it ends
      // in the same message as an unsupported one.
      if (f) data.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
      affinity(data, file);
    }
  }
  return int(brushList.size() - before);
}
