// Demux: splits an AC-3 stream (raw, or inside a RIFF/WAVE file) or an audio
// track of a container (AC-3, E-AC-3 or any codec libavcodec decodes) into
// one 16-bit mono PCM WAV file per channel, named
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
#include "ferrox/source.h"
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
// Channels of decoded tracks beyond 5.1: the back pair of 7.1 (beside side
// surrounds) and every other position (wide, height, ... channels).
inline constexpr uint32_t kChannelLeftBack = 0x40;
inline constexpr uint32_t kChannelRightBack = 0x80;
inline constexpr uint32_t kChannelOthers = 0x100;
inline constexpr uint32_t kAllDemuxChannels = kAllChannels | kChannelLeftBack | kChannelRightBack | kChannelOthers;

// The channels in the order of the dialog's check boxes and of the decoder's
// sample slots: L, C, R, Ls, Rs, LFE.
inline constexpr uint32_t kChannelOrder[6] = {kChannelLeft,          kChannelCenter,
                                              kChannelRight,         kChannelLeftSurround,
                                              kChannelRightSurround, kChannelLfe};

// Name of a channel in file names: "left", "center", "right", "left surround",
// "right surround", "lfe", "left back surround", "right back surround";
// empty for any other value.
std::string_view DemuxChannelName(uint32_t bit);
// The channel of a name (case-insensitive), also the short forms L, C, R, Ls,
// Rs, LFE, Lbs, Rbs; 0 when unknown.
uint32_t DemuxChannelFromName(std::string_view name);

// One channel of a decoded track as demux writes it.
struct DemuxTrackChannel {
  uint32_t bit;      // its bit; kChannelOthers for positions beyond the eight
  std::string name;  // the file name's channel name
};
// The files of a decoded track's layout, in the layout's order: front
// left/right/centre and LFE by their names, the side pair (or the back pair
// when there is no side pair) as the surrounds, the back pair beside a side
// pair as "left/right back surround", a lone back centre as the left
// surround (as a 2/1 AC-3 stream's), a single channel as left (as a mono
// AC-3 stream's), every other position by its name ("left of center",
// "back center", "top front left", ..., "channel 9" without one).
std::vector<DemuxTrackChannel> DemuxTrackChannels(const std::vector<source::Channel> &layout);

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
  int track = 0;  // the container's audio track, 0 the first (raw AC-3: 0)
  std::string outputFolder;  // absolute
  std::string prefix{kDefaultDemuxPrefix};
  uint32_t channelMask = kAllDemuxChannels;  // channels wanted; those the stream lacks are skipped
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
// size; estimated from the time decoded for a container). On failure or
// abort every partial file is deleted and every older file at an output name
// is left as it was; a FIFO or device at a name is refused. Messages: the
// demux ids of MessageId (kCannotOpenFile ... kAborted), kCannotReadTrack
// after kCannotOpenFile with the cause, and the output-name ones
// (kOutputExists ... kCannotNameOutput).
DemuxOutcome RunDemux(const DemuxSettings &settings, JobObserver &observer);

}  // namespace fx::workbench
