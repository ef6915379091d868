/*
 * Enlarges pictures with edge-directed doubling, detail borrowed from the picture itself and, for
 * the neural method, a network result blended in. Upscale picks the route: it hands simple cases
 * to the smooth resize, scales alpha apart, and sends colour through SharpUpscaleRGB or
 * NeuralUpscale to PlanesToImage. Planes hold floats of nominal range 0 to 1, and the clamp to
 * bytes comes at the very end. Cancelling travels as plat::EAbort, which TryUpscale turns into an
 * empty image.
 */
#include "retouch/Upscale.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/Exceptions.h"
#include "platform/Parallel.h"
#include "platform/ThreadPool.h"
#include "retouch/NeuralRuntime.h"
#include "workspace/ResizePicture.h"

namespace U_Upscale {

namespace {

// Fills dst with src at a new size using separable taps.
void HorizontalPass(const TPlane& src, const TTaps& t, TPlane& dst) {
  plat::ParallelFor(0, src.H, [&](int y) {
    const float* in = &src.P[size_t(y) * src.W];
    float* out = &dst.P[size_t(y) * dst.W];
    for (int i = 0; i < dst.W; ++i) {
      float s = 0;
      const int f = t.First[i], e = f + t.Count[i];
      for (int k = f; k < e; ++k) s += t.Wt[k] * in[t.Idx[k]];
      out[i] = s;
    }
  });
}

// Adds whole source rows into the output row instead of walking down columns, which keeps memory
// access sequential. A task writes just its own output row, so rows can run in parallel.
void VerticalPass(const TPlane& src, const TTaps& t, TPlane& dst) {
  plat::ParallelFor(0, dst.H, [&](int y) {
    float* out = &dst.P[size_t(y) * dst.W];
    std::fill(out, out + dst.W, 0.f);
    const int f = t.First[y], e = f + t.Count[y];
    for (int k = f; k < e; ++k) {
      const float w = t.Wt[k];
      const float* in = &src.P[size_t(t.Idx[k]) * src.W];
      for (int x = 0; x < dst.W; ++x) out[x] += w * in[x];
    }
  });
}

}  // namespace

// Mirrors without repeating the edge pixel: for n = 5, -1 gives 1 and 5 gives 3. The loop handles
// indices that need several bounces; n = 1 must return early because -1 and 1 would swap forever.
int Reflect101(int i, int n) {
  if (n == 1) return 0;
  while (i < 0 || i >= n) {
    if (i < 0) i = -i;
    if (i >= n) i = 2 * n - i - 2;
  }
  return i;
}

// Mirrors with the edge pixel repeated: for n = 5, -1 gives 0 and 5 gives 4. n must be positive or
// the loop does not end.
int Reflect(int i, int n) {
  while (i < 0 || i >= n) {
    if (i < 0) i = -i - 1;
    if (i >= n) i = 2 * n - i - 1;
  }
  return i;
}

// The cubic convolution kernel with a = -0.75. It is 1 at 0 and 0 at 1 and 2, so a sample that
// hits a source pixel returns it unchanged; halfway, the four weights are -0.09375, 0.59375,
// 0.59375 and -0.09375.
float CubicWeight(float x) {
  x = std::fabs(x);
  if (x <= 1) return 1.25f * x * x * x - 2.25f * x * x + 1;
  if (x < 2) return -0.75f * x * x * x + 3.75f * x * x - 6 * x + 3;
  return 0;
}

// Output i samples the source at i * scale + offset, using the pixel at or below that point, one
// before it and two after. Going from 4 to 8 pixels, output 0 lies at -0.25 and reads -2, -1, 0,
// 1, mirrored to 1, 0, 0, 1.
TTaps BicubicTaps(int n, int size, double scale, double offset) {
  TTaps t;
  t.First.resize(n);
  t.Count.assign(n, 4);
  t.Idx.resize(size_t(n) * 4);
  t.Wt.resize(size_t(n) * 4);
  for (int i = 0; i < n; ++i) {
    const double c = i * scale + offset;
    const int d = int(std::floor(c));
    t.First[i] = i * 4;
    for (int j = 0; j < 4; ++j) {
      t.Idx[i * 4 + j] = Reflect(d + j - 1, size);
      t.Wt[i * 4 + j] = CubicWeight(float(c - (d + j - 1)));
    }
  }
  return t;
}

// Weights source pixels by the part of them the output pixel covers. From 5 to 2 pixels b is 2.5,
// so output 0 takes pixels 0, 1 and 2 with weights 0.4, 0.4 and 0.2. The counts vary, hence First
// and Count.
TTaps BoxTaps(int n, int size) {
  TTaps t;
  t.First.resize(n);
  t.Count.resize(n);
  const double b = double(size) / n;
  for (int i = 0; i < n; ++i) {
    t.First[i] = int(t.Idx.size());
    const double lo = i * b, hi = (i + 1) * b;
    // The bound by size - 1 stops a rounding error in hi from reaching past the last pixel.
    const int last = std::min(int(std::ceil(hi)) - 1, size - 1);
    for (int k = int(std::floor(lo)); k <= last; ++k) {
      const double o = std::min(hi, double(k + 1)) - std::max(lo, double(k));
      if (o > 0) {
        t.Idx.push_back(k);
        t.Wt.push_back(float(o / b));
      }
    }
    t.Count[i] = int(t.Idx.size()) - t.First[i];
  }
  return t;
}

// Shrinking averages over areas so that no source pixel is skipped; otherwise bicubic taps are
// used. The offset lines up the centres of the outer pixels, and at equal size the taps reproduce
// the source.
TTaps MakeTaps(int n, int size) {
  if (n < size) return BoxTaps(n, size);
  return BicubicTaps(n, size, double(size) / n, size * 0.5 / n - 0.5);
}

TPlane Resample(const TPlane& src, const TTaps& tx, const TTaps& ty, int newW, int newH) {
  TPlane mid(newW, src.H);
  HorizontalPass(src, tx, mid);
  TPlane out(newW, newH);
  VerticalPass(mid, ty, out);
  return out;
}

TPlane ResamplePlane(const TPlane& src, int newW, int newH) {
  return Resample(src, MakeTaps(newW, src.W), MakeTaps(newH, src.H), newW, newH);
}

// d1 sums the differences along the rising diagonals, d2 along the falling ones. A clearly larger
// d1 means an edge along the falling diagonal, so the value is interpolated along it (vf), and the
// reverse gives vr. In between, both are blended, with the smoother direction weighing more.
float DcciPixel(const float w[4][4]) {
  float d1 = 0, d2 = 0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      d1 += std::fabs(w[r + 1][c] - w[r][c + 1]);
      d2 += std::fabs(w[r][c] - w[r + 1][c + 1]);
    }
  // Brings the sums to byte scale, which the + 1 terms and the fifth power below rely on.
  d1 *= 255;
  d2 *= 255;
  const float vf = (9 * w[1][1] - w[0][0] + 9 * w[2][2] - w[3][3]) / 16;
  const float vr = (9 * w[2][1] - w[3][0] + 9 * w[1][2] - w[0][3]) / 16;
  if ((d2 + 1) * 1.15f < d1 + 1) return vf;
  if (d2 + 1 > (d1 + 1) * 1.15f) return vr;
  const double w1 = 1 / (1 + std::pow(double(d1), 5)), w2 = 1 / (1 + std::pow(double(d2), 5));
  return float((w1 * vr + w2 * vf) / (w1 + w2));
}

// Source pixels land on even rows and columns, and the first pass fills the odd and odd positions
// from them. The second pass fills the rest and must wait for the first.
TPlane Dcci2x(const TPlane& y) {
  const int W = y.W, H = y.H, W2 = 2 * W, H2 = 2 * H;
  TPlane o(W2, H2);
  plat::ParallelFor(0, H, [&](int r) {
    int rows[4];
    for (int i = 0; i < 4; ++i) rows[i] = Reflect101(r + i - 1, H);
    float w[4][4];
    for (int c = 0; c < W; ++c) {
      o.at(2 * r, 2 * c) = y.at(r, c);
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) w[i][j] = y.at(rows[i], Reflect101(c + j - 1, W));
      o.at(2 * r + 1, 2 * c + 1) = DcciPixel(w);
    }
  });
  plat::ParallelFor(0, H2, [&](int a) {
    float w[4][4];
    for (int b = (a & 1) ? 0 : 1; b < W2; b += 2) {
      // Reads a grid turned by 45 degrees. Its row and column sums are even, and mirroring at an
      // even size keeps parity, so it touches just positions finished by the first pass and not
      // those other rows are writing.
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
          w[i][j] = o.at(Reflect101(a + i + j - 3, H2), Reflect101(b + i - j, W2));
      o.at(a, b) = DcciPixel(w);
    }
  });
  return o;
}

// Doubles at least once and until both sides are covered, then resamples to the exact size: 100 to
// 500 goes through 200, 400 and 800.
TPlane DcciResize(const TPlane& src, int newW, int newH) {
  TPlane p = Dcci2x(src);
  int f = 2;
  while (int64_t(f) * src.W < newW || int64_t(f) * src.H < newH) {
    p = Dcci2x(p);
    f *= 2;
  }
  const double sw = double(src.W) / newW, sh = double(src.H) / newH;
  // Doubling leaves source pixel c at f * c rather than at the centre of its block, so the offset
  // is scaled by f instead of coming from MakeTaps.
  return Resample(p, BicubicTaps(newW, p.W, f * sw, f * (sw * 0.5 - 0.5)),
                  BicubicTaps(newH, p.H, f * sh, f * (sh * 0.5 - 0.5)), newW, newH);
}

// Enlarges by a small factor and restores sharpness from the source. l0 is the source shrunk and
// enlarged again, so it is about as soft as l1, and hf is the detail lost that way. Where a patch
// of l1 resembles one of l0, the hf belonging to it is added.
TPlane BorrowStep(const TPlane& src, int aw, int ah, const TCancelled& cancelled) {
  const int W = src.W, H = src.H;
  const TPlane l1 = DcciResize(src, aw, ah);
  const TPlane l0 = DcciResize(ResamplePlane(src, std::max(1, int(std::lround(double(W) * W / aw))),
                                             std::max(1, int(std::lround(double(H) * H / ah)))),
                               W, H);
  TPlane hf(W, H);
  for (size_t i = 0; i < hf.P.size(); ++i) hf.P[i] = src.P[i] - l0.P[i];
  std::vector<int> ys(ah), xs(aw);
  for (int y = 0; y < ah; ++y)
    ys[y] = std::clamp(int(std::lround((y + 0.5) * H / ah - 0.5)), 0, H - 1);
  for (int x = 0; x < aw; ++x)
    xs[x] = std::clamp(int(std::lround((x + 0.5) * W / aw - 0.5)), 0, W - 1);

  // An index packs the shift as (dy + 2) * 5 + dx + 2, so 12 is no shift and 24 is +2, +2.
  std::vector<uint8_t> best(size_t(aw) * ah, 12);
  plat::ParallelFor(0, ah, [&](int y) {
    // Rows just return when cancelled; the check after the loop throws, so a half-filled best is
    // not used.
    if (cancelled && cancelled()) return;
    int lrows[5];
    for (int k = 0; k < 5; ++k) lrows[k] = Reflect101(y + k - 2, ah);
    int crow[9];
    for (int k = 0; k < 9; ++k) crow[k] = Reflect101(ys[y] + k - 4, H);
    float patch[5][5];
    for (int x = 0; x < aw; ++x) {
      for (int k = 0; k < 5; ++k)
        for (int m = 0; m < 5; ++m) patch[k][m] = l1.at(lrows[k], Reflect101(x + m - 2, aw));
      int ccol[9];
      for (int m = 0; m < 9; ++m) ccol[m] = Reflect101(xs[x] + m - 4, W);
      float bestSum = INFINITY;
      int bestIdx = 12;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          float s = 0;
          bool abandoned = false;
          for (int k = 0; k < 5 && !abandoned; ++k) {
            const float* row = &l0.P[size_t(crow[dy + 2 + k]) * W];
            for (int m = 0; m < 5; ++m) {
              const float d = patch[k][m] - row[ccol[dx + 2 + m]];
              s += d * d;
            }
            // Stops once the sum cannot beat the best. On a tie the candidate met first stays.
            if (!(s < bestSum)) abandoned = true;
          }
          if (!abandoned) {
            bestSum = s;
            bestIdx = (dy + 2) * 5 + (dx + 2);
          }
        }
      best[size_t(y) * aw + x] = uint8_t(bestIdx);
    }
  });
  CheckUpscaleCancel(cancelled);

  TPlane out(aw, ah);
  plat::ParallelFor(0, ah, [&](int y) {
    for (int x = 0; x < aw; ++x) {
      float s = 0;
      for (int j = -2; j <= 2; ++j) {
        const int yp = std::clamp(y - j, 0, ah - 1);
        // An output pixel lies in 25 overlapping patches, and the detail each one's match proposes
        // for it is averaged, which hides seams between differing matches.
        for (int k = -2; k <= 2; ++k) {
          const int xp = std::clamp(x - k, 0, aw - 1);
          const int b = best[size_t(yp) * aw + xp];
          const int dy = b / 5 - 2, dx = b % 5 - 2;
          s += hf.at(Reflect101(ys[yp] + dy + j, H), Reflect101(xs[xp] + dx + k, W));
        }
      }
      float lo = INFINITY, hi = -INFINITY;
      for (int yy = std::max(0, y - 1); yy <= std::min(ah - 1, y + 1); ++yy)
        for (int xx = std::max(0, x - 1); xx <= std::min(aw - 1, x + 1); ++xx) {
          lo = std::min(lo, l1.at(yy, xx));
          hi = std::max(hi, l1.at(yy, xx));
        }
      // Holding the result within the 3 x 3 range of l1 prevents halos from the added detail.
      out.at(y, x) = std::clamp(l1.at(y, x) + s / 25, lo, hi);
    }
  });
  return out;
}

// Shrinks the result, compares it with the source and adds the enlarged error, three times over,
// so that the result shrunk back comes close to the source.
TPlane BackProject(const TPlane& up, const TPlane& src) {
  TPlane out = up;
  for (int i = 0; i < 3; ++i) {
    TPlane e = ResamplePlane(out, src.W, src.H);
    for (size_t k = 0; k < e.P.size(); ++k) e.P[k] = src.P[k] - e.P[k];
    const TPlane back = ResamplePlane(e, out.W, out.H);
    for (size_t k = 0; k < out.P.size(); ++k) out.P[k] += back.P[k];
  }
  return out;
}

// Borrows detail up to a factor of 2 and leaves the rest to DcciResize, correcting against the
// source after both stages. The new size must not be below the old one.
TPlane SharpUpscalePlane(const TPlane& src, int newW, int newH, const TProgress& progress,
                         const TCancelled& cancelled, std::vector<int>* stepWidths) {
  const int W = src.W, H = src.H;
  const int tw = std::min(newW, 2 * W), th = std::min(newH, 2 * H);
  const double fx = double(tw) / W, fy = double(th) / H;
  // Keeps a step to a factor of about 1.26, since matching works on nearly equal scales. Doubling
  // a width of 100 takes 3 steps: 126, 159 and 200. Sizes are derived from the original W and H,
  // so rounding does not add up.
  const int steps = std::max(1, int(std::ceil(std::log(std::max(fx, fy)) / std::log(1.26) - 1e-9)));
  TPlane plane = src;
  for (int s = 1; s <= steps; ++s) {
    const double e = double(s) / steps;
    const int aw = int(std::lround(W * std::pow(fx, e)));
    const int ah = int(std::lround(H * std::pow(fy, e)));
    plane = BorrowStep(plane, aw, ah, cancelled);
    if (stepWidths) stepWidths->push_back(aw);
    if (progress) progress(s * 80 / steps + 10);
  }
  plane = BackProject(plane, src);
  CheckUpscaleCancel(cancelled);
  if (tw != newW || th != newH) plane = BackProject(DcciResize(plane, newW, newH), src);
  return plane;
}

// Splits into brightness and two colour differences centred on 0.5. Just the brightness goes
// through the costly detail search; the colour planes get plain edge-directed resizing. Alpha is
// ignored, and the results may leave 0 to 1.
TRGBPlanes SharpUpscaleRGB(const uint32_t* pixels, int w, int h, int newW, int newH,
                           const TProgress& progress, const TCancelled& cancelled) {
  TPlane y(w, h), cb(w, h), cr(w, h);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    const uint32_t p = pixels[i];
    const float b = (p & 255) / 255.f, g = ((p >> 8) & 255) / 255.f, r = ((p >> 16) & 255) / 255.f;
    const float l = 0.299f * r + 0.587f * g + 0.114f * b;
    y.P[i] = l;
    cb.P[i] = (b - l) * 0.564f + 0.5f;
    cr.P[i] = (r - l) * 0.713f + 0.5f;
  }
  if (progress) progress(5);
  cb = DcciResize(cb, newW, newH);
  cr = DcciResize(cr, newW, newH);
  CheckUpscaleCancel(cancelled);
  y = SharpUpscalePlane(y, newW, newH, progress, cancelled);
  TRGBPlanes out{TPlane(newW, newH), TPlane(newW, newH), TPlane(newW, newH)};
  for (size_t i = 0; i < out.R.P.size(); ++i) {
    const float l = y.P[i], u = cb.P[i] - 0.5f, v = cr.P[i] - 0.5f;
    out.R.P[i] = l + 1.403f * v;
    out.G.P[i] = l - 0.714f * v - 0.344f * u;
    out.B.P[i] = l + 1.773f * u;
  }
  if (progress) progress(100);
  return out;
}

// Clamping happens here because sharpening can overshoot. Without an alpha plane the picture is
// opaque. The pixels are written unpremultiplied and converted afterwards; if that conversion
// fails, the unpremultiplied image is returned.
gfx::Image PlanesToImage(const TPlane& r, const TPlane& g, const TPlane& b, const TPlane* a, int w,
                         int h, const gfx::Image& ref) {
  std::vector<uint32_t> px(size_t(w) * h);
  auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.f, 1.f) * 255)); };
  plat::ParallelFor(0, h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      const uint32_t al = a ? byte(a->P[i]) : 255;
      px[i] = byte(b.P[i]) | byte(g.P[i]) << 8 | byte(r.P[i]) << 16 | al << 24;
    }
  });
  gfx::ImageInfo info = gfx::ImageInfo::MakeBGRA(w, h, gfx::AlphaType::Unpremul);
  info.colorSpace = ref ? ref.colorSpace() : gfx::ColorSpace::None;
  const gfx::Image img = gfx::Image::MakeCopy(info, px.data(), size_t(w) * 4);
  if (!img) return {};
  const gfx::Image premul = img.asPremulBGRA();
  return premul ? premul : img;
}

gfx::Image ResizeImageSmooth(const gfx::Image& image, int w, int h) {
  return ResizePicture(image, w, h, TUpscaleMethod::umSmooth, {}, {});
}

// Squeezes a 0 to 100 progress into a section: with 70 and 100, 50 is reported as 85. An empty
// callback stays empty, so callers can still test it.
TProgress Part(const TProgress& progress, int from, int to) {
  if (!progress) return {};
  return [progress, from, to](int p) { progress(from + (to - from) * p / 100); };
}

// Returns 0 when the figure cannot be read, which NeuralUpscale treats as unknown rather than as
// no memory.
uint64_t AvailableMemory() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kb = 0;
  std::string unit;
  while (in >> key >> kb >> unit)
    if (key == "MemAvailable:") return kb * 1024;
  return 0;
}

void CheckUpscaleCancel(const TCancelled& cancelled) {
  if (cancelled && cancelled()) throw plat::EAbort();
}

// Shared by the whole process; NeuralUpscale sets it from the free memory before starting the
// network.
std::atomic<int> NetTileSize{384};

namespace {

gfx::Image NeuralUpscale(const gfx::Image& image, const std::vector<uint32_t>& px, int W, int H,
                         int nw, int nh, const TPlane* alpha, const TProgress& progress,
                         const TCancelled& cancelled) {
  const uint64_t freeMem = AvailableMemory();
  const uint64_t m = 256ull * W * H;
  // Runs both methods at once only with room for their buffers plus 1200 MiB. From 1000 x 1000 to
  // 2000 x 2000 that is 1,658,291,200 bytes. An unknown amount (0) means one after the other with
  // the middle tile size.
  const bool together = freeMem >= m + 36ull * nw * nh + 1258291200ull;
  NetTileSize = together ? 768 : (freeMem == 0 || freeMem >= m + 734003200ull) ? 384 : 256;
  TRGBPlanes sh;
  std::exception_ptr taskError;
  plat::Task task;
  if (together)
    task = plat::SubmitTask([&] {
      try {
        sh = SharpUpscaleRGB(px.data(), W, H, nw, nh, {}, cancelled);
      } catch (...) {
        // Keeps the error for the waiting thread, which rethrows it after Wait; reading taskError
        // earlier would race with the task.
        taskError = std::current_exception();
      }
    });
  std::vector<uint32_t> model;
  const int share = together ? 95 : 70;
  try {
    model = U_EraserNet::NetUpscalerRun(px.data(), px.size(), W, H,
                                        [&](int done, int total, bool& cancel) {
                                          if (progress) progress(done * share / std::max(total, 1));
                                          cancel = cancelled && cancelled();
                                        });
  } catch (...) {
    if (together) task.Wait();  // the task uses this frame's locals
    throw;
  }
  if (together) {
    task.Wait();
    if (taskError) {
      // If the user cancelled, this reports it as a cancel whatever error the task ended with.
      CheckUpscaleCancel(cancelled);
      std::rethrow_exception(taskError);
    }
  }
  CheckUpscaleCancel(cancelled);
  // A result that is not four times the size on both sides is ignored, and the sharp picture is
  // used alone.
  if (model.size() == size_t(4 * W) * 4 * H) {
    TPlane ch[3];
    for (int c = 0; c < 3; ++c) {
      ch[c] = TPlane(4 * W, 4 * H);
      const int shift = 16 - 8 * c;  // red, green, blue
      for (size_t i = 0; i < ch[c].P.size(); ++i) ch[c].P[i] = ((model[i] >> shift) & 255) / 255.f;
      if (4 * W != nw || 4 * H != nh) ch[c] = ResamplePlane(ch[c], nw, nh);
    }
    if (!together)
      sh = SharpUpscaleRGB(px.data(), W, H, nw, nh, Part(progress, 70, 100), cancelled);
    TPlane* s[3] = {&sh.R, &sh.G, &sh.B};
    for (int c = 0; c < 3; ++c)
      for (size_t i = 0; i < ch[c].P.size(); ++i)
        s[c]->P[i] = 0.5f * ch[c].P[i] + 0.5f * s[c]->P[i];
  } else if (!together) {
    sh = SharpUpscaleRGB(px.data(), W, H, nw, nh, progress, cancelled);
  }
  return PlanesToImage(sh.R, sh.G, sh.B, alpha, nw, nh, image);
}

}  // namespace

}  // namespace U_Upscale

using namespace U_Upscale;

gfx::Image Upscale(const gfx::Image& image, int newWidth, int newHeight, TUpscaleMethod method,
                   const std::function<void(int)>& progress,
                   const std::function<bool()>& cancelled) {
  CheckUpscaleCancel(cancelled);
  if (!image || newWidth <= 0 || newHeight <= 0) return {};
  const int W = image.width(), H = image.height();
  // Shrinking on either side, an unchanged size and sides under 4 pixels go to the smooth resize,
  // so the code below can count on enlarging.
  if (method == TUpscaleMethod::umSmooth || newWidth < W || newHeight < H ||
      (newWidth == W && newHeight == H) || W < 4 || H < 4)
    return ResizeImageSmooth(image, newWidth, newHeight);
  std::vector<uint32_t> px(size_t(W) * H);
  if (!image.readPixels(gfx::ImageInfo::MakeBGRA(W, H, gfx::AlphaType::Unpremul), px.data(),
                        size_t(W) * 4))
    return ResizeImageSmooth(image, newWidth, newHeight);
  TPlane alpha;
  bool hasAlpha = false;
  for (uint32_t p : px)
    if ((p >> 24) != 255) {
      hasAlpha = true;
      break;
    }
  if (hasAlpha) {
    TPlane a(W, H);
    for (size_t i = 0; i < px.size(); ++i) a.P[i] = (px[i] >> 24) / 255.f;
    // Alpha gets the edge-directed resize without borrowed detail, and an opaque picture skips it.
    // ap points at this local, which outlives both calls below.
    alpha = DcciResize(a, newWidth, newHeight);
  }
  const TPlane* ap = hasAlpha ? &alpha : nullptr;
  if (method == TUpscaleMethod::umSharp) {
    const TRGBPlanes s = SharpUpscaleRGB(px.data(), W, H, newWidth, newHeight, progress, cancelled);
    return PlanesToImage(s.R, s.G, s.B, ap, newWidth, newHeight, image);
  }
  return NeuralUpscale(image, px, W, H, newWidth, newHeight, ap, progress, cancelled);
}

// Catches just the cancel; other exceptions pass through. An empty image can therefore mean a
// cancel as well as invalid input.
gfx::Image TryUpscale(const gfx::Image& image, int newWidth, int newHeight, TUpscaleMethod method,
                      const std::function<void(int)>& progress,
                      const std::function<bool()>& cancelled) {
  try {
    return Upscale(image, newWidth, newHeight, method, progress, cancelled);
  } catch (const plat::EAbort&) {
    return {};
  }
}
