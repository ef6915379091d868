/*
 * Works from its arguments alone, giving the card a whole-pixel position and the edge line an
 * exact point.
 */
#include "app/QuickStartGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

QPointF PlaceTourCard(QSizeF box, QSizeF card, const QRectF* hole) {
  const double BW = box.width(), BH = box.height(), CW = card.width(), CH = card.height();
  constexpr double kMargin = 16, kGap = 70;
  if (!hole) return {std::nearbyint((BW - CW) / 2), std::nearbyint((BH - CH) / 2)};
  const QRectF& R = *hole;
  // The inner max keeps the upper bound at 16 or more when the card is taller than the box, since
  // std::clamp needs ordered bounds.
  double y = std::clamp(R.center().y() - CH / 2, kMargin, std::max(kMargin, BH - CH - kMargin));
  double x;
  // In a box 1000 wide, a hole ending at 500 and a card 300 wide need 886, so the card starts at
  // 570.
  if (BW >= R.right() + kGap + CW + kMargin) {
    x = R.right() + kGap;
  } else if (R.left() - kGap - CW >= kMargin) {
    x = R.left() - kGap - CW;
  } else {
    x = std::clamp(R.center().x() - CW / 2, kMargin, std::max(kMargin, BW - CW - kMargin));
    y = BH >= R.bottom() + kGap + CH + kMargin ? R.bottom() + kGap
                                               : std::max(kMargin, R.top() - kGap - CH);
  }
  return {std::nearbyint(x), std::nearbyint(y)};
}

QPointF TourEdgePoint(const QRectF& r, QPointF p) {
  const QPointF c = r.center(), d = p - c;
  if (d.x() == 0 && d.y() == 0) return c;
  const double inf = std::numeric_limits<double>::infinity();
  const double sx = d.x() == 0 ? inf : (r.width() / 2) / std::fabs(d.x());
  const double sy = d.y() == 0 ? inf : (r.height() / 2) / std::fabs(d.y());
  // The smaller factor belongs to the side reached first; infinity rules out an axis without
  // movement.
  return c + d * std::min(sx, sy);
}

double TourEase(double dt) { return 1 - std::exp(-7 * std::min(0.05, std::max(0.0, dt))); }
