// Wavry's parameter strings (the -ENCPARAM text): tokenising and parsing must
// never crash, and whatever they accept is a consistent PCM format (8-, 16-
// or 24-bit integers or 32-bit float).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ferrox/compress.h"
#include "wavry_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);  // stops at a NUL below
  for (const std::string &token : fx::compress::SplitParams(text.c_str())) {
    if (token.empty() || token.find('"') == 0) std::abort();
    (void)fx::compress::TokenNumber(token);
  }
  WAVEFORMATEX f{};
  if (fx::wavry::ParseParams(text.c_str(), &f)) {
    const auto rate = static_cast<int32_t>(f.nSamplesPerSec);
    const bool rate_ok = std::find(std::begin(fx::wavry::kRates), std::end(fx::wavry::kRates), rate) !=
                         std::end(fx::wavry::kRates);
    if (!rate_ok || (f.nChannels != 1 && f.nChannels != 2) ||
        !((f.wFormatTag == FX_WAVE_FORMAT_PCM &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16 || f.wBitsPerSample == 24)) ||
          (f.wFormatTag == FX_WAVE_FORMAT_IEEE_FLOAT && f.wBitsPerSample == 32)) ||
        f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8 ||
        f.nAvgBytesPerSec != f.nSamplesPerSec * f.nBlockAlign || f.cbSize != 0)
      std::abort();
  }
  return 0;
}
