// Stream reader, audio-block parser edge cases, sources, arithmetic and the
// ac3dec driver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ac3_internal.h"
#include "ac3_test_util.h"
#include "ferrox/test/files.h"
#include "ferrox/test/process.h"
#include "ferrox/wavfile.h"
#include "synth_frame.h"

using namespace fx::wavfile;

using namespace fx::ac3;
using namespace fx::ac3::test;

namespace {

// Tests for the AC-3 decoder: the frame sync search, rejection of bad headers and
// resynchronisation, audio-block parsing on synthetic frames, the dither generator, per-instance
// decoder state, the size and time arithmetic, source opening and probing, and the ac3dec
// command-line driver. Most stream tests split a fixture into frames with Ac3FrameLength, damage
// or rearrange them, decode through DecodeCore and compare the output slots with a clean decode.
// Sample positions count 1536 samples per frame and 256 per block. The first block after a gap is
// left out of exact comparisons, since it still carries the previous frame's overlap. Driver tests
// run the built ac3dec binary, read its stdout and output WAV, and check that failed runs leave
// the older output untouched.
std::string Fixture(const std::string &name) { return std::string(FX_FIXTURES_DIR) + "ac3/" + name; }

// The process id in the name keeps test processes running at the same time from writing to the
// same temporary file.
std::string TempPath(const std::string &name) {
  return ::testing::TempDir() + "ac3dec_" + std::to_string(getpid()) + "_" + name;
}

// The frames of a stream (back to back).
std::vector<Bytes> SplitFrames(const Bytes &s) {
  // Assumes `s` begins with a sync word; each frame's length is read from its own header.
  std::vector<Bytes> frames;
  // Five bytes are the least a header needs here: sync word, crc1, then the byte holding fscod and
  // frmsizecod.
  for (size_t pos = 0; pos + 5 <= s.size();) {
    const size_t len = Ac3FrameLength(&s[pos]);
    // A zero length means an invalid header, and a frame running past the end is incomplete;
    // either ends the split, so any trailing partial frame is dropped.
    if (len == 0 || pos + len > s.size()) break;
    frames.emplace_back(s.begin() + pos, s.begin() + pos + len);
    pos += len;
  }
  return frames;
}

Bytes Join(const std::vector<Bytes> &parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The 48 kHz, 192 kbit/s stereo fixture; its frames are 768 bytes long.
Bytes Stereo() { return ReadFile(Fixture("stereo48_192k.nodither.ac3")); }

// Samples of slot `c` from `from` (in samples) on.
std::vector<float> Tail(const CoreOutput &o, size_t c, size_t from) {
  // `from` must not exceed the slot's length; the cast matches the iterator's signed difference
  // type.
  return std::vector<float>(o.slots[c].begin() + static_cast<long>(from), o.slots[c].end());
}

// ---- Sync search, CRC and resynchronisation.

TEST(Ac3Stream, FalseSyncIsRejectedAndTheSearchResumesAfterItsBody) {
  // Six good frames, frame 0 before the junk and frames 1 to 5 after it.
  std::vector<Bytes> f = SplitFrames(Stereo());
  f.resize(6);
  // 0B 77, crc1, fscod 0 / frmsizecod 0 (body of 123 bytes), then 200 bytes of
  // filler without a sync word: the rejected body ends inside the filler.
  Bytes junk = {0x0B, 0x77, 0x12, 0x34, 0x00};
  for (int i = 0; i < 200; ++i) junk.push_back(static_cast<uint8_t>(0x20 + i % 50));
  // The 205 junk bytes sit between frame 0 and frame 1.
  const Bytes stream = Join({f[0], junk, f[1], f[2], f[3], f[4], f[5]});
  // Six real frames plus one broken frame standing in for the gap, each worth 1536 samples, so the
  // output keeps its length.
  CoreOutput o = DecodeCore(stream);
  ASSERT_EQ(o.openResult, 0);
  // 205 bytes between two good frames are taken for the rest of a lost one.
  EXPECT_EQ(o.frames, 7);
  EXPECT_EQ(o.broken, 1);
  EXPECT_EQ(o.slots[0].size(), 7u * 1536);
}

TEST(Ac3Stream, Fscod3AndFrameSizeCodesAbove37AreRejectedWithoutReadingABody) {
  std::vector<Bytes> f = SplitFrames(Stereo());
  // The fifth header byte holds fscod in its top two bits and frmsizecod in the low six: 0xC0|20
  // is fscod 3, 38 and 63 are frame size codes above 37 at fscod 0, and 0x40|45 is code 45 at
  // fscod 1.
  for (uint8_t code : {uint8_t{0xC0 | 20}, uint8_t{38}, uint8_t{63}, uint8_t{0x40 | 45}}) {
    SCOPED_TRACE(static_cast<int>(code));
    const Bytes bad = {0x0B, 0x77, 0x00, 0x00, code};
    CoreOutput o = DecodeCore(Join({f[0], bad, f[1], f[2]}));
    ASSERT_EQ(o.openResult, 0);
    // Five stray bytes are no lost frame; the frame right after them decodes.
    EXPECT_EQ(o.frames, 3);
    EXPECT_EQ(o.broken, 0);
    EXPECT_EQ(o.slots[0].size(), 3u * 1536);
  }
}

// Every slot is exactly zero over [from, to) (in samples).
bool SilentBetween(const CoreOutput &o, size_t from, size_t to) {
  // Samples past a slot's end are not checked, so a range reaching beyond the output still counts
  // as silent.
  for (const auto &slot : o.slots)
    for (size_t n = from; n < to && n < slot.size(); ++n)
      if (slot[n] != 0.0f) return false;
  return true;
}

TEST(Ac3Stream, BrokenFramesBecomeSilenceSoLengthAndSyncHold) {
  // A named way to damage the split frames, plus how many frames it should turn into silence; -1
  // means the count is worked out from the frame sizes.
  struct Damage {
    const char *name;
    std::function<void(std::vector<Bytes> &)> apply;
    int lost;  // frames from frame 5 on that come out as silence
  };
  const Damage damages[] = {
      {"one bit flipped in the body", [](auto &f) { f[5][300] ^= 0x10; }, 1},
      {"sync word damaged", [](auto &f) { f[5][1] ^= 0x01; }, 1},
      // Its body copy takes in the start of frame 6, whose sync word is then gone.
      {"frame cut short", [](auto &f) { f[5].resize(400); }, 2},
      {"five frames zeroed", [](auto &f) { for (int i = 5; i < 10; ++i) f[i].assign(f[i].size(), 0); }, 5},
      // Longer than the sync search's limit: it gives up and searches again.
      {"80 KiB of zeros in place of frames 5 on", [](auto &f) {
         // Zeroes whole frames from frame 5 on until at least 80 KiB are covered, so the count
         // depends on each fixture's frame sizes.
         for (size_t i = 5, bytes = 0; bytes < 80 * 1024; bytes += f[i].size(), ++i) f[i].assign(f[i].size(), 0);
       }, -1},
  };
  // 48 kHz (768-byte frames), 44.1 kHz (frames of 556 and 558 bytes), 32 kHz 5.1.
  for (const char *fixture : {"stereo48_192k.nodither.ac3", "stereo44_128k.nodither.ac3",
                              "c51_32_320k.nodither.ac3"}) {
    const Bytes one = ReadFile(Fixture(fixture));
    const Bytes clean = Join({one, one, one, one});
    const std::vector<Bytes> f = SplitFrames(clean);
    const CoreOutput ref = DecodeCore(clean);
    for (const Damage &d : damages) {
      SCOPED_TRACE(std::string(fixture) + ": " + d.name);
      std::vector<Bytes> damaged = f;
      d.apply(damaged);
      int lost = d.lost;
      // Repeats the loop of the 80 KiB case to count the frames it zeroed.
      if (lost < 0) {  // the frames the zeros took the place of
        lost = 0;
        for (size_t i = 5, bytes = 0; bytes < 80 * 1024; bytes += f[i].size(), ++i) ++lost;
      }
      ASSERT_LT(5 + lost + 2, static_cast<int>(f.size()));
      const CoreOutput o = DecodeCore(Join(damaged));
      ASSERT_EQ(o.openResult, 0);
      // Damaged frames are counted as broken rather than dropped, so the frame count and output
      // length match the clean decode.
      EXPECT_EQ(o.frames, ref.frames);
      EXPECT_EQ(o.broken, lost);
      ASSERT_EQ(o.slots.size(), ref.slots.size());
      ASSERT_EQ(o.slots[0].size(), ref.slots[0].size());
      // The first silent block ends the last good frame's overlap; then silence.
      EXPECT_TRUE(SilentBetween(o, 5 * 1536 + 256, (5 + lost) * 1536));
      // From the second block after the gap on, the clean decode, in sync.
      for (size_t ch = 0; ch < o.slots.size(); ++ch)
        EXPECT_EQ(Tail(o, ch, (5 + lost) * 1536 + 256), Tail(ref, ch, (5 + lost) * 1536 + 256));
    }
  }
}

// A stream whose first sync word comes too late is not opened (result 1). After 60,000 zeros it is
// found and opened (result 0); after 70,000 it is not.
TEST(Ac3Stream, ZerosAreNoStreamAndTheSyncSearchReadsNoHeaderAfterItsLimit) {
  const Bytes clean = Stereo();
  struct Case {
    const char *name;
    size_t zeros;  // zero bytes before the stream
    int openResult;
  };
  const Case cases[] = {
      {"1 MiB of zeros", 1 << 20, 1},
      {"first sync word after 70,000 zeros", 70000, 1},
      {"first sync word after 60,000 zeros", 60000, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data(c.zeros, 0);
    // The 1 MiB case holds zeros alone, with no stream after them.
    if (c.zeros < (1u << 20)) data.insert(data.end(), clean.begin(), clean.end());
    const CoreOutput o = DecodeCore(data);
    EXPECT_EQ(o.openResult, c.openResult);
    // Either nothing was decoded, or the whole stream decoded with the same frame count as alone.
    EXPECT_TRUE(o.slots.empty() || o.frames == DecodeCore(clean).frames);
  }
  // The header reader itself: no sync word within its limit, no header.
  const Bytes zeros(70000, 0);
  // The state is set up by hand, without OpenAc3Decoder, so the header reader can be called on its
  // own.
  auto state = std::make_unique<Ac3DecoderState>();
  std::memset(state.get(), 0, sizeof *state);
  struct Input {
    const Bytes *data;
    bool given = false;
  } input{&zeros};
  state->refillContext = &input;
  // The first call hands over the whole buffer at once; the next one reports end of input.
  state->InputRefill = [](Ac3DecoderState *s) {
    auto *in = static_cast<Input *>(s->refillContext);
    if (in->given) {
      s->endOfInput = 1;
      return;
    }
    in->given = true;
    s->inPtr = in->data->data();
    s->inEnd = in->data->data() + in->data->size();
  };
  // Only zeros within the search limit: the read reports a broken frame and leaves the stream info
  // at zero.
  EXPECT_EQ(ReadAc3FrameHeader(state.get()), kAc3Broken);
  EXPECT_EQ(state->info.bitRateKbps, 0);
  EXPECT_EQ(state->info.sampleRateHz, 0);
}

TEST(Ac3Stream, FramesAtAnotherSampleRateBecomeSilenceNotAnotherPitch) {
  EncodeRequest first;
  first.seconds = 0.5;
  EncodeRequest second = first;
  second.sampleRate = 44100;
  // Half a second each at 48 kHz and at 44.1 kHz, decoded alone first to get their frame counts.
  const Bytes a = ClearDither(Encode(first)), b = ClearDither(Encode(second));
  const CoreOutput oa = DecodeCore(a), ob = DecodeCore(b);
  ASSERT_EQ(oa.broken, 0);
  ASSERT_EQ(ob.broken, 0);
  for (const bool back : {false, true}) {
    SCOPED_TRACE(back ? "48 kHz, 44.1 kHz, 48 kHz" : "48 kHz, then 44.1 kHz");
    const Bytes mixed = back ? Join({a, b, a}) : Join({a, b});
    const CoreOutput o = DecodeCore(mixed);
    ASSERT_EQ(o.openResult, 0);
    // The first frame sets the stream's rate; frames at any other rate count as broken and as
    // otherRate.
    EXPECT_EQ(o.info.sampleRateHz, 48000);
    const int total = oa.frames * (back ? 2 : 1) + ob.frames;
    EXPECT_EQ(o.frames, total);
    EXPECT_EQ(o.broken, ob.frames);
    EXPECT_EQ(o.otherRate, ob.frames);
    ASSERT_EQ(o.slots[0].size(), static_cast<size_t>(total) * 1536);
    const size_t from = static_cast<size_t>(oa.frames) * 1536;
    // The silence starts one block in, because the first 44.1 kHz frame's first block still
    // carries the last 48 kHz frame's overlap.
    EXPECT_TRUE(SilentBetween(o, from + 256, from + static_cast<size_t>(ob.frames) * 1536));
    if (back) {  // the second 48 kHz part decodes as it does alone
      const size_t again = from + static_cast<size_t>(ob.frames) * 1536;
      // The comparison starts at the first block after the gap and includes it.
      EXPECT_EQ(Tail(o, 0, again), oa.slots[0]);
    }
  }
}

TEST(Ac3Stream, LeadingGarbageAndAStreamCutInsideAFrame) {
  const Bytes clean = Stereo();
  const CoreOutput ref = DecodeCore(clean);
  Bytes garbage(3000);
  // Each byte lies in 20..219, so 0x0B never appears and the garbage holds no sync word.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>((i * 7) % 200 + 20);
  {
    SCOPED_TRACE("garbage before the first sync word");
    CoreOutput o = DecodeCore(Join({garbage, clean}));
    ASSERT_EQ(o.openResult, 0);
    EXPECT_EQ(o.frames, ref.frames);
    EXPECT_EQ(o.broken, 0);
    EXPECT_EQ(o.slots, ref.slots);
  }
  {
    SCOPED_TRACE("a false sync word in the leading garbage");
    Bytes g = garbage;
    g[100] = 0x0B;
    g[101] = 0x77;
    // Byte 104 gives fscod 0 and frmsizecod 0, the header of a short frame; the output must still
    // equal the clean decode.
    g[104] = 0x00;
    CoreOutput o = DecodeCore(Join({g, clean}));
    ASSERT_EQ(o.openResult, 0);
    EXPECT_EQ(o.slots, ref.slots);
  }
  // The last frame is 768 bytes long, so both cuts end inside it.
  for (size_t missing : {size_t{300}, size_t{700}}) {
    SCOPED_TRACE("cut inside the last frame");
    Bytes cut(clean.begin(), clean.end() - static_cast<long>(missing));
    CoreOutput o = DecodeCore(cut);
    EXPECT_EQ(o.frames, ref.frames);
    EXPECT_EQ(o.broken, 1);
    EXPECT_EQ(o.slots[0].size(), ref.slots[0].size());  // the cut frame is silence
  }
  {
    SCOPED_TRACE("the first three frames damaged");
    std::vector<Bytes> f = SplitFrames(clean);
    for (int i = 0; i < 3; ++i) f[i][200] ^= 0x21;
    f[1][1] ^= 0x01;  // one of them also in its sync word
    // Three damaged frames behind 3000 bytes of garbage, one of them also without a valid sync
    // word.
    CoreOutput o = DecodeCore(Join({garbage, Join(f)}));
    ASSERT_EQ(o.openResult, 0);
    EXPECT_EQ(o.frames, ref.frames);
    EXPECT_EQ(o.broken, 3);
    ASSERT_EQ(o.slots[0].size(), ref.slots[0].size());
    // Compared from the second block of frame 3, after the overlap carried out of the damaged
    // frames.
    EXPECT_EQ(Tail(o, 0, 3 * 1536 + 256), Tail(ref, 0, 3 * 1536 + 256));
  }
  {
    SCOPED_TRACE("trailing zeros are no frame");
    Bytes padded = clean;
    // 5000 zero bytes after the last frame add no frames, broken or good.
    padded.resize(clean.size() + 5000, 0);
    CoreOutput o = DecodeCore(padded);
    EXPECT_EQ(o.frames, ref.frames);
    EXPECT_EQ(o.broken, 0);
    EXPECT_EQ(o.slots, ref.slots);
  }
  {
    SCOPED_TRACE("no AC-3 at all");
    // 3000 bytes with no sync word at all are not opened.
    EXPECT_NE(DecodeCore(garbage).openResult, 0);
  }
}

TEST(Ac3Stream, OutputDoesNotDependOnHowTheInputIsChunked) {
  Bytes s = Stereo();
  // Exactly eight whole 768-byte frames.
  s.resize(768 * 8);
  // The reference gets the whole stream in a single chunk.
  const CoreOutput ref = DecodeCore(s, s.size());
  // Chunks of 1 and 7 bytes split headers and fields; 2047 is not a multiple of the frame length.
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{768}, size_t{2047}}) {
    SCOPED_TRACE(chunk);
    const CoreOutput o = DecodeCore(s, chunk);
    EXPECT_EQ(o.frames, 8);
    EXPECT_EQ(o.slots, ref.slots);
  }
}

// ---- Audio-block parsing, with synthetic frames.

struct LayoutCase {
  const char *name;
  SynthBsi bsi;
  SynthBlock block;
};

TEST(Ac3Blocks, BlockBoundariesFollowTheFieldsEachLayoutSends) {
  SynthBsi mono;
  SynthBsi stereo;
  stereo.acmod = 2;
  SynthBsi dual;
  dual.acmod = 0;
  SynthBsi c51;
  c51.acmod = 7;
  c51.lfeon = 1;
  c51.frmsizecod = 30;
  SynthBsi addbsi = stereo;
  addbsi.addbsiBytes = 3;
  SynthBlock plain;
  // Coupling from band 0 to band 2.
  SynthBlock cpl0 = plain;  // coupling from band 0: two rematrixing flags
  cpl0.cplbegf = 0;
  cpl0.cplendf = 2;
  SynthBlock cpl2 = cpl0;  // three flags
  cpl2.cplbegf = 2;
  cpl2.cplendf = 6;
  SynthBlock cpl3 = cpl0;  // four flags
  cpl3.cplbegf = 3;
  cpl3.cplendf = 8;
  SynthBlock skip1 = plain, skip200 = plain;
  skip1.skipBytes = 1;
  skip200.skipBytes = 200;
  SynthBlock wide = plain;
  // 60 is the highest chbwcod decoded here; 61 makes a frame broken in the next test.
  wide.chbwcod = 60;
  const LayoutCase cases[] = {
      {"mono", mono, plain},           {"stereo", stereo, plain},
      {"dual mono", dual, plain},      {"3/2 + LFE", c51, plain},
      {"stereo cplbegf 0", stereo, cpl0}, {"stereo cplbegf 2", stereo, cpl2},
      {"stereo cplbegf 3", stereo, cpl3}, {"5.1 coupled", c51, cpl2},
      {"skip 1 byte", stereo, skip1},  {"skip 200 bytes", c51, skip200},
      {"addbsi", addbsi, plain},       {"chbwcod 60", c51, wide},
  };
  for (const LayoutCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<size_t> starts;
    // Block 0 sends everything; blocks 1..5 reuse it.
    const Bytes frame = SynthFrame(c.bsi, [&](int blk) {
      SynthBlock b = c.block;
      b.fresh = blk == 0;
      return b;
    }, &starts);
    // Two copies, and the parser's block starts are checked for the second frame.
    CoreOutput o = DecodeCore(Join({frame, frame}));
    ASSERT_EQ(o.openResult, 0);
    EXPECT_EQ(o.frames, 2);
    EXPECT_EQ(o.broken, 0);
    ASSERT_EQ(o.blockBits.size(), 2u);
    for (int blk = 0; blk < 6; ++blk) EXPECT_EQ(o.blockBits[1][blk], static_cast<int32_t>(starts[blk]));
  }
}

TEST(Ac3Blocks, InvalidFieldsMakeTheFrameBroken) {
  SynthBsi stereo;
  stereo.acmod = 2;
  // Frame size code 0 at the default rate: a 128-byte frame.
  SynthBsi tiny;  // 128-byte frame
  tiny.frmsizecod = 0;
  struct Case {
    const char *name;
    SynthBsi bsi;
    SynthBlock block;
  };
  SynthBlock low, high, group, bw, cpl, skip;
  low.absexp = 0;
  low.group = 0;  // deltas -2: exponent -2
  high.absexp = 15;
  high.group = 124;  // deltas +2 up to 15 + 12 * 6 ... beyond 24
  group.group = 125;
  bw.chbwcod = 61;
  cpl.cplbegf = 6;
  cpl.cplendf = 2;
  skip.skipBytes = 300;  // runs past the end of the 128-byte frame
  const Case cases[] = {
      {"exponent below 0", stereo, low},    {"exponent above 24", stereo, high},
      {"group value 125", stereo, group},   {"chbwcod 61", stereo, bw},
      {"cplbegf > cplendf + 2", stereo, cpl}, {"skip field past the frame", tiny, skip},
  };
  // The frame placed before and after each bad one; each bad frame must be the only broken one
  // among three.
  const Bytes good = SynthFrame(stereo, [](int blk) {
    SynthBlock b;
    b.fresh = blk == 0;
    return b;
  });
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bad = SynthFrame(c.bsi, [&](int blk) {
      SynthBlock b = c.block;
      b.fresh = blk == 0;
      return b;
    });
    CoreOutput o = DecodeCore(Join({good, bad, good}));
    ASSERT_EQ(o.openResult, 0);
    EXPECT_EQ(o.frames, 3);
    EXPECT_EQ(o.broken, 1);
  }
}

// A block built with default settings, whose quantised values are all zero; only dither can make
// sound from it.
TEST(Ac3Blocks, ZeroSnrOffsetsGiveSilenceOrDitherNoise) {
  SynthBsi bsi;
  bsi.acmod = 2;
  for (bool dither : {false, true}) {
    SCOPED_TRACE(dither);
    const Bytes frame = SynthFrame(bsi, [&](int blk) {
      SynthBlock b;
      b.fresh = blk == 0;
      b.dither = dither;
      return b;
    });
    CoreOutput o = DecodeCore(Join({frame, frame}));
    ASSERT_EQ(o.broken, 0);
    double energy = 0, peak = 0;
    for (const auto &slot : o.slots)
      for (float v : slot) {
        energy += v * v;
        peak = std::max(peak, std::fabs(static_cast<double>(v)));
      }
    if (dither) {
      EXPECT_GT(energy, 0.0);
      EXPECT_LT(peak, 0.01);  // exponent 12: far below full scale
    } else {
      // Without dither the output is exactly zero, not merely quiet.
      EXPECT_EQ(energy, 0.0);
    }
  }
}

// Two separate decodes of the same dithered frame must differ: the dither generator's position is
// kept across decoder opens, not reset to a fixed start.
TEST(Ac3Blocks, DitherRunsOnAcrossDecoderOpens) {
  SynthBsi bsi;
  const Bytes frame = SynthFrame(bsi, [](int blk) {
    SynthBlock b;
    b.fresh = blk == 0;
    b.dither = true;
    return b;
  });
  const CoreOutput a = DecodeCore(frame);
  const CoreOutput b = DecodeCore(frame);
  ASSERT_EQ(a.frames, 1);
  ASSERT_EQ(b.frames, 1);
  EXPECT_NE(a.slots, b.slots);
}

TEST(Ac3Blocks, DitherGeneratorIsTheShiftRegisterWithItsMinusOneRule) {
  // Eight steps of a 16-bit shift register: shift left and, when the top bit was set, XOR in the
  // feedback 0xA011.
  auto clock8 = [](uint16_t s) {
    for (int i = 0; i < 8; ++i) s = static_cast<uint16_t>((s & 0x8000) ? (s << 1) ^ 0xA011 : s << 1);
    return s;
  };
  uint16_t table = 1, bits = 1;
  for (int i = 0; i < 5000; ++i) {
    const int v = fx::ac3::NextDither(table);
    bits = clock8(bits);
    // The register read as a signed 16-bit value, scaled by 181/256. Example: 0xFFFF reads as -1,
    // -1 * 181 = -181, and -181 >> 8 gives -1, the one value NextDither replaces with 0 while
    // resetting the register to 1.
    int expect = (static_cast<int16_t>(bits) * 181) >> 8;
    if (expect == -1) {
      bits = 1;
      expect = 0;
    }
    ASSERT_EQ(v, expect) << i;
    ASSERT_EQ(table, bits) << i;
  }
  // The decoder walks the precomputed sequence of the same generator from 1.
  const fx::ac3::DitherSequence &seq = fx::ac3::Dither();
  uint16_t st = 1;
  // Walking seq.length values from register 1 must bring the register back to 1, so the table is
  // one full cycle of the generator.
  for (uint32_t i = 0; i < seq.length; ++i) ASSERT_EQ(seq.value[i], fx::ac3::NextDither(st)) << i;
  EXPECT_EQ(st, 1);
  // The register value 0xFFFF gives -1: find its predecessor and step onto it.
  for (uint32_t s = 0; s < 65536; ++s) {
    if (clock8(static_cast<uint16_t>(s)) != 0xFFFF) continue;
    uint16_t st = static_cast<uint16_t>(s);
    EXPECT_EQ(fx::ac3::NextDither(st), 0);
    // On the -1 case the register restarts at 1 instead of going on from 0xFFFF.
    EXPECT_EQ(st, 1);
    return;
  }
  FAIL() << "no predecessor of 0xFFFF";
}

TEST(Ac3Blocks, LanguageCodeIsKeptUntilAFrameSendsAnother) {
  auto frame = [](int langcod) {
    SynthBsi bsi;
    bsi.langcod = langcod;
    return SynthFrame(bsi, [](int blk) {
      SynthBlock b;
      b.fresh = blk == 0;
      return b;
    });
  };
  auto state = std::make_unique<Ac3DecoderState>();
  // langcod -1 makes a frame that sends no language code.
  const Bytes stream = Join({frame(-1), frame(9), frame(-1), frame(10), frame(-1)});
  // Decode frame by frame and watch langcod.
  struct In {
    const Bytes *d;
    size_t pos;
  } in{&stream, 0};
  // Zeroed state, so the language code reads 0 before any frame has sent one.
  std::memset(state.get(), 0, sizeof *state);
  state->refillContext = &in;
  // Hands over everything not yet given and marks end of input in the same call.
  auto refill = [](Ac3DecoderState *s) {
    auto *i = static_cast<In *>(s->refillContext);
    s->inPtr = i->d->data() + i->pos;
    s->inEnd = i->d->data() + i->d->size();
    i->pos = i->d->size();
    s->endOfInput = 1;
  };
  // The second callback does nothing.
  ASSERT_EQ(OpenAc3Decoder(state.get(), refill, [](Ac3DecoderState *) {}), 0);
  std::vector<int> seen;
  // Decodes one frame at a time until all input is used.
  while (!Ac3InputDrained(state.get())) {
    ASSERT_EQ(DecodeAc3Frame(state.get()), kAc3Ok);
    seen.push_back(state->info.langcod);
  }
  // The first frame sends none and shows the zeroed 0; frames without a code keep the last code
  // sent, 9 and then 10.
  EXPECT_EQ(seen, (std::vector<int>{0, 9, 9, 10, 10}));
}

// ---- Decoder instances.

TEST(Ac3Decoder, EveryStreamStartsWithClearedOverlapAndDecodersRunInParallel) {
  // The 48 kHz 5.1 fixture at 448 kbit/s.
  const Bytes a = ReadFile(Fixture("c51_48_448k.nodither.ac3"));
  const Bytes b = Stereo();
  const CoreOutput a1 = DecodeCore(a);
  const CoreOutput b1 = DecodeCore(b);
  // A second run in the same process gives the same samples, first block included.
  EXPECT_EQ(DecodeCore(a).slots, a1.slots);
  CoreOutput a2, b2;
  // Both fixtures are the nodither ones, so the dither state carried across opens plays no part in
  // these comparisons.
  std::thread ta([&] { a2 = DecodeCore(a); });
  std::thread tb([&] { b2 = DecodeCore(b); });
  ta.join();
  tb.join();
  EXPECT_EQ(a2.slots, a1.slots);
  EXPECT_EQ(b2.slots, b1.slots);
}

// ---- Arithmetic, masks, sources.

TEST(Ac3Arithmetic, ByteRateLengthPositionAndSilence) {
  // One second of stream is bit rate x 1000 / 8 bytes.
  EXPECT_EQ(Ac3BytesPerSecond(448), 56000);
  EXPECT_EQ(Ac3BytesPerSecond(192), 24000);
  EXPECT_EQ(Ac3BytesPerSecond(0), 0);
  // 192,000 bits/s times 1536 samples per frame over 48,000 Hz, over 8: 768 bytes per frame.
  EXPECT_DOUBLE_EQ(Ac3FrameBytes(192, 48000), 768.0);
  EXPECT_DOUBLE_EQ(Ac3FrameBytes(448, 48000), 1792.0);
  // 128,000 * 1536 / 44,100 / 8 is about 557.279; real frames at 44.1 kHz are 556 or 558 bytes.
  EXPECT_NEAR(Ac3FrameBytes(128, 44100), 557.279, 0.001);
  EXPECT_EQ(Ac3BytesToMs(56000, 448), 1000);
  EXPECT_EQ(Ac3BytesToMs(55999, 448), 999);
  EXPECT_EQ(Ac3BytesToMs(100000, 0), 200);  // no stream known yet: bytes / 500
  // 63 frames of 1792 bytes at 48 kHz: 2.016 s; 18,750 frames of 768: 600 s.
  EXPECT_DOUBLE_EQ(Ac3DurationSeconds(112896, 448), 2.016);
  EXPECT_DOUBLE_EQ(Ac3DurationSeconds(18750 * 768, 192), 600.0);
  EXPECT_FLOAT_EQ(Ac3MegabytesPerChannel(2.016, 48000), 187.0f / 1024.0f);
  // 4094 - 44 = 4050 bytes at 56,000 bytes/s is about 3471 samples at 48 kHz, which is 13 whole
  // 256-sample blocks; the byte figure is four bytes for each of those 3471 samples.
  EXPECT_EQ(Ac3SilenceBlocks(4094, 44, 48000, 448), 13);
  EXPECT_EQ(Ac3SilenceBytes(4094, 44, 48000, 448), 4 * 3471);
  // With no bytes beyond the 44 of the header there is no silence.
  EXPECT_EQ(Ac3SilenceBlocks(44, 44, 48000, 448), 0);
}

TEST(Ac3Arithmetic, ChannelMasksAndTheirNames) {
  // acmod 0, dual mono, gets the same mask as 2/0 stereo; LFE adds 0x20.
  const int32_t expect[8] = {0x03, 0x01, 0x03, 0x07, 0x0B, 0x0F, 0x1B, 0x1F};
  const char *names[8] = {"2/0", "1/0", "2/0", "3/0", "2/1", "3/1", "2/2", "3/2"};
  const char *counts[8] = {"2", "1", "2", "3", "3", "4", "4", "5"};
  for (int acmod = 0; acmod < 8; ++acmod) {
    EXPECT_EQ(Ac3ChannelMask(acmod, 0), expect[acmod]);
    EXPECT_EQ(Ac3ChannelMask(acmod, 1), expect[acmod] | 0x20);
    EXPECT_EQ(std::string(Ac3ChannelSetName(expect[acmod])), std::string(names[acmod]) + " (" + counts[acmod] + ".0)");
    EXPECT_EQ(std::string(Ac3ChannelSetName(expect[acmod] | 0x20)),
              std::string(names[acmod]) + " + LFE (" + counts[acmod] + ".1)");
  }
  // A mask that belongs to no acmod has an empty name.
  EXPECT_STREQ(Ac3ChannelSetName(0x05), "");
}

TEST(Ac3Source, SizeLimitProbeAndWavWrapper) {
  const Bytes stream = Stereo();
  const std::string p2046 = TempPath("2046.ac3"), p2047 = TempPath("2047.ac3");
  WriteFile(p2046, Bytes(stream.begin(), stream.begin() + 2046));
  WriteFile(p2047, Bytes(stream.begin(), stream.begin() + 2047));
  auto src = std::make_unique<Ac3Source>();
  // One byte short of 2047: OpenAc3Source returns 1, while 2047 bytes open with 0.
  EXPECT_EQ(OpenAc3Source(src.get(), p2046.c_str(), nullptr), 1);
  EXPECT_EQ(OpenAc3Source(src.get(), p2047.c_str(), nullptr), 0);
  CloseAc3Source(src.get());
  // A missing file gives result 2.
  EXPECT_EQ(OpenAc3Source(src.get(), TempPath("missing.ac3").c_str(), nullptr), 2);

  Ac3SourceSummary sum{};
  ASSERT_EQ(ProbeAc3Source(Fixture("c51_48_448k.nodither.ac3").c_str(), &sum), 1);
  EXPECT_EQ(sum.sampleRateHz, 48000);
  // 0x1F for 3/2 plus 0x20 for LFE.
  EXPECT_EQ(sum.channelMask, 0x3F);
  EXPECT_EQ(sum.bitRateKbps, 448);
  EXPECT_FLOAT_EQ(sum.durationSec, 2.016f);
  EXPECT_FLOAT_EQ(sum.megabytesPerChannel, 187.0f / 1024.0f);
  EXPECT_EQ(ProbeAc3Source(Fixture("dualmono48.nodither.ac3").c_str(), &sum), 0);  // acmod 0
  // An empty path probes as 0.
  EXPECT_EQ(ProbeAc3Source("", &sum), 0);
  EXPECT_EQ(ProbeAc3Source(p2046.c_str(), &sum), 0);
  std::remove(p2046.c_str());
  std::remove(p2047.c_str());
}

Bytes Riff(const std::vector<std::pair<std::string, Bytes>> &chunks) {
  // The RIFF size field is left at zero. Each chunk is written as its id, a little-endian 32-bit
  // size and the body, with no pad byte after odd-sized bodies.
  Bytes out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const auto &[id, body] : chunks) {
    out.insert(out.end(), id.begin(), id.end());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(body.size() >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

TEST(Ac3Source, FindWavDataOffset) {
  // The fmt bodies are only filler bytes; the test looks only at the chunk layout.
  const Bytes fmt(16, 1), fmt18(18, 1), list(5, 'x');
  struct Case {
    const char *name;
    Bytes file;
    int64_t expect;
  };
  Bytes dataBody(100, 0);
  const Case cases[] = {
      {"fmt then data", Riff({{"fmt ", fmt}, {"data", dataBody}}), 44},
      {"fmt of 18 bytes, odd LIST chunk", Riff({{"fmt ", fmt18}, {"LIST", list}, {"data", dataBody}}),
       12 + 8 + 18 + 8 + 5 + 8},
      {"fmt not first", Riff({{"LIST", list}, {"fmt ", fmt}, {"data", dataBody}}), -1},
      {"no data chunk", Riff({{"fmt ", fmt}, {"LIST", list}}), -1},
      {"raw AC-3", Stereo(), -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath("wrap.wav");
    WriteFile(path, c.file);
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // An arbitrary starting position, to check that it is restored after the search.
    std::fseek(f, 7, SEEK_SET);
    EXPECT_EQ(FindWavDataOffset(f), c.expect);
    EXPECT_EQ(std::ftell(f), 7);  // the reading position is left alone
    std::fclose(f);
    std::remove(path.c_str());
  }
}

// ---- The ac3dec driver.

struct RunResult {
  int status;
  std::string out;
};

RunResult RunDriver(const std::string &args) {
  RunResult r{-1, ""};
  // stderr is discarded, so `out` holds only what the driver prints to stdout.
  r.out = fx::test::RunProgram(std::string(FX_BIN_DIR) + "ac3dec " + args + " 2>/dev/null", &r.status);
  return r;
}

std::vector<float> ReadFloatWav(const std::string &path, WavSourceInfo *info) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  // Returns the frame count and fills `info`; kWavReadFailed means the header could not be read.
  const uint32_t frames = ReadWavHeader(f, info);
  std::vector<float> data;
  if (frames != kWavReadFailed) {
    data.resize(static_cast<size_t>(frames) * info->channels);
    // A short read leaves nothing rather than a partly filled buffer.
    if (std::fread(data.data(), sizeof(float), data.size(), f) != data.size()) data.clear();
  }
  std::fclose(f);
  return data;
}

TEST(Ac3DecDriver, WritesTheSlotsAsFloatWavAndReportsFrames) {
  const std::string in = Fixture("c21_48_192k.nodither.ac3");
  const std::string out = TempPath("c21.wav");
  const RunResult r = RunDriver("--info " + in + " " + out);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Sample rate: 48000 Hz\nBit rate: 192 kbit/s\nChannels: 2/0 + LFE (2.1)\nacmod: 2\nlfeon: 1\n"
            "Channel mask: 0x23\nDialogue normalisation: -31 dB\n"
            "Dynamic range words (dynrng): none\nHeavy compression words (compr): none\nDuration: 2.016 s\n"
            "Total frames: 63\nBroken frames: 0\n");
  WavSourceInfo info{};
  const std::vector<float> pcm = ReadFloatWav(out, &info);
  // Format tag 3 is WAV's IEEE float format, with 32-bit samples.
  EXPECT_EQ(info.formatTag, 3);
  EXPECT_EQ(info.bitsPerSample, 32);
  EXPECT_EQ(info.channels, 3u);
  EXPECT_EQ(info.sampleRate, 48000u);
  const CoreOutput ref = DecodeCore(ReadFile(in));
  ASSERT_EQ(pcm.size(), ref.slots[0].size() * 3);
  for (size_t n = 0; n < ref.slots[0].size(); ++n)
    for (size_t c = 0; c < 3; ++c) ASSERT_EQ(pcm[n * 3 + c], ref.slots[c][n]) << n << " " << c;
  std::remove(out.c_str());
}

TEST(Ac3DecDriver, WavWrappedInputStartsWithTheSilenceCorrection) {
  const Bytes stream = Stereo();
  Bytes fmt(16, 0);
  // A data chunk header with size 0, added by hand after the fmt chunk, with the raw stream right
  // after it.
  const Bytes wrapped = Join({Riff({{"fmt ", fmt}}), Bytes{'d', 'a', 't', 'a', 0, 0, 0, 0}, stream});
  const std::string in = TempPath("wrapped.wav"), out = TempPath("wrapped_out.wav");
  WriteFile(in, wrapped);
  const RunResult r = RunDriver(in + " " + out);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Total frames: 63\nBroken frames: 0\n");
  WavSourceInfo info{};
  const std::vector<float> pcm = ReadFloatWav(out, &info);
  // First header read once the first 2047-byte chunk was in: 2047 - 44 bytes.
  const size_t silence = static_cast<size_t>(Ac3SilenceBlocks(2047, 44, 48000, 192)) * 256;
  EXPECT_EQ(silence, 15u * 256);
  const CoreOutput ref = DecodeCore(stream);
  ASSERT_EQ(pcm.size(), (silence + ref.slots[0].size()) * 2);
  // Both interleaved channels are zero throughout the leading silence.
  for (size_t n = 0; n < silence * 2; ++n) ASSERT_EQ(pcm[n], 0.0f);
  // After the silence, the right channel (slot 1) must match the plain decode sample for sample.
  for (size_t n = 0; n < ref.slots[0].size(); ++n) ASSERT_EQ(pcm[(silence + n) * 2 + 1], ref.slots[1][n]);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

TEST(Ac3DecDriver, CountsBrokenFramesAndRefusesBadInput) {
  std::vector<Bytes> f = SplitFrames(Stereo());
  // One flipped bit in frame 3: one broken frame, with all 63 frames still counted.
  f[3][100] ^= 0x01;
  const std::string damaged = TempPath("damaged.ac3"), text = TempPath("text.ac3"),
                    out = TempPath("o.wav");
  WriteFile(damaged, Join(f));
  WriteFile(text, Bytes(5000, 'a'));
  const std::string zeros = TempPath("zeros.ac3");
  // 1 MiB of zeros, which the sync search gives up on as in the earlier test.
  WriteFile(zeros, Bytes(1 << 20, 0));
  RunResult r = RunDriver(damaged + " " + out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Total frames: 63\nBroken frames: 1\n");
  std::remove(out.c_str());
  for (const std::string &bad : {text, zeros, TempPath("missing.ac3")}) {
    SCOPED_TRACE(bad);
    r = RunDriver(bad + " " + out);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    // A failed run leaves no output file behind.
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "no output file is left behind";
    r = RunDriver("--info " + bad);
    // --info on bad input exits with status 1 and prints nothing to stdout.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
  }
  std::remove(zeros.c_str());
  // An input without --info and without an output is a usage error.
  EXPECT_NE(RunDriver(damaged).status, 0);  // usage
  // The input named as output is refused and left as it was.
  EXPECT_NE(RunDriver(damaged + " " + damaged).status, 0);
  EXPECT_EQ(ReadFile(damaged), Join(f));
  std::remove(damaged.c_str());
  std::remove(text.c_str());
}

// Duration of a raw stream as ffprobe measures it, in seconds.
double FfprobeDuration(const std::string &path) {
  // ShellQuote keeps path characters from being read by the shell; with no output from ffprobe, -1
  // is returned.
  const std::string out = fx::test::RunProgram("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                               fx::test::ShellQuote(path));
  return out.empty() ? -1 : std::atof(out.c_str());
}

// A stereo stream of 18,750 frames of 768 bytes at 48 kHz: exactly 600 s.
Bytes TenMinutes() {
  const std::vector<Bytes> f = SplitFrames(Stereo());
  Bytes stream;
  // 18,750 * 768 bytes, the exact final size.
  stream.reserve(18750 * 768);
  for (size_t i = 0; i < 18750; ++i) stream.insert(stream.end(), f[i % f.size()].begin(), f[i % f.size()].end());
  return stream;
}

TEST(Ac3DecDriver, InfoWithoutAnOutputOnlyDescribesTheStream) {
  Bytes stream = TenMinutes();
  const std::string in = TempPath("ten_minutes.ac3");
  WriteFile(in, stream);
  const RunResult r = RunDriver("--info " + in);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Sample rate: 48000 Hz\nBit rate: 192 kbit/s\nChannels: 2/0 (2.0)\nacmod: 2\nlfeon: 0\n"
            "Channel mask: 0x03\nDialogue normalisation: -31 dB\n"
            "Dynamic range words (dynrng): none\nHeavy compression words (compr): none\nDuration: 600.000 s\n"
            "Total frames: 18750\nBroken frames: 0\n");
  EXPECT_NEAR(FfprobeDuration(in), 600.0, 1e-6);
  // A damaged frame is counted by the header scan too.
  stream[100 * 768 + 400] ^= 0x40;
  WriteFile(in, stream);
  const RunResult damaged = RunDriver("--info " + in);
  EXPECT_NE(damaged.out.find("Duration: 600.000 s\nTotal frames: 18750\nBroken frames: 1\n"),
            std::string::npos) << damaged.out;
  std::remove(in.c_str());
}

// The names in a folder other than `except`.
std::vector<std::string> Names(const std::string &folder, const std::string &except) {
  std::vector<std::string> names;
  // Only entry names are kept; the list is sorted so it can be compared with a fixed list.
  for (const auto &e : std::filesystem::directory_iterator(folder))
    if (e.path().filename() != except) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An interrupted or failed run keeps an older output as it was and leaves no
// partial file; the exit status tells a signal (128 + it) from a failure.
TEST(Ac3DecDriver, InterruptedOrFailedRunsKeepTheOlderOutput) {
  fx::test::TempFolder tmp("fx-ac3dec");
  // Everything stays in a private folder, so Names sees only the files this test and the driver
  // create.
  const std::string d = tmp.Path(), in = d + "in.ac3", out = d + "out.wav", err = d + "err.txt";
  WriteFile(in, TenMinutes());
  struct Case {
    const char *name;
    int signal;      // sent once the partial file exists; 0: none
    int fileLimit;   // the shell's "ulimit -f" (KiB): writes past it fail
    int status;
    const char *says;
  };
  // The exit status for a signal is 128 plus the signal's number: SIGINT 2 gives 130, SIGTERM 15
  // gives 143, SIGHUP 1 gives 129.
  const Case cases[] = {
      {"Ctrl+C", SIGINT, 0, 130, "interrupted; "},
      {"SIGTERM", SIGTERM, 0, 143, "interrupted; "},
      {"SIGHUP", SIGHUP, 0, 129, "interrupted; "},
      {"write fails", 0, 64, 1, "cannot write " },
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The "old" output that each case must leave in place.
    WriteFile(out, Bytes{'o', 'l', 'd'});
    std::vector<std::string> args = {std::string(FX_BIN_DIR) + "ac3dec", in, out};
    // A shell ignores SIGXFSZ and sets the file size limit, then execs ac3dec with $0 as its path
    // and $@ as in and out. A write past the limit then fails with an error instead of killing the
    // process.
    if (c.fileLimit > 0)
      args = {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f " + std::to_string(c.fileLimit) + "; exec \"$0\" \"$@\"",
              args[0], in, out};
    fx::test::BackgroundProgram run(args, err);
    ASSERT_TRUE(run.Started());
    if (c.signal != 0) {
      // A third entry besides in.ac3 and out.wav is the partial output; the signal is sent only
      // once it exists.
      ASSERT_TRUE(fx::test::WaitUntil([&] { return Names(d, "err.txt").size() > 2; }));  // the partial file
      run.Signal(c.signal);
    }
    EXPECT_EQ(run.Wait(), c.status);
    EXPECT_NE(fx::test::ReadText(err).find(c.says + out), std::string::npos) << fx::test::ReadText(err);
    EXPECT_EQ(ReadFile(out), (Bytes{'o', 'l', 'd'}));
    // Only the input and the old output remain; no partial file is left.
    EXPECT_EQ(Names(d, "err.txt"), (std::vector<std::string>{"in.ac3", "out.wav"}));
  }
}

// A FIFO or a device named as output is refused before anything is opened
// (a FIFO without a reader would block) and is never replaced or removed.
TEST(Ac3DecDriver, SpecialFilesAtTheOutputAreRefusedAndKept) {
  fx::test::TempFolder tmp("fx-ac3dec");
  const std::string d = tmp.Path(), in = d + "in.ac3", err = d + "err.txt";
  WriteFile(in, Stereo());
  // A FIFO with no reader; the driver must refuse it without opening it.
  ASSERT_EQ(mkfifo((d + "fifo").c_str(), 0600), 0);
  struct Case {
    const char *name;
    const char *kind;
  };
  std::vector<Case> cases = {{"fifo", "a FIFO"}};
  // Private nodes like /dev/full and /dev/null (when nodes can be made here).
  if (mknod((d + "full").c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0 &&
      mknod((d + "null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
    cases.push_back({"full", "a character device"});
    cases.push_back({"null", "a character device"});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = d + c.name;
    struct stat before {};
    ASSERT_EQ(lstat(out.c_str(), &before), 0);
    fx::test::BackgroundProgram run({std::string(FX_BIN_DIR) + "ac3dec", in, out}, err);
    EXPECT_EQ(run.Wait(20), 1);
    EXPECT_NE(fx::test::ReadText(err).find(out + " is " + c.kind + ", not a regular file"), std::string::npos)
        << fx::test::ReadText(err);
    struct stat after {};
    ASSERT_EQ(lstat(out.c_str(), &after), 0);
    // The same inode and mode show the special file was neither replaced nor changed.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
  EXPECT_EQ(Names(d, "err.txt").size(), cases.size() + 1);  // no partial file
}

TEST(Ac3Source, DurationFromTheFrameCountAgreesWithFfprobeOnEveryLayout) {
  for (const char *name : {"mono48_96k.ac3", "dualmono48.nodither.ac3", "stereo44_128k.nodither.ac3",
                           "c30_48_256k.nodither.ac3", "quad_44_192k_cpl.ac3", "c41_48_384k.nodither.ac3",
                           "c51_32_320k.ac3", "c51_44_384k.nodither.ac3", "c51_48_448k.nodither.ac3"}) {
    SCOPED_TRACE(name);
    Ac3StreamSummary sum{};
    // Returns 0 on success and counts the frames from the headers, with no decoding.
    ASSERT_EQ(SummarizeAc3Source(Fixture(name).c_str(), &sum), 0);
    EXPECT_EQ(sum.brokenFrames, 0);
    // The header count must equal the number of frames the full decode produced.
    EXPECT_EQ(sum.frames, DecodeCore(ReadFile(Fixture(name))).frames);
    EXPECT_NEAR(sum.durationSec, FfprobeDuration(Fixture(name)), 0.001);
    Ac3SourceSummary probe{};
    // ProbeAc3Source does not give 1 for every layout (dual mono gives 0), so the two durations
    // are compared only when it does.
    if (ProbeAc3Source(Fixture(name).c_str(), &probe) == 1) {
      EXPECT_NEAR(probe.durationSec, sum.durationSec, 0.001);
    }
  }
}

TEST(Ac3DecDriver, HelpVersionAndUsage) {
  struct Case {
    const char *args;
    int status;
    const char *starts;  // stdout begins with this
  };
  const Case cases[] = {
      {"--help", 0, "usage: ac3dec [--info] INPUT [OUTPUT.wav]\n"},
      {"-h", 0, "usage: ac3dec [--info] INPUT [OUTPUT.wav]\n"},
      {"--version", 0, "ac3dec (Ferrox Pro) "},
      {"-V", 0, "ac3dec (Ferrox Pro) "},
      {"", 2, ""},
      {"--bogus in.ac3", 2, ""},
      {"a.ac3 b.wav c.wav", 2, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = RunDriver(c.args);
    EXPECT_EQ(r.status, c.status);
    // rfind with start position 0 finds `starts` only as a prefix, so this checks how stdout
    // begins.
    EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << r.out;
    if (c.status != 0) {
      // Usage errors print nothing to stdout and exit with status 2.
      EXPECT_EQ(r.out, "");
    }
  }
}

}  // namespace
