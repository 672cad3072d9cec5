#pragma once

#include <string>

namespace fx::gui::test {

// Writes a 5.1 AC-3 stream (48 kHz, 448 kbit/s) of the given length.
void WriteSurroundAc3(const std::string& path, double seconds);
// Writes an AC-3 stream of any layout (acmod 1 mono .. 7 3/2; 48 kHz,
// 192 kbit/s; a tone or noise per channel).
void WriteAc3(const std::string& path, int acmod, int lfeon, double seconds, int sampleRate = 48000);

}  // namespace fx::gui::test
