#pragma once
// The add-on offer and download window: names the add-on, says what it is for and how
// large it is, and downloads it on a worker with a progress bar, a status line and a
// way to cancel.
#include <atomic>
#include <cstdint>
#include <functional>

#include "core/NetProgress.h"
#include "effectpanel/AdvWindow.h"

class QLabel;
class QProgressBar;

// The neural add-ons as the windows see them (the add-on code installs it).
struct TNeuralAddOnService {
  std::function<bool()> Offered;
  std::function<int(int addOn)> Status;  // 0 absent, 1 beside the program, 2 per user
  std::function<bool(const TNetProgress&, int addOn)> Download;
  std::function<bool(int addOn)> Remove;
};
TNeuralAddOnService& NeuralAddOnService();
constexpr int kEraserAddOn = 0, kUpscalerAddOn = 1;

class TEraserNetForm : public TAdvWindow {
 public:
  using TFetch = std::function<bool(const TNetProgress&)>;
  using TAdvWindow::TAdvWindow;

  QString FTitle, FOffer;
  int FSizeMB = 0;
  TFetch FFetch;

  void Build();
  void DownloadClick();
  void OtherButtonClick() { SetModalResult(mrCancel); }
  void ShowProgress(int64_t done, int64_t total);
  void DownloadFinished(bool ok);
  // Closing is refused while a download runs; it asks the download to stop instead.
  void done(int result) override;

  QLabel* Status() const { return FStatus; }
  QProgressBar* Bar() const { return FBar; }
  QPushButton* DownloadButton() const { return FDownloadButton; }
  QPushButton* OtherButton() const { return FOtherButton; }
  QLabel* OfferLabel() const { return FOfferLabel; }
  bool Busy() const { return FBusy; }

 private:
  QLabel* FOfferLabel = nullptr;
  QLabel* FStatus = nullptr;
  QProgressBar* FBar = nullptr;
  QPushButton* FDownloadButton = nullptr;
  QPushButton* FOtherButton = nullptr;
  bool FBusy = false;
  std::shared_ptr<std::atomic<bool>> FCancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<int64_t>> FLastShown = std::make_shared<std::atomic<int64_t>>(0);
};

// The offer text as shown: "%d" filled, "add-on" kept from breaking at its hyphen.
QString AddOnOfferText(const QString& offer, int sizeMB);
void ShowAddOnWindow(const QString& title, const QString& offer, int sizeMB,
                     TEraserNetForm::TFetch fetch);
void ShowEraserNetWindow();
void ShowUpscalerNetWindow();
// Offers the eraser add-on at most once per settings file.
void OfferEraserNetOnce();
