// ID3v2 tags: read a file held in memory through the ID3v2 reading path
// (TagLib's parser and the frame mapping), then every field and the tag string.
#include <cstddef>
#include <cstdint>

#include "backends.h"
#include "tagset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace fx::tagora;
  ClearTags();
  if (!LoadId3v2Bytes(data, size)) return 0;
  for (int32_t field = 0; field < kFieldCount; ++field) GetTagText(field, 0);
  BuildTagString();
  CopyIDTag(0);
  return 0;
}
