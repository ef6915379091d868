#pragma once
// What interactive effect runs (ProcessEffect and its worker) need of the main
// window beyond IEffectHost. Only the main window implements it; every call is made
// on the main thread. No host installed means "no main window exists".
#include <string>

#include "platform/gfx/Image.h"

class IEffectRunHost {
 public:
  virtual ~IEffectRunHost() = default;

  // Code of the full run in progress, -1 when idle.
  virtual int CurrentEffectNumber() const = 0;
  virtual void SetCurrentEffectNumber(int code) = 0;
  // The effect chosen in the navigator (-1: none).
  virtual int SelectedEffectCode() const = 0;
  // An effect run, a load, a script or a counted background worker is busy.
  virtual bool IsBackgroundWorkRunning() const = 0;
  // A message box with an already translated text.
  virtual void ShowMessage(const std::string& text) = 0;

  // The debounced preview timer.
  virtual void SetPreviewTimerEnabled(bool on) = 0;
  virtual bool PreviewTimerEnabled() const = 0;
  // A new preview of the selected effect (a background result has arrived).
  virtual void RequestEffectPreview() {}

  // The preview box and the previewed part of the picture.
  virtual double PreviewZoomFactor() const = 0;
  virtual double PreviewBoxWidth() const = 0;
  virtual double PreviewBoxHeight() const = 0;
  virtual gfx::IPoint PreviewStart() const = 0;
  virtual void SetPreviewStart(gfx::IPoint start) = 0;
  // A finished preview: drawn stretched over the whole box of boxW x boxH pixels.
  virtual void ShowPreviewResult(const gfx::Image& result, int boxW, int boxH) = 0;

  // The vector result beside the raster picture.
  virtual bool HasVectorResult() const = 0;
  virtual void SetVectorOutputImage(const gfx::Image& image) = 0;
  // After a full run of 309, 506 or 507 installed its result.
  virtual void NotePaletteKnifeResult(int code, int p1, int p2, int p3, int p4, int p5) = 0;

  // A close refused while work ran, honoured when the run ends.
  virtual bool CloseRequested() const = 0;
  virtual void SetCloseRequested(bool on) = 0;
  virtual void CloseMainWindow() = 0;
};

IEffectRunHost* EffectRunHost();
void SetEffectRunHost(IEffectRunHost* host);
