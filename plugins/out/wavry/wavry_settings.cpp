#include "wavry_settings.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "ferrox/compress.h"

namespace fx::wavry {

namespace {

void Derive(WAVEFORMATEX *f) {
  f->nBlockAlign = static_cast<uint16_t>(f->wBitsPerSample / 8 * f->nChannels);
  f->nAvgBytesPerSec = f->nBlockAlign * f->nSamplesPerSec;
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
  int32_t rate = 44100, channels = 2, bits = 16;
  for (const std::string &token : fx::compress::SplitParams(text)) {
    if (token.size() < 3) return false;
    const int32_t n = fx::compress::TokenNumber(token);
    switch (std::toupper(static_cast<unsigned char>(token[0]))) {
      case 'B': bits = n; break;
      case 'C': channels = n; break;
      case 'F': rate = n; break;
      default: return false;
    }
  }
  if (channels != 1 && channels != 2) return false;
  if (bits != 8 && bits != 16) return false;
  if (std::find(std::begin(kRates), std::end(kRates), rate) == std::end(kRates)) return false;
  WAVEFORMATEX f = DefaultFormat();
  f.nChannels = static_cast<uint16_t>(channels);
  f.wBitsPerSample = static_cast<uint16_t>(bits);
  f.nSamplesPerSec = static_cast<uint32_t>(rate);
  Derive(&f);
  if (out != nullptr) *out = f;
  return true;
}

void SetFormatRate(WAVEFORMATEX *format, int32_t rate) {
  if (format == nullptr) return;
  format->nSamplesPerSec = static_cast<uint32_t>(rate);
  Derive(format);
}

}  // namespace fx::wavry
