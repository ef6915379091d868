/*
 * Links an image archive and three brush tips into the program and serves them as pictures.
 * Construction only stores a loader for each picture; the first read runs it, taking the bytes
 * from the archive under zipLock_ and decoding them after its release. The working sheet, the
 * watercolour texture with its plane, and the frames can change at run time and are guarded by
 * lock_. Where both locks are needed, lock_ is taken first, so code under zipLock_ must not ask
 * for lock_.
 */
#include "brushes/Repository.h"

#include <QByteArray>
#include <cmath>
#include <utility>

#include "core/DebugLog.h"
#include "core/PaperTexture.h"
#include "platform/Parallel.h"
#include "platform/Zip.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/Surface.h"

// The embedded archive and the repository's own brush tips, linked into the program.
asm(".section .rodata\n"
    ".balign 16\n"
    "mq_images_zip_begin:\n"
    ".incbin \"" MQ_SOURCE_DIR
    "/resources/images/MARQUEVELLIN_IMAGES.zip\"\n"
    "mq_images_zip_end:\n"
    ".balign 16\n"
    "mq_tip1_begin:\n"
    ".incbin \"" MQ_SOURCE_DIR
    "/resources/brushes/PaintBrushSim.png\"\n"
    "mq_tip1_end:\n"
    ".balign 16\n"
    "mq_tip2_begin:\n"
    ".incbin \"" MQ_SOURCE_DIR
    "/resources/brushes/PaintBrushSim2.png\"\n"
    "mq_tip2_end:\n"
    ".balign 16\n"
    "mq_tip3_begin:\n"
    ".incbin \"" MQ_SOURCE_DIR
    "/resources/brushes/PaintBrushSim3.png\"\n"
    "mq_tip3_end:\n"
    ".previous\n");
// Declared as arrays so that each name stands for the address of its label; the size is end minus
// begin.
extern "C" const uint8_t mq_images_zip_begin[], mq_images_zip_end[];
extern "C" const uint8_t mq_tip1_begin[], mq_tip1_end[], mq_tip2_begin[], mq_tip2_end[];
extern "C" const uint8_t mq_tip3_begin[], mq_tip3_end[];

const std::array<const char*, TRepository::kTextureCount> TRepository::kTextureNames = {
    "Canvas", "Paper", "Impasto", "watercolor", "cardboard", "fabric"};

namespace {

gfx::Image DecodeBytes(const uint8_t* begin, const uint8_t* end) {
  // fromRawData does not copy, so the bytes must outlive the decoding; the linked-in ones last as
  // long as the program.
  return gfx::DecodeImageData(
      QByteArray::fromRawData(reinterpret_cast<const char*>(begin), int(end - begin)));
}

}  // namespace

TRepository::TRepository() {
  LoadOwnPictures();
  OpenEmbeddedImages(mq_images_zip_begin, size_t(mq_images_zip_end - mq_images_zip_begin));
  // Both callbacks capture this, so they must be withdrawn before the instance goes.
  SetBuiltInSheetCopier([this](TBrushSheet sheet) { CopyBuiltInSheet(sheet); });
  SetPaperTextureSource([this] {
    TGreyPlane plane;
    const T2DIntArray& pixels = PaperTexturePixels();
    if (pixels.empty() || pixels[0].empty()) return plane;
    plane.H = int(pixels.size());
    // The first row sets the width; shorter rows are filled up with 0 and longer ones cut.
    plane.W = int(pixels[0].size());
    plane.Values.reserve(size_t(plane.W) * size_t(plane.H));
    for (const auto& row : pixels)
      for (int i = 0; i < plane.W; ++i)
        plane.Values.push_back(i < int(row.size()) ? float(row[size_t(i)]) : 0.0f);
    return plane;
  });
  // Set only in this constructor, so destroying an instance made over another archive leaves the
  // process's callbacks in place.
  installedCopier_ = true;
}

TRepository::~TRepository() {
  if (installedCopier_) {
    SetBuiltInSheetCopier({});
    SetPaperTextureSource({});
  }
}

// The copy frees the instance from the caller's vector. archiveCopy_ is declared before zip_ and
// so is destroyed after it.
TRepository::TRepository(const std::vector<uint8_t>& archive) : archiveCopy_(archive) {
  LoadOwnPictures();
  OpenEmbeddedImages(archiveCopy_.data(), archiveCopy_.size());
}

void TRepository::LoadOwnPictures() {
  const std::pair<const uint8_t*, const uint8_t*> tips[3] = {
      {mq_tip1_begin, mq_tip1_end}, {mq_tip2_begin, mq_tip2_end}, {mq_tip3_begin, mq_tip3_end}};
  TRepositoryPicture* holders[3] = {&PaintBrushSim, &PaintBrushSim2, &PaintBrushSim3};
  for (int i = 0; i < 3; ++i)
    holders[i]->load_ = [tip = tips[i]]() -> gfx::Image {
      // The loader runs inside call_once, where an escaping exception would leave the flag unset
      // and repeat the attempt on each read. An empty picture makes the failure final.
      try {
        return DecodeBytes(tip.first, tip.second);
      } catch (const std::exception& e) {
        DebugLog(std::string("Repository: brush tips: ") + e.what());
        return {};
      }
    };
}

void TRepository::OpenEmbeddedImages(const uint8_t* archive, size_t size) {
  // Entry names in loading order with their holders (nullptr: the working sheet and the
  // watercolour texture); a missing entry ends the loading there, the holders after it
  // stay empty.
  std::vector<std::pair<std::string, TRepositoryPicture*>> order = {
      {"WatercolorTextureBest.jpg", &WatercolorTextureBest},
      {"OldWatercolorTexture.jpg", &OldWatercolorTexture},
      {"PaperTexture.jpg", &PaperTexture},
      {"OilPaintingTexture.jpg", &OilPaintingTexture},
      {"DefaultImage.jpg", &DefaultImage},
      {"WatercolorTexture.jpg", nullptr},
      {"ClothTexture.jpg", &ClothTexture},
      {"PencilTexture.jpg", &PencilTexture},
      {"OldFilmTexture.jpg", &OldFilmTexture},
      {"VCLwatercolortexture.jpg", &VCLwatercolortexture},
      {"CHBrushes.webp", &CHBrushes},
      {"DefaultBrushes.webp", &DefaultBrushes},
      {"DefaultBrushes.webp", nullptr},
      {"WatercolorBrushes.webp", &WatercolorBrushes},
      {"TemplateMatchingBrushes.webp", &TemplateMatchingBrushes},
      {"PastelBrushes.webp", &PastelBrushes}};
  for (int i = 0; i < kFrameCount; ++i)
    order.emplace_back("FL_" + std::to_string(i) + ".webp", &FrameList[size_t(i)]);
  for (int i = 0; i < kTextureCount; ++i)
    order.emplace_back(std::string("TL_") + kTextureNames[size_t(i)] + ".jpg",
                       &TextureList[size_t(i)]);

  try {
    // When the archive cannot be opened no loader is set, and its pictures stay empty; the three
    // tips do not depend on it.
    zip_.emplace(plat::ZipReader::FromMemory(archive, size));
  } catch (const std::exception& e) {
    DebugLog(std::string("Repository: ") + e.what());
    return;
  }
  // Only the presence of the names is checked here; decoding waits for the first read.
  // "DefaultBrushes.webp" is listed twice, for the fixed picture and for the working sheet, which
  // can be replaced.
  for (size_t i = 0; i < order.size(); ++i) {
    const std::string& name = order[i].first;
    if (!zip_->Contains(name)) {
      DebugLog("Repository: loading stopped at " + name);
      break;
    }
    // Of the two entries without a holder, index 5 is the watercolour texture and the other the
    // working sheet. A name inserted ahead of index 5 means changing that number too.
    if (TRepositoryPicture* holder = order[i].second)
      holder->load_ = [this, name] { return DecodeEntry(name); };
    else if (i == 5)
      watercolorEntry_ = name;
    else
      workingSheetEntry_ = name;
  }
}

gfx::Image TRepository::DecodeEntry(const std::string& name) const {
  // An empty name means that loading stopped before this entry was reached.
  if (name.empty() || !zip_) return {};
  try {
    std::vector<uint8_t> bytes;
    {
      // Only the archive read is serialised, so several pictures can decode at the same time.
      // bytes lives until the decoder returns, as the array below does not copy it.
      std::lock_guard<std::mutex> g(zipLock_);
      bytes = zip_->Read(name);
    }
    return gfx::DecodeImageData(
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())));
  } catch (const std::exception& e) {
    DebugLog("Repository: cannot load " + name + ": " + e.what());
    return {};
  }
}

T2DIntArray GreyPlaneOf(const gfx::Image& picture) {
  T2DIntArray plane;
  if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return plane;
  const int w = picture.width(), h = picture.height();
  plane.assign(size_t(h), std::vector<int32_t>(size_t(w), 0));
  const gfx::Image px = picture.asPremulBGRA();
  // A failed conversion gives a plane of zeros in the picture's size, not an empty one.
  if (px.isNull()) return plane;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = px.row32(y);
    int32_t* out = plane[size_t(y)].data();
    for (int x = 0; x < w; ++x) {
      const uint32_t c = row[x];
      // The colours are premultiplied, so transparent pixels count as dark. Opaque pure red gives
      // 0.299 * 255 = 76.245, stored as 76.
      const double v = 0.299 * double((c >> 16) & 0xFF) + 0.587 * double((c >> 8) & 0xFF) +
                       0.114 * double(c & 0xFF);
      out[x] = int32_t(std::nearbyint(v));
    }
  }
  return plane;
}

const T2DIntArray& TRepository::PaperTexturePixels() const {
  // The plane is written once and never again, so the returned reference can be read without a
  // lock.
  std::call_once(paperPixelsOnce_, [this] {
    if (!PaperTexture.isNull()) paperPixels_ = GreyPlaneOf(PaperTexture);
  });
  return paperPixels_;
}

const gfx::Image& TRepository::WatercolorTextureLocked() const {
  if (!textureMade_) {
    watercolorTexture_ = DecodeEntry(watercolorEntry_);
    // Set even when decoding gave nothing, so a missing texture is not tried again on each read.
    textureMade_ = true;
  }
  return watercolorTexture_;
}

// Works on its own copy of the texture and computes the plane outside the lock, so readers wait
// only for the pointer swap. A reader holding the former plane keeps it alive through its
// shared_ptr.
void TRepository::LoadTextures() {
  const gfx::Image wc = WatercolorTexture();
  if (wc.isNull()) return;
  auto plane = std::make_shared<const T2DIntArray>(GreyPlaneOf(wc));
  std::lock_guard<std::mutex> g(lock_);
  watercolorPixels_ = std::move(plane);
  planeMade_ = true;
}

gfx::Image TRepository::Brushes() const {
  std::lock_guard<std::mutex> g(lock_);
  if (!brushesMade_) {
    brushes_ = DecodeEntry(workingSheetEntry_);
    brushesMade_ = true;
  }
  return brushes_;
}

void TRepository::SetBrushes(const gfx::Image& sheet) {
  std::lock_guard<std::mutex> g(lock_);
  brushes_ = sheet;
  brushesMade_ = true;
}

gfx::Image TRepository::WatercolorTexture() const {
  std::lock_guard<std::mutex> g(lock_);
  return WatercolorTextureLocked();
}

std::shared_ptr<const T2DIntArray> TRepository::WatercolorTexturePixels() const {
  std::lock_guard<std::mutex> g(lock_);
  // Without a texture the pointer keeps the empty plane it was initialised with, so callers never
  // get null.
  if (!planeMade_) {
    const gfx::Image& wc = WatercolorTextureLocked();
    if (!wc.isNull()) watercolorPixels_ = std::make_shared<const T2DIntArray>(GreyPlaneOf(wc));
    planeMade_ = true;
  }
  return watercolorPixels_;
}

// The inner block releases lock_ before LoadTextures takes it again; std::mutex is not recursive,
// and holding it here would deadlock.
void TRepository::ReplaceWatercolorTexture(const gfx::Image& texture) {
  {
    std::lock_guard<std::mutex> g(lock_);
    watercolorTexture_ = texture;
    textureMade_ = true;
  }
  LoadTextures();
}

gfx::Image TRepository::Frame() const {
  std::lock_guard<std::mutex> g(lock_);
  // Until a frame is set, the second built-in one serves, listed as "2" by FrameItems. Setting an
  // empty picture brings it back.
  return frame_.isNull() ? FrameList[1].Get() : frame_;
}

void TRepository::SetFrame(const gfx::Image& frame) {
  std::lock_guard<std::mutex> g(lock_);
  frame_ = frame;
}

std::vector<std::pair<std::string, gfx::Image>> TRepository::FrameItems() const {
  // The frames decode side by side on their first listing.
  plat::ParallelFor(0, kFrameCount, [&](int i) { FrameList[size_t(i)].Get(); });
  std::vector<std::pair<std::string, gfx::Image>> items;
  for (int i = 0; i < kFrameCount; ++i)
    items.emplace_back(std::to_string(i + 1), FrameList[size_t(i)]);
  std::lock_guard<std::mutex> g(lock_);
  // Custom frames follow the built-in ones in the order they were added, and their names are not
  // checked for duplicates.
  items.insert(items.end(), customFrames_.begin(), customFrames_.end());
  return items;
}

void TRepository::AddCustomFrame(const std::string& name, const gfx::Image& picture) {
  std::lock_guard<std::mutex> g(lock_);
  customFrames_.emplace_back(name, picture);
}

gfx::Image ComposeBrushSheet(const std::vector<gfx::Image>& brushList) {
  const int n = int(brushList.size());
  if (n == 0) return {};
  // The row count is rounded up: 9 brushes need (9 + 7) / 8 = 2 rows, a sheet 512 pixels high.
  auto surface = gfx::Surface::MakeRaster(kBrushSheetWidth, kBrushCell * ((n + 7) / 8));
  if (!surface) return {};
  gfx::Canvas* canvas = surface->canvas();
  canvas->clear(gfx::Color(0));
  for (int i = 0; i < n; ++i) {
    const gfx::Image& b = brushList[size_t(i)];
    // An empty brush leaves its cell transparent, so the brushes after it keep the cell of their
    // index.
    if (b.isNull() || b.width() <= 0 || b.height() <= 0) continue;
    const float w = float(b.width()), h = float(b.height());
    // The smaller ratio keeps the proportions and also enlarges small tips. A 100 x 50 brush is
    // scaled by 2.56 to 256 x 128 and starts 64 pixels below the top of its cell.
    const float s = std::min(float(kBrushCell) / w, float(kBrushCell) / h);
    const float col = float(i % kBrushSheetColumns), row = float(i / kBrushSheetColumns);
    const float left = kBrushCell * col + (kBrushCell - w * s) / 2;
    const float top = kBrushCell * row + (kBrushCell - h * s) / 2;
    canvas->drawImageRect(b, gfx::Rect::MakeWH(w, h), gfx::Rect::MakeXYWH(left, top, w * s, h * s),
                          gfx::SamplingOptions::Nearest(), nullptr);
  }
  return surface->makeImageSnapshot();
}

int TRepository::BuildBrushRepository(const std::vector<gfx::Image>& brushList) {
  if (brushList.empty()) return 0;
  SetBrushes(ComposeBrushSheet(brushList));
  // Counts the cells of the sheet, those of empty pictures included.
  return int(brushList.size());
}

// The built-in picture is decoded, if need be, while the argument is converted, before SetBrushes
// takes lock_.
void TRepository::CopyBuiltInSheet(TBrushSheet sheet) {
  switch (sheet) {
    case TBrushSheet::Pastel:
      SetBrushes(PastelBrushes);
      break;
    case TBrushSheet::Watercolor:
      SetBrushes(WatercolorBrushes);
      break;
    case TBrushSheet::Default:
      SetBrushes(DefaultBrushes);
      break;
    default:
      break;
  }
}

TRepository& Repository() {
  // A function-local static is built by the first caller while others wait, so threads may race to
  // the first call.
  static TRepository repository;
  return repository;
}
