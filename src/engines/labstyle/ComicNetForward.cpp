#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "engines/labstyle/ComicNet.h"
#include "engines/labstyle/ComicNetKernels.h"

namespace {

using comicnet::TTensor;

// Output rows per band of the two enlargements: the enlarged tensors never exist whole.
constexpr int kBandRows = 32;

// The weights of one layer after another, strictly in resource order.
struct TWeightCursor {
  const float* Pos;
  struct Layer {
    const float* Wt;
    const float* Bias;
  };
  Layer Take(int co, int ci, int k) {
    const std::size_t n = std::size_t(co) * ci * k * k;
    const Layer l{Pos, Pos + n};
    Pos += n + co;
    return l;
  }
};

// Instance-norm statistics of a channel gathered row by row, as Norm sums them.
struct TChannelSums {
  double Total = 0, Squares = 0;
};

void AddRows(const comicnet::TRun& run, const TTensor& x, int rows, std::vector<TChannelSums>& s) {
  run.For(x.C, [&](int c) {
    TChannelSums& t = s[std::size_t(c)];
    for (int y = 0; y < rows; ++y) comicnet::AddRowSums(x.Row(c, y), x.W, t.Total, t.Squares);
  });
}

// Norm's scale and mean of every channel.
struct TNormOf {
  std::vector<float> F, M;
};
TNormOf NormOf(const std::vector<TChannelSums>& s, int w, int h) {
  TNormOf o;
  for (const TChannelSums& t : s) {
    const double n = double(w) * h;
    const double mean = t.Total / n;
    const double var = std::max(0.0, t.Squares / n - mean * mean);
    o.F.push_back(float(1.0 / std::sqrt(var + 0.00001)));
    o.M.push_back(float(mean));
  }
  return o;
}

// Norm with ReLU on rows 0..rows-1, from the whole tensor's statistics.
void NormRelu(const comicnet::TRun& run, TTensor& x, int rows, const TNormOf& n) {
  run.For(x.C, [&](int c) {
    const float f = n.F[std::size_t(c)], m = n.M[std::size_t(c)];
    for (int y = 0; y < rows; ++y) {
      float* r = x.Row(c, y);
      for (int i = 0; i < x.W; ++i) r[i] = std::max(0.0f, (r[i] - m) * f);
    }
  });
}

// Rows [g0, g1) of the first layer (the K x K convolution of x, mirrored margins)
// into band, which is made g1 - g0 rows high.
void FirstLayerRows(const comicnet::TRun& run, const TTensor& x, TTensor& band, int co,
                    const float* wt, const float* bias, int k, int g0, int g1) {
  TTensor in;
  in.Init(run, x.C, x.W, g1 - g0, x.P);
  for (int c = 0; c < x.C; ++c)
    for (int r = -x.P; r < g1 - g0 + x.P; ++r)
      std::memcpy(in.Row(c, r) - x.P, x.Row(c, g0 + r) - x.P,
                  std::size_t(x.W + 2 * x.P) * sizeof(float));
  band.Init(run, co, x.W, g1 - g0, 0);
  comicnet::Conv(run, in, band, wt, bias, k);
}

// The first layer, its Norm and ReLU and the stride-2 layer after it, in bands: the
// full-size first layer never exists whole. Its statistics come from a first sweep,
// the second computes the bands again; every value is the whole tensors' value.
bool FirstStage(const comicnet::TRun& run, const TTensor& x, TTensor& out,
                TWeightCursor::Layer first, TWeightCursor::Layer down, int bandRows,
                const std::function<bool()>& stop) {
  const int h = x.H, co = 64;
  std::vector<TChannelSums> sums(co);
  TTensor band;
  for (int g0 = 0; g0 < h; g0 += bandRows) {
    const int g1 = std::min(h, g0 + bandRows);
    FirstLayerRows(run, x, band, co, first.Wt, first.Bias, 7, g0, g1);
    AddRows(run, band, g1 - g0, sums);
  }
  if (stop()) return false;
  const TNormOf norm = NormOf(sums, x.W, h);
  // Output rows [u0, u1) read first-layer rows 2 u0 - 1 .. 2 u1 - 1.
  const int half = std::max(1, bandRows / 2);
  for (int u0 = 0; u0 < out.H; u0 += half) {
    const int u1 = std::min(out.H, u0 + half);
    const int g0 = std::max(0, 2 * u0 - 1), g1 = std::min(h, 2 * u1);
    FirstLayerRows(run, x, band, co, first.Wt, first.Bias, 7, g0, g1);
    NormRelu(run, band, g1 - g0, norm);
    comicnet::ConvPackedRows(run, band, out, down.Wt, down.Bias, 3, 2,
                             comicnet::TRowWindow{u1 - u0, u0, g0, h});
  }
  return true;
}

// Copies `rows` rows of every channel from row fromY of one tensor to row toY of another
// of the same width.
void CopyRows(const comicnet::TRun& run, const TTensor& from, int fromY, TTensor& to, int toY,
              int rows) {
  if (rows <= 0) return;
  run.For(from.C, [&](int c) {
    for (int r = 0; r < rows; ++r)
      std::memcpy(to.Row(c, toY + r), from.Row(c, fromY + r), std::size_t(from.W) * sizeof(float));
  });
}

// The last enlargement, its Norm and ReLU and the closing K x K layer (mirrored
// margins) into out, in bands the same way; the second sweep takes the rows that fit
// in keptBytes from the first.
bool LastStage(const comicnet::TRun& run, const TTensor& x, TTensor& out,
               TWeightCursor::Layer enlarge, TWeightCursor::Layer last, int bandRows,
               std::size_t keptBytes, const std::function<bool()>& stop) {
  const int h = out.H, w = out.W, co = 64, k = 7, p = k / 2;
  std::vector<TChannelSums> sums(co);
  TTensor rows, scratch, kept;
  const std::size_t rowBytes = std::size_t(co) * ((w + 7) / 8 * 8 + 16) * sizeof(float);
  const int keep = int(std::min<std::size_t>(std::size_t(h), keptBytes / rowBytes));
  if (keep > 0) kept.Init(run, co, w, keep, 0);
  for (int g0 = 0; g0 < h; g0 += bandRows) {
    const int g1 = std::min(h, g0 + bandRows);
    rows.Init(run, co, w, g1 - g0, 0);
    comicnet::EnlargeConv3Rows(run, x, rows, enlarge.Wt, enlarge.Bias, kBandRows, g0, g1, 0,
                               &scratch);
    AddRows(run, rows, g1 - g0, sums);
    CopyRows(run, rows, 0, kept, g0, std::min(g1, keep) - g0);
  }
  if (stop()) return false;
  const TNormOf norm = NormOf(sums, w, h);
  TTensor band;
  for (int g0 = 0; g0 < h; g0 += bandRows) {
    const int g1 = std::min(h, g0 + bandRows);
    const int lo = std::max(0, g0 - p), hi = std::min(h, g1 + p);
    rows.Init(run, co, w, hi - lo, 0);
    const int from = std::clamp(keep, lo, hi);
    CopyRows(run, kept, lo, rows, 0, from - lo);
    comicnet::EnlargeConv3Rows(run, x, rows, enlarge.Wt, enlarge.Bias, kBandRows, from, hi,
                               from - lo, &scratch);
    if (lo >= keep) kept.Release();
    NormRelu(run, rows, hi - lo, norm);
    // The band's rows and margins as MirrorMargin leaves the whole tensor.
    band.Init(run, co, w, g1 - g0, p);
    run.For(co, [&](int c) {
      for (int r = -p; r < g1 - g0 + p; ++r) {
        int e = g0 + r;
        if (e < 0) e = -e;
        if (e >= h) e = 2 * (h - 1) - e;
        float* d = band.Row(c, r);
        std::memcpy(d, rows.Row(c, e - lo), std::size_t(w) * sizeof(float));
        for (int j = 1; j <= p; ++j) {
          d[-j] = d[j];
          d[w - 1 + j] = d[w - 1 - j];
        }
      }
    });
    comicnet::ConvRowsInto(run, band, out, last.Wt, last.Bias, k, g1 - g0, g0);
  }
  return true;
}

}  // namespace

std::vector<float> ComicNetForwardOn(ComicNetPath path, const float* weights,
                                     const std::vector<float>& input, int w, int h,
                                     const ComicParFor& parFor,
                                     const std::function<bool()>& cancelled, std::size_t* consumed,
                                     int bandRows, std::size_t keptBytes) {
  if (consumed) *consumed = 0;
  bandRows = std::max(bandRows, 2);
  if (!weights || w < 16 || h < 16 || w % 4 != 0 || h % 4 != 0 ||
      input.size() < 3 * std::size_t(w) * h)
    return {};
  comicnet::TRun run;
  run.ParFor = &parFor;
  run.Avx2Fma = path != ComicNetPath::Scalar && ComicNetHasAvx2Fma();
  run.Avx512 = run.Avx2Fma && (path == ComicNetPath::Auto || path == ComicNetPath::Avx512) &&
               ComicNetHasAvx512();
  const std::function<bool()> stop = [&] { return cancelled && cancelled(); };
  TWeightCursor cur{weights};
  TTensor t0, t1, t2;

  t0.Init(run, 3, w, h, 3);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < h; ++y)
      std::memcpy(t0.Row(c, y), input.data() + (std::size_t(c) * h + y) * w, w * sizeof(float));
  comicnet::MirrorMargin(run, t0);

  auto l = cur.Take(64, 3, 7);
  const auto down = cur.Take(128, 64, 3);
  t1.Init(run, 128, w / 2, h / 2, 0);
  if (!FirstStage(run, t0, t1, l, down, bandRows, stop)) return {};
  std::swap(t0, t1);
  t1.Release();
  comicnet::Norm(run, t0, true, nullptr);
  if (stop()) return {};

  l = cur.Take(256, 128, 3);
  t1.Init(run, 256, w / 4, h / 4, 1);
  comicnet::ConvDown(run, t0, t1, l.Wt, l.Bias);
  comicnet::Norm(run, t1, true, nullptr);
  if (stop()) return {};

  for (int b = 0; b < 3; ++b) {
    comicnet::MirrorMargin(run, t1);
    l = cur.Take(256, 256, 3);
    t0.Init(run, 256, w / 4, h / 4, 1);
    comicnet::Conv(run, t1, t0, l.Wt, l.Bias, 3);
    comicnet::Norm(run, t0, true, nullptr);
    if (stop()) return {};
    comicnet::MirrorMargin(run, t0);
    l = cur.Take(256, 256, 3);
    t2.Init(run, 256, w / 4, h / 4, 1);
    comicnet::Conv(run, t0, t2, l.Wt, l.Bias, 3);
    comicnet::Norm(run, t2, false, &t1);
    std::swap(t1, t2);
    if (stop()) return {};
  }
  t0.Release();
  t2.Release();

  l = cur.Take(128, 256, 3);
  t0.Init(run, 128, w / 2, h / 2, 0);
  comicnet::EnlargeConv3(run, t1, t0, l.Wt, l.Bias, kBandRows);
  t1.Release();
  comicnet::Norm(run, t0, true, nullptr);
  if (stop()) return {};

  l = cur.Take(64, 128, 3);
  const auto last = cur.Take(1, 64, 7);
  t1.Init(run, 1, w, h, 0);
  if (!LastStage(run, t0, t1, l, last, bandRows, keptBytes, stop)) return {};
  t0.Release();
  if (consumed) *consumed = std::size_t(cur.Pos - weights);

  std::vector<float> out(std::size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    const float* z = t1.Row(0, y);
    for (int x = 0; x < w; ++x)
      out[std::size_t(y) * w + x] = float(1.0 / (1.0 + std::exp(-double(z[x]))));
  }
  return out;
}

std::vector<float> ComicNetForward(const float* weights, const std::vector<float>& input, int w,
                                   int h, const ComicParFor& parFor,
                                   const std::function<bool()>& cancelled) {
  return ComicNetForwardOn(ComicNetPath::Auto, weights, input, w, h, parFor, cancelled);
}
