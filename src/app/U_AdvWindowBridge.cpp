/*
 * Registers itself as the host that the adv windows reach through AdvWindowHost, and answers each
 * of their calls by forwarding to the form or to the theme and text helpers. It keeps no state but
 * the form reference, so the form must outlive it.
 */
#include "app/U_AdvWindowBridge.h"

#include "app/U_Theme.h"
#include "app/U_dictionaryForms.h"
#include "app/Unit1.h"

TAdvWindowBridge::TAdvWindowBridge(TForm1& form) : form_(form) { SetAdvWindowHost(this); }

TAdvWindowBridge::~TAdvWindowBridge() {
  // Clears the host only while it is still this bridge, so one installed later stays in place.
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
