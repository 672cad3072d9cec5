// What the module says about a container track: its line in the stream list
// and the facts of its stream summary (FxStreamSummary).
#pragma once

#include <cstdint>
#include <string>

#include "ferrox/ac3dec.h"
#include "ferrox/input_report.h"
#include "ferrox/source.h"

namespace fx::aurin {

constexpr int kTrackLineBytes = 160;  // a stream-list line, NUL included

// A sample rate in kHz as the stream lists show it: "48", "44.1", "22.05".
std::string KiloHertz(int32_t sampleRateHz);

// "[<prefix>n] eng E-AC-3 7.1 folded to 3/2 + LFE (5.1) (48 kHz, 8 channels) "Title""
// into out[kTrackLineBytes]; "unknown" without a language tag. The title is
// cut at a character boundary when the line would not fit.
void FormatTrackLine(const source::TrackInfo &track, const char *prefix, char *out);

// The facts of a stream summary.
struct StreamFacts {
  int32_t sampleRateHz = 0, bitRateKbps = 0, channelMask = 0;
  int32_t dialnorm = 0;  // 1..31 (-dB); 0 when the codec carries none
  int32_t langcod = 0, frames = 0, brokenFrames = 0, channels = 0;
  double durationSec = 0;
  std::string layout;  // the channel set the mixer gets, saying a fold
  int32_t trackNumber = -1;
  bool folded = false;
  std::string codec = "AC-3", language, title, sourceLayout;
  // The gain words of an AC-3 stream read block by block (gain.blocks 0:
  // not read); dualMono: index 1 is the second channel's.
  ac3::Ac3GainWordSummary gain{};
  bool dualMono = false;
  void SetTrack(const source::TrackInfo &track);
};

// A container track's facts from what the container declares; `in` is the
// stream information of the opened track (AC-3 header or the fold's), `fold`
// the fold of a libavcodec track (null for an AC-3 track).
StreamFacts TrackFacts(const source::TrackInfo &track, const source::Fold51 *fold, const ac3::Ac3StreamInfo &in);

// Writes the facts as a summary of the caller's `version` (1, 2 or 3: the
// version 1 record ends before trackNumber, version 2 before gainFrames).
void FillSummary(const StreamFacts &facts, int32_t version, FxStreamSummary *out);

// `text` cut to at most `bytes` bytes without splitting a UTF-8 character.
std::string CutUtf8(const std::string &text, size_t bytes);

}  // namespace fx::aurin
