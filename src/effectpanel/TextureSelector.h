#pragma once
// The texture selector: a gallery of paper and canvas textures (built-in and loaded
// from picture files), a strength and a scale, and a preview of the shown picture with
// the texture's relief that pans with the mouse and zooms with the wheel. "Apply
// texture" hands the choice to the main window; closing remembers it. Main thread.
#include <QPointF>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "core/EffectOptions.h"
#include "effectpanel/TexturePreview.h"
#include "platform/gfx/Image.h"
#include "workspace/OverlayFrame.h"

class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTimer;

struct TTextureItem {
  std::string Name;
  gfx::Image Picture;
};

// The choice kept by the main window for the effects' "Add texture" and the scripts.
struct TStoredTextureChoice {
  bool Valid = false;
  std::string Name;
  int Number = -1;
  bool IsCustom = false;
  float Strength = 50.0f;
  float Scale = 1.0f;
  gfx::Image Bitmap;
};

class ITextureSelectorHost {
 public:
  virtual ~ITextureSelectorHost() = default;
  virtual gfx::Image DisplayedImage() const = 0;
  virtual TStoredTextureChoice StoredTextureChoice() const = 0;
  virtual void StoreTextureChoice(const TStoredTextureChoice& choice) = 0;
  // Queued after the panel's handler returns.
  virtual void CloseTextureSelector() = 0;
  virtual void ShowTextureMessage(const std::string& text) = 0;
};

using TTextureSelectedEvent =
    std::function<void(QWidget* sender, const gfx::Image& texture, int strength, float scale)>;

class TTexturePreviewBox;

class TFrameTextureSelector : public QWidget, public IOverlayFrame {
 public:
  // items: the gallery's list, shared with the main window; custom textures are added.
  TFrameTextureSelector(ITextureSelectorHost& host, std::vector<TTextureItem>& items,
                        QWidget* parent = nullptr);
  ~TFrameTextureSelector() override;

  TTextureSelectedEvent OnTextureSelected;

  void LoadTextures();
  void NavigateGallery(int direction, bool vertical);
  bool DialogKey(int key, Qt::KeyboardModifiers shift) override;

  void Button1Click();  // "Apply texture"
  void Button2Click();  // "Cancel"
  void BtnLoadCustomClick();
  void ControlChange();
  void NumberBoxKeyUp();
  void SelectTile(int index);
  void RefreshPreview();

  void PreviewMouseDown(Qt::MouseButton button, QPointF pos);
  void PreviewMouseMove(QPointF pos);
  void PreviewMouseUp(Qt::MouseButton button);
  void PreviewMouseWheel(int delta, Qt::KeyboardModifiers modifiers);

  float StrengthValue() const;
  float ScaleValue() const;
  void SetStrength(float value);
  void SetScale(float value);

  int TileCount() const { return int(tiles_.size()); }
  int SelectedIndex() const { return selected_; }
  std::string TileName(int index) const;
  const THeightTable& TextureGrey() const { return FTexGray; }
  int TextureMean() const { return FTexMean; }
  const TTexturePreviewView& PreviewView() const { return view_; }
  bool PreviewTimerActive() const;
  void PreviewTimerTick();
  // What the preview box draws (the box's own size), for tests.
  QImage RenderPreview() const;
  int PreviewRedraws() const { return redraws_; }

  QScrollArea* ScrollBoxTextures = nullptr;
  QDoubleSpinBox* NumberBoxScale = nullptr;
  QSpinBox* NumberBoxStrength = nullptr;
  QPushButton *BtnLoadCustom = nullptr, *Button1 = nullptr, *Button2 = nullptr;
  QPushButton* CloseBtn = nullptr;
  QLabel* TitleLabel = nullptr;
  TTexturePreviewBox* pbPreviewTexture = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  // The gallery's arrows choose tiles instead of scrolling.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  friend class TTexturePreviewBox;
  void StoreChoice();
  void RestoreChoice();
  void BuildTextureGrey();
  void DrawPreview(QPainter& p, const QRectF& box) const;

  ITextureSelectorHost& host_;
  std::vector<TTextureItem>& items_;
  QWidget* flow_ = nullptr;
  QGridLayout* grid_ = nullptr;
  std::vector<QWidget*> tiles_;
  std::vector<int> tileItems_;  // item index of each tile
  int selected_ = -1;
  gfx::Image FSelectedBitmap;
  THeightTable FTexGray;
  int FTexMean = 0;
  TTexturePreviewView view_;
  bool FFirstDraw = true;
  bool FIsPanning = false;
  QPointF FLastMousePos;
  QTimer* FPreviewTimer = nullptr;
  int redraws_ = 0;
};
