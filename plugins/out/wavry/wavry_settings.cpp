/*
 * Builds and edits the WAVEFORMATEX that Wavry writes, and turns its parameter string into one.
 * ParseParams starts from 44100 Hz, 2 channels and 16 bits, and lets each f:, c: and b: token
 * overwrite its value. It checks the result, then builds the format through DefaultFormat and
 * SetSampleSize. Every setter ends in Derive, so block align and bytes per second keep following
 * the rate, channels and bits.
 */
#include "wavry_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

#include "ferrox/compress.h"

namespace fx::wavry {

namespace {

// Block align is whole bytes per sample times channels: 16 bits stereo gives 2 * 2 = 4 bytes, and
// at 44100 Hz that is 4 * 44100 = 176400 bytes per second.
void Derive(WAVEFORMATEX *f) {
  f->nBlockAlign = static_cast<uint16_t>(f->wBitsPerSample / 8 * f->nChannels);
  f->nAvgBytesPerSec = f->nBlockAlign * f->nSamplesPerSec;
}

// The value of a "b:" token: 8, 16 or 24 bits, or "32f" (any case) for
// 32-bit float; a plain 32 is refused, as 32-bit integers are not written.
std::optional<SampleSize> SizeOfParam(const std::string &value, int32_t number) {
  if (value.size() == 3 && value.compare(0, 2, "32") == 0 && std::toupper(static_cast<unsigned char>(value[2])) == 'F')
    return SampleSize::kFloat;
  switch (number) {
    case 8: return SampleSize::k8;
    case 16: return SampleSize::k16;
    case 24: return SampleSize::k24;
    default: return std::nullopt;
  }
}

}  // namespace

WAVEFORMATEX DefaultFormat() {
  WAVEFORMATEX f{};
  f.wFormatTag = FX_WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  f.wBitsPerSample = 16;
  f.cbSize = 0;
  Derive(&f);
  return f;
}

bool ParseParams(const char *text, WAVEFORMATEX *out) {
  int32_t rate = 44100, channels = 2;
  std::optional<SampleSize> size = SampleSize::k16;
  // A later token of the same key overwrites an earlier one, and size is only tested after the
  // loop, so a refused b: value is forgiven if a valid b: follows it.
  for (const std::string &token : fx::compress::SplitParams(text)) {
    if (token.size() < 3) return false;
    const int32_t n = fx::compress::TokenNumber(token);
    switch (std::toupper(static_cast<unsigned char>(token[0]))) {
      case 'B': size = SizeOfParam(token.substr(2), n); break;
      case 'C': channels = n; break;
      case 'F': rate = n; break;
      default: return false;
    }
  }
  if (channels != 1 && channels != 2) return false;
  if (!size) return false;
  if (std::find(std::begin(kRates), std::end(kRates), rate) == std::end(kRates)) return false;
  WAVEFORMATEX f = DefaultFormat();
  f.nChannels = static_cast<uint16_t>(channels);
  f.nSamplesPerSec = static_cast<uint32_t>(rate);
  SetSampleSize(&f, *size);
  // With a null out the string is only validated.
  if (out != nullptr) *out = f;
  return true;
}

SampleSize SampleSizeOf(const WAVEFORMATEX &format) {
  if (format.wFormatTag == FX_WAVE_FORMAT_IEEE_FLOAT) return SampleSize::kFloat;
  switch (format.wBitsPerSample) {
    case 8: return SampleSize::k8;
    case 24: return SampleSize::k24;
    // Any integer width other than 8 or 24 reports k16.
    default: return SampleSize::k16;
  }
}

void SetSampleSize(WAVEFORMATEX *format, SampleSize size) {
  if (format == nullptr) return;
  format->wFormatTag = size == SampleSize::kFloat ? FX_WAVE_FORMAT_IEEE_FLOAT : FX_WAVE_FORMAT_PCM;
  // The bit count is read from the parameter text: atoi stops at the letter, so "32f" gives 32.
  format->wBitsPerSample = static_cast<uint16_t>(std::atoi(SampleSizeParam(size)));
  Derive(format);
}

const char *SampleSizeParam(SampleSize size) {
  switch (size) {
    case SampleSize::k8: return "8";
    case SampleSize::k24: return "24";
    case SampleSize::kFloat: return "32f";
    default: return "16";
  }
}

const char *SampleSizeText(SampleSize size) {
  switch (size) {
    case SampleSize::k8: return "8bit";
    case SampleSize::k24: return "24bit";
    case SampleSize::kFloat: return "32bit float";
    default: return "16bit";
  }
}

void SetFormatRate(WAVEFORMATEX *format, int32_t rate) {
  if (format == nullptr) return;
  format->nSamplesPerSec = static_cast<uint32_t>(rate);
  Derive(format);
}

}  // namespace fx::wavry
