// Object packs of the Monte Carlo painter: the readers and their errors, the cache,
// the pack list, the brush pack and the opacity copy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engines/oldpaintings/MonteCarloPack.h"
#include "platform/gfx/Image.h"

namespace fs = std::filesystem;

namespace {

// The result of save is not checked: a null QImage writes nothing and gives empty bytes, which
// FolderPack uses to lay down an empty note.txt.
QByteArray Png(const QImage& img) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes;
}

// A w x h mark: a bar of the colour, opaque inside, on transparent.
QImage Mark(int w, int h, QRgb colour) {
  // The bar leaves the outer columns and the top and bottom quarters clear, so trimming shows in
  // the loaded size. A 20 x 12 mark is solid in columns 1..18 and rows 3..8, hence the 18 x 6
  // object expected of ok.aop.
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  for (int y = h / 4; y < h - h / 4; ++y)
    for (int x = 1; x < w - 1; ++x) img.setPixel(x, y, colour);
  return img;
}

void WriteFile(const fs::path& p, const QByteArray& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.constData(), bytes.size());
}

// Binary mode matters for the settings tests: the \r\n line ends in their text must reach the file
// as written.
void WriteText(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

// Returns the message rather than asserting, so a call that fails to throw shows up as "no error"
// beside the message expected. Something thrown that is not a std::exception passes through.
std::string ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// Builds the bytes of an .aop pack: 15 bytes of header, 16 zero bytes for each of N entries, two
// 4-byte offsets, then the colour and alpha pictures. The tests spoil one field at a time, so the
// rest of the file stays consistent.
struct TAop {
  int N = 1;
  // In thousandths, stored as two bytes with the low one first: 600 is 0x0258, written 58 02, and
  // loads as 0.6.
  int ZoomMin = 250, ZoomMax = 600;
  QByteArray Colour, Alpha;
  bool NegativeOffsets = false;
  QByteArray Bytes() const {
    QByteArray d("AOP10");
    d.append(4, '\0');
    d.append(char(N));
    d.append(char(ZoomMin & 0xFF)).append(char(ZoomMin >> 8));
    d.append(char(ZoomMax & 0xFF)).append(char(ZoomMax >> 8));
    d.append(char(1));
    d.append(16 * N, '\0');
    // Offsets count from the start of the file. Here d holds 15 + 16 * N bytes and the two offsets
    // themselves take 8 more, so with N = 1 the colour picture starts at 39 and the alpha picture
    // right behind it. The size must be read before the offsets are appended.
    const int c = NegativeOffsets ? -40 : d.size() + 8;
    const int a = c + int(Colour.size());
    for (int v : {c, a})
      for (int k = 0; k < 4; ++k) d.append(char((uint32_t(v) >> (8 * k)) & 0xFF));
    d.append(Colour).append(Alpha);
    return d;
  }
};

class MonteCarloPacks : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time in separate
    // processes out of each other's folders.
    dir = fs::temp_directory_path() /
          ("mq_mcpacks_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ClearMCPacks();
  }
  void TearDown() override {
    ClearMCPacks();
    // The folders a test sets lie inside dir, which is deleted next, so the setting must not
    // outlive the test.
    SetObjectPackFoldersForTest({});
    fs::remove_all(dir);
  }
  // A folder pack of the given marks; returns its pack.ini path.
  std::string FolderPack(const std::string& name, const std::string& ini,
                         const std::vector<std::pair<std::string, QImage>>& marks) {
    const fs::path folder = dir / name;
    fs::create_directories(folder);
    // With an empty ini no pack.ini is written, yet its path is still returned: that is how the
    // defaults of a folder without settings are tested.
    if (!ini.empty()) WriteText(folder / "pack.ini", ini);
    for (const auto& [file, img] : marks) WriteFile(folder / file, Png(img));
    return (folder / "pack.ini").string();
  }
  fs::path dir;
};

// Each case is a sound pack with one thing spoiled, and the message tells which check caught it.
// The sound pack is loaded at the end, which shows that the refusals come from the damage and not
// from TAop's layout.
TEST_F(MonteCarloPacks, BrokenAopFilesAreRefused) {
  const QByteArray small = Png(Mark(20, 12, 0xFF4080C0));
  const QByteArray larger = Png(Mark(24, 12, 0xFF4080C0));
  struct TCase {
    const char* Name;
    QByteArray Bytes;
    std::string Message;
  };
  TAop ok;
  ok.Colour = small;
  ok.Alpha = small;
  TAop negative = ok;
  negative.NegativeOffsets = true;
  TAop mismatch = ok;
  mismatch.Alpha = larger;
  TAop garbage = ok;
  garbage.Colour = QByteArray(64, 'x');
  // Cuts the file after the first of the two offsets. At 35 bytes it is long enough to pass as a
  // pack, unlike the 22 bytes of tiny.aop, and fails as damaged instead.
  QByteArray shortHeader = ok.Bytes().left(15 + 16 + 4);
  const TCase cases[] = {
      {"tiny.aop", ok.Bytes().left(22), "tiny.aop is not an object pack"},
      {"magic.aop", QByteArray("AOP11").append(ok.Bytes().mid(5)),
       "magic.aop is not an object pack"},
      {"short.aop", shortHeader, "MonteCarlo: a damaged pack"},
      {"negative.aop", negative.Bytes(), "MonteCarlo: a damaged pack"},
      {"mismatch.aop", mismatch.Bytes(), "MonteCarlo: the pack's two images differ in size"},
      {"garbage.aop", garbage.Bytes(), "MonteCarlo: unreadable image in the pack"},
  };
  for (const TCase& c : cases) {
    const fs::path p = dir / c.Name;
    WriteFile(p, c.Bytes);
    EXPECT_EQ(ErrorOf([&] { LoadPack(p.string()); }), c.Message) << c.Name;
  }
  WriteFile(dir / "ok.aop", ok.Bytes());
  const auto pack = LoadPack((dir / "ok.aop").string());
  ASSERT_EQ(pack->Objects.size(), 1u);
  EXPECT_FLOAT_EQ(pack->ZoomMin, 0.25f);
  EXPECT_FLOAT_EQ(pack->ZoomMax, 0.6f);
  EXPECT_TRUE(pack->Reflect);
  EXPECT_FALSE(pack->Bend);
  EXPECT_EQ(pack->Objects[0].W, 18);  // the bar's columns 1..18
  EXPECT_EQ(pack->Objects[0].H, 6);
  // Only the file's name is looked for in the message. "no error" does not contain it, so a load
  // that wrongly succeeds fails here too.
  EXPECT_EQ(ErrorOf([&] { LoadPack((dir / "missing.aop").string()); }).find("missing.aop") !=
                std::string::npos,
            true);
}

TEST_F(MonteCarloPacks, AopTakesAtMostHundredCellsAndClosesUpEmptyOnes) {
  // Eleven rows of cells; marks in cells 0, 2, 99 and 100 (the last lies beyond 100).
  QImage atlas(3000, 3300, QImage::Format_ARGB32);
  atlas.fill(qRgba(0, 0, 0, 255));
  // Cells are 300 pixels square, ten to a row: cell 99 starts its mark at (2710, 2710), cell 100
  // at (10, 3010) in the eleventh row. Each mark has its own width, so the widths checked below
  // tell which cell an object came from.
  const auto put = [&](int k, int w) {
    const int x0 = 300 * (k % 10) + 10, y0 = 300 * (k / 10) + 10;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < w; ++x) atlas.setPixel(x0 + x, y0 + y, qRgba(200, 100, 255, 255));
  };
  put(0, 10);
  put(2, 20);
  put(99, 30);
  put(100, 40);
  TAop aop;
  aop.N = 150;
  // One picture serves as both colour and alpha. Its black ground has blue 0 and so becomes
  // transparent, although the atlas itself is opaque; the marks have blue 255.
  aop.Colour = aop.Alpha = Png(atlas);
  WriteFile(dir / "many.aop", aop.Bytes());
  const auto pack = LoadPack((dir / "many.aop").string());
  ASSERT_EQ(pack->Objects.size(), 3u);
  EXPECT_EQ(pack->Objects[0].W, 10);
  EXPECT_EQ(pack->Objects[1].W, 20);
  EXPECT_EQ(pack->Objects[2].W, 30);
  EXPECT_EQ(pack->Objects[2].Px[0], 0xFFC864FFu);  // alpha from blue, colour from the atlas
}

TEST_F(MonteCarloPacks, FolderPackSettingsKindsAndOrder) {
  // Section and key names come in mixed case and the lines end in \r\n; the values must be read
  // all the same. The pictures are passed out of order, and note.txt must not become an object.
  const std::string ini =
      FolderPack("p", "[pack]\r\nzoommin=500\r\nZOOMMAX=200\r\nReflect=0\r\nBend=x\r\nGrain=1\r\n",
                 {{"b.png", Mark(30, 10, 0xFF102030)},
                  {"BandA.png", Mark(40, 10, 0xFF405060)},
                  {"swirl9.png", Mark(16, 16, 0xFF708090)},
                  {"note.txt", QImage()}});
  const auto pack = LoadPack(ini);
  EXPECT_FLOAT_EQ(pack->ZoomMin, 0.5f);
  EXPECT_FLOAT_EQ(pack->ZoomMax, 0.5f);  // raised to ZoomMin
  EXPECT_FALSE(pack->Reflect);
  EXPECT_FALSE(pack->Bend);  // not an integer: the default
  EXPECT_TRUE(pack->Grain);
  ASSERT_EQ(pack->Objects.size(), 3u);  // "BandA" < "b" < "swirl9" in byte order
  EXPECT_TRUE(pack->Objects[0].Band);
  EXPECT_FALSE(pack->Objects[1].Band || pack->Objects[1].Swirl);
  EXPECT_TRUE(pack->Objects[2].Swirl);
  EXPECT_EQ(pack->FileName, ini);

  // No pack.ini here. Reflect is checked again because the pack above turned it off: true is the
  // default.
  const std::string defaults = FolderPack("d", "", {{"a.png", Mark(8, 8, 0xFF000000)}});
  const auto d = LoadPack(defaults);
  EXPECT_FLOAT_EQ(d->ZoomMin, 0.3f);
  EXPECT_FLOAT_EQ(d->ZoomMax, 0.8f);
  EXPECT_TRUE(d->Reflect);
}

TEST_F(MonteCarloPacks, UndecodablePngsLeaveNoObject) {
  const fs::path folder = dir / "broken";
  fs::create_directories(folder);
  WriteText(folder / "pack.ini", "[Pack]\n");
  WriteText(folder / "a.png", "not a picture");
  // This one starts with a genuine PNG signature, so looking at the signature is not enough to
  // reject it. Neither picture raises an error of its own; the load fails because nothing is left.
  WriteText(folder / "b.png", "\x89PNG\r\n\x1a\n truncated");
  EXPECT_EQ(ErrorOf([&] { LoadPack((folder / "pack.ini").string()); }),
            "MonteCarlo: no object in the pack");
}

TEST_F(MonteCarloPacks, CacheReloadsATouchedPackAndComparesNamesExactly) {
  const std::string ini = FolderPack("c", "[Pack]\n", {{"a.png", Mark(20, 8, 0xFF336699)}});
  // The checks compare pointers, not contents: an equal pointer means the cached pack was handed
  // out again, a different one that it was loaded anew.
  const TMCPackPtr first = ChooseRunPack(ini, 0);
  EXPECT_EQ(ChooseRunPack(ini, 0), first);
  const fs::path png = fs::path(ini).parent_path() / "a.png";
  // The picture's time is moved, not its bytes, and pack.ini is left alone: a newer time on a PNG
  // must be enough to reload. Setting the time five seconds on avoids waiting for the clock to
  // tick on file systems with coarse times.
  fs::last_write_time(png, fs::last_write_time(png) + std::chrono::seconds(5));
  const TMCPackPtr second = ChooseRunPack(ini, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(ChooseRunPack(ini, 0), second);
  // A name in another case is another key: the pack is loaded anew.
  std::string upper = ini;
  // "pack.ini" is the last 8 characters, so the path changes in case alone.
  upper.replace(upper.size() - 8, 8, "PACK.INI");
  EXPECT_NE(ChooseRunPack(upper, 0), second);
  EXPECT_EQ(ErrorOf([&] { ChooseRunPack("<brushes>", 0); }), "MonteCarlo: no brush loaded");
}

TEST_F(MonteCarloPacks, PackListAndClampedIndex) {
  const fs::path user = dir / "user", program = dir / "program";
  SetObjectPackFoldersForTest({user.string(), program.string()});
  // Neither folder exists yet: an empty list gives an empty path, not an error.
  EXPECT_EQ(ObjectPackPath(0), "");
  fs::create_directories(user / "zeta");
  WriteText(user / "zeta" / "pack.ini", "[Pack]\n");
  WriteFile(user / "zeta" / "m.png", Png(Mark(8, 8, 0xFF000000)));
  fs::create_directories(user / "empty");
  WriteText(user / "empty" / "pack.ini", "[Pack]\n");  // no PNG: not listed
  fs::create_directories(program / "alpha");
  WriteText(program / "alpha" / "pack.ini", "[Pack]\n");
  WriteFile(program / "alpha" / "m.png", Png(Mark(8, 8, 0xFF000000)));
  // Five bytes are far too few for LoadPack, yet the file is listed: listing does not check what a
  // pack holds.
  WriteText(program / "old.aop", "AOP10");
  const std::vector<std::string> list = ListObjectPacks();
  ASSERT_EQ(list.size(), 3u);
  // Folder packs sort by name across both folders, so alpha precedes zeta although the user folder
  // was given first. The .aop file follows them, though "old" would sort before "zeta".
  EXPECT_EQ(list[0], (program / "alpha" / "pack.ini").string());
  EXPECT_EQ(list[1], (user / "zeta" / "pack.ini").string());
  EXPECT_EQ(list[2], (program / "old.aop").string());
  EXPECT_EQ(ObjectPackPath(-5), list[0]);
  EXPECT_EQ(ObjectPackPath(1), list[1]);
  EXPECT_EQ(ObjectPackPath(1000), list[2]);
  EXPECT_EQ(ObjectPackWriteFolder(), user.string());
}

TEST_F(MonteCarloPacks, BrushPackGreyMarksAndKeptPreviousOnFailure) {
  // A null image and a fully transparent one are both passed over. The count returned is 0 and no
  // brush pack comes into being.
  EXPECT_EQ(BrushesToPack({gfx::Image(), gfx::Image::FromQImage(Mark(30, 30, 0x00000000))}), 0);
  EXPECT_EQ(ErrorOf([] { ChooseRunPack("<brushes>", 0); }), "MonteCarlo: no brush loaded");

  // Opaque black marks on white: grey objects whose alpha is high on the marks.
  QImage ink(40, 20, QImage::Format_RGB32);
  ink.fill(Qt::white);
  for (int x = 5; x < 35; ++x) ink.setPixel(x, 10, qRgb(0, 0, 0));
  ASSERT_EQ(BrushesToPack({gfx::Image::FromQImage(ink)}), 1);
  const TMCPackPtr brushes = ChooseRunPack("<brushes>", 0);
  ASSERT_EQ(brushes->Objects.size(), 1u);
  const TMCObject& o = brushes->Objects[0];
  // The index uses the full width of 40: a brush keeps its margins, unlike the trimmed .aop
  // objects. Black ink gives alpha 255 and the white corner alpha 0, both over the same grey.
  EXPECT_EQ(o.Px[size_t(10 * 40 + 20)], 0xFF808080u);
  EXPECT_EQ(o.Px[0], 0x00808080u);
  EXPECT_TRUE(o.Plain);
  EXPECT_FLOAT_EQ(brushes->ZoomMin, 0.1f);

  EXPECT_EQ(BrushesToPack({gfx::Image()}), 0);
  EXPECT_EQ(ChooseRunPack("<brushes>", 0), brushes);  // the previous pack stays

  // A large coloured brush is reduced to 256 on its long side.
  QImage big(600, 300, QImage::Format_ARGB32);
  big.fill(Qt::transparent);
  for (int y = 100; y < 200; ++y)
    for (int x = 0; x < 600; ++x) big.setPixel(x, y, qRgba(x % 255, 40, 200, 255));
  ASSERT_EQ(BrushesToPack({gfx::Image::FromQImage(big)}), 1);
  const TMCPackPtr again = ChooseRunPack("<brushes>", 0);
  // 600 x 300 scaled by 256 / 600 gives 256 x 128. The clear rows above and below the paint count
  // too; the 100 painted rows alone would come to about 43.
  EXPECT_EQ(again->Objects[0].W, 256);
  EXPECT_EQ(again->Objects[0].H, 128);
  EXPECT_FALSE(again->Objects[0].Plain);
}

TEST_F(MonteCarloPacks, OpacityCopyIsCachedAndRaisesAlpha) {
  QImage soft(10, 10, QImage::Format_ARGB32);
  soft.fill(qRgba(200, 100, 50, 128));
  const std::string ini = FolderPack("o", "[Pack]\n", {{"a.png", soft}});
  const TMCPackPtr pack = ChooseRunPack(ini, 0);
  const TMCPackPtr copy = OpacityPack(pack, 0.5f);
  // The same pack and opacity give the same copy, also when asked for through ChooseRunPack.
  // Another opacity, as below, gives another copy.
  EXPECT_EQ(OpacityPack(pack, 0.5f), copy);
  EXPECT_EQ(ChooseRunPack(ini, 0.5f), copy);
  const uint32_t a = copy->Objects[0].Px[0] >> 24;
  EXPECT_GT(a, pack->Objects[0].Px[0] >> 24);
  EXPECT_EQ(copy->Objects[0].Px[0] & 0xFFFFFF, pack->Objects[0].Px[0] & 0xFFFFFF);
  const TMCPackPtr full = OpacityPack(pack, 1.0f);
  EXPECT_NE(full, copy);
  // Opacity 1: k = 20, so alpha 128 becomes round((1 - (127/255)^20) * 255) = 255.
  EXPECT_EQ(full->Objects[0].Px[0] >> 24, 255u);
}

TEST(MonteCarloObject, AnalysisOfABentBar) {
  // A bar 60 x 6 whose rows sag by (x - 30)^2 / 300: the ends lie lower (y down).
  const int w = 64, h = 24;
  std::vector<uint32_t> px(size_t(w) * h, 0);
  for (int x = 2; x < 62; ++x) {
    // Whole-number division makes the sag a staircase: 0 up to 17 columns from x = 32, 1 from 18,
    // 2 from 25, and 3 only at x = 2, where 900 / 300 = 3. The lowest row used is 14, well inside
    // the 24.
    const int sag = (x - 32) * (x - 32) / 300;
    for (int y = 6 + sag; y < 12 + sag; ++y) px[size_t(y) * w + x] = 0xFF2040C0u;
  }
  const TMCObject o = MakePackObject(px, w, h);
  EXPECT_NEAR(o.Axis, 0.0, 0.05);
  EXPECT_GT(o.Elong, 5.f);
  EXPECT_GT(o.Curve, 0.f);
  EXPECT_EQ(o.MeanR, 0x20);
  EXPECT_EQ(o.MeanG, 0x40);
  EXPECT_EQ(o.MeanB, 0xC0);
  // The cell is the top four bits of each channel: 0x20, 0x40, 0xC0 give 2, 4, 12. The bar has 60
  // * 6 = 360 pixels, each adding 255 / 16 = 15, so 5400. The diagonal neighbour (1, 3, 11) gets
  // the same full amount.
  EXPECT_EQ(o.Hist[size_t(2 * 256 + 4 * 16 + 12)], 360 * (255 / 16));
  EXPECT_EQ(o.Hist[size_t(1 * 256 + 3 * 16 + 11)], 360 * (255 / 16));
  EXPECT_EQ(o.Hist[0], 0);
  EXPECT_EQ(o.Img.width(), w);

  // With no visible pixel there is no shape to measure; the result must be the neutral values of a
  // round, straight object.
  const TMCObject empty = MakePackObject(std::vector<uint32_t>(16, 0), 4, 4);
  EXPECT_FLOAT_EQ(empty.Elong, 1.f);
  EXPECT_FLOAT_EQ(empty.Curve, 0.f);
}

// Each pixel above alpha 16 adds alpha / 16 to its colour cell of 16 x 16 x 16 and to
// every cell next to it, the edge cells of each axis included.
TEST(MonteCarloObject, ColourCellsCountTheirNeighbours) {
  const int w = 37, h = 29;
  std::vector<uint32_t> px(size_t(w) * h);
  uint32_t s = 12345;
  for (uint32_t& p : px) {
    // Unsigned arithmetic wraps, so the pixels are the same on each run. The top byte varies as
    // well, which puts alphas on both sides of the limit of 16.
    s = s * 1664525u + 1013904223u;
    p = s;
    // Every fourth pixel at the ends of the channels.
    if ((s >> 7) % 4 == 0) p = (s & 0xFF000000u) | ((s & 0x10000u) ? 0xFF00FFu : 0x00FF00u);
  }
  std::vector<int32_t> want(4096, 0);
  for (const uint32_t p : px) {
    const int al = int(p >> 24);
    // Alpha 16 is left out although 16 / 16 would add 1; the first that counts is 17, which adds
    // 1.
    if (al <= 16) continue;
    const int r4 = int((p >> 20) & 15), g4 = int((p >> 12) & 15), b4 = int((p >> 4) & 15);
    // The ranges are cut at 0 and 15 without wrapping round: a pixel in an inner cell adds to 27
    // cells, one in a corner cell such as (15, 0, 15) to 8.
    for (int r = std::max(0, r4 - 1); r <= std::min(15, r4 + 1); ++r)
      for (int g = std::max(0, g4 - 1); g <= std::min(15, g4 + 1); ++g)
        for (int b = std::max(0, b4 - 1); b <= std::min(15, b4 + 1); ++b)
          want[size_t(r * 256 + g * 16 + b)] += al / 16;
  }
  EXPECT_EQ(MakePackObject(px, w, h).Hist, want);
}

TEST(MonteCarloObject, BuiltinPackLayout) {
  // The bracketed name stands for a pack that needs no file from the test's folder. Its 300
  // objects are 75 bands, 150 strokes that are neither band nor swirl, and 75 swirls.
  const auto pack = LoadPack("<haverlund2>");
  ASSERT_EQ(pack->Objects.size(), 300u);
  EXPECT_FLOAT_EQ(pack->ZoomMin, 0.28f);
  EXPECT_FLOAT_EQ(pack->ZoomMax, 0.45f);
  EXPECT_TRUE(pack->Reflect);
  EXPECT_EQ(pack->Stamp, 0);
  // Entry order: the bands, then the strokes, then the swirls.
  for (size_t k = 0; k < 300; ++k) {
    const TMCObject& o = pack->Objects[k];
    EXPECT_EQ(o.Band, k < 75) << k;
    EXPECT_EQ(o.Swirl, k >= 225) << k;
    EXPECT_LE(std::max(o.W, o.H), 1304) << k;
  }
}

}  // namespace
