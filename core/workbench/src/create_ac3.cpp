// The rules of the Create AC-3 dialog: modes, bounds, source types,
// duration, disk space, output name and the Start rule.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "ferrox/filenames.h"
#include "ferrox/workbench/create_ac3.h"
#include "ferrox/workbench/demux.h"

namespace fx::workbench {

namespace {

// Indexed by Ac3Mode through ModeInfo. BoundBitRate reads each entry's lowestKbps and highestKbps,
// and CreateDurationSeconds, CreateStartAllowed and SlotControlsFor read its mask.
constexpr Ac3ModeInfo kModes[kAc3ModeCount] = {
    // Mono's one source is the left slot, as demux writes it.
    {"1/0 (C)", kChannelLeft, 1, 0, 224},
    {"2/0 (L, R)", kChannelLeft | kChannelRight, 2, 128, 448},
    {"3/0 (L, C, R)", kChannelLeft | kChannelCenter | kChannelRight, 3, 192, 448},
    {"2/2 (L, R, Ls, Rs)", kChannelLeft | kChannelRight | kChannelLeftSurround | kChannelRightSurround, 6, 224, 448},
    {"3/2 (L, C, R, Ls, Rs)", kAllChannels, 7, 224, 448},
};

// Each char goes through unsigned char first, because bytes above 127 would otherwise pass a
// negative value to tolower.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char &c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// True only when there is at least one capital and no small letter; other characters count for
// neither. "LEFT" and "WAV1" give true, "Left" and "" give false.
bool IsUpper(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); }) &&
         std::none_of(text.begin(), text.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)); });
}

// Only the L slot's path survives as input. Every other slot is cleared and then looked up again
// from that path, so their old entries never count.
void RevalidateDemuxed(CreateSources &sources) {
  constexpr std::string_view kMarker = "[left].wav";
  const std::string left = sources[kChannelLeft].path;
  // Lower keeps the length, so this index is also valid in left. rfind picks the last "[left].wav"
  // in the path.
  const size_t at = Lower(left).rfind(kMarker);
  for (uint32_t bit : {kChannelCenter, kChannelRight, kChannelLeftSurround, kChannelRightSurround,
                       kChannelLfe})
    sources.Clear(bit);
  // An invalid L slot, or an L name without the marker, leaves every slot empty.
  if (!sources.IsValid(kChannelLeft) || at == std::string::npos) {
    sources.Clear(kChannelLeft);
    return;
  }
  // Linux file names keep their letter case: the other files of the run are
  // looked for with the letter case of the L file's marker ("[LEFT].WAV"
  // gives "[CENTER].WAV"), then in lower case as the demux job writes them.
  const std::string prefix = left.substr(0, at);
  // The marker keeps the file's own letter case. substr(1, 4) is the "left" part and substr(7, 3)
  // is the extension.
  const std::string_view marker = std::string_view(left).substr(at, kMarker.size());
  const bool upperName = IsUpper(marker.substr(1, 4));
  const bool upperExt = IsUpper(marker.substr(7, 3));
  for (uint32_t bit : {kChannelCenter, kChannelRight, kChannelLeftSurround, kChannelRightSurround,
                       kChannelLfe}) {
    const std::string_view name = DemuxChannelName(bit);
    // For "/a/x[LEFT].wav" this yields "/a/x[LEFT SURROUND].wav" for Ls. Name case and extension
    // case are decided separately.
    const std::string cased = prefix + "[" + (upperName ? Upper(name) : std::string(name)) + "]." +
                              (upperExt ? "WAV" : "wav");
    const std::string lower = prefix + "[" + std::string(name) + "].wav";
    // The cased name is tried first, and the first file that validates fills the slot. When
    // neither validates, the slot stays cleared.
    for (const std::string &path : {cased, lower}) {
      SourceEntry entry;
      JobMessage ignored;
      // These flags are the ones ChooseSource passes for SourceRule::kMonoOnly.
      if (ValidateWavSource(path, entry, ignored, true, false)) {
        entry.selection = ChannelSelection::kFirst;
        sources.Set(bit, std::move(entry));
        break;
      }
    }
  }
}

// Each valid slot is checked again as mono only. Set replaces the whole entry, so any earlier
// selection becomes kFirst; a file that fails clears its slot.
void RevalidateMono(CreateSources &sources) {
  for (uint32_t bit : kChannelOrder) {
    if (!sources.IsValid(bit)) continue;
    SourceEntry entry;
    JobMessage ignored;
    if (ValidateWavSource(sources[bit].path, entry, ignored, true, false)) {
      entry.selection = ChannelSelection::kFirst;
      sources.Set(bit, std::move(entry));
    } else {
      sources.Clear(bit);
    }
  }
}

// One stereo file feeds a pair: the channel chosen for the first slot, the
// other channel to the second.
void RevalidatePair(CreateSources &sources, uint32_t first, uint32_t second) {
  // The second slot has no file of its own, so without a valid first slot it is emptied.
  if (!sources.IsValid(first)) {
    sources.Clear(second);
    return;
  }
  SourceEntry entry;
  JobMessage ignored;
  // These flags match SourceRule::kStereoLeftOrRight. A failure empties both slots of the pair.
  if (!ValidateWavSource(sources[first].path, entry, ignored, false, true)) {
    sources.Clear(first);
    sources.Clear(second);
    return;
  }
  // Any selection other than kFirst on the first slot counts as swapped. If L had kSecond, L now
  // reads the second channel and R the first.
  const bool swapped = sources[first].selection != ChannelSelection::kFirst;
  SourceEntry other = entry;
  entry.selection = swapped ? ChannelSelection::kSecond : ChannelSelection::kFirst;
  other.selection = swapped ? ChannelSelection::kFirst : ChannelSelection::kSecond;
  sources.Set(first, std::move(entry));
  sources.Set(second, std::move(other));
}

}  // namespace

// A mode value out of range falls to the nearest end: -1 gives mono, 9 gives 3/2.
const Ac3ModeInfo &ModeInfo(Ac3Mode mode) {
  const int i = std::clamp(static_cast<int>(mode), 0, kAc3ModeCount - 1);
  return kModes[i];
}

// 30 tenths go to the 3/0, 2/2 and 3/2 modes, whose masks hold C or Ls. Mono and 2/0 get 0.
int32_t ModeMasterBoostTenths(Ac3Mode mode) {
  return (ModeInfo(mode).mask & (kChannelCenter | kChannelLeftSurround)) != 0 ? 30 : 0;
}

// Clamps to the mode's range. For 3/2, 96 becomes 224 and 640 becomes 448.
int32_t BoundBitRate(Ac3Mode mode, int32_t kbps) {
  const Ac3ModeInfo &m = ModeInfo(mode);
  if (kbps > m.highestKbps) return m.highestKbps;
  if (kbps < m.lowestKbps) return m.lowestKbps;
  return kbps;
}

// Checks run in a fixed order and the first failure is returned, so a bad sample rate is reported
// only once the bit rate passes.
RateCheck CheckCreateRates(Ac3Mode mode, int32_t bitRateKbps, int32_t sampleRateHz) {
  if (std::find(kBitRatesKbps.begin(), kBitRatesKbps.end(), bitRateKbps) == kBitRatesKbps.end())
    return RateCheck::kBitRateNotListed;
  if (BoundBitRate(mode, bitRateKbps) != bitRateKbps) return RateCheck::kBitRateOutOfBounds;
  if (std::find(kSampleRatesHz.begin(), kSampleRatesHz.end(), sampleRateHz) == kSampleRatesHz.end())
    return RateCheck::kSampleRateNotListed;
  return RateCheck::kOk;
}

// Relies on the enum counting from mono = 0, giving 1 to 5 channels. Only 3/2 with LFE gives 6.
int32_t CodedChannelCount(Ac3Mode mode, bool lfe) {
  return mode == Ac3Mode::kThreeTwo && lfe ? 6 : static_cast<int32_t>(mode) + 1;
}

// slots must hold six entries. They are filled in kChannelOrder order, with the LFE bit taken only
// when lfe is set. Mono always codes the left slot.
int32_t CodedChannelSlots(Ac3Mode mode, bool lfe, uint32_t slots[6]) {
  int32_t n = 0;
  if (mode == Ac3Mode::kMono) {
    slots[n++] = kChannelLeft;
    return n;
  }
  const uint32_t mask = ModeInfo(mode).mask;
  for (uint32_t bit : kChannelOrder) {
    if ((mask & bit) == 0) continue;
    if (bit == kChannelLfe && !lfe) continue;
    slots[n++] = bit;
  }
  return n;
}

// Returns -1 for a bit outside the six. Set and Clear then index valid.at with a huge size_t,
// which throws std::out_of_range.
int SlotIndex(uint32_t bit) {
  for (int i = 0; i < 6; ++i)
    if (kChannelOrder[i] == bit) return i;
  return -1;
}

std::string_view SourceTypeText(SourceType type) {
  switch (type) {
    case SourceType::kDemuxed: return "Demuxed files by Ferrox Pro";
    case SourceType::kPcmMono: return "PCM Mono (every channel - one file)";
    case SourceType::kPcmStereo: return "PCM Stereo (L/R - one source, Ls/Rs - one source)";
    case SourceType::kMixed: return "Mixed (Stereo/Mono with channel selection)";
  }
  return {};
}

// C and LFE accept mono or stereo under every source type. The other slots depend on the type, and
// demuxed and mono types allow mono only.
SourceRule RuleForSlot(SourceType type, uint32_t slot) {
  if (slot == kChannelCenter || slot == kChannelLfe) return SourceRule::kMonoOrStereo;
  switch (type) {
    case SourceType::kPcmStereo: return SourceRule::kStereoLeftOrRight;
    case SourceType::kMixed: return SourceRule::kMonoOrStereo;
    default: return SourceRule::kMonoOnly;
  }
}

// Left-side slots default to a stereo file's first channel and right-side slots to its second. C
// and LFE default to a mix.
ChannelSelection DefaultSelection(uint32_t slot) {
  if (slot == kChannelLeft || slot == kChannelLeftSurround) return ChannelSelection::kFirst;
  if (slot == kChannelRight || slot == kChannelRightSurround) return ChannelSelection::kSecond;
  return ChannelSelection::kMix;
}

// Only two-channel files carry a tag, so mono and multichannel entries show the bare path.
std::string_view SelectionTag(const SourceEntry &entry) {
  if (entry.channels != 2) return {};
  switch (entry.selection) {
    case ChannelSelection::kFirst: return " [Lc]";
    case ChannelSelection::kSecond: return " [Rc]";
    case ChannelSelection::kMix: return " [Mx]";
  }
  return {};
}

std::string SlotDisplayText(const SourceEntry &entry) {
  return entry.path + std::string(SelectionTag(entry));
}

void CreateSources::Set(uint32_t slot, SourceEntry entry) {
  (*this)[slot] = std::move(entry);
  valid.at(static_cast<size_t>(SlotIndex(slot))) = true;
}

void CreateSources::Clear(uint32_t slot) {
  (*this)[slot] = SourceEntry{};
  valid.at(static_cast<size_t>(SlotIndex(slot))) = false;
}

// Any failure clears the slot, so a rejected pick also drops the slot's previous source.
bool ChooseSource(CreateSources &sources, uint32_t slot, SourceRule rule, const std::string &path,
                  ChannelSelection selection, JobMessage &error) {
  SourceEntry entry;
  const bool ok = ValidateWavSource(path, entry, error, rule == SourceRule::kMonoOnly,
                                    rule == SourceRule::kStereoLeftOrRight);
  // ValidateWavSource may accept more than two channels here, and this rule rejects them.
  if (ok && rule == SourceRule::kMonoOrStereo && entry.channels > 2) {
    error = {MessageId::kOnlyMonoOrStereo, {}};
  } else if (ok) {
    // Only a stereo file keeps the requested selection. Under the left-or-right rule a mix becomes
    // kFirst.
    if (entry.channels != 2) selection = ChannelSelection::kFirst;
    if (rule == SourceRule::kStereoLeftOrRight && selection == ChannelSelection::kMix)
      selection = ChannelSelection::kFirst;
    entry.selection = selection;
    sources.Set(slot, std::move(entry));
    return true;
  }
  sources.Clear(slot);
  return false;
}

// kMixed sources are left as they are.
void RevalidateSources(SourceType type, CreateSources &sources) {
  switch (type) {
    case SourceType::kDemuxed: RevalidateDemuxed(sources); break;
    case SourceType::kPcmMono: RevalidateMono(sources); break;
    case SourceType::kPcmStereo:
      RevalidatePair(sources, kChannelLeft, kChannelRight);
      RevalidatePair(sources, kChannelLeftSurround, kChannelRightSurround);
      break;
    case SourceType::kMixed: break;
  }
}

// R and Rs have no browse button for demuxed or stereo-pair sources, since those are filled from L
// and Ls. The LFE edit also needs the tick box.
SlotControls SlotControlsFor(Ac3Mode mode, SourceType type, uint32_t slot, bool lfeTicked) {
  const uint32_t mask = ModeInfo(mode).mask;
  const bool demuxed = type == SourceType::kDemuxed;
  const bool pairs = type == SourceType::kPcmStereo;
  SlotControls c;
  c.enabled = (mask & slot) != 0;
  switch (slot) {
    case kChannelLeft: c.browseVisible = true; break;
    case kChannelRight:
    case kChannelRightSurround: c.browseVisible = !demuxed && !pairs; break;
    default: c.browseVisible = !demuxed; break;
  }
  const bool editEnabled = slot == kChannelLfe ? c.enabled && lfeTicked : c.enabled;
  c.browseEnabled = editEnabled && c.browseVisible;
  return c;
}

// The LFE slider needs both the tick and a mode whose mask has the LFE bit.
PreampSliders PreampSlidersFor(Ac3Mode mode, bool lfe) {
  const uint32_t mask = ModeInfo(mode).mask;
  PreampSliders p;
  p.voice = (mask & kChannelCenter) != 0;
  p.surround = (mask & (kChannelLeftSurround | kChannelRightSurround)) != 0;
  p.lfe = lfe && (mask & kChannelLfe) != 0;
  return p;
}

// A slot counts once it has a path, valid or not. Both silences count by absolute value and are
// summed before the division: 150 and -250 hundredths add 4 s.
int64_t CreateDurationSeconds(const CreateSources &sources, Ac3Mode mode,
                              int64_t atStartHundredths, int64_t afterEndHundredths) {
  const uint32_t mask = ModeInfo(mode).mask;
  int64_t longest = 0;
  for (uint32_t bit : kChannelOrder)
    if ((mask & bit) != 0 && !sources[bit].path.empty())
      longest = std::max<int64_t>(longest, sources[bit].seconds);
  return longest + (std::llabs(atStartHundredths) + std::llabs(afterEndHundredths)) / 100;
}

// Bits per second times seconds, divided by 8 for bytes and by 1048576 for MiB. 448 kbps for 3600
// s needs 196.875.
float RequiredMegabytes(int32_t bitRateKbps, int64_t durationSeconds) {
  return static_cast<float>(bitRateKbps) * 1024.0f * static_cast<float>(durationSeconds) * 0.125f /
         1048576.0f;
}

// Only an extension that the helper returns exactly as "AC3" keeps the name; any other path gets
// ".ac3" appended.
std::string Ac3OutputName(std::string_view path) {
  const std::optional<std::string> ext = fx::filenames::GetFileExtension(path);
  if (ext && *ext == "AC3") return std::string(path);
  return std::string(path) + ".ac3";
}

// Every main channel in the mode's mask must hold a valid source. LFE is required only when ticked
// and present in the mask.
bool CreateStartAllowed(const CreateSources &sources, Ac3Mode mode, bool lfe, bool outputChosen,
                        bool spaceOk) {
  const uint32_t mask = ModeInfo(mode).mask;
  for (uint32_t bit : {kChannelCenter, kChannelLeft, kChannelRight, kChannelLeftSurround,
                       kChannelRightSurround})
    if ((mask & bit) != 0 && !sources.IsValid(bit)) return false;
  const bool lfeOn = lfe && (mask & kChannelLfe) != 0;
  if (lfeOn && !sources.IsValid(kChannelLfe)) return false;
  return outputChosen && spaceOk;
}

}  // namespace fx::workbench
