// The relief threads: jobs shaped in parallel and added in commit order, failures
// reported once, and no hang when a turn is lost or the painter goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "PainterFixtures.h"
#include "engines/classicpainters/Painter.h"
#include "platform/CpuFeatures.h"

namespace {

using namespace cpaint;

constexpr int kW = 64, kH = 48;

// A job over a box at (x0, y0) with an elliptic footprint and groove value v.
std::unique_ptr<TReliefJob> Job(TPainter& p, int x0, int y0, int bw, int bh, float v, int k) {
  auto j = p.TakeReliefJob();
  j->X0 = x0;
  j->Y0 = y0;
  j->BW = bw;
  j->BH = bh;
  j->K = k;
  j->GvM = 0.1f;
  j->Keep = 1;
  const size_t n = size_t(bw) * bh;
  j->RowL.assign(size_t(bh), 0);
  j->RowR.assign(size_t(bh), -1);
  for (auto* a : {&j->SA, &j->SCv, &j->SGr, &j->SHt, &j->SAh, &j->STmp}) a->assign(n, 0.0f);
  for (int r = 0; r < bh; ++r) {
    const float t = (r + 0.5f) / bh * 2 - 1;
    const int half = int(bw / 2 * std::sqrt(std::max(0.0f, 1 - t * t)));
    if (half <= 0) continue;
    j->RowL[size_t(r)] = x0 + bw / 2 - half;
    j->RowR[size_t(r)] = x0 + bw / 2 + half - 1;
    for (int x = j->RowL[size_t(r)]; x <= j->RowR[size_t(r)]; ++x) {
      const size_t i = size_t(r) * bw + size_t(x - x0);
      j->SA[i] = 1;
      j->SCv[i] = 1;
      j->SGr[i] = v + 0.01f * float(x % 5);
      j->SHt[i] = 0.5f + 0.02f * float(r % 3);
    }
  }
  return j;
}

struct TJobBox {
  int X, Y, W, H, K;
  float V;
};

std::vector<TJobBox> Boxes(int n) {
  std::vector<TJobBox> s;
  for (int i = 0; i < n; ++i)
    s.push_back(
        {(i * 13) % 40, (i * 7) % 30, 12 + i % 11, 10 + i % 9, 1 + i % 3, float(i % 7) / 7});
  return s;
}

std::vector<float> Serial(const std::vector<TJobBox>& boxes, int skip = -1) {
  const int limit = OPCoresLimit.load();
  OPCoresLimit.store(2);  // no relief threads: shaped and added at once
  auto p = TPainter::CreateBrush(kW, kH, cptest::Neutral(), 0, 0, 0);
  OPCoresLimit.store(limit);
  EXPECT_EQ(p->ReliefThreads(), 0);
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (int(i) == skip) continue;
    const auto& s = boxes[i];
    p->SubmitRelief(Job(*p, s.X, s.Y, s.W, s.H, s.V, s.K));
  }
  p->WaitRelief();
  return *p->HGv;
}

std::unique_ptr<TPainter> Threaded() {
  auto p = TPainter::CreateBrush(kW, kH, cptest::Neutral(), 0, 0, 0);
  EXPECT_GT(p->ReliefThreads(), 0);
  return p;
}

struct FaultReset {
  ~FaultReset() { SetReliefFaultsForTest(nullptr, nullptr); }
};

TEST(Relief, ShapingFadesTowardTheBorder) {
  auto p = TPainter::CreateBrush(kW, kH, cptest::Neutral(), 0, 0, 0);
  auto j = Job(*p, 0, 0, 30, 20, 0.1f, 1);
  j->SGr.assign(j->SGr.size(), 0.1f);  // equal to the mean: relief 0
  TPainter::ShapeRelief(*j);
  const size_t mid = size_t(10 * 30 + 15);
  EXPECT_EQ(j->SHt[mid], 0.0f);
  EXPECT_GT(j->SAh[mid], 0.9f);
  const int edge = j->RowL[10];
  EXPECT_LT(j->SAh[size_t(10 * 30 + edge)], j->SAh[mid]);
  // A row without painted pixels is not blurred.
  auto e = Job(*p, 0, 0, 30, 20, 0.3f, 2);
  for (int r = 0; r < 20; ++r)
    for (int x = 0; x < 30; ++x) e->SA[size_t(r * 30 + x)] = r < 12 ? 1.0f : 0.0f;
  TPainter::ShapeRelief(*e);
  EXPECT_GT(e->FA[19], e->FB[19]);
  EXPECT_LE(e->FA[10], e->FB[10]);
  (*p->HGv)[size_t(10 * kW + 15)] = 2;
  p->AddRelief(*j);
  EXPECT_NEAR((*p->HGv)[size_t(10 * kW + 15)], 2 * (1 - j->SAh[mid]), 1e-6);
}

TEST(Relief, ShapedAheadFromTheStrokeMatchesTheQueuedShapeAndLeavesTheCommitPlanes) {
  // A stroke's relief shaped on its worker, into one recycled job, adds what a job with
  // the stroke's planes shaped on a relief thread adds; the planes the stroke's commit
  // reads stay as they were.
  auto p = TPainter::CreateBrush(kW, kH, cptest::Neutral(), 0, 0, 0);
  auto s = TPainter::CreateBrush(kW, kH, cptest::Neutral(), 0, 0, 0);
  std::vector<float> ahead(size_t(kW) * kH, 0.0f), queued = ahead;
  std::unique_ptr<TReliefJob> job;
  for (const auto& c : {TJobBox{3, 2, 30, 24, 2, 0.4f}, TJobBox{20, 10, 12, 10, 1, 0.2f},
                        TJobBox{0, 0, 40, 30, 3, 0.6f}, TJobBox{50, 40, 14, 8, 1, 0.9f}}) {
    const int bw = std::min(c.W, kW - c.X), bh = std::min(c.H, kH - c.Y);
    auto ref = Job(*p, c.X, c.Y, bw, bh, c.V, c.K);
    const size_t n = size_t(bw) * bh;
    for (size_t i = 0; i < n; ++i) ref->STmp[i] = 0.25f + 0.001f * float(i % 17);
    s->BX0 = c.X;
    s->BY0 = c.Y;
    s->BW = bw;
    s->BH = bh;
    s->SJobK = c.K;
    s->SKeep = 0.8f;
    s->RowL = ref->RowL;
    s->RowR = ref->RowR;
    // Stroke planes longer than the box, as a shadow's are after a larger stroke.
    for (auto [to, from] : {std::pair{&s->SA, &ref->SA},
                            {&s->SCv, &ref->SCv},
                            {&s->STmp, &ref->STmp},
                            {&s->SGr, &ref->SGr},
                            {&s->SHt, &ref->SHt}}) {
      *to = *from;
      to->resize(n + 50, 7.0f);
    }
    const TStrokePlane sa = s->SA, sht = s->SHt, stmp = s->STmp;
    TPainter::ShapeAhead(*s, job);
    EXPECT_TRUE(job->Shaped);
    EXPECT_EQ(s->SA, sa);
    EXPECT_EQ(s->SHt, sht);
    EXPECT_EQ(s->STmp, stmp);
    ref->GvMDue = true;
    ref->Keep = 0.8f;
    TPainter::ShapeRelief(*ref);
    EXPECT_EQ(job->GvM, ref->GvM);
    std::swap(*p->HGv, ahead);
    p->AddRelief(*job);
    std::swap(*p->HGv, ahead);
    std::swap(*p->HGv, queued);
    p->AddRelief(*ref);
    std::swap(*p->HGv, queued);
    EXPECT_EQ(ahead, queued);
  }
  EXPECT_NE(ahead, std::vector<float>(ahead.size(), 0.0f));
}

TEST(Relief, EightLaneShapingAndAdditionMatchThePlainLoops) {
  if (!plat::Avx2Enabled()) GTEST_SKIP() << "no AVX2 on this processor";
  // Spans of every length modulo eight, gaps without paint inside a span, heights below
  // zero, zeros of both signs and a NaN, and blurred coverage on both sides of the smooth
  // step's ends.
  const float heights[] = {0.5f, -0.0f, 0.0f, -0.3f, 1.7f, std::nanf(""), 0.02f};
  auto run = [&](bool lanes, TStrokePlane& sah, TStrokePlane& sht) {
    plat::EnableAvx2(lanes);
    auto p = TPainter::CreateBrush(kW, kH, cptest::Neutral(), 0, 0, 0);
    for (size_t i = 0; i < p->HGv->size(); ++i) (*p->HGv)[i] = 0.01f * float(i % 13);
    auto j = Job(*p, 5, 3, 41, 30, 0.3f, 2);
    for (int r = 0; r < j->BH; ++r) {
      j->RowL[size_t(r)] = 5 + r % 4;
      j->RowR[size_t(r)] = j->RowL[size_t(r)] + r % 9 + 3 * (r % 5);
      for (int x = 0; x < j->BW; ++x) {
        const size_t i = size_t(r) * j->BW + size_t(x);
        j->SA[i] = (x + r) % 6 == 0 ? 0.0f : 1.0f;
        j->SCv[i] = float((x * 7 + r * 3) % 11) / 10;
        j->SHt[i] = heights[(x + 2 * r) % 7];
        j->SGr[i] = 0.05f * float(x % 9);
      }
    }
    j->Keep = 0.7f;
    j->GvMDue = false;
    TPainter::ShapeRelief(*j);
    p->AddRelief(*j);
    plat::EnableAvx2(true);
    sah = j->SAh;
    sht = j->SHt;
    return *p->HGv;
  };
  TStrokePlane sahPlain, shtPlain, sahLanes, shtLanes;
  const std::vector<float> plain = run(false, sahPlain, shtPlain);
  const std::vector<float> lanes = run(true, sahLanes, shtLanes);
  auto same = [](const auto& a, const auto& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
  };
  EXPECT_TRUE(same(sahPlain, sahLanes));
  EXPECT_TRUE(same(shtPlain, shtLanes));
  EXPECT_TRUE(same(plain, lanes));
  EXPECT_NE(plain, std::vector<float>(plain.size(), 0.0f));
}

TEST(Relief, GrooveMeanOfTheLanesMatchesThePlainSum) {
  if (!plat::Avx2Enabled()) GTEST_SKIP() << "no AVX2 on this processor";
  // Spans of every length modulo four and empty rows; pixels without paint (zero, a
  // negative zero, below zero, NaN) between painted ones with heights of both signs.
  const float gaps[] = {0.0f, -0.0f, std::nanf(""), -0.2f};
  const float heights[] = {0.7f, 0.02f, -0.4f, -0.0f};
  struct TCase {
    const char* Name;
    int Width;  // span width of row r: (r * step) % Width, 0 for an empty row
    int Step;
  };
  const TCase cases[] = {{"ragged", 13, 3}, {"wide", 41, 7}, {"single pixels", 2, 1}};
  for (const TCase& t : cases) {
    auto mean = [&](bool lanes) {
      plat::EnableAvx2(lanes);
      auto p = TPainter::CreateBrush(kW, kH, cptest::Neutral(), 0, 0, 0);
      auto j = Job(*p, 4, 2, 44, 30, 0.3f, 1);
      for (int r = 0; r < j->BH; ++r) {
        j->RowL[size_t(r)] = 4 + r % 5;
        j->RowR[size_t(r)] = j->RowL[size_t(r)] + (r * t.Step) % t.Width - 1;
        for (int x = 0; x < j->BW; ++x) {
          const size_t i = size_t(r) * j->BW + size_t(x);
          // The gaps fall at odd places.
          const int k = (x + 16 - j->RowL[size_t(r)] + r / 5) % 4;
          j->SA[i] = k % 2 == 1 && (x + r) % 3 == 0 ? gaps[r % 4] : 0.5f;
          j->SHt[i] = heights[k];
        }
      }
      j->GvMDue = true;
      TPainter::ShapeRelief(*j);
      plat::EnableAvx2(true);
      EXPECT_FALSE(j->GvMDue) << t.Name;
      return j->GvM;
    };
    const float plain = mean(false), lanes = mean(true);
    EXPECT_NE(plain, 0.0f) << t.Name;
    EXPECT_EQ(std::memcmp(&plain, &lanes, sizeof(float)), 0)
        << t.Name << ": " << plain << " against " << lanes;
  }
}

TEST(Relief, ThreadsAddInCommitOrder) {
  const auto boxes = Boxes(300);
  const std::vector<float> expect = Serial(boxes);
  cptest::WithWatchdog(30, [&] {
    auto p = Threaded();
    for (int round = 0; round < 2; ++round) {
      std::fill(p->HGv->begin(), p->HGv->end(), 0.0f);
      for (const auto& s : boxes) p->SubmitRelief(Job(*p, s.X, s.Y, s.W, s.H, s.V, s.K));
      p->WaitRelief();
      EXPECT_EQ(*p->HGv, expect);
      EXPECT_EQ(p->RPending.load(), 0);
      EXPECT_EQ(p->RDone.load(), int(boxes.size()) * (round + 1));
    }
  });
}

TEST(Relief, AFailedShapeIsReportedOnceAndTheRestGoesOn) {
  FaultReset reset;
  const auto boxes = Boxes(60);
  const std::vector<float> expect = Serial(boxes, 17);
  cptest::WithWatchdog(30, [&] {
    auto p = Threaded();
    std::atomic<int> seen{0};
    SetReliefFaultsForTest(
        [&](const TReliefJob& j) {
          if (j.Seq == 17) {
            ++seen;
            throw std::runtime_error("groove trouble");
          }
        },
        nullptr);
    for (const auto& s : boxes) p->SubmitRelief(Job(*p, s.X, s.Y, s.W, s.H, s.V, s.K));
    try {
      p->WaitRelief();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "groove trouble");
    }
    EXPECT_EQ(seen.load(), 1);
    EXPECT_NO_THROW(p->WaitRelief());  // once only
    EXPECT_EQ(*p->HGv, expect);
  });
}

TEST(Relief, ThreadsBlockedOnALateTurnGoOn) {
  // The first job's shaping takes long enough that the other threads block for their
  // turns; each must wake when its turn comes.
  FaultReset reset;
  const auto boxes = Boxes(40);
  const std::vector<float> expect = Serial(boxes);
  cptest::WithWatchdog(30, [&] {
    auto p = Threaded();
    SetReliefFaultsForTest(
        [](const TReliefJob& j) {
          if (j.Seq % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        },
        nullptr);
    for (const auto& s : boxes) p->SubmitRelief(Job(*p, s.X, s.Y, s.W, s.H, s.V, s.K));
    p->WaitRelief();
    EXPECT_EQ(*p->HGv, expect);
    EXPECT_EQ(p->RDone.load(), 40);
  });
}

TEST(Relief, ALostTurnIsReleased) {
  FaultReset reset;
  const auto boxes = Boxes(40);
  const std::vector<float> expect = Serial(boxes, 5);
  cptest::WithWatchdog(30, [&] {
    auto p = Threaded();
    SetReliefFaultsForTest(nullptr, [](int32_t seq) {
      if (seq == 5) throw std::bad_alloc();
    });
    int failed = 0;
    for (const auto& s : boxes) {
      try {
        p->SubmitRelief(Job(*p, s.X, s.Y, s.W, s.H, s.V, s.K));
      } catch (const std::bad_alloc&) {
        ++failed;
      }
    }
    EXPECT_EQ(failed, 1);
    p->WaitRelief();
    EXPECT_EQ(*p->HGv, expect);
    EXPECT_EQ(p->RDone.load(), 40);
  });
}

TEST(Relief, IdleWaitAndDestructionAreQuick) {
  cptest::WithWatchdog(20, [] {
    auto p = Threaded();
    p->WaitRelief();  // nothing pending
    auto q = Threaded();
    for (const auto& s : Boxes(20)) q->SubmitRelief(Job(*q, s.X, s.Y, s.W, s.H, s.V, s.K));
    q.reset();  // jobs in flight
    p.reset();
  });
}

}  // namespace
