// The tile-set file: exact bytes, round trips, and lines and files that are bad.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "effects/stylize/Truchet.h"

namespace {

using K = TTruchetKind;

// Reads in binary mode, so carriage returns and the byte-order mark reach the comparison
// unchanged. A file that cannot be opened gives the same empty string as an empty file.
std::string ReadBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray b = f.readAll();
  return std::string(b.constData(), size_t(b.size()));
}

// Returns void because ASSERT_TRUE needs that; a failed open leaves only this helper, and the
// calling test runs on. The file is closed when f goes out of scope, so the bytes are there for
// the load that follows.
void WriteBytes(const QString& path, const std::string& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes.data(), qint64(bytes.size()));
}

class TruchetFile : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so every test starts with an empty directory, which
  // is removed along with the fixture.
  QTemporaryDir dir;
  std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }
};

TEST_F(TruchetFile, WritesTheExactBytes) {
  const auto tiles = BuiltInTruchetTiles();
  ASSERT_TRUE(SaveTruchetTileSet(Path("tiles.mqt"), {tiles[2], tiles[0]}));
  // Fields run name, kind, bands, weight, curvature, fill, jitter, seed, edge weight. Tiles keep
  // the order of the list passed in, and the last line also ends in CR LF.
  EXPECT_EQ(ReadBytes(dir.filePath("tiles.mqt")),
            "\xEF\xBB\xBF"
            "Marquevellin Truchet tile set 1\r\n"
            "Arcs|2|1|0.1800|0.4600|0.0000|1.0000|1|0.0000\r\n"
            "Triangles|0|1|0.0000|0.5000|1.0000|1.0000|1|0.0000\r\n");
}

TEST_F(TruchetFile, NamesNegativeSeedsAndUnclampedValues) {
  TTruchetTileSet a = MakeTruchetTile("a|b", K::tkFan, 9, 3.0f, 0.25f, 0.5f);
  a.Seed = -42;
  a.EdgeWeight = 0.03125f;
  TTruchetTileSet b = MakeTruchetTile("", K::tkDiamond, 2, 0.1f, 0.5f, 0);
  // The separator inside the name becomes a space, while 9 bands and weight 3 are written as they
  // stand. 0.03125 lies exactly between two four-digit values and goes to the even one, 0.0312.
  EXPECT_EQ(TruchetTileLine(a), "a b|16|9|3.0000|0.2500|0.5000|1.0000|-42|0.0312");
  EXPECT_EQ(TruchetTileLine(b), "Rings|13|2|0.1000|0.5000|0.0000|1.0000|1|0.0000");
  ASSERT_TRUE(SaveTruchetTileSet(Path("t.mqt"), {a, b}));
  std::vector<TTruchetTileSet> back;
  ASSERT_TRUE(LoadTruchetTileSet(Path("t.mqt"), back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].Name, "a b");
  // Limits apply on reading: the 9 bands in the file come back as 8, and the weight of 3 as 1.
  EXPECT_EQ(back[0].Bands, 8);
  EXPECT_EQ(back[0].Weight, 1.0f);
  EXPECT_EQ(back[0].Seed, -42);
  EXPECT_EQ(back[1].Name, "Rings");
}

TEST_F(TruchetFile, BuiltInTilesRoundTrip) {
  const auto tiles = BuiltInTruchetTiles();
  ASSERT_TRUE(SaveTruchetTileSet(Path("b.mqt"), tiles));
  std::vector<TTruchetTileSet> back;
  ASSERT_TRUE(LoadTruchetTileSet(Path("b.mqt"), back));
  ASSERT_EQ(back.size(), tiles.size());
  for (size_t i = 0; i < tiles.size(); ++i) {
    EXPECT_EQ(back[i].Name, tiles[i].Name);
    EXPECT_EQ(back[i].Kind, tiles[i].Kind);
    EXPECT_EQ(back[i].Bands, tiles[i].Bands);
    EXPECT_EQ(back[i].Seed, tiles[i].Seed);
    // Member pointers run one check over the five float fields. Four decimals can be off by half a
    // unit of the last digit, hence 0.00005.
    for (auto f : {&TTruchetTileSet::Weight, &TTruchetTileSet::Curvature, &TTruchetTileSet::Fill,
                   &TTruchetTileSet::Jitter, &TTruchetTileSet::EdgeWeight})
      EXPECT_NEAR(back[i].*f, tiles[i].*f, 0.00005) << i;
  }
  // Saving what was read gives the same bytes.
  ASSERT_TRUE(SaveTruchetTileSet(Path("c.mqt"), back));
  EXPECT_EQ(ReadBytes(dir.filePath("b.mqt")), ReadBytes(dir.filePath("c.mqt")));
}

TEST(TruchetFileLines, Table) {
  // The default values let rejected rows stop after Valid. In the accepted rows, numbers out of
  // range are clamped (bands 12 to 8, weight -1 to 0), and unreadable ones, such as the decimal
  // comma in 0,25, take a default. Eight fields are required, the ninth is optional and further
  // ones are ignored.
  const struct {
    const char* Line;
    bool Valid;
    K Kind{};
    int Bands = 0;
    float Weight = 0, Curvature = 0, Fill = 0, Jitter = 0;
    int Seed = 0;
    float Edge = 0;
    const char* Name = nullptr;
  } cases[] = {
      {"x|17|1|0.1|0.5|0|1|0", false},
      {"x|-1|1|0.1|0.5|0|1|0", false},
      {"x|two|1|0.1|0.5|0|1|0", false},
      {"x|2|1|0.1|0.5|0|1", false},
      {"x|2|12|2|0.5|0|1|0", true, K::tkArc, 8, 1, 0.5f, 0, 1, 0, 0, "x"},
      {"x|2|abc|||||", true, K::tkArc, 1, 0.1f, 0.46f, 0, 1, 0, 0, "x"},
      {"x|2|1|0,25|0.5|0|1|0", true, K::tkArc, 1, 0.1f, 0.5f, 0, 1, 0, 0, "x"},
      {"|5|0|-1|2|0.5|0.3|7|0.2", true, K::tkPetal, 1, 0, 1, 0.5f, 0.3f, 7, 0.2f, "Petals"},
      {" y |1|3|0.2|0|0|1|5|0.1|extra|more", true, K::tkDiagonal, 3, 0.2f, 0, 0, 1, 5, 0.1f, " y "},
      {"Marquevellin Truchet tile set 1", false},
      {"  mARQUEVELLIN truchet TILE set 1\t", false},
      {"Marquevellin Truchet tile set 2", false},
      {"   ", false},
      {"", false},
  };
  for (const auto& c : cases) {
    TTruchetTileSet t;
    ASSERT_EQ(ParseTruchetTileLine(c.Line, t), c.Valid) << c.Line;
    // Must come before the comparisons: rejected rows have a null Name, which cannot be compared
    // with a string.
    if (!c.Valid) continue;
    EXPECT_EQ(t.Name, c.Name) << c.Line;
    EXPECT_EQ(t.Kind, c.Kind) << c.Line;
    EXPECT_EQ(t.Bands, c.Bands) << c.Line;
    EXPECT_FLOAT_EQ(t.Weight, c.Weight) << c.Line;
    EXPECT_FLOAT_EQ(t.Curvature, c.Curvature) << c.Line;
    EXPECT_FLOAT_EQ(t.Fill, c.Fill) << c.Line;
    EXPECT_FLOAT_EQ(t.Jitter, c.Jitter) << c.Line;
    EXPECT_EQ(t.Seed, c.Seed) << c.Line;
    EXPECT_FLOAT_EQ(t.EdgeWeight, c.Edge) << c.Line;
  }
}

TEST(TruchetFileBytes, LineEndsBomsAndBadBytes) {
  // No byte-order mark, bare LF and CR line ends, a header in the middle.
  auto tiles = TruchetTilesFromBytes(
      "a|1|1|0.1|0|0|1|0\nMarquevellin Truchet tile set 1\rb|2|1|0.1|0|0|1|0");
  // The header between the two tiles is skipped without ending the read, and the last line counts
  // although nothing terminates it.
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(tiles[1].Name, "b");
  // Invalid UTF-8 in a name is replaced, never handed on.
  tiles = TruchetTilesFromBytes(
      "\xEF\xBB\xBF"
      "n\xFF\xC0|2|1|0.1|0|0|1|0\r\n");
  ASSERT_EQ(tiles.size(), 1u);
  // Each bad byte becomes its own U+FFFD, three bytes in UTF-8, so FF and C0 give two of them.
  EXPECT_EQ(tiles[0].Name, "n\xEF\xBF\xBD\xEF\xBF\xBD");
  // Binary junk and NUL bytes give nothing.
  std::string junk(4096, '\0');
  // 131 is odd, so every 256 steps run through all byte values once, line ends and separators
  // included.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = char((i * 131) & 0xFF);
  // Passes on an empty list too; a tile that does get through must not have a kind above 16, the
  // highest one accepted.
  for (const auto& t : TruchetTilesFromBytes(junk)) EXPECT_LE(int(t.Kind), 16);
  EXPECT_TRUE(TruchetTilesFromBytes(std::string(100, '\0')).empty());
}

TEST_F(TruchetFile, FailuresAreReported) {
  // The list must hold tiles, since saving an empty one fails by itself and would hide the path
  // errors tested below.
  std::vector<TTruchetTileSet> tiles = BuiltInTruchetTiles();
  // An empty list writes nothing.
  EXPECT_FALSE(SaveTruchetTileSet(Path("empty.mqt"), {}));
  EXPECT_FALSE(QFile::exists(dir.filePath("empty.mqt")));
  // Unwritable places.
  EXPECT_FALSE(SaveTruchetTileSet(Path("no/such/dir/x.mqt"), tiles));
  EXPECT_FALSE(SaveTruchetTileSet(dir.path().toStdString(), tiles));
  // Reading: the list is emptied first whatever happens.
  EXPECT_FALSE(LoadTruchetTileSet(Path("missing.mqt"), tiles));
  EXPECT_TRUE(tiles.empty());
  // Refilled before the next load, otherwise the check for an emptied list would prove nothing.
  tiles = BuiltInTruchetTiles();
  EXPECT_FALSE(LoadTruchetTileSet(dir.path().toStdString(), tiles));
  EXPECT_TRUE(tiles.empty());
  // A header without tiles counts as a failed load. The escape \xBF ends at the M only because M
  // is no hex digit.
  WriteBytes(dir.filePath("header.mqt"), "\xEF\xBB\xBFMarquevellin Truchet tile set 1\r\n");
  tiles = BuiltInTruchetTiles();
  EXPECT_FALSE(LoadTruchetTileSet(Path("header.mqt"), tiles));
  EXPECT_TRUE(tiles.empty());
  WriteBytes(dir.filePath("empty2.mqt"), "");
  EXPECT_FALSE(LoadTruchetTileSet(Path("empty2.mqt"), tiles));
}

TEST_F(TruchetFile, SavingReplacesAnExistingFile) {
  // Far longer than a file with one tile, so leftovers of the old content would show in the size
  // compared at the end.
  WriteBytes(dir.filePath("r.mqt"), std::string(10000, 'z'));
  const auto tiles = BuiltInTruchetTiles();
  ASSERT_TRUE(SaveTruchetTileSet(Path("r.mqt"), {tiles[1]}));
  std::vector<TTruchetTileSet> back;
  ASSERT_TRUE(LoadTruchetTileSet(Path("r.mqt"), back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].Name, "Diagonals");
  EXPECT_EQ(ReadBytes(dir.filePath("r.mqt")).size(), TruchetTileSetBytes({tiles[1]}).size());
}

}  // namespace
