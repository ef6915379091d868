#pragma once
// Tab through everything a user can click, in reading order, and a blue ring around
// the element the keyboard focused. Knows no particular window. Main thread only.
#include <QWidget>
#include <functional>

// A control with this tag is skipped together with everything inside it.
constexpr qint64 TabNavSkipTag = 128704705;  // 0x07ABE0C1
qint64 TabNavTag(const QWidget* w);
void SetTabNavTag(QWidget* w, qint64 tag);

// A click handler of a drawn control (shape, label, icon, expander). Handlers with the
// same non-null identity count as the same method of the same object.
using TClickHandler = std::function<void(QWidget*)>;
void SetClickHandler(QWidget* control, TClickHandler handler, const void* identity = nullptr);
bool HasClickHandler(const QWidget* control);
// Calls the handler; false when there is none.
bool CallClickHandler(QWidget* control);

struct TStopGeom {
  QWidget* Control = nullptr;
  float X = 0, Y = 0;
  int Row = 0;
};

void TabNavMoveFocus(QWidget* root, QWidget* current, bool backward);
// nil anchor removes the registration.
void SetTabStopAnchor(QWidget* control, QWidget* anchor);

QWidget* CreateFocusRing(QWidget* form);
void UpdateFocusRing(QWidget* ring, QWidget* focused, QWidget* root, QWidget* form);
void HideFocusRing(QWidget* ring, QWidget* form);
void ShowFocusRingAround(QWidget* ring, QWidget* control);
void ArmFocusRing();
bool IsFocusRingArmed();
void DisarmFocusRing();

bool IsTabStop(const QWidget* c);
bool IsClickStop(const QWidget* c);
void MakeFocusable(QWidget* c);
bool HasStopInside(QWidget* c);
void CollectTabStops(QWidget* parent, QList<QWidget*>& out);
void SortStopsReadingOrder(QList<QWidget*>& list);
void DropCoveredStops(QList<QWidget*>& list);
bool IsInside(const QWidget* control, const QWidget* container);
