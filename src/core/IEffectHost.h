#pragma once
// What the effect runner needs of the main window. The main window implements it;
// THeadlessEffectHost serves tests and the headless render. No host installed means
// "no main window exists".
#include <functional>
#include <string>

#include "core/TParameters.h"

namespace gfx {
class Image;
}

// Sheets that the brush-set preparation copies into the working brush sheet.
enum class TBrushSheet { Pastel, Watercolor, Default, Custom302, Custom303, Custom304 };

struct TBrushChoice {
  bool CustomBrushesOn302 = false;
  bool CustomBrushesOn303 = false;
  bool CustomBrushesOn304 = false;
  int CustomBrushCount304 = 0;
};

// The resource repository installs the copy of a built-in sheet (Pastel, Watercolor,
// Default) into its working sheet; hosts call CopyBuiltInSheet from their
// CopyToWorkingBrushes. Without a repository it does nothing.
using TBuiltInSheetCopier = std::function<void(TBrushSheet)>;
void SetBuiltInSheetCopier(TBuiltInSheetCopier copier);
void CopyBuiltInSheet(TBrushSheet sheet);

class IEffectHost {
 public:
  virtual ~IEffectHost() = default;

  // --- any thread ---
  // The cancel flag as it is (the runner does the waiting while paused).
  virtual bool GetCancel() const = 0;
  virtual void SetCancel(bool cancel) = 0;
  // Incremented on the main thread only; read anywhere.
  virtual int PreviewGeneration() const = 0;
  virtual int AdvancePreviewGeneration() = 0;
  // The last reported percentage, drawn as the preview box's progress arc.
  virtual int ProgressPercent() const = 0;
  virtual void SetProgressPercent(int percent) = 0;
  virtual bool IsBeingDestroyed() const = 0;
  // The parameter table entry of a slot (0 to 199).
  virtual TParameters EffectParameters(int slot) const = 0;
  // The "Erase background" switch.
  virtual bool EraseBackground() const = 0;
  // The displayed picture and the source picture (guarded: effects read them too).
  virtual gfx::Image DisplayedImage() const = 0;
  virtual gfx::Image SourceImage() const = 0;

  // --- main thread ---
  // 0 to 100 shows the bar; any other value hides the bar and the pause button and
  // marks no effect as running.
  virtual void UpdateProgressBar(int percent) = 0;
  // Preview box: show the picture at its own size; the percentage label reads
  // percent and "%" and is visible only when 0 < percent <= 100.
  virtual void ShowPreviewBox(const gfx::Image& picture, int percent) = 0;
  // Percentage label of the preview box alone, visible only when 0 < percent <= 100.
  virtual void ShowPreviewPercent(int percent) = 0;
  virtual void HidePreviewPercent() = 0;

  virtual void SetDisplayedImage(const gfx::Image& image) = 0;
  virtual void RedrawCanvas() = 0;
  virtual bool IsMaskBrushFrameOpen() const = 0;

  // Current frame and texture choices.
  virtual gfx::Image CurrentFrameBitmap() const = 0;
  virtual bool AddTextureOn() const = 0;
  virtual gfx::Image StoredTextureBitmap() const = 0;
  virtual double StoredTextureStrength() const = 0;
  virtual float StoredTextureScale() const = 0;

  // Brush choices and the repository's working sheet.
  virtual TBrushChoice BrushChoice() const = 0;
  virtual void CopyToWorkingBrushes(TBrushSheet sheet) = 0;
  virtual void SetGlobalBrushCount(int count) = 0;
  // The number of working-sheet cells the impasto effect paints with.
  virtual int BrushCount() const = 0;

  // Stores the current vector result as a history generation, then empties its
  // region, overlay and patch lists, clears the vector output picture and sets the
  // stamp to 0. Called on the thread of the run.
  virtual void StoreAndClearVectorResult() = 0;

  // Undo history.
  virtual void HistoryMakeRoomForEffect() = 0;
  virtual void HistorySave(const gfx::Image& result, const gfx::Image& source) = 0;

  // Shows "The effect could not be completed." with the reason (not during a batch
  // run or while being destroyed).
  virtual void EffectFailed(const std::string& reason) = 0;
};

// The installed host; nullptr when no main window exists.
IEffectHost* EffectHost();
void SetEffectHost(IEffectHost* host);
