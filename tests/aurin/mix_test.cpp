// The plug-in's PCM against mixes computed from the core's slots, for every
// channel layout, both standard modes and the matrix mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "harness.h"
#include "mixer.h"

using namespace fx::aurin::test;

namespace {

struct LayoutCase {
  const char *file;
  int acmod;
  int lfeon;
};

const LayoutCase kLayouts[] = {
    {"dualmono48.nodither.ac3", 0, 0},   {"mono48_96k.nodither.ac3", 1, 0},
    {"stereo48_192k.nodither.ac3", 2, 0}, {"c21_48_192k.nodither.ac3", 2, 1},
    {"c30_48_256k.nodither.ac3", 3, 0},  {"c31_48_256k.nodither.ac3", 3, 1},
    {"c30b_48_192k.nodither.ac3", 4, 0}, {"c40_48_256k.nodither.ac3", 5, 0},
    {"c41_48_384k.nodither.ac3", 5, 1},  {"quad_44_192k_cpl.nodither.ac3", 6, 0},
    {"c50_48_384k.nodither.ac3", 7, 0},  {"c51_48_448k.nodither.ac3", 7, 1},
};

struct ModeCase {
  const char *name;
  const char *text;
  MixConfig config;
};

MixConfig Standard(int matrix, float gain, float front, float surround, float cross, float centre,
                   int delay, int lfe, int swap) {
  MixConfig c;
  c.matrix = matrix;
  c.gain = gain;
  c.front = front;
  c.surround = surround;
  c.cross = cross;
  c.centre = centre;
  c.delayMs = delay;
  c.lfe = lfe;
  c.swap = swap;
  return c;
}

MixConfig Matrix(std::initializer_list<float> l, std::initializer_list<float> r, int d1, int d2, int d3,
                 int limiter) {
  MixConfig c;
  c.matrixMode = true;
  std::copy(l.begin(), l.end(), c.L);
  std::copy(r.begin(), r.end(), c.R);
  c.D[0] = d1;
  c.D[1] = d2;
  c.D[2] = d3;
  c.A = limiter;
  return c;
}

const ModeCase kModes[] = {
    {"defaults", nullptr, Standard(1, 1.0f, 0.4142f, 0.7071f, 0.0f, 1.0f, 40, 1, 0)},
    {"plain", "m:0 a:150 f:5000 s:6000 x:20 c:8000 w:1",
     Standard(0, 1.5f, 0.5f, 0.6f, 0.2f, 0.8f, 40, 1, 1)},
    {"matrix_no_lfe_short_delay", "m:1 l:0 d:7 a:80", Standard(1, 0.8f, 0.4142f, 0.7071f, 0.0f, 1.0f, 7, 0, 0)},
    {"matrix_no_delay", "m:1 d:0", Standard(1, 1.0f, 0.4142f, 0.7071f, 0.0f, 1.0f, 0, 1, 0)},
    {"matrix_mode",
     "e:2 L:1:0.9 L:2:0.7 L:3:0.2 L:4:0.6 L:5:0.1 L:6:0.5 R:1:0.2 R:2:0.7 R:3:0.9 R:4:0.1 R:5:0.6 "
     "R:6:0.5 D:1:3 D:2:12 D:3:1",
     Matrix({0.9f, 0.7f, 0.2f, 0.6f, 0.1f, 0.5f}, {0.2f, 0.7f, 0.9f, 0.1f, 0.6f, 0.5f}, 3, 12, 1, 0)},
    {"matrix_mode_loud", "e:2 L:1:3 L:2:2,5 L:3:-1 L:4:4 L:5:2 L:6:3 R:1:-1 R:2:2,5 R:3:3 R:4:2 R:5:4 R:6:3",
     Matrix({3.0f, 2.5f, -1.0f, 4.0f, 2.0f, 3.0f}, {-1.0f, 2.5f, 3.0f, 2.0f, 4.0f, 3.0f}, 0, 0, 0, 0)},
};

TEST(AurinMix, EveryLayoutAndModeEqualsTheMixOfTheCoreSlots) {
  Plugin &p = Plugin::Get();
  for (const ModeCase &mode : kModes) {
    for (const LayoutCase &layout : kLayouts) {
      SCOPED_TRACE(std::string(mode.name) + " " + layout.file);
      const std::string path = Fixture(layout.file);
      const RefResult ref = ReferenceMix(path, mode.config);
      ASSERT_EQ(ref.info.acmod, layout.acmod);
      ASSERT_EQ(ref.info.lfeon, layout.lfeon);
      const Pcm got = p.PlayAll(path, mode.text);
      EXPECT_EQ(p.capture.rate, ref.info.sampleRateHz);
      EXPECT_EQ(p.capture.channels, 2);
      EXPECT_EQ(p.capture.bits, 16);
      ASSERT_GT(got.size(), 0u);
      EXPECT_EQ(FirstDifference(got, ref.pcm), -1) << got.size() << " vs " << ref.pcm.size();
    }
  }
}

// Asked for 32 bits (a compress module that writes 24-bit or float), the
// plug-in writes the same mix 65536 times finer: the upper 16 bits stay
// within a step of the 16-bit mix, and the lower ones carry the decoder's
// precision. Init goes back to 16 bits.
TEST(AurinMix, ThirtyTwoBitOutputIsTheSameMixFiner) {
  Plugin &p = Plugin::Get();
  for (const ModeCase &mode : {kModes[0], kModes[1], kModes[5]}) {
    for (const char *file : {"mono48_96k.nodither.ac3", "stereo48_192k.nodither.ac3", "c51_48_448k.nodither.ac3"}) {
      SCOPED_TRACE(std::string(mode.name) + " " + file);
      const RefResult ref = ReferenceMix(Fixture(file), mode.config);
      p.outputBits = 32;
      const Pcm got = p.PlayAll(Fixture(file), mode.text);
      p.outputBits = 16;
      EXPECT_EQ(p.capture.bits, 32);
      ASSERT_EQ(got.size(), 2 * ref.pcm.size());
      size_t fine = 0;
      for (size_t i = 0; i < ref.pcm.size(); ++i) {
        int32_t wide;
        std::memcpy(&wide, got.data() + 2 * i, 4);
        ASSERT_LE(std::abs((wide >> 16) - ref.pcm[i]), 1) << i;
        fine += (wide & 0xFFFF) != 0;
      }
      EXPECT_GT(fine, ref.pcm.size() * 9 / 10);
    }
  }
  EXPECT_FALSE(p.PlayAll(Fixture("stereo48_192k.nodither.ac3")).empty());
  EXPECT_EQ(p.capture.bits, 16);
}

TEST(AurinMix, MatrixModeInvertsTheRightChannelOfMonoAndDividesFivePointOneBySix) {
  Plugin &p = Plugin::Get();
  // Mono: the right output is the left one negated.
  const Pcm mono = p.PlayAll(Fixture("mono48_96k.nodither.ac3"), "e:2 L:1:1");
  ASSERT_GT(mono.size(), 0u);
  int loud = 0;
  for (size_t i = 0; i < mono.size(); i += 2) {
    ASSERT_EQ(mono[i + 1], -mono[i]) << i;
    loud += std::abs(mono[i]) > 1000;
  }
  EXPECT_GT(loud, 100);

  // 5.1 with the left channel weighted 6: six inputs counted, so the left
  // output is the left slot itself.
  fx::ac3::Ac3StreamInfo info{};
  const auto slots = ReferenceSlots(Fixture("c51_48_448k.nodither.ac3"), &info);
  const Pcm five = p.PlayAll(Fixture("c51_48_448k.nodither.ac3"), "e:2 L:1:6");
  ASSERT_EQ(five.size(), slots[0].size() * 2);
  for (size_t i = 0; i < slots[0].size(); ++i) {
    const double expected = std::trunc(std::clamp(slots[0][i], -0.5f, 0.5f) * 65535.0);
    ASSERT_NEAR(five[2 * i], expected, 1.0) << i;
    ASSERT_EQ(five[2 * i + 1], 0) << i;
  }
}

TEST(AurinMix, SurroundDelayIsRateTimesMillisecondsPlusOneSample) {
  // A 2/1 stream in the surround-compatible matrix: the surround (and its mix
  // level) reaches the output trunc(rate x ms / 1000) + 1 samples late.
  Plugin &p = Plugin::Get();
  const std::string path = Fixture("c30b_48_192k.nodither.ac3");
  fx::ac3::Ac3StreamInfo info{};
  const auto slots = ReferenceSlots(path, &info);
  for (int ms : {40, 13}) {
    SCOPED_TRACE(ms);
    const std::string text = "m:1 d:" + std::to_string(ms);
    const Pcm delayed = p.PlayAll(path, text.c_str());
    const size_t shift = static_cast<size_t>(info.sampleRateHz) * ms / 1000 + 1;
    ASSERT_EQ(delayed.size(), slots[0].size() * 2);
    // The first `shift` frames carry only the front channels (no surround yet).
    const float sl = info.surmixlev == 2 ? 0.0f : (info.surmixlev == 0 ? 0.2928f : 0.2071f);
    ASSERT_GT(sl, 0.0f);
    for (size_t i = 0; i < shift; ++i) {
      const double front = std::trunc(std::clamp(0.4142f * slots[0][i], -0.5f, 0.5f) * 65355.0f);
      ASSERT_NEAR(delayed[2 * i], front, 1.0) << i;
    }
    // From then on the surround is the one of `shift` samples earlier.
    for (size_t i = shift; i < slots[0].size(); i += 97) {
      const float lo = 0.4142f * slots[0][i] + sl * slots[2][i - shift];
      ASSERT_NEAR(delayed[2 * i], std::trunc(std::clamp(lo, -0.5f, 0.5f) * 65355.0f), 1.0) << i;
    }
  }
}

TEST(AurinMix, LimiterLowersTheMatrixForTheRestOfTheStreamAndReportsIt) {
  Plugin &p = Plugin::Get();
  const std::string path = Fixture("stereo48_192k.nodither.ac3");
  const char *text = "e:2 L:1:8 L:3:2 R:1:2 R:3:8 D:2:5 S:1:12 S:2:34 A:1";
  const MixConfig cfg = Matrix({8, 0, 2, 0, 0, 0}, {2, 0, 8, 0, 0, 0}, 0, 5, 0, 1);
  const RefResult ref = ReferenceMix(path, cfg);
  ASSERT_LT(ref.gain, 0.5f);
  const Pcm got = p.PlayAll(path, text);
  EXPECT_EQ(FirstDifference(got, ref.pcm), -1);

  // The report carries the lowered coefficients.
  char expected[256];
  std::snprintf(expected, sizeof expected,
                "e:2 L:1:%f L:2:%f L:3:%f L:4:%f L:5:%f L:6:%f R:1:%f R:2:%f R:3:%f R:4:%f R:5:%f "
                "R:6:%f D:1:0 D:2:5 D:3:0 S:1:12 S:2:34 A:1 r:0 b:0 h:0 n:0",
                ref.L[0], ref.L[1], ref.L[2], ref.L[3], ref.L[4], ref.L[5], ref.R[0], ref.R[1],
                ref.R[2], ref.R[3], ref.R[4], ref.R[5]);
  EXPECT_EQ(p.Params(), expected);

  // Every written block went to the visualisation entry first, with the
  // attenuation of the running gain in tenths of a decibel.
  std::lock_guard<std::mutex> lock(p.visMutex);
  ASSERT_EQ(p.vis.size() * 512, got.size());
  EXPECT_EQ(p.vis.front().block, std::vector<int16_t>(got.begin(), got.begin() + 512));
  EXPECT_EQ(p.vis.back().attenuation, static_cast<int32_t>(200.0 * std::log10(static_cast<double>(ref.gain))));
  EXPECT_LT(p.vis.back().attenuation, -60);
  for (size_t i = 1; i < p.vis.size(); ++i) ASSERT_GE(p.vis[i].timestamp, p.vis[i - 1].timestamp);
}

// The gain keys in both modes: the mix of the slots the core decodes with
// that control; without them (or all 0) the stream's words are not applied.
TEST(AurinMix, GainKeysMixTheSlotsDecodedWithTheControl) {
  struct GainCase {
    const char *text;
    MixConfig config;
  };
  const auto with = [](MixConfig c, fx::ac3::Ac3GainControl g) {
    c.gainControl = g;
    return c;
  };
  const GainCase cases[] = {
      {nullptr, MixConfig{}},
      {"r:0 b:0 h:0 n:0", MixConfig{}},
      {"r:100 b:100", with(MixConfig{}, {100, 100, 0, 0})},
      {"m:0 r:50 b:25 h:1 n:-27",
       with(Standard(0, 1.0f, 0.4142f, 0.7071f, 0.0f, 1.0f, 40, 1, 0), {50, 25, 1, -27})},
      {"e:2 L:1:1 L:2:0,7 L:4:0,5 L:6:0,5 R:3:1 R:2:0,7 R:5:0,5 R:6:0,5 r:100 b:100 n:-31",
       with(Matrix({1, 0.7f, 0, 0.5f, 0, 0.5f}, {0, 0.7f, 1, 0, 0.5f, 0.5f}, 0, 0, 0, 0), {100, 100, 0, -31})},
      {"e:2 L:1:1 R:3:1 h:1", with(Matrix({1, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}, 0, 0, 0, 0), {0, 0, 1, 0})},
  };
  Plugin &p = Plugin::Get();
  for (const char *file : {"c51_48_448k.nodither.ac3", "dualmono48.nodither.ac3", "stereo48_192k.nodither.ac3"}) {
    const std::string path = WithGainWords(file);
    for (const GainCase &c : cases) {
      SCOPED_TRACE(std::string(file) + " " + (c.text != nullptr ? c.text : "(defaults)"));
      const RefResult ref = ReferenceMix(path, c.config);
      const Pcm got = p.PlayAll(path, c.text);
      ASSERT_GT(got.size(), 0u);
      EXPECT_EQ(FirstDifference(got, ref.pcm), -1) << got.size() << " vs " << ref.pcm.size();
      // The words change the sound only when a key asks for them.
      MixConfig asCoded = c.config;
      asCoded.gainControl = {};
      EXPECT_EQ(FirstDifference(got, ReferenceMix(path, asCoded).pcm) == -1,
                !fx::ac3::Ac3GainControlOn(c.config.gainControl));
    }
  }
}

TEST(AurinMix, StandardModeHasNoAttenuationAndShowsTheDecodedSlots) {
  Plugin &p = Plugin::Get();
  const std::string path = Fixture("stereo48_192k.nodither.ac3");
  const Pcm got = p.PlayAll(path, "m:0 a:300");
  ASSERT_GT(got.size(), 0u);
  const auto slots = ReferenceSlots(path, nullptr);
  std::lock_guard<std::mutex> lock(p.visMutex);
  ASSERT_EQ(p.vis.size() * 256, slots[0].size());
  for (size_t b = 0; b < p.vis.size(); ++b) {
    ASSERT_EQ(p.vis[b].attenuation, 0);
    ASSERT_EQ(p.vis[b].slot0, slots[0][b * 256]) << b;
  }
}

}  // namespace

namespace {

// Samples worked out by hand from the mix rules, for constant slots; the
// mixer runs directly (no plug-in, no decoder), so a formula that drifts in
// both the mixer and the reference above still shows here.
struct HandCase {
  const char *name;
  const char *params;
  int acmod, lfeon, cmixlev, surmixlev;
  float slots[fx::ac3::kAc3Slots];
  int16_t left, right;
};

constexpr int kFullChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

const HandCase kHandCases[] = {
    // 1/0: the centre times 32768 on both sides: 0.25 x 32768.
    {"mono", "m:0", 1, 0, 0, 0, {0.25f}, 8192, 8192},
    // 1+1: channel 1 only: -0.5 x 32768.
    {"dual_mono", "m:0", 0, 0, 0, 0, {-0.5f, 0.3f}, -16384, -16384},
    // 2/0, gain 2: left clamped to 0.5 / 2 = 0.25, x 65535 x 2 = 32767.5;
    // right -0.0625 x 131070 = -8191.875; then swapped.
    {"stereo_gain_swap", "m:0 a:200 w:1", 2, 0, 0, 0, {0.3f, -0.0625f}, -8191, 32767},
    // 3/0, f 0.5, c 1, cmixlev 0 (0.2928), K 65355:
    // left 0.5 x 0.2 + 0.2928 x 0.3 = 0.18784 -> 12276.28;
    // right 0.5 x -0.1 + 0.08784 = 0.03784 -> 2473.03.
    {"3/0", "m:0 f:5000", 3, 0, 0, 0, {0.2f, 0.3f, -0.1f}, 12276, 2473},
    // 3/2, f 0.5, c 0.8, s 0.6, x 0.2, centre and surround levels 0.2071:
    // left 0.05 + 0.8 x 0.2071 x 0.2 + 0.2071 x (0.6 x 0.4 + 0.2 x -0.4)
    //   = 0.05 + 0.033136 + 0.033136 = 0.116272 -> x 65355 = 7598.96;
    // right 0.15 + 0.033136 + 0.2071 x (0.2 x 0.4 + 0.6 x -0.4) = 0.15 -> 9803.25.
    {"3/2", "m:0 f:5000 c:8000 s:6000 x:20", 7, 0, 2, 1, {0.1f, 0.2f, 0.3f, 0.4f, -0.4f}, 7598, 9803},
    // 3/1 + LFE in matrix mode, k = 5 inputs, K 65535; the stream's mix
    // levels (cmixlev 1, surmixlev 1) are not applied on top of the matrix:
    // left (0.4 + 0.5 + 0.3 + 0.6) / 5 = 0.36 -> 23592.6;
    // right (0.5 - 0.2 - 0.3 + 0.5 x 0.6) / 5 = 0.06 -> 3932.1.
    {"3/1_lfe_matrix", "e:2 L:1:1 L:2:1 L:4:1 L:6:1 R:2:1 R:3:1 R:4:-1 R:6:0,5", 5, 1, 1, 1,
     {0.4f, 0.5f, -0.2f, 0.3f, 0.6f}, 23592, 3932},
};

TEST(AurinMix, HandComputedSamplesForSeveralLayouts) {
  for (const HandCase &c : kHandCases) {
    SCOPED_TRACE(c.name);
    fx::aurin::ParamStore store;
    ASSERT_EQ(store.Set(c.params), 1);
    auto state = std::make_unique<fx::ac3::Ac3DecoderState>();
    state->info.acmod = c.acmod;
    state->info.lfeon = c.lfeon;
    state->info.nfchans = kFullChannels[c.acmod];
    state->info.cmixlev = c.cmixlev;
    state->info.surmixlev = c.surmixlev;
    state->info.sampleRateHz = 48000;
    for (int slot = 0; slot < fx::ac3::kAc3Slots; ++slot)
      std::fill(std::begin(state->samples[slot]), std::end(state->samples[slot]), c.slots[slot]);
    auto mixer = std::make_unique<fx::aurin::Mixer>(store);
    mixer->Open(store.Parsed(), state->info);
    int16_t out[2 * fx::aurin::kOutFrames];
    mixer->MixBlock(*state, out);
    for (int i = 0; i < fx::aurin::kOutFrames; i += fx::aurin::kOutFrames - 1) {
      EXPECT_EQ(out[2 * i], c.left) << "frame " << i;
      EXPECT_EQ(out[2 * i + 1], c.right) << "frame " << i;
    }
  }
}

}  // namespace
