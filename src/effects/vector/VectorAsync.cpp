/*
 * Takes a snapshot of the current vector result on the calling thread, draws it on a worker and
 * hands the picture back through the main thread's queue. Turning changes the shapes before the
 * render starts, while resizing changes them only after a picture has arrived. Both compare the
 * stamp counter on completion, so a picture of a superseded result is dropped.
 */
#include "effects/vector/VectorAsync.h"

#include <cmath>
#include <memory>

#include "effects/photolab/Rotate.h"
#include "effects/vector/VectorDraw.h"
#include "effects/vector/VectorGenerations.h"
#include "effects/vector/VectorResult.h"
#include "effects/vector/VectorRotate.h"
#include "platform/MainThread.h"
#include "platform/Threads.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"

void RenderVectorizeToImageAsync(int width, int height, TVectorImageDone done) {
  if (width <= 0 || height <= 0) {
    done({});
    return;
  }
  auto snap = std::make_shared<TVectDrawSnap>(TakeVectDrawSnap());
  plat::StartAnonymousThread([snap, width, height, done = std::move(done)] {
    gfx::Image img;
    try {
      if (auto surface = gfx::Surface::MakeRaster(width, height)) {
        // A 100 x 50 result rendered at 200 x 103 gives k = 1.03: the drawing fills a height of
        // 100, which the canvas stretches to 103.
        const float k = VectorRenderScaleY(snap->W, snap->H, width, height);
        if (k != 1) surface->canvas()->scale(1, k);
        if (DrawVectDrawSnap(*snap, *surface->canvas(),
                             gfx::Rect::MakeWH(float(width), float(height) / k), true)) {
          surface->flush();
          img = surface->makeImageSnapshot();
        }
      }
    } catch (...) {
      // An exception leaving the thread would end the program; caught here, it still reaches done
      // as an empty picture.
      img = {};
    }
    plat::Queue([done, img] { done(img); });
  });
}

void RotateVectorizeResultAsync(const gfx::Image& image, float angleDeg, bool autoCrop,
                                TVectorImageDone done) {
  if (std::fabs(angleDeg) < 0.001f || !IsVectorizeOutput(image)) {
    done({});
    return;
  }
  TVectorResult& r = CurrentVector();
  int newW = 0, newH = 0;
  RotatedSize(r.Width, r.Height, angleDeg, autoCrop, newW, newH);
  PushVectorGeneration();
  if (!RotateVectorResult(angleDeg, newW, newH)) {
    done({});
    return;
  }
  // The cache key holds stamps and the region count, not coordinates, so turned shapes alone would
  // not trigger a rebuild.
  InvalidateVectorPathCache();
  TVectorModule& m = VectorModule();
  m.VectorOutputImage = {};
  const int stamp = m.VectStampCounter;
  RenderVectorizeToImageAsync(newW, newH, [stamp, done](gfx::Image img) {
    TVectorModule& m = VectorModule();
    if (img && m.VectStampCounter == stamp) {
      const int s = ++m.VectStampCounter;
      m.Result.BaseStamp = s;
      m.CurrentVectStamp = s;
      m.VectorOutputImage = img;
      done(img);
    } else {
      done({});
    }
  });
}

void ResizeVectorizeResultAsync(const gfx::Image& image, int newWidth, int newHeight,
                                TVectorImageDone done) {
  if (newWidth <= 0 || newHeight <= 0 || !IsVectorizeOutput(image)) {
    done({});
    return;
  }
  const TVectorResult& r = CurrentVector();
  const float sx = float(newWidth) / float(r.Width), sy = float(newHeight) / float(r.Height);
  const int stamp = VectorModule().VectStampCounter;
  RenderVectorizeToImageAsync(
      newWidth, newHeight, [image, sx, sy, newWidth, newHeight, stamp, done](gfx::Image img) {
        TVectorModule& m = VectorModule();
        // This function does not advance the counter itself, so the image is compared too: that
        // rejects a second resize started from the same picture.
        if (img && m.VectStampCounter == stamp && m.VectorOutputImage == image) {
          RescaleVectorResult(sx, sy, newWidth, newHeight);
          m.VectorOutputImage = img;
          done(img);
        } else {
          done({});
        }
      });
}
