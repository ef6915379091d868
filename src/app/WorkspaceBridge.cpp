/*
 * Connects the canvas and the picture tools with the main window: the tools take the bridge as
 * their host and reach the window's pictures, flags and dialogs through it. The constructor builds
 * the view, the cache and the tools; CreateCanvas later makes the paint box and the widgets around
 * it, so code that may run earlier tests canvas_ for null. Painting pulls its state through
 * FillFrame, while mouse input goes out through ToolMouse and DoubleClick, with the text tool
 * asked first. The pictures and load flags stay in the window, which must therefore outlive the
 * bridge.
 */
#include "app/WorkspaceBridge.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/DictionaryForms.h"
#include "app/FullScreenForm.h"
#include "app/MainWindow.h"
#include "app/MainWindowMaskBrush.h"
#include "app/OverlayHost.h"
#include "app/Theme.h"
#include "core/DebugLog.h"
#include "core/Dictionary.h"
#include "core/EffectRunState.h"
#include "effectpanel/AdvancedParams.h"
#include "effectpanel/BatchRun.h"
#include "effectpanel/CanvasColorForm.h"
#include "effectpanel/EffectCatalogue.h"
#include "effects/vector/VectorGenerations.h"
#include "effects/vector/VectorResult.h"
#include "effects/vector/VectorView.h"
#include "retouch/Upscale.h"
#include "workspace/CanvasBox.h"
#include "workspace/CanvasCache.h"
#include "workspace/CanvasView.h"
#include "workspace/Clipboard.h"
#include "workspace/CombineImages.h"
#include "workspace/CropOverlay.h"
#include "workspace/CropTool.h"
#include "workspace/FineRotation.h"
#include "workspace/FrameApply.h"
#include "workspace/HistoryGallery.h"
#include "workspace/OpenPicture.h"
#include "workspace/PictureCommands.h"
#include "workspace/QuarterTurns.h"
#include "workspace/ResizeTool.h"
#include "workspace/SaveDialogs.h"
#include "workspace/UndoCommands.h"

// The lambdas look canvas_ up when they run, not when they are made, because it stays null until
// CreateCanvas. Callbacks that fire before then simply draw nothing.
TWorkspaceBridge::TWorkspaceBridge(MainWindow& form) : form_(form) {
  TCanvasViewEnv env;
  env.Result = [this] { return form_.VOdImage(); };
  env.Source = [this] { return form_.VOdSourceImage(); };
  env.Redraw = [this] {
    if (canvas_) canvas_->update();
  };
  env.DividerChanged = [this] {
    if (canvas_) canvas_->SyncSplitter();
  };
  env.ZoomLabel = [this](const QString& text) { form_.ShowZoomText(text); };
  view_ = std::make_shared<TCanvasView>(form_.FZoomFactor, form_.FPanOffset, std::move(env));
  TCanvasCacheEnv cenv;
  cenv.BeginWorker = [this] { form_.BeginBackgroundWorker(); };
  cenv.EndWorker = [this] { form_.EndBackgroundWorker(); };
  cenv.Redraw = [this] {
    if (canvas_) canvas_->update();
  };
  cenv.Destroying = [this] { return form_.IsBeingDestroyed(); };
  cache_ = std::make_unique<TCanvasCache>(std::move(cenv));
  opener_ = std::make_unique<TPictureOpener>(*this);
  undo_ = std::make_unique<TUndoCommands>(*this);
  saver_ = std::make_unique<TPictureSaver>(*this);
  pictureCommands_ = std::make_unique<TPictureCommands>(*this);
  cropTool_ = std::make_unique<TCropTool>(*this);
  fineRotation_ = std::make_unique<TFineRotation>(*this);
  quarterTurns_ = std::make_unique<TQuarterTurns>(*this);
  // Quarter turns keep a plain pointer to the fine rotation. It is declared first in the class, so
  // it is built earlier and destroyed later than its user.
  quarterTurns_->SetFineRotation(fineRotation_.get());
  TClipboardEnv clip;
  clip.OpenFile = [this](const std::string& file) { opener_->LoadLargeImage(file); };
  // A thumbnail index of 0 or more means a drag from the gallery is under way; without a gallery
  // the answer is no.
  clip.GalleryDragActive = [this] {
    return form_.Gallery() && form_.Gallery()->DraggedThumbnailIndex() >= 0;
  };
  clip.GalleryDrop = [this] {
    if (form_.Gallery()) form_.Gallery()->GalleryDrop();
  };
  clipboard_ = std::make_unique<TClipboardCommands>(*this, std::move(clip));
  resizeTool_ = std::make_unique<TResizeTool>(*this, TryUpscale);
  combineTool_ = std::make_unique<TCombineTool>(*this);
  frameTool_ = std::make_unique<TFrameApplyTool>(*this);
  // Made with the window as its parent; the destructor here does not delete it.
  overlay_ = new TOverlayHost(&form_);
}

TWorkspaceBridge::~TWorkspaceBridge() {
  // The paint box belongs to the window's widgets and may outlive the bridge.
  if (canvas_) {
    // These callbacks capture the bridge, so a paint, resize or click after this point would
    // otherwise run on a destroyed object.
    canvas_->FillFrame = nullptr;
    canvas_->Resized = nullptr;
    canvas_->ShowError = nullptr;
    canvas_->ToolMouse = nullptr;
    canvas_->DoubleClick = nullptr;
  }
  // They refer to the bridge's tools and view.
  delete dropTarget_;
  // The three widgets are held by QPointer, so one that its Qt parent has already deleted reads as
  // null and the delete does nothing.
  delete cropOverlay_;
  delete fineRotateWindow_;
  fineRotation_->ControlsChanged = nullptr;
}

// A second call returns the first canvas and ignores its parent argument.
QWidget* TWorkspaceBridge::CreateCanvas(QWidget* parent) {
  if (canvas_) return canvas_;
  canvas_ = new TCanvasBox(parent, view_.get(), cache_.get());
  // The box keeps the view alive for as long as it may be painted.
  std::shared_ptr<TCanvasView> keep = view_;
  // The empty lambda exists for its capture: the connection owns a shared pointer to the view and
  // releases it once the box is gone.
  QObject::connect(canvas_, &QObject::destroyed, [keep] {});
  // Gathers the state for one frame afresh, so the box holds no copy that could go stale when the
  // window changes.
  canvas_->FillFrame = [this](TCanvasFrame& f) {
    f.Result = form_.VOdImage();
    f.Overlays = TextOverlays;
    f.Source = form_.VOdSourceImage();
    f.EffectRunning = form_.IsEffectRunning();
    f.BackgroundWorkers = form_.FBackgroundWorkers;
    f.Background = form_.WorskpaceRect ? form_.WorskpaceRect->Fill() : 0xFF111827;
    f.FineRotateGrid = fineRotation_ && fineRotation_->Showing();
    // Vector drawing needs a zoom above 1 that has settled, no background work, and a displayed
    // picture that is the vectorizer's own output. At zoom 1 or below the bitmap is drawn.
    f.Vector = view_->Zoom() > 1 && !view_->Zooming() && !form_.IsBackgroundWorkRunning() &&
               IsVectorizeOutput(f.Result);
    f.RequestVectorView = [this] {
      QTimer* t = form_.FVectorViewTimer;
      // A running timer is left alone, so repeated paints cannot keep restarting it and put the
      // vector view off.
      if (t && !t->isActive()) {
        DebugLogFmt("VectorView: requested at zoom %.2f", double(view_->Zoom()));
        t->start();
      }
    };
    QPointF dialCentre;
    double dialRadius = 0;
    if (fineRotation_ && fineRotation_->FineRotateDialGeometry(canvas_->devicePixelRatioF(),
                                                               dialCentre, dialRadius)) {
      f.DialCentre = {float(dialCentre.x()), float(dialCentre.y())};
      f.DialRadius = float(dialRadius);
      // The track counts in tenths: a position of 125 gives a dial angle of 12.5.
      f.DialAngle = fineRotation_->Track() / 10.0f;
    }
    // The live fields are filled only while a rotation is live and has a base picture; otherwise
    // they keep the frame's defaults.
    if (fineRotation_ && fineRotation_->Live() && fineRotation_->BaseImage()) {
      f.LiveProxy = fineRotation_->BaseProxy();
      f.LiveBaseSize = fineRotation_->BaseImage().dimensions();
      f.LiveAngle = fineRotation_->LiveAngle();
    }
  };
  canvas_->ShowError = [this](const std::string& text) { ::ShowMessage(text, &form_); };
  canvas_->Resized = [this](QSize size) {
    // A new canvas size fits the picture again.
    if (form_.VOdImage()) view_->CalculateBestFitAndCenter();
    if (view_->SplitOn()) view_->UpdateDivider();
    // The overlay is a child of the canvas and does not follow its size by itself.
    if (cropOverlay_) cropOverlay_->resize(size);
  };
  // Offers the event to the text tool first and to the rotation window if that declines. Right and
  // middle buttons bypass the text tool, while an event with no button, such as a plain move,
  // still reaches it.
  canvas_->ToolMouse = [this](TCanvasBox::TMouse kind, QPointF pos, Qt::MouseButton button,
                              Qt::MouseButtons held) {
    const bool shift = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
    if (TextMouse && button != Qt::RightButton && button != Qt::MiddleButton &&
        TextMouse(int(kind), pos, shift))
      return true;
    return fineRotateWindow_ && fineRotateWindow_->CanvasMouse(int(kind), pos, button, held,
                                                               canvas_->devicePixelRatioF());
  };
  canvas_->DoubleClick = [this](QPointF pos) {
    if (TextDoubleClick && TextDoubleClick(pos)) return;
    // The local copy holds its own picture for the whole full-screen call, even if the window's
    // result is replaced meanwhile.
    const gfx::Image picture = form_.VOdImage();
    if (!picture) return;
    QScreen* screen = form_.screen();
    // Without a screen the full-screen view falls back to 1024 by 768 at the origin.
    const QRect bounds = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    ShowFullScreenModal(&form_, picture, bounds);
  };
  cropOverlay_ = new TCropOverlay(canvas_, *cropTool_, *view_);
  // The drop zone lies on the workspace over the canvas.
  dropTarget_ = new TDropTarget(parent, *clipboard_);
  dropTarget_->Watch(parent);
  dropTarget_->Watch(canvas_);
  fineRotateWindow_ = new TFineRotateWindow(parent, *fineRotation_, *quarterTurns_);
  return canvas_;
}

void TWorkspaceBridge::SetSplitViewOff() {
  view_->SetSplitViewOff();
  form_.UpdateSplitButtonHint();
}

void TWorkspaceBridge::ShowSaveDot(bool visible) { form_.ShowSaveDot(visible); }
void TWorkspaceBridge::NoteImageSaved() { form_.NoteImageSaved(); }

void TWorkspaceBridge::RedrawCanvas() {
  if (canvas_) canvas_->update();
}

void TWorkspaceBridge::SetCanvasCursor(Qt::CursorShape cursor) {
  if (canvas_) canvas_->setCursor(cursor);
}

void TWorkspaceBridge::SetUndoRedoEnabled(bool canUndo, bool canRedo) {
  form_.SetUndoRedoButtons(canUndo, canRedo);
}
gfx::Image TWorkspaceBridge::ResultImage() const { return form_.VOdImage(); }
gfx::Image TWorkspaceBridge::SourcePicture() const { return form_.VOdSourceImage(); }
void TWorkspaceBridge::SetResultImage(const gfx::Image& image) { form_.SetVOdImage(image); }
void TWorkspaceBridge::SetSourcePicture(const gfx::Image& image) { form_.SetVOdSourceImage(image); }
TImageHistory* TWorkspaceBridge::History() { return form_.FHistory.get(); }
// This and the next two return references to the window's own fields, so a tool's assignment takes
// effect in the window at once.
std::string& TWorkspaceBridge::SourceFileName() { return form_.FSourceFileName; }
bool& TWorkspaceBridge::ImageDirty() { return form_.FImageDirty; }
bool& TWorkspaceBridge::LoadPending() { return form_.FLoadPending; }
bool TWorkspaceBridge::IsEffectRunning() const { return form_.IsEffectRunning(); }
bool TWorkspaceBridge::IsBackgroundWorkRunning() const { return form_.IsBackgroundWorkRunning(); }
bool TWorkspaceBridge::IsBeingDestroyed() const { return form_.IsBeingDestroyed(); }
bool TWorkspaceBridge::BatchRunning() const { return form_.FBatchRunning; }
// Without a batch object nothing is loading for a batch, so the answer is false.
bool TWorkspaceBridge::TakeBatchLoading() {
  return form_.FBatch && form_.FBatch->TakeBatchLoading();
}
void TWorkspaceBridge::BatchProcessLoaded() {
  if (form_.FBatch) form_.FBatch->BatchProcessLoaded();
}
void TWorkspaceBridge::BeginBackgroundWorker() { form_.BeginBackgroundWorker(); }

void TWorkspaceBridge::BeginToolEffect(int code) { form_.FCurrentEffectNumber = code; }

// Clears the number only if it still holds this tool's code. If tool 5 begins, then tool 7, ending
// 5 leaves 7 in place, and ending 7 sets -1. The atomic compare and exchange makes the test and
// the store one step.
void TWorkspaceBridge::EndToolEffect(int code) {
  int expected = code;
  form_.FCurrentEffectNumber.compare_exchange_strong(expected, -1);
}
void TWorkspaceBridge::EndBackgroundWorker() { form_.EndBackgroundWorker(); }
void TWorkspaceBridge::BeginDetachedWorker() { form_.BeginDetachedWorker(); }
void TWorkspaceBridge::EndDetachedWorker() { form_.EndDetachedWorker(); }
void TWorkspaceBridge::SetDisplayedEffectNone() { SetDisplayedEffect(-1, 0, 0, 0, 0, 0); }
void TWorkspaceBridge::SourceImageChanged() {
  // Fits once for a startup picture. The flag is dropped before the fit, so later pictures do not
  // trigger it.
  if (fitNextPicture_) {
    fitNextPicture_ = false;
    view_->CalculateBestFitAndCenter();
  }
  form_.SourceImageChanged();
}

void TWorkspaceBridge::RequestEffectPreview() { form_.RequestEffectPreview(); }

bool TWorkspaceBridge::ChooseCanvasColor(uint32_t& argb) {
  // The leading :: is needed here and in the other forwarding methods, because the plain name
  // would find the member itself; ChooseCanvasColor would then call itself without end.
  if (HasColorHandler()) return ::ChooseColor(argb, &form_);
  return ::ChooseCanvasColor(argb);
}

// The flag is set before the load because SourceImageChanged may run inside the call or later. If
// nothing is pending afterwards, the load has either finished or failed, so the flag must not wait
// for some other picture.
void TWorkspaceBridge::OpenStartupPicture(const std::string& path) {
  fitNextPicture_ = true;
  opener_->LoadLargeImage(path);
  if (!form_.FLoadPending) fitNextPicture_ = false;
}
void TWorkspaceBridge::ShowMessage(const std::string& text) {
  // A failed open is not fitted later.
  if (!form_.FLoadPending) fitNextPicture_ = false;
  form_.ShowMessage(text);
}
bool TWorkspaceBridge::AskYesNo(const std::string& text) { return ::AskYesNo(text, &form_); }

// Calls do not nest: one call with false removes the wait cursor, however many calls with true
// came before.
void TWorkspaceBridge::SetBusyCursor(bool busy) {
  if (busy)
    form_.setCursor(Qt::WaitCursor);
  else
    form_.unsetCursor();
}

void TWorkspaceBridge::HideDropZone() {
  if (form_.DropZoneLabel) form_.DropZoneLabel->hide();
  // The empty-canvas picture lies over the canvas while it stays in the workspace.
  if (form_.Image1 && form_.Image1->parentWidget() == form_.Layout2) form_.Image1->hide();
}

void TWorkspaceBridge::ResetPreviewBox(int startX, int startY) {
  form_.PreviewStartX = startX;
  form_.PreviewStartY = startY;
  form_.FPreviewZoomFactor = 1.0f;
}

void TWorkspaceBridge::ClearVectorOutput() { form_.SetVectorOutputImage(gfx::Image()); }
// The stored generation has to come back before the window is given its stamp and picture. With an
// empty display or a stamp that cannot be restored, the vector output is cleared, so no earlier
// vector result stays attached to the restored picture.
void TWorkspaceBridge::RestoreVectorOutput(const gfx::Image& display, int stamp) {
  if (display && RestoreVectorGeneration(stamp)) {
    form_.SetCurrentVectorStamp(stamp);
    form_.SetVectorOutputImage(display);
    FitVectorResultToImage(display);
  } else {
    ClearVectorOutput();
  }
}

void TWorkspaceBridge::RestoreEraserMask(const gfx::Image& display, const gfx::Image& mask) {
  form_.MaskBrush().RestoreEraseMask(display, mask);
}

// The same test that FillFrame uses for vector drawing, so saving and display agree on what counts
// as a vector picture.
bool TWorkspaceBridge::IsVectorSaveOffered(const gfx::Image& image) const {
  return IsVectorizeOutput(image);
}
bool TWorkspaceBridge::SvgAntiAlias() const { return AdvancedSettings.SvgAntiAlias; }

// Copies the window's current parameters slot by slot into a table, because the free function
// works from a table and not from the window.
std::string TWorkspaceBridge::EffectSuffix(int code, const std::array<int, 5>& values) const {
  TParameterTable table;
  for (int slot = 0; slot < kParameterSlots; ++slot) table[slot] = form_.Params(slot);
  return ::EffectSuffix(code, values, table);
}

int TWorkspaceBridge::SaveQuality() const { return AdvancedSettings.JpegQuality; }
int TWorkspaceBridge::SaveDpi() const { return AdvancedSettings.Dpi; }

bool TWorkspaceBridge::OverlayShowing() const { return overlay_->Visible(); }

// Translation and theme come before the frame is shown, so it first appears in its final language
// and colours. Text fitting comes last, once the overlay has taken the frame.
void TWorkspaceBridge::ShowToolFrame(QWidget* frame) {
  if (GetCurrentLanguage() != "en") TranslateComponent(frame);
  if (ThemeMode == 1) form_.ThemeWalk(frame, true);
  overlay_->ShowOverlayFrame(frame);
  FitTranslatedTexts(frame);
}

void TWorkspaceBridge::CloseOverlay() {
  // The active frame must be fetched before the overlay closes, while the overlay can still name
  // it.
  if (QWidget* frame = overlay_->ActiveOverlayFrame()) ForgetComponents(frame);
  overlay_->CloseOverlay();
}
