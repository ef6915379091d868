/*
 * Reads SVG markup, style sheets and property values with a small forgiving scanner instead of an
 * XML parser. ScanStylesAndGradients fills the tables in a pass of its own; after that,
 * ResolveElementStyle works on a copy of the parent's style and layers an element's attributes,
 * matching rules and inline style over it. Paint values stay text until ParseColor resolves them,
 * through the gradient table where needed. Malformed input mostly falls back to a default or is
 * passed over, and no error is raised for it.
 */
#include "effects/vector/SvgStyle.h"

#include <QColor>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsSpace(s.front()) || s.front() == '\f')) s.remove_prefix(1);
  while (!s.empty() && (IsSpace(s.back()) || s.back() == '\f')) s.remove_suffix(1);
  return s;
}

bool EndsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Accepts only a finite number that fills the whole text. The plus sign is stepped over because
// from_chars does not take one.
bool Convert(std::string_view s, double& v) {
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  const auto r = std::from_chars(b, e, v);
  return r.ec == std::errc() && r.ptr == e && b != e && std::isfinite(v);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The search goes on behind the inserted text, so a replacement that contains the searched text
// cannot loop forever.
void Replace(std::string& s, std::string_view what, std::string_view with) {
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}

}  // namespace

// Reads the next opening or closing tag from pos on and leaves pos just behind it, so callers can
// read the raw content that follows. Comments, CDATA sections, processing instructions and
// declarations are passed over; if one of them has no end, the scan stops with false.
bool NextTag(std::string_view text, size_t& pos, TSvgTag& tag) {
  for (;;) {
    const size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos) return false;
    const std::string_view rest = text.substr(lt);
    auto skipTo = [&](std::string_view end) {
      const size_t at = text.find(end, lt);
      if (at == std::string_view::npos) return false;
      pos = at + end.size();
      return true;
    };
    if (StartsWith(rest, "<!--")) {
      if (!skipTo("-->")) return false;
      continue;
    }
    if (StartsWith(rest, "<![CDATA[")) {
      if (!skipTo("]]>")) return false;
      continue;
    }
    if (StartsWith(rest, "<?") || StartsWith(rest, "<!")) {
      if (!skipTo(">")) return false;
      continue;
    }
    tag = TSvgTag{};
    size_t i = lt + 1;
    if (i < text.size() && text[i] == '/') {
      tag.Closing = true;
      ++i;
    }
    const size_t nameStart = i;
    while (i < text.size() && !IsSpace(text[i]) && text[i] != '/' && text[i] != '>') ++i;
    std::string name = Lower(text.substr(nameStart, i - nameStart));
    // The namespace prefix is cut from tag names, so "svg:rect" is handled as "rect". Attribute
    // names keep their prefix and case, so lookups must spell them exactly, as in "viewBox" or
    // "xlink:href".
    const size_t colon = name.find(':');
    if (colon != std::string::npos) name = name.substr(colon + 1);
    tag.Name = std::move(name);
    while (i < text.size()) {
      while (i < text.size() && IsSpace(text[i])) ++i;
      if (i >= text.size()) break;
      if (text[i] == '>') {
        ++i;
        break;
      }
      if (text[i] == '/') {
        tag.SelfClosing = true;
        ++i;
        continue;
      }
      const size_t an = i;
      while (i < text.size() && !IsSpace(text[i]) && text[i] != '/' && text[i] != '=' &&
             text[i] != '>')
        ++i;
      const std::string attr(text.substr(an, i - an));
      size_t j = i;
      while (j < text.size() && IsSpace(text[j])) ++j;
      if (j >= text.size() || text[j] != '=') {
        if (i == an) ++i;  // a stray character
        continue;
      }
      ++j;
      while (j < text.size() && IsSpace(text[j])) ++j;
      if (j < text.size() && (text[j] == '"' || text[j] == '\'')) {
        const char q = text[j];
        const size_t vs = j + 1;
        // The value runs to the matching quote, so it may hold '>' or '/'. Without a closing quote
        // it takes the rest of the text. A repeated attribute keeps its last value.
        size_t ve = text.find(q, vs);
        if (ve == std::string_view::npos) ve = text.size();
        if (!attr.empty()) tag.Attrs[attr] = std::string(text.substr(vs, ve - vs));
        i = std::min(text.size(), ve + 1);
      } else {
        i = j;  // unquoted: its characters are scanned as further names
      }
    }
    pos = i;
    return true;
  }
}

// Treats anything that cannot start a number as a separator, and a sign starts a new number:
// "10-5" gives 10 and -5. This also lets it pick the numbers out of text such as "rgb(1, 2, 3)".
std::vector<float> ParseNumberList(std::string_view s) {
  std::vector<float> out;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (!(c == '+' || c == '-' || c == '.' || IsDigit(c))) {
      ++i;
      continue;
    }
    const size_t from = i;
    if (c == '+' || c == '-') ++i;
    const size_t body = i;
    while (i < s.size() && (IsDigit(s[i]) || s[i] == '.')) ++i;
    if (i == body) continue;  // a lone sign
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      size_t k = i + 1;
      if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
      const size_t digits = k;
      while (k < s.size() && IsDigit(s[k])) ++k;
      // An e counts as an exponent only with digits behind it: "1e3" is 1000, while "2em" gives 2
      // and leaves the unit alone.
      if (k > digits) i = k;
    }
    double v = 0;
    // A number out of range becomes 0 instead of being left out, so the values behind it keep
    // their places in the list.
    if (!Convert(s.substr(from, i - from), v)) v = 0;
    out.push_back(float(v));
  }
  return out;
}

// Converts to pixels at 96 to the inch: "25.4mm", "72pt" and "1in" all give 96. Other units count
// as pixels. A percentage gives def, since the size it refers to is not known here.
float ParseLength(std::string_view text, float def) {
  const std::string_view t = Trim(text);
  const std::vector<float> n = ParseNumberList(t);
  if (n.empty() || EndsWith(t, "%")) return def;
  const double v = n[0];
  if (EndsWith(t, "mm")) return float(v * 96 / 25.4);
  if (EndsWith(t, "cm")) return float(v * 96 / 2.54);
  if (EndsWith(t, "in")) return float(v * 96);
  if (EndsWith(t, "pt")) return float(v * 96 / 72);
  if (EndsWith(t, "pc")) return float(v * 16);
  return float(v);
}

void ParseStyleSheet(std::string_view text, TSvgTables& tables) {
  std::string s(text);
  Replace(s, "<![CDATA[", " ");
  Replace(s, "]]>", " ");
  // Comments go before the braces are searched, since they may hold braces of their own. An
  // unclosed comment removes the rest of the sheet.
  for (size_t at = s.find("/*"); at != std::string::npos; at = s.find("/*", at)) {
    const size_t end = s.find("*/", at + 2);
    s.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
  }
  for (;;) {
    const size_t open = s.find('{');
    if (open == std::string::npos) break;
    const size_t close = s.find('}', open);
    if (close == std::string::npos) break;
    const std::string selectors = s.substr(0, open);
    const std::string decls = s.substr(open + 1, close - open - 1);
    size_t from = 0;
    while (from <= selectors.size()) {
      size_t comma = selectors.find(',', from);
      if (comma == std::string::npos) comma = selectors.size();
      const std::string sel(Trim(std::string_view(selectors).substr(from, comma - from)));
      from = comma + 1;
      // Only single selectors such as "rect", ".a" or "#b" are kept, because ResolveElementStyle
      // looks up exact strings and knows nothing of an element's ancestors or state.
      if (sel.empty() || sel.find_first_of(" >:") != std::string::npos) continue;
      // Later rules are appended, so they win when the declarations are applied in order:
      // ".a{fill:red}" and then ".a{fill:blue}" store "fill:red;fill:blue".
      auto it = tables.Rules.find(sel);
      if (it != tables.Rules.end())
        it->second += ";" + decls;
      else
        tables.Rules[sel] = decls;
    }
    s.erase(0, close + 1);
  }
}

// Follows gradient references to a colour. An entry "c:red" is a colour and "r:b" points to
// gradient b. Ids are compared in lower case because property values have already been lowered
// when they arrive here.
std::string ResolveGradientColor(const TSvgTables& tables, std::string_view id) {
  std::string key = Lower(id);
  // The limit of eight lookups ends gradients that refer to each other in a circle.
  for (int i = 0; i < 8; ++i) {
    const auto it = tables.Gradients.find(key);
    if (it == tables.Gradients.end()) return "";
    const std::string& e = it->second;
    if (StartsWith(e, "c:")) return e.substr(2);
    if (!StartsWith(e, "r:")) return "";
    key = Lower(e.substr(2));
  }
  return "";
}

// Returns false when nothing is to be painted or the colour is not understood; callers then leave
// the shape out. A result is always opaque, as alpha digits and a fourth rgba number are ignored.
bool ParseColor(std::string_view text, const TSvgTables& tables, gfx::Color& color) {
  std::string t = Lower(Trim(text));
  if (t.empty() || t == "none" || t == "transparent") return false;
  if (StartsWith(t, "url(")) {
    const size_t close = t.find(')');
    std::string_view id =
        std::string_view(t).substr(4, close == std::string::npos ? std::string::npos : close - 4);
    while (!id.empty() && (id.front() == '"' || id.front() == '\'' || id.front() == ' '))
      id.remove_prefix(1);
    while (!id.empty() && (id.back() == '"' || id.back() == '\'' || id.back() == ' '))
      id.remove_suffix(1);
    if (!id.empty() && id.front() == '#') id.remove_prefix(1);
    // A gradient is painted in the single colour stored for it, or in mid grey when none can be
    // found.
    t = Lower(Trim(ResolveGradientColor(tables, id)));
    if (t.empty()) t = "#808080";
  }
  if (t == "currentcolor") t = "black";
  if (t[0] == '#') {
    std::string h = t.substr(1);
    // Short forms double each digit, so "#f80" becomes "ff8800"; a fourth digit is dropped. Longer
    // text uses its first six digits, and if these are not all hexadecimal the colour is black.
    if (h.size() == 3 || h.size() == 4) h = {h[0], h[0], h[1], h[1], h[2], h[2]};
    if (h.size() < 6) return false;
    uint32_t rgb = 0;
    const auto r = std::from_chars(h.data(), h.data() + 6, rgb, 16);
    color = r.ec == std::errc() && r.ptr == h.data() + 6 ? 0xFF000000u | rgb : 0xFF000000u;
    return true;
  }
  if (StartsWith(t, "rgb")) {
    const std::vector<float> n = ParseNumberList(t);
    if (n.size() < 3) return false;
    const bool percent = t.find('%') != std::string::npos;
    uint32_t c = 0xFF000000u;
    for (int i = 0; i < 3; ++i) {
      // "rgb(100%, 20%, 0%)" gives 255, 51 and 0, that is 0xFFFF3300. One percent sign anywhere
      // makes all three numbers percentages.
      const double v = percent ? n[size_t(i)] * 2.55 : n[size_t(i)];
      c |= uint32_t(std::clamp<long>(std::lround(std::nearbyint(v)), 0, 255)) << (16 - 8 * i);
    }
    color = c;
    return true;
  }
  const QString name = QString::fromStdString(t);
  if (!QColor::isValidColorName(name)) return false;
  color = QColor(name).rgb() | 0xFF000000u;
  return true;
}

// Combines the listed functions so that the rightmost acts on a point first: "translate(10,0)
// scale(2)" takes x = 1 to 2 and then to 12. An unknown function or one with too few numbers
// leaves the matrix unchanged.
gfx::Matrix ParseTransform(std::string_view text) {
  gfx::Matrix m;
  size_t pos = 0;
  for (;;) {
    const size_t open = text.find('(', pos);
    if (open == std::string_view::npos) break;
    const size_t close = text.find(')', open);
    if (close == std::string_view::npos) break;
    std::string fn(text.substr(pos, open - pos));
    std::replace(fn.begin(), fn.end(), ',', ' ');
    fn = Lower(Trim(fn));
    const std::vector<float> a = ParseNumberList(text.substr(open + 1, close - open - 1));
    pos = close + 1;
    gfx::Matrix f;
    if (fn == "matrix" && a.size() >= 6) {
      // SVG lists the six numbers column by column, while this initialiser takes them row by row,
      // hence the changed order.
      f = gfx::Matrix{a[0], a[2], a[4], a[1], a[3], a[5]};
    } else if (fn == "translate" && !a.empty()) {
      f = gfx::Matrix::Translate(a[0], a.size() > 1 ? a[1] : 0);
    } else if (fn == "scale" && !a.empty()) {
      f = gfx::Matrix::Scale(a[0], a.size() > 1 ? a[1] : a[0]);
    } else if (fn == "rotate" && !a.empty()) {
      f = a.size() >= 3 ? gfx::Matrix::RotateDeg(a[0], {a[1], a[2]}) : gfx::Matrix::RotateDeg(a[0]);
    } else if (fn == "skewx" && !a.empty()) {
      f = gfx::Matrix::Skew(std::tan(double(a[0]) * M_PI / 180), 0);
    } else if (fn == "skewy" && !a.empty()) {
      f = gfx::Matrix::Skew(0, std::tan(double(a[0]) * M_PI / 180));
    }
    m.preConcat(f);
  }
  return m;
}

// Expects the name and value already in lower case, as both callers deliver them. Unknown names
// are ignored.
void ApplyStyleProperty(TSvgStyle& s, const std::string& name, const std::string& value) {
  auto number = [&](float def, bool& ok) {
    const std::vector<float> n = ParseNumberList(value);
    ok = !n.empty();
    return ok ? n[0] : def;
  };
  bool ok = false;
  if (name == "fill") {
    s.Fill = value;
  } else if (name == "stroke") {
    s.Stroke = value;
  } else if (name == "stroke-width") {
    s.StrokeWidth = ParseLength(value, s.StrokeWidth);
  } else if (name == "stroke-miterlimit") {
    const float v = number(s.Miter, ok);
    if (ok) s.Miter = v;
  } else if (name == "opacity") {
    // Multiplied, not replaced, because the style starts as a copy of the parent's: a shape at 0.5
    // in a group at 0.5 ends at 0.25. The fill and stroke opacities below replace the inherited
    // value instead.
    s.Opacity *= number(1, ok);
  } else if (name == "fill-opacity") {
    s.FillOpacity = number(1, ok);
  } else if (name == "stroke-opacity") {
    s.StrokeOpacity = number(1, ok);
  } else if (name == "stroke-linecap") {
    s.Cap = value == "round"    ? gfx::StrokeCap::Round
            : value == "square" ? gfx::StrokeCap::Square
                                : gfx::StrokeCap::Butt;
  } else if (name == "stroke-linejoin") {
    s.Join = value == "round"   ? gfx::StrokeJoin::Round
             : value == "bevel" ? gfx::StrokeJoin::Bevel
                                : gfx::StrokeJoin::Miter;
  } else if (name == "fill-rule") {
    s.EvenOdd = value == "evenodd";
  } else if (name == "display") {
    // Hidden is set but never cleared, so everything inside a hidden element stays hidden.
    if (value == "none") s.Hidden = true;
  } else if (name == "visibility") {
    if (value == "hidden" || value == "collapse") s.Hidden = true;
  }
}

void ApplyStyleDeclarations(TSvgStyle& style, std::string_view text) {
  size_t from = 0;
  while (from <= text.size()) {
    size_t semi = text.find(';', from);
    if (semi == std::string_view::npos) semi = text.size();
    const std::string_view part = text.substr(from, semi - from);
    from = semi + 1;
    const size_t colon = part.find(':');
    // A piece without a colon is passed over, which also covers the empty piece behind a final
    // semicolon.
    if (colon == std::string_view::npos) continue;
    ApplyStyleProperty(style, Lower(Trim(part.substr(0, colon))),
                       Lower(Trim(part.substr(colon + 1))));
  }
}

// Expects style to hold the parent's values and applies the sources from weakest to strongest, so
// that the later one wins: attributes, the element's rule, its class rules in the order of the
// class attribute, the id rule and the inline style. Changing this order changes which colour a
// shape gets.
void ResolveElementStyle(TSvgStyle& style, const TSvgTag& tag, const TSvgTables& tables) {
  for (const auto& [name, value] : tag.Attrs)
    if (name != "style" && name != "transform" && name != "class" && name != "id")
      ApplyStyleProperty(style, Lower(name), Lower(Trim(value)));
  auto rule = [&](const std::string& selector) {
    const auto it = tables.Rules.find(selector);
    if (it != tables.Rules.end()) ApplyStyleDeclarations(style, it->second);
  };
  rule(tag.Name);
  const std::string classes = tag.Attr("class");
  size_t from = 0;
  while (from < classes.size()) {
    size_t blank = classes.find_first_of(" \t\r\n", from);
    if (blank == std::string::npos) blank = classes.size();
    if (blank > from) rule("." + classes.substr(from, blank - from));
    from = blank + 1;
  }
  const std::string id = tag.Attr("id");
  if (!id.empty()) rule("#" + id);
  const std::string inlineStyle = tag.Attr("style");
  if (!inlineStyle.empty()) ApplyStyleDeclarations(style, inlineStyle);
  const auto t = tag.Attrs.find("transform");
  // The element's own transform acts first and the parent's after it: scale(2) inside
  // translate(100,0) takes x = 1 to 102.
  if (t != tag.Attrs.end())
    style.Matrix = gfx::Matrix::Concat(style.Matrix, ParseTransform(t->second));
}

void ScanStylesAndGradients(std::string_view text, TSvgTables& tables) {
  size_t pos = 0;
  std::string current;
  TSvgTag tag;
  while (NextTag(text, pos, tag)) {
    const bool gradient = tag.Name == "lineargradient" || tag.Name == "radialgradient";
    if (!tag.Closing && tag.Name == "style") {
      // The sheet is cut from the raw text because NextTag would pass over CDATA and could take a
      // '<' in it for a tag. pos then stands on the closing tag, which the next round reads.
      const size_t end = text.find("</style", pos);
      if (end != std::string_view::npos) {
        ParseStyleSheet(text.substr(pos, end - pos), tables);
        pos = end;
      }
    } else if (!tag.Closing && gradient) {
      current = Lower(tag.Attr("id"));
      if (!current.empty()) {
        std::string href = tag.Attr("href");
        if (href.empty()) href = tag.Attr("xlink:href");
        // The reference is stored first, and a stop of the gradient's own replaces it later. With
        // id "A" and href "#B" the entry for "a" is "r:B", which ResolveGradientColor lowers to
        // "b".
        tables.Gradients[current] = StartsWith(href, "#") ? "r:" + href.substr(1) : "";
      }
      // A self-closing gradient gets no closing tag, so later stops must not be added to it.
      if (tag.SelfClosing) current.clear();
    } else if (tag.Closing && gradient) {
      current.clear();
    } else if (!tag.Closing && tag.Name == "stop" && !current.empty()) {
      std::string colour = tag.Attr("stop-color");
      const std::string style = tag.Attr("style");
      // A stop-color in the style attribute takes precedence over the attribute of that name.
      const size_t at = style.find("stop-color:");
      if (at != std::string::npos) {
        const size_t from = at + 11;
        const size_t semi = style.find(';', from);
        colour = style.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
      }
      std::string& entry = tables.Gradients[current];
      // Only the first stop with a colour counts; once the entry starts with "c:", later stops
      // leave it alone.
      if (!Trim(colour).empty() && !StartsWith(entry, "c:"))
        entry = "c:" + std::string(Trim(colour));
    }
  }
}
