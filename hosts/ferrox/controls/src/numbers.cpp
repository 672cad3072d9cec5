// Locale-independent reading and writing of the GUI's decimal numbers.
#include "ferrox/gui/numbers.h"

#include <algorithm>
#include <charconv>

namespace fx::gui {
namespace {

// The parts of a text's leading number: sign and the two digit runs.
struct NumberSpan {
  bool negative = false;
  std::string_view whole;
  std::string_view fraction;
};

NumberSpan ScanNumber(std::string_view text) {
  NumberSpan span;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    span.negative = text[i] == '-';
    ++i;
  }
  size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  span.whole = text.substr(start, i - start);
  if (i < text.size() && text[i] == '.') {
    start = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    span.fraction = text.substr(start, i - start);
  }
  return span;
}

}  // namespace

double ReadEditNumber(std::string_view text) {
  const NumberSpan span = ScanNumber(text);
  if (span.whole.empty() && span.fraction.empty()) return 0.0;
  std::string digits(span.whole.empty() ? "0" : span.whole);
  if (!span.fraction.empty()) {
    digits += '.';
    digits += span.fraction;
  }
  double value = 0.0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return span.negative ? -value : value;
}

int32_t ReadEditHundredths(std::string_view text) {
  // Digit by digit: a binary product would read "0.29" as 28.
  const NumberSpan span = ScanNumber(text);
  constexpr int64_t kLimit = INT32_MAX;
  int64_t value = 0;
  for (char c : span.whole) value = std::min(value * 10 + (c - '0'), kLimit);
  for (size_t i = 0; i < 2; ++i) {
    const int digit = i < span.fraction.size() ? span.fraction[i] - '0' : 0;
    value = std::min(value * 10 + digit, kLimit);
  }
  return static_cast<int32_t>(span.negative ? -value : value);
}

std::string FormatFixed(double value, int decimals) {
  char buffer[400];  // room for any double in fixed notation
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return "0";
  return std::string(buffer, result.ptr);
}

}  // namespace fx::gui
