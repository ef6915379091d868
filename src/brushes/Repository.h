#pragma once
// The resource repository: every built-in picture the effects and tools need
// (paper and film textures, the example picture, the brush sheets and tips, the
// frames and the texture list, two grey planes of textures) and the working brush
// sheet that the brush-sheet effects read. One instance for the process
// (Repository()); the embedded pictures are loaded when it is created.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/IEffectHost.h"
#include "platform/gfx/Image.h"

// Rows of integers, indexed [row][column].
using T2DIntArray = std::vector<std::vector<int32_t>>;

// Brush sheets: cells of 256 x 256 pixels, 8 a row, filled row by row.
constexpr int kBrushCell = 256;
constexpr int kBrushSheetColumns = 8;
constexpr int kBrushSheetWidth = kBrushCell * kBrushSheetColumns;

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
  gfx::Image WatercolorTextureBest, OldWatercolorTexture, PaperTexture, OilPaintingTexture;
  gfx::Image DefaultImage, ClothTexture, PencilTexture, OldFilmTexture, VCLwatercolortexture;
  gfx::Image CHBrushes, DefaultBrushes, WatercolorBrushes, TemplateMatchingBrushes, PastelBrushes;
  // Brush tips, black with the coverage in alpha: 80 x 80, 54 x 56, 38 x 39.
  gfx::Image PaintBrushSim, PaintBrushSim2, PaintBrushSim3;
  std::array<gfx::Image, kFrameCount> FrameList;
  std::array<gfx::Image, kTextureCount> TextureList;  // in kTextureNames order
  T2DIntArray PaperTexturePixels;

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

  // Recomputes PaperTexturePixels and the watercolour plane; an empty picture keeps
  // its plane.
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
  void LoadEmbeddedImages(const uint8_t* archive, size_t size);
  void LoadOwnPictures();

  bool installedCopier_ = false;
  mutable std::mutex lock_;
  gfx::Image brushes_, watercolorTexture_, frame_;
  std::vector<std::pair<std::string, gfx::Image>> customFrames_;
  std::shared_ptr<const T2DIntArray> watercolorPixels_ = std::make_shared<const T2DIntArray>();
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
