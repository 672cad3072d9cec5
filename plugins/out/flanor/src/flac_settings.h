// Flanor's FLAC settings: the 8-byte settings data (compression level and
// sample size; rate and channels follow the source), its parameter string
// "l:%d b:%d", the description and the test presets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ferrox/compress.h"

namespace fx::flanor {

// The data of an EncoderSettings record (data size 8).
struct FlacSettings {
  int32_t level;  // libFLAC compression level, 0 (fastest) to 8 (smallest)
  int32_t bits;   // bits per sample in the file: 16 or 24
};
static_assert(sizeof(FlacSettings) == 8, "FLAC settings data is 8 bytes");

constexpr int32_t kMinLevel = 0;
constexpr int32_t kMaxLevel = 8;
constexpr int32_t kDefaultLevel = 5;
constexpr int32_t kBits[] = {16, 24};
constexpr size_t kBitsCount = sizeof(kBits) / sizeof(kBits[0]);

// Level 5, 16 bits.
FlacSettings Defaults();

// Parses a parameter string on top of `base`: L (level 0..8) and B (16 or
// 24), any order and letter case, each the number from the token's third
// character. False for any other key, a value out of range or a token
// shorter than 3 characters; nothing is ever corrected (*changed false).
bool Parse(const char *text, const FlacSettings &base, FlacSettings *out, bool *changed);

// "FLAC: level 5, 16bit".
std::string ShortDesc(const FlacSettings &s);
// "l:5 b:16".
std::string ToParamString(const FlacSettings &s);

// The 18 test presets, levels 0..8 for 16 then 24 bits: ("l:0 b:16",
// "level0_16bit") ... ("l:8 b:24", "level8_24bit").
const fx::compress::PresetTable &Presets();

}  // namespace fx::flanor
