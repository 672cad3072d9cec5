// Opalon's Opus settings: the 8-byte settings data (bit rate and rate
// control; the file is 48 kHz with the source's channels), its parameter
// string "b:%d v:%d", the description and the test presets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ferrox/compress.h"

namespace fx::opalon {

// Rate control of the encoder.
enum Mode : int32_t { kVbr = 0, kConstrainedVbr = 1, kCbr = 2 };

// The data of an EncoderSettings record (data size 8).
struct OpusSettings {
  int32_t bitrate;  // kbit/s, 32 to 512
  int32_t mode;     // Mode
};
static_assert(sizeof(OpusSettings) == 8, "Opus settings data is 8 bytes");

constexpr int32_t kMinBitrate = 32;
constexpr int32_t kMaxBitrate = 512;
// The bit rates the panel and the presets offer (kbit/s).
constexpr int32_t kPanelBitrates[] = {32, 48, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512};
constexpr size_t kPanelBitrateCount = sizeof(kPanelBitrates) / sizeof(kPanelBitrates[0]);
// Opus files always play at 48 kHz.
constexpr int32_t kOpusRate = 48000;

// 128 kbit/s, VBR.
OpusSettings Defaults();

// Parses a parameter string on top of `base`: B (bit rate, 32 to 512
// kbit/s) and V (0 VBR, 1 constrained VBR, 2 CBR), any order and letter
// case, each the number from the token's third character. False for any
// other key, a value out of range or a token shorter than 3 characters;
// nothing is ever corrected (*changed false).
bool Parse(const char *text, const OpusSettings &base, OpusSettings *out, bool *changed);

// The name of a mode: "VBR", "constrained VBR" or "CBR".
const char *ModeName(int32_t mode);
// "Opus VBR: 128 kbit/s, 48000 Hz".
std::string ShortDesc(const OpusSettings &s);
// "b:128 v:0".
std::string ToParamString(const OpusSettings &s);

// The 45 test presets: each panel bit rate in VBR, constrained VBR and CBR,
// ("b:32 v:0", "32Kbit_VBR") ... ("b:512 v:2", "512Kbit_CBR").
const fx::compress::PresetTable &Presets();

}  // namespace fx::opalon
