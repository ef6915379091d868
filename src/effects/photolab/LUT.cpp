/*
 * Grades a picture through a 3D colour table. ApplyLUT asks the provider for the current choice on
 * the main thread, takes the parsed table from a one-entry cache or parses it with TCubeParser,
 * and lets GradeRows write the graded pixels to the surface. Adjust then redraws that result
 * through colour and blur or sharpening filters, so it has to follow the grading. Without a usable
 * table the picture is drawn unchanged. The provider and the cache have separate locks, and
 * neither lock is held while a table is being parsed.
 */
#include "effects/photolab/LUT.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <streambuf>
#include <string_view>

#include "core/EffectProgress.h"
#include "core/EffectRunState.h"
#include "core/IEffectHost.h"
#include "effects/photolab/PhotoLabPixels.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/Parallel.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ColorFilters.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/ImageFilters.h"
#include "platform/gfx/Paint.h"
#include "platform/gfx/Surface.h"

using namespace photolab;

namespace {

constexpr size_t kReadBuffer = 131072;
constexpr int kRowBlock = 64;

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Parts of a line split at blanks and tabs, runs counting once.
int SplitParts(std::string_view s, std::string_view* parts, int maxParts) {
  // The count returned may exceed maxParts. Callers test only for too few parts, so a line with
  // extra words still passes, and nothing is stored beyond the array.
  int n = 0;
  size_t i = 0;
  while (i < s.size() && n < maxParts) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    const size_t b = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    parts[n++] = s.substr(b, i - b);
  }
  // Further parts are only counted.
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    ++n;
  }
  return n;
}

// A finite number in the invariant format, else def.
float FloatOr(std::string_view s, float def) {
  // from_chars accepts no leading plus sign, so one is removed here; a second one makes the text
  // malformed.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return def;
  double v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text has to be a number: "0.5x" gives def, as does a value out of range.
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return def;
  const float f = static_cast<float>(v);
  return std::isfinite(f) ? f : def;
}

int IntOr(std::string_view s, int def) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return def;
  int v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return def;
  return v;
}

// Takes the text line by line, then Finish checks the entry count and gives up the table. Entries
// are accepted only after a valid size line, and once Stop is set the reader feeds no more lines.
struct TCubeParser {
  TCubeLut Lut;
  int64_t Wanted = 0;  // N^3
  int64_t Read = 0;
  bool Stop = false;

  void Invalidate() {
    Lut.Size = 0;
    Lut.Table.clear();
    Stop = true;
  }

  void Line(std::string_view raw) {
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#') return;
    const size_t sp = line.find(' ');
    const std::string_view kw0 = line.substr(0, sp);
    char kw[16];
    // The buffer holds words of up to 15 characters plus the end mark. A longer first word matches
    // no keyword but may still be a long number, so the line goes on to the entry test.
    const bool shortKw = kw0.size() < sizeof kw;
    if (shortKw) {
      for (size_t i = 0; i < kw0.size(); ++i) {
        const char c = kw0[i];
        kw[i] = c >= 'a' && c <= 'z' ? char(c - 32) : c;
      }
      kw[kw0.size()] = 0;
    } else {
      kw[0] = 0;
    }
    const std::string_view key(kw);
    if (shortKw && key == "TITLE") return;
    if (shortKw && key == "LUT_3D_SIZE") {
      // 11 is the length of the keyword. A missing or malformed number becomes 0, which the range
      // test below rejects.
      const int n = IntOr(Trim(line.size() > 11 ? line.substr(11) : std::string_view()), 0);
      if (n < 2 || n > 256) {
        Invalidate();
        return;
      }
      Lut.Size = n;
      Wanted = int64_t(n) * n * n;
      // A fresh table of zero entries; it grows as entries arrive.
      Lut.Table.clear();
      return;
    }
    if (shortKw && key == "LUT_1D_SIZE") {
      // One-dimensional tables are not handled; the whole input counts as having no valid table.
      Invalidate();
      return;
    }
    const bool dmin = shortKw && key == "DOMAIN_MIN", dmax = shortKw && key == "DOMAIN_MAX";
    std::string_view parts[4];
    if (dmin || dmax) {
      // The keyword and three numbers make four parts. A shorter line leaves the domain as it was,
      // and a malformed number falls back to 0 for the minimum or 1 for the maximum.
      if (SplitParts(line, parts, 4) < 4) return;
      const float def = dmin ? 0.0f : 1.0f;
      TLUTRGBf& d = dmin ? Lut.DomainMin : Lut.DomainMax;
      d = {FloatOr(parts[1], def), FloatOr(parts[2], def), FloatOr(parts[3], def)};
      return;
    }
    if (Lut.Size <= 0) return;
    const char c = line.front();
    // Only lines that begin like a number are entries, so unknown keywords are passed over.
    if (!(c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'))) return;
    // Surplus entries are ignored, so a table followed by extra numbers stays valid.
    if (Read >= Wanted) return;
    if (SplitParts(line, parts, 3) < 3) return;
    // A repeated size line empties the table but keeps Read. If 3 entries came before it, the next
    // one is placed at index 3 after three zero entries.
    if (int64_t(Lut.Table.size()) < Read) Lut.Table.resize(size_t(Read));
    Lut.Table.push_back({FloatOr(parts[0], 0), FloatOr(parts[1], 0), FloatOr(parts[2], 0)});
    ++Read;
  }

  TCubeLut Finish() {
    // Too few entries make the table invalid: size 2 needs 8. GradeRows indexes without bounds
    // checks and relies on a table of exactly Size cubed entries.
    if (Lut.Size > 0 && Read != Wanted) Invalidate();
    if (Lut.Size > 0) Lut.Table.resize(size_t(Wanted));
    return std::move(Lut);
  }
};

// A read-only stream over bytes in memory.
class TMemoryBuf : public std::streambuf {
 public:
  // Only the read area is set, over the caller's bytes without a copy, so they must outlive the
  // stream.
  TMemoryBuf(const uint8_t* data, size_t size) {
    char* p = const_cast<char*>(reinterpret_cast<const char*>(data));
    setg(p, p, p + size);
  }
};

// The one cached table (guarded by EffectLock). For a table known only by its bytes
// the cache keeps those bytes alive, so that no later array can take their address
// and pass for them.
struct TLutCache {
  std::string Key;
  std::shared_ptr<const TCubeLut> Lut;
  std::shared_ptr<const std::vector<uint8_t>> KeyData;
};
TLutCache gCache;

std::mutex gProviderLock;
TLUTSourceProvider gProvider;

// Per channel and byte: the lower grid index, the step to the upper neighbour and the
// fraction.
struct TAxis {
  int Lo[256];
  int Step[256];
  float F[256];
};

// Turns a byte into a grid position along one axis, with stride as the distance between neighbours
// in the flat table. For 33 points over the domain 0 to 1, byte 128 lies at about 16.06: lower
// index 16, fraction 0.06.
void BuildAxis(TAxis& a, float dmin, float inv, int n, int stride) {
  const float top = float(n - 1);
  for (int v = 0; v < 256; ++v) {
    float x = (float(v) * (1.0f / 255.0f) - dmin) * inv * top;
    // Written as a negated test so that NaN becomes 0 too, before the conversion to an index.
    if (!(x > 0)) x = 0;
    if (x > top) x = top;
    const int i = static_cast<int>(x);
    a.Lo[v] = i * stride;
    // The last grid point has no upper neighbour. A step of 0 makes it its own neighbour, which
    // keeps the reads in GradeRows inside the table.
    a.Step[v] = i < n - 1 ? stride : 0;
    a.F[v] = x - float(i);
  }
}

inline int ToByte(float o) {
  o *= 255.0f;
  if (o >= 255.0f) return 255;
  if (o > 0.0f) return RoundEven(o);
  return 0;  // also NaN
}

gfx::ColorMatrix Concat(const gfx::ColorMatrix& a, const gfx::ColorMatrix& b) {
  // a after b: rows of 4 x 5 matrices with the implied last row (0, 0, 0, 0, 1).
  gfx::ColorMatrix r{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 5; ++j) {
      // Only the offset column takes a's own offset, through the implied 1 at the end of b's last
      // row.
      float s = j == 4 ? a[i * 5 + 4] : 0.0f;
      for (int k = 0; k < 4; ++k) s += a[i * 5 + k] * b[k * 5 + j];
      r[i * 5 + j] = s;
    }
  }
  return r;
}

gfx::ColorMatrix SaturationMatrix(float sat) {
  // Each colour row sums to 1, so greys keep their value whatever the saturation; 1 gives the
  // identity and 0 turns colours into grey.
  const float r = 0.213f * (1 - sat), g = 0.715f * (1 - sat), b = 0.072f * (1 - sat);
  return {r + sat, g, b, 0, 0, r, g + sat, b, 0, 0, r, g, b + sat, 0, 0, 0, 0, 0, 1, 0};
}

void DrawThrough(const gfx::Image& src, gfx::Surface& dst) {
  gfx::Canvas* c = dst.canvas();
  c->drawImage(src, 0, 0, gfx::SamplingOptions::Nearest(), nullptr);
  dst.flush();
}

// Interpolates between four corners of the grid cell, on a path from its lowest corner to its
// highest that steps along the axis with the largest fraction first. The three axis tables are
// prepared ahead, so a pixel costs lookups and a few comparisons.
void GradeRows(const gfx::Image& snap, gfx::Surface& dst, const TCubeLut& lut, float intensity) {
  const int n = lut.Size;
  // A domain of zero or negative width is treated as having width 1, which avoids a division by
  // zero.
  auto inv = [](float lo, float hi) { return hi - lo > 0 ? 1.0f / (hi - lo) : 1.0f; };
  auto axes = std::make_unique<TAxis[]>(3);
  BuildAxis(axes[0], lut.DomainMin.R, inv(lut.DomainMin.R, lut.DomainMax.R), n, 1);
  BuildAxis(axes[1], lut.DomainMin.G, inv(lut.DomainMin.G, lut.DomainMax.G), n, n);
  BuildAxis(axes[2], lut.DomainMin.B, inv(lut.DomainMin.B, lut.DomainMax.B), n, n * n);
  const TAxis &ar = axes[0], &ag = axes[1], &ab = axes[2];
  const TLUTRGBf* t = lut.Table.data();
  const int w = std::min(snap.width(), dst.width()), h = std::min(snap.height(), dst.height());
  const bool mix = intensity < 1;
  bool cancelled = false;
  // The surface's pixel access counts writes: asked once here, never from the rows.
  const gfx::PixelMap pm = dst.pixelMap();
  if (pm.isEmpty()) return;

  // The run's own thread asks for cancellation ahead of each block of rows; the rows
  // of a block run on the worker pool.
  ForRowBlocks(
      h, kRowBlock,
      [&](int) {
        cancelled = IsEffectCancelled();
        return !cancelled;
      },
      [&](int y) {
        const uint32_t* s = snap.row32(y);
        uint32_t* d = pm.row32(y);
        for (int x = 0; x < w; ++x) {
          const uint32_t c = s[x];
          const uint32_t a = ChA(c);
          if (a == 0) {
            d[x] = c;
            continue;
          }
          // The table expects plain colour, so alpha is divided out first: 64 at alpha 128 becomes
          // 127. The limit of 255 keeps the axis lookups in range should a colour exceed its
          // alpha.
          int v[3] = {int(ChR(c)), int(ChG(c)), int(ChB(c))};
          if (a < 255)
            for (int& e : v) e = std::min(255, e * 255 / int(a));
          const float fr = ar.F[v[0]], fg = ag.F[v[1]], fb = ab.F[v[2]];
          const int sr = ar.Step[v[0]], sg = ag.Step[v[1]], sb = ab.Step[v[2]];
          const int base = ar.Lo[v[0]] + ag.Lo[v[1]] + ab.Lo[v[2]];
          float f1, f2, f3;
          int s1, s2;
          // Sorts the fractions from largest to smallest. With red 0.5, green 0.2 and blue 0.3 the
          // path steps along red, then blue, then green, so s1 is the red step and s2 adds the
          // blue one. Equal fractions give the same colour on either path.
          if (fr >= fg && fg >= fb) {
            f1 = fr, f2 = fg, f3 = fb, s1 = sr, s2 = sr + sg;
          } else if (fr >= fb && fb > fg) {
            f1 = fr, f2 = fb, f3 = fg, s1 = sr, s2 = sr + sb;
          } else if (fb > fr && fr >= fg) {
            f1 = fb, f2 = fr, f3 = fg, s1 = sb, s2 = sb + sr;
          } else if (fb >= fg && fg > fr) {
            f1 = fb, f2 = fg, f3 = fr, s1 = sb, s2 = sb + sg;
          } else if (fg > fb && fb >= fr) {
            f1 = fg, f2 = fb, f3 = fr, s1 = sg, s2 = sg + sb;
          } else {
            f1 = fg, f2 = fr, f3 = fb, s1 = sg, s2 = sg + sr;
          }
          const TLUTRGBf& c0 = t[base];
          const TLUTRGBf& c1 = t[base + s1];
          const TLUTRGBf& c2 = t[base + s2];
          const TLUTRGBf& c3 = t[base + sr + sg + sb];
          int out[3] = {
              ToByte(c0.R + f1 * (c1.R - c0.R) + f2 * (c2.R - c1.R) + f3 * (c3.R - c2.R)),
              ToByte(c0.G + f1 * (c1.G - c0.G) + f2 * (c2.G - c1.G) + f3 * (c3.G - c2.G)),
              ToByte(c0.B + f1 * (c1.B - c0.B) + f2 * (c2.B - c1.B) + f3 * (c3.B - c2.B))};
          // Blends the graded bytes with the original ones: 100 graded to 140 at intensity 0.25
          // gives 110.
          if (mix)
            for (int i = 0; i < 3; ++i)
              out[i] =
                  std::clamp(RoundEven(float(v[i]) + float(out[i] - v[i]) * intensity), 0, 255);
          // Multiplies alpha back in. Rounding down keeps each colour no greater than alpha, as
          // premultiplied pixels require.
          if (a < 255)
            for (int& e : out) e = e * int(a) / 255;
          d[x] = PackBGRA(uint32_t(out[2]), uint32_t(out[1]), uint32_t(out[0]), a);
        }
      });
  dst.flush();
  // The block callback only notes the cancellation and stops the loop; it is acted on here, after
  // the surface has been flushed.
  if (cancelled) CheckCancellation();
}

// The value 50 is neutral for each of the four settings. Brightness 70 adds 0.1, contrast 75
// multiplies by 1.5, and p4 blurs below 50 or sharpens above it, never both: 30 gives a blur of 4,
// 80 a sharpening of 1.
void Adjust(gfx::Surface& dst, int p2, int p3, int p4, int p5) {
  // The snapshot has to precede the clear below, since the surface is both source and target.
  const gfx::Image snap = dst.makeImageSnapshot();
  const float lum = float((p2 - 50) / 200.0), con = float(p3 / 50.0), sat = float(p5 / 50.0);
  const float blur = p4 < 50 ? float((50 - p4) / 5.0) : 0.0f;
  const float sharp = p4 > 50 ? float((p4 - 50) / 30.0) : 0.0f;
  gfx::ColorMatrix m = gfx::IdentityColorMatrix();
  if (std::fabs(con - 1) > 0.001f)
    for (int i = 0; i < 3; ++i) {
      m[i * 5 + i] = con;
      // Keeps mid-grey fixed: at contrast 1.5 the offset is -0.25, and 0.5 * 1.5 - 0.25 is 0.5
      // again.
      m[i * 5 + 4] = (1 - con) * 0.5f;
    }
  if (std::fabs(lum) > 0.001f)
    for (int i = 0; i < 3; ++i) m[i * 5 + 4] += lum;
  // Saturation is applied after contrast and brightness, because the left matrix acts last.
  if (std::fabs(sat - 1) > 0.001f) m = Concat(SaturationMatrix(sat), m);

  gfx::ImageFilterPtr f = gfx::MakeColorFilterImageFilter(gfx::MakeMatrixColorFilter(m));
  if (blur > 0)
    f = gfx::MakeBlurImageFilter(blur, blur, gfx::TileMode::Decal, f);
  else if (sharp > 0)
    f = gfx::MakeMatrixConvolutionImageFilter(gfx::SharpenKernel(sharp, true), gfx::TileMode::Clamp,
                                              f);
  gfx::Paint paint;
  paint.setImageFilter(f);
  gfx::Canvas* c = dst.canvas();
  c->clear(gfx::kColorTransparent);
  c->drawImage(snap, 0, 0, gfx::SamplingOptions(), &paint);
  dst.flush();
}

}  // namespace

TCubeLut ReadCubeLut(std::istream& reader) {
  TCubeParser p;
  std::string line;
  while (!p.Stop && std::getline(reader, line)) {
    // Carriage returns end lines too.
    std::string_view rest(line);
    // A line ending in CR LF yields an additional empty piece here, which Line skips.
    for (;;) {
      const size_t cr = rest.find('\r');
      p.Line(rest.substr(0, cr));
      if (p.Stop || cr == std::string_view::npos) break;
      rest.remove_prefix(cr + 1);
    }
  }
  return p.Finish();
}

TCubeLut LoadCubeFromBytes(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0) return {};
  TMemoryBuf buf(data, size);
  std::istream in(&buf);
  return ReadCubeLut(in);
}

TCubeLut LoadCubeFromFile(const std::string& path) {
  std::ifstream in;
  std::vector<char> buffer(kReadBuffer);
  // Set before the file is opened, since a file stream may ignore a buffer offered later.
  in.rdbuf()->pubsetbuf(buffer.data(), std::streamsize(buffer.size()));
  in.open(path, std::ios::binary);
  if (!in.is_open()) throw plat::EInOutError("Cannot open file \"" + path + "\"");
  TCubeLut lut = ReadCubeLut(in);
  // Reading stops alike at the end of the file and on a failure; only the bad flag tells a
  // truncated read from a finished one.
  if (in.bad()) throw plat::EInOutError("Read error in \"" + path + "\"");
  return lut;
}

void SetLUTSourceProvider(TLUTSourceProvider provider) {
  std::lock_guard<std::mutex> g(gProviderLock);
  gProvider = std::move(provider);
}

void ApplyLUT(const gfx::Image& src, gfx::Surface& dst, int p1, int p2, int p3, int p4, int p5,
              bool preview) {
  if (src.isNull() || dst.canvas() == nullptr) return;

  TLUTSource source;
  plat::Synchronize([&] {
    TLUTSourceProvider provider;
    {
      std::lock_guard<std::mutex> g(gProviderLock);
      // Copied under the lock but called after its release, so a provider may itself install
      // another one without a deadlock.
      provider = gProvider;
    }
    if (provider) source = provider();
  });
  const bool haveData = source.Data && !source.Data->empty();
  if (!haveData) {
    // The error code form does not throw for a failing file check; such a path counts as no file.
    std::error_code ec;
    if (source.FilePath.empty() || !std::filesystem::is_regular_file(source.FilePath, ec)) {
      DrawThrough(src, dst);
      return;
    }
  }
  if (!preview) SafeUpdateProgress(5);

  // The path identifies a table first, then its name, then the address of its bytes. The prefixes
  // keep a file and a name with the same text apart.
  std::string key;
  if (!source.FilePath.empty())
    key = "F:" + source.FilePath;
  else if (!source.Name.empty())
    key = "N:" + source.Name;
  else
    key = "D:" + std::to_string(reinterpret_cast<uintptr_t>(source.Data->data()));

  std::shared_ptr<const TCubeLut> lut;
  {
    std::lock_guard<std::recursive_mutex> g(EffectLock);
    if (gCache.Key == key && gCache.Lut && gCache.Lut->Size >= 1) lut = gCache.Lut;
  }
  // Parsing runs outside the lock, so two runs may parse the same table at once; the later one
  // simply replaces the entry. Tables that fail to parse are not cached and are tried again next
  // time.
  if (!lut) {
    auto parsed = std::make_shared<TCubeLut>(
        haveData ? LoadCubeFromBytes(source.Data->data(), source.Data->size())
                 : LoadCubeFromFile(source.FilePath));
    if (parsed->Size > 0) {
      std::lock_guard<std::recursive_mutex> g(EffectLock);
      gCache.Key = key;
      gCache.Lut = parsed;
      gCache.KeyData = key[0] == 'D' ? source.Data : nullptr;
    }
    lut = std::move(parsed);
  }
  if (lut->Size == 0) {
    DrawThrough(src, dst);
    return;
  }
  if (!preview) SafeUpdateProgress(10);

  const float intensity = std::clamp(float(p1 / 100.0), 0.0f, 1.0f);
  const gfx::Image snap = src.asPremulBGRA();
  if (snap.isNull() || snap.pixels() == nullptr) return;
  // Every pixel of the picture is written; only a larger surface needs clearing.
  if (dst.width() > snap.width() || dst.height() > snap.height())
    dst.canvas()->clear(gfx::kColorTransparent);
  if (!dst.prepareWrite() || dst.pixels() == nullptr) return;
  GradeRows(snap, dst, *lut, intensity);

  // All four at 0 also means no adjustment. Taken literally, zeros would darken by 0.25, remove
  // contrast and colour, and blur by 10.
  const bool all50 = p2 == 50 && p3 == 50 && p4 == 50 && p5 == 50;
  const bool all0 = p2 == 0 && p3 == 0 && p4 == 0 && p5 == 0;
  if (!all50 && !all0) Adjust(dst, p2, p3, p4, p5);

  if (preview) {
    SafeUpdatePreview(&dst, 101);
    return;
  }
  SafeUpdateProgress(100);
  const gfx::Image result = dst.makeImageSnapshot();
  plat::Synchronize([&] {
    IEffectHost* host = EffectHost();
    // Cancellation is checked on the main thread just before showing, so a run cancelled while
    // waiting for that thread shows nothing.
    if (host != nullptr && !host->GetCancel()) ShowIntermediateResult(result, -1);
  });
}
