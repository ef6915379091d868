// "Add a frame": the frame selector in the overlay layer and the framing it starts.
#include <QFileInfo>
#include <QLabel>

#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/OverlayHost.h"
#include "app/Theme.h"
#include "app/WorkspaceBridge.h"
#include "brushes/Repository.h"
#include "core/DebugLog.h"
#include "effectpanel/FrameSelector.h"
#include "workspace/FileDialogs.h"
#include "workspace/FrameApply.h"
#include "workspace/ScreenPipette.h"

namespace {

// The main window and the repository as the selector sees them; lives as long as the
// panel.
class TFrameSelectorBridge final : public QObject, public IFrameSelectorHost {
 public:
  explicit TFrameSelectorBridge(MainWindow& form) : form_(form) {}

  gfx::Image DisplayedImage() const override { return form_.VOdImage(); }
  // The last choice lives in the window's Stored fields and not in the selector, so it outlasts
  // the panel and can fill the next one. A new field must be added here and in StoreFrameChoice,
  // or it is lost between two openings.
  TFrameChoice StoredFrameChoice() const override {
    TFrameChoice c;
    c.Valid = form_.StoredSettingsValid;
    c.Name = form_.StoredFrameName;
    c.Number = form_.StoredFrameNumber;
    c.IsCustom = form_.StoredFrameIsCustom;
    c.Size = form_.StoredFrameSize;
    c.Color = form_.StoredFrameColor;
    c.Shadow = form_.StoredFrameShadow;
    return c;
  }
  void StoreFrameChoice(const TFrameChoice& c) override {
    form_.StoredSettingsValid = c.Valid;
    form_.StoredFrameName = c.Name;
    form_.StoredFrameNumber = c.Number;
    form_.StoredFrameIsCustom = c.IsCustom;
    form_.StoredFrameSize = c.Size;
    form_.StoredFrameColor = c.Color;
    form_.StoredFrameShadow = c.Shadow;
  }
  std::vector<TNamedFrame> FrameItems() const override {
    std::vector<TNamedFrame> items;
    for (auto& [name, picture] : Repository().FrameItems()) items.push_back({name, picture});
    return items;
  }
  void AddCustomFrame(const std::string& name, const gfx::Image& picture) override {
    Repository().AddCustomFrame(name, picture);
  }
  std::string ChooseFrameFile(const std::string& filter) override {
    TFileDialogRequest r;
    r.Filter = filter;
    r.FilterIndex = 1;
    const auto answer = RunOpenDialog(r, &form_);
    // A dialog closed without a choice gives an empty file name.
    return answer ? answer->FileName : std::string();
  }
  void ShowMessage(const std::string& text) override { ::ShowMessage(text, &form_); }
  void CloseOverlay() override { form_.CloseOverlay(); }
  void AddBrushstrokesFrame(gfx::Color color, int width, int brushSize) override {
    // The selector supplies colour and sizes only; the brushes come from the repository at this
    // moment.
    form_.Workspace()->FrameTool().AddBrushstrokesFrame(Repository().TemplateMatchingBrushes, color,
                                                        width, brushSize);
  }

 private:
  MainWindow& form_;
};

}  // namespace

// Opens the selector only when there is a source picture and no other overlay. A colour picked
// from the screen gets full alpha before it reaches the selector, so 0x00123456 becomes
// 0xFF123456.
void MainWindow::ShowFrameSelectorFrame() {
  if (!VOdSourceImage() || FWorkspace->OverlayShowing()) return;
  auto* bridge = new TFrameSelectorBridge(*this);
  auto* frame = new TFrameSelector(*bridge);
  // As a child of the frame the bridge is deleted with it, and only after the frame's own
  // destructor has run, so the frame can use its host to the end.
  bridge->setParent(frame);
  frame->SetLightTheme(ThemeMode == 1);
  frame->OnFrameSelected = [this](TFrameSelector*, const gfx::Image& picture, int margin,
                                  gfx::Color color) {
    OnFrameSelectorFrameSelected(picture, margin, color);
  };
  // The margin colour from the screen, 6 units right of the colour box; the backdrop
  // turns sharp while picking so the live picture can be picked.
  auto* pipette = new TPipetteButton(
      frame, 24, [frame] { return frame->MarginColor(); },
      [frame](uint32_t c) { frame->SetMarginColor(c | 0xFF000000u); });
  pipette->setObjectName(QStringLiteral("FramePipette"));
  // This gives x = 158, which is the box's right edge at 152 plus the gap of 6, and y = 367, one
  // unit above the box's top. The numbers repeat the selector's layout and must change with it.
  pipette->move(42 + 110 + 6, 368 - 1);  // the colour box: (42, 368), 110 x 22
  pipette->SetColors(ThemeGrey(0xFFD5D5D5), ThemeColor(0xFF545F72));
  pipette->OnPick = [this](bool on) { FWorkspace->Overlay().SetOverlaySharp(on); };
  FWorkspace->ShowToolFrame(frame);
  frame->Button1->setFocus();
}

void MainWindow::Label21Click() {
  // The selector's own checks do not cover a running effect, so that is tested here, together with
  // a displayed picture.
  if (!IsEffectRunning() && VOdImage()) ShowFrameSelectorFrame();
}

void MainWindow::OnFrameSelectorFrameSelected(const gfx::Image& frame, int margin, uint32_t color) {
  DebugLog("Frame.Apply: selection accepted");
  // An empty picture leaves the repository's current frame in place, and the framing below then
  // uses that one.
  if (frame) Repository().SetFrame(frame);
  ApplySelectedFrame(margin, color);
}

void MainWindow::ApplySelectedFrame(int margin, uint32_t color) {
  // The shadow does not come with the selection but from the stored settings, so a new shadow
  // setting takes effect only if StoreFrameChoice has run before this call.
  FWorkspace->FrameTool().ApplySelectedFrame(Repository().Frame(), margin, color,
                                             StoredFrameShadow);
}
