// What the Decode/Convert dialog computes, without a GUI toolkit: the matrix
// presets and the decoder parameter text of the mixer, the gain group's
// enable rules, the tag part and the conversion and preview commands, and the
// Overview page's stream lines. The dialog only moves values between its
// widgets and these records.
//
// Every number written into a text uses a point as the decimal separator,
// whatever the process locale. Texts marked "untranslated" are the system's
// own English texts; the dialog passes them through the language layer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ferrox/ac3dec.h"
#include "ferrox/gui/numbers.h"
#include "ferrox/workbench/analysis.h"

namespace fx::gui {

// ---- Matrix presets

constexpr int kMixPositions = 6;    // input positions L, C, R, Ls (or S), Rs, LFE
constexpr int kMixPresetCount = 8;  // four base presets, then their "[+ 10dB] " twins

// One matrix preset: the weights of input positions 1..6 (index 0..5) in the
// left and right output, the three delays in milliseconds (front, surround,
// LFE) and the preset's untranslated name.
struct MixPreset {
  float L[kMixPositions] = {};
  float R[kMixPositions] = {};
  int32_t D1 = 0;
  int32_t D2 = 0;
  int32_t D3 = 0;
  int32_t reserved[2] = {};
  std::string name;
};
using MixPresetTable = std::array<MixPreset, kMixPresetCount>;

// The eight presets for a source of this channel mask (ac3::kAc3Channel* bits;
// the left surround bit alone is the single surround): "Dolby Pro Logic", "Dolby Pro Logic II",
// "Stereo Speakers", "Stereo Headphones", then the same boosted by +10 dB.
MixPresetTable ComputeMixPresets(int32_t channelMask);

// Translates one of the system's English texts (the language layer).
using TranslateText = std::function<std::string(const std::string &)>;

// The profile combo box's items: "Custom downmix settings" (index 0), then the
// eight preset names (indexes 1..8). `translate` is applied to the custom
// item and to "Stereo Speakers" and "Stereo Headphones" (also behind the
// "[+ 10dB] " prefix); the Dolby names stay as they are. Without it the
// items are the English texts.
std::vector<std::string> MixProfileItems(const MixPresetTable &presets,
                                         const TranslateText &translate = {});

// ---- Decoder page (matrix coefficients, delays, silences as edit texts)

// How the decoder applies the stream's own gain words: not at all (the range
// as coded), line mode (dynrng, full cut and boost), night mode (heavy: the
// frame's compr word, dynrng where a frame has none) or line mode with the
// cut and boost scaled as the page's sliders say.
enum class DynamicRangeMode { kOff = 0, kStandard, kNight, kCustom };

struct DynamicRange {
  DynamicRangeMode mode = DynamicRangeMode::kOff;
  int32_t cutPercent = 100;    // Custom: share of the words' cuts, 0..100
  int32_t boostPercent = 100;  // Custom: share of the words' boosts, 0..100
  int32_t dialogueTarget = 0;  // dBFS the dialogue is brought to (-31..-1); 0 off
};

// The decoder's gain keys for a choice: " r:<cut> b:<boost>" (with " h:1" at
// night) and " n:<target>" for a dialogue target; "" when all is off, so the
// decoder text stays what it was without the control. Values out of range
// are clamped.
std::string DynamicRangeKeys(const DynamicRange &range);

struct DecoderPage {
  std::array<std::string, kMixPositions> left;   // L:1..L:6 (edits 1078 .. 1089)
  std::array<std::string, kMixPositions> right;  // R:1..R:6 (edits 1091 .. 1101)
  std::array<std::string, 3> delays;             // ms: 1104 Front, 1106 Surround, 1108 LFE
  std::array<std::string, 2> silences;           // s: 1110 At start, 1112 After end
  bool editable = true;                          // coefficient and delay edits enabled
  DynamicRange dynamicRange;                     // the "Dynamic range" group
};

// A profile choice: index 1..8 writes that preset's coefficients (four
// decimals, FormatFixed) and delays into the page and locks its edits; 0
// (custom) or a negative index (no selection) leaves the values and unlocks
// the edits.
// Silences are never touched.
void SelectMixProfile(int index, const MixPresetTable &presets, DecoderPage *page);

// The profile a freshly opened source starts on, so that an untouched mix is
// audible: "Dolby Prologic II" (a stereo downmix with the centre at -3 dB)
// for sources with a centre or surrounds, "Stereo Speakers" for stereo and
// mono (whose presets are all the plain matrix of their channels).
int DefaultMixProfile(int32_t channelMask);

// True when the page's coefficients of every input the source has are 0:
// such a mix writes silence. False for an empty mask (no source).
bool MixIsSilent(const DecoderPage &page, int32_t channelMask);

// ---- Mixer settings page

struct MixerSettings {
  double masterGainDb = 0.0;     // slider 1016
  double voiceGainDb = 0.0;      // slider 1019; replaced by voice normalisation
  double surroundGainDb = 0.0;   // slider 1025
  double lfeGainDb = 0.0;        // slider 1022
  bool gainGroup = false;        // check box 1015 "Gain"
  bool voiceNormalise = false;   // 1013 "Normalize Voice channel (input level)"
  bool preventDistortion = false;// 1012 "Prevent sound distortion (gain limits)"
  bool autoCorrection = false;   // 1028 "Auto correction (levels)": the limiter, A:1
  bool normaliseMaster = false;  // 1029 "Normalize master gain"
  int32_t channelMask = 0;       // the source's channel mask
};

// Which of the page's controls are enabled.
struct MixerControlStates {
  bool outputChecks = false;  // the four level-correction check boxes
  bool gainGroup = false;     // check box 1015
  bool master = false;
  bool voice = false;
  bool surround = false;
  bool lfe = false;
};
// The output checks need an analysis; the gain group is always enabled (its
// gains need none); inside the checked group the master slider follows normaliseMaster, the voice slider needs a
// centre and no voice normalisation, surround and LFE need their channels.
MixerControlStates EvaluateMixerControls(const MixerSettings &mixer, bool analysed);

// The matrix-mode decoder text from the Decoder page and the mixer settings:
// "e:2 L:1:%f ... R:6:%f D:1:%d D:2:%d D:3:%d S:1:%d S:2:%d". Silences are 0
// for a conversion and the page's values (hundredths) for a preview. With
// voice normalisation and a finished centre analysis, mixer->voiceGainDb is
// replaced by the computed gain (the dialog shows it on the slider).
// `analysis` may be null (no analysis: every level reads 0). Should the text
// not fit the input plug-in's 255 characters (with room for " A:1"), the
// coefficients are written with fewer decimals.
std::string BuildMatrixText(const DecoderPage &page, MixerSettings *mixer,
                            const workbench::AnalysisData *analysis, bool forPreview);

// BuildMatrixText followed by " t:N" for a container's audio track `track`
// (none for -1: a raw AC-3 stream), " A:1" when autoCorrection is set and the
// page's DynamicRangeKeys: the decoder parameter string of both the
// conversion and the preview command. The coefficients give up decimals
// before the keys are cut.
std::string DecoderParamText(const DecoderPage &page, MixerSettings *mixer,
                             const workbench::AnalysisData *analysis, bool forPreview, int track = -1);

// Longest decoder parameter text the input plug-in accepts.
constexpr size_t kMaxDecoderParamText = 255;

// ---- ID tag page and commands

struct TagFields {
  bool enabled = false;  // 1128 "Enable ID Tags"
  std::string title;     // 1130
  std::string album;     // 1132
  std::string artist;    // 1131
  std::string year;      // 1136
  std::string comment;   // 1133
  std::string track;     // 1129
  int genreItem = -1;    // combo 1134: -1 none, 0 the empty entry, n + 1 genre n
  bool idV1 = false;     // 1135 "ID v.1.x"
  bool idV2 = false;     // 1137 "ID v.2.x"
};

// The genre combo's items: an empty entry, then the 148 genre names in number
// order (item n + 1 is genre n).
std::vector<std::string> GenreItems();

// The tag part of a conversion command ("-SETID |id: TITL=\"...\" ...| "),
// or "" when tags are off or nothing was entered. A double quote in a field
// becomes a single quote and a '|' becomes '/', so a field cannot end the
// quoted value or the command argument.
std::string BuildTagPart(const TagFields &tags);

struct ConvertRequest {
  std::string source;         // edit 1001
  std::string output;         // edit 1005
  std::string decoderParams;  // DecoderParamText(..., false)
  std::string encoder;        // the selected encoder's module name
  std::string encoderParams;  // GetEncParamString_GUI
  std::string loudness;       // the -LOUDNESS argument ("-16"); empty: none
  TagFields tags;
};

// True when a path can travel inside a command argument: the command
// language quotes arguments with '|' and has no escape for it.
bool CommandSafePath(std::string_view path);
// Untranslated message for a path that CommandSafePath refuses.
extern const char *const kUnsafePathText;

// "-i |src| -o |out| -dec |Aurin| -CPU |0| -decparam |...| -enc |...|
// -encparam |...| [-LOUDNESS |...| ]" and the tag part; nullopt when a path holds a '|'. An
// empty encoder parameter string leaves out "-encparam" (an empty "||"
// argument would end the engine's reading of the command before the tags).
std::optional<std::string> BuildConvertCommand(const ConvertRequest &request);
// "-i |src| -play -dec |Aurin| -decparam |...|"; nullopt when the source
// path holds a '|'.
std::optional<std::string> BuildPreviewCommand(std::string_view source,
                                               std::string_view decoderParams);

// ---- Overview page and control states

// The four stream lines of the Overview page for a probed source.
struct OverviewLines {
  std::string sampleRate;  // 1039 "48 kHz", "44.1 kHz" (English; the page writes the language's units)
  std::string duration;    // 1038 FormatDuration (ferrox/gui/paths.h)
  std::string bitRate;     // 1040 "448 kbit/s"
  std::string channels;    // 1041 ac3::Ac3ChannelSetName (untranslated)
};
OverviewLines MakeOverviewLines(const ac3::Ac3SourceSummary &summary);

// The Overview page's gain-word lines from a whole-stream scan (blocks read).
// `dynamicRange` lists the kinds of dynamic-range words the stream sends with
// their range, "dynrng -12.0..+3.5 dB; compr -20.0..0.0 dB" (dynrng2 and
// compr2 for the second channel of dual mono), "" when it sends none;
// `dialogue` is the dialogue level, "-27 dBFS" or "-31..-27 dBFS" when it
// changes over the stream.
struct GainWordLines {
  std::string dynamicRange;
  std::string dialogue;
};
GainWordLines MakeGainWordLines(const ac3::Ac3StreamSummary &summary);

// Preview (1203) needs a valid source; Start (1205) also a chosen output.
struct DialogControlStates {
  bool preview = false;
  bool start = false;
};
DialogControlStates EvaluateDialogControls(bool sourceValid, bool outputValid);

}  // namespace fx::gui
