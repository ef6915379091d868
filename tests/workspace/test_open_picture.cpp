/*
 * Tests opening a picture from a path or the file dialog into a fake host. TPictureOpener decodes
 * the file, at once or on a worker for large files and SVG drawings, then replaces result and
 * source together, resets the view and records one history step. On failure it leaves one message
 * and the old pictures. TOpenEnv replaces decoding, size reading and the memory check, so tests
 * can claim huge pictures without making them. Dialog handler and vector state live outside the
 * fixture, so tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "core/EffectRunState.h"
#include "effects/vector/SvgOpen.h"
#include "effects/vector/VectorResult.h"
#include "effects/vector/VectorSvg.h"
#include "platform/gfx/Codec.h"
#include "workspace/FileDialogs.h"
#include "workspace/OpenPicture.h"
#include "workspace_test_host.h"

namespace {

using ws_test::FakeHost;
using ws_test::Solid;

std::string WritePng(const QTemporaryDir& dir, const char* name, int w, int h, uint32_t argb) {
  QImage q(w, h, QImage::Format_ARGB32);
  q.fill(argb);
  const QString path = dir.filePath(QString::fromLatin1(name));
  EXPECT_TRUE(q.save(path, "PNG"));
  return path.toStdString();
}

// With a size given, the file is stretched or cut to it after writing, which makes a file of many
// megabytes without building its content in memory.
std::string WriteBytes(const QTemporaryDir& dir, const char* name, const QByteArray& bytes,
                       qint64 size = -1) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  if (size >= 0) f.resize(size);
  return path.toStdString();
}

class OpenPicture : public ::testing::Test {
 protected:
  // The same picture serves as result and source, so a test can tell that a failed opening
  // replaced neither.
  void SetUp() override {
    old = Solid(10, 10, 0xFF00FF00);
    host.result = host.source = old;
  }
  // SVG files are read on a worker; the rest of their opening is queued back.
  void WaitForLoad() {
    // Pumps events until the load is no longer pending, and returns at once for files that were
    // opened directly.
    host.PumpUntil([&] { return !host.loadPending; });
  }
  QTemporaryDir dir;
  FakeHost host;
  gfx::Image old;
};

TEST_F(OpenPicture, OpensAtFullSizeWithOneHistoryStep) {
  const std::string path = WritePng(dir, "a.png", 40, 30, 0xFF336699);
  // Effect, zoom and dirty flag get values that opening must reset, so the checks below cannot
  // pass by default.
  SetDisplayedEffect(305, 1, 2, 3, 4, 5);
  host.zoom = 3.0f;
  host.dirty = true;
  TPictureOpener opener(host);
  opener.LoadLargeImage(path);
  // The message is evaluated only when the check fails, so an empty list is never indexed.
  ASSERT_TRUE(host.messages.empty()) << host.messages[0];
  ASSERT_TRUE(host.result);
  EXPECT_EQ(host.result.width(), 40);
  EXPECT_TRUE(host.result == host.source);
  EXPECT_EQ(host.zoom, 1.0f);
  EXPECT_FALSE(host.dirty);
  EXPECT_EQ(DisplayedEffect().Code, -1);
  EXPECT_EQ(host.fileName, path);
  EXPECT_EQ(host.history->Count(), 1);
  EXPECT_EQ(host.sourceChanges, 1);
  EXPECT_FALSE(host.busy);
  // Centred in the 800 x 600 viewport.
  EXPECT_EQ(host.view->ImageScreenRect(), QRectF(380, 285, 40, 30));
}

// Each kind of failure gives one message with the path. The hint goes by the extension in any
// letter case, hence "photo.AVIF", and HEIC files get none.
TEST_F(OpenPicture, FailuresKeepThePictures) {
  const std::string missing = dir.filePath("missing.jpg").toStdString();
  const std::string garbage = WriteBytes(dir, "broken.png", QByteArray(300, 'x'));
  const std::string avif = WriteBytes(dir, "photo.AVIF", QByteArray(300, 'y'));
  const std::string heic = WriteBytes(dir, "photo.heic", QByteArray(300, 'z'));
  // Well-formed, but with nothing to draw, so it has to fail too.
  const std::string svg = WriteBytes(dir, "drawing.svg", QByteArray("<svg/>"));
  struct Case {
    std::string path;
    std::string message;
  };
  const std::string hint =
      "\r\n\r\nThis AVIF picture could not be decoded. If another program shows it, convert "
      "it to PNG or JPEG, for example with avifdec (Debian package libavif-bin).";
  const Case cases[] = {{missing, "Failed to load image: " + missing},
                        {garbage, "Failed to load image: " + garbage},
                        {avif, "Failed to load image: " + avif + hint},
                        {heic, "Failed to load image: " + heic},
                        {svg, "Failed to load image: " + svg}};
  TPictureOpener opener(host);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    host.messages.clear();
    opener.LoadLargeImage(c.path);
    WaitForLoad();
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], c.message);
    EXPECT_TRUE(host.result == old);
    EXPECT_TRUE(host.source == old);
    // The host already carries the new path although the pictures are still the old ones.
    EXPECT_EQ(host.fileName, c.path);
    EXPECT_FALSE(host.busy);
    EXPECT_EQ(host.history->Count(), 0);
  }
}

// The limit is exclusive: exactly 8 * 1024 * 1024 = 8388608 bytes still count as small, one byte
// more as large. A missing file counts as small.
TEST(OpenPictureLimits, WorkerDecodeAboveEightMebibytes) {
  QTemporaryDir dir;
  const struct {
    qint64 size;
    bool large;
  } cases[] = {{8388608, false}, {8388609, true}, {100, false}};
  for (const auto& c : cases) {
    const std::string p = WriteBytes(dir, "f.bin", QByteArray(), c.size);
    EXPECT_EQ(IsLargeImageFile(p), c.large) << c.size;
  }
  EXPECT_FALSE(IsLargeImageFile(dir.filePath("none").toStdString()));
}

// Both orientations give the same long side. At 28354 the short side is about 18903, which brings
// 600 million pixels down to about 536 million.
TEST(OpenPictureLimits, ReducedSizeAndPixelText) {
  EXPECT_EQ(ReducedLongSide(30000, 20000), 28354);
  EXPECT_EQ(ReducedLongSide(20000, 30000), 28354);
  EXPECT_EQ(FormatPixelSize(30000, 20000), "30000 \u00D7 20000");
}

TEST_F(OpenPicture, LargeFileDecodesOnAWorker) {
  // An incompressible PNG of more than 8 MiB.
  QImage q(1500, 1500, QImage::Format_ARGB32);
  // A fixed seed makes the noise, and so the file, the same on each run.
  QRandomGenerator rng(7);
  for (int y = 0; y < q.height(); ++y) {
    auto* row = reinterpret_cast<quint32*>(q.scanLine(y));
    for (int x = 0; x < q.width(); ++x) row[x] = rng.generate() | 0xFF000000u;
  }
  const QString path = dir.filePath("big.png");
  // Quality 100 asks Qt for an uncompressed PNG. At four bytes a pixel that is about 9,000,000
  // bytes, above the limit of 8,388,608.
  ASSERT_TRUE(q.save(path, "PNG", 100));
  ASSERT_TRUE(IsLargeImageFile(path.toStdString()));
  TPictureOpener opener(host);
  opener.LoadLargeImage(path.toStdString());
  // The call returns with the worker still counted and the old picture in place. The new one
  // arrives only when the test pumps events.
  EXPECT_TRUE(host.loadPending);
  EXPECT_TRUE(host.IsEffectRunning());
  EXPECT_EQ(host.workers, 1);
  EXPECT_TRUE(host.result == old);
  ASSERT_TRUE(host.PumpUntil([&] { return !host.loadPending; }));
  EXPECT_EQ(host.workers, 0);
  ASSERT_TRUE(host.result);
  EXPECT_EQ(host.result.width(), 1500);
  EXPECT_EQ(host.history->Count(), 1);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(OpenPicture, HugePictureOpensReduced) {
  const std::string path = WriteBytes(dir, "huge.jpg", QByteArray(), 9 << 20);
  int asked = 0;
  TOpenEnv env;
  // Decoding stays in the call, so the results can be checked right after it, even though 9 MiB
  // would go to a worker.
  env.Threaded = false;
  env.FileSize = [](const std::string&) { return gfx::ISize{30000, 20000}; };
  // Allows under 100 million pixels, while the claimed size has 600 million. The cast to 64 bits
  // comes before the multiplication so that larger sizes cannot overflow.
  env.CanHoldRaster = [](int w, int h) { return int64_t(w) * h < 100000000; };
  env.Reduced = [&](const std::string&, int limit) {
    asked = limit;
    // Deliberately not the size asked for: 28354 / 100 = 283. The message must name what was
    // really opened.
    return Solid(limit / 100, 189, 0xFF808080);
  };
  TPictureOpener opener(host, env);
  opener.LoadLargeImage(path);
  EXPECT_EQ(asked, 28354);
  ASSERT_TRUE(host.result);
  EXPECT_EQ(host.result.width(), 283);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0],
            "This picture is very large: it was opened at 283 \u00D7 189 pixels instead of "
            "30000 \u00D7 20000.");
  EXPECT_EQ(host.workers, 0);
  EXPECT_FALSE(host.loadPending);
}

// The file decodes well and is tiny; memory alone is refused, so the old picture has to stay.
TEST_F(OpenPicture, NoMemoryForTheRasterCopy) {
  const std::string path = WritePng(dir, "b.png", 20, 20, 0xFF112233);
  TOpenEnv env;
  env.CanHoldRaster = [](int, int) { return false; };
  TPictureOpener opener(host, env);
  opener.LoadLargeImage(path);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0], "Image too large for available memory: " + path);
  EXPECT_TRUE(host.result == old);
}

// The claimed size is judged before any full decoding. 600 million pixels are beyond the pixel
// limit and 400 million only beyond the memory allowed here, so two failed openings give different
// messages. If a reduced copy can be had, it is opened instead.
TEST_F(OpenPicture, PictureThatCannotBeHeldIsNotDecoded) {
  // A small file that claims a huge picture: nothing is decoded at full size.
  const std::string path = WritePng(dir, "claims.png", 20, 20, 0xFF112233);
  int decodes = 0;
  const struct {
    gfx::ISize claimed;
    bool reducedWorks;
    std::string message;
  } cases[] = {
      {{30000, 20000}, false, "This picture is too large to open (30000 \u00D7 20000 pixels)."},
      {{20000, 20000}, false, "Image too large for available memory: " + path},
      {{30000, 20000},
       true,
       "This picture is very large: it was opened at 300 \u00D7 200 pixels instead of 30000 "
       "\u00D7 20000."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Restored for each case, so the comparison with old does not depend on the case before.
    host.result = host.source = old;
    host.messages.clear();
    TOpenEnv env;
    env.Decode = [&](const std::string&) {
      ++decodes;
      return gfx::Image();
    };
    env.FileSize = [&](const std::string&) { return c.claimed; };
    env.CanHoldRaster = [](int w, int h) { return int64_t(w) * h < 100000000; };
    env.Reduced = [&](const std::string&, int) {
      return c.reducedWorks ? Solid(300, 200, 0xFF000000) : gfx::Image();
    };
    TPictureOpener opener(host, env);
    opener.LoadLargeImage(path);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], c.message);
    EXPECT_EQ(host.result == old, !c.reducedWorks);
  }
  // Counted over all the cases: not one may have tried a full decode.
  EXPECT_EQ(decodes, 0);
}

// Memory is granted for everything here, so the pixel limit alone must lead to the reduced copy.
TEST_F(OpenPicture, BeyondThePixelLimitOpensReducedWhereMemoryWouldHoldIt) {
  const std::string path = WritePng(dir, "claims.png", 20, 20, 0xFF112233);
  int decodes = 0, asked = 0;
  TOpenEnv env;
  env.Threaded = false;
  env.Decode = [&](const std::string&) {
    ++decodes;
    return gfx::Image();
  };
  env.FileSize = [](const std::string&) { return gfx::ISize{30000, 20000}; };
  env.CanHoldRaster = [](int, int) { return true; };
  env.Reduced = [&](const std::string&, int limit) {
    asked = limit;
    return Solid(300, 200, 0xFF000000);
  };
  TPictureOpener opener(host, env);
  opener.LoadLargeImage(path);
  EXPECT_EQ(decodes, 0);
  EXPECT_EQ(asked, 28354);
  ASSERT_TRUE(host.result);
  EXPECT_EQ(host.result.width(), 300);
}

TEST_F(OpenPicture, DialogOpensTheChosenFile) {
  const std::string path = WritePng(dir, "c.png", 12, 8, 0xFF445566);
  TFileDialogRequest seen;
  SetOpenDialogHandler([&](const TFileDialogRequest& rq) -> std::optional<TFileDialogAnswer> {
    seen = rq;
    return TFileDialogAnswer{path, 1};
  });
  TPictureOpener opener(host);
  opener.LoadImageFile();
  // Replaces the first handler with one that cancels. The history count of 1 below shows that the
  // second call opened nothing.
  SetOpenDialogHandler([](const TFileDialogRequest&) { return std::nullopt; });
  opener.LoadImageFile();  // cancelled: nothing changes
  // The handler is global and would otherwise stay in place for later tests.
  SetOpenDialogHandler(nullptr);
  EXPECT_EQ(seen.Title, "Select image file");
  EXPECT_EQ(seen.Filter,
            "Image files|*.jpg;*.jpeg;*.png;*.bmp;*.webp;*.avif;*.heic;*.heif;*.svg|All files|*.*");
  ASSERT_TRUE(host.result);
  EXPECT_EQ(host.result.width(), 12);
  EXPECT_EQ(host.history->Count(), 1);
}

TEST(FileDialogs, QtFilters) {
  std::string selected;
  // The filter index counts from 1, so 2 selects the second pair. Its label already shows the
  // pattern, which is therefore not added again.
  EXPECT_EQ(QtFilterList("Image files|*.jpg;*.png|All files (*.*)|*.*", &selected, 2),
            "Image files (*.jpg *.png);;All files (*.*)");
  EXPECT_EQ(selected, "All files (*.*)");
}

TEST_F(OpenPicture, SvgDrawingsOpenAsVectorResults) {
  // Set explicitly, so the sizes expected below do not rest on a setting left by another test.
  SetSvgOpenSize(-1);
  const std::string foreign = WriteBytes(
      dir, "shapes.svg",
      QByteArray("<svg width='300' height='150'><rect width='300' height='150' fill='teal'/>"
                 "<circle cx='150' cy='75' r='40' fill='orange'/></svg>"));
  TPictureOpener opener(host);
  opener.LoadLargeImage(foreign);
  WaitForLoad();
  ASSERT_TRUE(host.messages.empty()) << host.messages[0];
  ASSERT_TRUE(host.result);
  // 300 x 150 is scaled to a long side of 1024 with its 2:1 shape kept. The two shapes become two
  // regions.
  EXPECT_EQ(host.result.width(), 1024);
  EXPECT_EQ(host.result.height(), 512);
  EXPECT_TRUE(IsVectorizeOutput(host.result));
  EXPECT_EQ(CurrentVector().Regions.size(), 2u);
  EXPECT_EQ(host.history->Count(), 1);

  // Its own SVG file opens back at its written size with the same regions.
  const std::string own =
      WriteBytes(dir, "own.svg", QByteArray::fromStdString(VectorizeSvgText(true)));
  opener.LoadLargeImage(own);
  WaitForLoad();
  ASSERT_TRUE(host.result);
  EXPECT_EQ(host.result.width(), 1024);
  EXPECT_EQ(CurrentVector().Regions.size(), 2u);
  EXPECT_TRUE(IsVectorizeOutput(host.result));
  // Clears the shared vector state, so later tests do not start with these regions.
  VectorModule() = TVectorModule{};
}

}  // namespace
