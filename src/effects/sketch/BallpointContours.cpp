/*
 * Turns the line map into curved outline strokes. A row-by-row scan starts a chain at a strong
 * line pixel not yet visited, and the chain advances in 1.5 pixel steps until the line ends, bends
 * too far, meets visited ground or the border, or reaches a random length. A long enough chain is
 * reduced to one quadratic curve with width, opacity and end flicks. The visited marks and the
 * random stream are shared by the chains, so a change in scan order or in the number of draws
 * alters the strokes that follow.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/sketch/BallpointMaps.h"
#include "effects/sketch/BallpointStrokes.h"
#include "effects/sketch/SketchPixels.h"

namespace sketch {

namespace {

struct TPt {
  float X, Y;
};

class TTracer {
 public:
  TTracer(const TPenStrokeInput& in, TPenRandom& rnd, TPenStrokeList& out)
      : In(in), W(in.W), H(in.H), Rnd(rnd), Out(out), Visited(size_t(in.W) * in.H, 0) {
    // Room for the longest chain: with S = 1 the limit is at most 60 pixels, which is 40 steps or
    // 41 points, and MaxPts is 42.
    MaxPts = static_cast<int>(std::ceil(double(in.S) * 60.0 / 1.5)) + 2;
    Chain.resize(MaxPts);
    Amp = in.Irr * in.Irr;
  }

  void Run() {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const size_t o = size_t(y) * W + x;
        if (In.LineMap[o] > 30 && !Visited[o]) TraceFrom(x, y);
      }
  }

 private:
  // The largest value of map around the pixel nearest (fx, fy), at least floor.
  int Max3(const uint8_t* map, float fx, float fy, int floor) const {
    const int px = RoundEven(fx), py = RoundEven(fy);
    int m = floor;
    for (int y = std::max(0, py - 1); y <= std::min(H - 1, py + 1); ++y)
      for (int x = std::max(0, px - 1); x <= std::min(W - 1, px + 1); ++x)
        m = std::max(m, int(map[size_t(y) * W + x]));
    return m;
  }
  int LineMax3(float fx, float fy) const { return Max3(In.LineMap, fx, fy, 0); }
  int WidthMax3(float fx, float fy) const { return Max3(In.WidthMap, fx, fy, 1); }
  bool VisitedOrOutside(float fx, float fy) const {
    const int px = RoundEven(fx), py = RoundEven(fy);
    if (px < 0 || py < 0 || px >= W || py >= H) return true;
    return Visited[size_t(py) * W + px] != 0;
  }
  // Marks a disc: i * i + j * j <= 5 keeps the 5 x 5 square without its four corners.
  void MarkVisited(float fx, float fy) {
    const int px = RoundEven(fx), py = RoundEven(fy);
    for (int j = -2; j <= 2; ++j)
      for (int i = -2; i <= 2; ++i) {
        if (i * i + j * j > 5) continue;
        const int x = px + i, y = py + j;
        if (x >= 0 && y >= 0 && x < W && y < H) Visited[size_t(y) * W + x] = 1;
      }
  }

  // Takes the main axis of the line strengths in a 7 x 7 window from their weighted second
  // moments. A horizontal line gives cxx = 4, cyy = 0 and so (1, 0); a vertical one gives (0, 1).
  // The axis has no sense of direction, which TraceStep settles. False when the window holds no
  // line.
  bool LineOrientation(float fx, float fy, float& c, float& s) const {
    const int px = RoundEven(fx), py = RoundEven(fy);
    long sv = 0, sj = 0, si = 0, sjj = 0, sii = 0, sij = 0;
    for (int i = -3; i <= 3; ++i) {
      const int y = py + i;
      if (y < 0 || y >= H) continue;
      for (int j = -3; j <= 3; ++j) {
        const int x = px + j;
        if (x < 0 || x >= W) continue;
        const long v = In.LineMap[size_t(y) * W + x];
        if (v == 0) continue;
        sv += v;
        sj += v * j;
        si += v * i;
        sjj += v * j * j;
        sii += v * i * i;
        sij += v * i * j;
      }
    }
    if (sv <= 0) return false;
    const double n = double(sv);
    const double mx = sj / n, my = si / n;
    const double cxx = sjj / n - mx * mx, cyy = sii / n - my * my, cxy = sij / n - mx * my;
    const double theta = 0.5 * std::atan2(2.0 * cxy, cxx - cyy);
    c = static_cast<float>(std::cos(theta));
    s = static_cast<float>(std::sin(theta));
    return true;
  }

  // Moves p across the line to the weighted mean of five samples along the normal: strengths 0, 0,
  // 100, 200, 100 give 400 / 400, a shift of one pixel. Without any line p stays as it was.
  bool CentreOnLine(TPt& p, float nx, float ny) const {
    int sum = 0, moment = 0;
    for (int k = -2; k <= 2; ++k) {
      const int g = LineMax3(p.X + float(k) * nx, p.Y + float(k) * ny);
      sum += g;
      moment += k * g;
    }
    if (sum <= 0) return false;
    const float shift = float(moment) / float(sum);
    p.X += nx * shift;
    p.Y += ny * shift;
    return true;
  }

  bool TraceStep() {
    float nx, ny;
    if (!LineOrientation(P.X, P.Y, nx, ny)) return false;
    float dot = nx * Dx + ny * Dy;
    if (dot < 0) {
      nx = -nx;
      ny = -ny;
      dot = -dot;
    }
    const float turn = std::atan2(Dx * ny - Dy * nx, dot);
    if (std::fabs(turn) > 0.8726646f) return false;
    const float next = Total + turn;
    // The heading, summed from the start of the chain, may span at most 40 degrees: 25 to one side
    // and later 20 to the other ends it. The state changes only after the last test, so a failed
    // step leaves P and the heading intact.
    if (std::max(Maximum, next) - std::min(Minimum, next) > 0.6981317f) return false;
    TPt q{P.X + 1.5f * nx, P.Y + 1.5f * ny};
    if (!CentreOnLine(q, -ny, nx)) return false;
    if (LineMax3(q.X, q.Y) <= 30 || VisitedOrOutside(q.X, q.Y)) return false;
    P = q;
    Dx = nx;
    Dy = ny;
    Total = next;
    Minimum = std::min(Minimum, Total);
    Maximum = std::max(Maximum, Total);
    return true;
  }

  void TraceFrom(int x, int y) {
    float c, s;
    if (!LineOrientation(float(x), float(y), c, s)) {
      MarkVisited(float(x), float(y));
      return;
    }
    P = {float(x), float(y)};
    Dx = c;
    Dy = s;
    CentreOnLine(P, -s, c);
    const TPt start = P;
    Total = Minimum = Maximum = 0;
    // The chain runs one way from its start; the opposite heading is tried only when the first
    // step fails.
    if (!TraceStep()) {
      Dx = -Dx;
      Dy = -Dy;
      P = start;
      if (!TraceStep()) {
        MarkVisited(float(x), float(y));
        return;
      }
    }
    Chain[0] = start;
    int n = 1;
    const float limit = (Rnd.Next() * 45.0f + 15.0f) * In.S;
    do {
      Chain[n] = P;
      ++n;
      // Marking lags two points behind. The disc reaches beyond 2 pixels and a step is 1.5, so
      // marking the newest point would make the next step fail on the chain's own marks. The last
      // two points are marked after the loop, also for chains too short to emit.
      if (n >= 3) MarkVisited(Chain[n - 3].X, Chain[n - 3].Y);
    } while (n < MaxPts && float(n - 1) * 1.5f < limit && TraceStep());
    for (int k = std::max(0, n - 2); k < n; ++k) MarkVisited(Chain[k].X, Chain[k].Y);
    if (float(n - 1) * 1.5f >= 4.0f * In.S) Emit(n);
  }

  // The offset depends on position alone, so neighbouring strokes shift together. It stays within
  // 11 * S * Amp: 2.75 pixels for S = 1 and Irr = 0.5.
  void Jitter(TPt& p) const {
    if (Amp == 0.0f) return;
    const float S = In.S;
    const float k = 2.0f * S * Amp;
    const float dx = ((ValueNoise(p.X, p.Y, 160 * S, 23) - 0.5f) * 8.0f +
                      (ValueNoise(p.X, p.Y, 32 * S, 37) - 0.5f) * 3.0f) *
                     k;
    const float dy = ((ValueNoise(p.X, p.Y, 160 * S, 29) - 0.5f) * 8.0f +
                      (ValueNoise(p.X, p.Y, 32 * S, 41) - 0.5f) * 3.0f) *
                     k;
    p.X += dx;
    p.Y += dy;
  }

  void Emit(int n) {
    if (Rnd.Next() < 0.1f) return;
    TPt p0 = Chain[0], p2 = Chain[n - 1];
    TPt m = Chain[n / 2];
    if (n % 2 == 0)
      m = {(Chain[n / 2 - 1].X + Chain[n / 2].X) / 2, (Chain[n / 2 - 1].Y + Chain[n / 2].Y) / 2};
    const float sx = p0.X + p2.X, sy = p0.Y + p2.Y;
    // A factor of 1 would send the curve through m; 0.65 keeps that share of the bow. With both
    // ends at height 0 and m at 4, c is 5.2 and the curve peaks at 2.6.
    TPt c{sx / 2 + (2 * m.X - sx) * 0.65f, sy / 2 + (2 * m.Y - sy) * 0.65f};
    if (std::hypot(p2.X - p0.X, p2.Y - p0.Y) < 0.5f) return;
    TPt mid{(p0.X + 2 * c.X + p2.X) / 4, (p0.Y + 2 * c.Y + p2.Y) / 4};
    Jitter(p0);
    Jitter(mid);
    Jitter(p2);
    // The jitter moved a point on the curve, so the control point is solved back from it.
    c = {2 * mid.X - (p0.X + p2.X) / 2, 2 * mid.Y - (p0.Y + p2.Y) / 2};
    long darkness = 0, width = 0;
    for (int k = 0; k < n; ++k) {
      darkness += LineMax3(Chain[k].X, Chain[k].Y);
      width += WidthMax3(Chain[k].X, Chain[k].Y);
    }
    float a =
        (float(darkness) / float(n)) / 150.0f *
        ((ValueNoise((p0.X + p2.X) / 2, (p0.Y + p2.Y) / 2, In.OpacityNoise, 13) - 0.5f) * 1.4f +
         1.0f);
    if (a > 1.2f) a = 1.2f;
    if (a < 0.03f) return;
    float w = In.W0 * (1.0f + float(In.P1) * 0.5f / 100.0f) *
              ((Rnd.Next() - 0.5f) * 0.5f * In.Irr + 1.0f);
    if (w < 0.85f) w = 0.85f;
    float e0 = 0, e1 = 0;
    if (In.Pf > Rnd.Next()) e0 = (Rnd.Next() * 24.0f + 6.0f) * In.J;
    if (In.Pf > Rnd.Next()) e1 = (Rnd.Next() * 24.0f + 6.0f) * In.J;
    const float wm = float(width) / float(n);
    // Wide lines thicken the stroke up to fivefold: w = 1 becomes 3.5 at a mean width of 5, and 5
    // at a mean width of 10.
    w = std::max(w, std::min(5.0f * w, 0.7f * wm));
    Out.Add({p0.X, p0.Y, c.X, c.Y, p2.X, p2.Y, w, e0, e1, a});
  }

  const TPenStrokeInput& In;
  const int W, H;
  TPenRandom& Rnd;
  TPenStrokeList& Out;
  std::vector<uint8_t> Visited;
  std::vector<TPt> Chain;
  int MaxPts = 0;
  float Amp = 0;
  TPt P{};
  float Dx = 0, Dy = 0, Total = 0, Minimum = 0, Maximum = 0;
};

}  // namespace

// Appends to the contour list without resetting its Count.
void TraceContours(const TPenStrokeInput& in, TPenRandom& rnd, TPenStrokeList* lists) {
  TTracer tracer(in, rnd, lists[kContourList]);
  tracer.Run();
}

}  // namespace sketch
