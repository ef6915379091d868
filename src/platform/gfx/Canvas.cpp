#include "platform/gfx/Canvas.h"

#include "platform/gfx/Surface.h"

namespace gfx {

struct Canvas::State {
  Matrix matrix;
  IRect clip;
};

struct CanvasLayer {};

Canvas::Canvas(Surface* surface) : surface_(surface) {
  auto s = std::make_unique<State>();
  s->clip = surface->bounds();
  stack_.push_back(std::move(s));
}

Canvas::~Canvas() = default;

ISize Canvas::deviceSize() const { return surface_->dimensions(); }

int Canvas::save() {
  int n = getSaveCount();
  stack_.push_back(std::make_unique<State>(*stack_.back()));
  return n;
}

void Canvas::restore() {
  if (stack_.size() > 1) stack_.pop_back();
}

int Canvas::getSaveCount() const { return int(stack_.size()); }

void Canvas::restoreToCount(int count) {
  if (count < 1) count = 1;
  while (getSaveCount() > count) restore();
}

void Canvas::translate(float dx, float dy) { concat(Matrix::Translate(dx, dy)); }
void Canvas::scale(float sx, float sy) { concat(Matrix::Scale(sx, sy)); }
void Canvas::rotate(float degrees) { concat(Matrix::RotateDeg(degrees)); }
void Canvas::rotate(float degrees, float px, float py) {
  concat(Matrix::RotateDeg(degrees, {px, py}));
}
void Canvas::rotateRadians(float radians) { concat(Matrix::RotateRad(radians)); }
void Canvas::skew(float kx, float ky) { concat(Matrix::Skew(kx, ky)); }
void Canvas::concat(const Matrix& m) { stack_.back()->matrix.preConcat(m); }
void Canvas::setMatrix(const Matrix& m) { stack_.back()->matrix = m; }
void Canvas::resetMatrix() { stack_.back()->matrix = Matrix(); }
const Matrix& Canvas::getTotalMatrix() const { return stack_.back()->matrix; }

IRect Canvas::getDeviceClipBounds() const { return stack_.back()->clip; }

void Canvas::clear(Color c) {
  IRect r = stack_.back()->clip;
  if (r.isEmpty() || !surface_->prepareWrite()) return;
  PMColor v = PremultiplyColor(c);
  for (int y = r.top; y < r.bottom; ++y) {
    uint32_t* row =
        static_cast<uint32_t*>(surface_->pixels()) + size_t(y) * surface_->rowBytes() / 4;
    for (int x = r.left; x < r.right; ++x) row[x] = v;
  }
}

}  // namespace gfx
