/*
 * Rotates the current picture by a free angle, starting from an unturned base so that repeated
 * changes do not resample a turned result. The fast preview only records a reduced base and an
 * angle for the view; the full one is computed on a worker and put into the host as its result.
 * Apply uses that preview when it still fits, else renders a vector output or the raster base, and
 * each path ends in FinishFineRotateApply, which saves the history. Cancel puts back the entry
 * pictures. Late worker results are sorted out by the alive_ pointer and the FFineRotHQGen
 * counter.
 */
#include "workspace/FineRotation.h"

#include <algorithm>
#include <cmath>

#include "core/DebugLog.h"
#include "effects/photolab/Rotate.h"
#include "effects/photolab/SkewDetection.h"
#include "effects/vector/VectorAsync.h"
#include "effects/vector/VectorGenerations.h"
#include "effects/vector/VectorResult.h"
#include "platform/MainThread.h"
#include "platform/Threads.h"
#include "workspace/CanvasView.h"
#include "workspace/ImageHistory.h"
#include "workspace/WorkspaceHost.h"

namespace {

struct TRotated {
  gfx::Image Image, Source;
};

// Gives both rotated pictures or neither: any exception empties the pair, so none escapes the
// worker thread, where it would end the program. When source and image are the same picture it is
// turned once and shared.
TRotated RotateBase(const gfx::Image& image, const gfx::Image& source, float angle, bool crop) {
  TRotated r;
  try {
    r.Image = RotateImage(image, angle, false, crop);
    r.Source = source == image ? r.Image : RotateImage(source, angle, false, crop);
  } catch (...) {
    r = {};
  }
  return r;
}

}  // namespace

// alive_ is a shared cell holding this object's address. Callbacks keep a copy of the cell, not of
// the object, and look into it before touching any member.
TFineRotation::TFineRotation(IWorkspaceHost& host)
    : host_(host), alive_(std::make_shared<TFineRotation*>(this)) {}

// Callbacks still queued now read null and return.
TFineRotation::~TFineRotation() { *alive_ = nullptr; }

void TFineRotation::SetTrack(int tenths) {
  FineRotateTrack = std::clamp(tenths, -1800, 1800);
  FineRotateAngleBox = FineRotateTrack / 10.0;
}

// The box keeps hundredths while the track rounds to tenths: 12.34 gives track 123.
void TFineRotation::SetAngleBox(double degrees) {
  FineRotateAngleBox = std::clamp(degrees, -180.0, 180.0);
  FineRotateTrack = int(std::nearbyint(FineRotateAngleBox * 10));
}

// The finer box value counts as long as it rounds to the track: 12.34 gives 123, so 12.34 is
// returned. If the two disagree, the track decides.
float TFineRotation::FineRotateRequestedAngle() const {
  if (int(std::nearbyint(FineRotateAngleBox * 10)) == FineRotateTrack)
    return float(FineRotateAngleBox);
  return FineRotateTrack / 10.0f;
}

bool TFineRotation::FineRotateStraighten() {
  if (!EnsureFineRotBase() || !FFineRotBaseImage) return false;
  // The base is measured, not the turned picture on show, so asking again gives the same angle. A
  // detected skew of 1.26 degrees becomes track -13, or -1.3 degrees.
  const float detected = DetectSkewAngle(FFineRotBaseImage);
  SetTrack(int(std::nearbyint(-detected * 10)));
  return true;
}

void TFineRotation::NewBase() {
  // What the host shows now becomes angle 0.
  FFineRotBaseImage = host_.ResultImage();
  FFineRotBaseSource = host_.SourcePicture();
  FFineRotAngle = 0;
  // A vector output turns as shapes when applied.
  const bool vector = IsVectorizeOutput(FFineRotBaseImage);
  // 0 means no vector output; Apply tests for a stamp above 0 before it tries the vector path.
  FFineRotBaseVectStamp = vector ? CurrentVector().BaseStamp : 0;
  FFineRotBaseVectCut = vector ? VectorModule().CurrentVectStamp : 0;
}

// The base pictures and FFineRotAngle stay, since the next opening may go on from them.
void TFineRotation::ClearWindowPictures() {
  FFineRotEntryImage = FFineRotEntrySource = {};
  FFineRotPreviewImage = FFineRotPreviewSource = {};
  FFineRotPreviewHighQuality = false;
  FFineRotLive = false;
}

void TFineRotation::LabelFineRotateClick() {
  if (showing_) {
    FineRotateCancelButtonClick();
    return;
  }
  // An apply still computing will replace the host's pictures, so no new rotation may start from
  // the present ones.
  if (host_.IsEffectRunning() || applyPending_) return;
  const gfx::Image result = host_.ResultImage();
  const gfx::Image source = host_.SourcePicture();
  if (!result || !source) return;
  // If the host still has the pictures of the last apply, the old base and angle go on. After
  // applying 10 degrees, setting 12 turns the base once by 12 rather than the result by another 2.
  if (!(result == FFineRotPrevImage && source == FFineRotPrevSource)) NewBase();
  FFineRotEntryImage = result;
  FFineRotEntrySource = source;
  FFineRotPreviewImage = FFineRotPreviewSource = {};
  FFineRotPreviewHighQuality = false;
  FFineRotPreviewAutoCrop = FineRotateAutoCrop;
  FFineRotLive = false;
  SetTrack(int(std::nearbyint(FFineRotAngle * 10)));
  showing_ = true;
  if (ControlsChanged) ControlsChanged();
  if (TCanvasView* view = host_.View()) view->RedrawAndSyncBrushFrame();
}

// True while the host shows the picture from opening or the latest full preview. The fast preview
// needs no case, because it never changes the host's result.
bool TFineRotation::IsFineRotWindowImage() const {
  const gfx::Image result = host_.ResultImage();
  return result && (result == FFineRotEntryImage ||
                    (FFineRotPreviewHighQuality && result == FFineRotPreviewImage));
}

bool TFineRotation::EnsureFineRotBase() {
  const gfx::Image result = host_.ResultImage();
  const gfx::Image source = host_.SourcePicture();
  if (!result || !source) return false;
  if (IsFineRotWindowImage()) return true;
  // The pictures changed under the open window (undo, for one): start again from them.
  NewBase();
  FFineRotEntryImage = result;
  FFineRotEntrySource = source;
  FFineRotPreviewImage = FFineRotPreviewSource = {};
  FFineRotPreviewHighQuality = false;
  FFineRotPreviewAutoCrop = FineRotateAutoCrop;
  FFineRotLive = false;
  // The new base already includes whatever was done to it, so the controls go back to 0.
  SetTrack(0);
  if (ControlsChanged) ControlsChanged();
  return true;
}

// To be read before a new result is set, since pictures of another size move the centre.
bool TFineRotation::OldCentre(double& cx, double& cy) const {
  TCanvasView* view = host_.View();
  if (!view) return false;
  const QRectF r = view->ImageScreenRect();
  cx = r.center().x();
  cy = r.center().y();
  return true;
}

void TFineRotation::CenterImageAt(double cx, double cy) {
  TCanvasView* view = host_.View();
  const gfx::Image result = host_.ResultImage();
  if (!view || !result) return;
  view->UpdatePaintBoxSize();
  const double z = view->Zoom();
  // The top left corner that puts the middle at cx, cy: an 800x600 result at zoom 0.5 around (500,
  // 400) starts at (300, 250). PanBy takes the difference from the present position.
  const QPointF target(cx - result.width() * z / 2, cy - result.height() * z / 2);
  view->PanBy(target - view->Pan());
  view->RedrawAndSyncBrushFrame();
}

// Returns false only when a worker is busy, which tells the window to try again; true also covers
// having nothing to do.
bool TFineRotation::FineRotatePreview() {
  if (!showing_ || !EnsureFineRotBase() || !FFineRotBaseImage) return true;
  if (FFineRotHQBusy) return false;  // one full-quality worker at a time
  FFineRotHQBusy = true;
  const int gen = ++FFineRotHQGen;
  // The worker gets its own copies, as the members may change while it computes.
  const gfx::Image baseImage = FFineRotBaseImage, baseSource = FFineRotBaseSource;
  const bool crop = FineRotateAutoCrop;
  const float angle = FineRotateRequestedAngle();
  host_.BeginBackgroundWorker();
  std::shared_ptr<TFineRotation*> alive = alive_;
  plat::StartAnonymousThread([alive, gen, baseImage, baseSource, crop, angle] {
    const TRotated r = RotateBase(baseImage, baseSource, angle, crop);
    plat::Queue([alive, gen, baseImage, baseSource, crop, angle, r] {
      TFineRotation* self = *alive;
      if (!self) return;
      IWorkspaceHost& host = self->host_;
      // Released before the checks below, so that a result dropped there does not block the next
      // preview.
      self->FFineRotHQBusy = false;
      host.EndBackgroundWorker();
      // The result is used only if it is complete, the newest, for the same base and still wanted.
      // If 10.0 was rendered while the live angle went on to 10.5, it is dropped.
      if (host.IsBeingDestroyed() || !r.Image || !r.Source || gen != self->FFineRotHQGen ||
          !self->showing_ || !(baseImage == self->FFineRotBaseImage) ||
          !(baseSource == self->FFineRotBaseSource) ||
          (self->FFineRotLive && std::fabs(self->FFineRotLiveAngle - angle) > 1e-4f))
        return;
      double cx = 0, cy = 0;
      const bool haveCentre = self->OldCentre(cx, cy);
      host.SetResultImage(r.Image);
      self->FFineRotPreviewImage = r.Image;
      self->FFineRotPreviewAngle = angle;
      self->FFineRotPreviewHighQuality = true;
      self->FFineRotPreviewAutoCrop = crop;
      host.SetSourcePicture(r.Source);
      self->FFineRotPreviewSource = r.Source;
      // The finished picture takes the place of the live drawing.
      self->FFineRotLive = false;
      if (haveCentre) self->CenterImageAt(cx, cy);
    });
  });
  return true;
}

void TFineRotation::FineRotatePreviewFast() {
  if (!showing_ || !EnsureFineRotBase() || !FFineRotBaseImage) return;
  // The reduced copy is made once per base; changing the angle reuses it.
  if (!(FFineRotBaseProxyOwner == FFineRotBaseImage) || !FFineRotBaseProxy) {
    // The long side follows the viewport: 1.25 times its longer side within 1024..2048.
    TCanvasView* view = host_.View();
    const QSizeF vp = view ? view->ViewportSize() : QSizeF();
    const int edge =
        std::clamp(int(std::nearbyint(std::max(vp.width(), vp.height()) * 1.25)), 1024, 2048);
    // With a 1200x800 viewport the edge is 1500, so a 6000x4000 base has k = 0.25 and becomes
    // 1500x1000. A base no longer than the edge is used itself.
    const int w = FFineRotBaseImage.width(), h = FFineRotBaseImage.height();
    const int longSide = std::max(w, h);
    if (longSide <= edge) {
      FFineRotBaseProxy = FFineRotBaseImage;
    } else {
      const double k = double(edge) / longSide;
      FFineRotBaseProxy =
          ScaledImageCopy(FFineRotBaseImage, std::max(1, int(std::nearbyint(w * k))),
                          std::max(1, int(std::nearbyint(h * k))));
    }
    FFineRotBaseProxyOwner = FFineRotBaseImage;
  }
  if (!FFineRotBaseProxy) return;
  // No pixels are turned here: the flag and angle are set and the view is asked to redraw.
  FFineRotLive = true;
  FFineRotLiveAngle = FineRotateRequestedAngle();
  if (TCanvasView* view = host_.View()) view->RedrawAndSyncBrushFrame();
}

void TFineRotation::CloseWindow() {
  showing_ = false;
  FFineRotCanvasDragging = false;
  if (TCanvasView* view = host_.View()) view->RedrawAndSyncBrushFrame();
}

void TFineRotation::FineRotateApplyButtonClick() {
  if (!showing_) return;
  CloseWindow();
  ++FFineRotHQGen;  // a preview still computing is stale now
  // Another picture has taken the place of the window's own, so there is nothing left to apply and
  // that picture stays.
  if (!FFineRotBaseImage || !IsFineRotWindowImage()) {
    ClearWindowPictures();
    return;
  }
  double cx = 0, cy = 0;
  OldCentre(cx, cy);
  const float angle = FineRotateRequestedAngle();
  const bool crop = FineRotateAutoCrop;
  // The full preview can serve as the result only if angle and crop match and the host is showing
  // it; a change still waiting for its refine fails the angle test.
  const bool cached = FFineRotPreviewHighQuality &&
                      std::fabs(FFineRotPreviewAngle - angle) <= 1e-4f &&
                      FFineRotPreviewAutoCrop == crop && FFineRotPreviewImage &&
                      FFineRotPreviewSource && host_.ResultImage() == FFineRotPreviewImage;
  DebugLogFmt("FineRot.Apply: angle=%.2f cached=%s vectStamp=%d", double(angle),
              cached ? "True" : "False", FFineRotBaseVectStamp);
  // Turned off in FinishFineRotateApply, where all the following paths end.
  host_.SetBusyCursor(true);
  // The vector path needs the shapes the base was made from. If that generation cannot be
  // restored, the pixels are turned instead.
  if (FFineRotBaseVectStamp > 0 && RestoreVectorGeneration(FFineRotBaseVectStamp) &&
      CurrentVector().BaseStamp == FFineRotBaseVectStamp) {
    VectorModule().CurrentVectStamp = FFineRotBaseVectCut;
    VectorModule().VectorOutputImage = FFineRotBaseImage;
    // Keeps the window from being opened again until the result has landed.
    applyPending_ = true;
    const gfx::Image baseImage = FFineRotBaseImage, baseSource = FFineRotBaseSource;
    const gfx::Image cachedSource = cached ? FFineRotPreviewSource : gfx::Image();
    std::shared_ptr<TFineRotation*> alive = alive_;
    RotateVectorizeResultAsync(baseImage, angle, crop, [=](gfx::Image img) {
      DebugLogFmt("FineRot.Apply: vector render landed (%s)", img ? "True" : "False");
      TFineRotation* self = *alive;
      if (!self) return;
      // The vector render failed, so the same settings go through the raster path.
      if (!img) {
        self->ApplyRaster(angle, crop, cx, cy, cached);
        return;
      }
      // Only the image came from the shapes; the source is taken from the matching preview or
      // turned on a worker below.
      if (cachedSource) {
        self->FinishFineRotateApply(angle, cx, cy, img, cachedSource);
        return;
      }
      plat::StartAnonymousThread([alive, img, baseSource, angle, crop, cx, cy] {
        gfx::Image source;
        try {
          source = RotateImage(baseSource, angle, false, crop);
        } catch (...) {
          source = {};
        }
        plat::Queue([alive, img, angle, cx, cy, source] {
          if (TFineRotation* self = *alive) self->FinishFineRotateApply(angle, cx, cy, img, source);
        });
      });
    });
    return;
  }
  ApplyRaster(angle, crop, cx, cy, cached);
}

// Reached straight from Apply or after a failed vector render. A matching preview finishes at
// once, without a thread.
void TFineRotation::ApplyRaster(float angle, bool crop, double cx, double cy, bool cached) {
  DebugLogFmt("FineRot.Apply: raster path");
  if (cached) {
    FinishFineRotateApply(angle, cx, cy, FFineRotPreviewImage, FFineRotPreviewSource);
    return;
  }
  applyPending_ = true;
  const gfx::Image baseImage = FFineRotBaseImage, baseSource = FFineRotBaseSource;
  std::shared_ptr<TFineRotation*> alive = alive_;
  plat::StartAnonymousThread([alive, baseImage, baseSource, angle, crop, cx, cy] {
    const TRotated r = RotateBase(baseImage, baseSource, angle, crop);
    plat::Queue([alive, angle, cx, cy, r] {
      if (TFineRotation* self = *alive)
        self->FinishFineRotateApply(angle, cx, cy, r.Image, r.Source);
    });
  });
}

void TFineRotation::FinishFineRotateApply(float angle, double cx, double cy,
                                          const gfx::Image& image, const gfx::Image& source) {
  applyPending_ = false;
  host_.SetBusyCursor(false);
  DebugLogFmt("FineRot.Apply: finish img=%s src=%s", image ? "True" : "False",
              source ? "True" : "False");
  if (host_.IsBeingDestroyed()) return;
  // The arguments may refer to the preview members that ClearWindowPictures empties, so they must
  // be handed to the host before it runs. An empty picture leaves the host's own in place.
  if (image) host_.SetResultImage(image);
  if (source) host_.SetSourcePicture(source);
  ClearWindowPictures();
  FFineRotAngle = angle;
  // Read back from the host, because the next opening compares against exactly these two to decide
  // whether the base still holds.
  FFineRotPrevImage = host_.ResultImage();
  FFineRotPrevSource = host_.SourcePicture();
  CenterImageAt(cx, cy);
  if (TImageHistory* history = host_.History())
    history->Save(host_.ResultImage(), host_.SourcePicture());
  host_.SourceImageChanged();
}

void TFineRotation::FineRotateCancelButtonClick() {
  if (!showing_) return;
  CloseWindow();
  // A preview still computing must not land after the entry pictures are back.
  ++FFineRotHQGen;
  // If something else has replaced the picture meanwhile, it is kept and only the window's state
  // is cleared.
  if (IsFineRotWindowImage() && FFineRotEntryImage) {
    double cx = 0, cy = 0;
    const bool haveCentre = OldCentre(cx, cy);
    host_.SetResultImage(FFineRotEntryImage);
    if (FFineRotEntrySource) host_.SetSourcePicture(FFineRotEntrySource);
    if (haveCentre) CenterImageAt(cx, cy);
    host_.SourceImageChanged();
  }
  ClearWindowPictures();
}

bool TFineRotation::BeginQuarterTurn(float& carriedAngle) {
  if (!showing_ || !EnsureFineRotBase()) return false;
  ++FFineRotHQGen;
  FFineRotLive = false;
  // The entry pictures already contain FFineRotAngle, so only the rest is carried: 10 applied and
  // 12.5 on the dial give 2.5.
  carriedAngle = FineRotateRequestedAngle() - FFineRotAngle;
  host_.SetResultImage(FFineRotEntryImage);
  host_.SetSourcePicture(FFineRotEntrySource);
  return true;
}

// Called after the quarter turn. EnsureFineRotBase finds a picture that is not the window's and
// makes it the new base at angle 0; the carried angle is then set on top, 2.5 as track 25. Less
// than half a tenth is dropped.
void TFineRotation::EndQuarterTurn(float carriedAngle) {
  if (!showing_ || !EnsureFineRotBase()) return;
  const int tenths = int(std::nearbyint(carriedAngle * 10));
  if (tenths != 0) {
    SetTrack(tenths);
    if (ControlsChanged) ControlsChanged();
    FineRotatePreviewFast();
    FineRotatePreview();
  }
}

bool TFineRotation::FineRotateDialGeometry(float sceneScale, QPointF& centre,
                                           double& radius) const {
  TCanvasView* view = host_.View();
  if (!showing_ || !view || !host_.ResultImage()) return false;
  const float scale = sceneScale > 0 ? sceneScale : 1.0f;
  centre = view->ImageScreenRect().center();
  const QSizeF box = view->PaintBoxSize();
  // In a 1000x800 box at scale 1 the smaller value is 800 / 2 - 24 = 376. Below 40 there is no
  // dial, so at scale 1 a box side under 128 turns it off.
  radius = std::min(573.0 / scale, std::min(box.width(), box.height()) * 0.5 - 24);
  return radius >= 40;
}

QPointF TFineRotation::FineRotateHandlePos(float sceneScale) const {
  QPointF c;
  double r = 0;
  // A point far outside the box stands for no handle.
  if (!FineRotateDialGeometry(sceneScale, c, r)) return {-1000, -1000};
  // Angle 0 lies to the right of the centre and positive angles run clockwise, matching the atan2
  // in CanvasMouse.
  const double a = FineRotateTrack / 10.0 * M_PI / 180;
  return c + QPointF(std::cos(a), std::sin(a)) * r;
}

bool TFineRotation::FineRotateHandleHit(QPointF p, float sceneScale) const {
  QPointF c;
  double r = 0;
  if (!FineRotateDialGeometry(sceneScale, c, r)) return false;
  const QPointF d = p - FineRotateHandlePos(sceneScale);
  // Squared distances spare the root: an offset of (10, 14) gives 296 and hits, (10, 15) gives 325
  // against 324 and misses.
  return d.x() * d.x() + d.y() * d.y() <= 18.0 * 18.0;
}
