// Feeds arbitrary bytes to the WAV source header reader and the check for
// AC-3 inside a WAV file.
#include <cstdio>
#include <vector>

#include "ferrox/wavfile.h"

using namespace fx::wavfile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  FILE *f = fmemopen(copy.empty() ? nullptr : copy.data(), copy.size(), "rb");
  if (f == nullptr) return 0;
  WavSourceInfo info;
  uint32_t frames = ReadWavHeader(f, &info);
  if (frames != kWavReadFailed) {
    // A reported format is always one the converters accept.
    if (SelectWavToFloat(info.formatTag, info.bitsPerSample) == nullptr) __builtin_trap();
  }
  std::rewind(f);
  WavHoldsAc3(f);
  fclose(f);
  return 0;
}
