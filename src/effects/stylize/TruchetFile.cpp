// The tile-set file: UTF-8 with a byte-order mark, a header line and one tile a line,
// nine "|"-separated fields, CR LF after every line.
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <exception>

#include "effects/stylize/Truchet.h"
#include "platform/Format.h"
#include "platform/Text.h"

const char* const kTruchetFileHeader = "Marquevellin Truchet tile set 1";

namespace {

const char kBom[] = "\xEF\xBB\xBF";

float FieldFloat(const std::string& s, double def) {
  double v = 0;
  if (!plat::TryStrToFloat(s, v, '.')) v = def;
  return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

// Empty fields are kept so that later ones hold their positions: "a||b" gives three fields, an
// empty line gives one.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t bar = line.find('|', start);
    if (bar == std::string::npos) {
      out.push_back(line.substr(start));
      return out;
    }
    out.push_back(line.substr(start, bar - start));
    start = bar + 1;
  }
}

}  // namespace

std::string TruchetTileLine(const TTruchetTileSet& tile) {
  std::string name = tile.Name;
  // A bar inside the name would shift every later field when the line is read back.
  std::replace(name.begin(), name.end(), '|', ' ');
  if (name.empty()) name = TruchetFamilyName(static_cast<int>(tile.Kind));
  return plat::Format("%s|%d|%d|%.4f|%.4f|%.4f|%.4f|%d|%.4f", name, static_cast<int>(tile.Kind),
                      tile.Bands, double(tile.Weight), double(tile.Curvature), double(tile.Fill),
                      double(tile.Jitter), tile.Seed, double(tile.EdgeWeight));
}

// Writes to tile only on success; a rejected line leaves the caller's value as it was. For
// "A|0|12|x|0.5|0|1|7" the bands become 8, the weight falls back to 0.1 and the missing ninth
// field gives an edge weight of 0.
bool ParseTruchetTileLine(const std::string& line, TTruchetTileSet& tile) {
  const std::string trimmed = plat::Trim(line);
  if (trimmed.empty() || plat::SameText(trimmed, kTruchetFileHeader)) return false;
  // Splits the untrimmed line, so spaces around a name survive.
  const std::vector<std::string> f = SplitFields(line);
  if (f.size() < 8) return false;
  int32_t kind = 0;
  // The kind has no fallback: it is cast to the enum below, so a bad number rejects the whole
  // line.
  if (!plat::TryStrToInt(f[1], kind) || kind < 0 || kind >= kTruchetKindCount) return false;
  TTruchetTileSet t;
  t.Kind = static_cast<TTruchetKind>(kind);
  t.Name = f[0].empty() ? TruchetFamilyName(t.Kind) : f[0];
  int32_t bands = 0;
  if (!plat::TryStrToInt(f[2], bands)) bands = 1;
  t.Bands = std::clamp<int32_t>(bands, 1, 8);
  t.Weight = FieldFloat(f[3], 0.1);
  t.Curvature = FieldFloat(f[4], 0.46);
  t.Fill = FieldFloat(f[5], 0);
  t.Jitter = FieldFloat(f[6], 1);
  int32_t seed = 0;
  if (!plat::TryStrToInt(f[7], seed)) seed = 0;
  t.Seed = seed;
  t.EdgeWeight = f.size() > 8 ? FieldFloat(f[8], 0) : 0.0f;
  tile = std::move(t);
  return true;
}

std::string TruchetTileSetBytes(const std::vector<TTruchetTileSet>& tiles) {
  std::vector<std::string> lines;
  lines.reserve(tiles.size() + 1);
  lines.emplace_back(kTruchetFileHeader);
  for (const TTruchetTileSet& t : tiles) lines.push_back(TruchetTileLine(t));
  return std::string(kBom) + plat::JoinLinesCRLF(lines);
}

// Header, blank and malformed lines are dropped silently, and neither the mark nor the header is
// required.
std::vector<TTruchetTileSet> TruchetTilesFromBytes(const std::string& bytes) {
  std::string_view text(bytes);
  if (text.substr(0, 3) == kBom) text.remove_prefix(3);
  // Invalid UTF-8 becomes U+FFFD, so names handed on are always valid text.
  const std::string clean = plat::SanitizeUtf8(text);
  std::vector<TTruchetTileSet> tiles;
  TTruchetTileSet t;
  for (const std::string& line : plat::SplitLines(clean))
    if (ParseTruchetTileLine(line, t)) tiles.push_back(t);
  return tiles;
}

bool SaveTruchetTileSet(const std::string& fileName, const std::vector<TTruchetTileSet>& tiles) {
  // Refusing an empty list keeps an existing file from being replaced by one that
  // LoadTruchetTileSet would reject.
  if (tiles.empty()) return false;
  try {
    const std::string bytes = TruchetTileSetBytes(tiles);
    // Written beside and renamed over the old file, which a failed write leaves intact.
    QSaveFile file(QString::fromStdString(fileName));
    if (!file.open(QIODevice::WriteOnly)) return false;
    // After a short write the temporary file is discarded, so commit never puts a partial set in
    // place.
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
      file.cancelWriting();
      return false;
    }
    // The old file is replaced only here, so this result decides whether the save succeeded.
    return file.commit();
  } catch (const std::exception&) {
    return false;
  }
}

bool LoadTruchetTileSet(const std::string& fileName, std::vector<TTruchetTileSet>& tiles) {
  // Cleared first, so that after any failure the caller holds an empty list and not the previous
  // tiles.
  tiles.clear();
  try {
    QFile file(QString::fromStdString(fileName));
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = file.readAll();
    // readAll has no way of its own to report a failure, so the file's error state is checked
    // before the data is used.
    if (file.error() != QFileDevice::NoError) return false;
    tiles = TruchetTilesFromBytes(std::string(data.constData(), size_t(data.size())));
  } catch (const std::exception&) {
    tiles.clear();
    return false;
  }
  // A readable file without a single valid tile line also counts as a failure.
  return !tiles.empty();
}
