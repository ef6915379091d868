// SVG path data ("M10,2 L18,10 ...") to a Path.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "platform/gfx/Path.h"

namespace gfx {

namespace {

// Cursor over the path data. The peek methods skip separators but leave the next character in
// place, while number and flag consume what they accept. It keeps only a view, so the text must
// outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  void skipSeparators() {
    while (i_ < s_.size() && (std::isspace(uint8_t(s_[i_])) || s_[i_] == ',')) ++i_;
  }
  bool atEnd() {
    skipSeparators();
    return i_ >= s_.size();
  }
  bool peekCommand(char* c) {
    skipSeparators();
    // An 'e' is kept out of the commands because it belongs to a number's exponent.
    if (i_ < s_.size() && std::isalpha(uint8_t(s_[i_])) && s_[i_] != 'e' && s_[i_] != 'E') {
      *c = s_[i_];
      return true;
    }
    return false;
  }
  // Has no bounds check: call it only after peekCommand has returned true.
  void advance() { ++i_; }
  // Looks at one character only, so a lone "-" passes here and then fails in number.
  bool peekNumber() {
    skipSeparators();
    if (i_ >= s_.size()) return false;
    char c = s_[i_];
    return std::isdigit(uint8_t(c)) || c == '-' || c == '+' || c == '.';
  }
  // Scans one number by hand and stops at the first character that can't belong to it, so numbers
  // may touch: "1.5.5-2" reads as 1.5, 0.5 and -2.
  bool number(float* out) {
    skipSeparators();
    size_t start = i_;
    if (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '+')) ++i_;
    bool digits = false;
    while (i_ < s_.size() && std::isdigit(uint8_t(s_[i_]))) ++i_, digits = true;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      while (i_ < s_.size() && std::isdigit(uint8_t(s_[i_]))) ++i_, digits = true;
    }
    if (!digits) return false;
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      size_t save = i_++;
      if (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '+')) ++i_;
      bool exp = false;
      while (i_ < s_.size() && std::isdigit(uint8_t(s_[i_]))) ++i_, exp = true;
      // An 'e' without digits is no exponent; the cursor returns to it and the number ends before
      // it.
      if (!exp) i_ = save;
    }
    // strtof needs a terminated string, which a view doesn't give, hence the copy.
    std::string tok(s_.substr(start, i_ - start));
    *out = std::strtof(tok.c_str(), nullptr);
    // A number too large for a float, such as 1e99, becomes infinite and counts as an error.
    return std::isfinite(*out);
  }
  // Arc flags may be written without separators ("a1 1 0 00 1 1").
  bool flag(bool* out) {
    skipSeparators();
    if (i_ < s_.size() && (s_[i_] == '0' || s_[i_] == '1')) {
      *out = s_[i_++] == '1';
      return true;
    }
    return false;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

// The SVG elliptical arc from the current point p0 to p, as cubic pieces.
void AppendSvgArc(Path* path, Point p0, float rx, float ry, float angleDeg, bool large, bool sweep,
                  Point p) {
  if (p0 == p) return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  if (rx == 0 || ry == 0) {
    path->lineTo(p);
    return;
  }
  const double phi = angleDeg * std::numbers::pi / 180, c = std::cos(phi), s = std::sin(phi);
  const double dx = (p0.x - p.x) / 2.0, dy = (p0.y - p.y) / 2.0;
  // Half the chord in the ellipse's own axes, measured from the chord's midpoint: p0 lies at (x1,
  // y1) and p at (-x1, -y1).
  const double x1 = c * dx + s * dy, y1 = -s * dx + c * dy;
  double rxd = rx, ryd = ry;
  const double lambda = (x1 * x1) / (rxd * rxd) + (y1 * y1) / (ryd * ryd);
  // Radii too small to reach both points grow by the same factor until they just do. With both
  // radii 5 and points 20 apart, lambda is 100 / 25 = 4, so the radii become 10.
  if (lambda > 1) {
    rxd *= std::sqrt(lambda);
    ryd *= std::sqrt(lambda);
  }
  const double num = rxd * rxd * ryd * ryd - rxd * rxd * y1 * y1 - ryd * ryd * x1 * x1;
  const double den = rxd * rxd * y1 * y1 + ryd * ryd * x1 * x1;
  // For radii that only just reach, num is about zero and rounding can make it negative, so it is
  // clamped before the root.
  double k = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
  // Two centres fit the same points and radii; comparing the flags picks one.
  if (large == sweep) k = -k;
  const double cx1 = k * rxd * y1 / ryd, cy1 = -k * ryd * x1 / rxd;
  const double cx = c * cx1 - s * cy1 + (p0.x + p.x) / 2.0;
  const double cy = s * cx1 + c * cy1 + (p0.y + p.y) / 2.0;
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double th1 = angle(1, 0, (x1 - cx1) / rxd, (y1 - cy1) / ryd);
  double dth = angle((x1 - cx1) / rxd, (y1 - cy1) / ryd, (-x1 - cx1) / rxd, (-y1 - cy1) / ryd);
  // atan2 gives the shorter way round; a full turn is added or taken off so that the sign follows
  // sweep. With sweep set, -90 degrees becomes 270.
  if (!sweep && dth > 0) dth -= 2 * std::numbers::pi;
  if (sweep && dth < 0) dth += 2 * std::numbers::pi;
  // Each cubic covers at most a quarter turn. The 1e-9 keeps a half turn that rounds slightly high
  // at 2 pieces instead of 3.
  const int n = std::max(1, int(std::ceil(std::abs(dth) / (std::numbers::pi / 2) - 1e-9)));
  const double step = dth / n;
  // Length of the control arms on the unit circle, about 0.5523 for a quarter turn. It is negative
  // for a negative step, which points the arms the other way.
  const double t = 4.0 / 3.0 * std::tan(step / 4);
  auto map = [&](double ex, double ey) {
    return Point{float(cx + c * rxd * ex - s * ryd * ey), float(cy + s * rxd * ex + c * ryd * ey)};
  };
  double a = th1;
  for (int i = 0; i < n; ++i) {
    double b = a + step;
    double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    Point q1 = map(ca - t * sa, sa + t * ca), q2 = map(cb + t * sb, sb - t * cb);
    // The last piece ends on p itself, so rounding leaves no gap before the next segment.
    Point q3 = i == n - 1 ? p : map(cb, sb);
    path->cubicTo(q1, q2, q3);
    a = b;
  }
}

}  // namespace

// Parses into a local path and replaces the target only at the end, keeping the target's fill
// type. Any error resets the target and returns false; text with nothing but separators succeeds
// with an empty path. cmd is the command that further numbers repeat, prev the one last carried
// out.
bool Path::FromSVGString(std::string_view d, Path* out) {
  Path p;
  Reader r(d);
  char cmd = 0;
  // lastCtrl means something only right after a curve command, so S and T look at prev before
  // using it.
  Point cur{}, start{}, lastCtrl{};
  char prev = 0;
  bool ok = true;
  while (ok && !r.atEnd()) {
    char c;
    if (r.peekCommand(&c)) {
      r.advance();
      // Path data starts with a move.
      if (prev == 0 && c != 'M' && c != 'm') {
        ok = false;
        break;
      }
      cmd = c;
    } else if (cmd == 0 || !r.peekNumber()) {
      ok = false;
      break;
    }
    const bool rel = std::islower(uint8_t(cmd));
    const char up = char(std::toupper(uint8_t(cmd)));
    // Relative pairs count from cur, which changes only after the whole command is read, so all
    // points of one curve share the same base.
    auto pt = [&](Point* q) {
      float x, y;
      if (!r.number(&x) || !r.number(&y)) return false;
      *q = rel ? Point{cur.x + x, cur.y + y} : Point{x, y};
      return true;
    };
    switch (up) {
      case 'M': {
        Point q;
        if (!(ok = pt(&q))) break;
        p.moveTo(q);
        cur = start = q;
        // Further pairs are lines.
        cmd = rel ? 'l' : 'L';
        break;
      }
      case 'L': {
        Point q;
        if (!(ok = pt(&q))) break;
        p.lineTo(q);
        cur = q;
        break;
      }
      case 'H': {
        float x;
        if (!(ok = r.number(&x))) break;
        cur.x = rel ? cur.x + x : x;
        p.lineTo(cur);
        break;
      }
      case 'V': {
        float y;
        if (!(ok = r.number(&y))) break;
        cur.y = rel ? cur.y + y : y;
        p.lineTo(cur);
        break;
      }
      case 'C': {
        Point a, b, e;
        if (!(ok = pt(&a) && pt(&b) && pt(&e))) break;
        p.cubicTo(a, b, e);
        lastCtrl = b;
        cur = e;
        break;
      }
      case 'S': {
        Point b, e;
        // Mirrors the last control point about the current point: with cur (10, 10) and control
        // (8, 6), a is (12, 14).
        Point a = (prev == 'C' || prev == 'S')
                      ? Point{2 * cur.x - lastCtrl.x, 2 * cur.y - lastCtrl.y}
                      : cur;
        if (!(ok = pt(&b) && pt(&e))) break;
        p.cubicTo(a, b, e);
        lastCtrl = b;
        cur = e;
        break;
      }
      case 'Q': {
        Point a, e;
        if (!(ok = pt(&a) && pt(&e))) break;
        p.quadTo(a, e);
        lastCtrl = a;
        cur = e;
        break;
      }
      case 'T': {
        Point e;
        Point a = (prev == 'Q' || prev == 'T')
                      ? Point{2 * cur.x - lastCtrl.x, 2 * cur.y - lastCtrl.y}
                      : cur;
        if (!(ok = pt(&e))) break;
        p.quadTo(a, e);
        // The mirrored point is stored as well, so a run of T commands keeps mirroring the one
        // before.
        lastCtrl = a;
        cur = e;
        break;
      }
      case 'A': {
        float rx, ry, rot;
        bool large, sweep;
        Point e;
        if (!(ok = r.number(&rx) && r.number(&ry) && r.number(&rot) && r.flag(&large) &&
                   r.flag(&sweep) && pt(&e)))
          break;
        if (p.isEmpty()) p.moveTo(cur);
        AppendSvgArc(&p, cur, rx, ry, rot, large, sweep, e);
        cur = e;
        break;
      }
      case 'Z':
        p.close();
        // A relative command after Z counts from the contour's start.
        cur = start;
        break;
      default:
        ok = false;
        break;
    }
    prev = up;
    // Z reads no arguments, so repeating it for a number would never move the reader forward and
    // the loop would not end.
    if (up == 'Z') cmd = 0;  // a number right after Z is an error
  }
  if (!ok) {
    out->reset();
    return false;
  }
  p.setFillType(out->getFillType());
  *out = std::move(p);
  return true;
}

}  // namespace gfx
