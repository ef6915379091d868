#pragma once
// The main window's side of the workspace: the canvas, opening, undo and redo and
// saving, with the window's fields and controls behind the workspace's host interface.
#include <QPointF>
#include <QPointer>
#include <functional>
#include <memory>

#include "platform/gfx/Canvas.h"
#include "workspace/CropOverlay.h"
#include "workspace/FineRotateWindow.h"
#include "workspace/TextWatermark.h"
#include "workspace/WorkspaceHost.h"

class QWidget;
class MainWindow;
class TCanvasView;
class TCanvasCache;
class TCanvasBox;
class TPictureOpener;
class TUndoCommands;
class TPictureSaver;
class TPictureCommands;
class TQuarterTurns;
class TFineRotation;
class TCropTool;
class TClipboardCommands;
class TDropTarget;
class TResizeTool;
class TCombineTool;
class TFrameApplyTool;
class TOverlayHost;

class TWorkspaceBridge final : public IWorkspaceHost {
 public:
  explicit TWorkspaceBridge(MainWindow& form);
  ~TWorkspaceBridge() override;

  // The canvas paint box inside parent; made once.
  QWidget* CreateCanvas(QWidget* parent);
  // The command line's picture: opened, then fitted to the canvas as the maximised
  // window's first layout does.
  void OpenStartupPicture(const std::string& path);

  TCanvasBox* Canvas() const { return canvas_; }
  TPictureOpener& Opener() { return *opener_; }
  TUndoCommands& Undo() { return *undo_; }
  TPictureSaver& Saver() { return *saver_; }
  TCanvasCache& Cache() { return *cache_; }
  TPictureCommands& PictureCommands() { return *pictureCommands_; }
  TQuarterTurns& QuarterTurns() { return *quarterTurns_; }
  TFineRotation& FineRotation() { return *fineRotation_; }
  // The "Rotation" window (made with the canvas, over the workspace).
  TFineRotateWindow* FineRotateWindow() const { return fineRotateWindow_; }
  // The crop tool's state; its widgets on the canvas are not built yet.
  TCropTool& CropTool() { return *cropTool_; }
  // The "Crop" command's canvas overlay (made with the canvas; the tools panel that
  // reaches it is not built yet).
  TCropOverlay* CropOverlay() const { return cropOverlay_; }
  TClipboardCommands& Clipboard() { return *clipboard_; }
  TResizeTool& ResizeTool() { return *resizeTool_; }
  TCombineTool& CombineTool() { return *combineTool_; }
  TFrameApplyTool& FrameTool() { return *frameTool_; }
  // The overlay layer of the tool frames.
  TOverlayHost& Overlay() { return *overlay_; }
  // The text and watermark tool's overlays, and the picture the canvas shows while its
  // window is open (empty: the result).
  TTextTool& TextTool() { return textTool_; }
  void RedrawCanvas();
  void SetCanvasCursor(Qt::CursorShape cursor);
  // The text tool's window takes drags on its overlays first (kind: down, move, up).
  std::function<bool(int kind, QPointF pos, bool shift)> TextMouse;
  std::function<bool(QPointF pos)> TextDoubleClick;
  std::function<void(gfx::Canvas&, const gfx::Rect&)> TextOverlays;

  // --- IWorkspaceHost ---
  gfx::Image ResultImage() const override;
  gfx::Image SourcePicture() const override;
  void SetResultImage(const gfx::Image& image) override;
  void SetSourcePicture(const gfx::Image& image) override;
  TImageHistory* History() override;
  TCanvasView* View() override { return view_.get(); }
  std::string& SourceFileName() override;
  bool& ImageDirty() override;
  bool& LoadPending() override;
  bool IsEffectRunning() const override;
  bool IsBackgroundWorkRunning() const override;
  bool IsBeingDestroyed() const override;
  bool BatchRunning() const override;
  bool TakeBatchLoading() override;
  void BatchProcessLoaded() override;
  void BeginBackgroundWorker() override;
  void BeginToolEffect(int code) override;
  void EndToolEffect(int code) override;
  void EndBackgroundWorker() override;
  void BeginDetachedWorker() override;
  void EndDetachedWorker() override;
  void SetDisplayedEffectNone() override;
  void SourceImageChanged() override;
  void RequestEffectPreview() override;
  bool ChooseCanvasColor(uint32_t& argb) override;
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  void SetBusyCursor(bool busy) override;
  void HideDropZone() override;
  void SetSplitViewOff() override;
  void ResetPreviewBox(int startX, int startY) override;
  void ShowSaveDot(bool visible) override;
  void NoteImageSaved() override;
  void SetUndoRedoEnabled(bool canUndo, bool canRedo) override;
  void ClearVectorOutput() override;
  bool OverlayShowing() const override;
  void ShowToolFrame(QWidget* frame) override;
  void CloseOverlay() override;
  void RestoreVectorOutput(const gfx::Image& display, int stamp) override;
  void RestoreEraserMask(const gfx::Image& display, const gfx::Image& mask) override;
  bool IsVectorSaveOffered(const gfx::Image& image) const override;
  bool SvgAntiAlias() const override;
  std::string EffectSuffix(int code, const std::array<int, 5>& values) const override;
  int SaveQuality() const override;
  int SaveDpi() const override;

 private:
  MainWindow& form_;
  std::shared_ptr<TCanvasView> view_;
  std::unique_ptr<TCanvasCache> cache_;
  std::unique_ptr<TPictureOpener> opener_;
  std::unique_ptr<TUndoCommands> undo_;
  std::unique_ptr<TPictureSaver> saver_;
  std::unique_ptr<TPictureCommands> pictureCommands_;
  std::unique_ptr<TCropTool> cropTool_;
  std::unique_ptr<TFineRotation> fineRotation_;
  std::unique_ptr<TQuarterTurns> quarterTurns_;
  std::unique_ptr<TClipboardCommands> clipboard_;
  std::unique_ptr<TResizeTool> resizeTool_;
  std::unique_ptr<TCombineTool> combineTool_;
  std::unique_ptr<TFrameApplyTool> frameTool_;
  TOverlayHost* overlay_ = nullptr;
  QPointer<TDropTarget> dropTarget_;
  TCanvasBox* canvas_ = nullptr;
  QPointer<TCropOverlay> cropOverlay_;
  QPointer<TFineRotateWindow> fineRotateWindow_;
  bool fitNextPicture_ = false;
  TTextTool textTool_;
};
