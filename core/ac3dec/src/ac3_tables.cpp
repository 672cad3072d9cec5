/*
 * Holds the decoder's A/52 constant tables and builds two computed sets. The transform tables
 * (window, its signed copies for de-interleaving, twiddles, FFT roots and bit-reversal maps) are
 * built once by Transforms() on its first call and shared after that. The CRC tables are a
 * namespace-scope object that Crc16 reads; Crc16 takes the running register as input, so one check
 * can span several calls.
 */
#include "ac3_tables.h"

#include <algorithm>
#include <cmath>

namespace fx::ac3 {

namespace {
// Builds one frame-size row: the 48 kHz and 32 kHz lengths follow from the bit rate (2 and 3 words
// per kbit/s), while the 44.1 kHz length is given, so Fs(32, 69) gives words {64, 69, 96}.
constexpr FrameSize Fs(uint16_t kbps, uint16_t w44) {
  return FrameSize{kbps, {static_cast<uint16_t>(kbps * 2), w44, static_cast<uint16_t>(kbps * 3)}};
}
}  // namespace

const FrameSize kFrameSizes[38] = {
    Fs(32, 69),    Fs(32, 70),    Fs(40, 87),    Fs(40, 88),    Fs(48, 104),
    Fs(48, 105),   Fs(56, 121),   Fs(56, 122),   Fs(64, 139),   Fs(64, 140),
    Fs(80, 174),   Fs(80, 175),   Fs(96, 208),   Fs(96, 209),   Fs(112, 243),
    Fs(112, 244),  Fs(128, 278),  Fs(128, 279),  Fs(160, 348),  Fs(160, 349),
    Fs(192, 417),  Fs(192, 418),  Fs(224, 487),  Fs(224, 488),  Fs(256, 557),
    Fs(256, 558),  Fs(320, 696),  Fs(320, 697),  Fs(384, 835),  Fs(384, 836),
    Fs(448, 975),  Fs(448, 976),  Fs(512, 1114), Fs(512, 1115), Fs(576, 1253),
    Fs(576, 1254), Fs(640, 1393), Fs(640, 1394)};

const int32_t kSampleRates[3] = {48000, 44100, 32000};
const uint8_t kNfchans[8] = {2, 1, 2, 3, 3, 4, 4, 5};

// Bands 0..27 are one bin wide; after that the widths grow to 3, 6, 12 and 24 bins, and the last
// entry, 253, closes the last band.
const uint8_t kBndtab[51] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,
                             13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,
                             26,  27,  28,  31,  34,  37,  40,  43,  46,  49,  55,  61,  67,
                             73,  79,  85,  97,  109, 121, 133, 157, 181, 205, 229, 253};

#include "ac3_tables_gen.inc"

const uint8_t kBaptab[64] = {0,  1,  1,  1,  1,  1,  2,  2,  3,  3,  3,  4,  4,  5,  5,  6,
                             6,  6,  6,  7,  7,  7,  7,  8,  8,  8,  8,  9,  9,  9,  9,  10,
                             10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14,
                             14, 14, 14, 14, 14, 14, 14, 15, 15, 15, 15, 15, 15, 15, 15, 15};
const uint8_t kSlowdec[4] = {0x0f, 0x11, 0x13, 0x15};
const uint8_t kFastdec[4] = {0x3f, 0x53, 0x67, 0x7b};
const uint16_t kSlowgain[4] = {0x540, 0x4d8, 0x478, 0x410};
const uint16_t kDbpbtab[4] = {0x000, 0x700, 0x900, 0xb00};
const int16_t kFloortab[8] = {0x2f0, 0x2b0, 0x270, 0x230, 0x1f0, 0x170, 0x0f0, -2048};
const uint16_t kFastgain[8] = {0x080, 0x100, 0x180, 0x200, 0x280, 0x300, 0x380, 0x400};

const float kExpScale[25] = {
    0x1p-15f, 0x1p-16f, 0x1p-17f, 0x1p-18f, 0x1p-19f, 0x1p-20f, 0x1p-21f, 0x1p-22f, 0x1p-23f,
    0x1p-24f, 0x1p-25f, 0x1p-26f, 0x1p-27f, 0x1p-28f, 0x1p-29f, 0x1p-30f, 0x1p-31f, 0x1p-32f,
    0x1p-33f, 0x1p-34f, 0x1p-35f, 0x1p-36f, 0x1p-37f, 0x1p-38f, 0x1p-39f};

const uint8_t kMantBits[16] = {0, 0, 0, 0, 0, 0, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16};

namespace {

// Kaiser-Bessel-derived window of A/52 (alpha 5), rounded to the five decimals
// of the standard's table.
void BuildWindow(float *w) {
  constexpr int kN = 256;
  constexpr double kAlpha = 5.0;
  auto bessel_i0 = [](double x) {
    double sum = 1.0, term = 1.0, q = x * x / 4.0;
    for (int k = 1; k < 60; ++k) {
      term *= q / (static_cast<double>(k) * k);
      sum += term;
    }
    return sum;
  };
  // There are 257 Kaiser values over r from -1 to 1. The window is the square root of their
  // running sum over the total, so it rises toward 1, and w[255] stays below 1 because the last
  // kernel value is never added.
  double kernel[kN + 1];
  double total = 0.0;
  for (int n = 0; n <= kN; ++n) {
    double r = (n - kN / 2.0) / (kN / 2.0);
    kernel[n] = bessel_i0(M_PI * kAlpha * std::sqrt(std::max(0.0, 1.0 - r * r)));
    total += kernel[n];
  }
  double run = 0.0;
  for (int n = 0; n < kN; ++n) {
    run += kernel[n];
    double v = std::sqrt(run / total);
    w[n] = static_cast<float>(std::round(v * 100000.0) / 100000.0);
  }
}

uint8_t BitReverse(unsigned v, int bits) {
  unsigned r = 0;
  for (int i = 0; i < bits; ++i) r |= ((v >> i) & 1u) << (bits - 1 - i);
  return static_cast<uint8_t>(r);
}

TransformTables BuildTransforms() {
  TransformTables t{};
  BuildWindow(t.window);
  const float *w = t.window;
  // Each pass fills one even/odd pair in both halves of both tables: the data table negates even
  // indices, while the delay table reads the window backwards and flips its sign pattern between
  // its two halves.
  for (int n = 0; n < 64; ++n) {
    t.winData[2 * n] = -w[2 * n];
    t.winData[2 * n + 1] = w[2 * n + 1];
    t.winData[128 + 2 * n] = -w[128 + 2 * n];
    t.winData[129 + 2 * n] = w[129 + 2 * n];
    t.winDelay[2 * n] = -w[255 - 2 * n];
    t.winDelay[2 * n + 1] = w[254 - 2 * n];
    t.winDelay[128 + 2 * n] = w[127 - 2 * n];
    t.winDelay[129 + 2 * n] = -w[126 - 2 * n];
  }
  for (int k = 0; k < 128; ++k) {
    double a = 2.0 * M_PI * (8 * k + 1) / (8.0 * 512);
    t.xcos1[k] = static_cast<float>(-std::cos(a));
    t.xsin1[k] = static_cast<float>(-std::sin(a));
  }
  for (int k = 0; k < 64; ++k) {
    double a = 2.0 * M_PI * (8 * k + 1) / (4.0 * 512);
    t.xcos2[k] = static_cast<float>(-std::cos(a));
    t.xsin2[k] = static_cast<float>(-std::sin(a));
  }
  // h runs 1, 2, 4 .. 64, so indices 1..127 are filled and index 0 stays zero; for example, h = 4
  // and k = 1 store exp(j*pi/4).
  for (int h = 1; h < 128; h <<= 1)
    for (int k = 0; k < h; ++k) {
      double a = M_PI * k / h;
      t.rootRe[h + k] = static_cast<float>(std::cos(a));
      t.rootIm[h + k] = static_cast<float>(std::sin(a));
    }
  for (int i = 0; i < 128; ++i) t.bitrev128[i] = BitReverse(i, 7);
  for (int i = 0; i < 64; ++i) t.bitrev64[i] = BitReverse(i, 6);
  return t;
}

// Slicing-by-8 tables for the MSB-first CRC-16: crcTab[k][v] is the register
// after byte v followed by k zero bytes.
struct CrcTables {
  uint16_t t[8][256];
  // t[0] comes from shifting each byte through the register bit by bit; each further table
  // advances the previous one by one zero byte with a single t[0] lookup.
  CrcTables() {
    for (int v = 0; v < 256; ++v) {
      uint16_t r = static_cast<uint16_t>(v << 8);
      for (int b = 0; b < 8; ++b) r = static_cast<uint16_t>((r & 0x8000) ? (r << 1) ^ 0x8005 : r << 1);
      t[0][v] = r;
    }
    for (int k = 1; k < 8; ++k)
      for (int v = 0; v < 256; ++v) {
        uint16_t r = t[k - 1][v];
        t[k][v] = static_cast<uint16_t>((r << 8) ^ t[0][r >> 8]);
      }
  }
};
const CrcTables kCrc;

}  // namespace

const TransformTables &Transforms() {
  // A function-local static: it is built on the first call, the language keeps that first build
  // single even when threads race, and every later caller shares it.
  static const TransformTables tables = BuildTransforms();
  return tables;
}

// Works in eight-byte steps. The 16-bit register reaches only the first two bytes of a group, so
// crc is mixed into b0 and b1 alone, and each byte's table is picked by how many bytes follow it.
// The rest goes one byte at a time: n = 10 takes one eight-byte step and two single steps, and n =
// 0 returns crc unchanged.
uint16_t Crc16(uint16_t crc, const uint8_t *p, uint32_t n) {
  const auto &t = kCrc.t;
  while (n >= 8) {
    unsigned b0 = p[0] ^ (crc >> 8), b1 = p[1] ^ (crc & 0xff);
    crc = static_cast<uint16_t>(t[7][b0] ^ t[6][b1] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^
                                t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    p += 8;
    n -= 8;
  }
  while (n--) crc = static_cast<uint16_t>((crc << 8) ^ t[0][(crc >> 8) ^ *p++]);
  return crc;
}

}  // namespace fx::ac3
