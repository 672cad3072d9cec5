// -LOUDNESS end to end with the shipped modules: Aurin decodes AC-3 streams
// made by ffmpeg, Wavry writes the WAV, and ffmpeg's ebur128 filter measures
// the output against the target and the true-peak ceiling.
#include <cmath>
#include <cstdio>
#include <string>

#include "engine_fixture.h"
#include "ferrox/messages.h"
#include "ferrox/test/media.h"
#include "ferrox/test/process.h"
#include "sinks.h"

using namespace fx::engine::test;

namespace {

const std::string kAurin = std::string(FX_BIN_DIR) + "plugins/in/Aurin.so";
const std::string kWavry = std::string(FX_BIN_DIR) + "plugins/out/Wavry.so";

class LoudnessTest : public EngineTest {
 protected:
  bool StartEngine() override { return false; }
  void SetUp() override {
    if (!fs::exists(kAurin) || !fs::exists(kWavry)) GTEST_SKIP() << "Aurin.so or Wavry.so not built";
    EngineTest::SetUp();
    fs::create_symlink(kAurin, dir_ + "plugins/in/Aurin.so");
    fs::create_symlink(kWavry, dir_ + "plugins/out/Wavry.so");
    ASSERT_EQ(InitCorvex_DLL(), 1);
  }
  // The text of the first report with `id`, or "".
  static std::string ReportText(int32_t id) {
    for (const Report &r : Rec().Reports())
      if (!r.error && r.id == id) return r.text;
    return "";
  }
};

struct Case {
  const char *name;
  const char *signal;    // lavfi source, coded as AC-3 at 448 kbit/s
  const char *loudness;  // the -LOUDNESS argument
  double target;
  double ceiling;
  bool reachesTarget;    // false: the ceiling holds the gain below the target
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

const Case kCases[] = {
    // A quiet 5.1 mix brought up to -16 LUFS.
    {"quiet_51_up",
     "aevalsrc=0.02*sin(2*PI*440*t)|0.03*sin(2*PI*554*t)|0.02*sin(2*PI*659*t)|0.05*sin(2*PI*50*t)|"
     "0.01*(random(0)-0.5)|0.01*sin(2*PI*3000*t):s=48000:c=5.1(side):d=10",
     "-16", -16.0, -1.0, true},
    // A loud stereo mix brought down to -23 LUFS with a ceiling of -2 dBTP.
    {"loud_stereo_down", "aevalsrc=0.5*sin(2*PI*1000*t)|0.4*sin(2*PI*700*t):s=48000:d=8", "-23,-2", -23.0, -2.0,
     true},
    // Short loud clicks over a quiet tone: the ceiling, not the target, sets the gain.
    {"peaks_hold_the_gain",
     "aevalsrc=0.01*sin(2*PI*500*t)+0.5*lt(mod(t\\,1)\\,0.002)*sin(2*PI*2000*t)|"
     "0.01*sin(2*PI*500*t)+0.5*lt(mod(t\\,1)\\,0.002)*sin(2*PI*2000*t):s=48000:d=8",
     "-10", -10.0, -1.0, false},
};

class LoudnessCases : public LoudnessTest, public ::testing::WithParamInterface<Case> {};

TEST_P(LoudnessCases, OutputReachesTheTargetUnderTheCeiling) {
  const Case &c = GetParam();
  const std::string source = Work(std::string(c.name) + ".ac3");
  ASSERT_TRUE(fx::test::Ffmpeg("-f lavfi -i " + fx::test::ShellQuote(c.signal) + " -c:a ac3 -b:a 448k -f ac3 " +
                               fx::test::ShellQuote(source)));
  const std::string out = Work(std::string(c.name) + ".wav");
  ASSERT_EQ(Run("-I |" + source + "| -O |" + out + "| -ENC |Wavry| -LOUDNESS |" + c.loudness + "|"), 0);
  EXPECT_EQ(host_->lastResult, FX_RESULT_COMPLETED);
  EXPECT_TRUE(Rec().Has(false, FX_MSG_LOUDNESS_MEASURING));
  EXPECT_NE(ReportText(FX_MSG_LOUDNESS_GAIN), "");

  const fx::test::Ebur128 measured = fx::test::FfmpegEbur128(out);
  ASSERT_FALSE(std::isnan(measured.integrated));
  std::printf("%s: output %.1f LUFS, true peak %.1f dBTP (target %.1f, ceiling %.1f)\n", c.name,
              measured.integrated, measured.peak, c.target, c.ceiling);
  // ffmpeg prints one decimal and estimates the true peak its own way.
  EXPECT_LE(measured.peak, c.ceiling + 0.2);
  if (c.reachesTarget)
    EXPECT_NEAR(measured.integrated, c.target, 0.5);
  else
    EXPECT_LT(measured.integrated, c.target - 1.0);
  // What the engine reports as reached agrees with ffmpeg.
  double achieved = NAN, achievedPeak = NAN;
  const std::string text = ReportText(FX_MSG_LOUDNESS_ACHIEVED);
  ASSERT_EQ(std::sscanf(text.c_str(), "%lf\x1f%lf", &achieved, &achievedPeak), 2) << text;
  EXPECT_NEAR(achieved, measured.integrated, 0.2);
  EXPECT_NEAR(achievedPeak, measured.peak, 0.3);
}

INSTANTIATE_TEST_SUITE_P(Signals, LoudnessCases, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LoudnessTest, SilenceGetsNoGainAndNoOutputWithoutTheKey) {
  const std::string source = Work("silence.ac3");
  ASSERT_TRUE(fx::test::Ffmpeg("-f lavfi -i anullsrc=r=48000:cl=stereo:d=3 -c:a ac3 -b:a 192k -f ac3 " +
                               fx::test::ShellQuote(source)));
  ASSERT_EQ(Run("-I |" + source + "| -O |" + Work("silence.wav") + "| -ENC |Wavry| -LOUDNESS |-16|"), 0);
  EXPECT_EQ(host_->lastResult, FX_RESULT_COMPLETED);
  EXPECT_TRUE(Rec().Has(false, FX_MSG_LOUDNESS_SILENT));
  EXPECT_FALSE(Rec().Has(false, FX_MSG_LOUDNESS_GAIN));
  EXPECT_EQ(ReportText(FX_MSG_LOUDNESS_ACHIEVED), "-inf\x1f-inf");

  // Without -LOUDNESS nothing is measured or reported.
  ASSERT_EQ(Run("-I |" + source + "| -O |" + Work("plain.wav") + "| -ENC |Wavry|"), 0);
  EXPECT_FALSE(Rec().Has(false, FX_MSG_LOUDNESS_MEASURING));
  EXPECT_FALSE(Rec().Has(false, FX_MSG_LOUDNESS_ACHIEVED));
}

TEST(LoudnessGain, TargetAndCeilingDecide) {
  struct Row {
    double integrated, peak, target, ceiling, gain;
  } rows[] = {
      {-30.0, -20.0, -16.0, -1.0, 14.0},   // up to the target
      {-30.0, -5.0, -16.0, -1.0, 4.0},     // the ceiling stops it
      {-10.0, -0.5, -23.0, -2.0, -13.0},   // down to the target
      {-10.0, 3.0, -10.0, -1.0, -4.0},     // at the target but over the ceiling: down
      {fx::loudness::kFloor, fx::loudness::kFloor, -16.0, -1.0, 0.0},  // silence
  };
  for (const Row &r : rows) {
    fx::loudness::Result mix{r.integrated, 0.0, r.peak, 1};
    EXPECT_DOUBLE_EQ(fx::engine::LoudnessGainDb(mix, r.target, r.ceiling), r.gain) << r.integrated << " " << r.peak;
  }
  EXPECT_EQ(fx::engine::LoudnessGainDb(fx::loudness::Result{}, -16.0, -1.0), 0.0) << "not measured";
}

}  // namespace
