// The Monte Carlo painter's random stream, guide fields, poses and whole runs on
// small pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "core/EffectServices.h"
#include "core/WorkerTeam.h"
#include "engines/oldpaintings/MonteCarloRun.h"
#include "engines/oldpaintings/OldPaintingsAsync.h"
#include "platform/CpuFeatures.h"
#include "platform/Rounding.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace fs = std::filesystem;

namespace {

// Bends p by bend along its own angle.
void BendAlong(TPose& p, float bend) {
  p.Bend = bend;
  p.BendC = std::cos(p.Angle);
  p.BendS = std::sin(p.Angle);
}

// A w x h object: an opaque bar of one colour over the middle rows, transparent around.
TMCObject Bar(int w, int h, uint32_t colour) {
  std::vector<uint32_t> px(size_t(w) * h, 0);
  for (int y = h / 4; y < h - h / 4; ++y)
    for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = colour;
  return MakePackObject(std::move(px), w, h);
}

// A run of w x h over a pack, planes as the set-up leaves them on a uniform target.
struct TTestRun {
  TMCPack Pack;
  TMCRun R;
  void Init(int w, int h, uint32_t target) {
    R.Pack = &Pack;
    R.NObj = int(Pack.Objects.size());
    R.ww = w;
    R.wh = h;
    R.mw = (w + 1) / 2;
    R.mh = (h + 1) / 2;
    const size_t n = size_t(w) * h;
    R.Target.assign(n, target);
    R.Canvas.assign(n, 0xFFFFFFFFu);
    R.Err.assign(n, 0);
    R.Cover.assign(n, 0);
    R.Depth.assign(n, 0);
    R.Held.assign(n, 0);
    R.FlowAngle.assign(n, 0.f);
    R.FlowCoh.assign(n, 0.f);
    R.PhotoCoh.assign(n, 0.f);
    R.Copies.assign(size_t(R.NObj), {});
    R.Set_.Tint = 0;
    R.Progress = 0;
    R.Maps.resize(size_t(R.NObj));
    for (int j = 0; j < R.NObj; ++j) R.BuildMap(j);
  }
  // Appends a w x h object of random pixels (soft edges, any alpha).
  void AddRandomObject(TRng& rng, int w, int h) {
    std::vector<uint32_t> px(size_t(w) * h);
    for (uint32_t& v : px) v = rng.Next();
    Pack.Objects.push_back(MakePackObject(std::move(px), w, h));
  }
  // Random target, canvas, error, cover, depth, held and smooth planes.
  void RandomPlanes(TRng& rng) {
    for (size_t i = 0; i < R.Target.size(); ++i) {
      R.Target[i] = rng.Next() | 0xFF000000u;
      R.Canvas[i] = rng.Next() | 0xFF000000u;
      R.Err[i] = int32_t(rng.Below(856));
      R.Cover[i] = uint8_t(rng.Next());
      R.Depth[i] = uint16_t(rng.Next());
      R.Held[i] = uint8_t(rng.Below(2));
    }
    R.Smooth.assign(R.Held.size(), 0);
    for (uint8_t& v : R.Smooth) v = uint8_t(rng.Below(2));
  }
};

gfx::Image Picture(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = x - w / 3, dy = y - h / 2;
      const bool disc = dx * dx + dy * dy < (h / 3) * (h / 3);
      px[size_t(y) * w + x] = disc ? 0xFFC04020u
                                   : 0xFF000000u | (uint32_t(40 + 180 * x / w) << 16) |
                                         (uint32_t(60 + 150 * y / h) << 8) |
                                         uint32_t(200 - 120 * x / w);
    }
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

QByteArray Png(const QImage& img) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes;
}

// A folder pack with a swirl, a band and two strokes, bending along the flow.
std::string WriteTestPack(const fs::path& folder) {
  fs::create_directories(folder);
  std::ofstream(folder / "pack.ini") << "[Pack]\nZoomMin=300\nZoomMax=700\nBend=1\n";
  const auto save = [&](const char* name, const QImage& img) {
    const QByteArray b = Png(img);
    std::ofstream(folder / name, std::ios::binary).write(b.constData(), b.size());
  };
  QImage swirl(80, 80, QImage::Format_ARGB32);
  swirl.fill(Qt::transparent);
  {
    QPainter p(&swirl);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 90, 200), 10));
    p.drawArc(10, 10, 60, 60, 0, 300 * 16);
    p.setPen(QPen(QColor(230, 200, 60), 8));
    p.drawArc(28, 28, 24, 24, 90 * 16, 270 * 16);
  }
  save("swirl0.png", swirl);
  QImage band(120, 40, QImage::Format_ARGB32);
  band.fill(Qt::transparent);
  {
    QPainter p(&band);
    for (int k = 0; k < 4; ++k) p.fillRect(2, 4 + 8 * k, 116, 6, QColor(40 + 50 * k, 140, 90));
  }
  save("band1.png", band);
  for (int k = 0; k < 2; ++k) {
    QImage stroke(100, 24, QImage::Format_ARGB32);
    stroke.fill(Qt::transparent);
    QPainter p(&stroke);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(k ? QColor(200, 60, 40) : QColor(240, 230, 210));
    p.drawEllipse(2, 4, 96, 16);
    p.end();
    save(k ? "stroke3.png" : "stroke2.png", stroke);
  }
  return (folder / "pack.ini").string();
}

std::vector<uint32_t> Pixels(gfx::Surface& s) {
  const gfx::Image img = s.makeImageSnapshot();
  std::vector<uint32_t> out;
  for (int y = 0; y < img.height(); ++y)
    out.insert(out.end(), img.row32(y), img.row32(y) + img.width());
  return out;
}

TEST(MonteCarloRng, KnownValues) {
  TRng r;
  r.Seed(0, 0, 0);
  EXPECT_EQ(r.S, 0x2E3996B9u);
  EXPECT_EQ(r.Next(), 0x8139A10Eu);
  for (int k = 0; k < 100; ++k) EXPECT_EQ(r.Below(1), 0u);
  for (int k = 0; k < 100; ++k) {
    const float f = r.Float();
    EXPECT_GE(f, 0.f);
    EXPECT_LT(f, 1.f);
  }
}

TEST(MonteCarloFields, BoxSumWindowsClipToThePlane) {
  const int w = 7, h = 5;
  std::vector<float> plane(size_t(w) * h);
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = float((i * 37) % 11);
  for (const int r : {0, 1, 3, 100}) {
    std::vector<float> got = plane;
    BoxSum(got, w, h, r);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float want = 0;
        for (int yy = std::max(0, y - r); yy <= std::min(h - 1, y + r); ++yy)
          for (int xx = std::max(0, x - r); xx <= std::min(w - 1, x + r); ++xx)
            want += plane[size_t(yy) * w + xx];
        EXPECT_EQ(got[size_t(y) * w + x], want) << r << " " << x << "," << y;
      }
  }
}

TEST(MonteCarloFields, FlowAndMasks) {
  {
    TTestRun t;
    t.Pack.Objects.push_back(Bar(20, 8, 0xFF808080u));
    t.Init(1, 1, 0xFF336699u);
    t.R.BuildFlow();
    EXPECT_EQ(t.R.FlowCoh[0], 0.f);
    EXPECT_EQ(t.R.PhotoCoh[0], 0.f);
    EXPECT_FLOAT_EQ(t.R.FlowAngle[0], float(M_PI / 2));
    EXPECT_TRUE(t.R.Smooth.empty());  // no swirls, bands or bending
  }
  {
    // A flat target: Smooth everywhere (the opening's dilation restores the margins).
    TTestRun t;
    t.Pack.Objects.push_back(Bar(20, 8, 0xFF808080u));
    t.Pack.Objects.back().Swirl = true;
    t.Init(60, 40, 0xFF336699u);
    t.R.Structure = true;
    t.R.BuildFlow();
    EXPECT_EQ(std::count(t.R.Smooth.begin(), t.R.Smooth.end(), 1), 60 * 40);
    EXPECT_EQ(std::count(t.R.Lines.begin(), t.R.Lines.end(), 1), 0);
    EXPECT_EQ(std::count(t.R.Calm.begin(), t.R.Calm.end(), 1), 60 * 40);
  }
  {
    TTestRun t;
    t.Pack.Bend = true;
    t.Pack.Objects.push_back(Bar(20, 8, 0xFF808080u));
    t.Init(24, 60, 0xFF336699u);
    t.R.BuildFlow();
    EXPECT_EQ(std::count(t.R.Smooth.begin(), t.R.Smooth.end(), 1), 0);  // narrower than 25
  }
  {
    // Vertical stripes: the flow runs down them, sure of itself.
    TTestRun t;
    t.Pack.Objects.push_back(Bar(20, 8, 0xFF808080u));
    t.Init(40, 40, 0);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x)
        t.R.Target[size_t(y) * 40 + x] = (x / 4) % 2 ? 0xFFFFFFFFu : 0xFF000000u;
    t.R.BuildFlow();
    const size_t mid = 20 * 40 + 20;
    EXPECT_NEAR(std::fmod(t.R.FlowAngle[mid] + 2 * M_PI, M_PI), M_PI / 2, 1e-3);
    EXPECT_GT(t.R.FlowCoh[mid], 0.99f);
  }
}

TEST(MonteCarloFields, LinesInADiscCountLikeTheirPoints) {
  TTestRun t;
  t.Pack.Objects.push_back(Bar(20, 8, 0xFF808080u));
  const int w = 53, h = 161;
  t.Init(w, h, 0xFF808080u);
  TRng r;
  r.Seed(1, 2, 3);
  t.R.Lines.assign(size_t(w) * h, 0);
  for (auto& v : t.R.Lines) v = r.Below(3) == 0;
  t.R.BuildLineCounts();
  for (int k = 0; k < 800; ++k) {
    float x = r.Float() * 80 - 13, y = r.Float() * 190 - 14;
    // Half of them round a pixel, as poses are placed.
    if (k % 8 >= 4) x = std::nearbyint(x), y = std::nearbyint(y);
    // Some discs tall enough that their rows are read in several rounds.
    const int radius = int(r.Below(k % 4 == 0 ? 170 : 30));
    const int cx = int(std::nearbyint(x)), cy = int(std::nearbyint(y));
    int want = 0, square = 0;
    for (int yy = cy - radius; yy <= cy + radius; yy += 2)
      for (int xx = cx - radius; xx <= cx + radius; xx += 2) {
        if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
        const float dx = float(xx) - x, dy = float(yy) - y;
        const bool line = t.R.Lines[size_t(yy) * w + xx];
        want += dx * dx + dy * dy <= float(radius) * float(radius) && line;
        square += line;
      }
    // The square round the disc, of either parity, also cut by every edge: no fewer, and
    // no more than the square grown by a block on each side holds.
    int grown = 0;
    const int b = TMCRun::kLineBlock, x0 = cx - radius, y0 = cy - radius;
    for (int yy = y0 - 2 * b; yy <= cy + radius + 2 * b; yy += 2)
      for (int xx = x0 - 2 * b; xx <= cx + radius + 2 * b; xx += 2)
        if (xx >= 0 && yy >= 0 && xx < w && yy < h) grown += t.R.Lines[size_t(yy) * w + xx];
    const int near = t.R.LinesNear(x0, y0, radius, radius);
    EXPECT_GE(near, square) << cx << "," << cy << " r " << radius;
    EXPECT_LE(near, grown) << cx << "," << cy << " r " << radius;
    EXPECT_EQ(t.R.CountLines(x, y, cx, cy, radius), want) << x << "," << y << " r " << radius;
    // A limit the count reaches keeps it exact; one it passes, a count above it.
    EXPECT_EQ(t.R.CountLines(x, y, cx, cy, radius, want), want) << x << "," << y;
    if (want > 0) {
      EXPECT_GT(t.R.CountLines(x, y, cx, cy, radius, want - 1), want - 1) << x << "," << y;
    }
  }
}

// Swirls and bands are dropped over many lines: whether the lines of their disc's square
// settle it first or the disc is counted, the answer is the disc's.
TEST(MonteCarloFields, LinesDropSwirlsAndBandsByTheirDiscAlone) {
  TTestRun t;
  for (const bool swirl : {false, true}) {
    TMCObject o = Bar(40, 10, 0xFF808080u);
    o.Swirl = swirl;
    o.Band = !swirl;
    t.Pack.Objects.push_back(o);
  }
  const int w = 150, h = 90;
  t.Init(w, h, 0xFF808080u);
  TRng r;
  r.Seed(4, 5, 6);
  // Denser lines to the right, so the discs' counts straddle the limit.
  t.R.Lines.assign(size_t(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) t.R.Lines[size_t(y) * w + x] = r.Float() < 0.7f * float(x) / w;
  t.R.BuildLineCounts();
  int dropped = 0, kept = 0;
  for (int k = 0; k < 3000; ++k) {
    TPose p;
    p.Obj = k % 2;
    p.X = float(int(r.Below(w + 20)) - 10);
    p.Y = float(int(r.Below(h + 20)) - 10);
    p.Zoom = 0.3f + 2.5f * r.Float();
    const float sz = 40 * p.Zoom;
    const int radius = plat::RoundI(p.Obj == 1 ? 0.45f * sz : 0.3f * sz);
    const int cx = plat::RoundI(p.X), cy = plat::RoundI(p.Y);
    const bool want = 4 * t.R.CountLines(p.X, p.Y, cx, cy, radius) > 150;
    EXPECT_EQ(t.R.Reused(p), want) << p.X << "," << p.Y << " r " << radius;
    (want ? dropped : kept)++;
  }
  EXPECT_GT(dropped, 300);
  EXPECT_GT(kept, 300);
}

TEST(MonteCarloFields, BlursAreWindowMeans) {
  TTestRun t;
  t.Pack.Objects.push_back(Bar(20, 8, 0xFF808080u));
  t.Init(30, 20, 0xFF123456u);
  t.R.BuildBlurs();
  for (const auto& level : t.R.Blurs) EXPECT_EQ(level, t.R.Target);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) t.R.Target[size_t(y) * 30 + x] = 0xFF000000u | uint32_t(x * 8);
  t.R.BuildBlurs();
  // Level 0 (radius 2) at the left edge: columns 0..2, mean of 0, 8, 16.
  EXPECT_EQ(t.R.Blurs[0][0], 0xFF000008u);
  EXPECT_EQ(t.R.Blurs[0][size_t(5 * 30 + 10)], 0xFF000000u | 80u);
}

TEST(MonteCarloPoses, OffPictureScoresZeroAndTheOverlapPenalty) {
  TTestRun t;
  const uint32_t colour = 0xFF4080C0u;
  t.Pack.Objects.push_back(Bar(20, 8, colour));
  t.Init(40, 30, colour);
  TPose p;
  p.X = -300;
  p.Y = 15;
  p.Zoom = 1;
  EXPECT_EQ(t.R.Score(p, 1), 0);
  p.Bend = 0.05f;
  EXPECT_EQ(t.R.ScoreBent(p, 2), 0);

  // An object pixel of the target colour over a covered pixel of that colour loses.
  t.R.Canvas = t.R.Target;
  std::fill(t.R.Cover.begin(), t.R.Cover.end(), uint8_t(255));
  std::fill(t.R.Depth.begin(), t.R.Depth.end(), uint16_t(100));
  t.R.Set_.Overlap = 8;
  t.R.Set_.MinGain = 6;
  t.R.Set_.StructGain = 60;
  TPose q;
  EXPECT_EQ(t.R.Gain(q, 5, colour, 255), -(255 * 8 * 100) / 65025 - 6);
  t.R.Held.assign(t.R.Held.size(), 1);
  t.R.Smooth.assign(t.R.Held.size(), 1);
  EXPECT_EQ(t.R.Gain(q, 5, colour, 255), -(255 * 8 * 100) / 65025 - 60);
}

// Batched scoring, from the planes or the gathered state, and the AVX2 walk of bent rows and
// sums over the state (AVX2 and AVX-512), sum the same gains as pixel by pixel, over random
// planes (soft object edges, covered and held pixels, deep paint, tints that clip) and poses
// that cover several batches, straight and bent, at the default weights, at the largest
// the batches take, and on either side of the gains and strictness whose products stay
// within 16 bits.
TEST(MonteCarloPoses, BatchedScoresMatchPixelByPixel) {
  struct TWeights {
    int32_t Overlap, MinGain, StructGain, StrictK;
  };
  for (const TWeights w :
       {TWeights{8, 6, 60, 300}, TWeights{128, -1000, 1000, 65536}, TWeights{0, 1000, -1000, 0},
        TWeights{8, 257, 257, 300}, TWeights{8, 0, 258, 300}, TWeights{8, -1, 0, 300},
        TWeights{8, 6, 60, 32767}, TWeights{8, 6, 60, 32768}}) {
    TTestRun t;
    TRng rng;
    rng.Seed(7, 8, 9);
    t.AddRandomObject(rng, 90, 70);
    t.Init(160, 120, 0xFF808080u);
    t.RandomPlanes(rng);
    t.R.Set_.Overlap = w.Overlap;
    t.R.Set_.MinGain = w.MinGain;
    t.R.Set_.StructGain = w.StructGain;
    t.R.StrictK = w.StrictK;
    for (int k = 0; k < 40; ++k) {
      TPose p;
      p.X = rng.Float() * 200 - 20;
      p.Y = rng.Float() * 160 - 20;
      p.Zoom = 0.5f + 1.5f * rng.Float();
      p.Angle = rng.Float() * 6.3f;
      p.Mirror = k % 3 == 0;
      p.dB = int32_t(rng.Below(161)) - 80;
      p.dG = int32_t(rng.Below(161)) - 80;
      p.dR = int32_t(rng.Below(161)) - 80;
      if (k % 2 == 1) BendAlong(p, (rng.Float() - 0.5f) * 0.04f);
      for (int step : {1, 2, 4}) {
        const std::string at = "weights " + std::to_string(w.Overlap) + " pose " +
                               std::to_string(k) + " step " + std::to_string(step);
        MCBatchedScoresForTest(false);
        plat::EnableAvx2(false);
        const int64_t one = t.R.Score(p, step);
        MCBatchedScoresForTest(true);
        t.R.BuildState();
        EXPECT_EQ(t.R.Score(p, step), one) << at << " state";
        t.R.State.clear();
        // Eight samples at a time.
        plat::EnableAvx2(true);
        MCBatchedScoresForTest(false);
        EXPECT_EQ(t.R.Score(p, step), one) << at << " AVX2";
        MCBatchedScoresForTest(true);
        EXPECT_EQ(t.R.Score(p, step), one) << at;
        t.R.BuildState();
        plat::EnableAvx512(false);
        EXPECT_EQ(t.R.Score(p, step), one) << at << " state AVX2";
        plat::EnableAvx512(true);
        EXPECT_EQ(t.R.Score(p, step), one) << at << " state AVX-512";
        t.R.State.clear();
      }
    }
  }
}

// Drawing a pose and updating the error keeps the state the scores read (the whole one,
// the ones at every second and fourth pixel, the error probes) in step with the planes.
TEST(MonteCarloPoses, ErrorUpdatesKeepTheGatheredState) {
  TTestRun t;
  TRng rng;
  rng.Seed(1, 2, 3);
  t.AddRandomObject(rng, 50, 30);
  t.Init(101, 79, 0xFF808080u);
  t.RandomPlanes(rng);
  t.R.Set_.Tint = 0.85f;
  t.R.BuildState();
  auto surface =
      gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(101, 79), t.R.Canvas.data(), 101 * 4);
  ASSERT_TRUE(surface);
  for (int k = 0; k < 16; ++k) {
    TPose p;
    p.X = rng.Float() * 120 - 10;
    p.Y = rng.Float() * 100 - 10;
    p.Zoom = 0.5f + 1.5f * rng.Float();
    p.Angle = rng.Float() * 6.3f;
    p.Mirror = k % 3 == 0;
    p.dB = int32_t(rng.Below(161)) - 80;
    p.dR = int32_t(rng.Below(161)) - 80;
    if (k % 2 == 1) BendAlong(p, (k % 4 == 1 ? 1 : -1) * 0.03f);
    t.R.DrawPose(*surface->canvas(), p, 1);
    t.R.UpdateErr(p);
  }
  const TMCRun kept = t.R;
  t.R.BuildState();
  const auto same = [](const std::vector<TMCRun::TMCState>& a,
                       const std::vector<TMCRun::TMCState>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
  };
  EXPECT_TRUE(same(kept.State, t.R.State));
  EXPECT_TRUE(same(kept.State2, t.R.State2));
  EXPECT_TRUE(same(kept.State4, t.R.State4));
  EXPECT_EQ(kept.ErrProbes, t.R.ErrProbes);
}

// A kept pose whose score is said to hold after another pose was drawn scores the same
// afresh: poses near and far from the drawn one, and none holds once StrictK changes.
TEST(MonteCarloPoses, KeptScoresHoldOnlyAwayFromTheDrawing) {
  TTestRun t;
  TRng rng;
  rng.Seed(4, 5, 6);
  t.AddRandomObject(rng, 40, 24);
  t.Init(160, 120, 0xFF808080u);
  t.RandomPlanes(rng);
  t.R.StrictK = 100;
  t.R.BuildState();
  auto surface = gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(160, 120),
                                                t.R.Canvas.data(), 160 * 4);
  ASSERT_TRUE(surface);
  int held = 0, rescored = 0;
  for (int round = 0; round < 8; ++round) {
    std::vector<TPose> kept(40);
    for (size_t k = 0; k < kept.size(); ++k) {
      TPose& p = kept[k];
      p.X = rng.Float() * 170 - 5;
      p.Y = rng.Float() * 130 - 5;
      p.Zoom = 0.5f + rng.Float();
      p.Angle = rng.Float() * 6.3f;
      p.Mirror = k % 3 == 0;
      p.dG = int32_t(rng.Below(161)) - 80;
      if (k % 5 == 4) BendAlong(p, 0.03f);
      p.Score = t.R.Score(p, 4);
    }
    t.R.SearchStrictK = t.R.StrictK;
    TPose q;
    q.X = 40 + rng.Float() * 80;
    q.Y = 30 + rng.Float() * 60;
    q.Zoom = 0.5f + rng.Float();
    q.Angle = rng.Float() * 6.3f;
    q.dR = 60;
    t.R.DrawPose(*surface->canvas(), q, 1);
    t.R.UpdateErr(q);
    t.R.Changed = t.R.ErrBox(q);
    for (size_t k = 0; k < kept.size(); ++k) {
      const TPose& p = kept[k];
      if (t.R.ScoreHolds(p)) {
        EXPECT_EQ(t.R.Score(p, 4), p.Score) << "round " << round << " pose " << k;
        ++held;
      } else {
        ++rescored;
      }
    }
    t.R.StrictK += 1;
    for (const TPose& p : kept) EXPECT_FALSE(t.R.ScoreHolds(p));
    t.R.StrictK -= 1;
  }
  EXPECT_GT(held, 20);
  EXPECT_GT(rescored, 20);
}

// A copy is near within the reach of either size, whether the lists are walked eight at a
// time or one by one: lists of every length round the blocks, copies just inside and
// outside the box and the circle, a large copy far along x.
TEST(MonteCarloPoses, NearCopiesFoundInListsOfAnyLength) {
  TRng rng;
  rng.Seed(9, 9, 9);
  for (int n = 0; n <= 27; ++n)
    for (int k = 0; k < 40; ++k) {
      TMCPlacedList list;
      std::vector<TMCPlaced> plain;
      for (int i = 0; i < n; ++i) {
        const TMCPlaced c{rng.Float() * 700, rng.Float() * 440, 5 + rng.Float() * 80};
        list.push_back(c);
        plain.push_back(c);
      }
      const float x = rng.Float() * 700, y = rng.Float() * 440, size = 5 + rng.Float() * 80;
      const float factor = k % 2 ? 1.2f : 0.6f;
      bool want = false;
      for (const TMCPlaced& c : plain) {
        const float reach = factor * std::max(size, c.Size), dx = x - c.X, dy = y - c.Y;
        want =
            want || (std::fabs(dx) < reach && std::fabs(dy) < reach && std::hypot(dx, dy) < reach);
      }
      for (const bool avx2 : {false, true}) {
        plat::EnableAvx2(avx2);
        EXPECT_EQ(list.AnyNear(x, y, size, factor), want) << n << " " << k << " " << avx2;
      }
    }
  // On the box's corner: inside both legs, outside the circle.
  TMCPlacedList corner;
  for (int i = 0; i < 9; ++i) corner.push_back({0, 0, 1});
  EXPECT_FALSE(corner.AnyNear(0.9f, 0.9f, 1, 1));
  EXPECT_TRUE(corner.AnyNear(0.6f, 0.6f, 1, 1));
  EXPECT_FALSE(corner.AnyNear(1, 0, 1, 1));
  // A large copy far along x reaches over the small ones between.
  TMCPlacedList far;
  for (int i = 0; i < 20; ++i) far.push_back({float(110 + 9 * i), 0, 2});
  far.push_back({300, 0, 200});
  EXPECT_TRUE(far.AnyNear(100, 0, 5, 1.2f));
  EXPECT_FALSE(far.AnyNear(55, 0, 5, 1.2f));
}

// A straight pose's score is the gain of every sample of its box that lands on a solid
// object pixel, the samples walked across each row as the scorer walks them: turns that
// enter and leave the object at every side, mirrored, reaching off the picture.
TEST(MonteCarloPoses, StraightScoresCountEverySampleOnTheObject) {
  TTestRun t;
  TRng rng;
  rng.Seed(3, 4, 5);
  t.AddRandomObject(rng, 60, 24);
  t.Init(120, 90, 0xFF808080u);
  t.RandomPlanes(rng);
  const TMCObject& o = t.Pack.Objects[0];
  for (int k = 0; k < 48; ++k) {
    TPose p;
    p.X = rng.Float() * 140 - 10;
    p.Y = rng.Float() * 110 - 10;
    p.Zoom = 0.4f + 1.2f * rng.Float();
    p.Angle = k % 8 == 0 ? float(k / 8) * float(M_PI) / 2 : rng.Float() * 6.3f;
    p.Mirror = k % 3 == 0;
    for (const int step : {1, 2, 4}) {
      const float c = std::cos(p.Angle), s = std::sin(p.Angle);
      const float hx = (std::fabs(c) * float(o.W) + std::fabs(s) * float(o.H)) * p.Zoom * 0.5f;
      const float hy = (std::fabs(s) * float(o.W) + std::fabs(c) * float(o.H)) * p.Zoom * 0.5f;
      const auto first = [step](float v) {
        const int64_t i = std::max<int64_t>(0, int64_t(std::ceil(v)));
        return (i + step - 1) / step * step;
      };
      const float iz = 1 / p.Zoom, sign = p.Mirror ? -1.f : 1.f;
      const float du = c * iz * float(step) * sign, dv = -s * iz * float(step);
      int64_t want = 0;
      const int64_t x0 = first(p.X - hx);
      for (int64_t y = first(p.Y - hy); y <= std::min<int64_t>(89, int64_t(std::floor(p.Y + hy)));
           y += step) {
        const float dy = float(y) - p.Y, dx = float(x0) - p.X;
        float u = (dx * c + dy * s) * iz * sign + float(o.W) / 2;
        float v = (-dx * s + dy * c) * iz + float(o.H) / 2;
        for (int64_t x = x0; x <= std::min<int64_t>(119, int64_t(std::floor(p.X + hx)));
             x += step, u += du, v += dv) {
          if (u < 0 || v < 0 || int(u) >= o.W || int(v) >= o.H) continue;
          const uint32_t q = o.Px[size_t(int(v) * o.W + int(u))];
          if ((q >> 24) > 16) want += t.R.Gain(p, int(y) * 120 + int(x), q, int(q >> 24));
        }
      }
      EXPECT_EQ(t.R.Score(p, step), want * step * step) << "pose " << k << " step " << step;
    }
  }
}

// Scores (straight and bent) walk only the box of an object's pixels above alpha 16: the
// same sums as the walk over the whole object, on objects with faint margins and solid
// pixels at the box's edges.
TEST(MonteCarloPoses, ScoresInTheSolidBoxMatchTheWholeObject) {
  struct TShape {
    const char* Name;
    int W, H, X0, Y0, X1, Y1;  // the solid box, inclusive; X1 < X0: no solid pixel
  };
  for (const TShape sh :
       {TShape{"margins", 70, 50, 9, 5, 52, 41}, TShape{"one pixel", 40, 30, 17, 11, 17, 11},
        TShape{"corner", 40, 30, 0, 0, 3, 2}, TShape{"far corner", 40, 30, 30, 25, 39, 29},
        TShape{"none", 40, 30, 1, 0, 0, 0}}) {
    TTestRun t;
    TRng rng;
    rng.Seed(11, 12, 13);
    std::vector<uint32_t> px(size_t(sh.W) * sh.H);
    for (int y = 0; y < sh.H; ++y)
      for (int x = 0; x < sh.W; ++x) {
        const bool in = x >= sh.X0 && x <= sh.X1 && y >= sh.Y0 && y <= sh.Y1;
        uint32_t alpha = in ? rng.Below(256) : rng.Below(17);
        // The box's corners solid at the lowest alpha that counts.
        if (in && (x == sh.X0 || x == sh.X1) && (y == sh.Y0 || y == sh.Y1)) alpha = 17;
        px[size_t(y) * sh.W + x] = (alpha << 24) | (rng.Next() & 0xFFFFFFu);
      }
    t.Pack.Objects.push_back(MakePackObject(std::move(px), sh.W, sh.H));
    t.Init(110, 80, 0xFF808080u);
    t.RandomPlanes(rng);
    t.R.Set_.Overlap = 8;
    t.R.Set_.MinGain = 6;
    t.R.Set_.StructGain = 60;
    t.R.StrictK = 300;
    t.R.BuildState();
    for (int k = 0; k < 60; ++k) {
      TPose p;
      p.X = rng.Float() * 130 - 10;
      p.Y = rng.Float() * 100 - 10;
      p.Zoom = 0.4f + 1.6f * rng.Float();
      p.Angle = k % 6 == 0 ? float(k / 6) * float(M_PI) / 2 : rng.Float() * 6.3f;
      p.Mirror = k % 3 == 0;
      p.dB = int32_t(rng.Below(161)) - 80;
      p.dG = int32_t(rng.Below(161)) - 80;
      p.dR = int32_t(rng.Below(161)) - 80;
      if (k % 4 == 1) BendAlong(p, (rng.Float() - 0.5f) * 0.06f);
      for (const int step : {1, 2, 4})
        for (const bool avx2 : {false, true}) {
          plat::EnableAvx2(avx2);
          t.R.SolidBoxes.clear();
          const int64_t whole = t.R.Score(p, step);
          t.R.FindSolidBoxes();
          EXPECT_EQ(t.R.Score(p, step), whole)
              << sh.Name << " pose " << k << " step " << step << (avx2 ? " AVX2" : "");
        }
    }
    plat::EnableAvx2(true);
  }
}

TEST(MonteCarloPoses, RoundObjectsAreNeverBentAndTurnFreely) {
  TTestRun t;
  t.Pack.Bend = true;
  std::vector<uint32_t> disc(30 * 30, 0);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      if ((x - 15) * (x - 15) + (y - 15) * (y - 15) < 144) disc[size_t(y) * 30 + x] = 0xFF2060A0u;
  t.Pack.Objects.push_back(MakePackObject(disc, 30, 30));
  t.Pack.Objects.push_back(Bar(60, 12, 0xFF2060A0u));
  ASSERT_LT(t.Pack.Objects[0].Elong, 1.4f);
  ASSERT_GE(t.Pack.Objects[1].Elong, 1.4f);
  t.Init(80, 60, 0xFF808080u);
  // A circular flow, fully sure: long objects follow and bend, round ones do not.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      t.R.FlowAngle[size_t(y) * 80 + x] = float(std::atan2(y - 30.0, x - 40.0) + M_PI / 2);
      t.R.FlowCoh[size_t(y) * 80 + x] = 1;
    }
  t.R.ZScale = 1;
  t.R.Set_.Size = 1;
  TRng r;
  r.Seed(7, 8, 9);
  int bent = 0;
  double sumCos = 0;
  for (int k = 0; k < 400; ++k) {
    const TPose round = t.R.RandomPose(r, 0, -1, 0, 0);
    EXPECT_EQ(round.Bend, 0.f);
    sumCos += std::cos(round.Angle);
    bent += t.R.RandomPose(r, 1, -1, 0, 0).Bend != 0;
  }
  EXPECT_LT(std::fabs(sumCos / 400), 0.15);
  EXPECT_GT(bent, 100);
}

// A pose dropped after its place (RandomPlace, SkipTurn) takes the same draws as a whole
// one, for round and long objects, swirls and bands, with and without bending and grain,
// over planes where the flow, calm places and vortices vary.
TEST(MonteCarloPoses, DroppedPosesTakeTheDrawsOfWholeOnes) {
  for (const bool bend : {false, true})
    for (const bool grain : {false, true}) {
      TTestRun t;
      t.Pack.Bend = bend;
      t.Pack.Grain = grain;
      std::vector<uint32_t> disc(30 * 30, 0);
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
          if ((x - 15) * (x - 15) + (y - 15) * (y - 15) < 144)
            disc[size_t(y) * 30 + x] = 0xFF2060A0u;
      t.Pack.Objects.push_back(MakePackObject(disc, 30, 30));
      t.Pack.Objects.push_back(Bar(60, 12, 0xFF2060A0u));
      t.Pack.Objects.push_back(Bar(50, 14, 0xFF40A020u));
      t.Pack.Objects.back().Band = true;
      t.Pack.Objects.push_back(Bar(40, 16, 0xFFA04020u));
      t.Pack.Objects.back().Swirl = true;
      t.Init(80, 60, 0xFF808080u);
      TRng planes;
      planes.Seed(1, 2, 3);
      const size_t n = t.R.FlowCoh.size();
      for (auto* v : {&t.R.Calm, &t.R.Smooth}) v->assign(n, 0);
      for (auto* v : {&t.R.VortW, &t.R.VortX, &t.R.VortY, &t.R.SweepC, &t.R.SweepS})
        v->assign(n, 0.f);
      for (size_t i = 0; i < n; ++i) {
        t.R.FlowAngle[i] = planes.Float() * 6.3f;
        t.R.FlowCoh[i] = planes.Float();
        t.R.PhotoCoh[i] = planes.Float();
        t.R.Calm[i] = uint8_t(planes.Below(2));
        t.R.Smooth[i] = uint8_t(planes.Below(2));
        t.R.VortW[i] = planes.Float() * 0.3f;
        t.R.VortX[i] = planes.Float() * 80;
        t.R.VortY[i] = planes.Float() * 60;
        t.R.SweepC[i] = planes.Float() - 0.5f;
        t.R.SweepS[i] = planes.Float() - 0.5f;
      }
      t.R.ZScale = 1;
      t.R.Set_.Size = 1;
      TRng whole;
      whole.Seed(7, 8, 9);
      for (int k = 0; k < 400; ++k) {
        const int obj = k % 4, jitter = k % 3 == 0 ? 6 : -1;
        TRng dropped = whole;
        const TPose p = t.R.RandomPose(whole, obj, jitter, 40, 30);
        const TPose q = t.R.RandomPlace(dropped, obj, jitter, 40, 30);
        t.R.SkipTurn(dropped, q);
        ASSERT_EQ(dropped.S, whole.S) << "bend " << bend << " grain " << grain << " pose " << k;
        EXPECT_EQ(q.X, p.X);
        EXPECT_EQ(q.Y, p.Y);
        EXPECT_EQ(q.Zoom, p.Zoom);
        EXPECT_EQ(q.Mirror, p.Mirror);
      }
    }
}

TEST(MonteCarloPoses, BentMirroredPoseDrawsWhatItsScoreSampled) {
  TTestRun t;
  const uint32_t colour = 0xFF3070B0u;
  t.Pack.Objects.push_back(Bar(40, 16, colour));
  const int w = 90, h = 70;
  t.Init(w, h, colour);
  TPose p;
  p.X = 45.3f;
  p.Y = 33.6f;
  p.Zoom = 1.5f;
  p.Angle = 0.7f;
  p.Mirror = true;
  p.Bend = -0.035f;
  p.BendC = std::cos(0.4f);
  p.BendS = std::sin(0.4f);

  // Canvas = target, no cover penalty: each sampled pixel gains Err there. One pixel
  // with Err 1 at a time tells whether the step-1 scorer samples it.
  t.R.Canvas = t.R.Target;
  std::fill(t.R.Cover.begin(), t.R.Cover.end(), uint8_t(255));
  t.R.Set_.Overlap = 0;
  t.R.Set_.MinGain = 0;
  std::set<int> sampled;
  for (int i = 0; i < w * h; ++i) {
    t.R.Err[size_t(i)] = 1;
    if (t.R.ScoreBent(p, 1) > 0) sampled.insert(i);
    t.R.Err[size_t(i)] = 0;
  }
  ASSERT_GT(sampled.size(), 400u);

  std::vector<uint32_t> work(size_t(w) * h, 0);
  auto surface = gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(w, h), work.data(), w * 4);
  t.R.DrawPose(*surface->canvas(), p, 1);
  // The scorer walks arcs one step apart, which leaves holes on the outer side of a
  // tight bend: pixels it skipped still have a sampled neighbour.
  const auto nearSampled = [&](int i) {
    const int x = i % w, y = i / w;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (sampled.count((y + dy) * w + x + dx)) return true;
    return false;
  };
  int drawnInSampled = 0, solidOutside = 0;
  for (int i = 0; i < w * h; ++i) {
    const uint32_t a = work[size_t(i)] >> 24;
    if (sampled.count(i) && a > 0) ++drawnInSampled;
    if (a > 200 && !nearSampled(i)) ++solidOutside;
  }
  EXPECT_GE(drawnInSampled, int(sampled.size() * 97 / 100));
  EXPECT_EQ(solidOutside, 0);

  // The error update reads back the same object pixels.
  std::fill(t.R.Cover.begin(), t.R.Cover.end(), uint8_t(0));
  t.R.UpdateErr(p);
  int coveredSampled = 0, coveredOutside = 0;
  for (int i = 0; i < w * h; ++i)
    if (t.R.Cover[size_t(i)] > 0) {
      coveredSampled += sampled.count(i) > 0;
      coveredOutside += !nearSampled(i);
    }
  EXPECT_GE(coveredSampled, int(sampled.size() * 97 / 100));
  EXPECT_EQ(coveredOutside, 0);
}

// A crew on a team of at most four workers; the limit is lifted again however the test
// ends.
struct TCrewOfFour {
  struct TLimit {
    TLimit() { SetEffectWorkerLimit(4); }
    ~TLimit() { SetEffectWorkerLimit(0); }
  } Limit;
  TOPTeam Team;
  TMCCrew Crew{Team};
};

// Every 7th item a helper runs waits 2 ms first: others run it meanwhile.
std::atomic<int> gLateItems{0};
void DelayEverySeventhItem(int) {
  if (gLateItems.fetch_add(1) % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Steps of the crew until a helper has joined one, for ten seconds at most, then settles:
// helpers that come late miss the step under way, so the driver's items wait a little
// for them (on a busy machine they come late). True when one joined.
bool StepUntilAHelperJoins(TMCCrew& crew) {
  const std::thread::id driver = std::this_thread::get_id();
  std::atomic<bool> helped{false};
  const auto joinBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!helped.load() && std::chrono::steady_clock::now() < joinBy)
    crew.Run(16, [&](int i) {
      if (std::this_thread::get_id() != driver)
        helped = true;
      else if (!helped.load())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (crew.Keep(i)) crew.Kept(i);
    });
  crew.Settle();
  return helped.load();
}

// The error update with its object alpha and probes worked out on a crew, some of whose
// items are run twice, leaves the planes, the state and the probes as on one thread:
// straight, bent and mirrored poses, inside, across the edges and off the picture.
TEST(MonteCarloPoses, ErrorUpdatesOnACrewMatchOneThread) {
  TTestRun one, many;
  TRng rng;
  rng.Seed(4, 5, 6);
  one.AddRandomObject(rng, 50, 30);
  one.Init(103, 77, 0xFF808080u);
  one.RandomPlanes(rng);
  one.R.Set_.Tint = 0.85f;
  one.R.BuildState();
  many.Pack = one.Pack;
  many.R = one.R;
  many.R.Pack = &many.Pack;
  auto surfaceOne = gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(103, 77),
                                                   one.R.Canvas.data(), 103 * 4);
  auto surfaceMany = gfx::Surface::MakeRasterDirect(gfx::ImageInfo::MakeBGRA(103, 77),
                                                    many.R.Canvas.data(), 103 * 4);
  ASSERT_TRUE(surfaceOne && surfaceMany);
  TCrewOfFour four;
  TMCCrew& crew = four.Crew;
  TMCCrew::SetHelperHookForTest(DelayEverySeventhItem);
  crew.Drive([&] {
    StepUntilAHelperJoins(crew);
    gLateItems = 0;
    for (int k = 0; k < 24; ++k) {
      TPose p;
      p.X = rng.Float() * 160 - 30;
      p.Y = rng.Float() * 130 - 25;
      if (k == 5) p.X = 400;  // off the picture
      p.Zoom = 0.5f + 2.5f * rng.Float();
      p.Angle = rng.Float() * 6.3f;
      p.Mirror = k % 3 == 0;
      p.dG = int32_t(rng.Below(161)) - 80;
      if (k % 2 == 1) BendAlong(p, (k % 4 == 1 ? 1 : -1) * 0.03f);
      one.R.DrawPose(*surfaceOne->canvas(), p, 1);
      one.R.UpdateErr(p);
      many.R.PoseAlpha(crew, p);
      crew.Settle();
      many.R.DrawPose(*surfaceMany->canvas(), p, 1);
      many.R.UpdateErr(p, &crew);
    }
    crew.Settle();
  });
  TMCCrew::SetHelperHookForTest(nullptr);
  EXPECT_GT(gLateItems.load(), 0);
  EXPECT_EQ(one.R.Cover, many.R.Cover);
  EXPECT_EQ(one.R.Depth, many.R.Depth);
  EXPECT_EQ(one.R.Held, many.R.Held);
  EXPECT_EQ(one.R.Err, many.R.Err);
  EXPECT_EQ(one.R.ErrProbes, many.R.ErrProbes);
  const auto same = [](const std::vector<TMCRun::TMCState>& a,
                       const std::vector<TMCRun::TMCState>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
  };
  EXPECT_TRUE(same(one.R.State, many.R.State));
  EXPECT_TRUE(same(one.R.State2, many.R.State2));
  EXPECT_TRUE(same(one.R.State4, many.R.State4));
}

// A fill pose scored on a crew whose helpers run late is the one chosen on one thread, in
// the middle, at the corners and at the edges.
TEST(MonteCarloPoses, FillPosesOnACrewMatchOneThread) {
  TTestRun t;
  TRng rng;
  rng.Seed(3, 1, 4);
  for (int k = 0; k < 3; ++k) t.AddRandomObject(rng, 20 + 9 * k, 14 + 5 * k);
  t.Init(90, 70, 0xFF808080u);
  t.RandomPlanes(rng);
  t.R.Q = 3;
  t.R.Progress = 1;
  t.R.BuildState();
  const int spots[][2] = {{45, 35}, {0, 0}, {89, 69}, {0, 69}, {89, 0}, {3, 60}, {70, 2}};
  TCrewOfFour four;
  TMCCrew& crew = four.Crew;
  TMCCrew::SetHelperHookForTest(DelayEverySeventhItem);
  std::vector<TPose> many;
  // A fill pose has few candidates: on a busy machine the helpers may miss every one.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    many.clear();
    crew.Drive([&] {
      StepUntilAHelperJoins(crew);
      gLateItems = 0;
      for (const auto& s : spots) many.push_back(t.R.FillPose(s[0], s[1], &crew));
    });
  } while (gLateItems.load() == 0 && std::chrono::steady_clock::now() < until);
  TMCCrew::SetHelperHookForTest(nullptr);
  EXPECT_GT(gLateItems.load(), 0);
  ASSERT_EQ(many.size(), std::size(spots));
  for (size_t k = 0; k < many.size(); ++k) {
    const TPose one = t.R.FillPose(spots[k][0], spots[k][1]);
    EXPECT_NE(one.Score, kNoScore);
    EXPECT_EQ(one.Score, many[k].Score) << k;
    EXPECT_EQ(one.Obj, many[k].Obj) << k;
    EXPECT_EQ(one.X, many[k].X) << k;
    EXPECT_EQ(one.Y, many[k].Y) << k;
    EXPECT_EQ(one.Angle, many[k].Angle) << k;
    EXPECT_EQ(one.Zoom, many[k].Zoom) << k;
  }
}

// Poses queued behind a slow drawing are all drawn, in order, by the time Wait returns;
// a drawing's failure passes out of the next Push or Wait.
TEST(MonteCarloDrawQueue, DrawsInOrderAndPassesOnAFailure) {
  TOPAsync drawer;
  std::vector<int> drawn;
  {
    TMCDrawQueue queue(drawer, [&drawn](const TPose& p) {
      if (drawn.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      drawn.push_back(p.Obj);
    });
    for (int k = 0; k < 40; ++k) {
      TPose p;
      p.Obj = k;
      queue.Push(p);
    }
    queue.Wait();
  }
  std::vector<int> order(40);
  for (int k = 0; k < 40; ++k) order[size_t(k)] = k;
  EXPECT_EQ(drawn, order);

  TMCDrawQueue failing(drawer, [](const TPose& p) {
    if (p.Obj == 3) throw std::runtime_error("draw");
  });
  const auto fill = [&failing] {
    for (int k = 0; k < 10; ++k) {
      TPose p;
      p.Obj = k;
      failing.Push(p);
    }
    failing.Wait();
  };
  EXPECT_THROW(fill(), std::runtime_error);
}

// The poses not yet started come out of the queue in order; the one being drawn is done
// first, and nothing taken is drawn.
TEST(MonteCarloDrawQueue, TakeRestLeavesTheUndrawnPosesInOrder) {
  TOPAsync drawer;
  std::vector<int> drawn;
  std::atomic<bool> started{false}, release{false};
  TMCDrawQueue queue(drawer, [&](const TPose& p) {
    if (drawn.empty()) {
      started = true;
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    drawn.push_back(p.Obj);
  });
  for (int k = 0; k < 12; ++k) {
    TPose p;
    p.Obj = k;
    queue.Push(p);
  }
  while (!started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread letGo([&release] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
  });
  const std::vector<TPose> rest = queue.TakeRest();
  letGo.join();
  EXPECT_EQ(drawn, std::vector<int>{0});
  ASSERT_EQ(rest.size(), 11u);
  for (size_t k = 0; k < rest.size(); ++k) EXPECT_EQ(rest[k].Obj, int(k) + 1);
  queue.Wait();
  EXPECT_EQ(drawn.size(), 1u);
}

// Poses drawn side by side on a team where they are apart leave the bytes of drawing them
// one after another: straight, bent, mirrored and tinted ones, overlapping each other and
// across the picture's edges, at a scale that is not whole.
TEST(MonteCarloPoses, DrawingApartMatchesDrawingInOrder) {
  TTestRun t;
  TRng rng;
  rng.Seed(7, 8, 9);
  t.AddRandomObject(rng, 50, 30);
  t.AddRandomObject(rng, 17, 61);
  t.Init(240, 170, 0xFF808080u);
  const float scale = 2.6f;
  const int w = 624, h = 443;
  std::vector<TPose> poses;
  for (int k = 0; k < 80; ++k) {
    TPose p;
    p.Obj = k % 2;
    p.X = rng.Float() * 270 - 15;
    p.Y = rng.Float() * 200 - 15;
    p.Zoom = k % 10 == 0 ? 2.5f : 0.3f + 0.8f * rng.Float();
    p.Angle = rng.Float() * 6.3f;
    p.Mirror = k % 3 == 0;
    if (k % 4 == 2) p.dR = int32_t(rng.Below(161)) - 80;
    if (k % 2 == 1) BendAlong(p, (k % 4 == 1 ? 1 : -1) * (0.02f + 0.03f * rng.Float()));
    poses.push_back(p);
  }
  std::vector<uint32_t> start(size_t(w) * h);
  for (uint32_t& v : start) v = rng.Next() | 0xFF000000u;
  auto one = gfx::Surface::MakeRaster(w, h), apart = gfx::Surface::MakeRaster(w, h);
  ASSERT_TRUE(one && apart);
  for (int y = 0; y < h; ++y) {
    std::copy_n(start.data() + size_t(y) * w, w, one->row32(y));
    std::copy_n(start.data() + size_t(y) * w, w, apart->row32(y));
  }
  for (const TPose& p : poses) t.R.DrawPose(*one->canvas(), p, scale);
  SetEffectWorkerLimit(4);
  {
    TOPTeam team;
    t.R.DrawPosesApart(*apart, poses, scale, team);
  }
  SetEffectWorkerLimit(0);
  const std::vector<uint32_t> a = Pixels(*one), b = Pixels(*apart);
  EXPECT_NE(a, start);
  EXPECT_EQ(a, b);
}

// A test hook whose first call is held until the driver lets it go, or 20 s at most; one
// type a hook (Tag), as hooks are plain functions.
template <int Tag>
struct THoldFirst {
  static inline std::atomic<int> Holds{0};
  static inline std::atomic<bool> Release{false}, ReleasedInTime{false};
  static void Reset() {
    Holds = 0;
    Release = false;
    ReleasedInTime = false;
  }
  static void Hook(int) {
    if (Holds.exchange(1) != 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Release.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ReleasedInTime = Release.load();
  }
};
// The first item a helper runs.
using THeldItem = THoldFirst<0>;
// The first item a helper claims, before it starts.
using THeldClaim = THoldFirst<1>;

TEST(MonteCarloCrew, AStepEndsWithoutAHeldHelperAndKeepsEachResultOnce) {
  TCrewOfFour four;
  ASSERT_GT(four.Team.Size(), 1);
  TMCCrew& crew = four.Crew;
  THeldItem::Reset();
  TMCCrew::SetHelperHookForTest(THeldItem::Hook);
  constexpr int kItems = 48;
  std::vector<int64_t> out(kItems);
  std::atomic<int> kept{0}, refused{0};
  bool held = false;
  crew.Drive([&] {
    for (int step = 0; step < 2000 && !held; ++step) {
      std::fill(out.begin(), out.end(), -1);
      kept = 0;
      crew.Run(kItems, [&, step](int i) {
        int64_t v = step;
        for (int k = 0; k < 3000; ++k) v = (v * 31 + i) % 1000003;
        if (crew.Keep(i)) {
          out[size_t(i)] = v;
          ++kept;
          crew.Kept(i);
        } else {
          ++refused;
        }
      });
      held = THeldItem::Holds.load() != 0;
      EXPECT_EQ(kept.load(), kItems);
      for (int i = 0; i < kItems; ++i) {
        int64_t v = step;
        for (int k = 0; k < 3000; ++k) v = (v * 31 + i) % 1000003;
        ASSERT_EQ(out[size_t(i)], v) << i;
      }
    }
    // The held helper's item was run by someone else; let it finish its own run.
    THeldItem::Release = true;
    crew.Settle();
  });
  TMCCrew::SetHelperHookForTest(nullptr);
  ASSERT_TRUE(held);
  EXPECT_TRUE(THeldItem::ReleasedInTime.load());
  EXPECT_GE(crew.TakeOvers(), 1);
  EXPECT_GE(refused.load(), 1);
}

// A helper held after claiming an item, before running it, holds up no Settle, and once
// let go drops the item the others kept meanwhile: no item runs past its step's Settle.
TEST(MonteCarloCrew, AHelperHeldBeforeItsItemHoldsUpNoSettleAndDropsTheItem) {
  TCrewOfFour four;
  ASSERT_GT(four.Team.Size(), 1);
  TMCCrew& crew = four.Crew;
  THeldClaim::Reset();
  TMCCrew::SetClaimHookForTest(THeldClaim::Hook);
  constexpr int kItems = 48;
  std::atomic<int> live{-1}, stale{0}, kept{0};
  std::atomic<int64_t> sink{0};
  bool held = false;
  crew.Drive([&] {
    for (int step = 0; step < 2000 && !held; ++step) {
      live = step;
      kept = 0;
      crew.Run(kItems, [&, step](int i) {
        if (live.load() != step) ++stale;
        int64_t v = step;
        for (int k = 0; k < 3000; ++k) v = (v * 31 + i) % 1000003;
        if (crew.Keep(i)) {
          sink += v;
          ++kept;
          crew.Kept(i);
        }
      });
      EXPECT_EQ(kept.load(), kItems);
      held = THeldClaim::Holds.load() != 0;
      crew.Settle();
      live = -1;
    }
    THeldClaim::Release = true;
  });
  TMCCrew::SetClaimHookForTest(nullptr);
  ASSERT_TRUE(held);
  EXPECT_TRUE(THeldClaim::ReleasedInTime.load());
  EXPECT_EQ(stale.load(), 0);
}

// A runner whose item is taken over and kept elsewhere learns so while it runs; the one
// that keeps it is not told before.
TEST(MonteCarloCrew, ARunnerLearnsThatItsItemWasKeptElsewhere) {
  TCrewOfFour four;
  ASSERT_GT(four.Team.Size(), 1);
  TMCCrew& crew = four.Crew;
  std::atomic<int> runs{0}, told{0}, toldEarly{0};
  bool helped = false;
  crew.Drive([&] {
    helped = StepUntilAHelperJoins(crew);
    crew.Run(1, [&](int i) {
      if (runs.fetch_add(1) == 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!crew.Given(i) && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (crew.Given(i))
          ++told;
        else if (crew.Keep(i))
          crew.Kept(i);
        return;
      }
      if (crew.Given(i)) ++toldEarly;
      if (crew.Keep(i)) crew.Kept(i);
    });
    crew.Settle();
  });
  ASSERT_TRUE(helped);
  EXPECT_GE(runs.load(), 2);
  EXPECT_EQ(told.load(), 1);
  EXPECT_EQ(toldEarly.load(), 0);
}

std::atomic<int> gPauseCalls{0};
void CountPause() { ++gPauseCalls; }

TEST(MonteCarloCrew, CallsThePauseHookWhileClaiming) {
  SetEffectWorkerLimit(4);
  gPauseCalls = 0;
  OPPauseHook.store(&CountPause);
  {
    TOPTeam team;
    TMCCrew crew(team);
    crew.Drive([&] {
      crew.Run(50, [&](int i) {
        if (crew.Keep(i)) crew.Kept(i);
      });
    });
  }
  OPPauseHook.store(nullptr);
  EXPECT_GE(gPauseCalls.load(), 50);
  SetEffectWorkerLimit(0);
}

TEST(MonteCarloCrew, AnItemsExceptionPassesOutOfItsStep) {
  SetEffectWorkerLimit(3);
  TOPTeam team;
  TMCCrew crew(team);
  std::atomic<int> after{0};
  EXPECT_THROW(crew.Drive([&] {
    crew.Run(20, [&](int i) {
      if (i == 7) throw std::runtime_error("item");
      if (crew.Keep(i)) crew.Kept(i);
    });
    ++after;
  }),
               std::runtime_error);
  EXPECT_EQ(after.load(), 0);
  // The crew and its team run the next search.
  EXPECT_NO_THROW(crew.Drive([&] {
    crew.Run(5, [&](int i) {
      if (crew.Keep(i)) crew.Kept(i);
    });
  }));
  SetEffectWorkerLimit(0);
}

class MonteCarloPaintRun : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("mq_mcrun_" + std::to_string(::getpid()) + "_" +
              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder);
    pack = WriteTestPack(folder);
    settings.Size = 4;
    settings.Quality = 1;
    settings.MaxObjects = 25;
    settings.Seed = 99;
  }
  void TearDown() override {
    ClearMCPacks();
    SetEffectWorkerLimit(0);
    fs::remove_all(folder);
  }
  std::vector<uint32_t> Paint(const TMCSettings& s, std::vector<int>* percents = nullptr) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    MonteCarloPaint(src, *dst, pack, s, [percents](int p, bool) {
      if (percents) percents->push_back(p);
    });
    return Pixels(*dst);
  }
  fs::path folder;
  std::string pack;
  TMCSettings settings;
  const gfx::Image src = Picture(96, 64);
};

TEST_F(MonteCarloPaintRun, SameSeedSamePictureOnOneAndManyWorkers) {
  SetEffectWorkerLimit(1);
  const std::vector<uint32_t> one = Paint(settings);
  SetEffectWorkerLimit(9);
  const std::vector<uint32_t> many = Paint(settings);
  EXPECT_EQ(one, many);
  TMCSettings other = settings;
  other.Seed = 100;
  EXPECT_NE(Paint(other), many);
  bool varied = false;
  for (uint32_t c : many) {
    EXPECT_EQ(c >> 24, 0xFFu);
    varied |= c != many[0];
  }
  EXPECT_TRUE(varied);
}

// Every 25th item a helper runs waits 3 ms first: the items it holds are run by others.
std::atomic<int> gHelperItems{0};
void DelaySomeHelperItems(int) {
  if (gHelperItems.fetch_add(1) % 25 == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
}

TEST_F(MonteCarloPaintRun, LateHelpersLeaveTheOneWorkerPicture) {
  SetEffectWorkerLimit(1);
  const std::vector<uint32_t> one = Paint(settings);
  SetEffectWorkerLimit(6);
  gHelperItems = 0;
  TMCCrew::SetHelperHookForTest(DelaySomeHelperItems);
  const std::vector<uint32_t> late = Paint(settings);
  TMCCrew::SetHelperHookForTest(nullptr);
  EXPECT_GT(gHelperItems.load(), 0);
  EXPECT_EQ(one, late);
}

TEST_F(MonteCarloPaintRun, NoObjectsRunsOnlyTheFillPass) {
  TMCSettings s = settings;
  s.MaxObjects = 0;
  std::vector<int> percents;
  const std::vector<uint32_t> out = Paint(s, &percents);
  ASSERT_GE(percents.size(), 3u);  // 0 before the run, 0 after the set-up, fills at 99
  for (int p : percents) EXPECT_TRUE(p == 0 || p == 99) << p;
  EXPECT_NE(std::count(out.begin(), out.end(), 0xFFFFFFFFu), long(out.size()));

  // Over a base every pixel starts covered: nothing to fill, the base stays.
  std::vector<uint32_t> grey(96 * 64, 0xFF6A6A6Au);
  s.Base = gfx::Image::MakeCopyBGRA(96, 64, grey.data(), 96 * 4);
  percents.clear();
  EXPECT_EQ(Paint(s, &percents), grey);
  for (int p : percents) EXPECT_EQ(p, 0);
}

TEST_F(MonteCarloPaintRun, PlainObjectsWithoutTintTakeTheLocalColour) {
  QImage ink(60, 20, QImage::Format_RGB32);
  ink.fill(Qt::white);
  for (int y = 6; y < 14; ++y)
    for (int x = 4; x < 56; ++x) ink.setPixel(x, y, qRgb(0, 0, 0));
  ASSERT_EQ(BrushesToPack({gfx::Image::FromQImage(ink)}), 1);
  pack = "<brushes>";
  TMCSettings s = settings;
  s.Tint = 0;
  const std::vector<uint32_t> out = Paint(s);
  // Grey objects would stay grey; tinted ones pick up the disc's red.
  const uint32_t c = out[size_t(32 * 96 + 32)];
  EXPECT_GT(int((c >> 16) & 0xFF), int(c & 0xFF) + 40);
}

TEST_F(MonteCarloPaintRun, AbortFromTheCallbackPassesOut) {
  auto dst = gfx::Surface::MakeRaster(96, 64);
  int calls = 0;
  EXPECT_THROW(MonteCarloPaint(src, *dst, pack, settings,
                               [&calls](int, bool) {
                                 if (++calls == 3) throw plat::EAbort();
                               }),
               plat::EAbort);
  // The lock was left: the next run goes through.
  EXPECT_NO_THROW(Paint(settings));
}

TEST_F(MonteCarloPaintRun, AMissingPackRaisesAndLeavesTheDestination) {
  auto dst = gfx::Surface::MakeRaster(96, 64);
  dst->canvas()->clear(0xFF123456);
  const std::vector<uint32_t> before = Pixels(*dst);
  int calls = 0;
  EXPECT_THROW(MonteCarloPaint(src, *dst, (folder / "missing.aop").string(), settings,
                               [&calls](int, bool) { ++calls; }),
               std::exception);
  EXPECT_EQ(calls, 1);  // only the call before the run
  EXPECT_EQ(Pixels(*dst), before);
  EXPECT_NO_THROW(Paint(settings));
}

}  // namespace
