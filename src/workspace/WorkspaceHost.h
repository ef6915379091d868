#pragma once
// What the workspace's commands (opening, the canvas, undo and redo, saving) need of
// the main window. The main window implements it; tests give their own.
#include <array>
#include <cstdint>
#include <string>

#include "platform/gfx/Image.h"

class TImageHistory;
class TCanvasView;
class QWidget;

class IWorkspaceHost {
 public:
  virtual ~IWorkspaceHost() = default;

  // The result (what the canvas shows and saving writes) and the source (what effects read).
  virtual gfx::Image ResultImage() const = 0;
  virtual gfx::Image SourcePicture() const = 0;
  virtual void SetResultImage(const gfx::Image& image) = 0;
  virtual void SetSourcePicture(const gfx::Image& image) = 0;
  virtual TImageHistory* History() = 0;
  virtual TCanvasView* View() = 0;

  virtual std::string& SourceFileName() = 0;
  virtual bool& ImageDirty() = 0;
  virtual bool& LoadPending() = 0;
  virtual bool IsEffectRunning() const = 0;
  virtual bool IsBackgroundWorkRunning() const = 0;
  virtual bool IsBeingDestroyed() const = 0;
  virtual bool BatchRunning() const = 0;
  // The batch mode's request that the next installed picture continue it (read and cleared).
  virtual bool TakeBatchLoading() { return false; }
  virtual void BatchProcessLoaded() {}
  virtual void BeginBackgroundWorker() = 0;
  virtual void EndBackgroundWorker() = 0;
  // A tool's picture operation shown as a running effect of that code; the end
  // clears the code only while it is still that one.
  virtual void BeginToolEffect(int code) { (void)code; }
  virtual void EndToolEffect(int code) { (void)code; }
  // A worker that uses the window's objects (the history) on its own thread: the
  // window's teardown waits for it without limit. End may be called on any thread.
  virtual void BeginDetachedWorker() {}
  virtual void EndDetachedWorker() {}

  // The effect and values that produced the shown picture (-1: none).
  virtual void SetDisplayedEffectNone() = 0;
  virtual void SourceImageChanged() = 0;
  // A new live preview of the selected effect on the current source.
  virtual void RequestEffectPreview() {}
  // Every command from the menu or a shortcut closes the main menu first.
  virtual void CloseMainMenu() {}
  // The colour window of "Clear the canvas"; false when cancelled.
  virtual bool ChooseCanvasColor(uint32_t& argb) {
    (void)argb;
    return false;
  }
  virtual void ShowMessage(const std::string& text) = 0;
  virtual bool AskYesNo(const std::string& text) = 0;
  virtual void SetBusyCursor(bool busy) = 0;
  virtual void HideDropZone() {}
  // "Show original image" off (opening a file).
  virtual void SetSplitViewOff() {}
  virtual void ResetPreviewBox(int startX, int startY) = 0;

  // The overlay layer of the tool frames: whether one shows, hosting a new frame
  // (translated for the interface language; the host owns it), closing it.
  virtual bool OverlayShowing() const { return false; }
  virtual void ShowToolFrame(QWidget* frame) { (void)frame; }
  virtual void CloseOverlay() {}

  // Vector results: whether the picture is the current vector output worth saving as
  // SVG, and forgetting it (a restored raster step).
  virtual bool IsVectorSaveOffered(const gfx::Image& image) const {
    (void)image;
    return false;
  }
  virtual void ClearVectorOutput() {}
  // A restored history step whose picture was recorded with the vector stamp: makes
  // the picture the vector output again when that generation can be restored.
  virtual void RestoreVectorOutput(const gfx::Image& display, int stamp) {
    (void)display;
    (void)stamp;
    ClearVectorOutput();
  }
  // A restored history step's eraser mask (none when the step had none): the smart eraser
  // goes on from it on the restored picture.
  virtual void RestoreEraserMask(const gfx::Image& display, const gfx::Image& mask) {
    (void)display;
    (void)mask;
  }
  // The advanced setting "antialiasing" of SVG files and vector renders.
  virtual bool SvgAntiAlias() const { return true; }

  // Saving.
  virtual std::string EffectSuffix(int code, const std::array<int, 5>& values) const = 0;
  virtual int SaveQuality() const = 0;
  virtual int SaveDpi() const = 0;
  virtual void NoteImageSaved() {}
  virtual void ShowSaveDot(bool visible) { (void)visible; }

  // Undo and redo button states.
  virtual void SetUndoRedoEnabled(bool canUndo, bool canRedo) {
    (void)canUndo;
    (void)canRedo;
  }
};
