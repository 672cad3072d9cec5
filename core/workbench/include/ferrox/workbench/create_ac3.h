// Create AC-3: the rules of the Create AC-3 dialog as plain functions (modes,
// bit-rate bounds, source types and their re-validation, duration, disk
// space, output name, Start rule) and the encoding run over libavcodec's
// fixed-point AC-3 encoder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ferrox/workbench/demux.h"  // channel bits
#include "ferrox/workbench/job.h"
#include "ferrox/workbench/source_reader.h"

namespace fx::workbench {

// ---- Modes, bit rates, sample rates.

enum class Ac3Mode : int32_t {
  kMono = 0,         // "1/0 (C)": the L source coded as the centre channel
  kStereo = 1,       // "2/0 (L, R)"
  kThreeStereo = 2,  // "3/0 (L, C, R)"
  kTwoTwo = 3,       // "2/2 (L, R, Ls, Rs)"
  kThreeTwo = 4,     // "3/2 (L, C, R, Ls, Rs)", LFE optional
};
inline constexpr int kAc3ModeCount = 5;

struct Ac3ModeInfo {
  std::string_view text;  // the combo box text
  uint32_t mask;          // source slots the mode uses (kChannel* bits)
  int32_t acmod;
  int32_t lowestKbps;  // 0: no lower bound
  int32_t highestKbps;
};
const Ac3ModeInfo &ModeInfo(Ac3Mode mode);

inline constexpr std::array<int32_t, 13> kBitRatesKbps = {56,  64,  80,  96,  112, 128, 160,
                                                          192, 224, 256, 320, 384, 448};
inline constexpr std::array<int32_t, 3> kSampleRatesHz = {32000, 44100, 48000};
inline constexpr int32_t kDefaultSampleRateHz = 48000;

// The master gain a run adds for a mode, in tenths of a decibel: +3.0 dB
// for the modes with a centre or surround channel, else 0.
int32_t ModeMasterBoostTenths(Ac3Mode mode);
// The bit-rate bounds of a mode: a rate above the mode's highest becomes the
// highest, one below its lowest the lowest; others stay.
int32_t BoundBitRate(Ac3Mode mode, int32_t kbps);
// Whether a run can code these rates in a mode: the bit rate one of
// kBitRatesKbps and within the mode's bounds, the sample rate one of
// kSampleRatesHz. Names the first check that fails.
enum class RateCheck { kOk, kBitRateNotListed, kBitRateOutOfBounds, kSampleRateNotListed };
RateCheck CheckCreateRates(Ac3Mode mode, int32_t bitRateKbps, int32_t sampleRateHz);
// Coded channels: mode index + 1, 6 for 3/2 with LFE.
int32_t CodedChannelCount(Ac3Mode mode, bool lfe);
// The source slot (kChannel* bit) of each coded channel, in coding order
// (L, C, R, Ls, Rs, LFE; the single channel of Mono (C) reads the L slot).
// Returns the count.
int32_t CodedChannelSlots(Ac3Mode mode, bool lfe, uint32_t slots[6]);

// ---- Source slots and types.

// Index of a slot (kChannel* bit) in per-slot arrays: the order of
// kChannelOrder (L, C, R, Ls, Rs, LFE); -1 for other values.
int SlotIndex(uint32_t bit);

enum class SourceType : int32_t {
  kDemuxed = 0,    // "Demuxed files by Ferrox Pro"
  kPcmMono = 1,    // "PCM Mono (every channel - one file)"
  kPcmStereo = 2,  // "PCM Stereo (L/R - one source, Ls/Rs - one source)"
  kMixed = 3,      // "Mixed (Stereo/Mono with channel selection)"
};
std::string_view SourceTypeText(SourceType type);

enum class SourceRule {
  kMonoOnly,           // the file dialog offers "Mono"
  kMonoOrStereo,       // "Mono", or "Left channel", "Right channel", "Mux channels"
  kStereoLeftOrRight,  // "Left channel", "Right channel"
};
SourceRule RuleForSlot(SourceType type, uint32_t slot);
// Default answer of the channel-choosing file dialog: 0 left for L and Ls,
// 1 right for R and Rs, 2 both for C and LFE.
ChannelSelection DefaultSelection(uint32_t slot);

// The tag shown after a path: " [Lc]", " [Rc]", " [Mx]", or "" for a mono file.
std::string_view SelectionTag(const SourceEntry &entry);
// path + tag.
std::string SlotDisplayText(const SourceEntry &entry);

// Every slot of the Source files page.
struct CreateSources {
  std::array<SourceEntry, 6> entries;  // by SlotIndex
  std::array<bool, 6> valid{};
  // `slot` is one kChannel* bit; any other value throws std::out_of_range.
  SourceEntry &operator[](uint32_t slot) { return entries.at(static_cast<size_t>(SlotIndex(slot))); }
  const SourceEntry &operator[](uint32_t slot) const {
    return entries.at(static_cast<size_t>(SlotIndex(slot)));
  }
  bool IsValid(uint32_t slot) const { return valid.at(static_cast<size_t>(SlotIndex(slot))); }
  void Set(uint32_t slot, SourceEntry entry);  // valid
  void Clear(uint32_t slot);                   // empty and invalid
};

// A file chosen with "..." for a slot: validates it (any accepted WAV), applies
// the rule and the chosen selection (ignored for a mono file). On failure the
// slot is cleared and `error` holds the message for the box (that of
// ValidateWavSource, or kOnlyMonoOrStereo).
bool ChooseSource(CreateSources &sources, uint32_t slot, SourceRule rule, const std::string &path,
                  ChannelSelection selection, JobMessage &error);

// Re-validation after a change of source type or of a source:
//  Demuxed: the L file's name must contain "[left].wav" (any letter case);
//    the other slots become the files of the same demux run (names in the
//    letter case of the L file's marker, else lower case), each valid when it
//    is a mono WAV.
//  PCM Mono: every valid slot must be a mono WAV.
//  PCM Stereo: L's stereo file feeds L and R (the chosen channel to L, the
//    other to R); the same for Ls and Rs.
//  Mixed: nothing.
void RevalidateSources(SourceType type, CreateSources &sources);

// Enabling of a slot's controls on the Source files page. For the LFE slot
// `enabled` is the "LFE:" box (unticked when false) and the edit also needs
// the box ticked. A "..." whose source-type condition fails is hidden.
struct SlotControls {
  bool enabled = false;        // label and edit
  bool browseVisible = false;  // "..."
  bool browseEnabled = false;
};
SlotControls SlotControlsFor(Ac3Mode mode, SourceType type, uint32_t slot, bool lfeTicked);

// Sliders of the Preprocess page besides Master (enabled with PreAmp): Voice
// when the mode has a centre channel, Surround when it has surround
// channels, LFE while LFE is on.
struct PreampSliders {
  bool voice = false;
  bool surround = false;
  bool lfe = false;
};
PreampSliders PreampSlidersFor(Ac3Mode mode, bool lfe);

// ---- Duration, disk space, output name, Start.

// Whole seconds: the longest source among the mode's slots (the LFE slot of
// 3/2 counts whenever it holds a file) plus the two silences (hundredths of a
// second).
int64_t CreateDurationSeconds(const CreateSources &sources, Ac3Mode mode,
                              int64_t atStartHundredths, int64_t afterEndHundredths);
// bitRate x 1024 x duration / 8 / 1048576, in single precision as shown.
float RequiredMegabytes(int32_t bitRateKbps, int64_t durationSeconds);
// Adds ".ac3" unless the name's extension is "ac3" (any letter case).
std::string Ac3OutputName(std::string_view path);
// Start is allowed when every slot of the mode among C, L, R, Ls, Rs is valid,
// the LFE slot is valid or LFE is off, an output is chosen and space is enough.
bool CreateStartAllowed(const CreateSources &sources, Ac3Mode mode, bool lfe, bool outputChosen,
                        bool spaceOk);

// ---- The run.

// Gains in tenths of a decibel, -200..200.
struct PreampGains {
  int32_t master = 0;
  int32_t voice = 0;
  int32_t surround = 0;
  int32_t lfe = 0;
};

struct PreprocessTimes {
  int64_t atStartHundredths = 0;  // silence before, 1/100 s
  int64_t afterEndHundredths = 0;
  int32_t frontDelayMs = 0;
  int32_t surroundDelayMs = 0;
  int32_t lfeDelayMs = 0;
};

struct CreateSettings {
  std::string outputPath;
  Ac3Mode mode = Ac3Mode::kStereo;
  bool lfe = false;
  int32_t bitRateKbps = 448;
  int32_t sampleRate = kDefaultSampleRateHz;
  CreateSources sources;  // path and selection of the mode's slots are used
  PreampGains gains;      // all 0 when PreAmp is off; the run adds +3.0 dB master
                          // for modes with C or Ls
  PreprocessTimes times;
  bool replace = false;  // an older file at outputPath is replaced; else the run keeps it and fails
};

struct CreateOutcome {
  JobResult result = JobResult::kFailed;
  int64_t frames = 0;  // AC-3 frames written
};

// Encodes the sources into outputPath. Progress counts frames. The file is
// written under a hidden partial name beside the output and given its name
// only when the run completes; a failed or aborted run removes the partial
// file and leaves an existing file at outputPath untouched. A FIFO or device
// at outputPath is refused.
CreateOutcome RunCreateAc3(const CreateSettings &settings, JobObserver &observer);

}  // namespace fx::workbench
