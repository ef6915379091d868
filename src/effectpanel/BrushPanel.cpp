#include "effectpanel/BrushPanel.h"

#include <QPushButton>

#include "core/Dictionary.h"

namespace {

QString Tr(const char* text) { return QString::fromStdString(TranslateText(text)); }

QPushButton* MakeButton(QWidget* parent, const char* name, int y) {
  auto* b = new QPushButton(parent);
  b->setObjectName(QLatin1String(name));
  b->setGeometry(22, y, 183, 40);
  b->setCursor(Qt::PointingHandCursor);
  b->setProperty("styleLookup", QStringLiteral("ghostbuttonstyle"));
  return b;
}

}  // namespace

bool OffersCustomBrushes(int code) {
  return code == 302 || code == 303 || code == 304 || code == 309 || code == 312;
}

TBrushPanel::TBrushPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("LoadBrushesWindow"));
  TestBrushButton = MakeButton(this, "TestBrushButton", 12);
  ResetBrushesButton = MakeButton(this, "ResetBrushesButton", 68);
  connect(TestBrushButton, &QPushButton::clicked, this, [this] {
    if (OnLoad) OnLoad();
  });
  connect(ResetBrushesButton, &QPushButton::clicked, this, [this] {
    if (OnReset) OnReset();
  });
  Retranslate();
  SetCustom(false);
}

void TBrushPanel::SetCustom(bool custom) {
  ResetBrushesButton->setVisible(custom);
  resize(225, custom ? 120 : 64);
}

void TBrushPanel::Retranslate() {
  TestBrushButton->setText(Tr("Load custom brushes"));
  ResetBrushesButton->setText(Tr("Reset brushes"));
}
