/*
 * Builds the modal window for the advanced settings and carries its values to and from the global
 * AdvancedSettings and the fixed seed. ShowAdvancedSettings creates the form, Build fills the
 * controls from the current settings, and Store writes them back only when the window closes with
 * OK. The Add helpers place rows from top to bottom through the shared cursor FTop, so the order
 * of calls in Build is the order on screen. FSyncing keeps the colour panel from overwriting the
 * colour field while code sets the panel. The add-on buttons stand apart: they act at once, and
 * Cancel doesn't undo them.
 */
#include "effectpanel/AdvParamsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "core/Dictionary.h"
#include "core/EffectServices.h"
#include "core/Settings.h"
#include "effectpanel/AdvancedParams.h"
#include "effectpanel/EraserNetForm.h"
#include "effectpanel/IAdvWindowHost.h"
#include "effectpanel/SVColorPanel.h"
#include "platform/System.h"

namespace {

QString Tr(const char* s) { return QString::fromStdString(TranslateText(s)); }

// The first five entries of SizeCombo in order: -1 is automatic, 0 the original size, the rest
// pixels. Index 5, "Other", has no entry here and takes its value from SizeEdit, so the items in
// Build must keep this order.
constexpr int kSizeValues[] = {-1, 1024, 2048, 4096, 0};
constexpr int kSizeOther = 5;

// Accepts a whole number with optional surrounding blanks and sign. On failure out keeps its
// value.
bool ParseInt(const QString& text, int& out) {
  const std::string s = text.trimmed().toStdString();
  const char* b = s.data();
  const char* e = b + s.size();
  // std::from_chars takes a minus but no leading plus, so the plus is skipped by hand.
  if (b != e && *b == '+') ++b;
  if (b == e) return false;
  long long v = 0;
  auto [p, ec] = std::from_chars(b, e, v);
  // The whole text must be used up, so "12px" fails. Parsing as long long lets 3000000000 be read
  // and then refused by the int range; longer numbers already fail through ec.
  if (ec != std::errc() || p != e || v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

// An information sign: a ring around a dot and a bar.
class TInfoIcon : public QWidget {
 public:
  explicit TInfoIcon(QWidget* parent) : QWidget(parent) {}
  uint32_t Colour = 0xFFD5D5D5;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing is laid out on a 24 by 24 grid. At the 14 pixel size set by AddInfoIcon the
    // scale is about 0.58, which makes the 2 unit pen a little over one pixel wide.
    p.scale(width() / 24.0, height() / 24.0);
    const QColor c = QColor::fromRgba(Colour);
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 10, 10);
    p.drawLine(QPointF(12, 11), QPointF(12, 17));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(12, 7.5), 1.3, 1.3);
  }
};

}  // namespace

void TAdvParamsForm::AddSection(const char* caption) {
  // Leaves a gap above each section but the first: Build starts at 58, and after the first caption
  // FTop is already 86.
  if (FTop > 64) FTop += 12;
  auto* l = new QLabel(Tr(caption), FBack);
  l->setGeometry(24, static_cast<int>(FTop), static_cast<int>(FDlgW - 48), 20);
  SetPixelFont(l, 13, true);
  SetTextColour(l, 0xFFD5D5D5);
  l->setCursor(Qt::ArrowCursor);
  // Marks the label for the last loop of Build, which shrinks marked labels to their text.
  l->setProperty("mqCaption", true);
  FTop += 28;
}

QLabel* TAdvParamsForm::AddRowLabel(const char* caption) {
  auto* l = new QLabel(Tr(caption), FBack);
  l->setGeometry(24, static_cast<int>(FTop + 3), 314, 22);
  SetPixelFont(l, 13);
  SetTextColour(l, 0xFFD5D5D5);
  l->setCursor(Qt::ArrowCursor);
  l->setProperty("mqCaption", true);
  // Remembered for AddInfoIcon, which attaches its icon to the row added last.
  FRowLabel = l;
  return l;
}

void TAdvParamsForm::StyleEdit(QLineEdit* edit) {
  SetTextColour(edit, Host().AdvThemeGrey(0xFFFFFFFF));
}

// A width of 0 or less means the full field width. The row advances FTop by 34: 28 for the control
// and 6 of space.
QLineEdit* TAdvParamsForm::AddEdit(const char* caption, const QString& text, double width) {
  AddRowLabel(caption);
  auto* e = new QLineEdit(text, FBack);
  e->setGeometry(348, static_cast<int>(FTop), static_cast<int>(width > 0 ? width : FFieldW), 28);
  StyleEdit(e);
  FTop += 34;
  return e;
}

QComboBox* TAdvParamsForm::AddCombo(const char* caption) {
  AddRowLabel(caption);
  auto* c = new QComboBox(FBack);
  c->setGeometry(348, static_cast<int>(FTop), static_cast<int>(FFieldW), 28);
  c->setCursor(Qt::PointingHandCursor);
  c->view()->setMinimumWidth(static_cast<int>(FFieldW));
  c->setStyleSheet(QStringLiteral("QComboBox QAbstractItemView::item { min-height: 24px; }"));
  FTop += 34;
  return c;
}

// The button gets no text here; UpdateAddOnButtons sets it from the state of the add-on.
QPushButton* TAdvParamsForm::AddButton(const char* caption) {
  AddRowLabel(caption);
  auto* b = new QPushButton(FBack);
  b->setProperty("styleLookup", QLatin1String("mybuttonstyle"));
  b->setGeometry(348, static_cast<int>(FTop), static_cast<int>(FFieldW), 28);
  b->setCursor(Qt::PointingHandCursor);
  // In a QDialog push buttons are auto-default, so Enter in a text field could otherwise press
  // this one instead of OK.
  b->setAutoDefault(false);
  FTop += 34;
  return b;
}

// Status 0 offers the download and 2 the removal; other values show "Installed" on a disabled
// button. Without a Status callback the state counts as 1.
void TAdvParamsForm::UpdateAddOnButtons() {
  const TNeuralAddOnService& s = NeuralAddOnService();
  const std::pair<QPushButton*, int> rows[] = {{NetButton, kEraserAddOn},
                                               {UpButton, kUpscalerAddOn}};
  for (const auto& [button, addOn] : rows) {
    // The buttons exist only when Build found the add-ons on offer.
    if (!button) continue;
    const int where = s.Status ? s.Status(addOn) : 1;
    button->setText(where == 0 ? Tr("Download") : where == 2 ? Tr("Remove") : Tr("Installed"));
    button->setEnabled(where == 0 || where == 2);
  }
}

void TAdvParamsForm::AddOnButtonClick(int addOn) {
  const TNeuralAddOnService& s = NeuralAddOnService();
  // The state is asked for again rather than read from the caption, since it may have changed
  // after the button was last updated.
  const int where = s.Status ? s.Status(addOn) : 1;
  if (where == 0) {
    if (addOn == kEraserAddOn)
      ShowEraserNetWindow();
    else
      ShowUpscalerNetWindow();
  } else if (where == 2 && s.Remove) {
    s.Remove(addOn);
  }
  // Either action can change the state, so both captions are refreshed afterwards.
  UpdateAddOnButtons();
}

// The box carries its own caption across the whole row and leaves FRowLabel alone, so AddInfoIcon
// called after it would attach to an earlier row.
QCheckBox* TAdvParamsForm::AddCheck(const char* caption, bool ticked) {
  auto* c = new QCheckBox(Tr(caption), FBack);
  c->setGeometry(24, static_cast<int>(FTop + 3), static_cast<int>(FDlgW - 48), 22);
  c->setChecked(ticked);
  c->setCursor(Qt::PointingHandCursor);
  SetTextColour(c, 0xFFD5D5D5);
  FTop += 34;
  return c;
}

// Call it right after the row it belongs to. The icon waits at x = 0 until Build knows the final
// width of the caption; the property on the label leads back to it.
void TAdvParamsForm::AddInfoIcon(QWidget* control, const char* hint) {
  auto* icon = new TInfoIcon(FBack);
  icon->setGeometry(0, FRowLabel->y() + 6, 14, 14);
  icon->setCursor(Qt::ArrowCursor);
  const QString text = Tr(hint);
  icon->setToolTip(text);
  control->setToolTip(text);
  FRowLabel->setToolTip(text);
  FRowLabel->setProperty("mqInfoIcon", QVariant::fromValue<QObject*>(icon));
}

void TAdvParamsForm::Build() {
  const TAdvancedSettings& a = AdvancedSettings;
  // The field column is at least 168 wide and grows with the translated texts: a text 150.3 wide
  // gives 151 + 40 = 191, and the window is then 191 + 348 + 24 = 563 wide.
  FFieldW = 168;
  for (const char* s : {"Same as source", "Automatic", "Original size", "Other", "All"})
    FFieldW = std::max(FFieldW, std::ceil(TextWidthAt(Tr(s), 16)) + 40);
  FFieldW = std::max(FFieldW, std::ceil(TextWidthAt(QStringLiteral("4096 px"), 16)) + 40);
  FDlgW = FFieldW + 348 + 24;
  BuildChrome(Tr("Advanced settings"), FDlgW);
  FTop = 58;

  AddSection("SAVING");
  QualityEdit = AddEdit("JPEG / WebP quality (1-100)", QString::number(a.JpegQuality));
  DpiEdit = AddEdit("Resolution (dpi)", QString::number(a.Dpi));
  SuffixEdit = AddEdit("File name suffix", QString::fromStdString(a.Suffix));
  AddInfoIcon(SuffixEdit,
              "Type {effect} for the effect name and {parameters} for its slider values");
  FormatCombo = AddCombo("Batch output format");
  FormatCombo->addItems({Tr("Same as source"), QStringLiteral("JPEG"), QStringLiteral("PNG"),
                         QStringLiteral("WebP")});
  FormatCombo->setCurrentIndex(a.BatchFormat == ".jpg"    ? 1
                               : a.BatchFormat == ".png"  ? 2
                               : a.BatchFormat == ".webp" ? 3
                                                          : 0);

  AddSection("SVG VECTOR IMAGES");
  AACheck = AddCheck("Antialiasing when saving SVG vector images", a.SvgAntiAlias);
  AACheck->setToolTip(Tr("Off: hard pixel edges (for pixel art)"));
  SizeCombo = AddCombo("Open SVG files at");
  SizeCombo->addItems({Tr("Automatic"), QStringLiteral("1024 px"), QStringLiteral("2048 px"),
                       QStringLiteral("4096 px"), Tr("Original size"), Tr("Other")});
  // A stored size that isn't in the list, such as 3000, stays on "Other" and appears in SizeEdit.
  int sel = kSizeOther;
  for (int i = 0; i < 5; ++i)
    if (kSizeValues[i] == a.SvgOpenSize) sel = i;
  SizeCombo->setCurrentIndex(sel);
  AddInfoIcon(SizeCombo,
              "Size of the longest side. Automatic: original size, small files enlarged to 1024 "
              "pixels");
  SizeEdit = new QLineEdit(FBack);
  SizeEdit->setGeometry(static_cast<int>(FDlgW - 24 - 64), SizeCombo->y(), 64, 28);
  SizeEdit->setPlaceholderText(QStringLiteral("px"));
  StyleEdit(SizeEdit);
  if (sel == kSizeOther) SizeEdit->setText(QString::number(a.SvgOpenSize));
  connect(SizeCombo, &QComboBox::currentIndexChanged, this, [this] { SizeComboChange(); });
  // The index was set before the signal was connected, so the first layout needs this direct call.
  SizeComboChange();

  // No screen pipette on this platform: the field and the swatch take its place.
  ColorEdit = AddEdit("Contours only: colour (empty: shape colours)",
                      QString::fromStdString(ColorToHex(a.ContourColor)), FFieldW - 68 + 34);
  ColorEdit->setPlaceholderText(QStringLiteral("#RRGGBB"));
  Swatch = new TAdvRect(FBack);
  Swatch->setObjectName(QStringLiteral("Swatch"));
  // The colour field is 34 narrower than the others, which leaves 6 of space and the 28 wide
  // swatch, ending flush with the column.
  Swatch->setGeometry(static_cast<int>(FDlgW - 24 - 62 + 34), ColorEdit->y(), 28, 28);
  Swatch->SetRadius(4);
  Swatch->setCursor(Qt::PointingHandCursor);
  Swatch->OnClick = [this] { SwatchClick(); };
  WidthEdit = AddEdit("Contours only: line width (pixels)",
                      QString::fromStdString(SingleToText(a.ContourWidth)));

  AddSection("PROGRAM");
  UpdateCheck = AddCheck("Check for updates at start-up", a.CheckForUpdates);
  SeedEdit = AddEdit("Seed (empty: automatic)",
                     FixedSeedActive.load() ? QString::number(FixedSeed.load()) : QString());
  CoresCombo = AddCombo("Processor cores used by the effects");
  const int processors = std::max(1, plat::LogicalProcessorCount());
  CoresCombo->addItem(Tr("Automatic"));
  for (int i = 1; i <= processors; ++i) CoresCombo->addItem(QString::number(i));
  // Index 0 is automatic and index n means n cores. A stored 16 on a machine with 8 processors
  // shows 8, and OK then saves 8.
  CoresCombo->setCurrentIndex(std::clamp(a.Cores, 0, processors));
  const TNeuralAddOnService& addOns = NeuralAddOnService();
  if (addOns.Offered && addOns.Offered()) {
    NetButton = AddButton("Smart eraser add-on");
    NetButton->setObjectName(QStringLiteral("NetButton"));
    connect(NetButton, &QPushButton::clicked, this, [this] { NetButtonClick(); });
    UpButton = AddButton("Best upscaling add-on");
    UpButton->setObjectName(QStringLiteral("UpButton"));
    connect(UpButton, &QPushButton::clicked, this, [this] { UpButtonClick(); });
  }
  UpdateAddOnButtons();

  FTop += 14;
  QPushButton* cancel = AddModalButton(FBack, Tr("Cancel"), mrCancel, "mybuttonstyle", false, true);
  cancel->setObjectName(QStringLiteral("CancelButton"));
  cancel->setGeometry(static_cast<int>(FDlgW - 24 - 260 - 16), static_cast<int>(FTop), 130, 34);
  QPushButton* ok =
      AddModalButton(FBack, QStringLiteral("OK"), mrOK, "primarybuttonstyle", true, false);
  ok->setObjectName(QStringLiteral("OKButton"));
  ok->setGeometry(static_cast<int>(FDlgW - 24 - 130), static_cast<int>(FTop), 130, 34);

  FPicker = new TAdvRect(FBack, 0xFF111827);
  FPicker->setObjectName(QStringLiteral("FPicker"));
  // Right-aligned with the field column and 4 below the swatch, over the rows beneath it.
  FPicker->setGeometry(static_cast<int>(FDlgW - 24 - 185), Swatch->y() + 32, 185, 171);
  FPicker->SetRadius(15);
  FPicker->setCursor(Qt::ArrowCursor);
  AddShadow(FPicker);
  FColorPanel = new TSVColorPanel(FPicker);
  FColorPanel->setGeometry(20, 7, 153, 161);
  FSyncing = true;
  FColorPanel->SetColor(0xFF000000);
  FSyncing = false;
  // Connected only after the initial black is set, so building the panel can't write to ColorEdit.
  FColorPanel->Changed = [this] { ColorPanelChange(); };
  FPicker->hide();

  FinishWindow(FTop + 34 + 24);

  // Captions as wide as their text, the information icon after the last letter.
  for (QLabel* l : FBack->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    // Passes over labels that neither AddSection nor AddRowLabel made.
    if (!l->property("mqCaption").toBool()) continue;
    const double tw = std::ceil(TextWidthAt(l->text(), l->font().pixelSize(), l->font().bold()));
    // Never wider than the row allows. A text 200 wide gives a label of 204, which puts its icon
    // at 24 + 204 + 4 = 232.
    l->resize(static_cast<int>(std::min<double>(l->width(), tw + 4)), l->height());
    if (auto* icon = qobject_cast<QWidget*>(l->property("mqInfoIcon").value<QObject*>())) {
      icon->move(l->x() + l->width() + 4, icon->y());
      // The cast relies on AddInfoIcon storing nothing but a TInfoIcon in this property.
      static_cast<TInfoIcon*>(icon)->Colour = Host().AdvThemeGrey(0xFFD5D5D5);
    }
  }
  Swatch->SetStroke(Host().AdvThemeGrey(0xFFD5D5D5));
  // textEdited fires for typing only, not for setText, so ColorPanelChange has to call
  // ColorEditChange itself.
  connect(ColorEdit, &QLineEdit::textEdited, this, [this] { ColorEditChange(); });
  ColorEditChange();
}

void TAdvParamsForm::SizeComboChange() {
  const bool other = SizeCombo->currentIndex() == kSizeOther;
  SizeEdit->setVisible(other);
  // With "Other" the combo gives up 70: 64 for SizeEdit and 6 between them.
  SizeCombo->resize(static_cast<int>(other ? FFieldW - 64 - 6 : FFieldW), SizeCombo->height());
}

void TAdvParamsForm::ColorEditChange() {
  uint32_t c = 0;
  // Text that can't be read and the value 0 both leave the swatch with fill 0.
  Swatch->SetFill(HexToColor(ColorEdit->text().toStdString(), c) && c != 0 ? c : 0);
}

void TAdvParamsForm::SwatchClick() {
  if (FPicker->isHidden()) {
    FSyncing = true;
    // Clears the flag when the block is left, even through an exception; a flag left set would
    // make ColorPanelChange ignore later picks.
    struct TDone {
      bool& flag;
      ~TDone() { flag = false; }
    } done{FSyncing};
    uint32_t c = 0;
    // An unreadable or zero colour leaves the panel at its last colour.
    if (HexToColor(ColorEdit->text().toStdString(), c) && c != 0) FColorPanel->SetColor(c);
    FPicker->raise();
  }
  FPicker->setVisible(FPicker->isHidden());
}

void TAdvParamsForm::ColorPanelChange() {
  if (FSyncing) return;
  // Full alpha keeps a picked black at 0xFF000000, apart from 0, which Store saves as "shape".
  ColorEdit->setText(QString::fromStdString(ColorToHex(FColorPanel->Color() | 0xFF000000u)));
  ColorEditChange();
}

void TAdvParamsForm::BackMouseDown(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) FPicker->hide();
  TAdvWindow::BackMouseDown(e);
}

void TAdvParamsForm::Store() {
  TAdvancedSettings& a = AdvancedSettings;
  // Taken before anything changes, for the comparison at the end that decides on a new preview.
  const bool seedWas = FixedSeedActive.load();
  const int seedValueWas = FixedSeed.load();
  const uint32_t colourWas = a.ContourColor;
  const float widthWas = a.ContourWidth;

  int v = 0;
  // Text that isn't a number keeps the old value, while a number out of range moves to the nearest
  // limit: 250 becomes 100.
  a.JpegQuality = std::clamp(ParseInt(QualityEdit->text(), v) ? v : a.JpegQuality, 1, 100);
  a.Dpi = std::clamp(ParseInt(DpiEdit->text(), v) ? v : a.Dpi, 10, 4800);
  a.Suffix = SanitizeFileSuffix(SuffixEdit->text().toStdString());
  // In the order of the items of FormatCombo; the empty text stands for the format of the source.
  static const char* const formats[] = {"", ".jpg", ".png", ".webp"};
  a.BatchFormat = formats[std::clamp(FormatCombo->currentIndex(), 0, 3)];
  a.SvgAntiAlias = AACheck->isChecked();
  if (SizeCombo->currentIndex() == kSizeOther) {
    // The previous size may be -1 or 0, which are no pixel counts, so unreadable text then falls
    // back to 1024.
    const int def = a.SvgOpenSize < 1 ? 1024 : a.SvgOpenSize;
    a.SvgOpenSize = std::clamp(ParseInt(SizeEdit->text(), v) ? v : def, 64, 8192);
  } else {
    a.SvgOpenSize = kSizeValues[std::clamp(SizeCombo->currentIndex(), 0, 4)];
  }
  uint32_t c = 0;
  if (HexToColor(ColorEdit->text().toStdString(), c)) a.ContourColor = c;
  a.ContourWidth =
      std::clamp(TextToSingle(WidthEdit->text().toStdString(), a.ContourWidth), 0.1f, 50.0f);
  a.CheckForUpdates = UpdateCheck->isChecked();
  a.Cores = std::max(0, CoresCombo->currentIndex());
  const QString seed = SeedEdit->text().trimmed();
  // An empty field switches the fixed seed off but keeps its number. Text that isn't a number
  // changes neither.
  if (seed.isEmpty()) {
    FixedSeedActive.store(false);
  } else if (ParseInt(seed, v)) {
    // The number goes in before the flag, so a thread that sees the seed switched on doesn't find
    // the old number.
    FixedSeed.store(v);
    FixedSeedActive.store(true);
  }

  SetSetting("jpegquality", std::to_string(a.JpegQuality));
  SetSetting("dpi", std::to_string(a.Dpi));
  SetSetting("suffix", a.Suffix);
  SetSetting("batchformat", a.BatchFormat.empty() ? std::string("source") : a.BatchFormat);
  SetSetting("antialiasing", a.SvgAntiAlias ? "1" : "0");
  // Only negative sizes become "auto"; 0, the original size, is saved as "0".
  SetSetting("svgopensize",
             a.SvgOpenSize < 0 ? std::string("auto") : std::to_string(a.SvgOpenSize));
  SetSetting("contourcolor",
             a.ContourColor == 0 ? std::string("shape") : ColorToHex(a.ContourColor));
  SetSetting("contourwidth", SingleToText(a.ContourWidth));
  SetSetting("updatecheck", a.CheckForUpdates ? "1" : "0");
  SetSetting("cores", std::to_string(a.Cores));
  SaveSeedSetting();
  ApplyAdvancedSettings();

  // Of these settings only the seed and the contour colour and width lead to a new preview;
  // changing the JPEG quality, for instance, doesn't ask for one.
  if (FixedSeedActive.load() != seedWas || FixedSeed.load() != seedValueWas ||
      a.ContourColor != colourWas || a.ContourWidth != widthWas)
    Host().AdvRequestEffectPreview();
}

void ShowAdvancedSettings() {
  TAdvParamsForm form(AdvWindowHost().AdvOwner());
  form.Build();
  // Any other way of closing leaves AdvancedSettings and the saved settings as they were, since
  // the controls hold the edits until Store.
  if (form.ShowModal() == mrOK) form.Store();
}
