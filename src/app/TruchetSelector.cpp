/*
 * Shows a fixed-size panel where a tile is picked from a gallery or made at random, edited with
 * five sliders and watched in a large preview. FTileSets holds the built-in tiles first,
 * FBuiltInCount of them, and the custom ones after; FWorking is a separate copy that the sliders
 * write and the preview draws. Selecting a thumbnail copies its list entry into FWorking and moves
 * the sliders, while slider moves change FWorking alone. Confirming and cancelling both hand the
 * custom tiles back through FLinks, but only confirming stores the working tile and calls
 * OnTruchetSelected. The panel asks to be closed by a queued call, after the current event is
 * done.
 */
#include "app/TruchetSelector.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Dialogs.h"
#include "core/Dictionary.h"
#include "platform/Random.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"
#include "workspace/FileDialogs.h"

namespace {

constexpr gfx::Color kInk = 0xFF16202E;
constexpr gfx::Color kPaper = 0xFFF3F1EA;
// kThumbCell is the gallery's pitch, side plus a margin on both sides (118 + 2 * 5 = 128), and
// also the pixel size at which a thumbnail picture is rendered.
constexpr int kThumbSide = 118, kThumbMargin = 5, kThumbCell = 128, kPerLine = 3;

// Rounds instead of cutting off, because floats often sit just below the percent they stand for:
// 0.29f * 100 is slightly under 29 and a plain cast would give 28. Ties go to even in the default
// rounding mode, so 2.5 gives 2.
int RoundEven(double v) { return static_cast<int>(std::lrint(v)); }

// Returns a null image when no surface can be made; drawing that paints nothing.
QImage TileGridImage(const TTruchetTileSet& tile, int w, int h, int cols, int rows) {
  auto surface = gfx::Surface::MakeRaster(w, h);
  if (!surface) return {};
  gfx::Canvas& canvas = *surface->canvas();
  canvas.clear(kPaper);
  DrawTruchetTileGrid(canvas, gfx::Rect::MakeXYWH(0, 0, float(w), float(h)), tile, cols, rows, kInk,
                      kPaper);
  // The copy gives the result its own pixels, independent of the snapshot, which ends with this
  // statement.
  return surface->makeImageSnapshot().toQImage().copy();
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, int x, int y, int w, int h,
                  Qt::Alignment align, int size = 14) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setObjectName(name);
  l->setGeometry(x, y, w, h);
  l->setAlignment(align | Qt::AlignVCenter);
  QFont f("Inter");
  f.setPixelSize(size);
  l->setFont(f);
  l->setStyleSheet("color: #D5D5D5;");
  l->setAttribute(Qt::WA_TransparentForMouseEvents);
  return l;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text, int x, int y, int w,
                        int h) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(name);
  b->setGeometry(x, y, w, h);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

}  // namespace

// One gallery thumbnail: the tile as a 4 x 4 grid above its name, outlined when chosen.
class TTruchetThumbnail : public QWidget {
 public:
  // Renders the picture once and keeps no reference to the tile, so a changed list entry shows
  // only after RebuildThumbnails has made a new thumbnail.
  TTruchetThumbnail(const TTruchetTileSet& tile, int index, QWidget* parent)
      : QWidget(parent), Tag(index), TagString(tile.Name) {
    setFixedSize(kThumbSide, kThumbSide);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    Picture = TileGridImage(tile, kThumbCell, kThumbCell, 4, 4);
    Caption = new QLabel(QString::fromStdString(TranslateText(tile.Name)), this);
    Caption->setGeometry(0, kThumbSide - 20, kThumbSide, 20);
    Caption->setAlignment(Qt::AlignCenter);
    QFont f("Inter");
    f.setPixelSize(13);
    Caption->setFont(f);
    Caption->setStyleSheet("color: #D5D5D5;");
    Caption->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // Index into the frame's FTileSets, valid until the next rebuild.
  int Tag;
  // The tile's name as stored, while the caption shows its translation.
  std::string TagString;
  bool Outlined = false;
  QImage Picture;
  QLabel* Caption = nullptr;
  // May be empty. It runs inside the mouse handler, so it must not delete the thumbnail;
  // SelectTile, which it leads to, changes outlines without rebuilding the gallery.
  std::function<void(TTruchetThumbnail*)> Clicked;

  void SetOutlined(bool on) {
    Outlined = on;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // 110 x 94 pixels from (4, 4) end at y = 98, just where the 20 pixel caption starts.
    p.drawImage(QRect(4, 4, kThumbSide - 8, kThumbSide - 24), Picture);
    if (Outlined) {
      p.setPen(QPen(QColor(0x1E, 0x90, 0xFF), 3));
      p.setBrush(Qt::NoBrush);
      // The inset is half the pen width of 3, so the whole outline lies inside the widget, from 0
      // to 118.
      p.drawRect(QRectF(1.5, 1.5, kThumbSide - 3, kThumbSide - 3));
    }
  }
  // The release has to land inside the thumbnail, so dragging off it before letting go cancels the
  // click.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && Clicked)
      Clicked(this);
  }
};

// Keeps a reference to the tile, which must outlive the box. It renders afresh on each paint, so
// after an edit to the tile an update() call is enough.
class TTruchetPreviewBox : public QWidget {
 public:
  explicit TTruchetPreviewBox(const TTruchetTileSet& tile, QWidget* parent)
      : QWidget(parent), tile_(tile) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // The picture as drawn at the box's size.
  QImage Render() const { return TileGridImage(tile_, width(), height(), 10, 10); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, Render());
  }

 private:
  const TTruchetTileSet& tile_;
};

// Draws a preset of ranges, then a kind, then the values within those ranges, and finally corrects
// combinations that would show too little. tkWeave is not among the kinds drawn.
TTruchetTileSet RandomTruchetTile() {
  using plat::Random;
  // Bands are whole counts and the other ranges are percentages, with both ends included.
  struct Preset {
    int bandsLo, bandsHi, weightLo, weightHi, fillLo, fillHi, jitterLo, jitterHi;
  };
  static constexpr Preset kPresets[6] = {
      {4, 8, 2, 6, 0, 0, 60, 100},    {1, 2, 18, 38, 0, 0, 50, 100},  {1, 5, 5, 16, 0, 0, 0, 30},
      {1, 3, 0, 6, 55, 100, 60, 100}, {1, 4, 6, 20, 25, 90, 40, 100}, {1, 8, 0, 40, 0, 100, 0, 100},
  };
  using K = TTruchetKind;
  static constexpr K kFamilies[16] = {K::tkTriangle, K::tkDiagonal, K::tkArc,   K::tkMultiArc,
                                      K::tkWave,     K::tkPetal,    K::tkStep,  K::tkSaw,
                                      K::tkChevron,  K::tkHatch,    K::tkBeads, K::tkSpiral,
                                      K::tkDiamond,  K::tkPinwheel, K::tkScale, K::tkFan};
  static constexpr float kCurves[6] = {0, 0.25f, 0.46f, 0.62f, 0.85f, 1};
  // For 18 to 38, Random(21) yields 0 to 20 and the result lies between 0.18 and 0.38. An equal
  // pair such as 0, 0 returns its value without drawing a number.
  auto percent = [](double lo, double hi) {
    if (lo >= hi) return lo / 100;
    return (lo + Random(RoundEven(hi - lo) + 1)) / 100;
  };
  const Preset& pr = kPresets[Random(6)];
  TTruchetTileSet t;
  t.Kind = kFamilies[Random(16)];
  t.Bands = pr.bandsLo + Random(pr.bandsHi - pr.bandsLo + 1);
  t.Weight = float(percent(pr.weightLo, pr.weightHi));
  t.Fill = float(percent(pr.fillLo, pr.fillHi));
  t.Jitter = float(percent(pr.jitterLo, pr.jitterHi));
  double curve = kCurves[Random(6)];
  // About half the time the listed curve moves by up to 0.10 either way. The clamp matters at the
  // ends of the list, where 0 - 0.07 would leave the range.
  if (Random(2) == 0) curve = std::clamp(curve + (Random(21) - 10) / 100.0, 0.0, 1.0);
  t.Curvature = float(curve);
  if (t.Kind == K::tkTriangle) {
    t.Bands = 1;
    t.Fill = 1;
  } else if (t.Kind == K::tkPetal || t.Kind == K::tkBeads) {
    t.Fill = 1;
  }
  // The listed kinds are those for which UpdateSliderStates greys out the fill slider, tkWeave
  // aside, so line weight has to carry them and gets a floor of 0.05. Other kinds are raised only
  // when fill is also near zero: with weight 0 and fill 0.55, tkSaw becomes 0.05 while tkArc stays
  // at 0.
  switch (t.Kind) {
    case K::tkDiagonal:
    case K::tkStep:
    case K::tkSaw:
    case K::tkHatch:
    case K::tkSpiral:
    case K::tkPinwheel:
    case K::tkFan:
      t.Weight = std::max(t.Weight, 0.05f);
      break;
    default:
      if (t.Weight < 0.02f && t.Fill < 0.05f) t.Weight = 0.1f;
  }
  t.Seed = Random(2147483647);
  t.EdgeWeight = 0;
  t.Name = TruchetFamilyName(t.Kind);
  return t;
}

// The selection at the end writes to the sliders, value labels and preview, so it has to come
// after all of them have been created.
TFrameTruchetSelector::TFrameTruchetSelector(TTruchetSelectorLinks links, QWidget* parent)
    : QWidget(parent), FLinks(std::move(links)) {
  setObjectName("FrameTruchetSelector");
  setFixedSize(742, 495);
  plat::Randomize();
  FTileSets = BuiltInTruchetTiles();
  FBuiltInCount = int(FTileSets.size());
  // Custom tiles go behind the built-in ones, so index FBuiltInCount is the first custom tile.
  // Saving back and loading rely on this split.
  if (FLinks.StoredCustom)
    FTileSets.insert(FTileSets.end(), FLinks.StoredCustom->begin(), FLinks.StoredCustom->end());

  ScrollBoxTiles = new QScrollArea(this);
  ScrollBoxTiles->setObjectName("ScrollBoxTiles");
  ScrollBoxTiles->setGeometry(40, 45, 410, 185);
  ScrollBoxTiles->setFrameShape(QFrame::NoFrame);
  ScrollBoxTiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ScrollBoxTiles->setStyleSheet("QScrollArea { background: transparent; }");
  ScrollBoxTiles->setFocusPolicy(Qt::StrongFocus);
  ScrollBoxTiles->installEventFilter(this);
  FlowLayoutTiles = new QWidget;
  FlowLayoutTiles->setObjectName("FlowLayoutTiles");
  FlowLayoutTiles->setAttribute(Qt::WA_TranslucentBackground);
  FlowLayoutTiles->setFocusPolicy(Qt::NoFocus);
  FlowLayoutTiles->setCursor(Qt::PointingHandCursor);
  // The scroll area takes ownership here, which is why the content widget was created without a
  // parent.
  ScrollBoxTiles->setWidget(FlowLayoutTiles);
  ScrollBoxTiles->viewport()->setAutoFillBackground(false);

  // Points at the frame's member pointers, so the loop can create each widget and fill in its
  // member.
  struct Row {
    QLabel** label;
    QSlider** bar;
    QLabel** value;
    const char *labelName, *barName, *valueName, *caption, *initial;
    int top, lo, hi;
  };
  const Row rows[] = {
      {&LabelBands, &TrackBarBands, &ValueBands, "LabelBands", "TrackBarBands", "ValueBands",
       "shapes per tile", "1", 250, 1, 8},
      {&LabelWeight, &TrackBarWeight, &ValueWeight, "LabelWeight", "TrackBarWeight", "ValueWeight",
       "line thickness", "0", 284, 0, 40},
      {&LabelCurve, &TrackBarCurve, &ValueCurve, "LabelCurve", "TrackBarCurve", "ValueCurve",
       "curvature", "0", 318, 0, 100},
      {&LabelFill, &TrackBarFill, &ValueFill, "LabelFill", "TrackBarFill", "ValueFill",
       "solid fill", "0", 352, 0, 100},
      {&LabelJitter, &TrackBarJitter, &ValueJitter, "LabelJitter", "TrackBarJitter", "ValueJitter",
       "tiles turned", "0", 386, 0, 100},
  };
  for (const Row& r : rows) {
    *r.label = MakeLabel(this, r.labelName, r.caption, 40, r.top + 4, 148, 17, Qt::AlignLeft);
    auto* bar = new QSlider(Qt::Horizontal, this);
    bar->setObjectName(r.barName);
    bar->setGeometry(196, r.top, 209, 25);
    bar->setCursor(Qt::PointingHandCursor);
    // Must come before the connect. A new slider stands at 0, so the range 1 to 8 moves it to 1
    // and emits valueChanged; SliderTracking would then read sliders that do not exist yet.
    bar->setRange(r.lo, r.hi);
    connect(bar, &QSlider::valueChanged, this, [this] { SliderTracking(); });
    *r.bar = bar;
    *r.value = MakeLabel(this, r.valueName, r.initial, 410, r.top + 4, 38, 17, Qt::AlignRight);
  }

  BtnCreate = MakeButton(this, "BtnCreate", "Save as new tile set", 40, 429, 190, 44);
  BtnShuffle = MakeButton(this, "BtnShuffle", "Shuffle layout", 238, 429, 116, 44);
  BtnRandom = MakeButton(this, "BtnRandom", "Random tile", 362, 429, 108, 44);
  PreviewLabel = MakeLabel(this, "PreviewLabel", "Preview", 480, 18, 242, 17, Qt::AlignHCenter, 14);
  pbPreviewTruchet = new TTruchetPreviewBox(FWorking, this);
  pbPreviewTruchet->setObjectName("pbPreviewTruchet");
  pbPreviewTruchet->setGeometry(480, 45, 242, 242);
  BtnSaveSet = MakeButton(this, "BtnSaveSet", "Save tile set...", 480, 299, 116, 44);
  BtnLoadSet = MakeButton(this, "BtnLoadSet", "Load tile set...", 606, 299, 116, 44);
  Button1 = MakeButton(this, "Button1", "Use these tiles", 480, 355, 242, 62);
  Button2 = MakeButton(this, "Button2", "Cancel", 480, 429, 242, 44);
  CloseBtn = MakeButton(this, "CloseBtn", "\u00D7", 704, 12, 26, 26);
  CloseBtn->setFlat(true);
  CloseBtn->setFocusPolicy(Qt::NoFocus);
  CloseBtn->setStyleSheet(QStringLiteral(
      "QPushButton { border: none; border-radius: 6px; background: transparent; color: #FFFFFF;"
      " font-size: 18px; }"));
  Button1->installEventFilter(this);
  setFocusPolicy(Qt::StrongFocus);

  connect(BtnCreate, &QPushButton::clicked, this, [this] { BtnCreateClick(); });
  connect(BtnShuffle, &QPushButton::clicked, this, [this] { BtnShuffleClick(); });
  connect(BtnRandom, &QPushButton::clicked, this, [this] { BtnRandomClick(); });
  connect(BtnSaveSet, &QPushButton::clicked, this, [this] { BtnSaveSetClick(); });
  connect(BtnLoadSet, &QPushButton::clicked, this, [this] { BtnLoadSetClick(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(CloseBtn, &QPushButton::clicked, this, [this] { Button2Click(); });

  RebuildThumbnails();
  SelectTile(0);
  // The thumbnail with the same kind and name is outlined first, then the stored tile replaces the
  // working copy, because it may carry slider edits that the list entry lacks. If nothing matches,
  // tile 0 stays outlined.
  if (FLinks.StoredValid && *FLinks.StoredValid && FLinks.StoredTile) {
    const TTruchetTileSet& stored = *FLinks.StoredTile;
    for (size_t i = 0; i < FTileSets.size(); ++i)
      if (FTileSets[i].Kind == stored.Kind && FTileSets[i].Name == stored.Name) {
        SelectTile(int(i));
        break;
      }
    FWorking = stored;
    ShowTileInSliders(FWorking);
    pbPreviewTruchet->update();
  }
}

// Returns a separate list, so RebuildThumbnails can delete the widgets while looping; deleting
// them changes children() itself.
std::vector<TTruchetThumbnail*> TFrameTruchetSelector::Thumbnails() const {
  std::vector<TTruchetThumbnail*> out;
  for (QObject* o : FlowLayoutTiles->children())
    if (auto* t = dynamic_cast<TTruchetThumbnail*>(o)) out.push_back(t);
  return out;
}

// -1 while nothing is outlined, as after a random tile.
int TFrameTruchetSelector::SelectedIndex() const {
  return FSelectedThumbnail ? FSelectedThumbnail->Tag : -1;
}

// Leaves nothing selected, since the outlined thumbnail is deleted too. Callers follow up with
// SelectTile.
void TFrameTruchetSelector::RebuildThumbnails() {
  FlowLayoutTiles->setUpdatesEnabled(false);
  for (TTruchetThumbnail* t : Thumbnails()) delete t;
  FSelectedThumbnail = nullptr;
  for (size_t i = 0; i < FTileSets.size(); ++i) AddThumbnail(FTileSets[i], int(i));
  // Rounds up to full lines: 7 tiles give (7 + 2) / 3 = 3 lines and a height of 3 * 128 + 10 =
  // 394.
  const int lines = (int(FTileSets.size()) + kPerLine - 1) / kPerLine;
  FlowLayoutTiles->setFixedSize(ScrollBoxTiles->width(), lines * kThumbCell + 10);
  FlowLayoutTiles->setUpdatesEnabled(true);
}

void TFrameTruchetSelector::AddThumbnail(const TTruchetTileSet& tile, int index) {
  auto* t = new TTruchetThumbnail(tile, index, FlowLayoutTiles);
  t->move((index % kPerLine) * kThumbCell + kThumbMargin,
          (index / kPerLine) * kThumbCell + kThumbMargin);
  t->Clicked = [this](TTruchetThumbnail* th) { SelectTile(th->Tag); };
  // A child added to a parent that is already visible stays hidden until shown.
  t->show();
}

void TFrameTruchetSelector::ClearHighlight() {
  if (FSelectedThumbnail) FSelectedThumbnail->SetOutlined(false);
  FSelectedThumbnail = nullptr;
}

// An index out of range changes nothing, so the current selection stays.
void TFrameTruchetSelector::SelectTile(int index) {
  if (index < 0 || index >= int(FTileSets.size())) return;
  ClearHighlight();
  for (TTruchetThumbnail* t : Thumbnails())
    if (t->Tag == index) {
      t->SetOutlined(true);
      FSelectedThumbnail = t;
      break;
    }
  // A copy, so slider edits leave the list entry alone and picking the same thumbnail again undoes
  // them.
  FWorking = FTileSets[size_t(index)];
  ShowTileInSliders(FWorking);
  pbPreviewTruchet->update();
}

void TFrameTruchetSelector::ShowTileInSliders(const TTruchetTileSet& tile) {
  // setValue emits valueChanged at once. Without the flag the first call would copy the old
  // positions of the other four sliders into FWorking, which is the very object the callers pass
  // as tile, and its remaining values would be lost.
  FReading = true;  // one read after all five are set
  TrackBarBands->setValue(tile.Bands);
  TrackBarWeight->setValue(RoundEven(tile.Weight * 100.0));
  TrackBarCurve->setValue(RoundEven(tile.Curvature * 100.0));
  TrackBarFill->setValue(RoundEven(tile.Fill * 100.0));
  TrackBarJitter->setValue(RoundEven(tile.Jitter * 100.0));
  FReading = false;
  // Reading back brings the labels up to date and also limits FWorking to what the sliders can
  // show: a weight of 0.55 is held at 40 by the slider and comes back as 0.40.
  ReadSliders();
  UpdateSliderStates();
}

// Touches only the five slider values. Kind, seed, edge weight and name stay as they are, and
// disabled sliders are read like the others.
void TFrameTruchetSelector::ReadSliders() {
  FWorking.Bands = TrackBarBands->value();
  FWorking.Weight = float(TrackBarWeight->value() / 100.0);
  FWorking.Curvature = float(TrackBarCurve->value() / 100.0);
  FWorking.Fill = float(TrackBarFill->value() / 100.0);
  FWorking.Jitter = float(TrackBarJitter->value() / 100.0);
  ValueBands->setNum(TrackBarBands->value());
  ValueWeight->setNum(TrackBarWeight->value());
  ValueCurve->setNum(TrackBarCurve->value());
  ValueFill->setNum(TrackBarFill->value());
  ValueJitter->setNum(TrackBarJitter->value());
}

// Greys out the sliders by kind, while weight and jitter stay enabled for all kinds. It depends on
// FWorking.Kind, so it has to run whenever the kind may have changed; ShowTileInSliders does so.
void TFrameTruchetSelector::UpdateSliderStates() {
  using K = TTruchetKind;
  const K k = FWorking.Kind;
  const bool bands = k != K::tkTriangle;
  const bool curve = !(k == K::tkDiagonal || k == K::tkStep || k == K::tkHatch || k == K::tkWeave ||
                       k == K::tkBeads);
  const bool fill = !(k == K::tkDiagonal || k == K::tkStep || k == K::tkSaw || k == K::tkHatch ||
                      k == K::tkWeave || k == K::tkSpiral || k == K::tkPinwheel || k == K::tkFan);
  auto set = [](bool on, QWidget* a, QWidget* b, QWidget* c) {
    a->setEnabled(on);
    b->setEnabled(on);
    c->setEnabled(on);
  };
  set(bands, LabelBands, TrackBarBands, ValueBands);
  set(true, LabelWeight, TrackBarWeight, ValueWeight);
  set(curve, LabelCurve, TrackBarCurve, ValueCurve);
  set(fill, LabelFill, TrackBarFill, ValueFill);
  set(true, LabelJitter, TrackBarJitter, ValueJitter);
}

void TFrameTruchetSelector::SliderTracking() {
  if (FReading) return;
  ReadSliders();
  pbPreviewTruchet->update();
}

void TFrameTruchetSelector::BtnShuffleClick() {
  // Only the seed changes, so the slider values and the selected thumbnail stay.
  FWorking.Seed = plat::Random(2147483647);
  pbPreviewTruchet->update();
}

void TFrameTruchetSelector::BtnRandomClick() {
  const TTruchetTileSet tile = RandomTruchetTile();
  // The random tile is not in the list, so no thumbnail may stay outlined.
  ClearHighlight();
  FWorking = tile;
  ShowTileInSliders(FWorking);
  pbPreviewTruchet->update();
}

void TFrameTruchetSelector::BtnCreateClick() {
  ReadSliders();
  TTruchetTileSet tile = FWorking;
  const int own = int(FTileSets.size()) - FBuiltInCount;
  const std::string family = TranslateText(TruchetFamilyName(tile.Kind));
  // The number counts all custom tiles, not those of one family: with two present, the next is
  // called family name plus 3.
  tile.Name = family + " " + std::to_string(own + 1);
  FTileSets.push_back(tile);
  // Must precede SelectTile, which can outline the new tile only once its thumbnail exists.
  RebuildThumbnails();
  SelectTile(int(FTileSets.size()) - 1);
}

namespace {
TFileDialogRequest TileSetRequest() {
  TFileDialogRequest rq;
  rq.Filter = TranslateText("Marquevellin tile set") + " (*.mqt)|*.mqt";
  rq.DefaultExt = "mqt";
  return rq;
}
}  // namespace

// Writes the whole list, built-in tiles included, and not the unsaved slider edits.
// BtnLoadSetClick leaves the built-in ones out again.
void TFrameTruchetSelector::BtnSaveSetClick() {
  ReadSliders();
  TFileDialogRequest rq = TileSetRequest();
  rq.FileName = "tiles.mqt";
  const auto answer = RunSaveDialog(rq, this);
  if (!answer) return;
  std::string name = answer->FileName;
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  // Only a dot after the last slash counts as an extension: "/a.b/tiles" becomes "/a.b/tiles.mqt",
  // while "tiles.txt" is kept.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) name += ".mqt";
  if (!SaveTruchetTileSet(name, FTileSets))
    ::ShowMessage(TranslateText("Could not save the tile set."), this);
}

void TFrameTruchetSelector::BtnLoadSetClick() {
  const auto answer = RunOpenDialog(TileSetRequest(), this);
  if (!answer) return;
  std::vector<TTruchetTileSet> loaded;
  if (!LoadTruchetTileSet(answer->FileName, loaded)) {
    ::ShowMessage(TranslateText("No tile set found in that file."), this);
    return;
  }
  // Reached only after a successful load, so a failed one keeps the current custom tiles. From
  // here on they are replaced, not added to.
  FTileSets.resize(size_t(FBuiltInCount));
  const std::vector<TTruchetTileSet> builtIn(FTileSets.begin(), FTileSets.end());
  bool appended = false;
  for (const TTruchetTileSet& t : loaded) {
    // Compares kind and name only, so an entry matching a built-in tile is skipped even if its
    // other values differ. Repeats among the loaded custom tiles are kept.
    const bool isBuiltIn = std::any_of(builtIn.begin(), builtIn.end(), [&](const auto& b) {
      return b.Kind == t.Kind && b.Name == t.Name;
    });
    if (isBuiltIn) continue;
    FTileSets.push_back(t);
    appended = true;
  }
  RebuildThumbnails();
  // Selects the first loaded tile, or tile 0 when the file held nothing but built-in ones.
  SelectTile(appended ? FBuiltInCount : 0);
}

// Without StoredCustom nothing is stored at all. With it, StoredTile and StoredValid must be set
// too, as a confirmed choice writes to both. Custom tiles are handed back on cancel as well, so
// created or loaded ones survive it.
void TFrameTruchetSelector::StoreTilesInMainWindow(bool chosen) {
  if (!FLinks.StoredCustom) return;
  ReadSliders();
  if (chosen) {
    *FLinks.StoredTile = FWorking;
    *FLinks.StoredValid = true;
  }
  FLinks.StoredCustom->assign(FTileSets.begin() + FBuiltInCount, FTileSets.end());
}

// The zero timer fires once control is back in the event loop, so closing may destroy the frame
// without pulling it from under a running click or key handler. The lambda holds its own copy of
// the callback, and the timer is dropped if the frame goes first.
void TFrameTruchetSelector::QueueClose() {
  if (FLinks.CloseOverlay) QTimer::singleShot(0, this, [close = FLinks.CloseOverlay] { close(); });
}

// Stores before announcing, so a handler of OnTruchetSelected already finds the stored tile
// updated.
void TFrameTruchetSelector::Button1Click() {
  StoreTilesInMainWindow(true);
  if (OnTruchetSelected) OnTruchetSelected(this, FWorking);
  QueueClose();
}

void TFrameTruchetSelector::Button2Click() {
  StoreTilesInMainWindow(false);
  QueueClose();
}

// A vertical step is one line of three: from tile 4, down leads to 7 and up to 1. With nothing
// selected any direction goes to tile 0, and a step past either end is ignored.
void TFrameTruchetSelector::NavigateGallery(int direction, bool vertical) {
  if (FTileSets.empty()) return;
  const int target =
      FSelectedThumbnail ? FSelectedThumbnail->Tag + direction * (vertical ? kPerLine : 1) : 0;
  if (target < 0 || target >= int(FTileSets.size())) return;
  SelectTile(target);
  // Puts the selected line at the top of the view, as far as the scroll bar's range allows.
  if (FSelectedThumbnail) ScrollBoxTiles->verticalScrollBar()->setValue(FSelectedThumbnail->y());
}

// Returns true when the key was used. Enter confirms only with the focus on the gallery, the
// confirm button, the frame itself or nowhere; elsewhere, as on another button or a slider, it is
// left to others.
bool TFrameTruchetSelector::DialogKey(int key, Qt::KeyboardModifiers) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (Button1->hasFocus() || !focusWidget() || focusWidget() == ScrollBoxTiles ||
        focusWidget() == this) {
      Button1Click();
      return true;
    }
    return false;
  }
  if (key == Qt::Key_Escape) {
    Button2Click();
    return true;
  }
  return false;
}

void TFrameTruchetSelector::keyPressEvent(QKeyEvent* e) {
  if (DialogKey(e->key(), e->modifiers())) {
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

// Sees these keys before the scroll area or button does, and returning true keeps them from being
// handled a second time. Enter on Button1 is passed on; DialogKey covers that case.
bool TFrameTruchetSelector::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress && (watched == ScrollBoxTiles || watched == Button1)) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Escape) {
      Button2Click();
      return true;
    }
    if (watched == ScrollBoxTiles && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
      Button1Click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

void TFrameTruchetSelector::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x11, 0x18, 0x27));
  p.drawRoundedRect(rect(), 15, 15);
  // Background of the gallery, visible through the transparent scroll area. The rectangle repeats
  // the geometry of ScrollBoxTiles, so the two have to change together.
  p.setBrush(QColor(0x31, 0x41, 0x58));
  p.drawRoundedRect(QRect(40, 45, 410, 185), 15, 15);
}
