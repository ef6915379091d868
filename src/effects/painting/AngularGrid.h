#pragma once
// The working context of the angular segmentation's stages and its random stream.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bl {

struct TBL5Grid {
  int W = 0, H = 0, N = 0;
  int Threads = 1;
  bool BigBlur = true;  // sigma >= 12 blurs through a block-reduced grid

  // Body(start, stop) over spans of spanSize on the cached pool for Threads.
  void Spans(int count, const std::function<void(int, int)>& body, int spanSize) const;
  void BlurPlane(const std::vector<float>& src, double sigma, std::vector<float>& dst) const;
  // 4-connected pieces of equal palette value, numbered from 1 by palette value,
  // then by the scan position of their first pixel. Returns the piece count.
  int ConnectedPieces(const std::vector<int>& pal, std::vector<int>& labels) const;
};

TBL5Grid MakeGrid(int w, int h, int threads);

// Writes highIndex + 1 raw floats as name + ".f32" into the angular segmentation's dump
// folder; nothing while that folder is unset. A file error raises.
void DumpPlane(const std::string& name, const float* buffer, int64_t highIndex);

struct TSplitMix64 {
  uint64_t State = 0;
};
void SplitMixSeed(TSplitMix64& r, int64_t seed);
uint64_t SplitMixNext(TSplitMix64& r);
double SplitMixUniform(TSplitMix64& r);  // [0, 1)

// A large Gaussian: block means, a blur of the reduced grid, bilinear enlargement.
void GaussBig(const TBL5Grid& g, const std::vector<float>& src, double sigma,
              std::vector<float>& dst);

}  // namespace bl
