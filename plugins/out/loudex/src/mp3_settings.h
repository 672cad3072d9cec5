// Loudex's MP3 settings: the 44-byte settings data, its parameter-string
// form, corrections, one-line description and the test presets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fx::loudex {

// LAME channel modes as stored in the settings.
enum : int32_t { kModeStereo = 0, kModeJoint = 1, kModeDual = 2, kModeMono = 3 };

// The data of an EncoderSettings record (data size 44).
struct Mp3Settings {
  int32_t cbr;        // kbit/s; 0 with ABR or VBR
  int32_t mode;       // kMode...
  int32_t frequency;  // output rate in Hz
  int32_t abr;        // kbit/s; 0 when not used
  int32_t quality;    // VBR quality 0..9; 0 when not used
  int32_t xing;       // write the XING header (0/1)
  int32_t privateBit;
  int32_t crc;
  int32_t original;
  int32_t copyright;
  int32_t engine;     // encoder library version; 0 = the highest found
};
static_assert(sizeof(Mp3Settings) == 44, "MP3 settings data is 44 bytes");

constexpr int32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
constexpr size_t kRateCount = sizeof(kRates) / sizeof(kRates[0]);
// Every bit rate an MPEG version writes: MPEG-1 (32, 44.1, 48 kHz) 32..320,
// MPEG-2 (16, 22.05 kHz) 8..160 with 144, MPEG-2.5 (8, 11.025 kHz) 8..64.
constexpr int32_t kBitrates[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320};
constexpr size_t kBitrateCount = sizeof(kBitrates) / sizeof(kBitrates[0]);

extern const char *const kModeNames[4];     // panel order: Mono, Stereo, Joint Stereo, Dual Channel
extern const char *const kTypeNames[3];     // CBR, ABR, VBR quality
extern const char *const kQualityNames[9];  // "1 - Low, fast" .. "9 - High, slow"

// Init's defaults: CBR 128 kbit/s, stereo, 44100 Hz, everything else 0.
Mp3Settings Defaults();

// Whether the rate's MPEG version writes the bitrate (frames of exactly
// that rate).
bool BitrateAllowed(int32_t kbps, int32_t rate);
// The bitrates a rate allows, in list order: the panel's bitrate items.
std::vector<int32_t> BitratesFor(int32_t rate);

// Which value a correction of an invalid (bitrate, rate) pair changes.
enum class Adjust { Bitrate, Frequency };

// Applies the corrections; true when any value changed.
bool Correct(Mp3Settings &s, Adjust adjust);

// Parses a parameter string on top of `base`; false when a token is invalid.
// On success *changed tells whether a correction was made.
bool Parse(const char *text, const Mp3Settings &base, Mp3Settings *out, bool *changed);

// "MP3 CBR: 128 kbit/s; 44100 Hz; Stereo" and the like.
std::string ShortDesc(const Mp3Settings &s);
// "f:44100 b:128 c:2" and the like.
std::string ToParamString(const Mp3Settings &s);

// Mode name of a stored mode (mode 3 "Mono", 0 "Stereo", ...).
const char *ModeName(int32_t mode);

// The 190 test presets: (parameter string, name) by index, false past the end.
bool GetPreset(size_t index, const char **params, const char **name);
size_t PresetCount();

}  // namespace fx::loudex
