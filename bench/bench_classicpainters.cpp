// The classic painters on a 12-megapixel photograph.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchMain.h"
#include "BenchPeer.h"
#include "BenchPhoto.h"
#include "core/WorkerTeam.h"
#include "effects/photolab/PaletteTransfer.h"
#include "engines/classicpainters/AbstractPaint.h"
#include "engines/classicpainters/Painter.h"
#include "engines/classicpainters/PainterRaster.h"
#include "engines/classicpainters/Pipeline.h"
#include "engines/classicpainters/Pomberlain.h"
#include "engines/classicpainters/SonyEffect.h"
#include "engines/classicpainters/StrokeWorkers.h"
#include "engines/classicpainters/VedutaMap.h"
#include "platform/CpuFeatures.h"

namespace {

using bench::Photo;

// The photograph as packed three-byte pixels in the order blue, green, red, without alpha. Most
// callers keep the result in a static, so that the conversion runs once for each of them.
TOPImage PhotoBgr() {
  const QImage& q = Photo();
  TOPImage img;
  img.SetSize(q.width(), q.height());
  for (int y = 0; y < q.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(q.constScanLine(y));
    uint8_t* p = img.Row(y);
    for (int x = 0; x < q.width(); ++x, p += 3) {
      p[0] = uint8_t(qBlue(row[x]));
      p[1] = uint8_t(qGreen(row[x]));
      p[2] = uint8_t(qRed(row[x]));
    }
  }
  return img;
}

// Sets the worker count for the duration of a benchmark.
struct TWorkers {
  // The old limit is read before the new one is stored, and the destructor puts it back on every
  // way out. The benchmarks declare this object first: locals are destroyed in reverse order, so a
  // painter declared after it is gone before the limit changes again.
  explicit TWorkers(int n) : FOld(OPCoresLimit.load()) { OPCoresLimit.store(n); }
  ~TWorkers() { OPCoresLimit.store(FOld); }
  int FOld;
};

// Scene, importance, flow and relief threads of a main painter; arg: workers, effect.
void BM_PainterConstruction(benchmark::State& state) {
  TWorkers workers(int(state.range(0)));
  static const TOPImage img = PhotoBgr();
  const cpaint::TCPStyle style = cpaint::StyleForEffect(int(state.range(1)), 50, 50, 50, 50, 50);
  // The painter is created and destroyed inside the loop, so its destructor is part of the
  // measured time.
  for (auto _ : state) {
    cpaint::TPainter p(img, style, 0, false, 0, 0, 0, 0, nullptr, false);
    benchmark::DoNotOptimize(p.Dir->data());
  }
}
BENCHMARK(BM_PainterConstruction)
    ->Args({1, 600})
    ->Args({8, 600})
    ->Args({1, 601})
    ->Args({8, 601})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The commit of a 240 x 64 px elliptic stroke, blended into the canvas at 64 places of a
// 2048 x 2048 canvas; arg: eight-pixel rows (0: the plain loop).
void BM_StrokeCommit(benchmark::State& state) {
  // The switch outlives this function, so it is turned on again at the end for the benchmarks that
  // follow.
  plat::EnableAvx2(state.range(0) != 0);
  auto p = cpaint::TPainter::CreateBrush(2048, 2048,
                                         cpaint::StyleForEffect(600, 50, 50, 50, 50, 50), 0, 0, 0);
  const int bw = 240, bh = 64;
  p->BW = bw;
  p->BH = bh;
  // Spans include both ends, so left 0 with right -1 is an empty row until the loop below fills it
  // in.
  p->RowL.assign(size_t(bh), 0);
  p->RowR.assign(size_t(bh), -1);
  p->SOff.assign(size_t(bh), 0);
  const size_t nb = size_t(bw) * bh;
  for (auto* a : {&p->SA, &p->SHt, &p->STmp}) a->assign(nb, 0.0f);
  for (auto* a : {&p->SR, &p->SG, &p->SB}) a->assign(nb, 0.5f);
  int64_t pixels = 0;
  ptrdiff_t span = 0;
  for (int r = 0; r < bh; ++r) {
    // The row's centre mapped to -1..1 and the ellipse's half width there. Row 0 has t = -0.984
    // and half = int(120 * 0.176) = 21, so its span is columns 99 to 140, 42 pixels. The max keeps
    // the root's argument from going negative.
    const float t = (r + 0.5f) / bh * 2 - 1;
    const int half = int(bw / 2 * std::sqrt(std::max(0.0f, 1 - t * t)));
    p->RowL[size_t(r)] = bw / 2 - half;
    p->RowR[size_t(r)] = bw / 2 + half - 1;
    // SOff plus a column counts the span pixels that come before it. Row 0 gets 0 - 99 = -99, so
    // column 99 gives 0; row 1 begins at 42.
    p->SOff[size_t(r)] = span - p->RowL[size_t(r)];
    span += 2 * half;
    for (int x = p->RowL[size_t(r)]; x <= p->RowR[size_t(r)]; ++x) {
      const size_t i = size_t(r) * bw + size_t(x);
      // 7 and 9 share no factor, so exactly one of any nine neighbouring columns gets zero: the
      // commit meets empty pixels among the covered ones.
      p->SA[i] = (x * 7 + r) % 9 == 0 ? 0.0f : 0.3f;
      p->SHt[i] = 0.4f;
      p->STmp[i] = 0.2f;
    }
    pixels += 2 * half;
  }
  for (auto _ : state) {
    for (int k = 0; k < 64; ++k) {
      // The remainders scatter the places but keep the whole box on the canvas: x0 is at most 1807
      // and 1807 + 240 = 2047. Place 5 is at 1985 % 1808 = 177 across and 1055 down.
      const int x0 = (k * 397) % (2048 - bw), y0 = (k * 211) % (2048 - bh);
      // The spans are box columns: shifted to canvas columns and back.
      for (int r = 0; r < bh; ++r) {
        p->RowL[size_t(r)] += x0;
        p->RowR[size_t(r)] += x0;
        // The offset moves against the columns, so their sum stays the same: at x0 = 177 row 0
        // starts at column 276 with offset -276, which still gives 0.
        p->SOff[size_t(r)] -= x0;
      }
      p->CommitRows(x0, y0, 0, bh - 1);
      // Without this way back the shifts of the 64 places would add up and push the spans off the
      // canvas.
      for (int r = 0; r < bh; ++r) {
        p->RowL[size_t(r)] -= x0;
        p->RowR[size_t(r)] -= x0;
        p->SOff[size_t(r)] += x0;
      }
    }
    benchmark::DoNotOptimize(p->Hgt->data());
  }
  // An inverted rate is time per unit, here seconds for each span pixel. The total is one stroke's
  // pixels times 64 places times the iterations; the shifting of the spans is in the time too.
  state.counters["per px"] =
      benchmark::Counter(double(pixels) * 64 * double(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  plat::EnableAvx2(true);
}
BENCHMARK(BM_StrokeCommit)->Arg(0)->Arg(1);

// The flat blend of the 12-megapixel canvas after a first layer's reference (607's
// style); arg: workers.
void BM_FlatBlend(benchmark::State& state) {
  TWorkers workers(int(state.range(0)));
  static const TOPImage img = PhotoBgr();
  const cpaint::TCPStyle style = cpaint::StyleForEffect(607, 50, 50, 50, 50, 50);
  cpaint::TPainter p(img, style, 0, false, 0, 0, 0, 0, nullptr, false);
  // The canvas starts as the scene itself, one colour plane at a time; it is not reset between
  // iterations.
  for (int c = 0; c < 3; ++c) p.ScenePlaneInto(c, p.Cv[size_t(c)]->data());
  for (auto _ : state) {
    state.PauseTiming();
    // The reference is set anew before each blend with the clock stopped, so only FlatBlend
    // counts. The 40 stands where the other benchmarks put the stroke radius.
    p.SetReference(style.BlurFactor * 40);
    state.ResumeTiming();
    p.FlatBlend();
    benchmark::DoNotOptimize(p.Cv[0]->data());
  }
}
BENCHMARK(BM_FlatBlend)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// A Gaussian blur of sigma 6 of a 2048 x 2048 plane on one thread (box passes in place);
// arg: column sums in AVX2 lanes (0: the plain loop).
void BM_GaussBlurPlane(benchmark::State& state) {
  plat::EnableAvx2(state.range(0) != 0);
  const int w = 2048, h = 2048;
  cpaint::TPlane src(size_t(w) * h);
  // Repeatable noise from 0 to 0.999: element 1 is 0.761.
  for (size_t i = 0; i < src.size(); ++i) src[i] = float((i * 2654435761u) % 1000) / 1000.0f;
  cpaint::TPlane a;
  for (auto _ : state) {
    // The blur overwrites its plane, so each iteration first takes a fresh copy; otherwise it
    // would blur a plane that is already smooth. The copy is part of the time.
    a = src;
    cpaint::GaussBlur(a, w, h, 6.0f, nullptr);
    benchmark::DoNotOptimize(a.data());
  }
  state.counters["per px"] =
      benchmark::Counter(double(w) * h * double(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  plat::EnableAvx2(true);
}
BENCHMARK(BM_GaussBlurPlane)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The relief of a 240 x 64 px elliptic stroke, shaped and added at 64 places of a
// 2048 x 2048 canvas; arg: eight-pixel rows (0: the plain loops).
void BM_ReliefShapeAdd(benchmark::State& state) {
  plat::EnableAvx2(state.range(0) != 0);
  auto p = cpaint::TPainter::CreateBrush(2048, 2048,
                                         cpaint::StyleForEffect(600, 50, 50, 50, 50, 50), 0, 0, 0);
  const int bw = 240, bh = 64;
  cpaint::TReliefJob j;
  j.BW = bw;
  j.BH = bh;
  j.K = 2;
  j.Keep = 0.8f;
  const size_t nb = size_t(bw) * bh;
  for (auto* a : {&j.SA, &j.SCv, &j.SGr, &j.SHt, &j.SAh, &j.STmp}) a->assign(nb, 0.0f);
  j.RowL.assign(size_t(bh), 0);
  j.RowR.assign(size_t(bh), -1);
  // The spans in box columns are kept apart from the job, whose own spans are in canvas columns
  // and are worked out again for every place. Nothing has to be shifted back, unlike in
  // BM_StrokeCommit.
  std::vector<int32_t> left(static_cast<size_t>(bh)), right(static_cast<size_t>(bh));
  int64_t pixels = 0;
  for (int r = 0; r < bh; ++r) {
    const float t = (r + 0.5f) / bh * 2 - 1;
    const int half = int(bw / 2 * std::sqrt(std::max(0.0f, 1 - t * t)));
    left[size_t(r)] = bw / 2 - half;
    right[size_t(r)] = bw / 2 + half - 1;
    // As in the commit benchmark, one column in nine is empty; SGr repeats every seven columns,
    // from 0 to 0.6.
    for (int x = left[size_t(r)]; x <= right[size_t(r)]; ++x) {
      const size_t i = size_t(r) * bw + size_t(x);
      j.SA[i] = (x * 7 + r) % 9 == 0 ? 0.0f : 0.3f;
      j.SGr[i] = 0.1f * float(x % 7);
    }
    pixels += 2 * half;
  }
  const std::vector<float> ht(nb, 0.4f), cv(nb, 0.7f);
  for (auto _ : state) {
    for (int k = 0; k < 64; ++k) {
      j.X0 = (k * 397) % (2048 - bw);
      j.Y0 = (k * 211) % (2048 - bh);
      for (int r = 0; r < bh; ++r) {
        j.RowL[size_t(r)] = left[size_t(r)] + j.X0;
        j.RowR[size_t(r)] = right[size_t(r)] + j.X0;
      }
      // SHt and SCv are filled again before each shaping, so that all 64 places start from the
      // same values. These copies count in the time per pixel.
      std::copy(ht.begin(), ht.end(), j.SHt.begin());
      std::copy(cv.begin(), cv.end(), j.SCv.begin());
      j.GvMDue = true;
      // Shaping needs only the job and no painter; the result is then added to the canvas of p, so
      // the order is fixed.
      cpaint::TPainter::ShapeRelief(j);
      p->AddRelief(j);
    }
    benchmark::DoNotOptimize(p->HGv->data());
  }
  state.counters["per px"] =
      benchmark::Counter(double(pixels) * 64 * double(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  plat::EnableAvx2(true);
}
BENCHMARK(BM_ReliefShapeAdd)->Arg(0)->Arg(1);

// A stroke call of radius rad at a random place of p, in the scene's colour there.
cpaint::TStrokeCall RandomPlaceCall(cpaint::TPainter& p, float rad) {
  // Callers set the painter's reference first, since RefAt is asked for the test colour here. The
  // position is drawn x first, then y, and a change of that order would give other strokes from
  // the same generator.
  cpaint::TStrokeCall c;
  c.PX = p.Rnd.Range(0, float(p.W) - 1);
  c.PY = p.Rnd.Range(0, float(p.H) - 1);
  // The plane index of the pixel under the point, fractions cut off: (10.7, 2.3) on a canvas 4000
  // wide is 2 * 4000 + 10 = 8010.
  const int j = int(c.PY) * p.W + int(c.PX);
  c.R = p.SceneAt(0, j);
  c.G = p.SceneAt(1, j);
  c.B = p.SceneAt(2, j);
  p.RefAt(c.PX, c.PY, c.TestR, c.TestG, c.TestB);
  c.Wf = rad;
  return c;
}

// 4000 strokes of one layer (radius 14 px) on the 12-megapixel canvas; args: workers,
// speculative, eight-pixel rows (0: the plain loops).
void BM_LayerStrokes(benchmark::State& state) {
  TWorkers workers(int(state.range(0)));
  plat::EnableAvx2(state.range(2) != 0);
  static const TOPImage img = PhotoBgr();
  const cpaint::TCPStyle style = cpaint::StyleForEffect(600, 50, 50, 50, 50, 50);
  cpaint::TPainter p(img, style, 0, false, 0, 0, 0, 0, nullptr, false);
  const float rad = 14;
  p.SetReference(style.BlurFactor * rad);
  std::vector<cpaint::TStrokeCall> calls;
  // All calls are drawn before the clock starts, so the loop times painting alone.
  for (int k = 0; k < 4000; ++k) {
    cpaint::TStrokeCall c = RandomPlaceCall(p, rad);
    c.Wv = 0.92f + 0.14f * p.Rnd.Next();
    c.Check = true;
    c.Seed = int(999999 * p.Rnd.Next());
    calls.push_back(c);
  }
  // One member of the team is left out for the painting thread: a team of 8 gives 7 speculative
  // workers. A team of one gives 0, which falls back to the plain loop below.
  const int spec = state.range(1) ? p.Team->Size() - 1 : 0;
  for (auto _ : state) {
    if (spec <= 0) {
      for (const auto& c : calls)
        if (p.RunStroke(c)) p.KeepStroke(p);
    } else {
      cpaint::TSpecPainting run(p, spec, int(calls.size()));
      int published = 0;
      // Strokes are consumed strictly in order while the workers are kept up to 2 * spec strokes
      // ahead. With 7 workers, strokes 0 to 13 are published before stroke 0 is consumed, and
      // stroke 14 before stroke 1. As spec is at least 1 here, stroke k is always published before
      // it is consumed; near the end the number of calls stops the publishing.
      for (int k = 0; k < int(calls.size()); ++k) {
        while (published < int(calls.size()) && published < k + 2 * spec)
          run.PublishPlanned(calls[size_t(published++)]);
        run.ConsumeStroke(k);
      }
    }
    // The relief still under way belongs to these strokes, so it is waited for inside the timed
    // loop.
    p.WaitRelief();
  }
  state.counters["strokes/s"] = benchmark::Counter(
      double(calls.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["ahead"] = p.NAhead;
  state.counters["again"] = p.NAgain;
  plat::EnableAvx2(true);
}
// One iteration only: the painter is made outside the loop, so a second would lay the same strokes
// on a canvas that already carries them.
BENCHMARK(BM_LayerStrokes)
    ->Args({1, 0, 0})
    ->Args({1, 0, 1})
    ->Args({8, 0, 1})
    ->Args({4, 1, 1})
    ->Args({8, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// 400 checked strokes that the painting thread paints alone on the 12-megapixel canvas,
// as it does those too big for the workers' shadows, eight workers; args: radius in
// pixels, laid on the team from kFreeTeamStrokePixels on (0: from kParallelStrokePixels).
void BM_PaintingThreadStrokes(benchmark::State& state) {
  TWorkers workers(8);
  static const TOPImage img = PhotoBgr();
  const cpaint::TCPStyle style = cpaint::StyleForEffect(607, 50, 50, 50, 50, 50);
  cpaint::TPainter p(img, style, 0, false, 0, 0, 0, 0, nullptr, false);
  const float rad = float(state.range(0));
  p.SetReference(style.BlurFactor * rad);
  std::vector<cpaint::TStrokeCall> calls;
  for (int k = 0; k < 400; ++k) {
    cpaint::TStrokeCall c = RandomPlaceCall(p, rad);
    c.Wv = 0.92f + 0.14f * p.Rnd.Next();
    c.Check = true;
    c.Seed = int(999999 * p.Rnd.Next());
    calls.push_back(c);
  }
  // The threshold is chosen after the painter and its calls are ready, so the two settings differ
  // only in how the strokes are painted.
  p.TeamPixels = state.range(1) ? cpaint::kFreeTeamStrokePixels : cpaint::kParallelStrokePixels;
  for (auto _ : state) {
    // A stroke is kept only when RunStroke returns true, so a refused one leaves out KeepStroke
    // but still counts in strokes/s.
    for (const auto& c : calls)
      if (p.RunStroke(c)) p.KeepStroke(p);
    p.WaitRelief();
  }
  state.counters["strokes/s"] = benchmark::Counter(
      double(calls.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
  // The mean box of a tried stroke in pixels; the test avoids a division by zero when none was
  // tried.
  state.counters["px/stroke"] = p.NTried > 0 ? double(p.NBox) / double(p.NTried) : 0.0;
}
BENCHMARK(BM_PaintingThreadStrokes)
    ->Args({16, 0})
    ->Args({16, 1})
    ->Args({28, 0})
    ->Args({28, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The brush model and the bristle steps (no laying) of 200 wet strokes of the dorvenne
// painter over a canvas its strokes have painted, one worker; arg: radius in pixels.
void BM_BristleSteps(benchmark::State& state) {
  TWorkers workers(1);
  const QImage& q = Photo();
  TOPImage img;
  img.SetSize(640, 400);
  for (int y = 0; y < 400; ++y) {
    // The 640 x 400 part starts a third of the way across and down, at column 1333 and row 1000 of
    // the 4000 x 3000 photograph, well inside it.
    const auto* row = reinterpret_cast<const QRgb*>(q.constScanLine(y + q.height() / 3));
    uint8_t* p = img.Row(y);
    for (int x = 0; x < 640; ++x, p += 3) {
      p[0] = uint8_t(qBlue(row[x + q.width() / 3]));
      p[1] = uint8_t(qGreen(row[x + q.width() / 3]));
      p[2] = uint8_t(qRed(row[x + q.width() / 3]));
    }
  }
  cpaint::TCPStyle style = cpaint::StyleForEffect(609, 50, 50, 50, 50, 50);
  // The wetness is raised to at least 0.6, so that the strokes are wet whatever the style says.
  style.Wet = std::max(style.Wet, 0.6f);
  cpaint::TPainter p(img, style, 0, false, 0, 0, 0, 0, nullptr, false);
  const float rad = float(state.range(0));
  // The reference is made for radius 8, that of the strokes that paint the canvas next, and stays
  // so for all measured radii.
  p.SetReference(style.BlurFactor * 8);
  auto call = [&p](float r) {
    cpaint::TStrokeCall c = RandomPlaceCall(p, r);
    c.Wv = 1;
    c.Check = false;
    c.Seed = int(999999 * p.Rnd.Next());
    return c;
  };
  // These strokes give the canvas its paint before the paths are measured; the wait after them
  // keeps unfinished relief work out of the timed loop.
  for (int k = 0; k < 3000; ++k)
    if (p.RunStroke(call(8))) p.KeepStroke(p);
  p.WaitRelief();
  struct TPath {
    std::vector<cpaint::TPointF> Pts;
    cpaint::TStrokeCall C;
  };
  std::vector<TPath> paths(200);
  // Each path has four points on a slightly curved line: point k lies k * rad from the start, its
  // direction turned by 0.2 radians more each time. At radius 8 the distances are 0, 8, 16 and 24
  // pixels. Nothing clips a path, so one that starts near an edge may leave the picture.
  for (TPath& t : paths) {
    t.C = call(rad);
    const float a = 6.2832f * p.Rnd.Next();
    for (int k = 0; k < 4; ++k)
      t.Pts.push_back({t.C.PX + float(k) * rad * std::cos(a + 0.2f * float(k)),
                       t.C.PY + float(k) * rad * std::sin(a + 0.2f * float(k))});
  }
  for (auto _ : state) {
    for (const TPath& t : paths) {
      // SSeg holds the length along the path up to each point, and its last entry is the whole
      // length given to BuildBrush. At radius 8 it begins 0, 8, 16.3. It belongs to the painter,
      // so it must be refilled for each path before the call.
      p.SSeg.assign(t.Pts.size(), 0);
      for (size_t k = 1; k < t.Pts.size(); ++k)
        p.SSeg[k] =
            p.SSeg[k - 1] + std::hypot(t.Pts[k].X - t.Pts[k - 1].X, t.Pts[k].Y - t.Pts[k - 1].Y);
      cpaint::TStrokeLay lay;
      benchmark::DoNotOptimize(
          p.BuildBrush(t.Pts, p.SSeg.back(), rad, t.C.R, t.C.G, t.C.B, t.C.Seed, false, lay));
    }
    benchmark::DoNotOptimize(p.KR.data());
  }
  state.counters["strokes/s"] = benchmark::Counter(
      double(paths.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BristleSteps)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

// The planned bounds of 20000 strokes at random seeds, what the painting thread works
// out for every stroke it hands to the workers; args: effect, radius in pixels.
void BM_StrokePlanning(benchmark::State& state) {
  TWorkers workers(8);
  static const TOPImage img = PhotoBgr();
  const cpaint::TCPStyle style = cpaint::StyleForEffect(int(state.range(0)), 50, 50, 50, 50, 50);
  cpaint::TPainter p(img, style, 0, false, 0, 0, 0, 0, nullptr, false);
  const float rad = float(state.range(1));
  p.SetReference(style.BlurFactor * rad);
  std::vector<cpaint::TStrokeCall> calls(20000);
  for (cpaint::TStrokeCall& c : calls) {
    c.PX = p.Rnd.Range(0, float(p.W) - 1);
    c.PY = p.Rnd.Range(0, float(p.H) - 1);
    p.RefAt(c.PX, c.PY, c.TestR, c.TestG, c.TestB);
    // A turn of up to 0.4 radians either way, stored as cosine and sine; the radius varies by a
    // fifth, so 12 becomes 9.6 to 14.4.
    const float a = 0.4f * (2 * p.Rnd.Next() - 1);
    c.RotC = std::cos(a);
    c.RotS = std::sin(a);
    c.Wf = rad * (0.8f + 0.4f * p.Rnd.Next());
  }
  for (auto _ : state) {
    // The areas are summed so that every bound is used and the compiler cannot drop the calls.
    float area = 0;
    for (const cpaint::TStrokeCall& c : calls) {
      float x0, y0, x1, y1;
      p.TraceBounds(c, x0, y0, x1, y1);
      area += (x1 - x0) * (y1 - y0);
    }
    benchmark::DoNotOptimize(area);
  }
  state.counters["strokes/s"] = benchmark::Counter(
      double(calls.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StrokePlanning)
    ->Args({609, 4})
    ->Args({609, 12})
    ->Args({601, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A whole painting; args: effect, workers, preview (a 1280 x 800 part painted at the
// whole picture's brush scale), picture scale in percent.
void BM_Painting(benchmark::State& state) {
  TWorkers workers(int(state.range(1)));
  static const TOPImage full = PhotoBgr();
  const int pct = int(state.range(3));
  TOPImage src;
  // These stay zero for a whole picture; only the preview fills in its place and the size of the
  // full picture.
  int refLong = 0, offX = 0, offY = 0, fullW = 0, fullH = 0;
  if (state.range(2)) {
    // The part covers columns 1400 to 2679 and rows 1100 to 1899 of the 4000 x 3000 photograph. It
    // is copied row by row, three bytes a pixel.
    src.SetSize(1280, 800);
    offX = 1400;
    offY = 1100;
    for (int y = 0; y < 800; ++y)
      std::copy(full.Row(offY + y) + offX * 3, full.Row(offY + y) + (offX + 1280) * 3, src.Row(y));
    refLong = 4000;
    fullW = 4000;
    fullH = 3000;
  } else if (pct < 100) {
    // Both sides shrink by the same percentage in whole numbers: 50 gives 2000 x 1500.
    src = cpaint::DownsampleImage(full, full.W * pct / 100, full.H * pct / 100);
  } else {
    src = full;
  }
  const int code = int(state.range(0));
  const cpaint::TCPStyle style = cpaint::StyleForEffect(code, 30, 60, 50, 50, 50);
  // The veduta of a part grades it by the whole picture.
  const TOPImage* veduta = code == 611 && fullW > 0 ? &full : nullptr;
  // Installed before any painting, since the veduta (611) takes its palette transfer from outside
  // the painters' code.
  cpaint::SetVedutaPaletteTransfer(&BuildPaletteTransfer);
  for (auto _ : state) {
    TOPImage out;
    cpaint::ClassicPaint(src, out, style, nullptr, refLong, offX, offY, fullW, fullH, veduta);
    benchmark::DoNotOptimize(out.Px.data());
  }
}
// Four effects with one and eight workers, first on the whole picture, then as previews: 16 runs.
BENCHMARK(BM_Painting)
    ->ArgsProduct({{600, 604, 508, 611}, {1, 8}, {0}, {100}})
    ->ArgsProduct({{600, 604, 508, 611}, {1, 8}, {1}, {100}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The veduta's own stages on the whole photograph: arg 0 the map of the picture (tone
// curve and colour table), 1 the ruled lines on a painter's canvas; then workers.
void BM_VedutaStages(benchmark::State& state) {
  TWorkers workers(int(state.range(1)));
  static const TOPImage img = PhotoBgr();
  cpaint::SetVedutaPaletteTransfer(&BuildPaletteTransfer);
  // The map needs no painter, so this case returns before one is built.
  if (state.range(0) == 0) {
    for (auto _ : state) {
      const cpaint::TVedutaMap m = cpaint::TVedutaMap::CreateV2(img, false);
      benchmark::DoNotOptimize(m.Table.data());
    }
    return;
  }
  const cpaint::TCPStyle style = cpaint::StyleForEffect(611, 30, 60, 50, 50, 50);
  // The painter is built outside the loop: its scene and flow stages do not count, only the ruled
  // lines do.
  cpaint::TPainter p(img, style, 0, false, 0, 0, 0, 0, nullptr, false);
  for (auto _ : state) p.PaintVedute();
}
BENCHMARK(BM_VedutaStages)
    ->ArgsProduct({{0, 1}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Abstract (507), the pop-art poster (614) and the camera-style filter (612, 613)
// on the whole photograph; args: effect, workers.
void BM_OtherPainters(benchmark::State& state) {
  TWorkers workers(int(state.range(1)));
  static const TOPImage src = PhotoBgr();
  const int code = int(state.range(0));
  for (auto _ : state) {
    TOPImage out;
    if (code == 507) {
      std::vector<cpaint::TCPShape> shapes;
      cpaint::AbstractPaint(src, out, 50, 50, 50, 50, 50, 0, 0, 0, 0, 0, nullptr, &shapes, 1);
    } else if (code == 614) {
      cpaint::CPPomberlain(src, out, 50, 50, 50, 0, 50, 0, 0, 0, 0, nullptr);
    } else {
      // Codes 612 and 613 share this branch and differ in one flag, which goes both to the
      // parameters and to the filter; the two calls must agree on it.
      sony::TSonyParams params;
      sony::SonyParamsApply(params, code == 613, 50, 50, 50, 50, 50);
      sony::SonyEffect(src, out, code == 613, params, 0, 0, 0, nullptr);
    }
    benchmark::DoNotOptimize(out.Px.data());
  }
}
BENCHMARK(BM_OtherPainters)
    ->ArgsProduct({{507, 614, 612, 613}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The nearest peer looks on the same photograph.
void Peer(benchmark::State& state, const QStringList& args, const QString& program = "gmic") {
  // Both names carry the process number, so two benchmark programs running at once do not
  // overwrite each other's pictures.
  const QString in = bench::PeerInput(Photo(), "cp"), out = bench::PeerOutput("cp");
  // The programs order their arguments differently: gmic gets "-v -1 in fx_painting 4,0.5,1.5 -o
  // out", convert gets "in -paint 4 out".
  QStringList all = program == "gmic" ? QStringList{"-v", "-1", in} : QStringList{in};
  all << args << (program == "gmic" ? QStringList{"-o", out} : QStringList{out});
  bench::RunPeer(state, program, all);
  // RunPeer also returns here when it skips the benchmark, so the input is removed in that case
  // too; removing an output that was never written merely returns false.
  QFile::remove(in);
  QFile::remove(out);
}
void BM_Peer_GmicFxPainting(benchmark::State& state) { Peer(state, {"fx_painting", "4,0.5,1.5"}); }
void BM_Peer_ImageMagickPaint(benchmark::State& state) { Peer(state, {"-paint", "4"}, "convert"); }
void BM_Peer_GmicCubism(benchmark::State& state) { Peer(state, {"cubism", "50,10,90,0.7,0"}); }
// The time of a peer includes starting its process, reading the PPM file and writing the result,
// which the painters above do not have to do.
BENCHMARK(BM_Peer_GmicFxPainting)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Peer_ImageMagickPaint)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Peer_GmicCubism)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

MQ_BENCHMARK_QT_MAIN()
