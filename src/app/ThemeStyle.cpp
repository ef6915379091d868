/*
 * Turns a style name into a QPalette and Qt style sheets, starting from colours written as they
 * appear in the dark design. Each public function first resolves the name to a light flag, then
 * sends its theme-dependent colours through MapThemeColor, or through MapThemeGrey for texts and a
 * few other greys. The accent 61B9D2 and the 111827 text on it bypass the mapping and look the
 * same in both themes. Nothing is kept between calls, so after a theme change the caller has to
 * build and apply the results again.
 */
#include "app/ThemeStyle.h"

#include <QStringList>
#include <stdexcept>

#include "app/Controls.h"
#include "app/Theme.h"

namespace {

// The match is exact and case-sensitive. An empty or unknown name throws, and since the callers
// ask here first, they throw before building anything.
bool IsLight(const std::string& styleName) {
  if (styleName == "SORVANE_LIGHT") return true;
  if (styleName == "SORVANE_DARK") return false;
  throw std::runtime_error("style resource not found: " + styleName);
}

// A designed (dark) colour in the style's theme.
QString C(uint32_t argb, bool light) {
  const uint32_t c = MapThemeColor(argb, light);
  // The alpha byte becomes a fraction with three decimals: 0x66 is 102, and 102 / 255 gives 0.400.
  // QString::number writes a decimal point in any locale, which the style sheet syntax needs.
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg((c >> 16) & 0xFF)
      .arg((c >> 8) & 0xFF)
      .arg(c & 0xFF)
      .arg(QString::number((c >> 24) / 255.0, 'f', 3));
}

// Drops the alpha, so it suits opaque colours only. The zero padding keeps six digits: 0x0000FF
// becomes #0000ff, not #ff.
QString G(uint32_t argb, bool light) {
  const uint32_t c = MapThemeGrey(argb, light);
  return QStringLiteral("#%1").arg(c & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

}  // namespace

QPalette ThemePalette(const std::string& styleName) {
  const bool light = IsLight(styleName);
  QPalette p;
  auto col = [&](uint32_t argb) { return ToQColor(MapThemeColor(argb, light)); };
  auto grey = [&](uint32_t argb) { return ToQColor(MapThemeGrey(argb, light)); };
  p.setColor(QPalette::Window, col(0xFF1F2937));
  p.setColor(QPalette::WindowText, grey(0xFFD5D5D5));
  p.setColor(QPalette::Base, col(0xFF111827));
  p.setColor(QPalette::AlternateBase, col(0xFF1E2A3C));
  p.setColor(QPalette::Text, grey(0xFFD5D5D5));
  p.setColor(QPalette::PlaceholderText, grey(0xFFB5B5B5));
  p.setColor(QPalette::Button, col(0xFF374151));
  p.setColor(QPalette::ButtonText, grey(0xFFD5D5D5));
  p.setColor(QPalette::ToolTipBase, col(0xFF1E2A3C));
  p.setColor(QPalette::ToolTipText, grey(0xFFD5D5D5));
  p.setColor(QPalette::Highlight, ToQColor(0xFF61B9D2));
  p.setColor(QPalette::HighlightedText, ToQColor(0xFF111827));
  p.setColor(QPalette::Mid, col(0xFF4B5563));
  p.setColor(QPalette::Dark, col(0xFF0C1624));
  p.setColor(QPalette::Light, col(0xFF545F72));
  // These must follow the calls without a colour group, because those set the role for all groups
  // and would overwrite the disabled greys.
  p.setColor(QPalette::Disabled, QPalette::WindowText, grey(0xFF999999));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, grey(0xFF999999));
  p.setColor(QPalette::Disabled, QPalette::Text, grey(0xFF999999));
  return p;
}

QString StockDialogStyleSheet(const std::string& styleName, const QString& fontFamily) {
  const bool L = IsLight(styleName);
  // Every box and everything in it; nothing else of the program.
  const auto scope = [](const char* part) {
    // The part is appended to each box name, since every selector in a comma list stands alone. "
    // QLineEdit" needs its leading space to mean a descendant: "QMessageBox QLineEdit,
    // QInputDialog QLineEdit, ...". An empty part selects the boxes themselves.
    QStringList out;
    for (const char* box : {"QMessageBox", "QInputDialog", "QFileDialog", "QColorDialog"})
      out << QStringLiteral("%1%2").arg(QLatin1String(box), QLatin1String(part));
    return out.join(QStringLiteral(", "));
  };
  QString s;
  // The four strings fill %1 to %4 in one call. The number needs its own arg call, which takes the
  // lowest marker left, %5.
  s += QStringLiteral("%1 { background: %2; color: %3; font-family: \"%4\"; font-size: %5px; }\n")
           .arg(scope(""), C(0xFF1F2937, L), G(0xFFD5D5D5, L), fontFamily)
           .arg(kDialogFontPixels);
  // By default Qt style sheets do not pass font and colour down to child widgets, so the
  // descendants get them by a rule of their own.
  s += QStringLiteral("%1 { color: %2; font-family: \"%3\"; font-size: %4px; }\n")
           .arg(scope(" *"), G(0xFFD5D5D5, L), fontFamily)
           .arg(kDialogFontPixels);
  s += QStringLiteral(
           "%1 { background: %2; border: none; border-radius: 8px; padding: 6px 18px; "
           "min-width: 80px; }\n"
           "%3 { background: %4; }\n"
           "%5 { border: 1px solid #61B9D2; }\n"
           "%6 { color: %7; }\n")
           .arg(scope(" QPushButton"), C(0xFF374151, L), scope(" QPushButton:hover"),
                C(0xFF4B5563, L), scope(" QPushButton:default"), scope(" QPushButton:disabled"),
                G(0xFF999999, L));
  // Three scopes joined by commas make twelve selectors, three kinds of field in four boxes. The
  // selection colours repeat the palette's fixed highlight pair.
  s += QStringLiteral(
           "%1 { background: %2; border: 1px solid %3; border-radius: 6px; padding: 4px 6px; "
           "selection-background-color: #61B9D2; selection-color: #111827; }\n")
           .arg(scope(" QLineEdit") + QStringLiteral(", ") + scope(" QComboBox") +
                    QStringLiteral(", ") + scope(" QSpinBox"),
                C(0xFF111827, L), C(0xFF545F72, L));
  s += QStringLiteral("%1 { border: none; background: transparent; width: 22px; }\n")
           .arg(scope(" QComboBox::drop-down"));
  // Names one more ancestor than the general item view rule below and so wins over it despite
  // coming first: the drop-down list keeps this background and takes the border and selected text
  // colour from below.
  s += QStringLiteral("%1 { background: %2; color: %3; selection-background-color: %4; }\n")
           .arg(scope(" QComboBox QAbstractItemView"), C(0xFF1E2A3C, L), G(0xFFD5D5D5, L),
                C(0xFF2D3B51, L));
  s += QStringLiteral(
           "%1 { background: %2; alternate-background-color: %3; border: 1px solid %4; "
           "border-radius: 6px; selection-background-color: %5; selection-color: %6; "
           "outline: none; }\n")
           .arg(scope(" QAbstractItemView"), C(0xFF111827, L), C(0xFF1E2A3C, L), C(0xFF545F72, L),
                C(0xFF2D3B51, L), G(0xFFFFFFFF, L));
  s += QStringLiteral(
           "%1 { background: %2; color: %3; border: none; border-right: 1px solid %4; "
           "padding: 4px 8px; }\n")
           .arg(scope(" QHeaderView::section"), C(0xFF1E2A3C, L), G(0xFFD5D5D5, L),
                C(0xFF545F72, L));
  // A message's text never squeezed into a narrow column; an input line room to type.
  s += QStringLiteral("%1 { min-width: 320px; }\n")
           .arg(QStringLiteral("QMessageBox QLabel#qt_msgbox_label, QInputDialog QLineEdit"));
  return s;
}

// The button rules select on the dynamic property styleLookup, so buttons without it are left
// alone. Qt matches such selectors when it polishes a widget; a property set later shows only
// after the widget is polished again.
QString ThemeStyleSheet(const std::string& styleName) {
  const bool L = IsLight(styleName);
  QString s;
  // The child chain reaches the viewport and the content widget inside it, which would otherwise
  // paint their own background over what lies behind the scroll area.
  s += QStringLiteral(
      "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }\n");
  s += QStringLiteral("QListWidget { background: transparent; border: none; outline: none; }\n");
  s += QStringLiteral("QListWidget::item { height: 25px; padding-left: 4px; }\n");
  s += QStringLiteral("QListWidget::item:hover { background: %1; border-radius: 6px; }\n")
           .arg(C(0x66415168, L));
  // The palette's highlighted text is dark for the accent; on this dark blue it would vanish.
  s += QStringLiteral(
           "QListWidget::item:selected { background: %1; color: %2; border-radius: 6px; }\n")
           .arg(C(0xFF2D3B51, L), G(0xFFFFFFFF, L));
  s += QStringLiteral(
           "QPushButton[styleLookup=\"mybuttonstyle\"] { background: %1; border: none; "
           "border-radius: 8px; padding: 4px 10px; }\n"
           "QPushButton[styleLookup=\"mybuttonstyle\"]:hover { background: %2; }\n")
           .arg(C(0xFF374151, L), C(0xFF4B5563, L));
  // Transparent until hovered, then tinted with alpha 0x40, that is 64 / 255 or about a quarter.
  s += QStringLiteral(
           "QPushButton[styleLookup=\"ghostbuttonstyle\"] { background: transparent; "
           "border: 1px solid %1; border-radius: 8px; padding: 4px 10px; }\n"
           "QPushButton[styleLookup=\"ghostbuttonstyle\"]:hover { background: %2; }\n")
           .arg(C(0xFF545F72, L), C(0x40415168, L));
  s += QStringLiteral(
           "QToolButton { background: transparent; border: none; border-radius: 6px; }\n"
           "QToolButton:hover { background: %1; }\n")
           .arg(C(0xFF2D3B51, L));
  // The handle is 14 high on a groove of 4, so a margin of -5 above and below lets it overhang
  // evenly, and radius 7 makes it a circle. %1 occurs twice: a disabled slider paints its filled
  // part in the groove colour and so loses the accent.
  s += QStringLiteral(
           "QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }\n"
           "QSlider::sub-page:horizontal { background: #61B9D2; border-radius: 2px; }\n"
           "QSlider::handle:horizontal { background: %2; width: 14px; height: 14px; "
           "margin: -5px 0; border-radius: 7px; }\n"
           "QSlider::sub-page:horizontal:disabled { background: %1; }\n"
           "QSlider::handle:horizontal:disabled { background: %3; }\n")
           .arg(C(0xFF4B5563, L), G(0xFFD5D5D5, L), C(0xFF545F72, L));
  // Zero-sized line buttons remove the arrows. The minimum height keeps the handle large enough to
  // grab in long lists.
  s += QStringLiteral(
           "QScrollBar:vertical { background: transparent; width: 8px; }\n"
           "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 24px; }\n"
           "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }\n"
           "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
           .arg(C(0xFF4B5563, L));
  s += QStringLiteral(
           "QToolTip { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; "
           "padding: 4px; }\n")
           .arg(C(0xFF1E2A3C, L), G(0xFFD5D5D5, L), C(0xFF545F72, L));
  s += QStringLiteral(
           "QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; }\n"
           "QMenu::item:selected { background: %4; }\n")
           .arg(C(0xFF314158, L), G(0xFFD5D5D5, L), C(0xFF545F72, L), C(0xFF415168, L));
  return s;
}
