// Small text helpers of the client.
#include "text.h"

#include <cstdarg>
#include <cstdio>

namespace fx::rondel {

bool StartsWith(std::string_view s, std::string_view prefix) {
  // substr clamps to the string's length, so a prefix longer than `s` compares unequal instead of
  // throwing.
  return s.substr(0, prefix.size()) == prefix;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only ASCII letters are folded; all other bytes must match exactly.
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Empty text gives no lines, and a final "\n" adds no empty line: "a\r\nb\n" gives "a" and "b".
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A '\r' is dropped only before '\n', so a last line without '\n' keeps it.
    if (!line.empty() && line.back() == '\r' && nl != std::string_view::npos) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = text.find(separator);
    // There is always at least one part: "" gives one empty part, and "a,,b" gives "a", "" and
    // "b".
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    // Runs of blanks never produce empty fields.
    if (i > start) fields.push_back(text.substr(start, i - start));
  }
  return fields;
}

std::optional<int64_t> ParseDecimal(std::string_view s) {
  // Nine digits reach at most 999999999, so the sum cannot overflow. No sign or blanks are
  // accepted.
  if (s.empty() || s.size() > 9) return std::nullopt;
  int64_t n = 0;
  for (char c : s) {
    if (!IsDigit(c)) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::optional<uint32_t> ParseHex32(std::string_view s) {
  // Eight hex digits fill exactly 32 bits, so no shift loses a digit.
  if (s.empty() || s.size() > 8) return std::nullopt;
  uint32_t n = 0;
  for (char c : s) {
    int d = IsDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                   : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    n = (n << 4) | uint32_t(d);
  }
  return n;
}

std::string Format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring vsnprintf consumes its argument list, so it works on a copy and the writing pass
  // uses the original.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(n > 0 ? size_t(n) : 0, '\0');
  // The size passed is one larger so the terminating NUL lands after the last character. A
  // negative length (an encoding error) gives an empty string.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
  va_end(args);
  return out;
}

}  // namespace fx::rondel
