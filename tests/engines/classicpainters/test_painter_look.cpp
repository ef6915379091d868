// Writes a photograph's plane map, graded scene, importance and flow (as hue) as PNG
// files into the folder named by MQ_CP_LOOK, for a look; skipped without it.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "StrokeHarness.h"
#include "engines/classicpainters/Painter.h"
#include "engines/classicpainters/PlaneMap.h"

namespace {

using namespace cpaint;

// Scales the default photograph, runs painters over it and saves what they hold as pictures to be
// judged by eye. The tests assert nothing about the images. The first reads the maps a painter has
// right after construction and then builds a plane map straight from the photograph; the second
// lays strokes from coarse to fine and saves the canvas. Pictures are stored blue first, while the
// painter's planes run red, green, blue, so channels are turned round on the way in.
TOPImage Load(const QString& path, int longSide) {
  QImage q(path);
  // Fitting into a square makes the longer side equal longSide, also for a smaller photograph. The
  // 32-bit format is what lets a row be read as QRgb below.
  q = q.scaled(longSide, longSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
          .convertToFormat(QImage::Format_RGB32);
  TOPImage img;
  img.SetSize(q.width(), q.height());
  for (int y = 0; y < q.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(q.constScanLine(y));
    for (int x = 0; x < q.width(); ++x) {
      uint8_t* p = img.Row(y) + size_t(x) * 3;
      p[0] = uint8_t(qBlue(row[x]));
      p[1] = uint8_t(qGreen(row[x]));
      p[2] = uint8_t(qRed(row[x]));
    }
  }
  return img;
}

TEST(PainterLook, WritesTheAnalysisMaps) {
  const char* dir = std::getenv("MQ_CP_LOOK");
  if (!dir) GTEST_SKIP() << "set MQ_CP_LOOK to a folder";
  const QString out = QString::fromLocal8Bit(dir) + "/";
  const TOPImage img = Load(QStringLiteral(MQ_SOURCE_DIR "/resources/default.jpg"), 900);
  const int w = img.W, h = img.H;
  for (int effect : {600, 601, 602, 605, 607, 508}) {
    const TCPStyle st = StyleForEffect(effect, 50, 50, 50, 50, 50);
    TPainter p(img, st, 0, false, 0, 0, 0, 0, nullptr, false);
    QImage scene(w, h, QImage::Format_RGB32), imp(w, h, QImage::Format_RGB32),
        flow(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y) * w + x;
        scene.setPixel(x, y, qRgb((*p.SceneB[0])[i], (*p.SceneB[1])[i], (*p.SceneB[2])[i]));
        const int m = (*p.ImpB)[i];
        imp.setPixel(x, y, qRgb(m, m, m));
        // A direction byte spans half a turn, so the hue circle goes round once in 180 degrees and
        // opposite headings share a colour. The vertical, 128, comes out as hue 180.
        flow.setPixel(x, y, QColor::fromHsv((*p.Dir)[i] * 359 / 255, 200, 230).rgb());
      }
    const QString name = QString::fromStdString(StyleNameForEffect(effect));
    scene.save(out + name + "_scene.png");
    imp.save(out + name + "_importance.png");
    flow.save(out + name + "_flow.png");
  }
  std::vector<float> planes[3];
  for (auto& p : planes) p.resize(size_t(w) * h);
  for (size_t i = 0; i < size_t(w) * h; ++i)
    for (int c = 0; c < 3; ++c) planes[c][i] = img.Px[i * 3 + size_t(2 - c)] / 255.0f;
  const float* pl[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
  // Lengths are given for a picture 1600 long; at 900 the unit is 0.5625, so 11 becomes about 6.2.
  // The value built from 60 is squared, so it shrinks with the area, from 3600 to about 1139.
  const float u = std::max(w, h) / 1600.0f;
  const TPlaneMap m = BuildPlaneMap(pl, w, h, 11 * u, 16, 60 * u * 60 * u, 12 * u, 25 * u, nullptr,
                                    w / 2.0f, h / 2.0f, std::hypot(w, h) / 2, 8);
  QImage map(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int l = m.Labels[size_t(y) * w + x];
      // Means holds three fractions for each label, in the order red, green, blue.
      map.setPixel(x, y,
                   qRgb(int(m.Means[size_t(3 * l)] * 255), int(m.Means[size_t(3 * l + 1)] * 255),
                        int(m.Means[size_t(3 * l + 2)] * 255)));
    }
  map.save(out + "planemap.png");
  std::printf("plane map: %d planes\n", m.Count);
}

TEST(PainterLook, PaintsStrokesOnAPhotograph) {
  const char* dir = std::getenv("MQ_CP_LOOK");
  if (!dir) GTEST_SKIP() << "set MQ_CP_LOOK to a folder";
  const TOPImage img = Load(QStringLiteral(MQ_SOURCE_DIR "/resources/default.jpg"), 900);
  for (int effect : {600, 601, 605}) {
    const TCPStyle st = StyleForEffect(effect, 50, 50, 50, 50, 50);
    TPainter p(img, st, 0, false, 0, 0, 0, 0, nullptr, false);
    std::vector<float> radii;
    // Both ends are held at 1.5 pixels or more, so a style of fine brushes still gets one layer.
    // The loop ends because the ratio shrinks the radius; a LayerRatio of 1 or more would keep it
    // running.
    for (float r = std::max(1.5f, st.RMax * p.U); r >= std::max(1.5f, st.RMin * p.U);
         r *= st.LayerRatio)
      radii.push_back(r);
    cptest::PaintLayers(p, radii, 0);
    QImage out(p.W, p.H, QImage::Format_RGB32);
    for (int y = 0; y < p.H; ++y)
      for (int x = 0; x < p.W; ++x) {
        const size_t i = size_t(y) * p.W + x;
        // Adding a half rounds to the nearest byte, so 0.5 becomes 128. The clamp keeps a value
        // outside 0 to 1 from spilling past its channel.
        auto b = [&](int c) { return std::clamp(int((*p.Cv[size_t(c)])[i] * 255 + 0.5f), 0, 255); };
        out.setPixel(x, y, qRgb(b(0), b(1), b(2)));
      }
    out.save(QString::fromLocal8Bit(dir) + "/" +
             QString::fromStdString(StyleNameForEffect(effect)) + "_strokes.png");
    std::printf("%d: %d strokes laid of %d\n", effect, p.NLaid, p.NTried);
  }
}

}  // namespace
