// Demux: splits an AC-3 stream (raw, or inside a RIFF/WAVE file) into one
// 16-bit mono PCM WAV file per channel, named
//   folder + prefix + "[" + channel name + "].wav"
// where the prefix may name sub-folders ("film/channel"). The naming and
// prefix rules are plain functions so that the Demux dialog and the console
// program share them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ferrox/ac3dec.h"
#include "ferrox/workbench/job.h"

namespace fx::workbench {

// The decoder's channel mask bits (ac3::kAc3Channel*), unsigned as the
// workbench's masks are.
inline constexpr uint32_t kChannelLeft = ac3::kAc3ChannelLeft;
inline constexpr uint32_t kChannelRight = ac3::kAc3ChannelRight;
inline constexpr uint32_t kChannelCenter = ac3::kAc3ChannelCenter;
inline constexpr uint32_t kChannelLeftSurround = ac3::kAc3ChannelLeftSurround;
inline constexpr uint32_t kChannelRightSurround = ac3::kAc3ChannelRightSurround;
inline constexpr uint32_t kChannelLfe = ac3::kAc3ChannelLfe;
inline constexpr uint32_t kAllChannels = ac3::kAc3AllChannels;

// The channels in the order of the dialog's check boxes and of the decoder's
// sample slots: L, C, R, Ls, Rs, LFE.
inline constexpr uint32_t kChannelOrder[6] = {kChannelLeft,          kChannelCenter,
                                              kChannelRight,         kChannelLeftSurround,
                                              kChannelRightSurround, kChannelLfe};

// Name of a channel in file names: "left", "center", "right", "left surround",
// "right surround", "lfe"; empty for any other value.
std::string_view DemuxChannelName(uint32_t bit);
// The channel of a name (case-insensitive), also the short forms L, C, R, Ls,
// Rs, LFE; 0 when unknown.
uint32_t DemuxChannelFromName(std::string_view name);

// One decoded sample (full scale +-0.5) as written: trunc(x * 65536) clamped
// to 16 bits, so +0.5 gives 32767 and not a wrapped -32768.
inline int16_t DemuxSampleToPcm16(float sample) {
  float v = sample * 65536.0f;
  v = v < -32768.0f ? -32768.0f : (v > 32767.0f ? 32767.0f : v);
  return static_cast<int16_t>(v);
}

inline constexpr std::string_view kDefaultDemuxPrefix = "channel";
// Characters a prefix may not hold: % ' * " + ? > < :
inline constexpr std::string_view kDemuxPrefixRefused = "%'*\"+?><:";

// The text with every refused character removed.
std::string FilterDemuxPrefix(std::string_view text);

// The prefix after a source was chosen: a prefix that holds no '/' becomes
// the source's file name without folder and extension, '/', then the old
// prefix or "channel" when it was empty ("/a/film.ac3" + "channel" gives
// "film/channel"); a prefix with a '/' is kept.
std::string PrefixForSource(std::string_view sourcePath, std::string_view prefix);

// folder (a '/' is added when it lacks one) + prefix + "[" + name + "].wav".
std::string DemuxOutputPath(std::string_view folder, std::string_view prefix, uint32_t bit);

// The sample name shown under the prefix: prefix + "[left].wav".
std::string DemuxSampleName(std::string_view prefix);

// The output files of the channels in `channelMask` (all six names by
// default) that exist already, in the order of kChannelOrder (the overwrite
// question asks when this is not empty).
std::vector<std::string> ExistingDemuxOutputs(std::string_view folder, std::string_view prefix,
                                              uint32_t channelMask = kAllChannels);

// Space available to the user, in MB of 1,048,576 bytes, on the file system
// that holds `path` (the nearest existing folder of it); nullopt when it
// cannot be determined.
std::optional<double> FreeMegabytes(std::string_view path);

struct DemuxSettings {
  std::string sourcePath;
  std::string outputFolder;  // absolute
  std::string prefix{kDefaultDemuxPrefix};
  uint32_t channelMask = kAllChannels;  // channels wanted; those the stream lacks are skipped
  ac3::Ac3GainControl gain{};           // the stream's gain words applied (default: none, as coded)
  // Older files at the output names are replaced; without it a run that
  // finds (or, when it ends, meets) any file at a name fails and keeps it.
  bool replace = false;
};

struct DemuxOutcome {
  JobResult result = JobResult::kFailed;
  int32_t totalFrames = 0;
  int32_t brokenFrames = 0;
  uint32_t writtenMask = 0;          // channels written (completed runs only)
  std::vector<std::string> outputs;  // their files, in the order of kChannelOrder
};

// Decodes the whole source and writes one file per chosen channel, each under
// a hidden partial name, and gives them their names together when all are
// complete. Progress is reported in bytes of the source (OnRange = file
// size). On failure or abort every partial file is deleted and every older
// file at an output name is left as it was; a FIFO or device at a name is
// refused. Messages: the demux ids of MessageId (kCannotOpenFile ...
// kAborted) and the output-name ones (kOutputExists ... kCannotNameOutput).
DemuxOutcome RunDemux(const DemuxSettings &settings, JobObserver &observer);

}  // namespace fx::workbench
