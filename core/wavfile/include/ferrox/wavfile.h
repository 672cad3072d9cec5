// RIFF/WAVE files: the header the suite writes in front of PCM data and
// patches when the file is finished, the reader for WAV sources, and the
// sample converters between stored PCM and single-precision floats.
//
// Layout written (e = cbSize of the format record):
//   0 "RIFF", 4 RIFF size ("####" until finished), 8 "WAVE", 12 "fmt ",
//   16 fmt size = 18 + e, 20 WAVEFORMATEX (18 + e bytes), 38 + e "data",
//   42 + e data size ("####" until finished), 46 + e samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "ferrox/plugin_abi.h"  // WAVEFORMATEX

namespace fx::wavfile {

// What reading a WAV source header yields.
struct WavSourceInfo {
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  uint16_t bitsPerSample = 0;
  uint16_t formatTag = 0;  // 1 integer PCM (also for extensible files), 3 IEEE float
  uint32_t dataEnd = 0;    // file offset one past the declared end of the "data" chunk
};

constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
constexpr uint16_t kWaveFormatAc3 = 0x2000;
constexpr uint32_t kWavReadFailed = 0xFFFFFFFFu;

// Rewinds the file and writes the header with both size fields as "####".
// `format` is followed in memory by its cbSize extra bytes. False when a write
// stores nothing.
bool WriteWavHeader(const WAVEFORMATEX *format, FILE *file);

// Patches the RIFF size (file size - 8) and the data size (file size - 46 - e)
// of a written file; the file stays open. Does nothing for a null file.
void FinishWavHeader(const WAVEFORMATEX *format, FILE *file);

// Reads the header of a WAV source from the current position. Returns the
// number of whole sample frames in the data chunk and positions the file at
// the first sample byte, or kWavReadFailed when the file is not an accepted
// WAV source.
uint32_t ReadWavHeader(FILE *file, WavSourceInfo *info);

// True when the file, read from the current position, is a RIFF/WAVE file
// that holds AC-3: format tag 0x2000, or an AC-3 sync word (0x0B 0x77) at
// the start of its data chunk.
bool WavHoldsAc3(FILE *file);

// Accepted sources: tag 1 or 0xFFFE with 8/16/24/32 bits, tag 3 with 32 bits;
// 1..10 channels; a rate other than 0.
bool IsSupportedWavFormat(uint32_t rate, uint32_t channels, uint32_t bits, uint32_t formatTag);

// Converts `count` stored samples (little-endian, packed) to floats.
using WavToFloatFn = void (*)(const uint8_t *src, float *dst, size_t count);

// The converter for an accepted encoding (formatTag 1 or 3 as reported in
// WavSourceInfo), or null for any other.
WavToFloatFn SelectWavToFloat(uint16_t formatTag, uint16_t bitsPerSample);

// One sample held in the low bytes of a zeroed 32-bit word, as float.
float WavSampleToFloat(uint32_t word, uint16_t formatTag, uint16_t bitsPerSample);

// Float to 16-bit PCM for the AC-3 encoder: clamps to +-0.9999 (single
// precision), scales by 32768 and rounds half away from zero.
int16_t FloatToPcm16(float value);

}  // namespace fx::wavfile
