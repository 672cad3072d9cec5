// The reader of a leading decimal integer.
#include "ferrox/numbers.h"

#include <limits>

namespace fx::platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

// Reads an optional sign and the digits after it, stopping at the first non-digit; no digits give
// 0. Values saturate instead of wrapping, because accumulation stops once the value reaches 2^31:
// "99999999999" gives INT32_MAX and "-2147483648" gives INT32_MIN.
int32_t LeadingInt(std::string_view text, LeadingBlanks blanks) {
  size_t i = 0;
  if (blanks == LeadingBlanks::kSkip)
    while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (value < kLimit) value = value * 10 + (text[i] - '0');  // stays far from overflow
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace fx::platform
