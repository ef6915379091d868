// The main window's history gallery strip: its controls, the toggle and the history's
// saved-event.
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/Theme.h"
#include "app/WorkspaceBridge.h"
#include "core/DebugLog.h"
#include "core/Dictionary.h"
#include "platform/gfx/Codec.h"
#include "scripting/ScriptEditor.h"
#include "workspace/CanvasView.h"
#include "workspace/CombineImages.h"
#include "workspace/FileDialogs.h"
#include "workspace/HistoryGallery.h"
#include "workspace/OpenPicture.h"
#include "workspace/UndoCommands.h"

namespace {

// Shortens the conversion of the dictionary's and the dialogs' std::string to the QString that
// widgets take.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The strip has only these two heights. GalleryEvent tells them apart with a threshold of 50, so a
// new value must stay on its own side of that.
constexpr int kCollapsed = 20;
constexpr int kExpanded = 110;
constexpr int kLeftButtonWidth = 104;

}  // namespace

// Creates the controls and leaves the strip collapsed; positions and sizes come later from
// LayoutGallery. HistoryRect, HistoryToggle and FWorkspace must exist before the call.
void MainWindow::BuildGallery() {
  LeftButtonLayout = new QWidget(HistoryRect);
  LeftButtonLayout->setObjectName(QStringLiteral("LeftButtonLayout"));
  BtnAddToGallery = new TButton(QStringLiteral("+"), LeftButtonLayout);
  BtnAddToGallery->setObjectName(QStringLiteral("BtnAddToGallery"));
  SetStyleLookup(BtnAddToGallery, QStringLiteral("mybuttonstyle"));
  SetFontSize(BtnAddToGallery, 24);
  SetFontColor(BtnAddToGallery, 0xFFD5D5D5);
  BtnAddToGallery->setToolTip(QStringLiteral("Add image to gallery"));
  BtnAddToGallery->setCursor(Qt::PointingHandCursor);
  connect(BtnAddToGallery, &QPushButton::clicked, this, [this] { BtnAddToGalleryClick(); });
  ScrollBoxGallery = new QScrollArea(HistoryRect);
  ScrollBoxGallery->setObjectName(QStringLiteral("ScrollBoxGallery"));
  ScrollBoxGallery->setFrameShape(QFrame::NoFrame);
  ScrollBoxGallery->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll area must not resize its content: FlowLayoutGallery keeps its own width and can
  // grow wider than the viewport, which is what makes it scroll.
  ScrollBoxGallery->setWidgetResizable(false);
  ScrollBoxGallery->setStyleSheet(QStringLiteral("background: transparent;"));
  // Created without a parent, because setWidget below hands it to the scroll area, which then owns
  // and deletes it.
  FlowLayoutGallery = new QWidget;
  FlowLayoutGallery->setObjectName(QStringLiteral("FlowLayoutGallery"));
  FlowLayoutGallery->resize(0, kExpanded);
  ScrollBoxGallery->setWidget(FlowLayoutGallery);
  TGalleryEnv env;
  env.VectorOutputImage = [this] { return VectorOutputImage(); };
  env.CurrentVectorStamp = [this] { return CurrentVectorStamp(); };
  // The SVG reader is not part of this build: SVG entries stay as stored.
  env.ThemeColor = [](uint32_t c) { return ThemeColor(c); };
  env.ThemeGrey = [](uint32_t c) { return ThemeGrey(c); };
  // Gives an empty rectangle when the editor is missing or hidden, so the caller needs no separate
  // test for that.
  env.ScriptEditorBounds = [this] {
    QWidget* editor = FormScriptEditor.data();
    return editor && editor->isVisible() ? editor->frameGeometry() : QRect();
  };
  env.ShowBlendDialog = [this](const gfx::Image& image) {
    FWorkspace->CombineTool().ShowCombineImagesFrame(image);
  };
  // The gallery fills FlowLayoutGallery, so that widget has to exist first; env is moved from and
  // must not be used afterwards.
  FGallery = std::make_unique<THistoryGallery>(*FWorkspace, FlowLayoutGallery, std::move(env));
  FGalleryContextMenu = FGallery->ContextMenu();
  // The viewport is filtered, not the scroll area itself, since Qt delivers mouse events inside a
  // scroll area to its viewport. The casts give the braced list a single element type.
  for (QWidget* w : {static_cast<QWidget*>(HistoryRect), static_cast<QWidget*>(HistoryToggle),
                     LeftButtonLayout, ScrollBoxGallery->viewport(), FlowLayoutGallery})
    w->installEventFilter(this);
  HistoryToggle->setCursor(Qt::PointingHandCursor);
  HistoryRect->setCursor(Qt::PointingHandCursor);
  LeftButtonLayout->hide();
  ScrollBoxGallery->hide();
  HistoryRect->SetOpacity(0.25);
  HistoryRect->resize(HistoryRect->width(), kCollapsed);
}

// Returns true only for the left release that toggles the strip. Enter and Leave merely change the
// opacity and go on to the widget.
bool MainWindow::GalleryEvent(QObject* watched, QEvent* e) {
  if (!FGallery) return false;
  // A click on the strip's background toggles; one on a thumbnail is the thumbnail's.
  const bool background = watched == HistoryRect || watched == LeftButtonLayout ||
                          (ScrollBoxGallery && watched == ScrollBoxGallery->viewport());
  const bool strip = background || watched == FlowLayoutGallery;
  if (!strip && watched != HistoryToggle) return false;
  switch (e->type()) {
    case QEvent::MouseButtonRelease:
      if (watched != FlowLayoutGallery &&
          static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        // Returning true ends the event here. If it went on, an ignored release on
        // LeftButtonLayout would travel up to HistoryRect, which is filtered too, and toggle the
        // strip back.
        HistoryToggleClick();
        return true;
      }
      break;
    case QEvent::Enter:
      HistoryRect->SetOpacity(0.85);
      break;
    case QEvent::Leave:
      // Only a collapsed strip (height 20) fades when the pointer leaves; an expanded one (110)
      // stays at 0.85.
      if (HistoryRect->height() <= 50) HistoryRect->SetOpacity(0.25);
      break;
    default:
      break;
  }
  return false;
}

bool MainWindow::GalleryHolds(const gfx::Image& image) const {
  return FGallery && FGallery->GalleryHolds(image);
}

// The base class records the save first. The workspace and the gallery are tested because a save
// may come while either does not exist.
void MainWindow::HistoryImageSaved(const gfx::Image& display, const gfx::Image& source,
                                   bool isSourceChange) {
  TMainState::HistoryImageSaved(display, source, isSourceChange);
  if (FWorkspace) FWorkspace->Undo().UpdateUndoRedoIcons();
  if (FGallery) FGallery->HistoryImageSaved(display, source, isSourceChange);
  UpdateToolEntries();
}

// The gallery's Expanded state decides the direction. The strip is anchored at the bottom of
// Layout2: with a height of 800 it starts at y 780 collapsed and at y 690 expanded. Geometry and
// caption must be set before LayoutGallery, which reads the strip's height and measures the
// caption.
void MainWindow::HistoryToggleClick() {
  const bool expand = !(FGallery && FGallery->Expanded());
  const int h = expand ? kExpanded : kCollapsed;
  HistoryRect->setGeometry(0, Layout2->height() - h, HistoryRect->width(), h);
  HistoryRect->SetFill(ThemeColor(expand ? 0xFF314158 : 0xFF111827));
  HistoryRect->SetOpacity(expand ? 0.85 : 0.25);
  HistoryToggle->setText(expand ? Q(TranslateText("Hide gallery")) + QStringLiteral("  ▼")
                                : Q(TranslateText("Show gallery")) + QStringLiteral("  ▲"));
  HistoryToggle->setProperty("galleryOpen", expand);
  LeftButtonLayout->setVisible(expand);
  ScrollBoxGallery->setVisible(expand);
  if (FGallery) FGallery->SetExpanded(expand);
  LayoutGallery();
  RedrawCanvas();
}

void MainWindow::HistoryToggleLabelClick() { HistoryToggleClick(); }

// Sizes the toggle to its caption and keeps it at the strip's right edge. A caption 150 wide gives
// a label width of 170 and a toggle width of 180, so in a strip 1000 wide it starts at x 819.
// Captions of 80 or less all get the minimum of 110.
void MainWindow::FitHistoryToggle() {
  const QFontMetrics fm(HistoryToggle->font());
  const int labelW = std::max(100, fm.horizontalAdvance(HistoryToggle->text()) + 20);
  const int toggleW = labelW + 10;
  HistoryToggle->setGeometry(HistoryRect->width() - toggleW - 1, 0, toggleW, 22);
  HistoryToggle->raise();
}

// Places the children within the strip's present size, so HistoryRect must have its final geometry
// first. A null LeftButtonLayout means that BuildGallery has not run and the other controls do not
// exist either.
void MainWindow::LayoutGallery() {
  if (!LeftButtonLayout) return;
  FitHistoryToggle();
  const int h = HistoryRect->height();
  LeftButtonLayout->setGeometry(0, 0, kLeftButtonWidth, h);
  // Centres the 55 pixel button: x is 24, and y is 27 in the expanded strip. Collapsed, y turns
  // negative, but the button's parent is hidden then.
  BtnAddToGallery->setGeometry((kLeftButtonWidth - 55) / 2, (h - 55) / 2, 55, 55);
  // The thumbnails get what the button column leaves; the lower bound of 0 covers a strip narrower
  // than that column.
  ScrollBoxGallery->setGeometry(kLeftButtonWidth, 0,
                                std::max(0, HistoryRect->width() - kLeftButtonWidth), h);
  FlowLayoutGallery->resize(FlowLayoutGallery->width(), kExpanded);
  // Raised again so that the scroll area, which spans the strip's full height, cannot cover the
  // toggle.
  HistoryToggle->raise();
}

// Follows a change in the size of Layout2. The current height is kept, so the strip stays
// collapsed or expanded as it was.
void MainWindow::RepositionGalleryToggle() {
  const int h = HistoryRect->height();
  HistoryRect->setGeometry(0, Layout2->height() - h, std::max(0, Layout2->width() - 1), h);
  LayoutGallery();
  DebugLogFmt("GalleryAnchor: layout2=%.0fx%.0f histW=%.0f y=%.0f parent=%s",
              double(Layout2->width()), double(Layout2->height()), double(HistoryRect->width()),
              double(HistoryRect->y()), Layout2->objectName().toStdString().c_str());
}

// Nothing happens when the dialog is cancelled or returns an empty name. A decoding failure is
// reported to the user, and the gallery is left as it was.
void MainWindow::BtnAddToGalleryClick() {
  TFileDialogRequest request;
  request.Title = OpenDialog1Title.toStdString();
  // The filter is a list of label and pattern pairs separated by bars; only the labels are
  // translated.
  request.Filter = TranslateText("Image files") +
                   "|*.jpg;*.jpeg;*.png;*.bmp;*.gif;*.tiff;*.webp;*.avif;*.heic;*.heif;*.svg|" +
                   TranslateText("All files") + "|*.*";
  const std::optional<TFileDialogAnswer> answer = RunOpenDialog(request, this);
  if (!answer || answer->FileName.empty()) return;
  const std::string& file = answer->FileName;
  try {
    // Lower case makes the comparison below also match a name such as PHOTO.SVG.
    const QString ext = QFileInfo(Q(file)).suffix().toLower();
    gfx::Image picture;
    // SVG files need the vector output's reader, not part of this build.
    if (ext != QStringLiteral("svg")) picture = FWorkspace->Opener().DecodeImageFile(file);
    // An empty picture is skipped without a message. The file name goes along with the picture to
    // the gallery.
    if (picture) FGallery->AddThumbnailToGallery(picture, false, file);
  } catch (const std::exception& e) {
    ShowMessage(TranslateText("Error loading image: ") + e.what());
  }
}
