// Loudex's parameter strings (the -ENCPARAM text): parsing must never crash,
// and whatever it accepts is a consistent MP3 setting that survives the trip
// through ToParamString and Parse unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mp3_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);  // stops at a NUL below
  fx::loudex::Mp3Settings s{};
  bool changed = false;
  if (!fx::loudex::Parse(text.c_str(), fx::loudex::Defaults(), &s, &changed)) return 0;
  const int set = (s.cbr != 0) + (s.abr != 0) + (s.quality != 0);
  if (set > 1 || s.mode < 0 || s.mode > 3 || s.quality < 0 || s.quality > 9 || (s.xing != 0 && s.xing != 1))
    std::abort();
  if (s.cbr != 0 && !fx::loudex::BitrateAllowed(s.cbr, s.frequency)) std::abort();
  if (s.abr != 0 && !fx::loudex::BitrateAllowed(s.abr, s.frequency)) std::abort();
  const std::string params = fx::loudex::ToParamString(s);
  if (fx::loudex::ShortDesc(s).empty()) std::abort();
  fx::loudex::Mp3Settings again{};
  bool changed_again = true;
  if (!fx::loudex::Parse(params.c_str(), fx::loudex::Defaults(), &again, &changed_again) || changed_again) std::abort();
  s.engine = 0;                         // not part of the parameter string
  if (s.cbr != 0) again.xing = s.xing;  // nor is the XING flag with CBR
  if (std::memcmp(&s, &again, sizeof s) != 0) std::abort();
  return 0;
}
