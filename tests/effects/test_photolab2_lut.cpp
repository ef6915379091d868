// The ".cube" reader and the LUTs effect: sizes, comments, domains, malformed text,
// identity grading, adjustments, workers and cancellation.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "core/EffectThreadState.h"
#include "core/Graphics.h"
#include "effects/PhotoLab2TestSupport.h"
#include "effects/photolab/LUT.h"
#include "effects/photolab/PhotoLabToolEffects.h"
#include "platform/Exceptions.h"

using namespace pl2test;

namespace {

// Six decimals, so 1/3 is written as 0.333333 and read back slightly off, while quarters and
// sixteenths are exact.
std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6f", v);
  return b;
}

// The table text of size n, red index fastest; body(r, g, b) gives an entry line.
std::string Entries(int n, const std::function<std::string(int, int, int)>& body, int skip = 0) {
  std::string s;
  // The skip drops lines from the end: n = 2 with skip = 1 gives 7 of the 8 entries.
  int64_t count = int64_t(n) * n * n - skip;
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        if (count-- <= 0) return s;
        s += body(r, g, b) + "\n";
      }
  return s;
}

// Each entry equals its own grid position, so looking a colour up returns that colour. n must be
// at least 2, because the positions divide by n - 1.
std::string IdentityEntries(int n, int skip = 0, const char* sep = " ") {
  return Entries(
      n,
      [&](int r, int g, int b) {
        return Num(double(r) / (n - 1)) + sep + Num(double(g) / (n - 1)) + sep +
               Num(double(b) / (n - 1));
      },
      skip);
}

std::string Identity(int n) {
  return "LUT_3D_SIZE " + std::to_string(n) + "\n" + IdentityEntries(n);
}

TCubeLut Parse(const std::string& text) {
  return LoadCubeFromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Each call makes a new shared array, even for equal text. The tests on replaced tables rely on
// this.
TLUTSource Bytes(const std::string& text, const std::string& name = "") {
  TLUTSource s;
  s.Data = std::make_shared<const std::vector<uint8_t>>(text.begin(), text.end());
  s.Name = name;
  return s;
}

// Size is the expected result, with 0 meaning that the text must be refused.
struct TParseCase {
  const char* Label;
  std::string Text;
  int Size;
};

}  // namespace

TEST(CubeReader, SizesKeywordsAndMalformedText) {
  const std::string id2 = IdentityEntries(2);
  // Size 256 is the largest accepted, so its case fails for want of the 16777216 entries and not
  // for the number. The garbage case gives its length explicitly, because the text holds a zero
  // byte that would end it early.
  const TParseCase cases[] = {
      {"size 2", Identity(2), 2},
      {"size 33 full", Identity(33), 33},
      {"size 33 one line short", "LUT_3D_SIZE 33\n" + IdentityEntries(33, 1), 0},
      {"size 1", "LUT_3D_SIZE 1\n0 0 0\n", 0},
      {"size 257", "LUT_3D_SIZE 257\n" + id2, 0},
      {"size 256 without data", "LUT_3D_SIZE 256\n" + id2, 0},
      {"size not a number", "LUT_3D_SIZE abc\n" + id2, 0},
      {"size overflowing", "LUT_3D_SIZE 99999999999\n" + id2, 0},
      {"size with trailing text", "LUT_3D_SIZE 2 x\n" + id2, 0},
      {"no size", id2, 0},
      {"empty", "", 0},
      {"1D table", "LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n" + id2, 0},
      {"1D after 3D", "LUT_3D_SIZE 2\nLUT_1D_SIZE 2\n" + id2, 0},
      {"lower-case keyword", "lut_3d_size 2\n" + id2, 2},
      {"comments, title, blanks anywhere",
       "# head\nTITLE \"x y\"\n\n   \nLUT_3D_SIZE 2\n# mid\n\n" + id2 + "# tail\n\n", 2},
      {"data before the size ignored", "0.5 0.5 0.5\nLUT_3D_SIZE 2\n" + id2, 2},
      {"other keywords skipped", "LUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE 0 1\n" + id2, 2},
      {"extra lines ignored", Identity(2) + "1 1 1\n0.5 0.5 0.5\n", 2},
      {"tabs and runs of blanks", "LUT_3D_SIZE 2\n" + IdentityEntries(2, 0, " \t  \t"), 2},
      {"CR line ends", "LUT_3D_SIZE 2\r0 0 0\r1 0 0\r0 1 0\r1 1 0\r0 0 1\r1 0 1\r0 1 1\r1 1 1\r",
       2},
      {"CRLF line ends", "TITLE \"a\"\r\nLUT_3D_SIZE 2\r\n" + id2, 2},
      {"short data lines skipped", "LUT_3D_SIZE 2\n0 0\n" + id2, 2},
      {"words in data lines are skipped", "LUT_3D_SIZE 2\nred 0 0\n" + id2, 2},
      {"binary garbage", std::string("\x00\xff\x01LUT_3D_SIZE\x80 2\n\xfe\xfe", 21), 0},
  };
  for (const TParseCase& c : cases) {
    const TCubeLut lut = Parse(c.Text);
    EXPECT_EQ(lut.Size, c.Size) << c.Label;
    if (lut.Size > 0) {
      EXPECT_EQ(lut.Table.size(), size_t(lut.Size) * lut.Size * lut.Size) << c.Label;
    } else {
      // A refused text must leave no half-filled table behind.
      EXPECT_TRUE(lut.Table.empty()) << c.Label;
    }
  }
}

TEST(CubeReader, EntriesDomainsAndNumbers) {
  // The eight lines after the size are all entries, odd ones included: signs, exponents, bare
  // points, a fourth number and a comma. Dropping any of them would leave seven entries and so no
  // table.
  const TCubeLut lut = Parse(
      "DOMAIN_MIN 0 0.25 0\nDOMAIN_MAX 2 2 nope\nLUT_3D_SIZE 2\n"
      "0.1 +0.2 -0.3\n1e-1 .5 5.\n-nan inf 1e999\n0 0 0 7\n1,5 0 0\n0 0 0\n0 0 0\n1 1 1\n");
  ASSERT_EQ(lut.Size, 2);
  EXPECT_FLOAT_EQ(lut.DomainMin.G, 0.25f);
  // Components are read one by one: the 2 for red holds although the blue value on the same line
  // cannot be parsed.
  EXPECT_FLOAT_EQ(lut.DomainMax.R, 2);
  EXPECT_FLOAT_EQ(lut.DomainMax.B, 1);  // unparsable: the default
  EXPECT_FLOAT_EQ(lut.Table[0].G, 0.2f);
  EXPECT_FLOAT_EQ(lut.Table[0].B, -0.3f);
  EXPECT_FLOAT_EQ(lut.Table[1].R, 0.1f);
  EXPECT_FLOAT_EQ(lut.Table[1].G, 0.5f);
  EXPECT_FLOAT_EQ(lut.Table[1].B, 5);
  // Not-a-number, infinity and out-of-range values count as 0.
  EXPECT_EQ(lut.Table[2].R, 0);
  EXPECT_EQ(lut.Table[2].G, 0);
  EXPECT_EQ(lut.Table[2].B, 0);
  EXPECT_EQ(lut.Table[4].R, 0);  // "1,5" is not a number in the invariant format
  // The last entry being in place shows that the odd lines before it each took exactly one slot.
  EXPECT_FLOAT_EQ(lut.Table[7].B, 1);

  const TCubeLut fewParts = Parse("DOMAIN_MIN 0.5 0.5\nDOMAIN_MAX 3\n" + Identity(2));
  // A domain line with fewer than three values is dropped whole, so even its readable first value
  // is not used.
  EXPECT_EQ(fewParts.DomainMin.R, 0);
  EXPECT_EQ(fewParts.DomainMax.R, 1);
}

TEST(CubeReader, FileErrorsAndTheBuiltInTable) {
  // The reader itself throws for a missing file. The effect handles the same case by passing the
  // picture through, as a later test checks.
  EXPECT_THROW(LoadCubeFromFile("/nonexistent/folder/x.cube"), plat::EInOutError);
  QTemporaryDir dir;
  const std::string path = QDir(dir.path()).filePath("a.cube").toStdString();
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const std::string text = Identity(3);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  EXPECT_EQ(LoadCubeFromFile(path).Size, 3);
  const TLUTSource builtIn = BuiltInLUT();
  // Must hold before the bytes are dereferenced below, hence ASSERT and not EXPECT.
  ASSERT_TRUE(builtIn.Data);
  const TCubeLut lut = LoadCubeFromBytes(builtIn.Data->data(), builtIn.Data->size());
  EXPECT_EQ(lut.Size, 33);
}

namespace {

// Runs the LUTs effect from end to end with a recording host. The table source and the effect host
// are global settings, so each test sets its own source and TearDown clears both.
class LutEffect : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterPhotoLabToolEffects();
    SetEffectHost(&host);
    // The preview generation is thread state and would otherwise carry over from an earlier test
    // on this thread.
    ThreadPreviewGeneration = 0;
  }
  void TearDown() override {
    SetLUTSourceProvider(nullptr);
    // The host is a member of the fixture, so the global pointer has to go before the fixture
    // does.
    SetEffectHost(nullptr);
    Pump();
  }
  void Use(const TLUTSource& s) {
    // The lambda holds its own copy of the source, so a temporary may be passed. The copy still
    // shares the byte array.
    SetLUTSourceProvider([s] { return s; });
  }
  // The defaults apply the table fully and leave the adjustments neutral, so a test sees nothing
  // but the table unless it moves a slider.
  std::vector<uint32_t> Run(const gfx::Image& src, int p1 = 100, int p2 = 50, int p3 = 50,
                            int p4 = 50, int p5 = 50, bool preview = false) {
    auto dst = gfx::Surface::MakeRaster(src.width(), src.height());
    ProcessEffectOnSurface(src, *dst, 404, p1, p2, p3, p4, p5, preview);
    Pump();
    return Words(*dst);
  }
  TCueHost host;
};

// The unpremultiply and premultiply round trip of the grading.
uint32_t RoundTrip(uint32_t c) {
  const uint32_t a = c >> 24;
  if (a == 0 || a == 255) return c;
  uint32_t out = a << 24;
  for (int s = 0; s < 24; s += 8) {
    // Both divisions truncate, so a half-transparent channel may lose a level: 50 at alpha 128
    // becomes 99 and returns as 49. The minimum covers channels larger than their alpha.
    const uint32_t v = std::min(255u, ((c >> s) & 0xFFu) * 255 / a);
    out |= (v * a / 255) << s;
  }
  return out;
}

}  // namespace

TEST_F(LutEffect, IdentityTableAndZeroIntensityGiveTheInputBack) {
  const int w = 97, h = 61;
  const std::vector<uint32_t> in = PhotoWords(w, h, true);
  const gfx::Image src = ImageOf(w, h, in);
  // The grid steps 1, 1/4 and 1/16 are exact in six decimals, so the tables add no error of their
  // own and the comparison can be exact.
  for (int n : {2, 5, 17}) {
    Use(Bytes(Identity(n)));
    const std::vector<uint32_t> out = Run(src);
    for (size_t i = 0; i < in.size(); ++i)
      ASSERT_EQ(out[i], RoundTrip(in[i])) << "size " << n << " pixel " << i;
  }
  Use(BuiltInLUT());
  const std::vector<uint32_t> graded = Run(src);
  // Guards the check below it: a built-in table that changed nothing would make the zero-intensity
  // result meaningless.
  EXPECT_NE(graded, Run(src, 0));
  const std::vector<uint32_t> none = Run(src, 0);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(none[i], RoundTrip(in[i])) << i;
  // Default sliders and all-zero sliders skip the adjustments alike.
  EXPECT_EQ(Run(src, 100, 0, 0, 0, 0), graded);
  const std::vector<int> bar = host.ProgressBarValues();
  ASSERT_FALSE(bar.empty());
  EXPECT_NE(std::find(bar.begin(), bar.end(), 100), bar.end());
  EXPECT_TRUE(host.Failures().empty());
}

TEST_F(LutEffect, MissingOrInvalidTablesPassThePictureThrough) {
  const gfx::Image src = Photo(40, 30, true);
  const std::vector<uint32_t> in = Words(src);
  // SetUp installs no provider. The result equals the input exactly, translucent pixels included,
  // so not even the alpha round trip takes place.
  EXPECT_EQ(Run(src), in);  // no provider
  // In turn: a source with neither bytes nor path, a table with one of its eight entries, a 1D
  // table and a missing file. None of them may raise an error out of the effect.
  const TLUTSource cases[] = {TLUTSource{}, Bytes("LUT_3D_SIZE 2\n0 0 0\n"),
                              Bytes("LUT_1D_SIZE 2\n" + IdentityEntries(2)), [] {
                                TLUTSource s;
                                s.FilePath = "/nonexistent/x.cube";
                                return s;
                              }()};
  for (const TLUTSource& s : cases) {
    Use(s);
    EXPECT_EQ(Run(src), in);
  }
}

TEST_F(LutEffect, DomainScalesTheLookUp) {
  // Entries hold the red grid index / 2: input 1.0 in a domain of 0..2 lands on the
  // middle entry, 0.5, in every channel.
  const std::string table = Entries(3, [](int r, int g, int b) {
    return Num(r / 2.0) + " " + Num(g / 2.0) + " " + Num(b / 2.0);
  });
  const gfx::Image white = Uniform(4, 4, 0xFFFFFFFFu);
  // White maps to (1 - 0) / (2 - 0) = 0.5, grid position 1 of 0 to 2.
  Use(Bytes("DOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 2 2\nLUT_3D_SIZE 3\n" + table));
  EXPECT_EQ(Run(white)[0], 0xFF808080u);  // 127.5 rounds to even 128
  // A max not above the min scales by 1.
  Use(Bytes("DOMAIN_MIN 0 0 0\nDOMAIN_MAX 0 1 -1\nLUT_3D_SIZE 3\n" + table, "other"));
  EXPECT_EQ(Run(white)[0], 0xFFFFFFFFu);
}

TEST_F(LutEffect, AdjustmentsBlurSharpenAndStayReproducible) {
  const gfx::Image src = Photo(120, 90);
  // With an identity table, each difference from the plain run comes from the adjustments alone.
  Use(Bytes(Identity(2), "identity"));
  const std::vector<uint32_t> plain = Run(src);
  // The fourth slider works both ways from its middle: 0 blurs and 100 sharpens.
  const std::vector<uint32_t> blurred = Run(src, 100, 50, 50, 0, 50);
  const std::vector<uint32_t> sharp = Run(src, 100, 50, 50, 100, 50);
  EXPECT_NE(blurred, plain);
  EXPECT_NE(sharp, plain);
  // Grey: saturation 0 makes every pixel neutral.
  for (uint32_t c : Run(src, 100, 50, 50, 50, 0)) {
    // One level of difference is allowed for rounding.
    ASSERT_LE(std::abs(int(c & 0xFF) - int((c >> 16) & 0xFF)), 1);
    ASSERT_LE(std::abs(int(c & 0xFF) - int((c >> 8) & 0xFF)), 1);
  }
  Use(BuiltInLUT());
  std::vector<uint32_t> one, eight;
  // Every slider is off its neutral value, so the adjustments run too and not just the table.
  WithWorkers(1, [&] { one = Run(src, 70, 60, 40, 80, 65); });
  WithWorkers(8, [&] { eight = Run(src, 70, 60, 40, 80, 65); });
  EXPECT_EQ(one, eight);
}

TEST_F(LutEffect, CancelledRunsAndSupersededPreviewsRaiseAbort) {
  const gfx::Image src = Photo(64, 300);
  Use(BuiltInLUT());
  // Stops at the first poll and at two later ones, so the abort is raised from different points of
  // the run.
  for (int after : {0, 3, 6}) {
    TCueHost h;
    h.CancelAfterPolls = after;
    SetEffectHost(&h);
    EXPECT_THROW(Run(src), plat::EAbort) << after;
    const std::vector<int> bar = h.ProgressBarValues();
    ASSERT_FALSE(bar.empty());
    // An aborted run must still send the closing value 101, or the progress bar would stay open.
    EXPECT_EQ(bar.back(), 101) << after;
  }
  TCueHost p;
  // A preview is stopped differently: a newer request replaces it, without a cancel by the user.
  p.SupersedeAfterPolls = 2;
  SetEffectHost(&p);
  EXPECT_THROW(Run(src, 100, 50, 50, 50, 50, true), plat::EAbort);
  // The local host ends with this test, so the fixture's own is put back first.
  SetEffectHost(&host);
}

TEST_F(LutEffect, ReplacedByteTablesAreParsedAgain) {
  // Tables known only by their bytes: each new array is a new table, even where the
  // allocator would hand out the address of the one before.
  const std::string invert = "LUT_3D_SIZE 2\n" + Entries(2, [](int r, int g, int b) {
                               return Num(1 - r) + " " + Num(1 - g) + " " + Num(1 - b);
                             });
  const gfx::Image px = Uniform(2, 2, 0xFF102030u);
  for (int i = 0; i < 6; ++i) {
    // Both sources have an empty name and no path, so nothing but the byte array tells them apart.
    // A stale parsed table would show as the previous round's colour.
    Use(Bytes(i % 2 ? invert : Identity(2)));
    // Inverting 0x10, 0x20 and 0x30 gives 0xEF, 0xDF and 0xCF, as 255 - 16 = 239. Alpha is not
    // inverted.
    EXPECT_EQ(Run(px)[0], i % 2 ? 0xFFEFDFCFu : 0xFF102030u) << i;
  }
}

TEST(CubeReader, TruncatedAndDamagedTextNeverBreaksTheReader) {
  const std::string good = "TITLE \"t\"\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n" + Identity(3);
  // Every cut: a table only when the last entry survived whole.
  for (size_t cut = 0; cut <= good.size(); ++cut) {
    const TCubeLut lut = Parse(good.substr(0, cut));
    if (lut.Size != 0) {
      ASSERT_EQ(lut.Size, 3) << cut;
      // The number of entries must match the size, 3 * 3 * 3 = 27, or a look-up could read past
      // the end.
      ASSERT_EQ(lut.Table.size(), 27u) << cut;
    }
  }
  // Random byte damage: whatever comes out is consistent.
  uint32_t s = 12345;
  for (int round = 0; round < 300; ++round) {
    std::string bad = good;
    // Between 1 and 7 bytes are overwritten per round. The generator has a fixed start value, so a
    // failing round can be repeated.
    for (int k = 0; k < 1 + round % 7; ++k) {
      s = s * 1664525u + 1013904223u;
      bad[(s >> 8) % bad.size()] = char(s >> 24);
    }
    const TCubeLut lut = Parse(bad);
    if (lut.Size != 0) {
      // Damage may hit the size digit itself, so other sizes are accepted as long as they are
      // within the limits and the table fits them.
      ASSERT_GE(lut.Size, 2);
      ASSERT_LE(lut.Size, 256);
      ASSERT_EQ(lut.Table.size(), size_t(lut.Size) * lut.Size * lut.Size) << round;
      // One NaN or infinite component makes the whole sum non-finite, so a single test covers all
      // three.
      for (const TLUTRGBf& e : lut.Table) ASSERT_TRUE(std::isfinite(e.R + e.G + e.B)) << round;
    }
  }
}

TEST_F(LutEffect, ExtremeTableValuesClampToTheByteRange) {
  // The values fit in a float, but the step between neighbours, 6e38, does not. Interpolation can
  // therefore meet infinity, and the result must still end up as a valid byte.
  const std::string table = "LUT_3D_SIZE 2\n" + Entries(2, [](int r, int, int) {
                              return r ? std::string("3e38 -3e38 1e30") : "-3e38 3e38 -1e30";
                            });
  Use(Bytes(table));
  const gfx::Image src = Photo(33, 21, true);
  const std::vector<uint32_t> out = Run(src);
  const std::vector<uint32_t> in = Words(src);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint32_t a = out[i] >> 24;
    ASSERT_EQ(a, in[i] >> 24) << i;
    // Output is premultiplied, so no channel may exceed its alpha, however large the table value
    // was.
    for (int sh = 0; sh < 24; sh += 8) ASSERT_LE((out[i] >> sh) & 0xFF, a) << i;
  }
}

TEST_F(LutEffect, TablesFromFilesAreKeptByPath) {
  QTemporaryDir dir;
  const std::string path = QDir(dir.path()).filePath("look.cube").toStdString();
  auto write = [&](const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  };
  const std::string invert = "LUT_3D_SIZE 2\n" + Entries(2, [](int r, int g, int b) {
                               return Num(1 - r) + " " + Num(1 - g) + " " + Num(1 - b);
                             });
  // The inverting table comes first because its effect is visible. An identity table could not be
  // told from a picture passed through.
  write(invert);
  TLUTSource s;
  s.FilePath = path;
  Use(s);
  const gfx::Image px = Uniform(2, 2, 0xFF102030u);
  EXPECT_EQ(Run(px)[0], 0xFFEFDFCFu);
  // The parsed table stays in use for the same path.
  write(Identity(2));
  // The file now holds the identity table, yet the result stays inverted: the parsed table is
  // found by path and a changed file is not noticed.
  EXPECT_EQ(Run(px)[0], 0xFFEFDFCFu);
  // Bytes win over the path when both are set.
  TLUTSource both = Bytes(Identity(2));
  both.FilePath = "/nonexistent/x.cube";
  Use(both);
  EXPECT_EQ(Run(px)[0], 0xFF102030u);
}
