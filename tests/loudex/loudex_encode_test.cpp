// Real MP3 files written through Loudex's record and read back by an
// independent reader (libavformat/libavcodec): rate, channel mode, bit rate,
// duration, header bits and the decoded audio against the source signal.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <filesystem>

#include "loudex_fixture.h"

using namespace fx::loudex::test;
namespace fs = std::filesystem;

namespace {

struct Conversion {
  const char *params;
  WAVEFORMATEX source;
  int rate;          // output rate
  int mode;          // frame-header mode: 0 stereo, 1 joint, 2 dual, 3 mono
  int cbr;           // every frame at this bitrate (0: VBR/ABR)
  int abr;           // average within 15 % (0: not checked)
  bool tag;          // XING/LAME tag frame first
  bool crc, priv, copyright, original;
};

void PrintTo(const Conversion &c, std::ostream *os) { *os << '"' << c.params << '"'; }

class LoudexEncode : public ::testing::TestWithParam<Conversion> {
 protected:
  static void SetUpTestSuite() { temp_ = std::make_unique<TempFolder>("loudex"); }
  static void TearDownTestSuite() { temp_.reset(); }
  static std::unique_ptr<TempFolder> temp_;
};
std::unique_ptr<TempFolder> LoudexEncode::temp_;

const Conversion kConversions[] = {
    {"b:128 f:44100 c:2", MakePcmFormat(44100, 2, 16), 44100, 0, 128, 0, false, false, false, false, false},
    {"b:64 f:22050 c:1 i:rp", MakePcmFormat(44100, 2, 16), 22050, 3, 64, 0, false, true, true, false, false},
    {"b:32 f:8000 c:1 i:co", MakePcmFormat(8000, 1, 16), 8000, 3, 32, 0, false, false, false, true, true},
    {"b:192 f:48000 c:3", MakePcmFormat(48000, 2, 16), 48000, 1, 192, 0, false, false, false, false, false},
    {"b:96 f:32000 c:4 i:crop", MakePcmFormat(44100, 2, 16), 32000, 2, 96, 0, false, true, true, true, true},
    {"b:24 f:11025 c:2", MakePcmFormat(11025, 1, 8), 11025, 0, 24, 0, false, false, false, false, false},
    {"b:80 f:44100 c:2", MakePcmFormat(44100, 2, 16), 44100, 0, 80, 0, false, false, false, false, false},
    {"b:144 f:22050 c:2", MakePcmFormat(44100, 2, 16), 22050, 0, 144, 0, false, false, false, false, false},
    {"b:112 f:44100 c:2 x:1", MakePcmFormat(44100, 2, 16), 44100, 0, 112, 0, false, false, false, false, false},  // no tag with CBR
    {"a:160 f:44100 c:2 x:1", MakePcmFormat(44100, 2, 16), 44100, 0, 0, 160, true, false, false, false, false},
    {"a:64 f:16000 c:1 x:1 i:o", MakePcmFormat(16000, 1, 8), 16000, 3, 0, 64, true, false, false, false, true},
    {"v:9 f:44100 c:3 x:1", MakePcmFormat(44100, 2, 16), 44100, 1, 0, 0, true, false, false, false, false},
    {"v:5 f:22050 c:2 x:1 i:r", MakePcmFormat(48000, 2, 16), 22050, 0, 0, 0, true, true, false, false, false},
    {"v:3 f:11025 c:1", MakePcmFormat(22050, 2, 16), 11025, 3, 0, 0, false, false, false, false, false},
};

TEST_P(LoudexEncode, IndependentReaderAgrees) {
  const Conversion &c = GetParam();
  LoadedModule m{ModulePath()};
  ASSERT_TRUE(m.Ok());
  const double seconds = 2.0;
  const std::vector<uint8_t> pcm = MakePcm(c.source, seconds);
  const std::string file = temp_->Path() + "e.mp3";
  ASSERT_EQ(EncodeWith(m.Record(), c.params, c.source, pcm, file), 0);

  // Frame headers: rate, mode, bitrate and the bits of "i:" in every frame.
  const std::vector<uint8_t> bytes = ReadFile(file);
  const std::vector<Mp3Frame> frames = ParseFrames(bytes);
  ASSERT_GT(frames.size(), 10u);
  EXPECT_EQ(frames.back().offset + frames.back().size, bytes.size()) << "bytes after the last frame";
  EXPECT_EQ(frames[0].tag, c.tag);
  for (const Mp3Frame &f : frames) {
    ASSERT_EQ(f.rate, c.rate);
    ASSERT_EQ(f.mode, c.mode);
    ASSERT_EQ(f.crc, c.crc);
    ASSERT_EQ(f.privateBit, c.priv);
    ASSERT_EQ(f.copyright, c.copyright);
    ASSERT_EQ(f.original, c.original);
    if (c.cbr) {
      ASSERT_EQ(f.bitrate, c.cbr);
    }
  }

  // The independent decoder.
  const Decoded d = Decode(file);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.rate, c.rate);
  EXPECT_EQ(d.channels, c.mode == 3 ? 1 : 2);
  const int frame_samples = c.rate >= 32000 ? 1152 : 576;
  const double expected_frames = seconds * c.rate;
  // Duration. With the XING/LAME tag the reader trims the encoder delay and
  // padding: the decoded length is the source's within one frame. Without it
  // the delay (576 + 529 samples) and the padding to a whole frame remain.
  // The container's duration counts whole frames: the source's plus at most
  // the delay and one frame (for VBR only with the tag; without it the
  // reader can only guess from the first frame).
  const double delay = 1105;
  if (c.tag) {
    EXPECT_NEAR(double(d.Frames()), expected_frames, frame_samples);
  } else {
    EXPECT_GE(double(d.Frames()), expected_frames);
    EXPECT_LE(double(d.Frames()), expected_frames + delay + frame_samples);
  }
  if (c.tag || c.cbr) {
    EXPECT_GE(d.container_seconds * c.rate, expected_frames);
    EXPECT_LE(d.container_seconds * c.rate, expected_frames + delay + frame_samples);
  }
  // Bit rate as the reader reports it.
  if (c.cbr) {
    EXPECT_EQ(d.bit_rate, c.cbr * 1000);
  }
  if (c.abr) {
    const double average = double(bytes.size() - frames[0].size) * 8 / seconds / 1000;
    EXPECT_NEAR(average, c.abr, c.abr * 0.15) << "average kbit/s";
    EXPECT_NEAR(d.bit_rate / 1000.0, c.abr, c.abr * 0.15) << "reported kbit/s";
  }

  // The decoded audio is the source signal: left and right keep their tones.
  const int max_lag = c.tag ? 64 : 2500;
  if (d.channels == 1) {
    EXPECT_GT(BestCorrelation(d, 0, SignalMono, max_lag), 0.95);
  } else if (c.source.nChannels == 1) {
    EXPECT_GT(BestCorrelation(d, 0, SignalMono, max_lag), 0.95);
    EXPECT_GT(BestCorrelation(d, 1, SignalMono, max_lag), 0.95);
  } else {
    int lag = 0;
    EXPECT_GT(BestCorrelation(d, 0, SignalLeft, max_lag, &lag), 0.95);
    EXPECT_GT(BestCorrelation(d, 1, SignalRight, max_lag), 0.95);
    EXPECT_LT(std::abs(BestCorrelation(d, 0, SignalRight, 0)), 0.3);  // channels not swapped or mixed
    if (c.tag) {
      EXPECT_LE(lag, 2) << "the tag's delay is applied";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Conversions, LoudexEncode, ::testing::ValuesIn(kConversions),
                         [](const ::testing::TestParamInfo<Conversion> &info) {
                           std::string name = info.param.params;
                           for (char &ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// An 8-bit mono source in stereo mode is converted to 16-bit stereo first.
TEST(LoudexConvert, EightBitMonoSourceInStereoMode) {
  LoadedModule m{ModulePath()};
  ASSERT_TRUE(m.Ok());
  const TempFolder temp("loudex");
  const std::string &dir = temp.Path();
  const WAVEFORMATEX src = MakePcmFormat(44100, 1, 8);
  const std::vector<uint8_t> pcm = MakePcm(src, 1.5);
  int32_t block = 0;
  ASSERT_EQ(EncodeWith(m.Record(), "b:128 f:44100 c:2 x:1", src, pcm, dir + "m.mp3", &block), 0);
  EXPECT_EQ(block, 9216);
  const Decoded d = Decode(dir + "m.mp3");
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.channels, 2);
  EXPECT_GE(d.Frames(), pcm.size());  // all 1.5 s arrived (plus the encoder's delay)
  EXPECT_LE(d.Frames(), pcm.size() + 1105 + 2 * 1152);
  EXPECT_GT(BestCorrelation(d, 0, SignalMono, 2500), 0.95);
  EXPECT_GT(BestCorrelation(d, 1, SignalMono, 2500), 0.95);
  // whole blocks only (no WriteLast): nothing is lost at the end either
  const std::vector<uint8_t> whole(pcm.begin(), pcm.begin() + 7 * 9216);
  ASSERT_EQ(EncodeWith(m.Record(), "b:128 f:44100 c:2 x:1", src, whole, dir + "w.mp3"), 0);
  const Decoded w = Decode(dir + "w.mp3");
  EXPECT_GE(w.Frames(), whole.size());
  EXPECT_LE(w.Frames(), whole.size() + 1105 + 2 * 1152);
  fs::remove_all(dir);
}

// Loudex's quality scale runs up: v:9 ("9 - High, slow") spends more bits
// than v:1 ("1 - Low, fast").
TEST(LoudexConvert, HigherQualityLevelSpendsMoreBits) {
  LoadedModule m{ModulePath()};
  ASSERT_TRUE(m.Ok());
  const TempFolder temp("loudex");
  const std::string &dir = temp.Path();
  const WAVEFORMATEX src = MakePcmFormat(44100, 2, 16);
  std::vector<uint8_t> pcm = MakePcm(src, 2.0);
  // some noise, so that quality matters
  uint32_t seed = 1;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    seed = seed * 1664525u + 1013904223u;
    int16_t s = int16_t(pcm[i] | (pcm[i + 1] << 8));
    s = int16_t(s + int16_t((seed >> 16) % 4001) - 2000);
    pcm[i] = uint8_t(s & 0xFF);
    pcm[i + 1] = uint8_t((s >> 8) & 0xFF);
  }
  ASSERT_EQ(EncodeWith(m.Record(), "v:1 x:1", src, pcm, dir + "low.mp3"), 0);
  ASSERT_EQ(EncodeWith(m.Record(), "v:9 x:1", src, pcm, dir + "high.mp3"), 0);
  EXPECT_GT(fs::file_size(dir + "high.mp3"), fs::file_size(dir + "low.mp3") * 3 / 2);
  fs::remove_all(dir);
}

// A failed write (the file-size limit stands in for a full disk) is reported
// and leaves no MP3 behind that looks complete.
TEST(LoudexConvert, WriteFailureReportsAndRemovesTheFile) {
  LoadedModule m{ModulePath()};
  ASSERT_TRUE(m.Ok());
  const TempFolder temp("loudex");
  const std::string &dir = temp.Path();
  const WAVEFORMATEX src = MakePcmFormat(44100, 2, 16);
  const std::vector<uint8_t> pcm = MakePcm(src, 3.0);
  EncoderSettings *s = nullptr;
  int32_t changed = 0;
  ASSERT_EQ(m->Parse("b:128", &s, &changed), 1);
  int32_t flag = 0;
  ASSERT_EQ(m->Open((dir + "full.mp3").c_str(), s, &src, &flag), 0);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 16384;
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  int32_t failures = 0;
  size_t pos = 0;
  for (; pos + m->BlockSize() <= pcm.size(); pos += m->BlockSize()) failures += m->WriteBlock(pcm.data() + pos) != 0;
  failures += m->WriteLast(pcm.data() + pos, int32_t(pcm.size() - pos)) != 0;
  const int32_t closed = m->Close();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  m->FreeSettings(&s);
  EXPECT_GT(failures, 0);
  EXPECT_EQ(closed, 9);
  EXPECT_FALSE(fs::exists(dir + "full.mp3"));
  fs::remove_all(dir);
}

}  // namespace
