/*
 * Smooths, masks and sharpens byte planes; the blurs run horizontally into a scratch plane and
 * then vertically into the result. Edges are judged by the squared luma gradient averaged over a
 * small window, which FlowSmoothPlane and FlatMaskPlane weigh against edgeRef as a soft ratio
 * instead of a hard threshold. The mask from FlatMaskPlane holds FlowSmoothPlane back where
 * LowFreqPlane blurs strongly, so the two share out the picture. Loop bodies run in parallel and
 * write only their own row or block of columns. A report that throws can leave the plane being
 * written half done.
 */
#include "effects/photolab/DenoiseFilters.h"

#include <algorithm>
#include <cmath>

#include "effects/photolab/PhotoLabPixels.h"

namespace photolab {

namespace {

inline int Cl(int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// A row padded by r repeated border values on each side.
template <typename T>
void PadRow(const T* in, int w, int r, T* out) {
  for (int i = 0; i < w + 2 * r; ++i) out[i] = in[Cl(i - r, w - 1)];
}

// Central differences with clamped neighbours.
inline void Gradient(const TBytePlane& p, int w, int h, int x, int y, float& gx, float& gy) {
  // The differences are not halved: a ramp of 10 per pixel gives 20 inside the plane, but 10 at
  // the border, where the pixel stands in for its missing neighbour. edgeRef is compared with
  // squares on this scale.
  const uint8_t* row = p.data() + size_t(y) * w;
  gx = float(int(row[std::min(x + 1, w - 1)]) - int(row[std::max(x - 1, 0)]));
  gy = float(int(p[size_t(std::min(y + 1, h - 1)) * w + x]) -
             int(p[size_t(std::max(y - 1, 0)) * w + x]));
}

}  // namespace

void TStageProgress::BeginStage(int from, int to) {
  current_ = from;
  // The stage stops one short of the next one's start. BeginStage(5, 20) reports 5, and the eight
  // slices of one row pass take it to 13; a filter with more slices than steps stays at 19.
  limit_ = to - 1;
  report_(current_);
}

void TStageProgress::AdvanceStage() {
  if (current_ < limit_) report_(++current_);
}

void TStageProgress::RunSlice(int begin, int end, const std::function<void(int)>& body) {
  plat::ParallelFor(begin, end, body);
}

void BoxBlurPlane(TStageProgress& pr, const TBytePlane& src, TBytePlane& dst, int w, int h, int r) {
  // A radius of zero leaves dst unwritten instead of copying src. Otherwise src and dst may be the
  // same plane, since the row pass finishes in tmp before dst is touched; the callers below rely
  // on this.
  if (r <= 0 || w <= 0 || h <= 0) return;
  const int div = 2 * r + 1;
  TScratch<uint8_t> tmp(size_t(w) * h);
  pr.SlicedFor(h, [&](int y) {
    const uint8_t* s = src.data() + size_t(y) * w;
    uint8_t* d = tmp.data() + size_t(y) * w;
    int sum = 0;
    for (int j = -r; j <= r; ++j) sum += s[Cl(j, w - 1)];
    d[0] = uint8_t(sum / div);
    for (int x = 1; x < w; ++x) {
      // Slides the window by one: the value entering on the right is added and the one leaving on
      // the left taken off, both clamped to the row. With r = 1 the row 0 0 9 ends on (0 + 9 + 9)
      // / 3 = 6.
      sum += s[std::min(x + r, w - 1)] - s[std::max(x - r - 1, 0)];
      d[x] = uint8_t(sum / div);
    }
  });
  // Columns: running sums of 64 columns at a time, walked down the rows.
  constexpr int kBlock = 64;
  plat::ParallelFor(0, (w + kBlock - 1) / kBlock, [&](int blk) {
    // The last block may be narrower: a width of 130 gives three blocks, the third with 2 columns.
    // Blocks own separate columns, so they can run in parallel.
    const int x0 = blk * kBlock, n = std::min(kBlock, w - x0);
    int sum[kBlock] = {};
    for (int j = -r; j <= r; ++j) {
      const uint8_t* s = tmp.data() + size_t(Cl(j, h - 1)) * w + x0;
      for (int i = 0; i < n; ++i) sum[i] += s[i];
    }
    for (int y = 0; y < h; ++y) {
      if (y > 0) {
        const uint8_t* add = tmp.data() + size_t(std::min(y + r, h - 1)) * w + x0;
        const uint8_t* sub = tmp.data() + size_t(std::max(y - r - 1, 0)) * w + x0;
        for (int i = 0; i < n; ++i) sum[i] += add[i] - sub[i];
      }
      uint8_t* d = dst.data() + size_t(y) * w + x0;
      for (int i = 0; i < n; ++i) d[i] = uint8_t(sum[i] / div);
    }
  });
}

void DespecklePlanes(TStageProgress& pr, TBytePlane& py, TBytePlane& pcb, TBytePlane& pcr, int w,
                     int h, int t) {
  // The planes are changed in place, so the window must read from copies; otherwise a pixel would
  // see neighbours already cleaned, depending on thread timing.
  const TBytePlane ly = py, lcb = pcb, lcr = pcr;
  pr.SlicedFor(h, [&](int y) {
    int rows[3] = {std::max(y - 1, 0), y, std::min(y + 1, h - 1)};
    for (int x = 0; x < w; ++x) {
      const int cols[3] = {std::max(x - 1, 0), x, std::min(x + 1, w - 1)};
      int s[9], k = 0, sumCb = 0, sumCr = 0;
      for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx) {
          const size_t q = size_t(rows[dy]) * w + cols[dx];
          // Insertion into the sorted prefix.
          int v = ly[q], i = k++;
          while (i > 0 && s[i - 1] > v) {
            s[i] = s[i - 1];
            --i;
          }
          s[i] = v;
          if (dy != 1 || dx != 1) {
            sumCb += lcb[q];
            sumCr += lcr[q];
          }
        }
      const size_t p = size_t(y) * w + x;
      // s[2] and s[6] are the third darkest and third brightest of the nine. A lone 200 among 100s
      // with t = 50 exceeds 100 + 50 and becomes 100. A line one pixel wide puts three bright
      // values in the window, so s[6] is bright as well and the line survives.
      const int e = ly[p];
      int nl;
      if (e > s[6] + t)
        nl = s[6];
      else if (e < s[2] - t)
        nl = s[2];
      else
        continue;
      // The chroma of a speck is wrong too, so it takes the mean of the eight neighbours, leaving
      // out the pixel itself.
      py[p] = uint8_t(nl);
      pcb[p] = uint8_t(sumCb / 8);
      pcr[p] = uint8_t(sumCr / 8);
    }
  });
}

void BilateralPlane(TStageProgress& pr, const TBytePlane& src, TBytePlane& dst, int w, int h, int r,
                    const std::vector<float>& spatial, const std::vector<float>& range) {
  TScratch<uint8_t> tmp(size_t(w) * h);
  pr.SlicedFor(h, [&](int y) {
    const uint8_t* s = src.data() + size_t(y) * w;
    uint8_t* d = tmp.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      const int b = s[x];
      float sw = 0, sv = 0;
      for (int j = -r; j <= r; ++j) {
        const int v = s[Cl(x + j, w - 1)];
        // spatial needs r + 1 entries and range 256, one for each possible byte difference. The
        // centre weight must be above zero, or sw could be zero; with Gaussian tables it is 1. The
        // mean then stays between the bytes it came from.
        const float wt = spatial[std::abs(j)] * range[std::abs(v - b)];
        sw += wt;
        sv += wt * float(v);
      }
      d[x] = uint8_t(RoundEven(sv / sw));
    }
  });
  pr.SlicedFor(h, [&](int y) {
    uint8_t* d = dst.data() + size_t(y) * w;
    const uint8_t* c = tmp.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      const int b = c[x];
      float sw = 0, sv = 0;
      for (int j = -r; j <= r; ++j) {
        const int v = tmp[size_t(Cl(y + j, h - 1)) * w + x];
        const float wt = spatial[std::abs(j)] * range[std::abs(v - b)];
        sw += wt;
        sv += wt * float(v);
      }
      d[x] = uint8_t(RoundEven(sv / sw));
    }
  });
}

void GuidedChromaPlane(TStageProgress& pr, const TBytePlane& src, TBytePlane& dst,
                       const TBytePlane& guide, int w, int h, int r,
                       const std::vector<float>& range) {
  if (r <= 0) return;
  TScratch<uint8_t> tmp(size_t(w) * h);
  pr.SlicedFor(h, [&](int y) {
    const uint8_t* s = src.data() + size_t(y) * w;
    const uint8_t* g = guide.data() + size_t(y) * w;
    uint8_t* d = tmp.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      float sw = 0, sv = 0;
      for (int j = -r; j <= r; ++j) {
        const int q = Cl(x + j, w - 1);
        // The weight looks at the guide and not at the chroma, so colour is averaged across chroma
        // noise but not across a luma edge. There is no distance weight. The column pass reads the
        // guide again, so guide must not be dst.
        const float wt = range[std::abs(int(g[q]) - int(g[x]))];
        sw += wt;
        sv += wt * float(s[q]);
      }
      d[x] = uint8_t(RoundEven(sv / sw));
    }
  });
  pr.SlicedFor(h, [&](int y) {
    uint8_t* d = dst.data() + size_t(y) * w;
    const uint8_t* g = guide.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      float sw = 0, sv = 0;
      for (int j = -r; j <= r; ++j) {
        const size_t q = size_t(Cl(y + j, h - 1)) * w + x;
        const float wt = range[std::abs(int(guide[q]) - int(g[x]))];
        sw += wt;
        sv += wt * float(tmp[q]);
      }
      d[x] = uint8_t(RoundEven(sv / sw));
    }
  });
}

namespace {

void BoxBlurFRaw(TStageProgress& pr, float* p, int w, int h, int r) {
  const float div = float(2 * r + 1);
  TScratch<float> tmp(size_t(w) * h);
  pr.SlicedFor(h, [&](int y) {
    std::vector<float> pad(size_t(w) + 2 * r);
    PadRow(p + size_t(y) * w, w, r, pad.data());
    float* d = tmp.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) d[x] = 0;
    // Adds the padded row once for each shift, so the inner loop needs no clamping. Summing every
    // window afresh also avoids the rounding error that a running float sum would carry along the
    // row.
    for (int j = 0; j <= 2 * r; ++j)
      for (int x = 0; x < w; ++x) d[x] += pad[x + j];
    for (int x = 0; x < w; ++x) d[x] /= div;
  });
  pr.SlicedFor(h, [&](int y) {
    float* d = p + size_t(y) * w;
    for (int x = 0; x < w; ++x) d[x] = 0;
    for (int j = -r; j <= r; ++j) {
      const float* s = tmp.data() + size_t(Cl(y + j, h - 1)) * w;
      for (int x = 0; x < w; ++x) d[x] += s[x];
    }
    for (int x = 0; x < w; ++x) d[x] /= div;
  });
}

}  // namespace

void BoxBlurF(TStageProgress& pr, TFloatPlane& p, int w, int h, int r) {
  if (r <= 0 || w <= 0 || h <= 0 || p.size() < size_t(w) * h) return;
  BoxBlurFRaw(pr, p.data(), w, h, r);
}

void FlowSmoothPlane(TStageProgress& pr, const TBytePlane& src, TBytePlane& dst, int w, int h,
                     int r, const std::vector<float>& range, float edgeRef, bool onEdges,
                     const TBytePlane& flat) {
  // src and dst must be different planes: pixels are written straight to dst while other rows
  // still sample src.
  if (r <= 0) return;
  const size_t n = size_t(w) * h;
  TScratch<float> jxx(n), jxy(n), jyy(n);
  pr.SlicedFor(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      float gx, gy;
      Gradient(src, w, h, x, y, gx, gy);
      const size_t p = size_t(y) * w + x;
      // Products are averaged rather than the gradients themselves, because the two sides of a
      // thin line have opposite signs and would cancel: 10 and -10 average to 0, their squares to
      // 100.
      jxx[p] = gx * gx;
      jxy[p] = gx * gy;
      jyy[p] = gy * gy;
    }
  });
  BoxBlurFRaw(pr, jxx.data(), w, h, 3);
  BoxBlurFRaw(pr, jxy.data(), w, h, 3);
  BoxBlurFRaw(pr, jyy.data(), w, h, 3);
  const bool hasFlat = !flat.empty();
  const float maxX = float(w - 1), maxY = float(h - 1);
  pr.SlicedFor(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      const size_t p = size_t(y) * w + x;
      const int c = src[p];
      const float d = jxx[p] + jyy[p];
      float e;
      if (onEdges) {
        e = d / (edgeRef + d);
      } else {
        // Full effect where the gradient is zero, half where d equals edgeRef. A flat mask of 255
        // brings it to 0, leaving the pixel to LowFreqPlane. The onEdges branch is the reverse and
        // ignores the mask.
        e = edgeRef / (edgeRef + d);
        if (hasFlat) e *= 1 - float(flat[p]) / 255;
      }
      if (e < 0.02f) {
        dst[p] = uint8_t(c);
        continue;
      }
      // Half the atan2 is the main gradient direction, and the quarter turn added makes it run
      // along the edge. For a vertical edge only jxx is above zero, so th is 90 degrees and the
      // samples go up and down the column.
      const float th = 0.5f * std::atan2(2 * jxy[p], jxx[p] - jyy[p]) + 1.5707963f;
      const float cx = std::cos(th), cy = std::sin(th);
      float sw = 1, sv = float(c);
      for (int i = 1; i <= r; ++i)
        for (int s = -1; s <= 1; s += 2) {
          const float px = std::clamp(x + cx * float(i) * float(s), 0.0f, maxX);
          const float py = std::clamp(y + cy * float(i) * float(s), 0.0f, maxY);
          const int x0 = int(px), y0 = int(py);
          const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
          const float fx = px - float(x0), fy = py - float(y0);
          const uint8_t* r0 = src.data() + size_t(y0) * w;
          const uint8_t* r1 = src.data() + size_t(y1) * w;
          const float v =
              ((1 - fx) * r0[x0] + fx * r0[x1]) * (1 - fy) + ((1 - fx) * r1[x0] + fx * r1[x1]) * fy;
          // The distance weight falls linearly: with r = 1 each side sample gets 0.5 against 1 for
          // the centre. v is interpolated between bytes, so the index stays within the 256
          // entries.
          const float wt = (1 - float(i) / float(r + 1)) * range[std::abs(RoundEven(v) - c)];
          sw += wt;
          sv += wt * v;
        }
      dst[p] = uint8_t(std::clamp(RoundEven(float(c) + e * (sv / sw - float(c))), 0, 255));
    }
  });
}

void FlatMaskPlane(TStageProgress& pr, const TBytePlane& luma, const TBytePlane& cb,
                   const TBytePlane& cr, TBytePlane& dst, int w, int h, int r, float edgeRef) {
  if (r <= 0 || w <= 0 || h <= 0) return;
  const size_t n = size_t(w) * h;
  TScratch<float> trace(n);
  pr.SlicedFor(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      float gx, gy;
      Gradient(luma, w, h, x, y, gx, gy);
      trace[size_t(y) * w + x] = gx * gx + gy * gy;
    }
  });
  BoxBlurFRaw(pr, trace.data(), w, h, 2);
  TBytePlane cbs = cb, crs = cr;
  // Blurring the chroma copies first keeps noise in single pixels from switching the green gate
  // below on and off.
  BoxBlurPlane(pr, cbs, cbs, w, h, 6);
  BoxBlurPlane(pr, crs, crs, w, h, 6);
  pr.SlicedFor(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      const size_t p = size_t(y) * w + x;
      // m is above zero only when both chroma values are below 128, which means green. The gate
      // closes gradually: cb = 122 and cr = 120 give m = 6 and a gate of 0.5, and from 12 on the
      // mask is 0.
      const int m = std::min(128 - int(cbs[p]), 128 - int(crs[p]));
      const float gate = m <= 0 ? 1.0f : (m < 12 ? 1 - float(m) / 12 : 0.0f);
      dst[p] = uint8_t(RoundEven(gate * 255 * edgeRef / (edgeRef + trace[p])));
    }
  });
  // Erosion along the rows, then down the columns (minimum over the window).
  TScratch<uint8_t> tmp(n);
  pr.SlicedFor(h, [&](int y) {
    std::vector<uint8_t> pad(size_t(w) + 2 * r);
    PadRow(dst.data() + size_t(y) * w, w, r, pad.data());
    uint8_t* d = tmp.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) d[x] = 255;
    for (int j = 0; j <= 2 * r; ++j)
      for (int x = 0; x < w; ++x) d[x] = std::min(d[x], pad[x + j]);
  });
  pr.SlicedFor(h, [&](int y) {
    uint8_t* d = dst.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) d[x] = 255;
    for (int j = -r; j <= r; ++j) {
      const uint8_t* s = tmp.data() + size_t(Cl(y + j, h - 1)) * w;
      for (int x = 0; x < w; ++x) d[x] = std::min(d[x], s[x]);
    }
  });
  // Blurring by half the erosion radius gives the mask soft borders without reaching back to the
  // edges: with r = 18 it was shrunk by 18 and spreads by only 9.
  BoxBlurPlane(pr, dst, dst, w, h, std::max(1, r / 2));
}

void LowFreqPlane(TStageProgress& pr, TBytePlane& plane, const TBytePlane& mask, int w, int h,
                  int radius, float strength) {
  if (radius <= 0 || !(strength > 0) || mask.empty()) return;
  TBytePlane blur = plane;
  BoxBlurPlane(pr, blur, blur, w, h, radius);
  pr.SlicedFor(h, [&](int y) {
    for (size_t p = size_t(y) * w; p < size_t(y + 1) * w; ++p) {
      // A strength of at most 1 keeps the result between the pixel and its blur. With strength 0.5
      // and a mask of 255, a pixel of 100 over a blur of 110 becomes 105.
      const float k = strength * float(mask[p]) / 255;
      plane[p] = uint8_t(RoundEven(float(plane[p]) + k * float(int(blur[p]) - int(plane[p]))));
    }
  });
}

void UnblurPlane(TStageProgress& pr, TBytePlane& plane, int w, int h, float amount,
                 int iterations) {
  const size_t n = size_t(w) * h;
  const TBytePlane obs = plane;
  TBytePlane est = plane, blur(n), lo(n), hi(n);
  pr.SlicedFor(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      int mn = 255, mx = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          // The limits come from the picture as it arrived, not from the estimate, so repeated
          // rounds cannot widen them.
          const int v = obs[size_t(Cl(y + dy, h - 1)) * w + Cl(x + dx, w - 1)];
          mn = std::min(mn, v);
          mx = std::max(mx, v);
        }
      lo[size_t(y) * w + x] = uint8_t(mn);
      hi[size_t(y) * w + x] = uint8_t(mx);
    }
  });
  for (int it = 0; it < iterations; ++it) {
    blur = est;
    BoxBlurPlane(pr, blur, blur, w, h, 1);
    pr.SlicedFor(h, [&](int y) {
      for (size_t p = size_t(y) * w; p < size_t(y + 1) * w; ++p) {
        // Adds back what blurring the estimate loses against the original. With amount 0.8, an
        // original of 100 and a blur of 90 raise the estimate by 8; if the brightest neighbour was
        // 104, a rise from 100 stops there, which prevents halos.
        const int v = int(est[p]) + RoundEven(amount * float(int(obs[p]) - int(blur[p])));
        est[p] = uint8_t(std::clamp(v, int(lo[p]), int(hi[p])));
      }
    });
  }
  plane = est;
}

}  // namespace photolab
