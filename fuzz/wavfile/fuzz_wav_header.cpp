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
    // A reported format is always one the converters accept, and the data
    // to read lies within the file.
    if (SelectWavToFloat(info.formatTag, info.bitsPerSample) == nullptr) __builtin_trap();
    const long start = std::ftell(f);
    if (!info.error.empty() || start < 0 || info.dataEnd > copy.size() ||
        info.dataEnd < static_cast<uint64_t>(start))
      __builtin_trap();
    const uint64_t frameBytes = uint64_t{info.channels} * (info.bitsPerSample / 8u);
    if (info.frames != (info.dataEnd - static_cast<uint64_t>(start)) / frameBytes) __builtin_trap();
  } else if (info.error.empty()) {
    __builtin_trap();  // every refusal says why
  }
  std::rewind(f);
  WavHoldsAc3(f);
  fclose(f);
  return 0;
}
