#include "engines/oldpaintings/PaletteKnife.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engines/oldpaintings/OldPaintingsAsync.h"
#include "engines/oldpaintings/OldPaintingsData.h"
#include "engines/oldpaintings/OldPaintingsRandom.h"
#include "engines/oldpaintings/PaletteKnifeStamp.h"
#include "platform/Rounding.h"

namespace {

struct TP4Cand {
  int X = 0, Y = 0, lside = 0, sside = 0;
  double Angle = 0;
  int Col = 0;
  TKnifeCorners C;
};

struct TP4Part {
  int64_t Before = 0, After = 0;
  int Cnt = 0;
};

inline int Sq(int v) { return v * v; }

// One band's sums for every candidate; fills each quad into temp, scores the pixels
// that took the colour and restores temp from dest.
void EvaluateCandidates(const std::vector<TP4Cand>& cands, int n, TOPImage& temp,
                        const TOPImage& source, const TOPImage& dest, int dw, int y0, int y1,
                        TP4Part* parts) {
  for (int i = 0; i < n; ++i) {
    const TP4Cand& c = cands[i];
    FillQuadBand(temp, c.C.P, c.Col, dw, y0, y1);
    const int cb = c.Col & 255, cg = (c.Col >> 8) & 255, cr = (c.Col >> 16) & 255;
    TP4Part part;
    const int r0 = std::max(c.C.miny, y0), r1 = std::min(c.C.maxy, y1 - 1);
    for (int y = r0; y <= r1; ++y) {
      const uint8_t* t = temp.Row(y);
      const uint8_t* s = source.Px.data() + size_t(y) * dw * 3;
      const uint8_t* d = dest.Px.data() + size_t(y) * dw * 3;
      for (int x = c.C.minx; x <= c.C.maxx; ++x) {
        const uint8_t* tp = t + x * 3;
        if (tp[0] != cb || tp[1] != cg || tp[2] != cr) continue;
        const uint8_t* sp = s + x * 3;
        const uint8_t* dp = d + x * 3;
        part.After += (Sq(sp[0] - cb) + Sq(sp[1] - cg) + Sq(sp[2] - cr)) / 3;
        part.Before += (Sq(sp[0] - dp[0]) + Sq(sp[1] - dp[1]) + Sq(sp[2] - dp[2])) / 3;
        ++part.Cnt;
      }
    }
    parts[i] = part;
    const int q0 = std::max({c.C.miny - 1, 0, y0}), q1 = std::min(c.C.maxy, y1 - 1);
    const int x0 = std::max(c.C.minx - 1, 0), x1 = c.C.maxx;
    if (x1 < x0) continue;
    for (int y = q0; y <= q1; ++y)
      std::memcpy(temp.Row(y) + x0 * 3, dest.Px.data() + (size_t(y) * dw + x0) * 3,
                  size_t(x1 - x0 + 1) * 3);
  }
}

}  // namespace

TKnifeCorners StrokeCorners(double x, double y, double l, double s, double angle) {
  const double d = std::sqrt((l / 2) * (l / 2) + (s / 2) * (s / 2));
  const double base = std::atan(s / l);
  const double a = angle * 3.141592653589793 / 180;
  const double g = base + a, m = base - a;
  TKnifeCorners c;
  const auto pt = [](double px, double py) {
    return TQuadPoint{plat::RoundI(px), plat::RoundI(py)};
  };
  c.P[0] = pt(x - d * std::cos(g), y - d * std::sin(g));
  c.P[1] = pt(x + d * std::cos(m), y - d * std::sin(m));
  c.P[2] = pt(x + d * std::cos(g), y + d * std::sin(g));
  c.P[3] = pt(x - d * std::cos(m), y + d * std::sin(m));
  const int w = plat::RoundI(s * std::fabs(std::sin(a)) + l * std::fabs(std::cos(a)));
  const int h = plat::RoundI(s * std::fabs(std::cos(a)) + l * std::fabs(std::sin(a)));
  const int rx = plat::RoundI(x), ry = plat::RoundI(y);
  c.minx = rx - w / 2;
  c.maxx = rx + w / 2;
  c.miny = ry - h / 2;
  c.maxy = ry + h / 2;
  return c;
}

std::array<gfx::Point, 4> StrokeQuadF(double x, double y, double l, double s, double angle) {
  const double d = std::sqrt((l / 2) * (l / 2) + (s / 2) * (s / 2));
  const double base = std::atan(s / l);
  const double a = angle * 3.141592653589793 / 180;
  const double g = base + a, m = base - a;
  const auto pt = [](double px, double py) { return gfx::Point{float(px), float(py)}; };
  return {
      pt(x - d * std::cos(g), y - d * std::sin(g)), pt(x + d * std::cos(m), y - d * std::sin(m)),
      pt(x + d * std::cos(g), y + d * std::sin(g)), pt(x - d * std::cos(m), y + d * std::sin(m))};
}

void OldPainting4(const TOPImage& src, TOPImage& dst, int minSize, int maxSize, int iterations,
                  int transparency, int precision, const TOPProgress& progress,
                  const std::vector<TOPBrush>& brushes,
                  const TKnifeStrokeCallback& strokeCallback) {
  LoadOldBrushes();
  std::vector<TOPBrush> builtIn;
  if (brushes.empty()) builtIn.assign(OldBrushes().begin() + 1, OldBrushes().end());
  const std::vector<TOPBrush>& list = brushes.empty() ? builtIn : brushes;

  int s = 7;
  TOPImage source, dest, temp, canvas;
  source.SetSize(src.W / 7, src.H / 7);
  if (source.W < 4 || source.H < 4) {
    dst = src;
    return;
  }
  ResampleBilinear(src, source);
  dest.SetSize(source.W, source.H);

  TOPRandom rnd{uint32_t(ResolveOPSeed(1969))};
  int iter = iterations * 8 + 1;
  const auto sides = [&](int& mn, int& mx) {
    mn = minSize / s + 1;
    mx = maxSize / s + 1;
    if (mn > mx) mx = mn + 1;
  };
  int minS = 0, maxS = 0;
  sides(minS, maxS);
  constexpr int kThreshold = 96;
  iter = int(plat::Floor(std::sqrt(double(s * s) * source.W * source.H / 275217.0) * 100 * iter) /
             100) +
         1;
  temp.SetSize(source.W * s + s, source.H * s + s);
  temp.Fill(255);
  canvas.SetSize(temp.W, temp.H);
  canvas.Fill(255);
  dest.Fill(255);
  if (progress) progress(0, canvas);

  TOPTeam team(1);
  TOPTeamInstall install(team);
  TOPAsync async;
  int refresh = 1;
  std::vector<TP4Cand> cands;
  std::vector<TP4Part> parts;

  for (int j = 0; j <= iter; ++j) {
    if (s > 1) {
      const int h = (100 - j * 100 / iter) / 20;
      if (h != s) {
        s = std::max(1, h);
        source.SetSize(src.W / s, src.H / s);
        ResampleBilinear(dest, temp);
        dest.SetSize(source.W, source.H);
        ResampleNearest(temp, dest);
        ResampleBilinear(src, source);
        sides(minS, maxS);
      }
    }
    const int dw = dest.W, dh = dest.H;
    const int passes = j * 15 / iter + 1;
    for (int k = 0; k <= passes; ++k) {
      const int nc = j > iter / 4 ? precision * 7 + 1 : precision + 1;
      const int n = nc + 1;
      if (int(cands.size()) < n) cands.resize(n);
      for (int i = 0; i < n; ++i) {
        TP4Cand& c = cands[i];
        c.X = rnd.Next(dw - 2) + 2;
        c.Y = rnd.Next(dh - 2) + 2;
        int best = 0;
        const int tries = j * 8 / iter + 1;
        for (int t = 0; t < tries && best <= 4800; ++t) {
          const int tx = rnd.Next(dw - 2) + 2, ty = rnd.Next(dh - 2) + 2;
          const uint8_t* sp = source.Px.data() + (size_t(ty) * dw + tx) * 3;
          const uint8_t* dp = dest.Px.data() + (size_t(ty) * dw + tx) * 3;
          const int e = (Sq(sp[0] - dp[0]) + Sq(sp[1] - dp[1]) + Sq(sp[2] - dp[2])) / 3;
          if (e > best) best = e, c.X = tx, c.Y = ty;
        }
        if (j < iter / 4)
          c.lside = std::min(512, std::max(3 * maxS, std::max(source.W, source.H) / 10));
        else
          c.lside = rnd.Next((iter - j) * maxS) / iter + minS;
        const int q = j < iter * 3 / 10   ? 2
                      : j < iter * 5 / 10 ? 16
                      : j < iter * 7 / 10 ? 3
                      : j < iter * 8 / 10 ? 12
                                          : 5;
        c.sside = rnd.Next(c.lside) + c.lside / q + 1;
        const uint8_t* sp = source.Px.data() + (size_t(c.Y) * dw + c.X) * 3;
        c.Col = sp[0] + sp[1] * 256 + sp[2] * 65536;
        c.Angle = rnd.Next(360);
      }
      // The corners are cheap: computing them here saves a round trip of the team.
      for (int i = 0; i < n; ++i) {
        TP4Cand& c = cands[i];
        c.C = StrokeCorners(c.X, c.Y, c.lside, c.sside, c.Angle);
        c.C.minx = std::clamp(c.C.minx, 0, dw - 1);
        c.C.maxx = std::clamp(c.C.maxx, 0, dw - 1);
        c.C.miny = std::clamp(c.C.miny, 0, dh - 1);
        c.C.maxy = std::clamp(c.C.maxy, 0, dh - 1);
      }
      int64_t area = 0;
      for (int i = 0; i < n; ++i)
        area += int64_t(cands[i].C.maxx - cands[i].C.minx + 1) *
                (cands[i].C.maxy - cands[i].C.miny + 1);
      const int bands = area < 8000 || team.Size() < 2 ? 1 : std::min(2 * team.Size(), dh);
      if (int(parts.size()) < bands * n) parts.resize(size_t(bands) * n);
      const auto band = [&](int b) {
        EvaluateCandidates(cands, n, temp, source, dest, dw, b * dh / bands, (b + 1) * dh / bands,
                           parts.data() + size_t(b) * n);
      };
      if (bands == 1)
        band(0);
      else
        team.Run(bands, band);

      int chosen = -1;
      int64_t bestGain = 0;
      for (int i = 0; i < n; ++i) {
        int64_t before = 0, after = 0, cnt = 1;
        for (int b = 0; b < bands; ++b) {
          const TP4Part& p = parts[size_t(b) * n + i];
          before += p.Before, after += p.After, cnt += p.Cnt;
        }
        const int64_t gain = before - after;
        if (gain / cnt > kThreshold && gain > bestGain) bestGain = gain, chosen = i;
      }
      if (chosen >= 0) {
        const TP4Cand& c = cands[chosen];
        const TOPBrush& brush = list[rnd.Next(int(list.size()))];
        const TKnifeCorners box = StrokeCorners(c.X, c.Y, c.lside, c.sside, c.Angle);
        const int cb = c.Col & 255, cg = (c.Col >> 8) & 255, cr = (c.Col >> 16) & 255;
        FillQuad(dest, box.P, uint8_t(cb), uint8_t(cg), uint8_t(cr));
        async.Wait();
        CopyImageRect(canvas, temp, box.minx * s, box.miny * s, box.maxx * s + 1, box.maxy * s + 1);
        async.Start(StampJob(double(c.X) * s, double(c.Y) * s, double(c.lside) * s,
                             double(c.sside) * s, c.Angle, canvas, cr, cg, cb, brush,
                             transparency));
        if (strokeCallback)
          strokeCallback(StrokeQuadF(double(c.X) * s, double(c.Y) * s, double(c.lside) * s,
                                     double(c.sside) * s, c.Angle),
                         c.Col);
      }
      if (progress && k % 8 == 0) {
        async.Wait();
        progress(std::min(99, j * 100 / iter), canvas);
      }
    }
    if (refresh < j * 16 / iter) {
      ++refresh;
      async.Wait();
      ResampleBilinear(canvas, dest);
    }
  }
  async.Wait();
  TOPImage out;
  out.SetSize(src.W, src.H);
  for (int y = 0; y < src.H; ++y) std::memcpy(out.Row(y), canvas.Row(y), size_t(src.W) * 3);
  dst = std::move(out);
}
