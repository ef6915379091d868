#pragma once
// What the code-built windows of the effect panel need of the main window: their owner,
// the theme, the fitting of translated texts, the live preview and the favourites. The
// main window installs itself; without it the windows are ownerless and dark.
#include <QRect>
#include <cstdint>
#include <string>
#include <vector>

class QWidget;

// One category of the effect lists as the gallery shows it.
struct TGalleryCategory {
  std::string Heading;
  struct TItem {
    int Code;
    std::string Text;
  };
  std::vector<TItem> Items;
};

class IAdvWindowHost {
 public:
  virtual ~IAdvWindowHost() = default;
  virtual QWidget* AdvOwner() { return nullptr; }
  virtual bool AdvLightTheme() const { return false; }
  // Recolours a control tree for the light (true) or dark theme.
  virtual void AdvThemeWalk(QWidget* root, bool toLight) {
    (void)root;
    (void)toLight;
  }
  virtual uint32_t AdvMapThemeColor(uint32_t dark, bool toLight) const {
    (void)toLight;
    return dark;
  }
  // A grey of the dark design mapped to the current theme.
  virtual uint32_t AdvThemeGrey(uint32_t dark) const { return dark; }
  virtual void AdvFitTranslatedTexts(QWidget* window) { (void)window; }
  virtual void AdvRequestEffectPreview() {}
  virtual bool AdvIsFavouriteEffect(int code) const {
    (void)code;
    return false;
  }
  virtual void AdvToggleFavouriteEffect(int code) { (void)code; }
  // The six categories with their (translated) headings and item texts.
  virtual std::vector<TGalleryCategory> AdvGalleryCategories() const { return {}; }
  // The main window's client area in screen coordinates (empty: none).
  virtual QRect AdvClientArea() const { return {}; }
};

// The installed host (a default one when none is).
IAdvWindowHost& AdvWindowHost();
// nullptr restores the default.
void SetAdvWindowHost(IAdvWindowHost* host);
