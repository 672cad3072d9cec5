// What the dialogs show of a source before a job runs: a raw AC-3 stream's
// summary from its first header, or a container's audio tracks and the
// summary of the chosen one from what the container declares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ferrox/ac3dec.h"
#include "ferrox/source.h"

namespace fx::workbench {

struct ProbedSource {
  std::vector<source::TrackInfo> tracks;  // a container's audio tracks; empty for raw AC-3
  int track = 0;                          // the track `summary` describes
  // Rate, bit rate, duration and MB per 16-bit channel of the stream or the
  // track; channelMask is the set the mixer gets (a layout beyond 5.1 folded).
  ac3::Ac3SourceSummary summary{};
  uint32_t demuxMask = 0;  // the channels demux writes (kChannel* bits)
  std::string error;       // why the source cannot be read
  bool IsContainer() const { return !tracks.empty(); }
};

// Probes `path` for audio track `track` (0 the first). False with
// out->error set when it is neither a readable AC-3 stream nor a container
// holding that track (a track without a decoder is refused too).
bool ProbeSource(const std::string &path, int track, ProbedSource *out);

// A track as the dialogs' drop-down shows it: number, codec, layout,
// language, title ("1: AC-3 stereo, ger, \"Kommentar\""); no language or
// title leaves its part out.
std::string TrackLabel(const source::TrackInfo &track);

}  // namespace fx::workbench
