/*
 * Turns a style's palette into a table that maps a colour to the nearest paintable one. The build
 * decodes the tubes to linear light, mixes them in pairs, then searches the mixtures for each grid
 * colour by Lab distance at that grid colour's luminance. Lookups afterwards only interpolate in
 * the finished table. The cached entry point keeps one table for the process and rebuilds it when
 * the palette key changes.
 */
#include "engines/classicpainters/PaletteLookup.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include "engines/classicpainters/PaintTiles.h"
#include "engines/classicpainters/PainterMath.h"
#include "engines/classicpainters/PainterRaster.h"
#include "platform/Format.h"

namespace cpaint {

namespace {

// Linear light to sRGB; negative input gives 0, while values above 1 are not clamped.
double Encode(double v) {
  if (v <= 0) return 0;
  if (v <= 0.0031308) return v * 12.92;
  return 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

float Lum(const float* c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

// Brings the linear colour c of luminance yc to luminance y.
void ToLuminance(const float* c, float yc, float y, float* out) {
  // Luminance is a weighted sum with weights totalling 1, so blending towards white by t lands on
  // y. From yc 0.2 to y 0.6, t is 0.5 and a channel of 0.1 becomes 0.55. Darkening scales all
  // channels alike, keeping their ratios. The small floors avoid dividing by zero for white and
  // black.
  if (y > yc) {
    const float t = (y - yc) / std::max(0.000001f, 1 - yc);
    for (int k = 0; k < 3; ++k) out[k] = c[k] + (1 - c[k]) * t;
  } else {
    const float t = y / std::max(0.000001f, yc);
    for (int k = 0; k < 3; ++k) out[k] = c[k] * t;
  }
}

struct TCache {
  std::string Key;
  TPaletteLUT Lut;
};
TCache gCache;
std::atomic<int> gBuilds{0};

}  // namespace

// Must cover every style field that BuildPaletteLUT reads, or the cache would return a table built
// for another style. Divisionism counts only as on or off, because its amount does not alter the
// mixtures.
std::string PaletteKey(const TCPStyle& s) {
  std::string key = fmt::format("{}/{}/", s.MixSteps, s.Divisionism > 0 ? 1 : 0);
  const int n = std::min(s.PaletteCount, 16);
  for (int i = 0; i < n; ++i) key += fmt::format("{:06X}", s.Palette[i]);
  return key;
}

TPaletteLUT BuildPaletteLUT(const TCPStyle& s) {
  const int n = std::min(s.PaletteCount, 16);
  // With no palette all four pointers stay null, so Colors must be checked before a lookup.
  if (n <= 0) return {};
  auto tubes = std::make_shared<std::vector<std::vector<float>>>();
  for (int i = 0; i < n; ++i) {
    const uint32_t c = s.Palette[i];
    std::vector<float> t(3);
    const int bytes[3] = {int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255)};
    // The floor keeps every channel above zero, since the mixing below takes its logarithm.
    for (int k = 0; k < 3; ++k)
      t[size_t(k)] = std::max(0.004f, float(DecodeSrgb(bytes[k] / 255.0)));
    tubes->push_back(std::move(t));
  }
  const int m = std::max(1, s.MixSteps);
  auto mixes = std::make_shared<std::vector<TMix>>();
  auto add = [&](const float* c, int i, int j, float w) {
    mixes->push_back({c[0], c[1], c[2], Lum(c), i, j, w});
  };
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      const float* a = (*tubes)[size_t(i)].data();
      const float* b = (*tubes)[size_t(j)].data();
      if (i == j) {
        add(a, i, j, 1);
      } else if (m > 1) {
        // Pure tubes are added once by the i == j case, so only inner shares are made here: m = 4
        // gives 0.75, 0.5 and 0.25 of tube i.
        for (int k = 1; k <= m - 1; ++k) {
          const float w = float(1.0 - double(k) / m);
          float c[3];
          for (int ch = 0; ch < 3; ++ch) {
            // Divisionism averages the light; otherwise a weighted geometric mean gives a darker
            // mixture, as pigments do. Equal parts of 0.04 and 0.64 give 0.34 the first way and
            // 0.16 the second.
            if (s.Divisionism > 0)
              c[ch] = w * a[ch] + (1 - w) * b[ch];
            else
              c[ch] = std::exp(w * std::log(a[ch]) + (1 - w) * std::log(b[ch]));
          }
          add(c, i, j, w);
        }
      }
    }
  }
  auto colors = std::make_shared<std::vector<float>>(size_t(21 * 21 * 21 * 3));
  auto best = std::make_shared<std::vector<int32_t>>(size_t(21 * 21 * 21));
  std::vector<float> dec(21);
  // Grid steps are even in sRGB-encoded values, which is why the lookup takes encoded input and
  // scales it by 20.
  for (int k = 0; k <= 20; ++k) dec[size_t(k)] = float(DecodeSrgb(k / 20.0));
  const size_t nm = mixes->size();
  for (int r = 0; r <= 20; ++r) {
    for (int g = 0; g <= 20; ++g) {
      for (int b = 0; b <= 20; ++b) {
        const float grid[3] = {dec[size_t(r)], dec[size_t(g)], dec[size_t(b)]};
        const float y = Lum(grid);
        float gl, ga, gb;
        CPRgbToLab(grid[0], grid[1], grid[2], gl, ga, gb);
        float bestD = std::numeric_limits<float>::infinity();
        size_t bi = 0;
        float bestC[3] = {0, 0, 0};
        for (size_t k = 0; k < nm; ++k) {
          const TMix& mx = (*mixes)[k];
          const float mc[3] = {mx.R, mx.G, mx.B};
          float c[3];
          ToLuminance(mc, mx.Y, y, c);
          float l, a, bb;
          CPRgbToLab(c[0], c[1], c[2], l, a, bb);
          const float d = (l - gl) * (l - gl) + (a - ga) * (a - ga) + (bb - gb) * (bb - gb);
          // The strict comparison keeps the earliest mixture on a tie.
          if (d < bestD) {
            bestD = d;
            bi = k;
            std::copy(c, c + 3, bestC);
          }
        }
        // Red varies slowest, with strides 441, 21 and 1; PaletteLUTLookup repeats this layout.
        const size_t idx = size_t(441 * r + 21 * g + b);
        (*best)[idx] = int32_t(bi);
        for (int ch = 0; ch < 3; ++ch) (*colors)[idx * 3 + size_t(ch)] = float(Encode(bestC[ch]));
      }
    }
  }
  TPaletteLUT lut;
  lut.Colors = colors;
  lut.BestMix = best;
  lut.Mixes = mixes;
  lut.Tubes = tubes;
  return lut;
}

void PaletteLUTLookup(const float* colors, float r, float g, float b, float& orr, float& og,
                      float& ob) {
  auto split = [](float v, int& i, float& f) {
    v = std::clamp(v, 0.0f, 1.0f) * 20;
    // Capping the cell at 19 keeps its upper neighbour inside the table: an input of 1 gives cell
    // 19 with fraction 1.
    i = std::min(19, int(v));
    f = v - float(i);
  };
  int ri, gi, bi;
  float fr, fg, fb;
  split(r, ri, fr);
  split(g, gi, fg);
  split(b, bi, fb);
  float out[3] = {0, 0, 0};
  for (int dr = 0; dr <= 1; ++dr) {
    const float wr = dr ? fr : 1 - fr;
    for (int dg = 0; dg <= 1; ++dg) {
      const float wg = dg ? fg : 1 - fg;
      for (int db = 0; db <= 1; ++db) {
        const float w = wr * wg * (db ? fb : 1 - fb);
        const float* c = colors + size_t(3 * (441 * (ri + dr) + 21 * (gi + dg) + bi + db));
        out[0] += w * c[0];
        out[1] += w * c[1];
        out[2] += w * c[2];
      }
    }
  }
  orr = out[0];
  og = out[1];
  ob = out[2];
}

void ColorAtLightness(const float* c, float l, float& r, float& g, float& b) {
  float o[3];
  ToLuminance(c, Lum(c), l, o);
  r = float(Encode(o[0]));
  g = float(Encode(o[1]));
  b = float(Encode(o[2]));
}

TPaletteLUT CachedPaletteLUT(const TCPStyle& s) {
  // Held through the build, so simultaneous callers with the same key wait for one table instead
  // of each making their own.
  std::lock_guard<std::mutex> lock(PainterUnitLock());
  const std::string key = PaletteKey(s);
  if (key != gCache.Key) {
    gCache.Lut = BuildPaletteLUT(s);
    // Set after the table, so a build that throws leaves the old key with its old table.
    gCache.Key = key;
    gBuilds.fetch_add(1);
  }
  return gCache.Lut;
}

int PaletteLUTBuilds() { return gBuilds.load(); }

}  // namespace cpaint
