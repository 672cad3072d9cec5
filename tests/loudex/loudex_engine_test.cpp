// MP3 files made by the console host: corvex -I x.ac3 -O x.mp3 -ENC Loudex
// -ENCPARAM ... with Aurin decoding an AC-3 stream that ffmpeg made from the
// test signal; the independent reader checks the result.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "ferrox/wavfile.h"
#include "ferrox/test/process.h"
#include "loudex_fixture.h"

using namespace fx::wavfile;

using namespace fx::loudex::test;
namespace fs = std::filesystem;

namespace {

// Runs a program with arguments; returns its exit status and adds its output
// and errors to *output.
int RunProgram(const std::vector<std::string> &args, std::string *output) {
  // Leaks of the host's other modules are their tests' business: in a
  // sanitizer build the child only reports errors, not leaks.
  const char *asan = getenv("ASAN_OPTIONS");
  std::string command =
      "ASAN_OPTIONS=" + ShellQuote((asan && *asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0");
  for (const std::string &a : args) command += " " + ShellQuote(a);
  int status = -1;
  output->append(fx::test::RunProgram(command + " 2>&1", &status));
  return status;
}

std::vector<std::string> Words(const std::string &text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

struct EngineCase {
  const char *encparam;
  int source_rate;
  int rate;
  int mode;  // frame-header mode
  int cbr;
  bool tag;
  bool crc, priv;
};

void PrintTo(const EngineCase &c, std::ostream *os) { *os << '"' << c.encparam << '"'; }

class LoudexEngine : public ::testing::TestWithParam<EngineCase> {};

TEST_P(LoudexEngine, ConsoleHostWritesTheMp3) {
  const std::string corvex = std::string(FX_BIN_DIR) + "corvex";
  if (!fs::exists(corvex)) GTEST_SKIP() << "no console host in " << FX_BIN_DIR;
  const EngineCase &c = GetParam();
  const TempFolder temp("loudex");
  const std::string &dir = temp.Path();
  // the source: 3 s of the test signal as a WAV, then AC-3 made by ffmpeg
  const double seconds = 3.0;
  ASSERT_TRUE(WriteSignalWav(dir + "x.wav", MakePcmFormat(c.source_rate, 2, 16), seconds));
  std::string out;
  ASSERT_EQ(RunProgram({"ffmpeg", "-v", "error", "-y", "-i", dir + "x.wav", "-c:a", "ac3", "-b:a", "448k", dir + "x.ac3"}, &out), 0)
      << out;

  std::vector<std::string> args = {corvex, "-I", dir + "x.ac3", "-O", dir + "x.mp3", "-CPU", "0", "-ENC", "Loudex", "-ENCPARAM"};
  for (const std::string &w : Words(c.encparam)) args.push_back(w);
  out.clear();
  const int rc = RunProgram(args, &out);
  EXPECT_EQ(rc, 0) << out;
  ASSERT_TRUE(fs::exists(dir + "x.mp3")) << out;

  const std::vector<uint8_t> bytes = ReadFile(dir + "x.mp3");
  const std::vector<Mp3Frame> frames = ParseFrames(bytes);
  ASSERT_GT(frames.size(), 10u) << out;
  EXPECT_EQ(frames[0].tag, c.tag);
  for (const Mp3Frame &fr : frames) {
    ASSERT_EQ(fr.rate, c.rate);
    ASSERT_EQ(fr.mode, c.mode);
    ASSERT_EQ(fr.crc, c.crc);
    ASSERT_EQ(fr.privateBit, c.priv);
    if (c.cbr) {
      ASSERT_EQ(fr.bitrate, c.cbr);
    }
  }
  const Decoded d = Decode(dir + "x.mp3");
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.rate, c.rate);
  EXPECT_EQ(d.channels, c.mode == 3 ? 1 : 2);
  // AC-3 adds its own delay: the decoded length is the source's within one
  // AC-3 frame (1536 samples at the source rate) plus the MP3 encoder's delay
  // and one MP3 frame.
  const double frame_samples = c.rate >= 32000 ? 1152 : 576;
  const double slack = 1536.0 * c.rate / c.source_rate + 1105 + frame_samples;
  EXPECT_NEAR(double(d.Frames()), seconds * c.rate, slack);
  EXPECT_NEAR(d.container_seconds * c.rate, seconds * c.rate, slack + frame_samples);
  const int max_lag = 4000;
  if (d.channels == 1) {
    EXPECT_GT(BestCorrelation(d, 0, SignalMono, max_lag), 0.9);
  } else {
    EXPECT_GT(BestCorrelation(d, 0, SignalLeft, max_lag), 0.9);
    EXPECT_GT(BestCorrelation(d, 1, SignalRight, max_lag), 0.9);
  }
  fs::remove_all(dir);
}

const EngineCase kEngineCases[] = {
    {"b:128 f:44100 c:2", 48000, 44100, 0, 128, false, false, false},
    {"b:64 f:22050 c:1 i:rp", 44100, 22050, 3, 64, false, true, true},
    {"a:96 f:32000 c:3 x:1", 32000, 32000, 1, 0, true, false, false},
    {"v:7 f:48000 c:2 x:1 i:r", 48000, 48000, 0, 0, true, true, false},
    {"v:5 f:16000 c:1 x:1", 44100, 16000, 3, 0, true, false, false},
};

INSTANTIATE_TEST_SUITE_P(Corvex, LoudexEngine, ::testing::ValuesIn(kEngineCases));

}  // namespace
