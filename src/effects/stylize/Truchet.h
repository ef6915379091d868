#pragma once
// The Truchet tile library: the tile record and its 17 families, the built-in tiles,
// density variants and the cell-turn hash; drawing of tiles and tile grids; the
// tile-set file (.mqt); and the orientation matcher that turns a tile onto the dark
// structure of a picture patch. Nothing keeps state between calls: every routine may
// run on any thread with a canvas of its own.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"

namespace gfx {
class Canvas;
}

enum class TTruchetKind : uint8_t {
  tkTriangle = 0,
  tkDiagonal,
  tkArc,
  tkMultiArc,
  tkWave,
  tkPetal,
  tkStep,
  tkSaw,
  tkChevron,
  tkHatch,
  tkWeave,
  tkBeads,
  tkSpiral,
  tkDiamond,
  tkPinwheel,
  tkScale,
  tkFan,
};
constexpr int kTruchetKindCount = 17;

// Ranges are enforced where values enter (file reader, selector) and where they are
// used (drawing clamps); the record itself holds whatever it is given.
struct TTruchetTileSet {
  std::string Name;  // empty: the family's display name
  TTruchetKind Kind = TTruchetKind::tkTriangle;
  int32_t Bands = 0;     // 1..8
  float Weight = 0;      // stroke width / tile side
  float Curvature = 0;   // the family's bend
  float Fill = 0;        // opacity of filled shapes
  float Jitter = 0;      // share of cells that may turn
  int32_t Seed = 0;      // seed of the turn hash
  float EdgeWeight = 0;  // stroke width at the border / tile side; 0: uniform
};

// --- model ---
std::string TruchetFamilyName(TTruchetKind kind);
std::string TruchetFamilyName(int ordinal);  // "Truchet" outside 0..16
// ASCII case-insensitive, untrimmed; no match gives tkArc and false.
bool TruchetFamilyFromName(const std::string& name, TTruchetKind& kind);
TTruchetTileSet MakeTruchetTile(const std::string& name, TTruchetKind kind, int32_t bands,
                                float weight, float curvature, float fill);
std::vector<TTruchetTileSet> BuiltInTruchetTiles();
// The variant for a local density (0 light, 1 dark) and a stroke scale (1 as designed).
TTruchetTileSet TruchetTileForDensity(const TTruchetTileSet& tile, double density, double scale);
uint32_t TruchetCellHash(uint32_t a, uint32_t b, uint32_t c);
bool TruchetHashChance(uint32_t h, double p);
inline int TruchetHashTurn(uint32_t h) { return static_cast<int>((h >> 8) & 3u); }
int TruchetCellTurn(int32_t seed, int32_t column, int32_t row, double jitter);

// --- drawing ---
// c with its alpha byte replaced by clamp(Round(a * 255), 0, 255).
gfx::Color TruchetColorAlpha(gfx::Color c, double a);
// The tile's shapes in the tile-local square [0, S]^2 of the current transform.
void DrawTruchetShapes(gfx::Canvas& canvas, float s, const TTruchetTileSet& tile, gfx::Color ink,
                       gfx::Color paper);
// One tile into rect (its left square of side min(w, h)), turned by turn quarter turns
// clockwise; the cell is clipped to rect grown by half a pixel.
void DrawTruchetTile(gfx::Canvas& canvas, const gfx::Rect& rect, const TTruchetTileSet& tile,
                     int turn, gfx::Color ink, gfx::Color paper);
// cols x rows cells, light (left) to dark (right).
void DrawTruchetTileGrid(gfx::Canvas& canvas, const gfx::Rect& rect, const TTruchetTileSet& tile,
                         int cols, int rows, gfx::Color ink, gfx::Color paper);
// Share of the tile's area covered by ink, 0..1 (1 when no raster can be made).
float TruchetInkCoverage(const TTruchetTileSet& tile, int size);
gfx::Color TruchetRampInk(gfx::Color ink, gfx::Color paper, double density, double coverage);

// --- tile-set file ---
extern const char* const kTruchetFileHeader;
// One line of the file (without its line end).
std::string TruchetTileLine(const TTruchetTileSet& tile);
// Parses one line; false for blank, header and invalid lines.
bool ParseTruchetTileLine(const std::string& line, TTruchetTileSet& tile);
// The whole file's bytes: BOM, header and tiles, CR LF after every line.
std::string TruchetTileSetBytes(const std::vector<TTruchetTileSet>& tiles);
// Tiles from a file's bytes (a leading BOM is skipped); lines end at CR LF, LF or CR.
std::vector<TTruchetTileSet> TruchetTilesFromBytes(const std::string& bytes);
// False for an empty list (no file written) or any failure while writing.
bool SaveTruchetTileSet(const std::string& fileName, const std::vector<TTruchetTileSet>& tiles);
// Empties tiles, then reads; true when at least one tile was read.
bool LoadTruchetTileSet(const std::string& fileName, std::vector<TTruchetTileSet>& tiles);

// --- orientation ---
using TTruchetPattern = std::vector<float>;
using TTruchetPatterns = std::array<TTruchetPattern, 4>;
// The ink pattern of the tile on an n x n grid (n < 2 counts as 2) for each quarter
// turn, mean-free with unit norm; all empty when the ink is uniform.
TTruchetPatterns TruchetTileCoverage(const TTruchetTileSet& tile, int n);
// The best turn of the patterns for a darkness patch, or -1 when the patch is flat or
// no turn stands out.
int BestTruchetOrientation(const TTruchetPatterns& patterns, const float* patch, size_t count,
                           double minContrast, double minMargin);
inline int BestTruchetOrientation(const TTruchetPatterns& patterns, const std::vector<float>& patch,
                                  double minContrast, double minMargin) {
  return BestTruchetOrientation(patterns, patch.data(), patch.size(), minContrast, minMargin);
}
