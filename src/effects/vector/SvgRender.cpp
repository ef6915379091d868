/*
 * Turns SVG text into flat-colour regions in pixel coordinates. A first pass over the text
 * collects style rules and gradients, and a second walks the tags with a stack of inherited styles
 * and gathers filled outlines in the drawing's own units. Only then is the drawing's size settled,
 * since it may depend on the bounds of those outlines, and each outline is mapped, simplified and
 * converted into a region. BuildSvgRegions touches no shared result, which lets the asynchronous
 * loader call it on a worker thread; RenderSvgToImage adds the installing.
 */
#include "effects/vector/SvgRender.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "effects/vector/SvgOpen.h"
#include "effects/vector/SvgStyle.h"
#include "effects/vector/VectorResult.h"
#include "effects/vector/VectorSvgRead.h"
#include "platform/gfx/PathOps.h"

namespace {

// Elements left out together with all they contain. The names are in lower case because NextTag
// lowers tag names.
constexpr std::array<const char*, 16> kSvgSkipElements = {
    "defs",           "clippath",       "mask",          "marker",   "pattern", "symbol",
    "lineargradient", "radialgradient", "filter",        "metadata", "title",   "desc",
    "text",           "image",          "foreignobject", "style"};
constexpr float kMaxSide = 8192;

bool Skipped(const std::string& name) {
  return std::find(kSvgSkipElements.begin(), kSvgSkipElements.end(), name) !=
         kSvgSkipElements.end();
}

// Gives def for a missing attribute and also for a percentage, so a width of "100%" reads as 0 and
// the size is then taken from the box.
float Len(const TSvgTag& tag, const char* name, float def = 0) {
  const auto it = tag.Attrs.find(name);
  return it == tag.Attrs.end() ? def : ParseLength(it->second, def);
}

// Builds the element's outline in its local coordinates, without its transform. No value means
// that there is nothing to draw: an unknown element, an unreadable path, a side or radius that is
// not positive, or fewer than two points.
std::optional<gfx::Path> ShapeOf(const TSvgTag& tag, TSvgStyle& style) {
  gfx::Path p;
  const std::string& n = tag.Name;
  if (n == "path") {
    const std::string d = tag.Attr("d");
    if (d.empty()) return std::nullopt;
    try {
      if (!gfx::Path::FromSVGString(d, &p)) return std::nullopt;
    } catch (...) {
      return std::nullopt;
    }
  } else if (n == "rect") {
    const float x = Len(tag, "x"), y = Len(tag, "y"), w = Len(tag, "width"), h = Len(tag, "height");
    float rx = Len(tag, "rx", -1), ry = Len(tag, "ry", -1);
    // -1 stands for a missing radius, and a missing one takes the other's value: ry = 5 alone
    // gives 5 and 5, and with neither the corners are square.
    if (rx < 0) rx = std::max(0.0f, ry);
    if (ry < 0) ry = rx;
    if (!(w > 0 && h > 0)) return std::nullopt;
    const gfx::Rect r = gfx::Rect::MakeXYWH(x, y, w, h);
    if (rx > 0 || ry > 0)
      p.addRRect(gfx::RRect::MakeRectXY(r, std::min(rx, w / 2), std::min(ry, h / 2)));
    else
      p.addRect(r);
  } else if (n == "circle" || n == "ellipse") {
    const float cx = Len(tag, "cx"), cy = Len(tag, "cy");
    const float rx = n == "circle" ? Len(tag, "r") : Len(tag, "rx");
    const float ry = n == "circle" ? rx : Len(tag, "ry");
    if (!(rx > 0 && ry > 0)) return std::nullopt;
    p.addOval(gfx::Rect::MakeLTRB(cx - rx, cy - ry, cx + rx, cy + ry));
  } else if (n == "line") {
    p.moveTo(Len(tag, "x1"), Len(tag, "y1"));
    p.lineTo(Len(tag, "x2"), Len(tag, "y2"));
    // A line has no inside, so the inherited fill must not reach EmitShapes.
    style.Fill = "none";
  } else if (n == "polygon" || n == "polyline") {
    const std::vector<float> v = ParseNumberList(tag.Attr("points"));
    std::vector<gfx::Point> pts;
    // An odd last number has no partner and is dropped.
    for (size_t i = 0; i + 1 < v.size(); i += 2) pts.push_back({v[i], v[i + 1]});
    if (pts.size() < 2) return std::nullopt;
    p.addPoly(pts, n == "polygon");
  } else {
    return std::nullopt;
  }
  return p;
}

// Adds the fill first and the stroke after it, so that the stroke lies on top. Opacity only
// decides whether a shape is kept: a product of 0.02 or less drops it, and anything above keeps it
// in its full colour.
void EmitShapes(const gfx::Path& path, const TSvgStyle& s, const TSvgTables& tables,
                std::vector<TSvgShape>& shapes) {
  if (path.isEmpty() || s.Hidden) return;
  gfx::Color c = 0;
  if (s.Opacity * s.FillOpacity > 0.02f && ParseColor(s.Fill, tables, c)) {
    gfx::Path f = path;
    f.setFillType(s.EvenOdd ? gfx::PathFillType::EvenOdd : gfx::PathFillType::Winding);
    f.transform(s.Matrix);
    shapes.push_back({std::move(f), c});
  }
  if (s.StrokeWidth > 0 && s.Opacity * s.StrokeOpacity > 0.02f && ParseColor(s.Stroke, tables, c)) {
    // The stroke is widened before the transform, so its width scales with the shape: width 2
    // under scale(3) covers 6 units.
    gfx::Path st = gfx::StrokeToFill(path, s.StrokeWidth, s.Cap, s.Join, s.Miter,
                                     std::max(0.01f, s.StrokeWidth / 50));
    st.transform(s.Matrix);
    shapes.push_back({std::move(st), c});
  }
}

// A conic from p0 through p1 to p2 with weight w, halved (the halves have one weight).
void ChopConic(const gfx::Point p[3], float w, gfx::Point out[5], float& w2) {
  // For the quarter circle (1,0), (1,1), (0,1) with w = 0.7071, k is 0.5858, the middle point is
  // (0.7071, 0.7071) and each half has weight 0.9239.
  const float k = 1.0f / (1.0f + w);
  const gfx::Point a{(p[0].x + w * p[1].x) * k, (p[0].y + w * p[1].y) * k};
  const gfx::Point b{(w * p[1].x + p[2].x) * k, (w * p[1].y + p[2].y) * k};
  const gfx::Point m{(p[0].x + 2 * w * p[1].x + p[2].x) * 0.5f * k,
                     (p[0].y + 2 * w * p[1].y + p[2].y) * 0.5f * k};
  out[0] = p[0];
  out[1] = a;
  out[2] = m;
  out[3] = b;
  out[4] = p[2];
  w2 = std::sqrt((1 + w) / 2);
}

}  // namespace

TVectorizeRegion PathToRegion(const gfx::Path& path, gfx::Color colour) {
  TLoopBuilder b;
  gfx::Path::Iter it(path, true);
  gfx::Path::Segment seg;
  while (it.next(&seg)) {
    switch (seg.verb) {
      case gfx::PathVerb::Move:
        b.Start(seg.pts[0]);
        break;
      case gfx::PathVerb::Line:
        b.LineTo(seg.pts[1]);
        break;
      case gfx::PathVerb::Quad:
        b.QuadTo(seg.pts[0], seg.pts[1], seg.pts[2]);
        break;
      // Loops take no conics, so each is halved twice and its four quarters are added as plain
      // quads. The dropped weights are by then close to 1: 0.7071 becomes 0.9239 and then 0.9808.
      case gfx::PathVerb::Conic: {
        gfx::Point half[5];
        float w2 = 1;
        ChopConic(seg.pts, seg.weight, half, w2);
        for (int h = 0; h < 2; ++h) {
          gfx::Point quarter[5];
          float w4 = 1;
          ChopConic(half + 2 * h, w2, quarter, w4);
          b.QuadTo(quarter[0], quarter[1], quarter[2]);
          b.QuadTo(quarter[2], quarter[3], quarter[4]);
        }
        break;
      }
      case gfx::PathVerb::Cubic:
        b.CubicTo(seg.pts[1], seg.pts[2], seg.pts[3]);
        break;
      case gfx::PathVerb::Close:
        b.Close();
        break;
    }
  }
  // Ends a last contour that the path left open.
  b.Close();
  TVectorizeRegion r;
  r.Color = colour;
  r.Loops = std::move(b.Loops);
  const gfx::Rect bounds = path.getBounds();
  // This is the area of the bounding box, not of the filled shape: a triangle in a 10 x 20 box
  // counts 200.
  r.Area = std::llround(double(bounds.width()) * double(bounds.height()));
  return r;
}

bool BuildSvgRegions(std::string_view text, std::vector<TVectorizeRegion>& regions, int& outW,
                     int& outH) {
  TSvgTables tables;
  // This must run first, since a rule or gradient may stand after the shape that uses it.
  ScanStylesAndGradients(text, tables);

  std::vector<TSvgShape> shapes;
  std::vector<TSvgStyle> stack(1);
  int skip = 0;
  bool sawSvg = false;
  float width = 0, height = 0;
  std::optional<gfx::Rect> viewBox;
  size_t pos = 0;
  TSvgTag tag;
  while (NextTag(text, pos, tag)) {
    if (tag.Closing) {
      // While skipping, closing tags only count down the depth: defs, g, /g, /defs gives 1, 2, 1,
      // 0. Otherwise they drop a style, but the base entry stays, so a surplus closing tag cannot
      // empty the stack that back() reads.
      if (skip >= 1)
        --skip;
      else if (stack.size() > 1)
        stack.pop_back();
      continue;
    }
    if (skip >= 1 || Skipped(tag.Name)) {
      if (!tag.SelfClosing) ++skip;
      continue;
    }
    TSvgStyle style = stack.back();
    ResolveElementStyle(style, tag, tables);
    // Only the first svg element sets the size; nested ones are treated as groups.
    if (tag.Name == "svg" && !sawSvg) {
      sawSvg = true;
      width = Len(tag, "width");
      height = Len(tag, "height");
      const std::vector<float> vb = ParseNumberList(tag.Attr("viewBox"));
      if (vb.size() == 4 && vb[2] > 0 && vb[3] > 0)
        viewBox = gfx::Rect::MakeXYWH(vb[0], vb[1], vb[2], vb[3]);
    }
    if (std::optional<gfx::Path> shape = ShapeOf(tag, style))
      EmitShapes(*shape, style, tables, shapes);
    if (!tag.SelfClosing) stack.push_back(std::move(style));
  }
  if (shapes.empty()) return false;

  gfx::Rect box;
  if (viewBox) {
    box = *viewBox;
  } else if (width > 0 && height > 0) {
    box = gfx::Rect::MakeWH(width, height);
  } else {
    bool first = true;
    for (const TSvgShape& s : shapes) {
      const gfx::Rect b = s.Path.computeTightBounds();
      box = first
                ? b
                : gfx::Rect::MakeLTRB(std::min(box.left, b.left), std::min(box.top, b.top),
                                      std::max(box.right, b.right), std::max(box.bottom, b.bottom));
      first = false;
    }
    box = gfx::Rect::MakeLTRB(std::floor(box.left), std::floor(box.top), std::ceil(box.right),
                              std::ceil(box.bottom));
  }
  // If either side is missing, both are taken from the box.
  if (width <= 0 || height <= 0) {
    width = box.width();
    height = box.height();
  }
  if (!(box.width() > 0 && box.height() > 0) || !(width > 0) || !(height > 0)) return false;

  // One factor for both directions keeps the proportions, and the spare room is split evenly. A
  // 200 x 100 drawing with a 50 x 50 box gets fit = 2 and a left margin of 50; at f = 5.12 the
  // margin is 256 and the picture 1024 x 512.
  const float fit = std::min(width / box.width(), height / box.height());
  const float side = std::max(width, height);
  float f = SvgOpenScale(side, true);
  if (side * f > kMaxSide) f = kMaxSide / side;
  gfx::Matrix m = gfx::Matrix::Translate((width - box.width() * fit) / 2 * f,
                                         (height - box.height() * fit) / 2 * f);
  // The last pre-step acts first: a point is moved to the box's corner, then scaled, then shifted
  // by the margin.
  m.preScale(fit * f, fit * f);
  m.preTranslate(-box.left, -box.top);

  regions.clear();
  for (const TSvgShape& s : shapes) {
    gfx::Path mapped = s.Path.makeTransform(m);
    gfx::Path simple;
    // If the union fails, the mapped path is used as it is, so the shape is not lost.
    if (!gfx::UnionPath(mapped, &simple, 0.1f)) simple = std::move(mapped);
    TVectorizeRegion r = PathToRegion(simple, s.Color);
    if (!r.Loops.empty()) regions.push_back(std::move(r));
  }
  if (regions.empty()) return false;
  // A file's sizes may make these NaN or huge.
  const float w = std::ceil(width * f - 0.01f), h = std::ceil(height * f - 0.01f);
  // NaN fails these comparisons too, so the casts below only see values that fit an int. On this
  // return regions is already filled, while outW and outH are untouched.
  if (!(w >= 1 && h >= 1 && w < 2147483647.0f && h < 2147483647.0f)) return false;
  outW = int(w);
  outH = int(h);
  return true;
}

gfx::Image RenderSvgToImage(std::string_view text) {
  std::vector<TVectorizeRegion> regions;
  int w = 0, h = 0;
  if (!BuildSvgRegions(text, regions, w, h)) return {};
  TVectorizeDrawMode mode;
  mode.PathWidth = 1.0f;
  mode.OverlayWidth = 1.0f;
  mode.OverlayOpacity = 1.0f;
  // With true the call returns the picture itself; the asynchronous loader passes false and
  // renders in a separate step.
  return SetVectorResult(std::move(regions), {}, w, h, 0, 1.0f, mode, true);
}
