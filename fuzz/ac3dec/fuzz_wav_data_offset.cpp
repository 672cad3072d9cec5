// Arbitrary bytes through the RIFF/WAVE wrapper test. The file position is
// left as it was, and a found offset lies inside the file.
#include <cstdio>
#include <vector>

#include "ferrox/ac3dec.h"

using namespace fx::ac3;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  FILE *f = fmemopen(copy.empty() ? nullptr : copy.data(), copy.size() ? copy.size() : 1, "rb");
  if (f == nullptr) return 0;
  const long entry = static_cast<long>(size / 2);
  std::fseek(f, entry, SEEK_SET);
  const int64_t offset = FindWavDataOffset(f);
  if (offset != -1 && (offset < 28 || offset > static_cast<int64_t>(size))) __builtin_trap();
  if (std::ftell(f) != entry) __builtin_trap();
  std::fclose(f);
  return 0;
}
