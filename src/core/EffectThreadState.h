#pragma once
// The run state of the calling thread, set by the runner before it calls an effect
// routine and read by every runner routine the effect calls on that thread.
#include "platform/gfx/Geometry.h"

extern thread_local bool ThreadIsPreview;
// The preview generation of the run; 0 for a full run.
extern thread_local int ThreadPreviewGeneration;
// Part of the source picture, in source pixels, that a preview renders.
extern thread_local gfx::IRect ThreadPreviewRect;
// Cut out of a preview's rendered picture before it is shown; empty = whole picture.
extern thread_local gfx::IRect ThreadResultCrop;
// Top-left, in source pixels, of the crop a masked brush run renders; (0, 0) otherwise.
extern thread_local gfx::IPoint ThreadEffectCropOrigin;
