#include "ferrox/test/ac3_frames.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "ac3_internal.h"  // the block positions the decoder records

namespace fx::test {

size_t Ac3FrameLength(const uint8_t *d) {
  if (d[0] != 0x0B || d[1] != 0x77) return 0;
  const int fscod = d[4] >> 6, frmsizecod = d[4] & 0x3F;
  if (fscod == 3 || frmsizecod >= 38) return 0;
  return fx::ac3::kFrameSizes[frmsizecod].words[fscod] * 2u;
}

void FixAc3Crcs(uint8_t *f, size_t length) {
  // crc1 sits at the start of the first 5/8 of the frame: solve for the 16
  // bits that make the CRC of bytes 2 .. 5/8 end at zero (the CRC is linear).
  const size_t words = length / 2;
  const size_t end58 = ((words >> 1) + (words >> 3)) * 2;
  f[2] = f[3] = 0;
  const uint16_t target = fx::ac3::Crc16(0, f + 2, static_cast<uint32_t>(end58 - 2));
  uint16_t basis[16];
  std::vector<uint8_t> probe(end58 - 2, 0);
  for (int b = 0; b < 16; ++b) {
    probe[0] = static_cast<uint8_t>((1u << b) >> 8);
    probe[1] = static_cast<uint8_t>((1u << b) & 0xFF);
    basis[b] = fx::ac3::Crc16(0, probe.data(), static_cast<uint32_t>(probe.size()));
  }
  // Gaussian elimination over GF(2): find x with XOR of basis[b] for set bits = target.
  uint16_t rows[16];
  uint16_t combo[16];
  for (int b = 0; b < 16; ++b) {
    rows[b] = basis[b];
    combo[b] = static_cast<uint16_t>(1u << b);
  }
  uint16_t t = target, x = 0;
  for (int bit = 15, r = 0; bit >= 0 && r < 16; --bit) {
    int piv = -1;
    for (int i = r; i < 16; ++i)
      if (rows[i] & (1u << bit)) {
        piv = i;
        break;
      }
    if (piv < 0) continue;
    std::swap(rows[r], rows[piv]);
    std::swap(combo[r], combo[piv]);
    for (int i = 0; i < 16; ++i)
      if (i != r && (rows[i] & (1u << bit))) {
        rows[i] ^= rows[r];
        combo[i] ^= combo[r];
      }
    if (t & (1u << bit)) {
      t ^= rows[r];
      x ^= combo[r];
    }
    ++r;
  }
  f[2] = static_cast<uint8_t>(x >> 8);
  f[3] = static_cast<uint8_t>(x & 0xFF);
  // crc2 closes the whole frame after the sync word.
  const uint16_t c2 = fx::ac3::Crc16(0, f + 2, static_cast<uint32_t>(length - 4));
  f[length - 2] = static_cast<uint8_t>(c2 >> 8);
  f[length - 1] = static_cast<uint8_t>(c2 & 0xFF);
}

void Ac3MemoryRefill(fx::ac3::Ac3DecoderState *s) {
  auto *in = static_cast<Ac3MemoryInput *>(s->refillContext);
  const size_t n = std::min(in->chunk, in->data->size() - in->pos);
  s->inPtr = in->data->data() + in->pos;
  s->inEnd = s->inPtr + n;
  in->pos += n;
  if (in->pos >= in->data->size()) s->endOfInput = 1;
}

std::vector<Ac3FrameLayout> Ac3FrameLayouts(const Bytes &stream) {
  using namespace fx::ac3;
  auto state = std::make_unique<Ac3DecoderState>();
  Ac3MemoryInput in{&stream};
  state->refillContext = &in;
  if (OpenAc3Decoder(state.get(), Ac3MemoryRefill, nullptr) != 0)
    throw std::runtime_error("Ac3FrameLayouts: not an AC-3 stream");
  std::vector<Ac3FrameLayout> frames;
  size_t offset = 0;
  while (!Ac3InputDrained(state.get())) {
    const int r = DecodeAc3Frame(state.get());
    if (r == kAc3EndOfInput) break;
    const size_t length = offset + 5 <= stream.size() ? Ac3FrameLength(&stream[offset]) : 0;
    if (r != kAc3Ok || length == 0)
      throw std::runtime_error("Ac3FrameLayouts: frame " + std::to_string(frames.size()) + " is not valid");
    Ac3FrameLayout f;
    f.offset = offset;
    f.length = length;
    f.acmod = state->info.acmod;
    const Private *p = Priv(state.get());
    std::copy(p->blockBits, p->blockBits + 6, f.blockBits);
    f.endBits = p->frameEndBit;
    frames.push_back(f);
    offset += length;
  }
  if (offset != stream.size()) throw std::runtime_error("Ac3FrameLayouts: bytes after the last frame");
  return frames;
}

namespace {

constexpr int kSyncBits = 40;  // sync word, crc1, fscod and frmsizecod
constexpr int kTailBits = 18;  // auxdatae, crcrsv and crc2 end every frame

// One word to insert: its flag bit (at `flag`, a frame bit position) is set
// and the 8 bits follow it.
struct Insertion {
  size_t flag;
  int word;
};

// Frame bit positions of compre and, in dual mono, compr2e.
std::pair<size_t, size_t> ComprFlags(const std::vector<uint8_t> &bits, int acmod) {
  size_t pos = kSyncBits + 11;  // bsid, bsmod, acmod
  if ((acmod & 1) && acmod != 1) pos += 2;
  if (acmod & 4) pos += 2;
  if (acmod == 2) pos += 2;
  pos += 1 + 5;  // lfeon, dialnorm
  const size_t compre = pos;
  pos += 1 + (bits[pos] ? 8 : 0);
  pos += 1 + (bits[pos] ? 8 : 0);  // langcode
  pos += 1 + (bits[pos] ? 7 : 0);  // audprodie
  pos += 5;                        // dialnorm2
  return {compre, acmod == 0 ? pos : 0};
}

}  // namespace

Bytes InsertAc3GainWords(const Bytes &stream, const std::function<Ac3GainWords(int)> &words,
                         std::vector<int> *rewritten) {
  Bytes out = stream;
  const std::vector<Ac3FrameLayout> frames = Ac3FrameLayouts(stream);
  for (size_t i = 0; i < frames.size(); ++i) {
    const Ac3FrameLayout &f = frames[i];
    const Ac3GainWords w = words(static_cast<int>(i));
    uint8_t *frame = &out[f.offset];
    std::vector<uint8_t> bits(f.length * 8);
    for (size_t b = 0; b < bits.size(); ++b) bits[b] = (frame[b / 8] >> (7 - b % 8)) & 1;

    std::vector<Insertion> ins;
    const auto [compre, compr2e] = ComprFlags(bits, f.acmod);
    if (w.compr >= 0) ins.push_back({compre, w.compr});
    if (w.compr2 >= 0 && f.acmod == 0) ins.push_back({compr2e, w.compr2});
    const int nfchans = fx::ac3::kNfchans[f.acmod];
    for (int blk = 0; blk < 6; ++blk) {
      const size_t dynrnge = kSyncBits + static_cast<size_t>(f.blockBits[blk] + 2 * nfchans);
      if (w.dynrng[blk] >= 0) ins.push_back({dynrnge, w.dynrng[blk]});
      if (w.dynrng2[blk] >= 0 && f.acmod == 0) ins.push_back({dynrnge + 1, w.dynrng2[blk]});
    }
    const size_t used = kSyncBits + static_cast<size_t>(f.endBits);
    const size_t slack = bits.size() - kTailBits - used;
    const bool auxdata = bits[bits.size() - kTailBits] != 0;
    const bool levels = w.dialnorm >= 0 || (w.dialnorm2 >= 0 && f.acmod == 0);
    if (!levels && ins.empty()) continue;
    if (!ins.empty() && (auxdata || ins.size() * 8 > slack)) continue;

    // dialnorm is the 5 bits before compre, dialnorm2 those before compr2e.
    auto put5 = [&](size_t at, int value) {
      for (int b = 0; b < 5; ++b) bits[at + static_cast<size_t>(b)] = (value >> (4 - b)) & 1;
    };
    if (w.dialnorm >= 0) put5(compre - 5, w.dialnorm);
    if (w.dialnorm2 >= 0 && f.acmod == 0) put5(compr2e - 5, w.dialnorm2);

    // From the last position back, so that earlier positions stay valid.
    std::sort(ins.begin(), ins.end(), [](const Insertion &a, const Insertion &b) { return a.flag > b.flag; });
    for (const Insertion &n : ins) {
      if (bits[n.flag] != 0) throw std::runtime_error("InsertAc3GainWords: the frame already carries a word");
      bits[n.flag] = 1;
      std::vector<uint8_t> word(8);
      for (int b = 0; b < 8; ++b) word[static_cast<size_t>(b)] = (n.word >> (7 - b)) & 1;
      bits.insert(bits.begin() + static_cast<long>(n.flag + 1), word.begin(), word.end());
    }
    // The unused bits give way: the frame keeps its length.
    const size_t added = ins.size() * 8;
    bits.erase(bits.begin() + static_cast<long>(used + added), bits.begin() + static_cast<long>(used + 2 * added));
    std::fill(frame, frame + f.length, 0);
    for (size_t b = 0; b < bits.size(); ++b)
      frame[b / 8] = static_cast<uint8_t>(frame[b / 8] | (bits[b] << (7 - b % 8)));
    FixAc3Crcs(frame, f.length);
    if (rewritten != nullptr) rewritten->push_back(static_cast<int>(i));
  }
  return out;
}

}  // namespace fx::test
