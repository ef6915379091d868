/*
 * Shows a list of colour lookup tables from an archive, disk files and zips, and previews the
 * selected one on a reduced copy of the picture. Selecting a row stores its name, bytes and path
 * and restarts a short timer; when that fires, the bytes are parsed and the mapping runs on the
 * thread pool, with the result queued back to the main thread. A generation counter drops results
 * that a newer selection has overtaken. Initialize must fill the list and the thumbnail before a
 * preview can appear; applying hands the stored selection to a callback and then closes.
 */
#include "effectpanel/LUTSelector.h"

#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "core/Dictionary.h"
#include "core/EffectServices.h"
#include "platform/MainThread.h"
#include "platform/Parallel.h"
#include "platform/ThreadPool.h"
#include "platform/Zip.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"
#include "workspace/FileDialogs.h"

// Skips a UTF-8 byte order mark if there is one. On failure the caller's table is reset to an
// empty one, so nothing half-parsed is left in it.
bool ParseCubeLUT(const std::vector<uint8_t>& bytes, TCubeLut& lut) {
  size_t skip = 0;
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) skip = 3;
  lut = bytes.size() > skip ? LoadCubeFromBytes(bytes.data() + skip, bytes.size() - skip)
                            : TCubeLut();
  if (lut.Size <= 0) lut = TCubeLut();
  return lut.Size > 0;
}

// Maps each pixel through the table by tetrahedral interpolation and then blends with the original
// by intensity, in percent. An empty source, a table under two steps per axis or one whose entry
// count is not n cubed gives an empty image.
gfx::Image MapLUTToImage(const gfx::Image& source, const TCubeLut& lut, int intensity) {
  const int n = lut.Size;
  if (!source || n < 2 || lut.Table.size() != size_t(n) * n * n) return {};
  const int w = source.width(), h = source.height();
  auto src = gfx::Surface::MakeRaster(w, h);
  auto dst = gfx::Surface::MakeRaster(w, h);
  if (!src || !dst) return {};
  // Drawing into a raster surface gives the loop below directly readable pixels of four bytes,
  // whatever the source holds.
  src->canvas()->drawImage(source, 0, 0);
  const float I = std::clamp(float(intensity) / 100.0f, 0.0f, 1.0f);
  const float mn[3] = {lut.DomainMin.R, lut.DomainMin.G, lut.DomainMin.B};
  const float mx[3] = {lut.DomainMax.R, lut.DomainMax.G, lut.DomainMax.B};
  float inv[3];
  // A domain of zero or negative width would divide by zero, so its scale falls back to 1.
  for (int k = 0; k < 3; ++k) inv[k] = mx[k] - mn[k] > 0 ? 1.0f / (mx[k] - mn[k]) : 1.0f;
  const TLUTRGBf* t = lut.Table.data();
  auto* dstPixels = static_cast<uint8_t*>(dst->pixels());
  const size_t dstRow = dst->rowBytes();
  const auto* srcPixels = static_cast<const uint8_t*>(src->pixels());
  const size_t srcRow = src->rowBytes();
  // Rows are independent: each call writes only its own output row, so no locking is needed.
  plat::ParallelFor(0, h, [&](int y) {
    const uint8_t* in = srcPixels + size_t(y) * srcRow;
    uint8_t* out = dstPixels + size_t(y) * dstRow;
    for (int x = 0; x < w; ++x, in += 4, out += 4) {
      const int a = in[3];
      if (a == 0) {
        std::copy(in, in + 4, out);
        continue;
      }
      int c[3] = {in[2], in[1], in[0]};  // R, G, B
      // The stored colours are multiplied by alpha, but the table expects plain ones. With alpha
      // 128 a stored 64 becomes 64 * 255 / 128 = 127; the cap covers values larger than their
      // alpha.
      if (a < 255)
        for (int& v : c) v = std::min(255, v * 255 / a);
      int i0[3], i1[3];
      double f[3];
      for (int k = 0; k < 3; ++k) {
        const float unit = static_cast<float>(c[k]) / 255.0f;
        // Position on the table's axis. With n = 33, domain 0..1 and c = 128 this is 128 / 255 *
        // 32 = 16.06, so the lower index is 16 and the fraction about 0.06.
        float g = static_cast<float>((double(unit) - mn[k]) * inv[k] * (n - 1));
        // A domain too narrow for a finite scale gives infinities and NaN (0 x inf).
        if (!(g > 0)) g = 0;
        g = std::min(g, static_cast<float>(n - 1));
        i0[k] = int(g);
        f[k] = double(g - float(i0[k]));
        // On the last step the upper neighbour is the step itself, which keeps the index inside
        // the table.
        i1[k] = i0[k] < n - 1 ? i0[k] + 1 : i0[k];
      }
      auto at = [&](int r, int g, int b) -> const TLUTRGBf& {
        // Red varies fastest, then green, then blue, as in the order of rows in a .cube file.
        return t[(size_t(b) * n + g) * n + r];
      };
      const TLUTRGBf &c000 = at(i0[0], i0[1], i0[2]), &c100 = at(i1[0], i0[1], i0[2]),
                     &c010 = at(i0[0], i1[1], i0[2]), &c001 = at(i0[0], i0[1], i1[2]),
                     &c110 = at(i1[0], i1[1], i0[2]), &c101 = at(i1[0], i0[1], i1[2]),
                     &c011 = at(i0[0], i1[1], i1[2]), &c111 = at(i1[0], i1[1], i1[2]);
      const double fr = f[0], fg = f[1], fb = f[2];
      int o[3];
      for (int k = 0; k < 3; ++k) {
        auto v = [k](const TLUTRGBf& e) { return double(k == 0 ? e.R : k == 1 ? e.G : e.B); };
        double r;
        // The order of the three fractions picks one of six tetrahedra in the cell. The path goes
        // from c000 to c111, taking the axis with the largest fraction first. For fr = 0.5, fg =
        // 0.3, fb = 0.2 the weights are 0.5 of c000, 0.2 of c100, 0.1 of c110 and 0.2 of c111,
        // which add up to 1. Greys with equal fractions use only c000 and c111.
        if (fr >= fg) {
          if (fg >= fb)
            r = v(c000) + fr * (v(c100) - v(c000)) + fg * (v(c110) - v(c100)) +
                fb * (v(c111) - v(c110));
          else if (fr >= fb)
            r = v(c000) + fr * (v(c100) - v(c000)) + fb * (v(c101) - v(c100)) +
                fg * (v(c111) - v(c101));
          else
            r = v(c000) + fb * (v(c001) - v(c000)) + fr * (v(c101) - v(c001)) +
                fg * (v(c111) - v(c101));
        } else {
          if (fb >= fg)
            r = v(c000) + fb * (v(c001) - v(c000)) + fg * (v(c011) - v(c001)) +
                fr * (v(c111) - v(c011));
          else if (fb >= fr)
            r = v(c000) + fg * (v(c010) - v(c000)) + fb * (v(c011) - v(c010)) +
                fr * (v(c111) - v(c011));
          else
            r = v(c000) + fg * (v(c010) - v(c000)) + fr * (v(c110) - v(c010)) +
                fb * (v(c111) - v(c110));
        }
        // Table entries may lie far outside 0..1.
        o[k] = int(std::nearbyint(std::clamp(r * 255, 0.0, 255.0)));
        // Blends in 0..255 steps: an original 100 mapped to 200 at intensity 50 gives 150.
        if (I < 1) o[k] = std::clamp(int(std::nearbyint(c[k] + (o[k] - c[k]) * double(I))), 0, 255);
        // Multiplies by alpha again, since the surface holds premultiplied colours.
        if (a < 255) o[k] = o[k] * a / 255;
      }
      out[0] = uint8_t(o[2]);
      out[1] = uint8_t(o[1]);
      out[2] = uint8_t(o[0]);
      out[3] = uint8_t(a);
    }
  });
  return dst->makeImageSnapshot();
}

// Tables read from zips, kept for the program's run so that a selector opened later can list them
// again. Callers get a reference and append to it directly.
std::vector<TEmbeddedLUT>& LoadedZipLUTs() {
  static std::vector<TEmbeddedLUT> luts;
  return luts;
}

// Paints the source thumbnail while the right mouse button is held and the mapped preview
// otherwise; a plain fill stands in when that image is empty. It holds no state of its own and
// reads the owning frame's fields at paint time.
class TFrameLUTSelector::TPreviewBox : public QWidget {
 public:
  TPreviewBox(TFrameLUTSelector& frame, QWidget* parent) : QWidget(parent), frame_(frame) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const gfx::Image shown = frame_.FShowingSource ? frame_.FSourceThumb : frame_.FPreviewImage;
    if (!shown) {
      p.fillRect(rect(), QColor(0x26, 0x30, 0x45));
      return;
    }
    // Fits the image inside the box, enlarging if need be: 540 x 270 in 564 x 510 gets scale
    // 1.044, is drawn as 564 x 282 and starts 114 pixels from the top.
    const double g = std::min(double(width()) / shown.width(), double(height()) / shown.height());
    const QSizeF size(shown.width() * g, shown.height() * g);
    const QRectF dest(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(dest, shown.toQImage());
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::RightButton) frame_.ShowSource(true);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::RightButton) frame_.ShowSource(false);
  }

 private:
  TFrameLUTSelector& frame_;
};

TFrameLUTSelector::TFrameLUTSelector(TEmbeddedLUTArchive archive, std::function<void()> close,
                                     QWidget* parent)
    : QWidget(parent), archive_(std::move(archive)), close_(std::move(close)) {
  setObjectName("FrameLUTSelector");
  setFixedSize(990, 690);
  setFocusPolicy(Qt::StrongFocus);
  auto label = [this](const char* name, const char* text, QRect r) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setObjectName(name);
    l->setGeometry(r);
    return l;
  };
  label("LblTitle", "Select LUT", {20, 12, 944, 28})->setAlignment(Qt::AlignCenter);
  label("LblLUTs", "Embedded LUTs:", {20, 55, 260, 17});
  label("LblPreview", "Preview:", {400, 55, 564, 17});
  LstLUTs = new QListWidget(this);
  LstLUTs->setObjectName("LstLUTs");
  LstLUTs->setGeometry(20, 75, 360, 510);
  PbPreview = new TPreviewBox(*this, this);
  PbPreview->setObjectName("PbPreview");
  PbPreview->setGeometry(400, 75, 564, 510);
  LblCurrentLUT = label("LblCurrentLUT", "", {400, 595, 564, 17});
  LblCurrentLUT->setAlignment(Qt::AlignCenter);
  auto button = [this](const char* name, const char* text, QRect r) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(name);
    b->setGeometry(r);
    b->setCursor(Qt::PointingHandCursor);
    return b;
  };
  BtnLoadDisk = button("BtnLoadDisk", "Load from disk...", {20, 620, 360, 40});
  BtnCancel = button("BtnCancel", "Cancel", {664, 620, 140, 40});
  BtnApply = button("BtnApply", "Select", {824, 620, 140, 40});
  auto* closeBtn = button("CloseBtn", "\u00d7", {952, 12, 26, 26});
  closeBtn->setFlat(true);

  FPreviewTimer = new QTimer(this);
  // Single-shot and restarted on each change, so moving quickly through the list parses only the
  // row where the user rests for 300 ms.
  FPreviewTimer->setSingleShot(true);
  FPreviewTimer->setInterval(300);
  connect(FPreviewTimer, &QTimer::timeout, this, [this] { OnPreviewTimer(); });
  connect(LstLUTs, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* i) { ApplyListItem(i); });
  // A click on another row raises this signal as well as itemClicked; ApplyListItem ignores the
  // second call for the same item. The flag mutes the selection that Initialize makes itself.
  connect(LstLUTs, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* i) {
    if (!FInitializing) ApplyListItem(i);
  });
  connect(BtnApply, &QPushButton::clicked, this, [this] { BtnApplyClick(); });
  connect(BtnCancel, &QPushButton::clicked, this, [this] { BtnCancelClick(); });
  connect(closeBtn, &QPushButton::clicked, this, [this] { BtnCancelClick(); });
  connect(BtnLoadDisk, &QPushButton::clicked, this, [this] { BtnLoadDiskClick(); });
}

TFrameLUTSelector::~TFrameLUTSelector() = default;

void TFrameLUTSelector::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(palette().color(QPalette::Window));
  p.drawRoundedRect(QRectF(rect()), 15, 15);
}

void TFrameLUTSelector::FillEmbeddedList() {
  LstLUTs->clear();
  // The map is keyed by item pointers and the last applied item is one too. clear() has deleted
  // those items, so both must be reset with it.
  FZipLUTs.clear();
  FLastAppliedItem = nullptr;
  // An archive that cannot be read leaves the list without its entries; loading from disk still
  // works.
  try {
    for (const TEmbeddedLUTEntry& e : archive_())
      if (EmbeddedLUTExtension(e.Name) == ".cube")
        LstLUTs->addItem(QString::fromStdString(EmbeddedLUTBaseName(e.Name)));
  } catch (const std::exception&) {
  }
}

std::vector<uint8_t> TFrameLUTSelector::ReadEmbeddedLUT(const std::string& name) const {
  std::optional<TEmbeddedLUT> lut = FindEmbeddedLUT(archive_, name);
  return lut ? std::move(lut->Data) : std::vector<uint8_t>();
}

namespace {

std::vector<uint8_t> ReadLUTFile(const std::string& path) {
  if (path.empty()) return {};
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = f.readAll();
  return {bytes.begin(), bytes.end()};
}

// Item data role for the absolute path of a table loaded from disk. Embedded and zip rows leave it
// empty, and ApplyListItem tells them apart by that.
constexpr int kPathRole = Qt::UserRole + 1;

}  // namespace

// Prepares the selector for a picture and the current choice. The bytes come from the caller if
// given, else from the file path, else from the archive entry of the selected row.
void TFrameLUTSelector::Initialize(const gfx::Image& source, const std::string& name,
                                   const std::vector<uint8_t>& data, const std::string& filePath) {
  FInitializing = true;
  FSourceThumb = gfx::Image();
  if (source && source.width() > 0 && source.height() > 0) {
    // The thumbnail fits in 540 x 540: a 1080 x 2160 source gets s = 0.25 and becomes 270 x 540.
    // Smaller pictures are used unchanged, and the minimum of 1 keeps very narrow ones from losing
    // a side.
    const double s = std::min(540.0 / source.width(), 540.0 / source.height());
    if (s < 1) {
      const int tw = std::max(1, int(std::lround(source.width() * s)));
      const int th = std::max(1, int(std::lround(source.height() * s)));
      if (auto surface = gfx::Surface::MakeRaster(tw, th)) {
        surface->canvas()->drawImageRect(source, gfx::Rect::MakeWH(float(tw), float(th)),
                                         gfx::SamplingOptions::High());
        FSourceThumb = surface->makeImageSnapshot();
      }
    } else {
      FSourceThumb = source;
    }
  }
  FillEmbeddedList();
  for (const TEmbeddedLUT& lut : LoadedZipLUTs()) AddZipLUTItem(lut.Name, lut.Data);
  FSelectedLUTName = name;
  FSelectedLUTData = data;
  FSelectedFilePath = filePath;
  if (FSelectedLUTData.empty() && !filePath.empty() &&
      QFileInfo::exists(QString::fromStdString(filePath)))
    FSelectedLUTData = ReadLUTFile(filePath);
  QListWidgetItem* selected = nullptr;
  for (int i = 0; i < LstLUTs->count() && !selected; ++i)
    if (LstLUTs->item(i)->text().toStdString() == name) selected = LstLUTs->item(i);
  if (!selected && LstLUTs->count() > 0) selected = LstLUTs->item(0);
  if (selected) LstLUTs->setCurrentItem(selected);
  if (FSelectedLUTData.empty() && selected) {
    FSelectedLUTName = selected->text().toStdString();
    FSelectedLUTData = ReadEmbeddedLUT(FSelectedLUTName);
    FSelectedFilePath.clear();
  }
  LblCurrentLUT->setText(QString::fromStdString(FSelectedLUTName));
  // Marks the row as applied, since its handler was muted while the flag was set; the first
  // preview is requested explicitly below.
  FLastAppliedItem = selected;
  FInitializing = false;
  RestartPreviewTimer();
}

// Takes over a row's name, bytes and path. The source is decided in order: zip bytes held in the
// map, a file path on the item, else the embedded archive. Disk files are read again at each
// selection. The path is cleared for the other two kinds, so a non-empty path means a disk file.
void TFrameLUTSelector::ApplyListItem(QListWidgetItem* item) {
  if (!item || item == FLastAppliedItem) return;
  FLastAppliedItem = item;
  FSelectedLUTName = item->text().toStdString();
  const auto zip = FZipLUTs.find(item);
  const QString path = item->data(kPathRole).toString();
  if (zip != FZipLUTs.end()) {
    FSelectedFilePath.clear();
    FSelectedLUTData = zip->second;
  } else if (!path.isEmpty()) {
    FSelectedFilePath = path.toStdString();
    FSelectedLUTData = ReadLUTFile(FSelectedFilePath);
  } else {
    FSelectedFilePath.clear();
    FSelectedLUTData = ReadEmbeddedLUT(FSelectedLUTName);
  }
  LblCurrentLUT->setText(QString::fromStdString(FSelectedLUTName));
  RestartPreviewTimer();
}

// Passing the list to the item's constructor appends it and gives the list ownership; the map only
// borrows the pointer as a key.
QListWidgetItem* TFrameLUTSelector::AddZipLUTItem(const std::string& name,
                                                  const std::vector<uint8_t>& bytes) {
  auto* item = new QListWidgetItem(QString::fromStdString(name), LstLUTs);
  FZipLUTs[item] = bytes;
  return item;
}

// Adds the .cube entries of a zip and returns the last row added, or null when there was none.
// Names already loaded from a zip are skipped regardless of case, so "Warm.cube" is passed over
// after "warm.cube". If reading throws, the rows added before that stay.
QListWidgetItem* TFrameLUTSelector::AddLUTZip(const std::string& path) {
  QListWidgetItem* last = nullptr;
  try {
    const plat::ZipReader zip = plat::ZipReader::FromFile(path);
    const std::vector<std::string> names = zip.Names();
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& entry = names[i];
      const std::string base = EmbeddedLUTBaseName(entry);
      if (base.empty() || IsJunkZipEntry(entry) || EmbeddedLUTExtension(entry) != ".cube") continue;
      auto& known = LoadedZipLUTs();
      const bool seen = std::any_of(known.begin(), known.end(), [&](const TEmbeddedLUT& l) {
        return QString::fromStdString(l.Name).compare(QString::fromStdString(base),
                                                      Qt::CaseInsensitive) == 0;
      });
      if (seen) continue;
      // The largest table (256 cubed rows) fits in this.
      std::vector<uint8_t> bytes = zip.Read(i, uint64_t(512) << 20);
      if (bytes.empty()) continue;
      // Recorded for later selectors as well as listed in this one.
      known.push_back({base, bytes});
      last = AddZipLUTItem(base, bytes);
    }
  } catch (const std::exception&) {
  }
  return last;
}

void TFrameLUTSelector::BtnLoadDiskClick() {
  TFileDialogRequest rq;
  rq.Title = TranslateText("Select LUT File (.cube)");
  rq.DefaultExt = "cube";
  rq.Filter = TranslateText("LUT files") + " (*.cube;*.zip)|*.cube;*.zip|" +
              TranslateText("All files") + " (*.*)|*.*";
  const std::vector<std::string> files = RunOpenFilesDialog(rq, this);
  QListWidgetItem* last = nullptr;
  for (const std::string& file : files) {
    const QFileInfo info(QString::fromStdString(file));
    if (!info.exists()) continue;
    if (info.suffix().toLower() != "zip") {
      auto* item = new QListWidgetItem(info.completeBaseName(), LstLUTs);
      item->setData(kPathRole, info.absoluteFilePath());
      last = item;
    } else if (QListWidgetItem* added = AddLUTZip(file)) {
      last = added;
    }
  }
  // Making the row current raises currentItemChanged, which applies it and starts the preview.
  // With several files chosen, only the last one added is applied.
  if (last) LstLUTs->setCurrentItem(last);
}

void TFrameLUTSelector::RestartPreviewTimer() {
  FPreviewTimer->stop();
  FPreviewTimer->start();
}

bool TFrameLUTSelector::PreviewTimerActive() const { return FPreviewTimer->isActive(); }

// Parses the selected bytes if needed and starts the mapping. The last parsed table is kept under
// a key made from path or name, so a new source picture with the same table costs no second parse;
// an empty parse is not reused.
void TFrameLUTSelector::OnPreviewTimer() {
  FPreviewTimer->stop();
  bool started = false;
  if (FSourceThumb && !FSelectedLUTData.empty()) {
    const std::string key =
        !FSelectedFilePath.empty() ? "F:" + FSelectedFilePath
        : !FSelectedLUTName.empty()
            ? "N:" + FSelectedLUTName
            : "D:" + std::to_string(reinterpret_cast<uintptr_t>(FSelectedLUTData.data()));
    if (key != FParsedLUTKey || !FParsedLUT || FParsedLUT->Size == 0) {
      ++parses_;
      auto lut = std::make_shared<TCubeLut>();
      ParseCubeLUT(FSelectedLUTData, *lut);
      FParsedLUT = std::move(lut);
      FParsedLUTKey = key;
    }
    if (FParsedLUT->Size > 0) {
      // The mapping runs on the pool; the result comes back through the main thread.
      const int generation = ++FPreviewGeneration;
      QPointer<TFrameLUTSelector> self(this);
      // The worker gets its own handles to the thumbnail and table and does not touch the widget.
      // The guarded pointer is tested only in the queued step, because the selector may have been
      // closed meanwhile.
      plat::DefaultPool().Submit([self, generation, thumb = FSourceThumb, lut = FParsedLUT] {
        gfx::Image mapped = MapLUTToImage(thumb, *lut, 100);
        plat::Queue([self, generation, mapped = std::move(mapped)] {
          if (!self || generation != self->FPreviewGeneration) return;
          self->FPreviewImage = mapped;
          self->PbPreview->update();
        });
      });
      started = true;
    }
  }
  if (!started) {
    ++FPreviewGeneration;  // a mapping still running is stale now
    // Without a source, bytes or a valid table the old preview is dropped, so it is not taken for
    // the current selection.
    FPreviewImage = gfx::Image();
  }
  PbPreview->update();
}

void TFrameLUTSelector::ShowSource(bool on) {
  FShowingSource = on;
  PbPreview->update();
}

std::vector<std::string> TFrameLUTSelector::ItemNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < LstLUTs->count(); ++i)
    names.push_back(LstLUTs->item(i)->text().toStdString());
  return names;
}

// Applies the row without making it current in the list; a row out of range gives a null item,
// which ApplyListItem ignores.
void TFrameLUTSelector::SelectItem(int row) { ApplyListItem(LstLUTs->item(row)); }

void TFrameLUTSelector::BtnApplyClick() {
  // The callback runs before the close is queued, while the selection is still held here.
  if (OnLUTApplied) OnLUTApplied(FSelectedLUTName, FSelectedLUTData, FSelectedFilePath);
  BtnCancelClick();
}

void TFrameLUTSelector::BtnCancelClick() {
  // Deferred to the event loop, so the button or key handler has returned before the owner closes
  // the frame. With this as context, the call is dropped if the frame is destroyed first.
  if (close_) QTimer::singleShot(0, this, close_);
}

// Returns true only for the keys it used; keyPressEvent passes the rest to QWidget.
bool TFrameLUTSelector::DialogKey(int key, Qt::KeyboardModifiers) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    BtnApplyClick();
    return true;
  }
  if (key == Qt::Key_Escape) {
    BtnCancelClick();
    return true;
  }
  return false;
}

void TFrameLUTSelector::keyPressEvent(QKeyEvent* e) {
  if (DialogKey(e->key(), e->modifiers()))
    e->accept();
  else
    QWidget::keyPressEvent(e);
}
