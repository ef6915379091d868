#pragma once
// The main menu: a rounded panel that drops down under the menu button with the
// program's commands in three sections (icon, text and shortcut per item), a scroll
// bar when the window is too low, hover and keyboard highlight, and the language
// pop-up as its submenu. Items without a command are shown disabled. Main thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <vector>

class QLabel;
class QScrollBar;
class QWidget;
class TShape;
class TSvgIcon;

class TMainMenu : public QObject {
  Q_OBJECT
 public:
  static constexpr int kItemX = 62;
  static constexpr int kItemStep = 29;

  // The panel and the pop-up are made as children of window, hidden.
  explicit TMainMenu(QWidget* window);
  ~TMainMenu() override;

  TShape* MenuContainer() const { return FContainer; }
  TShape* LanguagePopup() const { return FLanguagePopup; }
  QScrollBar* ScrollBar() const { return FMenuScrollBar; }
  bool IsOpen() const;
  bool LanguagePopupVisible() const;

  // An item label by its name ("OpenMI"), nullptr when there is none.
  QLabel* Item(const QString& name) const;
  QLabel* ShortcutLabel(const QLabel* item) const;
  TSvgIcon* Icon(const QLabel* item) const;
  // The item's command: clicks on its text, shortcut and icon and Enter run it after
  // the menu has closed (closesMenu false: run with the menu left open). An item
  // without a command is disabled.
  void SetCommand(const QString& name, std::function<void()> command, bool closesMenu = true);
  bool HasCommand(const QLabel* item) const;
  // Runs an item's command as a click would.
  void Click(QLabel* item);

  // Items added at start-up below "How about a coffee?".
  QLabel* CreateUIZoomMenuItem();
  QLabel* CreateAdvancedMenuItem();
  QLabel* CreateQuickStartMenuItem();
  void PairMenuIcons();
  void SyncMenuIcon(QLabel* label);
  // The panel's full height, kept once start-up has added its items.
  void StoreFullHeight();
  // Wide enough for the longest entry beside its shortcut label (after a language change).
  void FitWidth();
  int FullHeight() const { return FFullHeight; }

  // Opens or closes (the menu button, F10).
  void Toggle();
  // Closes menu and pop-up, keeps the selection for the next opening; the old one.
  int CloseMainMenu();
  // The keyboard while the panel is open; true when the key was taken (key set to 0).
  bool MenuHandleKey(int& key);
  void MenuContainerMouseLeave();
  void SetMenuScroll(double y);
  // One wheel step over the open, scrollable menu; false when the menu does not scroll.
  bool MouseWheel(int delta);

  void CollectMenuItems();
  void CollectLanguageItems();
  void HighlightMenuItems(const std::vector<QLabel*>& labels, int index);
  void SelectMenuItem(int index);
  void SelectLanguageItem(int index);
  void OpenLanguageSubmenuByKey();
  // "Language": the pop-up beside the item, opened or closed.
  void LanguageMIClick();

  // The item colours again after a theme change.
  void RefreshColors();
  // Label hover (texts and icons light up together).
  void LabelMouseEnter(QLabel* label);
  void LabelMouseLeave(QLabel* label);

  // A language label chosen (index into the language table).
  std::function<void(int index)> OnLanguageChosen;

  std::vector<QLabel*> FMenuItems;
  int FMenuSelIndex = -1;
  int FMenuLastSel = -1;
  double FMenuScrollY = 0;
  double FMenuBaseWidth = 0;
  std::vector<QLabel*> FLangItems;
  int FLangSelIndex = -1;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  struct TItem {
    QLabel* Shortcut = nullptr;
    TSvgIcon* Icon = nullptr;
    std::function<void()> Command;
    bool ClosesMenu = true;
  };
  QLabel* AddItem(const QString& name, const QString& text, const QString& shortcut, int y);
  QLabel* AddStartupItem(const QString& name, const QString& text, const QString& shortcut, int y);
  void BuildDesignedItems();
  void BuildLanguagePopup();
  void SetLabelColor(QLabel* label, uint32_t argb, bool selected = false);
  uint32_t ItemColor(bool selected) const;
  QLabel* ItemOf(QObject* o) const;
  int StartupItemY() const;

  QWidget* FWindow;
  TShape* FContainer = nullptr;
  QScrollBar* FMenuScrollBar = nullptr;
  TShape* FLanguagePopup = nullptr;
  int FFullHeight = 0;
  bool FBaseWidthTaken = false;
  std::map<const QLabel*, TItem> FItems;
  std::map<const QObject*, QLabel*> FPairs;  // icon or shortcut label -> item label
};
