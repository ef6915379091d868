/*
 * Checks saving the shown picture from the suggested dialog request to the finished file and what
 * the host is told. A fake host supplies the picture, its file name and the answers, and records
 * workers, messages and questions. A handler set through SetSaveDialogHandler answers with a path
 * in place of a dialog. A write may still be pending when SaveImageFile returns, so the fixtures
 * pump the host until SavesPending is 0 before a test looks at files or flags.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "core/EffectRunState.h"
#include "effects/vector/VectorResult.h"
#include "platform/gfx/Codec.h"
#include "workspace/FileDialogs.h"
#include "workspace/SaveDialogs.h"
#include "workspace_test_host.h"

namespace {

using ws_test::FakeHost;
using ws_test::Solid;

// The pattern holds a zero byte, so its length is passed; otherwise QByteArray would stop there
// and match two bytes. The literal is split because the E of Exif is a hex digit and would join
// the escape before it. Moving i past each hit lets a second block be found.
int CountExif(const QByteArray& b) {
  int n = 0;
  for (int i = 0; (i = b.indexOf(QByteArray("\xFF\xE1\x00\x4A"
                                            "Exif",
                                            8),
                                 i)) >= 0;
       ++i)
    ++n;
  return n;
}

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// FilterIndex counts from 1 in the order of the filter string. A source type without its own
// filter, such as .tif, falls back to png, and an empty source gives a fixed name without the
// suffix. With the second argument true the suggestion is svg at index 4.
TEST(SaveRequest, SuggestedNames) {
  const struct {
    std::string source;
    std::string name, dir, ext;
    int index;
  } cases[] = {
      {"/photos/cat.jpeg", "cat_MQ.jpg", "/photos", "jpg", 1},
      {"/photos/cat.JPG", "cat_MQ.jpg", "/photos", "jpg", 1},
      {"/scans/scan.tif", "scan_MQ.png", "/scans", "png", 2},
      {"/a/b.webp", "b_MQ.webp", "/a", "webp", 3},
      {"", "Marquevellin_image.png", "", "png", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const TFileDialogRequest rq = SuggestSaveRequest(c.source, false, "_MQ");
    EXPECT_EQ(rq.FileName, c.name);
    EXPECT_EQ(rq.InitialDir, c.dir);
    EXPECT_EQ(rq.DefaultExt, c.ext);
    EXPECT_EQ(rq.FilterIndex, c.index);
    EXPECT_EQ(rq.Title, "Save image file");
    EXPECT_EQ(rq.Filter,
              "JPEG image (*.jpg)|*.jpg;*.jpeg|PNG image (*.png)|*.png|WebP image "
              "(*.webp)|*.webp|All files (*.*)|*.*");
  }
  const TFileDialogRequest svg = SuggestSaveRequest("", true, "");
  EXPECT_EQ(svg.FileName, "Marquevellin_image.svg");
  EXPECT_EQ(svg.FilterIndex, 4);
}

class SavePictures : public ::testing::Test {
 protected:
  void SetUp() override {
    host.result = host.source = Solid(48, 32, 0xFF3366CC);
    host.fileName = dir.filePath("cat.jpeg").toStdString();
    SetDisplayedEffect(-1, 0, 0, 0, 0, 0);
  }
  // The handler is global and its lambda holds this fixture, so it must be removed before the
  // fixture is destroyed.
  void TearDown() override { SetSaveDialogHandler(nullptr); }
  // Saves through the dialog under name and waits for the write.
  void SaveAs(const QString& name) {
    chosen = dir.filePath(name);
    SetSaveDialogHandler([this](const TFileDialogRequest& rq) -> std::optional<TFileDialogAnswer> {
      request = rq;
      // Filter 1, the JPEG entry, is answered for any name. The extension in the path decides the
      // format: keep.bmp is still refused.
      return TFileDialogAnswer{chosen.toStdString(), 1};
    });
    saver.SaveImageFile();
    ASSERT_TRUE(host.PumpUntil([&] { return saver.SavesPending() == 0; }));
  }
  QTemporaryDir dir;
  FakeHost host;
  // Built from host, so host must be declared first; it is then also destroyed after the saver.
  TPictureSaver saver{host};
  QString chosen;
  TFileDialogRequest request;
};

TEST_F(SavePictures, WritesReadableFiles) {
  for (const char* name : {"out.jpg", "out.png", "out.webp", "upper.JPG"}) {
    SCOPED_TRACE(name);
    host.dirty = true;
    host.messages.clear();
    SaveAs(QString::fromLatin1(name));
    EXPECT_TRUE(host.messages.empty()) << host.messages[0];
    EXPECT_FALSE(host.dirty);
    EXPECT_EQ(host.workers, 0);
    EXPECT_FALSE(host.dot);
    const gfx::Image back = gfx::DecodeImageFile(chosen);
    ASSERT_TRUE(back);
    EXPECT_EQ(back.width(), 48);
    EXPECT_EQ(back.height(), 32);
  }
  EXPECT_EQ(request.FileName, "cat_MQ.jpg");
  EXPECT_EQ(request.InitialDir, dir.path().toStdString());
  // Saved twice over: still one resolution block.
  SaveAs(QStringLiteral("upper.JPG"));
  // The loop doesn't clear questions, so one entry means the four new names raised none and only
  // this repeat did.
  EXPECT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(CountExif(Read(chosen)), 1);
}

// The user agrees to the replacement before the format is refused. The refusal has to come before
// the old file is touched, since its contents must survive.
TEST_F(SavePictures, FailedSaveReportsAndKeepsTheOldFile) {
  const QString old = dir.filePath(QStringLiteral("keep.bmp"));
  {
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old contents");
  }
  host.dirty = true;
  SaveAs(QStringLiteral("keep.bmp"));
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(host.questions[0], "The file \"keep.bmp\" already exists. Replace it?");
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0], "Error saving image: Invalid extension");
  EXPECT_TRUE(host.dirty);  // the same picture is still shown
  EXPECT_EQ(Read(old), QByteArray("old contents"));
  EXPECT_EQ(host.workers, 0);
}

TEST_F(SavePictures, NoToOverwriteWritesNothing) {
  const QString old = dir.filePath(QStringLiteral("old.png"));
  {
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  host.answer = false;
  host.dirty = true;
  SaveAs(QStringLiteral("old.png"));
  EXPECT_TRUE(host.dirty);
  EXPECT_EQ(Read(old), QByteArray("x"));
  EXPECT_EQ(host.workers, 0);
  // Svg without a vector result writes nothing either.
  SaveAs(QStringLiteral("v.svg"));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0],
            "To save as SVG, apply the Vectorize effect (Stylize category) to this image first.");
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("v.svg"))));
}

// The first checks run before the host is pumped and expect three pending writes, even if a worker
// has already finished. SavePulseTick is called by hand to flip the shared dot without waiting for
// a timer. The dot must end hidden in either blink phase.
TEST_F(SavePictures, OneDotWhileWritesArePending) {
  for (int i = 0; i < 3; ++i)
    saver.SaveImageInBackground(
        host.result, dir.filePath(QStringLiteral("q%1.png").arg(i)).toStdString(), nullptr);
  EXPECT_EQ(saver.SavesPending(), 3);
  EXPECT_EQ(host.workers, 3);
  EXPECT_TRUE(host.dot);
  EXPECT_TRUE(saver.PulseRunning());
  saver.SavePulseTick();
  EXPECT_FALSE(host.dot);  // blinking
  ASSERT_TRUE(host.PumpUntil([&] { return saver.SavesPending() == 0; }));
  EXPECT_FALSE(host.dot);
  EXPECT_FALSE(saver.PulseRunning());
  EXPECT_EQ(host.workers, 0);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(gfx::DecodeImageFile(dir.filePath(QStringLiteral("q%1.png").arg(i))));
}

TEST_F(SavePictures, NothingWithoutAPictureOrWhileLoading) {
  int asked = 0;
  SetSaveDialogHandler([&](const TFileDialogRequest&) -> std::optional<TFileDialogAnswer> {
    ++asked;
    return std::nullopt;
  });
  // Each guard is tried alone: first a valid picture while a load is pending, then no load but a
  // null result. Both must return before the dialog opens.
  host.loadPending = true;
  saver.SaveImageFile();
  host.loadPending = false;
  host.result = {};
  saver.SaveImageFile();
  EXPECT_EQ(asked, 0);
}

}  // namespace

namespace {

class VectorHost : public ws_test::FakeHost {
 public:
  bool antialias = true;
  // Svg depends on IsVectorizeOutput accepting the image, so the fixture has to show the very
  // image that SetVectorResult returns.
  bool IsVectorSaveOffered(const gfx::Image& image) const override {
    return IsVectorizeOutput(image);
  }
  bool SvgAntiAlias() const override { return antialias; }
};

class SaveVectorPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    // The vector module is shared by the whole program, so it is reset here and in TearDown;
    // otherwise one test's regions could reach the next.
    VectorModule() = TVectorModule{};
    TVectorizeRegion box;
    box.Color = 0xFF3366CC;
    box.Area = 48 * 32;
    TVectorizeLoop l;
    l.Start = {0, 0};
    // Three lines run from Start at 0,0 to 48,0, then 48,32, then 0,32; the fourth side back to
    // Start isn't listed.
    l.Segments = {{false, {}, {}, {48, 0}}, {false, {}, {}, {48, 32}}, {false, {}, {}, {0, 32}}};
    box.Loops.push_back(l);
    TVectorizeDrawMode mode;
    mode.PathWidth = mode.OverlayWidth = mode.OverlayOpacity = 1;
    host.result = host.source = SetVectorResult({box}, {}, 48, 32, 0, 1.25f, mode, true);
    host.fileName = dir.filePath("cat.jpeg").toStdString();
    SetDisplayedEffect(-1, 0, 0, 0, 0, 0);
  }
  void TearDown() override {
    SetSaveDialogHandler(nullptr);
    VectorModule() = TVectorModule{};
  }
  void SaveAs(const QString& path) {
    // path is captured by value because the handler stays installed after this call returns.
    SetSaveDialogHandler(
        [this, path](const TFileDialogRequest& rq) -> std::optional<TFileDialogAnswer> {
          request = rq;
          return TFileDialogAnswer{path.toStdString(), 4};
        });
    saver.SaveImageFile();
    ASSERT_TRUE(host.PumpUntil([&] { return saver.SavesPending() == 0; }));
  }
  QTemporaryDir dir;
  VectorHost host;
  TPictureSaver saver{host};
  TFileDialogRequest request;
};

TEST_F(SaveVectorPictures, SvgOfTheVectorOutput) {
  ASSERT_FALSE(host.result.isNull());
  host.dirty = true;
  SaveAs(dir.filePath(QStringLiteral("v.svg")));
  EXPECT_EQ(request.FilterIndex, 4);
  EXPECT_EQ(request.DefaultExt, "svg");
  EXPECT_TRUE(host.messages.empty());
  EXPECT_FALSE(host.dirty);
  const QByteArray text = Read(dir.filePath(QStringLiteral("v.svg")));
  EXPECT_TRUE(text.contains("Created with Marquevellin Orbis - Vectorize effect"));
  // A raster file of the same result, drawn without antialiasing.
  host.antialias = false;
  SaveAs(dir.filePath(QStringLiteral("v.png")));
  const gfx::Image back = gfx::DecodeImageFile(dir.filePath(QStringLiteral("v.png")));
  ASSERT_TRUE(back);
  EXPECT_EQ(back.width(), 48);
}

TEST_F(SaveVectorPictures, UnwritableSvgReports) {
  host.dirty = true;
  SaveAs(dir.filePath(QStringLiteral("missing/v.svg")));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].rfind("Error saving image: ", 0), 0u);
  EXPECT_TRUE(host.dirty);
}

}  // namespace
