// Flanor's parameter strings (the -ENCPARAM text): parsing must never crash,
// and whatever it accepts is a FLAC setting in range that survives the trip
// through ToParamString and Parse unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "flac_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);  // stops at a NUL below
  fx::flanor::FlacSettings s{};
  bool changed = true;
  if (!fx::flanor::Parse(text.c_str(), fx::flanor::Defaults(), &s, &changed)) return 0;
  if (changed || s.level < fx::flanor::kMinLevel || s.level > fx::flanor::kMaxLevel || (s.bits != 16 && s.bits != 24))
    std::abort();
  if (fx::flanor::ShortDesc(s).empty()) std::abort();
  fx::flanor::FlacSettings again{};
  if (!fx::flanor::Parse(fx::flanor::ToParamString(s).c_str(), fx::flanor::Defaults(), &again, &changed) ||
      std::memcmp(&s, &again, sizeof s) != 0)
    std::abort();
  return 0;
}
