#pragma once
// A seed-grid layer loop standing in for the layer painting: one checked stroke per
// grid cell in a random cell order, painted serially or through the speculative
// workers.
#include <vector>

#include "engines/classicpainters/Painter.h"
#include "engines/classicpainters/StrokeWorkers.h"

namespace cptest {

// The canvas planes and counts a painting leaves.
struct TCanvas {
  std::vector<float> Cv[3], Cov, Hgt, HGv;
  int Laid = 0, Tried = 0;
};

inline TCanvas Snapshot(const cpaint::TPainter& p) {
  TCanvas r;
  for (int c = 0; c < 3; ++c) r.Cv[c] = *p.Cv[size_t(c)];
  r.Cov = *p.Cov;
  r.Hgt = *p.Hgt;
  r.HGv = *p.HGv;
  r.Laid = p.NLaid;
  r.Tried = p.NTried;
  return r;
}

inline std::vector<cpaint::TStrokeCall> PlanGrid(cpaint::TPainter& p, float rad) {
  using namespace cpaint;
  const int step = std::max(2, int(rad));
  const int gw = (p.W + step - 1) / step, gh = (p.H + step - 1) / step;
  std::vector<int> order(size_t(gw * gh));
  for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  for (size_t i = order.size(); i > 1; --i)
    std::swap(order[i - 1], order[size_t(p.Rnd.Int(int(i)))]);
  std::vector<TStrokeCall> calls;
  for (int cell : order) {
    TStrokeCall c;
    c.PX = std::min(float(p.W) - 0.5f, (cell % gw) * step + p.Rnd.Range(0, float(step)));
    c.PY = std::min(float(p.H) - 0.5f, (cell / gw) * step + p.Rnd.Range(0, float(step)));
    const int j = int(c.PY) * p.W + int(c.PX);
    c.R = p.SceneAt(0, j);
    c.G = p.SceneAt(1, j);
    c.B = p.SceneAt(2, j);
    p.RefAt(c.PX, c.PY, c.TestR, c.TestG, c.TestB);
    c.Wf = rad;
    c.Wv = 0.92f + 0.14f * p.Rnd.Next();
    const float a = p.Rnd.Range(-0.2f, 0.2f);
    c.RotC = std::cos(a);
    c.RotS = std::sin(a);
    c.Check = p.St.Quality > 0;
    c.Seed = std::min(999999, int(1000000 * p.Rnd.Next()));
    calls.push_back(c);
  }
  return calls;
}

// Paints the planned strokes; workers 0 paints serially. Each stroke is published with
// the box of every pixel it can reach, or with pad > 0 a box reaching pad pixels around
// its seed, which must hold the stroke: workers commit strokes out of order when their
// boxes are apart. wideBox and shadowWorkers as for TSpecPainting, fullArea as for
// PublishStroke.
inline void PaintGrid(cpaint::TPainter& p, const std::vector<cpaint::TStrokeCall>& calls,
                      int workers, int pad = 0, int64_t wideBox = 0, int64_t fullArea = 0,
                      int shadowWorkers = -1) {
  using namespace cpaint;
  if (workers <= 0) {
    for (const TStrokeCall& c : calls)
      if (p.RunStroke(c)) p.KeepStroke(p);
    return;
  }
  TSpecPainting run(p, workers, int(calls.size()) + 16, wideBox, false, shadowWorkers);
  const int n = int(calls.size());
  int published = 0;
  for (int k = 0; k < n; ++k) {
    while (published < n && published < k + 2 * workers) {
      const TStrokeCall& c = calls[size_t(published)];
      if (pad > 0)
        run.PublishStroke(c, int(c.PX) - pad, int(c.PY) - pad, int(c.PX) + pad, int(c.PY) + pad,
                          fullArea);
      else
        run.PublishPlanned(c);
      ++published;
    }
    run.ConsumeStroke(k);
  }
}

// A layer as the pipeline paints it: reference, then strokes.
inline void PaintLayers(cpaint::TPainter& p, const std::vector<float>& radii, int workers,
                        int shadowWorkers = -1) {
  for (float r : radii) {
    p.SetReference(std::max(0.5f, p.St.BlurFactor * r));
    PaintGrid(p, PlanGrid(p, r), workers, 0, 0, 0, shadowWorkers);
  }
  p.WaitRelief();
}

}  // namespace cptest
