/*
 * Turns a requested family, size, weight and slant into a QFont, and measures text with it. Both
 * constructors and setSize end in resolve, which rebuilds the QFont and the synthetic styles
 * together, so the measuring methods can rely on them being current.
 */
#include "platform/gfx/Font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>

namespace gfx {

namespace {

// Text is laid out at 96 dpi, so that point size = 0.75 x pixel size exactly.
QPaintDevice* MeasureDevice() {
  // Created on the first call and then shared. 3780 dots per metre times 0.0254 is 96 dpi.
  static QImage* img = [] {
    auto* i = new QImage(1, 1, QImage::Format_Alpha8);
    i->setDotsPerMeterX(3780);
    i->setDotsPerMeterY(3780);
    return i;
  }();
  return img;
}

}  // namespace

Font::Font() { resolve(); }

Font::Font(const QString& family, float sizePx, int weight, FontSlant slant)
    : family_(family), size_(sizePx), weight_(weight), slant_(slant) {
  resolve();
}

bool Font::HasFamily(const QString& family) {
  return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

QString Font::RegisterFontFile(const QString& path) {
  int id = QFontDatabase::addApplicationFont(path);
  if (id < 0) return {};
  QStringList f = QFontDatabase::applicationFontFamilies(id);
  // A file may hold several families; only the first is reported.
  return f.isEmpty() ? QString() : f.first();
}

QStringList Font::Families() { return QFontDatabase::families(); }

void Font::setSize(float px) {
  size_ = px;
  resolve();
}

void Font::resolve() {
  qfont_ = family_.isEmpty() ? QFont() : QFont(family_);
  // Stores the default family's name, so family() is never left blank by an unnamed request if Qt
  // has a name for it.
  if (family_.isEmpty()) family_ = qfont_.family();
  // 16 px becomes 12 pt. The floor is there because Qt refuses sizes of zero or less; size_ keeps
  // the value as given.
  qfont_.setPointSizeF(std::max(0.01f, size_) * 0.75);
  qfont_.setHintingPreference(QFont::PreferNoHinting);
  fakeBold_ = false;
  skew_ = 0;
  bool hasBold = false, hasItalic = false;
  // Asks for the family really matched, so that a substitute's styles are examined rather than
  // those of a missing name.
  const QString fam = QFontInfo(qfont_).family();
  for (const QString& style : QFontDatabase::styles(fam)) {
    if (QFontDatabase::weight(fam, style) >= 600) hasBold = true;
    if (QFontDatabase::italic(fam, style)) hasItalic = true;
  }
  const bool wantBold = weight_ >= 600;
  if (wantBold && !hasBold) {
    fakeBold_ = true;
    // Regular weight is requested here so that emboldening is not applied twice.
    qfont_.setWeight(QFont::Normal);
  } else {
    qfont_.setWeight(QFont::Weight(std::clamp(weight_, 100, 900)));
  }
  if (slant_ == FontSlant::Italic) {
    if (hasItalic) {
      qfont_.setItalic(true);
    } else {
      skew_ = -0.25f;
    }
  }
}

float Font::measureText(const QString& text, Rect* tightBounds) const {
  QFontMetricsF fm(qfont_, MeasureDevice());
  if (tightBounds) {
    QRectF r = fm.tightBoundingRect(text);
    *tightBounds =
        Rect::MakeLTRB(float(r.left()), float(r.top()), float(r.right()), float(r.bottom()));
  }
  return float(fm.horizontalAdvance(text));
}

// Qt reports ascent as a positive height, hence the sign change.
FontMetrics Font::metrics() const {
  QFontMetricsF fm(qfont_, MeasureDevice());
  return {-float(fm.ascent()), float(fm.descent()), float(fm.leading())};
}

}  // namespace gfx
