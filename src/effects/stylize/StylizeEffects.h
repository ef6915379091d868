#pragma once
// Enters the geometric stylize effects into the dispatch table; called once at start-up.
void RegisterStylizeEffects();
