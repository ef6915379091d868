#pragma once
// Many small anti-aliased shapes drawn into one premultiplied BGRA plane on the
// worker pool: the plane is cut into fixed bands of rows, each band drawing, in
// their order, the shapes that reach into it through a canvas of its own. The
// bands do not depend on the worker count, so neither does the result.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace gfx {
class Canvas;
}

namespace sketch {

class TBandedDraw {
 public:
  // pixels: w x h words, stride in words.
  TBandedDraw(uint32_t* pixels, int w, int h, ptrdiff_t stride, int bandRows = 64);

  // Registers shape number index covering the rows [top, bottom] (any values);
  // shapes must be added in drawing order.
  void Add(int index, float top, float bottom);
  void Clear();

  // draw(canvas, index) draws shape index in picture coordinates.
  using TDrawFn = std::function<void(gfx::Canvas& canvas, int index)>;
  // Called on the calling thread after each band it drew, with the bands done so far
  // and their total; an exception from it stops the bands not yet started and
  // leaves Draw.
  using TBetweenFn = std::function<void(int done, int total)>;
  void Draw(const TDrawFn& draw, const TBetweenFn& between = {}) const;
  int Bands() const { return static_cast<int>(Lists.size()); }

 private:
  uint32_t* Pixels;
  int W, H;
  ptrdiff_t Stride;
  int BandRows;
  std::vector<std::vector<int>> Lists;
};

}  // namespace sketch
