#pragma once
// The guided tour's geometry: where the card goes beside the spotlight, where a line
// from a rectangle's centre leaves it, and the frame's easing step.
#include <QPointF>
#include <QRectF>
#include <QSizeF>

// The card's top-left in a box of size box for a card of size card; hole null: centred.
QPointF PlaceTourCard(QSizeF box, QSizeF card, const QRectF* hole);
// Where the line from r's centre towards p leaves r.
QPointF TourEdgePoint(const QRectF& r, QPointF p);
// The share of the way an eased value moves in a frame of dt seconds (dt at most 0.05).
double TourEase(double dt);
