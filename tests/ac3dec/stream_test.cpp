// Stream reader, audio-block parser edge cases, sources, arithmetic and the
// ac3dec driver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "ac3_internal.h"
#include "ac3_test_util.h"
#include "ferrox/test/process.h"
#include "ferrox/wavfile.h"
#include "synth_frame.h"

using namespace fx::wavfile;

using namespace fx::ac3;
using namespace fx::ac3::test;

namespace {

std::string Fixture(const std::string &name) { return std::string(FX_FIXTURES_DIR) + "ac3/" + name; }

std::string TempPath(const std::string &name) {
  return ::testing::TempDir() + "ac3dec_" + std::to_string(getpid()) + "_" + name;
}

// The frames of a stream (back to back).
std::vector<Bytes> SplitFrames(const Bytes &s) {
  std::vector<Bytes> frames;
  for (size_t pos = 0; pos + 5 <= s.size();) {
    const size_t len = FrameLength(&s[pos]);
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

Bytes Stereo() { return ReadFile(Fixture("stereo48_192k.nodither.ac3")); }

// Samples of slot `c` from `from` (in samples) on.
std::vector<float> Tail(const CoreOutput &o, size_t c, size_t from) {
  return std::vector<float>(o.slots[c].begin() + static_cast<long>(from), o.slots[c].end());
}

// ---- Sync search, CRC and resynchronisation.

TEST(Ac3Stream, FalseSyncIsRejectedAndTheSearchResumesAfterItsBody) {
  std::vector<Bytes> f = SplitFrames(Stereo());
  f.resize(6);
  // 0B 77, crc1, fscod 0 / frmsizecod 0 (body of 123 bytes), then 200 bytes of
  // filler without a sync word: the rejected body ends inside the filler.
  Bytes junk = {0x0B, 0x77, 0x12, 0x34, 0x00};
  for (int i = 0; i < 200; ++i) junk.push_back(static_cast<uint8_t>(0x20 + i % 50));
  const Bytes stream = Join({f[0], junk, f[1], f[2], f[3], f[4], f[5]});
  CoreOutput o = DecodeCore(stream);
  ASSERT_EQ(o.openResult, 0);
  EXPECT_EQ(o.frames, 7);
  EXPECT_EQ(o.broken, 1);
  EXPECT_EQ(o.slots[0].size(), 6u * 1536);
}

TEST(Ac3Stream, Fscod3AndFrameSizeCodesAbove37AreRejectedWithoutReadingABody) {
  std::vector<Bytes> f = SplitFrames(Stereo());
  for (uint8_t code : {uint8_t{0xC0 | 20}, uint8_t{38}, uint8_t{63}, uint8_t{0x40 | 45}}) {
    SCOPED_TRACE(static_cast<int>(code));
    const Bytes bad = {0x0B, 0x77, 0x00, 0x00, code};
    CoreOutput o = DecodeCore(Join({f[0], bad, f[1], f[2]}));
    ASSERT_EQ(o.openResult, 0);
    EXPECT_EQ(o.frames, 4);
    EXPECT_EQ(o.broken, 1);
    EXPECT_EQ(o.slots[0].size(), 3u * 1536);  // the frame right after the bad header decodes
  }
}

TEST(Ac3Stream, DamagedFramesAreDroppedAndDecodingResynchronises) {
  const Bytes clean = Stereo();
  const std::vector<Bytes> f = SplitFrames(clean);
  const CoreOutput ref = DecodeCore(clean);
  struct Case {
    const char *name;
    Bytes stream;
    int frames;  // calls that returned a frame result
    size_t lost; // frames missing from the output, from frame 5 on
  };
  std::vector<Bytes> flipped = f;
  flipped[5][300] ^= 0x10;
  // Frame 5 cut short: its body copy takes in the start of frame 6, whose sync
  // word is then gone, so frame 6 is lost with it.
  std::vector<Bytes> truncated = f;
  truncated[5].resize(400);
  const int n = static_cast<int>(f.size());
  const Case cases[] = {
      {"byte flipped", Join(flipped), n, 1},
      {"frame truncated", Join(truncated), n - 1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CoreOutput o = DecodeCore(c.stream);
    ASSERT_EQ(o.openResult, 0);
    EXPECT_EQ(o.frames, c.frames);
    EXPECT_EQ(o.broken, 1);
    // From the second block after the gap on (the first still overlaps with
    // frame 4) the output equals the clean decode.
    ASSERT_EQ(o.slots[0].size(), ref.slots[0].size() - c.lost * 1536);
    for (size_t ch = 0; ch < 2; ++ch)
      EXPECT_EQ(Tail(o, ch, 5 * 1536 + 256), Tail(ref, ch, (5 + c.lost) * 1536 + 256));
  }
}

TEST(Ac3Stream, LeadingGarbageAndAStreamCutInsideAFrame) {
  const Bytes clean = Stereo();
  const CoreOutput ref = DecodeCore(clean);
  Bytes garbage(3000);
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
    g[104] = 0x00;
    CoreOutput o = DecodeCore(Join({g, clean}));
    ASSERT_EQ(o.openResult, 0);
    EXPECT_EQ(o.slots, ref.slots);
  }
  {
    SCOPED_TRACE("cut inside the last frame");
    Bytes cut(clean.begin(), clean.end() - 300);
    CoreOutput o = DecodeCore(cut);
    EXPECT_EQ(o.frames, ref.frames);
    EXPECT_EQ(o.broken, 1);
    EXPECT_EQ(o.slots[0].size(), ref.slots[0].size() - 1536);
  }
  {
    SCOPED_TRACE("no AC-3 at all");
    EXPECT_NE(DecodeCore(garbage).openResult, 0);
  }
}

TEST(Ac3Stream, OutputDoesNotDependOnHowTheInputIsChunked) {
  Bytes s = Stereo();
  s.resize(768 * 8);
  const CoreOutput ref = DecodeCore(s, s.size());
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
      EXPECT_EQ(energy, 0.0);
    }
  }
}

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
  auto clock8 = [](uint16_t s) {
    for (int i = 0; i < 8; ++i) s = static_cast<uint16_t>((s & 0x8000) ? (s << 1) ^ 0xA011 : s << 1);
    return s;
  };
  uint16_t table = 1, bits = 1;
  for (int i = 0; i < 5000; ++i) {
    const int v = fx::ac3::NextDither(table);
    bits = clock8(bits);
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
  for (uint32_t i = 0; i < seq.length; ++i) ASSERT_EQ(seq.value[i], fx::ac3::NextDither(st)) << i;
  EXPECT_EQ(st, 1);
  // The register value 0xFFFF gives -1: find its predecessor and step onto it.
  for (uint32_t s = 0; s < 65536; ++s) {
    if (clock8(static_cast<uint16_t>(s)) != 0xFFFF) continue;
    uint16_t st = static_cast<uint16_t>(s);
    EXPECT_EQ(fx::ac3::NextDither(st), 0);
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
  const Bytes stream = Join({frame(-1), frame(9), frame(-1), frame(10), frame(-1)});
  // Decode frame by frame and watch langcod.
  struct In {
    const Bytes *d;
    size_t pos;
  } in{&stream, 0};
  std::memset(state.get(), 0, sizeof *state);
  state->refillContext = &in;
  auto refill = [](Ac3DecoderState *s) {
    auto *i = static_cast<In *>(s->refillContext);
    s->inPtr = i->d->data() + i->pos;
    s->inEnd = i->d->data() + i->d->size();
    i->pos = i->d->size();
    s->endOfInput = 1;
  };
  ASSERT_EQ(OpenAc3Decoder(state.get(), refill, [](Ac3DecoderState *) {}), 0);
  std::vector<int> seen;
  while (!Ac3InputDrained(state.get())) {
    ASSERT_EQ(DecodeAc3Frame(state.get()), kAc3Ok);
    seen.push_back(state->info.langcod);
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 9, 9, 10, 10}));
}

// ---- Decoder instances.

TEST(Ac3Decoder, EveryStreamStartsWithClearedOverlapAndDecodersRunInParallel) {
  const Bytes a = ReadFile(Fixture("c51_48_448k.nodither.ac3"));
  const Bytes b = Stereo();
  const CoreOutput a1 = DecodeCore(a);
  const CoreOutput b1 = DecodeCore(b);
  // A second run in the same process gives the same samples, first block included.
  EXPECT_EQ(DecodeCore(a).slots, a1.slots);
  CoreOutput a2, b2;
  std::thread ta([&] { a2 = DecodeCore(a); });
  std::thread tb([&] { b2 = DecodeCore(b); });
  ta.join();
  tb.join();
  EXPECT_EQ(a2.slots, a1.slots);
  EXPECT_EQ(b2.slots, b1.slots);
}

// ---- Arithmetic, masks, sources.

TEST(Ac3Arithmetic, ByteRateLengthPositionAndSilence) {
  EXPECT_EQ(Ac3BytesPerSecond(448), 57344);
  EXPECT_EQ(Ac3BytesPerSecond(192), 24576);
  EXPECT_EQ(Ac3BytesPerSecond(0), 0);
  EXPECT_EQ(Ac3BytesToMs(57344, 448), 1000);
  EXPECT_EQ(Ac3BytesToMs(57343, 448), 999);
  EXPECT_EQ(Ac3BytesToMs(100000, 0), 200);  // no stream known yet: bytes / 500
  EXPECT_DOUBLE_EQ(Ac3DurationSeconds(112896, 448), 1.96875);
  EXPECT_FLOAT_EQ(Ac3MegabytesPerChannel(1.96875, 48000), 93.0f / 1024.0f);
  EXPECT_EQ(Ac3SilenceBlocks(4094, 44, 48000, 448), 13);
  EXPECT_EQ(Ac3SilenceBytes(4094, 44, 48000, 448), 4 * 3390);
  EXPECT_EQ(Ac3SilenceBlocks(44, 44, 48000, 448), 0);
}

TEST(Ac3Arithmetic, ChannelMasks) {
  const int32_t expect[8] = {0x03, 0x01, 0x03, 0x07, 0x0B, 0x0F, 0x1B, 0x1F};
  for (int acmod = 0; acmod < 8; ++acmod) {
    EXPECT_EQ(Ac3ChannelMask(acmod, 0), expect[acmod]);
    EXPECT_EQ(Ac3ChannelMask(acmod, 1), expect[acmod] | 0x20);
  }
}

TEST(Ac3Source, SizeLimitProbeAndWavWrapper) {
  const Bytes stream = Stereo();
  const std::string p2046 = TempPath("2046.ac3"), p2047 = TempPath("2047.ac3");
  WriteFile(p2046, Bytes(stream.begin(), stream.begin() + 2046));
  WriteFile(p2047, Bytes(stream.begin(), stream.begin() + 2047));
  auto src = std::make_unique<Ac3Source>();
  EXPECT_EQ(OpenAc3Source(src.get(), p2046.c_str(), nullptr), 1);
  EXPECT_EQ(OpenAc3Source(src.get(), p2047.c_str(), nullptr), 0);
  CloseAc3Source(src.get());
  EXPECT_EQ(OpenAc3Source(src.get(), TempPath("missing.ac3").c_str(), nullptr), 2);

  Ac3SourceSummary sum{};
  ASSERT_EQ(ProbeAc3Source(Fixture("c51_48_448k.nodither.ac3").c_str(), &sum), 1);
  EXPECT_EQ(sum.sampleRateHz, 48000);
  EXPECT_EQ(sum.channelMask, 0x3F);
  EXPECT_EQ(sum.bitRateKbps, 448);
  EXPECT_FLOAT_EQ(sum.durationSec, 1.96875f);
  EXPECT_FLOAT_EQ(sum.megabytesPerChannel, 93.0f / 1024.0f);
  EXPECT_EQ(ProbeAc3Source(Fixture("dualmono48.nodither.ac3").c_str(), &sum), 0);  // acmod 0
  EXPECT_EQ(ProbeAc3Source("", &sum), 0);
  EXPECT_EQ(ProbeAc3Source(p2046.c_str(), &sum), 0);
  std::remove(p2046.c_str());
  std::remove(p2047.c_str());
}

Bytes Riff(const std::vector<std::pair<std::string, Bytes>> &chunks) {
  Bytes out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const auto &[id, body] : chunks) {
    out.insert(out.end(), id.begin(), id.end());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(body.size() >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

TEST(Ac3Source, FindWavDataOffset) {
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
  r.out = fx::test::RunProgram(std::string(FX_BIN_DIR) + "ac3dec " + args + " 2>/dev/null", &r.status);
  return r;
}

std::vector<float> ReadFloatWav(const std::string &path, WavSourceInfo *info) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  const uint32_t frames = ReadWavHeader(f, info);
  std::vector<float> data;
  if (frames != kWavReadFailed) {
    data.resize(static_cast<size_t>(frames) * info->channels);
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
            "Sample rate: 48000 Hz\nBit rate: 192 kbit/s\nacmod: 2\nlfeon: 1\n"
            "Channel mask: 0x23\nDuration: 1.969 s\nTotal frames: 63\nBroken frames: 0\n");
  WavSourceInfo info{};
  const std::vector<float> pcm = ReadFloatWav(out, &info);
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
  for (size_t n = 0; n < silence * 2; ++n) ASSERT_EQ(pcm[n], 0.0f);
  for (size_t n = 0; n < ref.slots[0].size(); ++n) ASSERT_EQ(pcm[(silence + n) * 2 + 1], ref.slots[1][n]);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

TEST(Ac3DecDriver, CountsBrokenFramesAndRefusesBadInput) {
  std::vector<Bytes> f = SplitFrames(Stereo());
  f[3][100] ^= 0x01;
  const std::string damaged = TempPath("damaged.ac3"), text = TempPath("text.ac3"),
                    out = TempPath("o.wav");
  WriteFile(damaged, Join(f));
  WriteFile(text, Bytes(5000, 'a'));
  RunResult r = RunDriver(damaged + " " + out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Total frames: 63\nBroken frames: 1\n");
  std::remove(out.c_str());
  for (const std::string &bad : {text, TempPath("missing.ac3")}) {
    SCOPED_TRACE(bad);
    r = RunDriver(bad + " " + out);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "no output file is left behind";
  }
  EXPECT_NE(RunDriver(damaged).status, 0);  // usage
  // The input named as output is refused and left as it was.
  EXPECT_NE(RunDriver(damaged + " " + damaged).status, 0);
  EXPECT_EQ(ReadFile(damaged), Join(f));
  std::remove(damaged.c_str());
  std::remove(text.c_str());
}

}  // namespace
