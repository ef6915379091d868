#pragma once
// Enters the watercolour looks into the runner's dispatch table: 300 Watercolor 1,
// 301 Watercolor 2. Called once at start-up.
void RegisterWatercolourEffects();
