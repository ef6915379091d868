#include "effects/sketch/PencilSketch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "effects/sketch/SketchDraw.h"
#include "effects/sketch/SketchParallel.h"
#include "effects/sketch/SketchRandom.h"
#include "platform/Parallel.h"
#include "platform/Random.h"
#include "platform/Rounding.h"

namespace sketch {
namespace {

constexpr float kTurn = static_cast<float>(30.0 * M_PI / 180.0);
constexpr int kDefaultSeed = 1969;
constexpr int kMargin = 3;

struct TRgb {
  int R, G, B;
};

// A neighbour counts with its colour when it is visible enough, else as white.
inline TRgb Neighbour(uint32_t c) {
  if (ChA(c) < 10) return {255, 255, 255};
  return {static_cast<int>(ChR(c)), static_cast<int>(ChG(c)), static_cast<int>(ChB(c))};
}

inline int Diff(const TRgb& a, const TRgb& b) {
  return std::abs(a.R - b.R) + std::abs(a.G - b.G) + std::abs(a.B - b.B);
}

TGreyTable FlatTable() {
  TGreyTable t;
  t.Width = t.Height = 100;
  t.Values.assign(100 * 100, 128);
  return t;
}

}  // namespace

TPencilSketchSettings TPencilSketchSettings::FromSliders(int p1, int p2, int p3, int p4, int p5) {
  TPencilSketchSettings s;
  s.EdgeThreshold = p1;
  s.Darkening = 4 * p2;
  s.Brightness = plat::RoundI(p3 * 2.55);
  s.Contrast = plat::RoundI(p4 * 1.28);
  s.ColorMix = std::clamp(p5, 0, 100);
  return s;
}

void PencilScan(const TPixels& a, const TPixels& o, const TGreyTable& tex,
                const TPencilSketchSettings& s, TSketchRun& run) {
  const int w = a.Width, h = a.Height;
  if (w < 3 || h < 3) return;
  const int T = s.EdgeThreshold, D = s.Darkening, B = s.Brightness, K = s.Contrast;
  const int M = s.ColorMix, M1 = 100 - s.ColorMix;

  // What does not depend on the draws, row by row on the pool: per pixel its kind
  // and, in o, the finished edge colour or the flat pixel's quantised west
  // neighbour with its grey in the alpha byte.
  enum : uint8_t { kSkip, kEdge, kFlat };
  std::vector<uint8_t> kind(static_cast<size_t>(w) * h);
  auto kindRow = [&](int y) { return kind.data() + static_cast<size_t>(y) * w; };
  ForEachRow(1, h - 1, 16, [&](int y) {
    const uint32_t* up = a.Row(y - 1);
    const uint32_t* mid = a.Row(y);
    const uint32_t* down = a.Row(y + 1);
    uint32_t* out = o.Row(y - 1);
    uint8_t* kr = kindRow(y);
    for (int x = 1; x <= w - 2; ++x) {
      const uint32_t c = mid[x];
      if (ChA(c) < 10) {
        kr[x] = kSkip;
        out[x - 1] = 0;
        continue;
      }
      const TRgb C{static_cast<int>(ChR(c)), static_cast<int>(ChG(c)), static_cast<int>(ChB(c))};
      TRgb W = Neighbour(mid[x - 1]);
      const TRgb NW = Neighbour(up[x - 1]), N = Neighbour(up[x]), SW = Neighbour(down[x - 1]);
      const int e1 = (Diff(C, W) + Diff(C, NW)) / 4;
      const int e2 = (Diff(C, N) + Diff(C, SW)) / 4;
      if (e1 >= T || e2 >= T) {
        const int k = D + e1 + e2;
        const int r1 = Clamp255(W.R - k + 255), g1 = Clamp255(W.G - k + 255),
                  b1 = Clamp255(W.B - k + 255);
        const int grey = (r1 + g1 + b1) / 3;
        kr[x] = kEdge;
        out[x - 1] =
            PackBGRA(Clamp255((M * b1 + M1 * grey) / 100), Clamp255((M * g1 + M1 * grey) / 100),
                     Clamp255((M * r1 + M1 * grey) / 100), ChA(c));
      } else {
        const int g = (3 * C.R + 6 * C.G + C.B) / 10;
        kr[x] = kFlat;
        out[x - 1] = PackBGRA((W.B / 10) * 10, (W.G / 10) * 10, (W.R / 10) * 10, g);
      }
    }
  });

  // The draws, in scan order.
  const int th = tex.Height, tw = tex.Width;
  TRandomDraws rnd;
  int texRow = 0;
  bool halfGrey = false;
  for (int y = 1; y <= h - 2; ++y) {
    if (run.GetCancel()) {
      for (int yy = y - 1; yy < h; ++yy) std::fill_n(o.Row(yy), w, 0u);
      break;
    }
    texRow = y % (th - 2) + 1;
    if (y % 200 == 0) run.Report(plat::RoundI(y * 90.0 / h + 5));
    const uint32_t* mid = a.Row(y);
    const uint8_t* kr = kindRow(y);
    uint32_t* out = o.Row(y - 1);
    for (int x = 1; x <= w - 2; ++x) {
      const uint8_t k = kr[x];
      if (k == kSkip) continue;
      if (rnd.Int(100) >= 92) {
        texRow = rnd.Int(th - 3) + 1;
        halfGrey = rnd.Int(100) > 50;
      }
      if (k == kEdge) {
        halfGrey = rnd.Int(100) > 50;
        texRow = rnd.Int(th - 3) + 1;
        continue;
      }
      const uint32_t q = out[x - 1];
      const int g = static_cast<int>(ChA(q));
      const int wr = static_cast<int>(ChR(q)), wg = static_cast<int>(ChG(q)),
                wb = static_cast<int>(ChB(q));
      int u = rnd.Int(2) + 2 * g;
      if (u >= tw) u = tw - 1;
      const int t = tex.Row(texRow)[u];
      int v = g - t + 2 * B - 254;
      if (halfGrey) v += g / 2;
      v += (g * K) / 64 - K;
      const int greyW = (wr + wg + wb) / 3;
      const int r2 = Clamp255(wr + v), g2 = Clamp255(wg + v), b2 = Clamp255(wb + v),
                k2 = Clamp255(greyW + v);
      out[x - 1] = PackBGRA(Clamp255((b2 * M + k2 * M1) / 100), Clamp255((g2 * M + k2 * M1) / 100),
                            Clamp255((r2 * M + k2 * M1) / 100), ChA(mid[x]));
    }
  }
}

void RenderPencilSketch(const TPixels& src, int p1, int p2, int p3, int p4, int p5,
                        const TGreyTable* texture, TSketchRun& run) {
  const int w = src.Width, h = src.Height;
  if (w <= 0 || h <= 0 || src.Data == nullptr) return;
  const TPencilSketchSettings s = TPencilSketchSettings::FromSliders(p1, p2, p3, p4, p5);
  plat::SetRandSeed(static_cast<uint32_t>(run.ResolveEffectSeed(kDefaultSeed)));

  static const TGreyTable kFlat = FlatTable();
  // The row arithmetic needs at least 4 rows (height - 2 and height - 3).
  const TGreyTable& tex =
      (texture != nullptr && texture->Width > 0 && texture->Height >= 4) ? *texture : kFlat;

  if (!run.Preview) run.Report(5);

  const float ca = std::cos(kTurn), sa = std::sin(kTurn);
  const float c = std::fabs(ca), sn = std::fabs(sa);
  auto turnedSize = [&](int pw, int ph) {
    return std::pair{
        static_cast<int>(std::ceil(pw * static_cast<double>(c) + ph * static_cast<double>(sn))),
        static_cast<int>(std::ceil(pw * static_cast<double>(sn) + ph * static_cast<double>(c)))};
  };
  // The picture is turned with a margin of its own edge pixels, so that its border is
  // no edge against the outside and comes back opaque, and a picture of one pixel
  // still has rows to scan.
  const int margin = kMargin;
  const int wp = w + 2 * margin, hp = h + 2 * margin;
  TPixelBuffer padded(wp, hp);
  ForEachRow(0, hp, 16, [&](int y) {
    const uint32_t* in = src.Row(std::clamp(y - margin, 0, h - 1));
    uint32_t* out = padded.View.Row(y);
    for (int x = 0; x < wp; ++x) out[x] = in[std::clamp(x - margin, 0, w - 1)];
  });
  const auto [w2, h2] = turnedSize(wp, hp);

  auto turned = std::make_unique<TWorkPlane>(w2, h2);
  DrawTurnedCubic(padded.View, turned->View, {ca, sa, w2 / 2.f, h2 / 2.f, -wp / 2.f, -hp / 2.f});
  padded = {};
  Unpremultiply(turned->View);

  TWorkPlane result(w2, h2);
  PencilScan(turned->View, result.View, tex, s, run);
  turned.reset();

  // Turn back: the result plane is unpremultiplied, the destination is not.
  Premultiply(result.View);
  const TPixels dst = run.Destination();
  for (int y = 0; y < dst.Height; ++y) std::fill_n(dst.Row(y), dst.Width, 0u);
  // The scan writes each pixel one row up and one column left: turned back one pixel
  // down and right, it lies where it was read.
  DrawTurnedCubic(result.View, dst, {ca, -sa, w / 2.f, h / 2.f, -w2 / 2.f + 1.f, -h2 / 2.f + 1.f});

  run.CloseReport();
}

}  // namespace sketch
