/*
 * Holds the pictures, parameters, flags and run state that effects, history and window share, and
 * answers the effect runner's calls. Pictures and the parameter table sit behind lock_, since
 * effect code may read them on its own thread; cancel, generation and effect number are atomic,
 * and most of the rest belongs to the main thread. A changed source picture or a preview request
 * advances the generation and starts the preview timer, whose handler starts a preview run with
 * the slot's values. Progress, messages and redraws are recorded here first and then passed to a
 * virtual hook.
 */
#include "app/MainState.h"

#include "brushes/Repository.h"
#include "core/Dictionary.h"
#include "core/EffectProgress.h"
#include "core/EffectRun.h"
#include "effects/vector/VectorResult.h"
#include "engines/oldpaintings/MonteCarloPack.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Sampling.h"
#include "platform/gfx/Surface.h"

namespace {
// The preview box's background (dark theme).
constexpr gfx::Color kPreviewBoxColor = 0xFF111827;
}  // namespace

TMainState::TMainState(TMainStateOptions options) : liveTimers_(options.LiveTimers) {
  THistoryEnvironment env = std::move(options.History);
  // A caller's own function is kept; this one fills the gap. It returns the current stamp just for
  // the picture that is the vector output itself, and 0 for a null picture or another one.
  if (!env.VectStampOf) {
    env.VectStampOf = [this](const gfx::Image& display) {
      std::lock_guard<std::mutex> g(lock_);
      return display && display == vectorOutput_ ? VectorModule().CurrentVectStamp : 0;
    };
  }
  // The call goes through the virtual method when the history asks, so a derived window's override
  // answers although the function is made in this constructor.
  if (!env.GalleryHolds)
    env.GalleryHolds = [this](const gfx::Image& image) { return GalleryHolds(image); };
  FHistory = std::make_unique<TImageHistory>(std::move(env));
  FHistory->SetOnImageSaved([this](const gfx::Image& d, const gfx::Image& s, bool change) {
    HistoryImageSaved(d, s, change);
  });
  if (liveTimers_) {
    previewTimer_ = std::make_unique<QTimer>();
    previewTimer_->setInterval(kPreviewTimerInterval);
    QObject::connect(previewTimer_.get(), &QTimer::timeout, previewTimer_.get(),
                     [this] { UpdatePreviewTimerTimer(); });
  }
  SetEffectHost(this);
  SetEffectRunHost(this);
}

TMainState::~TMainState() {
  // By now a derived part is already gone, so a derived class has to call this earlier in its own
  // destructor; a second call finds no workers and returns at once. The host pointers are cleared
  // only while they still name this object.
  StopEffectRuns();
  if (EffectHost() == this) SetEffectHost(nullptr);
  if (EffectRunHost() == this) SetEffectRunHost(nullptr);
  FHistory.reset();
}

void TMainState::StopEffectRuns() {
  // The flags are set before the wait, so that running workers can see them. The wait has to pump
  // the main thread: a worker whose last step is queued there would otherwise never count as
  // ended.
  destroying_.store(true);
  FCancel.store(true);
  CancelPendingEffect();
  SetPreviewTimerEnabled(false);
  AdvancePreviewGeneration();
  // Effect workers hand their last steps to the main thread: keep handling them.
  while (RunningEffectWorkers() > 0) plat::PumpMainThread(10);
}

gfx::Image TMainState::VOdImage() const {
  std::lock_guard<std::mutex> g(lock_);
  return image_;
}

gfx::Image TMainState::VOdSourceImage() const {
  std::lock_guard<std::mutex> g(lock_);
  return source_;
}

void TMainState::SetVOdImage(const gfx::Image& image) {
  std::lock_guard<std::mutex> g(lock_);
  image_ = image;
}

void TMainState::SetVOdSourceImage(const gfx::Image& image) {
  std::lock_guard<std::mutex> g(lock_);
  source_ = image;
}

gfx::Image TMainState::VectorOutputImage() const {
  std::lock_guard<std::mutex> g(lock_);
  return vectorOutput_;
}

int TMainState::CurrentVectorStamp() const { return VectorModule().CurrentVectStamp; }

void TMainState::SetCurrentVectorStamp(int stamp) {
  VectorModule().CurrentVectStamp = stamp;
  InvalidateVectorPathCache();  // the live patches depend on it
}

void TMainState::SetVectorOutputImage(const gfx::Image& image) {
  std::lock_guard<std::mutex> g(lock_);
  vectorOutput_ = image;
  VectorModule().VectorOutputImage = image;
}

bool TMainState::HasVectorResult() const { return !CurrentVector().Regions.empty(); }

void TMainState::StoreAndClearVectorResult() {
  ::StoreAndClearVectorResult();
  // The lock is taken after the global call has returned. std::mutex is not recursive, so a call
  // back into a locking getter such as VectorOutputImage would block if the lock were already
  // held.
  std::lock_guard<std::mutex> g(lock_);
  vectorOutput_ = {};
}

TParameters TMainState::Params(int slot) const {
  std::lock_guard<std::mutex> g(lock_);
  // A slot outside 0 to kParameterSlots - 1 reads as default parameters, and SetParams drops a
  // write to it.
  if (slot < 0 || slot >= kParameterSlots) return {};
  return params_[slot];
}

void TMainState::SetParams(int slot, const TParameters& p) {
  std::lock_guard<std::mutex> g(lock_);
  if (slot >= 0 && slot < kParameterSlots) params_[slot] = p;
}

void TMainState::SetStoredTexture(const gfx::Image& bitmap, float strength, float scale) {
  textureBitmap_ = bitmap;
  textureStrength_ = strength;
  textureScale_ = scale;
}

std::vector<std::string> TMainState::Messages() const { return messages_; }

bool TMainState::IsEffectRunning() const {
  return FCurrentEffectNumber.load() != -1 || FLoadPending;
}

bool TMainState::IsBackgroundWorkRunning() const {
  return IsEffectRunning() || FScriptRunning || FBackgroundWorkers > 0;
}

void TMainState::BeginBackgroundWorker() { ++FBackgroundWorkers; }

void TMainState::EndBackgroundWorker() {
  // The count stops at 0, so an end without a begin cannot make it negative and hide a later
  // worker. The last worker to end also lets a postponed close go ahead.
  if (FBackgroundWorkers > 0) --FBackgroundWorkers;
  HonorDeferredClose();
}

void TMainState::HonorDeferredClose() {
  if (FCloseRequested && !IsBackgroundWorkRunning()) {
    // Cleared before closing, so that work ending during the close does not start it a second
    // time.
    FCloseRequested = false;
    CloseMainWindow();
  }
}

void TMainState::CloseMainWindow() {
  ++closes_;
  OnClose();
}

void TMainState::SourceImageChanged() {
  if (!VOdSourceImage() || !VOdImage()) return;
  AdvancePreviewGeneration();
  DrawZoomedPreview();
  SetPreviewTimerEnabled(true);
}

void TMainState::RequestEffectPreview() {
  if (!VOdImage() || SelectedEffectNumber < 0) return;
  AdvancePreviewGeneration();
  SetPreviewTimerEnabled(true);
}

void TMainState::UpdatePreviewTimerTimer() {
  if (!VOdSourceImage()) return;
  // The timer repeats, so it is stopped before the run starts. Without a source picture the method
  // has already returned and the timer ticks on.
  SetPreviewTimerEnabled(false);
  const int code = SelectedEffectNumber;
  const TParameters p = HasParameterSlot(code) ? Params(ParameterSlot(code)) : TParameters();
  ProcessEffect(code, p.Value1, p.Value2, p.Value3, p.Value4, p.Value5, true);
}

void TMainState::SetPreviewTimerEnabled(bool on) {
  // Enabling an enabled timer keeps its countdown.
  if (on && previewTimerOn_) return;
  previewTimerOn_ = on;
  if (!previewTimer_) return;
  if (on)
    previewTimer_->start();
  else
    previewTimer_->stop();
}

void TMainState::HistoryImageSaved(const gfx::Image&, const gfx::Image&, bool) {
  FImageDirty = true;
}

void TMainState::UpdateProgressBar(int percent) {
  if (!plat::IsMainThread()) {
    // The host is looked up when the queued call runs, not captured now, so a host uninstalled in
    // between is simply skipped.
    plat::Queue([percent] {
      if (IEffectHost* host = EffectHost()) host->UpdateProgressBar(percent);
    });
    return;
  }
  // A script run shows its progress in the script editor; the bar stays as it is.
  if (FScriptRunning) {
    if (percent >= 0 && percent <= 100) OnScriptEffectPercent(percent);
    return;
  }
  // 0 to 100 shows the bar; any other value, such as 101 or -1, ends the run: the bar hides and
  // the effect number goes back to -1, which IsEffectRunning reads as idle. The script branch
  // above returns before either happens.
  if (percent >= 0 && percent <= 100) {
    progressVisible_ = true;
    progressValue_ = percent;
    pauseVisible_ = FCurrentEffectNumber.load() != -1 && !FBatchRunning && !FManualBrushFrameOpen;
    OnProgressBarChanged();
    return;
  }
  progressVisible_ = false;
  pauseVisible_ = false;
  FCurrentEffectNumber.store(-1);
  OnProgressBarChanged();
}

void TMainState::ShowPreviewBox(const gfx::Image& picture, int percent) {
  previewBitmap_ = picture;
  percentText_ = std::to_string(percent) + "%";
  percentVisible_ = percent > 0 && percent <= 100;
  OnPreviewBoxChanged();
}

void TMainState::ShowPreviewPercent(int percent) {
  percentText_ = std::to_string(percent) + "%";
  percentVisible_ = percent > 0 && percent <= 100;
  OnPreviewBoxChanged();
}

void TMainState::HidePreviewPercent() {
  progressPercent_.store(0);
  percentVisible_ = false;
  OnPreviewBoxChanged();
}

void TMainState::ShowPreviewResult(const gfx::Image& result, int boxW, int boxH) {
  if (!result || boxW <= 0 || boxH <= 0) return;
  std::shared_ptr<gfx::Surface> box = gfx::Surface::MakeRaster(boxW, boxH);
  if (!box) return;
  gfx::Canvas* canvas = box->canvas();
  canvas->clear(kPreviewBoxColor);
  canvas->drawImageRect(result, gfx::Rect::MakeWH(float(result.width()), float(result.height())),
                        gfx::Rect::MakeWH(float(boxW), float(boxH)),
                        gfx::SamplingOptions(gfx::CubicResampler::Mitchell()), nullptr);
  previewBitmap_ = box->makeImageSnapshot();
  OnPreviewBoxChanged();
}

void TMainState::SetPreviewStart(gfx::IPoint start) {
  PreviewStartX = start.x;
  PreviewStartY = start.y;
}

void TMainState::RedrawCanvas() {
  ++redraws_;
  OnCanvasChanged();
}

void TMainState::CopyToWorkingBrushes(TBrushSheet sheet) {
  const gfx::Image* custom = sheet == TBrushSheet::Custom302   ? &CustomBrushBitmap302
                             : sheet == TBrushSheet::Custom303 ? &CustomBrushBitmap303
                             : sheet == TBrushSheet::Custom304 ? &CustomBrushBitmap304
                                                               : nullptr;
  // A custom sheet that has no bitmap matches neither branch, so the working brushes stay as they
  // were.
  if (!custom)
    CopyBuiltInSheet(sheet);
  else if (*custom)
    Repository().SetBrushes(*custom);
}

void TMainState::ResetCustomBrushes() {
  FBrushChoice = TBrushChoice{};
  CustomBrushesOn309 = false;
  CustomBrushBitmap302 = CustomBrushBitmap303 = CustomBrushBitmap304 = gfx::Image();
  CustomBrushes309.clear();
  CustomBrushes312.clear();
  // The earlier pack name comes back only while the loaded brushes are the pack in use; a pack
  // chosen since then is kept.
  if (MCPackName() == std::string(kBrushPackName)) SetMCPackName(FMCPackBefore);
  GlobalBrushCount = 40;
}

void TMainState::NotePaletteKnifeResult(int, int, int, int, int, int) {}

void TMainState::HistoryMakeRoomForEffect() {
  if (FHistory) FHistory->MakeRoomForEffect();
}

void TMainState::HistorySave(const gfx::Image& result, const gfx::Image& source) {
  if (FHistory) FHistory->Save(result, source);
}

void TMainState::ShowMessage(const std::string& text) {
  messages_.push_back(text);
  OnMessage(text);
}

void TMainState::EffectFailed(const std::string& reason) {
  // A batch run goes on without a message box for each failed picture, and a state being destroyed
  // shows none either.
  if (FBatchRunning || IsBeingDestroyed()) return;
  ShowMessage(TranslateText("The effect could not be completed.") + "\n(" + reason + ")");
}
