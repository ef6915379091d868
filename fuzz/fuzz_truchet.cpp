// Truchet tile-set files: the tiles read from the bytes, each drawn as the effect's
// orientation patterns.
#include "FuzzSupport.h"
#include "effects/stylize/Truchet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<TTruchetTileSet> tiles = TruchetTilesFromBytes(fuzz::Text(data, size));
  for (size_t i = 0; i < tiles.size() && i < 16; ++i) TruchetTileCoverage(tiles[i], 8);
  return 0;
}
