/*
 * Builds a folder of PNG objects from a list of paintings. Each file is loaded whole or as tiles,
 * each tile becomes a TPainting whose finders fill three lists, and a selection from those lists
 * is written to a temporary folder beside the target. ReplacePack swaps that folder in as the last
 * step, and failures travel as exceptions, so the target is touched only after every object and
 * "pack.ini" has been written.
 */
#include "engines/oldpaintings/MCPackBuilder.h"

#include <QImage>
#include <QImageWriter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/Dictionary.h"
#include "core/ReducedImage.h"
#include "core/WorkerTeam.h"
#include "core/toolkit/Parallel.h"
#include "engines/oldpaintings/MCExtractPainting.h"
#include "engines/oldpaintings/MCExtractSelect.h"
#include "engines/oldpaintings/MonteCarloPack.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Rounding.h"
#include "platform/Text.h"
#include "platform/gfx/Codec.h"

namespace fs = std::filesystem;
using namespace U_MCExtract;

namespace {

std::string NameOf(const std::string& path) { return fs::path(path).filename().string(); }

// Installs the build's worker team for the extractor's loops; removes it on every exit.
class TBuildTeamScope {
 public:
  TBuildTeamScope() : FTeam(U_WC4Base::NewWC4Team()) {
    // Most of a build runs on its own thread between short loops: idle workers yield
    // soon instead of spinning against it.
    FTeam->Spin.store(100);
    // The extractor's loops see a plain pointer to this team. Only one scope should exist at a
    // time, because its end sets null and not an earlier team.
    SetBuildTeam(FTeam.get());
  }
  // The destructor body runs before FTeam is destroyed, so the pointer is withdrawn while the team
  // still exists.
  ~TBuildTeamScope() { SetBuildTeam(nullptr); }

 private:
  std::unique_ptr<TOPTeam> FTeam;
};

void WritePng(const TCand& c, const fs::path& path) {
  // 0xAARRGGBB with straight alpha is QImage's ARGB32 layout.
  const QImage img(reinterpret_cast<const uchar*>(c.Px.data()), c.W, c.H, c.W * 4,
                   QImage::Format_ARGB32);
  QImageWriter w(QString::fromStdString(path.string()), "png");
  // For PNG this sets the compression effort, not a loss of quality; higher values compress less.
  w.setQuality(80);
  if (!w.write(img))
    throw plat::EInOutError(
        plat::Format(TranslateText("Cannot write \"%s\""), path.string().c_str()) + ": " +
        w.errorString().toStdString());
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  // Closing first flushes the buffer, so the test below also catches a write that fails only at
  // the end, such as on a full disk.
  f.close();
  if (!f)
    throw plat::EInOutError(
        plat::Format(TranslateText("Cannot write \"%s\""), path.string().c_str()));
}

// A folder beside dir that does not exist yet.
fs::path FreshSibling(const fs::path& dir, const char* tag) {
  for (int k = 0;; ++k) {
    // For "Foo" and ".new" this tries ".Foo.new0", then ".Foo.new1". ValidPackName refuses a
    // leading dot, so the name cannot clash with a valid pack, and sharing the parent folder lets
    // the finished folder be moved by a rename.
    const fs::path p =
        dir.parent_path() / ("." + dir.filename().string() + tag + std::to_string(k));
    std::error_code ec;
    if (!fs::exists(p, ec)) return p;
  }
}

// Puts the complete pack in built where dir was: the old PNG objects and "pack.ini"
// go, other files of the folder stay.
void ReplacePack(const fs::path& built, const fs::path& dir) {
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    fs::rename(built, dir);
    return;
  }
  const fs::path old = FreshSibling(dir, ".old");
  fs::rename(dir, old);
  try {
    fs::rename(built, dir);
  } catch (...) {
    // The earlier pack goes back to its place. The error code keeps a second failure from hiding
    // the first one.
    fs::rename(old, dir, ec);
    throw;
  }
  // The new pack is already in place here, so errors are ignored. Only regular files are carried
  // over; subfolders are deleted with old.
  for (const auto& e : fs::directory_iterator(old, ec)) {
    const std::string name = e.path().filename().string();
    const bool png = plat::SameText(e.path().extension().string(), ".png");
    if (!e.is_regular_file(ec) || png || name == "pack.ini") continue;
    fs::rename(e.path(), dir / name, ec);
  }
  fs::remove_all(old, ec);
}

}  // namespace

bool ValidPackName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.front() == '.' || name.front() == ' ' || name.back() == '.' || name.back() == ' ')
    return false;
  // Unsigned bytes keep the parts of a UTF-8 letter above 127 instead of negative, so accented
  // names pass the test for control characters.
  for (const unsigned char c : name)
    if (c < 32 || std::string_view("\"*/:<>?\\|").find(char(c)) != std::string_view::npos)
      return false;
  return true;
}

// The 64-bit product matters: 60000 x 40000 is more than an int holds.
bool IsHugePicture(int w, int h) { return int64_t(w) * h > 50000000; }

std::vector<gfx::IRect> PaintingTileRects(int w, int h, bool split) {
  if (!IsHugePicture(w, h) && !(split && std::max(w, h) > 3000)) return {gfx::IRect::MakeWH(w, h)};
  const int tw = std::min(w, 2000), th = std::min(h, 2000);
  // Rounding the counts up and spreading the origins evenly makes tiles overlap instead of leaving
  // a narrow remainder. 5000 x 3000 gives 3 x 2 tiles with x = 0, 1500, 3000 and y = 0, 1000; the
  // last ones end exactly at the border.
  const int nx = (w + tw - 1) / tw, ny = (h + th - 1) / th;
  std::vector<gfx::IRect> tiles;
  for (int i = 0; i < ny; ++i)
    for (int j = 0; j < nx; ++j) {
      const int x = nx > 1 ? plat::RoundI(double(w - tw) * j / (nx - 1)) : 0;
      const int y = ny > 1 ? plat::RoundI(double(h - th) * i / (ny - 1)) : 0;
      tiles.push_back(gfx::IRect::MakeXYWH(x, y, tw, th));
    }
  return tiles;
}

std::vector<gfx::Image> LoadPaintingTiles(const std::string& fileName, bool split) {
  // The size first, so that a huge picture is decoded only once, reduced.
  gfx::ISize size;
  try {
    size = gfx::ReadImageFileSize(QString::fromStdString(fileName));
  } catch (const plat::Exception&) {
    throw plat::Exception(
        plat::Format(TranslateText("%s is not a picture"), NameOf(fileName).c_str()));
  }
  const bool huge = IsHugePicture(size.width, size.height);
  gfx::Image image;
  try {
    image = huge ? ReducedImageDecode(fileName, 8000)
                 : gfx::DecodeImageFile(QString::fromStdString(fileName));
  } catch (const plat::Exception&) {
    image = {};
  }
  if (image.isNull())
    throw plat::Exception(
        plat::Format(TranslateText(huge ? "%s is too large to read" : "%s is not a picture"),
                     NameOf(fileName).c_str()));
  const bool cut = huge || (split && std::max(image.width(), image.height()) > 3000);
  if (!cut) return {image};
  std::vector<gfx::Image> tiles;
  // A reduced picture may no longer count as huge, so split is passed as true to have it cut
  // whenever its long side is above 3000.
  for (const gfx::IRect& r : huge ? PaintingTileRects(image.width(), image.height(), true)
                                  : PaintingTileRects(image.width(), image.height(), split))
    tiles.push_back(image.makeSubset(r));
  return tiles;
}

void BuildObjectPack(const std::vector<std::string>& files, const std::string& dir,
                     const std::string& title, int count, bool swirls, bool cracks,
                     const TPackBuildProgress& progress) {
  TBuildTeamScope team;
  // Indexed by kind, in the order of kKinds: swirls, bands, strokes.
  std::vector<TCand> lists[3];
  TRng rng;
  const int total = 100 * int(files.size()) + 1;
  const auto report = [&](int value) {
    // An exception from progress ends the build before the temporary folder is created.
    if (progress) progress(std::min(99, value * 100 / total));
  };
  for (size_t f = 0; f < files.size(); ++f) {
    std::vector<gfx::Image> tiles = LoadPaintingTiles(files[f], !swirls);
    for (size_t t = 0; t < tiles.size(); ++t) {
      {
        // The inner block frees the painting's large planes before the next tile is prepared.
        TPainting p(tiles[t], cracks);
        if (swirls) {
          p.Swirls(lists[0]);
          p.Bands(lists[1], rng);
          p.Strokes(lists[2]);
        } else {
          p.Loose = true;
          std::vector<TCand> s, b;
          p.Strokes(s);
          p.Bands(b, rng);
          if (!s.empty()) {
            std::vector<float> tex;
            for (const TCand& c : s) tex.push_back(c.Tex);
            std::sort(tex.begin(), tex.end());
            // Marks with less than 0.6 of the median stroke texture are dropped. Textures 10, 20,
            // 40 give a threshold of 12, which removes the first. Bands are judged by the strokes'
            // threshold, and without strokes nothing is filtered.
            const float threshold = tex[tex.size() / 2] * 0.6f;
            const auto weak = [threshold](const TCand& c) { return c.Tex < threshold; };
            s.erase(std::remove_if(s.begin(), s.end(), weak), s.end());
            b.erase(std::remove_if(b.begin(), b.end(), weak), b.end());
          }
          AddBest(s, lists[2], 150);
          for (TCand& c : b) lists[1].push_back(std::move(c));
        }
      }
      tiles[t] = {};
      report(int(f) * 100 + int((t + 1) * 100 / tiles.size()));
    }
  }

  static constexpr const char* kKinds[3] = {"swirl", "band", "stroke"};
  const fs::path target(dir);
  fs::create_directories(target.parent_path());
  const fs::path building = FreshSibling(target, ".new");
  fs::create_directories(building);
  try {
    int written = 0;
    float relief = 0;
    for (int kind = 0; kind < 3; ++kind) {
      // Strokes come last and take whatever the other kinds left over. For a count of 100 with
      // swirls, at most 25 swirls and 25 bands are chosen, and strokes fill up the rest.
      int quota = kind == 2 ? count - written : plat::RoundI(count * 0.25);
      if (kind == 1 && !swirls) quota = plat::RoundI(count * 0.12);
      const std::vector<TCand> chosen =
          kind == 2 && !swirls ? PickClasses(lists[2], quota) : PickDiverse(lists[kind], quota);
      for (const TCand& c : chosen) {
        relief += c.Tex;
        // The number runs on across kinds, so 25 swirls are followed by "band0025.png".
        WritePng(c, building / fmt::format("{}{:04d}.png", kKinds[kind], written));
        ++written;
      }
    }
    // This also protects the division by written in the relief line.
    if (written == 0)
      throw plat::Exception(TranslateText("MonteCarlo: no object found in these paintings"));
    std::string ini = "[Pack]\r\nTitle=" + title + "\r\n";
    ini += swirls ? "ZoomMin=280\r\n" : "ZoomMin=140\r\n";
    ini += "ZoomMax=450\r\nReflect=1\r\n";
    if (!swirls)
      ini += "Grain=1\r\n; relief " +
             std::to_string(plat::Round(double(relief) * 1000.0 / written)) + "\r\n";
    WriteText(building / "pack.ini", ini);
    ReplacePack(building, target);
  } catch (...) {
    std::error_code ec;
    fs::remove_all(building, ec);
    throw;
  }
}
