/*
 * Times brush effects and checks their results, writing a CSV table and, in most of the runs, PNG
 * files into a folder. A synthetic diagonal stroke stands in for a user's brush: its mask gives
 * the crop, the effect runs on that crop, and the output is timed, saved or compared under the
 * mask. The verify run takes the plain crop result as reference and measures the tiled engine and
 * its cache against it. The full run uses no mask and processes the whole source image. Callbacks
 * of the environment go through plat::Synchronize, and an exception while an effect runs becomes
 * an error line, so the remaining effects still get their turn.
 */
#include "retouch/BrushBench.h"

#include <QString>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/EffectServices.h"
#include "core/Graphics.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/MainThread.h"
#include "platform/Random.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/Surface.h"
#include "retouch/BrushEngine.h"
#include "retouch/BrushStamp.h"

namespace {

// A CSV file rewritten after every line, so that a crash leaves the lines so far.
class TCsv {
 public:
  explicit TCsv(std::filesystem::path path) : path_(std::move(path)) {}
  void Line(const std::string& line) {
    text_ += line + "\n";
    // Truncates and writes the whole text again, which is why text_ keeps all lines so far.
    std::ofstream f(path_, std::ios::binary | std::ios::trunc);
    f << text_;
    if (!f) throw plat::Exception("Cannot write " + path_.string());
  }
  // The line under construction, built up in pieces by the caller. It reaches the file only
  // through Flush, so an error handler can still replace it.
  std::string& Pending() { return pending_; }
  void Flush() {
    Line(pending_);
    pending_.clear();
  }

 private:
  std::filesystem::path path_;
  std::string text_, pending_;
};

// Numbers with a decimal point whatever the locale.
std::string Num(double v, int decimals) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

std::string ErrorText(const std::exception& e) {
  return std::string("ERROR ") + plat::ExceptionClassName(e) + ": " + e.what();
}

void SavePng(const gfx::Image& image, const std::filesystem::path& path) {
  // A null image is skipped, so a run without output leaves no PNG.
  if (!image.isNull()) gfx::EncodeImageFile(image, QString::fromStdString(path.string()));
}

// Takes 4 % of the image diagonal, so the stroke scales with the image: 3000 x 4000 has a diagonal
// of 5000 and gets a size of 200.
float StrokeSize(const gfx::Image& base) {
  return std::round(0.04f * std::hypot(float(base.width()), float(base.height())));
}

// Draws from (15 %, 25 %) to (85 %, 75 %) of the image, moved down by dy pixels. The same base and
// dy give the same stroke geometry, which keeps runs comparable.
gfx::Image StrokeMask(const gfx::Image& base, float dy) {
  const float w = float(base.width()), h = float(base.height());
  return MakeBenchStrokeMask(base.width(), base.height(), StrokeSize(base), 0.5f,
                             {{0.15f * w, 0.25f * h + dy}, {0.85f * w, 0.75f * h + dy}});
}

// The area under a mask in two coordinate systems: Display in pixels of env.Base, Source in pixels
// of env.Source. The rectangles may be used only when Ok is true.
struct TCrop {
  gfx::IRect Display, Source;
  bool Ok = false;
};
TCrop CropOf(const TBrushBenchEnv& env, const gfx::Image& mask) {
  TCrop c;
  c.Ok = MaskCropRect(env.Base.dimensions(), env.Source.dimensions(), AlphaBounds(mask), c.Display,
                      c.Source);
  return c;
}

std::array<int, 5> ValuesOf(const TBrushBenchEnv& env, int code) {
  return plat::Synchronize([&] { return env.Values(code); });
}

void Before(const TBrushBenchEnv& env, const gfx::Image& base) {
  plat::Synchronize([&] { env.BeforeRun(base); });
}

// Inverts the colours and keeps alpha. The verify run uses it as a base of equal size but other
// content, to see whether an effect reads the base at all.
gfx::Image Inverted(const gfx::Image& image) {
  auto s = gfx::Surface::MakeRaster(image.width(), image.height());
  if (!s) throw plat::Exception("Could not create surface");
  const gfx::Image src = image.asPremulBGRA();
  for (int y = 0; y < src.height(); ++y)
    for (int x = 0; x < src.width(); ++x) {
      // No premultiplied channel exceeds alpha, so the subtractions below cannot wrap: alpha 128
      // with red 100 gives 28.
      const uint32_t c = src.row32(y)[x], a = c >> 24;
      // premultiplied: 1 - value becomes alpha - value
      const uint32_t r = a - ((c >> 16) & 0xFF), g = a - ((c >> 8) & 0xFF), b = a - (c & 0xFF);
      s->row32(y)[x] = a << 24 | r << 16 | g << 8 | b;
    }
  return s->makeImageSnapshot();
}

}  // namespace

// Turns a comma-separated list into effect codes, in the order given and with duplicates kept. An
// empty list or "all", in any letter case, selects the 41 codes of the ranges below.
std::vector<int> BrushBenchEffects(const std::string& list) {
  std::string l = list;
  std::transform(l.begin(), l.end(), l.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  std::vector<int> codes;
  if (l.empty() || l == "all") {
    for (auto [lo, hi] : {std::pair{100, 105}, {200, 204}, {300, 312}, {400, 405}, {500, 510}})
      for (int c = lo; c <= hi; ++c) codes.push_back(c);
    return codes;
  }
  size_t start = 0;
  // The <= lets a trailing comma produce one last empty part, which fails to parse and is dropped
  // like other parts without a leading number: "101,x,203," gives 101 and 203.
  while (start <= l.size()) {
    const size_t end = std::min(l.find(',', start), l.size());
    int v = 0;
    const std::string part = l.substr(start, end - start);
    if (std::from_chars(part.data(), part.data() + part.size(), v).ec == std::errc())
      codes.push_back(v);
    start = end + 1;
  }
  return codes;
}

// Returns either exactly five values or none. Parts that do not parse are dropped first, so
// "1,2,x,4,5" counts as four and gives no overrides.
std::vector<int> BrushBenchOverrides(const std::string& list) {
  std::vector<int> v = list.empty() ? std::vector<int>() : BrushBenchEffects(list);
  return v.size() == 5 ? v : std::vector<int>();
}

// Compares two crops where the mask is painted. a and b start at rect's top left corner, while
// mask covers the full image, hence the offset in its index only. largest is the greatest channel
// difference; share is the fraction of painted pixels that differ at all, so 25 of 1000 gives
// 0.025. Both stay 0 when nothing is painted.
void DiffUnderMask(const gfx::Image& a, const gfx::Image& b, const gfx::Image& mask,
                   const gfx::IRect& rect, int& largest, double& share) {
  largest = 0;
  share = 0;
  const gfx::Image pa = a.asPremulBGRA(), pb = b.asPremulBGRA(), m = mask.asPremulBGRA();
  int64_t painted = 0, differing = 0;
  for (int y = 0; y < rect.height(); ++y)
    for (int x = 0; x < rect.width(); ++x) {
      // Alpha is the top byte, so a value up to 0xFFFFFF means alpha 0, a pixel the brush did not
      // touch.
      if (m.row32(rect.top + y)[rect.left + x] <= 0xFFFFFFu) continue;
      ++painted;
      const uint32_t ca = pa.row32(y)[x], cb = pb.row32(y)[x];
      int d = 0;
      for (int k = 0; k < 32; k += 8)
        d = std::max(d, std::abs(int((ca >> k) & 0xFF) - int((cb >> k) & 0xFF)));
      largest = std::max(largest, d);
      differing += d > 0;
    }
  if (painted > 0) share = double(differing) / double(painted);
}

// Runs each effect twice and times the crop search, the effect, the masking and the compositing
// separately. With engine set, the effect goes through the tiled path, otherwise through the plain
// crop path.
void RunBrushBench(const std::string& folder, const std::vector<int>& codes, bool engine,
                   const TBrushBenchEnv& env) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  const gfx::Image stroke = StrokeMask(env.Base, 0);
  SavePng(stroke, fs::path(folder) / "mask.png");
  TCsv csv(fs::path(folder) / "bench.csv");
  csv.Line(plat::Format("# image %dx%d", env.Base.width(), env.Base.height()));
  csv.Line("effect,run,crop_w,crop_h,t_bounds_ms,t_effect_ms,t_mask_ms,t_composite_ms");
  for (int code : codes) {
    const std::array<int, 5> p = ValuesOf(env, code);
    for (int run = 1; run <= 2; ++run) {
      try {
        auto t0 = std::chrono::steady_clock::now();
        const TCrop c = CropOf(env, stroke);
        const double tBounds = Ms(t0);
        if (!c.Ok) continue;
        // Called before the clock is restarted, so the preparation is not part of the effect's
        // time.
        Before(env, env.Base);
        t0 = std::chrono::steady_clock::now();
        gfx::Image out;
        if (engine) {
          int reach = 0;
          // CacheKey also sets reach, so it must run before the effect call that takes both.
          const std::string key = plat::Synchronize([&] { return env.CacheKey(code, p, reach); });
          // Without this the second run could take the first run's tiles and would time the cache
          // instead of the effect.
          ClearMaskTileCache();
          int64_t processed = 0;
          out = ApplyEffectUnderMask(env.Base, env.Source, stroke, c.Display, c.Source, code, p,
                                     reach, key, processed);
        } else {
          out = RunEffectOnCrop(env.Base, env.Source, c.Display, c.Source, code, p, {});
        }
        const double tEffect = Ms(t0);
        t0 = std::chrono::steady_clock::now();
        // The output covers only the crop, so the mask is cut to the same rectangle before its
        // alpha is applied.
        const gfx::Image masked = MaskImageByAlpha(out, stroke.makeSubset(c.Display));
        const double tMask = Ms(t0);
        t0 = std::chrono::steady_clock::now();
        const gfx::Image composite =
            CompositeOver(env.Base, masked, c.Display.left, c.Display.top, 1.0f);
        const double tComposite = Ms(t0);
        SavePng(composite.makeSubset(c.Display),
                fs::path(folder) / plat::Format("e%d_run%d.png", code, run));
        csv.Line(plat::Format("%d,%d,%d,%d,", code, run, c.Display.width(), c.Display.height()) +
                 Num(tBounds, 1) + "," + Num(tEffect, 1) + "," + Num(tMask, 1) + "," +
                 Num(tComposite, 1));
      } catch (const std::exception& e) {
        csv.Line(plat::Format("%d,%d,", code, run) + ErrorText(e));
      }
    }
  }
  // Written last, so a file without this line comes from a run that was cut short.
  csv.Line("# done");
}

// Checks per effect whether the plain path repeats itself, whether it depends on the base image,
// which reach makes the tiled path match it, and whether cached tiles still match for a second
// stroke. Differences are 0 when the results are identical.
void RunBrushVerify(const std::string& folder, const std::vector<int>& codes,
                    const TBrushBenchEnv& env) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  const gfx::Image stroke1 = StrokeMask(env.Base, 0);
  // Moved by a third of the brush size, so it overlaps the first stroke and can reuse part of its
  // tiles: a size of 200 shifts it by about 67 pixels.
  const gfx::Image stroke2 = StrokeMask(env.Base, StrokeSize(env.Base) / 3);
  const TCrop c1 = CropOf(env, stroke1), c2 = CropOf(env, stroke2);
  const gfx::Image inverted = Inverted(env.Base);
  TCsv csv(fs::path(folder) / "verify.csv");
  csv.Line(plat::Format("# image %dx%d brush %d crop %dx%d", env.Base.width(), env.Base.height(),
                        int(StrokeSize(env.Base)), c1.Display.width(), c1.Display.height()));
  csv.Line(
      "effect,det_max,det_frac,basedep_max,t_old_ms,reach:max:frac:t_ms:mpx x5,cache_reach,"
      "s2_old_ms,s2_cached_ms,s2_max,s2_mpx");
  if (!c1.Ok || !c2.Ok) {
    csv.Line("# done");
    return;
  }
  // Produces the reference result on the plain path. BeforeRun is called inside, here and in tile
  // below, so the times of both paths include it and stay comparable.
  auto old = [&](const gfx::Image& base, const TCrop& c, int code, const std::array<int, 5>& p) {
    Before(env, base);
    return RunEffectOnCrop(base, env.Source, c.Display, c.Source, code, p, {});
  };
  auto tile = [&](const gfx::Image& mask, const TCrop& c, int code, const std::array<int, 5>& p,
                  int reach, const std::string& key, int64_t& processed) {
    Before(env, env.Base);
    return ApplyEffectUnderMask(env.Base, env.Source, mask, c.Display, c.Source, code, p, reach,
                                key, processed);
  };
  for (int code : codes) {
    std::string& line = csv.Pending();
    try {
      const std::array<int, 5> p = ValuesOf(env, code);
      auto t0 = std::chrono::steady_clock::now();
      const gfx::Image old1 = old(env.Base, c1, code, p);
      const double tOld = Ms(t0);
      // The same input a second time: any difference from old1 comes from the effect itself.
      const gfx::Image old2 = old(env.Base, c1, code, p);
      int dmax = 0;
      double dfrac = 0;
      DiffUnderMask(old1, old2, stroke1, c1.Display, dmax, dfrac);
      line = plat::Format("%d,%d,", code, dmax) + Num(dfrac, 4);
      const gfx::Image oldInv = old(inverted, c1, code, p);
      int bmax = 0;
      double bfrac = 0;
      DiffUnderMask(old1, oldInv, stroke1, c1.Display, bmax, bfrac);
      line += plat::Format(",%d,", bmax) + Num(tOld, 0);
      // An effect that differs from its own repeat cannot serve as a reference, so the comparisons
      // with the tiled path are left out.
      if (dmax != 0) {
        line += ",nondeterministic";
      } else {
        int cacheReach = 0;
        for (int reach : {8, 16, 32, 48, 64}) {
          int64_t processed = 0;
          t0 = std::chrono::steady_clock::now();
          const gfx::Image t = tile(stroke1, c1, code, p, reach, "", processed);
          const double ms = Ms(t0);
          int m = 0;
          double f = 0;
          DiffUnderMask(old1, t, stroke1, c1.Display, m, f);
          // The reaches ascend, so this keeps the smallest one with an exact match: differences of
          // 5, 0, 0 at 8, 16, 32 give 16. It stays 0 when none matches.
          if (m == 0 && cacheReach == 0) cacheReach = reach;
          line += plat::Format(",%d:%d:", reach, m) + Num(f, 4) + ":" + Num(ms, 0) + ":" +
                  Num(double(processed) / 1e6, 2);
        }
        // Tests the cache only with a reach that matched and an effect that ignored the base.
        // Otherwise these columns are missing and the policy field follows the reaches directly,
        // so fields cannot be read by position alone.
        if (cacheReach > 0 && bmax == 0) {
          t0 = std::chrono::steady_clock::now();
          const gfx::Image oldS2 = old(env.Base, c2, code, p);
          const double tOld2 = Ms(t0);
          ClearMaskTileCache();
          int64_t processed = 0;
          // The result is dropped; this call only fills the cache, so that the second stroke below
          // is timed with tiles already present.
          tile(stroke1, c1, code, p, cacheReach, "bench", processed);
          t0 = std::chrono::steady_clock::now();
          const gfx::Image cached = tile(stroke2, c2, code, p, cacheReach, "bench", processed);
          const double tCached = Ms(t0);
          // The key "bench" is the same for every effect, so tiles left here could be taken for
          // those of the next one.
          ClearMaskTileCache();
          int m = 0;
          double f = 0;
          DiffUnderMask(oldS2, cached, stroke2, c2.Display, m, f);
          line += plat::Format(",%d,", cacheReach) + Num(tOld2, 0) + "," + Num(tCached, 0) +
                  plat::Format(",%d,", m) + Num(double(processed) / 1e6, 2);
        }
        int reach = 0;
        const std::string key = plat::Synchronize([&] { return env.CacheKey(code, p, reach); });
        // This part tests the reach and key that the environment itself chooses; a reach below 1
        // means it does not want the tiled path for this effect.
        if (reach < 1) {
          line += ",policy:off";
        } else {
          ClearMaskTileCache();
          int64_t processed = 0;
          int m1 = 0, m2 = 0;
          double f = 0;
          DiffUnderMask(old1, tile(stroke1, c1, code, p, reach, key, processed), stroke1,
                        c1.Display, m1, f);
          const gfx::Image oldS2 = old(env.Base, c2, code, p);
          // Uses the key of the first stroke without clearing in between, so tiles kept from that
          // stroke are checked as well.
          DiffUnderMask(oldS2, tile(stroke2, c2, code, p, reach, key, processed), stroke2,
                        c2.Display, m2, f);
          ClearMaskTileCache();
          line += plat::Format(",policy:%d:%d:%d", reach, m1, m2);
        }
      }
    } catch (const std::exception& e) {
      // Assigns instead of appending, so a half-built line is replaced by the error.
      line = plat::Format("%d,", code) + ErrorText(e);
    }
    csv.Flush();
  }
  csv.Line("# done");
}

// Compares the plain crop run without a mask and with the stroke passed as its last argument, two
// runs of each, to show what the mask saves in time.
void RunBrushWorkBench(const std::string& folder, const std::vector<int>& codes,
                       const TBrushBenchEnv& env) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  const gfx::Image stroke = StrokeMask(env.Base, 0);
  const TCrop c = CropOf(env, stroke);
  TCsv csv(fs::path(folder) / "work.csv");
  if (c.Ok) SavePng(stroke.makeSubset(c.Display), fs::path(folder) / "mask_crop.png");
  csv.Line("effect,old1_ms,old2_ms,work1_ms,work2_ms");
  for (int code : codes) {
    if (!c.Ok) break;
    try {
      const std::array<int, 5> p = ValuesOf(env, code);
      std::string line = plat::Format("%d", code);
      for (int k = 0; k < 4; ++k) {
        // Runs 0 and 1 are the old1 and old2 columns, 2 and 3 are work1 and work2; k % 2 + 1 gives
        // the number in the file name.
        const bool work = k >= 2;
        Before(env, env.Base);
        const auto t0 = std::chrono::steady_clock::now();
        const gfx::Image out = RunEffectOnCrop(env.Base, env.Source, c.Display, c.Source, code, p,
                                               work ? stroke : gfx::Image());
        // Reads the clock before the PNG is written, so encoding does not count.
        line += "," + Num(Ms(t0), 0);
        SavePng(out, fs::path(folder) /
                         plat::Format("e%d_%s%d.png", code, work ? "work" : "old", k % 2 + 1));
      }
      csv.Line(line);
    } catch (const std::exception& e) {
      csv.Line(plat::Format("%d,", code) + ErrorText(e));
    }
  }
  csv.Line("# done");
}

void RunFullBench(const std::string& folder, const std::vector<int>& codes,
                  const TBrushBenchEnv& env) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  TCsv csv(fs::path(folder) / "full.csv");
  csv.Line(plat::Format("# image %dx%d", env.Source.width(), env.Source.height()));
  csv.Line("effect,run,ms,phases");
  for (int code : codes) {
    const std::array<int, 5> p = ValuesOf(env, code);
    for (int run = 1; run <= 2; ++run) {
      try {
        Before(env, env.Base);
        // A new surface per run, filled from the source again, so the second run does not start
        // from the first one's result.
        auto surface = gfx::Surface::MakeRaster(env.Source.width(), env.Source.height());
        if (!surface) throw plat::Exception("Could not create surface");
        surface->canvas()->drawImage(env.Source, 0, 0);
        // Seeding again before each run makes both draw the same random numbers, so their images
        // can be compared.
        plat::SetRandSeed(20260926);
        StartTimingLog();
        const auto t0 = std::chrono::steady_clock::now();
        ProcessEffectOnSurface(env.Source, *surface, code, p[0], p[1], p[2], p[3], p[4], false);
        // Taken before the timing log is closed, so collecting the phases is not measured.
        const double ms = Ms(t0);
        const std::string phases = EndTimingLog();
        csv.Line(plat::Format("%d,%d,", code, run) + Num(ms, 0) + "," + phases);
        SavePng(surface->makeImageSnapshot(),
                fs::path(folder) / plat::Format("f%d_run%d.png", code, run));
      } catch (const std::exception& e) {
        csv.Line(plat::Format("%d,", code) + ErrorText(e));
      }
    }
  }
  csv.Line("# done");
}
