#pragma once
// Developer benchmarks of the masked effect engine: they time and verify masked
// applications on a picture for a list of effect codes and write CSV files and PNG
// pictures into a folder. They run on a worker thread; what they need of the main
// window comes through the environment, whose calls run on the main thread.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

struct TBrushBenchEnv {
  gfx::Image Base, Source;
  // The five values stored for an effect (overrides already applied).
  std::function<std::array<int, 5>(int code)> Values;
  // MaskEffectCacheKey with the window's source picture and LUT.
  std::function<std::string(int code, const std::array<int, 5>& p, int& reach)> CacheKey;
  // Before every effect run: cancel flag off, shown picture := base.
  std::function<void(const gfx::Image& base)> BeforeRun;
};

// The effect list of the command line: "all" or empty gives the 41 codes 100-105,
// 200-204, 300-312, 400-405 and 500-510; otherwise codes separated by commas.
std::vector<int> BrushBenchEffects(const std::string& list);
// Exactly five values separated by commas, else none.
std::vector<int> BrushBenchOverrides(const std::string& list);

void RunBrushBench(const std::string& folder, const std::vector<int>& codes, bool engine,
                   const TBrushBenchEnv& env);
void RunBrushVerify(const std::string& folder, const std::vector<int>& codes,
                    const TBrushBenchEnv& env);
void RunBrushWorkBench(const std::string& folder, const std::vector<int>& codes,
                       const TBrushBenchEnv& env);
void RunFullBench(const std::string& folder, const std::vector<int>& codes,
                  const TBrushBenchEnv& env);

// Over the painted pixels of mask (the base's size) inside rect: the largest channel
// difference of a and b (images of the rect's size) and the share of pixels that differ.
void DiffUnderMask(const gfx::Image& a, const gfx::Image& b, const gfx::Image& mask,
                   const gfx::IRect& rect, int& largest, double& share);
