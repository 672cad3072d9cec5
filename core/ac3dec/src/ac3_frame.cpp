// Stream side of the decoder: sync search, frame copy, CRC, BSI, the frame
// loop over six audio blocks, and the byte-rate arithmetic.
#include <cmath>
#include <cstring>
#include <mutex>

#include "ac3_internal.h"

namespace fx::ac3 {

namespace {
std::mutex g_ditherMutex;
uint32_t g_ditherPosition = 0;  // register value 1 when the program loads; never reset
}  // namespace

uint32_t DitherAcquire() {
  (void)Dither();
  g_ditherMutex.lock();
  return g_ditherPosition;
}

void DitherRelease(uint32_t position) {
  g_ditherPosition = position;
  g_ditherMutex.unlock();
}

const DitherSequence &Dither() {
  // A static object, not a heap block: the plug-in that holds the decoder is
  // loaded and unloaded per task, and each unload must give the table back.
  struct Table {
    DitherSequence seq{};
    Table() {
      uint16_t state = 1;
      uint32_t n = 0;
      do {
        seq.value[n++] = static_cast<int16_t>(NextDither(state));
      } while (state != 1 && n < 65536);
      seq.length = n;
    }
  };
  static const Table table;
  return table.seq;
}

namespace {

constexpr uint32_t kSyncLimit = 65536;

// Makes input available: true when the window holds at least one byte.
inline bool Fill(Ac3DecoderState *s) {
  if (s->inPtr < s->inEnd) return true;
  if (s->endOfInput) return false;
  s->InputRefill(s);
  return s->inPtr != nullptr && s->inPtr < s->inEnd;
}

void SetSentinels(Private *p) {
  p->sentinel0 = p->sentinel1 = p->sentinel2 = p->sentinel3 = p->sentinel4 = kSentinel;
}

bool BlockConsistent(const Private *p) {
  if (p->sentinel0 != kSentinel || p->sentinel1 != kSentinel || p->sentinel2 != kSentinel ||
      p->sentinel3 != kSentinel || p->sentinel4 != kSentinel)
    return false;
  unsigned any = 0;
  for (int ch = 0; ch < 5; ++ch)
    for (int bin = 253; bin < 256; ++bin) any |= p->fbw_exp[ch][bin] | p->fbw_bap[ch][bin];
  for (int bin = 253; bin < 256; ++bin) any |= p->cpl_exp[bin] | p->cpl_bap[bin];
  return any == 0;
}

void ReadBsi(Ac3DecoderState *s, BitReader &br) {
  Ac3StreamInfo &in = s->info;
  br.Skip(5);  // bsid
  in.bsmod = static_cast<int32_t>(br.Get(3));
  in.acmod = static_cast<int32_t>(br.Get(3));
  in.nfchans = kNfchans[in.acmod];
  if ((in.acmod & 1) && in.acmod != 1) in.cmixlev = static_cast<int32_t>(br.Get(2));
  if (in.acmod & 4) in.surmixlev = static_cast<int32_t>(br.Get(2));
  if (in.acmod == 2) br.Skip(2);  // dsurmod
  in.lfeon = static_cast<int32_t>(br.Get1());
  in.dialnorm = static_cast<int32_t>(br.Get(5));
  in.compre = static_cast<int32_t>(br.Get1());
  if (in.compre) in.compr = static_cast<int32_t>(br.Get(8));
  if (br.Get1()) in.langcod = static_cast<int32_t>(br.Get(8));
  if (br.Get1()) br.Skip(7);  // mixlevel, roomtyp
  if (in.acmod == 0) {
    in.dialnorm2 = static_cast<int32_t>(br.Get(5));
    in.compr2e = static_cast<int32_t>(br.Get1());
    if (in.compr2e) in.compr2 = static_cast<int32_t>(br.Get(8));
    if (br.Get1()) br.Skip(8);   // langcod2
    if (br.Get1()) br.Skip(7);   // mixlevel2, roomtyp2
  }
  in.copyrightb = static_cast<int32_t>(br.Get1());
  in.origbs = static_cast<int32_t>(br.Get1());
  if (br.Get1()) br.Skip(14);  // timecod1 (or the alternate BSI fields)
  if (br.Get1()) br.Skip(14);  // timecod2
  if (br.Get1()) {
    uint32_t addbsil = br.Get(6);
    br.Skip((addbsil + 1) * 8);
  }
}

}  // namespace
}  // namespace fx::ac3

namespace fx::ac3 {

int ReadAc3FrameHeader(Ac3DecoderState *s) {
  if (s == nullptr || s->InputRefill == nullptr) return kAc3Broken;
  Private *p = Priv(s);
  p->otherRate = 0;

  // 1. Sync search. Input that ends before a sync word is trailing data, not
  // a frame; without a sync word within the limit there is no header to read.
  uint32_t reg = 0, scanned = 0;
  while (scanned < kSyncLimit) {
    if (!Fill(s)) {
      p->consumed += scanned;
      return kAc3EndOfInput;
    }
    reg = ((reg << 8) | *s->inPtr++) & 0xFFFF;
    ++scanned;
    if (reg == 0x0B77) break;
  }
  p->consumed += scanned;
  if (reg != 0x0B77) return kAc3Broken;
  p->syncAt = p->consumed - 2;
  p->syncInGap = 1;

  // 2. crc1 and fscod/frmsizecod.
  for (int i = 0; i < 3; ++i) {
    if (!Fill(s)) return kAc3Broken;
    p->head[i] = *s->inPtr++;
    ++p->consumed;
  }
  const int fscod = p->head[2] >> 6;
  const int frmsizecod = p->head[2] & 0x3F;
  if (p->opening && p->firstHeaderAt[p->head[2]] == 0)
    p->firstHeaderAt[p->head[2]] = static_cast<uint32_t>(p->syncAt + 1);
  if (fscod == 3) return kAc3Broken;

  // 3. Body length.
  const uint32_t words = frmsizecod < 38 ? kFrameSizes[frmsizecod].words[fscod] : 0;
  const uint16_t body = static_cast<uint16_t>(words * 2 - 5);
  if (body >= kFrameBufferBytes) return kAc3Broken;

  // 4. Copy the body.
  uint32_t have = 0;
  while (have < body) {
    if (!Fill(s)) break;
    uint32_t n = static_cast<uint32_t>(s->inEnd - s->inPtr);
    if (n > body - have) n = body - have;
    std::memcpy(p->frame + have, s->inPtr, n);
    s->inPtr += n;
    have += n;
  }
  p->consumed += have;
  std::memset(p->frame + have, 0, sizeof p->frame - have);
  p->bodyBytes = have;
  if (have < body) return kAc3Broken;

  // 5. CRC over crc1, the fscod byte and the body must end at 0.
  uint16_t crc = Crc16(0, p->head, 3);
  crc = Crc16(crc, p->frame, body);
  if (crc != 0) return kAc3Broken;

  // A valid frame at another sample rate than the stream's is not decoded:
  // its samples would play at the wrong pitch. The stream keeps its fields.
  if (p->streamFscod >= 0 && fscod != p->streamFscod) {
    p->otherRate = 1;
    return kAc3Broken;
  }
  p->streamFscod = fscod;
  s->info.fscod = fscod;
  s->info.sampleRateHz = kSampleRates[fscod];
  s->info.bitRateKbps = kFrameSizes[frmsizecod].kbps;

  // 6. BSI.
  BitReader br{p->frame, 0, body * 8u};
  ReadBsi(s, br);
  if (br.Overrun()) return kAc3Broken;
  p->bitPos = br.pos;
  p->bitLimit = br.limit;
  p->frameBytes = Ac3FrameBytes(s->info.bitRateKbps, s->info.sampleRateHz);
  return kAc3Ok;
}

int OpenAc3DecoderEx(Ac3DecoderState *s, Ac3InputRefill refill, Ac3BlockOutput output,
                     Ac3InputExhausted exhausted) {
  if (s == nullptr || refill == nullptr) return 1;
  s->info = Ac3StreamInfo{};
  std::memset(s->samples, 0, sizeof s->samples);
  s->blockOffset = 0;
  s->frameDecoded = 0;
  s->frames = 0;
  s->brokenFrames = 0;
  s->otherRateFrames = 0;
  s->streamStart = 0;
  s->InputRefill = refill;
  s->BlockOutput = output;
  s->InputExhausted = exhausted;
  Private *p = new (s->internals) Private{};
  p->allocFscod = -1;
  p->streamFscod = -1;
  SetSentinels(p);
  (void)Transforms();

  // The first header that passes the checks within the first 64 KiB opens the
  // stream, so a false sync word or a damaged first frame does not hide it.
  // The stream starts at the first header like it (same rate and size byte):
  // damaged frames before the first good one are lost frames, garbage is not.
  p->opening = 1;
  for (;;) {
    const int r = ReadAc3FrameHeader(s);
    if (r == kAc3Ok) {
      p->opening = 0;
      p->headerPending = 1;
      const uint32_t first = p->firstHeaderAt[p->head[2]];
      p->accountedTo = first != 0 ? first - 1 : p->syncAt;
      p->syncInGap = 0;
      s->streamStart = static_cast<int64_t>(p->accountedTo);
      return 0;
    }
    if (r == kAc3EndOfInput || p->consumed >= kSyncLimit) return 1;
  }
}

int OpenAc3Decoder(Ac3DecoderState *s, Ac3InputRefill refill, Ac3BlockOutput output) {
  return OpenAc3DecoderEx(s, refill, output, nullptr);
}

namespace {

// Outputs `blocks` blocks synthesised from zero coefficients: the first
// carries the overlap tail of the block before, the rest are silence.
void OutputSilentBlocks(Ac3DecoderState *s, Private *p, int64_t blocks, int firstBlock) {
  if (p->headersOnly || p->wordScan != nullptr) return;
  for (int64_t b = 0; b < blocks; ++b) {
    std::memset(s->samples, 0, sizeof s->samples);
    s->blockOffset = static_cast<int32_t>((firstBlock + b) % kAc3BlocksPerFrame) * kAc3BlockSamples;
    // After one block of zero coefficients the overlap is zero too.
    if (b == 0) SynthesizeBlock(s, p);
    if (s->BlockOutput != nullptr) s->BlockOutput(s);
  }
}

// Frames of silence for the input between the last frame accounted for and
// `upTo`: the stretch's length over the frame size, rounded up, since damage
// mostly loses bytes (a frame cut short is a whole frame lost). Less than a
// twentieth of a frame is no frame: the sizes of 44.1 kHz frames vary by a
// word around the average, and streams may carry a few padding bytes. At
// the end of the input a stretch counts only when a sync word started a
// frame in it, and then as at least one frame.
void AccountGap(Ac3DecoderState *s, Private *p, uint64_t upTo, bool atEnd) {
  if (p->jumped) {
    p->jumped = 0;
    p->accountedTo = upTo;
    p->syncInGap = 0;
    return;
  }
  if (upTo <= p->accountedTo || p->frameBytes <= 0.0) return;
  const double gap = static_cast<double>(upTo - p->accountedTo);
  int64_t lost = static_cast<int64_t>(std::ceil(gap / p->frameBytes - 0.05));
  if (lost < 0) lost = 0;
  if (atEnd) lost = p->syncInGap ? (lost > 0 ? lost : 1) : 0;
  constexpr int64_t kMaxFrames = 0x7FFFFFFF;
  if (lost > kMaxFrames - s->frames) lost = kMaxFrames - s->frames;
  OutputSilentBlocks(s, p, lost * kAc3BlocksPerFrame, 0);
  s->frames += static_cast<int32_t>(lost);
  s->brokenFrames += static_cast<int32_t>(lost);
  p->accountedTo = upTo;
  p->syncInGap = 0;
}

}  // namespace

int DecodeAc3Frame(Ac3DecoderState *s) {
  if (s == nullptr || s->InputRefill == nullptr) return kAc3Broken;
  Private *p = Priv(s);
  if (!p->headerPending) {
    const int r = ReadAc3FrameHeader(s);
    if (r != kAc3Ok && !p->otherRate) {
      // A frame cut off or damaged at the very end still holds its time.
      if (r == kAc3EndOfInput || Ac3InputDrained(s)) AccountGap(s, p, p->consumed, true);
      return r;
    }
  }
  p->headerPending = 0;
  AccountGap(s, p, p->syncAt, false);
  p->accountedTo = p->consumed;
  p->syncInGap = 0;
  ++s->frames;
  if (p->otherRate) {
    OutputSilentBlocks(s, p, kAc3BlocksPerFrame, 0);
    ++s->brokenFrames;
    ++s->otherRateFrames;
    return kAc3Broken;
  }
  if (p->wordScan != nullptr) NoteFrameWords(p->wordScan, s->info);
  if (p->headersOnly) return kAc3Ok;
  s->frameDecoded = 1;
  BitReader br{p->frame, p->bitPos, p->bitLimit};
  // Block 0 without a dynrng word is at 0 dB: no word carries over frames.
  p->ab.dynrng = 0;
  p->ab.dynrng2 = 0;
  // A broken block ends the frame: its remaining blocks are silence, so the
  // frame keeps its length.
  auto brokenFrom = [&](int blk) {
    OutputSilentBlocks(s, p, kAc3BlocksPerFrame - blk, blk);
    ++s->brokenFrames;
    return kAc3Broken;
  };
  for (int blk = 0; blk < kAc3BlocksPerFrame; ++blk) {
    p->blockBits[blk] = static_cast<int32_t>(br.pos);
    std::memset(s->samples, 0, sizeof s->samples);
    s->blockOffset = blk * kAc3BlockSamples;
    if (!DecodeAudioBlock(s, p, br)) return brokenFrom(blk);
    if (p->wordScan != nullptr) {
      NoteBlockWords(p->wordScan, s->info, p->ab);
    } else {
      if (p->gainOn) ApplyBlockGain(s, p);
      SynthesizeBlock(s, p);
      if (s->BlockOutput != nullptr) s->BlockOutput(s);
    }
    if (!BlockConsistent(p)) return brokenFrom(blk + 1);
  }
  p->frameEndBit = static_cast<int32_t>(br.pos);
  return kAc3Ok;
}

void Ac3InputJumped(Ac3DecoderState *s) { Priv(s)->jumped = 1; }

bool Ac3InputDrained(const Ac3DecoderState *s) {
  if (Priv(s)->headerPending) return false;
  return s->endOfInput && !(s->inPtr != nullptr && s->inPtr < s->inEnd);
}

int32_t Ac3ChannelMask(int32_t acmod, int32_t lfeon) {
  constexpr int32_t L = kAc3ChannelLeft, R = kAc3ChannelRight, C = kAc3ChannelCenter;
  constexpr int32_t Ls = kAc3ChannelLeftSurround, Rs = kAc3ChannelRightSurround;
  // By acmod: 1+1, 1/0, 2/0, 3/0, 2/1, 3/1, 2/2, 3/2.
  static constexpr int32_t kMasks[8] = {L | R,      L,          L | R,          L | C | R,
                                        L | R | Ls, L | C | R | Ls, L | R | Ls | Rs,
                                        L | C | R | Ls | Rs};
  return kMasks[acmod & 7] | (lfeon ? kAc3ChannelLfe : 0);
}

const char *Ac3ChannelSetName(int32_t channelMask) {
  static constexpr const char *kNames[2][7] = {
      {"1/0 (1.0)", "2/0 (2.0)", "3/0 (3.0)", "2/1 (3.0)", "3/1 (4.0)", "2/2 (4.0)", "3/2 (5.0)"},
      {"1/0 + LFE (1.1)", "2/0 + LFE (2.1)", "3/0 + LFE (3.1)", "2/1 + LFE (3.1)", "3/1 + LFE (4.1)",
       "2/2 + LFE (4.1)", "3/2 + LFE (5.1)"}};
  static constexpr int32_t kSets[7] = {1, 3, 7, 11, 15, 27, 31};
  for (int i = 0; i < 7; ++i)
    if ((channelMask & (kAc3AllChannels & ~kAc3ChannelLfe)) == kSets[i])
      return kNames[(channelMask & kAc3ChannelLfe) ? 1 : 0][i];
  return "";
}

int32_t Ac3BytesPerSecond(int32_t bitRateKbps) { return bitRateKbps > 0 ? bitRateKbps * 125 : 0; }

double Ac3FrameBytes(int32_t bitRateKbps, int32_t sampleRateHz) {
  if (sampleRateHz <= 0) return 0.0;
  return static_cast<double>(Ac3BytesPerSecond(bitRateKbps)) * (kAc3BlocksPerFrame * kAc3BlockSamples) /
         sampleRateHz;
}

double Ac3DurationSeconds(int64_t bytes, int32_t bitRateKbps) {
  const int32_t rate = Ac3BytesPerSecond(bitRateKbps);
  return rate > 0 ? static_cast<double>(bytes) / rate : 0.0;
}

int64_t Ac3BytesToMs(int64_t bytes, int32_t bitRateKbps) {
  const int32_t rate = Ac3BytesPerSecond(bitRateKbps);
  if (rate <= 0) return bytes / 500;
  return static_cast<int64_t>(static_cast<double>(bytes) / rate * 1000.0);
}

float Ac3MegabytesPerChannel(double durationSec, int32_t sampleRateHz) {
  const int64_t bytes = static_cast<int64_t>(durationSec) * sampleRateHz * 2;
  return static_cast<float>(bytes / 1024) / 1024.0f;
}

int64_t Ac3SilenceBytes(int64_t position, int64_t dataOffset, int32_t sampleRateHz,
                        int32_t bitRateKbps) {
  const int32_t rate = Ac3BytesPerSecond(bitRateKbps);
  if (rate <= 0 || position <= dataOffset) return 0;
  return 4 * static_cast<int64_t>(static_cast<double>(position - dataOffset) * sampleRateHz / rate);
}

int64_t Ac3SilenceBlocks(int64_t position, int64_t dataOffset, int32_t sampleRateHz,
                         int32_t bitRateKbps) {
  const int32_t rate = Ac3BytesPerSecond(bitRateKbps);
  if (rate <= 0 || position <= dataOffset) return 0;
  return static_cast<int64_t>(static_cast<double>(position - dataOffset) / rate * sampleRateHz /
                              kAc3BlockSamples);
}

}  // namespace fx::ac3
