#include "engines/oldpaintings/Brushstrokes3.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engines/oldpaintings/OldPaintingsData.h"
#include "engines/oldpaintings/OldPaintingsImage.h"
#include "engines/oldpaintings/OldPaintingsRandom.h"
#include "engines/oldpaintings/Watercolour3.h"
#include "platform/Rounding.h"

namespace {

struct TBrushPixel {
  int bx, by, v;
};

void ListBrushPixels(const TOPImage& brush, std::vector<TBrushPixel>& list) {
  list.clear();
  for (int y = 0; y < brush.H; ++y)
    for (int x = 0; x < brush.W; ++x) {
      const int v = brush.Px[(size_t(y) * brush.W + x) * 3 + 2];
      if (v < 250) list.push_back({x, y, v});
    }
}

}  // namespace

void Painting7Picture(int index, TOPImage& img) {
  const std::vector<uint8_t>& data = Painting7Data();
  img.SetSize(kPainting7Side, kPainting7Side);
  const uint8_t* in = data.data() + size_t(index) * kPainting7Side * kPainting7Side;
  for (size_t i = 0; i < size_t(kPainting7Side) * kPainting7Side; ++i)
    img.Px[i * 3] = img.Px[i * 3 + 1] = img.Px[i * 3 + 2] = in[i];
}

void SheetBrushToGrey(const TOPBrush& brush, TOPImage& img) {
  img.SetSize(brush.W, brush.H);
  for (size_t i = 0; i < size_t(brush.W) * brush.H; ++i)
    img.Px[i * 3] = img.Px[i * 3 + 1] = img.Px[i * 3 + 2] = brush.Px[i * 4 + 2];
}

void RotateBrushPicture(const TOPImage& src, TOPImage& dst, int angle) {
  const double b = -angle * 3.141592653589793 / 180;
  const double cb = std::cos(b), sb = std::sin(b);
  const int W = src.W, H = src.H;
  int rw = W, rh = H;
  if (angle == 30) {
    rw = int(std::abs(plat::Round(H * sb)) + std::abs(plat::Round(W * cb)));
    rh = int(std::abs(plat::Round(W * sb)) + std::abs(plat::Round(H * cb)));
  }
  dst.W = rw;
  dst.H = rh;
  dst.Px.assign(size_t(rw) * rh * 3, 0);
  for (int j = 0; j < rh; ++j)
    for (int i = 0; i < rw; ++i) {
      const double X = 2.0 * (i - (rw - W) / 2 - W / 2) + 1;
      const double Y = 2.0 * (j - (rh - H) / 2 - H / 2) + 1;
      const int sx = int((plat::Round(X * cb - Y * sb) - 1) / 2) + W / 2;
      const int sy = int((plat::Round(X * sb + Y * cb) - 1) / 2) + H / 2;
      dst.Px[(size_t(j) * rw + i) * 3 + 2] =
          sx >= 0 && sx < W && sy >= 0 && sy < H ? src.Px[(size_t(sy) * W + sx) * 3 + 2] : 255;
    }
}

void PaintBrushstrokes3(const TOPImage& src, TOPImage& dst, int minSize, int maxSize,
                        int iterations, int edgeIntensity, int precision, int meanR, int meanG,
                        int meanB, const TOPProgress& progress,
                        const std::vector<TOPBrush>& brushes) {
  LoadWatercolor1Data();
  LoadPainting7Data();
  const int W = src.W, H = src.H;
  TOPImage out;
  out.SetSize(W, H);
  out.Fill(255);
  if (W < 3 || H < 3) {
    dst = std::move(out);
    return;
  }
  if (progress) progress(0, out);
  TOPImage work = src;
  MeanContrast(work, 10, meanR, meanG, meanB, 255);
  bool first = true;
  TOPRandom rnd{uint32_t(ResolveOPSeed(1969))};
  const int K = 2 * precision + 514;
  const int thr = (255 - precision) / 10;
  const int maxB = maxSize + 6, minB = std::min(minSize, maxSize);
  int S = maxB;
  int64_t budget = int64_t((W * int64_t(H)) / 2) * iterations;
  budget = std::min<int64_t>((budget / ((maxSize - minB) / 100 + 1)) * 4, 700000000);
  int64_t perSize = budget / (int64_t(S) * S);
  TOPImage edge;
  EdgeStrokes(work, edge, 4, 180, 20);

  TOPImage pic, brush, rot;
  Painting7Picture(0, pic);
  brush.SetSize(S, S);
  ResampleNearest(pic, brush);
  int hx = S / 2, hy = S / 2;
  std::vector<TBrushPixel> list;
  ListBrushPixels(brush, list);
  std::vector<int> fresh;  // new colours of the trial, 3 per listed pixel
  std::vector<uint8_t> savedCol, savedRow;
  int64_t count = 1, steps = 0;
  const auto percent = [&] {
    return int(std::min(99, (maxB - S) * 100 / std::max(1, maxB - minB)));
  };
  uint8_t* d = out.Px.data();
  const uint8_t* w = work.Px.data();
  const auto at = [W](int x, int y) { return (size_t(y) * W + x) * 3; };

  while (S >= minB + 5) {
    if (first) {
      if (rnd.Next(100) <= 15) ++count;
    } else {
      ++count;
    }
    int x = rnd.Next(W), y = rnd.Next(H);
    for (int t = 0; t < 1001 && std::abs(w[at(x, y) + 2] - d[at(x, y) + 2]) < thr; ++t)
      x = rnd.Next(W), y = rnd.Next(H);
    if (count >= perSize) {
      first = false;
      S = S * 90 / 100;
      perSize = budget / (int64_t(S) * S);
      brush.SetSize(S, S);
      hx = hy = S / 2;
      count = 0;
      if (progress) progress(percent(), out);
    }
    if (count % 500 == 0) {
      first = false;
      if (brushes.empty())
        Painting7Picture(rnd.Next(kPainting7Count), pic);
      else if (brushes.size() == 1)
        SheetBrushToGrey(brushes[0], pic);
      else
        SheetBrushToGrey(brushes[size_t(rnd.Next(int(brushes.size())))], pic);
      brush.SetSize(S, S);
      ResampleBilinear(pic, brush);
      const int a = rnd.Next(360);
      RotateBrushPicture(brush, rot, a);
      const int ox = (rot.W - S) / 2, oy = (rot.H - S) / 2;
      const int cw = (rot.W + S) / 2 - ox, ch = (rot.H + S) / 2 - oy;
      const bool near = std::abs(cw - S + 1) <= 1 && std::abs(ch - S + 1) <= 1;
      for (int j = 0; j <= S - 2; ++j)
        for (int k = 0; k <= S - 2; ++k) {
          const int sx = near ? std::min(k, cw - 1) : ((2 * k + 1) * cw) / (2 * (S - 1));
          const int sy = near ? std::min(j, ch - 1) : ((2 * j + 1) * ch) / (2 * (S - 1));
          brush.Px[(size_t(j) * S + k) * 3 + 2] =
              rot.Px[(size_t(oy + sy) * rot.W + ox + sx) * 3 + 2];
        }
      ListBrushPixels(brush, list);
    }

    // Mean of the photograph under the print.
    int64_t mr = 0, mg = 0, mb = 0, n = 0;
    for (const TBrushPixel& p : list) {
      const int px = x + p.bx - hx, py = y + p.by - hy;
      if (px <= 0 || px >= W - 1 || py <= 0 || py >= H - 1) continue;
      const uint8_t* q = w + at(px, py);
      mb += q[0], mg += q[1], mr += q[2];
      ++n;
    }
    if (n) mr /= n, mg /= n, mb /= n;
    int64_t F = first ? 300000 : int64_t(precision - 255) * hx;
    for (const TBrushPixel& p : list) {
      if (p.bx >= 2 * hx || p.by >= 2 * hy) continue;
      const int px = x + p.bx - hx, py = y + p.by - hy;
      if (px <= 0 || px >= W - 1 || py <= 0 || py >= H - 1) continue;
      const uint8_t *q = w + at(px, py), *o = d + at(px, py);
      F += std::abs(q[0] - o[0]) + std::abs(q[1] - o[1]) + std::abs(q[2] - o[2]);
    }
    const int64_t G = (std::max<int64_t>(0, F) >> 10) * K;
    const bool odd = S & 1;
    const int mc[3] = {int(mb), int(mg), int(mr)};
    fresh.resize(list.size() * 3);
    int64_t sum = 0;
    for (size_t i = 0; i < list.size() && sum < G; ++i) {
      const TBrushPixel& p = list[i];
      const int px = x + p.bx - hx, py = y + p.by - hy;
      if (px <= 0 || px >= W - 1 || py <= 0 || py >= H - 1) continue;
      int* nc = fresh.data() + i * 3;
      if (p.bx > 0 && p.bx < S - 1 && p.by > 0 && p.by < S - 1) {
        const uint8_t* o = d + at(px, py);
        for (int c = 0; c < 3; ++c) nc[c] = (o[c] * p.v + mc[c] * (255 - p.v)) >> 8;
      } else {
        const int qx = odd && p.bx == S - 1 ? px - 1 : px;
        const int qy = odd && p.by == S - 1 ? py - 1 : py;
        const uint8_t* o = d + at(qx, qy);
        for (int c = 0; c < 3; ++c) nc[c] = o[c];
      }
      const uint8_t* q = w + at(px, py);
      sum += std::abs(q[0] - nc[0]) + std::abs(q[1] - nc[1]) + std::abs(q[2] - nc[2]);
    }
    if (sum < G) {
      const int c0 = x - hx + S - 2, r0 = y - hy + S - 2;
      if (odd) {
        savedCol.assign(size_t(S) * 3, 0);
        savedRow.assign(size_t(S) * 3, 0);
        for (int j = 0; j < S; ++j) {
          const int ry = y - hy + std::min(j, S - 2);
          if (c0 >= 0 && c0 < W && ry >= 0 && ry < H)
            std::copy_n(d + at(c0, ry), 3, savedCol.data() + j * 3);
        }
        for (int k = 0; k <= S - 2; ++k) {
          const int cx = x - hx + k;
          if (cx >= 0 && cx < W && r0 >= 0 && r0 < H)
            std::copy_n(d + at(cx, r0), 3, savedRow.data() + k * 3);
        }
      }
      for (size_t i = 0; i < list.size(); ++i) {
        const TBrushPixel& p = list[i];
        if (p.bx <= 0 || p.bx >= S - 1 || p.by <= 0 || p.by >= S - 1) continue;
        const int px = x + p.bx - hx, py = y + p.by - hy;
        if (px < 0 || px >= W || py < 0 || py >= H) continue;
        uint8_t* o = d + at(px, py);
        if (px == 0 || px == W - 1 || py == 0 || py == H - 1) {
          for (int c = 0; c < 3; ++c) o[c] = uint8_t((o[c] * p.v + mc[c] * (255 - p.v)) >> 8);
        } else {
          const int* nc = fresh.data() + i * 3;
          for (int c = 0; c < 3; ++c) o[c] = uint8_t(nc[c]);
        }
      }
      if (odd) {
        const int c1 = x - hx + S - 1, r1 = y - hy + S - 1;
        for (int j = 0; j < S; ++j) {
          const int ry = y - hy + j;
          if (c1 >= 0 && c1 < W && ry >= 0 && ry < H)
            std::copy_n(savedCol.data() + j * 3, 3, d + at(c1, ry));
        }
        for (int k = 0; k <= S - 2; ++k) {
          const int cx = x - hx + k;
          if (cx >= 0 && cx < W && r1 >= 0 && r1 < H)
            std::copy_n(savedRow.data() + k * 3, 3, d + at(cx, r1));
        }
      }
    }
    ++steps;
    if (progress && steps % 16384 == 0) progress(percent(), out);
  }

  for (int y = 0; y <= H - 2; ++y) {
    uint8_t* row = out.Row(y);
    const uint8_t* wr = work.Row(y);
    const uint8_t* er = edge.Row(y);
    for (int x = 0; x <= W - 2; ++x) {
      int dsum = 0;
      for (int c = 0; c < 3; ++c)
        dsum += (std::abs(row[x * 3 + c] - wr[x * 3 + c]) + 2 * (255 - er[x * 3 + c])) / 3;
      const int t = dsum / 3;
      for (int c = 0; c < 3; ++c)
        row[x * 3 + c] = uint8_t(std::clamp(row[x * 3 + c] - edgeIntensity * t / 300, 0, 255));
    }
  }
  dst = std::move(out);
}
