// The GUI's matrix presets through the plug-in: a 5.1 stream with one tone per
// channel, mixed with the decoder text the Decode/Convert dialog builds for
// each preset; each channel's gain at the output, relative to the left front
// in the left output, is the coefficient the Decoder page shows.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "ferrox/gui/convert_model.h"
#include "ferrox/test/process.h"
#include "harness.h"

using namespace fx::aurin::test;

namespace {

constexpr int kRate = 48000;
constexpr int32_t kMask51 = 0x3F;  // L R C Ls Rs LFE
// Tone of each input position (L, C, R, Ls, Rs, LFE), whole cycles in a
// second so that one-second windows keep the tones apart.
constexpr double kToneHz[6] = {300, 700, 500, 1100, 1300, 60};

// The complex amplitude of the tone in samples [from, from + kRate) of x.
std::complex<double> Tone(const std::vector<double> &x, long from, double hz) {
  std::complex<double> sum = 0;
  for (long i = 0; i < kRate; ++i)
    sum += x[static_cast<size_t>(from + i)] * std::polar(1.0, -2.0 * M_PI * hz * static_cast<double>(i) / kRate);
  return sum;
}

// The AC-3 file: 4 s, one tone per channel at 0.1 of full scale.
std::string ToneStream() {
  const std::string path = TempPath("tones51.ac3");
  // ffmpeg's 5.1 order: FL FR FC LFE BL BR.
  const int order[6] = {0, 2, 1, 5, 3, 4};
  std::string expr;
  for (int i = 0; i < 6; ++i)
    expr += (i ? "|" : "") + std::string("0.1*sin(2*PI*") + std::to_string(static_cast<int>(kToneHz[order[i]])) + "*t)";
  int status = -1;
  const std::string out = fx::test::RunProgram(
      "ffmpeg -v error -y -f lavfi -i " + fx::test::ShellQuote("aevalsrc=" + expr + ":c=5.1:s=48000:d=4") +
          " -c:a ac3 -b:a 448k -channel_coupling 0 " + fx::test::ShellQuote(path) + " 2>&1",
      &status);
  EXPECT_EQ(status, 0) << out;
  return path;
}

TEST(AurinPresets, EveryGuiPresetWeighsTheChannelsAsTheDecoderPageShows) {
  const std::string path = ToneStream();
  fx::ac3::Ac3StreamInfo info{};
  const auto slots = ReferenceSlots(path, &info);
  ASSERT_EQ(info.acmod, 7);
  ASSERT_EQ(info.lfeon, 1);
  ASSERT_EQ(slots.size(), 6u);
  const fx::gui::MixPresetTable presets = fx::gui::ComputeMixPresets(kMask51);
  Plugin &p = Plugin::Get();

  for (int index = 1; index <= fx::gui::kMixPresetCount; ++index) {
    const fx::gui::MixPreset &preset = presets[index - 1];
    SCOPED_TRACE(preset.name);
    fx::gui::DecoderPage page;
    fx::gui::SelectMixProfile(index, presets, &page);
    fx::gui::MixerSettings mixer;
    mixer.channelMask = kMask51;
    const std::string text = fx::gui::DecoderParamText(page, &mixer, nullptr, false);
    const Pcm pcm = p.PlayAll(path, text.c_str());
    ASSERT_EQ(pcm.size(), slots[0].size() * 2) << text;
    std::vector<double> out[2];
    for (size_t i = 0; i < pcm.size(); ++i) out[i % 2].push_back(pcm[i]);

    // Input positions 1..6 are slots 0..5 of a 3/2 + LFE stream; each comes
    // out D + 1 samples late when its group has a delay of D samples.
    const int32_t delayMs[6] = {preset.D1, preset.D1, preset.D1, preset.D2, preset.D2, preset.D3};
    constexpr long kFrom = 2 * kRate;  // past the start and every delay
    double gain[2][6];
    for (int pos = 0; pos < 6; ++pos) {
      const long n = static_cast<long>(delayMs[pos] * 0.001 * kRate);
      const std::vector<double> in(slots[pos].begin(), slots[pos].end());
      const std::complex<double> x = Tone(in, kFrom - (n > 0 ? n + 1 : 0), kToneHz[pos]);
      for (int side = 0; side < 2; ++side) {
        const std::complex<double> y = Tone(out[side], kFrom, kToneHz[pos]);
        gain[side][pos] = (y * std::conj(x)).real() / std::norm(x);  // signed
      }
    }
    const double reference = gain[0][0];
    ASSERT_GT(std::fabs(reference), 0.0);
    for (int side = 0; side < 2; ++side) {
      const std::array<std::string, 6> &shown = side == 0 ? page.left : page.right;
      for (int pos = 0; pos < 6; ++pos) {
        SCOPED_TRACE((side == 0 ? "L:" : "R:") + std::to_string(pos + 1) + " " + text);
        const double want = std::stod(shown[pos]) / std::stod(page.left[0]);
        const double got = gain[side][pos] / reference;
        // The measured gains go into the XML report (--gtest_output=xml).
        RecordProperty(preset.name + (side == 0 ? " L:" : " R:") + std::to_string(pos + 1),
                       std::to_string(got) + " shown " + std::to_string(want));
        if (want == 0.0) {
          EXPECT_LT(std::fabs(got), 1e-3);  // under -60 dB
          continue;
        }
        ASSERT_EQ(got > 0, want > 0) << got << " vs " << want;
        EXPECT_NEAR(20 * std::log10(got / want), 0.0, 0.1) << got << " vs " << want;
      }
    }
  }
}

}  // namespace
