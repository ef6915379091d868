#include <cmath>
#include <cstring>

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

}  // namespace

std::vector<float> ComicNetForwardOn(ComicNetPath path, const float* weights,
                                     const std::vector<float>& input, int w, int h,
                                     const ComicParFor& parFor,
                                     const std::function<bool()>& cancelled,
                                     std::size_t* consumed) {
  if (consumed) *consumed = 0;
  if (!weights || w < 16 || h < 16 || w % 4 != 0 || h % 4 != 0 ||
      input.size() < 3 * std::size_t(w) * h)
    return {};
  comicnet::TRun run;
  run.ParFor = &parFor;
  run.Avx2Fma = path != ComicNetPath::Scalar && ComicNetHasAvx2Fma();
  run.Avx512 = run.Avx2Fma && (path == ComicNetPath::Auto || path == ComicNetPath::Avx512) &&
               ComicNetHasAvx512();
  const auto stop = [&] { return cancelled && cancelled(); };
  TWeightCursor cur{weights};
  TTensor t0, t1, t2;

  t0.Init(3, w, h, 3);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < h; ++y)
      std::memcpy(t0.Row(c, y), input.data() + (std::size_t(c) * h + y) * w, w * sizeof(float));
  comicnet::MirrorMargin(run, t0);

  auto l = cur.Take(64, 3, 7);
  t1.Init(64, w, h, 0);
  comicnet::Conv(run, t0, t1, l.Wt, l.Bias, 7);
  comicnet::Norm(run, t1, true, nullptr);
  if (stop()) return {};

  l = cur.Take(128, 64, 3);
  t0.Init(128, w / 2, h / 2, 0);
  comicnet::ConvDown(run, t1, t0, l.Wt, l.Bias);
  comicnet::Norm(run, t0, true, nullptr);
  if (stop()) return {};

  l = cur.Take(256, 128, 3);
  t1.Init(256, w / 4, h / 4, 1);
  comicnet::ConvDown(run, t0, t1, l.Wt, l.Bias);
  comicnet::Norm(run, t1, true, nullptr);
  if (stop()) return {};

  for (int b = 0; b < 3; ++b) {
    comicnet::MirrorMargin(run, t1);
    l = cur.Take(256, 256, 3);
    t0.Init(256, w / 4, h / 4, 1);
    comicnet::Conv(run, t1, t0, l.Wt, l.Bias, 3);
    comicnet::Norm(run, t0, true, nullptr);
    if (stop()) return {};
    comicnet::MirrorMargin(run, t0);
    l = cur.Take(256, 256, 3);
    t2.Init(256, w / 4, h / 4, 1);
    comicnet::Conv(run, t0, t2, l.Wt, l.Bias, 3);
    comicnet::Norm(run, t2, false, &t1);
    std::swap(t1, t2);
    if (stop()) return {};
  }
  t0.Release();
  t2.Release();

  l = cur.Take(128, 256, 3);
  t0.Init(128, w / 2, h / 2, 0);
  comicnet::EnlargeConv3(run, t1, t0, l.Wt, l.Bias, kBandRows);
  t1.Release();
  comicnet::Norm(run, t0, true, nullptr);
  if (stop()) return {};

  l = cur.Take(64, 128, 3);
  t1.Init(64, w, h, 3);
  comicnet::EnlargeConv3(run, t0, t1, l.Wt, l.Bias, kBandRows);
  t0.Release();
  comicnet::Norm(run, t1, true, nullptr);
  if (stop()) return {};

  comicnet::MirrorMargin(run, t1);
  l = cur.Take(1, 64, 7);
  t0.Init(1, w, h, 0);
  comicnet::Conv(run, t1, t0, l.Wt, l.Bias, 7);
  t1.Release();
  if (consumed) *consumed = std::size_t(cur.Pos - weights);

  std::vector<float> out(std::size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    const float* z = t0.Row(0, y);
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
