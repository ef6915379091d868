/*
 * Defines the run state once per thread, so concurrent runs keep separate values.
 */
#include "core/EffectThreadState.h"

thread_local bool ThreadIsPreview = false;
thread_local int ThreadPreviewGeneration = 0;
thread_local gfx::IRect ThreadPreviewRect;
thread_local gfx::IRect ThreadResultCrop;
thread_local gfx::IPoint ThreadEffectCropOrigin;
