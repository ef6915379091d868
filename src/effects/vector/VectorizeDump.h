#pragma once
// The vectorizer's developer pictures, written into its dump folder only while it is set.
#include <cstdint>
#include <string>
#include <vector>

#include "effects/vector/VectorizeState.h"

// w x h opaque 0xAARRGGBB words as name + ".png".
void DumpVectPicture(const std::string& name, const std::vector<uint32_t>& px, int w, int h);
// Every pixel's label number as an opaque colour (its low 24 bits, red highest).
void DumpLabelMap(const TVectorizeWork& v, const std::string& name);
