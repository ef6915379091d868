#pragma once
// Colours: Color is 0xAARRGGBB unpremultiplied; PMColor is a premultiplied pixel
// as it lies in memory (bytes B, G, R, A on little-endian), read as one uint32
// with alpha in bits 24..31.
#include <algorithm>
#include <cstdint>

namespace gfx {

using Color = uint32_t;
using PMColor = uint32_t;

constexpr Color kColorTransparent = 0x00000000;
constexpr Color kColorBlack = 0xFF000000;
constexpr Color kColorWhite = 0xFFFFFFFF;

constexpr Color ColorSetARGB(unsigned a, unsigned r, unsigned g, unsigned b) {
  return (Color(a & 255) << 24) | (Color(r & 255) << 16) | (Color(g & 255) << 8) | Color(b & 255);
}
constexpr unsigned ColorGetA(Color c) { return c >> 24; }
constexpr unsigned ColorGetR(Color c) { return (c >> 16) & 255; }
constexpr unsigned ColorGetG(Color c) { return (c >> 8) & 255; }
constexpr unsigned ColorGetB(Color c) { return c & 255; }
constexpr Color ColorSetA(Color c, unsigned a) { return (c & 0x00FFFFFF) | (Color(a & 255) << 24); }

constexpr PMColor PackPM(unsigned a, unsigned r, unsigned g, unsigned b) {
  return (PMColor(a) << 24) | (PMColor(r) << 16) | (PMColor(g) << 8) | PMColor(b);
}
constexpr unsigned PMGetA(PMColor c) { return c >> 24; }
constexpr unsigned PMGetR(PMColor c) { return (c >> 16) & 255; }
constexpr unsigned PMGetG(PMColor c) { return (c >> 8) & 255; }
constexpr unsigned PMGetB(PMColor c) { return c & 255; }

// Exact round(a * b / 255) for a, b in 0..255.
constexpr unsigned MulDiv255(unsigned a, unsigned b) {
  unsigned p = a * b + 128;
  return (p + (p >> 8)) >> 8;
}

// Every channel of a premultiplied colour times c / 255, rounded.
constexpr PMColor ScalePM(PMColor p, unsigned c) {
  if (c >= 255) return p;
  return PackPM(MulDiv255(PMGetA(p), c), MulDiv255(PMGetR(p), c), MulDiv255(PMGetG(p), c),
                MulDiv255(PMGetB(p), c));
}

// Premultiplies with rounding: c * a / 255.
constexpr PMColor PremultiplyColor(Color c) {
  unsigned a = ColorGetA(c);
  return PackPM(a, MulDiv255(ColorGetR(c), a), MulDiv255(ColorGetG(c), a),
                MulDiv255(ColorGetB(c), a));
}

// Unpremultiplies by the layer's rule: min(255, (c * 255 + a / 2) / a), 0 for a = 0.
constexpr unsigned UnpremulChannel(unsigned c, unsigned a) {
  if (a == 0) return 0;
  unsigned v = (c * 255 + a / 2) / a;
  return v > 255 ? 255 : v;
}
constexpr Color UnpremultiplyPM(PMColor p) {
  unsigned a = PMGetA(p);
  if (a == 255) return p;
  return ColorSetARGB(a, UnpremulChannel(PMGetR(p), a), UnpremulChannel(PMGetG(p), a),
                      UnpremulChannel(PMGetB(p), a));
}

// The colour a premultiplied pixel stands for, unpremultiplied; clear where the pixel
// is fully transparent and so has none.
constexpr Color UnpremultiplyOr(PMColor p, Color clear) {
  return PMGetA(p) == 0 ? clear : UnpremultiplyPM(p);
}

// A colour with float channels, unpremultiplied, 0..1.
struct Color4f {
  float r = 0, g = 0, b = 0, a = 0;
  static Color4f FromColor(Color c) {
    return {ColorGetR(c) / 255.f, ColorGetG(c) / 255.f, ColorGetB(c) / 255.f, ColorGetA(c) / 255.f};
  }
  Color toColor() const {
    auto q = [](float v) { return unsigned(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    return ColorSetARGB(q(a), q(r), q(g), q(b));
  }
  PMColor premul() const {
    auto q = [](float v) { return unsigned(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    float aa = std::clamp(a, 0.f, 1.f);
    return PackPM(q(aa), q(r * aa), q(g * aa), q(b * aa));
  }
};

}  // namespace gfx
