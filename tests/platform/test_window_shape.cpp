// Windows cut to their rounded body where the desktop cannot show see-through pixels.
#include <gtest/gtest.h>

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <memory>

#include "platform/WindowShape.h"

using plat::RoundedWindowRegion;

TEST(WindowShape, RoundedRegionCutsOnlyTheCorners) {
  const QRegion r = plat::RoundedWindowRegion(QSize(200, 100), 15);
  for (const QPoint& p : {QPoint(0, 0), QPoint(199, 0), QPoint(0, 99), QPoint(199, 99),
                          QPoint(2, 2), QPoint(197, 97)})
    EXPECT_FALSE(r.contains(p)) << p.x() << "," << p.y();
  for (const QPoint& p : {QPoint(15, 0), QPoint(0, 50), QPoint(199, 50), QPoint(100, 99),
                          QPoint(6, 6), QPoint(193, 93)})
    EXPECT_TRUE(r.contains(p)) << p.x() << "," << p.y();
  // Every corner is cut alike: a right or bottom edge keeps no pixel its mirror loses.
  for (const QSize size : {QSize(200, 100), QSize(31, 45), QSize(804, 750)}) {
    const QRegion m = RoundedWindowRegion(size, 15);
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < 16; ++x) {
        const int rx = size.width() - 1 - x, by = size.height() - 1 - y;
        ASSERT_EQ(m.contains(QPoint(x, y)), m.contains(QPoint(rx, y))) << x << "," << y;
        ASSERT_EQ(m.contains(QPoint(x, y)), m.contains(QPoint(x, by))) << x << "," << y;
      }
  }
  // A window smaller than two radii keeps a shape; none at all stays empty.
  EXPECT_TRUE(plat::RoundedWindowRegion(QSize(10, 8), 15).contains(QPoint(5, 4)));
  EXPECT_TRUE(plat::RoundedWindowRegion(QSize(0, 0), 15).isEmpty());
}

namespace {

// A window with a 10 px shadow margin around a rounded panel, and a second, smaller
// panel shown in place of the first one.
struct PanelWindow {
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
  QFrame* shadow = new QFrame(window.get());
  QFrame* panel = new QFrame(window.get());
  QFrame* small = new QFrame(window.get());
  plat::TWindowBodyMask* mask = nullptr;

  PanelWindow() {
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->resize(220, 120);
    for (QFrame* f : {shadow, panel}) f->setGeometry(10, 10, 200, 100);
    shadow->setGraphicsEffect(new QGraphicsDropShadowEffect(shadow));
    small->setGeometry(12, 12, 80, 40);
    small->hide();
    mask = new plat::TWindowBodyMask(window.get(), {{panel, 15}, {small, 8}}, {shadow});
  }
};

class WindowBodyMask : public ::testing::Test {
 protected:
  void TearDown() override { plat::OverrideTranslucentWindows(std::nullopt); }
};

}  // namespace

TEST_F(WindowBodyMask, OffscreenHasNoTranslucency) {
  EXPECT_FALSE(plat::TranslucentWindowsAvailable());
}

TEST_F(WindowBodyMask, WithoutTranslucencyTheMaskIsTheRoundedPanel) {
  plat::OverrideTranslucentWindows(false);
  PanelWindow w;
  w.window->show();
  const QRegion m = w.window->mask();
  EXPECT_EQ(m, RoundedWindowRegion({200, 100}, 15).translated(10, 10));
  for (const QPoint& p :
       {QPoint(5, 50), QPoint(215, 50), QPoint(100, 115), QPoint(11, 11), QPoint(208, 108)})
    EXPECT_FALSE(m.contains(p)) << p.x() << "," << p.y();
  for (const QPoint& p : {QPoint(10, 60), QPoint(209, 60), QPoint(110, 10), QPoint(20, 20)})
    EXPECT_TRUE(m.contains(p)) << p.x() << "," << p.y();
  EXPECT_FALSE(w.shadow->graphicsEffect()->isEnabled());
}

TEST_F(WindowBodyMask, MaskFollowsThePanels) {
  plat::OverrideTranslucentWindows(false);
  PanelWindow w;
  w.window->show();
  // A longer window and panel.
  w.window->resize(220, 300);
  w.panel->resize(200, 280);
  EXPECT_EQ(w.window->mask(), RoundedWindowRegion({200, 280}, 15).translated(10, 10));
  // The small panel in place of the large one, in a window of its size.
  w.panel->hide();
  w.small->show();
  w.window->resize(104, 64);
  EXPECT_EQ(w.window->mask(), RoundedWindowRegion({80, 40}, 8).translated(12, 12));
  // Shown again after being hidden.
  w.window->hide();
  w.small->hide();
  w.panel->show();
  w.window->show();
  EXPECT_EQ(w.window->mask(), RoundedWindowRegion({200, 280}, 15).translated(10, 10));
}

TEST_F(WindowBodyMask, WithTranslucencyNothingIsCut) {
  plat::OverrideTranslucentWindows(true);
  PanelWindow w;
  w.window->show();
  EXPECT_TRUE(w.window->mask().isEmpty());
  EXPECT_TRUE(w.shadow->graphicsEffect()->isEnabled());
  // A compositor that goes away: the next update cuts the window; one that returns
  // clears the mask and draws the shadow again.
  plat::OverrideTranslucentWindows(false);
  w.mask->Update();
  EXPECT_FALSE(w.window->mask().isEmpty());
  plat::OverrideTranslucentWindows(true);
  w.mask->Update();
  EXPECT_TRUE(w.window->mask().isEmpty());
  EXPECT_TRUE(w.shadow->graphicsEffect()->isEnabled());
}
