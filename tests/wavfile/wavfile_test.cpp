#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ferrox/wavfile.h"

using namespace fx::wavfile;

namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes &b, const void *p, size_t n) {
  auto *c = static_cast<const uint8_t *>(p);
  b.insert(b.end(), c, c + n);
}
void AppendU32(Bytes &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void AppendU16(Bytes &b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void AppendChunk(Bytes &b, const char *id, const Bytes &body, bool pad = false) {
  Append(b, id, 4);
  AppendU32(b, static_cast<uint32_t>(body.size()));
  Append(b, body.data(), body.size());
  if (pad && (body.size() & 1)) b.push_back(0);
}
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
Bytes Riff(const std::vector<std::pair<const char *, Bytes>> &chunks, bool pad = false) {
  Bytes body;
  Append(body, "WAVE", 4);
  for (const auto &[id, c] : chunks) AppendChunk(body, id, c, pad);
  Bytes out;
  AppendChunk(out, "RIFF", body);
  return out;
}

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
  ASSERT_EQ(ftell(f), 46);
  Bytes b(46);
  rewind(f);
  ASSERT_EQ(fread(b.data(), 1, 46, f), 46u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  const uint8_t expect[] = {0x12, 0, 0, 0, 1, 0, 1, 0, 0x80, 0xBB, 0, 0, 0x00, 0x77, 0x01,
                            0,    2, 0, 16, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(b.data() + 16, expect, sizeof(expect)));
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
  EXPECT_EQ(ReadWavHeader(f, &info), 88200u);
  EXPECT_EQ(info.dataEnd, 46u + 176400u);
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
      {"extensible 24-bit", Riff({{"fmt ", Fmt(0xFFFE, 2, 48000, 24, 22)}, {"data", Bytes(12)}}), 2},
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
    MemFile m(c.file);
    WavSourceInfo info;
    EXPECT_EQ(ReadWavHeader(m.f, &info), c.frames) << c.name;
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
  for (auto &c : cases) {
    MemFile m(c.file);
    EXPECT_EQ(WavHoldsAc3(m.f), c.ac3) << c.name;
  }
}

TEST(WavReader, ReportsFormatAndPositionsAtSamples) {
  MemFile m(Riff({{"fmt ", Fmt(0xFFFE, 2, 48000, 24, 22)}, {"data", Bytes{1, 2, 3, 4, 5, 6}}}));
  WavSourceInfo info;
  ASSERT_EQ(ReadWavHeader(m.f, &info), 1u);
  EXPECT_EQ(info.formatTag, 1);
  EXPECT_EQ(info.bitsPerSample, 24);
  EXPECT_EQ(info.channels, 2u);
  EXPECT_EQ(info.sampleRate, 48000u);
  EXPECT_EQ(fgetc(m.f), 1);
  EXPECT_EQ(info.dataEnd, static_cast<uint32_t>(ftell(m.f)) - 1 + 6);
}

TEST(WavConverters, Values) {
  EXPECT_FLOAT_EQ(WavSampleToFloat(0x7FFFFF, 1, 24), 0.99999988f);
  EXPECT_EQ(WavSampleToFloat(0x800000, 1, 24), -1.0f);
  EXPECT_EQ(WavSampleToFloat(0x8000, 1, 16), -1.0f);
  EXPECT_EQ(WavSampleToFloat(0x4000, 1, 16), 0.5f);
  EXPECT_EQ(WavSampleToFloat(0, 1, 8), -1.0f);
  EXPECT_EQ(WavSampleToFloat(128, 1, 8), 0.0f);
  EXPECT_EQ(WavSampleToFloat(0x80000000u, 1, 32), -1.0f);
  EXPECT_EQ(WavSampleToFloat(0x3F000000u, 3, 32), 0.5f);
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
