/*
 * Finds libheif on disk, binds the functions it needs by name and decodes a file's primary image
 * into a gfx::Image. The search goes from the program folder to the add-on folder and then the
 * system folders, and the first file found is the one tried. The loaded library, its function
 * table and the record of the attempt are shared globals, changed under one lock. Decoding loads
 * the library on demand, while unloading clears all three so that the next load searches again.
 */
#include "workspace/Heif.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/DynamicLibrary.h"
#include "platform/Paths.h"

namespace {

// The subset of libheif's C API that decoding uses.
struct heif_context;
struct heif_image_handle;
struct heif_image;
// libheif returns this struct by value, so the order and types of its fields must match the
// library's binary interface. A code of 0 means success.
struct heif_error {
  int code;
  int subcode;
  const char* message;
};
constexpr int kColorspaceRGB = 1;
constexpr int kChromaInterleavedRGBA = 11;
constexpr int kChannelInterleaved = 10;

struct THeifApi {
  heif_context* (*context_alloc)();
  void (*context_free)(heif_context*);
  heif_error (*context_read_from_memory_without_copy)(heif_context*, const void*, size_t,
                                                      const void*);
  heif_error (*context_get_primary_image_handle)(heif_context*, heif_image_handle**);
  void (*image_handle_release)(const heif_image_handle*);
  size_t (*image_handle_get_raw_color_profile_size)(const heif_image_handle*);
  heif_error (*image_handle_get_raw_color_profile)(const heif_image_handle*, void*);
  heif_error (*decode_image)(const heif_image_handle*, heif_image**, int, int, const void*);
  void (*image_release)(const heif_image*);
  int (*image_get_width)(const heif_image*, int);
  int (*image_get_height)(const heif_image*, int);
  const uint8_t* (*image_get_plane_readonly)(const heif_image*, int, int*);
};

constexpr const char* kLibraryName = "libheif.so.1";

// Recursive because DecodeHeifFile and RemoveHeifAddOn hold it while they call LoadHeifLibrary and
// UnloadHeifLibrary, which take it again.
std::recursive_mutex gHeifLock;
std::unique_ptr<plat::DynamicLibrary> gLibrary;
THeifApi gApi{};
// Set by the first load, successful or not. A failure is therefore remembered, and a library
// installed later is not noticed until UnloadHeifLibrary clears the flag.
bool gLoadAttempted = false;
std::optional<std::string> gTestProgram, gTestAddOn, gTestSystem;

std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

std::string ProgramLibrary() {
  return WithSlash(gTestProgram ? *gTestProgram : plat::ProgramFolder()) + kLibraryName;
}

// Returns the full path of the first match in the listed order, or an empty string. An empty test
// folder means that no system library exists.
std::string SystemLibrary() {
  if (gTestSystem) return gTestSystem->empty() ? "" : WithSlash(*gTestSystem) + kLibraryName;
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu/", "/usr/lib/aarch64-linux-gnu/",
                          "/usr/lib64/", "/usr/lib/", "/usr/local/lib/"}) {
    const std::string p = std::string(dir) + kLibraryName;
    if (QFileInfo::exists(QString::fromStdString(p))) return p;
  }
  return "";
}

bool Exists(const std::string& p) {
  return !p.empty() && QFileInfo::exists(QString::fromStdString(p));
}

// Needs gLibrary to be loaded. The cast trusts the declared signature, so each THeifApi field must
// agree with the C function bound to it.
template <typename T>
bool Bind(T& fn, const char* name) {
  fn = reinterpret_cast<T>(gLibrary->FindSymbol(name));
  return fn != nullptr;
}

}  // namespace

bool HeifSupported() { return true; }

std::string HeifAddOnFolder() {
  if (gTestAddOn) return WithSlash(*gTestAddOn);
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return WithSlash(QDir(base).filePath(QStringLiteral("Marquevellin/Heif")).toStdString());
}

// Looks for files in the same order as LoadHeifLibrary but opens nothing, so a non-zero result
// does not promise that the library loads.
int HeifLibraryLocation() {
  if (Exists(ProgramLibrary())) return 1;
  if (Exists(HeifAddOnFolder() + kLibraryName)) return 2;
  if (Exists(SystemLibrary())) return 1;
  return 0;
}

bool HeifAddOnNeeded(const std::string& fileName) {
  if (!HeifSupported()) return false;
  const std::string ext =
      QFileInfo(QString::fromStdString(fileName)).suffix().toLower().toStdString();
  // The suffix was lowered before, so "IMG.HEIC" matches as "heic". The disk is searched after the
  // name test, which spares other file types the lookups.
  return (ext == "heic" || ext == "heif") && HeifLibraryLocation() == 0;
}

bool LoadHeifLibrary() {
  std::lock_guard<std::recursive_mutex> g(gHeifLock);
  if (gLoadAttempted) return gLibrary != nullptr;
  gLoadAttempted = true;
  std::string path;
  if (Exists(ProgramLibrary()))
    path = ProgramLibrary();
  else if (Exists(HeifAddOnFolder() + kLibraryName))
    path = HeifAddOnFolder() + kLibraryName;
  else
    path = SystemLibrary();
  if (path.empty()) return false;
  try {
    gLibrary = std::make_unique<plat::DynamicLibrary>(path);
  } catch (const plat::Exception&) {
    gLibrary.reset();
    return false;
  }
  THeifApi& a = gApi;
  const bool ok =
      Bind(a.context_alloc, "heif_context_alloc") && Bind(a.context_free, "heif_context_free") &&
      Bind(a.context_read_from_memory_without_copy, "heif_context_read_from_memory_without_copy") &&
      Bind(a.context_get_primary_image_handle, "heif_context_get_primary_image_handle") &&
      Bind(a.image_handle_release, "heif_image_handle_release") &&
      Bind(a.image_handle_get_raw_color_profile_size,
           "heif_image_handle_get_raw_color_profile_size") &&
      Bind(a.image_handle_get_raw_color_profile, "heif_image_handle_get_raw_color_profile") &&
      Bind(a.decode_image, "heif_decode_image") && Bind(a.image_release, "heif_image_release") &&
      Bind(a.image_get_width, "heif_image_get_width") &&
      Bind(a.image_get_height, "heif_image_get_height") &&
      Bind(a.image_get_plane_readonly, "heif_image_get_plane_readonly");
  // A library that lacks even one function is dropped as a whole, and the table is cleared so that
  // no pointer into it remains.
  if (!ok) {
    gLibrary.reset();
    gApi = {};
  }
  return gLibrary != nullptr;
}

void UnloadHeifLibrary() {
  std::lock_guard<std::recursive_mutex> g(gHeifLock);
  gLibrary.reset();
  gApi = {};
  gLoadAttempted = false;
}

gfx::Image DecodeHeifFile(const std::string& fileName) {
  std::lock_guard<std::recursive_mutex> g(gHeifLock);
  if (!LoadHeifLibrary()) return {};
  try {
    QFile f(QString::fromStdString(fileName));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    if (bytes.isEmpty()) return {};
    const THeifApi& a = gApi;
    heif_context* ctx = a.context_alloc();
    if (!ctx) return {};
    // Releases image, handle and context in that order on every way out, including the early
    // returns and exceptions. Handle and image stay null until their calls fill them in.
    struct TContext {
      const THeifApi& a;
      heif_context* ctx;
      heif_image_handle* handle = nullptr;
      heif_image* image = nullptr;
      ~TContext() {
        if (image) a.image_release(image);
        if (handle) a.image_handle_release(handle);
        a.context_free(ctx);
      }
    } c{a, ctx};
    // The context reads straight from bytes, so bytes must outlive it. Being declared earlier, it
    // is destroyed after c has freed the context.
    if (a.context_read_from_memory_without_copy(ctx, bytes.constData(), size_t(bytes.size()),
                                                nullptr)
            .code != 0)
      return {};
    if (a.context_get_primary_image_handle(ctx, &c.handle).code != 0) return {};
    QColorSpace profile;
    const size_t iccSize = a.image_handle_get_raw_color_profile_size(c.handle);
    // Profiles of 64 MiB or more are ignored rather than allocated. Without a valid profile the
    // pixels are kept unconverted.
    if (iccSize > 0 && iccSize < (64u << 20)) {
      QByteArray icc(qsizetype(iccSize), '\0');
      if (a.image_handle_get_raw_color_profile(c.handle, icc.data()).code == 0)
        profile = QColorSpace::fromIccProfile(icc);
    }
    if (a.decode_image(c.handle, &c.image, kColorspaceRGB, kChromaInterleavedRGBA, nullptr).code !=
        0)
      return {};
    const int w = a.image_get_width(c.image, kChannelInterleaved);
    const int h = a.image_get_height(c.image, kChannelInterleaved);
    int stride = 0;
    const uint8_t* plane = a.image_get_plane_readonly(c.image, kChannelInterleaved, &stride);
    // A row needs 4 bytes per pixel, so a width of 4000 requires a stride of at least 16000. A
    // shorter one would make QImage read past the row.
    if (!plane || w <= 0 || h <= 0 || stride < 4 * w) return {};
    // The QImage constructor merely wraps the plane, which belongs to c.image. The copy is what
    // survives the release at the end of the block.
    QImage q = QImage(plane, w, h, stride, QImage::Format_RGBA8888).copy();
    if (q.isNull()) return {};
    if (profile.isValid()) {
      q.setColorSpace(profile);
      q.convertToColorSpace(QColorSpace::SRgb);
    }
    // Drops the colour space tag once the values are converted, leaving plain pixels for the
    // format conversion.
    q.setColorSpace(QColorSpace());
    q = q.convertToFormat(q.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                              : QImage::Format_RGB32);
    return gfx::Image::FromQImage(q);
  } catch (...) {
    return {};
  }
}

// Unloading comes before the deletion and also forgets the earlier attempt, so the next decode
// searches the remaining places. A missing folder counts as success.
bool RemoveHeifAddOn() {
  std::lock_guard<std::recursive_mutex> g(gHeifLock);
  try {
    UnloadHeifLibrary();
    QDir dir(QString::fromStdString(HeifAddOnFolder()));
    if (dir.exists()) dir.removeRecursively();
    return true;
  } catch (...) {
    return false;
  }
}

void SetHeifSearchFoldersForTests(const std::string& programFolder, const std::string& addOnFolder,
                                  const std::string& systemFolder) {
  std::lock_guard<std::recursive_mutex> g(gHeifLock);
  gTestProgram = programFolder;
  gTestAddOn = addOnFolder;
  gTestSystem = systemFolder;
  // Unloads last, so that the next load searches the new folders instead of keeping a library from
  // the old ones.
  UnloadHeifLibrary();
}

void ResetHeifSearchFoldersForTests() {
  std::lock_guard<std::recursive_mutex> g(gHeifLock);
  gTestProgram.reset();
  gTestAddOn.reset();
  gTestSystem.reset();
  UnloadHeifLibrary();
}
