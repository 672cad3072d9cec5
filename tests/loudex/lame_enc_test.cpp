// lame3100.so through its interface: version, configuration checks, chunk
// sizes, handle checks and the XING/LAME tag written into the right file only.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "lame_enc_dll.h"
#include "loudex_fixture.h"

using namespace fx::loudex::test;
namespace fs = std::filesystem;

namespace {

class LameLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here ends SetUp and gtest skips the test body, so no test can call one of
    // the null entry points below.
    ASSERT_TRUE(lib.Open(LamePath())) << lib.Error();
    init = lib.Get<BEINITSTREAM>(TEXT_BEINITSTREAM);
    encode = lib.Get<BEENCODECHUNK>(TEXT_BEENCODECHUNK);
    deinit = lib.Get<BEDEINITSTREAM>(TEXT_BEDEINITSTREAM);
    close = lib.Get<BECLOSESTREAM>(TEXT_BECLOSESTREAM);
    version = lib.Get<BEVERSION>(TEXT_BEVERSION);
    vbr_header = lib.Get<BEWRITEVBRHEADER>(TEXT_BEWRITEVBRHEADER);
    // One combined check covers all six symbols, so a failure here does not say which export is
    // missing.
    ASSERT_TRUE(init && encode && deinit && close && version && vbr_header);
  }
  // The record is zeroed first, so VBR, the tag flag and the other LHV1 fields stay off unless a
  // caller sets them. `mode` 3 is mono and `cbr` is in kbit/s, with 0 used together with VBR.
  static BE_CONFIG Config(uint32_t in_rate, uint32_t out_rate, int32_t mode, uint32_t cbr) {
    BE_CONFIG c;
    std::memset(&c, 0, sizeof c);
    c.dwConfig = BE_CONFIG_LAME;
    c.format.LHV1.dwStructVersion = 1;
    c.format.LHV1.dwStructSize = 331;
    c.format.LHV1.dwSampleRate = in_rate;
    c.format.LHV1.dwReSampleRate = out_rate;
    c.format.LHV1.nMode = mode;
    c.format.LHV1.dwBitrate = cbr;
    c.format.LHV1.nPreset = BE_LQP_NOPRESET;
    return c;
  }
  // Encodes one second of silence-free signal into `file`; returns the stream.
  HBE_STREAM EncodeSecond(BE_CONFIG config, const std::string &file) {
    // `samples` comes back as the chunk size in 16-bit values across all channels, and `size` as
    // the output buffer's byte size.
    uint32_t samples = 0, size = 0;
    HBE_STREAM s = 0;
    EXPECT_EQ(init(&config, &samples, &size, &s), BE_ERR_SUCCESSFUL);
    // Mode 3 is mono, so the PCM gets one channel. Every other mode gets two.
    const WAVEFORMATEX f = MakePcmFormat(int32_t(config.format.LHV1.dwSampleRate), config.format.LHV1.nMode == 3 ? 1 : 2, 16);
    const std::vector<uint8_t> pcm = MakePcm(f, 1.0);
    std::vector<uint8_t> out(size);
    FILE *fp = std::fopen(file.c_str(), "wb");
    // `pos` counts bytes, and each value is 2 bytes. For example, 44.1 kHz stereo has `samples`
    // 2304, giving 4608-byte steps: 38 full chunks, then 1296 bytes, which `n` turns into 648
    // values.
    for (size_t pos = 0; pos < pcm.size(); pos += samples * 2) {
      const uint32_t n = uint32_t(std::min<size_t>(samples * 2, pcm.size() - pos) / 2);
      uint32_t w = 0;
      EXPECT_EQ(encode(s, n, reinterpret_cast<const int16_t *>(pcm.data() + pos), out.data(), &w), BE_ERR_SUCCESSFUL);
      std::fwrite(out.data(), 1, w, fp);
    }
    // `deinit` flushes the frames still held by the encoder, and they are appended after the last
    // chunk.
    uint32_t w = 0;
    EXPECT_EQ(deinit(s, out.data(), &w), BE_ERR_SUCCESSFUL);
    std::fwrite(out.data(), 1, w, fp);
    std::fclose(fp);
    // The stream is returned still open. The caller closes it, in the VBR test only after
    // `vbr_header` has run.
    return s;
  }

  fx::platform::DynLib lib;
  BEINITSTREAM init = nullptr;
  BEENCODECHUNK encode = nullptr;
  BEDEINITSTREAM deinit = nullptr;
  BECLOSESTREAM close = nullptr;
  BEVERSION version = nullptr;
  BEWRITEVBRHEADER vbr_header = nullptr;
};

TEST_F(LameLibrary, VersionIsLame3100) {
  BE_VERSION v;
  // Filling with 0xAB makes untouched fields fail the checks. The `strlen` bound proves
  // `zHomepage` has a terminator inside its array.
  std::memset(&v, 0xAB, sizeof v);
  version(&v);
  EXPECT_EQ(v.byMajorVersion, 3);
  EXPECT_EQ(v.byMinorVersion, 100);
  EXPECT_GT(std::strlen(v.zHomepage), 0u);
  EXPECT_LT(std::strlen(v.zHomepage), sizeof v.zHomepage);
}

TEST_F(LameLibrary, ConfigurationIsCheckedAndChunksFollowTheFrameSize) {
  // `samples` is the expected chunk size and is checked only when `result` is success.
  struct Case {
    BE_CONFIG config;
    BE_ERR result;
    uint32_t samples;
  };
  BE_CONFIG wrong_type = Config(44100, 44100, 0, 128);
  // 7 is not a recognised record type, so `init` reports `BE_ERR_INVALID_FORMAT` rather than the
  // parameters error.
  wrong_type.dwConfig = 7;
  BE_CONFIG wrong_version = Config(44100, 44100, 0, 128);
  wrong_version.format.LHV1.dwStructVersion = 0;
  BE_CONFIG vbr_bad_quality = Config(44100, 44100, 0, 0);
  vbr_bad_quality.format.LHV1.bEnableVBR = 1;
  vbr_bad_quality.format.LHV1.nVBRQuality = 12;
  BE_CONFIG abr = Config(44100, 22050, 3, 0);
  abr.format.LHV1.bEnableVBR = 1;
  abr.format.LHV1.dwVbrAbr_bps = 64000;
  BE_CONFIG plain_mp3;  // the older, short MP3 record
  std::memset(&plain_mp3, 0, sizeof plain_mp3);
  plain_mp3.dwConfig = BE_CONFIG_MP3;
  plain_mp3.format.mp3.dwSampleRate = 32000;
  plain_mp3.format.mp3.byMode = BE_MP3_MODE_MONO;
  plain_mp3.format.mp3.wBitrate = 64;
  const Case cases[] = {
      {plain_mp3, BE_ERR_SUCCESSFUL, 1152},
      {Config(44100, 44100, 0, 128), BE_ERR_SUCCESSFUL, 2304},  // 1152 x 2 channels
      {Config(44100, 44100, 3, 128), BE_ERR_SUCCESSFUL, 1152},
      {Config(48000, 22050, 1, 64), BE_ERR_SUCCESSFUL, 1152},   // MPEG-2: 576 x 2
      {Config(96000, 8000, 3, 16), BE_ERR_SUCCESSFUL, 576},     // any input rate, resampled
      {abr, BE_ERR_SUCCESSFUL, 576},
      {wrong_type, BE_ERR_INVALID_FORMAT, 0},
      {wrong_version, BE_ERR_INVALID_FORMAT_PARAMETERS, 0},
      {Config(44100, 44000, 0, 128), BE_ERR_INVALID_FORMAT_PARAMETERS, 0},
      {Config(44100, 44100, 5, 128), BE_ERR_INVALID_FORMAT_PARAMETERS, 0},
      {Config(44100, 44100, 0, 999), BE_ERR_INVALID_FORMAT_PARAMETERS, 0},
      {Config(0, 44100, 0, 128), BE_ERR_INVALID_FORMAT_PARAMETERS, 0},
      {vbr_bad_quality, BE_ERR_INVALID_FORMAT_PARAMETERS, 0},
  };
  // `index` numbers each case in the trace, so a failing expectation points at its row in `cases`.
  int index = 0;
  // Each case is copied because `init` takes a non-const pointer to the config.
  for (Case c : cases) {
    SCOPED_TRACE(index++);
    uint32_t samples = 0, size = 0;
    HBE_STREAM s = 0;
    // `ASSERT` stops the whole test at the first unexpected result, so later cases then go
    // unchecked.
    ASSERT_EQ(init(&c.config, &samples, &size, &s), c.result);
    if (c.result != BE_ERR_SUCCESSFUL) continue;
    EXPECT_EQ(samples, c.samples);
    // Every successful configuration must ask for at least 7200 bytes of output per chunk.
    EXPECT_GE(size, 7200u);
    EXPECT_EQ(close(s), BE_ERR_SUCCESSFUL);
  }
  EXPECT_EQ(init(nullptr, nullptr, nullptr, nullptr), BE_ERR_INVALID_FORMAT_PARAMETERS);
}

TEST_F(LameLibrary, UnknownOrClosedHandlesAreRefused) {
  BE_CONFIG c = Config(44100, 44100, 0, 128);
  uint32_t samples = 0, size = 0, w = 0;
  HBE_STREAM s = 0;
  ASSERT_EQ(init(&c, &samples, &size, &s), BE_ERR_SUCCESSFUL);
  std::vector<uint8_t> out(size);
  std::vector<int16_t> pcm(samples + 2, 0);
  // Two values over the chunk size are refused, and the stream stays usable: the next call with
  // exactly `samples` succeeds.
  EXPECT_EQ(encode(s, samples + 2, pcm.data(), out.data(), &w), BE_ERR_BUFFER_TOO_SMALL);  // over one chunk
  EXPECT_EQ(encode(s, samples, pcm.data(), out.data(), &w), BE_ERR_SUCCESSFUL);
  EXPECT_EQ(close(s), BE_ERR_SUCCESSFUL);
  // After the first `close` the handle is gone, so every later call with it is refused.
  EXPECT_EQ(close(s), BE_ERR_INVALID_HANDLE);
  EXPECT_EQ(encode(s, samples, pcm.data(), out.data(), &w), BE_ERR_INVALID_HANDLE);
  EXPECT_EQ(deinit(s, out.data(), &w), BE_ERR_INVALID_HANDLE);
  // 12345 stands for a handle that `init` never returned.
  EXPECT_EQ(encode(12345, samples, pcm.data(), out.data(), &w), BE_ERR_INVALID_HANDLE);
}

TEST_F(LameLibrary, VbrHeaderGoesIntoTheStreamsOwnFileOnly) {
  const TempFolder temp("loudex");
  const std::string &dir = temp.Path();
  // Mode 1 with `cbr` 0 leaves the bit rate to VBR quality 4. `bWriteVBRHeader` makes the encoder
  // reserve a first frame for the tag.
  BE_CONFIG c = Config(44100, 44100, 1, 0);
  c.format.LHV1.bEnableVBR = 1;
  c.format.LHV1.nVBRQuality = 4;
  c.format.LHV1.bWriteVBRHeader = 1;
  HBE_STREAM s = EncodeSecond(c, dir + "v.mp3");
  // the reserved first frame is blank until the header is written
  std::vector<uint8_t> before = ReadFile(dir + "v.mp3");
  std::vector<Mp3Frame> frames = ParseFrames(before);
  ASSERT_FALSE(frames.empty());
  EXPECT_FALSE(frames[0].tag);
  // another file is left as it is
  std::vector<uint8_t> other(4096, 0x55);
  {
    FILE *f = std::fopen((dir + "other.bin").c_str(), "wb");
    std::fwrite(other.data(), 1, other.size(), f);
    std::fclose(f);
  }
  // `other.bin`, full of 0x55 bytes, is not this stream's output, so the call is refused and the
  // file must be left byte for byte unchanged.
  EXPECT_NE(vbr_header((dir + "other.bin").c_str()), BE_ERR_SUCCESSFUL);
  EXPECT_EQ(ReadFile(dir + "other.bin"), other);
  EXPECT_NE(vbr_header((dir + "missing.mp3").c_str()), BE_ERR_SUCCESSFUL);
  // the stream's file gets it: same length, first frame now a "Xing" tag
  EXPECT_EQ(vbr_header((dir + "v.mp3").c_str()), BE_ERR_SUCCESSFUL);
  std::vector<uint8_t> after = ReadFile(dir + "v.mp3");
  ASSERT_EQ(after.size(), before.size());
  frames = ParseFrames(after);
  EXPECT_TRUE(frames[0].tag);
  // Only the first frame may change. Every byte after `frames[0].size` must match the file as it
  // was before.
  EXPECT_TRUE(std::equal(after.begin() + frames[0].size, after.end(), before.begin() + frames[0].size));
  // the reader's frame count matches: duration of the decoded audio is 1 s
  const Decoded d = Decode(dir + "v.mp3");
  // The tolerance is one frame of 1152 samples at 44.1 kHz.
  EXPECT_NEAR(double(d.Frames()), 44100.0, 1152);
  // Closing only after the header call keeps the stream alive while `vbr_header` runs.
  EXPECT_EQ(close(s), BE_ERR_SUCCESSFUL);
  fs::remove_all(dir);
}

}  // namespace
