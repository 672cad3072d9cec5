// Tables of contents and the CDDB disc id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ferrox/rondel.h"

namespace fx::rondel {

constexpr int32_t kFramesPerSecond = 75;
constexpr int32_t kFramesPerMinute = 60 * kFramesPerSecond;

inline int32_t MsfToFrames(const rondel_msf &p) {
  return p.minutes * kFramesPerMinute + p.seconds * kFramesPerSecond + p.frames;
}
rondel_msf FramesToMsf(int32_t frames);

// A disc's table of contents: the start of each track and, last, the
// lead-out.
struct Toc {
  std::vector<rondel_msf> positions;  // track count + 1 entries

  int32_t TrackCount() const { return positions.empty() ? 0 : int32_t(positions.size()) - 1; }
  const rondel_msf &LeadOut() const { return positions.back(); }
};

// The lead-out from the last track's start and its reported length: start +
// length + one frame.
rondel_msf LeadOutAfter(const rondel_msf &last_start, const rondel_msf &last_length);

// Turns what a drive reports into a table of contents. Fails (false) for no
// tracks, too many tracks, impossible positions or no audio track.
bool MakeToc(const rondel_disc_toc &reported, Toc &toc);

// The CDDB disc id: digit sums of the track starts in seconds, the playing
// time in seconds and the track count.
uint32_t CddbDiscId(const Toc &toc);

// The Linux CD-ROM ioctl reader (CDROMREADTOCHDR / CDROMREADTOCENTRY).
int32_t ReadCdromToc(void *context, const char *device, rondel_disc_toc *toc);

}  // namespace fx::rondel
