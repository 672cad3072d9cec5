// Wendro's parameter strings (the -ENCPARAM text): parsing must never crash,
// and whatever it accepts is a consistent WMA setting that survives the trip
// through ToParamString and Parse unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wma_settings.h"

namespace {
bool InList(const int32_t *list, size_t count, int32_t value) {
  for (size_t i = 0; i < count; ++i)
    if (list[i] == value) return true;
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);  // stops at a NUL below
  fx::wendro::WmaSettings s{};
  bool changed = false;
  if (!fx::wendro::Parse(text.c_str(), fx::wendro::Defaults(), &s, &changed)) return 0;
  if ((s.channels != 1 && s.channels != 2) || (s.s != 0 && s.s != 1) || (s.vbr != 0 && s.vbr != 1) ||
      (s.drm != 0 && s.drm != 1))
    std::abort();
  if (s.vbr == 0) {
    // CBR: an entry of the format table that offers the channel count
    if (s.bitrate % 1000 != 0 || !fx::wendro::Allows(fx::wendro::TableEntry(s.bitrate / 1000, s.frequency), s.channels))
      std::abort();
  } else {
    if (s.frequency != 44100 && s.frequency != 48000) std::abort();
    if (s.quality != 0 && !InList(fx::wendro::kQualities, fx::wendro::kQualityCount, s.quality)) std::abort();
    if (s.quality == 0 && s.bitrate != 192000 &&
        !InList(fx::wendro::kVbrBitrates, fx::wendro::kVbrBitrateCount, s.bitrate / 1000))
      std::abort();
  }
  const std::string params = fx::wendro::ToParamString(s);
  if (fx::wendro::ShortDesc(s).empty()) std::abort();
  fx::wendro::WmaSettings again{};
  bool changed_again = true;
  if (!fx::wendro::Parse(params.c_str(), fx::wendro::Defaults(), &again, &changed_again) || changed_again) std::abort();
  // The string carries the rights only while DRM is on, the quality always.
  if (s.drm == 0) again.rights = s.rights;
  if (s.vbr != 0) again.twoPass = s.twoPass;  // v:1/v:2 do not carry a two-pass flag
  if (std::memcmp(&s, &again, sizeof s) != 0) std::abort();
  return 0;
}
