// AC-3 syncframes in tests: frame length and CRCs, feeding a byte buffer to
// the decoding core, where each frame's parts lie, and rewriting encoded
// frames to carry the gain words (dynrng, compr) that encoders never write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "ferrox/ac3dec.h"
#include "ferrox/test/files.h"

namespace fx::test {

// Bytes of the syncframe that starts at `data` (0 when not a valid header).
size_t Ac3FrameLength(const uint8_t *data);

// Recomputes crc1 and crc2 of the syncframe at `frame` (length in bytes).
void FixAc3Crcs(uint8_t *frame, size_t length);

// A byte buffer handed to the decoder `chunk` bytes at a time: point the
// decoder's refillContext here and open it with Ac3MemoryRefill.
struct Ac3MemoryInput {
  const Bytes *data = nullptr;
  size_t pos = 0;
  size_t chunk = 2047;
};
void Ac3MemoryRefill(fx::ac3::Ac3DecoderState *state);

// Where the parts of one frame lie, as the decoder found them. Bit positions
// count from the first bit after the 5-byte sync information.
struct Ac3FrameLayout {
  size_t offset = 0;  // in the stream
  size_t length = 0;  // bytes
  int acmod = 0;
  int blockBits[6] = {};
  int endBits = 0;    // after the last audio block: the rest up to the last 18 bits is unused
};

// The frames of a stream of back-to-back valid frames (throws
// std::runtime_error for anything else).
std::vector<Ac3FrameLayout> Ac3FrameLayouts(const Bytes &stream);

// Gain words for one frame: a word (0..255) per audio block for dynrng and,
// in dual mono, dynrng2; compr and compr2 for the frame. -1 sends none.
// dialnorm and dialnorm2 (1..31) replace the frame's values; -1 keeps them.
struct Ac3GainWords {
  int dynrng[6] = {-1, -1, -1, -1, -1, -1};
  int dynrng2[6] = {-1, -1, -1, -1, -1, -1};
  int compr = -1;
  int compr2 = -1;
  int dialnorm = -1;
  int dialnorm2 = -1;
};

// Rewrites a stream of back-to-back frames that carry no gain words: each
// frame whose unused bits at its end hold the words `words(frameIndex)` asks
// for gets their flags set (dynrnge, dynrng2e, compre, compr2e) and the words
// inserted behind them; the rest of the frame moves up into the unused bits
// and both CRCs are recomputed. Frames without the room stay as they were
// (dialnorm values alone need none).
// `rewritten` (optional) receives the indices of the frames changed.
Bytes InsertAc3GainWords(const Bytes &stream, const std::function<Ac3GainWords(int)> &words,
                         std::vector<int> *rewritten = nullptr);

}  // namespace fx::test
