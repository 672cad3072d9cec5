// Feeds arbitrary bytes to the program-stream reader of the AC-3 input
// plug-in; the first byte picks the substream (0x80 + 0..7).
#include <cstdio>
#include <vector>

#include "vob_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const int substream = 0x80 + (data[0] & 7);
  std::vector<uint8_t> copy(data + 1, data + size);
  FILE *f = fmemopen(copy.empty() ? nullptr : copy.data(), copy.size(), "rb");
  if (f == nullptr) return 0;
  const int64_t fileSize = static_cast<int64_t>(copy.size());
  fx::aurin::VobReader reader;
  bool more = reader.Open(f, fileSize, substream);
  for (int n = 0; more; ++n) {
    // Every payload fits its buffer and the reader never passes the end.
    if (reader.PayloadSize() <= 0 || reader.PayloadSize() > fx::aurin::VobReader::kPayloadMax) __builtin_trap();
    if (reader.FilePosition() > fileSize) __builtin_trap();
    if (n > static_cast<int>(copy.size())) __builtin_trap();  // each payload consumes input
    more = reader.NextPayload();
  }
  if (!reader.Exhausted() || reader.PayloadSize() != 0) __builtin_trap();
  fclose(f);
  return 0;
}
