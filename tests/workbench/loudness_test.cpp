// Loudness in the level analysis: the channels and their stereo mix against
// ffmpeg's ebur128 filter on the same file (raw AC-3 through the AC-3 core,
// FLAC in Matroska through libavcodec), the absolute values of the reference
// tones, and the console program's table and loudness file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ferrox/test/media.h"
#include "ferrox/workbench/analysis.h"
#include "wbcreate_util.h"

using namespace fx::workbench;
using namespace fx::workbench::test;

namespace {

// ffmpeg prints one decimal: its value is known to 0.05.
constexpr double kPrinted = 0.05;
constexpr double kLoudnessTolerance = 0.1 + kPrinted;  // LU
constexpr double kPeakTolerance = 0.2 + kPrinted;      // dB
// libebur128 steps its 3 s short-term windows by 1 s, ffmpeg by 0.1 s: the
// loudness ranges differ where the level changes.
constexpr double kRangeTolerance = 1.5;  // LU

// The stereo mix as ffmpeg's pan filter writes it, for the 5.1(side) layout
// that ffmpeg gives 3/2 AC-3 and the 5.1 test signal.
constexpr const char *kPanStereo51 = "pan=stereo|c0=FL+0.70710678*FC+0.70710678*SL|c1=FR+0.70710678*FC+0.70710678*SR";

struct Case {
  const char *name;
  const char *signal;    // lavfi source
  const char *encode;    // ffmpeg output options; the extension follows
  const char *ext;
  const char *stereoPan; // how ffmpeg makes our stereo mix ("" : the source is already it)
  double expected;       // integrated loudness of the channels; NaN: only against ffmpeg
  double expectedRange = NAN;  // loudness range, LU (within 1 LU)
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

constexpr const char *kFlac = "-c:a flac -sample_fmt s32";
constexpr const char *kAc3 = "-c:a ac3 -b:a 448k -f ac3";

const Case kCases[] = {
    // A 1 kHz sine at -23 dBFS in both channels is -23.0 LUFS; at -20 dBFS
    // it is -20.0 LUFS (two channels add 3 dB to a single one's -23.0).
    {"stereo_sine_minus23", "aevalsrc=0.0707946*sin(2*PI*1000*t)|0.0707946*sin(2*PI*1000*t):s=48000:d=8", kFlac,
     "mka", "", -23.0},
    {"stereo_sine_minus20", "aevalsrc=0.1*sin(2*PI*1000*t)|0.1*sin(2*PI*1000*t):s=48000:d=8", kFlac, "mka", "",
     -20.0},
    {"mono_sine_minus20", "aevalsrc=0.1*sin(2*PI*1000*t):s=48000:d=8", kFlac, "mka", "", -23.0},
    // Levels -36, -23, -36 dBFS (4, 30, 4 s): the relative gate leaves the quiet parts out.
    {"stereo_steps",
     "aevalsrc=if(between(t\\,4\\,34)\\,0.0707946\\,0.0158489)*sin(2*PI*1000*t)|"
     "if(between(t\\,4\\,34)\\,0.0707946\\,0.0158489)*sin(2*PI*1000*t):s=48000:d=38",
     kFlac, "mka", "", -23.0},
    // -20 then -30 dBFS, 20 s each: a range of 10 LU.
    {"stereo_range_10",
     "aevalsrc=if(lt(t\\,20)\\,0.1\\,0.0316228)*sin(2*PI*1000*t)|"
     "if(lt(t\\,20)\\,0.1\\,0.0316228)*sin(2*PI*1000*t):s=48000:d=40",
     kFlac, "mka", "", NAN, 10.0},
    // 5.1 in both readers: tones and noise at different levels per channel,
    // the LFE loud (it must not count), a swell for the range.
    {"ac3_51", "aevalsrc=0.3*sin(2*PI*440*t)*(0.5+0.5*sin(2*PI*0.2*t))|0.25*sin(2*PI*554*t)|"
               "0.4*sin(2*PI*1000*t)|0.8*sin(2*PI*50*t)|0.2*(random(0)-0.5)|0.15*sin(2*PI*3000*t):"
               "s=48000:c=5.1(side):d=12",
     kAc3, "ac3", kPanStereo51, NAN},
    {"flac_51", "aevalsrc=0.3*sin(2*PI*440*t)*(0.5+0.5*sin(2*PI*0.2*t))|0.25*sin(2*PI*554*t)|"
                "0.4*sin(2*PI*1000*t)|0.8*sin(2*PI*50*t)|0.2*(random(0)-0.5)|0.15*sin(2*PI*3000*t):"
                "s=48000:c=5.1(side):d=12",
     kFlac, "mka", kPanStereo51, NAN},
    // Stereo AC-3 at 44.1 kHz, near full scale: the true peak between samples.
    {"ac3_stereo_441", "aevalsrc=0.9*sin(2*PI*11025*t+0.7)|0.5*sin(2*PI*997*t):s=44100:d=6",
     "-c:a ac3 -b:a 192k -f ac3", "ac3", "", NAN},
};

class Loudness : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() { dir_ = TempFolder("loudness"); }
  static std::string dir_;
};
std::string Loudness::dir_;

TEST_P(Loudness, ChannelsAndStereoMixMeasureAsFfmpegEbur128) {
  const Case &c = GetParam();
  const std::string path = dir_ + "/" + c.name + "." + c.ext;
  ASSERT_TRUE(fx::test::Ffmpeg("-f lavfi -i " + Quote(c.signal) + " " + c.encode + " " + Quote(path)));

  auto data = std::make_unique<AnalysisData>();
  ASSERT_EQ(AnalyzeSource(path, data.get(), nullptr), JobResult::kOk);
  const LoudnessResult &channels = data->loudness[kLoudnessSource];
  const LoudnessResult &stereo = data->loudness[kLoudnessStereo];
  ASSERT_EQ(channels.done, 1);
  ASSERT_EQ(stereo.done, 1);

  const fx::test::Ebur128 peer = fx::test::FfmpegEbur128(path);
  ASSERT_FALSE(std::isnan(peer.integrated)) << "no ffmpeg summary";
  EXPECT_NEAR(channels.integratedLufs, peer.integrated, kLoudnessTolerance);
  EXPECT_NEAR(channels.truePeakDbtp, peer.peak, kPeakTolerance);
  EXPECT_NEAR(channels.rangeLu, peer.range, kRangeTolerance);
  if (!std::isnan(c.expected)) EXPECT_NEAR(channels.integratedLufs, c.expected, 0.1);
  if (!std::isnan(c.expectedRange)) EXPECT_NEAR(channels.rangeLu, c.expectedRange, 1.0);

  const fx::test::Ebur128 mix = *c.stereoPan != 0 ? fx::test::FfmpegEbur128(path, c.stereoPan) : peer;
  // A mono source plays on both sides: the stereo mix is 3 dB louder.
  const double monoGain = std::string(c.name).starts_with("mono") ? 10.0 * std::log10(2.0) : 0.0;
  EXPECT_NEAR(stereo.integratedLufs, mix.integrated + monoGain, kLoudnessTolerance);
  EXPECT_NEAR(stereo.truePeakDbtp, mix.peak, kPeakTolerance);
  EXPECT_NEAR(stereo.rangeLu, mix.range, kRangeTolerance);
  // The figures, for the record.
  std::printf("%s: I %.2f (ffmpeg %.1f), LRA %.2f (%.1f), TP %.2f (%.1f); stereo I %.2f (%.1f), TP %.2f (%.1f)\n",
              c.name, channels.integratedLufs, peer.integrated, channels.rangeLu, peer.range, channels.truePeakDbtp,
              peer.peak, stereo.integratedLufs, mix.integrated + monoGain, stereo.truePeakDbtp, mix.peak);
}

INSTANTIATE_TEST_SUITE_P(Signals, Loudness, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LoudnessMeterTest, SilenceIsTheFloorAndAMeterWithoutChannelsMeasuresNothing) {
  LoudnessMeter silent(fx::ac3::kAc3ChannelLeft | fx::ac3::kAc3ChannelRight, 48000);
  ASSERT_TRUE(silent.Ok());
  alignas(32) float slots[fx::ac3::kAc3Slots][fx::ac3::kAc3BlockSamples] = {};
  for (int i = 0; i < 400; ++i) silent.Block(slots);
  LoudnessResult out[kLoudnessSignals];
  silent.Finish(out);
  for (const LoudnessResult &r : out) {
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(r.integratedLufs, kLoudnessFloor);
    EXPECT_EQ(r.truePeakDbtp, kLoudnessFloor);
    EXPECT_EQ(r.rangeLu, 0.0);
  }
  for (const auto &[mask, rate] : {std::pair{0, 48000}, std::pair{fx::ac3::kAc3ChannelLeft, 0}}) {
    LoudnessMeter none(mask, rate);
    EXPECT_FALSE(none.Ok());
    none.Block(slots);
    LoudnessResult untouched[kLoudnessSignals];
    none.Finish(untouched);
    EXPECT_EQ(untouched[0].done, 0);
  }
}

TEST(LoudnessConsole, AnalyzePrintsTheLoudnessAndWritesTheLoudnessFile) {
  const std::string dir = TempFolder("loudness-cli");
  const std::string path = dir + "/tone.mka";
  ASSERT_TRUE(fx::test::Ffmpeg("-f lavfi -i " + Quote(kCases[0].signal) + " " + kFlac + " " + Quote(path)));
  std::string out, err;
  ASSERT_EQ(RunShell(Quote(WorkbenchProgram()) + " analyze " + Quote(path), &out, &err), 0) << err;
  EXPECT_NE(out.find("Loudness       LUFS    LRA LU   TP dBTP\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Channels      -23.0       0.0     -23.0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Stereo        -23.0       0.0     -23.0\n"), std::string::npos) << out;
  auto loaded = std::make_unique<AnalysisData>();
  ASSERT_TRUE(LoadAnalysis(path, loaded.get()));
  EXPECT_EQ(loaded->loudness[kLoudnessSource].done, 1);
  EXPECT_NEAR(loaded->loudness[kLoudnessSource].integratedLufs, -23.0, 0.1);

  // --no-stat writes neither file.
  const std::string other = dir + "/copy.mka";
  ASSERT_EQ(RunShell("cp " + Quote(path) + " " + Quote(other)), 0);
  ASSERT_EQ(RunShell(Quote(WorkbenchProgram()) + " analyze --no-stat " + Quote(other), &out, &err), 0) << err;
  EXPECT_FALSE(FileExists(AnalysisFilePath(other)));
  EXPECT_FALSE(FileExists(LoudnessFilePath(other)));
  EXPECT_NE(out.find("Channels      -23.0"), std::string::npos) << out;
}

}  // namespace
