/*
 * Works on text held as raw bytes: folds and trims ASCII, parses numbers, and converts between
 * UTF-8, Windows-1252 and UTF-16. The conversions meet in single code points: DecodeUtf8At reads
 * one, AppendUtf8 writes one and Cp1252Byte maps one to the legacy page. DecodeDetectedText joins
 * these pieces, letting DetectBom choose the decoder and falling back on IsValidUtf8 when there is
 * no mark. Nothing is kept between calls, and the two number parsers write their result only on
 * success.
 */
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace plat {

namespace {

// Bytes from 0x80 up fall outside both letter ranges, so folding cannot damage a multi-byte UTF-8
// sequence.
inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
// Without the cast, a platform with signed char would see bytes from 0x80 up as negative, and
// trimming would eat the ends of non-ASCII text.
inline bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Code points of the bytes 0x80 to 0x9F; 0xA0 to 0xFF are Latin-1.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The byte for a code point, or -1.
int Cp1252Byte(char32_t cp) {
  // These code points equal their byte. The rest need the table: U+20AC sits at index 0 and gives
  // 0x80, while U+0080 is not in it and gives -1.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (size_t i = 0; i < kCp1252High.size(); ++i)
    if (kCp1252High[i] == cp) return static_cast<int>(0x80 + i);
  return -1;
}

// Does not check cp, so callers must pass neither a surrogate nor a value above U+10FFFF. U+20AC
// takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Decodes one strict UTF-8 sequence at bytes[i]; returns its length, 0 when invalid.
size_t DecodeUtf8At(std::string_view bytes, size_t i, char32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char c = b(i);
  size_t n;
  char32_t minimum;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F, minimum = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F, minimum = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07, minimum = 0x10000;
  } else {
    // Reached by stray continuation bytes (0x80 to 0xBF), by 0xC0 and 0xC1, which could only start
    // overlong forms, and by 0xF5 and up, which would exceed U+10FFFF.
    return 0;
  }
  // Must come before the loop, since indexing a string_view is unchecked and a cut sequence would
  // be read past its end.
  if (i + n > bytes.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char t = b(i + k);
    if ((t & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (t & 0x3F);
  }
  // The lead byte alone cannot rule these out: E0 80 80 yields 0, below the minimum 0x800; ED A0
  // 80 yields the surrogate D800; F4 90 80 80 yields 0x110000.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiLower(c);
  return r;
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

int CompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = static_cast<unsigned char>(AsciiLower(a[i]));
    const int cb = static_cast<unsigned char>(AsciiLower(b[i]));
    if (ca != cb) return ca - cb;
  }
  // The common part is equal, so the shorter text sorts first: "ab" against "ABC" gives -1.
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The temporary string from TrimLeft lives until the full expression ends, so TrimRight can view
// it while making its own copy.
std::string Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsTrimmed(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsTrimmed(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

bool TryStrToInt(std::string_view s, int32_t& value) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  // Stops empty, blank and sign-only input, which makes reading s[i] below valid.
  if (i >= s.size()) return false;

  // A leading zero alone does not change the base: "010" is decimal 10.
  const bool hex = s[i] == '$' || s[i] == 'x' || s[i] == 'X' ||
                   (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X'));
  if (hex) {
    i += s[i] == '0' ? 2 : 1;
    if (i >= s.size()) return false;
    uint64_t u = 0;
    for (; i < s.size(); ++i) {
      const char c = s[i];
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return false;
      u = (u << 4) | uint64_t(d);
      // Testing after each digit keeps u below 2^36, so the shift never loses bits however long
      // the input is, and leading zeros cost nothing.
      if (u > 0xFFFFFFFFu) return false;
    }
    uint32_t w = static_cast<uint32_t>(u);
    // Unsigned negation wraps without overflow: "$FFFFFFFF" gives -1 and "-$FFFFFFFF" gives 1.
    if (negative) w = 0u - w;
    value = static_cast<int32_t>(w);
    return true;
  }

  int64_t v = 0;
  const size_t first = i;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Lets 2^31 itself through because "-2147483648" needs it; the range test after negation
    // rejects the positive one. Leaving early also keeps v from overflowing on long digit strings.
    if (v > int64_t(1) << 31) return false;
  }
  if (i == first) return false;
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = static_cast<int32_t>(v);
  return true;
}

int32_t StrToIntDef(std::string_view s, int32_t def) {
  int32_t v;
  return TryStrToInt(s, v) ? v : def;
}

bool TryStrToFloat(std::string_view s, double& value, char decimalSeparator) {
  size_t i = 0, n = s.size();
  while (i < n && s[i] == ' ') ++i;
  while (n > i && s[n - 1] == ' ') --n;
  // from_chars takes no blanks, no leading plus and only '.' as separator, so the number is
  // rebuilt in that form: "+1,5" with ',' becomes "1.5".
  std::string norm;
  if (i < n && (s[i] == '-' || s[i] == '+')) {
    if (s[i] == '-') norm += '-';
    ++i;
  }
  size_t digits = 0;
  bool separator = false;
  for (; i < n; ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      norm += c;
      ++digits;
    } else if (c == decimalSeparator && !separator) {
      norm += '.';
      separator = true;
    } else {
      break;
    }
  }
  // Digits are counted apart from the separator, so "5." and ".5" pass while "." alone fails.
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    // Written in lower case whatever the input had, because the range handling below searches for
    // 'e'.
    norm += 'e';
    ++i;
    if (i < n && (s[i] == '-' || s[i] == '+')) norm += s[i++];
    size_t expDigits = 0;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i, ++expDigits) norm += s[i];
    if (expDigits == 0) return false;
  }
  if (i != n) return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(norm.data(), norm.data() + norm.size(), v);
  if (end != norm.data() + norm.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // Underflow gives zero; overflow fails. The decimal power of the first significant
    // digit tells them apart.
    const size_t mantissaEnd = std::min(norm.find('e'), norm.size());
    // Without a '.', find returns npos and the point is taken to stand right after the last
    // mantissa digit.
    const size_t point = std::min(norm.find('.'), mantissaEnd);
    long power = 0;
    bool found = false;
    for (size_t k = 0; k < mantissaEnd && !found; ++k) {
      if (norm[k] < '1' || norm[k] > '9') continue;
      // Examples: "123.4" has point 3 and k 0, giving 2; "0.005" has point 1 and k 4, giving -3.
      power = k < point ? long(point - k) - 1 : -long(k - point);
      found = true;
    }
    const long exponent =
        mantissaEnd < norm.size() ? std::strtol(norm.c_str() + mantissaEnd + 1, nullptr, 10) : 0;
    // "1e999" gives 0 + 999 and fails; "1e-999" gives -999 and goes on to become zero, keeping its
    // sign.
    if (found && power + exponent > 0) return false;
    v = norm[0] == '-' ? -0.0 : 0.0;
  } else if (ec != std::errc()) {
    return false;
  }
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

double StrToFloatDef(std::string_view s, double def, char decimalSeparator) {
  double v;
  return TryStrToFloat(s, v, decimalSeparator) ? v : def;
}

bool FitsCp1252(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp;
    const size_t len = DecodeUtf8At(utf8, i, cp);
    // The length is tested first because cp means nothing when decoding failed.
    if (len == 0 || Cp1252Byte(cp) < 0) return false;
    i += len;
  }
  return true;
}

std::string EncodeCp1252(std::string_view utf8) {
  std::string out;
  // Enough for any input, as each code point or invalid byte yields exactly one output byte.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp;
    const size_t len = DecodeUtf8At(utf8, i, cp);
    if (len == 0) {
      out += '?';
      ++i;
      continue;
    }
    const int b = Cp1252Byte(cp);
    out += b < 0 ? '?' : char(b);
    i += len;
  }
  return out;
}

std::string DecodeCp1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80)
      out += ch;
    else if (c < 0xA0)
      AppendUtf8(out, kCp1252High[c - 0x80]);
    else
      AppendUtf8(out, c);
  }
  return out;
}

TextBom DetectBom(std::string_view bytes, size_t* length) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  TextBom bom = TextBom::None;
  size_t len = 0;
  if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF)
    bom = TextBom::Utf8, len = 3;
  else if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE)
    bom = TextBom::Utf16LE, len = 2;
  else if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF)
    bom = TextBom::Utf16BE, len = 2;
  if (length) *length = len;
  return bom;
}

bool IsValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp;
    const size_t len = DecodeUtf8At(bytes, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string SanitizeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp;
    const size_t len = DecodeUtf8At(bytes, i, cp);
    if (len == 0) {
      // One invalid byte grows to the three bytes EF BF BD, so the output can exceed the reserved
      // size and reallocate.
      AppendUtf8(out, 0xFFFD);
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  // The division rounds down, so an odd last byte forms no unit and is not read.
  const size_t units = bytes.size() / 2;
  const auto unit = [&](size_t k) -> char32_t {
    const unsigned char a = static_cast<unsigned char>(bytes[2 * k]);
    const unsigned char b = static_cast<unsigned char>(bytes[2 * k + 1]);
    return bigEndian ? char32_t((a << 8) | b) : char32_t((b << 8) | a);
  };
  for (size_t k = 0; k < units; ++k) {
    const char32_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      const char32_t lo = unit(k + 1);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++k;
        continue;
      }
    }
    // An unpaired surrogate consumes only itself, so the unit after it is still decoded in its own
    // right.
    AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t(0xFFFD) : u);
  }
  return out;
}

std::string DecodeDetectedText(std::string_view bytes) {
  size_t bomLength = 0;
  switch (DetectBom(bytes, &bomLength)) {
    case TextBom::Utf8:
      // The mark has settled the encoding, so bad bytes are replaced here instead of switching to
      // Windows-1252. The mark itself is cut off and does not reach the result.
      return SanitizeUtf8(bytes.substr(bomLength));
    case TextBom::Utf16LE:
      return Utf16ToUtf8(bytes.substr(bomLength), false);
    case TextBom::Utf16BE:
      return Utf16ToUtf8(bytes.substr(bomLength), true);
    case TextBom::None:
      break;
  }
  // UTF-8 has to be tried first, because DecodeCp1252 accepts any bytes. One invalid sequence
  // sends the whole text there: "caf" followed by E9 ends in a cut sequence and is read as "café".
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return DecodeCp1252(bytes);
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // Skips the LF of a pair so it does not end a second, empty line: "a\r\n\nb" gives "a", "" and
    // "b".
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // When the text is empty or ends in a break, start equals its size and nothing is added.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string JoinLinesCRLF(const std::vector<std::string>& lines) {
  size_t total = 0;
  // The 2 is for CR LF, so the output is allocated once.
  for (const auto& l : lines) total += l.size() + 2;
  std::string out;
  out.reserve(total);
  for (const auto& l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

}  // namespace plat
