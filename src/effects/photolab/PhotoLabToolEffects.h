#pragma once
// Enters the LUT look (404) into the runner's dispatch table. Called once at start-up.
void RegisterPhotoLabToolEffects();
