// PCM format records and the rules of the PCM converter's one "driver":
// 1 or 2 channels at the rates below, from integer PCM of 8, 16 or 32 bits
// or 32-bit float, to integer PCM of 8, 16, 24 or 32 bits or 32-bit float. No
// libav dependency, so the engine can check a conversion without linking the
// converter itself (ferrox/pcmconv.h).
#pragma once

#include <cstdint>

#include "ferrox/plugin_abi.h"

namespace fx::pcmconv {

// Rates the converter offers.
inline constexpr int32_t kAcmRates[] = {8000,  11025, 12000, 16000, 22050,
                                         24000, 32000, 44100, 48000};

// A PCM format record (tag 1, or FX_WAVE_FORMAT_IEEE_FLOAT): block align and
// bytes per second derived, extra size 0.
WAVEFORMATEX MakePcmFormat(int32_t rate, int32_t channels, int32_t bits,
                           uint16_t tag = FX_WAVE_FORMAT_PCM);

// True for a format the converter takes as its source: tag 1 with 8, 16 or
// 32 bits or tag 3 with 32 bits, 1 or 2 channels, one of kAcmRates, block
// align = channels x bits / 8 and bytes per second = rate x block align.
bool IsAcmPcmFormat(const WAVEFORMATEX &format);

// The driver's format enumeration: the offered target format (tag 1 with 8,
// 16, 24 or 32 bits, tag 3 with 32 bits) whose tag, rate, channels and bytes
// per second equal `key`'s (the bit depth follows), in *found. False when
// there is none.
bool FindOfferedFormat(const WAVEFORMATEX &key, WAVEFORMATEX *found);

// The conversion check (the engine's, and the converter's prepare step):
// true when a converter from `source` to `target` can be prepared, that is
// `source` is taken and `target` names an offered format.
bool CanConvertPcm(const WAVEFORMATEX &source, const WAVEFORMATEX &target);

}  // namespace fx::pcmconv
