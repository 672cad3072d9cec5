// ID3v1 records: load the trailing 128 bytes, then read every field, build
// the tag string and copy between the halves.
#include <cstddef>
#include <cstdint>

#include "backends.h"
#include "tagset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fx::tagora::ClearTags();
  if (!fx::tagora::LoadId3v1Record(data, size)) return 0;
  for (int32_t field = 0; field < fx::tagora::kFieldCount; ++field) fx::tagora::GetTagText(field, 1);
  fx::tagora::BuildTagString();
  fx::tagora::CopyIDTag(1);
  fx::tagora::BuildTagString();
  fx::tagora::CopyIDTag(0);
  return 0;
}
