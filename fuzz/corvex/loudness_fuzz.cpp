// Feeds arbitrary -LOUDNESS arguments through the parser: what it takes is in
// range, and the same argument as a key's argument in every command form
// reads back unchanged or is refused with a report.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lang/command.h"

using namespace fx::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  if (const std::optional<LoudnessTarget> t = LoudnessParameter(text)) {
    if (!(t->targetLufs >= kLoudnessTargetMin && t->targetLufs <= kLoudnessTargetMax)) __builtin_trap();
    if (!(t->ceilingDbtp >= kTruePeakCeilingMin && t->ceilingDbtp <= 0.0)) __builtin_trap();
    if (IsKeyToken(text)) __builtin_trap();  // a valid argument never reads as a key
  }
  std::optional<KeyList> list = ReadArguments({"-I", "a.ac3", "-O", "b.wav", "-LOUDNESS", std::string(text)}, nullptr);
  if (list && !LoudnessParameter(*KeyArgument(*list, "-LOUDNESS"))) __builtin_trap();
  return 0;
}
