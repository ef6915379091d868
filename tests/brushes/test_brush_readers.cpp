#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BrushFileBuilders.h"
#include "brushes/ABRReader.h"
#include "brushes/AFBrushReader.h"

namespace {

using namespace brushfiles;
using Bytes = std::vector<uint8_t>;

int Load(const Bytes& f, std::vector<gfx::Image>& out, int maxTips = 0,
         const TTipCallback& cb = {}) {
  return LoadABRBrushes(f, out, 256, maxTips, cb);
}

uint32_t PixelAt(const gfx::Image& img, int x, int y) {
  uint32_t px = 0;
  img.readPixels(gfx::ImageInfo::MakeBGRA(1, 1, gfx::AlphaType::Premul), &px, 4, x, y);
  return px;
}

TEST(ABRReader, NewLayoutTipsLimitsAndCallback) {
  const Bytes f = NewAbr(2, {Tip(4, 3, 8, Grey(4, 3, 200)), Tip(5, 5, 8, Grey(5, 5, 10)),
                             Tip(2, 2, 8, Grey(2, 2, 99))});
  std::vector<gfx::Image> out;
  EXPECT_EQ(Load(f, out), 3);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].width(), 4);
  EXPECT_EQ(out[0].height(), 3);
  EXPECT_EQ(PixelAt(out[0], 1, 1), 0xC8C8C8C8u);

  out.clear();
  EXPECT_EQ(Load(f, out, 2), 2);
  out.clear();
  int calls = 0;
  EXPECT_EQ(Load(f, out, 0, [&] { return ++calls < 1; }), 1);
  EXPECT_EQ(calls, 1);

  out.clear();
  EXPECT_EQ(Load(NewAbr(1, {Tip(3, 3, 8, Grey(3, 3, 1)), Tip(3, 3, 8, Grey(3, 3, 2))}, true), out),
            2)
      << "an item length that is not a multiple of 4";
}

TEST(ABRReader, OldLayoutSkipsOtherRecordTypes) {
  for (int version : {1, 2}) {
    std::vector<gfx::Image> out;
    const Bytes f = OldAbr(
        version, {{2, Tip(3, 2, 8, Grey(3, 2, 50))}, {1, {}}, {2, Tip(2, 2, 8, Grey(2, 2, 60))}});
    EXPECT_EQ(Load(f, out), 2) << version;
  }
}

TEST(ABRReader, SixteenBitSamples) {
  // 32768 >> 7 = 256 -> 255; 16384 -> 128; 127 -> 0.
  Bytes s;
  for (int v : {32768, 16384, 127, 65535}) BE16(s, v);
  std::vector<gfx::Image> out;
  ASSERT_EQ(Load(NewAbr(1, {Tip(4, 1, 16, s)}), out), 1);
  const uint32_t want[] = {0xFFFFFFFFu, 0x80808080u, 0, 0xFFFFFFFFu};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(out[0], x, 0), want[x]) << x;
}

TEST(ABRReader, PackBitsRows) {
  // Row 1: a literal run of 2 then a repeat of 2; row 2: -128 (no-op), then a repeat of
  // 10 cut at the end of the buffer.
  Bytes rows;
  BE16(rows, 5);
  BE16(rows, 3);
  Put(rows, {0x01, 7, 8, 0xFF, 9});
  Put(rows, {0x80, 0xF7, 5});
  std::vector<gfx::Image> out;
  ASSERT_EQ(Load(NewAbr(1, {Tip(4, 2, 8, rows, true)}), out), 1);
  const uint32_t want[] = {7, 8, 9, 9, 5, 5, 5, 5};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(PixelAt(out[0], i % 4, i / 4), want[i] * 0x01010101u) << i;
}

TEST(ABRReader, BrokenFiles) {
  std::vector<gfx::Image> out;
  const Bytes good = NewAbr(2, {Tip(4, 3, 8, Grey(4, 3, 200)), Tip(4, 3, 8, Grey(4, 3, 100))});
  Bytes truncatedTip = good;
  truncatedTip.resize(good.size() - 3);
  Bytes hugeTip = NewAbr(1, {Tip(100000, 100000, 8, {})});
  Bytes badDepth = NewAbr(1, {Tip(3, 3, 4, Grey(3, 3, 1))});
  Bytes badSub = good;
  badSub[3] = 3;
  Bytes badVersion = good;
  badVersion[1] = 5;
  Bytes hugeSection = {0, 6, 0, 1, '8', 'B', 'I', 'M', 'x', 'x', 'x', 'x', 0x7F, 0xFF, 0xFF, 0xFF};
  struct Case {
    const char* what;
    Bytes file;
    int tips;
  } cases[] = {
      {"empty", {}, 0},
      {"three bytes", {0, 6, 0}, 0},
      {"bad version", badVersion, 0},
      {"bad sub-version", badSub, 0},
      {"second tip truncated", truncatedTip, 1},
      {"declared size beyond the limit", hugeTip, 0},
      {"depth 4", badDepth, 0},
      {"section longer than the file", hugeSection, 0},
  };
  for (const Case& c : cases) {
    out.clear();
    EXPECT_EQ(Load(c.file, out), c.tips) << c.what;
  }
}

TEST(ABRReader, ShrinkTipKeepsTheAspect) {
  struct Case {
    int w, h, max, w2, h2;
  } cases[] = {{512, 300, 256, 256, 150}, {100, 40, 256, 100, 40}, {1000, 1, 256, 256, 1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> grey(size_t(c.w) * size_t(c.h));
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i % 2 ? 100 : 200);
    int w = c.w, h = c.h;
    ShrinkTip(grey, w, h, c.max);
    EXPECT_EQ(w, c.w2);
    EXPECT_EQ(h, c.h2);
    EXPECT_EQ(grey.size(), size_t(w) * size_t(h));
  }
  // Each output pixel of 512 x 300 -> 256 x 150 is the mean of a 2 x 2 block.
  std::vector<uint8_t> grey(512 * 300, 0);
  grey[0] = 40;
  grey[1] = 80;
  grey[512] = 120;
  grey[513] = 161;
  int w = 512, h = 300;
  ShrinkTip(grey, w, h, 256);
  EXPECT_EQ(grey[0], 100);
}

TEST(AFBrushReader, TilesFlagsAndPolarity) {
  // 300 x 300 8-bit: 2 x 2 tiles, flags 1, 0, 1, 1.
  Bytes doc = Record(6, 300, 300, {1, 0, 1, 1}, {"t0", "t2", "t3"});
  const Bytes f = Container({{"Brushes.dat", doc, true},
                             {"t0", FlatTile(200)},
                             {"t2", FlatTile(200)},
                             {"t3", FlatTile(200), true}});
  std::vector<gfx::Image> out;
  // Bright border: inverted, so the tile without data (0, now 255) is the strongest paint.
  ASSERT_EQ(LoadAFBrushes(f, out, 0, 0, {}), 1);
  EXPECT_EQ(out[0].width(), 300);
  EXPECT_EQ(out[0].height(), 300);
  EXPECT_EQ(PixelAt(out[0], 0, 0), 0x37373737u);
  EXPECT_EQ(PixelAt(out[0], 260, 10), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(out[0], 260, 280), 0x37373737u);

  // All-zero brushes are dropped; a dark brush on a clear border is kept as it is and
  // cropped to its ink.
  Bytes ink(65536, 0);
  ink[3 * 256 + 5] = 77;
  ink[3 * 256 + 6] = 256 - 77;  // differences: back to 0
  out.clear();
  ASSERT_EQ(LoadAFBrushes(Container({{"Brushes.dat", Record(6, 20, 20, {1}, {"i"})}, {"i", ink}}),
                          out, 0, 0, {}),
            1);
  EXPECT_EQ(out[0].width(), 1);
  EXPECT_EQ(out[0].height(), 1);
  EXPECT_EQ(PixelAt(out[0], 0, 0), 77u * 0x01010101u);
}

TEST(AFBrushReader, DifferenceStreams) {
  // 8-bit tile of all 1: samples 1, 2, ..., 255, 0, 1, ... across row ends.
  Bytes ones(65536, 1);
  Bytes doc = Record(6, 10, 2, {1}, {"a"});
  std::vector<gfx::Image> out;
  ASSERT_EQ(LoadAFBrushes(Container({{"Brushes.dat", doc}, {"a", ones}}), out, 0, 0, {}), 1);
  // The first sample (1) survives; the crop starts at it.
  EXPECT_EQ(PixelAt(out[0], 0, 0), 0x01010101u);
  EXPECT_EQ(PixelAt(out[0], 9, 0), 0x0A0A0A0Au);
  // Row 1 continues the sum: sample 256 + 1 -> column 0 of row 1 is (256 + 1) mod 256 = 1.
  EXPECT_EQ(PixelAt(out[0], 0, 1), 0x01010101u);

  // 16-bit, 300 x 100: three tiles of 128 columns; differences 1, 0, 0, ... give
  // samples of high byte 0, so the whole brush is blank and dropped.
  Bytes t16(65536, 0);
  t16[0] = 1;
  doc = Record(7, 300, 100, {1, 1, 1}, {"a", "b", "c"});
  out.clear();
  EXPECT_EQ(LoadAFBrushes(Container({{"Brushes.dat", doc}, {"a", t16}, {"b", t16}, {"c", t16}}),
                          out, 0, 0, {}),
            0);
}

TEST(AFBrushReader, SkippedRecordsAndLimits) {
  Bytes doc;
  for (int i = 0; i < 5; ++i) {
    Bytes pad(8, 'x');
    if (i == 1) std::memcpy(pad.data(), "TksM", 4);  // 8 bytes before: skipped
    Put(doc, pad);
    Put(doc, Record(6, 4, 4, {1}, {"t"}));
  }
  Bytes tile(65536, 0);
  tile[5] = 200;
  const Bytes f = Container({{"Brushes.dat", doc}, {"t", tile}});
  std::vector<gfx::Image> out;
  EXPECT_EQ(LoadAFBrushes(f, out, 0, 0, {}), 4);
  out.clear();
  EXPECT_EQ(LoadAFBrushes(f, out, 0, 2, {}), 2);
  out.clear();
  EXPECT_EQ(LoadAFBrushes(f, out, 0, 0, [] { return false; }), 1);
}

TEST(AFBrushReader, BrokenContainers) {
  const Bytes doc = Record(6, 4, 4, {1}, {"t"});
  Bytes tile(65536, 0);
  tile[0] = 9;
  const Bytes good = Container({{"Brushes.dat", doc}, {"t", tile}});
  Bytes badMagic = good;
  badMagic[1] = 0;
  Bytes negativeDir = good;
  negativeDir[23] = 0x80;
  Bytes shortTile = good;
  // The tile entry's announced size no longer matches what it unpacks to.
  const std::vector<TEntrySpec> specs = {{"Brushes.dat", doc}, {"t", Bytes(100, 1)}};
  struct Case {
    const char* what;
    Bytes file;
    int tips;
  } cases[] = {
      {"good", good, 1},
      {"too short", Bytes(good.begin(), good.begin() + 20), 0},
      {"bad magic", badMagic, 0},
      {"negative directory", negativeDir, 0},
      {"no Brushes.dat", Container({{"Other", doc}}), 0},
      {"tile of the wrong size", Container(specs), 0},
      {"missing tile entry", Container({{"Brushes.dat", doc}}), 0},
      {"#FT2 directory", Container({{"Brushes.dat", doc}, {"t", tile}}, false), 1},
  };
  for (const Case& c : cases) {
    std::vector<gfx::Image> out;
    EXPECT_EQ(LoadAFBrushes(c.file, out, 0, 0, {}), c.tips) << c.what;
  }

  // The later of two entries of one name is used.
  TAFDirectory dir;
  ASSERT_TRUE(ParseAFContainer(Container({{"t", tile}, {"t", Bytes(65536, 0)}}), dir));
  EXPECT_EQ(dir.size(), 1u);
}

TEST(AFBrushReader, DirectoryStopsAtTheFirstBadEntry) {
  Bytes f = Container({{"a", Bytes(10, 1)}, {"b", Bytes(10, 2)}, {"c", Bytes(10, 3)}});
  TAFDirectory dir;
  ASSERT_TRUE(ParseAFContainer(f, dir));
  EXPECT_EQ(dir.size(), 3u);
  // Point the third entry's offset beyond the directory.
  int64_t d = 0;
  for (int i = 0; i < 8; ++i) d |= int64_t(f[16 + size_t(i)]) << (8 * i);
  size_t e = size_t(d) + 59;
  for (int k = 0; k < 2; ++k) e += 40 + 4 + 1;
  f[e + 5 + 7] = 0x7F;
  dir.clear();
  ASSERT_TRUE(ParseAFContainer(f, dir));
  EXPECT_EQ(dir.size(), 2u);
}

}  // namespace

TEST(AFBrushReader, AnnouncedSizesBeyondWhatDeflateGivesAreRefused) {
  // A 20-byte zlib entry announcing 2 GB: the buffer was made before inflating (found
  // by the Affinity fuzz target).
  Bytes b = {'#', 'F', 'i', 'l'};
  Put(b, ZlibOf(Bytes(100, 7)));
  TAFEntry e;
  e.PackedSize = int64_t(b.size()) - 4;
  e.Size = 2000000000;
  EXPECT_TRUE(ExtractAFEntry(b, e).empty());
  e.Size = 100;
  EXPECT_EQ(ExtractAFEntry(b, e), Bytes(100, 7));
}

TEST(ABRReader, NegativeItemLengthsEndTheList) {
  // An item length of -16 sought back into the item just read, for ever (found by the
  // ABR fuzz target).
  Bytes f = NewAbr(2, {Tip(4, 3, 8, Grey(4, 3, 200)), Tip(5, 5, 8, Grey(5, 5, 10))});
  ASSERT_EQ(std::memcmp(f.data() + 19, "8BIMsamp", 8), 0);
  for (int i = 0; i < 4; ++i) f[31 + size_t(i)] = i < 3 ? 0xFF : 0xF0;
  std::vector<gfx::Image> out;
  EXPECT_LE(Load(f, out), 1);
}
