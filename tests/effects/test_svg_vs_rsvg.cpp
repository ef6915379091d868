// Foreign drawings through our renderer beside librsvg's rsvg-convert at the same size.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <fstream>
#include <iterator>

#include "effects/VectorTestSupport.h"
#include "effects/vector/SvgOpen.h"
#include "effects/vector/SvgRender.h"

namespace {

using namespace vectortest;

// Reads the whole file unchanged, in binary mode. A file that can't be opened gives an empty
// string, not an error.
std::string ReadFixture(const std::string& name) {
  std::ifstream f(std::string(MQ_TEST_DATA "/svg/").append(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Over white, so transparent pixels compare as paper.
QImage OverWhite(const QImage& img) {
  // The target format has no alpha, so both pictures end up in the same 32-bit layout and can be
  // compared channel by channel.
  QImage out(img.size(), QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter p(&out);
  p.drawImage(0, 0, img);
  return out;
}

class SvgVsRsvg : public VectorModuleTest {
 protected:
  void TearDown() override {
    SetSvgOpenSize(-1);
    VectorModuleTest::TearDown();
  }
};

TEST_F(SvgVsRsvg, FixturesAgreeWithinAPixelTolerance) {
  const QString rsvg = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
  if (rsvg.isEmpty()) GTEST_SKIP() << "rsvg-convert is not installed";
  // A fixed open size keeps the comparison small and independent of the default enlargement.
  SetSvgOpenSize(400);
  QTemporaryDir dir;
  for (const char* name : {"shapes.svg", "styled.svg", "curves.svg"}) {
    SCOPED_TRACE(name);
    // Our picture is rendered first because its width and height are passed to rsvg-convert; the
    // pixel loop needs equal sizes.
    const gfx::Image ours = RenderSvgToImage(ReadFixture(name));
    ASSERT_TRUE(ours);
    const QString out = dir.filePath(QStringLiteral("ref.png"));
    QProcess p;
    p.start(rsvg, {QStringLiteral("-w"), QString::number(ours.width()), QStringLiteral("-h"),
                   QString::number(ours.height()), QStringLiteral("-o"), out,
                   QString::fromStdString(std::string(MQ_TEST_DATA "/svg/").append(name))});
    // False if the tool fails to start or runs beyond 20 seconds.
    ASSERT_TRUE(p.waitForFinished(20000));
    const QImage ref = OverWhite(QImage(out).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    const QImage mine = OverWhite(ours.toQImage());
    ASSERT_EQ(ref.size(), mine.size());
    double sum = 0;
    int64_t far = 0;
    for (int y = 0; y < ref.height(); ++y) {
      const auto* a = reinterpret_cast<const uint32_t*>(ref.constScanLine(y));
      const auto* b = reinterpret_cast<const uint32_t*>(mine.constScanLine(y));
      for (int x = 0; x < ref.width(); ++x) {
        int d = 0;
        // Shifts 0, 8 and 16 visit the three colour channels and leave out the top byte. The
        // pixel's difference is the largest of the three, so channel differences of 3, 100 and 20
        // count as 100 and also as far apart.
        for (int s = 0; s < 24; s += 8)
          d = std::max(d, std::abs(int((a[x] >> s) & 255) - int((b[x] >> s) & 255)));
        sum += d;
        if (d > 96) ++far;
      }
    }
    const double pixels = double(ref.width()) * ref.height();
    // Two limits work together: the mean catches a slight shift over the whole picture, the share
    // of far pixels catches a small shape that is missing or misplaced. Antialiasing differs
    // between renderers, so neither limit is zero.
    EXPECT_LT(sum / pixels, 4.0) << "mean largest channel difference";
    EXPECT_LT(double(far) / pixels, 0.01) << "pixels far apart (edges only)";
  }
}

}  // namespace
