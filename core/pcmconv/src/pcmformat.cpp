// PCM format records and the converter's offered formats.
#include "ferrox/pcmformat.h"

#include <algorithm>
#include <iterator>

namespace fx::pcmconv {
namespace {

bool IsOfferedRate(uint32_t rate) {
  return std::find(std::begin(kAcmRates), std::end(kAcmRates), static_cast<int32_t>(rate)) !=
         std::end(kAcmRates);
}

}  // namespace

bool FindOfferedFormat(const WAVEFORMATEX &key, WAVEFORMATEX *found) {
  if (key.wFormatTag != FX_WAVE_FORMAT_PCM || !IsOfferedRate(key.nSamplesPerSec)) return false;
  if (key.nChannels != 1 && key.nChannels != 2) return false;
  for (int32_t bits : {8, 16}) {
    WAVEFORMATEX f = MakePcmFormat(static_cast<int32_t>(key.nSamplesPerSec), key.nChannels, bits);
    if (f.nAvgBytesPerSec == key.nAvgBytesPerSec) {
      *found = f;
      return true;
    }
  }
  return false;
}

WAVEFORMATEX MakePcmFormat(int32_t rate, int32_t channels, int32_t bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = FX_WAVE_FORMAT_PCM;
  f.nChannels = static_cast<uint16_t>(channels);
  f.nSamplesPerSec = static_cast<uint32_t>(rate);
  f.wBitsPerSample = static_cast<uint16_t>(bits);
  f.nBlockAlign = static_cast<uint16_t>(channels * (bits / 8));
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  f.cbSize = 0;
  return f;
}

bool IsAcmPcmFormat(const WAVEFORMATEX &format) {
  if (format.wFormatTag != FX_WAVE_FORMAT_PCM) return false;
  if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) return false;
  if (format.nChannels != 1 && format.nChannels != 2) return false;
  if (!IsOfferedRate(format.nSamplesPerSec)) return false;
  WAVEFORMATEX f = MakePcmFormat(static_cast<int32_t>(format.nSamplesPerSec), format.nChannels,
                                 format.wBitsPerSample);
  return f.nBlockAlign == format.nBlockAlign && f.nAvgBytesPerSec == format.nAvgBytesPerSec;
}

bool CanConvertPcm(const WAVEFORMATEX &source, const WAVEFORMATEX &target) {
  WAVEFORMATEX found{};
  return FindOfferedFormat(target, &found) && IsAcmPcmFormat(source);
}

}  // namespace fx::pcmconv
