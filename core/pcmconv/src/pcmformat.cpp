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

// Matches on the key's tag, rate and channels, and takes the bit depth from its byte rate: depths
// are tried 8, 16, 24, 32 in order, and the first whose rebuilt byte rate equals the key's wins.
// For example, 48000 Hz stereo at 192000 B/s gives a block of 4 at 16 bits. Float keys try only 32
// bits.
bool FindOfferedFormat(const WAVEFORMATEX &key, WAVEFORMATEX *found) {
  const bool pcm = key.wFormatTag == FX_WAVE_FORMAT_PCM;
  if ((!pcm && key.wFormatTag != FX_WAVE_FORMAT_IEEE_FLOAT) || !IsOfferedRate(key.nSamplesPerSec)) return false;
  if (key.nChannels != 1 && key.nChannels != 2) return false;
  for (int32_t bits : {8, 16, 24, 32}) {
    if (!pcm && bits != 32) continue;
    WAVEFORMATEX f = MakePcmFormat(static_cast<int32_t>(key.nSamplesPerSec), key.nChannels, bits, key.wFormatTag);
    if (f.nAvgBytesPerSec == key.nAvgBytesPerSec) {
      *found = f;
      return true;
    }
  }
  return false;
}

// Derives the block size from whole bytes per sample. For example, 2 channels at 24 bits give a
// block of 6, and at 44100 Hz that is 264600 B/s.
WAVEFORMATEX MakePcmFormat(int32_t rate, int32_t channels, int32_t bits, uint16_t tag) {
  WAVEFORMATEX f{};
  f.wFormatTag = tag;
  f.nChannels = static_cast<uint16_t>(channels);
  f.nSamplesPerSec = static_cast<uint32_t>(rate);
  f.wBitsPerSample = static_cast<uint16_t>(bits);
  f.nBlockAlign = static_cast<uint16_t>(channels * (bits / 8));
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  f.cbSize = 0;
  return f;
}

bool IsAcmPcmFormat(const WAVEFORMATEX &format) {
  const uint16_t bits = format.wBitsPerSample;
  if (format.wFormatTag == FX_WAVE_FORMAT_PCM) {
    if (bits != 8 && bits != 16 && bits != 32) return false;
  } else if (format.wFormatTag != FX_WAVE_FORMAT_IEEE_FLOAT || bits != 32) {
    return false;
  }
  if (format.nChannels != 1 && format.nChannels != 2) return false;
  if (!IsOfferedRate(format.nSamplesPerSec)) return false;
  // Rebuilds the format from its own fields, so a block size or byte rate that disagrees with them
  // is refused.
  WAVEFORMATEX f = MakePcmFormat(static_cast<int32_t>(format.nSamplesPerSec), format.nChannels,
                                 format.wBitsPerSample, format.wFormatTag);
  return f.nBlockAlign == format.nBlockAlign && f.nAvgBytesPerSec == format.nAvgBytesPerSec;
}

bool CanConvertPcm(const WAVEFORMATEX &source, const WAVEFORMATEX &target) {
  WAVEFORMATEX found{};
  // The target must be an offered format. The format found for it is not used.
  return FindOfferedFormat(target, &found) && IsAcmPcmFormat(source);
}

}  // namespace fx::pcmconv
