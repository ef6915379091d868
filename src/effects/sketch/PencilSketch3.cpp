#include "effects/sketch/PencilSketch3.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "effects/sketch/SketchParallel.h"
#include "effects/sketch/SketchRandom.h"
#include "effects/sketch/SketchRunner.h"
#include "effects/sketch/SketchTiles.h"
#include "platform/Rounding.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace sketch {
namespace {

constexpr int kSteerProbes = 16;
constexpr double kSteerFirst = -1.2;
constexpr double kSteerStep = 0.17142857142857143;
constexpr int kMaxSteps = 5000;
// Start tries whose pixels are asked for ahead of the draws that pick them.
constexpr int kFetchTries = 8;
// Pixels ahead of a walker whose tile is asked for.
constexpr double kAhead = 10;
// Start-point draws between two looks at the cancel flag.
constexpr uint32_t kStartPollMask = (1u << 20) - 1;

// What a walker reads and writes at a pixel, in one word: the drawing's grey
// (opaque until the end), the working source's red and its R + G + B.
inline int ToneOf(uint32_t cell) { return static_cast<int>(cell & 0xFFu); }
inline int RedOf(uint32_t cell) { return static_cast<int>((cell >> 8) & 0xFFu); }
inline int SumOf(uint32_t cell) { return static_cast<int>(cell >> 16); }

struct TSheet {
  int W = 0, H = 0;
  std::vector<uint32_t> S;  // working source, BGRA over white
  std::vector<uint8_t> A;   // source alpha
  TTiledPlane<uint32_t> Cells;
  size_t At(int x, int y) const { return static_cast<size_t>(y) * W + x; }
  TPixels SView() { return {S.data(), W, H, W}; }
};

// The grey sheet as opaque words into a plane of its size.
void SheetInto(const TSheet& sh, const TPixels& out) {
  ForRows(sh.H, 32, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint32_t* o = out.Row(y);
      for (int x = 0; x < sh.W; ++x)
        o[x] = 0xFF000000u | (static_cast<uint32_t>(ToneOf(sh.Cells(x, y))) * 0x010101u);
    }
  });
}

gfx::Image SheetImage(const TSheet& sh) {
  std::vector<uint32_t> words(static_cast<size_t>(sh.W) * sh.H);
  SheetInto(sh, {words.data(), sh.W, sh.H, sh.W});
  return gfx::Image::MakeCopyBGRA(sh.W, sh.H, words.data(), static_cast<size_t>(sh.W) * 4);
}

TPixels SurfacePixels(gfx::Surface& dst) {
  if (!dst.prepareWrite()) return {};
  return {dst.row32(0), dst.width(), dst.height(), static_cast<ptrdiff_t>(dst.rowBytes() / 4)};
}

inline int Channel(uint32_t c, int k) { return static_cast<int>((c >> (8 * k)) & 0xFFu); }

// The walker's steering arc and its own direction, worked out once: the angle
// never changes, so every step reads the same cosines and sines.
struct TDirections {
  double Cos[kSteerProbes], Sin[kSteerProbes], Off[kSteerProbes];
  double Cos0, Sin0;
  void Set(float angle) {
    double off = kSteerFirst;
    for (int j = 0; j < kSteerProbes; ++j) {
      Off[j] = off;
      Cos[j] = std::cos(angle + off);
      Sin[j] = std::sin(angle + off);
      off += kSteerStep;
    }
    Cos0 = std::cos(static_cast<double>(angle));
    Sin0 = std::sin(static_cast<double>(angle));
  }
};

class TWalkers {
 public:
  TWalkers(TSheet& sh, const TPencil3Settings& s, TSketchRun& run)
      : Sh(sh),
        Set(s),
        Run(run),
        Divisor(std::max(1, (255 - s.Length) / 8 + 8)),
        Decay(s.Length / 1500.0 + 0.7),
        Tolerance(s.Blending / 3) {}

  void Walk(TRandomDraws& rnd) {
    const int w = Sh.W, h = Sh.H;
    int x, y;
    for (uint32_t tries = 1;; ++tries) {
      if ((tries & kStartPollMask) == 0) Run.CheckCancellation();
      x = rnd.Int(w);
      y = rnd.Int(h);
      x = std::max(x, 1);
      y = std::max(y, 1);
      if (x >= w - 1) x = w - 2;
      if (y >= h - 1) y = h - 2;
      const int X = rnd.Int(255);
      // The start pixel kFetchTries tries on, should this try and the next be refused.
      FetchStart(rnd, 3 * kFetchTries - 2);
      if (X > SumOf(Sh.Cells(x, y)) / 3) break;
    }

    // Edge direction: per channel, the largest of the three.
    int Gx = 0, Gy = 0;
    {
      const uint32_t* up = Sh.S.data() + Sh.At(0, y - 1);
      const uint32_t* mid = Sh.S.data() + Sh.At(0, y);
      const uint32_t* down = Sh.S.data() + Sh.At(0, y + 1);
      for (int k = 0; k < 3; ++k) {
        auto c = [k](const uint32_t* row, int xx) { return Channel(row[xx], k); };
        const int gy = 3 * c(up, x - 1) + 10 * c(up, x) + 3 * c(up, x + 1) - 3 * c(down, x - 1) -
                       10 * c(down, x) - 3 * c(down, x + 1);
        const int gx = 3 * c(up, x - 1) + 10 * c(mid, x - 1) + 3 * c(down, x - 1) -
                       3 * c(up, x + 1) - 10 * c(mid, x + 1) - 3 * c(down, x + 1);
        Gy = k == 0 ? gy : std::max(Gy, gy);
        Gx = k == 0 ? gx : std::max(Gx, gx);
      }
    }
    const int gm = std::abs(Gx) + std::abs(Gy);
    float angle;
    if (gm > Set.Blending + 1) {
      angle = std::atan2(static_cast<float>(Gy), static_cast<float>(Gx)) + 1.5707f;
    } else if (rnd.Int(100) < 27) {
      angle = rnd.Int(100) <= 50 ? 3.81229f : 0.6707f;
    } else {
      angle = rnd.Int(100) <= 50 ? 2.74159f : -0.4f;
    }
    rnd.Float();
    const bool weak = gm < Set.Blending + 1;
    Dir.Set(angle);

    double s = (768 - SumOf(Sh.Cells(x, y))) >> 6;
    double e = x, d = y;
    for (int n = 0; n < kMaxSteps;) {
      if (n % 100 == 0) Run.CheckCancellation();
      uint32_t& cell = Sh.Cells(x, y);
      const int wk = ToneOf(cell);
      int E = (3 * wk - SumOf(cell)) / Divisor;
      int tone;
      if (E <= -5) {
        tone = std::min(255, RoundEvenD(1.1 * RedOf(cell)));
      } else {
        E = std::max(E, 0);
        tone = (wk * (255 - E)) >> 8;
      }
      cell = (cell & ~0xFFu) | static_cast<uint32_t>(tone);

      double ce = Dir.Cos0, se = Dir.Sin0;
      if (rnd.Int(100) >= 25) {
        // The darkest probe within the tolerance, the later one winning; without
        // branches on the picture, which no predictor learns.
        int best = 768, pick = -1;
        for (int j = 0; j < kSteerProbes; ++j) {
          const int px = RoundEvenD(e + Dir.Cos[j]), py = RoundEvenD(d + Dir.Sin[j]);
          const bool inside = static_cast<unsigned>(px - 1) < static_cast<unsigned>(w - 2) &&
                              static_cast<unsigned>(py - 1) < static_cast<unsigned>(h - 2);
          const int sum = SumOf(Sh.Cells(inside ? px : 1, inside ? py : 1));
          const bool take = inside & (sum - best < Tolerance);
          best = take ? sum : best;
          pick = take ? j : pick;
        }
        if (pick >= 0) {
          ce = Dir.Cos[pick];
          se = Dir.Sin[pick];
        }
      }
      if (weak) {
        const double F = rnd.Float() * 0.3 - 0.15;
        ce = std::cos(angle + F);
        se = std::sin(angle + F);
      }
      e += ce;
      d += se;
      x = RoundEvenD(e);
      y = RoundEvenD(d);
      ++n;
      // The tile some steps ahead along the walker's heading.
      Sh.Cells.Fetch(std::clamp(x + static_cast<int>(kAhead * Dir.Cos0), 0, w - 1),
                     std::clamp(y + static_cast<int>(kAhead * Dir.Sin0), 0, h - 1));
      s *= Decay;
      if (s < 0.01) break;
      if (x < 1) x = 1, e = 1;
      if (y < 1) y = 1, d = 1;
      if (x >= w - 1) x = w - 2, e = w - 2;
      if (y >= h - 1) y = h - 2, d = h - 2;
    }
  }

 public:
  // Asks for the cache lines of the start pixel that the draws ahead and ahead + 1
  // will pick; the walk of a walker ends before its successor's draws, so this
  // serves for the first tries of the next walker too.
  [[gnu::always_inline]] void FetchStart(const TRandomDraws& rnd, int ahead) const {
    const int w = Sh.W, h = Sh.H;
    const int x = std::min(std::max(rnd.PeekInt(ahead, w), 1), w - 2);
    const int y = std::min(std::max(rnd.PeekInt(ahead + 1, h), 1), h - 2);
    Sh.Cells.FetchCell(x, y);
    __builtin_prefetch(reinterpret_cast<const char*>(Sh.S.data()) + Sh.At(x, y) * 4);
  }
  [[gnu::always_inline]] void FetchStarts(const TRandomDraws& rnd) const {
    for (int t = 0; t < kFetchTries; ++t) FetchStart(rnd, 3 * t + 1);
  }

 private:
  TSheet& Sh;
  const TPencil3Settings& Set;
  TSketchRun& Run;
  const int Divisor;
  const double Decay;
  const int Tolerance;
  TDirections Dir;
};

// Some pixel in the start area can be accepted (the start draw X is at most 254).
bool CanStart(const TSheet& sh) {
  for (int y = 1; y <= sh.H - 2; ++y)
    for (int x = 1; x <= sh.W - 2; ++x)
      if (SumOf(sh.Cells(x, y)) / 3 < 254) return true;
  return false;
}

// The colour of a grey v tinted by the working source's pixel c at mix.
inline uint32_t Tint(int v, uint32_t c, double mix) {
  if (v > 200) return 0xFF000000u | (static_cast<uint32_t>(v) * 0x010101u);
  const int R = static_cast<int>(ChR(c)), G = static_cast<int>(ChG(c)),
            B = static_cast<int>(ChB(c));
  const int lum = (30 * R + 59 * G + 11 * B) / 100;
  const int chroma = std::max({R, G, B}) - std::min({R, G, B});
  int r = v, g = v, b = v;
  if (chroma >= 10 && lum >= 5) {
    double o = static_cast<double>(v) / lum;
    if (o < 0.7) o = 0.7 * o + 0.21;
    r = Clamp255(RoundEvenD(R * o));
    g = Clamp255(RoundEvenD(G * o));
    b = Clamp255(RoundEvenD(B * o));
    const double t = std::min(1.0, chroma / 50.0);
    r = RoundEvenD(v * (1 - t) + r * t);
    g = RoundEvenD(v * (1 - t) + g * t);
    b = RoundEvenD(v * (1 - t) + b * t);
  }
  auto mixed = [&](int ch) { return static_cast<uint32_t>(RoundEvenD(v * (1 - mix) + ch * mix)); };
  return PackBGRA(mixed(b), mixed(g), mixed(r), 255);
}

}  // namespace

TPencil3Settings TPencil3Settings::FromSliders(int p1, int p2, int p3, int p4, int p5) {
  TPencil3Settings s;
  s.Iterations = plat::RoundI(p1 * 2.55);
  s.Length = plat::RoundI(p2 * 2.55);
  s.Blending = plat::RoundI(p3 * 2.55);
  s.Contrast = plat::RoundI(p4 * 2.55);
  s.Colour = plat::RoundI(p5 * 2.55);
  return s;
}

int64_t TPencil3Settings::LastWalker(int w, int h) const {
  return plat::Round(static_cast<double>(100 * Iterations + 1000) * std::min(35.0, w / 200.0) *
                     std::min(35.0, h / 200.0));
}

void BoostLocalContrast(const TPixels& s, int strength, TSketchRun& run) {
  run.CheckCancellation();
  const int w = s.Width, h = s.Height;
  if (w <= 0 || h <= 0) return;
  // Channel means (blue, green, red), from exact sums.
  std::vector<int64_t> rowSums(static_cast<size_t>(h) * 3, 0);
  ForRows(h, 64, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      int64_t b = 0, g = 0, r = 0;
      const uint32_t* row = s.Row(y);
      for (int x = 0; x < w; ++x) {
        b += ChB(row[x]);
        g += ChG(row[x]);
        r += ChR(row[x]);
      }
      rowSums[3 * y] = b;
      rowSums[3 * y + 1] = g;
      rowSums[3 * y + 2] = r;
    }
  });
  int64_t total[3] = {0, 0, 0};
  for (int y = 0; y < h; ++y)
    for (int k = 0; k < 3; ++k) total[k] += rowSums[3 * y + k];
  const int64_t count = static_cast<int64_t>(w) * h;
  const int mean[3] = {static_cast<int>(total[0] / count), static_cast<int>(total[1] / count),
                       static_cast<int>(total[2] / count)};

  // The copy the windows read: the picture with its edges repeated 9 pixels out.
  const std::vector<uint32_t> copy = [&] {
    std::vector<uint32_t> c(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) std::copy_n(s.Row(y), w, c.data() + static_cast<size_t>(y) * w);
    return c;
  }();
  auto at = [&](int x, int y) {
    return copy[static_cast<size_t>(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)];
  };

  constexpr int kChunk = 128;
  for (int c0 = 0; c0 < h - 1; c0 += kChunk) {
    run.CheckCancellation();
    ForRowBlocks(c0, std::min(h - 1, c0 + kChunk), 8, [&](int y0, int y1) {
      // Column sums of the 9 rows around y over the padded columns -4 .. w + 3.
      const int pw = w + 8;
      std::vector<int32_t> col(static_cast<size_t>(pw) * 3, 0);
      for (int y = y0; y < y1; ++y) {
        if (y == y0) {
          std::fill(col.begin(), col.end(), 0);
          for (int r = y - 4; r <= y + 4; ++r)
            for (int i = 0; i < pw; ++i) {
              const uint32_t p = at(i - 4, r);
              for (int k = 0; k < 3; ++k) col[3 * i + k] += Channel(p, k);
            }
        } else {
          for (int i = 0; i < pw; ++i) {
            const uint32_t out = at(i - 4, y - 5), in = at(i - 4, y + 4);
            for (int k = 0; k < 3; ++k) col[3 * i + k] += Channel(in, k) - Channel(out, k);
          }
        }
        int sum[3] = {0, 0, 0};
        for (int i = 0; i < 9; ++i)
          for (int k = 0; k < 3; ++k) sum[k] += col[3 * i + k];
        uint32_t* row = s.Row(y);
        for (int x = 0; x < w - 1; ++x) {
          if (x > 0)
            for (int k = 0; k < 3; ++k) sum[k] += col[3 * (x + 8) + k] - col[3 * (x - 1) + k];
          const uint32_t v = copy[static_cast<size_t>(y) * w + x];
          int ch[3];
          for (int k = 0; k < 3; ++k) {
            const int vk = Channel(v, k);
            const int local = (sum[k] - vk) / 80;
            const int ref = (2 * local + mean[k]) / 3;
            ch[k] = Clamp255(vk + plat::RoundI((vk - ref) * strength / 100.0));
          }
          row[x] = PackBGRA(ch[0], ch[1], ch[2], ChA(v));
        }
      }
    });
  }
}

void RenderPencilSketch3(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4,
                         int p5, TSketchRun& run) {
  run.CheckCancellation();
  gfx::Image keep;
  const TPixels px = SourcePixels(src, keep);
  if (px.Empty() || dst.width() != px.Width || dst.height() != px.Height) return;
  const TPencil3Settings set = TPencil3Settings::FromSliders(p1, p2, p3, p4, p5);
  const int w = px.Width, h = px.Height;

  TSheet sh;
  sh.W = w;
  sh.H = h;
  const size_t n = static_cast<size_t>(w) * h;
  sh.S.resize(n);
  sh.A.resize(n);
  sh.Cells.Reset(w, h, 0);
  ForRows(h, 32, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint32_t* row = px.Row(y);
      for (int x = 0; x < w; ++x) {
        const uint32_t c = row[x], a = ChA(c);
        const size_t i = sh.At(x, y);
        sh.A[i] = static_cast<uint8_t>(a);
        if (a < 10) {
          sh.S[i] = kOpaqueWhite;
          continue;
        }
        const double f = 1 - a / 255.0;
        auto over = [&](uint32_t ch) {
          return static_cast<uint32_t>(RoundEvenD(ch * a / 255.0 + f * 255));
        };
        sh.S[i] = PackBGRA(over(ChB(c)), over(ChG(c)), over(ChR(c)), a);
      }
    }
  });
  keep = {};

  if (set.Contrast > 0) BoostLocalContrast(sh.SView(), set.Contrast, run);
  // Whole tiles to each block of rows.
  ForRows(h, 8, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t c = sh.S[sh.At(x, y)];
        sh.Cells(x, y) = 0xFFu | (ChR(c) << 8) | ((ChR(c) + ChG(c) + ChB(c)) << 16);
      }
  });

  const int64_t maxi = set.LastWalker(w, h);
  const int64_t step = std::max<int64_t>(1, maxi / 20);
  if (!run.Preview) run.UpdateProgressBar(0);
  // Pictures under 3 pixels have no start area; one whose every start pixel is
  // too light to be accepted would draw start points for ever.
  if (w >= 3 && h >= 3 && CanStart(sh)) {
    TWalkers walkers(sh, set, run);
    TRandomDraws rnd;
    int ticks = 0;
    for (int64_t i = 0; i <= maxi; ++i) {
      run.CheckCancellation();
      if (i % step == 0 || i == maxi) {
        const int pct = maxi > 0 ? plat::RoundI(static_cast<double>(i) / maxi * 100) : 100;
        if (!run.Preview) {
          run.UpdateProgressBar(pct);
          if (++ticks % 4 == 0) {
            const TPixels out = SurfacePixels(dst);
            if (!out.Empty()) {
              SheetInto(sh, out);
              run.ShowIntermediate(dst.makeImageSnapshot(), -1, true, false);
            }
          }
        } else if (i % (5 * step) == 0) {
          run.Report(pct);
          run.ShowPreviewSheet(SheetImage(sh));
        }
      }
      walkers.Walk(rnd);
      walkers.FetchStarts(rnd);
    }
  }

  // The colour pass, the source alpha and the copy into the destination,
  // premultiplied.
  const TPixels out = SurfacePixels(dst);
  if (!out.Empty()) {
    const double mix = set.Colour / 255.0;
    ForRows(h, 32, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        uint32_t* o = out.Row(y);
        for (int x = 0; x < w; ++x) {
          const size_t i = sh.At(x, y);
          const int v = ToneOf(sh.Cells(x, y));
          uint32_t c = set.Colour > 0 ? Tint(v, sh.S[i], mix)
                                      : 0xFF000000u | (static_cast<uint32_t>(v) * 0x010101u);
          c = (c & 0x00FFFFFFu) | (static_cast<uint32_t>(sh.A[i]) << 24);
          o[x] = sh.A[i] == 255 ? c : gfx::PremultiplyColor(c);
        }
      }
    });
  }
  if (run.Preview) {
    run.ShowPreviewSheet(dst.makeImageSnapshot());
    run.CloseReport();
  } else {
    run.UpdateProgressBar(101);
  }
}

}  // namespace sketch

void DynamicPencil(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
                   bool preview) {
  sketch::TRunnerSketchRun run(dst, preview);
  sketch::RenderPencilSketch3(src, dst, p1, p2, p3, p4, p5, run);
}
