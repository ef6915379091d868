// The drawing layer against QPainter: anti-aliased cubic strokes and small circles
// on a 2000 x 1500 surface; image draws of photo-sized pictures.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <random>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Resample.h"
#include "platform/gfx/Surface.h"

namespace {

constexpr int kW = 2000, kH = 1500;
constexpr int kShapes = 2000;

// A cubic from (x0, y0) to (x3, y3) with the two control points between them, and its stroke width
// in pixels.
struct Curve {
  float x0, y0, x1, y1, x2, y2, x3, y3, width;
  gfx::Color color;
};

struct Circle {
  float x, y, r;
  gfx::Color color;
};

// Built once, on the first call. The fixed seed gives the same curves in each run, and both stroke
// benchmarks read this one list, so they draw identical shapes.
const std::vector<Curve>& Curves() {
  static std::vector<Curve> v = [] {
    std::mt19937 rng(7);
    // The start keeps 80 px from the right and bottom edges and the end lies 60 px away, so x
    // reaches 1980 at most. On the left and top a curve may leave the surface, down to -40.
    std::uniform_real_distribution<float> px(20, kW - 80), py(20, kH - 80), u(0, 1);
    std::vector<Curve> out;
    for (int i = 0; i < kShapes; ++i) {
      float x = px(rng), y = py(rng);
      float ang = u(rng) * 6.2831853f;
      // About 60 px from start to end with bowed control points.
      float dx = 60 * std::cos(ang), dy = 60 * std::sin(ang);
      // A normal of 0.3 times the length, 18 px. The control points take it with opposite signs,
      // which gives an S shape: at angle 0 they are (x + 20, y + 18) and (x + 40, y - 18), and the
      // end is (x + 60, y).
      float nx = -dy * 0.3f, ny = dx * 0.3f;
      // Widths run from 4 to 10 px. Alpha 153 is 60 %, so the strokes have to be blended with what
      // lies below instead of overwriting it.
      out.push_back({x, y, x + dx / 3 + nx, y + dy / 3 + ny, x + 2 * dx / 3 - nx,
                     y + 2 * dy / 3 - ny, x + dx, y + dy, 4 + 6 * u(rng),
                     gfx::ColorSetARGB(153, unsigned(255 * u(rng)), unsigned(255 * u(rng)),
                                       unsigned(255 * u(rng)))});
    }
    return out;
  }();
  return v;
}

// Shared by both circle benchmarks, like the curves. Radii run from 1 to 3 px and centres stay 5
// px from the edges, so no circle is clipped.
const std::vector<Circle>& Circles() {
  static std::vector<Circle> v = [] {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> px(5, kW - 5), py(5, kH - 5), u(0, 1);
    std::vector<Circle> out;
    for (int i = 0; i < kShapes; ++i)
      out.push_back({px(rng), py(rng), 1 + 2 * u(rng),
                     gfx::ColorSetARGB(153, unsigned(255 * u(rng)), unsigned(255 * u(rng)),
                                       unsigned(255 * u(rng)))});
    return out;
  }();
  return v;
}

// Gives the QPainter benchmarks an application object, since BENCHMARK_MAIN creates none. A second
// call finds the instance and does nothing.
void EnsureApp() {
  // Static because QGuiApplication keeps a reference to argc and uses argv for its whole life,
  // which here lasts to the end of the process.
  static int argc = 1;
  static char arg0[] = "bench_gfx";
  static char* argv[] = {arg0, nullptr};
  if (!QGuiApplication::instance()) {
    // Has to be set before the constructor, which picks the platform plugin; "offscreen" needs no
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
  }
}

// The surface is not cleared between iterations, so later passes blend over the earlier ones. The
// QPainter version below does the same.
void BM_StrokeCubics_Gfx(benchmark::State& state) {
  auto surface = gfx::Surface::MakeRaster(kW, kH);
  gfx::Canvas* c = surface->canvas();
  gfx::Paint p;
  p.setAntiAlias(true);
  p.setStyle(gfx::PaintStyle::Stroke);
  p.setStrokeCap(gfx::StrokeCap::Round);
  p.setStrokeJoin(gfx::StrokeJoin::Round);
  gfx::Path path;
  for (auto _ : state) {
    for (const Curve& k : Curves()) {
      // One path object is emptied and refilled, so its construction is not timed for each curve.
      path.reset();
      path.moveTo(k.x0, k.y0).cubicTo(k.x1, k.y1, k.x2, k.y2, k.x3, k.y3);
      p.setColor(k.color);
      p.setStrokeWidth(k.width);
      c->drawPath(path, p);
    }
    benchmark::DoNotOptimize(surface->peekPixels());
  }
  state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_StrokeCubics_Gfx)->Unit(benchmark::kMillisecond);

// The counterpart of BM_StrokeCubics_Gfx: same curves, round caps and joins, and anti-aliasing, so
// the two times can be compared.
void BM_StrokeCubics_QPainter(benchmark::State& state) {
  EnsureApp();
  QImage img(kW, kH, QImage::Format_ARGB32_Premultiplied);
  img.fill(0);
  QPainter qp(&img);
  qp.setRenderHint(QPainter::Antialiasing);
  QPen pen;
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  for (auto _ : state) {
    for (const Curve& k : Curves()) {
      QPainterPath path(QPointF(k.x0, k.y0));
      path.cubicTo(k.x1, k.y1, k.x2, k.y2, k.x3, k.y3);
      // fromRgba keeps the alpha of 153; building a QColor straight from the number would make it
      // opaque.
      pen.setColor(QColor::fromRgba(k.color));
      pen.setWidthF(k.width);
      qp.strokePath(path, pen);
    }
    benchmark::DoNotOptimize(img.constBits());
  }
  state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_StrokeCubics_QPainter)->Unit(benchmark::kMillisecond);

void BM_SmallCircles_Gfx(benchmark::State& state) {
  auto surface = gfx::Surface::MakeRaster(kW, kH);
  gfx::Canvas* c = surface->canvas();
  gfx::Paint p;
  p.setAntiAlias(true);
  for (auto _ : state) {
    for (const Circle& k : Circles()) {
      p.setColor(k.color);
      c->drawCircle(k.x, k.y, k.r, p);
    }
    benchmark::DoNotOptimize(surface->peekPixels());
  }
  state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_SmallCircles_Gfx)->Unit(benchmark::kMillisecond);

void BM_SmallCircles_QPainter(benchmark::State& state) {
  EnsureApp();
  QImage img(kW, kH, QImage::Format_ARGB32_Premultiplied);
  img.fill(0);
  QPainter qp(&img);
  qp.setRenderHint(QPainter::Antialiasing);
  // Without a pen only the fill is drawn; QPainter's default pen would add an outline to each
  // circle.
  qp.setPen(Qt::NoPen);
  for (auto _ : state) {
    for (const Circle& k : Circles()) {
      qp.setBrush(QColor::fromRgba(k.color));
      // With a QPointF the ellipse is given by its centre and two radii, which matches drawCircle.
      qp.drawEllipse(QPointF(k.x, k.y), k.r, k.r);
    }
    benchmark::DoNotOptimize(img.constBits());
  }
  state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_SmallCircles_QPainter)->Unit(benchmark::kMillisecond);

// Enlarges 1000 x 750 to 2000 x 1500, a factor of 2 both ways. Items are destination pixels, not
// source pixels.
void BM_DrawImageRectLinear_Gfx(benchmark::State& state) {
  auto src = gfx::Surface::MakeRaster(1000, 750);
  src->canvas()->clear(0xFF336699);
  gfx::Image img = src->makeImageSnapshot();
  auto surface = gfx::Surface::MakeRaster(kW, kH);
  for (auto _ : state) {
    surface->canvas()->drawImageRect(img, gfx::Rect::MakeWH(kW, kH),
                                     gfx::SamplingOptions::Linear());
    benchmark::DoNotOptimize(surface->peekPixels());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_DrawImageRectLinear_Gfx)->Unit(benchmark::kMillisecond);

// A photo-sized picture with detail everywhere (gradients and noise), opaque.
gfx::Image Photo(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  uint32_t s = 99;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A linear congruential generator that wraps modulo 2^32. Only its high bits are used below,
      // as the low bits of such a generator repeat after short periods.
      s = s * 1664525u + 1013904223u;
      // The noise adds 0 to 15 to the horizontal gradient and the mask wraps the sum: 250 + 10
      // becomes 4, which puts hard edges near the right side. With alpha 255, premultiplied and
      // plain colour values are the same.
      px[size_t(y) * w + x] =
          gfx::PackPM(255, (x * 255 / w + (s >> 28)) & 255, (y * 255 / h) & 255, s >> 24);
    }
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

// 12 MP reduced to 1600 px on its long side with Mitchell sampling.
void BM_DrawImageRectMitchell12MP_Gfx(benchmark::State& state) {
  // Static, because the library may call this function several times while it looks for an
  // iteration count; the picture is then made once.
  static const gfx::Image img = Photo(4240, 2832);
  // 4240 / 1600 is 2.65, and 2832 / 2.65 gives 1068.7, rounded to 1069.
  const int dw = 1600, dh = 1069;
  auto surface = gfx::Surface::MakeRaster(dw, dh);
  for (auto _ : state) {
    surface->canvas()->drawImageRect(img, gfx::Rect::MakeWH(float(dw), float(dh)),
                                     gfx::SamplingOptions::High());
    benchmark::DoNotOptimize(surface->peekPixels());
  }
  state.SetItemsProcessed(state.iterations() * dw * dh);
}
BENCHMARK(BM_DrawImageRectMitchell12MP_Gfx)->Unit(benchmark::kMillisecond);

// The same reduction on raw planes, for comparison.
void BM_ResampleRectMitchell12MP(benchmark::State& state) {
  static const gfx::Image img = Photo(4240, 2832);
  const int dw = 1600, dh = 1069;
  std::vector<uint8_t> out(size_t(dw) * dh * 4);
  // The view only points into the image's rows, so the image has to outlive it; being static, it
  // does.
  const gfx::px::ConstView src(img.row(0), img.width(), img.height(), ptrdiff_t(img.rowBytes()));
  for (auto _ : state) {
    // Writes straight into a plain buffer of 4 bytes per pixel, so the difference from the
    // previous benchmark shows what the canvas route costs.
    gfx::px::Resample(src, {out.data(), dw, dh, ptrdiff_t(dw) * 4, 4},
                      gfx::px::ResampleFilter::Mitchell);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * dw * dh);
}
BENCHMARK(BM_ResampleRectMitchell12MP)->Unit(benchmark::kMillisecond);

// 23 MP turned by 30 degrees about its centre into a surface of its size, cubic.
void BM_DrawImageRectRotatedCubic23MP_Gfx(benchmark::State& state) {
  static const gfx::Image img = Photo(5880, 3920);
  auto surface = gfx::Surface::MakeRaster(img.width(), img.height());
  gfx::Canvas* c = surface->canvas();
  // Set once, before the loop: rotations accumulate on a canvas, so a call inside the loop would
  // turn each pass by a further 30 degrees.
  c->rotate(30, img.width() / 2.f, img.height() / 2.f);
  for (auto _ : state) {
    c->drawImageRect(img, gfx::Rect::Make(img.bounds()), gfx::SamplingOptions::High());
    benchmark::DoNotOptimize(surface->peekPixels());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(img.width()) * img.height());
}
BENCHMARK(BM_DrawImageRectRotatedCubic23MP_Gfx)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
