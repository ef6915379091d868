#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <thread>

#include "brushes/Repository.h"
#include "core/PaperTexture.h"
#include "platform/Zip.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/Surface.h"

namespace {

gfx::Image Filled(int w, int h, uint32_t bgra) {
  std::vector<uint32_t> px(size_t(w) * h, bgra);
  return gfx::Image::MakeCopyBGRA(w, h, px.data(), size_t(w) * 4);
}

uint32_t At(const gfx::Image& img, int x, int y) { return img.asPremulBGRA().row32(y)[x]; }

// The drawn area of a sheet: the bounding box of pixels with alpha.
gfx::IRect AlphaBounds(const gfx::Image& sheet) {
  int l = sheet.width(), t = sheet.height(), r = 0, b = 0;
  for (int y = 0; y < sheet.height(); ++y)
    for (int x = 0; x < sheet.width(); ++x)
      if (At(sheet, x, y) >> 24) {
        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x + 1), b = std::max(b, y + 1);
      }
  return gfx::IRect::MakeLTRB(l, t, r, b);
}

}  // namespace

TEST(Repository, EmbeddedPicturesHaveTheirSizes) {
  const TRepository& rep = Repository();
  struct Case {
    const char* name;
    const gfx::Image& image;
    int w, h;
  } cases[] = {
      {"WatercolorTextureBest", rep.WatercolorTextureBest, 1024, 1024},
      {"OldWatercolorTexture", rep.OldWatercolorTexture, 1562, 1279},
      {"PaperTexture", rep.PaperTexture, 829, 829},
      {"OilPaintingTexture", rep.OilPaintingTexture, 1024, 1024},
      {"DefaultImage", rep.DefaultImage, 960, 1440},
      {"ClothTexture", rep.ClothTexture, 1024, 1024},
      {"PencilTexture", rep.PencilTexture, 512, 166},
      {"OldFilmTexture", rep.OldFilmTexture, 2904, 2064},
      {"VCLwatercolortexture", rep.VCLwatercolortexture, 1024, 768},
      {"CHBrushes", rep.CHBrushes, 2048, 1024},
      {"DefaultBrushes", rep.DefaultBrushes, 2048, 1536},
      {"WatercolorBrushes", rep.WatercolorBrushes, 2048, 768},
      {"TemplateMatchingBrushes", rep.TemplateMatchingBrushes, 1250, 2000},
      {"PastelBrushes", rep.PastelBrushes, 2048, 512},
      {"PaintBrushSim", rep.PaintBrushSim, 80, 80},
      {"PaintBrushSim2", rep.PaintBrushSim2, 54, 56},
      {"PaintBrushSim3", rep.PaintBrushSim3, 38, 39},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.image.isNull()) << c.name;
    EXPECT_EQ(c.image.width(), c.w) << c.name;
    EXPECT_EQ(c.image.height(), c.h) << c.name;
  }
  const int frames[10][2] = {{2225, 2196}, {2244, 2424}, {1122, 1212}, {816, 1456},  {2260, 3000},
                             {1100, 1100}, {1957, 2331}, {100, 100},   {2138, 2128}, {1468, 1468}};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(rep.FrameList[size_t(i)].width(), frames[i][0]) << i;
    EXPECT_EQ(rep.FrameList[size_t(i)].height(), frames[i][1]) << i;
  }
  for (const gfx::Image& t : rep.TextureList) EXPECT_EQ(t.dimensions(), (gfx::ISize{1024, 1024}));
  EXPECT_EQ(rep.Frame().dimensions(), (gfx::ISize{2244, 2424}));
  EXPECT_EQ(rep.WatercolorTexture().dimensions(), (gfx::ISize{1024, 1024}));
  EXPECT_EQ(rep.Brushes().dimensions(), (gfx::ISize{2048, 1536}));
  // Tips are black with the coverage in alpha; the template sheet has no alpha.
  const uint32_t centre = At(rep.PaintBrushSim, 40, 40);
  EXPECT_GT(centre >> 24, 100u);
  EXPECT_EQ(centre & 0xFFFFFF, 0u);
  EXPECT_EQ(At(rep.TemplateMatchingBrushes, 3, 3) >> 24, 255u);
}

TEST(Repository, GreyPlanes) {
  const TRepository& rep = Repository();
  ASSERT_EQ(rep.PaperTexturePixels().size(), 829u);
  EXPECT_EQ(rep.PaperTexturePixels()[0].size(), 829u);
  auto wc = rep.WatercolorTexturePixels();
  ASSERT_EQ(wc->size(), 1024u);
  EXPECT_EQ((*wc)[5].size(), 1024u);
  // White 255, red 76 (76.245), green 150 (149.685), blue 29 (29.07).
  const uint32_t px[4] = {0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
  const T2DIntArray plane = GreyPlaneOf(gfx::Image::MakeCopyBGRA(4, 1, px, 16));
  EXPECT_EQ(plane, (T2DIntArray{{255, 76, 150, 29}}));
  EXPECT_TRUE(GreyPlaneOf({}).empty());
}

TEST(Repository, EmbeddedArchiveIsStoredWithThirtyOneEntries) {
  QFile f(QString(MQ_SOURCE_DIR) + "/resources/images/MARQUEVELLIN_IMAGES.zip");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  const plat::ZipReader zip = plat::ZipReader::FromMemory(bytes.constData(), size_t(bytes.size()));
  EXPECT_EQ(zip.Names().size(), 31u);
  // Stored entries: the local header's method field (offset 8) of the first entry is 0.
  EXPECT_EQ(uint8_t(bytes[8]) | (uint8_t(bytes[9]) << 8), 0);
  EXPECT_EQ(zip.Read("WatercolorTexture.jpg"), zip.Read("WatercolorTextureBest.jpg"));
}

TEST(Repository, MissingEntryEndsLoadingThere) {
  // An archive of every entry but "ClothTexture.jpg": pictures from PencilTexture on
  // stay empty, those before it load.
  QFile f(QString(MQ_SOURCE_DIR) + "/resources/images/MARQUEVELLIN_IMAGES.zip");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  const plat::ZipReader zip = plat::ZipReader::FromMemory(bytes.constData(), size_t(bytes.size()));
  // Small stand-ins keep the test quick: the real entries before the gap, 8 x 8 after.
  const QByteArray tiny = gfx::EncodeImage(Filled(8, 8, 0xFF808080u), gfx::EncodedFormat::PNG);
  std::vector<uint8_t> archive;
  {
    // A stored archive written by hand: local headers, central directory, end record.
    struct Entry {
      std::string name;
      std::vector<uint8_t> data;
      uint32_t offset = 0;
    };
    std::vector<Entry> entries;
    for (const std::string& n : zip.Names()) {
      if (n == "ClothTexture.jpg") continue;
      const bool early = n == "PaperTexture.jpg" || n == "WatercolorTexture.jpg";
      entries.push_back({n, early ? zip.Read(n) : std::vector<uint8_t>(tiny.begin(), tiny.end())});
    }
    auto put16 = [&](uint32_t v) {
      archive.push_back(uint8_t(v)), archive.push_back(uint8_t(v >> 8));
    };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    auto crc = [](const std::vector<uint8_t>& d) {
      uint32_t c = 0xFFFFFFFFu;
      for (uint8_t b : d) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
      }
      return ~c;
    };
    for (Entry& e : entries) {
      e.offset = uint32_t(archive.size());
      put32(0x04034b50), put16(10), put16(0), put16(0), put16(0), put16(0), put32(crc(e.data));
      put32(uint32_t(e.data.size())), put32(uint32_t(e.data.size())),
          put16(uint16_t(e.name.size()));
      put16(0);
      archive.insert(archive.end(), e.name.begin(), e.name.end());
      archive.insert(archive.end(), e.data.begin(), e.data.end());
    }
    const uint32_t dir = uint32_t(archive.size());
    for (const Entry& e : entries) {
      put32(0x02014b50), put16(20), put16(10), put16(0), put16(0), put16(0), put16(0);
      put32(crc(e.data)), put32(uint32_t(e.data.size())), put32(uint32_t(e.data.size()));
      put16(uint16_t(e.name.size())), put16(0), put16(0), put16(0), put16(0), put32(0);
      put32(e.offset);
      archive.insert(archive.end(), e.name.begin(), e.name.end());
    }
    const uint32_t dirSize = uint32_t(archive.size()) - dir;
    put32(0x06054b50), put16(0), put16(0), put16(uint16_t(entries.size()));
    put16(uint16_t(entries.size())), put32(dirSize), put32(dir), put16(0);
  }
  const TRepository rep(archive);
  EXPECT_EQ(rep.PaperTexture.dimensions(), (gfx::ISize{829, 829}));
  EXPECT_EQ(rep.PaperTexturePixels().size(), 829u);
  EXPECT_EQ(rep.WatercolorTexture().dimensions(), (gfx::ISize{1024, 1024}));
  EXPECT_FALSE(rep.DefaultImage.isNull());
  EXPECT_TRUE(rep.ClothTexture.isNull());
  EXPECT_TRUE(rep.PencilTexture.isNull());
  EXPECT_TRUE(rep.PastelBrushes.isNull());
  EXPECT_TRUE(rep.Brushes().isNull());
  for (const gfx::Image& t : rep.TextureList) EXPECT_TRUE(t.isNull());
  // The tips are the repository's own and load regardless.
  EXPECT_FALSE(rep.PaintBrushSim.isNull());
  // A broken archive loads nothing and says nothing.
  const TRepository none(std::vector<uint8_t>{1, 2, 3});
  EXPECT_TRUE(none.PaperTexture.isNull());
  EXPECT_TRUE(none.PaperTexturePixels().empty());
}

TEST(BrushSheet, ComposedCellsFollowTheSheetFormat) {
  // One 100 x 50 brush: 2048 x 256, drawn (0, 64) to (256, 192).
  gfx::Image sheet = ComposeBrushSheet({Filled(100, 50, 0xFF000000u)});
  EXPECT_EQ(sheet.dimensions(), (gfx::ISize{2048, 256}));
  EXPECT_EQ(AlphaBounds(sheet), gfx::IRect::MakeLTRB(0, 64, 256, 192));
  // A 512 x 300 brush is halved to 256 x 150 at vertical offset 53.
  sheet = ComposeBrushSheet({Filled(512, 300, 0xFF000000u)});
  EXPECT_EQ(AlphaBounds(sheet), gfx::IRect::MakeLTRB(0, 53, 256, 203));
  // Nine brushes: 512 high, brush 8 at (0, 256), cells 9 to 15 transparent.
  std::vector<gfx::Image> nine(9, Filled(256, 256, 0xFF000000u));
  nine[8] = Filled(256, 256, 0xFF0000FFu);
  sheet = ComposeBrushSheet(nine);
  EXPECT_EQ(sheet.dimensions(), (gfx::ISize{2048, 512}));
  EXPECT_EQ(At(sheet, 0, 256), 0xFF0000FFu);
  EXPECT_EQ(At(sheet, 255, 511), 0xFF0000FFu);
  EXPECT_EQ(At(sheet, 256, 256), 0u);
  EXPECT_EQ(At(sheet, 2047, 511), 0u);
  EXPECT_EQ(AlphaBounds(sheet), gfx::IRect::MakeLTRB(0, 0, 2048, 512));
}

TEST(BrushSheet, BuildAndBuiltInCopies) {
  TRepository& rep = Repository();
  const gfx::Image before = rep.Brushes();
  EXPECT_EQ(rep.BuildBrushRepository({}), 0);
  EXPECT_TRUE(rep.Brushes() == before);
  EXPECT_EQ(rep.BuildBrushRepository({Filled(10, 10, 0xFF000000u), Filled(4, 8, 0xFF000000u)}), 2);
  EXPECT_EQ(rep.Brushes().dimensions(), (gfx::ISize{2048, 256}));
  // The runner's step through the installed copier.
  CopyBuiltInSheet(TBrushSheet::Pastel);
  EXPECT_TRUE(rep.Brushes() == rep.PastelBrushes);
  CopyBuiltInSheet(TBrushSheet::Custom302);  // a custom sheet is not the repository's
  EXPECT_TRUE(rep.Brushes() == rep.PastelBrushes);
  CopyBuiltInSheet(TBrushSheet::Watercolor);
  EXPECT_TRUE(rep.Brushes() == rep.WatercolorBrushes);
  CopyBuiltInSheet(TBrushSheet::Default);
  EXPECT_TRUE(rep.Brushes() == rep.DefaultBrushes);
}

TEST(Repository, HandsItsPaperTextureToTheEngines) {
  const TRepository& rep = Repository();
  const TGreyPlane plane = PaperTextureGrey();
  ASSERT_EQ(plane.H, int(rep.PaperTexturePixels().size()));
  ASSERT_GT(plane.H, 0);
  ASSERT_EQ(plane.W, int(rep.PaperTexturePixels()[0].size()));
  const int x = plane.W / 3, y = plane.H / 2;
  EXPECT_EQ(plane.Values[size_t(y) * size_t(plane.W) + size_t(x)],
            float(rep.PaperTexturePixels()[size_t(y)][size_t(x)]));
}

TEST(Repository, FirstReadsFromManyThreadsShareOnePicture) {
  QFile f(QString(MQ_SOURCE_DIR) + "/resources/images/MARQUEVELLIN_IMAGES.zip");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  // The caller's bytes go away before anything is read: the repository keeps its own.
  auto rep = std::make_unique<TRepository>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  constexpr int kThreads = 8;
  std::vector<gfx::Image> seen(kThreads), sheets(kThreads);
  std::vector<std::shared_ptr<const T2DIntArray>> planes(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      seen[size_t(i)] = rep->PencilTexture;
      sheets[size_t(i)] = rep->Brushes();
      planes[size_t(i)] = rep->WatercolorTexturePixels();
    });
  for (auto& t : threads) t.join();
  ASSERT_EQ(seen[0].dimensions(), (gfx::ISize{512, 166}));
  EXPECT_EQ(sheets[0].dimensions(), (gfx::ISize{2048, 1536}));
  ASSERT_EQ(planes[0]->size(), 1024u);
  for (int i = 1; i < kThreads; ++i) {
    EXPECT_TRUE(seen[size_t(i)] == seen[0]);
    EXPECT_TRUE(sheets[size_t(i)] == sheets[0]);
    EXPECT_EQ(planes[size_t(i)], planes[0]);
  }
  // The working sheet is its own decode, not the built-in sheet's handle.
  EXPECT_FALSE(sheets[0] == rep->DefaultBrushes.Get());
}

TEST(Repository, SettingBeforeTheFirstReadWins) {
  const std::vector<uint8_t> archive = [] {
    QFile f(QString(MQ_SOURCE_DIR) + "/resources/images/MARQUEVELLIN_IMAGES.zip");
    if (!f.open(QIODevice::ReadOnly)) return std::vector<uint8_t>{};
    const QByteArray bytes = f.readAll();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }();
  ASSERT_FALSE(archive.empty());
  TRepository rep(archive);
  const gfx::Image sheet = Filled(16, 16, 0xFF000000u), texture = Filled(4, 2, 0xFFFFFFFFu);
  rep.SetBrushes(sheet);
  rep.ReplaceWatercolorTexture(texture);
  EXPECT_TRUE(rep.Brushes() == sheet);
  EXPECT_TRUE(rep.WatercolorTexture() == texture);
  EXPECT_EQ(*rep.WatercolorTexturePixels(),
            (T2DIntArray{{255, 255, 255, 255}, {255, 255, 255, 255}}));
  // An empty replacement keeps the plane.
  rep.ReplaceWatercolorTexture({});
  EXPECT_EQ(rep.WatercolorTexturePixels()->size(), 2u);
}
