// Wavry's settings: an 18-byte WAVEFORMATEX (1 or 2 channels, one of nine
// rates; integer PCM of 8, 16 or 24 bits, or 32-bit IEEE float) and its
// parameter string "f:%d b:%s c:%d" (b: 8, 16, 24 or 32f).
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

// The sample sizes Wavry writes, in the order of the panel's list and of the
// test presets' groups.
enum class SampleSize { k16, k8, k24, kFloat };
SampleSize SampleSizeOf(const WAVEFORMATEX &format);
// Sets tag, bits, block align and bytes per second for `size`.
void SetSampleSize(WAVEFORMATEX *format, SampleSize size);
// The parameter-string value ("8", "16", "24", "32f") and the description
// ("16bit", "32bit float") of a size.
const char *SampleSizeParam(SampleSize size);
const char *SampleSizeText(SampleSize size);

}  // namespace fx::wavry
