#pragma once
// Text routines of the run time: ASCII case-insensitive comparison, number parsing
// with a fallback, trimming, the legacy 8-bit code page (Windows-1252), byte-order
// marks, strict UTF-8 validation and line handling. Strings hold UTF-8.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// ASCII case folding; other bytes are left as they are.
std::string LowerCase(std::string_view s);
std::string UpperCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
// < 0, 0 or > 0 after ASCII case folding, bytes compared unsigned.
int CompareText(std::string_view a, std::string_view b);

// Removes characters up to and including the blank (control characters and ' ').
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// 32-bit integers: leading blanks, an optional sign, decimal digits or a hexadecimal
// number introduced by "$", "x", "X" or "0x" (up to FFFFFFFF, taken as two's
// complement). Nothing may follow; decimal values outside the 32-bit range fail.
bool TryStrToInt(std::string_view s, int32_t& value);
int32_t StrToIntDef(std::string_view s, int32_t def);

// Reals: blanks around, an optional sign, digits with at most one decimal separator
// (at least one digit in all), an optional exponent "e"/"E" with optional sign and
// digits. No thousands separators, no "INF"/"NAN"; results that overflow fail.
bool TryStrToFloat(std::string_view s, double& value, char decimalSeparator = '.');
double StrToFloatDef(std::string_view s, double def, char decimalSeparator = '.');

// Windows-1252. Encoding replaces each code point the page lacks (and each byte of
// invalid UTF-8) by '?'. The five unassigned bytes map to the C1 controls of the same
// value, as the Windows conversion does, so every byte round-trips.
bool FitsCp1252(std::string_view utf8);
std::string EncodeCp1252(std::string_view utf8);
std::string DecodeCp1252(std::string_view bytes);

enum class TextBom { None, Utf8, Utf16LE, Utf16BE };
// The byte-order mark at the start of bytes; length receives its size in bytes.
TextBom DetectBom(std::string_view bytes, size_t* length = nullptr);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut
// sequences.
bool IsValidUtf8(std::string_view bytes);
// Invalid sequences become U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);

// Reads a text file's bytes: a byte-order mark (UTF-8, UTF-16 LE or BE) decides;
// without one the bytes are UTF-8 when the whole text is valid UTF-8, else Windows-1252.
std::string DecodeDetectedText(std::string_view bytes);

// Lines end at CR, LF or CR LF; a break at the very end adds no empty line.
std::vector<std::string> SplitLines(std::string_view text);
// Every line followed by CR LF.
std::string JoinLinesCRLF(const std::vector<std::string>& lines);

}  // namespace plat
