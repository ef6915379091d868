#pragma once
// Object packs of the Monte Carlo painter: the objects (small RGBA marks) with their
// analysis, the folder, "AOP10" and built-in readers, the pack cache between runs,
// the pack made from loaded brushes and the opacity-remapped copy of a pack.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/gfx/Image.h"

using TMCExceptionBase = plat::Exception;
MQ_DECLARE_EXCEPTION(EMonteCarloError, TMCExceptionBase);

struct TMCObject {
  int32_t W = 0, H = 0;
  // 0xAARRGGBB, alpha not premultiplied, rows top down.
  std::vector<uint32_t> Px;
  // Px as a premultiplied raster image (what the canvas draws).
  gfx::Image Img;
  // 4096 bins, index R4 * 256 + G4 * 16 + B4 (high nibbles), smoothed over neighbours.
  std::vector<int32_t> Hist;
  float Axis = 0;   // radians, y downwards
  float Elong = 1;  // at least 1
  float Curve = 0;  // across-offset against the squared along-offset
  int32_t MeanB = 0, MeanG = 0, MeanR = 0;
  bool Swirl = false, Band = false, Plain = false;
};

struct TMCPack {
  std::string FileName;  // the pack name it was loaded by
  double Stamp = 0;      // PackStamp when loaded
  float ZoomMin = 0.3f, ZoomMax = 0.8f;
  bool Reflect = true, Bend = false, Grain = false;
  std::vector<TMCObject> Objects;
};

using TMCPackPtr = std::shared_ptr<const TMCPack>;

inline constexpr std::string_view kBuiltinPackName = "<haverlund2>";
inline constexpr std::string_view kBrushPackName = "<brushes>";

// Analyses the pixels (w x h, 0xAARRGGBB unpremultiplied); keeps them as the object's.
TMCObject MakePackObject(std::vector<uint32_t> px, int w, int h);
// The grain direction of a band's texture and how sure it is.
void TextureAxis(const std::vector<uint32_t>& px, int w, int h, float& axis, float& coherence);
// Appends an object made from the image; nothing for a null or unreadable image. The
// kind comes from the name's prefix ("swirl", "band", any case).
void AddPackObject(TMCPack& pack, const std::string& name, const gfx::Image& image);
// Reads the [Pack] keys of a pack.ini text (sections and keys in any case).
void ReadPackIni(TMCPack& pack, std::string_view iniText);
// Decodes data[offset, offset + length) into unpremultiplied pixels.
std::vector<uint32_t> DecodePackImage(const std::vector<uint8_t>& data, int64_t offset,
                                      int64_t length, int& w, int& h);

std::unique_ptr<TMCPack> ReadAOPPack(const std::string& fileName);
std::unique_ptr<TMCPack> LoadFolderPack(const std::string& folder);
std::unique_ptr<TMCPack> LoadEmbeddedPack();
// A zip archive of stored entries: "pack.ini" and one image per object.
std::unique_ptr<TMCPack> LoadZipPack(const void* data, size_t size);
// The change stamp of a pack: 0 for the built-in pack, a file's write time, or the
// latest write time of a folder pack's folder and files. Raises for a missing file.
double PackStamp(const std::string& name);
// Loads a pack by name; raises on failure and for a pack without objects.
std::unique_ptr<TMCPack> LoadPack(const std::string& name);

// The folders packs are listed from: the user's writable one first, then the
// program's own (read only). Tests replace them.
std::vector<std::string> ObjectPackFolders();
// Where the pack builder writes: the user's folder.
std::string ObjectPackWriteFolder();
void SetObjectPackFoldersForTest(const std::vector<std::string>& folders);
// Every pack found: the "pack.ini" of each folder pack (sub-folders holding it and a
// PNG), sorted, then the ".aop" files, sorted.
std::vector<std::string> ListObjectPacks();
// The pack at index clamped into the list; empty when there is none.
std::string ObjectPackPath(int index);

// The pack name for the next run (set on the main thread): a path, "<brushes>", or
// empty for the built-in pack.
void SetMCPackName(const std::string& name);
std::string MCPackName();

// Builds the brush pack from loaded brush pictures; returns its object count (0: no
// pack was made and the previous one stays).
int BrushesToPack(const std::vector<gfx::Image>& images);
// The pack of a run by name (the cached pack, reloaded when its stamp changed, or the
// brush pack), as its opacity copy when opacity is above 0.
TMCPackPtr ChooseRunPack(const std::string& name, float opacity);
// The cached or a new copy of pack with alpha raised by the opacity curve.
TMCPackPtr OpacityPack(const TMCPackPtr& pack, float opacity);
// Forgets every cached pack (tests, program end).
void ClearMCPacks();
