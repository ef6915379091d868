/*
 * Runs the manual brush on top of the main window: it opens and closes the brush frame, translates
 * between window and canvas coordinates, and applies painted strokes on a worker thread.
 * ApplyManualBrushEffect takes the mask from the frame and either runs the selected effect under
 * it or hands it to ApplySmartEraser. Both workers fetch and replace the window's pictures inside
 * plat::Synchronize and compute between those calls on the images they fetched.
 * BeginBackgroundWorker before the thread is matched by EndBackgroundWorker, which EndApplication
 * queues for every outcome. The end of the file holds a benchmark that waits for a picture, runs
 * and closes the application.
 */
#include "app/MainWindowMaskBrush.h"

#include <QEvent>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>

#include "app/DictionaryForms.h"
#include "app/MainWindow.h"
#include "app/WorkspaceBridge.h"
#include "core/DebugLog.h"
#include "core/Dictionary.h"
#include "core/EffectOptions.h"
#include "core/Graphics.h"
#include "effects/vector/VectorResult.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/Threads.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/Surface.h"
#include "retouch/BrushBench.h"
#include "retouch/BrushEngine.h"
#include "retouch/ManualBrush.h"
#include "retouch/SmartEraser.h"
#include "workspace/CanvasBox.h"
#include "workspace/CanvasView.h"
#include "workspace/HistoryGallery.h"

namespace {

// The patch mask of a vectorised stroke: opaque grey of the mask's alpha, PNG, base64.
std::string PatchMaskBase64(const gfx::Image& maskCrop) {
  // An empty string stands for failure at any step; the caller then stores no vector patch for the
  // stroke.
  const gfx::Image m = maskCrop.asPremulBGRA();
  if (m.isNull()) return {};
  auto s = gfx::Surface::MakeRaster(m.width(), m.height());
  if (!s) return {};
  for (int y = 0; y < m.height(); ++y) {
    const uint32_t* in = m.row32(y);
    uint32_t* out = s->row32(y);
    // Alpha sits in the top byte and is copied into all three colour channels: 0x80 becomes
    // 0xFF808080. The largest value, 0xFF, gives 0xFFFFFFFF, so the sum cannot overflow.
    for (int x = 0; x < m.width(); ++x) out[x] = 0xFF000000u + (in[x] >> 24) * 0x010101u;
  }
  try {
    const QByteArray png = gfx::EncodeImage(s->makeImageSnapshot(), gfx::EncodedFormat::PNG, 100);
    return png.toBase64().toStdString();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

// The body of a stroke's worker; its exceptions become the outcome.
TMaskBrushHost::TStroke TMaskBrushHost::RunStroke(const char* who, std::string& why,
                                                  const std::function<bool()>& body) {
  // A body that returns false ends as Released, not as an error. The handler for EAbort comes
  // first so that a cancel is not logged as a failure; why is filled only for Failed.
  try {
    return body() ? TStroke::Done : TStroke::Released;
  } catch (const plat::EAbort&) {
    return TStroke::Aborted;
  } catch (const std::exception& e) {
    DebugLogException(who, e);
    why = e.what();
    return TStroke::Failed;
  }
}

// The host is a child object of the window, which therefore deletes it.
TMaskBrushHost::TMaskBrushHost(MainWindow& form) : QObject(&form), form_(form) {}

TMaskBrushHost::~TMaskBrushHost() = default;

TFrameManualBrush* TMaskBrushHost::Frame() const { return frame_; }

// Compares pointers without touching the frame, so it can also be asked about one that has been
// closed.
bool TMaskBrushHost::BrushFrameShown(const TFrameManualBrush* frame) const {
  return frame && frame == frame_.data();
}

void TMaskBrushHost::Button3Click() {
  if (!form_.VOdImage() || form_.SelectedEffectNumber == -1) return;
  // The call toggles the strip, so it is made only when the strip is expanded; otherwise it would
  // open it.
  if (form_.Gallery() && form_.Gallery()->Expanded()) form_.HistoryToggleLabelClick();
  ShowManualBrushFrame();
}

// The canvas's top left corner in window coordinates, the system the brush frame works in. Without
// a canvas it is 0, 0.
QPointF TMaskBrushHost::CanvasOrigin() const {
  TCanvasBox* canvas = form_.Workspace() ? form_.Workspace()->Canvas() : nullptr;
  return canvas ? QPointF(canvas->mapTo(&form_, QPoint(0, 0))) : QPointF();
}

gfx::Image TMaskBrushHost::BrushPicture() const { return form_.VOdImage(); }

QRectF TMaskBrushHost::BrushViewportRect() const {
  TCanvasBox* canvas = form_.Workspace() ? form_.Workspace()->Canvas() : nullptr;
  return canvas ? QRectF(CanvasOrigin(), QSizeF(canvas->size())) : QRectF();
}

QRectF TMaskBrushHost::BrushImageRect() const {
  if (!form_.Workspace() || !form_.VOdImage()) return {};
  TCanvasView* view = form_.Workspace()->View();
  // Subtracting the viewport position turns view coordinates into canvas ones, and adding the
  // origin turns those into window ones. With an image edge at 300, a viewport at 100 and an
  // origin of 50, the edge lies at 250.
  return view->ImageScreenRect().translated(CanvasOrigin() - view->ViewportPos());
}

void TMaskBrushHost::BrushPanBy(QPointF d) {
  TCanvasView* view = form_.Workspace()->View();
  view->PanBy(d);
  view->UpdatePaintBoxSize();
}

void TMaskBrushHost::BrushCanvasMouse(TMouse kind, Qt::MouseButton button, Qt::MouseButtons held,
                                      QPointF pos) {
  TCanvasView* view = form_.Workspace()->View();
  // The reverse of BrushImageRect: window position 250 with origin 50 and viewport 100 is 300 for
  // the view. BrushCanvasWheel uses the same conversion.
  const QPointF p = pos - CanvasOrigin() + view->ViewportPos();
  switch (kind) {
    case TMouse::Down:
      view->MouseDown(button, p);
      break;
    case TMouse::Move:
      view->MouseMove(p, held);
      break;
    case TMouse::Up:
      view->MouseUp(button, p);
      break;
  }
}

void TMaskBrushHost::BrushCanvasWheel(int delta, QPointF pos) {
  TCanvasView* view = form_.Workspace()->View();
  view->MouseWheel(delta, pos - CanvasOrigin() + view->ViewportPos());
}

// Watches the window and the canvas while the frame is open. The frame covers the whole window, so
// only the window's events change its geometry; either one makes the frame update its pan. The
// event itself is passed on.
bool TMaskBrushHost::eventFilter(QObject* watched, QEvent* e) {
  if (frame_ && (e->type() == QEvent::Resize || e->type() == QEvent::Move)) {
    if (watched == &form_) frame_->setGeometry(form_.rect());
    frame_->UpdatePan();
  }
  return QObject::eventFilter(watched, e);
}

// Does nothing without a picture or when a frame is already open. The slider values and the panel
// position come from the last time the frame was closed.
void TMaskBrushHost::ShowManualBrushFrame() {
  if (!form_.VOdImage() || frame_) return;
  form_.CloseScriptEditorForDialog();
  const QRectF box = BrushViewportRect();
  // A remembered position counts only if x or y is above 0. Otherwise the panel starts near the
  // canvas's lower left: with the canvas's left edge at 60 and its bottom at 780, that is 80, 560.
  const QPointF panel = panelPos_.x() > 0 || panelPos_.y() > 0
                            ? panelPos_
                            : QPointF(box.left() + 20, box.bottom() - 220);
  auto* frame = new TFrameManualBrush(&form_, *this);
  frame->setGeometry(form_.rect());
  // Set before the frame is initialised, so that BrushFrameShown already recognises the frame
  // during the calls below.
  frame_ = frame;
  form_.FManualBrushFrameOpen = true;
  frame->SetSliders(size_, softness_, opacity_);
  frame->SetEraserAvailable(true);
  frame->Initialize(panel);
  if (GetCurrentLanguage() != "en") TranslateComponent(frame);
  frame->show();
  frame->raise();
  FitTranslatedTexts(frame);
  form_.installEventFilter(this);
  if (TCanvasBox* canvas = form_.Workspace()->Canvas()) canvas->installEventFilter(this);
  DebugLog("ManualBrush: opened");
}

void TMaskBrushHost::CloseManualBrushFrame() {
  if (TFrameManualBrush* frame = frame_) {
    // A worker may still be computing. The eraser stops at its next progress step; the effect
    // worker sees the flag when it comes to deliver and drops its result.
    if (frame->IsApplying()) form_.FCancel = true;
    size_ = float(frame->SizeValue());
    softness_ = float(frame->SoftnessValue());
    opacity_ = float(frame->OpacityValue());
    panelPos_ = frame->ControlsPanelPos();
    frame->StopCursorTimer();
    ForgetComponents(frame);
    // Cleared before hiding, so that events raised meanwhile find no frame. Deletion is deferred
    // so that a call coming from the frame's own code can still return into it.
    frame_ = nullptr;
    frame->hide();
    frame->deleteLater();
    ClearMaskTileCache();
    form_.removeEventFilter(this);
    if (TCanvasBox* canvas = form_.Workspace()->Canvas()) canvas->removeEventFilter(this);
    DebugLog("ManualBrush: closed");
  }
  // Reset even when there was no frame, since this flag keeps the donation panel from opening.
  form_.FManualBrushFrameOpen = false;
}

void TMaskBrushHost::ReleaseStep() {
  form_.UpdateProgressBar(101);
  if (frame_) frame_->ResetMask();
}

// Runs on the main thread as the last step of both workers. Released and Aborted discard the mask
// and keep the frame open; Failed closes the frame before the error is reported. Done needs
// nothing more, because the worker has already restarted the frame.
void TMaskBrushHost::EndApplication(TStroke outcome, const std::string& why) {
  if (outcome == TStroke::Released || outcome == TStroke::Aborted) ReleaseStep();
  if (outcome == TStroke::Failed) {
    form_.UpdateProgressBar(101);
    CloseManualBrushFrame();
    form_.EffectFailed(why);
  }
  applying_ = false;
  plat::Queue([self = QPointer<TMaskBrushHost>(this)] {
    if (self) self->form_.EndBackgroundWorker();
  });
}

// Readies the frame for the next stroke without moving its panel.
void TMaskBrushHost::RestartFrame() {
  if (!frame_) return;
  frame_->ResetMask();
  frame_->Initialize(frame_->ControlsPanelPos());
}

void TMaskBrushHost::ApplyManualBrushEffect(TFrameManualBrush* frame) {
  if (!frame || frame != frame_) return;
  const bool eraser = frame->SmartEraser();
  const gfx::Image maskImg = frame->GetMaskImage();
  const gfx::IRect maskBounds = frame->GetMaskBounds();
  // The slider works in percent, the compositing in fractions: 75 becomes 0.75.
  const float opacity = frame->OpacityValue() / 100.0f;
  if (maskImg.isNull() || maskBounds.isEmpty()) {
    // Applying with nothing painted closes the brush. The close is queued because this method is
    // working on behalf of the very frame that would go away.
    plat::ForceQueue([self = QPointer<TMaskBrushHost>(this)] {
      if (self) self->CloseManualBrushFrame();
    });
    return;
  }
  // Effect runs, script runs and masked applications exclude each other.
  if (form_.IsEffectRunning() || form_.FScriptRunning || form_.FBatchRunning) {
    // The stroke is dropped, not kept for later; the user has to paint it again once the other run
    // is over.
    frame->ResetMask();
    return;
  }
  // The eraser uses neither the selected effect nor its parameters, so it branches off before they
  // are read.
  if (eraser) {
    ApplySmartEraser(maskImg, maskBounds);
    return;
  }
  const int effect = form_.SelectedEffectNumber;
  // The slider values are copied here, on the main thread, because the worker must not touch
  // widgets.
  std::array<int, 5> p{};
  for (int i = 0; i < 5; ++i) p[size_t(i)] = form_.TrackBars[size_t(i)]->value();
  // The content hash sets apart two tables that share a name and a path but hold different data.
  const TMaskLutKey lut{form_.FLUTName, form_.FLUTFilePath, LutContentHash(form_.FLUTData)};
  // Filled in by MaskEffectCacheKey below and handed on to ApplyEffectUnderMask.
  int reach = 0;
  const std::string key =
      MaskEffectCacheKey(effect, p, form_.VOdSourceImage().uniqueID(), lut, reach);
  TVectorModule& vm = VectorModule();
  // A vector patch is kept only while the vector result still matches the canvas: it has regions,
  // and its output is the very picture shown.
  const bool keepPatch = effect == 505 && !vm.Result.Regions.empty() &&
                         !form_.VectorOutputImage().isNull() &&
                         form_.VectorOutputImage() == form_.VOdImage();
  vm.KeepVectorPatch = keepPatch;
  // The kept-picture override is process-wide: running previews stop, and no new run
  // starts until the stroke is done.
  form_.AdvancePreviewGeneration();

  form_.BeginBackgroundWorker();
  applying_ = true;
  // Taken weakly, since the window and this host can go away while the thread runs. It is tested
  // inside the synchronized calls before use.
  QPointer<TMaskBrushHost> self(this);
  plat::StartAnonymousThread([self, maskImg, maskBounds, opacity, effect, p, key, reach,
                              keepPatch] {
    MainWindow* form = nullptr;  // set and used only on the main thread
    gfx::Image base, source;
    TTextureStep texture;
    std::string why;
    bool done = false;
    const TStroke outcome = RunStroke("ManualBrush", why, [&] {
      // Takes both pictures in one go, so they belong together. If the host is gone they stay
      // null, the work is skipped and the stroke ends as Released.
      plat::Synchronize([&] {
        if (!self) return;
        form = &self->form_;
        form->FCancel = false;
        base = form->VOdImage();
        source = form->VOdSourceImage();
        texture = PrepareTextureStep();
      });
      gfx::IRect display, sourceRect;
      if (!base.isNull() && !source.isNull() &&
          MaskCropRect(base.dimensions(), source.dimensions(), maskBounds, display, sourceRect)) {
        int64_t processed = 0;
        VectorPatchMode = keepPatch;
        // The destructor switches the patch mode off again even when the effect throws.
        struct TReset {
          ~TReset() { VectorPatchMode = false; }
        } resetMode;
        gfx::Image output = ApplyEffectUnderMask(base, source, maskImg, display, sourceRect, effect,
                                                 p, reach, key, processed);
        ApplyTextureStep(output, texture);
        // Cut with the same rectangle as the output, so that mask and result line up pixel for
        // pixel; the composite then puts them back at its left and top.
        const gfx::Image maskCrop = maskImg.makeSubset(display);
        const gfx::Image masked = MaskImageByAlpha(output, maskCrop);
        std::string patchB64;
        bool havePatch = false;
        if (keepPatch) {
          // The shared vector module is read on the main thread; the slower PNG encoding stays on
          // the worker.
          plat::Synchronize(
              [&] { havePatch = !VectorModule().PendingVectorPatch.Regions.empty(); });
          if (havePatch) patchB64 = PatchMaskBase64(maskCrop);
        }
        const gfx::Image newImage = CompositeOver(base, masked, display.left, display.top, opacity);
        plat::Synchronize([&] {
          if (!self) return;
          form->UpdateProgressBar(101);
          // The order matters: a cancel is checked first, then a changed picture, and only then is
          // anything written. Both early returns leave done false.
          if (form->GetCancel()) {
            self->ReleaseStep();
            return;
          }
          // An undo or another picture while the stroke was computed wins.
          if (!(form->VOdImage() == base)) {
            self->ReleaseStep();
            form->ShowMessage(
                TranslateText("The picture changed while the brush was applied; the stroke was "
                              "dropped."));
            return;
          }
          form->SetVOdImage(newImage);
          TVectorModule& m = VectorModule();
          if (keepPatch && !patchB64.empty() && !m.PendingVectorPatch.Regions.empty()) {
            auto& patches = m.Result.Patches;
            // Drops the patches that lie beyond the current state. With stamps 4, 5 and 6 and the
            // current stamp at 5, patch 6 goes. The new stamp comes from a counter that is only
            // raised here, so it does not repeat 6.
            patches.erase(std::remove_if(patches.begin(), patches.end(),
                                         [&](const TVectorizePatch& q) {
                                           return q.Stamp > m.CurrentVectStamp;
                                         }),
                          patches.end());
            m.CurrentVectStamp = ++m.VectStampCounter;
            TVectorizePatch patch = m.PendingVectorPatch;
            patch.Stamp = m.CurrentVectStamp;
            // The offsets place the cropped mask within the whole picture.
            patch.OffsetX = display.left;
            patch.OffsetY = display.top;
            patch.Opacity = opacity;
            patch.MaskPngB64 = patchB64;
            patches.push_back(std::move(patch));
            InvalidateVectorPathCache();
            // Makes the output equal to the picture on the canvas again, which the next stroke's
            // keepPatch test requires.
            form->SetVectorOutputImage(newImage);
          }
          // The history entry is saved after the picture, patch and stamp have been updated, so
          // that it belongs to the new state.
          form->HistorySave(form->VOdImage(), form->VOdSourceImage());
          form->RedrawCanvas();
          self->RestartFrame();
          done = true;
        });
      }
      return done;
    });
    // Runs for every outcome, and even when the host is gone, because the vector module outlives
    // it and would otherwise keep the override.
    plat::Synchronize([&] {
      VectorModule().KeepVectorPatch = false;
      VectorModule().PendingVectorPatch.Regions.clear();
      VectorModule().PendingVectorPatch.MaskPngB64.clear();
      if (self) self->EndApplication(outcome, why);
    });
  });
}

// Erases in the shown picture and, where the source is a different image of the same size, in the
// source as well. The mask of earlier erasures is passed in and replaced by the new one.
void TMaskBrushHost::ApplySmartEraser(const gfx::Image& maskImg, const gfx::IRect& maskBounds) {
  form_.BeginBackgroundWorker();
  applying_ = true;
  QPointer<TMaskBrushHost> self(this);
  plat::StartAnonymousThread([self, maskImg, maskBounds] {
    MainWindow* form = nullptr;  // set and used only on the main thread
    gfx::Image base, source, excluded, srcExcluded;
    std::string why;
    bool done = false;
    const TStroke outcome = RunStroke("SmartEraser", why, [&] {
      plat::Synchronize([&] {
        if (!self) return;
        form = &self->form_;
        form->FCancel = false;
        base = form->VOdImage();
        // The stored mask applies only to the picture it was made with. After an undo or a new
        // picture the ID differs, and erasing starts with an empty mask.
        if (base && base.uniqueID() == self->eraseImageID_) {
          excluded = self->eraseMask_;
        } else {
          self->eraseMask_ = {};
          self->eraseImageID_ = 0;
        }
        source = form->VOdSourceImage();
        if (source && source.uniqueID() == self->eraseSrcImageID_)
          srcExcluded = self->eraseSrcMask_;
      });
      if (!base.isNull() && !source.isNull()) {
        int progBase = 0, progDiv = 1;
        uint32_t tick = 0;
        // Two passes share the progress bar: 60 percent of the first shows as 30, 60 percent of
        // the second as 80.
        if (!(source == base) && source.dimensions() == base.dimensions()) progDiv = 2;
        // The window outlives its background workers; its cancel flag and progress bar
        // take calls from any thread.
        MainWindow* host = form;
        const TEraserProgress step = [&, host](int percent) {
          // Throwing is what gets out of the middle of SmartErase; RunStroke turns it into
          // Aborted.
          if (!host || host->GetCancel()) throw plat::EAbort();
          const uint32_t now = plat::TickCount32();
          // Limits updates to one in more than 50 ms. The unsigned difference stays right when the
          // tick counter wraps round.
          if (now - tick > 50) {
            tick = now;
            host->UpdateProgressBar(percent / progDiv + progBase);
          }
        };
        gfx::Image newExcluded, newSrcExcluded, newSource;
        const gfx::Image newImage =
            SmartErase(base, maskImg, excluded, maskBounds, newExcluded, step);
        if (!(newImage == base)) {
          // When the source is the shown picture, one pass serves both. If the sizes differ,
          // newSource stays empty and the source is left alone.
          if (source == base) {
            newSource = newImage;
            newSrcExcluded = newExcluded;
          } else if (progDiv == 2) {
            progBase = 50;
            newSource = SmartErase(source, maskImg, srcExcluded, maskBounds, newSrcExcluded, step);
          }
        }
        plat::Synchronize([&] {
          if (!self) return;
          form->UpdateProgressBar(101);
          bool sourceReplaced = false;
          // Commits only when there was no cancel, the picture is still the one that was read, and
          // the eraser changed something.
          if (!form->GetCancel() && form->VOdImage() == base && !(newImage == base)) {
            form->SetVOdImage(newImage);
            self->eraseMask_ = newExcluded;
            // Ties the mask to the new picture, so that the next stroke can go on from it.
            self->eraseImageID_ = newImage.uniqueID();
            if (newSource && !(newSource == source) && form->VOdSourceImage() == source) {
              form->SetVOdSourceImage(newSource);
              self->eraseSrcMask_ = newSrcExcluded;
              self->eraseSrcImageID_ = newSource.uniqueID();
              ClearMaskTileCache();
              sourceReplaced = true;
            }
            // The eraser mask is stored with the history entry, after both pictures have been set.
            if (form->FHistory)
              form->FHistory->Save(form->VOdImage(), form->VOdSourceImage(), self->eraseMask_);
            form->RedrawCanvas();
            if (sourceReplaced) form->SourceImageChanged();
          }
          self->RestartFrame();
          // Set even when nothing was committed: RestartFrame has already cleared the mask, so
          // EndApplication has nothing left to release.
          done = true;
        });
      }
      return done;
    });
    plat::Synchronize([&] {
      if (self) self->EndApplication(outcome, why);
    });
  });
}

// Creates the host on first use. MaskBrushApplying only looks at it, so asking does not create
// one.
TMaskBrushHost& MainWindow::MaskBrush() {
  if (!FMaskBrush) FMaskBrush = new TMaskBrushHost(*this);
  return *FMaskBrush;
}

bool MainWindow::MaskBrushApplying() const { return FMaskBrush && FMaskBrush->Applying(); }

// --- the developer benchmark mode ("-brushbench picture folder effects mode values") ---

void MainWindow::StartBrushBench() {
  // The folder is at index 2 and is required; the effects, mode and values after it may be left
  // out.
  if (FArguments.size() < 3) return;
  const std::string folder = FArguments[2];
  const std::string list = FArguments.size() > 3 ? FArguments[3] : std::string();
  QString mode = FArguments.size() > 4 ? QString::fromStdString(FArguments[4]).toLower() : "";
  const std::vector<int> overrides =
      BrushBenchOverrides(FArguments.size() > 5 ? FArguments[5] : std::string());
  auto* timer = new QTimer(this);
  timer->setInterval(200);
  QObject::connect(timer, &QTimer::timeout, this, [this, timer, folder, list, mode, overrides] {
    // Polls every 200 ms until both pictures are there and no load is pending.
    if (!VOdImage() || !VOdSourceImage() || FLoadPending) return;
    timer->stop();
    timer->deleteLater();
    TBrushBenchEnv env;
    env.Base = VOdImage().makeRasterImage();
    env.Source = VOdSourceImage().makeRasterImage();
    env.Values = [this, overrides](int code) {
      // The values from the command line count only if there are exactly five; otherwise the
      // effect's own parameters are used.
      if (overrides.size() == 5)
        return std::array<int, 5>{overrides[0], overrides[1], overrides[2], overrides[3],
                                  overrides[4]};
      // Each hundred of the code stands for a block of 20 entries: 312 gives 3 * 20 + 12 = 72.
      const TParameters q = Params((code / 100) * 20 + code % 100);
      return std::array<int, 5>{q.Value1, q.Value2, q.Value3, q.Value4, q.Value5};
    };
    env.CacheKey = [this](int code, const std::array<int, 5>& p, int& reach) {
      const TMaskLutKey lut{FLUTName, FLUTFilePath, LutContentHash(FLUTData)};
      return MaskEffectCacheKey(code, p, VOdSourceImage().uniqueID(), lut, reach);
    };
    env.BeforeRun = [this](const gfx::Image& base) {
      // Clears a leftover cancel and puts the base picture back, so that a run does not start from
      // the result of the one before.
      FCancel = false;
      SetVOdImage(base);
    };
    const std::vector<int> codes = BrushBenchEffects(list);
    BeginBackgroundWorker();
    QPointer<MainWindow> self(this);
    plat::StartAnonymousThread([self, env, codes, folder, mode] {
      try {
        // Any other mode, an empty one included, runs the plain brush bench, with the flag set
        // only for "app".
        if (mode == "full")
          RunFullBench(folder, codes, env);
        else if (mode == "work")
          RunBrushWorkBench(folder, codes, env);
        else if (mode == "verify")
          RunBrushVerify(folder, codes, env);
        else
          RunBrushBench(folder, codes, mode == "app", env);
      } catch (const std::exception& e) {
        DebugLogException("BrushBench", e);
      }
      // The application also closes after a failed bench, so an unattended run does not stay open.
      plat::Queue([self] {
        if (!self) return;
        self->EndBackgroundWorker();
        self->TerminateApplication();
      });
    });
  });
  timer->start();
}
