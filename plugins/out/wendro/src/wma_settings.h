// Wendro's WMA settings: the 36-byte settings data, the WMA format table, the
// rate, quality and bitrate-VBR lists, the DRM rights letters, parameter
// strings with their corrections, descriptions and the test presets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fx::wendro {

// The data of an EncoderSettings record (data size 36).
struct WmaSettings {
  int32_t bitrate;    // bit/s (the b key gives kbit/s x 1000)
  int32_t frequency;  // Hz
  int32_t channels;   // 1 mono, 2 stereo
  int32_t s;          // 0 or 1; stored and written back only
  int32_t vbr;        // 0 CBR, 1 VBR
  int32_t rights;     // DRM rights bits
  int32_t quality;    // VBR quality in percent; 0 means bitrate VBR
  int32_t drm;        // 1 when the output asks for DRM protection
  int32_t twoPass;    // 1 for two-pass CBR
};
static_assert(sizeof(WmaSettings) == 36, "WMA settings data is 36 bytes");

// Rights bits of the DRM flags.
enum : int32_t {
  kRightPlayback = 0x1,
  kRightCopyNonSdmi = 0x2,
  kRightCopyCd = 0x8,
  kRightCopySdmi = 0x10,
  kRightOneTime = 0x20,
  kRightSdmiTrigger = 0x10000,
  kRightSdmiNoMoreCopies = 0x20000,
};

constexpr int32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
constexpr size_t kRateCount = sizeof(kRates) / sizeof(kRates[0]);
constexpr int32_t kQualities[] = {25, 50, 75, 90, 98};
constexpr size_t kQualityCount = sizeof(kQualities) / sizeof(kQualities[0]);
constexpr int32_t kVbrBitrates[] = {48, 64, 80, 96, 128, 160};  // kbit/s
constexpr size_t kVbrBitrateCount = sizeof(kVbrBitrates) / sizeof(kVbrBitrates[0]);
constexpr int32_t kVbrRates[] = {44100, 48000};
constexpr size_t kVbrRateCount = 2;
// CBR bitrates of the format table (kbit/s), its rows in order.
constexpr int32_t kCbrBitrates[] = {5, 6, 8, 10, 12, 16, 20, 22, 32, 40,
                                    48, 64, 80, 96, 128, 160, 192, 256, 320};
constexpr size_t kCbrBitrateCount = sizeof(kCbrBitrates) / sizeof(kCbrBitrates[0]);

// Channel counts the format table offers for (kbit/s, rate).
enum class Offer : char { None = '0', Mono = 'M', Stereo = 'S', Both = 'B' };
// The entry, or Offer::None when the bitrate or the rate is not in the table.
Offer TableEntry(int32_t kbps, int32_t rate);
bool InTable(int32_t kbps);
bool InRates(int32_t rate);
// Whether an entry offers the channel count (1 or 2).
bool Allows(Offer entry, int32_t channels);

// Init's defaults: 64000 bit/s, 44100 Hz, 2 channels, s 1, the rest 0.
WmaSettings Defaults();

// Quality VBR (one pass), bitrate VBR, or neither.
inline bool IsQualityVbr(const WmaSettings &s) { return s.vbr != 0 && s.quality != 0; }
inline bool IsBitrateVbr(const WmaSettings &s) { return s.vbr != 0 && s.quality == 0; }
// Passes the design of the stream asks for: 2 for bitrate VBR and two-pass
// CBR, else 1.
int32_t Passes(const WmaSettings &s);

// The CBR correction of a parsed string. False when the rate is not in the
// rate list or the bitrate not in the format table.
bool CorrectCbr(WmaSettings &s, bool *changed);

// What the panel changed before a correction.
enum class PanelChange { Bitrate, Rate, Channels };
// The VBR correction; after a panel rate change 48 kbit/s at 48000 Hz moves
// the bitrate to 64 kbit/s instead of the rate. Returns whether it changed
// anything.
bool CorrectVbr(WmaSettings &s, bool panel_rate_change = false);
// The panel's CBR correction of the combination read from the panel.
// Returns whether it changed anything.
bool CorrectPanelCbr(WmaSettings &s, PanelChange change);

// Parses a parameter string on top of `base`; false when a token or the
// combination is invalid. On success *changed tells whether a correction was
// made.
bool Parse(const char *text, const WmaSettings &base, WmaSettings *out, bool *changed);

// The rights letters in the order p, s, c, d, o, t, n.
std::string RightsLetters(int32_t rights);
// The rights bit of a letter (either case), 0 for any other character.
int32_t RightsBit(char letter);

// "WMA CBR: 64 kbit/s, 44100 Hz, Stereo; DRM off" and the like.
std::string ShortDesc(const WmaSettings &s);
// "v:0 f:44100 b:64 c:2 s:1 q:0" (plus " d:" and the rights letters).
std::string ToParamString(const WmaSettings &s);

// The bitrate (bit/s) the encoder uses for quality VBR, which the encoder of
// this platform does not have: a fixed quality -> bitrate mapping.
int32_t QualityBitrate(int32_t quality, int32_t channels);
// Whether the quality-VBR table has a row for (rate, quality).
bool HasQualityRow(int32_t rate, int32_t quality);

// The 66 test presets: (parameter string, name) by index, false past the end.
bool GetPreset(size_t index, const char **params, const char **name);
size_t PresetCount();

}  // namespace fx::wendro
