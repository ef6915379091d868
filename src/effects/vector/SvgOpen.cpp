/*
 * Opens SVG text or files as pictures by trying several readers in turn: text with the marker is
 * parsed back into its vector result, other text goes through the general renderer, and Qt's
 * renderer is the fallback. The synchronous functions and the asynchronous loader share the
 * current vector result and the open size, which SvgOpenScale turns into a factor. A result must
 * be installed before it is rendered, because the render calls take only a size. The asynchronous
 * loader parses on a worker thread and leaves installing to the main thread.
 */
#include "effects/vector/SvgOpen.h"

#include <QByteArray>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

#include "effects/vector/SvgRender.h"
#include "effects/vector/VectorAsync.h"
#include "effects/vector/VectorDraw.h"
#include "effects/vector/VectorResult.h"
#include "effects/vector/VectorSvgRead.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/Rounding.h"
#include "platform/Text.h"
#include "platform/Threads.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Surface.h"

namespace {

// Atomic because SvgOpenScale also reads it on the loader's worker thread.
std::atomic<int> gSvgOpenSize{-1};
// Larger drawings are reduced to this side, own files as foreign ones.
constexpr int kMaxSvgSide = 8192;

std::string ReadTextFile(const std::string& fileName) {
  // Binary mode hands the decoder the file's bytes unchanged.
  std::ifstream f(fileName, std::ios::binary);
  if (!f) throw plat::EInOutError("Cannot open file \"" + fileName + "\"");
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) throw plat::EInOutError("Cannot read file \"" + fileName + "\"");
  return plat::DecodeDetectedText(bytes);
}

bool ContainsMarker(std::string_view text) {
  return text.find(kOwnSvgMarker) != std::string_view::npos;
}

TVectorizeDrawMode PlainMode() {
  TVectorizeDrawMode m;
  m.PathWidth = 1.0f;
  m.OverlayWidth = 1.0f;
  m.OverlayOpacity = 1.0f;
  return m;
}

// Installs an own file's content without rendering, at the open size (and never above
// the largest side a drawing opens at).
void InstallSvgVectorResult(TVectorizeSvgContent& c) {
  SetVectorResult(c.Regions, c.Patches, c.Width, c.Height, c.Backdrop, c.Stroke, c.Mode, false);
  const float side = float(std::max(c.Width, c.Height));
  // Automatic enlarging is off here, so an own file keeps its size unless an open size is set. At
  // its own size, a 12000 x 6000 drawing gets f = 8192 / 12000 and becomes 8192 x 4096.
  float f = SvgOpenScale(side, false);
  if (side * f > kMaxSvgSide) f = kMaxSvgSide / side;
  const int w = std::max(1, plat::RoundI(c.Width * f)), h = std::max(1, plat::RoundI(c.Height * f));
  if ((w != c.Width || h != c.Height) && c.Width > 0 && c.Height > 0) {
    RescaleVectorResult(float(w) / float(c.Width), float(h) / float(c.Height), w, h);
    // Callers render at c.Width by c.Height, so both must follow the rescaled result.
    c.Width = w;
    c.Height = h;
  }
}

// The installed result rendered; it becomes the vector output picture.
gfx::Image RenderInstalled(int w, int h) {
  gfx::Image img = RenderVectorizeToImage(w, h, true);
  if (img) {
    VectorModule().VectorOutputImage = img;
  } else {
    // The regions are dropped so that a result which failed to render does not stay behind as the
    // current one.
    TVectorResult& r = CurrentVector();
    r.Regions.clear();
    r.Patches.clear();
    r.OverlayRegions.clear();
  }
  return img;
}

}  // namespace

void SetSvgOpenSize(int size) {
  // Sizes outside the range are clamped: 10 becomes 64 and 20000 becomes 8192.
  gSvgOpenSize = size < 0 ? -1 : size == 0 ? 0 : std::clamp(size, 64, 8192);
}
int SvgOpenSize() { return gSvgOpenSize.load(); }

// Gives the factor for a drawing whose larger side is the argument. A set size of 2048 scales a
// side of 512 by 4; automatic scales 256 by 4 to reach 1024 but leaves 3000 at 1. The result can
// still exceed the largest side, so callers apply that cap themselves.
float SvgOpenScale(float side, bool allowAuto) {
  if (side <= 0) return 1;
  const int size = SvgOpenSize();
  if (size > 0) return float(size) / side;
  if (size < 0 && allowAuto) return std::max(1.0f, 1024.0f / side);
  return 1;
}

gfx::Image RenderOwnSvg(std::string_view text) {
  TVectorizeSvgContent c;
  if (ReadVectorizeSvg(text, c)) {
    InstallSvgVectorResult(c);
    if (gfx::Image img = RenderInstalled(c.Width, c.Height)) return img;
  }
  return RenderSvgToImage(text);
}

gfx::Image LoadSvgText(std::string_view text, bool skiaOnly) {
  if (!skiaOnly) {
    gfx::Image img = ContainsMarker(text) ? RenderOwnSvg(text) : RenderSvgToImage(text);
    if (img) return img;
  }
  return RenderSvgWithSkia(text);
}

gfx::Image LoadSvgFile(const std::string& fileName, bool skiaOnly) {
  return LoadSvgText(ReadTextFile(fileName), skiaOnly);
}

// Draws with Qt's SVG renderer and turns every exception into an empty image, which is the only
// sign of failure.
gfx::Image RenderSvgWithSkia(std::string_view text) {
  try {
    QSvgRenderer svg(QByteArray(text.data(), qsizetype(text.size())));
    if (!svg.isValid()) return {};
    QSizeF size = svg.defaultSize();
    if (size.width() <= 0 || size.height() <= 0) size = svg.viewBoxF().size();
    if (!(size.width() > 0 && size.height() > 0)) return {};
    const double side = std::max(size.width(), size.height());
    double f = SvgOpenScale(float(side), true);
    if (side * f > kMaxSvgSide) f = kMaxSvgSide / side;
    // Taking off 0.01 keeps rounding noise from adding a pixel: 1024.0001 gives 1024, while 100.5
    // still gives 101.
    const int w = int(std::ceil(size.width() * f - 0.01)),
              h = int(std::ceil(size.height() * f - 0.01));
    if (w <= 0 || h <= 0) return {};
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return {};
    out.fill(Qt::transparent);
    {
      QPainter p(&out);
      p.setRenderHint(QPainter::Antialiasing);
      p.scale(f, f);
      svg.render(&p, QRectF(QPointF(0, 0), size));
    }
    return gfx::Image::FromQImage(out);
  } catch (...) {
    return {};
  }
}

void LoadSVGImageAsync(const std::string& fileName, std::function<void(gfx::Image)> done) {
  struct TLoad {
    std::string Svg;
    bool Parsed = false;
    TVectorizeSvgContent Own;
    bool Foreign = false;
    std::vector<TVectorizeRegion> Regions;
    int W = 0, H = 0;
    gfx::Image Fallback;
  };
  // The worker, the queued call and the render callback use this one after another, so it needs no
  // lock.
  auto load = std::make_shared<TLoad>();
  plat::StartAnonymousThread([load, fileName, done = std::move(done)] {
    try {
      load->Svg = ReadTextFile(fileName);
      if (ContainsMarker(load->Svg)) load->Parsed = ReadVectorizeSvg(load->Svg, load->Own);
      if (!load->Parsed)
        load->Foreign = BuildSvgRegions(load->Svg, load->Regions, load->W, load->H);
      if (!load->Parsed && !load->Foreign) load->Fallback = RenderSvgWithSkia(load->Svg);
    } catch (...) {
      // An empty text tells the queued call that loading failed.
      load->Svg.clear();
      load->Parsed = load->Foreign = false;
    }
    plat::Queue([load, done] {
      if (load->Svg.empty()) return done({});
      if (!load->Parsed && !load->Foreign) return done(load->Fallback);
      int w, h;
      if (load->Parsed) {
        InstallSvgVectorResult(load->Own);
        w = load->Own.Width;
        h = load->Own.Height;
      } else {
        SetVectorResult(std::move(load->Regions), {}, load->W, load->H, 0, 1.0f, PlainMode(),
                        false);
        w = load->W;
        h = load->H;
      }
      // Taken after installing. If the counter has moved when the picture arrives, done still gets
      // the picture, but it is not stored as the vector output.
      const int stamp = VectorModule().VectStampCounter;
      RenderVectorizeToImageAsync(w, h, [load, done, stamp](gfx::Image img) {
        if (img) {
          if (VectorModule().VectStampCounter == stamp) VectorModule().VectorOutputImage = img;
          return done(img);
        }
        // The own file goes through the whole chain again; a foreign one goes straight to Qt, as
        // its regions have just failed to render.
        done(load->Parsed ? LoadSvgText(load->Svg, false) : RenderSvgWithSkia(load->Svg));
      });
    });
  });
}
