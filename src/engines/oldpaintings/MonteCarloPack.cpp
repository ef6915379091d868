/*
 * Loads sets of paintable objects from a folder, a zip in memory, an AOP10 file or a list of brush
 * images, and measures each object's shape and colours. The sources all end in MakePackObject,
 * which does the measuring. A run asks ChooseRunPack, which takes the brush pack or the cached
 * file pack, reloads the latter when its time stamp has changed, and may swap in a copy with
 * strengthened alpha. The shared state sits behind one mutex, while loading and measuring happen
 * outside it, and shared pointers keep a pack alive for its users after it is replaced.
 */
#include "engines/oldpaintings/MonteCarloPack.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>

#include "core/EffectServices.h"
#include "core/WorkerTeam.h"
#include "core/toolkit/Parallel.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/Rounding.h"
#include "platform/Text.h"
#include "platform/Zip.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Codec.h"
#include "platform/gfx/Surface.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDamaged = "MonteCarlo: a damaged pack";

// Takes straight, not premultiplied, colours in tightly packed rows.
gfx::Image PremulImageOf(const std::vector<uint32_t>& px, int w, int h) {
  return gfx::Image::MakeCopy(gfx::ImageInfo::MakeBGRA(w, h, gfx::AlphaType::Unpremul), px.data(),
                              size_t(w) * 4)
      .asPremulBGRA();
}

// Gives straight BGRA pixels with alpha in the top byte. An empty result stands for an empty or
// unreadable image, and callers test for that.
std::vector<uint32_t> UnpremulPixels(const gfx::Image& image) {
  const int w = image.width(), h = image.height();
  if (w <= 0 || h <= 0) return {};
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  if (!image.readPixels(gfx::ImageInfo::MakeBGRA(w, h, gfx::AlphaType::Unpremul), px.data(),
                        size_t(w) * 4))
    return {};
  return px;
}

bool StartsWithText(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && plat::SameText(s.substr(0, prefix.size()), prefix);
}

// Null when the bytes or file do not decode (the decoder raises for those).
gfx::Image TryDecode(const QByteArray& bytes) {
  try {
    return gfx::DecodeImageData(bytes);
  } catch (const plat::Exception&) {
    return {};
  }
}

gfx::Image TryDecodeFile(const std::string& path) {
  try {
    return gfx::DecodeImageFile(QString::fromStdString(path));
  } catch (const plat::Exception&) {
    return {};
  }
}

std::string FileNameOf(const std::string& path) { return fs::path(path).filename().string(); }

bool IsPackIni(const std::string& path) { return plat::SameText(FileNameOf(path), "pack.ini"); }

bool HasExtension(const fs::path& p, std::string_view ext) {
  return plat::SameText(p.extension().string(), ext);
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw plat::EInOutError(fmt::format("Cannot open file \"{}\"", path));
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Seconds on the file clock, fit only for comparing with one another. A missing file raises, so a
// vanished pack is reported instead of served from the cache.
double WriteTime(const fs::path& p) {
  std::error_code ec;
  const auto t = fs::last_write_time(p, ec);
  if (ec) throw plat::EInOutError(fmt::format("Cannot open file \"{}\"", p.string()));
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// Neither reader checks bounds; ReadAOPPack tests the file size before each use.
uint32_t Rd16(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | (uint32_t(d[at + 1]) << 8);
}
// Signed on purpose of the callers' range check: an offset with the top bit set comes out negative
// and DecodePackImage refuses it.
int32_t Rd32(const std::vector<uint8_t>& d, size_t at) {
  return int32_t(d[at] | (uint32_t(d[at + 1]) << 8) | (uint32_t(d[at + 2]) << 16) |
                 (uint32_t(d[at + 3]) << 24));
}

// The pack globals, changed by the main thread (name, brush pack) and by runs.
struct TPackState {
  // Guards the members below. It is not recursive, so code holding it must not call a function
  // here that takes it too.
  std::mutex Lock;
  std::string PackName;
  // The file pack loaded last; its FileName and Stamp are the key it is found by.
  std::shared_ptr<TMCPack> Cached;
  // Replaced as a whole by BrushesToPack and not edited in place, so a run holding the old pack is
  // undisturbed.
  TMCPackPtr Brushes;
  TMCPackPtr OpacityCopy;
  // The pack that OpacityCopy was made from, compared by pointer. Holding a reference keeps its
  // address from being reused by another pack while the copy is remembered.
  TMCPackPtr OpacitySource;
  float OpacityLevel = 0;
  // When not empty, these replace the standard folders for both listing and writing.
  std::vector<std::string> FoldersForTest;
};

TPackState& State() {
  static TPackState s;
  return s;
}

}  // namespace

// Measures an object from straight BGRA pixels: main axis, elongation and curvature from
// alpha-weighted moments, then a colour histogram and mean colour from its more solid pixels. A
// fully transparent picture passes through with axis 0 and elongation 1.
TMCObject MakePackObject(std::vector<uint32_t> px, int w, int h) {
  TMCObject o;
  const size_t n = size_t(w) * size_t(h);
  double sw = 0, swx = 0, swy = 0;
  for (size_t i = 0; i < n; ++i) {
    const double wt = (px[i] >> 24) / 255.0;
    if (wt == 0) continue;
    const int x = int(i % size_t(w)), y = int(i / size_t(w));
    sw += wt;
    swx += wt * x;
    swy += wt * y;
  }
  double cx = 0, cy = 0, sxx = 0, syy = 0, sxy = 0;
  if (sw > 0) {
    cx = swx / sw;
    cy = swy / sw;
    for (size_t i = 0; i < n; ++i) {
      const double wt = (px[i] >> 24) / 255.0;
      if (wt == 0) continue;
      const double dx = int(i % size_t(w)) - cx, dy = int(i / size_t(w)) - cy;
      sxx += wt * dx * dx;
      syy += wt * dy * dy;
      sxy += wt * dx * dy;
    }
  }
  // l1 and l2 are the spreads along and across the main axis, the eigenvalues of the moment
  // matrix. With sxx = 900, syy = 100 and sxy = 0, r is 800, l1 is 900, l2 is 100 and the
  // elongation is 3. The floor on l2 keeps a line one pixel thick from dividing by zero.
  const double r = std::sqrt((sxx - syy) * (sxx - syy) + 4 * sxy * sxy);
  const double l1 = (sxx + syy + r) / 2;
  const double l2 = std::max(1e-6, (sxx + syy - r) / 2);
  o.Axis = float(0.5 * std::atan2(2 * sxy, sxx - syy));
  o.Elong = float(std::sqrt(std::max(1.0, l1 / l2)));
  if (sw > 0) {
    const double c = std::cos(double(o.Axis)), s = std::sin(double(o.Axis));
    double a = 0, v = 0, aa = 0, av = 0;
    for (size_t i = 0; i < n; ++i) {
      const double wt = (px[i] >> 24) / 255.0;
      if (wt == 0) continue;
      const double dx = int(i % size_t(w)) - cx, dy = int(i / size_t(w)) - cy;
      // u runs along the main axis and q across it, both from the centre of mass.
      const double u = dx * c + dy * s, q = -dx * s + dy * c;
      a += wt * u * u;
      v += wt * q;
      aa += wt * u * u * u * u;
      av += wt * u * u * q;
    }
    const double m = a / sw, var = aa / sw - m * m;
    // The least-squares slope of q against u squared: pixels lying on q = 0.01 u^2 plus a constant
    // give 0.01. When all of them have about the same u squared there is no slope to find and the
    // member keeps its initial value.
    if (var > 1e-6) o.Curve = float((av / sw - m * v / sw) / var);
  }
  o.W = w;
  o.H = h;
  int64_t sa = 0, sb = 0, sg = 0, sr = 0;
  // Each solid pixel's weight counts in its colour cell and in the cells next to it along
  // every axis: summed per cell first, then spread along blue, green and red in turn.
  std::vector<int32_t> cells(4096, 0);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = px[i];
    const int al = int(p >> 24);
    // Faint edge pixels count for the shape above but not for the colours, where their values mean
    // little.
    if (al <= 16) continue;
    const int b = int(p & 0xFF), g = int((p >> 8) & 0xFF), rr = int((p >> 16) & 0xFF);
    sa += al;
    sb += int64_t(al) * b;
    sg += int64_t(al) * g;
    sr += int64_t(al) * rr;
    // The weight is alpha in sixteenths, from 1 at alpha 17 to 15 at 255, in a cell of 16 levels
    // per channel.
    cells[size_t((rr >> 4) * 256 + (g >> 4) * 16 + (b >> 4))] += al / 16;
  }
  o.Hist.assign(4096, 0);
  for (const int stride : {1, 16, 256}) {
    for (int c = 0; c < 4096; ++c) {
      // The position along the current axis; the two tests on it stop the spread from wrapping,
      // for example from blue 15 into blue 0 of the next green.
      const int at = (c / stride) % 16;
      int32_t v = cells[size_t(c)];
      if (at > 0) v += cells[size_t(c - stride)];
      if (at < 15) v += cells[size_t(c + stride)];
      o.Hist[size_t(c)] = v;
    }
    // The swap feeds each pass the result of the one before. The last pass skips it so that the
    // final counts, spread over up to 27 cells per pixel, stay in Hist.
    if (stride != 256) cells.swap(o.Hist);
  }
  // At least 1, so an object without solid pixels gets a mean of black instead of a division by
  // zero.
  const double den = double(std::max<int64_t>(1, sa));
  o.MeanB = int32_t(plat::Round(double(sb) / den));
  o.MeanG = int32_t(plat::Round(double(sg) / den));
  o.MeanR = int32_t(plat::Round(double(sr) / den));
  // Must come before the move below, which empties px.
  if (n > 0) o.Img = PremulImageOf(px, w, h);
  o.Px = std::move(px);
  return o;
}

// Finds the direction of the streaks inside a picture, unlike MakePackObject, whose axis follows
// the outline. Coherence runs from 0 for no direction to 1 for perfectly parallel streaks. A
// picture under 5 pixels in either size has nothing to measure and gives pi/2 with coherence 0.
void TextureAxis(const std::vector<uint32_t>& px, int w, int h, float& axis, float& coherence) {
  const auto lum = [&](int x, int y) {
    const uint32_t p = px[size_t(y) * w + x];
    return 0.0721 * (p & 0xFF) + 0.7154 * ((p >> 8) & 0xFF) + 0.2125 * ((p >> 16) & 0xFF);
  };
  const auto opaque = [&](int x, int y) { return (px[size_t(y) * w + x] >> 24) >= 250; };
  double sxx = 0, syy = 0, sxy = 0;
  for (int y = 2; y <= h - 3; ++y)
    for (int x = 2; x <= w - 3; ++x) {
      // Pixels whose sampled neighbours are not all nearly opaque are skipped, or the cut-out edge
      // would outweigh the texture.
      if (!opaque(x - 2, y) || !opaque(x + 2, y) || !opaque(x, y - 2) || !opaque(x, y + 2))
        continue;
      const double gx = lum(x + 2, y) - lum(x - 2, y), gy = lum(x, y + 2) - lum(x, y - 2);
      sxx += gx * gx;
      syy += gy * gy;
      sxy += gx * gy;
    }
  // The moments give the direction across the streaks; the quarter turn gives the one along them.
  axis = float(0.5 * std::atan2(2 * sxy, sxx - syy) + M_PI / 2);
  coherence =
      float(std::sqrt((sxx - syy) * (sxx - syy) + 4 * sxy * sxy) / std::max(1e-6, sxx + syy));
}

namespace {

// The object made from the image, or none for a null or unreadable image.
std::optional<TMCObject> NamedObject(const TMCPack& pack, const std::string& name,
                                     const gfx::Image& image) {
  if (image.isNull()) return std::nullopt;
  std::vector<uint32_t> px = UnpremulPixels(image);
  if (px.empty()) return std::nullopt;
  const int w = image.width(), h = image.height();
  TMCObject o = MakePackObject(std::move(px), w, h);
  const std::string file = FileNameOf(name);
  o.Swirl = StartsWithText(file, "swirl");
  o.Band = StartsWithText(file, "band");
  // This reads pack.Grain, so the settings must be in the pack before any object is added. A
  // clearly streaked band follows its texture instead of its outline, and counts as elongated by
  // at least 1.4 even when its shape is nearly square.
  if (pack.Grain && o.Band) {
    float axis = 0, coherence = 0;
    TextureAxis(o.Px, w, h, axis, coherence);
    if (coherence >= 0.3f) {
      o.Axis = axis;
      o.Elong = std::max(o.Elong, 1.4f);
    }
  }
  return o;
}

// Decodes and analyses the named images on a worker team; the objects keep the names' order.
void AddPackObjects(TMCPack& pack, const std::vector<std::string>& names,
                    const std::function<gfx::Image(size_t)>& decode) {
  // Each job writes only its own slot, so no lock is needed, and the order does not depend on
  // which job finishes first. Images that failed to decode leave an empty slot and are dropped
  // below.
  std::vector<std::optional<TMCObject>> made(names.size());
  const std::unique_ptr<TOPTeam> team(U_WC4Base::NewWC4Team());
  team->Run(int(names.size()), [&](int i) {
    const size_t k = size_t(i);
    made[k] = NamedObject(pack, names[k], decode(k));
  });
  for (std::optional<TMCObject>& o : made)
    if (o) pack.Objects.push_back(std::move(*o));
}

}  // namespace

void AddPackObject(TMCPack& pack, const std::string& name, const gfx::Image& image) {
  if (std::optional<TMCObject> o = NamedObject(pack, name, image))
    pack.Objects.push_back(std::move(*o));
}

// Reads the five settings of the [Pack] section. Defaults fill in for missing keys, so all five
// members are overwritten whatever they held. If a key is repeated, the last one counts.
void ReadPackIni(TMCPack& pack, std::string_view text) {
  bool inPack = false;
  const auto intKey = [](std::string_view v, int def) {
    int32_t value = 0;
    // A value that is not a whole number gives the default, not the value of an earlier line with
    // the same key.
    return plat::TryStrToInt(plat::Trim(v), value) ? int(value) : def;
  };
  int zoomMin = 300, zoomMax = 800, reflect = 1, bend = 0, grain = 0;
  size_t at = 0;
  // The last line may lack a line break: end becomes the text size and the next start lies beyond
  // it, which ends the loop.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line = plat::Trim(text.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // A heading without its closing bracket counts as a foreign section, and its keys are
      // ignored.
      inPack = close != std::string::npos &&
               plat::SameText(plat::Trim(line.substr(1, close - 1)), "Pack");
      continue;
    }
    const size_t eq = line.find('=');
    if (!inPack || eq == std::string::npos) continue;
    const std::string key = plat::Trim(std::string_view(line).substr(0, eq));
    const std::string_view value = std::string_view(line).substr(eq + 1);
    if (plat::SameText(key, "ZoomMin"))
      zoomMin = intKey(value, 300);
    else if (plat::SameText(key, "ZoomMax"))
      zoomMax = intKey(value, 800);
    else if (plat::SameText(key, "Reflect"))
      reflect = intKey(value, 1);
    else if (plat::SameText(key, "Bend"))
      bend = intKey(value, 0);
    else if (plat::SameText(key, "Grain"))
      grain = intKey(value, 0);
  }
  // Zooms are written in thousandths: 300 means 0.3.
  pack.ZoomMin = float(zoomMin / 1000.0);
  pack.ZoomMax = float(zoomMax / 1000.0);
  pack.Reflect = reflect != 0;
  pack.Bend = bend != 0;
  pack.Grain = grain != 0;
}

std::vector<uint32_t> DecodePackImage(const std::vector<uint8_t>& data, int64_t offset,
                                      int64_t length, int& w, int& h) {
  // The 64-bit sum of two 32-bit values cannot overflow, so the test holds for any offsets a file
  // contains.
  if (offset < 0 || length <= 0 || offset + length > int64_t(data.size()))
    throw EMonteCarloError(kDamaged);
  const gfx::Image image = TryDecode(
      QByteArray::fromRawData(reinterpret_cast<const char*>(data.data() + offset), int(length)));
  std::vector<uint32_t> px = UnpremulPixels(image);
  if (px.empty()) throw EMonteCarloError("MonteCarlo: unreadable image in the pack");
  w = image.width();
  h = image.height();
  return px;
}

// Reads a pack whose objects sit on one sheet stored as two images, one for colour and one for
// alpha. The header has the object count in byte 9, the zooms in bytes 10 to 13 and the reflect
// flag in byte 14; 16 bytes per object and the two image offsets follow.
std::unique_ptr<TMCPack> ReadAOPPack(const std::string& fileName) {
  const std::vector<uint8_t> d = ReadWholeFile(fileName);
  if (d.size() < 23 || std::memcmp(d.data(), "AOP10", 5) != 0)
    throw EMonteCarloError(fmt::format("{} is not an object pack", FileNameOf(fileName)));
  const int n = d[9];
  // With 3 objects the offsets start at 15 + 48 = 63, so the file needs at least 71 bytes.
  const size_t table = 15 + 16 * size_t(n);
  if (d.size() < table + 8) throw EMonteCarloError(kDamaged);
  const int64_t c = Rd32(d, table), a = Rd32(d, table + 4);
  int cw = 0, ch = 0, aw = 0, ah = 0;
  // The colour image ends where the alpha image begins. If the offsets are in the wrong order the
  // length is negative and DecodePackImage raises.
  const std::vector<uint32_t> colour = DecodePackImage(d, c, a - c, cw, ch);
  const std::vector<uint32_t> alpha = DecodePackImage(d, a, int64_t(d.size()) - a, aw, ah);
  if (cw != aw || ch != ah)
    throw EMonteCarloError("MonteCarlo: the pack's two images differ in size");
  auto pack = std::make_unique<TMCPack>();
  pack->ZoomMin = float(Rd16(d, 10) / 1000.0);
  pack->ZoomMax = float(Rd16(d, 12) / 1000.0);
  pack->Reflect = d[14] != 0;
  // The sheet has ten cells of 300 x 300 per row: object 27 starts at x 2100, y 600. The count
  // byte can reach 255, but only the first 100 cells are read.
  for (int k = 0; k < std::min(n, 100); ++k) {
    const int x0 = 300 * (k % 10), y0 = 300 * (k / 10);
    const int x1 = std::min(cw, x0 + 300), y1 = std::min(ch, y0 + 300);
    // Starts as an empty box that the first pixel above alpha 8 turns into a real one. An empty
    // cell, or one beyond the sheet, leaves bx1 at -1 and is skipped.
    int bx0 = x1, by0 = y1, bx1 = -1, by1 = -1;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if ((alpha[size_t(y) * cw + x] & 0xFF) > 8) {
          bx0 = std::min(bx0, x), bx1 = std::max(bx1, x);
          by0 = std::min(by0, y), by1 = std::max(by1, y);
        }
    if (bx1 < 0) continue;
    const int w = bx1 - bx0 + 1, h = by1 - by0 + 1;
    std::vector<uint32_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(by0 + y) * cw + (bx0 + x);
        // Alpha is taken from the blue channel of the second image. Fainter pixels inside the box
        // keep their alpha, since the limit of 8 only decides the crop.
        px[size_t(y) * w + x] = ((alpha[i] & 0xFF) << 24) | (colour[i] & 0x00FFFFFF);
      }
    pack->Objects.push_back(MakePackObject(std::move(px), w, h));
  }
  return pack;
}

std::unique_ptr<TMCPack> LoadFolderPack(const std::string& folder) {
  auto pack = std::make_unique<TMCPack>();
  const fs::path dir(folder);
  std::error_code ec;
  const fs::path ini = dir / "pack.ini";
  // Read before the images, because the Grain setting changes how bands are measured. Without the
  // file the pack keeps its initial settings.
  if (fs::exists(ini, ec)) {
    const std::vector<uint8_t> text = ReadWholeFile(ini.string());
    ReadPackIni(*pack, std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  }
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file(ec) && HasExtension(e.path(), ".png")) files.push_back(e.path().string());
  // Directory order is unspecified; sorting gives the objects the same numbers on every load.
  std::sort(files.begin(), files.end());
  AddPackObjects(*pack, files, [&files](size_t i) { return TryDecodeFile(files[i]); });
  return pack;
}

std::unique_ptr<TMCPack> LoadZipPack(const void* data, size_t size) {
  const plat::ZipReader zip = plat::ZipReader::FromMemory(data, size);
  auto pack = std::make_unique<TMCPack>();
  std::vector<std::string> names = zip.Names();
  std::sort(names.begin(), names.end());
  // A separate first pass, so that the settings are known whatever place pack.ini has among the
  // sorted names. Only an entry with exactly this name counts, not one inside a folder of the zip.
  for (const std::string& name : names)
    if (plat::SameText(name, "pack.ini")) {
      const std::vector<uint8_t> text = zip.Read(name);
      ReadPackIni(*pack, std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    }
  std::vector<std::string> images;
  std::vector<std::vector<uint8_t>> bytes;
  for (const std::string& name : names) {
    if (plat::SameText(name, "pack.ini") || name.empty() || name.back() == '/' ||
        IsJunkZipEntry(name))
      continue;
    images.push_back(name);
    // The entries are unpacked here on the calling thread. The workers then only read these
    // buffers, which outlive the call below.
    bytes.push_back(zip.Read(name));
  }
  AddPackObjects(*pack, images, [&bytes](size_t i) {
    return TryDecode(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes[i].data()),
                                             int(bytes[i].size())));
  });
  return pack;
}

// A value that changes when the pack does, for ChooseRunPack to compare. The built-in pack has a
// constant 0 and so never goes stale.
double PackStamp(const std::string& name) {
  if (name == kBuiltinPackName) return 0;
  if (!IsPackIni(name)) return WriteTime(name);
  const fs::path dir = fs::path(name).parent_path();
  // The folder's own time reveals added and removed files, while the file times reveal edits in
  // place; neither alone would catch both.
  double latest = WriteTime(dir);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file(ec)) latest = std::max(latest, WriteTime(e.path()));
  return latest;
}

std::unique_ptr<TMCPack> LoadPack(const std::string& name) {
  // Taken before reading: a file changed during the load then has a newer time than the stamp, and
  // the next run loads it again.
  const double stamp = PackStamp(name);
  std::unique_ptr<TMCPack> pack;
  if (name == kBuiltinPackName)
    pack = LoadEmbeddedPack();
  else if (IsPackIni(name))
    pack = LoadFolderPack(fs::path(name).parent_path().string());
  else
    pack = ReadAOPPack(name);
  pack->FileName = name;
  pack->Stamp = stamp;
  // Keeps the range in order: ZoomMin 900 with the default ZoomMax 800 gives 0.9 for both.
  pack->ZoomMax = std::max(pack->ZoomMin, pack->ZoomMax);
  if (pack->Objects.empty()) throw EMonteCarloError("MonteCarlo: no object in the pack");
  return pack;
}

std::vector<std::string> ObjectPackFolders() {
  {
    TPackState& s = State();
    std::lock_guard lock(s.Lock);
    if (!s.FoldersForTest.empty()) return s.FoldersForTest;
  }
  return {ObjectPackWriteFolder(), plat::JoinPath(plat::ProgramFolder(), "objectpacks")};
}

std::string ObjectPackWriteFolder() {
  {
    TPackState& s = State();
    std::lock_guard lock(s.Lock);
    if (!s.FoldersForTest.empty()) return s.FoldersForTest.front();
  }
  return plat::JoinPath(plat::LocalAppDataFolder(), "objectpacks");
}

void SetObjectPackFoldersForTest(const std::vector<std::string>& folders) {
  TPackState& s = State();
  std::lock_guard lock(s.Lock);
  s.FoldersForTest = folders;
}

// Lists folder packs first, then AOP files, each group sorted by full path. ObjectPackPath counts
// in this order, so a change here gives stored indexes another meaning.
std::vector<std::string> ListObjectPacks() {
  std::vector<std::string> folderPacks, aops;
  std::vector<std::string> seen;
  for (const std::string& base : ObjectPackFolders()) {
    std::error_code ec;
    if (base.empty() || !fs::is_directory(base, ec)) continue;
    // Resolved to one spelling, so a folder reached by two paths is listed only once.
    const std::string canon = fs::weakly_canonical(base, ec).string();
    if (std::find(seen.begin(), seen.end(), canon) != seen.end()) continue;
    seen.push_back(canon);
    for (const auto& e : fs::directory_iterator(base, ec)) {
      if (e.is_directory(ec)) {
        bool ini = false, png = false;
        std::string iniPath;
        for (const auto& f : fs::directory_iterator(e.path(), ec)) {
          if (!f.is_regular_file(ec)) continue;
          // The path of pack.ini stands for the whole folder, and LoadPack recognises a folder
          // pack by that file name.
          if (f.path().filename() == "pack.ini") ini = true, iniPath = f.path().string();
          if (HasExtension(f.path(), ".png")) png = true;
        }
        if (ini && png) folderPacks.push_back(iniPath);
      } else if (e.is_regular_file(ec) && HasExtension(e.path(), ".aop")) {
        aops.push_back(e.path().string());
      }
    }
  }
  std::sort(folderPacks.begin(), folderPacks.end());
  std::sort(aops.begin(), aops.end());
  folderPacks.insert(folderPacks.end(), aops.begin(), aops.end());
  return folderPacks;
}

// Clamps an index outside the list to its nearest end and gives an empty string when there are no
// packs. The folders are searched again on each call, so the same index can mean another pack
// after files change.
std::string ObjectPackPath(int index) {
  const std::vector<std::string> packs = ListObjectPacks();
  if (packs.empty()) return {};
  return packs[size_t(std::clamp(index, 0, int(packs.size()) - 1))];
}

void SetMCPackName(const std::string& name) {
  TPackState& s = State();
  std::lock_guard lock(s.Lock);
  s.PackName = name;
}

std::string MCPackName() {
  TPackState& s = State();
  std::lock_guard lock(s.Lock);
  return s.PackName;
}

// Builds a new brush pack and returns its number of objects. Unusable images are skipped, and if
// none remains the former brush pack stays in force.
int BrushesToPack(const std::vector<gfx::Image>& images) {
  auto pack = std::make_shared<TMCPack>();
  pack->FileName = std::string(kBrushPackName);
  pack->ZoomMin = 0.1f;
  pack->ZoomMax = 0.7f;
  pack->Reflect = true;
  for (const gfx::Image& image : images) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) continue;
    const int W = image.width(), H = image.height(), L = std::max(W, H);
    // Shrinks the longer side to 256 but never enlarges: 1024 x 512 becomes 256 x 128. Very thin
    // brushes keep at least one pixel in each direction.
    const double s = std::min(1.0, 256.0 / L);
    const int w = std::max(1, plat::RoundI(W * s)), h = std::max(1, plat::RoundI(H * s));
    auto surface = gfx::Surface::MakeRaster(w, h);
    if (!surface) continue;
    surface->canvas()->clear(gfx::kColorTransparent);
    surface->canvas()->drawImageRect(image, gfx::Rect::MakeWH(float(w), float(h)),
                                     gfx::SamplingOptions::Trilinear());
    std::vector<uint32_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y) std::memcpy(&px[size_t(y) * w], surface->row32(y), size_t(w) * 4);
    bool opaque = true;
    for (uint32_t& p : px) {
      const uint32_t a = p >> 24;
      if (a != 255) opaque = false;
      // The canvas holds premultiplied colours, which are divided by alpha here. At alpha 128 a
      // stored 64 becomes (64 * 255 + 64) / 128 = 128. Alpha 0 would divide by zero, and 255 needs
      // no change.
      if (a == 0 || a == 255) continue;
      uint32_t out = p & 0xFF000000u;
      for (int sh = 0; sh < 24; sh += 8) {
        const uint32_t c = (p >> sh) & 0xFF;
        out |= std::min<uint32_t>(255, (c * 255 + a / 2) / a) << sh;
      }
      p = out;
    }
    // A brush without transparency is read as a stamp whose brightness becomes its alpha. The
    // border shows the background: if it is light on average, dark pixels paint, and otherwise
    // light ones do. Black on white thus gives alpha 255 for the stroke and 0 around it.
    if (opaque) {
      int64_t sum = 0, count = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          if (x != 0 && x != w - 1 && y != 0 && y != h - 1) continue;
          const uint32_t p = px[size_t(y) * w + x];
          sum += (p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF);
          // Counts channels, not pixels, so that sum is compared with 127 per channel.
          count += 3;
        }
      const bool lightBorder = sum > 127 * count;
      for (uint32_t& p : px) {
        const uint32_t l = ((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF)) / 3;
        p = ((lightBorder ? 255 - l : l) << 24) | 0x808080u;
      }
    }
    int lo[3] = {256, 256, 256}, hi[3] = {-1, -1, -1};
    for (const uint32_t p : px) {
      if ((p >> 24) <= 128) continue;
      for (int c = 0; c < 3; ++c) {
        const int v = int((p >> (8 * c)) & 0xFF);
        lo[c] = std::min(lo[c], v), hi[c] = std::max(hi[c], v);
      }
    }
    // No pixel above alpha 128 was found, so the brush has too little substance and is dropped.
    if (hi[0] < 0) continue;
    const bool plain = hi[0] - lo[0] <= 8 && hi[1] - lo[1] <= 8 && hi[2] - lo[2] <= 8;
    // A brush of practically one colour has all its pixels set to the same middle grey, soft edges
    // included, and is marked Plain.
    if (plain)
      for (uint32_t& p : px) p = (p & 0xFF000000u) | 0x808080u;
    TMCObject o = MakePackObject(std::move(px), w, h);
    o.Plain = plain;
    pack->Objects.push_back(std::move(o));
  }
  const int count = int(pack->Objects.size());
  if (count > 0) {
    TPackState& st = State();
    std::lock_guard lock(st.Lock);
    // The remembered opacity copy belongs to the pack being replaced. Dropping its source makes
    // the copy unmatchable and releases this reference to the old brushes.
    if (st.OpacitySource == st.Brushes) st.OpacitySource.reset();
    st.Brushes = std::move(pack);
  }
  return count;
}

// Gives a copy of the pack with raised alpha, remembering only the latest. The source pack is left
// unchanged, since other runs may be using it.
TMCPackPtr OpacityPack(const TMCPackPtr& pack, float opacity) {
  TPackState& st = State();
  {
    std::lock_guard lock(st.Lock);
    if (st.OpacityCopy && st.OpacitySource == pack && st.OpacityLevel == opacity)
      return st.OpacityCopy;
  }
  // The exponent grows from 1 at opacity 0 to 20 at opacity 1; the 0.95 keeps the divisor from
  // reaching zero there. At opacity 0.5 it is about 1.9 and alpha 128 becomes 187, while 0 and 255
  // stay as they are.
  const double k = 1.0 / (1.0 - 0.95 * double(opacity));
  uint32_t t[256];
  for (int a = 0; a < 256; ++a)
    t[a] = uint32_t(plat::Round((1.0 - std::pow(1.0 - a / 255.0, k)) * 255.0));
  auto copy = std::make_shared<TMCPack>();
  copy->FileName = pack->FileName;
  copy->Stamp = pack->Stamp;
  copy->ZoomMin = pack->ZoomMin;
  copy->ZoomMax = pack->ZoomMax;
  copy->Reflect = pack->Reflect;
  copy->Bend = pack->Bend;
  copy->Grain = pack->Grain;
  copy->Objects.reserve(pack->Objects.size());
  for (const TMCObject& src : pack->Objects) {
    std::vector<uint32_t> px = src.Px;
    for (uint32_t& p : px) p = (t[p >> 24] << 24) | (p & 0x00FFFFFF);
    // Alpha is the weight in the shape and colour measurements, so they are made anew. The flags
    // cannot be found from the pixels here and are carried over.
    TMCObject o = MakePackObject(std::move(px), src.W, src.H);
    o.Swirl = src.Swirl;
    o.Band = src.Band;
    o.Plain = src.Plain;
    copy->Objects.push_back(std::move(o));
  }
  // The lock was free during the work, so two runs may build copies at once; each returns its own
  // and the later one is remembered.
  std::lock_guard lock(st.Lock);
  st.OpacityCopy = copy;
  st.OpacitySource = pack;
  st.OpacityLevel = opacity;
  return copy;
}

// Gives the pack for one run. Errors in finding or loading it come out as exceptions, so a
// returned pack holds at least one object.
TMCPackPtr ChooseRunPack(const std::string& name, float opacity) {
  TPackState& st = State();
  TMCPackPtr pack;
  if (name == kBrushPackName) {
    std::lock_guard lock(st.Lock);
    if (!st.Brushes) throw EMonteCarloError("MonteCarlo: no brush loaded");
    pack = st.Brushes;
  } else {
    std::shared_ptr<TMCPack> cached;
    {
      std::lock_guard lock(st.Lock);
      // Only the pointer is copied under the lock; checking file times can be slow and happens
      // outside it.
      cached = st.Cached;
    }
    // Paths differ by case on Linux file systems: the key compares exactly.
    if (cached && cached->FileName == name && PackStamp(name) == cached->Stamp) {
      pack = cached;
    } else {
      {
        std::lock_guard lock(st.Lock);
        // Lets go of the old pack before the new one is loaded, so the globals do not hold both.
        // If the load raises, the cache stays empty and the next run tries again.
        if (st.OpacitySource && st.OpacitySource == st.Cached) st.OpacitySource.reset();
        st.Cached.reset();
      }
      std::shared_ptr<TMCPack> loaded = LoadPack(name);
      std::lock_guard lock(st.Lock);
      st.Cached = loaded;
      pack = loaded;
    }
  }
  // At opacity 0 the alpha curve would change nothing, so the pack itself is used without a copy.
  if (opacity > 0) pack = OpacityPack(pack, opacity);
  return pack;
}

// Forgets the chosen name and all packs but keeps the test folders. A run in progress still owns
// its pack through its own pointer.
void ClearMCPacks() {
  TPackState& st = State();
  std::lock_guard lock(st.Lock);
  st.Cached.reset();
  st.Brushes.reset();
  st.OpacityCopy.reset();
  st.OpacitySource.reset();
  st.OpacityLevel = 0;
  st.PackName.clear();
}
