// Opalon's parameter strings (the -ENCPARAM text): parsing must never crash,
// and whatever it accepts is an Opus setting in range that survives the trip
// through ToParamString and Parse unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "opus_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);  // stops at a NUL below
  fx::opalon::OpusSettings s{};
  bool changed = true;
  if (!fx::opalon::Parse(text.c_str(), fx::opalon::Defaults(), &s, &changed)) return 0;
  if (changed || s.bitrate < fx::opalon::kMinBitrate || s.bitrate > fx::opalon::kMaxBitrate ||
      s.mode < fx::opalon::kVbr || s.mode > fx::opalon::kCbr)
    std::abort();
  if (fx::opalon::ShortDesc(s).empty()) std::abort();
  fx::opalon::OpusSettings again{};
  if (!fx::opalon::Parse(fx::opalon::ToParamString(s).c_str(), fx::opalon::Defaults(), &again, &changed) ||
      std::memcmp(&s, &again, sizeof s) != 0)
    std::abort();
  return 0;
}
