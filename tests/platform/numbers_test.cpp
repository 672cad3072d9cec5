// The reader of a leading decimal integer, with and without blanks before it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ferrox/numbers.h"

namespace {

using fx::platform::LeadingBlanks;
using fx::platform::LeadingInt;

// kNumberFirst gives 0 for any blank before the number, while kSkip passes over spaces, tabs, CR
// and LF first.
TEST(LeadingInt, SignDigitsAndSaturation) {
  const struct {
    std::string text;
    int32_t numberFirst;  // LeadingBlanks::kNumberFirst
    int32_t skip;         // LeadingBlanks::kSkip
  } cases[] = {
      {"3", 3, 3},
      {"12abc", 12, 12},
      {"+7", 7, 7},
      {"-4", -4, -4},
      {"abc", 0, 0},
      {"", 0, 0},
      {"-", 0, 0},
      {"+-3", 0, 0},
      {" 5", 0, 5},
      {"\t\r\n -6x", 0, -6},
      {"- 5", 0, 0},
      {"007", 7, 7},
      {"2147483647", 2147483647, 2147483647},
      {"2147483648", 2147483647, 2147483647},
      {"-2147483648", -2147483647 - 1, -2147483647 - 1},
      {"-2147483649", -2147483647 - 1, -2147483647 - 1},
      {"99999999999999999999999999", 2147483647, 2147483647},
      {"-99999999999999", -2147483647 - 1, -2147483647 - 1},
      {std::string("4\0" "2", 3), 4, 4},
  };
  // Either way the sign must touch the digits, reading stops at the first non-digit, an embedded
  // NUL included, and values past the int32 range clamp to its ends.
  for (const auto &c : cases) {
    EXPECT_EQ(LeadingInt(c.text), c.numberFirst) << '"' << c.text << '"';
    EXPECT_EQ(LeadingInt(c.text, LeadingBlanks::kSkip), c.skip) << '"' << c.text << '"';
  }
}

}  // namespace
