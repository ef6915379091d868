/*
 * Turns the current vector result into SVG text and writes it to a file. VectorizeSvgText first
 * asks SvgVisibility what opaque patches hide, then lets a TSvgWriter append to one string from
 * the bottom layer up: backdrop and base shapes, then the live patches, with the outlines under
 * the fills or between the base and the patches. Several details of tag and attribute order are
 * relied on by ReadVectorizeSvg, so a change here has to be matched there.
 */
#include "effects/vector/VectorSvg.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "effects/vector/VectorDraw.h"
#include "effects/vector/VectorResult.h"
#include "platform/Exceptions.h"
#include "platform/Rounding.h"

namespace {

// Gradient ids stay unique over the process's life.
std::atomic<int> gGradientCounter{0};

// The blank before the name matters to the reader, which looks for blank, name and equals sign
// together. The value is written as it is, without escaping, so it must hold no quotes.
void Attr(std::string& out, const char* name, const std::string& value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
}

std::string Int(int64_t v) { return std::to_string(v); }

// Appends elements to Out. RootStroke must hold the root element's stroke-width text before Region
// is called, because Region leaves out a width equal to it and lets the path inherit.
struct TSvgWriter {
  const TVectorModule& M;
  const TVectorResult& R;
  std::string Out;
  std::string RootStroke;

  void Rect(int w, int h, gfx::Color fill) {
    Out += "<rect";
    Attr(Out, "width", Int(w));
    Attr(Out, "height", Int(h));
    Attr(Out, "fill", SvgColor(fill));
    Out += "/>\n";
  }

  void Path(const TVectorizeRegion& reg) {
    Out += " d=\"";
    WriteSvgPathData(Out, reg);
    Out += "\"/>\n";
  }

  // Writes a region in one of three forms: a bare outline, a gradient fill or a flat fill. Widths
  // are compared as rounded text, so 1.001 and 1 count as equal.
  void Region(const TVectorizeRegion& reg, float strokeWidth) {
    const std::string t = R.PathsOnly ? RootStroke : SvgNum(strokeWidth);
    auto width = [&] {
      if (t != RootStroke) Attr(Out, "stroke-width", t);
    };
    if (R.PathsOnly) {
      Out += "<path";
      Attr(Out, "fill", "none");
      Attr(Out, "stroke", SvgColor(R.PathColor != 0 ? R.PathColor : reg.Color));
      width();
      Path(reg);
    } else if (reg.Color2 != 0) {
      // The gradient is written straight before its path; the reader gives a path the last
      // gradient it has seen.
      const std::string id = "g" + Int(++gGradientCounter);
      Out += "<linearGradient";
      Attr(Out, "id", id);
      Attr(Out, "gradientUnits", "userSpaceOnUse");
      Attr(Out, "x1", SvgNum(reg.GradFrom.x));
      Attr(Out, "y1", SvgNum(reg.GradFrom.y));
      Attr(Out, "x2", SvgNum(reg.GradTo.x));
      Attr(Out, "y2", SvgNum(reg.GradTo.y));
      Out += "><stop";
      Attr(Out, "offset", "0");
      Attr(Out, "stop-color", SvgColor(reg.Color));
      Out += "/><stop";
      Attr(Out, "offset", "1");
      Attr(Out, "stop-color", SvgColor(reg.Color2));
      Out += "/></linearGradient>\n<path";
      Attr(Out, "fill", "url(#" + id + ")");
      Attr(Out, "stroke", "none");
      width();
      Path(reg);
    } else {
      const std::string c = SvgColor(reg.Color);
      Out += "<path";
      Attr(Out, "fill", c);
      // Stroking in the fill colour widens the shape by half the stroke width on each side, so
      // neighbouring shapes overlap a little.
      Attr(Out, "stroke", c);
      width();
      Path(reg);
    }
  }

  // Writes the outlines as one group. Baked, each path gets the finished mixed colour, and the
  // data-mq attributes keep the settings that produced it. Unbaked, the plain stroke colours are
  // written and the blending is left to the group of fills drawn above.
  void OutlineGroup(bool baked, const std::vector<bool>& baseVisible) {
    const bool own = !R.OverlayRegions.empty();
    Out += "<g";
    // Must stay the first attribute: the reader recognises an outline group by the tag's opening
    // text.
    Attr(Out, "fill", "none");
    Attr(Out, "stroke-width", SvgNum(R.OverlayWidth));
    // Tells the reader that these outlines have shapes of their own and must be collected, not
    // taken from the base regions.
    if (own) Attr(Out, "id", "outlines");
    if (baked) {
      Attr(Out, "data-mq-passes", Int(std::max(1, R.OverlayPasses)));
      Attr(Out, "data-mq-opacity", SvgNum(R.OverlayOpacity));
      if (R.OverlayMultiply) Attr(Out, "data-mq-multiply", "1");
      if (R.OverlayColor != 0) Attr(Out, "data-mq-stroke", SvgColor(R.OverlayColor));
    } else if (R.OverlayColor != 0) {
      Attr(Out, "stroke", SvgColor(R.OverlayColor));
    }
    Out += ">\n";
    auto one = [&](const TVectorizeRegion& reg) {
      Out += "<path";
      if (baked) {
        Attr(Out, "stroke", SvgColor(BakedOutlineColor(reg.Color)));
        // The stroke colour is already mixed, so the region's own colour travels separately.
        if (own) Attr(Out, "data-c", SvgColor(reg.Color));
      } else if (R.OverlayColor == 0) {
        Attr(Out, "stroke", SvgColor(reg.Color));
      }
      Path(reg);
    };
    if (own)
      for (const TVectorizeRegion& reg : R.OverlayRegions) one(reg);
    else
      for (size_t i = 0; i < R.Regions.size(); ++i)
        if (baseVisible[i]) one(R.Regions[i]);
    Out += "</g>\n";
  }
};

// PatchRegions and PatchHidden are indexed by the patch's place in Patches, not by its place in
// Live. Patches that are not live keep an empty list.
struct TSvgVisibility {
  std::vector<int> Live;  // indices of the live patches
  std::vector<bool> Base;
  std::vector<std::vector<bool>> PatchRegions;
  std::vector<bool> PatchHidden;
};

// Opaque patches hide what lies wholly under them.
TSvgVisibility SvgVisibility(const TVectorModule& m) {
  const TVectorResult& r = m.Result;
  TSvgVisibility v;
  std::vector<int>& live = v.Live;
  std::vector<bool>& baseVisible = v.Base;
  std::vector<std::vector<bool>>& patchVisible = v.PatchRegions;
  std::vector<bool>& patchHidden = v.PatchHidden;
  for (size_t i = 0; i < r.Patches.size(); ++i)
    if (r.Patches[i].Stamp <= m.CurrentVectStamp) live.push_back(int(i));

  baseVisible.assign(r.Regions.size(), true);
  patchVisible.resize(r.Patches.size());
  patchHidden.assign(r.Patches.size(), false);
  for (int i : live) patchVisible[i].assign(r.Patches[i].Regions.size(), true);
  if (!live.empty() && r.Width > 0 && r.Height > 0) {
    std::vector<uint8_t> grid(size_t(r.Width) * r.Height, 0);
    bool covered = false;
    // Goes from the top patch down, so the grid holds only what lies above the patch being tested.
    // A patch marks its own pixels after its test; otherwise it would hide itself.
    for (auto it = live.rbegin(); it != live.rend(); ++it) {
      const TVectorizePatch& p = r.Patches[*it];
      bool anyVisible = false;
      for (size_t k = 0; k < p.Regions.size(); ++k) {
        const bool vis = !covered || !IsRegionOccluded(grid, r.Width, r.Height, p.Regions[k],
                                                       p.OffsetX, p.OffsetY, p.Stroke);
        patchVisible[*it][k] = vis;
        anyVisible = anyVisible || vis;
      }
      // A patch without visible regions can still show its backdrop, so it is dropped only when it
      // has none or its whole rectangle is covered.
      patchHidden[*it] =
          !anyVisible &&
          (p.Backdrop == 0 || (covered && CoverageAllOpaque(grid, r.Width, r.Height, p.OffsetX,
                                                            p.OffsetY, p.Width, p.Height)));
      // Only a practically opaque patch with a backdrop can hide things, and only where its mask
      // is exactly 255; a soft mask edge still lets the lower layers through.
      if (p.Opacity >= 0.996f && p.Backdrop != 0 && !r.PathsOnly) {
        const std::vector<uint8_t> mask = DecodeVectorPatchMask(p.MaskPngB64, p.Width, p.Height);
        if (mask.empty()) continue;
        for (int y = 0; y < p.Height; ++y) {
          const int gy = p.OffsetY + y;
          if (gy < 0 || gy >= r.Height) continue;
          for (int x = 0; x < p.Width; ++x) {
            const int gx = p.OffsetX + x;
            if (gx < 0 || gx >= r.Width || mask[size_t(y) * p.Width + x] != 255) continue;
            grid[size_t(gy) * r.Width + gx] = 255;
            covered = true;
          }
        }
      }
    }
    // The base lies under all live patches, so it is tested against the finished grid.
    if (covered)
      for (size_t k = 0; k < r.Regions.size(); ++k)
        baseVisible[k] = !IsRegionOccluded(grid, r.Width, r.Height, r.Regions[k], 0, 0, r.Stroke);
  }

  return v;
}

}  // namespace

std::string SvgNum(double v) {
  int64_t n = static_cast<int64_t>(std::llround(v * 100));
  std::string s;
  if (n < 0) {
    s += '-';
    n = -n;
  }
  s += std::to_string(n / 100);
  const int f = int(n % 100);
  if (f != 0) {
    s += '.';
    s += char('0' + f / 10);
    if (f % 10 != 0) s += char('0' + f % 10);
  }
  return s;
}

std::string SvgColor(gfx::Color c) {
  // Exactly room for the hash sign, six digits and the closing zero.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", unsigned(gfx::ColorGetR(c)),
                unsigned(gfx::ColorGetG(c)), unsigned(gfx::ColorGetB(c)));
  return buf;
}

// Uses absolute commands and ends each loop with Z, as in M0 0L10 0L10 5Z. Numbers are parted by a
// blank or a command letter, which the reader's number scan needs.
void WriteSvgPathData(std::string& out, const TVectorizeRegion& region) {
  auto pt = [&out](gfx::Point p) {
    out += SvgNum(p.x);
    out += ' ';
    out += SvgNum(p.y);
  };
  for (const TVectorizeLoop& loop : region.Loops) {
    out += 'M';
    pt(loop.Start);
    for (const TVectorizeSegment& s : loop.Segments) {
      if (s.IsCurve) {
        out += 'C';
        pt(s.C1);
        out += ' ';
        pt(s.C2);
        out += ' ';
      } else {
        out += 'L';
      }
      pt(s.P);
    }
    out += 'Z';
  }
}

// Repeats the blend once per pass and channel, starting from the shape's colour. With shape 255,
// stroke 0, opacity 0.5 and two normal passes, the value goes 1, 0.5, 0.25 and ends as 64. When
// multiplying, a white stroke changes nothing, since its factor is 1.
gfx::Color BakedOutlineColor(gfx::Color shape) {
  const TVectorResult& r = CurrentVector();
  const gfx::Color stroke = r.OverlayColor != 0 ? r.OverlayColor : shape;
  const double d = r.OverlayOpacity;
  const int passes = std::max(1, r.OverlayPasses);
  auto channel = [&](unsigned a8, unsigned s8) {
    double a = a8 / 255.0;
    const double s = s8 / 255.0;
    for (int i = 0; i < passes; ++i)
      a = r.OverlayMultiply ? a * (1 - d + d * s) : a * (1 - d) + d * s;
    return unsigned(std::clamp<int64_t>(plat::Round(a * 255), 0, 255));
  };
  return gfx::ColorSetARGB(255, channel(gfx::ColorGetR(shape), gfx::ColorGetR(stroke)),
                           channel(gfx::ColorGetG(shape), gfx::ColorGetG(stroke)),
                           channel(gfx::ColorGetB(shape), gfx::ColorGetB(stroke)));
}

std::string VectorizeSvgText(bool antialias) {
  const TVectorModule& m = VectorModule();
  const TVectorResult& r = m.Result;
  TSvgWriter w{m, r, {}, {}};
  w.Out.reserve(1048576);
  w.RootStroke = SvgNum(r.PathsOnly ? r.PathWidth : r.Stroke);
  const bool overlayActive = r.Overlay && !r.PathsOnly;
  const bool underActive = overlayActive && r.OverlayUnder;

  const TSvgVisibility vis = SvgVisibility(m);
  const std::vector<int>& live = vis.Live;
  const std::vector<bool>& baseVisible = vis.Base;
  const std::vector<std::vector<bool>>& patchVisible = vis.PatchRegions;
  const std::vector<bool>& patchHidden = vis.PatchHidden;

  std::string& out = w.Out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<!-- Created with Marquevellin Orbis - Vectorize effect -->\n";
  out += "<svg";
  Attr(out, "xmlns", "http://www.w3.org/2000/svg");
  Attr(out, "width", Int(r.Width));
  Attr(out, "height", Int(r.Height));
  Attr(out, "viewBox", "0 0 " + Int(r.Width) + " " + Int(r.Height));
  // Inherited by the paths, so a loop inside another loop of the same region cuts a hole.
  Attr(out, "fill-rule", "evenodd");
  Attr(out, "stroke-width", w.RootStroke);
  // Keeps the multiply blend of the fills within this picture, away from whatever a page shows
  // behind it.
  if (underActive) Attr(out, "style", "isolation:isolate");
  if (!antialias) {
    Attr(out, "shape-rendering", "crispEdges");
    if (!r.Patches.empty()) Attr(out, "image-rendering", "pixelated");
  }
  out += ">\n";
  if (underActive) {
    // The outlines come first and the fills are blended over them by the viewer, so the colours
    // must not be baked as well.
    w.OutlineGroup(false, baseVisible);
    out += "<g";
    Attr(out, "id", "fills");
    if (r.OverlayOpacity < 0.999f) Attr(out, "opacity", SvgNum(r.OverlayOpacity));
    if (r.OverlayMultiply) Attr(out, "style", "mix-blend-mode:multiply");
    out += ">\n";
  }
  if (r.Backdrop != 0 && !r.PathsOnly) w.Rect(r.Width, r.Height, r.Backdrop);
  for (size_t k = 0; k < r.Regions.size(); ++k)
    if (baseVisible[k]) w.Region(r.Regions[k], r.Stroke);
  if (underActive) out += "</g>\n";
  // Written before the patches, so the patches cover the outlines of the base.
  if (overlayActive && !underActive) w.OutlineGroup(true, baseVisible);
  for (int i : live) {
    if (patchHidden[i]) continue;
    const TVectorizePatch& p = r.Patches[i];
    const std::string id = "vpm" + Int(i);
    out += "<g";
    // Patch shapes are in patch-local pixels; the shift puts them, the mask and the backdrop in
    // place together.
    Attr(out, "transform", "translate(" + Int(p.OffsetX) + " " + Int(p.OffsetY) + ")");
    out += ">\n<mask";
    Attr(out, "id", id);
    Attr(out, "maskUnits", "userSpaceOnUse");
    Attr(out, "x", "0");
    Attr(out, "y", "0");
    Attr(out, "width", Int(p.Width));
    Attr(out, "height", Int(p.Height));
    out += "><image";
    Attr(out, "x", "0");
    Attr(out, "y", "0");
    Attr(out, "width", Int(p.Width));
    Attr(out, "height", Int(p.Height));
    Attr(out, "href", "data:image/png;base64," + p.MaskPngB64);
    out += "/></mask>\n<g";
    Attr(out, "mask", "url(#" + id + ")");
    if (p.Opacity < 0.999f) Attr(out, "opacity", SvgNum(p.Opacity));
    out += ">\n";
    if (p.Backdrop != 0 && !r.PathsOnly) w.Rect(p.Width, p.Height, p.Backdrop);
    for (size_t k = 0; k < p.Regions.size(); ++k)
      if (patchVisible[i][k]) w.Region(p.Regions[k], p.Stroke);
    out += "</g></g>\n";
  }
  out += "</svg>\n";
  // Leaves pure ASCII, which is valid under the UTF-8 declaration.
  for (char& c : out)
    if (static_cast<unsigned char>(c) > 127) c = '?';
  // out is a reference to a member, so without the move the whole text would be copied.
  return std::move(out);
}

void WriteVectorizeSvg(const std::string& fileName, bool antialias) {
  // Built before the file is opened, so a failure while building leaves an existing file alone.
  const std::string text = VectorizeSvgText(antialias);
  std::ofstream f(fileName, std::ios::binary | std::ios::trunc);
  if (!f.is_open()) throw plat::EInOutError("Cannot create file \"" + fileName + "\"");
  f.write(text.data(), std::streamsize(text.size()));
  // Pushes buffered data out, so that a write error shows in the stream's state before the check.
  f.flush();
  if (!f) throw plat::EInOutError("Write error in \"" + fileName + "\"");
}
