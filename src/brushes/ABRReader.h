#pragma once
// Sampled brush tips of ".abr" files (versions 1, 2, 6, 7 and 10) as tip bitmaps:
// white paint whose coverage is the tip's grey value (all four bytes equal).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/Image.h"

struct TABRTip {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Depth = 0;
  bool Compressed = false;
  int64_t DataPos = 0;
  bool Valid = false;
};

// Returns false to stop the load after the tip just added.
using TTipCallback = std::function<bool()>;

// Reads from offset 0; returns the number of tips appended to list. A maxTips of 0
// or less means no limit.
int LoadABRBrushes(const std::vector<uint8_t>& data, std::vector<gfx::Image>& list, int maxSize,
                   int maxTips, const TTipCallback& onTip);
// 0 when the file cannot be read.
int LoadABRBrushes(const std::string& fileName, std::vector<gfx::Image>& list, int maxSize,
                   int maxTips, const TTipCallback& onTip);

// Reduces a grey tip so its longer side fits maxSize (block means).
void ShrinkTip(std::vector<uint8_t>& grey, int& w, int& h, int maxSize);
// ShrinkTip, then the tip bitmap; empty when it cannot be made.
gfx::Image TipToBitmap(std::vector<uint8_t> grey, int w, int h, int maxSize);
