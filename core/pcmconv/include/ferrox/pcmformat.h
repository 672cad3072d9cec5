// PCM format records and the rules of the PCM converter's one "driver":
// integer PCM with 8 or 16 bits, 1 or 2 channels and the rates below. No
// libav dependency, so the engine can check a conversion without linking the
// converter itself (ferrox/pcmconv.h).
#pragma once

#include <cstdint>

#include "ferrox/plugin_abi.h"

namespace fx::pcmconv {

// Rates the converter offers.
inline constexpr int32_t kAcmRates[] = {8000,  11025, 12000, 16000, 22050,
                                         24000, 32000, 44100, 48000};

// A PCM format record: block align and bytes per second derived, extra size 0.
WAVEFORMATEX MakePcmFormat(int32_t rate, int32_t channels, int32_t bits);

// True for a format the converter offers: tag 1, 8 or 16 bits, 1 or 2
// channels, one of kAcmRates, block align = channels x bits / 8 and bytes per
// second = rate x block align.
bool IsAcmPcmFormat(const WAVEFORMATEX &format);

// The driver's format enumeration: the offered format whose tag, rate,
// channels and bytes per second equal `key`'s (the bit depth follows), in
// *found. False when there is none.
bool FindOfferedFormat(const WAVEFORMATEX &key, WAVEFORMATEX *found);

// The conversion check (the engine's, and the converter's prepare step):
// true when a converter from `source` to `target` can be prepared, that is
// `source` is offered and `target` names an offered format.
bool CanConvertPcm(const WAVEFORMATEX &source, const WAVEFORMATEX &target);

}  // namespace fx::pcmconv
