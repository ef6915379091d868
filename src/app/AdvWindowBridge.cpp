/*
 * Answers the effect panel's host calls by passing them to the main window and the shell's theme
 * functions. The constructor registers the object as the current host and the destructor withdraws
 * it. It holds just a reference to the window, so the window must outlive it.
 */
#include "app/AdvWindowBridge.h"

#include <QListWidget>

#include "app/Controls.h"
#include "app/DictionaryForms.h"
#include "app/MainWindow.h"
#include "app/Theme.h"
#include "effectpanel/EffectLists.h"

TAdvWindowBridge::TAdvWindowBridge(MainWindow& form) : form_(form) { SetAdvWindowHost(this); }

TAdvWindowBridge::~TAdvWindowBridge() {
  // A host installed later stays in place when this one goes.
  if (&AdvWindowHost() == this) SetAdvWindowHost(nullptr);
}

QWidget* TAdvWindowBridge::AdvOwner() { return &form_; }
bool TAdvWindowBridge::AdvLightTheme() const { return ThemeMode == 1; }
void TAdvWindowBridge::AdvThemeWalk(QWidget* root, bool toLight) { form_.ThemeWalk(root, toLight); }
uint32_t TAdvWindowBridge::AdvMapThemeColor(uint32_t dark, bool toLight) const {
  return MapThemeColor(dark, toLight);
}
uint32_t TAdvWindowBridge::AdvThemeGrey(uint32_t dark) const { return ThemeGrey(dark); }
void TAdvWindowBridge::AdvFitTranslatedTexts(QWidget* window) { FitTranslatedTexts(window); }
void TAdvWindowBridge::AdvRequestEffectPreview() { form_.RequestEffectPreview(); }

// A missing expander or list still yields a category, with an empty heading or no items, so index
// n in the result matches slot n of the form.
std::vector<TGalleryCategory> TAdvWindowBridge::AdvGalleryCategories() const {
  std::vector<TGalleryCategory> out;
  for (int n = 0; n < 6; ++n) {
    TGalleryCategory cat;
    if (form_.Expanders[n]) cat.Heading = form_.Expanders[n]->Text().toStdString();
    // The category number counts from 1 and the row from 0: the first row of the first list is (1,
    // 0).
    if (QListWidget* list = form_.ListBoxes[n])
      for (int j = 0; j < list->count(); ++j)
        cat.Items.push_back({EffectAtListPosition(n + 1, j), list->item(j)->text().toStdString()});
    out.push_back(std::move(cat));
  }
  return out;
}

QRect TAdvWindowBridge::AdvClientArea() const {
  return QRect(form_.mapToGlobal(QPoint(0, 0)), form_.size());
}

bool TAdvWindowBridge::AdvIsFavouriteEffect(int code) const {
  return form_.IsFavouriteEffect(code);
}

void TAdvWindowBridge::AdvToggleFavouriteEffect(int code) { form_.ToggleFavouriteEffect(code); }
