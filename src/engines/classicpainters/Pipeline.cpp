#include "engines/classicpainters/Pipeline.h"

#include <cmath>
#include <memory>
#include <stdexcept>

#include "core/EffectProgress.h"
#include "engines/classicpainters/VedutaMap.h"
#include "platform/Exceptions.h"
#include "platform/Rounding.h"
#include "platform/System.h"

namespace cpaint {

namespace {

constexpr float kErr = 0.57735f;

int64_t ElapsedMs(const TPainter& p) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               p.ProgStart)
      .count();
}

inline float Dist3(float a0, float a1, float a2, float b0, float b1, float b2) {
  return kErr * std::sqrt((a0 - b0) * (a0 - b0) + (a1 - b1) * (a1 - b1) + (a2 - b2) * (a2 - b2));
}

}  // namespace

// The largest first radius whose layer also takes the relief threads' processors: its
// strokes are small, and the memory peaks in other painters' first layers.
constexpr float kSpareFirstLayerRMax = 16;

std::vector<float> RadiusLadder(const TCPStyle& s, float u, int& last) {
  std::vector<float> r;
  float R = std::max(1.5f, s.RMax * u);
  const float stop = std::max(1.5f, s.RMin * u) * 0.999f;
  for (;;) {
    r.push_back(R);
    R *= s.LayerRatio;
    if (stop > R || r.size() > 12) break;
  }
  last = int(r.size()) - 1;
  const float rf = std::max(1.5f, r.back() * (1 - s.FineLayer * 0.45f));
  if (r.back() * 0.85f > rf) r.push_back(rf);
  return r;
}

TMemoryReturner::TMemoryReturner() {
  try {
    FThread = std::thread([this] { Loop(); });
  } catch (...) {
    // Without a thread the askers return the memory themselves.
  }
}

TMemoryReturner::~TMemoryReturner() {
  if (!FThread.joinable()) return;
  FQuit.store(true);
  FAsked.fetch_add(1, std::memory_order_release);
  FAsked.notify_one();
  FThread.join();
}

bool TMemoryReturner::Ask() {
  if (!FThread.joinable()) return false;
  FAsked.fetch_add(1, std::memory_order_release);
  FAsked.notify_one();
  return true;
}

void TMemoryReturner::Loop() {
  uint32_t seen = 0;
  for (;;) {
    FAsked.wait(seen, std::memory_order_acquire);
    if (FQuit.load()) return;
    // Asks made meanwhile are answered by this one return.
    seen = FAsked.load(std::memory_order_acquire);
    plat::ReturnFreeMemory();
    FDone.fetch_add(1, std::memory_order_release);
  }
}

void TPainter::Tick(float frac) {
  if (!Progress) return;
  // The stroke buffers that grow and go leave free pages in every thread's heap: they go
  // back now and then rather than only between layers.
  if (ElapsedMs(*this) - LastTrim >= 250) {
    if (Returner == nullptr || !Returner->Ask()) plat::ReturnFreeMemory();
    LastTrim = ElapsedMs(*this);
  }
  if (ProgressPictures && ElapsedMs(*this) - LastRender >= std::max<int64_t>(10 * RenderMs, 400)) {
    const int64_t t0 = ElapsedMs(*this);
    std::unique_lock<std::shared_mutex> gate(CommitGate);
    Render(ProgImg, false);
    RenderMs = ElapsedMs(*this) - t0;
    LastRender = ElapsedMs(*this);
  }
  frac = std::clamp(frac, 0.0f, 1.0f);
  Progress(plat::RoundI(PctFrom + (PctTo - PctFrom) * frac), ProgressPictures ? &ProgImg : nullptr);
}

void TPainter::FineLayer(float rad) {
  if (SalB.empty() && !ImpB) throw std::logic_error("a fine layer without its importance plane");
  WaitRelief();
  const int cell = std::max(1, plat::RoundI(St.GridFactor * rad));
  const float* rf[3] = {Ref[0]->data(), Ref[1]->data(), Ref[2]->data()};
  float* cv[3] = {Cv[0]->data(), Cv[1]->data(), Cv[2]->data()};
  float* cov = Cov->data();
  float* hgt = Hgt->data();
  auto err = [&](size_t j) {
    return Dist3(cv[0][j], cv[1][j], cv[2][j], rf[0][j], rf[1][j], rf[2][j]);
  };
  // Each cell's worst pixel and mean error on the team, a band of cell rows at a time;
  // the candidates are then taken in cell order.
  std::vector<std::pair<int, int>> cand;
  const int cols = (W + cell - 1) / cell, rows = (H + cell - 1) / cell;
  const int band = std::max(1, std::min(rows, 65536 / cols));
  // x < 0: the cell has no candidate.
  std::vector<std::pair<int, int>> worst(size_t(band) * size_t(cols));
  for (int b0 = 0; b0 < rows; b0 += band) {
    const int nb = std::min(band, rows - b0);
    ParFor(nb, [&](int ra, int rb) {
      for (int rr = ra; rr <= rb; ++rr) {
        const int cy = (b0 + rr) * cell;
        for (int ci = 0; ci < cols; ++ci) {
          const int cx = ci * cell;
          double sum = 0;
          float best = -1;
          int bx = cx, by = cy, cnt = 0;
          for (int y = cy; y < std::min(H, cy + cell); ++y)
            for (int x = cx; x < std::min(W, cx + cell); ++x, ++cnt) {
              const float e = err(size_t(y) * W + x);
              sum += e;
              if (e > best) {
                best = e;
                bx = x;
                by = y;
              }
            }
          const bool ok =
              sum / cnt > St.Threshold && (Gate.empty() || Gate[size_t(by) * W + bx] != 0);
          worst[size_t(rr) * cols + size_t(ci)] = ok ? std::pair{bx, by} : std::pair{-1, -1};
        }
      }
    });
    for (size_t k = 0; k < size_t(nb) * size_t(cols); ++k)
      if (worst[k].first >= 0) cand.push_back(worst[k]);
  }
  for (size_t k = cand.size(); k-- > 1;) std::swap(cand[k], cand[size_t(Rnd.Int(int(k + 1)))]);
  const float L = St.MaxLen * rad * 0.5f * LenMul;
  const bool sal = !SalB.empty();
  const float O = St.Thickness * (sal ? 0.06f : 0.3f);
  for (size_t k = 0; k < cand.size(); ++k) {
    if (k % 1024 == 0) Tick(float(k) / float(cand.size()));
    const auto [x, y] = cand[k];
    const size_t j = size_t(y) * W + x;
    const float c0[3] = {rf[0][j], rf[1][j], rf[2][j]};
    if (err(j) < 2 * St.Threshold) continue;
    const float u = Rnd.Next();
    if (sal ? u > SalB[j] / 255.0f
            : u > 1 - St.DetailFocus + St.DetailFocus * float((*ImpB)[j]) / 255)
      continue;
    const TPointF d = FlowAt(x + 0.5f, y + 0.5f);
    int ext[2] = {0, 0};
    for (int side = 0; side < 2; ++side) {
      const float sgn = side == 0 ? 1.0f : -1.0f;
      int e = 0;
      while (float(e) < L) {
        const float px = x + 0.5f + d.X * float(e + 1) * sgn,
                    py = y + 0.5f + d.Y * float(e + 1) * sgn;
        if (!(px >= 0 && py >= 0 && px < float(W) && py < float(H))) break;
        const size_t q = size_t(int(py)) * W + size_t(int(px));
        if (Dist3(rf[0][q], rf[1][q], rf[2][q], c0[0], c0[1], c0[2]) > St.EdgeStop * 0.5f) break;
        ++e;
      }
      ext[side] = e;
    }
    const int ep = ext[0], em = ext[1];
    if (sal && 2 * rad > float(ep + em)) continue;
    double gain = 0;
    int m = 0;
    for (int t = -em; t <= ep; ++t, ++m) {
      const int px = std::clamp(int(x + 0.5f + d.X * float(t)), 0, W - 1);
      const int py = std::clamp(int(y + 0.5f + d.Y * float(t)), 0, H - 1);
      const size_t q = size_t(py) * W + size_t(px);
      gain += err(q) - Dist3(c0[0], c0[1], c0[2], rf[0][q], rf[1][q], rf[2][q]);
    }
    if (St.Threshold * 1.2 * m > gain) continue;
    const float g = 1 + St.JitterV * 0.4f * (2 * Rnd.Next() - 1);
    float c[3];
    for (int ch = 0; ch < 3; ++ch) c[ch] = std::clamp(c0[ch] * g, 0.0f, 1.0f);
    const float w = std::max(1.0f, rad * (0.8f + 0.3f * Rnd.Next()));
    const float ax = x + 0.5f - d.X * float(em), ay = y + 0.5f - d.Y * float(em);
    const float sx = d.X * float(ep + em), sy = d.Y * float(ep + em);
    const float sl2 = sx * sx + sy * sy;
    const int bx0 = std::max(0, int(std::floor(std::min(ax, ax + sx) - w - 1)));
    const int bx1 = std::min(W - 1, int(std::ceil(std::max(ax, ax + sx) + w + 1)));
    const int by0 = std::max(0, int(std::floor(std::min(ay, ay + sy) - w - 1)));
    const int by1 = std::min(H - 1, int(std::ceil(std::max(ay, ay + sy) + w + 1)));
    for (int py = by0; py <= by1; ++py)
      for (int px = bx0; px <= bx1; ++px) {
        const float qx = px + 0.5f - ax, qy = py + 0.5f - ay;
        const float t = sl2 > 0 ? std::clamp((qx * sx + qy * sy) / sl2, 0.0f, 1.0f) : 0.0f;
        const float ex = qx - t * sx, ey = qy - t * sy;
        const float dist = std::sqrt(ex * ex + ey * ey);
        const float a = std::min(1.0f, w + 0.5f - dist);
        if (!(a > 0)) continue;
        const size_t q = size_t(py) * W + size_t(px);
        for (int ch = 0; ch < 3; ++ch) cv[ch][q] += (c[ch] - cv[ch][q]) * a;
        cov[q] = std::max(cov[q], a);
        const float rr = dist / (w + 0.5f);
        hgt[q] += O * a * (1 - rr * rr * 0.6f);
      }
    ++NLaid;
  }
}

namespace {

void FinePass(TPainter& p, const TCPStyle& st, float r0, float rl) {
  p.ExpandSaliency();
  if (p.SalB.empty() || rl <= 1.5f) return;
  p.ExpandImportance();
  struct TRestore {
    TPainter& P;
    const TCPStyle& S;
    ~TRestore() { P.St = S; }
  } restore{p, st};
  p.St = st;
  TBytes().swap(p.Gate);
  p.St.EdgeStop = 0.12f;
  p.St.MaxLen = 9;
  float rad = std::max(1.5f, rl * 0.5f);
  if (rad < 2) rad = 1.5f;
  p.LenMul = std::pow(r0 / rad, 0.15f);
  p.SetReference(std::max(0.5f, rad * 0.35f));
  p.PctFrom = 93;
  p.PctTo = 95;
  p.Tick(0);
  p.NLaid = 0;
  p.FineLayer(rad);
  p.NLaid = 0;
}

}  // namespace

namespace {

// release: the source, emptied once the painter has read it; reread: reads it again.
void PaintClassic(const TOPImage& src, TOPImage* release, TOPImage& out, const TCPStyle& style,
                  const TOPProgress& progress, int refLong, int offX, int offY, int fullW,
                  int fullH, const TOPImage* veduta, const TSourceReader& reread) {
  // Outlives the painter, which asks it for returns.
  TMemoryReturner returner;
  TCPStyle st = style;
  // The veduta style grades its colours by a map of the whole picture.
  std::unique_ptr<TVedutaMap> map;
  if (st.Veduta == 2) {
    map = std::make_unique<TVedutaMap>(
        TVedutaMap::CreateV2(veduta != nullptr ? *veduta : src, st.VRegions > 0));
    st.VMap = map.get();
  }
  // Lean: the analysis planes that the first layers, where the memory peaks, do not read
  // are made whole only for the passes that read them.
  TPainter p(src, st, refLong, false, float(offX), float(offY), float(fullW), float(fullH), nullptr,
             false, true);
  if (release) *release = TOPImage();
  // Only the ruled lines read the source's luminance: it is made again for them from the
  // source rather than kept through the painting, where the memory peaks.
  const bool lumaLater = !p.SrcL.empty() && (release == nullptr || reread);
  if (lumaLater) TBytes().swap(p.SrcL);
  p.Returner = &returner;
  p.Progress = progress;
  p.ProgressPictures = IntermediateResultsShown();
  p.ProgStart = std::chrono::steady_clock::now();
  p.LastRender = -1000;
  int last = 0;
  const std::vector<float> r = RadiusLadder(p.St, p.U, last);
  const int n = int(r.size());
  const double denom = 1 - std::pow(0.55, n);
  for (int i = 0; i < n; ++i) {
    p.BareW = i == 0 ? 1.0f : 0.15f;
    p.LenMul = std::pow(r[0] / r[size_t(i)], p.St.DetailLen);
    p.DryMul = i == 0 ? 0.3f : 1.0f;
    p.SpareWorkers = i > 0 || p.St.RMax <= kSpareFirstLayerRMax;
    // The strokes of the third layer on are small enough for the whole scene beside
    // them: it is made once rather than again for each of their references.
    if (i == 2) p.ExpandScene();
    p.SetReference(std::max(0.5f, p.St.BlurFactor * r[size_t(i)]));
    p.PctFrom = float((1 - std::pow(0.55, i)) * 90 / denom + 5);
    p.PctTo = float((1 - std::pow(0.55, i + 1)) * 90 / denom + 5);
    const float keptTo = p.PctTo;
    if (i == 0) p.PctTo = p.PctFrom + (p.PctTo - p.PctFrom) * 0.9f;
    p.Tick(0);
    const bool fine = i >= 2 && i >= last - 1;
    if (fine) p.ExpandImportance();
    p.PaintLayer(r[size_t(i)], false, fine);
    if (i == 0) {
      p.PctFrom = p.PctTo;
      p.PctTo = keptTo;
      p.PaintLayer(r[0], true, false);
    }
    if (i == std::min(1, n - 1)) p.FlatBlend();
    // The layer's worker and stroke buffers are gone: their pages go back before the
    // next layer allocates its own.
    plat::ReturnFreeMemory();
  }
  if (p.St.Veduta == 2) FinePass(p, st, r[0], r[size_t(n - 1)]);
  p.PctFrom = 95;
  p.PctTo = 97;
  p.Tick(0);
  if (p.St.Highlights > 0) {
    p.ExpandScene();
    p.PaintHighlights();
  }
  // The last stroke is laid: the reference, the coverage and the stroke buffers have no
  // reader left (the ruled lines and the render read neither). Without ruled lines the
  // render takes the storage of the coverage and of one reference plane for its own.
  p.WaitRelief();
  const bool vedute = p.St.RuledLines > 0 || p.St.Ripples > 0;
  for (size_t c = vedute ? 0 : 1; c < p.Ref.size(); ++c) p.Ref[c].reset();
  if (vedute) p.Cov.reset();
  p.ReleaseStrokeBuffers();
  plat::ReturnFreeMemory();
  if (lumaLater) {
    if (release == nullptr) {
      p.SrcL = SourceLuma(src, p.Team);
    } else {
      const TOPImage again = reread();
      if (again.W != p.W || again.H != p.H || again.Px.size() != size_t(p.N) * 3)
        throw plat::Exception("the source could not be read again");
      p.SrcL = SourceLuma(again, p.Team);
    }
  }
  if (vedute) {
    p.ExpandScene();
    p.ExpandImportance();
    p.PaintVedute();
  }
  for (auto& a : p.SceneB) a.reset();
  for (TPlane* a : {&p.SceneLo[0], &p.SceneLo[1], &p.SceneLo[2], &p.ImpLo, &p.SalLo})
    TPlane().swap(*a);
  p.ImpB.reset();
  for (TBytes* b : {&p.FleshB, &p.SkyB, &p.WatB, &p.SalB, &p.Gate, &p.SrcL}) TBytes().swap(*b);
  p.Dir.reset();
  p.ReleaseStrokeBuffers();
  plat::ReturnFreeMemory();
  out = TOPImage();
  p.Render(out, true, true);
}

}  // namespace

void ClassicPaint(const TOPImage& src, TOPImage& out, const TCPStyle& style,
                  const TOPProgress& progress, int refLong, int offX, int offY, int fullW,
                  int fullH, const TOPImage* veduta) {
  PaintClassic(src, nullptr, out, style, progress, refLong, offX, offY, fullW, fullH, veduta,
               nullptr);
}

void ClassicPaint(TOPImage&& src, TOPImage& out, const TCPStyle& style, const TOPProgress& progress,
                  int refLong, int offX, int offY, int fullW, int fullH, const TOPImage* veduta,
                  const TSourceReader& reread) {
  PaintClassic(src, &src, out, style, progress, refLong, offX, offY, fullW, fullH, veduta, reread);
}

}  // namespace cpaint
