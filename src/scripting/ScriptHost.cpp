/*
 * Both defaults look up the effect host on every call; without one, erasing counts as on.
 */
#include "scripting/ScriptHost.h"

#include "core/IEffectHost.h"

void IScriptHost::ShowPicture(const gfx::Image& picture) {
  if (IEffectHost* h = EffectHost()) h->SetDisplayedImage(picture);
}

bool IScriptHost::EraseBackground() const {
  const IEffectHost* h = EffectHost();
  return h ? h->EraseBackground() : true;
}
