/*
 * Fills the six effect lists, keeps their selection, hover colours and accent bar in step, and
 * passes a chosen effect to the host and the parameter panel. Clicks and Enter or Space meet in
 * ListBoxItemClick; SelectEffectByNumber does the same from a code and opens the matching
 * category. Both set the host's selected effect before UpdateListboxes, which refreshes the panel.
 * Lists count from 0 inside the class but from 1 in the catalogue functions. FHovered is shared by
 * mouse and keyboard, and FCollapsing silences expander notices while categories are switched.
 */
#include "effectpanel/EffectLists.h"

#include <QEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>

#include "core/Dictionary.h"
#include "core/Graphics.h"
#include "effectpanel/EffectCatalogue.h"
#include "effectpanel/IEffectPanelHost.h"
#include "effectpanel/ParamPanel.h"

namespace {

// The place of a text decides the effect it selects, so the order must agree with
// EffectAtListPosition. In list 3 "Watercolor 3" is at position 2 and stands for 311.
const std::array<std::vector<std::string>, 6> kItems = {{
    {"Pencil Sketch 1", "Pencil Sketch 2", "Pencil Sketch 3", "Crosshatch", "Crosshatch 2",
     "Sanguine"},
    {"Black & white", "Stippling", "Felt-tip pen", "Comic Print", "Ballpoint pen"},
    {"Watercolor 1", "Watercolor 2", "Watercolor 3", "Watercolor 4", "Watercolor splashes",
     "Gouache Painting", "Oil pastel", "Smooth painting", "Impasto brushstrokes", "Brushstrokes 2",
     "Brushstrokes 3", "Palette knife", "Impressionist", "Stochastic painting"},
    {"Orton filter", "Adjustments", "Vintage / Sepia", "Retro film", "LUTs", "Denoise",
     "Palette transfer"},
    {"Mosaic", "Cartoon", "Circles", "Triangles", "Truchet tiles", "Vectorize", "Line halftone",
     "Abstract", "Modern art", "Illustration", "Comic book"},
    {"Classic oil", "Haverlund", "Haverlund 2", "Brasque", "Lorvaine", "Pimoulin", "Tolvereck",
     "Quendrel", "Ashmoor", "Tavirelle", "Dorvenne", "Klintmar", "Serravento"},
}};

// The shown name of an entry in the current language: the translation table knows some
// entries under another spelling, or without their number.
std::string TranslatedEntry(int list, size_t position) {
  const std::string& english = kItems[size_t(list)][position];
  struct TKey {
    const char* Entry;
    const char* Key;
    const char* Suffix;
  };
  // Entry is the text in the list, Key what the table is asked for, Suffix what is added
  // afterwards. "Haverlund 2" looks up "Haverlund" and adds " 2" to the translation; if the key
  // comes back unchanged, the entry is shown as it is.
  static const TKey keys[] = {
      {"Crosshatch 2", "Crosshatch", " 2"}, {"Black & white", "Black & White", ""},
      {"Comic Print", "Comic print", ""},   {"Watercolor 1", "Watercolor", " 1"},
      {"Oil pastel", "Oil Pastel", ""},     {"Stochastic painting", "Stochastic Painting", ""},
      {"Haverlund 2", "Haverlund", " 2"},
  };
  if (english == "Cartoon") return english;  // never translated
  for (const TKey& k : keys)
    if (english == k.Entry) {
      const std::string t = TranslateText(k.Key);
      // Without a translation the entry keeps its own spelling.
      return t == k.Key ? english : t + k.Suffix;
    }
  return TranslateText(english);
}

// The effect code of an item, stored once by the constructor, so availability can be checked
// without working back from the position.
constexpr int kCodeRole = Qt::UserRole + 1;
// False for effects whose routine is not in this build: shown dimmed, not selectable.
constexpr int kAvailableRole = Qt::UserRole + 2;

// An item whose role has not been set yet counts as unavailable.
bool Available(const QListWidgetItem* item) { return item->data(kAvailableRole).toBool(); }

// The accent bar: a small rounded bar, not hit-testable.
class TAccentBar : public QWidget {
 public:
  explicit TAccentBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("EffectAccentBar"));
    // The bar may lie over a list, so it must let clicks through.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(4, 18);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(TEffectLists::kAccentColor));
    p.drawRoundedRect(QRectF(rect()), 2, 2);
  }
};

}  // namespace

// The list counts from 1. Other numbers give a static empty vector, so the returned reference
// stays valid.
const std::vector<std::string>& EffectListItemTexts(int list) {
  static const std::vector<std::string> none;
  return list >= 1 && list <= 6 ? kItems[list - 1] : none;
}

// List from 1, position from 0: list 4, position 4 is 404, while list 3, position 4 is 303.
// FindEffectListItem goes the other way. Only list 3 limits the position, so callers check it
// beforehand.
int EffectAtListPosition(int list, int position) {
  switch (list) {
    case 3:
      return PaintingEffectAt(position);
    case 6:
      return ClassicPainterEffectAt(position);
    default:
      return list * 100 + position;
  }
}

// The lists, the host and the panel are only referred to and must outlive this object.
TEffectLists::TEffectLists(const std::array<QListWidget*, 6>& lists, IEffectPanelHost& host,
                           TParamPanel& panel)
    : FLists(lists), FHost(host), FPanel(panel), FAvailable(&HasEffectRoutine) {
  for (int n = 0; n < 6; ++n) {
    QListWidget* lb = FLists[n];
    lb->clear();
    lb->setSelectionMode(QAbstractItemView::SingleSelection);
    lb->setMouseTracking(true);
    lb->viewport()->setMouseTracking(true);
    // Mouse events of a list arrive at its viewport, key events at the list itself, hence one
    // filter on each.
    lb->viewport()->installEventFilter(this);
    const std::vector<std::string>& texts = kItems[n];
    for (size_t p = 0; p < texts.size(); ++p) {
      auto* item = new QListWidgetItem(QString::fromStdString(texts[p]), lb);
      item->setData(kCodeRole, EffectAtListPosition(n + 1, int(p)));
      item->setSizeHint(QSize(0, kItemHeight));
    }
    connect(lb, &QListWidget::itemClicked, this,
            [this, n, lb](QListWidgetItem* item) { ListBoxItemClick(n, lb->row(item)); });
    // From the keyboard: the arrows mark an effect, Enter or Space picks it.
    lb->installEventFilter(this);
    connect(lb, &QListWidget::currentItemChanged, this, [this, lb](QListWidgetItem* item) {
      // Changes made by the program raise this signal too. Clearing the rows of lists without
      // focus must not move the highlight.
      if (!lb->hasFocus()) return;
      SetEffectItemHover(FHovered, false);
      FHovered = item && Available(item) ? item : nullptr;
      SetEffectItemHover(FHovered, true);
    });
  }
  // Needs the filled lists: it sets the availability of each item, without which no click would
  // select anything.
  RefreshAvailability();
}

TEffectLists::~TEffectLists() {
  // UpdateEffectAccentAt can leave the bar without a parent, and then no widget would delete it.
  // With a parent, that parent does.
  if (FAccent && !FAccent->parent()) delete FAccent.data();
}

void TEffectLists::SetAvailability(std::function<bool(int)> available) {
  FAvailable = std::move(available);
  RefreshAvailability();
}

// The theme colour is written into the palette, the style sheet and the items, so a change of
// theme shows only after another call.
void TEffectLists::RefreshAvailability() {
  for (QListWidget* lb : FLists) {
    // The chosen item keeps its text colour; the accent bar marks it.
    // The theme's style sheet would paint the chosen item in its own selection colour.
    const QColor chosen = QColor::fromRgba(FHost.PanelThemeGrey(0xFFD5D5D5));
    QPalette pal = lb->palette();
    pal.setColor(QPalette::HighlightedText, chosen);
    lb->setPalette(pal);
    lb->setStyleSheet(
        QStringLiteral(
            "QListWidget { background: transparent; border: none; outline: none; }"
            "QListWidget::item { height: 25px; background: transparent; border: none; }"
            "QListWidget::item:selected, QListWidget::item:hover { background: transparent; }"
            "QListWidget::item:selected { color: %1; }")
            .arg(chosen.name()));
    for (int p = 0; p < lb->count(); ++p) {
      QListWidgetItem* item = lb->item(p);
      // An empty function makes every effect available.
      const bool on = !FAvailable || FAvailable(item->data(kCodeRole).toInt());
      item->setData(kAvailableRole, on);
      // Unavailable items stay enabled, so a click on them still arrives and ListBoxItemClick can
      // put the mark back.
      item->setFlags(on ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable) : Qt::ItemIsEnabled);
      // Follows the availability role, which decides whether the colour is dimmed.
      SetEffectItemHover(item, false);
    }
  }
}

// The constructor puts in the English texts, so the current language appears only after this call.
// Codes and availability are stored apart from the text and stay as they are.
void TEffectLists::Retranslate() {
  for (int n = 0; n < 6; ++n)
    for (int p = 0; p < FLists[n]->count(); ++p)
      FLists[n]->item(p)->setText(QString::fromStdString(TranslatedEntry(n, size_t(p))));
}

// One row more than the list has items: 6 items give 7 * kItemHeight.
int TEffectLists::ExpandedHeight(int n) const { return kItemHeight * (FLists[n]->count() + 1); }

void TEffectLists::ExpanderClick(int n) {
  FHost.PanelSetCategoryExpanded(n, !FHost.PanelCategoryExpanded(n));
  ExpanderChanged(n, FHost.PanelCategoryExpanded(n));
}

// Opening one category closes the others. Switching them through the host may lead back here, and
// FCollapsing ends such nested calls at once.
void TEffectLists::ExpanderChanged(int n, bool expanded) {
  if (FCollapsing) return;
  FCollapsing = true;
  if (expanded)
    for (int other = 0; other <= 6; ++other)
      if (other != n && FHost.PanelCategoryExpanded(other))
        FHost.PanelSetCategoryExpanded(other, false);
  FCollapsing = false;
  // Comes last, since closing categories above can move the opened one.
  if (expanded) FHost.PanelScrollToOpenedCategory(n);
}

void TEffectLists::ListBoxItemClick(int list, int position) {
  // Also turns away a row of -1, which a list widget reports when no item is meant.
  if (list < 0 || list > 5 || position < 0 || position >= FLists[list]->count()) return;
  if (!Available(FLists[list]->item(position))) {
    // The click must not move the list's mark away from the selected effect.
    ShowListMark();
    return;
  }
  const int code = EffectAtListPosition(list + 1, position);
  FHost.PanelSetSelectedEffect(code);
  // Has to happen before UpdateListboxes, which shows the parameters of the effect.
  if (code == 615) FHost.PanelUseBuiltinMonteCarloPack();
  UpdateListboxes(list, position);
  if (code == 404) FHost.PanelInitEmbeddedLUTsIfNone();
  if (code == 406) FHost.PanelLoadPaletteReferenceIfNone();
}

// A code without a list item changes nothing. Unlike a click, this neither tests availability nor
// asks the host for LUTs or a palette reference.
void TEffectLists::SelectEffectByNumber(int code) {
  int list = 0, index = -1;
  if (!FindEffectListItem(code, list, index)) return;
  FHost.PanelSetSelectedEffect(code);
  if (code == 615) FHost.PanelUseBuiltinMonteCarloPack();
  UpdateListboxes(list - 1, index);
  // Opening the category here must not set off the closing and scrolling of ExpanderChanged.
  FCollapsing = true;
  FHost.PanelSetCategoryExpanded(6, false);
  for (int n = 0; n < 6; ++n) FHost.PanelSetCategoryExpanded(n, n == list - 1);
  FCollapsing = false;
}

// A list outside 0 to 5 clears all marks and hides the bar. The parameter panel is refreshed in
// either case, from the host's selection.
void TEffectLists::UpdateListboxes(int list, int itemIndex) {
  for (int n = 0; n < 6; ++n)
    if (n != list) FLists[n]->setCurrentRow(-1);
  if (list >= 0 && list < 6) {
    FLists[list]->setCurrentRow(itemIndex);
    UpdateEffectAccent(list, itemIndex);
  } else {
    UpdateEffectAccent(-1, -1);
  }
  FPanel.ShowSelectedEffect();
}

bool TEffectLists::ItemAvailable(int list, int position) const {
  return list >= 0 && list < 6 && position >= 0 && position < FLists[list]->count() &&
         Available(FLists[list]->item(position));
}

// Restores just the rows from the host's selected effect; the accent bar and the parameter panel
// are left alone, because the selection has not changed.
void TEffectLists::ShowListMark() {
  int list = 0, index = -1;
  const bool found = FindEffectListItem(FHost.PanelSelectedEffect(), list, index);
  for (int n = 0; n < 6; ++n) FLists[n]->setCurrentRow(found && n == list - 1 ? index : -1);
}

void TEffectLists::UpdateEffectAccent(int list, int itemIndex) {
  UpdateEffectAccentAt(list >= 0 && list <= 5 ? FLists[list] : nullptr, itemIndex);
}

// Moves the single bar to the given item, creating it on first use. Null or a position outside the
// list leaves it hidden and without a parent.
void TEffectLists::UpdateEffectAccentAt(QListWidget* lb, int itemIndex) {
  if (!FAccent) FAccent = new TAccentBar(nullptr);
  FAccent->hide();
  FAccent->setParent(nullptr);
  if (!lb || itemIndex < 0 || itemIndex >= lb->count()) return;
  QWidget* parent = lb->parentWidget() ? lb->parentWidget() : lb;
  FAccent->setParent(parent);
  const QRect r = lb->visualItemRect(lb->item(itemIndex));
  // An item without a laid-out height is taken as kItemHeight tall.
  const int h = r.height() > 0 ? r.height() : kItemHeight;
  // The item's rectangle is relative to the viewport, but the bar is placed in the parent of the
  // list.
  const QPoint at = lb->viewport()->mapTo(parent, r.topLeft());
  int left = at.x() - 18;
  // Inside an expander the bar sits 7 px from the expander's left edge.
  for (QWidget* w = parent; w; w = w->parentWidget())
    if (w->inherits("TExpander")) {
      left = (w == parent ? 0 : parent->mapFrom(w, QPoint(0, 0)).x()) + 7;
      break;
    }
  // As a child of the list itself, the bar would be cut off left of 0.
  if (parent == lb) left = std::max(left, 0);
  // Centres the 18 pixel bar: in a row of 25 it starts 3 below the row's top.
  FAccent->setGeometry(left, at.y() + (h - 18) / 2, 4, 18);
  FAccent->raise();
  FAccent->show();
}

uint32_t TEffectLists::EffectItemRestColor(const QListWidgetItem*) const {
  return FHost.PanelThemeGrey(0xFFD5D5D5);
}

void TEffectLists::SetEffectItemHover(QListWidgetItem* item, bool hovered) {
  // Lets callers pass FHovered without checking that something is hovered.
  if (!item) return;
  uint32_t c =
      hovered ? (FHost.PanelLightTheme() ? 0xFF61B9D2 : 0xFFFFFFFF) : EffectItemRestColor(item);
  // Replaces the opacity and keeps the colour: 0xFFD5D5D5 becomes 0x73D5D5D5, about 45 percent
  // opaque.
  if (!Available(item)) c = (c & 0x00FFFFFF) | 0x73000000;
  item->setForeground(QColor::fromRgba(c));
  if (HoverChanged) HoverChanged(item, hovered);
}

// Takes the item as given, without the availability test that eventFilter makes; null just ends
// the present hover.
void TEffectLists::HoverItem(QListWidgetItem* item) {
  if (item == FHovered) return;
  SetEffectItemHover(FHovered, false);
  FHovered = item;
  SetEffectItemHover(item, true);
}

void TEffectLists::UnhoverItem(QListWidgetItem* item) {
  // A late notice for an item that is no longer hovered must not clear the highlight of its
  // successor.
  if (!item || item != FHovered) return;
  SetEffectItemHover(item, false);
  FHovered = nullptr;
}

int TEffectLists::ListOf(const QObject* viewport) const {
  for (int n = 0; n < 6; ++n)
    if (FLists[n]->viewport() == viewport) return n;
  return -1;
}

bool TEffectLists::eventFilter(QObject* watched, QEvent* e) {
  for (int k = 0; k < 6; ++k)
    if (watched == FLists[k] && e->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(e)->key();
      // For an unavailable item the key goes on to the list as usual; for an available one it is
      // consumed, so the list does not handle it a second time.
      if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
          FLists[k]->currentItem() && Available(FLists[k]->currentItem())) {
        ListBoxItemClick(k, FLists[k]->currentRow());
        return true;
      }
    }
  const int n = ListOf(watched);
  if (n >= 0) {
    if (e->type() == QEvent::MouseMove) {
      QListWidgetItem* item = FLists[n]->itemAt(static_cast<QMouseEvent*>(e)->position().toPoint());
      // Moving onto an unavailable item counts as leaving the previous one, so nothing stays
      // highlighted.
      if (item && !Available(item)) item = nullptr;
      if (item != FHovered) {
        SetEffectItemHover(FHovered, false);
        FHovered = item;
        SetEffectItemHover(FHovered, true);
      }
    } else if (e->type() == QEvent::Leave) {
      SetEffectItemHover(FHovered, false);
      FHovered = nullptr;
    }
  }
  // Mouse events are only watched and still reach the list, which needs them for its own clicks.
  return QObject::eventFilter(watched, e);
}
