#pragma once
// Script lines written from values, for the editor's Insert buttons. Every line reads
// back through ParseScript to the same values.
#include <string>

#include "effects/stylize/Truchet.h"

// v with at most `decimals` decimals (halves away from zero), trailing zeros dropped,
// a point as separator (the patterns "0.#" and "0.##").
std::string FormatScriptFloat(double v, int decimals);

std::string FormatEffectLine(int code, int p1, int p2, int p3, int p4, int p5, int angular,
                             bool smoothEdges);
std::string FormatTruchetTileLine(const TTruchetTileSet& tile);
std::string FormatBlendLine(const std::string& slot, int opacity, const std::string& mode);
std::string FormatTextureLine(int index, int strength, float scale);
std::string FormatFrameLine(int index, int margin, const std::string& colorText, int shadow);
std::string FormatBrushFrameLine(int width, const std::string& colorText, int brushSize);
std::string FormatTextLine(const std::string& x, const std::string& y, const std::string& text);
std::string FormatWatermarkLine(const std::string& x, const std::string& y,
                                const std::string& fileName, int alpha);
std::string FormatFontLine(const std::string& family, float size, const std::string& style,
                           const std::string& colorText);
