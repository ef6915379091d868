/*
 * Stacks two buttons and forwards their clicks to the OnLoad and OnReset callbacks, either of
 * which may be empty. SetCustom shows or hides the lower button and sets the panel's size to
 * match, while Retranslate fills in both captions.
 */
#include "effectpanel/BrushPanel.h"

#include <QPainter>
#include <QPushButton>

#include "core/Dictionary.h"

namespace {

QString Tr(const char* text) { return QString::fromStdString(TranslateText(text)); }

// The look of the picker windows beside it.
QPushButton* MakeButton(QWidget* parent, const char* name, int y) {
  auto* b = new QPushButton(parent);
  b->setObjectName(QLatin1String(name));
  b->setGeometry(11, y, 200, 48);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

}  // namespace

bool OffersCustomBrushes(int code) {
  return code == 302 || code == 303 || code == 304 || code == 309 || code == 312;
}

TBrushPanel::TBrushPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("LoadBrushesWindow"));
  TestBrushButton = MakeButton(this, "TestBrushButton", 8);
  ResetBrushesButton = MakeButton(this, "ResetBrushesButton", 64);
  connect(TestBrushButton, &QPushButton::clicked, this, [this] {
    if (OnLoad) OnLoad();
  });
  connect(ResetBrushesButton, &QPushButton::clicked, this, [this] {
    if (OnReset) OnReset();
  });
  // The buttons are created without text, so this call gives them their first captions; SetCustom
  // then gives the panel its first size.
  Retranslate();
  SetCustom(false);
}

void TBrushPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(0xFF2D3B51));
  p.drawRoundedRect(QRectF(rect()), 15, 15);
}

// Both heights leave 8 below the last visible button: 8 + 48 + 8 = 64 and 64 + 48 + 8 = 120.
void TBrushPanel::SetCustom(bool custom) {
  ResetBrushesButton->setVisible(custom);
  resize(225, custom ? 120 : 64);
}

void TBrushPanel::Retranslate() {
  TestBrushButton->setText(Tr("Load custom brushes"));
  ResetBrushesButton->setText(Tr("Reset brushes"));
}
