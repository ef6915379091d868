#pragma once
// The fine rotation's state behind the "Rotation" window: the rotation base every angle
// starts from, the pictures of the window's opening, the full-quality preview installed
// as the current pictures, "Apply" with one history step and "Cancel". The window's
// controls set the requested angle; the canvas's live drawing is not part of this.
#include <QPointF>
#include <functional>
#include <memory>

#include "platform/gfx/Image.h"

class IWorkspaceHost;

class TFineRotation {
 public:
  explicit TFineRotation(IWorkspaceHost& host);
  ~TFineRotation();

  bool Showing() const { return showing_; }
  // "Rotation" (F): opens the window, or cancels it when it shows.
  void LabelFineRotateClick();
  // The angle track in tenths of a degree (-1800..1800); the angle box follows it.
  void SetTrack(int tenths);
  int Track() const { return FineRotateTrack; }
  // The angle box (degrees, -180..180) typed into; the track follows it.
  void SetAngleBox(double degrees);
  double AngleBox() const { return FineRotateAngleBox; }
  // The box when it agrees with the track to a tenth, else the track.
  float FineRotateRequestedAngle() const;
  // "Auto": sets the track to the negated skew of the base result (main thread); false
  // when there is no base result.
  bool FineRotateStraighten();
  bool FineRotateAutoCrop = false;
  // Called when the rotation itself moved the track and box (the window shows them).
  std::function<void()> ControlsChanged;

  // The full-quality preview of the requested angle on a counted worker; false when one
  // is still running (ask again later).
  bool FineRotatePreview();
  // The fast live view: the canvas draws a reduced copy of the base turned by the angle.
  void FineRotatePreviewFast();
  bool Live() const { return FFineRotLive && showing_; }
  float LiveAngle() const { return FFineRotLiveAngle; }
  gfx::Image BaseProxy() const { return FFineRotBaseProxy; }

  // The dial on the canvas (paint-box coordinates): false when there is none (window
  // hidden, no picture, or a radius below 40).
  bool FineRotateDialGeometry(float sceneScale, QPointF& centre, double& radius) const;
  // (-1000, -1000) without a dial.
  QPointF FineRotateHandlePos(float sceneScale) const;
  bool FineRotateHandleHit(QPointF p, float sceneScale) const;
  bool DialDragging() const { return FFineRotCanvasDragging; }
  void SetDialDragging(bool on) { FFineRotCanvasDragging = on; }
  void FineRotateApplyButtonClick();
  void FineRotateCancelButtonClick();

  bool IsFineRotWindowImage() const;
  bool EnsureFineRotBase();
  bool PreviewBusy() const { return FFineRotHQBusy; }
  bool ApplyPending() const { return applyPending_; }
  bool PreviewInstalled() const { return FFineRotPreviewHighQuality; }
  float AppliedAngle() const { return FFineRotAngle; }
  gfx::Image BaseImage() const { return FFineRotBaseImage; }
  gfx::Image BaseSource() const { return FFineRotBaseSource; }

  // A quarter turn while the window shows: before the turn the entry pictures are put
  // back and the pending angle is returned; after it the rotation re-bases on the turned
  // pictures and previews the carried angle again.
  bool BeginQuarterTurn(float& carriedAngle);
  void EndQuarterTurn(float carriedAngle);

 private:
  void NewBase();
  void ClearWindowPictures();
  void CloseWindow();
  void CenterImageAt(double cx, double cy);
  bool OldCentre(double& cx, double& cy) const;
  void ApplyRaster(float angle, bool crop, double cx, double cy, bool cached);
  void FinishFineRotateApply(float angle, double cx, double cy, const gfx::Image& image,
                             const gfx::Image& source);

  IWorkspaceHost& host_;
  bool showing_ = false;
  int FineRotateTrack = 0;
  double FineRotateAngleBox = 0;
  gfx::Image FFineRotBaseImage, FFineRotBaseSource;
  // The base result's vector generation (0: the base is no vector output).
  int FFineRotBaseVectStamp = 0, FFineRotBaseVectCut = 0;
  gfx::Image FFineRotPrevImage, FFineRotPrevSource;
  float FFineRotAngle = 0;
  gfx::Image FFineRotEntryImage, FFineRotEntrySource;
  gfx::Image FFineRotPreviewImage, FFineRotPreviewSource;
  float FFineRotPreviewAngle = 0;
  bool FFineRotPreviewHighQuality = false;
  bool FFineRotPreviewAutoCrop = false;
  bool FFineRotCanvasDragging = false;
  bool FFineRotLive = false;
  float FFineRotLiveAngle = 0;
  gfx::Image FFineRotBaseProxy, FFineRotBaseProxyOwner;
  int FFineRotHQGen = 0;
  bool FFineRotHQBusy = false;
  bool applyPending_ = false;
  std::shared_ptr<TFineRotation*> alive_;
};
