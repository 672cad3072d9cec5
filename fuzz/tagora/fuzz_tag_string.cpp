// Tag strings: parse, build, parse the built string again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tagset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  tagora::ParseTagString(text.c_str(), 0);
  const auto built = tagora::BuildTagString();
  if (built) {
    tagora::ParseTagString(built->c_str(), 0);
    tagora::BuildTagString();
  }
  tagora::CopyIDTag(1);
  tagora::CopyIDTag(0);
  for (int32_t field = 0; field < tagora::kFieldCount; ++field) {
    tagora::GetTagText(field, 0);
    tagora::GetTagText(field, 1);
  }
  return 0;
}
