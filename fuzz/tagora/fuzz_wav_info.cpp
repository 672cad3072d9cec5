// WAV files: the RIFF chunk walk, the LIST/INFO items and a trailing ID3v1
// block, then every field, the tag string and the INFO chunk built anew.
#include <cstddef>
#include <cstdint>

#include "backends.h"
#include "tagset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace fx::tagora;
  ClearTags();
  LoadWavBytes(data, size);
  for (int32_t field = 0; field < kFieldCount; ++field) {
    GetTagText(field, 0);
    GetTagText(field, 1);
  }
  BuildTagString();
  return 0;
}
