#pragma once
// The resource repository: every built-in picture the effects and tools need
// (paper and film textures, the example picture, the brush sheets and tips, the
// frames and the texture list, two grey planes of textures) and the working brush
// sheet that the brush-sheet effects read. One instance for the process
// (Repository()); each embedded picture is decoded when it is first read.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/IEffectHost.h"
#include "platform/Zip.h"
#include "platform/gfx/Image.h"

// Rows of integers, indexed [row][column].
using T2DIntArray = std::vector<std::vector<int32_t>>;

// Brush sheets: cells of 256 x 256 pixels, 8 a row, filled row by row.
constexpr int kBrushCell = 256;
constexpr int kBrushSheetColumns = 8;
constexpr int kBrushSheetWidth = kBrushCell * kBrushSheetColumns;

// A built-in picture, decoded once on its first read from any thread; empty when its
// entry is missing or cannot be decoded.
class TRepositoryPicture {
 public:
  const gfx::Image& Get() const {
    std::call_once(once_, [this] {
      if (load_) image_ = load_();
    });
    return image_;
  }
  operator const gfx::Image&() const { return Get(); }
  explicit operator bool() const { return !Get().isNull(); }
  bool isNull() const { return Get().isNull(); }
  int width() const { return Get().width(); }
  int height() const { return Get().height(); }
  gfx::ISize dimensions() const { return Get().dimensions(); }
  gfx::Image asPremulBGRA() const { return Get().asPremulBGRA(); }

 private:
  friend class TRepository;
  std::function<gfx::Image()> load_;  // set while the repository is made; never throws
  mutable std::once_flag once_;
  mutable gfx::Image image_;
};

class TRepository {
 public:
  static constexpr int kFrameCount = 10;
  static constexpr int kTextureCount = 6;
  static const std::array<const char*, kTextureCount> kTextureNames;

  // The embedded archive ("MARQUEVELLIN_IMAGES").
  TRepository();
  // Another archive (tests): the same loading over these bytes.
  explicit TRepository(const std::vector<uint8_t>& archive);
  ~TRepository();
  TRepository(const TRepository&) = delete;
  TRepository& operator=(const TRepository&) = delete;

  // Pictures that never change after loading; read from any thread.
  TRepositoryPicture WatercolorTextureBest, OldWatercolorTexture, PaperTexture, OilPaintingTexture;
  TRepositoryPicture DefaultImage, ClothTexture, PencilTexture, OldFilmTexture,
      VCLwatercolortexture;
  TRepositoryPicture CHBrushes, DefaultBrushes, WatercolorBrushes, TemplateMatchingBrushes,
      PastelBrushes;
  // Brush tips, black with the coverage in alpha: 80 x 80, 54 x 56, 38 x 39.
  TRepositoryPicture PaintBrushSim, PaintBrushSim2, PaintBrushSim3;
  std::array<TRepositoryPicture, kFrameCount> FrameList;
  std::array<TRepositoryPicture, kTextureCount> TextureList;  // in kTextureNames order
  // The grey plane of PaperTexture, made on first use.
  const T2DIntArray& PaperTexturePixels() const;

  // The parts that change at run time; any thread.
  gfx::Image Brushes() const;
  void SetBrushes(const gfx::Image& sheet);
  gfx::Image WatercolorTexture() const;
  std::shared_ptr<const T2DIntArray> WatercolorTexturePixels() const;
  // The main window's texture button: a new watercolour texture and its plane.
  void ReplaceWatercolorTexture(const gfx::Image& texture);
  gfx::Image Frame() const;
  void SetFrame(const gfx::Image& frame);
  // The frame list as the selector shows it: the built-in frames named "1" to "10",
  // then the custom frames added during the run.
  std::vector<std::pair<std::string, gfx::Image>> FrameItems() const;
  void AddCustomFrame(const std::string& name, const gfx::Image& picture);

  // Recomputes the watercolour plane (the paper plane follows its fixed picture); an
  // empty picture keeps its plane.
  void LoadTextures();
  // Composes a sheet of the brushes and makes it the working sheet; returns their
  // count. An empty list returns 0 and leaves the sheet as it was.
  int BuildBrushRepository(const std::vector<gfx::Image>& brushList);
  // The working sheet := a built-in sheet (the runner's brush-set step); custom
  // sheets are the main window's and leave it unchanged here.
  void CopyBuiltInSheet(TBrushSheet sheet);

  // A brush-file error was already shown during the current brush loading.
  std::atomic<bool> BrushErrorShown{false};

 private:
  void OpenEmbeddedImages(const uint8_t* archive, size_t size);
  void LoadOwnPictures();
  // The picture of an archive entry; empty when it cannot be read or decoded.
  gfx::Image DecodeEntry(const std::string& name) const;
  // Under lock_: the watercolour texture, decoded on its first read.
  const gfx::Image& WatercolorTextureLocked() const;

  bool installedCopier_ = false;
  std::vector<uint8_t> archiveCopy_;  // the bytes of a caller's archive
  std::optional<plat::ZipReader> zip_;
  mutable std::mutex zipLock_;
  // Entries present up to the first missing one; later pictures stay empty.
  std::string workingSheetEntry_, watercolorEntry_;
  mutable std::once_flag paperPixelsOnce_;
  mutable T2DIntArray paperPixels_;

  mutable std::mutex lock_;
  // The working sheet, the watercolour texture and its plane are made on first read
  // unless set before.
  mutable bool brushesMade_ = false, textureMade_ = false, planeMade_ = false;
  mutable gfx::Image brushes_, watercolorTexture_;
  gfx::Image frame_;
  std::vector<std::pair<std::string, gfx::Image>> customFrames_;
  mutable std::shared_ptr<const T2DIntArray> watercolorPixels_ =
      std::make_shared<const T2DIntArray>();
};

// The process's repository, created (and loaded) on first use; start-up creates it
// after the main window.
TRepository& Repository();

// The sheet laid out for a list of brushes (transparent, 2048 x 256 x rows); empty for
// an empty list.
gfx::Image ComposeBrushSheet(const std::vector<gfx::Image>& brushList);
// The grey plane of a picture: round(0.299 R + 0.587 G + 0.114 B), ties to even;
// empty for an empty picture.
T2DIntArray GreyPlaneOf(const gfx::Image& picture);
