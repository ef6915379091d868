/*
 * Builds the drop-down main menu and its language pop-up out of plain labels, icons and shapes,
 * and runs them by mouse and keyboard. FItems holds the shortcut, icon and command of each entry
 * label, and FPairs leads from a shortcut or icon back to its label, so all three act as one
 * entry. Entries start disabled and come alive through SetCommand; PairMenuIcons links the icons
 * once the entries are in place. Toggle opens the panel, clips it to the window and collects the
 * entries for the arrow keys. Scrolling moves the child widgets themselves, so their y positions
 * are relative to the visible panel.
 */
#include "app/MainMenu.h"

#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "app/Controls.h"
#include "app/MenuIcons.h"
#include "app/Theme.h"
#include "core/LanguageTable.h"

namespace {

// The panel's place in the window and its narrowest width; FitWidth may widen it.
constexpr int kMenuX = 14, kMenuY = 90, kMenuWidth = 370;
constexpr int kItemW = 259, kItemH = 22;
constexpr uint32_t kText = 0xFFD5D5D5;
constexpr uint32_t kSection = 0xFFB5B5B5;
constexpr uint32_t kLine = 0xFF545F72;

// Name becomes the label's object name, by which Item finds it, and also selects the icon.
// Shortcut is only displayed text: ShortcutCommand decides what a key does, so a changed key has
// to be changed in both places.
struct TDesignedItem {
  const char* Name;
  const char* Text;
  const char* Shortcut;
};

const TDesignedItem kFile[] = {{"OpenMI", "Open", "CTRL+O"},
                               {"SaveMI", "Save", "CTRL+S"},
                               {"PrintMI", "Print", "CTRL+P"},
                               {"QuitMI", "Quit", "CTRL+Q"}};
const TDesignedItem kEdit[] = {{"UndoMI", "Undo", "CTRL+Z"},
                               {"RedoMI", "Redo", "CTRL+SHIFT+Z"},
                               {"CopyMI", "Copy to clipboard", "CTRL+C"},
                               {"PasteMI", "Paste from clipboard", "CTRL+V"},
                               {"SplitViewMI", "View source image", "S"},
                               {"SwapMI", "Swap Source/Result", "F12"},
                               {"CombineMI", "Combine source/result", "F11"},
                               {"BatchMI", "Batch mode", "CTRL+B"},
                               {"ScriptMI", "Script Editor", "CTRL+E"},
                               {"AutoEnhanceMI", "Auto-enhance", "E"},
                               {"ClearCanvasMI", "Clear the canvas", "CTRL+N"},
                               {"EffectGalleryMI", "Effect gallery", "CTRL+G"}};
const TDesignedItem kHelp[] = {{"HelpMI", "Help", "F1"},
                               {"LanguageMI", "Language", "CTRL+L"},
                               {"InfoMI", "About Marquevellin", "F2"},
                               {"UpdateMI", "Check for update", "U"},
                               {"CoffeeMI", "How about a coffee?", "C"}};

// The label gets no geometry here; the caller places it.
QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, double size,
                  uint32_t colour) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setWordWrap(false);
  SetFontSize(l, size);
  SetFontColor(l, colour);
  return l;
}

// A disabled item's text; still plain to see while it is selected.
uint32_t Dimmed(uint32_t argb, bool selected) {
  // Only the alpha byte is replaced: 0xFFD5D5D5 becomes 0x66D5D5D5, 40% opaque, or 0xC0D5D5D5,
  // about 75%, when selected.
  return (argb & 0x00FFFFFFu) | (selected ? 0xC0000000u : 0x66000000u);
}

}  // namespace

TMainMenu::TMainMenu(QWidget* window) : QObject(window), FWindow(window) {
  FContainer = new TShape(window, 0xFF314158);
  FContainer->setObjectName(QStringLiteral("MenuContainer"));
  FContainer->SetHasStroke(true);
  FContainer->SetStroke(kLine);
  FContainer->SetStrokeThickness(2);
  FContainer->SetRadius(15);
  // With this attribute on, Qt would pass over the panel and its children for mouse events, and
  // neither clicks nor the Leave that closes the menu would arrive.
  FContainer->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  FContainer->installEventFilter(this);
  FContainer->hide();
  BuildDesignedItems();
  // Possible only after BuildDesignedItems, since SetCommand ignores a name it cannot find. The
  // menu stays open because the pop-up is placed beside it.
  SetCommand(
      QStringLiteral("LanguageMI"), [this] { LanguageMIClick(); }, false);
}

TMainMenu::~TMainMenu() = default;

// Creates the label, its right-aligned shortcut and its icon in one row. The shortcut is tied to
// the label at once through FPairs; the icon only gets its object name here and is linked later by
// PairMenuIcons.
QLabel* TMainMenu::AddItem(const QString& name, const QString& text, const QString& shortcut,
                           int y) {
  QLabel* l = MakeLabel(FContainer, name, text, 16, kText);
  l->setGeometry(kItemX, y, kItemW, kItemH);
  l->installEventFilter(this);
  QLabel* s = MakeLabel(FContainer, name + QStringLiteral("Shortcut"), shortcut, 14, kText);
  s->setGeometry(225, y + 2, 129, 17);
  s->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  s->installEventFilter(this);
  auto* icon = new TSvgIcon(MenuIconSvg(name), FContainer);
  icon->setObjectName(name + QStringLiteral("Icon"));
  icon->setGeometry(20, y + 1, 20, 20);
  icon->SetOverrideColor(kText);
  TItem& item = FItems[l];
  item.Shortcut = s;
  FPairs[s] = l;
  for (QWidget* w :
       {static_cast<QWidget*>(l), static_cast<QWidget*>(s), static_cast<QWidget*>(icon)}) {
    // Without a command an entry is disabled; SetCommand enables it.
    w->setEnabled(false);
    w->show();
  }
  return l;
}

// Lays the sections out from top to bottom with a running y. The FILE title stands at 14 and its
// first entry at 40; each entry adds kItemStep, and the dividing line with its gap adds 12 more.
void TMainMenu::BuildDesignedItems() {
  int y = 14;
  auto section = [&](const char* title, const TDesignedItem* items, size_t n, bool last) {
    QLabel* t = MakeLabel(FContainer, QStringLiteral("Section") + QLatin1String(title),
                          QLatin1String(title), 13, kSection);
    t->setGeometry(20, y, 200, 20);
    y += 26;
    for (size_t i = 0; i < n; ++i, y += kItemStep)
      AddItem(QLatin1String(items[i].Name), QLatin1String(items[i].Text),
              QLatin1String(items[i].Shortcut), y);
    if (last) return;
    auto* line = new TShape(FContainer, kLine);
    line->setObjectName(QStringLiteral("MenuLine") + QLatin1String(title));
    line->setGeometry(20, y + 2, kMenuWidth - 40, 1);
    y += 12;
  };
  section("FILE", kFile, std::size(kFile), false);
  section("EDIT", kEdit, std::size(kEdit), false);
  section("HELP", kHelp, std::size(kHelp), true);
  // The last item's bottom and a margin.
  FContainer->setGeometry(kMenuX, kMenuY, kMenuWidth, y - kItemStep + kItemH + 20);
}

// Adds a row with a narrower shortcut box. It still ends at x 354 like the others: 329 + 25 here,
// 225 + 129 in AddItem.
QLabel* TMainMenu::AddStartupItem(const QString& name, const QString& text, const QString& shortcut,
                                  int y) {
  QLabel* l = AddItem(name, text, shortcut, y);
  FItems[l].Shortcut->setGeometry(329, y + 3, 25, 17);
  if (TSvgIcon* icon = FContainer->findChild<TSvgIcon*>(name + QStringLiteral("Icon")))
    icon->move(20, y + 3);
  return l;
}

// Goes directly under CoffeeMI and makes the panel one step taller. Like the other Create
// functions it changes the panel's height, so it belongs before StoreFullHeight or the first
// Toggle, which records that height.
QLabel* TMainMenu::CreateUIZoomMenuItem() {
  QLabel* coffee = Item(QStringLiteral("CoffeeMI"));
  const int y = coffee->y() + kItemStep;
  QLabel* l = AddStartupItem(QStringLiteral("UIZoomMI"), QStringLiteral("Interface size"),
                             QStringLiteral("Z"), y);
  FContainer->resize(FContainer->width(), FContainer->height() + kItemStep);
  return l;
}

// The y of the next free row: under UIZoomMI if it exists, otherwise under CoffeeMI, or in
// CoffeeMI's own place when that entry is hidden.
int TMainMenu::StartupItemY() const {
  if (QLabel* zoom = Item(QStringLiteral("UIZoomMI"))) return zoom->y() + kItemStep;
  QLabel* coffee = Item(QStringLiteral("CoffeeMI"));
  return coffee->isHidden() ? coffee->y() : coffee->y() + kItemStep;
}

QLabel* TMainMenu::CreateAdvancedMenuItem() {
  const int y = StartupItemY();
  QLabel* l = AddStartupItem(QStringLiteral("AdvancedMI"), QStringLiteral("Advanced settings"),
                             QStringLiteral("A"), y);
  FContainer->resize(FContainer->width(), y + kItemH + 20);
  return l;
}

QLabel* TMainMenu::CreateQuickStartMenuItem() {
  QLabel* advanced = Item(QStringLiteral("AdvancedMI"));
  // Without AdvancedMI the subtracted and the added step cancel out, and the entry takes
  // StartupItemY itself.
  const int y = (advanced ? advanced->y() : StartupItemY() - kItemStep) + kItemStep;
  QLabel* l = AddStartupItem(QStringLiteral("QuickStartMI"), QStringLiteral("Quick start"),
                             QStringLiteral("Q"), y);
  FContainer->resize(FContainer->width(), y + 42);
  return l;
}

// Matches icons to labels by position, not by name: the icon lies left of kItemX, the label starts
// there, and their vertical centres differ by at most 10. For a row at y from AddItem both centres
// are y + 11; AddStartupItem puts the icon's at y + 13. Moving an icon further than that leaves it
// unpaired and without a click.
void TMainMenu::PairMenuIcons() {
  const QList<TSvgIcon*> icons = FContainer->findChildren<TSvgIcon*>(Qt::FindDirectChildrenOnly);
  const QList<QLabel*> labels = FContainer->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
  for (TSvgIcon* icon : icons) {
    // Skipping icons already paired lets this run again after entries were added, without
    // connecting a second click handler that would run the command twice.
    if (icon->x() >= kItemX || FPairs.count(icon)) continue;
    const double cy = icon->y() + icon->height() / 2.0;
    for (QLabel* l : labels) {
      if (std::abs(l->x() - kItemX) > 1) continue;
      if (std::abs(l->y() + l->height() / 2.0 - cy) > 10) continue;
      FPairs[icon] = l;
      FItems[l].Icon = icon;
      // SetCommand may have run before the icon was linked, so the state it gave the label is
      // copied here.
      icon->setEnabled(l->isEnabled());
      icon->setCursor(l->cursor());
      icon->installEventFilter(this);
      // The label may be destroyed before the icon; the click then does nothing.
      QPointer<QLabel> target(l);
      connect(icon, &TSvgIcon::Clicked, this, [this, target] {
        if (target) Click(target);
      });
      SyncMenuIcon(l);
      break;
    }
  }
}

// Copies the label's current text colour to its icon, taking the disabled colour for a disabled
// label. Call it after the label's colour or enabled state has changed; without a linked icon it
// does nothing.
void TMainMenu::SyncMenuIcon(QLabel* label) {
  if (TSvgIcon* icon = Icon(label)) {
    const QPalette::ColorGroup g = label->isEnabled() ? QPalette::Active : QPalette::Disabled;
    icon->SetOverrideColor(FromQColor(label->palette().color(g, QPalette::WindowText)));
  }
}

// Must run while the panel has its whole height, since Toggle later clips it and compares against
// this value.
void TMainMenu::StoreFullHeight() { FFullHeight = FContainer->height(); }

QLabel* TMainMenu::Item(const QString& name) const {
  for (const auto& [label, item] : FItems)
    if (label->objectName() == name) return const_cast<QLabel*>(label);
  return nullptr;
}

QLabel* TMainMenu::ShortcutLabel(const QLabel* item) const {
  const auto it = FItems.find(item);
  return it == FItems.end() ? nullptr : it->second.Shortcut;
}

TSvgIcon* TMainMenu::Icon(const QLabel* item) const {
  const auto it = FItems.find(item);
  return it == FItems.end() ? nullptr : it->second.Icon;
}

// An empty command disables the entry again. An unknown name is ignored, so commands may be set
// for entries that were not created.
void TMainMenu::SetCommand(const QString& name, std::function<void()> command, bool closesMenu) {
  QLabel* l = Item(name);
  if (!l) return;
  TItem& item = FItems[l];
  const bool on = static_cast<bool>(command);
  item.Command = std::move(command);
  item.ClosesMenu = closesMenu;
  for (QWidget* w : {static_cast<QWidget*>(l), static_cast<QWidget*>(item.Shortcut),
                     static_cast<QWidget*>(item.Icon)}) {
    // The icon is null until PairMenuIcons has run.
    if (!w) continue;
    w->setEnabled(on);
    w->setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  // Comes after setEnabled because SyncMenuIcon picks the colour by the label's enabled state.
  SetLabelColor(l, ItemColor(false));
  SyncMenuIcon(l);
}

bool TMainMenu::HasCommand(const QLabel* item) const {
  const auto it = FItems.find(item);
  return it != FItems.end() && static_cast<bool>(it->second.Command);
}

void TMainMenu::Click(QLabel* item) {
  const auto it = FItems.find(item);
  if (it == FItems.end() || !it->second.Command) return;
  // A copy, so the function stays alive even if the command replaces itself through SetCommand
  // while it runs.
  const std::function<void()> command = it->second.Command;
  if (it->second.ClosesMenu) CloseMainMenu();
  command();
}

bool TMainMenu::IsOpen() const { return !FContainer->isHidden(); }

bool TMainMenu::LanguagePopupVisible() const {
  return FLanguagePopup && !FLanguagePopup->isHidden();
}

// Widens the panel for the longest text and the longest shortcut, measured in each label's own
// font. It should run again after the texts change.
void TMainMenu::FitWidth() {
  int textW = 0, keyW = 0;
  for (const auto& [label, item] : FItems) {
    textW = std::max(textW, QFontMetrics(label->font()).horizontalAdvance(label->text()));
    if (item.Shortcut)
      keyW = std::max(keyW,
                      QFontMetrics(item.Shortcut->font()).horizontalAdvance(item.Shortcut->text()));
  }
  // The designed width, or wider when a translated entry would run into its shortcut.
  const int width = std::max(kMenuWidth, kItemX + textW + 24 + keyW + 16);
  for (const auto& [label, item] : FItems) {
    auto* l = const_cast<QLabel*>(label);
    // Keeps the designed gap on the right: at width 370 this gives exactly kItemW, 259, and at 400
    // it gives 289. The shortcut's right edge likewise stays 16 from the panel's edge.
    l->resize(width - kItemX - (kMenuWidth - kItemX - kItemW), l->height());
    if (item.Shortcut) item.Shortcut->move(width - 16 - item.Shortcut->width(), item.Shortcut->y());
  }
  for (TShape* line : FContainer->findChildren<TShape*>(Qt::FindDirectChildrenOnly))
    if (line->objectName().startsWith(QStringLiteral("MenuLine")))
      line->resize(width - 40, line->height());
  FContainer->resize(width, FContainer->height());
  // The width without a scroll bar. Toggle adds the bar's strip to it, and the flag keeps Toggle
  // from overwriting it with the panel's current width.
  FMenuBaseWidth = width;
  FBaseWidthTaken = true;
}

// --- opening, closing, scrolling ---

void TMainMenu::Toggle() {
  // Taken once, because the panel's width may later include the 14 pixels of the scroll bar strip.
  if (!FBaseWidthTaken) {
    FBaseWidthTaken = true;
    FMenuBaseWidth = FContainer->width();
  }
  // Has to happen before the panel is clipped below.
  if (FFullHeight <= 0) StoreFullHeight();
  // Scrolling back to 0 returns the children to their laid-out places before the panel is measured
  // again.
  SetMenuScroll(0);
  FContainer->resize(FContainer->width(), FFullHeight);
  FContainer->setVisible(FContainer->isHidden());
  // The closing half of the toggle. The selected index is kept in FMenuLastSel so that the next
  // opening starts at the same entry.
  if (FContainer->isHidden()) {
    if (FLanguagePopup) FLanguagePopup->hide();
    if (FMenuSelIndex >= 0) FMenuLastSel = FMenuSelIndex;
    FMenuSelIndex = -1;
    FLangSelIndex = -1;
    return;
  }
  // The room down to 10 pixels above the window's bottom, but at least 200. A window 600 high with
  // the panel at y 90 leaves 500.
  const int available = std::max(200, FWindow->height() - FContainer->y() - 10);
  if (FContainer->height() > available) FContainer->resize(FContainer->width(), available);
  const int h = FContainer->height();
  const int base = static_cast<int>(std::lround(FMenuBaseWidth));
  if (FFullHeight > h) {
    if (!FMenuScrollBar) {
      FMenuScrollBar = new QScrollBar(Qt::Vertical, FContainer);
      FMenuScrollBar->setObjectName(QStringLiteral("MenuScrollBar"));
      connect(FMenuScrollBar, &QScrollBar::valueChanged, this, [this](int v) { SetMenuScroll(v); });
    }
    // The bar gets its own strip to the right of the entries: with a base of 370 the panel is 384
    // wide and the bar stands at x 370.
    FContainer->resize(base + 14, h);
    FMenuScrollBar->setGeometry(base, 14, 10, h - 28);
    // Keeps the setup calls from reaching SetMenuScroll through valueChanged.
    const QSignalBlocker block(FMenuScrollBar);
    // The range is the part that does not fit: a full height of 700 shown in 500 scrolls from 0 to
    // 200, the limit SetMenuScroll also clamps to.
    FMenuScrollBar->setRange(0, FFullHeight - h);
    FMenuScrollBar->setPageStep(h);
    FMenuScrollBar->setSingleStep(kItemStep);
    FMenuScrollBar->setValue(0);
    FMenuScrollBar->show();
    FMenuScrollBar->raise();
  } else {
    FContainer->resize(base, h);
    if (FMenuScrollBar) FMenuScrollBar->hide();
  }
  FContainer->raise();
  // Collected anew at each opening, since entries may have been added or hidden. It resets the
  // selection, so the old one is restored afterwards.
  CollectMenuItems();
  if (FMenuLastSel >= 0 && FMenuLastSel < static_cast<int>(FMenuItems.size()))
    SelectMenuItem(FMenuLastSel);
}

// Returns the index that was selected, or -1. It clears both selections, so a caller that still
// needs one must read it first, as MenuHandleKey does. Calling it on a closed menu does no harm to
// FMenuLastSel, which changes only when something was selected.
int TMainMenu::CloseMainMenu() {
  const int old = FMenuSelIndex;
  if (FLanguagePopup) FLanguagePopup->hide();
  if (!FContainer->isHidden()) FContainer->hide();
  if (FMenuSelIndex >= 0) FMenuLastSel = FMenuSelIndex;
  FMenuSelIndex = -1;
  FLangSelIndex = -1;
  return old;
}

// Decides by the real cursor position: the menu stays open while the pointer is over the panel or
// the visible language pop-up, which is not a child of the panel.
void TMainMenu::MenuContainerMouseLeave() {
  const QPoint global = QCursor::pos();
  if (FContainer->rect().contains(FContainer->mapFromGlobal(global))) return;
  if (LanguagePopupVisible() &&
      FLanguagePopup->rect().contains(FLanguagePopup->mapFromGlobal(global)))
    return;
  FContainer->hide();
  if (FLanguagePopup) FLanguagePopup->hide();
}

// Scrolls by moving each child widget except the scroll bar. The position is clamped to the hidden
// height, so callers may pass values beyond either end.
void TMainMenu::SetMenuScroll(double y) {
  const int full = FFullHeight > 0 ? FFullHeight : FContainer->height();
  y = std::clamp(y, 0.0, std::max(0.0, static_cast<double>(full - FContainer->height())));
  if (y == FMenuScrollY) return;
  // The difference of the rounded positions, not the rounded difference, so fractions do not add
  // up to a drift: going from 0 to 0.4 moves nothing, and from 0.4 to 0.8 moves one pixel.
  const int dy = static_cast<int>(std::lround(y)) - static_cast<int>(std::lround(FMenuScrollY));
  for (QObject* c : FContainer->children())
    if (auto* w = qobject_cast<QWidget*>(c); w && w != FMenuScrollBar) w->move(w->x(), w->y() - dy);
  FMenuScrollY = y;
  if (FMenuScrollBar) {
    // Otherwise setValue would call back into this function through valueChanged.
    const QSignalBlocker block(FMenuScrollBar);
    FMenuScrollBar->setValue(static_cast<int>(std::lround(y)));
  }
  // The pop-up was placed level with its entry, which has just moved.
  if (FLanguagePopup) FLanguagePopup->hide();
}

bool TMainMenu::MouseWheel(int delta) {
  if (!IsOpen() || FFullHeight <= FContainer->height()) return false;
  // One wheel notch is 120 units and scrolls 58 pixels; a positive delta scrolls towards the top.
  // The event counts as taken even at the end of the range.
  SetMenuScroll(FMenuScrollY - delta / 120.0 * 58);
  return true;
}

// --- keyboard selection ---

namespace {

std::vector<QLabel*> SortedByY(std::vector<QLabel*> labels) {
  std::stable_sort(labels.begin(), labels.end(),
                   [](const QLabel* a, const QLabel* b) { return a->y() < b->y(); });
  return labels;
}

}  // namespace

// Finds the entries by their left edge, kItemX, which leaves out section titles and shortcuts.
// Hidden entries are skipped but disabled ones stay in the list, so the arrow keys can stop on
// them. Sorting is needed because findChildren does not go by position.
void TMainMenu::CollectMenuItems() {
  std::vector<QLabel*> found;
  for (QLabel* l : FContainer->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (!l->isHidden() && std::abs(l->x() - kItemX) < 1) found.push_back(l);
  FMenuItems = SortedByY(std::move(found));
  FMenuSelIndex = -1;
}

void TMainMenu::CollectLanguageItems() {
  std::vector<QLabel*> found;
  if (FLanguagePopup)
    for (QLabel* l : FLanguagePopup->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
      found.push_back(l);
  FLangItems = SortedByY(std::move(found));
}

// Reads the theme at the time of the call, so colours already given to labels change only when
// RefreshColors runs.
uint32_t TMainMenu::ItemColor(bool selected) const {
  if (!selected) return ThemeGrey(kText);
  return ThemeMode == 1 ? 0xFF61B9D2 : 0xFFFFFFFF;
}

// Sets the disabled colour as well, since Qt draws a disabled label from another palette group.
// The palette is read after SetFontColor so that its change is kept.
void TMainMenu::SetLabelColor(QLabel* label, uint32_t argb, bool selected) {
  SetFontColor(label, argb);
  QPalette p = label->palette();
  p.setColor(QPalette::Disabled, QPalette::WindowText, ToQColor(Dimmed(argb, selected)));
  label->setPalette(p);
}

// Resets all labels before colouring one, which also clears a leftover hover colour. An index
// outside the list leaves them all plain. Language labels have no icon, so the last loop does
// nothing for them.
void TMainMenu::HighlightMenuItems(const std::vector<QLabel*>& labels, int index) {
  for (QLabel* l : labels) SetLabelColor(l, ItemColor(false));
  if (index >= 0 && index < static_cast<int>(labels.size()))
    SetLabelColor(labels[index], ItemColor(true), true);
  for (QLabel* l : labels) SyncMenuIcon(l);
}

void TMainMenu::SelectMenuItem(int index) {
  if (FMenuItems.empty()) return;
  const int n = static_cast<int>(FMenuItems.size());
  // Wraps round at both ends. With nothing selected, -1, the down key gives 0 and the up key gives
  // -2, which becomes the last entry.
  if (index < 0) index = n - 1;
  if (index >= n) index = 0;
  FMenuSelIndex = index;
  HighlightMenuItems(FMenuItems, index);
  const int y = FMenuItems[index]->y();
  // Brings the entry into view with a margin of 10. In a panel 500 high an entry at y 490 scrolls
  // by 490 + 32 - 500 = 22 and ends up at 468, its bottom at 490.
  if (y < 10) SetMenuScroll(FMenuScrollY + (y - 10));
  if (y + 32 > FContainer->height()) SetMenuScroll(FMenuScrollY + (y + 32 - FContainer->height()));
}

void TMainMenu::SelectLanguageItem(int index) {
  if (FLangItems.empty()) return;
  const int n = static_cast<int>(FLangItems.size());
  if (index < 0) index = n - 1;
  if (index >= n) index = 0;
  FLangSelIndex = index;
  HighlightMenuItems(FLangItems, index);
}

void TMainMenu::OpenLanguageSubmenuByKey() {
  // LanguageMIClick toggles, so calling it with the pop-up already open would close it.
  if (!LanguagePopupVisible()) LanguageMIClick();
  QLabel* language = Item(QStringLiteral("LanguageMI"));
  const auto it = std::find(FMenuItems.begin(), FMenuItems.end(), language);
  if (it != FMenuItems.end()) SelectMenuItem(static_cast<int>(it - FMenuItems.begin()));
  CollectLanguageItems();
  SelectLanguageItem(0);
}

// Returns true and sets key to 0 when the menu used the key; otherwise key stays as it was and the
// caller may go on with it. An open language pop-up gets the keys before the menu does.
bool TMainMenu::MenuHandleKey(int& key) {
  if (!IsOpen()) return false;
  const bool up = key == Qt::Key_Up, down = key == Qt::Key_Down;
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  const bool escape = key == Qt::Key_Escape;
  if (LanguagePopupVisible()) {
    if (enter) {
      const int chosen = FLangSelIndex;
      if (chosen >= 0 && chosen < static_cast<int>(FLangItems.size())) {
        // Read before CloseMainMenu, and the callback runs only after everything is closed.
        const int language = FLangItems[chosen]->property("mqLanguage").toInt();
        CloseMainMenu();
        if (OnLanguageChosen) OnLanguageChosen(language);
      }
    } else if (escape || key == Qt::Key_Left) {
      // Closes just the pop-up; the menu stays open with its entry highlighted again.
      FLanguagePopup->hide();
      if (FMenuSelIndex >= 0) SelectMenuItem(FMenuSelIndex);
    } else if (up || down) {
      SelectLanguageItem(FLangSelIndex + (up ? -1 : 1));
    } else {
      return false;
    }
  } else if (enter || key == Qt::Key_Right) {
    // The right arrow opens the language pop-up and does nothing on other entries, yet it still
    // counts as used.
    if (FMenuSelIndex >= 0 && FMenuSelIndex < static_cast<int>(FMenuItems.size())) {
      QLabel* item = FMenuItems[FMenuSelIndex];
      if (item->objectName() == QLatin1String("LanguageMI")) {
        OpenLanguageSubmenuByKey();
      } else if (enter) {
        const auto it = FItems.find(item);
        // Enter on a disabled entry finds an empty command and merely closes the menu. Unlike
        // Click, this closes the menu whatever ClosesMenu says.
        const std::function<void()> command =
            it != FItems.end() ? it->second.Command : std::function<void()>();
        CloseMainMenu();
        if (command) command();
      }
    }
  } else if (escape) {
    CloseMainMenu();
  } else if (up || down) {
    SelectMenuItem(FMenuSelIndex + (up ? -1 : 1));
  } else {
    return false;
  }
  key = 0;
  return true;
}

// --- the language pop-up ---

void TMainMenu::BuildLanguagePopup() {
  // A child of the window, not of the panel, so it can stand beside the panel without being cut
  // off at its edge.
  FLanguagePopup = new TShape(FWindow, ThemeColor(0xFF314158));
  FLanguagePopup->setObjectName(QStringLiteral("LanguagePopup"));
  FLanguagePopup->SetHasStroke(true);
  FLanguagePopup->SetStroke(ThemeColor(kLine));
  FLanguagePopup->SetStrokeThickness(2);
  FLanguagePopup->SetRadius(10);
  FLanguagePopup->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  FLanguagePopup->resize(160, 365);
  auto* shadow = new QGraphicsDropShadowEffect(FLanguagePopup);
  shadow->setColor(QColor(0, 0, 0, 128));
  // A distance of 4 along the diagonal, about 2.83 to the right and 2.83 down.
  shadow->setOffset(4 * std::sqrt(0.5), 4 * std::sqrt(0.5));
  shadow->setBlurRadius(8);
  FLanguagePopup->setGraphicsEffect(shadow);
  for (size_t i = 0; i < InterfaceLanguages.size(); ++i) {
    QLabel* l = MakeLabel(FLanguagePopup, QStringLiteral("LangOption%1").arg(i),
                          QString::fromUtf8(InterfaceLanguages[i].ShownAs), 16, ThemeGrey(kText));
    l->setGeometry(15, 5 + 25 * static_cast<int>(i), 130, 22);
    l->setCursor(Qt::PointingHandCursor);
    // Marks the label as a language choice for eventFilter and carries its index in
    // InterfaceLanguages, which OnLanguageChosen receives.
    l->setProperty("mqLanguage", static_cast<int>(i));
    l->installEventFilter(this);
  }
  FLanguagePopup->hide();
}

// Builds the pop-up on first use, places it and toggles it.
void TMainMenu::LanguageMIClick() {
  if (!FLanguagePopup) BuildLanguagePopup();
  QLabel* entry = Item(QStringLiteral("LanguageMI"));
  // Beside the menu, not over the entry's shortcut label.
  const int x = FContainer->x() + FContainer->width() + 6;
  int y = FContainer->y() + entry->y();
  const int h = FLanguagePopup->height();
  // Moves the pop-up up when it would pass the window's bottom: with a height of 365 in a window
  // of 600 the lowest y is 230. In a window too low for it, it starts at 5.
  if (y + h > FWindow->height() - 5) y = std::max(5, FWindow->height() - h - 5);
  FLanguagePopup->move(x, y);
  FLanguagePopup->setVisible(FLanguagePopup->isHidden());
  FLanguagePopup->raise();
}

// Gives every entry its plain colour first, then colours the selected ones again, as the first
// loop wipes their highlight.
void TMainMenu::RefreshColors() {
  for (const auto& [label, item] : FItems) {
    auto* l = const_cast<QLabel*>(label);
    SetLabelColor(l, ItemColor(false));
    SyncMenuIcon(l);
  }
  if (IsOpen() && FMenuSelIndex >= 0) HighlightMenuItems(FMenuItems, FMenuSelIndex);
  if (LanguagePopupVisible() && FLangSelIndex >= 0) HighlightMenuItems(FLangItems, FLangSelIndex);
}

// --- hover and clicks ---

void TMainMenu::LabelMouseEnter(QLabel* label) {
  // Hovering only recolours the entry; FMenuSelIndex, which the arrow keys move, is left alone.
  SetLabelColor(label, ItemColor(true), true);
  SyncMenuIcon(label);
}

void TMainMenu::LabelMouseLeave(QLabel* label) {
  SetLabelColor(label, ItemColor(false));
  SyncMenuIcon(label);
}

// Leads from an entry's label, shortcut or linked icon to the label. Other objects, language
// labels among them, give null.
QLabel* TMainMenu::ItemOf(QObject* o) const {
  if (auto* l = qobject_cast<QLabel*>(o); l && FItems.count(l)) return l;
  const auto it = FPairs.find(o);
  return it == FPairs.end() ? nullptr : it->second;
}

bool TMainMenu::eventFilter(QObject* watched, QEvent* e) {
  if (watched == FContainer) {
    // The panel itself is watched only for the pointer leaving; its events are not held back.
    if (e->type() == QEvent::Leave) MenuContainerMouseLeave();
    return false;
  }
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w) return false;
  QLabel* item = ItemOf(watched);
  auto* language = qobject_cast<QLabel*>(watched);
  // Labels without the property are not language choices.
  if (language && !language->property("mqLanguage").isValid()) language = nullptr;
  QLabel* target = item ? item : language;
  if (!target) return false;
  switch (e->type()) {
    case QEvent::Enter:
      LabelMouseEnter(target);
      break;
    case QEvent::Leave:
      LabelMouseLeave(target);
      break;
    case QEvent::MouseButtonPress:
      // Icons report clicks through their own Clicked signal, connected in PairMenuIcons; handling
      // them here too would run the command twice.
      if (qobject_cast<TSvgIcon*>(watched)) break;
      return static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
    case QEvent::MouseButtonRelease: {
      if (qobject_cast<TSvgIcon*>(watched)) break;  // the icon's own click
      auto* m = static_cast<QMouseEvent*>(e);
      // Releasing outside the pressed label cancels the click.
      if (m->button() != Qt::LeftButton || !w->rect().contains(m->position().toPoint())) break;
      if (item) {
        Click(item);
      } else if (OnLanguageChosen) {
        OnLanguageChosen(language->property("mqLanguage").toInt());
      }
      return true;
    }
    default:
      break;
  }
  return false;
}
