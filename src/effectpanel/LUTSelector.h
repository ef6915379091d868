#pragma once
// The LUT selector: the built-in LUTs, LUTs taken out of zip archives during the run
// and ".cube" files from disk in one list, a preview of the chosen LUT on a reduced
// copy of the source picture, and the choice handed to the main window. Main thread.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effectpanel/EmbeddedLUTs.h"
#include "effects/photolab/LUT.h"
#include "platform/gfx/Image.h"
#include "workspace/OverlayFrame.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTimer;

// ".cube" text into a table (a leading byte-order mark skipped); false and size 0 when
// no usable 3D table was read.
bool ParseCubeLUT(const std::vector<uint8_t>& bytes, TCubeLut& lut);
// The table laid over source by tetrahedral interpolation, mixed with the input by
// intensity (percent); empty for a missing source or table.
gfx::Image MapLUTToImage(const gfx::Image& source, const TCubeLut& lut, int intensity);

using TLUTAppliedEvent = std::function<void(
    const std::string& name, const std::vector<uint8_t>& data, const std::string& filePath)>;

// Every LUT taken out of a zip archive during the program's run.
std::vector<TEmbeddedLUT>& LoadedZipLUTs();

class TFrameLUTSelector : public QWidget, public IOverlayFrame {
 public:
  // close: queued by the frame to close the overlay.
  TFrameLUTSelector(TEmbeddedLUTArchive archive, std::function<void()> close,
                    QWidget* parent = nullptr);
  ~TFrameLUTSelector() override;

  TLUTAppliedEvent OnLUTApplied;

  void Initialize(const gfx::Image& source, const std::string& name,
                  const std::vector<uint8_t>& data, const std::string& filePath);
  bool DialogKey(int key, Qt::KeyboardModifiers shift) override;
  void BtnApplyClick();
  void BtnCancelClick();
  void BtnLoadDiskClick();
  void OnPreviewTimer();
  void ShowSource(bool on);

  std::vector<std::string> ItemNames() const;
  void SelectItem(int row);
  std::string ChosenName() const { return FSelectedLUTName; }
  const std::vector<uint8_t>& ChosenData() const { return FSelectedLUTData; }
  std::string ChosenPath() const { return FSelectedFilePath; }
  gfx::Image PreviewImage() const { return FPreviewImage; }
  gfx::Image SourceThumb() const { return FSourceThumb; }
  bool PreviewTimerActive() const;
  // Incremented per preview mapping started; older results are dropped.
  int PreviewGeneration() const { return FPreviewGeneration; }
  int Parses() const { return parses_; }

  QListWidget* LstLUTs = nullptr;
  QLabel* LblCurrentLUT = nullptr;
  QPushButton *BtnApply = nullptr, *BtnCancel = nullptr, *BtnLoadDisk = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  // The panel behind the controls, in the theme's window colour.
  void paintEvent(QPaintEvent* e) override;

 private:
  class TPreviewBox;
  void FillEmbeddedList();
  std::vector<uint8_t> ReadEmbeddedLUT(const std::string& name) const;
  void ApplyListItem(QListWidgetItem* item);
  QListWidgetItem* AddLUTZip(const std::string& path);
  QListWidgetItem* AddZipLUTItem(const std::string& name, const std::vector<uint8_t>& bytes);
  void RestartPreviewTimer();

  TEmbeddedLUTArchive archive_;
  std::function<void()> close_;
  std::vector<uint8_t> FSelectedLUTData;
  std::string FSelectedLUTName, FSelectedFilePath;
  gfx::Image FPreviewImage, FSourceThumb;
  QTimer* FPreviewTimer = nullptr;
  bool FShowingSource = false, FInitializing = false;
  QListWidgetItem* FLastAppliedItem = nullptr;
  std::map<QListWidgetItem*, std::vector<uint8_t>> FZipLUTs;
  std::string FParsedLUTKey;
  std::shared_ptr<const TCubeLut> FParsedLUT;
  int FPreviewGeneration = 0;
  TPreviewBox* PbPreview = nullptr;
  int parses_ = 0;
};
