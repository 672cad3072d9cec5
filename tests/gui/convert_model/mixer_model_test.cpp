// Matrix presets, profile choice, gain-group rules and the matrix-mode
// decoder text, read back through the input plug-in's parameter parser.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "ferrox/gui/convert_model.h"
#include "params.h"

namespace {

using fx::gui::BuildMatrixText;
using fx::gui::DecoderPage;
using fx::gui::DecoderParamText;
using fx::gui::MixerSettings;
using fx::gui::MixPreset;
using fx::workbench::AnalysisData;

// 10^(10/20). Every matrix text carries the page weights multiplied by this.
constexpr double kBoost = 3.1622776601683795;  // +10 dB

// Indices of the four base presets. Adding 4 gives the same preset at +10 dB, so ComputeMixPresets
// yields eight.
enum Preset { kPrologic, kPrologic2, kSpeakers, kHeadphones };

// The mask lists the source's channels. In these cases 0x01 is mono, 0x03 stereo, 0x07 3/0, 0x0b
// 2/1, 0x1f 3/2, and 0x20 adds the LFE. L and R are the six inputs' weights into the left and
// right outputs, in slot order L C R Ls Rs LFE.
struct PresetCase {
  const char *label;
  int32_t mask;
  int preset;  // 0..7
  float L[6];
  float R[6];
  int32_t D2;
};

// A +10 dB case is its base case times kBoost: 0.4142 x 3.16228 = 1.3098. In the table, speakers
// and headphones get D2 = 40 only when the LFE is present, and the mono presets put the inverted
// weight on the right output.
TEST(MixPresets, Table) {
  const PresetCase cases[] = {
      {"stereo speakers", 0x03, kSpeakers, {0.4142f, 0, 0, 0, 0, 0}, {0, 0, 0.4142f, 0, 0, 0}, 0},
      {"stereo speakers +10 dB", 0x03, kSpeakers + 4, {1.3098f, 0, 0, 0, 0, 0},
       {0, 0, 1.3098f, 0, 0, 0}, 0},
      {"mono prologic", 0x01, kPrologic, {0.7071f, 0, 0, 0, 0, 0}, {-0.7071f, 0, 0, 0, 0, 0}, 0},
      {"mono headphones", 0x01, kHeadphones, {0.7071f, 0, 0, 0, 0, 0},
       {-0.7071f, 0, 0, 0, 0, 0}, 0},
      {"5.1 headphones", 0x3f, kHeadphones, {0.4142f, 1.0f, 0, 1.0f, 0.7071f, 0.7071f},
       {0, 1.0f, 0.4142f, -0.7071f, -1.0f, 0.7071f}, 40},
      {"5.1 speakers", 0x3f, kSpeakers, {0.4142f, 1.0f, 0, 1.3f, 1.0f, 0.7071f},
       {0, 1.0f, 0.4142f, -1.0f, -1.3f, 0.7071f}, 40},
      {"5.1 prologic", 0x3f, kPrologic, {1.0f, 0.7071f, 0, 1.0f, -1.0f, 1.0f},
       {0, 0.7071f, 1.0f, -1.0f, 1.0f, 1.0f}, 0},
      {"5.1 prologic II", 0x3f, kPrologic2, {1.0f, 0.7071f, 0, 0.866f, -0.5f, 1.0f},
       {0, 0.7071f, 1.0f, -0.866f, 0.5f, 1.0f}, 0},
      {"3/2 headphones, no LFE: no delay", 0x1f, kHeadphones,
       {0.4142f, 1.0f, 0, 1.0f, 0.7071f, 0}, {0, 1.0f, 0.4142f, -0.7071f, -1.0f, 0}, 0},
      {"2/1 speakers: single surround", 0x0b, kSpeakers, {0.4142f, 0, 0, 0.7071f, 0, 0},
       {0, 0, 0.4142f, -0.7071f, 0, 0}, 0},
      {"3/0 + LFE headphones +10 dB", 0x27, kHeadphones + 4,
       {0.4142f * kBoost, kBoost, 0, 0, 0, 0.7071f * kBoost},
       {0, kBoost, 0.4142f * kBoost, 0, 0, 0.7071f * kBoost}, 40},
  };
  for (const PresetCase &c : cases) {
    SCOPED_TRACE(c.label);
    const MixPreset p = fx::gui::ComputeMixPresets(c.mask)[c.preset];
    for (int i = 0; i < 6; ++i) {
      EXPECT_NEAR(p.L[i], c.L[i], 1e-4) << "L" << i + 1;
      EXPECT_NEAR(p.R[i], c.R[i], 1e-4) << "R" << i + 1;
    }
    // D1 and D3 are zero in every preset of the table.
    EXPECT_EQ(p.D1, 0);
    EXPECT_EQ(p.D2, c.D2);
    EXPECT_EQ(p.D3, 0);
  }
}

// For a mono source all eight presets give the same inverted pair; they differ only by the kBoost
// factor on indices 4 to 7.
TEST(MixPresets, EveryMonoPresetInvertsTheRightOutput) {
  const auto presets = fx::gui::ComputeMixPresets(0x01);
  for (int p = 0; p < 8; ++p) {
    const double scale = p < 4 ? 1.0 : kBoost;
    EXPECT_NEAR(presets[p].L[0], 0.7071 * scale, 1e-4) << p;
    EXPECT_NEAR(presets[p].R[0], -0.7071 * scale, 1e-4) << p;
  }
}

TEST(MixPresets, ProfileItems) {
  // Custom comes first and the eight presets follow in order, so combo index = preset + 1. Index 8
  // below is preset 7.
  const auto items = fx::gui::MixProfileItems(fx::gui::ComputeMixPresets(0x3f));
  const std::vector<std::string> expected = {"Custom downmix settings",
                                             "Dolby Pro Logic",
                                             "Dolby Pro Logic II",
                                             "Stereo Speakers",
                                             "Stereo Headphones",
                                             "[+ 10dB] Dolby Pro Logic",
                                             "[+ 10dB] Dolby Pro Logic II",
                                             "[+ 10dB] Stereo Speakers",
                                             "[+ 10dB] Stereo Headphones"};
  EXPECT_EQ(items, expected);

  // Marks which names went through the translation function: the "Dolby Pro Logic" names pass
  // untranslated, and the "[+ 10dB] " prefix stays outside the translated part.
  const auto shout = [](const std::string &text) { return "<" + text + ">"; };
  const std::vector<std::string> translated = {"<Custom downmix settings>",
                                               "Dolby Pro Logic",
                                               "Dolby Pro Logic II",
                                               "<Stereo Speakers>",
                                               "<Stereo Headphones>",
                                               "[+ 10dB] Dolby Pro Logic",
                                               "[+ 10dB] Dolby Pro Logic II",
                                               "[+ 10dB] <Stereo Speakers>",
                                               "[+ 10dB] <Stereo Headphones>"};
  // A stereo mask gives the same names as 5.1, so the list does not depend on the layout.
  EXPECT_EQ(fx::gui::MixProfileItems(fx::gui::ComputeMixPresets(0x03), shout), translated);
}

// Builds a page from the two weight columns, with every delay and silence at "0".
DecoderPage PageOf(std::array<std::string, 6> left, std::array<std::string, 6> right) {
  DecoderPage page;
  page.left = std::move(left);
  page.right = std::move(right);
  page.delays = {"0", "0", "0"};
  page.silences = {"0", "0"};
  return page;
}

TEST(MixProfile, PresetFillsAndLocksThePageCustomUnlocks) {
  const auto presets = fx::gui::ComputeMixPresets(0x3f);
  DecoderPage page = PageOf({"1", "1", "1", "1", "1", "1"}, {"1", "1", "1", "1", "1", "1"});
  page.silences = {"1.50", "2"};
  // Each preset weight is multiplied by kBoost and printed with four decimals: 0.4142 to 1.3098, 1
  // to 3.1623 and 0.7071 to 2.2360. The delays come from the preset, and the silences are left as
  // typed.
  fx::gui::SelectMixProfile(8, presets, &page);  // [+ 10dB] Stereo Headphones
  EXPECT_FALSE(page.editable);
  const std::array<std::string, 6> left = {"1.3098", "3.1623", "0.0000",
                                           "3.1623", "2.2360", "2.2360"};
  const std::array<std::string, 6> right = {"0.0000", "3.1623", "1.3098",
                                            "-2.2360", "-3.1623", "2.2360"};
  EXPECT_EQ(page.left, left);
  EXPECT_EQ(page.right, right);
  EXPECT_EQ(page.delays, (std::array<std::string, 3>{"0", "40", "0"}));
  EXPECT_EQ(page.silences, (std::array<std::string, 2>{"1.50", "2"}));

  // Choosing custom (0) or no selection (-1) only unlocks the page. Edited weights and the
  // preset's delays stay as they are.
  page.left[0] = "0.5";  // the user edits after choosing custom
  for (int index : {0, -1}) {
    fx::gui::SelectMixProfile(index, presets, &page);
    EXPECT_TRUE(page.editable);
    EXPECT_EQ(page.left[0], "0.5");
    EXPECT_EQ(page.delays[1], "40");
  }
}

// A source starts on an audible profile for its layout; a page is silent
// only when every coefficient of an input the source has is 0.
TEST(MixProfile, DefaultProfileIsAudibleAndSilenceIsSeen) {
  struct Case {
    const char *label;
    int32_t mask;
    // The same index as used in SelectMixProfile, where Custom occupies 0.
    int profile;  // combo index: 2 "Dolby Prologic II", 3 "Stereo Speakers"
  } cases[] = {
      {"mono", 0x01, 3},    {"stereo", 0x03, 3},  {"2/0 + LFE", 0x23, 3}, {"3/0", 0x07, 2},
      {"2/1", 0x0b, 2},     {"3/2", 0x1f, 2},     {"5.1", 0x3f, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(fx::gui::DefaultMixProfile(c.mask), c.profile);
    // "0.0000" and the empty text both read as zero, so this page is silent for every layout.
    DecoderPage page = PageOf({"0", "0.0000", "", "0", "0", "0"}, {"0", "0", "0", "0", "0", "0"});
    EXPECT_TRUE(fx::gui::MixIsSilent(page, c.mask));
    fx::gui::SelectMixProfile(c.profile, fx::gui::ComputeMixPresets(c.mask), &page);
    EXPECT_FALSE(fx::gui::MixIsSilent(page, c.mask));
  }
  // A weight on an input the source lacks still writes silence; any weight
  // on one it has does not, whatever its sign.
  const DecoderPage lfeOnly = PageOf({"0", "0", "0", "0", "0", "0.5"}, {"0", "0", "0", "0", "0", "0"});
  // Slot 6 is the LFE; it counts only when the mask has 0x20.
  EXPECT_TRUE(fx::gui::MixIsSilent(lfeOnly, 0x03));
  EXPECT_FALSE(fx::gui::MixIsSilent(lfeOnly, 0x23));
  const DecoderPage negative = PageOf({"0", "0", "0", "0", "0", "0"}, {"0", "0", "-0.25", "0", "0", "0"});
  EXPECT_FALSE(fx::gui::MixIsSilent(negative, 0x03));
  // With no channels in the mask the check answers false rather than warn about silence.
  EXPECT_FALSE(fx::gui::MixIsSilent(DecoderPage{}, 0)) << "no source, nothing to say";
}

TEST(EditNumbers, ReadWithAPointOnly) {
  struct Case {
    const char *text;
    double value;
    int32_t hundredths;
  } cases[] = {
      {"0.29", 0.29, 29},     // exact hundredths, no binary rounding down to 28
      {"40", 40.0, 4000},     {"-3.5", -3.5, -350},   {"  2.5x", 2.5, 250},
      {".5", 0.5, 50},        {"1,5", 1.0, 100},      // a comma ends the number
      {"", 0.0, 0},           {"abc", 0.0, 0},        {"-", 0.0, 0},
      {"+7.125", 7.125, 712}, {"9999.99", 9999.99, 999999},
      {"99999999999999", 99999999999999.0, INT32_MAX},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(fx::gui::ReadEditNumber(c.text), c.value);
    EXPECT_EQ(fx::gui::ReadEditHundredths(c.text), c.hundredths);
  }
}

// In these cases the output checks need an analysis and the group box is always enabled. The four
// gain sliders follow the group box. Master is locked while the master is normalised, and voice is
// locked while voice is normalised or the layout has no centre. Surround and LFE need those
// channels in the mask.
TEST(MixerControls, EnableRules) {
  struct Case {
    const char *label;
    int32_t mask;
    bool analysed, group, normaliseMaster, voiceNormalise;
    bool checks, groupBox, master, voice, surround, lfe;
  } cases[] = {
      {"no analysis", 0x3f, false, true, false, false, false, true, true, true, true, true},
      {"no analysis, group off", 0x3f, false, false, false, false, false, true, false, false, false, false},
      {"group off", 0x3f, true, false, false, false, true, true, false, false, false, false},
      {"5.1 group on", 0x3f, true, true, false, false, true, true, true, true, true, true},
      {"normalised master", 0x3f, true, true, true, false, true, true, false, true, true, true},
      {"normalised voice", 0x3f, true, true, false, true, true, true, true, false, true, true},
      {"stereo", 0x03, true, true, false, false, true, true, true, false, false, false},
      {"2/1", 0x0b, true, true, false, false, true, true, true, false, true, false},
      {"3/0 + LFE", 0x27, true, true, false, false, true, true, true, true, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    MixerSettings mixer;
    mixer.channelMask = c.mask;
    mixer.gainGroup = c.group;
    mixer.normaliseMaster = c.normaliseMaster;
    mixer.voiceNormalise = c.voiceNormalise;
    const auto s = fx::gui::EvaluateMixerControls(mixer, c.analysed);
    EXPECT_EQ(s.outputChecks, c.checks);
    EXPECT_EQ(s.gainGroup, c.groupBox);
    EXPECT_EQ(s.master, c.master);
    EXPECT_EQ(s.voice, c.voice);
    EXPECT_EQ(s.surround, c.surround);
    EXPECT_EQ(s.lfe, c.lfe);
  }
}

// ---- The decoder text, read back by the input plug-in's parser.

struct Parsed {
  int32_t accepted = 0;
  bool matrixMode = false;
  fx::aurin::MatrixParams matrix;
};

Parsed ParseWithAurin(const std::string &text) {
  auto store = std::make_unique<fx::aurin::ParamStore>();
  Parsed p;
  p.accepted = store->Set(text.c_str());
  p.matrixMode = store->matrixMode.load() == 1;
  p.matrix = store->matrix;
  return p;
}

// The tolerance has an absolute part for the six printed decimals and a relative part for weights
// in the hundreds or thousands. ds holds D1 to D3 and then S1 and S2.
void ExpectMatrix(const std::string &text, const double (&L)[6], const double (&R)[6],
                  std::array<int32_t, 5> ds = {}, int32_t a = 0) {
  SCOPED_TRACE(text);
  const Parsed p = ParseWithAurin(text);
  ASSERT_EQ(p.accepted, 1);
  EXPECT_TRUE(p.matrixMode);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(p.matrix.L[i], L[i], 1e-5 + std::fabs(L[i]) * 1e-6) << "L" << i + 1;
    EXPECT_NEAR(p.matrix.R[i], R[i], 1e-5 + std::fabs(R[i]) * 1e-6) << "R" << i + 1;
  }
  EXPECT_EQ(p.matrix.D[0], ds[0]);
  EXPECT_EQ(p.matrix.D[1], ds[1]);
  EXPECT_EQ(p.matrix.D[2], ds[2]);
  EXPECT_EQ(p.matrix.S[0], ds[3]);
  EXPECT_EQ(p.matrix.S[1], ds[4]);
  EXPECT_EQ(p.matrix.A, a);
}

// Master 0 dB still applies kBoost: 1 to 3.162278, -0.7071 to -2.236047 and 0.5 to 1.581139. The
// conversion text writes both silences as 0.
TEST(MatrixText, MasterZeroIsThePageTimesPlus10Db) {
  DecoderPage page = PageOf({"1", "-0.7071", "0", "0", "0", "0"},
                            {"0", "0", "0.5", "0", "0", "0"});
  page.delays = {"0", "40", "0"};
  page.silences = {"1.5", "2"};
  MixerSettings mixer;
  mixer.channelMask = 0x3f;
  const std::string conversion = BuildMatrixText(page, &mixer, nullptr, false);
  EXPECT_EQ(conversion,
            "e:2 L:1:3.162278 L:2:-2.236047 L:3:0.000000 L:4:0.000000 L:5:0.000000 "
            "L:6:0.000000 R:1:0.000000 R:2:0.000000 R:3:1.581139 R:4:0.000000 R:5:0.000000 "
            "R:6:0.000000 D:1:0 D:2:40 D:3:0 S:1:0 S:2:0");
  const std::string preview = BuildMatrixText(page, &mixer, nullptr, true);
  // Only the preview carries the silences, as hundredths: 1.5 to 150 and 2 to 200.
  EXPECT_EQ(preview.substr(preview.find(" D:1")), " D:1:0 D:2:40 D:3:0 S:1:150 S:2:200");
  // With no limiter and no dynamic range keys, the full decoder text is exactly the matrix text.
  EXPECT_EQ(DecoderParamText(page, &mixer, nullptr, false), conversion);

  mixer.autoCorrection = true;  // the limiter, in both commands
  EXPECT_EQ(DecoderParamText(page, &mixer, nullptr, false), conversion + " A:1");
  EXPECT_EQ(DecoderParamText(page, &mixer, nullptr, true), preview + " A:1");
  ExpectMatrix(DecoderParamText(page, &mixer, nullptr, true),
               {kBoost, -0.7071 * kBoost, 0, 0, 0, 0}, {0, 0, 0.5 * kBoost, 0, 0, 0},
               {0, 40, 0, 150, 200}, 1);
}

// Master scales every slot, voice adds to slot 2 (C), surround to slots 4 and 5, and LFE to slot
// 6. L and R in slots 1 and 3 get only the master: 1.995 x 3.162 = 6.31.
TEST(MatrixText, GroupGainsLeaveTheFrontAlone) {
  DecoderPage page = PageOf({"1", "1", "1", "1", "1", "1"}, {"0.5", "0.5", "0.5", "0.5", "0.5", "0.5"});
  page.delays = {"12", "-30", "7"};  // the plug-in takes the absolute value
  MixerSettings mixer;
  mixer.channelMask = 0x3f;
  mixer.masterGainDb = 6.0;
  mixer.voiceGainDb = 3.0;
  mixer.surroundGainDb = -6.0;
  mixer.lfeGainDb = 10.0;
  const double g = std::pow(10.0, 6.0 / 20) * kBoost;
  const double v = g * std::pow(10.0, 3.0 / 20);
  const double s = g * std::pow(10.0, -6.0 / 20);
  const double l = g * std::pow(10.0, 10.0 / 20);
  ExpectMatrix(BuildMatrixText(page, &mixer, nullptr, false), {g, v, g, s, s, l},
               {g / 2, v / 2, g / 2, s / 2, s / 2, l / 2}, {12, 30, 7, 0, 0});
}

// An analysis whose centre, front and snapshot levels are given.
std::unique_ptr<AnalysisData> Analysis(double levelL, double levelC, double levelR, bool centreDone,
                                       std::array<double, 6> snapshot) {
  auto data = std::make_unique<AnalysisData>();
  data->results[fx::workbench::kSlotL].level = levelL;
  data->results[fx::workbench::kSlotC].level = levelC;
  data->results[fx::workbench::kSlotR].level = levelR;
  data->results[fx::workbench::kSlotC].done = centreDone ? 1 : 0;
  for (int i = 0; i < 6; ++i) data->sumSnapshot[i] = snapshot[i];
  return data;
}

// BuildMatrixText writes the computed voice gain back into the mixer, which is why it takes a
// pointer. For the first case: 0.2 x 1.4142 / 0.05 = 5.657, which is +15.05 dB.
TEST(MatrixText, VoiceNormalisationNeedsAFinishedCentre) {
  const DecoderPage page = PageOf({"0", "1", "0", "0", "0", "0"}, {"0", "1", "0", "0", "0", "0"});
  struct Case {
    const char *label;
    double levelC;
    bool done;
    double master;
    double expectedVoiceDb;
  } cases[] = {
      // v = 10^(master/20) * max(L, R) * 1.4142 / C with L = 0.2, R = 0.1
      {"normalised", 0.05, true, 0.0, 20 * std::log10(0.2 * 1.4142 / 0.05)},
      {"with master", 0.05, true, -6.0, 20 * std::log10(std::pow(10.0, -0.3) * 0.2 * 1.4142 / 0.05)},
      {"centre not analysed", 0.05, false, 0.0, -3.0},
      {"silent centre", 0.0, true, 0.0, -3.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    auto analysis = Analysis(0.2, c.levelC, 0.1, c.done, {});
    MixerSettings mixer;
    mixer.channelMask = 0x07;
    // Only when normalising with a finished, non-silent centre is the -3 dB slider value replaced.
    mixer.voiceNormalise = true;
    mixer.voiceGainDb = -3.0;
    mixer.masterGainDb = c.master;
    const std::string text = BuildMatrixText(page, &mixer, analysis.get(), false);
    EXPECT_NEAR(mixer.voiceGainDb, c.expectedVoiceDb, 1e-9);
    // The centre weight is the master factor times kBoost times the resulting voice factor.
    const double centre = std::pow(10.0, c.master / 20) * kBoost * std::pow(10.0, c.expectedVoiceDb / 20);
    ExpectMatrix(text, {0, centre, 0, 0, 0, 0}, {0, centre, 0, 0, 0, 0});
  }
  // Without voice normalisation the slider value stands even with an analysis.
  auto analysis = Analysis(0.2, 0.05, 0.1, true, {});
  MixerSettings mixer;
  mixer.voiceGainDb = -3.0;
  // The returned text is ignored; only the write-back to voiceGainDb is under test.
  BuildMatrixText(page, &mixer, analysis.get(), false);
  EXPECT_EQ(mixer.voiceGainDb, -3.0);
}

TEST(MatrixText, LevelCorrections) {
  // Stereo source, L1 = R3 = 1: after +10 dB both weights are 3.1623.
  const DecoderPage stereo = PageOf({"1", "0", "0", "0", "0", "0"}, {"0", "0", "1", "0", "0", "0"});
  // Mono source (only L counts, n = 1).
  const DecoderPage mono = PageOf({"0.7071", "0", "0", "0", "0", "0"}, {"-0.7071", "0", "0", "0", "0", "0"});
  struct Case {
    const char *label;
    const DecoderPage *page;
    int32_t mask;
    double master;
    bool normalise, prevent;
    std::array<double, 6> snapshot;  // slots L C R Ls Rs LFE
    double expectL1, expectR1, expectR3;
  } cases[] = {
      // m = max(3.1623 * 0.5, 3.1623 * 0.25) / 2; x 2 / m gives 2 * 2 / 0.5 = 8
      {"normalise", &stereo, 0x03, 0.0, true, false, {0.5, 0, 0.25, 0, 0, 0}, 8.0, 0, 8.0},
      {"normalise without analysis levels", &stereo, 0x03, 0.0, true, false, {}, kBoost, 0, kBoost},
      // +20 dB: m = 31.623 * 0.5 / 2 = 7.9 > 1, scaled to m = 1: 2 / 0.5 = 4
      {"prevent loud", &stereo, 0x03, 20.0, false, true, {0.5, 0, 0.25, 0, 0, 0}, 4.0, 0, 4.0},
      {"prevent quiet", &stereo, 0x03, 0.0, false, true, {0.1, 0, 0.1, 0, 0, 0}, kBoost, 0, kBoost},
      // normalise to m = 2, then prevent brings it to m = 1
      {"both", &stereo, 0x03, 0.0, true, true, {0.5, 0, 0.25, 0, 0, 0}, 4.0, 0, 4.0},
      // channels the source lacks do not count (R slot level ignored for mono)
      {"mono normalise", &mono, 0x01, 0.0, true, false, {0.25, 0, 9.0, 0, 0, 0}, 8.0, -8.0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // All three levels are zero and the centre is not done, so only the snapshot feeds the
    // corrections.
    auto analysis = Analysis(0, 0, 0, false, c.snapshot);
    MixerSettings mixer;
    mixer.channelMask = c.mask;
    mixer.masterGainDb = c.master;
    mixer.normaliseMaster = c.normalise;
    mixer.preventDistortion = c.prevent;
    ExpectMatrix(BuildMatrixText(*c.page, &mixer, analysis.get(), false),
                 {c.expectL1, 0, 0, 0, 0, 0}, {c.expectR1, 0, c.expectR3, 0, 0, 0});
  }
}

// The longest texts: every edit at its widest, every gain at +20 dB.
void LongestValues(DecoderPage *page, MixerSettings *mixer) {
  // The widest coefficient the edits hold, in negative form so the sign takes a character too.
  const std::string big = "-9.9999";
  *page = PageOf({big, big, big, big, big, big}, {big, big, big, big, big, big});
  page->delays = {"-9999", "-9999", "-9999"};
  page->silences = {"-9999.99", "-9999.99"};
  mixer->channelMask = 0x3f;
  // +20 dB on every gain multiplies the voice, surround and LFE slots by a further 10.
  mixer->masterGainDb = mixer->voiceGainDb = mixer->surroundGainDb = mixer->lfeGainDb = 20.0;
  mixer->autoCorrection = true;
}

TEST(MatrixText, LargestValuesStillFitThePluginsLimit) {
  DecoderPage page;
  MixerSettings mixer;
  LongestValues(&page, &mixer);
  const std::string text = DecoderParamText(page, &mixer, nullptr, true);
  EXPECT_LE(text.size(), fx::gui::kMaxDecoderParamText);
  // -9.9999 x 10 x 3.16228 is about -316.2, and about -3162 in the slots also raised by their own
  // +20 dB. The delays come back as their absolute values, and -9999.99 silences as 999999
  // hundredths.
  const double f = -9.9999 * 10 * kBoost;  // master +20 dB
  ExpectMatrix(text, {f, f * 10, f, f * 10, f * 10, f * 10}, {f, f * 10, f, f * 10, f * 10, f * 10},
               {9999, 9999, 9999, 999999, 999999}, 1);
}

// ---- The dynamic range keys, read back by the input plug-in's parser.

TEST(DynamicRangeKeys, EachChoiceReachesTheDecoderAsItsKeys) {
  using fx::gui::DynamicRange;
  using Mode = fx::gui::DynamicRangeMode;
  struct Case {
    DynamicRange range;
    const char *keys;
    // The fields are mode, cut, boost and dialogue target. Per the cases: off writes only a
    // nonzero target. Standard and night always send 100 for cut and boost, and night adds h:1.
    // Custom clamps cut and boost to 0 to 100, and a target of -40 is clamped to -31. A target of
    // 0 writes no n key.
    int32_t cut, boost, heavy, target;
  } cases[] = {
      {{Mode::kOff, 30, 40, 0}, "", 0, 0, 0, 0},
      {{Mode::kOff, 100, 100, -27}, " n:-27", 0, 0, 0, -27},
      {{Mode::kStandard, 30, 40, 0}, " r:100 b:100", 100, 100, 0, 0},
      {{Mode::kNight, 30, 40, -31}, " r:100 b:100 h:1 n:-31", 100, 100, 1, -31},
      {{Mode::kCustom, 30, 0, -1}, " r:30 b:0 n:-1", 30, 0, 0, -1},
      {{Mode::kCustom, 250, -5, -40}, " r:100 b:0 n:-31", 100, 0, 0, -31},
  };
  DecoderPage page = PageOf({"1", "0", "0", "0", "0", "0"}, {"0", "0", "1", "0", "0", "0"});
  MixerSettings plain;
  plain.channelMask = 0x3f;
  // The reference without the limiter and keys; each case must equal it plus " A:1" and the keys.
  const std::string without = DecoderParamText(page, &plain, nullptr, false);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    EXPECT_EQ(fx::gui::DynamicRangeKeys(c.range), c.keys);
    page.dynamicRange = c.range;
    MixerSettings mixer = plain;
    mixer.autoCorrection = true;
    const std::string text = DecoderParamText(page, &mixer, nullptr, false);
    // The matrix part is unchanged; the keys follow " A:1".
    EXPECT_EQ(text, without + " A:1" + c.keys);
    auto store = std::make_unique<fx::aurin::ParamStore>();
    ASSERT_EQ(store->Set(text.c_str()), 1);
    // Parsed decodes the accepted keys. Any key left out must come back as 0.
    const fx::aurin::DecoderParams d = store->Parsed();
    EXPECT_EQ(d.cutPercent, c.cut);
    EXPECT_EQ(d.boostPercent, c.boost);
    EXPECT_EQ(d.heavy, c.heavy);
    EXPECT_EQ(d.dialogueTarget, c.target);
    EXPECT_EQ(store->matrix.A, 1);
  }
}

// The longest matrix text still leaves the keys their room: the coefficients
// give up decimals instead.
TEST(DynamicRangeKeys, FitBesideTheLongestMatrixText) {
  DecoderPage page;
  MixerSettings mixer;
  LongestValues(&page, &mixer);
  // The night keys at full cut and boost make the longest key string.
  page.dynamicRange = {fx::gui::DynamicRangeMode::kNight, 100, 100, -31};
  const std::string text = DecoderParamText(page, &mixer, nullptr, true);
  EXPECT_LE(text.size(), fx::gui::kMaxDecoderParamText);
  EXPECT_TRUE(text.ends_with(" A:1 r:100 b:100 h:1 n:-31")) << text;
  auto store = std::make_unique<fx::aurin::ParamStore>();
  ASSERT_EQ(store->Set(text.c_str()), 1);
  EXPECT_EQ(store->Parsed().heavy, 1);
  EXPECT_EQ(store->Parsed().dialogueTarget, -31);
}

// ---- Numbers keep their point under a locale whose decimal separator is a comma.

class CommaLocale : public ::testing::Test {
 protected:
  // The name setlocale returns may be overwritten by the next call, so it is copied before the
  // locale is changed and is restored in TearDown.
  void SetUp() override {
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = old != nullptr ? old : "C";
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "ru_RU.UTF-8", "fr_FR.UTF-8"}) {
      if (std::setlocale(LC_NUMERIC, name) != nullptr) return;
    }
    // None installed: compile one into a private folder when the locale
    // sources are there (a few seconds), else skip.
    std::string tmpl = (std::filesystem::temp_directory_path() / "fx-locale-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer in place, giving the folder's real name.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + dir_ + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
      // The C library looks up locale names under LOCPATH first, so the freshly compiled locale
      // can be selected by name.
      setenv("LOCPATH", dir_.c_str(), 1);
      if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) return;
    }
    // A skip from SetUp also skips the test body. TearDown still runs and restores the saved
    // locale.
    GTEST_SKIP() << "no locale with a decimal comma available";
  }
  void TearDown() override {
    std::setlocale(LC_NUMERIC, saved_.c_str());
    // dir_ is set only when a temporary locale folder was made, so the environment change and the
    // folder are undone only in that case.
    if (!dir_.empty()) {
      unsetenv("LOCPATH");
      std::error_code ec;
      // The error_code overload reports a failed removal in ec instead of throwing, and the
      // failure is ignored.
      std::filesystem::remove_all(dir_, ec);
    }
  }
  std::string saved_;
  std::string dir_;
};

TEST_F(CommaLocale, TextsUseAPoint) {
  char printed[32];
  std::snprintf(printed, sizeof printed, "%.1f", 1.5);
  // Proves the comma locale took effect; without it the checks below would pass trivially.
  ASSERT_STREQ(printed, "1,5") << "the locale is not in effect";

  EXPECT_DOUBLE_EQ(fx::gui::ReadEditNumber("0.5"), 0.5);
  DecoderPage page = PageOf({"1", "0", "0", "0", "0", "0"}, {"0", "0", "0.5", "0", "0", "0"});
  MixerSettings mixer;
  mixer.channelMask = 0x03;
  const std::string text = BuildMatrixText(page, &mixer, nullptr, false);
  // Under this locale a plain printf of the weights would put commas in the text, splitting values
  // the plug-in reads.
  EXPECT_EQ(text.find(','), std::string::npos) << text;
  EXPECT_NE(text.find("L:1:3.162278"), std::string::npos) << text;

  // Index 7 is preset 6, the +10 dB speakers preset, for a stereo source: 0.4142 x kBoost is
  // written as 1.3098 with a point.
  fx::gui::SelectMixProfile(7, fx::gui::ComputeMixPresets(0x03), &page);
  EXPECT_EQ(page.left[0], "1.3098");
}

}  // namespace
