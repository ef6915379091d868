#pragma once
// Enters the photo-lab looks into the runner's dispatch table: 400 Orton filter,
// 401 Adjustments, 402 Vintage / Sepia, 403 Retro film, 405 Denoise, 406 Palette transfer.
// Called once at start-up.
void RegisterPhotoLabEffects();
