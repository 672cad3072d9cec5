#pragma once

#include <string>

namespace fx::gui::test {

// Writes a 5.1 AC-3 stream (48 kHz, 448 kbit/s) of the given length.
void WriteSurroundAc3(const std::string& path, double seconds);

}  // namespace fx::gui::test
