#pragma once
// The look of the standard controls in each theme: a palette and a style sheet
// built from the dark designs' colours, mapped to light by the theme's tables.
#include <QPalette>
#include <QString>
#include <string>

// For the style named by ThemeStyleResourceName ("SORVANE_DARK", "SORVANE_LIGHT").
// Unknown names raise std::runtime_error.
QPalette ThemePalette(const std::string& styleName);
QString ThemeStyleSheet(const std::string& styleName);
// The application-wide sheet of Qt's own boxes (message, input, file and colour
// dialogs): the theme's colours and the window's font at its text size, with room for
// their texts and columns.
QString StockDialogStyleSheet(const std::string& styleName, const QString& fontFamily);
constexpr int kDialogFontPixels = 14;
