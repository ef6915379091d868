#pragma once
// The repository's paper texture as a grey plane, for engines that cannot reach the
// repository. The repository installs the source while it exists.
#include <functional>
#include <vector>

struct TGreyPlane {
  int W = 0, H = 0;
  std::vector<float> Values;  // W x H, row-major, 0..255
  bool Empty() const { return Values.empty(); }
};

using TPaperTextureSource = std::function<TGreyPlane()>;
void SetPaperTextureSource(TPaperTextureSource source);
// Main thread: an empty plane without a repository or a texture.
TGreyPlane PaperTextureGrey();
