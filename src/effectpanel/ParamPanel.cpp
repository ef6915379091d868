/*
 * Builds the effect panel's widgets and keeps them in step with the selected effect, whose records
 * and flags belong to the host. ShowSelectedEffect loads captions, slider values and option rows
 * from the host, and LayoutParamsRect then sizes the body to the rows shown. In the other
 * direction a switch click changes a host record, a host flag or a member here, redraws the switch
 * and asks for a new preview; a slider move sets the preview timer. FSetting is true while code
 * moves the sliders, so that these moves are not taken for the user's.
 */
#include "effectpanel/ParamPanel.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QInputDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <cmath>

#include "core/Dictionary.h"
#include "core/EffectOptions.h"
#include "core/EffectServices.h"
#include "core/TParameters.h"
#include "effectpanel/AdvancedParams.h"
#include "effectpanel/BrushPanel.h"
#include "effectpanel/IEffectPanelHost.h"
#include "effectpanel/PanelSwitch.h"
#include "effectpanel/ParameterTable.h"

namespace {

constexpr int kRectWidth = 225, kRectHeight = 435;
constexpr int kRowY = 351, kRowStep = 34;

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Tr(const char* s) { return Q(TranslateText(s)); }

// The panel's body: a rounded rectangle in the panel colour.
class TParamsBody : public QWidget {
 public:
  TParamsBody(QWidget* parent, IEffectPanelHost& host) : QWidget(parent), FHost(host) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(FHost.PanelThemeColor(0xFF314158)));
    p.drawRoundedRect(QRectF(rect()), 15, 15);
  }

 private:
  IEffectPanelHost& FHost;
};

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int size,
                  uint32_t colour = 0xFFD5D5D5) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  QFont f = l->font();
  f.setPixelSize(size);
  l->setFont(f);
  QPalette pal = l->palette();
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
    pal.setColor(g, QPalette::WindowText, QColor::fromRgba(colour));
  l->setPalette(pal);
  return l;
}

QSlider* MakeSlider(QWidget* parent, const QString& name) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setObjectName(name);
  s->setRange(0, 100);
  s->setCursor(Qt::PointingHandCursor);
  return s;
}

int Rounded(double v) { return int(std::nearbyint(v)); }

}  // namespace

// These four tests never overlap, and LayoutParamsRect relies on it: their rows share one place,
// so an effect offered two of them would show one on top of the other.
bool OffersContourSwitch(int code) { return code == 500 || code == 502 || code == 503; }
bool OffersPathsOnlySwitch(int code) { return code == 505; }
bool OffersVectorStrokesSwitch(int code) { return code == 309 || code == 506 || code == 507; }
bool OffersSmoothEdgesSwitch(int code) { return code == 401 || code == 510; }

bool EraseBackgroundApplies(int code) {
  return (code >= 100 && code <= 105) || (code >= 200 && code <= 204) ||
         (code >= 300 && code <= 305) || code == 307 || code == 308 ||
         (code >= 500 && code <= 503) || code == 615 || code == 701;
}

TParamPanel::TParamPanel(QWidget* parent, IEffectPanelHost& host) : QObject(parent), FHost(host) {
  ParamsLabel = MakeLabel(parent, "ParamsLabel", QStringLiteral("PARAMETERS"), 16);
  ParamsLabel->setToolTip(QStringLiteral(
      "Double-click to reset this effect's parameters\r\nRight-click to set the random seed"));
  // A QLabel has no signals for mouse clicks, so double and right clicks are caught in
  // eventFilter.
  ParamsLabel->installEventFilter(this);
  ParamsRect = new TParamsBody(parent, host);
  ParamsRect->setObjectName(QStringLiteral("ParamsRect"));
  ParamsRect->resize(kRectWidth, kRectHeight);

  for (int i = 0; i < 5; ++i) {
    const int y = 15 + 55 * i;
    ParamLabels[i] = MakeLabel(ParamsRect, "", QString(), 14);
    ParamLabels[i]->setObjectName(QStringLiteral("Param%1Label").arg(i + 1));
    ParamLabels[i]->setToolTip(QStringLiteral("Double-click to reset this slider"));
    ParamLabels[i]->setGeometry(20, y, 156, 17);
    ParamLabels[i]->installEventFilter(this);
    ValueLabels[i] = MakeLabel(ParamsRect, "", QStringLiteral("0"), 14, 0xFFB5B5B5);
    ValueLabels[i]->setObjectName(QStringLiteral("P%1labelpc").arg(i + 1));
    ValueLabels[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ValueLabels[i]->setGeometry(150, y, 45, 17);
    TrackBars[i] = MakeSlider(ParamsRect, QStringLiteral("TrackBar%1").arg(i + 1));
    TrackBars[i]->setGeometry(20, y + 20, 184, 24);
    // The number follows every change of the slider, but only a change made while FSetting is off
    // reaches TrackBarTracking.
    connect(TrackBars[i], &QSlider::valueChanged, this, [this, i](int v) {
      ValueLabels[i]->setNum(v);
      if (!FSetting) TrackBarTracking(i);
    });
  }

  struct TRow {
    QLabel** Label;
    TPanelSwitch** Switch;
    const char* LabelName;
    const char* SwitchName;
    const char* Text;
    int Y;
    void (TParamPanel::*Click)();
  };
  // Each entry points at the members to fill, so the loop below can create label, switch and
  // connection alike. The five entries at kRowY start in one place; LayoutParamsRect moves the
  // Angularity row down when another is shown.
  const TRow rows[] = {
      {&Label23, &EraseBdSwitch, "Label23", "EraseBdSwitch", "Erase background", 289,
       &TParamPanel::EraseBdSwitchClick},
      {&Label38, &AddTextureSwitch, "Label38", "AddTextureSwitch", "Add texture", 320,
       &TParamPanel::AddTextureSwitchClick},
      {&LabelContour, &ContourSwitch, "LabelContour", "ContourSwitch", "Draw shape contours", kRowY,
       &TParamPanel::ContourSwitchClick},
      {&LabelPathsOnly, &PathsOnlySwitch, "LabelPathsOnly", "PathsOnlySwitch",
       "Contours only (SVG)", kRowY, &TParamPanel::PathsOnlySwitchClick},
      {&LabelVectorStrokes, &VectorStrokesSwitch, "LabelVectorStrokes", "VectorStrokesSwitch",
       "SVG format", kRowY, &TParamPanel::VectorStrokesSwitchClick},
      {&LabelSmoothEdges, &SmoothEdgesSwitch, "LabelSmoothEdges", "SmoothEdgesSwitch",
       "Smooth edges", kRowY, &TParamPanel::SmoothEdgesSwitchClick},
      {&LabelAngular, &AngularSwitch, "LabelAngular", "AngularSwitch", "Angularity", kRowY,
       &TParamPanel::AngularSwitchClick},
  };
  for (const TRow& r : rows) {
    *r.Label = MakeLabel(ParamsRect, r.LabelName, QString::fromLatin1(r.Text), 14);
    (*r.Label)->setGeometry(20, r.Y, 140, 18);
    *r.Switch = new TPanelSwitch(ParamsRect);
    (*r.Switch)->setObjectName(QString::fromLatin1(r.SwitchName));
    (*r.Switch)->move(162, r.Y);
    // Copied by value, since rows is gone by the time a click arrives.
    auto click = r.Click;
    connect(*r.Switch, &TPanelSwitch::Clicked, this, [this, click] { (this->*click)(); });
  }
  EraseBdSwitch->SetOn(FHost.PanelEraseBackground());
  AddTextureSwitch->SetOn(FHost.PanelAddTexture());

  AngularTrackBar = MakeSlider(ParamsRect, QStringLiteral("AngularTrackBar"));
  AngularTrackBar->setGeometry(20, 378, 140, 24);
  AngularTrackBar->setValue(50);
  AngularLabelpc = MakeLabel(ParamsRect, "AngularLabelpc", QStringLiteral("50"), 14);
  AngularLabelpc->setGeometry(160, 381, 40, 17);
  // Connected after setValue(50), so the starting value does not reach AngularTrackBarTracking
  // while the panel is half built.
  connect(AngularTrackBar, &QSlider::valueChanged, this, [this](int v) {
    AngularLabelpc->setNum(v);
    if (!FSetting) AngularTrackBarTracking();
  });

  Button1 = new QPushButton(QStringLiteral("Apply effect"), ParamsRect);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setProperty("styleLookup", QStringLiteral("primarybuttonstyle"));
  Button1->setCursor(Qt::PointingHandCursor);
  Button1->setStyleSheet(QStringLiteral(
      "QPushButton { background: #3B82F6; color: white; border: none; border-radius: 12px; "
      "font-size: 15px; } QPushButton:hover { background: #4F8FF7; } "
      "QPushButton:pressed { background: #2F6FD8; }"));
  Button1->setGeometry(22, 368, 183, 46);
  // Below the parameters, as the picker windows are.
  BrushPanel = new TBrushPanel(ParamsRect->parentWidget());
  BrushPanel->hide();
  Button1->installEventFilter(this);
  connect(Button1, &QPushButton::clicked, this, [this] {
    if (ApplyClicked) ApplyClicked();
  });

  // Hidden before the first LayoutParamsRect, which adds height for rows that are not hidden.
  for (TPanelSwitch* sw :
       {ContourSwitch, PathsOnlySwitch, VectorStrokesSwitch, SmoothEdgesSwitch, AngularSwitch})
    sw->hide();
  for (QLabel* l : {LabelContour, LabelPathsOnly, LabelVectorStrokes, LabelSmoothEdges,
                    LabelAngular, AngularLabelpc})
    l->hide();
  AngularTrackBar->hide();
  LayoutParamsRect();
}

TParamPanel::~TParamPanel() = default;

void TParamPanel::Layout(int x, int top) {
  ParamsLabel->setGeometry(x + 9, top, kRectWidth, 24);
  ParamsRect->move(x + 9, top + 33);
  // ParamsRect has to be moved first, because Bottom() reads its new position.
  BrushPanel->move(ParamsRect->x(), Bottom() + 8);
}

int TParamPanel::Bottom() const { return ParamsRect->y() + ParamsRect->height(); }

// Code 401 gives category 4 and index 1, which callers turn into slot 4 * 20 + 1 = 81. The outputs
// are filled even when the result is false, as for -1 or 320, so they must not be used then.
bool TParamPanel::SelectedSlot(int& category, int& index) const {
  const int code = FHost.PanelSelectedEffect();
  category = code / 100;
  index = code % 100;
  return code >= 0 && category <= 9 && index <= 19;
}

std::array<int, 5> TParamPanel::SliderValues() const {
  std::array<int, 5> v{};
  for (int i = 0; i < 5; ++i) v[i] = Rounded(TrackBars[i]->value());
  return v;
}

bool TParamPanel::AnySliderDragged() const {
  for (QSlider* s : TrackBars)
    if (s->isSliderDown()) return true;
  return AngularTrackBar->isSliderDown();
}

// setValue emits valueChanged only when the value differs, so each number is written by hand as
// well. It is read back from the slider, which holds values to 0..100.
void TParamPanel::SetSliders(const std::array<int, 5>& values) {
  FSetting = true;
  for (int i = 0; i < 5; ++i) {
    TrackBars[i]->setValue(values[i]);
    ValueLabels[i]->setNum(TrackBars[i]->value());
  }
  FSetting = false;
}

void TParamPanel::SetRowVisible(QLabel* label, TPanelSwitch* sw, bool on) {
  label->setVisible(on);
  sw->setVisible(on);
}

// isHidden tells whether the row itself was hidden; isVisible would also be false while the
// panel's window is not shown, and the layout would come out too short.
bool TParamPanel::RowShown(const TPanelSwitch* sw) const { return !sw->isHidden(); }

void TParamPanel::ShowSelectedEffect() {
  const int code = FHost.PanelSelectedEffect();
  FCode = code;
  TParameters r;
  if (HasParameterSlot(code)) r = FHost.PanelParams(ParameterSlot(code));
  std::array<int, 5> values{};
  for (int i = 0; i < 5; ++i) {
    const std::string& name = r.Name(i + 1);
    ParamLabels[i]->setText(name.empty() ? QString() : Q(TranslateText(name)));
    // An unused slider and its value show as disabled.
    TrackBars[i]->setEnabled(!name.empty());
    ValueLabels[i]->setEnabled(!name.empty());
    values[i] = r.Value(i + 1);
  }
  SetSliders(values);

  // Rows are shown or hidden before UpdateBrushPanel and ShowEffectSwitches, since both lay out
  // the body by the rows shown.
  SetRowVisible(LabelContour, ContourSwitch, OffersContourSwitch(code));
  SetRowVisible(LabelPathsOnly, PathsOnlySwitch, OffersPathsOnlySwitch(code));
  // Contours only and SVG format are kept in the panel and not in the effect's record, so their
  // switches are redrawn from the members.
  if (OffersPathsOnlySwitch(code)) UpdatePathsOnlySwitchVisual();
  SetRowVisible(LabelVectorStrokes, VectorStrokesSwitch, OffersVectorStrokesSwitch(code));
  if (OffersVectorStrokesSwitch(code)) UpdateVectorStrokesSwitchVisual();
  SetRowVisible(LabelSmoothEdges, SmoothEdgesSwitch, OffersSmoothEdgesSwitch(code));
  SetRowVisible(LabelAngular, AngularSwitch, HasAngularity(code));
  EraseBdSwitch->SetOn(FHost.PanelEraseBackground());
  AddTextureSwitch->SetOn(FHost.PanelAddTexture());
  const bool erase = EraseBackgroundApplies(code);
  EraseBdSwitch->setEnabled(erase);
  Label23->setEnabled(erase);

  UpdateBrushPanel();
  ShowEffectSwitches();
  if (!OffersContourSwitch(code)) FHost.PanelHideContourColorWindow();
  FHost.PanelSetupLabelMarquee();
  FHost.PanelSetPreviewTimer(true);
  FHost.PanelUpdateParamHistoryIcons();
}

void TParamPanel::ShowEffectSwitches() {
  int k = 0, i = 0;
  FSetting = true;
  if (SelectedSlot(k, i)) {
    const TParameters r = FHost.PanelParams(k * 20 + i);
    FAngular = r.Angular;
    AngularTrackBar->setValue(r.AngularLevel);
  } else {
    FAngular = false;
    AngularTrackBar->setValue(50);
  }
  FSetting = false;
  AngularLabelpc->setNum(AngularTrackBar->value());
  UpdateAngularSwitchVisual();
  UpdateSmoothEdgesSwitchVisual();
  LayoutParamsRect();
}

void TParamPanel::UpdateBrushPanel() {
  // Both callbacks are optional: without ShowsBrushPanel the effect code decides, and without
  // CustomBrushesInUse the panel is told that no custom brushes are in use.
  const bool shown = ShowsBrushPanel ? ShowsBrushPanel(FCode) : OffersCustomBrushes(FCode);
  BrushPanel->setVisible(shown);
  if (shown) BrushPanel->SetCustom(CustomBrushesInUse && CustomBrushesInUse(FCode));
  LayoutParamsRect();
}

// Stacks the rows from the top and grows the body to fit. With one option row, the Angularity row
// and its level slider shown, extra runs 34, 68, 102: the Angularity row sits at 34 + 351 = 385,
// its slider at 34 + 378 = 412, the button at 102 + 364 = 466, and the body is 102 + 435 = 537
// high.
void TParamPanel::LayoutParamsRect() {
  int extra = 0;
  if (RowShown(ContourSwitch) || RowShown(PathsOnlySwitch) || RowShown(VectorStrokesSwitch) ||
      RowShown(SmoothEdgesSwitch))
    extra = kRowStep;
  const bool angular = RowShown(AngularSwitch);
  if (angular) {
    LabelAngular->move(LabelAngular->x(), extra + kRowY);
    AngularSwitch->move(AngularSwitch->x(), extra + kRowY);
    AngularTrackBar->move(AngularTrackBar->x(), extra + 378);
    AngularLabelpc->move(AngularLabelpc->x(), extra + 381);
    extra += kRowStep;
  }
  const bool level = angular && FAngular;
  AngularTrackBar->setVisible(level);
  AngularLabelpc->setVisible(level);
  if (level) extra += kRowStep;
  ParamsRect->resize(ParamsRect->width(), extra + kRectHeight);
  // A layout during a press keeps the 2 px drop, because the release handler takes 2 px off again.
  Button1->move(Button1->x(), extra + 364 + (FPressed ? 2 : 0));
  // After the resize, as Bottom() depends on the new height; LaidOut likewise runs last so that
  // its receiver finds the final geometry.
  BrushPanel->move(ParamsRect->x(), Bottom() + 8);
  if (LaidOut) LaidOut();
}

// Does not write the value to the host's record, unlike the angularity level below; SliderValues
// gives out the current positions.
void TParamPanel::TrackBarTracking(int i) {
  ValueLabels[i]->setNum(Rounded(TrackBars[i]->value()));
  FHost.PanelSetPreviewTimer(true);
}

void TParamPanel::AngularTrackBarTracking() {
  const int level = Rounded(AngularTrackBar->value());
  AngularLabelpc->setNum(level);
  int k = 0, i = 0;
  if (SelectedSlot(k, i)) {
    // The whole record is fetched, changed in one field and stored again, so the other settings of
    // the effect are kept.
    TParameters r = FHost.PanelParams(k * 20 + i);
    r.AngularLevel = level;
    FHost.PanelSetParams(k * 20 + i, r);
  }
  FHost.PanelSetPreviewTimer(true);
}

void TParamPanel::Request() {
  if (RequestPreview) RequestPreview();
}

bool TParamPanel::DefaultRecord(int slot, TParameters& out) const {
  if (slot < 0 || slot >= kParameterSlots) return false;
  TParameterTable table;
  // InitializeParameters works on a scratch copy, so the host's table does not change. The copy
  // starts from the current records, so a field that InitializeParameters does not write keeps its
  // present value.
  for (int s = 0; s < kParameterSlots; ++s) table[s] = FHost.PanelParams(s);
  InitializeParameters(table);
  out = table[slot];
  return true;
}

void TParamPanel::ParamsLabelDblClick() {
  int k = 0, i = 0;
  if (!SelectedSlot(k, i)) return;
  TParameters def;
  if (!DefaultRecord(k * 20 + i, def)) return;
  // Stored first, because ShowEffectSwitches reads the record back from the host.
  FHost.PanelSetParams(k * 20 + i, def);
  SetSliders({def.Value1, def.Value2, def.Value3, def.Value4, def.Value5});
  ShowEffectSwitches();
  Request();
}

void TParamPanel::ParamLabelDblClick(int n) {
  int k = 0, i = 0;
  // n counts from 0 as the label arrays do, while Value and the captions count from 1; hence n + 1
  // below.
  if (n < 0 || n > 4 || !SelectedSlot(k, i)) return;
  TParameters def;
  if (!DefaultRecord(k * 20 + i, def)) return;
  TParameters r = FHost.PanelParams(k * 20 + i);
  r.Value(n + 1) = def.Value(n + 1);
  FHost.PanelSetParams(k * 20 + i, r);
  // The signal is held back and TrackBarTracking called once by hand, so the preview is asked for
  // even if the slider already stood at its default.
  FSetting = true;
  TrackBars[n]->setValue(def.Value(n + 1));
  FSetting = false;
  TrackBarTracking(n);
}

void TParamPanel::ParamsLabelRightClick() {
  // Offers the fixed seed if one is active, otherwise LastEffectSeed; accepting the prompt
  // unchanged then makes that number the fixed seed.
  const int32_t shown = FixedSeedActive.load() ? FixedSeed.load() : LastEffectSeed.load();
  std::string text = std::to_string(shown);
  const std::string caption = TranslateText("Random seed");
  const std::string prompt = TranslateText("Seed (empty: automatic)");
  bool ok = false;
  if (InputQuery) {
    ok = InputQuery(caption, prompt, text);
  } else {
    const QString answer = QInputDialog::getText(ParamsRect->window(), Q(caption), Q(prompt),
                                                 QLineEdit::Normal, Q(text), &ok);
    text = answer.toStdString();
  }
  if (!ok) return;
  const QString trimmed = Q(text).trimmed();
  if (trimmed.isEmpty()) {
    FixedSeedActive.store(false);
  } else {
    bool isInt = false;
    const int v = trimmed.toInt(&isInt);
    // Text that is no int, such as "12a", ends here with the seed and its flag unchanged and no
    // message.
    if (!isInt) return;
    // Number before flag: whoever sees the flag switched on then already finds the new seed.
    FixedSeed.store(v);
    FixedSeedActive.store(true);
  }
  SaveSeedSetting();
  Request();
}

void TParamPanel::EraseBdSwitchClick() {
  FHost.PanelSetEraseBackground(!FHost.PanelEraseBackground());
  EraseBdSwitch->SetOn(FHost.PanelEraseBackground());
  Request();
}

void TParamPanel::SetAddTextureChecked(bool on) {
  FHost.PanelSetAddTexture(on);
  if (AddTextureSwitch) AddTextureSwitch->SetOn(on);
}

void TParamPanel::AddTextureSwitchClick() {
  // The switch's thumb colour serves as the present state: the off colour means the click turns
  // texture on.
  SetAddTextureChecked(AddTextureSwitch->ThumbColor() == TPanelSwitch::kOffThumb);
  FHost.PanelSetPreviewTimer(true);
}

void TParamPanel::ContourSwitchClick() {
  FDrawContourChecked = !FDrawContourChecked;
  ContourSwitch->SetOn(FDrawContourChecked);
  if (FDrawContourChecked)
    FHost.PanelShowContourColorWindow();
  else
    FHost.PanelHideContourColorWindow();
  Request();
}

void TParamPanel::PathsOnlySwitchClick() {
  FSvgPathsOnly = !FSvgPathsOnly;
  // Colour and width are copied at each click, in both directions, from the callbacks if set and
  // otherwise from AdvancedSettings; a later change of the settings does not reach these copies by
  // itself.
  FSvgPathColor = ContourColorSetting ? ContourColorSetting() : AdvancedSettings.ContourColor;
  FSvgPathWidth = ContourWidthSetting ? ContourWidthSetting() : AdvancedSettings.ContourWidth;
  UpdatePathsOnlySwitchVisual();
  Request();
}

void TParamPanel::VectorStrokesSwitchClick() {
  // While a load is pending the click is dropped before anything changes, so the switch, the mode
  // and the host's result stay as they were.
  if (FHost.PanelLoadPending()) return;
  FPaletteKnifeVector = !FPaletteKnifeVector;
  UpdateVectorStrokesSwitchVisual();
  FHost.PanelSwapPaletteKnifeResult();
  Request();
}

void TParamPanel::SmoothEdgesSwitchClick() {
  int k = 0, i = 0;
  if (!SelectedSlot(k, i)) return;
  TParameters r = FHost.PanelParams(k * 20 + i);
  r.SmoothEdges = !r.SmoothEdges;
  FHost.PanelSetParams(k * 20 + i, r);
  UpdateSmoothEdgesSwitchVisual();
  Request();
}

void TParamPanel::AngularSwitchClick() {
  // Flipped even without a slot; then only the panel shows the change and no record is written.
  FAngular = !FAngular;
  int k = 0, i = 0;
  if (SelectedSlot(k, i)) {
    TParameters r = FHost.PanelParams(k * 20 + i);
    r.Angular = FAngular;
    FHost.PanelSetParams(k * 20 + i, r);
  }
  UpdateAngularSwitchVisual();
  LayoutParamsRect();
  Request();
}

void TParamPanel::UpdateSmoothEdgesSwitchVisual() {
  if (!SmoothEdgesSwitch) return;
  const int code = FHost.PanelSelectedEffect();
  // An effect without this option falls back to the record of 401, so ParameterSlot always gets a
  // code that offers it.
  const int from = OffersSmoothEdgesSwitch(code) ? code : 401;
  SmoothEdgesSwitch->SetOn(FHost.PanelParams(ParameterSlot(from)).SmoothEdges);
}

void TParamPanel::UpdateAngularSwitchVisual() {
  if (AngularSwitch) AngularSwitch->SetOn(FAngular);
}

void TParamPanel::UpdatePathsOnlySwitchVisual() {
  if (PathsOnlySwitch) PathsOnlySwitch->SetOn(FSvgPathsOnly);
}

void TParamPanel::UpdateVectorStrokesSwitchVisual() {
  if (VectorStrokesSwitch) VectorStrokesSwitch->SetOn(FPaletteKnifeVector);
}

// The constructor fills in the English texts; the translated ones for the fixed labels are set
// here. The slider captions come from the selected effect's record, and without a slot they stay
// as they are.
void TParamPanel::Retranslate() {
  ParamsLabel->setText(Tr("PARAMETERS"));
  BrushPanel->Retranslate();
  ParamsLabel->setToolTip(Tr("Double-click to reset this effect's parameters") +
                          QStringLiteral("\r\n") + Tr("Right-click to set the random seed"));
  Label23->setText(Tr("Erase background"));
  Label38->setText(Tr("Add texture"));
  LabelContour->setText(Tr("Draw shape contours"));
  LabelPathsOnly->setText(Tr("Contours only (SVG)"));
  LabelVectorStrokes->setText(Tr("SVG format"));
  LabelSmoothEdges->setText(Tr("Smooth edges"));
  LabelAngular->setText(Tr("Angularity"));
  Button1->setText(Tr("Apply effect"));
  for (QLabel* l : ParamLabels) l->setToolTip(Tr("Double-click to reset this slider"));
  int k = 0, i = 0;
  if (SelectedSlot(k, i)) {
    const TParameters r = FHost.PanelParams(k * 20 + i);
    for (int n = 0; n < 5; ++n)
      ParamLabels[n]->setText(r.Name(n + 1).empty() ? QString() : Q(TranslateText(r.Name(n + 1))));
  }
}

bool TParamPanel::eventFilter(QObject* watched, QEvent* e) {
  if (watched == Button1) {
    // The pressed look: 2 px right and down, a little transparent.
    if (e->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton && !FPressed) {
      FPressed = true;
      Button1->move(Button1->pos() + QPoint(2, 2));
      auto* fade = new QGraphicsOpacityEffect(Button1);
      fade->setOpacity(0.7);
      Button1->setGraphicsEffect(fade);
    } else if (e->type() == QEvent::MouseButtonRelease && FPressed) {
      FPressed = false;
      Button1->move(Button1->pos() - QPoint(2, 2));
      Button1->setGraphicsEffect(nullptr);
    }
    // Not consumed: the button must still see the event to emit clicked.
    return false;
  }
  if (e->type() == QEvent::MouseButtonDblClick) {
    if (watched == ParamsLabel) {
      ParamsLabelDblClick();
      return true;
    }
    for (int i = 0; i < 5; ++i)
      if (watched == ParamLabels[i]) {
        ParamLabelDblClick(i);
        return true;
      }
  } else if (e->type() == QEvent::MouseButtonRelease && watched == ParamsLabel &&
             static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
    ParamsLabelRightClick();
    return true;
  }
  return QObject::eventFilter(watched, e);
}
