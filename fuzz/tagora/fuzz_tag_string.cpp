// Tag strings: parse, build, parse the built string again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tagset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  fx::tagora::ParseTagString(text.c_str(), 0);
  const auto built = fx::tagora::BuildTagString();
  if (built) {
    fx::tagora::ParseTagString(built->c_str(), 0);
    fx::tagora::BuildTagString();
  }
  fx::tagora::CopyIDTag(1);
  fx::tagora::CopyIDTag(0);
  for (int32_t field = 0; field < fx::tagora::kFieldCount; ++field) {
    fx::tagora::GetTagText(field, 0);
    fx::tagora::GetTagText(field, 1);
  }
  return 0;
}
