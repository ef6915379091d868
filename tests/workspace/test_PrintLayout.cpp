/*
 * Pins the arithmetic that turns picture pixels, resolution and margins into paper millimetres,
 * preview pixels and printer dots, including the fallbacks for unusable input.
 */
#include <gtest/gtest.h>

#include "workspace/PrintLayout.h"

using namespace ws;

TEST(PrintLayout, PaperSizeFallsBackToA4) {
  EXPECT_EQ(PaperSizeMm({2480, 3508}, 10, 300, false), QSizeF(210, 297));
  EXPECT_EQ(PaperSizeMm({2480, 3508}, 300, 300, true),
            QSizeF(2480 / 300.0 * 25.4, 3508 / 300.0 * 25.4));
  EXPECT_EQ(PaperSizeMm({}, 0, 0, true), QSizeF(297, 210));
}

TEST(PrintLayout, PreviewModes) {
  const QSizeF box(309, 323), paper(210, 297);
  const auto fit = LayoutPreview(box, paper, 10, {200, 100}, PrintScaleMode::BestFit, 300);
  // A 20 pixel border on each side leaves 269 x 283 for the paper; the height is the tighter fit,
  // 283 / 297 = 0.953 pixels per millimetre.
  const double k = std::min(269 / 210.0, 283 / 297.0);
  EXPECT_NEAR(fit.paper.width(), 210 * k, 1e-9);
  EXPECT_NEAR(fit.paper.center().x(), box.width() / 2, 1e-9);
  EXPECT_NEAR(fit.printable.left() - fit.paper.left(), 10 * k, 1e-9);
  EXPECT_NEAR(fit.picture.width(), fit.printable.width(), 1e-9);
  EXPECT_NEAR(fit.picture.height(), fit.printable.width() / 2, 1e-9);
  const auto st = LayoutPreview(box, paper, 10, {200, 100}, PrintScaleMode::StretchToFill, 300);
  EXPECT_EQ(st.picture, st.printable);
  // A resolution of 0 counts as 96, so 300 pixels are 79.4 mm.
  const auto orig = LayoutPreview(box, paper, 10, {300, 300}, PrintScaleMode::OriginalSize, 0);
  EXPECT_NEAR(orig.picture.width(), 300 * k * 25.4 / 96, 1e-9);
}

TEST(PrintLayout, PrintPage) {
  const QSizeF page(2480, 3508);
  const QRectF st =
      LayoutPrintPage(page, 300, 300, 25.4, {10, 10}, PrintScaleMode::StretchToFill, 300);
  // 25.4 mm at 300 dots per inch is 300 dots a side: 2480 - 600 = 1880 and 3508 - 600 = 2908.
  EXPECT_EQ(st, QRectF(300, 300, 1880, 2908));
  const QRectF orig =
      LayoutPrintPage(page, 300, 300, 25.4, {600, 300}, PrintScaleMode::OriginalSize, 150);
  EXPECT_EQ(orig.size(), QSizeF(1200, 600));
  EXPECT_EQ(orig.center(), QRectF(QPointF(), page).center());
  const QRectF fit =
      LayoutPrintPage(page, 300, 300, 25.4, {100, 100}, PrintScaleMode::BestFit, 300);
  EXPECT_EQ(fit.size(), QSizeF(1880, 1880));
  EXPECT_TRUE(LayoutPrintPage(page, 300, 300, 0, {}, PrintScaleMode::BestFit, 300).isEmpty());
}
