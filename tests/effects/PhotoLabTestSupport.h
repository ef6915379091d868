/*
 * Runs an effect code with five slider values through ProcessEffectOnSurface and returns the
 * destination's pixels, with the effect host and thread flags set before each test and reset after
 * it. Run drains the Qt queue before it reads the pixels, and TearDown detaches the hosts while
 * the fixture's own one still exists. PhotoWithAlpha supplies premultiplied input, and
 * ColourWithinAlpha tests that same property on a list of pixels.
 */
#pragma once
// Shared fixtures of the photo-lab tests: pictures with transparency, runs through
// the runner's synchronous entry against the headless host, and a main window stand-in
// that tells where a preview lies.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <vector>

#include "core/EffectOptions.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "core/IEffectRunHost.h"
#include "effects/LineTestSupport.h"
#include "effects/photolab/PhotoLabEffects.h"

namespace phototest {

using linetest::Grey;
using linetest::ImageOf;
using linetest::Photo;
using linetest::Pixels;
using linetest::Uniform;
using sketch::ChA;
using sketch::ChB;
using sketch::ChG;
using sketch::ChR;
using sketch::PackBGRA;

inline void Pump() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// The photo with a transparent border, a half-transparent band and alpha <= 5 specks.
inline gfx::Image PhotoWithAlpha(int w, int h) {
  sketch::TPixelBuffer p = sketchtest::MakePhoto(w, h, 11);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t& c = p.View.Row(y)[x];
      int a = 255;
      // The first match wins, so the three-pixel border at the left and top stays clear even where
      // the band or a speck would fall. The band takes the 11 rows after h / 2, its alpha growing
      // with x: at w = 100, x = 50 gives 140. A speck falls where the sum is a multiple of 97,
      // such as x = 10, y = 9.
      if (x < 3 || y < 3)
        a = 0;
      else if (y > h / 2 && y < h / 2 + 12)
        a = 40 + 200 * x / w;
      else if ((x * 7 + y * 3) % 97 == 0)
        a = 4;
      const auto pm = [a](uint32_t v) { return v * uint32_t(a) / 255; };
      c = PackBGRA(pm(ChB(c)), pm(ChG(c)), pm(ChR(c)), uint32_t(a));
    }
  return ImageOf(p);
}

// True while no colour byte exceeds its pixel's alpha, as premultiplied colour requires; a pixel
// of alpha 0 must therefore be all zero. An empty list passes.
inline bool ColourWithinAlpha(const std::vector<uint32_t>& px) {
  return std::all_of(px.begin(), px.end(), [](uint32_t c) {
    return ChR(c) <= ChA(c) && ChG(c) <= ChA(c) && ChB(c) <= ChA(c);
  });
}

inline std::vector<uint32_t> PixelsOf(const gfx::Image& img) {
  std::vector<uint32_t> v;
  // Copying width() words from each row's own pointer leaves out any padding between rows.
  for (int y = 0; y < img.height(); ++y)
    v.insert(v.end(), img.row32(y), img.row32(y) + img.width());
  return v;
}

struct P5 {
  int v[5];
};

// Only the preview corner is real; the rest answers as an idle window.
class TPreviewWindow : public IEffectRunHost {
 public:
  gfx::IPoint Start;
  int CurrentEffectNumber() const override { return -1; }
  void SetCurrentEffectNumber(int) override {}
  int SelectedEffectCode() const override { return -1; }
  bool IsBackgroundWorkRunning() const override { return false; }
  void ShowMessage(const std::string&) override {}
  void SetPreviewTimerEnabled(bool) override {}
  bool PreviewTimerEnabled() const override { return false; }
  double PreviewZoomFactor() const override { return 1; }
  double PreviewBoxWidth() const override { return 0; }
  double PreviewBoxHeight() const override { return 0; }
  gfx::IPoint PreviewStart() const override { return Start; }
  void SetPreviewStart(gfx::IPoint s) override { Start = s; }
  void ShowPreviewResult(const gfx::Image&, int, int) override {}
  bool HasVectorResult() const override { return false; }
  void SetVectorOutputImage(const gfx::Image&) override {}
  void NotePaletteKnifeResult(int, int, int, int, int, int) override {}
  bool CloseRequested() const override { return false; }
  void SetCloseRequested(bool) override {}
  void CloseMainWindow() override {}
};

class PhotoLab : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterPhotoLabEffects();
    SetEffectHost(&host);
    ThreadIsPreview = false;
    ThreadPreviewGeneration = 0;
    SetThreadOptionOverride(true, 0, false);
  }
  void TearDown() override {
    SetThreadOptionOverride(false, 0, false);
    // SetUp installs no run host; this drops one that a test may have set, so that no pointer to
    // it is left for the next test.
    SetEffectRunHost(nullptr);
    SetEffectHost(nullptr);
    ThreadIsPreview = false;
    Pump();
  }

  std::vector<uint32_t> Run(const gfx::Image& src, int code, const P5& p, bool preview = false) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    // Set to match the preview argument for the length of the call. If the call throws, the reset
    // below is skipped and TearDown clears the flag instead.
    ThreadIsPreview = preview;
    ProcessEffectOnSurface(src, *dst, code, p.v[0], p.v[1], p.v[2], p.v[3], p.v[4], preview);
    ThreadIsPreview = false;
    Pump();
    return Pixels(*dst);
  }

  THeadlessEffectHost host;
};

}  // namespace phototest
