#pragma once
// What the general SVG renderer reads with: the tag scanner, numbers and lengths,
// <style> rules, gradient colours, colours, transforms and the style of an element.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Paint.h"

struct TSvgStyle {
  std::string Fill = "black";
  std::string Stroke = "none";
  float StrokeWidth = 1;
  float Miter = 4;
  float Opacity = 1;
  float FillOpacity = 1;
  float StrokeOpacity = 1;
  gfx::StrokeCap Cap = gfx::StrokeCap::Butt;
  gfx::StrokeJoin Join = gfx::StrokeJoin::Miter;
  bool EvenOdd = false;
  bool Hidden = false;
  gfx::Matrix Matrix;
};

struct TSvgTag {
  std::string Name;  // lower case, namespace prefix dropped
  bool Closing = false;
  bool SelfClosing = false;
  std::map<std::string, std::string> Attrs;
  std::string Attr(const std::string& name) const {
    const auto it = Attrs.find(name);
    return it == Attrs.end() ? std::string() : it->second;
  }
};

// The tables of one render.
struct TSvgTables {
  std::map<std::string, std::string> Rules;      // selector -> declarations
  std::map<std::string, std::string> Gradients;  // lower-case id -> "c:colour", "r:id" or ""
};

// The next tag at or after pos; false at the end of the text.
bool NextTag(std::string_view text, size_t& pos, TSvgTag& tag);
std::vector<float> ParseNumberList(std::string_view text);
float ParseLength(std::string_view text, float def);
void ParseStyleSheet(std::string_view text, TSvgTables& tables);
std::string ResolveGradientColor(const TSvgTables& tables, std::string_view id);
// Opaque colours only; false for none, transparent and unknown values.
bool ParseColor(std::string_view text, const TSvgTables& tables, gfx::Color& color);
gfx::Matrix ParseTransform(std::string_view text);
void ApplyStyleProperty(TSvgStyle& style, const std::string& name, const std::string& value);
void ApplyStyleDeclarations(TSvgStyle& style, std::string_view text);
// style holds a copy of the parent's style on entry.
void ResolveElementStyle(TSvgStyle& style, const TSvgTag& tag, const TSvgTables& tables);
// The first pass: the style rules and the gradient colours of the whole text.
void ScanStylesAndGradients(std::string_view text, TSvgTables& tables);
