// Constant tables of the AC-3 decoder (A/52 values) and the process-wide
// transform tables built once on first use.
#pragma once

#include <cstdint>

namespace fx::ac3 {

// Frame size table: nominal kbit/s and syncframe length in 16-bit words for
// fscod 0 (48 kHz), 1 (44.1 kHz), 2 (32 kHz); frmsizecod 0..37.
struct FrameSize {
  uint16_t kbps;
  uint16_t words[3];
};
extern const FrameSize kFrameSizes[38];
extern const int32_t kSampleRates[3];
extern const uint8_t kNfchans[8];

// Bit allocation (A/52 7.2).
extern const uint8_t kBndtab[51];    // first bin of each band (50 bands, + end)
extern const uint8_t kMasktab[256];  // band of each bin
extern const uint8_t kLatab[260];
extern const uint16_t kHth[50][3];   // hearing threshold by band and fscod
extern const uint8_t kBaptab[64];
extern const uint8_t kSlowdec[4];
extern const uint8_t kFastdec[4];
extern const uint16_t kSlowgain[4];
extern const uint16_t kDbpbtab[4];
extern const int16_t kFloortab[8];
extern const uint16_t kFastgain[8];

// Dequantisation.
extern const float kExpScale[25];  // 2^-(15 + e)
extern const uint8_t kMantBits[16];  // bits of the asymmetric quantisers, bap 6..15

// The three exponent deltas of a 7-bit group.
struct Triple {
  int8_t a, b, c;
};
extern const Triple kExpGroups[128];  // entries 125..127 are invalid

// Transforms: A/52 window and twiddles, and FFT roots.
struct TransformTables {
  float window[256];
  // The window as the de-interleaving step uses it, signs included: for the
  // output half (winData) and for the new delay half (winDelay).
  float winData[256];
  float winDelay[256];
  float xcos1[128], xsin1[128];
  float xcos2[64], xsin2[64];
  // Inverse-FFT twiddles per stage: for a stage of half length h (4..64) the
  // h roots exp(+j*2*pi*k/(2h)) start at index h.
  float rootRe[128], rootIm[128];
  uint8_t bitrev128[128];
  uint8_t bitrev64[64];
};
const TransformTables &Transforms();

// CRC-16 (x^16 + x^15 + x^2 + 1, MSB first) of `n` bytes continuing `crc`.
uint16_t Crc16(uint16_t crc, const uint8_t *p, uint32_t n);

}  // namespace fx::ac3
