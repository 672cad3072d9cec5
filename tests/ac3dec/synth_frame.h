// A writer of small, exactly known AC-3 syncframes for parser tests. Blocks
// carry all-zero SNR offsets, so every bap is 0 and no mantissa bits follow:
// the block layout alone decides where the next block starts.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ac3_test_util.h"

namespace fx::ac3::test {

struct BitWriter {
  Bytes bytes;
  size_t bits = 0;
  void Put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bits % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1u) bytes.back() |= static_cast<uint8_t>(0x80u >> (bits % 8));
      ++bits;
    }
  }
};

struct SynthBsi {
  int acmod = 1;
  int lfeon = 0;
  int frmsizecod = 20;  // 192 kbit/s: 768 bytes at 48 kHz
  int fscod = 0;
  int langcod = -1;     // sent when >= 0
  int addbsiBytes = 0;  // addbsie with that many bytes when > 0
};

struct SynthBlock {
  bool dither = false;
  bool fresh = true;       // new exponents, bit-allocation and SNR fields
  int chbwcod = 0;         // endmant 73
  int absexp = 12;
  uint32_t group = 62;     // 7-bit exponent group: 62 = three zero deltas
  int cplbegf = -1;        // >= 0: coupling on (stereo) with this cplbegf and cplendf
  int cplendf = 0;
  int rematflags = -1;     // stereo: number of rematflg bits to write (-1: by rule)
  int skipBytes = -1;      // skiple with that many bytes when >= 0
  int csnroffst = 0;       // non-zero makes the block need mantissas (don't)
};

// One syncframe (CRCs set). `blockStarts` receives the bit position of each
// block relative to the frame body (after the 5 header bytes).
Bytes SynthFrame(const SynthBsi &bsi, const std::function<SynthBlock(int)> &block,
                 std::vector<size_t> *blockStarts = nullptr);

}  // namespace fx::ac3::test
