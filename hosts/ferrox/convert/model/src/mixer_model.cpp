// Matrix presets, profile choice, gain-group rules and the matrix-mode
// decoder text of the mixer settings page.
#include <algorithm>
#include <cmath>

#include "ferrox/gui/convert_model.h"

namespace fx::gui {
namespace {

using ac3::kAc3ChannelCenter;
using ac3::kAc3ChannelLeftSurround;
using ac3::kAc3ChannelLfe;
using ac3::kAc3ChannelRight;
using ac3::kAc3ChannelRightSurround;

// Input positions (index into L / R).
enum Position : int { kPosL, kPosC, kPosR, kPosLs, kPosRs, kPosLfe };

// The table holds the base presets at indices 0 to 3 and their boosted copies at 4 to 7. Base
// indices 0 and 1 are the Pro Logic presets, which keep untranslated names and their own centre
// and LFE weights.
constexpr int kBaseCount = 4;
constexpr const char *kBaseNames[kBaseCount] = {"Dolby Pro Logic", "Dolby Pro Logic II",
                                                "Stereo Speakers", "Stereo Headphones"};
// Boosted copies get this prefix twice over: on the stored name in ComputeMixPresets, and on the
// (possibly translated) base name in MixProfileItems.
constexpr const char *kBoostPrefix = "[+ 10dB] ";
// +10 dB as an amplitude factor, the same value DbToFactor(10) gives. It boosts the preset copies
// and is applied on top of the master gain in every matrix text.
constexpr double kPlus10Db = 3.1622776601683795;  // 10^0.5

// Surround weights with two surrounds: L4, L5, R4, R5 per base preset.
constexpr float kTwoSurrounds[kBaseCount][4] = {{1.0f, -1.0f, -1.0f, 1.0f},
                                                {0.866f, -0.5f, -0.866f, 0.5f},
                                                {1.3f, 1.0f, -1.0f, -1.3f},
                                                {1.0f, 0.7071f, -0.7071f, -1.0f}};

// Amplitude factor for a gain in dB: 0 dB gives 1, 20 dB gives 10, and -6 dB gives about 0.501.
double DbToFactor(double db) { return std::pow(10.0, db / 20.0); }

// Weights are zero-initialised, so a position that is never assigned adds nothing to an output
// side.
struct Matrix {
  double L[kMixPositions] = {};
  double R[kMixPositions] = {};
};

// The predicted output level of a matrix from the "max peak sum" snapshot:
// the larger of the per-channel averages of |weight| x level over the
// channels the source has.
double PredictLevel(const Matrix &m, int32_t channelMask, const workbench::AnalysisData *analysis) {
  double sumL = 0.0;
  double sumR = 0.0;
  int present = 0;
  for (int pos = 0; pos < kMixPositions; ++pos) {
    // Analysis slots L, C, R, Ls, Rs, LFE are the input positions 1..6.
    if ((channelMask & workbench::LevelSlotChannelBit(pos)) == 0) continue;
    // Without analysis every level is 0, so the prediction is 0. Both callers then leave the
    // matrix unscaled: normalising skips a zero level, and distortion prevention acts only above
    // 1.
    const double s = analysis != nullptr ? analysis->sumSnapshot[pos] : 0.0;
    sumL += std::fabs(m.L[pos]) * s;
    sumR += std::fabs(m.R[pos]) * s;
    ++present;
  }
  // An empty mask divides by 1 instead of 0. Example: with L and R present, a snapshot of 0.5 each
  // and left weights {1,0,0,...}, sumL is 0.5 and the result is 0.5/2 = 0.25.
  const int n = std::max(present, 1);
  return std::max(std::fabs(sumL / n), std::fabs(sumR / n));
}

void Scale(Matrix *m, double factor) {
  for (int pos = 0; pos < kMixPositions; ++pos) {
    m->L[pos] *= factor;
    m->R[pos] *= factor;
  }
}

// Produces "e:2", then six "L:n:w" and six "R:n:w" weights with n from 1, then "D:1..3" delays and
// "S:1..2" silences. `decimals` affects only the weights.
std::string FormatMatrixText(const Matrix &m, const int32_t delaysMs[3],
                             const int32_t silences[2], int decimals) {
  std::string text = "e:2";
  for (int side = 0; side < 2; ++side) {
    const double *weights = side == 0 ? m.L : m.R;
    for (int pos = 0; pos < kMixPositions; ++pos) {
      text += side == 0 ? " L:" : " R:";
      // The position number is a single digit, '1' + pos.
      text += static_cast<char>('1' + pos);
      text += ':';
      text += FormatFixed(weights[pos], decimals);
    }
  }
  for (int i = 0; i < 3; ++i) {
    text += " D:" + std::to_string(i + 1) + ':' + std::to_string(delaysMs[i]);
  }
  for (int i = 0; i < 2; ++i) {
    text += " S:" + std::to_string(i + 1) + ':' + std::to_string(silences[i]);
  }
  return text;
}

}  // namespace

// Builds each base preset from the source's channel mask. Only channels the source has get
// weights; everything else stays zero.
MixPresetTable ComputeMixPresets(int32_t channelMask) {
  MixPresetTable presets{};
  for (int p = 0; p < kBaseCount; ++p) {
    MixPreset &m = presets[p];
    const bool prologic = p < 2;
    if (channelMask & kAc3ChannelCenter) {
      // Pro Logic presets take the centre at 0.7071; the others take it at 1.
      m.L[kPosC] = m.R[kPosC] = prologic ? 0.7071f : 1.0f;
    }
    if (channelMask & kAc3ChannelRight) {
      // With a right channel, L goes only left and R only right. Without one, the single front
      // channel is sent left at +0.7071 and right at -0.7071.
      m.L[kPosL] = m.R[kPosR] = prologic ? 1.0f : 0.4142f;
    } else {
      m.L[kPosL] = 0.7071f;
      m.R[kPosL] = -0.7071f;
    }
    // Two surrounds use the kTwoSurrounds row of this preset. A left surround alone is split
    // +0.7071/-0.7071 like a lone front channel.
    if (channelMask & kAc3ChannelRightSurround) {
      m.L[kPosLs] = kTwoSurrounds[p][0];
      m.L[kPosRs] = kTwoSurrounds[p][1];
      m.R[kPosLs] = kTwoSurrounds[p][2];
      m.R[kPosRs] = kTwoSurrounds[p][3];
    } else if (channelMask & kAc3ChannelLeftSurround) {
      m.L[kPosLs] = 0.7071f;
      m.R[kPosLs] = -0.7071f;
    }
    if (channelMask & kAc3ChannelLfe) {
      m.L[kPosLfe] = m.R[kPosLfe] = prologic ? 1.0f : 0.7071f;
      // Only the non-Pro-Logic presets with an LFE get D2 = 40.
      if (!prologic) m.D2 = 40;
    }
    m.name = kBaseNames[p];
  }
  // Slots 4 to 7 copy the base presets, delays included, with every weight times kPlus10Db. For
  // example, 0.7071 becomes about 2.236.
  for (int p = 0; p < kBaseCount; ++p) {
    MixPreset &boosted = presets[p + kBaseCount];
    boosted = presets[p];
    for (int pos = 0; pos < kMixPositions; ++pos) {
      boosted.L[pos] = static_cast<float>(boosted.L[pos] * kPlus10Db);
      boosted.R[pos] = static_cast<float>(boosted.R[pos] * kPlus10Db);
    }
    boosted.name = std::string(kBoostPrefix) + presets[p].name;
  }
  return presets;
}

// Item 0 is the custom entry, and item i is preset i-1, matching SelectMixProfile's index - 1. An
// empty `translate` keeps the English names.
std::vector<std::string> MixProfileItems(const MixPresetTable &presets,
                                         const TranslateText &translate) {
  auto text = [&](const std::string &english) {
    return translate ? translate(english) : english;
  };
  std::vector<std::string> items{text("Custom downmix settings")};
  for (int p = 0; p < kMixPresetCount; ++p) {
    const int base = p % kBaseCount;
    std::string name = base < 2 ? presets[base].name : text(presets[base].name);
    items.push_back(p < kBaseCount ? name : std::string(kBoostPrefix) + name);
  }
  return items;
}

// Index 0 (custom) or any out-of-range index keeps the current fields and unlocks them. A preset
// writes its weights at four decimals and its delays, then locks the page. Silences are never
// touched.
void SelectMixProfile(int index, const MixPresetTable &presets, DecoderPage *page) {
  if (index < 1 || index > kMixPresetCount) {
    page->editable = true;
    return;
  }
  const MixPreset &p = presets[index - 1];
  for (int pos = 0; pos < kMixPositions; ++pos) {
    page->left[pos] = FormatFixed(p.L[pos], 4);
    page->right[pos] = FormatFixed(p.R[pos], 4);
  }
  page->delays = {std::to_string(p.D1), std::to_string(p.D2), std::to_string(p.D3)};
  page->editable = false;
}

// Returns a combo index, not a preset index. A source with any centre or surround gets 2 (Pro
// Logic II). Plain L/R, with or without LFE, gets 3 (Stereo Speakers).
int DefaultMixProfile(int32_t channelMask) {
  constexpr int kPrologicII = 2;
  constexpr int kStereoSpeakers = 3;
  const int32_t beyondStereo = kAc3ChannelCenter | kAc3ChannelLeftSurround | kAc3ChannelRightSurround;
  return (channelMask & beyondStereo) != 0 ? kPrologicII : kStereoSpeakers;
}

// True only when the source has at least one channel and every present channel is zero on both
// sides. An empty mask gives false.
bool MixIsSilent(const DecoderPage &page, int32_t channelMask) {
  bool any = false;
  for (int pos = 0; pos < kMixPositions; ++pos) {
    if ((channelMask & workbench::LevelSlotChannelBit(pos)) == 0) continue;
    any = true;
    if (ReadEditNumber(page.left[pos]) != 0.0 || ReadEditNumber(page.right[pos]) != 0.0) return false;
  }
  return any;
}

// The voice, surround and LFE gains are offered only when the source has that channel; surround
// checks only the left surround bit.
MixerControlStates EvaluateMixerControls(const MixerSettings &mixer, bool analysed) {
  MixerControlStates s;
  s.outputChecks = analysed;
  // The gains work on the matrix alone: they need no analysis.
  s.gainGroup = true;
  const bool group = mixer.gainGroup;
  s.master = group && !mixer.normaliseMaster;
  s.voice = group && (mixer.channelMask & kAc3ChannelCenter) != 0 && !mixer.voiceNormalise;
  s.surround = group && (mixer.channelMask & kAc3ChannelLeftSurround) != 0;
  s.lfe = group && (mixer.channelMask & kAc3ChannelLfe) != 0;
  return s;
}

namespace {

// BuildMatrixText with the text kept within `room` characters.
std::string MatrixTextWithin(const DecoderPage &page, MixerSettings *mixer,
                             const workbench::AnalysisData *analysis, bool forPreview, size_t room) {
  Matrix m;
  for (int pos = 0; pos < kMixPositions; ++pos) {
    m.L[pos] = ReadEditNumber(page.left[pos]);
    m.R[pos] = ReadEditNumber(page.right[pos]);
  }
  int32_t delaysMs[3];
  // The hundredths value is divided by 100 with integer division, so any remainder is dropped.
  for (int i = 0; i < 3; ++i) delaysMs[i] = ReadEditHundredths(page.delays[i]) / 100;
  int32_t silences[2] = {0, 0};
  // Conversion texts always carry "S:1:0 S:2:0"; only previews send the page's silences.
  if (forPreview) {
    for (int i = 0; i < 2; ++i) silences[i] = ReadEditHundredths(page.silences[i]);
  }

  const double master = DbToFactor(mixer->masterGainDb);
  // Writes the voice gain back into `mixer` so the centre, after the voice gain, lands at master ×
  // √2 × the louder front level. Example: master 1.0, front 0.5 and centre 0.25 give v = 2.828,
  // about +9.03 dB. A zero result is stored as -90 dB.
  if (mixer->voiceNormalise && analysis != nullptr) {
    const workbench::LevelResult &centre = analysis->results[workbench::kSlotC];
    if (centre.done != 0 && centre.level != 0.0) {
      const double front = std::max(analysis->results[workbench::kSlotL].level,
                                    analysis->results[workbench::kSlotR].level);
      const double v = master * front * 1.4142 / centre.level;
      mixer->voiceGainDb = v > 0.0 ? 20.0 * std::log10(v) : -90.0;
    }
  }

  // The master gain and +10 dB apply to every position. The per-group gains below then apply on
  // top, the same on both sides; L and R get no group gain.
  Scale(&m, master * kPlus10Db);
  const double voice = DbToFactor(mixer->voiceGainDb);
  const double surround = DbToFactor(mixer->surroundGainDb);
  const double lfe = DbToFactor(mixer->lfeGainDb);
  for (double *side : {m.L, m.R}) {
    side[kPosC] *= voice;
    side[kPosLs] *= surround;
    side[kPosRs] *= surround;
    side[kPosLfe] *= lfe;
  }

  if (mixer->normaliseMaster) {
    const double level = PredictLevel(m, mixer->channelMask, analysis);
    // Scales the predicted level to 2. Example: a level of 0.5 scales by 4. With no analysis the
    // level is 0 and nothing changes.
    if (level != 0.0) Scale(&m, 2.0 / level);
  }
  // This runs after normalising, so a normalised level of 2 is halved to 1 here.
  if (mixer->preventDistortion) {
    const double level = PredictLevel(m, mixer->channelMask, analysis);
    if (level > 1.0) Scale(&m, 1.0 / level);
  }

  std::string text;
  // Uses the most decimals, from 6 down, that fit `room`. If even 0 decimals is too long, that
  // 0-decimal text is returned anyway.
  for (int decimals = 6; decimals >= 0; --decimals) {
    text = FormatMatrixText(m, delaysMs, silences, decimals);
    if (text.size() <= room) break;
  }
  return text;
}

}  // namespace

std::string BuildMatrixText(const DecoderPage &page, MixerSettings *mixer,
                            const workbench::AnalysisData *analysis, bool forPreview) {
  // The plug-in rejects texts over 255 characters; keep room for " A:1".
  return MatrixTextWithin(page, mixer, analysis, forPreview, kMaxDecoderParamText - 4);
}

// Modes other than Off and Custom send full cut and boost, " r:100 b:100", and Night adds " h:1".
// Off sends no r/b keys. Custom clamps to 0..100, so 150/-5 gives " r:100 b:0". A dialogue target
// of 0 after clamping to -31..0 is left out.
std::string DynamicRangeKeys(const DynamicRange &range) {
  std::string keys;
  int32_t cut = 100;
  int32_t boost = 100;
  switch (range.mode) {
    case DynamicRangeMode::kOff:
      cut = boost = 0;
      break;
    case DynamicRangeMode::kCustom:
      cut = std::clamp(range.cutPercent, 0, 100);
      boost = std::clamp(range.boostPercent, 0, 100);
      break;
    default:
      break;
  }
  if (range.mode != DynamicRangeMode::kOff)
    keys = " r:" + std::to_string(cut) + " b:" + std::to_string(boost);
  if (range.mode == DynamicRangeMode::kNight) keys += " h:1";
  const int32_t target = std::clamp(range.dialogueTarget, -31, 0);
  if (target != 0) keys += " n:" + std::to_string(target);
  return keys;
}

// The matrix's room shrinks by the key and track text, so the matrix gives up decimals first. The
// order is matrix, " t:N", " A:1", then the keys. A negative track sends no "t:". The four
// characters for " A:1" are reserved even when auto-correction is off.
std::string DecoderParamText(const DecoderPage &page, MixerSettings *mixer,
                             const workbench::AnalysisData *analysis, bool forPreview, int track) {
  const std::string trackText = track >= 0 ? " t:" + std::to_string(track) : std::string();
  const std::string keys = DynamicRangeKeys(page.dynamicRange);
  std::string text = MatrixTextWithin(page, mixer, analysis, forPreview,
                                      kMaxDecoderParamText - 4 - keys.size() - trackText.size());
  text += trackText;
  if (mixer->autoCorrection) text += " A:1";
  return text + keys;
}

}  // namespace fx::gui
