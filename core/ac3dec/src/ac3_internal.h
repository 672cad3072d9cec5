// Private state of one decoder, kept inside Ac3DecoderState::internals.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "ac3_tables.h"
#include "ferrox/ac3dec.h"

namespace fx::ac3 {

constexpr uint32_t kSentinel = 0xDEADBEEFu;
constexpr uint32_t kFrameBufferBytes = 4096;

// Audio-block fields (A/52 names). They persist from block to block and frame
// to frame; open clears them.
struct AudioBlock {
  uint8_t blksw[5], dithflag[5];
  uint8_t dynrnge, dynrng, dynrng2e, dynrng2;
  uint8_t cplstre, cplinu, chincpl[5], phsflginu, cplbegf, cplendf;
  uint8_t cplbndstrc[18];
  uint8_t cplcoe[5], mstrcplco[5];
  uint8_t cplcoexp[5][18], cplcomant[5][18];
  uint8_t phsflg[18];
  uint8_t rematstr, rematflg[4];
  uint8_t cplexpstr, chexpstr[5], lfeexpstr, chbwcod[5], cplabsexp, gainrng[5];
  uint8_t baie, sdcycod, fdcycod, sgaincod, dbpbcod, floorcod;
  uint8_t snroffste, csnroffst, cplfsnroffst, cplfgaincod, fsnroffst[5], fgaincod[5];
  uint8_t lfefsnroffst, lfefgaincod, cplleake, cplfleak, cplsleak;
  uint8_t deltbaie, cpldeltbae, deltbae[5];
  uint8_t cpldeltnseg, cpldeltoffst[8], cpldeltlen[8], cpldeltba[8];
  uint8_t deltnseg[5], deltoffst[5][8], deltlen[5][8], deltba[5][8];
  uint8_t skiple;
  uint16_t skipl;
  // Derived.
  int32_t ncplsubnd, ncplbnd, nchgrps[5], ncplgrps, endmant[5], cplstrtmant, cplendmant;
};

struct Private {
  // Frame body (everything after sync word, crc1 and the fscod/frmsizecod byte),
  // followed by zero padding so the bit reader may load 8 bytes anywhere.
  alignas(16) uint8_t frame[kFrameBufferBytes + 16];
  uint8_t head[3];        // crc1 (2 bytes) and the fscod/frmsizecod byte
  uint32_t bodyBytes;
  // Bit reader: position and limit in bits within `frame`.
  uint32_t bitPos;
  uint32_t bitLimit;
  int32_t headerPending;  // a header read by open, not yet decoded
  int32_t allocFscod;     // fscod of the last bit allocation (-1: none)
  uint64_t consumed;      // input bytes taken since open
  // Keeping length and sync over damage: the sync word of the header just
  // read, the end of the last frame accounted for, and its average size.
  uint64_t syncAt;
  uint64_t accountedTo;
  double frameBytes;
  int32_t streamFscod;    // fscod of the first frame (-1 before it)
  int32_t otherRate;      // the header just read is valid but at another rate
  int32_t syncInGap;      // a sync word was found since accountedTo
  int32_t jumped;         // the input jumped (a seek) since the last frame
  int32_t headersOnly;    // scanning: frames are counted, not decoded or output
  // While opening: where the first header with each fscod/frmsizecod byte
  // began (offset + 1; 0: none), so that damaged frames before the first
  // good one count as lost frames, while garbage before it does not.
  int32_t opening;
  uint32_t firstHeaderAt[256];
  int32_t blockBits[6];   // bit position of each audio block of the last frame
  int32_t frameEndBit;    // bit position after the last audio block of the last frame
  // Scanning a stream's gain words: the summary they go to (null otherwise);
  // with the audio blocks read, blocks are parsed but not synthesised.
  Ac3GainWordSummary *wordScan;

  // Gain control (SetAc3GainControl): whether it is on, heavy mode, the gain
  // of every dynrng and compr word with the cut and boost shares applied,
  // and the dialogue-level gain of every dialnorm value.
  int32_t gainOn;
  int32_t gainHeavy;
  float dynrngGain[256];
  float comprGain[256];
  float levelGain[32];

  uint32_t sentinel0;
  AudioBlock ab;
  uint32_t sentinel1;
  alignas(16) uint8_t fbw_exp[5][256];
  uint8_t cpl_exp[256];
  uint8_t lfe_exp[8];
  uint32_t sentinel2;
  alignas(16) uint8_t fbw_bap[5][256];
  uint8_t cpl_bap[256];
  uint8_t lfe_bap[8];
  uint32_t sentinel3;
  int16_t cplmant[256];
  uint32_t sentinel4;

  // Overlap (delay) buffers, one per sample slot, and transform scratch.
  alignas(64) float delay[6][256];
  alignas(64) float work[4][128];
};

static_assert(sizeof(Private) <= kAc3PrivateBytes, "Ac3DecoderState::internals too small");
static_assert(alignof(Private) <= 64, "alignment");

inline Private *Priv(Ac3DecoderState *s) {
  return std::launder(reinterpret_cast<Private *>(s->internals));
}
inline const Private *Priv(const Ac3DecoderState *s) {
  return std::launder(reinterpret_cast<const Private *>(s->internals));
}

// Big-endian bit reader over the frame buffer. Loads are clamped to the
// buffer, so reading never leaves it; a read past the frame body is noticed
// by comparing the position with the limit (Overrun).
struct BitReader {
  const uint8_t *buf;
  uint32_t pos;
  uint32_t limit;

  static uint64_t Load64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
  }
  // 1..25 bits.
  uint32_t Get(int n) {
    uint32_t byte = pos >> 3;
    byte = byte < kFrameBufferBytes ? byte : kFrameBufferBytes;
    uint64_t w = Load64(buf + byte) << (pos & 7);
    pos += static_cast<uint32_t>(n);
    return static_cast<uint32_t>(w >> (64 - n));
  }
  uint32_t Get1() { return Get(1); }
  // The next n bits (1..25) without advancing.
  uint32_t Peek(int n) const {
    uint32_t byte = pos >> 3;
    byte = byte < kFrameBufferBytes ? byte : kFrameBufferBytes;
    return static_cast<uint32_t>((Load64(buf + byte) << (pos & 7)) >> (64 - n));
  }
  // Signed field of n bits (two's complement).
  int32_t GetSigned(int n) {
    uint32_t byte = pos >> 3;
    byte = byte < kFrameBufferBytes ? byte : kFrameBufferBytes;
    uint64_t w = Load64(buf + byte) << (pos & 7);
    pos += static_cast<uint32_t>(n);
    return static_cast<int32_t>(static_cast<int64_t>(w) >> (64 - n));
  }
  void Skip(uint32_t bits) { pos += bits; }
  bool Overrun() const { return pos > limit; }
};

// Process-wide dither generator (16-bit shift register, mask 0xA011): the
// position in its sequence is taken under a lock for a block and handed back
// after it.
uint32_t DitherAcquire();
void DitherRelease(uint32_t position);

// The register clocked 8 times, by table: T[h] is h << 8 clocked 8 times.
struct DitherTable {
  uint16_t t[256];
  constexpr DitherTable() : t{} {
    for (int h = 0; h < 256; ++h) {
      uint16_t r = static_cast<uint16_t>(h << 8);
      for (int i = 0; i < 8; ++i) r = static_cast<uint16_t>((r & 0x8000) ? (r << 1) ^ 0xA011 : r << 1);
      t[h] = r;
    }
  }
};
inline constexpr DitherTable kDither{};

// Next dither value (16-bit fixed point, about +-0.707 of full scale). A value
// of -1 sets the register back to 1 and gives 0.
inline int NextDither(uint16_t &state) {
  state = static_cast<uint16_t>(kDither.t[state >> 8] ^ static_cast<uint16_t>(state << 8));
  int v = (static_cast<int16_t>(state) * 181) >> 8;
  if (v == -1) {
    state = 1;
    v = 0;
  }
  return v;
}

// The values NextDither gives from state 1, up to the value after which the
// register is 1 again; the generator then repeats them. The decoder walks this
// table instead of clocking the register (same values, no serial table chain).
struct DitherSequence {
  int16_t value[65536];
  uint32_t length;
};
const DitherSequence &Dither();

inline int NextDither(const DitherSequence &seq, uint32_t &pos) {
  const int v = seq.value[pos];
  pos = pos + 1 == seq.length ? 0 : pos + 1;
  return v;
}

// Block decoding (ac3_block.cpp): parses, allocates, unpacks and decouples one
// audio block into state->samples; false for a broken block.
bool DecodeAudioBlock(Ac3DecoderState *s, Private *p, BitReader &br);
// Synthesis of the block in state->samples (ac3_imdct.cpp).
void SynthesizeBlock(Ac3DecoderState *s, Private *p);

// Gain words (ac3_gain.cpp): scales the coefficients of the block in
// state->samples by the gain control; only called while it is on.
void ApplyBlockGain(Ac3DecoderState *s, const Private *p);
// Adds the words of the frame header just read / of the block just parsed
// to the scan's summary.
void NoteFrameWords(Ac3GainWordSummary *sum, const Ac3StreamInfo &in);
void NoteBlockWords(Ac3GainWordSummary *sum, const Ac3StreamInfo &in, const AudioBlock &ab);

}  // namespace fx::ac3
