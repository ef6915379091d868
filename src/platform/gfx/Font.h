#pragma once
// Fonts through Qt's font machinery: family, weight, slant, size in pixels, with
// synthetic bold and skew when the face lacks them.
#include <QFont>
#include <QString>
#include <memory>

#include "platform/gfx/Geometry.h"

namespace gfx {

enum class FontSlant { Upright, Italic };

struct FontMetrics {
  float ascent = 0;   // negative: above the baseline, as the drawing layer reports it
  float descent = 0;  // positive: below the baseline
  float leading = 0;
};

class Font {
 public:
  Font();
  // weight 100..900 (400 regular, 700 bold). An unknown family falls back to Qt's
  // default typeface.
  Font(const QString& family, float sizePx, int weight = 400, FontSlant slant = FontSlant::Upright);

  // Whether the font database has the family (fontconfig substitutes silently).
  static bool HasFamily(const QString& family);
  // Registers a TTF/OTF file; returns its family name, empty on failure.
  static QString RegisterFontFile(const QString& path);
  static QStringList Families();

  const QString& family() const { return family_; }
  float size() const { return size_; }
  int weight() const { return weight_; }
  FontSlant slant() const { return slant_; }
  void setSize(float px);
  void setAntiAlias(bool aa) { antiAlias_ = aa; }
  bool antiAlias() const { return antiAlias_; }
  // Synthetic emboldening and skew applied because the face lacks the style.
  bool fakeBold() const { return fakeBold_; }
  float skewX() const { return skew_; }

  float measureText(const QString& text, Rect* tightBounds = nullptr) const;
  FontMetrics metrics() const;

  // The Qt font used for drawing (without the synthetic skew, which the canvas adds).
  const QFont& qfont() const { return qfont_; }

 private:
  void resolve();
  QString family_;
  float size_ = 12;
  int weight_ = 400;
  FontSlant slant_ = FontSlant::Upright;
  bool antiAlias_ = true;
  bool fakeBold_ = false;
  float skew_ = 0;
  QFont qfont_;
};

}  // namespace gfx
