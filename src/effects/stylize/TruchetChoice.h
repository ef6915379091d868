#pragma once
// The tile choice the main window keeps for the "Truchet tiles" effect. The window
// (or the script engine's host) installs an implementation; every call is made on the
// main thread. Without one, no tile counts as chosen and the effect draws the first
// built-in tile.
#include "effects/stylize/Truchet.h"

class ITruchetChoiceHost {
 public:
  virtual ~ITruchetChoiceHost() = default;
  virtual bool StoredTruchetValid() const = 0;
  virtual TTruchetTileSet StoredTruchetTile() const = 0;
};

ITruchetChoiceHost* TruchetChoiceHost();
void SetTruchetChoiceHost(ITruchetChoiceHost* host);
