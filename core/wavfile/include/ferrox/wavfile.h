// RIFF/WAVE files: the header the suite writes in front of PCM data and
// patches when the file is finished, the reader for WAV sources, and the
// sample converters between stored PCM and single-precision floats.
//
// Layout written (e = cbSize of the format record):
//   0 "RIFF", 4 RIFF size ("####" until finished), 8 "WAVE", 12 "fmt ",
//   16 fmt size = 18 + e, 20 WAVEFORMATEX (18 + e bytes), 38 + e "data",
//   42 + e data size ("####" until finished), 46 + e samples.
// Float and extensible formats also reserve room for a "ds64" chunk: a
// 28-byte "JUNK" chunk follows the format record, and the samples start at
// 82 + e. A file whose RIFF size passes 32 bits is finished as RF64: "RF64",
// "WAVE", the "ds64" chunk with the 64-bit sizes, "fmt ", "data", both 32-bit
// sizes 0xFFFFFFFF. Where no room was reserved the samples move up by the
// 36 bytes of the "ds64" chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "ferrox/plugin_abi.h"  // WAVEFORMATEX

namespace fx::wavfile {

// What reading a WAV source header yields.
struct WavSourceInfo {
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  uint16_t bitsPerSample = 0;
  // 1 integer PCM, 3 IEEE float, 6 A-law, 7 mu-law; an extensible file
  // reports the code of its sub-format.
  uint16_t formatTag = 0;
  // File offset one past the last sample byte to read: the declared end of
  // the "data" chunk, the end of the file when the chunk declares more than
  // the file holds or when its size is left open (0 or 0xFFFFFFFF, written
  // to a pipe), or UINT64_MAX when the size is open and the file's end
  // cannot be found (a pipe).
  uint64_t dataEnd = 0;
  uint64_t frames = 0;        // whole sample frames up to dataEnd (0 when unknown)
  uint64_t missingBytes = 0;  // sample bytes the header declares beyond the end of the file
  bool openSize = false;      // the data size was left open: read to the end of the file
  std::string error;          // why the file is not accepted ("" on success)
};

constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
constexpr uint16_t kWaveFormatAlaw = 6;
constexpr uint16_t kWaveFormatMulaw = 7;
constexpr uint16_t kWaveFormatAc3 = 0x2000;
constexpr uint32_t kWavReadFailed = 0xFFFFFFFFu;

#pragma pack(push, 1)
// A format record as written into a header: the WAVEFORMATEX, followed for
// WAVE_FORMAT_EXTENSIBLE (cbSize 22) by valid bits, speaker mask and the
// sub-format GUID.
struct WavFormatRecord {
  WAVEFORMATEX format{};
  uint16_t validBits = 0;
  uint32_t channelMask = 0;
  uint8_t subFormat[16] = {};
};
#pragma pack(pop)
static_assert(sizeof(WavFormatRecord) == 40, "WAVEFORMATEXTENSIBLE size");

// The sample formats the suite writes.
enum class WavSampleFormat { kS16, kS24, kF32 };

// "s16", "s24", "f32".
std::optional<WavSampleFormat> ParseWavSampleFormat(std::string_view name);
const char *WavSampleFormatName(WavSampleFormat format);
// Bytes of one sample: 2, 3, 4.
size_t WavSampleBytes(WavSampleFormat format);

// The header record for PCM described by `pcm` (tag 1 with 8 to 32 bits, or
// tag 3): 8- and 16-bit PCM and float as they are (cbSize 0), integer PCM
// of more than 16 bits as WAVE_FORMAT_EXTENSIBLE with the PCM sub-format.
WavFormatRecord MakeWavHeaderFormat(const WAVEFORMATEX &pcm);
WavFormatRecord MakeWavFormat(WavSampleFormat format, uint32_t rate, uint16_t channels);

// Stores `count` samples of full scale +-1 in `format`: 16 and 24 bits
// rounded to the nearest step and limited to the integer range, floats as
// they are (NaN as 0).
void PackWavSamples(WavSampleFormat format, const float *in, size_t count, uint8_t *out);

// Bytes in front of the samples that WriteWavHeader writes for `format`.
uint32_t WavHeaderSize(const WAVEFORMATEX *format);

// Rewinds the file and writes the header with both size fields as "####".
// `format` is followed in memory by its cbSize extra bytes. False when a write
// stores nothing.
bool WriteWavHeader(const WAVEFORMATEX *format, FILE *file);

// Patches the RIFF size (file size - 8) and the data size (the bytes after
// the header) of a written file; the file stays open, positioned at its end.
// A RIFF size beyond 32 bits makes the file RF64. The limit can be lowered
// for tests with the environment variable FERROX_TEST_RF64_LIMIT (a RIFF
// size in bytes). False for a null file or when a read or write failed.
bool FinishWavHeader(const WAVEFORMATEX *format, FILE *file);

// Reads the header of a WAV (or RF64) source from the current position.
// Returns the number of whole sample frames (at most 0xFFFFFFFE; the full
// count is info->frames) and positions the file at the first sample byte,
// or kWavReadFailed with the reason in info->error when the file is not an
// accepted WAV source.
uint32_t ReadWavHeader(FILE *file, WavSourceInfo *info);

// True when the file, read from the current position, is a RIFF/WAVE file
// that holds AC-3: format tag 0x2000, or an AC-3 sync word (0x0B 0x77) at
// the start of its data chunk.
bool WavHoldsAc3(FILE *file);

// Accepted sources: tag 1 or 0xFFFE with 8/16/24/32 bits, tag 3 with 32 or
// 64 bits, tags 6 and 7 (A-law, mu-law) with 8 bits; 1..10 channels; a rate
// other than 0.
bool IsSupportedWavFormat(uint32_t rate, uint32_t channels, uint32_t bits, uint32_t formatTag);

// Converts `count` stored samples (little-endian, packed) to floats.
using WavToFloatFn = void (*)(const uint8_t *src, float *dst, size_t count);

// The converter for an accepted encoding (formatTag as reported in
// WavSourceInfo), or null for any other.
WavToFloatFn SelectWavToFloat(uint16_t formatTag, uint16_t bitsPerSample);

// One sample of up to 32 bits held in the low bytes of a zeroed 32-bit
// word, as float.
float WavSampleToFloat(uint32_t word, uint16_t formatTag, uint16_t bitsPerSample);

// Float to 16-bit PCM for the AC-3 encoder: clamps to +-0.9999 (single
// precision), scales by 32768 and rounds half away from zero.
int16_t FloatToPcm16(float value);

}  // namespace fx::wavfile
