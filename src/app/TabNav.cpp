/*
 * Finds the controls under a root that the keyboard can reach, puts them in reading order and
 * moves the focus among them. TabNavMoveFocus collects the stops, drops those lying on a clickable
 * shape or expander header, and focuses the neighbour. Tags, click handlers and anchors set on the
 * controls beforehand steer the result. The focus ring is one shared overlay governed by the armed
 * flag: UpdateFocusRing shows it only when armed and then clears the flag, so it must be armed
 * anew before each update that should show it.
 */
#include "app/TabNav.h"

#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <algorithm>

#include "app/Controls.h"

namespace {

struct TClickEntry {
  TClickHandler Handler;
  const void* Identity = nullptr;
};

const char* const kTagProperty = "mqTabNavTag";
const char* const kClickProperty = "mqTabNavClick";  // the handler box's object name

// The anchors are held weakly: a destroyed one reads as null and the control's own position counts
// again.
QHash<const QWidget*, QPointer<QWidget>>& Anchors() {
  static QHash<const QWidget*, QPointer<QWidget>> map;
  return map;
}

bool gArmed = false;

// Click handlers live in a child object so that they die with their control.
struct TClickBox : QObject {
  TClickEntry Entry;
};

TClickBox* ClickBox(const QWidget* c) {
  if (!c) return nullptr;
  // Looks at direct children only. The cast relies on the object name, so no other child may use
  // that name.
  for (QObject* o : c->children())
    if (o->objectName() == QLatin1String(kClickProperty)) return static_cast<TClickBox*>(o);
  return nullptr;
}

// Qt's enabled state already includes the parents.
bool ShownAndEnabled(const QWidget* c) {
  // Visibility is tested relative to the window, so the stops can be collected even while the
  // window itself is hidden.
  return c->isVisibleTo(c->window()) && !c->isHidden() && c->isEnabled();
}

// Window coordinates make controls under different parents comparable.
QRect AbsRect(const QWidget* c) { return QRect(c->mapTo(c->window(), QPoint(0, 0)), c->size()); }

bool IsShapeOrExpander(const QWidget* c) {
  return (qobject_cast<const TShape*>(c) || qobject_cast<const TExpander*>(c)) &&
         HasClickHandler(c);
}

}  // namespace

qint64 TabNavTag(const QWidget* w) { return w ? w->property(kTagProperty).toLongLong() : 0; }
void SetTabNavTag(QWidget* w, qint64 tag) {
  if (w) w->setProperty(kTagProperty, tag);
}

// A control has at most one box: a second call replaces the handler in place, and an empty handler
// removes the box.
void SetClickHandler(QWidget* control, TClickHandler handler, const void* identity) {
  if (!control) return;
  TClickBox* box = ClickBox(control);
  if (!handler) {
    delete box;
    return;
  }
  if (!box) {
    box = new TClickBox;
    box->setObjectName(QLatin1String(kClickProperty));
    box->setParent(control);
  }
  box->Entry = {std::move(handler), identity};
}

bool HasClickHandler(const QWidget* control) { return ClickBox(control) != nullptr; }

bool CallClickHandler(QWidget* control) {
  TClickBox* box = ClickBox(control);
  if (!box) return false;
  TClickHandler h = box->Entry.Handler;  // the handler may replace itself
  h(control);
  return true;
}

// A scroll box is a frame around its content: the content's controls are the stops.
bool IsTabStop(const QWidget* c) {
  return c && !qobject_cast<const QScrollArea*>(c) && ShownAndEnabled(c) &&
         (c->focusPolicy() & Qt::TabFocus);
}

bool IsClickStop(const QWidget* c) {
  // The last test makes the two kinds of stop exclusive. Once MakeFocusable has run, a click stop
  // counts as a tab stop, which is why callers test IsTabStop afterwards.
  return c && HasClickHandler(c) && ShownAndEnabled(c) &&
         !c->testAttribute(Qt::WA_TransparentForMouseEvents) && !IsTabStop(c);
}

void MakeFocusable(QWidget* c) { c->setFocusPolicy(Qt::StrongFocus); }

// A control counts as inside itself, and a null control or container gives false.
bool IsInside(const QWidget* control, const QWidget* container) {
  for (const QWidget* w = control; w; w = w->parentWidget())
    if (w == container) return true;
  return false;
}

// Separate windows and skip-tagged controls are left out here, and since the walks descend through
// this list, so is everything inside them.
static QList<QWidget*> ChildControls(QWidget* parent) {
  QList<QWidget*> out;
  for (QObject* o : parent->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && TabNavTag(w) != TabNavSkipTag)
      out.append(w);
  return out;
}

// Goes on after the first hit, because click stops among the later siblings must become focusable
// too.
bool HasStopInside(QWidget* c) {
  bool found = false;
  for (QWidget* w : ChildControls(c)) {
    if (IsClickStop(w)) MakeFocusable(w);
    if (IsTabStop(w) || HasStopInside(w)) found = true;
  }
  return found;
}

void CollectTabStops(QWidget* parent, QList<QWidget*>& out) {
  QList<QWidget*> local;
  for (QWidget* w : ChildControls(parent)) {
    if (IsClickStop(w)) MakeFocusable(w);
    if (IsTabStop(w) || HasStopInside(w)) local.append(w);
  }
  // A container is placed among its siblings by its own corner and then expanded in place, so its
  // stops stay together.
  SortStopsReadingOrder(local);
  for (QWidget* w : local) {
    if (IsTabStop(w)) {
      out.append(w);
      // An expander is a stop and holds stops: its header first, then its content.
      if (qobject_cast<TExpander*>(w)) CollectTabStops(w, out);
    } else {
      CollectTabStops(w, out);
    }
  }
}

void SortStopsReadingOrder(QList<QWidget*>& list) {
  if (list.size() < 2) return;
  std::vector<TStopGeom> g;
  g.reserve(list.size());
  for (QWidget* c : list) {
    const QWidget* anchor = Anchors().value(c);
    const QPoint p = AbsRect(anchor ? anchor : c).topLeft();
    // The extra half pixel puts a control just after its anchor when both would have the same X.
    g.push_back({c, static_cast<float>(p.x()) + (anchor ? 0.5f : 0.f), static_cast<float>(p.y())});
  }
  std::stable_sort(g.begin(), g.end(), [](const TStopGeom& a, const TStopGeom& b) {
    return a.Y != b.Y ? a.Y < b.Y : a.X < b.X;
  });
  int row = 0;
  float top = g[0].Y;
  for (TStopGeom& s : g) {
    // Distance is measured from the row's first stop, not from the previous one: tops at 100, 110
    // and 120 give rows 0, 0 and 1.
    if (s.Y - top > 14) {
      ++row;
      top = s.Y;
    }
    s.Row = row;
  }
  // Rows are numbered before this sort because comparing pairs with a tolerance would not be a
  // consistent order, which std::stable_sort requires.
  std::stable_sort(g.begin(), g.end(), [](const TStopGeom& a, const TStopGeom& b) {
    if (a.Row != b.Row) return a.Row < b.Row;
    if (a.X != b.X) return a.X < b.X;
    return a.Y < b.Y;
  });
  for (size_t i = 0; i < g.size(); ++i) list[static_cast<int>(i)] = g[i].Control;
}

void DropCoveredStops(QList<QWidget*>& list) {
  QList<QWidget*> kept;
  for (QWidget* c : list) {
    bool covered = false;
    // Shapes and expanders are never dropped themselves; they are what covers the others.
    if (!IsShapeOrExpander(c)) {
      const QRect rc = AbsRect(c);
      const TClickBox* cb = ClickBox(c);
      for (QWidget* s : list) {
        if (s == c || !IsShapeOrExpander(s)) continue;
        // An expander's content lies below its header, not on it.
        if (qobject_cast<const TExpander*>(s) && IsInside(c, s)) continue;
        const QRect rs = AbsRect(s);
        const TClickBox* sb = ClickBox(s);
        const bool same =
            cb && sb && cb->Entry.Identity && cb->Entry.Identity == sb->Entry.Identity;
        // A centre on the shape is enough. With the same handler identity any overlap will do, so
        // a label that merely reaches into its button is not a second stop; null identities never
        // match.
        if (rs.contains(rc.center()) || (same && rs.intersects(rc))) {
          covered = true;
          break;
        }
      }
    }
    if (!covered) kept.append(c);
  }
  list = kept;
}

void TabNavMoveFocus(QWidget* root, QWidget* current, bool backward) {
  if (!root) return;
  QList<QWidget*> stops;
  CollectTabStops(root, stops);
  DropCoveredStops(stops);
  const int count = static_cast<int>(stops.size());
  if (count == 0) return;
  int index = current ? static_cast<int>(stops.indexOf(current)) : -1;
  // The focus may sit in an inner widget that is no stop itself, so the first stop containing it
  // stands in.
  if (index < 0 && current)
    for (int i = 0; i < count; ++i)
      if (IsInside(current, stops[i])) {
        index = i;
        break;
      }
  // The remainder of a negative number is negative in C++, hence the second step: going back from
  // 0 among 5 stops gives -1, then 4.
  const int next = (((backward ? index - 1 : index + 1) % count) + count) % count;
  stops[next]->setFocus(backward ? Qt::BacktabFocusReason : Qt::TabFocusReason);
}

void SetTabStopAnchor(QWidget* control, QWidget* anchor) {
  if (!control) return;
  if (anchor)
    Anchors().insert(control, anchor);
  else
    Anchors().remove(control);
}

QWidget* CreateFocusRing(QWidget* form) {
  auto* ring = new TShape(form, 0);
  ring->setObjectName(QStringLiteral("FFocusRing"));
  ring->SetHasStroke(true);
  ring->SetStroke(0xFF3B9AE1);
  ring->SetStrokeThickness(2);
  ring->SetRadius(15);
  ring->setAttribute(Qt::WA_TransparentForMouseEvents);
  ring->setFocusPolicy(Qt::NoFocus);
  ring->hide();
  return ring;
}

void ShowFocusRingAround(QWidget* ring, QWidget* control) {
  if (!ring || !control || !control->parentWidget()) return;
  // The ring must be a sibling of the control, as its geometry is in the parent's coordinates.
  // Changing the parent hides a widget, so show() has to follow.
  if (ring->parentWidget() != control->parentWidget()) ring->setParent(control->parentWidget());
  // A control of 100 x 20 at (10, 10) gets a ring of 104 x 24 at (8, 8).
  ring->setGeometry(control->geometry().adjusted(-2, -2, 2, 2));
  ring->raise();
  ring->show();
}

void HideFocusRing(QWidget* ring, QWidget* form) {
  if (!ring) return;
  ring->hide();
  // Back under the form, the ring is not destroyed along with the last control's parent.
  if (form && ring->parentWidget() != form) ring->setParent(form);
}

void UpdateFocusRing(QWidget* ring, QWidget* focused, QWidget* root, QWidget* form) {
  if (gArmed && focused && root && IsInside(focused, root))
    ShowFocusRingAround(ring, focused);
  else
    HideFocusRing(ring, form);
  DisarmFocusRing();
}

void ArmFocusRing() { gArmed = true; }
bool IsFocusRingArmed() { return gArmed; }
void DisarmFocusRing() { gArmed = false; }
