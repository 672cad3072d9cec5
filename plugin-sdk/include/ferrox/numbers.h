// Number parsing shared by the engine, the plug-ins and the CD database
// client: the one reader of a leading decimal integer.
#pragma once

#include <cstdint>
#include <string_view>

namespace fx::platform {

// Whether white space may come before the number.
enum class LeadingBlanks { kNumberFirst, kSkip };

// The decimal integer a text begins with: an optional sign, then the digits
// as far as they go, saturated to the 32-bit range; 0 when the text does not
// begin with a number. With LeadingBlanks::kSkip white space (space, tab,
// line ends, vertical tab, form feed) before the number is skipped first, as
// atoi does.
int32_t LeadingInt(std::string_view text, LeadingBlanks blanks = LeadingBlanks::kNumberFirst);

}  // namespace fx::platform
