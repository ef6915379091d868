/*
 * Builds and drives the batch panel laid over the main window, and the dimming overlay with a
 * message and a cancel button. StartBatchMode creates the controls on first use and resets them
 * for a new run. File dialogs and drops both end in AddBatchSources, which fills FBatchFiles and
 * then appends the matching rows; row i of the list box stands for file i, and removal relies on
 * that. No picture is processed here: Start and Cancel leave through the StartClicked and
 * CancelClicked callbacks, while effects, scripts and theme colours go through IBatchHost. The
 * event filter covers window resizing, the close button, the Delete key and drops.
 */
#include "effectpanel/BatchPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QUrl>
#include <cmath>

#include "core/Dictionary.h"
#include "core/Settings.h"
#include "effectpanel/IBatchHost.h"
#include "platform/MainThread.h"
#include "workspace/FileDialogs.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Tr(const char* s) { return Q(TranslateText(s)); }

std::string Trimmed(const QString& s) { return s.trimmed().toStdString(); }

// A rounded rectangle in one colour.
class TRoundRect : public QWidget {
 public:
  TRoundRect(QWidget* parent, uint32_t fill, double radius)
      : QWidget(parent), FFill(fill), FRadius(radius) {}
  void SetFill(uint32_t fill) {
    FFill = fill;
    update();
  }
  uint32_t Fill() const { return FFill; }

 protected:
  void paintEvent(QPaintEvent*) override {
    // With zero alpha nothing is painted, but the widget still gets mouse events; the close button
    // rests in this state.
    if (!(FFill >> 24)) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(FFill));
    p.drawRoundedRect(QRectF(rect()), FRadius, FRadius);
  }

 private:
  uint32_t FFill;
  double FRadius;
};

// A one-pixel line.
class TSeparator : public QWidget {
 public:
  explicit TSeparator(QWidget* parent) : QWidget(parent) {
    // Keeps the line from catching the mouse.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(0x40FFFFFF));
  }
};

// The blur radius is softness times 12, so 0.5 gives 6 and 0 gives a hard edge. The widget owns
// the effect, and setting a new one replaces the old.
void SetShadow(QWidget* w, double softness) {
  auto* s = new QGraphicsDropShadowEffect(w);
  const double d = 3.0 * std::sqrt(0.5);  // distance 3 at 45 degrees
  s->setOffset(d, d);
  s->setBlurRadius(softness * 12.0);
  s->setColor(QColor(0, 0, 0, 128));
  w->setGraphicsEffect(s);
}

void SetTextColour(QWidget* w, uint32_t argb) {
  QPalette pal = w->palette();
  // The Disabled group keeps its colour, so the Start button and the script controls still look
  // disabled when they are.
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(g, QPalette::WindowText, QColor::fromRgba(argb));
    pal.setColor(g, QPalette::ButtonText, QColor::fromRgba(argb));
    pal.setColor(g, QPalette::Text, QColor::fromRgba(argb));
  }
  w->setPalette(pal);
}

void SetPixelFont(QWidget* w, int size) {
  QFont f = w->font();
  f.setPixelSize(size);
  w->setFont(f);
}

QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, int w, int h, int size,
                  uint32_t colour, Qt::Alignment align) {
  auto* l = new QLabel(parent);
  l->setObjectName(QLatin1String(name));
  l->setGeometry(x, y, w, h);
  SetPixelFont(l, size);
  SetTextColour(l, colour);
  l->setAlignment(align);
  return l;
}

QPushButton* MakeButton(QWidget* parent, const char* name, int x, int y, int w, int h,
                        const char* style, uint32_t colour) {
  auto* b = new QPushButton(parent);
  b->setObjectName(QLatin1String(name));
  b->setGeometry(x, y, w, h);
  b->setProperty("styleLookup", QLatin1String(style));
  b->setCursor(Qt::PointingHandCursor);
  // Colour 0 stands for "keep the palette's text colour", which the Cancel and Start buttons use.
  if (colour) SetTextColour(b, colour);
  return b;
}

// Changing a property alone does not restyle a widget; unpolish and polish make Qt evaluate the
// style sheet's property selectors again.
void SetStyle(QPushButton* b, const char* style) {
  b->setProperty("styleLookup", QLatin1String(style));
  b->style()->unpolish(b);
  b->style()->polish(b);
}

}  // namespace

TBatchPanel::TBatchPanel(QWidget* form, IBatchHost& host) : FForm(form), FHost(host) {
  // The window's own events are watched so that the overlay can follow its size.
  if (form) form->installEventFilter(this);
}

TBatchPanel::~TBatchPanel() {
  if (FForm) {
    // The filter comes off first, so the window's child-removed events from the deletes below do
    // not reach this object.
    FForm->removeEventFilter(this);
    // The controls belong to the window; they must not call back into this object.
    delete FBatchMsgPanel;
    delete FBatchOverlay;
  }
}

// Each part is built once and then reused, so its signals are connected a single time. The drop
// wiring has to follow BuildPanel because it walks the children that exist at that moment.
void TBatchPanel::CreateBatchOverlayControls() {
  if (!FBatchMsgPanel) {
    BuildPanel();
    WireBatchDropTargets(FBatchMsgPanel);
  }
  if (!FBatchOverlay) BuildOverlay();
}

void TBatchPanel::BuildPanel() {
  const uint32_t white = FHost.BatchThemeGrey(0xFFFFFFFF);
  const uint32_t grey = FHost.BatchThemeGrey(0xFFD5D5D5);
  auto* panel = new TRoundRect(FForm, FHost.BatchThemeColor(0xFF314158), 15);
  panel->setObjectName(QStringLiteral("FBatchMsgPanel"));
  panel->resize(kPanelWidth, kPanelHeight);
  // Clicks on empty parts of the panel stop here instead of reaching the window underneath.
  panel->setAttribute(Qt::WA_NoMousePropagation);
  panel->hide();
  SetShadow(panel, 0.5);
  FBatchMsgPanel = panel;

  // The close button is a plain rectangle without signals; its hover and click are handled in
  // eventFilter.
  auto* close = new TRoundRect(panel, 0, 6);
  close->setObjectName(QStringLiteral("FBatchCloseBtn"));
  close->setGeometry(624, 10, 26, 26);
  close->setCursor(Qt::PointingHandCursor);
  close->installEventFilter(this);
  FBatchCloseBtn = close;
  FBatchCloseX = MakeLabel(close, "FBatchCloseX", 0, 0, 26, 26, 18, white, Qt::AlignCenter);
  FBatchCloseX->setText(QStringLiteral("x"));
  // The glyph fills the button, so it has to pass the mouse on for enter, leave and release to
  // arrive there.
  FBatchCloseX->setAttribute(Qt::WA_TransparentForMouseEvents);

  FBatchMsgLabel = MakeLabel(panel, "FBatchMsgLabel", 50, 20, 560, 60, 14, white, Qt::AlignCenter);
  FBatchMsgLabel->setWordWrap(true);
  FBatchAddFilesBtn =
      MakeButton(panel, "FBatchAddFilesBtn", 40, 88, 186, 34, "ghostbuttonstyle", grey);
  FBatchAddFolderBtn =
      MakeButton(panel, "FBatchAddFolderBtn", 237, 88, 186, 34, "ghostbuttonstyle", grey);
  FBatchClearBtn = MakeButton(panel, "FBatchClearBtn", 434, 88, 186, 34, "ghostbuttonstyle", grey);
  FBatchSubfoldersChk = new QCheckBox(panel);
  FBatchSubfoldersChk->setObjectName(QStringLiteral("FBatchSubfoldersChk"));
  FBatchSubfoldersChk->setGeometry(40, 136, 280, 22);
  FBatchSubfoldersChk->setCursor(Qt::PointingHandCursor);
  SetTextColour(FBatchSubfoldersChk, grey);
  FBatchCountLbl = MakeLabel(panel, "FBatchCountLbl", 340, 136, 280, 22, 13, white,
                             Qt::AlignRight | Qt::AlignVCenter);
  FBatchListBox = new QListWidget(panel);
  FBatchListBox->setObjectName(QStringLiteral("FBatchListBox"));
  FBatchListBox->setGeometry(40, 166, 580, 148);
  FBatchListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FBatchListBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FBatchListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // With uniform sizes the view need not measure each row, which keeps long lists quick;
  // AppendBatchListItems gives the rows the same height.
  FBatchListBox->setUniformItemSizes(true);
  // Needed for the Delete key, which the list box would otherwise handle itself.
  FBatchListBox->installEventFilter(this);
  FBatchRemoveBtn =
      MakeButton(panel, "FBatchRemoveBtn", 420, 322, 200, 30, "ghostbuttonstyle", grey);
  FBatchBesideRb = new QRadioButton(panel);
  FBatchBesideRb->setObjectName(QStringLiteral("FBatchBesideRb"));
  FBatchBesideRb->setGeometry(40, 362, 580, 22);
  FBatchToFolderRb = new QRadioButton(panel);
  FBatchToFolderRb->setObjectName(QStringLiteral("FBatchToFolderRb"));
  FBatchToFolderRb->setGeometry(40, 396, 190, 22);
  for (QRadioButton* rb : {FBatchBesideRb, FBatchToFolderRb}) {
    rb->setCursor(Qt::PointingHandCursor);
    SetTextColour(rb, grey);
  }
  // Radio buttons with the same parent exclude each other, so checking one clears the other. This
  // runs before toggled is connected and triggers no handler.
  FBatchBesideRb->setChecked(true);
  FBatchDestEdit = new QLineEdit(panel);
  FBatchDestEdit->setObjectName(QStringLiteral("FBatchDestEdit"));
  FBatchDestEdit->setGeometry(236, 392, 256, 30);
  SetTextColour(FBatchDestEdit, white);
  FBatchDestBtn = MakeButton(panel, "FBatchDestBtn", 500, 392, 120, 30, "ghostbuttonstyle", grey);
  (new TSeparator(panel))->setGeometry(40, 436, 580, 1);
  FBatchCancelPreBtn =
      MakeButton(panel, "FBatchCancelPreBtn", 40, 452, 280, 40, "mybuttonstyle", 0);
  // A first caption only: StartBatchMode sets the text and style of this button again at each
  // opening, whereas the script captions below are set just once.
  FBatchCancelPreBtn->setText(Tr("Cancel"));
  FBatchStartBtn = MakeButton(panel, "FBatchStartBtn", 340, 452, 280, 40, "mybuttonstyle", 0);
  (new TSeparator(panel))->setGeometry(40, 512, 580, 1);
  FBatchScriptHeading =
      MakeLabel(panel, "FBatchScriptHeading", 40, 524, 580, 18, 12, 0xFF9CA3AF, Qt::AlignCenter);
  FBatchScriptHeading->setText(Tr("Advanced: run a script instead of the current effect"));
  FBatchScriptBtn =
      MakeButton(panel, "FBatchScriptBtn", 230, 548, 200, 32, "ghostbuttonstyle", grey);
  FBatchScriptBtn->setText(Tr("Load script..."));
  FBatchScriptHint =
      MakeLabel(panel, "FBatchScriptHint", 40, 590, 580, 16, 12, 0xFF9CA3AF, Qt::AlignCenter);
  FBatchScriptHint->setText(Tr("...or pick an embedded script:"));
  FBatchScriptCombo = new QComboBox(panel);
  FBatchScriptCombo->setObjectName(QStringLiteral("FBatchScriptCombo"));
  FBatchScriptCombo->setGeometry(170, 612, 320, 28);
  FBatchScriptCombo->setCursor(Qt::PointingHandCursor);
  // Without the script language there is nothing to choose.
  const bool scripts = FHost.BatchScriptsAvailable();
  for (QWidget* w :
       {static_cast<QWidget*>(FBatchScriptBtn), static_cast<QWidget*>(FBatchScriptCombo),
        static_cast<QWidget*>(FBatchScriptHeading), static_cast<QWidget*>(FBatchScriptHint)})
    w->setEnabled(scripts);

  connect(FBatchAddFilesBtn, &QPushButton::clicked, this, [this] { BatchAddFilesClick(); });
  connect(FBatchAddFolderBtn, &QPushButton::clicked, this, [this] { BatchAddFolderClick(); });
  connect(FBatchClearBtn, &QPushButton::clicked, this, [this] { BatchClearFilesClick(); });
  connect(FBatchRemoveBtn, &QPushButton::clicked, this, [this] { BatchRemoveSelectedClick(); });
  connect(FBatchDestBtn, &QPushButton::clicked, this, [this] { BatchChooseDestClick(); });
  connect(FBatchToFolderRb, &QRadioButton::toggled, this, [this] { BatchToFolderChange(); });
  // textEdited reports typing but not setText, so filling the field from code does not select the
  // folder option.
  connect(FBatchDestEdit, &QLineEdit::textEdited, this, [this] { BatchDestEditChange(); });
  connect(FBatchCancelPreBtn, &QPushButton::clicked, this, [this] { BatchCancelPreClick(); });
  connect(FBatchStartBtn, &QPushButton::clicked, this, [this] {
    // The callback is looked up at click time, so it can be assigned after the panel is built;
    // without one the click does nothing.
    if (StartClicked) StartClicked();
  });
  connect(FBatchScriptBtn, &QPushButton::clicked, this, [this] { FHost.BatchLoadScriptClick(); });
  // The list is filled and its selection cleared before the signal is connected, otherwise loading
  // the entries would report a script choice to the host.
  FHost.LoadBatchEmbeddedScripts(FBatchScriptCombo);
  FBatchScriptCombo->setCurrentIndex(-1);
  connect(FBatchScriptCombo, &QComboBox::currentIndexChanged, this,
          [this](int index) { FHost.BatchScriptComboChange(index); });
}

void TBatchPanel::BuildOverlay() {
  // Black at alpha 0x80, 128 of 255, dims the window to about half.
  auto* overlay = new TRoundRect(FForm, 0x80000000, 0);
  overlay->setObjectName(QStringLiteral("FBatchOverlay"));
  // Keeps clicks beside the inner panel from passing on to the window while the overlay is up.
  overlay->setAttribute(Qt::WA_NoMousePropagation);
  overlay->hide();
  FBatchOverlay = overlay;
  auto* panel = new TRoundRect(overlay, FHost.BatchThemeColor(0xFF314158), 15);
  panel->setObjectName(QStringLiteral("FBatchOverlayPanel"));
  panel->resize(kOverlayPanelWidth, kOverlayPanelHeight);
  SetShadow(panel, 0.5);
  FBatchOverlayPanel = panel;
  FBatchLabel = MakeLabel(panel, "FBatchLabel", 10, 25, 480, 30, 16,
                          FHost.BatchThemeGrey(0xFFFFFFFF), Qt::AlignCenter);
  FBatchCancelBtn = MakeButton(panel, "FBatchCancelBtn", 150, 75, 200, 33, "mybuttonstyle", 0);
  FBatchCancelBtn->setText(Tr("Cancel batch"));
  SetShadow(FBatchCancelBtn, 0);
  // The button only reports the wish to stop; hiding the overlay is left to a call of HideOverlay.
  connect(FBatchCancelBtn, &QPushButton::clicked, this, [this] {
    if (CancelClicked) CancelClicked();
  });
}

// Some children, such as the line edit, accept drops themselves, so the filter has to sit on the
// whole subtree for a drop to be handled the same way everywhere on the panel.
void TBatchPanel::WireBatchDropTargets(QWidget* w) {
  w->setAcceptDrops(true);
  // Installing the same filter twice, as happens for the close button and the list box, does not
  // make it run twice.
  w->installEventFilter(this);
  for (QObject* child : w->children())
    if (auto* cw = qobject_cast<QWidget*>(child)) WireBatchDropTargets(cw);
}

void TBatchPanel::CentrePanel(QWidget* panel) {
  if (!FForm || !panel) return;
  // Half the spare space goes on each side. A panel larger than the window gets a negative offset
  // and overhangs both edges equally.
  panel->move((FForm->width() - panel->width()) / 2, (FForm->height() - panel->height()) / 2);
}

// A second start during a running batch is ignored without a message, while a running single
// effect, any value other than -1, is reported to the user. The controls are created only after
// both checks.
void TBatchPanel::StartBatchMode() {
  if (FHost.BatchRunning()) return;
  if (FHost.BatchRunningEffect() != -1) {
    FHost.BatchShowMessage(TranslateText("Please wait for the current effect to finish."));
    return;
  }
  CreateBatchOverlayControls();
  FBatchFiles.Clear();
  FHost.BatchSwitchScriptOff();
  {
    // Blocking the signal keeps this reset from reaching the host as a script choice.
    const QSignalBlocker block(FBatchScriptCombo);
    FBatchScriptCombo->setCurrentIndex(-1);
  }

  FBatchMsgLabel->setText(
      Tr("Add the images to process: pick single files, whole folders, or any mix of both (you "
         "can also drop them here). Then choose the effect and parameters, and press 'Start "
         "batch'."));
  FBatchAddFilesBtn->setText(Tr("Add files..."));
  FBatchAddFolderBtn->setText(Tr("Add folder..."));
  FBatchClearBtn->setText(Tr("Clear"));
  FBatchSubfoldersChk->setText(Tr("Include subfolders"));
  FBatchRemoveBtn->setText(Tr("Remove from list"));
  FBatchCancelPreBtn->setText(Tr("Cancel batch"));
  SetStyle(FBatchCancelPreBtn, "ghostbuttonstyle");
  FBatchStartBtn->setText(Tr("Start batch"));
  SetStyle(FBatchStartBtn, "primarybuttonstyle");
  FBatchBesideRb->setText(Tr("Save in the same folder"));
  FBatchToFolderRb->setText(Tr("Save in this folder:"));
  FBatchDestBtn->setText(Tr("Choose..."));

  FBatchDestEdit->setText(Q(GetSetting("batchfolder", "")));
  {
    // Restoring the choice opens no dialog.
    const QSignalBlocker block(FBatchToFolderRb);
    // The stored choice counts only together with a stored folder; with a blank field the panel
    // falls back to saving beside the sources.
    const bool toFolder =
        GetSetting("batchtofolder", "0") == "1" && !FBatchDestEdit->text().trimmed().isEmpty();
    SetSaveToFolder(toFolder);
  }

  // Fitting comes after the captions are set, because translated texts differ in length.
  for (QWidget* w :
       {static_cast<QWidget*>(FBatchAddFilesBtn), static_cast<QWidget*>(FBatchAddFolderBtn),
        static_cast<QWidget*>(FBatchClearBtn), static_cast<QWidget*>(FBatchRemoveBtn),
        static_cast<QWidget*>(FBatchCancelPreBtn), static_cast<QWidget*>(FBatchStartBtn),
        static_cast<QWidget*>(FBatchSubfoldersChk), static_cast<QWidget*>(FBatchBesideRb),
        static_cast<QWidget*>(FBatchToFolderRb), static_cast<QWidget*>(FBatchDestBtn)})
    FHost.BatchFitControlText(w);

  // The file list was cleared above, so this empties the rows left from an earlier run and the
  // count update disables Start.
  RebuildBatchList();
  UpdateBatchSourceCount();
  CentrePanel(FBatchMsgPanel);
  FBatchMsgPanel->show();
  // Other children of the window may lie above the panel, so it is brought to the front.
  FBatchMsgPanel->raise();
}

void TBatchPanel::AddBatchSources(const std::vector<std::string>& paths) {
  // The count before adding doubles as the index of the first new row. With 3 files present, rows
  // are appended from index 3 on.
  const int before = FBatchFiles.Count();
  // Worked out anew at each call, since the effect and its sliders can change while the panel is
  // open.
  const std::string suffix =
      FHost.BatchEffectSuffix(FHost.BatchSelectedEffect(), FHost.BatchSliderValues());
  const bool subfolders = FBatchSubfoldersChk && FBatchSubfoldersChk->isChecked();
  const std::string errors = FBatchFiles.Add(paths, subfolders, suffix);
  AppendBatchListItems(before);
  UpdateBatchSourceCount();
  // Only the step from an empty list to a filled one loads a picture; later additions leave the
  // shown image alone. The panel is raised afterwards so that it stays in front.
  if (before == 0 && FBatchFiles.Count() > 0) {
    FHost.BatchLoadLargeImage(FBatchFiles.Files().front());
    if (PanelVisible()) FBatchMsgPanel->raise();
  }
  // Reported last, so the files that could be read are already listed when the message appears.
  if (!errors.empty())
    FHost.BatchShowMessage(TranslateText("Some folders could not be read:") + "\n" + errors);
}

void TBatchPanel::AppendBatchListItems(int from) {
  if (!FBatchListBox) return;
  // Updates are off during the loop so that a large folder does not repaint the list for each row.
  FBatchListBox->setUpdatesEnabled(false);
  const std::vector<std::string>& files = FBatchFiles.Files();
  for (int i = std::max(0, from); i < int(files.size()); ++i) {
    const QString path = Q(files[i]);
    // Passing the list box as parent appends the item and hands it over. The row shows the bare
    // file name, so the tooltip carries the full path to tell equal names apart.
    auto* item = new QListWidgetItem(QFileInfo(path).fileName(), FBatchListBox);
    item->setToolTip(QDir::toNativeSeparators(path));
    item->setSizeHint(QSize(item->sizeHint().width(), 20));
  }
  FBatchListBox->setUpdatesEnabled(true);
}

void TBatchPanel::RebuildBatchList() {
  if (!FBatchListBox) return;
  FBatchListBox->clear();
  AppendBatchListItems(0);
}

void TBatchPanel::UpdateBatchSourceCount() {
  // One test covers the Start button as well, since BuildPanel creates both.
  if (!FBatchCountLbl) return;
  const int n = FBatchFiles.Count();
  FBatchCountLbl->setText(Q(BatchSourceCountText(n)));
  FBatchStartBtn->setEnabled(n > 0);
}

void TBatchPanel::BatchAddFilesClick() {
  TFileDialogRequest rq;
  rq.Title = TranslateText("Select images for batch processing");
  // The filter alternates descriptions and pattern lists, separated by "|"; only the descriptions
  // are translated.
  rq.Filter = TranslateText("Image files") +
              "|*.jpg;*.jpeg;*.png;*.bmp;*.webp;*.avif;*.heic;*.heif;*.tif;*.tiff;*.svg|" +
              TranslateText("All files") + "|*.*";
  const std::vector<std::string> files = RunOpenFilesDialog(rq, FForm);
  if (!files.empty()) AddBatchSources(files);
}

std::string TBatchPanel::SourceFolder(int index) const {
  // An index outside the list gives an empty folder, so callers may pass Count() - 1 for an empty
  // list, which is -1.
  if (index < 0 || index >= FBatchFiles.Count()) return {};
  return QDir::toNativeSeparators(QFileInfo(Q(FBatchFiles.Files()[index])).absolutePath())
      .toStdString();
}

void TBatchPanel::BatchAddFolderClick() {
  TFileDialogRequest rq;
  rq.Title = TranslateText("Select a folder of images");
  // The dialog opens where the most recently listed file lies, handy for adding neighbouring
  // folders.
  rq.InitialDir = SourceFolder(FBatchFiles.Count() - 1);
  if (const std::optional<std::string> dir = RunFolderDialog(rq, FForm)) AddBatchSources({*dir});
}

// Only the sources go; the panel stays open for new ones, with Start disabled by the count update.
void TBatchPanel::BatchClearFilesClick() {
  FBatchFiles.Clear();
  RebuildBatchList();
  UpdateBatchSourceCount();
}

void TBatchPanel::BatchRemoveSelectedClick() {
  if (!FBatchListBox) return;
  // Going backwards keeps the remaining indexes valid: with rows 1 and 3 selected, removing 3
  // first leaves row 1 in place.
  for (int i = FBatchListBox->count() - 1; i >= 0; --i) {
    if (!FBatchListBox->item(i)->isSelected()) continue;
    // takeItem hands the item to the caller, so it has to be deleted here. The same index is then
    // removed from FBatchFiles to keep rows and files in step.
    delete FBatchListBox->takeItem(i);
    FBatchFiles.RemoveAt(i);
  }
  UpdateBatchSourceCount();
}

void TBatchPanel::BatchChooseDestClick() {
  const std::string text = Trimmed(FBatchDestEdit->text());
  TFileDialogRequest rq;
  rq.Title = TranslateText("Select the folder for the results");
  // The dialog starts in the typed folder if it exists, else in the first source's folder, else
  // with the text as it stands.
  if (!text.empty() && QFileInfo(Q(text)).isDir())
    rq.InitialDir = text;
  else if (FBatchFiles.Count() > 0)
    rq.InitialDir = SourceFolder(0);
  else
    rq.InitialDir = text;
  if (const std::optional<std::string> dir = RunFolderDialog(rq, FForm)) {
    FBatchDestEdit->setText(Q(*dir));
    // The block keeps this change from calling BatchToFolderChange, which could open the dialog
    // again.
    const QSignalBlocker block(FBatchToFolderRb);
    SetSaveToFolder(true);
  } else if (text.empty()) {
    // Cancelling with an empty field goes back to saving beside the sources, so the folder option
    // is not left on without a folder. With text in the field the choice stays as it was.
    const QSignalBlocker block(FBatchToFolderRb);
    SetSaveToFolder(false);
  }
}

void TBatchPanel::BatchToFolderChange() {
  // toggled fires in both directions, hence the isChecked test. A dialog opens only when the
  // folder option comes on and no folder is entered.
  if (FBatchToFolderRb->isChecked() && Trimmed(FBatchDestEdit->text()).empty())
    BatchChooseDestClick();
}

void TBatchPanel::BatchDestEditChange() {
  // Typing a folder selects the folder option; emptying the field does not switch it back.
  if (!Trimmed(FBatchDestEdit->text()).empty()) {
    const QSignalBlocker block(FBatchToFolderRb);
    SetSaveToFolder(true);
  }
}

void TBatchPanel::BatchCancelPreClick() {
  HidePanel();
  // The rows stay in the hidden list box until StartBatchMode rebuilds it.
  FBatchFiles.Clear();
}

void TBatchPanel::DropFiles(const std::vector<std::string>& files) {
  // The queued call holds its own copy of the names, and the QPointer turns it into a no-op if the
  // panel is destroyed before it runs.
  QPointer<TBatchPanel> self(this);
  plat::ForceQueue([self, files] {
    if (self) self->AddBatchSources(files);
  });
}

bool TBatchPanel::PanelVisible() const { return FBatchMsgPanel && FBatchMsgPanel->isVisible(); }

bool TBatchPanel::SaveToFolder() const { return FBatchToFolderRb && FBatchToFolderRb->isChecked(); }

// Switching off means checking the other button, because Qt ignores setChecked(false) on the
// checked member of an exclusive group.
void TBatchPanel::SetSaveToFolder(bool on) {
  if (on)
    FBatchToFolderRb->setChecked(true);
  else
    FBatchBesideRb->setChecked(true);
}

std::string TBatchPanel::DestText() const {
  // Gives an empty string both for a blank field and before the panel has been built.
  return FBatchDestEdit ? Trimmed(FBatchDestEdit->text()) : std::string();
}

void TBatchPanel::SetMessageText(const std::string& text) {
  if (FBatchMsgLabel) FBatchMsgLabel->setText(Q(text));
}

void TBatchPanel::HidePanel() {
  if (FBatchMsgPanel) FBatchMsgPanel->hide();
}

void TBatchPanel::ShowOverlay(const std::string& text) {
  // The overlay may be requested before the panel was ever opened, so the controls are created
  // here on demand.
  CreateBatchOverlayControls();
  FBatchCancelBtn->setText(Tr("Cancel batch"));
  FBatchLabel->setText(Q(text));
  // A newly made overlay has not yet seen a resize of the window, so its size is taken over here.
  if (FForm) FBatchOverlay->setGeometry(0, 0, FForm->width(), FForm->height());
  CentrePanel(FBatchOverlayPanel);
  FBatchOverlay->show();
  FBatchOverlay->raise();
}

void TBatchPanel::SetOverlayText(const std::string& text) {
  if (FBatchLabel) FBatchLabel->setText(Q(text));
}

void TBatchPanel::HideOverlay() {
  if (FBatchOverlay) FBatchOverlay->hide();
}

bool TBatchPanel::OverlayVisible() const { return FBatchOverlay && FBatchOverlay->isVisible(); }

bool TBatchPanel::eventFilter(QObject* watched, QEvent* e) {
  const QEvent::Type t = e->type();
  // The overlay follows the window even while hidden. Returning false lets the window handle its
  // own resize as usual.
  if (watched == FForm && t == QEvent::Resize && FBatchOverlay) {
    FBatchOverlay->setGeometry(0, 0, FForm->width(), FForm->height());
    CentrePanel(FBatchOverlayPanel);
    return false;
  }
  // Not a round rectangle any more while the button is being destroyed.
  auto* close = watched == FBatchCloseBtn ? dynamic_cast<TRoundRect*>(watched) : nullptr;
  if (close) {
    if (t == QEvent::Enter) {
      close->SetFill(0xFFE81123);
      SetTextColour(FBatchCloseX, 0xFFFFFFFF);
    } else if (t == QEvent::Leave) {
      close->SetFill(0);
      SetTextColour(FBatchCloseX, FHost.BatchThemeGrey(0xFFFFFFFF));
    } else if (t == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
      // The close click acts on release, and returning true ends the event here.
      BatchCloseClick();
      return true;
    }
  }
  if (watched == FBatchListBox && t == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
    BatchRemoveSelectedClick();
    return true;
  }
  // The window's events leave at this point, so the drag handling below applies to the panel's
  // widgets and not to drops elsewhere on the window.
  if (watched == FForm) return QObject::eventFilter(watched, e);
  if (t == QEvent::DragEnter || t == QEvent::DragMove) {
    // The drag enter and drag move events both derive from QDropEvent, so one cast serves the two.
    auto* d = static_cast<QDropEvent*>(e);
    bool files = false;
    // One local file is enough to accept the drag; web addresses mixed in are skipped at the drop.
    for (const QUrl& u : d->mimeData()->urls()) files = files || u.isLocalFile();
    if (files) {
      // Forcing a copy tells the drag's source to keep its files, even if it proposed a move.
      d->setDropAction(Qt::CopyAction);
      d->accept();
    } else {
      d->ignore();
    }
    return true;
  }
  if (t == QEvent::Drop) {
    auto* d = static_cast<QDropEvent*>(e);
    std::vector<std::string> files;
    for (const QUrl& u : d->mimeData()->urls())
      if (u.isLocalFile()) files.push_back(QDir::toNativeSeparators(u.toLocalFile()).toStdString());
    // Without a local file the drop is left to the widget it landed on.
    if (files.empty()) return false;
    d->setDropAction(Qt::CopyAction);
    d->accept();
    DropFiles(files);
    return true;
  }
  return QObject::eventFilter(watched, e);
}
