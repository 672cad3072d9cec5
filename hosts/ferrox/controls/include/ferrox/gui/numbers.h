// Numbers in the GUI's edits and texts: always a point as the decimal
// separator, whatever the process locale. No Qt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fx::gui {

// The leading decimal number of a text (blanks, a sign, digits, one point,
// digits): "12.5dB" -> 12.5, ".5" -> 0.5, "abc" -> 0. A comma ends the number.
double ReadEditNumber(std::string_view text);
// The same number in hundredths, truncated toward zero and read digit by
// digit ("0.29" -> 29); saturates at the int32 range.
int32_t ReadEditHundredths(std::string_view text);
// `value` with exactly `decimals` digits after a point.
std::string FormatFixed(double value, int decimals);

}  // namespace fx::gui
