#pragma once
// The main window as the host of the effect panel's code-built windows; installed for
// the window's lifetime.
#include "effectpanel/IAdvWindowHost.h"

class MainWindow;

class TAdvWindowBridge : public IAdvWindowHost {
 public:
  explicit TAdvWindowBridge(MainWindow& form);
  ~TAdvWindowBridge() override;

  QWidget* AdvOwner() override;
  bool AdvLightTheme() const override;
  void AdvThemeWalk(QWidget* root, bool toLight) override;
  uint32_t AdvMapThemeColor(uint32_t dark, bool toLight) const override;
  uint32_t AdvThemeGrey(uint32_t dark) const override;
  void AdvFitTranslatedTexts(QWidget* window) override;
  void AdvRequestEffectPreview() override;
  std::vector<TGalleryCategory> AdvGalleryCategories() const override;
  QRect AdvClientArea() const override;
  bool AdvIsFavouriteEffect(int code) const override;
  void AdvToggleFavouriteEffect(int code) override;

 private:
  MainWindow& form_;
};
