/*
 * Lets the user set one opaque colour by panel, swatch or hexadecimal text and keeps these in
 * step. Every route ends in ApplyColor, which stores Color and writes it back to the controls
 * while FSyncing is set, so that its own writes aren't taken for input. Build has to run before
 * the window is shown; ChooseCanvasColor does both and stores the colour only when the result is
 * mrOK.
 */
#include "effectpanel/CanvasColorForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/Dictionary.h"
#include "core/Settings.h"
#include "effectpanel/AdvancedParams.h"
#include "effectpanel/IAdvWindowHost.h"
#include "effectpanel/SVColorPanel.h"

namespace {
QString Tr(const char* s) { return QString::fromStdString(TranslateText(s)); }
}  // namespace

void TCanvasColorForm::Build() {
  BuildChrome(Tr("Clear the canvas"), 400);
  auto* text = new QLabel(
      Tr("The result becomes a plain canvas of this colour. The source picture is kept."), FBack);
  text->setObjectName(QStringLiteral("Explanation"));
  SetPixelFont(text, 13);
  SetTextColour(text, 0xFFD5D5D5);
  text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  text->setWordWrap(true);
  text->setGeometry(24, 60, 352, 40);
  text->setFixedWidth(352);
  // The height comes from wrapping the translated text at 352, and everything below is placed from
  // it, so a longer translation pushes the rest down.
  text->setFixedHeight(text->heightForWidth(352));
  const int a = text->y() + text->height() + 14;

  auto* box = new TAdvRect(FBack, 0xFF111827);
  box->setObjectName(QStringLiteral("PickerBox"));
  box->setGeometry(24, a, 185, 171);
  box->SetRadius(15);
  box->setCursor(Qt::ArrowCursor);
  FColorPanel = new TSVColorPanel(box);
  FColorPanel->setGeometry(20, 7, 153, 161);
  FColorPanel->Changed = [this] { ColorPanelChange(); };

  // Three columns at a pitch of 40: swatch 5 is in column 2, row 1, at x = 313, y = a + 46. Swatch
  // 0 gets no click handler as it only shows the current colour.
  for (int i = 0; i < 9; ++i) {
    auto* s = new TAdvRect(FBack);
    s->setObjectName(QStringLiteral("Swatch%1").arg(i));
    s->setGeometry(233 + (i % 3) * 40, a + 6 + (i / 3) * 40, 32, 32);
    s->SetRadius(4);
    s->setCursor(Qt::PointingHandCursor);
    if (i > 0) s->OnClick = [this, s] { SwatchClick(s); };
    FSwatches[i] = s;
  }
  FPreview = FSwatches[0];
  FPreview->setCursor(Qt::ArrowCursor);

  FHexEdit = new QLineEdit(FBack);
  FHexEdit->setObjectName(QStringLiteral("FHexEdit"));
  // No screen pipette on this platform: the field keeps its full width.
  FHexEdit->setGeometry(233, a + 6 + 130, 112, 28);
  FHexEdit->setPlaceholderText(QStringLiteral("#RRGGBB"));
  SetTextColour(FHexEdit, Host().AdvThemeGrey(0xFFFFFFFF));
  connect(FHexEdit, &QLineEdit::textEdited, this, [this] { HexEditChange(); });

  const int g = box->y() + 171 + 24;
  QPushButton* cancel = AddModalButton(FBack, Tr("Cancel"), mrCancel, "mybuttonstyle", false, true);
  cancel->setObjectName(QStringLiteral("FCancelBtn"));
  cancel->setGeometry(100, g, 130, 34);
  QPushButton* clear = AddModalButton(FBack, Tr("Clear"), mrOK, "primarybuttonstyle", true, false);
  clear->setObjectName(QStringLiteral("ClearBtn"));
  clear->setGeometry(246, g, 130, 34);

  // The swatch colours after the theme pass: presets are the colours they clear to.
  FinishWindow(g + 34 + 24);
  const uint32_t stroke = Host().AdvThemeGrey(0xFFD5D5D5);
  for (int i = 0; i < 9; ++i) {
    // The presets are shifted by one place: swatch 1 shows kPresets[0] and swatch 8 shows
    // kPresets[7].
    if (i > 0) FSwatches[i]->SetFill(kPresets[i - 1]);
    FSwatches[i]->SetStroke(stroke, i == 0 ? 2.0 : 1.0);
  }
  // Comes last because it writes to the panel, the preview and the field, which must all exist.
  ApplyColor(AdvancedSettings.CanvasColor);
}

void TCanvasColorForm::ApplyColor(uint32_t argb) {
  // Alpha is forced to full: 0x00C8A97E becomes 0xFFC8A97E.
  Color = argb | 0xFF000000u;
  FSyncing = true;
  struct TDone {
    bool& flag;
    ~TDone() { flag = false; }
  } done{FSyncing};
  FColorPanel->SetColor(Color);
  FPreview->SetFill(Color);
  // While the user is typing the field is left alone, as new text would replace a half-typed value
  // and move the cursor.
  if (!FHexEdit->hasFocus()) FHexEdit->setText(QString::fromStdString(ColorToHex(Color)));
}

void TCanvasColorForm::SwatchClick(TAdvRect* swatch) { ApplyColor(swatch->Fill()); }

void TCanvasColorForm::ColorPanelChange() {
  if (!FSyncing) ApplyColor(FColorPanel->Color());
}

void TCanvasColorForm::HexEditChange() {
  if (FSyncing) return;
  uint32_t c = 0;
  // Text that doesn't parse, or that gives 0, leaves the last colour in place.
  if (HexToColor(FHexEdit->text().toStdString(), c) && c != 0) ApplyColor(c);
}

bool ChooseCanvasColor(uint32_t& color) {
  TCanvasColorForm form(AdvWindowHost().AdvOwner());
  form.Build();
  const bool ok = form.ShowModal() == mrOK;
  if (ok) {
    AdvancedSettings.CanvasColor = form.Color;
    SetSetting("canvascolor", ColorToHex(form.Color));
  }
  // Read after the possible update, so the caller gets the new colour after mrOK and the earlier
  // one otherwise.
  color = AdvancedSettings.CanvasColor;
  return ok;
}
