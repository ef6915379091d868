#include "engines/oldpaintings/PaletteKnifeStamp.h"

#include <algorithm>
#include <cmath>

#include "platform/Rounding.h"

void RotatedBoxGeometry(int w, int h, float angle, int& rw, int& rh,
                        std::array<TStampPoint, 3>& corners) {
  const float a = float(double(angle) * 0.017453292519943295);
  const float c = std::cos(a), s = std::sin(a);
  const float fw = float(w), fh = float(h);
  rw = plat::RoundI(fw * std::fabs(c) + fh * std::fabs(s));
  rh = plat::RoundI(fw * std::fabs(s) + fh * std::fabs(c));
  const float u = (float(rw) - fw * c + fh * s) / 2;
  const float v = (float(rh) - fw * s - fh * c) / 2;
  corners[0] = {plat::RoundI(u), plat::RoundI(v)};
  corners[1] = {plat::RoundI(u + fw * c), plat::RoundI(v + fw * s)};
  corners[2] = {plat::RoundI(u - fh * s), plat::RoundI(v + fh * c)};
}

void WarpBrushInverse(const TOPBrush& src, TOPBrush& dst, const std::array<TStampPoint, 3>& p) {
  if (src.W <= 0 || src.H <= 0) return;
  const double a = p[0].x, b = p[0].y;
  const double c = (p[1].x - a) / src.W, d = (p[2].y - b) / src.H;
  const double e = (p[1].y - b) / src.W, f = (p[2].x - a) / src.H;
  const double g = c * d - e * f;
  if (std::fabs(g) < 1e-12) return;
  for (int y = 0; y < dst.H; ++y) {
    uint8_t* out = dst.Px.data() + size_t(y) * dst.W * 4;
    const double yb = y - b;
    for (int x = 0; x < dst.W; ++x) {
      const double xa = x - a;
      const int64_t m = plat::Floor((xa * d - yb * f) / g);
      const int64_t n = plat::Floor((c * yb - e * xa) / g);
      if (m < 0 || m >= src.W || n < 0 || n >= src.H) continue;
      const uint8_t* in = src.Px.data() + (size_t(n) * src.W + size_t(m)) * 4;
      std::copy(in, in + 4, out + x * 4);
    }
  }
}

void StampBrush(double x, double y, double lSide, double sSide, double theta, TOPImage& canvas,
                int r, int g, int b, const TOPBrush& brush, int transparency) {
  const int w = int(plat::Floor(lSide)), h = int(plat::Floor(sSide));
  if (w <= 0 || h <= 0 || brush.W <= 0 || brush.H <= 0) return;
  TOPBrush scaled;
  scaled.W = w;
  scaled.H = h;
  scaled.Px.resize(size_t(w) * h * 4);
  const double qx = double(brush.W) / w, qy = double(brush.H) / h;
  for (int row = 0; row < h; ++row) {
    const int sy = int(plat::Floor(qy * row));
    uint8_t* out = scaled.Px.data() + size_t(row) * w * 4;
    for (int q = 0; q < w; ++q) {
      const uint8_t* in =
          brush.Px.data() + (size_t(sy) * brush.W + size_t(plat::Floor(qx * q))) * 4;
      out[q * 4 + 0] = in[0];
      out[q * 4 + 1] = in[1];
      out[q * 4 + 2] = in[2];
      out[q * 4 + 3] = uint8_t(in[3] * (255 - transparency) / 255);
    }
  }
  int rw = 0, rh = 0;
  std::array<TStampPoint, 3> corners;
  RotatedBoxGeometry(w, h, float(plat::Floor(theta)), rw, rh, corners);
  if (rw <= 0 || rh <= 0) return;
  TOPBrush rotated;
  rotated.W = rw;
  rotated.H = rh;
  rotated.Px.assign(size_t(rw) * rh * 4, 0);
  WarpBrushInverse(scaled, rotated, corners);

  const int left = int(plat::Floor(x)) - rw / 2, top = int(plat::Floor(y)) - rh / 2;
  const int x0 = std::max(0, -left), x1 = std::min(rw, canvas.W - left);
  const int y0 = std::max(0, -top), y1 = std::min(rh, canvas.H - top);
  for (int j = y0; j < y1; ++j) {
    const uint8_t* in = rotated.Px.data() + size_t(j) * rw * 4;
    uint8_t* out = canvas.Row(top + j);
    for (int i = x0; i < x1; ++i) {
      const int e = in[i * 4 + 3];
      if (e == 0) continue;
      const int f = 255 - e;
      uint8_t* o = out + size_t(left + i) * 3;
      o[2] = uint8_t((f * o[2] + e * ((255 - in[i * 4 + 2]) * r / 255)) / 255);
      o[1] = uint8_t((f * o[1] + e * ((255 - in[i * 4 + 1]) * g / 255)) / 255);
      o[0] = uint8_t((f * o[0] + e * ((255 - in[i * 4 + 0]) * b / 255)) / 255);
    }
  }
}

TStampRect StampReach(double x, double y, double lSide, double sSide) {
  // The turned box is at most floor(lSide) + floor(sSide) + 1 wide and high.
  const int64_t m = (int64_t(plat::Floor(lSide)) + int64_t(plat::Floor(sSide)) + 2) / 2 + 1;
  const int64_t cx = plat::Floor(x), cy = plat::Floor(y);
  return {cx - m, cy - m, cx + m, cy + m};
}
