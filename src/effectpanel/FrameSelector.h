#pragma once
// The frame selector: a gallery of the repository's picture frames, custom frames from
// picture files, the margin size and colour, the inner shadow and a preview laid out
// as the framed result. Hosted in the main window's overlay layer; main thread.
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"
#include "workspace/OverlayFrame.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QTimer;
class QToolButton;
class TFrameTile;
class TFramePreviewBox;

// The remembered choice, kept by the main window for the program's run.
struct TFrameChoice {
  bool Valid = false;
  std::string Name;
  int Number = -1;
  bool IsCustom = false;
  float Size = 20.0f;
  gfx::Color Color = 0xFFFFFFFF;
  int Shadow = 25;
};

struct TNamedFrame {
  std::string Name;
  gfx::Image Picture;
};

class IFrameSelectorHost {
 public:
  virtual ~IFrameSelectorHost() = default;
  // The picture the canvas shows; empty when none.
  virtual gfx::Image DisplayedImage() const = 0;
  virtual TFrameChoice StoredFrameChoice() const = 0;
  virtual void StoreFrameChoice(const TFrameChoice& choice) = 0;
  // The frames in gallery order, custom ones last; adding keeps one for the run.
  virtual std::vector<TNamedFrame> FrameItems() const = 0;
  virtual void AddCustomFrame(const std::string& name, const gfx::Image& picture) = 0;
  // The open dialog for "Load custom frame"; empty when cancelled.
  virtual std::string ChooseFrameFile(const std::string& filter) = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  // Closes the overlay layer; the panel queues it after its own event.
  virtual void CloseOverlay() = 0;
  // The painted brush-stroke border instead of a frame picture.
  virtual void AddBrushstrokesFrame(gfx::Color color, int width, int brushSize) {
    (void)color;
    (void)width;
    (void)brushSize;
  }
};

// Mat-only: no pixel of the middle row and column has an alpha above 200.
bool IsBorderlessFrame(const gfx::Image& frame);
// The opening as fractions of the frame's size, alpha above 200 counting as frame;
// (0, 0, 1, 1) for an empty picture.
gfx::Rect MeasureAperture(const gfx::Image& frame);
// The longer side brought to at most `size` with cubic resampling.
gfx::Image MakeScaledThumb(const gfx::Image& picture, int size);

class TFrameSelector : public QWidget, public IOverlayFrame {
 public:
  using TFrameSelectedEvent = std::function<void(TFrameSelector* sender, const gfx::Image& frame,
                                                 int margin, gfx::Color color)>;

  explicit TFrameSelector(IFrameSelectorHost& host, QWidget* parent = nullptr);
  ~TFrameSelector() override;

  TFrameSelectedEvent OnFrameSelected;

  void LoadFrames();
  void NavigateGallery(int direction, bool vertical);
  bool DialogKey(int key, Qt::KeyboardModifiers shift) override;
  // The light theme's gallery fill.
  void SetLightTheme(bool light);

  void Button1Click();  // "Apply frame"
  void Button2Click();  // "Cancel", the close cross, Esc
  void BtnLoadCustomClick();
  void BtnApplyBrushstrokeFrameClick();
  void NumberBox1KeyUp();
  void PreviewTimerTimer();
  void RefreshPreview();

  double MarginValue() const;
  void SetMarginText(const QString& text);
  gfx::Color MarginColor() const { return FMarginColor; }
  void SetMarginColor(gfx::Color c);
  int Shadow() const;
  void SetShadow(int value);

  int TileCount() const { return int(FTiles.size()); }
  int SelectedIndex() const;
  std::string TileName(int index) const;
  bool TileIsMatOnly(int index) const;
  gfx::Image TilePicture(int index) const;
  int GalleryColumns() const;
  gfx::Rect ApertureRect() const { return FApertureRect; }
  bool Stopped() const { return FInteractionStopped; }
  QScrollArea* ScrollBoxFrames = nullptr;
  QWidget* Button1 = nullptr;
  QLineEdit* NumberBox1 = nullptr;
  // The preview as drawn into a box of the given size.
  gfx::Image RenderPreview(int width, int height) const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  friend class TFrameTile;
  void SelectThumbnail(TFrameTile* tile);
  void ScrollIntoView(TFrameTile* tile);
  void AddThumbnail(const gfx::Image& tilePicture, const gfx::Image& full, const std::string& name,
                    bool matOnly);
  gfx::Image MakeBorderlessFrameThumbnail() const;
  void RefreshBorderlessThumbnail();
  void StoreChoice();
  void RestoreChoice();
  void StopInteraction();
  void QueueClose();
  void CommitMargin();

  IFrameSelectorHost& host_;
  bool FLoadingFrames = false;
  bool FInteractionStopped = false;
  QTimer* FPreviewTimer = nullptr;
  TFrameTile* FSelectedThumbnail = nullptr;
  gfx::Image FSelectedImage;
  gfx::Rect FApertureRect = gfx::Rect::MakeLTRB(0, 0, 1, 1);
  TFrameTile* FBorderlessThumb = nullptr;
  std::vector<TFrameTile*> FTiles;
  QWidget* FlowLayoutFrames = nullptr;
  TFramePreviewBox* pbPreviewFrame = nullptr;
  QToolButton* ComboColorBox1 = nullptr;
  QSlider* TrackBarShadow = nullptr;
  QWidget* Rectangle2 = nullptr;
  QPushButton* CloseBtn = nullptr;
  gfx::Color FMarginColor = 0xFFFFFFFF;
  int FMarginCommitted = 150;
};
