/*
 * Reads the SVG dialect of the vector writer back into regions, patches and drawing settings.
 * ReadVectorizeSvg goes through the text once, tag by tag, without building a tree: the group
 * depth and a few flags decide whether a shape belongs to the base, a patch or the outlines. Path
 * data goes through PathData into a TLoopBuilder, which collects closed loops. The attribute
 * helpers fall back to a default on unreadable input, and the sizes are checked at the end, before
 * the caller's object is touched.
 */
#include "effects/vector/VectorSvgRead.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "platform/Rounding.h"

// A loop still open is finished first, so path data may leave out the Z before the next M.
void TLoopBuilder::Start(gfx::Point p) {
  Close();
  Loop = TVectorizeLoop{};
  Loop.Start = p;
  InLoop = true;
}

void TLoopBuilder::Add(const TVectorizeSegment& seg) {
  // Segments before a start or after a close have no starting point and are dropped.
  if (InLoop) Loop.Segments.push_back(seg);
}

void TLoopBuilder::LineTo(gfx::Point p) {
  TVectorizeSegment s;
  s.P = p;
  Add(s);
}

void TLoopBuilder::CubicTo(gfx::Point c1, gfx::Point c2, gfx::Point p) {
  TVectorizeSegment s;
  s.IsCurve = true;
  s.C1 = c1;
  s.C2 = c2;
  s.P = p;
  Add(s);
}

// Raises a quadratic curve to the equal cubic one: each control point lies two thirds of the way
// from an end to p1. For (0, 0), (3, 3), (6, 0) they are (2, 2) and (4, 2).
void TLoopBuilder::QuadTo(gfx::Point p0, gfx::Point p1, gfx::Point p2) {
  const float k = 2.0f / 3.0f;
  CubicTo({p0.x + k * (p1.x - p0.x), p0.y + k * (p1.y - p0.y)},
          {p2.x + k * (p1.x - p2.x), p2.y + k * (p1.y - p2.y)}, p2);
}

void TLoopBuilder::Close() {
  if (!InLoop) return;
  InLoop = false;
  // A loop that is only a start point is dropped, so stored loops have at least one segment.
  if (!Loop.Segments.empty()) Loops.push_back(std::move(Loop));
  Loop = TVectorizeLoop{};
}

namespace {

// The largest picture side an own file may declare.
constexpr int kMaxSide = 1000000;

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The value of name="..." (found after a blank), or none.
std::optional<std::string_view> Attr(std::string_view tag, std::string_view name) {
  // The leading blank keeps a search for width from stopping at stroke-width, and one for opacity
  // from stopping at data-mq-opacity.
  std::string key = " ";
  key += name;
  key += "=\"";
  const size_t at = tag.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t from = at + key.size();
  const size_t to = tag.find('"', from);
  if (to == std::string_view::npos) return tag.substr(from);
  return tag.substr(from, to - from);
}

std::string_view Text(std::string_view tag, std::string_view name) {
  return Attr(tag, name).value_or(std::string_view());
}

// Accepts only text that is a finite number from end to end, so 12px gives none. The plus sign is
// skipped by hand because from_chars does not take one.
std::optional<double> ToNumber(std::string_view s) {
  double v = 0;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (b != e && *b == '+') ++b;
  const auto r = std::from_chars(b, e, v);
  if (r.ec != std::errc() || r.ptr != e || b == e || !std::isfinite(v)) return std::nullopt;
  return v;
}

double Number(std::string_view tag, std::string_view name, double def) {
  const auto a = Attr(tag, name);
  if (!a) return def;
  return ToNumber(*a).value_or(def);
}

int RoundedNumber(std::string_view tag, std::string_view name) {
  const double v = Number(tag, name, 0);
  // The limit keeps the rounded value within int; a larger one reads as 0.
  return std::fabs(v) < 2e9 ? plat::RoundI(v) : 0;
}

// Returns 0 for no colour when the text is not a hash sign and six characters, but opaque black
// when those are not hex digits. Readable colours get full alpha, so #000000 stays distinct from
// 0.
gfx::Color ColorOf(std::string_view v) {
  if (v.size() != 7 || v[0] != '#') return 0;
  uint32_t rgb = 0;
  const auto r = std::from_chars(v.data() + 1, v.data() + 7, rgb, 16);
  if (r.ec != std::errc() || r.ptr != v.data() + 7) return 0xFF000000u;
  return 0xFF000000u | rgb;
}

gfx::Color Colour(std::string_view tag, std::string_view name) { return ColorOf(Text(tag, name)); }

// The text as a whole integer, or def when it is none.
int IntegerOr(std::string_view s, int def) {
  int v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() ? v : def;
}
int IntegerOf(std::string_view s) { return IntegerOr(s, 0); }

// Moves i past one number. The scan takes digits, signs, points and exponents in one piece, so
// 10-5 without a blank is no number and reads as 0. With no number at i the result is also 0.
double PathNumber(std::string_view d, size_t& i) {
  while (i < d.size() && d[i] == ' ') ++i;
  const size_t from = i;
  while (i < d.size()) {
    const char c = d[i];
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')
      ++i;
    else
      break;
  }
  return ToNumber(d.substr(from, i - from)).value_or(0.0);
}

gfx::Point PathPoint(std::string_view d, size_t& i) {
  const double x = PathNumber(d, i);
  const double y = PathNumber(d, i);
  return {float(x), float(y)};
}

std::vector<TVectorizeLoop> PathData(std::string_view d) {
  TLoopBuilder b;
  size_t i = 0;
  while (i < d.size()) {
    // Steps on by at least one character per turn, so the loop ends on any input; unknown
    // characters are passed over.
    const char c = d[i++];
    if (c == 'M') {
      b.Start(PathPoint(d, i));
    } else if (c == 'L') {
      b.LineTo(PathPoint(d, i));
    } else if (c == 'C') {
      // The points are read in separate statements because the order in which call arguments are
      // evaluated is not fixed.
      const gfx::Point c1 = PathPoint(d, i);
      const gfx::Point c2 = PathPoint(d, i);
      b.CubicTo(c1, c2, PathPoint(d, i));
    } else if (c == 'Z') {
      b.Close();
    }
  }
  b.Close();
  return std::move(b.Loops);
}

}  // namespace

bool ReadVectorizeSvg(std::string_view text, TVectorizeSvgContent& out) {
  TVectorizeSvgContent r;
  r.Mode.PathWidth = 1.0f;
  r.Mode.OverlayWidth = 1.0f;
  r.Mode.OverlayOpacity = 1.0f;
  // depth counts the open groups. A patch is two nested groups: the outer one with its position
  // and the inner one with mask and opacity.
  int depth = 0, outlineGroups = 0;
  bool inOutline = false, collecting = false, inFills = false;
  TVectorizePatch patch;
  std::vector<TVectorizeRegion> patchRegions, outline;
  gfx::Color stop1 = 0, stop2 = 0;
  gfx::Point gradFrom{0, 0}, gradTo{0, 0};

  size_t pos = 0;
  for (;;) {
    const size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos) break;
    const size_t gt = text.find('>', lt);
    if (gt == std::string_view::npos) break;
    const std::string_view tag = text.substr(lt, gt - lt + 1);
    pos = gt + 1;

    if (StartsWith(tag, "<svg ")) {
      r.Width = RoundedNumber(tag, "width");
      r.Height = RoundedNumber(tag, "height");
      r.Stroke = float(Number(tag, "stroke-width", 1));
    } else if (StartsWith(tag, "<g transform=")) {
      // These more specific group tests must come before the general one below, which treats a
      // group as the inner part of a patch.
      patch = TVectorizePatch{};
      patch.Opacity = 1.0f;
      patch.Stroke = r.Stroke;
      const std::string_view t = Text(tag, "transform");
      const size_t open = t.find('('), close = t.find(')');
      if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
        // For translate(12 -5) the text inside the brackets splits at the blank into 12 and -5;
        // without a second number the vertical offset stays 0.
        std::string_view inner = t.substr(open + 1, close - open - 1);
        const size_t blank = inner.find(' ');
        patch.OffsetX = IntegerOf(inner.substr(0, blank));
        if (blank != std::string_view::npos) {
          std::string_view rest = inner.substr(blank + 1);
          patch.OffsetY = IntegerOf(rest.substr(0, rest.find(' ')));
        }
      }
      patchRegions.clear();
      ++depth;
    } else if (StartsWith(tag, "<g fill=\"none\"") && depth == 0) {
      TVectorizeDrawMode& m = r.Mode;
      m.Overlay = true;
      ++outlineGroups;
      // Without the attribute, the number of outline groups met so far stands for the passes, so
      // two stacked groups give 2.
      m.OverlayPasses = IntegerOr(Text(tag, "data-mq-passes"), outlineGroups);
      m.OverlayWidth = float(Number(tag, "stroke-width", r.Stroke));
      m.OverlayColor = Colour(tag, "data-mq-stroke");
      // Outlines lying under the fills carry their colour as a plain stroke.
      if (m.OverlayColor == 0) m.OverlayColor = Colour(tag, "stroke");
      m.OverlayOpacity = float(Number(tag, "data-mq-opacity", Number(tag, "opacity", 1)));
      m.OverlayMultiply = Text(tag, "data-mq-multiply") == "1" ||
                          tag.find("mix-blend-mode:multiply") != std::string_view::npos;
      inOutline = true;
      // Further outline groups count as repeated passes of the same shapes, so only the first is
      // collected.
      collecting = Text(tag, "id") == "outlines" && outlineGroups == 1;
      ++depth;
    } else if (StartsWith(tag, "<g id=\"fills\"") && depth == 0) {
      r.Mode.OverlayUnder = true;
      // Replaces the opacity taken from the outline group, since in this layout the fills carry
      // the blend.
      r.Mode.OverlayOpacity = float(Number(tag, "opacity", 1));
      r.Mode.OverlayMultiply = tag.find("mix-blend-mode:multiply") != std::string_view::npos;
      inFills = true;
      ++depth;
    } else if (StartsWith(tag, "<g ")) {
      patch.Opacity = float(Number(tag, "opacity", 1));
      ++depth;
    } else if (StartsWith(tag, "</g")) {
      --depth;
      if (inOutline) {
        inOutline = false;
      } else if (inFills) {
        // Only one kind of group is ended per closing tag. A patch is stored when its outer group
        // brings the depth back to 0; the inner one leaves it at 1.
        inFills = false;
      } else if (depth == 0) {
        patch.Regions = std::move(patchRegions);
        patchRegions.clear();
        r.Patches.push_back(std::move(patch));
        patch = TVectorizePatch{};
      }
    } else if (StartsWith(tag, "<mask ")) {
      patch.Width = RoundedNumber(tag, "width");
      patch.Height = RoundedNumber(tag, "height");
    } else if (StartsWith(tag, "<image ")) {
      const std::string_view href = Text(tag, "href");
      const size_t at = href.find("base64,");
      if (at != std::string_view::npos) patch.MaskPngB64 = std::string(href.substr(at + 7));
    } else if (StartsWith(tag, "<linearGradient ")) {
      gradFrom = {float(Number(tag, "x1", 0)), float(Number(tag, "y1", 0))};
      gradTo = {float(Number(tag, "x2", 0)), float(Number(tag, "y2", 0))};
    } else if (StartsWith(tag, "<stop ")) {
      if (Number(tag, "offset", 0) < 0.5)
        stop1 = Colour(tag, "stop-color");
      else
        stop2 = Colour(tag, "stop-color");
    } else if (StartsWith(tag, "<rect ")) {
      if (depth == 0 || inFills)
        r.Backdrop = Colour(tag, "fill");
      else
        patch.Backdrop = Colour(tag, "fill");
    } else if (StartsWith(tag, "<path ") && inOutline) {
      // Outlines without their own id only retrace the base regions, so the list stays empty.
      if (!collecting) continue;
      TVectorizeRegion reg;
      // The stored original colour wins over the stroke, which may already be mixed.
      reg.Color = Colour(tag, "data-c");
      if (reg.Color == 0) reg.Color = Colour(tag, "stroke");
      reg.Loops = PathData(Text(tag, "d"));
      outline.push_back(std::move(reg));
    } else if (StartsWith(tag, "<path ")) {
      TVectorizeRegion reg;
      const std::string_view fill = Text(tag, "fill");
      if (fill != "none") {
        if (StartsWith(fill, "url(")) {
          reg.Color = stop1;
          reg.Color2 = stop2;
          reg.GradFrom = gradFrom;
          reg.GradTo = gradTo;
        } else {
          reg.Color = ColorOf(fill);
        }
      } else {
        r.Mode.PathsOnly = true;
        r.Mode.PathWidth = r.Stroke;
        reg.Color = Colour(tag, "stroke");
      }
      reg.Loops = PathData(Text(tag, "d"));
      if (depth == 0 || inFills) {
        r.Regions.push_back(std::move(reg));
      } else {
        // A path names its width only when it differs from the root's, hence the fallback.
        patch.Stroke = float(Number(tag, "stroke-width", r.Stroke));
        patchRegions.push_back(std::move(reg));
      }
    }
  }

  // Sizes from the file are checked before anything is allocated from them: a patch
  // larger than twice the picture cannot come from the writer.
  if (r.Width > kMaxSide || r.Height > kMaxSide) return false;
  // For a picture 100 wide, a patch wider than 216 is dropped. The side limit is checked first, so
  // doubling a large side cannot overflow.
  std::erase_if(r.Patches, [&](const TVectorizePatch& p) {
    return p.Width > 2 * r.Width + 16 || p.Height > 2 * r.Height + 16;
  });
  if (r.Width < 1 || r.Height < 1 || (r.Regions.empty() && r.Patches.empty())) return false;
  r.Mode.OverlayRegions = std::move(outline);
  if (r.Mode.PathsOnly && !r.Regions.empty()) {
    const gfx::Color first = r.Regions[0].Color;
    bool same = true;
    for (const TVectorizeRegion& reg : r.Regions) same = same && reg.Color == first;
    // One shared colour is taken as the path colour setting; with mixed colours, 0 leaves each
    // path its own.
    r.Mode.PathColor = same ? first : 0;
  }
  // Reached only on success, so the caller's object keeps its content when false is returned.
  out = std::move(r);
  return true;
}
