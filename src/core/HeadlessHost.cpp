/*
 * Keeps in memory what a window would show. Report calls append to lists and setters store values,
 * and the getters hand back copies, so a caller can run an effect and then read what it reported.
 * Nothing is drawn. The lists, pictures and parameters share lock_, which is not recursive, so no
 * method may call another locking method while it holds it.
 */
#include "core/HeadlessHost.h"

THeadlessEffectHost::THeadlessEffectHost() = default;

// A slot outside 0 to kParameterSlots - 1 reads as default parameters, and SetParameters ignores
// it, so a wrong number cannot reach past the table.
TParameters THeadlessEffectHost::EffectParameters(int slot) const {
  std::lock_guard<std::mutex> g(lock_);
  if (slot < 0 || slot >= kParameterSlots) return {};
  return params_[slot];
}

void THeadlessEffectHost::SetParameters(int slot, const TParameters& p) {
  std::lock_guard<std::mutex> g(lock_);
  if (slot >= 0 && slot < kParameterSlots) params_[slot] = p;
}

void THeadlessEffectHost::UpdateProgressBar(int percent) {
  std::lock_guard<std::mutex> g(lock_);
  bar_.push_back(percent);
}

void THeadlessEffectHost::ShowPreviewBox(const gfx::Image& picture, int percent) {
  std::lock_guard<std::mutex> g(lock_);
  (void)picture;
  box_.push_back(percent);
  // 1 and 100 show the label, 0 and 101 hide it; the value is recorded either way.
  labelHidden_ = !(percent > 0 && percent <= 100);
}

void THeadlessEffectHost::ShowPreviewPercent(int percent) {
  std::lock_guard<std::mutex> g(lock_);
  label_.push_back(percent);
  labelHidden_ = !(percent > 0 && percent <= 100);
}

void THeadlessEffectHost::HidePreviewPercent() {
  // percent_ is an atomic outside the lock, so a reader may see 0 here while labelHidden_ is still
  // false.
  percent_.store(0);
  std::lock_guard<std::mutex> g(lock_);
  labelHidden_ = true;
}

gfx::Image THeadlessEffectHost::DisplayedImage() const {
  std::lock_guard<std::mutex> g(lock_);
  return displayed_;
}

void THeadlessEffectHost::SetDisplayedImage(const gfx::Image& image) {
  std::lock_guard<std::mutex> g(lock_);
  displayed_ = image;
}

gfx::Image THeadlessEffectHost::SourceImage() const {
  std::lock_guard<std::mutex> g(lock_);
  return source_;
}

void THeadlessEffectHost::SetSourceImage(const gfx::Image& image) {
  std::lock_guard<std::mutex> g(lock_);
  source_ = image;
}

gfx::Image THeadlessEffectHost::CurrentFrameBitmap() const { return {}; }
gfx::Image THeadlessEffectHost::StoredTextureBitmap() const { return {}; }

TBrushChoice THeadlessEffectHost::BrushChoice() const {
  std::lock_guard<std::mutex> g(lock_);
  return brushChoice_;
}

void THeadlessEffectHost::SetBrushChoice(const TBrushChoice& choice) {
  std::lock_guard<std::mutex> g(lock_);
  brushChoice_ = choice;
}

void THeadlessEffectHost::CopyToWorkingBrushes(TBrushSheet sheet) {
  {
    std::lock_guard<std::mutex> g(lock_);
    sheets_.push_back(sheet);
  }
  // Runs after the inner block has released lock_: a copier that asked this host for anything
  // guarded would otherwise deadlock.
  CopyBuiltInSheet(sheet);
}

void THeadlessEffectHost::EffectFailed(const std::string& reason) {
  std::lock_guard<std::mutex> g(lock_);
  failures_.push_back(reason);
}

std::vector<int> THeadlessEffectHost::ProgressBarValues() const {
  std::lock_guard<std::mutex> g(lock_);
  return bar_;
}
std::vector<int> THeadlessEffectHost::PreviewBoxPercents() const {
  std::lock_guard<std::mutex> g(lock_);
  return box_;
}
std::vector<int> THeadlessEffectHost::PreviewLabelPercents() const {
  std::lock_guard<std::mutex> g(lock_);
  return label_;
}
std::vector<std::string> THeadlessEffectHost::Failures() const {
  std::lock_guard<std::mutex> g(lock_);
  return failures_;
}
std::vector<TBrushSheet> THeadlessEffectHost::WorkingSheetCopies() const {
  std::lock_guard<std::mutex> g(lock_);
  return sheets_;
}
bool THeadlessEffectHost::PreviewPercentHidden() const {
  std::lock_guard<std::mutex> g(lock_);
  return labelHidden_;
}
