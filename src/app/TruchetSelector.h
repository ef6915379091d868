#pragma once
// The Truchet tile selector: a gallery of the built-in tiles and the user's own, five
// sliders for the tile being edited, a live preview, and saving and loading tile sets.
// Main thread.
#include <QWidget>
#include <functional>
#include <vector>

#include "effects/stylize/Truchet.h"
#include "workspace/OverlayFrame.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class TTruchetThumbnail;
class TTruchetPreviewBox;

// Where the frame reads and leaves the main window's tile choice; all pointers set or
// none (no main window).
struct TTruchetSelectorLinks {
  bool* StoredValid = nullptr;
  TTruchetTileSet* StoredTile = nullptr;
  std::vector<TTruchetTileSet>* StoredCustom = nullptr;
  std::function<void()> CloseOverlay;
};

class TFrameTruchetSelector : public QWidget, public IOverlayFrame {
 public:
  using TTruchetSelectedEvent = std::function<void(QObject* sender, const TTruchetTileSet& tile)>;

  explicit TFrameTruchetSelector(TTruchetSelectorLinks links, QWidget* parent = nullptr);

  TTruchetSelectedEvent OnTruchetSelected;

  void NavigateGallery(int direction, bool vertical);
  bool DialogKey(int key, Qt::KeyboardModifiers shift) override;

  void SelectTile(int index);
  void SliderTracking();
  void BtnCreateClick();
  void BtnShuffleClick();
  void BtnRandomClick();
  void BtnSaveSetClick();
  void BtnLoadSetClick();
  void Button1Click();  // "Use these tiles"
  void Button2Click();  // "Cancel"

  const std::vector<TTruchetTileSet>& TileSets() const { return FTileSets; }
  int BuiltInCount() const { return FBuiltInCount; }
  const TTruchetTileSet& Working() const { return FWorking; }
  // The highlighted thumbnail's index, or -1.
  int SelectedIndex() const;
  std::vector<TTruchetThumbnail*> Thumbnails() const;

  QScrollArea* ScrollBoxTiles = nullptr;
  QWidget* FlowLayoutTiles = nullptr;
  QSlider* TrackBarBands = nullptr;
  QSlider* TrackBarWeight = nullptr;
  QSlider* TrackBarCurve = nullptr;
  QSlider* TrackBarFill = nullptr;
  QSlider* TrackBarJitter = nullptr;
  QLabel* LabelBands = nullptr;
  QLabel* LabelWeight = nullptr;
  QLabel* LabelCurve = nullptr;
  QLabel* LabelFill = nullptr;
  QLabel* LabelJitter = nullptr;
  QLabel* ValueBands = nullptr;
  QLabel* ValueWeight = nullptr;
  QLabel* ValueCurve = nullptr;
  QLabel* ValueFill = nullptr;
  QLabel* ValueJitter = nullptr;
  QPushButton* BtnCreate = nullptr;
  QPushButton* BtnShuffle = nullptr;
  QPushButton* BtnRandom = nullptr;
  QPushButton* BtnSaveSet = nullptr;
  QPushButton* BtnLoadSet = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* CloseBtn = nullptr;
  QLabel* PreviewLabel = nullptr;
  TTruchetPreviewBox* pbPreviewTruchet = nullptr;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void RebuildThumbnails();
  void AddThumbnail(const TTruchetTileSet& tile, int index);
  void ShowTileInSliders(const TTruchetTileSet& tile);
  void ReadSliders();
  void UpdateSliderStates();
  void StoreTilesInMainWindow(bool chosen);
  void QueueClose();
  void ClearHighlight();

  TTruchetSelectorLinks FLinks;
  std::vector<TTruchetTileSet> FTileSets;
  int FBuiltInCount = 0;
  TTruchetTileSet FWorking;
  TTruchetThumbnail* FSelectedThumbnail = nullptr;
  bool FReading = false;
};

// A random tile as "Random tile" makes it, drawn from the process-wide generator.
TTruchetTileSet RandomTruchetTile();
