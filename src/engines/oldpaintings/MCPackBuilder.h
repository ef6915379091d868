#pragma once
// The object-pack builder: cuts swirls, bands and strokes out of chosen paintings and
// writes a folder pack of them ("pack.ini" and one PNG per object).
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/Image.h"

// May raise to cancel.
using TPackBuildProgress = std::function<void(int percent)>;

// The picture of a file, or overlapping tiles of at most 2000 x 2000 when it holds more
// than 50,000,000 pixels (decoded at a long side of at most 8000) or, with split, when
// its long side is above 3000. Raises "<name> is not a picture" or "<name> is too
// large to read".
std::vector<gfx::Image> LoadPaintingTiles(const std::string& fileName, bool split);
// More than 50,000,000 pixels: decoded reduced, then tiled.
bool IsHugePicture(int w, int h);
// The tiles of a w x h picture (one rectangle when it is not cut).
std::vector<gfx::IRect> PaintingTileRects(int w, int h, bool split);

// Builds the pack into a new folder beside dir and puts it in dir's place only once it
// is complete, so that a failed or cancelled build leaves an earlier pack as it was.
// swirls: the paintings have swirls and flowing bands (else loose marks); cracks: clean
// the varnish cracks. Raises "MonteCarlo: no object found in these paintings", the
// errors of the pictures and write errors.
void BuildObjectPack(const std::vector<std::string>& files, const std::string& dir,
                     const std::string& title, int count, bool swirls, bool cracks,
                     const TPackBuildProgress& progress);

// A pack name that names one folder: not empty, no control characters, none of
// " * / : < > ? \ |, not "." or "..", no leading or trailing dot or space.
bool ValidPackName(const std::string& name);
