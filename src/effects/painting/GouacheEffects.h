#pragma once
// Registers "Gouache Painting" (308) with the runner.
void RegisterGouacheEffects();
