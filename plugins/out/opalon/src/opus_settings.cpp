/*
 * Parses, describes and prints the two-field Opus settings and builds their preset table. Parse
 * refuses an out-of-range B or V value instead of correcting it. ToParamString writes the same two
 * keys, so its output parses back unchanged. The presets are made with ToParamString and built
 * once on first use.
 */
#include "opus_settings.h"

#include <cctype>
#include <cstdio>

#include "ferrox/compress.h"

namespace fx::opalon {

OpusSettings Defaults() { return OpusSettings{128, kVbr}; }

bool Parse(const char *text, const OpusSettings &base, OpusSettings *out, bool *changed) {
  OpusSettings s = base;
  for (const std::string &token : fx::compress::SplitParams(text)) {
    if (token.size() < 3) return false;
    const int32_t n = fx::compress::TokenNumber(token);
    switch (std::toupper(static_cast<unsigned char>(token[0]))) {
      case 'B':
        if (n < kMinBitrate || n > kMaxBitrate) return false;
        s.bitrate = n;
        break;
      case 'V':
        if (n < kVbr || n > kCbr) return false;
        s.mode = n;
        break;
      default: return false;
    }
  }
  // Either output pointer may be null; both are written only after every token has passed.
  if (out != nullptr) *out = s;
  if (changed != nullptr) *changed = false;
  return true;
}

const char *ModeName(int32_t mode) {
  switch (mode) {
    case kConstrainedVbr: return "constrained VBR";
    case kCbr: return "CBR";
    default: return "VBR";
  }
}

std::string ShortDesc(const OpusSettings &s) {
  char text[80];
  std::snprintf(text, sizeof text, "Opus %s: %d kbit/s, %d Hz", ModeName(s.mode), s.bitrate, kOpusRate);
  return text;
}

std::string ToParamString(const OpusSettings &s) {
  char text[32];
  std::snprintf(text, sizeof text, "b:%d v:%d", s.bitrate, s.mode);
  return text;
}

const fx::compress::PresetTable &Presets() {
  static const fx::compress::PresetTable table = [] {
    static constexpr const char *kTags[] = {"VBR", "CVBR", "CBR"};
    fx::compress::PresetTable t;
    // There are three entries per bitrate, so a preset's index is three times the bitrate's panel
    // index plus the mode, and kTags is indexed by mode.
    for (int32_t kbps : kPanelBitrates)
      for (int32_t mode = kVbr; mode <= kCbr; ++mode)
        t.Add(ToParamString({kbps, mode}), std::to_string(kbps) + "Kbit_" + kTags[mode]);
    return t;
  }();
  return table;
}

}  // namespace fx::opalon
