#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include "workspace/ScreenPipette.h"

namespace {

// A shown window of one colour to pick from.
struct Swatch : QWidget {
  explicit Swatch(QColor c) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, c);
    setPalette(p);
    setGeometry(40, 40, 120, 80);
    show();
  }
};

TEST(ScreenPipette, LivePickTakeAndCancel) {
  Swatch red(QColor(200, 30, 40)), blue(QColor(20, 40, 220));
  blue.move(300, 40);
  QWidget host;
  host.setGeometry(500, 300, 100, 100);
  host.show();
  uint32_t colour = 0x80112233;
  int picks = 0;
  TPipetteButton b(
      &host, 26, [&] { return colour; }, [&](uint32_t c) { colour = c; });
  b.OnPick = [&](bool on) { picks += on ? 1 : 10; };
  b.show();
  EXPECT_FALSE(b.toolTip().isEmpty());

  b.StartPick();
  ASSERT_TRUE(b.Picking());
  b.PointerAt(blue.mapToGlobal(QPoint(60, 40)));
  EXPECT_EQ(colour, 0xFF1428DCu);  // live
  b.Take(red.mapToGlobal(QPoint(60, 40)));
  EXPECT_EQ(colour, 0xFFC81E28u);
  EXPECT_FALSE(b.Picking());
  EXPECT_EQ(picks, 11);

  // A cancel restores the colour the pick started with.
  b.StartPick();
  b.PointerAt(blue.mapToGlobal(QPoint(10, 10)));
  b.CancelPick();
  EXPECT_EQ(colour, 0xFFC81E28u);

  // One pick at a time in the whole program.
  TPipetteButton other(
      &host, 26, [&] { return colour; }, [&](uint32_t c) { colour = c; });
  b.StartPick();
  other.StartPick();
  EXPECT_TRUE(b.Picking());
  EXPECT_FALSE(other.Picking());
  b.CancelPick();
}

}  // namespace
