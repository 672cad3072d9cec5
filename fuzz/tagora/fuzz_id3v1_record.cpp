// ID3v1 records: load the trailing 128 bytes, then read every field, build
// the tag string and copy between the halves.
#include <cstddef>
#include <cstdint>

#include "backends.h"
#include "tagset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace fx::tagora;
  ClearTags();
  if (!LoadId3v1Record(data, size)) return 0;
  for (int32_t field = 0; field < kFieldCount; ++field) GetTagText(field, 1);
  BuildTagString();
  CopyIDTag(1);
  BuildTagString();
  CopyIDTag(0);
  return 0;
}
