/*
 * Checks the WAV writer and reader against byte images built by hand, both through temporary files
 * and through in-memory streams. The writer is always used as WriteWavHeader, then the samples,
 * then FinishWavHeader, which patches the sizes once the length is known. It may also turn the
 * file into RF64 and shift the samples. The reader tests rely on ReadWavHeader leaving the stream
 * at the first sample byte and filling WavSourceInfo with the frame count, data end, missing bytes
 * and error text. Converter tests check single sample values against the expected float or 16-bit
 * results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ferrox/wavfile.h"

using namespace fx::wavfile;

namespace {

using Bytes = std::vector<uint8_t>;

// Appends n raw bytes; the chunk IDs go through here, so only their first 4 characters are
// written.
void Append(Bytes &b, const void *p, size_t n) {
  auto *c = static_cast<const uint8_t *>(p);
  b.insert(b.end(), c, c + n);
}
// Writes little-endian, lowest byte first, as every RIFF size and field needs; 48000 becomes 80 BB
// 00 00.
void AppendU32(Bytes &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void AppendU16(Bytes &b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// The size field holds the unpadded body length; the pad byte after an odd body is optional, so
// tests can build files with or without it.
void AppendChunk(Bytes &b, const char *id, const Bytes &body, bool pad = false) {
  Append(b, id, 4);
  AppendU32(b, static_cast<uint32_t>(body.size()));
  Append(b, body.data(), body.size());
  if (pad && (body.size() & 1)) b.push_back(0);
}
// Byte rate and block align come from the other fields, e.g. stereo 16-bit at 44100 gives 176400
// and 4. A nonzero extra writes cbSize and then that many 0xAB filler bytes.
Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t extra = 0) {
  Bytes f;
  AppendU16(f, tag);
  AppendU16(f, channels);
  AppendU32(f, rate);
  AppendU32(f, rate * channels * bits / 8);
  AppendU16(f, static_cast<uint16_t>(channels * bits / 8));
  AppendU16(f, bits);
  if (extra) {
    AppendU16(f, extra);
    f.resize(f.size() + extra, 0xAB);
  }
  return f;
}
// WAVE_FORMAT_EXTENSIBLE with the sub-format GUID {code-0000-0010-8000-00AA00389B71};
// `tail` replaces the GUID's last byte.
Bytes Ext(uint32_t code, uint16_t channels, uint32_t rate, uint16_t bits, uint8_t tail = 0x71) {
  // The 16-byte plain format is followed by cbSize 22, the valid bits, a channel mask (3 for
  // stereo, 4 otherwise), the 4-byte code and the 12 fixed GUID bytes.
  Bytes f = Fmt(kWaveFormatExtensible, channels, rate, bits);
  AppendU16(f, 22);
  AppendU16(f, bits);
  AppendU32(f, channels == 2 ? 3 : 4);
  AppendU32(f, code);
  const uint8_t rest[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, tail};
  Append(f, rest, sizeof rest);
  return f;
}
// The pad flag applies only to the inner chunks; the outer RIFF size is the whole body, including
// "WAVE" and any pad bytes.
Bytes Riff(const std::vector<std::pair<const char *, Bytes>> &chunks, bool pad = false) {
  Bytes body;
  Append(body, "WAVE", 4);
  for (const auto &[id, c] : chunks) AppendChunk(body, id, c, pad);
  Bytes out;
  AppendChunk(out, "RIFF", body);
  return out;
}

// The stream reads straight from the data member, so data must stay alive and unchanged while f is
// used; f is null if fmemopen fails, and the destructor only closes a non-null stream.
struct MemFile {
  explicit MemFile(Bytes b) : data(std::move(b)) {
    f = fmemopen(data.data(), data.size(), "rb");
  }
  ~MemFile() {
    if (f) fclose(f);
  }
  Bytes data;
  FILE *f;
};

TEST(WavWriter, HeaderBytesAndFinish) {
  WAVEFORMATEX fmt{1, 1, 48000, 96000, 2, 16, 0};
  FILE *f = tmpfile();
  ASSERT_TRUE(WriteWavHeader(&fmt, f));
  FinishWavHeader(&fmt, f);  // no samples
  // The 46 bytes are 12 for RIFF/WAVE, 8 + 18 for the fmt chunk (cbSize 0 still takes two bytes)
  // and 8 for the data header.
  ASSERT_EQ(ftell(f), 46);
  Bytes b(46);
  rewind(f);
  ASSERT_EQ(fread(b.data(), 1, 46, f), 46u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  // Expected fmt bytes: size 0x12 = 18, tag 1, one channel, 48000 as 80 BB, byte rate 96000 as 00
  // 77 01, block align 2, 16 bits, cbSize 0.
  const uint8_t expect[] = {0x12, 0, 0, 0, 1, 0, 1, 0, 0x80, 0xBB, 0, 0, 0x00, 0x77, 0x01,
                            0,    2, 0, 16, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(b.data() + 16, expect, sizeof(expect)));
  // With no samples, the RIFF size is 46 - 8 = 38.
  EXPECT_EQ(b[4] | b[5] << 8, 38);
  EXPECT_EQ(std::string(b.begin() + 38, b.begin() + 42), "data");
  EXPECT_EQ(b[42] | b[43] << 8 | b[44] << 16 | b[45] << 24, 0);

  // 176,400 bytes of samples: RIFF size 176,438 (cbSize 0), data size 176,400.
  std::vector<uint8_t> samples(176400, 0x11);
  fseek(f, 0, SEEK_END);
  fwrite(samples.data(), 1, samples.size(), f);
  FinishWavHeader(&fmt, f);
  rewind(f);
  WavSourceInfo info;
  // 176400 bytes divided by a block align of 2 gives 88200 frames.
  EXPECT_EQ(ReadWavHeader(f, &info), 88200u);
  EXPECT_EQ(info.dataEnd, 46u + 176400u);
  // The reader stops at the first sample byte, right after the 46-byte header.
  EXPECT_EQ(ftell(f), 46);
  fseek(f, 4, SEEK_SET);
  uint8_t s[4];
  fread(s, 1, 4, f);
  EXPECT_EQ(s[0] | s[1] << 8 | s[2] << 16 | s[3] << 24, 176438);
  fclose(f);
}

TEST(WavWriter, ExtraFormatBytesShiftTheDataHeader) {
  struct {
    WAVEFORMATEX fmt;
    uint8_t extra[2];
  } rec{{2, 2, 44100, 44359, 1024, 4, 2}, {0xF4, 0x03}};
  FILE *f = tmpfile();
  ASSERT_TRUE(WriteWavHeader(&rec.fmt, f));
  fputc(7, f);
  FinishWavHeader(&rec.fmt, f);
  // 12 + 8 + 20 + 8 = 48 header bytes, plus the one sample byte.
  Bytes b(49);
  rewind(f);
  ASSERT_EQ(fread(b.data(), 1, 49, f), 49u);
  EXPECT_EQ(b[16], 20);  // fmt size 18 + 2
  EXPECT_EQ(b[38], 0xF4);
  EXPECT_EQ(std::string(b.begin() + 40, b.begin() + 44), "data");
  EXPECT_EQ(b[44], 1);  // data size: one byte
  EXPECT_EQ(b[4], 41);  // RIFF size: 49 - 8
  fclose(f);
}

uint32_t U32(const Bytes &b, size_t at) {
  // The top byte is cast before the shift: once promoted to int, a byte of 0x80 or more shifted by
  // 24 would overflow the sign bit.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint64_t U64(const Bytes &b, size_t at) { return U32(b, at) | static_cast<uint64_t>(U32(b, at + 4)) << 32; }

// Sizes the buffer from ftell at the end, rewinds, and leaves the stream at the end once the read
// is done.
Bytes WholeFile(FILE *f) {
  fseek(f, 0, SEEK_END);
  Bytes b(static_cast<size_t>(ftell(f)));
  rewind(f);
  EXPECT_EQ(fread(b.data(), 1, b.size(), f), b.size());
  return b;
}

// 24-bit PCM goes out as WAVE_FORMAT_EXTENSIBLE, float as tag 3; both keep
// 36 bytes (a JUNK chunk after the format) for a later ds64 chunk, which
// readers skip. 16-bit keeps the plain 46-byte header.
TEST(WavWriter, WideFormatsAndTheirHeaders) {
  // The expected header sizes: 46 for plain; 46 + 36 = 82 for float; 46 + 22 + 36 = 104 for
  // extensible.
  struct Case {
    WavSampleFormat format;
    uint16_t channels, tag, cbSize;
    uint32_t header;
  } cases[] = {
      {WavSampleFormat::kS16, 1, 1, 0, 46},
      {WavSampleFormat::kS24, 2, kWaveFormatExtensible, 22, 104},
      {WavSampleFormat::kF32, 2, 3, 0, 82},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(WavSampleFormatName(c.format));
    const WavFormatRecord rec = MakeWavFormat(c.format, 48000, c.channels);
    const size_t bytes = WavSampleBytes(c.format);
    EXPECT_EQ(rec.format.wFormatTag, c.tag);
    EXPECT_EQ(rec.format.cbSize, c.cbSize);
    EXPECT_EQ(rec.format.nBlockAlign, c.channels * bytes);
    EXPECT_EQ(rec.format.nAvgBytesPerSec, 48000u * c.channels * bytes);
    EXPECT_EQ(WavHeaderSize(&rec.format), c.header);
    FILE *f = tmpfile();
    ASSERT_TRUE(WriteWavHeader(&rec.format, f));
    // Six frames of filler, so the reader must count exactly 6.
    const Bytes samples(6 * c.channels * bytes, 0x5A);
    fwrite(samples.data(), 1, samples.size(), f);
    ASSERT_TRUE(FinishWavHeader(&rec.format, f));
    const Bytes b = WholeFile(f);
    ASSERT_EQ(b.size(), c.header + samples.size());
    EXPECT_EQ(U32(b, 4), b.size() - 8);
    EXPECT_EQ(U32(b, 16), 18u + c.cbSize);
    EXPECT_EQ(std::string(b.begin() + c.header - 8, b.begin() + c.header - 4), "data");
    EXPECT_EQ(U32(b, c.header - 4), samples.size());
    // Only the headers that reserve room hold a JUNK chunk, and it sits after the fmt chunk, at 38
    // + cbSize.
    if (c.header > 46u + c.cbSize) {
      EXPECT_EQ(std::string(b.begin() + 38 + c.cbSize, b.begin() + 42 + c.cbSize), "JUNK");
    }
    if (c.cbSize == 22) {
      EXPECT_EQ(b[38] | b[39] << 8, 24);  // valid bits
      EXPECT_EQ(U32(b, 40), 3u);          // front left, front right
      const uint8_t pcmGuid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
      EXPECT_EQ(std::memcmp(b.data() + 44, pcmGuid, 16), 0);
    }
    rewind(f);
    WavSourceInfo info;
    EXPECT_EQ(ReadWavHeader(f, &info), 6u);
    EXPECT_EQ(info.bitsPerSample, 8 * bytes);
    EXPECT_EQ(info.formatTag, c.format == WavSampleFormat::kF32 ? 3 : 1);
    // The reader lands past the JUNK chunk, at the first sample byte.
    EXPECT_EQ(ftell(f), c.header);
    fclose(f);
  }
  EXPECT_EQ(ParseWavSampleFormat("s24"), WavSampleFormat::kS24);
  EXPECT_EQ(ParseWavSampleFormat("f32"), WavSampleFormat::kF32);
  EXPECT_EQ(ParseWavSampleFormat("s16"), WavSampleFormat::kS16);
  EXPECT_EQ(ParseWavSampleFormat("s32"), std::nullopt);
}

// Past the RIFF size limit (lowered here) a finished file is RF64: the ds64
// chunk takes the reserved room, or the samples move up to make room for it.
TEST(WavWriter, Rf64PastTheSizeLimit) {
  struct Case {
    WavSampleFormat format;
    size_t dataBytes;
    bool rf64;
  } cases[] = {
      {WavSampleFormat::kS16, 3000, true},   // samples move up
      {WavSampleFormat::kF32, 3000, true},   // reserved room
      {WavSampleFormat::kS24, 3000, true},
      {WavSampleFormat::kS16, 900, false},  // under the limit: RIFF
  };
  // The limit comes from the environment, so 3000 data bytes are enough to reach the RF64 path; it
  // is unset again after the loop.
  setenv("FERROX_TEST_RF64_LIMIT", "1000", 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(WavSampleFormatName(c.format)) + " " + std::to_string(c.dataBytes));
    const WavFormatRecord rec = MakeWavFormat(c.format, 44100, 2);
    const uint32_t e = rec.format.cbSize;
    FILE *f = tmpfile();
    ASSERT_TRUE(WriteWavHeader(&rec.format, f));
    Bytes samples(c.dataBytes);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7);
    fwrite(samples.data(), 1, samples.size(), f);
    ASSERT_TRUE(FinishWavHeader(&rec.format, f));
    const Bytes b = WholeFile(f);
    // An RF64 header is 12 + 36 (ds64) + 26 + e (fmt) + 8 (data) = 82 + e. Plain 16-bit therefore
    // grows from 46 and its samples move up by 36, while float already has 82 bytes.
    const size_t header = c.rf64 ? 82 + e : WavHeaderSize(&rec.format);
    ASSERT_EQ(b.size(), header + samples.size());
    // The i * 7 byte pattern shows that the samples survived the move intact and in order.
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), b.begin() + header));
    if (c.rf64) {
      EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RF64");
      EXPECT_EQ(U32(b, 4), 0xFFFFFFFFu);
      EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEds64");
      EXPECT_EQ(U32(b, 16), 28u);
      // The ds64 body holds three 64-bit values: file size minus 8, data size, and frame count
      // (data size divided by block align).
      EXPECT_EQ(U64(b, 20), b.size() - 8);
      EXPECT_EQ(U64(b, 28), samples.size());
      EXPECT_EQ(U64(b, 36), samples.size() / rec.format.nBlockAlign);
      EXPECT_EQ(std::string(b.begin() + 48, b.begin() + 52), "fmt ");
      EXPECT_EQ(std::memcmp(b.data() + 56, &rec.format, 18 + e), 0);
      EXPECT_EQ(std::string(b.begin() + 74 + e, b.begin() + 78 + e), "data");
      // Once the real sizes live in ds64, the 32-bit RIFF and data sizes are all ones.
      EXPECT_EQ(U32(b, 78 + e), 0xFFFFFFFFu);
    } else {
      EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
      EXPECT_EQ(U32(b, 4), b.size() - 8);
    }
    rewind(f);
    WavSourceInfo info;
    EXPECT_EQ(ReadWavHeader(f, &info), samples.size() / rec.format.nBlockAlign);
    EXPECT_EQ(info.dataEnd, b.size());
    EXPECT_EQ(ftell(f), static_cast<long>(header));
    fclose(f);
  }
  unsetenv("FERROX_TEST_RF64_LIMIT");
}

TEST(WavWriter, PackSamples) {
  // The inputs cover the endpoints, out-of-range 2.0 and NaN. Both 2.0 and 1.0 map to the top
  // value, -1.0 reaches the bottom, and NaN writes 0.
  const float in[] = {1.0f, -1.0f, 0.5f, NAN, 2.0f, -0.25f};
  const int32_t s16[] = {32767, -32768, 16384, 0, 32767, -8192};
  const int32_t s24[] = {8388607, -8388608, 4194304, 0, 8388607, -2097152};
  uint8_t out[sizeof in / sizeof in[0] * 4];
  PackWavSamples(WavSampleFormat::kS16, in, 6, out);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<int16_t>(out[2 * i] | out[2 * i + 1] << 8), s16[i]) << i;
  PackWavSamples(WavSampleFormat::kS24, in, 6, out);
  for (int i = 0; i < 6; ++i) {
    // The three bytes go into the top of a 32-bit word, and the arithmetic shift right by 8
    // sign-extends them.
    const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(out[3 * i]) << 8 | out[3 * i + 1] << 16 |
                                           static_cast<uint32_t>(out[3 * i + 2]) << 24) >> 8;
    EXPECT_EQ(v, s24[i]) << i;
  }
  PackWavSamples(WavSampleFormat::kF32, in, 6, out);
  for (int i = 0; i < 6; ++i) {
    float v;
    std::memcpy(&v, out + 4 * i, 4);
    // NaN is the one value unequal to itself; for it the expected float is 0.
    EXPECT_EQ(v, in[i] == in[i] ? in[i] : 0.0f) << i;
  }
}

TEST(WavReader, AcceptsAndRejects) {
  Bytes data10(10, 0);
  struct Case {
    const char *name;
    Bytes file;
    uint32_t frames;  // kWavReadFailed when rejected
  } cases[] = {
      {"16-bit stereo, 10 data bytes", Riff({{"fmt ", Fmt(1, 2, 44100, 16)}, {"data", data10}}), 2},
      {"LIST before data",
       Riff({{"fmt ", Fmt(1, 1, 8000, 8)}, {"LIST", Bytes(6, 'x')}, {"data", data10}}), 10},
      {"odd chunk with RIFF pad byte",
       Riff({{"fmt ", Fmt(1, 1, 8000, 8)}, {"LIST", Bytes(5, 'x')}, {"data", data10}}, true), 10},
      {"odd chunk without pad byte",
       Riff({{"fmt ", Fmt(1, 1, 8000, 8)}, {"LIST", Bytes(5, 'x')}, {"data", data10}}), 10},
      {"extensible 24-bit", Riff({{"fmt ", Ext(1, 2, 48000, 24)}, {"data", Bytes(12)}}), 2},
      {"float 32", Riff({{"fmt ", Fmt(3, 1, 48000, 32)}, {"data", data10}}), 2},
      {"fmt after another chunk", Riff({{"LIST", Bytes(4)}, {"fmt ", Fmt(1, 1, 8000, 8)}}),
       kWavReadFailed},
      {"16-bit float", Riff({{"fmt ", Fmt(3, 1, 48000, 16)}, {"data", data10}}), kWavReadFailed},
      {"11 channels", Riff({{"fmt ", Fmt(1, 11, 48000, 16)}, {"data", data10}}), kWavReadFailed},
      {"0 Hz", Riff({{"fmt ", Fmt(1, 1, 0, 16)}, {"data", data10}}), kWavReadFailed},
      {"12-bit", Riff({{"fmt ", Fmt(1, 1, 8000, 12)}, {"data", data10}}), kWavReadFailed},
      {"no data chunk", Riff({{"fmt ", Fmt(1, 1, 8000, 8)}}), kWavReadFailed},
      {"short fmt chunk", Riff({{"fmt ", Bytes(8, 1)}, {"data", data10}}), kWavReadFailed},
      {"not RIFF", Bytes(64, 'A'), kWavReadFailed},
      {"empty", Bytes(), kWavReadFailed},
  };
  for (auto &c : cases) {
    // MemFile takes its own copy of the bytes, so each case keeps a separate stream.
    MemFile m(c.file);
    WavSourceInfo info;
    EXPECT_EQ(ReadWavHeader(m.f, &info), c.frames) << c.name;
  }
}

// A WAV file of one fmt chunk and a data chunk that declares `declared`
// bytes and holds `held`.
Bytes WavWithData(const Bytes &fmt, uint32_t declared, size_t held) {
  Bytes b;
  Append(b, "RIFF", 4);
  // The RIFF size is 36 + declared (4 for WAVE, 24 for fmt, 8 for the data header). The markers 0
  // and all ones are copied as they are, the way a writer that never patched would leave them.
  AppendU32(b, declared == 0 || declared == 0xFFFFFFFFu ? declared : 36 + declared);
  Append(b, "WAVE", 4);
  AppendChunk(b, "fmt ", fmt);
  Append(b, "data", 4);
  AppendU32(b, declared);
  for (size_t i = 0; i < held; ++i) b.push_back(static_cast<uint8_t>(i));
  return b;
}

// An RF64 file: ds64 with the 64-bit data size, the 32-bit sizes all ones.
Bytes Rf64(const Bytes &fmt, uint64_t dataSize, size_t held, bool withDs64 = true) {
  Bytes b;
  Append(b, "RF64", 4);
  AppendU32(b, 0xFFFFFFFFu);
  Append(b, "WAVE", 4);
  if (withDs64) {
    Bytes ds;
    // The ds64 body is 28 bytes: three little-endian 64-bit values (0, the data size, 0) and a
    // 32-bit 0.
    for (uint64_t v : {uint64_t{0}, dataSize, uint64_t{0}}) {
      AppendU32(ds, static_cast<uint32_t>(v));
      AppendU32(ds, static_cast<uint32_t>(v >> 32));
    }
    AppendU32(ds, 0);
    AppendChunk(b, "ds64", ds);
  }
  AppendChunk(b, "fmt ", fmt);
  Append(b, "data", 4);
  AppendU32(b, 0xFFFFFFFFu);
  // The held bytes may be fewer than dataSize, to build a file that is cut short.
  b.resize(b.size() + held, 0);
  return b;
}

// The sample format comes from the sub-format GUID of an extensible file;
// float may have 64 bits; A-law and mu-law are expanded. Anything else is
// refused with the reason.
TEST(WavReader, SampleFormatFromTagAndSubFormat) {
  const Bytes data16(16, 0);
  struct Case {
    const char *name;
    Bytes fmt;
    uint32_t frames;  // kWavReadFailed when refused
    uint16_t tag;
    const char *error;  // part of the reason when refused
  } cases[] = {
      {"extensible float 32 (ffmpeg's pcm_f32le)", Ext(3, 2, 48000, 32), 2, 3, ""},
      {"extensible PCM 16", Ext(1, 1, 8000, 16), 8, 1, ""},
      {"extensible A-law", Ext(6, 1, 8000, 8), 16, 6, ""},
      {"extensible mu-law", Ext(7, 2, 8000, 8), 8, 7, ""},
      {"float 64", Fmt(3, 1, 44100, 64), 2, 3, ""},
      {"extensible float 64", Ext(3, 1, 44100, 64), 2, 3, ""},
      {"A-law", Fmt(6, 1, 8000, 8), 16, 6, ""},
      {"mu-law", Fmt(7, 1, 8000, 8), 16, 7, ""},
      {"extensible ADPCM sub-format", Ext(2, 1, 8000, 4), kWavReadFailed, 0,
       "sub-format {00000002-0000-0010-8000-00AA00389B71}"},
      {"extensible with a foreign GUID", Ext(1, 1, 8000, 16, 0x72), kWavReadFailed, 0, "sub-format"},
      {"extensible without its extension", Fmt(kWaveFormatExtensible, 1, 8000, 16), kWavReadFailed, 0,
       "without its sub-format"},
      {"A-law with 16 bits", Fmt(6, 1, 8000, 16), kWavReadFailed, 0, "16 bits"},
      {"float 16", Fmt(3, 1, 8000, 16), kWavReadFailed, 0, "16 bits"},
      {"ADPCM tag", Fmt(2, 1, 8000, 4), kWavReadFailed, 0, "WAV format tag 0x0002"},
  };
  for (const Case &c : cases) {
    MemFile m(Riff({{"fmt ", c.fmt}, {"data", data16}}));
    WavSourceInfo info;
    EXPECT_EQ(ReadWavHeader(m.f, &info), c.frames) << c.name;
    if (c.frames == kWavReadFailed) {
      // A refused file must leave a reason in info.error; the case gives only a part of the text
      // to find.
      EXPECT_NE(info.error.find(c.error), std::string::npos) << c.name << ": " << info.error;
      continue;
    }
    EXPECT_EQ(info.formatTag, c.tag) << c.name;
    // Each tag and width that is accepted must also have a converter, so reading and converting
    // agree.
    EXPECT_NE(SelectWavToFloat(info.formatTag, info.bitsPerSample), nullptr) << c.name;
    EXPECT_EQ(info.error, "") << c.name;
  }
}

// Sizes the writer could not patch (0, 0xFFFFFFFF) mean "to the end of the
// file"; a size beyond the end reads what is there and says how much is
// missing; RF64 takes its size from the ds64 chunk.
TEST(WavReader, DataSizesOpenShortAndRf64) {
  const Bytes fmt = Fmt(1, 2, 48000, 16);
  struct Case {
    const char *name;
    Bytes file;
    uint32_t frames;
    uint64_t bytes;  // sample bytes to read
    uint64_t missing;
    bool open;
  } cases[] = {
      {"size 0 (a pipe)", WavWithData(fmt, 0, 4000), 1000, 4000, 0, true},
      {"size 0xFFFFFFFF (a recorder)", WavWithData(fmt, 0xFFFFFFFFu, 4002), 1000, 4002, 0, true},
      {"size as written", WavWithData(fmt, 4000, 4000), 1000, 4000, 0, false},
      {"trailing chunk after the data", WavWithData(fmt, 400, 4000), 100, 400, 0, false},
      {"header claims more than the file holds", WavWithData(fmt, 40000, 4000), 1000, 4000, 36000, false},
      {"RF64", Rf64(fmt, 4000, 4000), 1000, 4000, 0, false},
      {"RF64 cut short", Rf64(fmt, 6000000000ull, 4000), 1000, 4000, 6000000000ull - 4000, false},
      // (The samples start at 80: the declared end saturates.)
      {"RF64 size past 64 bits", Rf64(fmt, UINT64_MAX - 10, 4000), 1000, 4000, UINT64_MAX - 80 - 4000, false},
      {"RF64 without ds64", Rf64(fmt, 4000, 4000, false), kWavReadFailed, 0, 0, false},
  };
  for (const Case &c : cases) {
    MemFile m(c.file);
    WavSourceInfo info;
    EXPECT_EQ(ReadWavHeader(m.f, &info), c.frames) << c.name;
    if (c.frames == kWavReadFailed) continue;
    EXPECT_EQ(info.frames, c.frames) << c.name;
    EXPECT_EQ(info.missingBytes, c.missing) << c.name;
    EXPECT_EQ(info.openSize, c.open) << c.name;
    // dataEnd is the reader's position after the header plus the sample bytes it will read.
    EXPECT_EQ(info.dataEnd, static_cast<uint64_t>(ftell(m.f)) + c.bytes) << c.name;
  }
}

TEST(WavReader, TellsAc3InsideAWavFile) {
  const Bytes sync{0x0B, 0x77, 0x12, 0x34, 0x50, 0x40};
  struct Case {
    const char *name;
    Bytes file;
    bool ac3;
  } cases[] = {
      {"format tag 0x2000", Riff({{"fmt ", Fmt(0x2000, 2, 48000, 16)}, {"data", Bytes(8, 0)}}), true},
      {"PCM tag, sync at the data start", Riff({{"fmt ", Fmt(1, 2, 48000, 16)}, {"LIST", Bytes(5, 'x')}, {"data", sync}}, true), true},
      {"PCM samples", Riff({{"fmt ", Fmt(1, 2, 48000, 16)}, {"data", Bytes{0x77, 0x0B, 0, 0}}}), false},
      {"sync not at the data start", Riff({{"fmt ", Fmt(1, 2, 48000, 16)}, {"data", Bytes{0, 0x0B, 0x77, 0}}}), false},
      {"raw AC-3, no RIFF", sync, false},
      {"no data chunk", Riff({{"fmt ", Fmt(0x2000, 2, 48000, 16)}}), false},
      {"empty", Bytes(), false},
  };
  // AC-3 is recognised either by format tag 0x2000 or by the two sync bytes at the very start of
  // the data chunk, even after a padded odd chunk. Swapped or offset sync bytes, data without
  // RIFF, and a missing data chunk all give false.
  for (auto &c : cases) {
    MemFile m(c.file);
    EXPECT_EQ(WavHoldsAc3(m.f), c.ac3) << c.name;
  }
}

TEST(WavReader, ReportsFormatAndPositionsAtSamples) {
  MemFile m(Riff({{"fmt ", Ext(1, 2, 48000, 24)}, {"data", Bytes{1, 2, 3, 4, 5, 6}}}));
  WavSourceInfo info;
  // An extensible PCM sub-format is reported as tag 1. Six data bytes at a block align of 6 make
  // one frame.
  ASSERT_EQ(ReadWavHeader(m.f, &info), 1u);
  EXPECT_EQ(info.formatTag, 1);
  EXPECT_EQ(info.bitsPerSample, 24);
  EXPECT_EQ(info.channels, 2u);
  EXPECT_EQ(info.sampleRate, 48000u);
  // The stream sits on the first sample byte, so dataEnd is that position plus the 6 data bytes.
  EXPECT_EQ(fgetc(m.f), 1);
  EXPECT_EQ(info.dataEnd, static_cast<uint32_t>(ftell(m.f)) - 1 + 6);
}

TEST(WavConverters, Values) {
  // 24-bit values are scaled by 2^23: 0x7FFFFF gives 1 - 2^-23. 8-bit samples are unsigned around
  // 128, and tag 3 reads the 32 bits as a float (0x3F000000 is 0.5).
  EXPECT_FLOAT_EQ(WavSampleToFloat(0x7FFFFF, 1, 24), 0.99999988f);
  EXPECT_EQ(WavSampleToFloat(0x800000, 1, 24), -1.0f);
  EXPECT_EQ(WavSampleToFloat(0x8000, 1, 16), -1.0f);
  EXPECT_EQ(WavSampleToFloat(0x4000, 1, 16), 0.5f);
  EXPECT_EQ(WavSampleToFloat(0, 1, 8), -1.0f);
  EXPECT_EQ(WavSampleToFloat(128, 1, 8), 0.0f);
  EXPECT_EQ(WavSampleToFloat(0x80000000u, 1, 32), -1.0f);
  EXPECT_EQ(WavSampleToFloat(0x3F000000u, 3, 32), 0.5f);
  // G.711: A-law and mu-law expand to 16-bit steps.
  EXPECT_EQ(WavSampleToFloat(0xD5, kWaveFormatAlaw, 8), 8 / 32768.0f);
  EXPECT_EQ(WavSampleToFloat(0x55, kWaveFormatAlaw, 8), -8 / 32768.0f);
  EXPECT_EQ(WavSampleToFloat(0xAA, kWaveFormatAlaw, 8), 32256 / 32768.0f);
  EXPECT_EQ(WavSampleToFloat(0xFF, kWaveFormatMulaw, 8), 0.0f);
  EXPECT_EQ(WavSampleToFloat(0x80, kWaveFormatMulaw, 8), 32124 / 32768.0f);
  EXPECT_EQ(WavSampleToFloat(0x00, kWaveFormatMulaw, 8), -32124 / 32768.0f);
  // 64-bit float: the value, and beyond float's range a large finite one.
  const double doubles[] = {0.25, -1e300};
  float out[2];
  // A 64-bit float value beyond float's range must come out finite and still large, not infinite.
  SelectWavToFloat(3, 64)(reinterpret_cast<const uint8_t *>(doubles), out, 2);
  EXPECT_EQ(out[0], 0.25f);
  EXPECT_TRUE(std::isfinite(out[1]) && out[1] < -1e29f);
  EXPECT_EQ(SelectWavToFloat(3, 16), nullptr);
  EXPECT_EQ(SelectWavToFloat(1, 12), nullptr);
  // Extensible 24-bit converts exactly like 24-bit PCM.
  EXPECT_EQ(SelectWavToFloat(kWaveFormatExtensible, 24), SelectWavToFloat(1, 24));
}

TEST(WavConverters, FloatToPcm16) {
  struct {
    float in;
    int16_t out;
  } cases[] = {{1.0f, 32765},  {-1.0f, -32765}, {0.5f, 16384}, {-0.00001f, 0},
               {2.0f, 32765},  {0.0f, 0},       {-0.5f, -16384}, {NAN, 0}};
  for (auto c : cases) EXPECT_EQ(FloatToPcm16(c.in), c.out) << c.in;
}

}  // namespace
