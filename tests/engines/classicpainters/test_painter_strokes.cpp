// Strokes: tracing, the brush model, laying, commits and the speculative workers, which
// must leave exactly the canvas and relief of serial painting.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>

#include "PainterFixtures.h"
#include "StrokeHarness.h"
#include "engines/classicpainters/Painter.h"
#include "engines/classicpainters/StrokeWorkers.h"

namespace {

using namespace cpaint;

using cptest::TWorkers;

// Pixels of the current stroke's row spans: the length of its span-packed planes.
ptrdiff_t SpanPixels(const TPainter& p) {
  ptrdiff_t n = 0;
  for (int r = 0; r < p.BH; ++r)
    if (p.RowR[size_t(r)] >= p.RowL[size_t(r)]) n += p.RowR[size_t(r)] - p.RowL[size_t(r)] + 1;
  return n;
}

std::unique_ptr<TPainter> Painter(const TOPImage& img, const TCPStyle& s) {
  return std::make_unique<TPainter>(img, s, 0, false, 0, 0, 0, 0, nullptr, false);
}

using TResult = cptest::TCanvas;
using cptest::Snapshot;

TResult Paint(int workersSetting, int specWorkers, const TCPStyle& style, int shadowWorkers = -1) {
  TWorkers w(workersSetting);
  auto p = Painter(cptest::Scene(120, 90), style);
  cptest::PaintLayers(*p, {14, 7, 3.5f}, specWorkers, shadowWorkers);
  TResult r = Snapshot(*p);
  EXPECT_GT(p->NTried, 0);
  if (specWorkers > 0) {
    EXPECT_GT(p->NAhead, 0);
    EXPECT_LE(p->NAgain, p->NAhead);
  }
  return r;
}

void ExpectSame(const TResult& a, const TResult& b, const char* what) {
  for (int c = 0; c < 3; ++c) EXPECT_EQ(a.Cv[c], b.Cv[c]) << what << " channel " << c;
  EXPECT_EQ(a.Cov, b.Cov) << what;
  EXPECT_EQ(a.Hgt, b.Hgt) << what;
  EXPECT_EQ(a.HGv, b.HGv) << what;
  EXPECT_EQ(a.Laid, b.Laid) << what;
}

TEST(Strokes, SerialAndSpeculativeLeaveTheSameCanvas) {
  const TCPStyle style = StyleForEffect(600, 50, 50, 50, 50, 50);
  cptest::WithWatchdog(240, [&] {
    const TResult ref = Paint(1, 0, style);
    EXPECT_GT(ref.Laid, 50);
    // Settings 2, 5 and 18 give teams of 2, 4 and 15 members.
    for (int setting : {2, 5, 18}) {
      ExpectSame(ref, Paint(setting, 0, style), "serial");
      const int team = setting == 2 ? 2 : setting == 5 ? 4 : 15;
      ExpectSame(ref, Paint(setting, team - 1, style), "speculative");
    }
  });
}

TEST(Strokes, OtherBrushKindsAgreeToo) {
  cptest::WithWatchdog(240, [&] {
    for (int effect : {601, 602, 604, 607}) {
      const TCPStyle style = StyleForEffect(effect, 50, 50, 50, 50, 50);
      ExpectSame(Paint(1, 0, style), Paint(5, 3, style), "speculative");
    }
  });
}

TEST(Strokes, MoreWorkersThanTheShadowsAreCountedFor) {
  // The workers wait for free shadows (counted for the given workers, or at least a
  // shadow each) and still leave the serial canvas.
  const TCPStyle style = StyleForEffect(609, 50, 50, 50, 50, 50);
  cptest::WithWatchdog(240, [&] {
    const TResult ref = Paint(1, 0, style);
    EXPECT_GT(ref.Laid, 50);
    struct TCase {
      int Setting, Workers, ShadowWorkers;
    };
    for (const TCase& c : {TCase{8, 7, 5}, TCase{8, 6, 2}, TCase{8, 7, 0}, TCase{5, 4, 4}}) {
      const std::string at =
          std::to_string(c.Workers) + " workers, shadows for " + std::to_string(c.ShadowWorkers);
      ExpectSame(ref, Paint(c.Setting, c.Workers, style, c.ShadowWorkers), at.c_str());
    }
  });
}

TEST(Strokes, StrokesThatLayNothingCountAsInSerialPainting) {
  // A worker's stroke that the judging skips gives its shadow back before its commit:
  // its counts and the check of what it read go with it, and the canvas is the serial one.
  const TCPStyle style = StyleForEffect(609, 50, 50, 50, 50, 50);
  cptest::WithWatchdog(240, [&] {
    struct TCounts {
      int32_t Tried, Laid, Skipped;
      int64_t Box;
      TResult Canvas;
    };
    const auto paint = [&](int setting, int spec, int shadowWorkers) {
      TWorkers w(setting);
      auto p = Painter(cptest::Scene(120, 90), style);
      cptest::PaintLayers(*p, {14, 7, 3.5f}, spec, shadowWorkers);
      return TCounts{p->NTried, p->NLaid, p->NSkipped, p->NBox, Snapshot(*p)};
    };
    const TCounts ref = paint(1, 0, -1);
    ASSERT_GT(ref.Skipped, 10);
    for (const auto& [setting, spec, shadows] : {std::tuple{5, 4, 4}, std::tuple{8, 7, 0}}) {
      const TCounts got = paint(setting, spec, shadows);
      EXPECT_EQ(got.Tried, ref.Tried) << spec << " workers";
      EXPECT_EQ(got.Laid, ref.Laid) << spec << " workers";
      EXPECT_EQ(got.Skipped, ref.Skipped) << spec << " workers";
      EXPECT_EQ(got.Box, ref.Box) << spec << " workers";
      ExpectSame(ref.Canvas, got.Canvas, "skipped strokes ahead");
    }
  });
}

TEST(Strokes, WideBoxesRunAheadOnWideShadowsOnly) {
  // Boxes of 261 x 261 pixels are above the narrow shadows' limit: below the wide limit
  // the wide shadows run the disjoint ones ahead, above it the painting thread paints
  // every one; the canvas is the serial one either way.
  const TCPStyle style = StyleForEffect(600, 50, 50, 50, 50, 50);
  cptest::WithWatchdog(120, [&] {
    auto paint = [&](int workers, int64_t wideBox, int32_t& ahead) {
      TWorkers w(5);
      auto p = Painter(cptest::Scene(480, 320), style);
      p->SetReference(3);
      cptest::PaintGrid(*p, cptest::PlanGrid(*p, 12), workers, 130, wideBox);
      p->WaitRelief();
      ahead = p->NAhead;
      return Snapshot(*p);
    };
    int32_t ahead = 0;
    const TResult ref = paint(0, 0, ahead);
    EXPECT_GT(ref.Laid, 20);
    ExpectSame(ref, paint(3, 100000, ahead), "wide shadows");
    EXPECT_GT(ahead, 0);
    ExpectSame(ref, paint(3, 0, ahead), "painting thread");
    EXPECT_EQ(ahead, 0);
  });
}

TEST(Strokes, TracedBoxesLimitByWideShadowCount) {
  struct TCase {
    int64_t WideBox;
    int Shadows;
    int64_t Want;
  };
  for (const TCase& c :
       {TCase{120000, 1, 120000}, TCase{120000, 2, 90000}, TCase{120000, 3, 60000},
        TCase{120000, 4, 60000}, TCase{120000, 6, 60000}, TCase{120000, 0, 120000}})
    EXPECT_EQ(TracedBoxPixels(c.WideBox, c.Shadows), c.Want) << c.Shadows;
}

TEST(Strokes, TracedBoxesRunAheadWithinTheShadowsLimit) {
  // A traced stroke runs ahead when its planned box holds up to twice the traced limit
  // and its own box up to the limit; a worker leaves a larger own box to the painting
  // thread. The canvas is the serial one in every case.
  const TCPStyle style = StyleForEffect(600, 50, 50, 50, 50, 50);
  struct TCase {
    const char* What;
    int Pad;
    int64_t WideBox, FullArea;
    bool Ahead, Left;
  };
  // Three workers: five wide shadows, whose traced limit is half the wide limit.
  const TCase cases[] = {
      {"planned box within twice the limit", 130, 140000, 261 * 261, true, false},
      {"planned box over twice the limit", 130, 60000, 261 * 261, false, false},
      {"own box over the limit", 20, 2000, 1, true, true},
  };
  cptest::WithWatchdog(120, [&] {
    auto paint = [&](int workers, const TCase& c, int32_t& ahead, int32_t& left) {
      TWorkers w(5);
      auto p = Painter(cptest::Scene(480, 320), style);
      p->SetReference(3);
      cptest::PaintGrid(*p, cptest::PlanGrid(*p, 12), workers, c.Pad, c.WideBox, c.FullArea);
      p->WaitRelief();
      ahead = p->NAhead;
      left = p->NLeft;
      return Snapshot(*p);
    };
    int32_t ahead = 0, left = 0;
    const TResult ref = paint(0, cases[0], ahead, left);
    for (const TCase& c : cases) {
      ExpectSame(ref, paint(3, c, ahead, left), c.What);
      EXPECT_EQ(ahead > 0, c.Ahead) << c.What;
      EXPECT_EQ(left > 0, c.Left) << c.What;
    }
  });
}

TEST(Strokes, PlannedBoxesFitInsideTheReachAndHoldTheStroke) {
  // A planned stroke is published with the box of its reach and fitted around its trace
  // when first needed: the fitted box lies within the reach box and holds every pixel
  // the stroke writes.
  TWorkers w(1);
  for (int code : {600, 609}) {
    auto p = Painter(cptest::Scene(120, 90), StyleForEffect(code, 50, 50, 50, 50, 50));
    p->SetReference(3);
    const auto calls = cptest::PlanGrid(*p, 12);
    ASSERT_FALSE(calls.empty()) << code;
    TSpecPainting run(*p, 0, int(calls.size()));
    int kept = 0;
    bool shrunk = false;
    for (size_t k = 0; k < calls.size(); ++k) {
      ASSERT_TRUE(run.PublishPlanned(calls[k])) << code;
      TSpecItem& it = run.Item(int(k));
      const int r[4] = {it.MX0, it.MY0, it.MX1, it.MY1};
      run.Fitted(int(k));
      const int f[4] = {it.MX0, it.MY0, it.MX1, it.MY1};
      EXPECT_TRUE(f[0] >= r[0] && f[1] >= r[1] && f[2] <= r[2] && f[3] <= r[3]) << code << " " << k;
      shrunk |= int64_t(f[2] - f[0]) * (f[3] - f[1]) < int64_t(r[2] - r[0]) * (r[3] - r[1]);
      if (!p->RunStroke(calls[k])) continue;
      ++kept;
      for (int row = 0; row < p->BH; ++row) {
        if (p->RowR[size_t(row)] < p->RowL[size_t(row)]) continue;
        const int y = p->BY0 + row;
        EXPECT_TRUE(y >= f[1] && y <= f[3] && p->RowL[size_t(row)] >= f[0] &&
                    p->RowR[size_t(row)] <= f[2])
            << code << " stroke " << k << " row " << y;
      }
    }
    EXPECT_GT(kept, 0) << code;
    EXPECT_TRUE(shrunk) << code;
  }
}

TEST(Strokes, FaultsEndCleanly) {
  const TCPStyle style = StyleForEffect(600, 50, 50, 50, 50, 50);
  struct Reset {
    ~Reset() { SetStrokeFaultForTest(nullptr); }
  } reset;
  cptest::WithWatchdog(120, [&] {
    const TResult ref = Paint(1, 0, style);
    // Failures on the shadows only: every such stroke is evaluated again.
    SetStrokeFaultForTest([](const TStrokeCall& c, bool track) {
      if (track && c.Seed % 3 == 0) throw std::runtime_error("shadow fault");
    });
    ExpectSame(ref, Paint(5, 3, style), "shadow faults");
    // A stroke that fails on the main painter too ends the layer with the error.
    TWorkers w(5);
    auto p = Painter(cptest::Scene(120, 90), style);
    p->SetReference(3);
    const auto calls = cptest::PlanGrid(*p, 6);
    const int32_t bad = calls[40].Seed;
    SetStrokeFaultForTest([bad](const TStrokeCall& c, bool) {
      if (c.Seed == bad) throw std::runtime_error("stroke fault");
    });
    EXPECT_THROW(cptest::PaintGrid(*p, calls, 3), std::runtime_error);
    SetStrokeFaultForTest(nullptr);
    p->WaitRelief();
  });
}

TEST(Strokes, BlockedWorkersWakeForWorkAndForTheEnd) {
  // Workers idle long enough to block must wake for a stroke published later, and for
  // the end of the layer.
  const TCPStyle style = StyleForEffect(600, 50, 50, 50, 50, 50);
  cptest::WithWatchdog(60, [&] {
    TWorkers w(5);
    auto p = Painter(cptest::Scene(120, 90), style);
    p->SetReference(3);
    const auto calls = cptest::PlanGrid(*p, 6);
    ASSERT_GE(calls.size(), 4u);
    {
      TSpecPainting run(*p, 3, 16);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      for (int k = 0; k < 4; ++k) {
        const TStrokeCall& c = calls[size_t(k)];
        run.PublishPlanned(c);
      }
      while (run.FinishedCount() == 0) run.WaitFinished(0);
      for (int k = 0; k < 4; ++k) run.ConsumeStroke(k);
      EXPECT_GT(p->NAhead, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    p->WaitRelief();
  });
}

TEST(Strokes, IdleWorkersLookAgainWhenABlockingStrokeSettles) {
  // Workers that found every stroke held back by an earlier one left to the painting
  // thread must take the strokes behind it once it is committed.
  const TCPStyle style = StyleForEffect(600, 50, 50, 50, 50, 50);
  cptest::WithWatchdog(60, [&] {
    TWorkers w(5);
    auto p = Painter(cptest::Scene(120, 90), style);
    p->SetReference(3);
    const auto calls = cptest::PlanGrid(*p, 6);
    ASSERT_GE(calls.size(), 1u);
    {
      TSpecPainting run(*p, 3, 16);
      // Its box meets every other: a reach this large leaves it to the painting thread.
      ASSERT_TRUE(run.PublishStroke(calls[0], 0, 0, p->W - 1, p->H - 1,
                                    4 * WideBoxPixels(int64_t(p->W) * p->H) + 1));
      for (int k = 1; k <= 3; ++k) ASSERT_TRUE(run.PublishPlanned(calls[0]));
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_EQ(run.FinishedCount(), 0);
      run.ConsumeStroke(0);
      for (int seen = run.FinishedCount(); !run.Finished(1) && !run.Settled(1);
           seen = run.FinishedCount())
        run.WaitFinished(seen);
      for (int k = 1; k <= 3; ++k) run.ConsumeStroke(k);
      EXPECT_GT(p->NAhead, 0);
    }
    p->WaitRelief();
  });
}

TEST(Strokes, WorkersSettleUpToACheckpointThatStepsBack) {
  // Strokes, a checkpoint on a pixel they paint over, more strokes: the workers commit
  // and resolve everything themselves when the checkpoint holds, and nothing past it
  // when it steps back, which is the painting thread's to do.
  const TCPStyle style = StyleForEffect(600, 50, 50, 50, 50, 50);
  constexpr int kBefore = 6, kAfter = 6;
  cptest::WithWatchdog(120, [&] {
    auto plan = [&](std::unique_ptr<TPainter>& p) {
      p = Painter(cptest::Scene(120, 90), style);
      p->SetReference(3);
      return cptest::PlanGrid(*p, 6);
    };
    // Serially: a seed whose pixel the first strokes change, and whether it needs paint
    // after them.
    std::unique_ptr<TPainter> ser;
    const auto calls = plan(ser);
    ASSERT_GE(calls.size(), size_t(kBefore + kAfter));
    const auto before = Snapshot(*ser);
    for (int k = 0; k < kBefore; ++k)
      if (ser->RunStroke(calls[size_t(k)])) ser->KeepStroke(*ser);
    ser->WaitRelief();
    int sx = -1, sy = -1;
    for (int k = 0; k < kBefore && sx < 0; ++k) {
      const int x = int(calls[size_t(k)].PX), y = int(calls[size_t(k)].PY);
      if ((*ser->Cov)[size_t(y * ser->W + x)] != before.Cov[size_t(y * ser->W + x)]) {
        sx = x;
        sy = y;
      }
    }
    ASSERT_GE(sx, 0);
    const bool after = ser->NeedsPaint(size_t(sy * ser->W + sx), false);
    for (bool stepsBack : {false, true}) {
      TWorkers w(5);
      std::unique_ptr<TPainter> p;
      plan(p);
      {
        TSpecPainting run(*p, 3, 64);
        for (int k = 0; k < kBefore; ++k) run.PublishPlanned(calls[size_t(k)]);
        run.PublishCheckpoint(stepsBack != after, sx, sy, 0, p->Rnd, run.CommitStamp());
        for (int k = kBefore; k < kBefore + kAfter; ++k) run.PublishPlanned(calls[size_t(k)]);
        const int n = run.Published(), cp = kBefore;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto settled = [&](int to) {
          for (int k = 0; k < to; ++k)
            if (!run.Settled(k)) return false;
          return true;
        };
        while (!settled(stepsBack ? cp : n) && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(settled(stepsBack ? cp : n)) << stepsBack;
        if (stepsBack) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          for (int k = cp; k < n; ++k) EXPECT_FALSE(run.Settled(k)) << k;
        }
      }
      p->WaitRelief();
      if (!stepsBack) {
        // Every stroke on the workers, and the serial canvas.
        EXPECT_EQ(p->NAhead, kBefore + kAfter);
        for (int k = kBefore; k < kBefore + kAfter; ++k)
          if (ser->RunStroke(calls[size_t(k)])) ser->KeepStroke(*ser);
        ser->WaitRelief();
        ExpectSame(Snapshot(*ser), Snapshot(*p), "settled on the workers");
      }
    }
  });
}

TEST(Strokes, JudgingNearTheThresholdSumsInPixelOrder) {
  // The laying's band sums decide unless they lie within their rounding of the
  // threshold (or are not finite); then the planes decide, summed pixel by pixel over
  // the laid pixels alone.
  struct TCase {
    const char* What;
    TJudgeSums Sums;
    std::vector<float> Sa, Eo, En, Al;
    bool Rejects;
  };
  const double nan = std::nan("");
  const std::vector<TCase> cases = {
      {"well above", {1, 2, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, true},
      {"well below", {2, 1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 0}, false},
      {"on it, planes worse", {1, 1, 0}, {1, 1}, {0.5f, 0.5f}, {0.5f, 0.5000001f}, {0, 0}, true},
      {"on it, planes better", {1, 1, 0}, {1, 1}, {0.5f, 0.5f}, {0.5f, 0.4999999f}, {0, 0}, false},
      {"a hair above, planes on it",
       {1, 1 + 0x1p-52, 0},
       {1, 1},
       {0.5f, 0.5f},
       {0.5f, 0.5f},
       {0, 0},
       false},
      {"better, by less than the quality asks",
       {1, 1, 0},
       {1, 1},
       {0.5f, 0.5f},
       {0.5f, 0.499f},
       {0.25f, 0.25f},
       true},
      {"not finite", {nan, 0, 0}, {1, 1}, {0.5f, 0.5f}, {0.5f, 0.6f}, {0, 0}, true},
      {"unlaid pixel left out", {1, 1, 0}, {1, 0}, {0.5f, 0.5f}, {0.5f, 9.0f}, {0, 0}, false},
  };
  auto p = TPainter::CreateBrush(16, 16, cptest::Neutral(), 0, 0, 0);
  p->St.Quality = 1;
  for (const TCase& c : cases) {
    p->BX0 = 3;
    p->BW = 4;
    p->BH = 1;
    p->RowL = {4};
    p->RowR = {5};
    p->SOff = {-4};
    p->SA = {0, c.Sa[0], c.Sa[1], 0};
    p->SEo.assign(c.Eo.begin(), c.Eo.end());
    p->SEn.assign(c.En.begin(), c.En.end());
    p->SAl.assign(c.Al.begin(), c.Al.end());
    EXPECT_EQ(p->JudgeRejects(c.Sums, 2), c.Rejects) << c.What;
  }
}

TEST(Strokes, OnePointPathIsADab) {
  TWorkers w(1);
  TCPStyle s = StyleForEffect(600, 50, 50, 50, 50, 50);
  auto p = Painter(cptest::Flat(60, 60, 120, 60, 30), s);
  p->SetReference(1);
  ASSERT_TRUE(p->EvalStroke({{30, 30}}, 6, 0.9f, 0.2f, 0.1f, false, 77));
  int painted = 0;
  for (int r = 0; r < p->BH; ++r)
    for (int x = p->RowL[size_t(r)]; x <= p->RowR[size_t(r)]; ++x)
      painted += p->SA[size_t(r * p->BW + x - p->BX0)] > 0;
  EXPECT_GT(painted, 40);
  EXPECT_LE(p->BW, 2 * int(1.5f * 6 + 2) + 3);
  const uint8_t before = uint8_t((*p->Cv[0])[30 * 60 + 30] * 255);
  p->KeepStroke(*p);
  p->WaitRelief();
  EXPECT_NE(uint8_t((*p->Cv[0])[30 * 60 + 30] * 255), before);
  EXPECT_GT((*p->Cov)[30 * 60 + 30], 0.5f);
}

TEST(Strokes, StraightTracingWithoutCurvature) {
  TWorkers w(1);
  TCPStyle s = StyleForEffect(600, 50, 50, 50, 50, 50);
  s.Curvature = 0;
  s.MinLen = 100;  // no canvas stop
  s.MaxLen = 8;
  auto p = Painter(cptest::Flat(100, 100, 100, 100, 100), s);
  p->SetReference(1);
  for (size_t i = 0; i < p->Dir->size(); ++i) (*p->Dir)[i] = uint8_t((i * 7) % 256);
  const auto& pts = p->TraceStroke(50, 50, 4, 100 / 255.0f, 100 / 255.0f, 100 / 255.0f);
  ASSERT_GE(pts.size(), 5u);
  const TPointF a = pts.front(), b = pts.back();
  for (const TPointF& q : pts) {
    const float cross = (q.X - a.X) * (b.Y - a.Y) - (q.Y - a.Y) * (b.X - a.X);
    EXPECT_NEAR(cross / std::hypot(b.X - a.X, b.Y - a.Y), 0, 1e-3);
  }
}

// The gain of a stroke is the mean over the pixels across each of its points that lie on
// the canvas; the planes under later points are fetched ahead, which must not shift a
// point's samples onto another's, at any length of path or where its sides leave the
// canvas.
TEST(Strokes, StrokeGainIsTheMeanOverTheSamplesOnTheCanvas) {
  TCPStyle s = StyleForEffect(609, 50, 50, 50, 50, 50);
  s.ThinDarks = 0;
  auto p = Painter(cptest::Scene(60, 40), s);
  p->SetReference(1);
  for (int c = 0; c < 3; ++c)
    for (size_t j = 0; j < p->Cv[size_t(c)]->size(); ++j) {
      (*p->Cv[size_t(c)])[j] = (j % 7 < 3) ? (*p->Ref[size_t(c)])[j] : 0.1f * float(c);
      (*p->Cov)[j] = float(j % 5) / 4;
    }
  p->TestR = 0.8f;
  p->TestG = 0.3f;
  p->TestB = 0.5f;
  const float rad = 3;
  // A gain worked out sample by sample.
  auto expected = [&](const std::vector<TPointF>& pts) {
    const float a = s.Opacity, test[3] = {p->TestR, p->TestG, p->TestB};
    const int n = int(pts.size());
    double sum = 0;
    int count = 0;
    for (int j = 0; j < n; ++j) {
      const TPointF b = pts[size_t(std::min(j + 1, n - 1))], f = pts[size_t(std::max(j - 1, 0))];
      const float tx = b.X - f.X, ty = b.Y - f.Y, tl = std::sqrt(tx * tx + ty * ty);
      const float mx = tl > 0.000001f ? -ty / tl * 0.7f * rad : -ty;
      const float my = tl > 0.000001f ? tx / tl * 0.7f * rad : tx;
      for (int k = -1; k <= 1; ++k) {
        const float qx = pts[size_t(j)].X + float(k) * mx, qy = pts[size_t(j)].Y + float(k) * my;
        if (qx < 0 || qy < 0 || qx >= float(p->W) || qy >= float(p->H)) continue;
        const size_t i = size_t(int(qy)) * size_t(p->W) + size_t(int(qx));
        double before = 0, after = 0;
        for (int c = 0; c < 3; ++c) {
          const float v = (*p->Cv[size_t(c)])[i], r = (*p->Ref[size_t(c)])[i];
          before += double(v - r) * (v - r);
          after += double(v + a * (test[c] - v) - r) * (v + a * (test[c] - v) - r);
        }
        sum += 0.57735 * std::sqrt(before) + a * p->BareW * (1 - (*p->Cov)[i]) -
               0.57735 * std::sqrt(after);
        ++count;
      }
    }
    return count > 0 ? sum / count : 0.0;
  };
  auto line = [](float x, float y, float dx, float dy, int n) {
    std::vector<TPointF> pts;
    for (int k = 0; k < n; ++k) pts.push_back({x + dx * float(k), y + dy * float(k)});
    return pts;
  };
  const struct {
    const char* Name;
    std::vector<TPointF> Pts;
  } cases[] = {{"one point", line(30.5f, 20.5f, 0, 0, 1)},
               {"two points", line(30.5f, 20.5f, 1.5f, 0.5f, 2)},
               {"three points", line(30.5f, 20.5f, -1, 1, 3)},
               {"across the left edge", line(8.5f, 12.5f, -1.2f, 0.4f, 14)},
               {"along the top edge", line(5.5f, 0.5f, 2, 0, 20)},
               {"off the canvas wholly", line(-20.5f, -20.5f, -1, 0, 5)}};
  for (const auto& k : cases)
    EXPECT_NEAR(p->StrokeGain(k.Pts, rad, 0.8f, 0.3f, 0.5f), expected(k.Pts), 1e-5) << k.Name;
}

// The planned box of a stroke is built on these bounds: a traced point outside them
// would let a later stroke be committed before one it overlaps.
TEST(Strokes, TraceBoundsHoldTheTraceWhateverTheCanvas) {
  TWorkers w(1);
  struct TCase {
    const char* Name;
    float Curvature, Angle;
    int Canvas;  // 0 bare, 1 the reference itself, 2 the reference on the left half only
  };
  const TCase cases[] = {{"straight, bare", 0, 0, 0},
                         {"curved, bare", 0.85f, 0, 0},
                         {"curved, painted", 0.85f, 0.4f, 1},
                         {"straight, painted", 0, -0.7f, 1},
                         {"curved, half painted", 0.6f, 0.2f, 2}};
  bool shortened = false;
  for (const TCase& k : cases) {
    TCPStyle s = StyleForEffect(601, 50, 50, 50, 50, 50);
    s.Curvature = k.Curvature;
    s.MinLen = 1;
    auto p = Painter(cptest::Scene(120, 90), s);
    p->SetReference(1);
    if (k.Canvas > 0) {
      for (int c = 0; c < 3; ++c)
        for (int y = 0; y < p->H; ++y)
          for (int x = 0; x < (k.Canvas == 1 ? p->W : p->W / 2); ++x) {
            const size_t j = size_t(y) * size_t(p->W) + size_t(x);
            (*p->Cv[size_t(c)])[j] = (*p->Ref[size_t(c)])[j];
            (*p->Cov)[j] = 1;
          }
    }
    for (int y = 5; y < p->H; y += 17)
      for (int x = 3; x < p->W; x += 13) {
        TStrokeCall c;
        c.PX = float(x) + 0.5f;
        c.PY = float(y) + 0.5f;
        c.Wf = 3.5f;
        c.RotC = std::cos(k.Angle);
        c.RotS = std::sin(k.Angle);
        ASSERT_TRUE(p->RefAt(c.PX, c.PY, c.TestR, c.TestG, c.TestB));
        float x0, y0, x1, y1;
        p->TraceBounds(c, x0, y0, x1, y1);
        p->RotC = c.RotC;
        p->RotS = c.RotS;
        const auto& pts = p->TraceStroke(c.PX, c.PY, c.Wf, c.TestR, c.TestG, c.TestB);
        float px0 = c.PX, px1 = c.PX;
        for (const TPointF& q : pts) {
          EXPECT_TRUE(q.X >= x0 && q.X <= x1 && q.Y >= y0 && q.Y <= y1)
              << k.Name << ": seed " << x << ", " << y << " point " << q.X << ", " << q.Y;
          px0 = std::min(px0, q.X);
          px1 = std::max(px1, q.X);
        }
        shortened |= px1 - px0 + 1 < x1 - x0;
      }
  }
  // The canvas did end some traces sooner than the bounds allow.
  EXPECT_TRUE(shortened);
}

// One half of a trace step by step as the stroke model defines it, without the canvas
// stop; turns counts the steps held to the largest turn.
std::vector<TPointF> LiteralHalf(const TPainter& p, const TStrokeCall& c, int half, int& turns) {
  const float rad = c.Wf, s = std::max(1.0f, 0.35f * rad), maxTurn = s / (2.5f * rad);
  const float lmax = p.St.MaxLen * rad * 0.5f * p.LenMul, curv = p.St.Curvature;
  auto rot = [&](TPointF v) {
    return TPointF{v.X * c.RotC - v.Y * c.RotS, v.X * c.RotS + v.Y * c.RotC};
  };
  TPointF d = rot(p.FlowAt(c.PX, c.PY));
  if (half == 1) d = {-d.X, -d.Y};
  TPointF q{c.PX, c.PY};
  std::vector<TPointF> out;
  for (float travelled = 0; travelled < lmax; travelled += s) {
    TPointF f = rot(p.FlowAt(q.X, q.Y));
    if (f.X * d.X + f.Y * d.Y < 0) f = {-f.X, -f.Y};
    TPointF n{d.X * (1 - curv) + f.X * curv, d.Y * (1 - curv) + f.Y * curv};
    const float nl = std::sqrt(n.X * n.X + n.Y * n.Y);
    if (nl < 0.000001f) break;
    n = {n.X / nl, n.Y / nl};
    const float th = std::atan2(d.X * n.Y - d.Y * n.X, d.X * n.X + d.Y * n.Y);
    if (std::fabs(th) > maxTurn) {
      const float a = th > 0 ? maxTurn : -maxTurn, co = std::cos(a), sn = std::sin(a);
      n = {d.X * co - d.Y * sn, d.X * sn + d.Y * co};
      ++turns;
    }
    d = n;
    q = {q.X + d.X * s, q.Y + d.Y * s};
    float r, g, b;
    if (!p.RefAt(q.X, q.Y, r, g, b)) break;
    const float er = r - c.TestR, eg = g - c.TestG, eb = b - c.TestB;
    if (0.57735f * std::sqrt(er * er + eg * eg + eb * eb) > p.St.EdgeStop) break;
    out.push_back(q);
  }
  return out;
}

// The traced halves and the planned bounds follow the steps exactly, on fields that turn
// gently, sharply and at random, for radii whose largest turn is small and large.
TEST(Strokes, TracesFollowTheStepsExactly) {
  TWorkers w(1);
  const char* fields[] = {"painter's flow", "vortex", "hashed"};
  int turns = 0, compared = 0;
  for (int field = 0; field < 3; ++field)
    for (float curv : {0.0f, 0.35f, 1.0f})
      for (float edgeStop : {0.12f, 2.0f}) {
        TCPStyle s = StyleForEffect(609, 50, 50, 50, 50, 50);
        s.Curvature = curv;
        s.EdgeStop = edgeStop;
        s.MinLen = s.MaxLen + 1;  // no canvas stop
        auto p = Painter(cptest::Scene(120, 90), s);
        p->SetReference(1);
        for (int y = 0; y < p->H; ++y)
          for (int x = 0; x < p->W; ++x) {
            uint8_t& a = (*p->Dir)[size_t(y) * size_t(p->W) + size_t(x)];
            if (field == 1)
              a = uint8_t(int(std::atan2(float(y - 45), float(x - 60)) * 256 / M_PI + 384) & 255);
            else if (field == 2)
              a = uint8_t((uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u) >> 7);
          }
        for (float rad : {1.2f, 3.5f, 9.0f})
          for (int y = 1; y < p->H; y += 11)
            for (int x = 2; x < p->W; x += 13) {
              TStrokeCall c;
              c.PX = float(x) + 0.25f;
              c.PY = float(y) + 0.75f;
              c.Wf = rad;
              const float a = 0.1f * float(x - y);
              c.RotC = std::cos(a);
              c.RotS = std::sin(a);
              ASSERT_TRUE(p->RefAt(c.PX, c.PY, c.TestR, c.TestG, c.TestB));
              p->RotC = c.RotC;
              p->RotS = c.RotS;
              p->TraceStroke(c.PX, c.PY, c.Wf, c.TestR, c.TestG, c.TestB);
              float bx0 = c.PX, bx1 = c.PX, by0 = c.PY, by1 = c.PY;
              for (int h = 0; h < 2; ++h) {
                const std::vector<TPointF> want = LiteralHalf(*p, c, h, turns);
                const std::vector<TPointF>& got = p->TrHalf[h];
                ASSERT_EQ(got.size(), want.size()) << fields[field] << " seed " << x << ", " << y;
                for (size_t k = 0; k < want.size(); ++k) {
                  EXPECT_EQ(got[k].X, want[k].X) << fields[field] << " step " << k;
                  EXPECT_EQ(got[k].Y, want[k].Y) << fields[field] << " step " << k;
                  bx0 = std::min(bx0, want[k].X);
                  bx1 = std::max(bx1, want[k].X);
                  by0 = std::min(by0, want[k].Y);
                  by1 = std::max(by1, want[k].Y);
                }
              }
              float x0, y0, x1, y1;
              p->TraceBounds(c, x0, y0, x1, y1);
              EXPECT_EQ(x0, bx0);
              EXPECT_EQ(x1, bx1);
              EXPECT_EQ(y0, by0);
              EXPECT_EQ(y1, by1);
              ++compared;
            }
      }
  EXPECT_GT(turns, 1000);
  EXPECT_GT(compared, 1000);
}

TEST(Strokes, CanvasStopWithoutMinimumLength) {
  TWorkers w(1);
  TCPStyle s = StyleForEffect(600, 50, 50, 50, 50, 50);
  s.MinLen = 0;
  auto p = Painter(cptest::Flat(64, 64, 100, 150, 200), s);
  p->SetReference(1);
  for (int c = 0; c < 3; ++c) *p->Cv[size_t(c)] = *p->Ref[size_t(c)];
  std::fill(p->Cov->begin(), p->Cov->end(), 1.0f);
  const auto& pts = p->TraceStroke(32, 32, 4, 100 / 255.0f, 140 / 255.0f, 200 / 255.0f);
  EXPECT_EQ(pts.size(), 1u);
  // Such a checked stroke cannot lower the error: tried and counted, not laid.
  p->TestR = 0.9f, p->TestG = 0.1f, p->TestB = 0.1f;
  EXPECT_FALSE(p->EvalStroke({{32, 32}, {40, 32}}, 4, 0.9f, 0.1f, 0.1f, true, 5));
  EXPECT_EQ(p->NTried, 1);
  EXPECT_EQ(p->NLaid, 0);
  EXPECT_GT(p->NBox, 0);
  // An unchecked stroke is always accepted.
  EXPECT_TRUE(p->EvalStroke({{32, 32}, {40, 32}}, 4, 0.9f, 0.1f, 0.1f, false, 5));
  EXPECT_EQ(p->NLaid, 1);
}

TEST(Strokes, BristleCounts) {
  TWorkers w(1);
  TCPStyle s = StyleForEffect(600, 50, 50, 50, 50, 50);
  auto p = Painter(cptest::Flat(400, 300, 100, 100, 100), s);
  p->SetReference(1);
  const struct {
    int Brush;
    float Rad;
    int Min, Max;
  } cases[] = {{0, 1, 3, 3}, {0, 80, 20, 96}, {0, 400, 20, 96}, {4, 100, 2, 24}, {5, 2, 3, 4}};
  for (const auto& c : cases) {
    p->St.Brush = c.Brush;
    const std::vector<TPointF> pts = {{10, 150}, {390, 150}};
    p->SSeg = {0, 380};
    TStrokeLay lay;
    p->BX0 = p->BY0 = 0;
    p->BuildBrush(pts, 380, c.Rad, 0.5f, 0.5f, 0.5f, 3, false, lay);
    EXPECT_GE(lay.NTu, c.Min) << c.Brush << " " << c.Rad;
    EXPECT_LE(lay.NTu, c.Max) << c.Brush << " " << c.Rad;
    EXPECT_EQ(lay.Kind, c.Brush);
  }
  // Too short for a square-cut brush: kind 1 falls back to 0.
  p->St.Brush = 1;
  p->SSeg = {0};
  TStrokeLay lay;
  p->BuildBrush({{50, 50}}, 0, 5, 0.5f, 0.5f, 0.5f, 3, false, lay);
  EXPECT_EQ(lay.Kind, 0);
}

TEST(Strokes, ShadowBuffersEqualTheMainPainters) {
  TWorkers w(1);
  const TCPStyle s = StyleForEffect(605, 50, 50, 50, 50, 50);
  auto p = Painter(cptest::Scene(90, 70), s);
  p->SetReference(4);
  auto sh = TPainter::CreateShadow();
  p->SyncShadow(*sh);
  TStrokeCall c;
  c.PX = 40;
  c.PY = 30;
  c.Wf = 7;
  c.Wv = 1;
  c.R = 0.7f, c.G = 0.4f, c.B = 0.2f;
  p->RefAt(40, 30, c.TestR, c.TestG, c.TestB);
  c.Check = false;
  c.Seed = 4242;
  // The planes are not cleared when they grow: the same stale contents in both, so that
  // the pixels a stroke leaves alone compare too.
  for (TPainter* q : {p.get(), sh.get()})
    for (auto m : {&TPainter::SA, &TPainter::SHt, &TPainter::SGr, &TPainter::STmp, &TPainter::SR})
      (q->*m).assign(size_t(p->W) * size_t(p->H), 0.0f);
  sh->NewReadLog();  // as the speculative run does
  ASSERT_TRUE(p->RunStroke(c));
  ASSERT_TRUE(sh->RunStroke(c));
  ASSERT_EQ(p->BW, sh->BW);
  ASSERT_EQ(p->BH, sh->BH);
  const size_t n = size_t(p->BW) * size_t(p->BH);
  for (auto m : {&TPainter::SA, &TPainter::SHt, &TPainter::SGr, &TPainter::STmp})
    EXPECT_TRUE(
        std::equal((*p.*m).begin(), (*p.*m).begin() + ptrdiff_t(n), (sh.get()->*m).begin()));
  EXPECT_TRUE(std::equal(p->SR.begin(), p->SR.begin() + SpanPixels(*p), sh->SR.begin()));
  EXPECT_GT(sh->NRd, 0);  // the shadow logged what it read
}

// A checked stroke after a smaller unchecked one (whose buffers lack the judging planes)
// must see nothing of it: the same verdict and the same canvas as on a fresh painter.
TEST(Strokes, EarlierSmallerStrokeLeavesNoTrace) {
  TWorkers w(1);
  const TCPStyle s = StyleForEffect(607, 50, 50, 50, 50, 50);
  auto call = [](TPainter& p, float x, float y, float wf, bool check) {
    TStrokeCall c;
    c.PX = x;
    c.PY = y;
    c.Wf = wf;
    c.Wv = 1;
    c.R = 0.3f, c.G = 0.5f, c.B = 0.6f;
    p.RefAt(x, y, c.TestR, c.TestG, c.TestB);
    c.Check = check;
    c.Seed = 77;
    return c;
  };
  auto a = Painter(cptest::Scene(120, 90), s), b = Painter(cptest::Scene(120, 90), s);
  a->SetReference(4);
  b->SetReference(4);
  a->RunStroke(call(*a, 20, 20, 3, false));
  const bool ka = a->RunStroke(call(*a, 60, 45, 10, true));
  const bool kb = b->RunStroke(call(*b, 60, 45, 10, true));
  EXPECT_EQ(ka, kb);
  ASSERT_GT(a->NBox, 0);
  for (TPainter* p : {a.get(), b.get()}) {
    if (ka) p->KeepStroke(*p);
    p->WaitRelief();
  }
  for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(*a->Cv[size_t(ch)], *b->Cv[size_t(ch)]);
  EXPECT_EQ(*a->Hgt, *b->Hgt);
}

TEST(Strokes, CommitInlineOrInBands) {
  const TCPStyle s = StyleForEffect(600, 50, 50, 50, 50, 50);
  std::vector<float> out[2];
  for (int k = 0; k < 2; ++k) {
    TWorkers w(8);
    auto p = Painter(cptest::Scene(300, 200), s);
    p->SetReference(4);
    TStrokeCall c;
    c.PX = 150, c.PY = 100, c.Wf = 40, c.Wv = 1, c.R = 0.2f, c.G = 0.6f, c.B = 0.3f;
    c.Seed = 11;
    ASSERT_TRUE(p->RunStroke(c));
    p->SPixels = k == 0 ? 19999 : 20000;
    p->KeepStroke(*p);
    p->WaitRelief();
    out[k] = *p->Cv[1];
  }
  EXPECT_EQ(out[0], out[1]);
}

// The stroke planes are not cleared when they grow: a painter whose planes hold stale
// values (NaN) must lay every stroke as a fresh one does, small strokes and ones large
// enough to have their planes brought in on the team.
TEST(Strokes, StalePlanesChangeNothing) {
  struct TCase {
    int Effect;
    float Wf;
    bool Check;
  };
  const TCase cases[] = {{600, 6, false}, {607, 12, true}, {605, 40, false}, {607, 90, true}};
  for (const TCase& t : cases) {
    TWorkers w(8);
    const TCPStyle s = StyleForEffect(t.Effect, 50, 50, 50, 50, 50);
    auto a = Painter(cptest::Scene(640, 480), s), b = Painter(cptest::Scene(640, 480), s);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const size_t all = size_t(a->W) * size_t(a->H);
    for (auto m : {&TPainter::SDist, &TPainter::SU, &TPainter::SV, &TPainter::SA, &TPainter::SHt,
                   &TPainter::SAh, &TPainter::SCv, &TPainter::SGr, &TPainter::STmp, &TPainter::SR,
                   &TPainter::SG, &TPainter::SB, &TPainter::SRim, &TPainter::SVis, &TPainter::SEo,
                   &TPainter::SEn, &TPainter::SAl})
      ((*a).*m).assign(all, nan);
    std::vector<float> out[2];
    bool kept[2];
    int k = 0;
    for (TPainter* p : {a.get(), b.get()}) {
      p->SetReference(4);
      TStrokeCall c;
      c.PX = 320, c.PY = 240, c.Wf = t.Wf, c.Wv = 1, c.R = 0.2f, c.G = 0.6f, c.B = 0.3f;
      p->RefAt(c.PX, c.PY, c.TestR, c.TestG, c.TestB);
      c.Check = t.Check;
      c.Seed = 11;
      kept[k] = p->RunStroke(c);
      if (kept[k]) p->KeepStroke(*p);
      p->WaitRelief();
      out[k] = *p->Cv[1];
      out[k].insert(out[k].end(), p->Hgt->begin(), p->Hgt->end());
      ++k;
    }
    EXPECT_EQ(kept[0], kept[1]) << t.Effect << " " << t.Wf;
    EXPECT_EQ(out[0], out[1]) << t.Effect << " " << t.Wf;
    if (t.Wf > 80) {
      EXPECT_GE(int64_t(b->BW) * b->BH, 4 * kParallelStrokePixels);
    }
  }
}

// The coordinate field of a large stroke is built in bands of rows on the team: every
// band must meet the segments that reach it in path order, as one thread does. Paths
// with turns sharp and gentle, a repeated point and a lone point (a dab), on boxes of
// odd sizes just over the parallel threshold and well over it.
TEST(Strokes, CoordinateFieldInBandsEqualsOneThread) {
  struct TCase {
    const char* Name;
    std::vector<TPointF> Pts;
    float Rad;
  };
  const TCase cases[] = {
      {"zigzag", {{40, 40}, {90, 150}, {140, 45}, {190, 160}, {241, 52}}, 21},
      {"arc", {{30, 100}, {60, 60}, {100, 40.5f}, {150, 38}, {200, 55}, {240, 95}}, 27},
      {"repeat", {{50, 60}, {120, 90}, {120, 90}, {250.5f, 140}}, 33},
      {"dab", {{151.5f, 99.25f}}, 70},
  };
  const TCPStyle s = StyleForEffect(607, 50, 50, 50, 50, 50);
  for (const TCase& t : cases) {
    struct TField {
      std::vector<int32_t> L, R;
      std::vector<float> D, U, V;
      int64_t Box = 0;
    } f[2];
    for (int k = 0; k < 2; ++k) {
      TWorkers w(k == 0 ? 1 : 8);
      auto p = Painter(cptest::Scene(299, 201), s);
      p->SetReference(4);
      p->EvalStroke(t.Pts, t.Rad, 0.2f, 0.6f, 0.3f, false, 5);
      f[k].Box = int64_t(p->BW) * p->BH;
      f[k].L.assign(p->RowL.begin(), p->RowL.begin() + p->BH);
      f[k].R.assign(p->RowR.begin(), p->RowR.begin() + p->BH);
      // Pixels no segment reached keep stale values.
      for (size_t i = 0; i < size_t(f[k].Box); ++i) {
        const bool hit = p->SMark[i] == p->Stamp;
        f[k].D.push_back(hit ? p->SDist[i] : -1);
        f[k].U.push_back(hit ? p->SU[i] : -1);
        f[k].V.push_back(hit ? p->SV[i] : -1);
      }
    }
    EXPECT_GE(f[1].Box, kParallelStrokePixels) << t.Name;
    EXPECT_EQ(f[0].L, f[1].L) << t.Name;
    EXPECT_EQ(f[0].R, f[1].R) << t.Name;
    EXPECT_EQ(f[0].D, f[1].D) << t.Name;
    EXPECT_EQ(f[0].U, f[1].U) << t.Name;
    EXPECT_EQ(f[0].V, f[1].V) << t.Name;
  }
}

}  // namespace

namespace {

// A stroke left to the painting thread for its size goes to the team from
// kFreeTeamStrokePixels on: its coordinate field, laying, judging and commit in bands
// must leave what one thread leaves, for strokes between that size and the usual one.
TEST(Strokes, SmallerStrokesOnTheFreeTeamLeaveTheSameCanvas) {
  struct TCase {
    int Effect;
    float Wf;
    bool Check;
  };
  const TCase cases[] = {{607, 14, true}, {607, 20, true}, {609, 20, true}, {600, 18, false}};
  for (const TCase& t : cases) {
    TWorkers w(8);
    const TCPStyle s = StyleForEffect(t.Effect, 50, 50, 50, 50, 50);
    std::vector<float> out[2];
    bool kept[2];
    ptrdiff_t span = 0;
    for (int k = 0; k < 2; ++k) {
      auto p = Painter(cptest::Scene(320, 240), s);
      p->TeamPixels = k == 0 ? kParallelStrokePixels : kFreeTeamStrokePixels;
      p->SetReference(4);
      TStrokeCall c;
      c.PX = 160, c.PY = 120, c.Wf = t.Wf, c.Wv = 1, c.R = 0.2f, c.G = 0.6f, c.B = 0.3f;
      p->RefAt(c.PX, c.PY, c.TestR, c.TestG, c.TestB);
      c.Check = t.Check;
      c.Seed = 11;
      kept[k] = p->RunStroke(c);
      span = SpanPixels(*p);
      if (kept[k]) p->KeepStroke(*p);
      p->WaitRelief();
      for (const auto& a : {p->Cv[0], p->Cv[1], p->Cv[2], p->Cov, p->Hgt})
        out[k].insert(out[k].end(), a->begin(), a->end());
    }
    EXPECT_GE(span, kFreeTeamStrokePixels) << t.Effect << " " << t.Wf;
    EXPECT_LT(span, kParallelStrokePixels / 2) << t.Effect << " " << t.Wf;
    EXPECT_EQ(kept[0], kept[1]) << t.Effect << " " << t.Wf;
    EXPECT_EQ(out[0], out[1]) << t.Effect << " " << t.Wf;
  }
}

}  // namespace
