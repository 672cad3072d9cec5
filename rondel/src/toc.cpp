// Tables of contents: the Linux CD-ROM reader, the lead-out and the disc id.
#include "toc.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

namespace fx::rondel {

rondel_msf FramesToMsf(int32_t frames) {
  // For 54075 frames: 54075 / 4500 = 12 minutes, 54075 / 75 = 721 and 721 % 60 = 1 second, and
  // 54075 % 75 = 0 frames, giving 12:01:00.
  return rondel_msf{frames / kFramesPerMinute, frames / kFramesPerSecond % 60,
                    frames % kFramesPerSecond};
}

rondel_msf LeadOutAfter(const rondel_msf &last_start, const rondel_msf &last_length) {
  // Start 10:00:00 (45000 frames) plus length 2:00:74 (9074 frames) plus 1 gives 54075, which is
  // 12:01:00. This undoes ReadCdromToc, which reports the length as lead-out minus start minus
  // one.
  return FramesToMsf(MsfToFrames(last_start) + MsfToFrames(last_length) + 1);
}

namespace {

// A position a drive may report: non-negative fields within the 99-minute
// range of the MSF format.
bool Plausible(const rondel_msf &p) {
  return p.minutes >= 0 && p.minutes < 100 && p.seconds >= 0 && p.seconds < 60 &&
         p.frames >= 0 && p.frames < kFramesPerSecond;
}

}  // namespace

bool MakeToc(const rondel_disc_toc &reported, Toc &toc) {
  // Clearing first means every failure below leaves an empty table, whose TrackCount is 0.
  toc.positions.clear();
  int32_t n = reported.track_count;
  if (n < 1 || n > RONDEL_MAX_TRACKS) return false;
  bool any_audio = false;
  for (int32_t i = 0; i < n; ++i) {
    if (!Plausible(reported.start[i])) return false;
    any_audio = any_audio || reported.audio[i] != 0;
  }
  // At least one track must be audio, so a disc with only data tracks is refused.
  if (!any_audio || !Plausible(reported.last_length)) return false;
  toc.positions.assign(reported.start, reported.start + n);
  // The lead-out follows the track starts as the last entry, giving track count + 1 positions.
  toc.positions.push_back(LeadOutAfter(reported.start[n - 1], reported.last_length));
  return true;
}

uint32_t CddbDiscId(const Toc &toc) {
  int32_t n = toc.TrackCount();
  // An empty table gives id 0.
  if (n < 1) return 0;
  uint32_t digit_sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    // The decimal digits of each track start in whole seconds (frames dropped) are summed. Starts
    // at 0:02 and 3:00 give 2 + 1 + 8 + 0 = 11.
    for (int32_t s = toc.positions[i].minutes * 60 + toc.positions[i].seconds; s > 0; s /= 10)
      digit_sum += uint32_t(s % 10);
  }
  const rondel_msf &first = toc.positions[0];
  const rondel_msf &lead_out = toc.LeadOut();
  uint32_t t = uint32_t((lead_out.minutes * 60 + lead_out.seconds) -
                        (first.minutes * 60 + first.seconds));
  // Continuing the example: a lead-out at 5:00 gives t = 300 - 2 = 298, so the id is (11 << 24) |
  // (298 << 8) | 2 = 0x0B012A02. The digit sum is reduced mod 255 so it fits the top byte.
  return ((digit_sum % 255) << 24) | (t << 8) | uint32_t(n);
}

int32_t ReadCdromToc(void *, const char *device, rondel_disc_toc *toc) {
  if (device == nullptr || toc == nullptr) return 0;
  // The output is zeroed first, so a failed open leaves an empty table.
  std::memset(toc, 0, sizeof *toc);
  // With O_NONBLOCK the Linux CD-ROM driver lets the device open even without a disc, and the
  // ioctls below then fail instead.
  int fd = open(device, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  auto entry = [fd](int track, cdrom_tocentry &e) {
    std::memset(&e, 0, sizeof e);
    e.cdte_track = static_cast<uint8_t>(track);
    e.cdte_format = CDROM_MSF;
    return ioctl(fd, CDROMREADTOCENTRY, &e) == 0;
  };
  auto msf = [](const cdrom_tocentry &e) {
    return rondel_msf{e.cdte_addr.msf.minute, e.cdte_addr.msf.second, e.cdte_addr.msf.frame};
  };
  bool ok = false;
  cdrom_tochdr header{};
  // Track numbers must start at 1 or above and span at most RONDEL_MAX_TRACKS. They map to slots
  // from 0, so tracks 3 to 5 fill start[0] to start[2].
  if (ioctl(fd, CDROMREADTOCHDR, &header) == 0 && header.cdth_trk0 >= 1 &&
      header.cdth_trk1 >= header.cdth_trk0 &&
      header.cdth_trk1 - header.cdth_trk0 < RONDEL_MAX_TRACKS) {
    int n = header.cdth_trk1 - header.cdth_trk0 + 1;
    toc->track_count = n;
    ok = true;
    cdrom_tocentry e;
    for (int i = 0; ok && i < n; ++i) {
      ok = entry(header.cdth_trk0 + i, e);
      toc->start[i] = msf(e);
      // The data bit of the control field marks a data track, and every other track counts as
      // audio, which MakeToc needs at least one of.
      toc->audio[i] = (e.cdte_ctrl & CDROM_DATA_TRACK) ? 0 : 1;
    }
    // The drive knows the lead-out itself; the last track's length is
    // reported the way the library expects it, one frame short of it.
    if (ok && (ok = entry(CDROM_LEADOUT, e))) {
      // A lead-out at 12:01:00 (54075) with a last start of 10:00:00 (45000) gives 9074 frames,
      // which LeadOutAfter turns back into 54075.
      int32_t length = MsfToFrames(msf(e)) - MsfToFrames(toc->start[n - 1]) - 1;
      ok = length >= 0;
      if (ok) toc->last_length = FramesToMsf(length);
    }
  }
  close(fd);
  // Returns 1 only when every entry and the lead-out were read, and the descriptor is closed in
  // either case.
  return ok ? 1 : 0;
}

}  // namespace fx::rondel
