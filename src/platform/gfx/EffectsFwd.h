#pragma once
// The effect objects a Paint can carry. Their abstract bases live in Shader.h,
// ColorFilter.h, ImageFilter.h, MaskFilter.h and Blender.h; concrete kinds elsewhere.
#include <memory>

namespace gfx {

class Shader;
class ShaderContext;
class ColorFilter;
class ImageFilter;
class MaskFilter;
class Blender;
struct SamplingOptions;
enum class TileMode;

using ShaderPtr = std::shared_ptr<const Shader>;
using ColorFilterPtr = std::shared_ptr<const ColorFilter>;
using ImageFilterPtr = std::shared_ptr<const ImageFilter>;
using MaskFilterPtr = std::shared_ptr<const MaskFilter>;
using BlenderPtr = std::shared_ptr<const Blender>;

}  // namespace gfx
