/*
 * Parses, describes and lists the FLAC settings record. Parse applies each parameter token to a
 * copy of the base settings and writes the result only when every token is accepted. ShortDesc and
 * ToParamString format the two fields, and Presets builds its table once, on first call, from
 * ToParamString strings.
 */
#include "flac_settings.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "ferrox/compress.h"

namespace fx::flanor {

FlacSettings Defaults() { return FlacSettings{kDefaultLevel, 16}; }

bool Parse(const char *text, const FlacSettings &base, FlacSettings *out, bool *changed) {
  // Working on a copy means a rejected token leaves *out untouched, even when earlier tokens were
  // valid.
  FlacSettings s = base;
  for (const std::string &token : fx::compress::SplitParams(text)) {
    if (token.size() < 3) return false;
    const int32_t n = fx::compress::TokenNumber(token);
    switch (std::toupper(static_cast<unsigned char>(token[0]))) {
      case 'L':
        if (n < kMinLevel || n > kMaxLevel) return false;
        s.level = n;
        break;
      case 'B':
        if (fx::compress::IndexOf(kBits, kBitsCount, n) < 0) return false;
        s.bits = n;
        break;
      default: return false;
    }
  }
  if (out != nullptr) *out = s;
  // Values are only accepted or rejected, never adjusted, so *changed is always false.
  if (changed != nullptr) *changed = false;
  return true;
}

std::string ShortDesc(const FlacSettings &s) {
  char text[64];
  std::snprintf(text, sizeof text, "FLAC: level %d, %dbit", s.level, s.bits);
  return text;
}

std::string ToParamString(const FlacSettings &s) {
  char text[32];
  std::snprintf(text, sizeof text, "l:%d b:%d", s.level, s.bits);
  return text;
}

const fx::compress::PresetTable &Presets() {
  static const fx::compress::PresetTable table = [] {
    fx::compress::PresetTable t;
    // Bits are the outer loop and levels the inner one, so all nine 16-bit presets come before the
    // nine 24-bit ones.
    for (int32_t bits : kBits)
      for (int32_t level = kMinLevel; level <= kMaxLevel; ++level)
        t.Add(ToParamString({level, bits}),
              "level" + std::to_string(level) + "_" + std::to_string(bits) + "bit");
    return t;
  }();
  return table;
}

}  // namespace fx::flanor
