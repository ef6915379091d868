/*
 * Builds five small windows, each with one button, and shows the one that belongs to the selected
 * effect. Button clicks are passed on to the std::function members, which are tested at the time
 * of the click and so may be set after construction or left empty. The palette window also holds a
 * box with the reference picture, which opens the same chooser as its button. ShowPaletteReference
 * sets that window's height and the box's contents, while Sync alone decides which window is
 * visible.
 */
#include "effectpanel/PickerWindows.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "core/Dictionary.h"
#include "effectpanel/PaletteReference.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"

namespace {

// Paints its own rounded background; the corners outside the 15-pixel radius stay unpainted.
class TPickerRect : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(0xFF2D3B51));
    p.drawRoundedRect(QRectF(rect()), 15, 15);
  }
};

// Returns the window hidden, so nothing appears until Sync selects it. The button goes out through
// the reference parameter. Qt's parent chain owns both: the window belongs to parent and the
// button to the window.
QWidget* MakeWindow(QWidget* parent, const char* name, QPushButton*& button,
                    const char* buttonName) {
  auto* w = new TPickerRect(parent);
  w->setObjectName(QString::fromLatin1(name));
  w->resize(TPickerWindows::kWidth, TPickerWindows::kHeight);
  w->hide();
  button = new QPushButton(w);
  button->setObjectName(QString::fromLatin1(buttonName));
  button->setGeometry(11, 8, 200, 48);
  button->setCursor(Qt::PointingHandCursor);
  return w;
}

}  // namespace

TPaletteRefBox::TPaletteRefBox(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::PointingHandCursor);
}

void TPaletteRefBox::SetContents(const gfx::Image& reference,
                                 const std::vector<uint32_t>& swatches) {
  FReference = reference;
  FSwatches = swatches;
  update();
}

QImage TPaletteRefBox::Render() const {
  // The size is kept at 1 x 1 or more so that a collapsed box still asks for a valid surface. If
  // none can be made, the result is a null image.
  auto surface = gfx::Surface::MakeRaster(std::max(1, width()), std::max(1, height()));
  if (!surface) return {};
  surface->canvas()->clear(gfx::kColorTransparent);
  DrawPaletteRefBox(*surface->canvas(), gfx::Rect::MakeWH(float(width()), float(height())),
                    FReference, FSwatches);
  return surface->makeImageSnapshot().toQImage();
}

void TPaletteRefBox::paintEvent(QPaintEvent*) {
  // Without a reference nothing is drawn, even if swatches were set.
  if (FReference.isNull()) return;
  QPainter p(this);
  p.drawImage(0, 0, Render());
}

void TPaletteRefBox::mouseReleaseEvent(QMouseEvent* e) {
  // Acts on release and only inside the box, so a press can be cancelled by dragging out, as with
  // a normal button.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && Clicked)
    Clicked();
}

TPickerWindows::TPickerWindows(QWidget* parent) : QObject(parent) {
  LoadLUTsWindow = MakeWindow(parent, "LoadLUTsWindow", SelectLUTButton, "SelectLUTButton");
  LoadTruchetWindow =
      MakeWindow(parent, "LoadTruchetWindow", SelectTruchetButton, "SelectTruchetButton");
  LoadPaletteWindow =
      MakeWindow(parent, "LoadPaletteWindow", SelectPaletteRefButton, "SelectPaletteRefButton");
  LoadMCPackWindow =
      MakeWindow(parent, "LoadMCPackWindow", SelectMCPackButton, "SelectMCPackButton");
  PaintLikeWindow =
      MakeWindow(parent, "PaintLikeWindow", PaintLikeTestButton, "PaintLikeTestButton");
  PaletteRefBox = new TPaletteRefBox(LoadPaletteWindow);
  PaletteRefBox->setObjectName(QStringLiteral("PaletteRefBox"));
  // Starts at y 64, just below the normal window height, and ends at 106, which leaves 10 pixels
  // at the bottom of the grown window of 116.
  PaletteRefBox->setGeometry(12, 64, 198, 42);
  PaletteRefBox->hide();
  connect(SelectLUTButton, &QPushButton::clicked, this, [this] {
    if (SelectLUTClicked) SelectLUTClicked();
  });
  connect(SelectTruchetButton, &QPushButton::clicked, this, [this] {
    if (SelectTruchetClicked) SelectTruchetClicked();
  });
  connect(SelectPaletteRefButton, &QPushButton::clicked, this, [this] {
    if (SelectPaletteRefClicked) SelectPaletteRefClicked();
  });
  connect(SelectMCPackButton, &QPushButton::clicked, this, [this] {
    if (SelectMCPackClicked) SelectMCPackClicked();
  });
  connect(PaintLikeTestButton, &QPushButton::clicked, this, [this] {
    if (PaintLikeTestClicked) PaintLikeTestClicked();
  });
  PaletteRefBox->Clicked = [this] {
    if (SelectPaletteRefClicked) SelectPaletteRefClicked();
  };
  Retranslate();
}

void TPickerWindows::Retranslate() {
  SelectLUTButton->setText(QString::fromStdString(TranslateText("Select LUT...")));
  SelectTruchetButton->setText(QString::fromStdString(TranslateText("Select tiles...")));
  SelectPaletteRefButton->setText(QString::fromStdString(TranslateText("Reference image...")));
  SelectMCPackButton->setText(QString::fromStdString(TranslateText("Object pack...")));
  PaintLikeTestButton->setText(QString::fromStdString(TranslateText("PaintLike test")));
}

// Moves all five windows to the same place; the codes differ, so at most one is visible there.
void TPickerWindows::Sync(int selectedCode, int x, int top) {
  const struct {
    QWidget* Window;
    int Code;
  } rows[] = {{LoadLUTsWindow, 404},
              {LoadTruchetWindow, 504},
              {LoadPaletteWindow, 406},
              {LoadMCPackWindow, 615},
              {PaintLikeWindow, 701}};
  for (const auto& r : rows) {
    r.Window->move(x, top);
    r.Window->setVisible(selectedCode == r.Code);
  }
}

void TPickerWindows::ShowPaletteReference(const gfx::Image& reference,
                                          const std::vector<uint32_t>& swatches) {
  const bool loaded = !reference.isNull();
  LoadPaletteWindow->resize(kWidth, loaded ? kPaletteHeightLoaded : kHeight);
  PaletteRefBox->SetContents(reference, swatches);
  // Sets only the box's own flag: while another effect is selected the box stays unseen with its
  // window, and appears when Sync shows that window.
  PaletteRefBox->setVisible(loaded);
}
