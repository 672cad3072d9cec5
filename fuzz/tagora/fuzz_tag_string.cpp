// Tag strings: parse, build, parse the built string again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tagset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace fx::tagora;
  const std::string text(reinterpret_cast<const char *>(data), size);
  // Fills tag half 0 from the raw text; BuildTagString may then give nothing.
  ParseTagString(text.c_str(), 0);
  const auto built = BuildTagString();
  if (built) {
    ParseTagString(built->c_str(), 0);
    BuildTagString();
  }
  // Copies between halves both ways, then reads every field of both.
  CopyIDTag(1);
  CopyIDTag(0);
  for (int32_t field = 0; field < kFieldCount; ++field) {
    GetTagText(field, 0);
    GetTagText(field, 1);
  }
  return 0;
}
