#pragma once
// The combine tool: a second picture laid over the result with an amount and a blend
// mode (Normal, Multiply, Darken, Lighten), shown in a zoomable preview and applied as
// the new result with one history step. Main thread, except the background build.
#include <QPointF>
#include <QWidget>
#include <memory>

#include "platform/gfx/BlendMode.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "workspace/OverlayFrame.h"

class IWorkspaceHost;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

// Kept across frames for the program's lifetime; reset by the full reset.
extern int RememberedCombineMode;
extern float RememberedCombineAmount;
void ResetCombineSettings();

// The blend picture over base, content centres aligned; the output grows to hold both.
// content: the base's remembered content rectangle moved with it, or empty.
gfx::Image BuildCombinedImage(const gfx::Image& base, const gfx::Image& blend, float amount,
                              gfx::BlendMode mode, bool lum, bool lighten, gfx::IRect& content);

class TCombinePreviewBox;

class TCombineFrame : public QWidget, public IOverlayFrame {
 public:
  static constexpr int64_t kLargeCombinePixels = 40000000;

  explicit TCombineFrame(IWorkspaceHost& host, QWidget* parent = nullptr);
  ~TCombineFrame() override;

  void SetImages(const gfx::Image& base, const gfx::Image& blend);
  bool DialogKey(int key, Qt::KeyboardModifiers shift) override;

  void TrackBar1Tracking(int value);
  void TrackBar1Change();
  void Timer1Timer();
  void ComboBox1Change();
  void Button1Click();  // Apply
  void Button2Click();  // Cancel
  void CenterPreview();

  // The preview box's mouse.
  void SkPaintBox1MouseDown(Qt::MouseButton button, QPointF pos);
  void SkPaintBox1MouseMove(QPointF pos);
  void SkPaintBox1MouseUp(Qt::MouseButton button);
  void SkPaintBox1MouseWheel(int delta, QPointF pos);

  gfx::Image PreviewImage() const { return FPreviewImage; }
  gfx::IRect ResultContent() const { return FResultContent; }
  bool Building() const { return FBuilding; }
  bool ApplyPending() const { return FApplyPending; }
  bool ShowingSource() const { return FShowingSource; }
  float Amount() const { return FBlendAmount; }
  float Zoom() const { return FZoomFactor; }
  QPointF Pan() const { return FPanOffset; }
  // Pairs above this many pixels build on a worker (tests lower it).
  int64_t FLargePixels = kLargeCombinePixels;
  bool FLightTheme = false;

  QWidget* SkPaintBox1 = nullptr;
  QSlider* TrackBar1 = nullptr;
  QLabel* Label4 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  friend class TCombinePreviewBox;
  bool IsLargeCombine() const;
  bool BuiltMatchesSettings() const;
  void ReadBlendAmount();
  void UpdateCombinePreview();
  void StoreBuiltPreview(const gfx::Image& preview, const gfx::IRect& content, float amount,
                         gfx::BlendMode mode, bool lum, bool lighten);
  void StartBuild();
  void FinishApply();
  void ShowAmountLabel();

  IWorkspaceHost& host_;
  gfx::Image FBaseImage, FBlendImage, FPreviewImage;
  gfx::IRect FResultContent;
  float FBlendAmount = 0.5f;
  gfx::BlendMode FBlendMode = gfx::BlendMode::SrcOver;
  bool FUseLumBlend = false, FLumLighten = false;
  float FZoomFactor = 1;
  QPointF FPanOffset;
  bool FIsPanning = false;
  QPointF FLastMousePos;
  bool FShowingSource = false;
  bool FBuiltValid = false, FBuilding = false, FApplyPending = false, FCenterPending = false;
  bool FApplied = false;
  float FBuiltAmount = 0;
  gfx::BlendMode FBuiltMode = gfx::BlendMode::SrcOver;
  bool FBuiltLum = false, FBuiltLighten = false;
  std::shared_ptr<TCombineFrame*> alive_;
};

// The live frame (set by its constructor, cleared by its destructor).
extern TCombineFrame* ActiveCombineFrame;

// Opening the frame: "Combine source/result" (F11) and the history gallery.
class TCombineTool {
 public:
  explicit TCombineTool(IWorkspaceHost& host) : host_(host) {}
  void ShowCombineImagesFrame(const gfx::Image& blend);
  void CombineMIClick();
  // The frame's look in the light theme.
  bool LightTheme = false;

 private:
  IWorkspaceHost& host_;
};
