#pragma once
// Brush tips of ".afbrushes" files: a container of Zstandard or zlib entries whose
// "Brushes.dat" lists the brushes and whose tile entries hold their pixels.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "brushes/ABRReader.h"

struct TAFEntry {
  int64_t Offset = 0;
  int64_t Size = 0;
  int64_t PackedSize = 0;
};

// Names are the file's bytes, unconverted.
using TAFDirectory = std::map<std::string, TAFEntry>;

// Returns the number of tips appended; maxTips of 0 or less means no limit.
int LoadAFBrushes(const std::vector<uint8_t>& data, std::vector<gfx::Image>& list, int maxSize,
                  int maxTips, const TTipCallback& onTip);

bool ParseAFContainer(const std::vector<uint8_t>& b, TAFDirectory& entries);
// Empty when the sizes are out of range or the data does not unpack to exactly Size
// bytes; decoder errors pass to the caller.
std::vector<uint8_t> ExtractAFEntry(const std::vector<uint8_t>& b, const TAFEntry& e);
// The record [s, e) of doc as a grey mask; false when it holds no brush.
bool DecodeAFBrush(const std::vector<uint8_t>& b, const std::vector<uint8_t>& doc, int64_t s,
                   int64_t e, const TAFDirectory& entries, std::vector<uint8_t>& mask, int& w,
                   int& h);
void NormaliseTipPolarity(std::vector<uint8_t>& mask, int w, int h);
bool CropTipToInk(std::vector<uint8_t>& mask, int& w, int& h);
