// Wavry's settings: an 18-byte WAVEFORMATEX (PCM, 1 or 2 channels, 8 or 16
// bits, one of nine rates) and its parameter string "f:%d b:%d c:%d".
#pragma once

#include <cstdint>

#include "ferrox/plugin_abi.h"

namespace fx::wavry {

inline constexpr int32_t kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// 44100 Hz, 2 channels, 16 bits.
WAVEFORMATEX DefaultFormat();

// Parses a parameter string over the defaults; false for an invalid string.
bool ParseParams(const char *text, WAVEFORMATEX *out);

// Sets the rate and recomputes block align and bytes per second.
void SetFormatRate(WAVEFORMATEX *format, int32_t rate);

}  // namespace fx::wavry
