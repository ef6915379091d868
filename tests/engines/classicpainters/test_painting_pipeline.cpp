// The painting pipeline: the radius ladder, the canvas textures and render, whole runs
// on several team sizes, progress and cancellation, and the effect routine.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "PainterFixtures.h"
#include "core/EffectProgress.h"
#include "core/EffectServices.h"
#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "core/HeadlessHost.h"
#include "engines/classicpainters/ClassicPaintersEffect.h"
#include "engines/classicpainters/Pipeline.h"
#include "platform/CpuFeatures.h"
#include "platform/Exceptions.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace {

using namespace cpaint;

using cptest::TWorkers;

TEST(PaintingPipeline, TheMemoryReturnerAnswersAsksAndStops) {
  const auto waitFor = [](const TMemoryReturner& r, int done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (r.Done() < done && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return r.Done() >= done;
  };
  TMemoryReturner r;
  ASSERT_TRUE(r.Ask());
  ASSERT_TRUE(waitFor(r, 1));
  // Asks made while it returns are answered together, and a later ask is answered too.
  for (int i = 0; i < 20; ++i) r.Ask();
  ASSERT_TRUE(waitFor(r, 2));
  EXPECT_LE(r.Done(), 21);
  const int d = r.Done();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  r.Ask();
  EXPECT_TRUE(waitFor(r, d + 1));
  // Going with an ask still open joins its thread.
  for (int i = 0; i < 5; ++i) {
    TMemoryReturner q;
    q.Ask();
  }
}

TEST(PaintingPipeline, RadiusLadder) {
  TCPStyle s;
  DefaultStyle(s);
  int last = 0;
  const struct {
    float RMax, RMin, Ratio, Fine, U;
    std::vector<float> Radii;
  } cases[] = {
      {1, 0.5f, 0.5f, 0, 1, {1.5f}},
      {40, 3, 0.5f, 0, 1, {40, 20, 10, 5}},
      {40, 3, 0.5f, 0, 0.5f, {20, 10, 5, 2.5f}},
      {40, 3, 0.5f, 1, 1, {40, 20, 10, 5, 2.75f}},
      {2, 1.9f, 0.5f, 1, 1, {2, 1.5f}},
      {1, 1, 0.5f, 1, 1, {1.5f}},  // 1.5 * 0.85 is below the fine radius 1.5
  };
  for (const auto& c : cases) {
    s.RMax = c.RMax;
    s.RMin = c.RMin;
    s.LayerRatio = c.Ratio;
    s.FineLayer = c.Fine;
    const std::vector<float> r = RadiusLadder(s, c.U, last);
    ASSERT_EQ(r.size(), c.Radii.size()) << c.RMax << " " << c.Fine;
    for (size_t i = 0; i < r.size(); ++i) EXPECT_NEAR(r[i], c.Radii[i], 1e-4) << i;
  }
  s.RMax = 1000;
  s.RMin = 0.001f;
  s.LayerRatio = 0.9f;
  s.FineLayer = 1;
  const std::vector<float> r = RadiusLadder(s, 1, last);
  EXPECT_EQ(last, 12);
  EXPECT_EQ(r.size(), 14u);
}

TEST(PaintingPipeline, WeaveTileAndHsv) {
  int g = 0;
  const std::vector<float> t = WeaveTile(2.0f, g);
  EXPECT_EQ(g, 95);
  ASSERT_EQ(t.size(), size_t(95 * 95));
  for (float v : t) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
  WeaveTile(6.0f, g);
  EXPECT_EQ(g, 96);  // 16 threads of 6
  for (int i = 0; i < 200; ++i) {
    const float r = float(i % 7) / 6, gg = float(i % 11) / 10, b = float(i % 5) / 4;
    float h, s, v, r2, g2, b2;
    RgbToHsv(r, gg, b, h, s, v);
    HsvToRgb(h, s, v, r2, g2, b2);
    EXPECT_NEAR(r2, r, 1e-5);
    EXPECT_NEAR(g2, gg, 1e-5);
    EXPECT_NEAR(b2, b, 1e-5);
  }
}

TEST(PaintingPipeline, FlatCanvasWithoutReliefRendersItsColours) {
  TWorkers w(4);
  TCPStyle s = cptest::Neutral();
  s.Relief = 0;
  s.CanvasWeave = 0;
  s.Specular = 0.3f;
  TPainter p(cptest::Flat(40, 30, 10, 20, 30), s, 0, false, 0, 0, 0, 0, nullptr, false);
  for (int c = 0; c < 3; ++c)
    std::fill(p.Cv[size_t(c)]->begin(), p.Cv[size_t(c)]->end(), 0.2f + 0.3f * c);
  TOPImage out;
  p.Render(out, true);
  for (size_t i = 0; i < out.Px.size(); i += 3) {
    EXPECT_EQ(out.Px[i + 2], 51);   // 0.2
    EXPECT_EQ(out.Px[i + 1], 128);  // 0.5
    EXPECT_EQ(out.Px[i], 204);      // 0.8
  }
}

// The flat blend's reduced copies: several planes reduced in one pass on a team come out
// as each plane reduced alone on one thread, for cells of a fraction of pixels too.
TEST(PaintingPipeline, PlanesReducedTogetherAsEachAlone) {
  const TCPStyle s = cptest::Neutral();
  const int w = 61, h = 37;
  std::vector<std::vector<float>> planes(3, std::vector<float>(size_t(w * h)));
  for (size_t c = 0; c < planes.size(); ++c)
    for (size_t i = 0; i < planes[c].size(); ++i)
      planes[c][i] = float((i * (5 + c) + i / size_t(w)) % 17) / 16;
  for (const float f : {1.0f, 2.75f, 4.0f}) {
    const int lw = std::max(1, int(std::lround(w / f))), lh = std::max(1, int(std::lround(h / f)));
    const float fc = float(w) / float(lw);
    const size_t nl = size_t(lw) * size_t(lh);
    std::vector<std::vector<float>> alone(3, std::vector<float>(nl)), together = alone;
    {
      TWorkers one(1);
      TPainter p(cptest::Scene(w, h), s, 0, false, 0, 0, 0, 0, nullptr, false);
      for (size_t c = 0; c < 3; ++c) {
        const float* a = planes[c].data();
        float* o = alone[c].data();
        p.DownPlanes(&a, &o, 1, lw, lh, fc);
      }
    }
    {
      TWorkers four(4);
      TPainter p(cptest::Scene(w, h), s, 0, false, 0, 0, 0, 0, nullptr, false);
      const float* a[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
      float* o[3] = {together[0].data(), together[1].data(), together[2].data()};
      p.DownPlanes(a, o, 3, lw, lh, fc);
    }
    for (size_t c = 0; c < 3; ++c) EXPECT_EQ(together[c], alone[c]) << "f " << f << " plane " << c;
    // The planes' cells side by side: cell i of plane c at 3 i + c.
    std::vector<float> side(3 * nl);
    {
      TWorkers four(4);
      TPainter p(cptest::Scene(w, h), s, 0, false, 0, 0, 0, 0, nullptr, false);
      const float* a[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
      float* o[3] = {side.data(), side.data() + 1, side.data() + 2};
      p.DownPlanes(a, o, 3, lw, lh, fc, 3);
    }
    for (size_t c = 0; c < 3; ++c)
      for (size_t i = 0; i < nl; ++i)
        ASSERT_EQ(side[3 * i + c], alone[c][i]) << "f " << f << " plane " << c << " cell " << i;
  }
}

// The flat blend of a fixed canvas gives the canvas it has always given, for cells of a
// pixel and of 2.5 pixels, on one thread and on a team, with and without the AVX2 loops.
TEST(PaintingPipeline, FlatBlendKeepsItsCanvas) {
  TCPStyle s = cptest::Neutral();
  s.FlatBlend = 1;
  const struct {
    int W, H, RefLong;
    uint64_t Hash;
  } cases[] = {{61, 130, 0, 0x36e8425e0dee7a70ull},
               {90, 70, 4000, 0xfe5e844bc93eecb3ull},
               {3, 200, 4000, 0xed33edd7f0477064ull}};
  for (const auto& z : cases)
    for (const bool avx2 : {false, true}) {
      plat::EnableAvx2(avx2);
      TWorkers w(avx2 ? 4 : 1);
      TPainter p(cptest::Scene(z.W, z.H), s, z.RefLong, false, 0, 0, 0, 0, nullptr, false);
      for (int c = 0; c < 4; ++c) {
        std::vector<float>& plane = c < 3 ? *p.Cv[size_t(c)] : *p.Hgt;
        for (size_t i = 0; i < plane.size(); ++i)
          plane[i] = 0.3f + 0.4f * float((i * size_t(7 + c) + i / size_t(z.W)) % 13) / 12;
      }
      p.SetReference(1);
      p.FlatBlend();
      uint64_t h = 1469598103934665603ull;
      for (int c = 0; c < 4; ++c)
        for (const float v : c < 3 ? *p.Cv[size_t(c)] : *p.Hgt) {
          uint32_t b;
          std::memcpy(&b, &v, 4);
          for (int k = 0; k < 4; ++k) h = (h ^ ((b >> (8 * k)) & 255)) * 1099511628211ull;
        }
      plat::EnableAvx2(true);
      EXPECT_EQ(h, z.Hash) << z.W << "x" << z.H << " avx2 " << avx2;
    }
}

// The flat blend writes its edge plane over the reference when nobody else holds it,
// in bands of rows: the canvas comes out as when it is written apart, for any team.
TEST(PaintingPipeline, FlatBlendInPlaceMatchesAHeldReference) {
  TCPStyle s = cptest::Neutral();
  s.FlatBlend = 1;
  const struct { int W, H; } sizes[] = {{40, 1}, {37, 5}, {50, 64}, {61, 130}};
  for (const auto& z : sizes) {
    std::vector<float> first;
    for (int workers : {1, 4})
      for (bool held : {false, true}) {
        TWorkers w(workers);
        TPainter p(cptest::Scene(z.W, z.H), s, 0, false, 0, 0, 0, 0, nullptr, false);
        for (int c = 0; c < 4; ++c) {
          std::vector<float>& plane = c < 3 ? *p.Cv[size_t(c)] : *p.Hgt;
          for (size_t i = 0; i < plane.size(); ++i)
            plane[i] = 0.3f + 0.4f * float((i * size_t(7 + c) + i / size_t(z.W)) % 13) / 12;
        }
        p.SetReference(1);
        const auto keep = held ? p.Ref[0] : nullptr;
        std::vector<float> before = *p.Cv[0];
        p.FlatBlend();
        std::vector<float> got;
        for (int c = 0; c < 3; ++c)
          got.insert(got.end(), p.Cv[size_t(c)]->begin(), p.Cv[size_t(c)]->end());
        got.insert(got.end(), p.Hgt->begin(), p.Hgt->end());
        if (first.empty()) {
          EXPECT_NE(before, *p.Cv[0]) << z.W << "x" << z.H;
          first = got;
        } else {
          EXPECT_EQ(got, first) << z.W << "x" << z.H << " workers " << workers << " held " << held;
        }
      }
  }
}

// The fine layer scores its cells on the team, a band of cell rows at a time: the
// strokes and the canvas are those of one thread, with and without a gate, over one
// band and over several (cells of one pixel: more than one band of 65536 cells).
TEST(PaintingPipeline, FineLayerOnTheTeamPaintsAsOneThread) {
  const struct {
    int W, H;
    float Grid, Rad;
  } cases[] = {{37, 23, 1, 3}, {300, 250, 0.5f, 1.5f}, {61, 130, 1.2f, 2.5f}};
  for (const auto& c : cases)
    for (bool gated : {false, true}) {
      std::vector<float> first;
      int32_t firstLaid = -1;
      for (int workers : {1, 4}) {
        TWorkers w(workers);
        TCPStyle s = cptest::Neutral();
        s.GridFactor = c.Grid;
        TPainter p(cptest::Scene(c.W, c.H), s, 0, false, 0, 0, 0, 0, nullptr, false);
        if (gated) {
          p.Gate.assign(size_t(p.N), 0);
          for (size_t i = 0; i < p.Gate.size(); ++i)
            p.Gate[i] = uint8_t((i / 5 + i / size_t(c.W)) % 2);
        }
        p.SetReference(1);
        p.NLaid = 0;
        p.FineLayer(c.Rad);
        std::vector<float> got;
        for (int k = 0; k < 3; ++k)
          got.insert(got.end(), p.Cv[size_t(k)]->begin(), p.Cv[size_t(k)]->end());
        got.insert(got.end(), p.Cov->begin(), p.Cov->end());
        got.insert(got.end(), p.Hgt->begin(), p.Hgt->end());
        const auto where = ::testing::Message()
                           << c.W << "x" << c.H << " gated " << gated << " workers " << workers;
        if (first.empty()) {
          EXPECT_GT(p.NLaid, 0) << where;
          first = got;
          firstLaid = p.NLaid;
        } else {
          EXPECT_EQ(p.NLaid, firstLaid) << where;
          EXPECT_EQ(got, first) << where;
        }
      }
    }
}

TEST(PaintingPipeline, ReleasingRenderGivesTheKeptPlanesPicture) {
  // The final render frees the coverage and relief planes as it is done with them and
  // reuses their storage; the picture is the one a render that keeps them makes.
  TWorkers w(4);
  TCPStyle s = cptest::Neutral();
  s.Relief = 0.8f;
  s.CanvasWeave = 0.5f;
  s.Specular = 0.3f;
  s.Varnish = 0.2f;
  TPainter p(cptest::Scene(96, 64), s, 0, false, 0, 0, 0, 0, nullptr, false);
  for (size_t i = 0; i < size_t(p.N); ++i) {
    for (int c = 0; c < 3; ++c) (*p.Cv[size_t(c)])[i] = float((i * (3 + c)) % 17) / 16;
    (*p.Hgt)[i] = float((i * 7) % 13) / 12;
    (*p.HGv)[i] = float((i * 5) % 11) / 10 - 0.5f;
  }
  TOPImage kept, freed;
  p.Render(kept, true);
  ASSERT_TRUE(p.Cov && p.Hgt && p.HGv);
  p.Render(freed, true, true);
  EXPECT_FALSE(p.Cov || p.Hgt || p.HGv);
  EXPECT_EQ(freed.Px, kept.Px);
}

// The render's last pass with and without the AVX2 loops gives the same picture: lit and
// plain, with and without varnish, rows shorter than the lanes, of a tail and of colours
// past 0 and 1.
TEST(PaintingPipeline, RenderLanesMatchThePlainLoop) {
  const struct {
    int W, H;
    float Varnish;
  } cases[] = {{9, 7, 0}, {96, 64, 0.2f}, {37, 5, 0}, {10, 3, 0.5f}};
  for (const auto& z : cases)
    for (const bool lit : {false, true}) {
      TOPImage got[2];
      for (const bool avx2 : {false, true}) {
        plat::EnableAvx2(avx2);
        TWorkers w(2);
        TCPStyle s = cptest::Neutral();
        s.Relief = 0.8f;
        s.CanvasWeave = 0.5f;
        s.Specular = 0.3f;
        s.Varnish = z.Varnish;
        TPainter p(cptest::Scene(z.W, z.H), s, 0, false, 0, 0, 0, 0, nullptr, false);
        for (size_t i = 0; i < size_t(p.N); ++i) {
          for (int c = 0; c < 3; ++c)
            (*p.Cv[size_t(c)])[i] = float((i * (3 + c)) % 17) / 14 - 0.07f;
          (*p.Hgt)[i] = float((i * 7) % 13) / 12;
          (*p.HGv)[i] = float((i * 5) % 11) / 10 - 0.5f;
        }
        p.Render(got[avx2], lit);
        plat::EnableAvx2(true);
      }
      EXPECT_EQ(got[1].Px, got[0].Px) << z.W << "x" << z.H << " lit " << lit;
    }
}

TOPImage Paint(int workers, int effect, const TOPProgress& progress = nullptr) {
  TWorkers w(workers);
  TOPImage out;
  ClassicPaint(cptest::Scene(240, 180), out, StyleForEffect(effect, 50, 60, 50, 50, 50), progress,
               0, 0, 0, 0, 0, nullptr);
  return out;
}

TEST(PaintingPipeline, SamePictureForAnyTeamSize) {
  cptest::WithWatchdog(300, [] {
    for (int effect : {600, 603, 605, 609}) {
      const TOPImage a = Paint(1, effect);
      ASSERT_EQ(a.W, 240);
      for (int workers : {2, 18})
        EXPECT_EQ(Paint(workers, effect).Px, a.Px) << effect << " " << workers;
    }
  });
}

// Workers held up in every stroke leave the painting thread to paint, rather than wait,
// the free strokes that no earlier stroke's box meets; the picture is still one thread's.
TEST(PaintingPipeline, StrokesThePaintingThreadTakesFromBusyWorkersKeepThePicture) {
  cptest::WithWatchdog(300, [] {
    for (int effect : {600, 607}) {
      const TOPImage a = Paint(1, effect);
      const std::thread::id painting = std::this_thread::get_id();
      SetStrokeFaultForTest([painting](const TStrokeCall&, bool) {
        if (std::this_thread::get_id() != painting)
          std::this_thread::sleep_for(std::chrono::microseconds(300));
      });
      const TOPImage b = Paint(4, effect);
      SetStrokeFaultForTest(nullptr);
      EXPECT_EQ(b.Px, a.Px) << effect;
    }
  });
}

TEST(PaintingPipeline, ProgressTicksAndCancellation) {
  TWorkers w(4);
  TCPStyle s = StyleForEffect(600, 50, 50, 50, 50, 50);
  TPainter p(cptest::Scene(60, 40), s, 0, false, 0, 0, 0, 0, nullptr, false);
  p.Tick(0.5f);  // no progress callback: nothing, not even a render
  EXPECT_EQ(p.ProgImg.W, 0);
  std::vector<int> seen;
  const TOPImage out = Paint(4, 600, [&](int pct, const TOPImage* img) {
    seen.push_back(pct);
    ASSERT_NE(img, nullptr);
  });
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), 5);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
  EXPECT_LE(seen.back(), 97);
  cptest::WithWatchdog(60, [] {
    int ticks = 0;
    EXPECT_THROW(Paint(5, 600,
                       [&](int, const TOPImage*) {
                         if (++ticks == 4) throw plat::EAbort();
                       }),
                 plat::EAbort);
  });
}

class ClassicPainterEffect : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterClassicPainterEffects();
    SetEffectHost(&host);
    ThreadPreviewGeneration = 0;
  }
  void TearDown() override {
    SetEffectHost(nullptr);
    ResetProgressThrottle(0);  // the next test's first report passes at once
  }
  THeadlessEffectHost host;
};

TEST_F(ClassicPainterEffect, KeepsTheSourceAlpha) {
  const int w = 64, h = 48;
  std::vector<uint32_t> px(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t a = x < 16 ? 0 : x < 32 ? 128 : 255;
      const uint32_t r = uint32_t(40 + 3 * x) * a / 255, g = uint32_t(200 - 2 * y) * a / 255,
                     b = 90 * a / 255;
      px[size_t(y * w + x)] = a << 24 | r << 16 | g << 8 | b;
    }
  const gfx::Image src = gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
  for (int code : {600, 604, 508, 611}) {
    auto dst = gfx::Surface::MakeRaster(w, h);
    ProcessEffectOnSurface(src, *dst, code, -1, -1, -1, -1, -1, false);
    QCoreApplication::sendPostedEvents();
    const gfx::Image out = dst->makeImageSnapshot();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        EXPECT_EQ(out.row32(y)[x] >> 24, px[size_t(y * w + x)] >> 24) << code;
    ASSERT_TRUE(FindEffectRoutine(code));
  }
  EXPECT_EQ(host.ProgressBarValues().back(), 101);
}

}  // namespace
