#pragma once
// The options the runner wraps around an effect routine: the kept picture that line
// effects draw over, the "Angularity" pre-pass, the per-effect option values with the
// thread's override, the masked brush's brush work and the paper texture.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gfx/Geometry.h"

namespace gfx {
class Image;
class Surface;
}  // namespace gfx
struct TOPImage;

// --- per-effect options ---
bool HasAngularity(int code);
struct TEffectId {
  int List = 0, Item = 0;
  bool Ok = false;  // main window exists, code >= 0, List <= 9, Item <= 19
};
TEffectId SplitEffectId(int code);
// Angularity level: the thread override's Level, else the entry's AngularLevel
// when its switch is on, else 0.
int GetEffectOptionValue(int code);
// "Smooth edges": the thread override's flag, else the entry's.
bool GetEffectOptionFlag(int code);
// Per thread; scripts and the headless mode override the table with it.
void SetThreadOptionOverride(bool active, int level, bool smoothEdges);

// --- kept picture ---
bool KeepsPicture(int code);
// Preview set, a main window, "Erase background" off and a picture displayed.
bool PreviewKeepsPicture(bool preview);
// The displayed picture; with crop, its part inside rect (null when that is empty).
gfx::Image DisplayedImageCrop(bool crop, const gfx::IRect& rect);
gfx::IRect GetPreviewRect();
// The masked brush engine's stand-in for the displayed picture (null = none).
void SetKeptPictureOverride(const gfx::Image& image);
gfx::Image KeptPictureOverride();
gfx::Image KeptPictureFor(int code, bool preview);
// Dst := white, then kept, then the effect's result multiplied over it.
void MultiplyKeptPicture(const gfx::Image& kept, gfx::Surface& dst);

// --- angularity pre-pass ---
// The angular segmentation: fills labels (w x h) and returns the fine label map of
// 4w x 4h cells, both row-major, labels >= 0.
using TAngularLabeller =
    std::function<std::vector<int>(const TOPImage& image, float scale, float lambda, float reach,
                                   int workers, int32_t seed, std::vector<int>& labels)>;
void SetAngularLabeller(TAngularLabeller labeller);
// src itself unless the pre-pass applies; otherwise the pre-processed picture.
gfx::Image AngularSource(int code, const gfx::Image& src);

// --- brush work of the masked brush ---
struct TBrushWork {
  std::vector<int> Dist;  // Cols x Rows cells of 16 x 16 pixels, chamfer distances
  int Cols = 0, Rows = 0;
  bool Active() const { return !Dist.empty(); }
  bool Near(int ax, int ay, int reach) const;
  float Fraction(int reach) const;
};
void SetBrushWork(const TBrushWork& work);
TBrushWork GetBrushWork();

// --- paper texture ---
struct THeightTable {
  int Rows = 0, Cols = 0;
  std::vector<int> Heights;  // Rows x Cols, row-major
  bool Empty() const { return Heights.empty(); }
};
struct TTextureHooks {
  // Main thread: the luma table of a texture bitmap and its mean.
  std::function<THeightTable(const gfx::Image& bitmap, int& mean)> TextureToHeightTable;
  // Lays the table over image, replacing it.
  std::function<void(gfx::Image& image, const THeightTable& table, int mean, int strength,
                     float scale)>
      ApplyTextureHeights;
};
void SetTextureHooks(TTextureHooks hooks);

struct TTextureStep {
  THeightTable Table;
  int Mean = 0, Strength = 0;
  float Scale = 1.0f;
};
// Main thread: the texture table when "Add texture" is on and a texture is chosen.
TTextureStep PrepareTextureStep();
// Worker: lays the texture over result; an empty table leaves it unchanged.
void ApplyTextureStep(gfx::Image& result, const TTextureStep& step);
// Lays a texture bitmap over image once (the "Add texture" tool). False, with image
// unchanged, when no texture hooks are installed or either picture is missing.
bool ApplyTextureBitmap(gfx::Image& image, const gfx::Image& bitmap, int strength, float scale);
