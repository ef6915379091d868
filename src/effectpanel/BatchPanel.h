#pragma once
// The batch panel: the list of sources (files, folders, dropped files), the choice of
// the results' folder and the script choice, over the main window; and the progress
// overlay that covers the window while a batch runs. The panel does not block the
// window: the effect and sliders stay usable while it is open. Main thread.
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "effectpanel/BatchSources.h"

class IBatchHost;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QWidget;

class TBatchPanel : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPanelWidth = 660, kPanelHeight = 664;
  static constexpr int kOverlayPanelWidth = 500, kOverlayPanelHeight = 130;

  TBatchPanel(QWidget* form, IBatchHost& host);
  ~TBatchPanel() override;

  // Builds the panel and the progress overlay when they do not exist yet.
  void CreateBatchOverlayControls();
  // Opens the panel with an empty list (nothing while a batch runs; a message while an
  // effect runs).
  void StartBatchMode();
  void AddBatchSources(const std::vector<std::string>& paths);
  void AppendBatchListItems(int from);
  void RebuildBatchList();
  void UpdateBatchSourceCount();

  // Handlers of the panel's controls.
  void BatchAddFilesClick();
  void BatchAddFolderClick();
  void BatchClearFilesClick();
  void BatchRemoveSelectedClick();
  void BatchChooseDestClick();
  void BatchToFolderChange();
  void BatchDestEditChange();
  void BatchCancelPreClick();
  void BatchCloseClick() { BatchCancelPreClick(); }
  // A drop's file names, added after the drop event has returned.
  void DropFiles(const std::vector<std::string>& files);

  // "Start batch" (the run's start).
  std::function<void()> StartClicked;
  // "Cancel batch" on the progress overlay.
  std::function<void()> CancelClicked;

  // --- state ---
  TBatchSources& Sources() { return FBatchFiles; }
  bool PanelVisible() const;
  bool SaveToFolder() const;
  void SetSaveToFolder(bool on);
  std::string DestText() const;
  void SetMessageText(const std::string& text);
  void HidePanel();
  // The progress overlay.
  void ShowOverlay(const std::string& text);
  void SetOverlayText(const std::string& text);
  void HideOverlay();
  bool OverlayVisible() const;

  // --- controls (made by CreateBatchOverlayControls) ---
  QWidget* FBatchMsgPanel = nullptr;
  QWidget* FBatchCloseBtn = nullptr;
  QLabel* FBatchCloseX = nullptr;
  QLabel* FBatchMsgLabel = nullptr;
  QPushButton* FBatchAddFilesBtn = nullptr;
  QPushButton* FBatchAddFolderBtn = nullptr;
  QPushButton* FBatchClearBtn = nullptr;
  QCheckBox* FBatchSubfoldersChk = nullptr;
  QLabel* FBatchCountLbl = nullptr;
  QListWidget* FBatchListBox = nullptr;
  QPushButton* FBatchRemoveBtn = nullptr;
  QRadioButton* FBatchBesideRb = nullptr;
  QRadioButton* FBatchToFolderRb = nullptr;
  QLineEdit* FBatchDestEdit = nullptr;
  QPushButton* FBatchDestBtn = nullptr;
  QPushButton* FBatchCancelPreBtn = nullptr;
  QPushButton* FBatchStartBtn = nullptr;
  QLabel* FBatchScriptHeading = nullptr;
  QPushButton* FBatchScriptBtn = nullptr;
  QLabel* FBatchScriptHint = nullptr;
  QComboBox* FBatchScriptCombo = nullptr;
  QWidget* FBatchOverlay = nullptr;
  QWidget* FBatchOverlayPanel = nullptr;
  QLabel* FBatchLabel = nullptr;
  QPushButton* FBatchCancelBtn = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildPanel();
  void BuildOverlay();
  void WireBatchDropTargets(QWidget* w);
  void CentrePanel(QWidget* panel);
  // The folder of a listed source, without trailing separator.
  std::string SourceFolder(int index) const;

  QPointer<QWidget> FForm;
  IBatchHost& FHost;
  TBatchSources FBatchFiles;
};
