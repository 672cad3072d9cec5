/*
 * Probes one track of a source and fills a ProbedSource with either a summary or an error text. A
 * raw AC-3 stream is probed directly and accepts only track 0. A container is opened, its track
 * list is kept, and the chosen track's info supplies the summary and the demux mask. TrackLabel
 * joins a track's number and codec name with its layout, language and title, adding each only when
 * it is not empty.
 */
#include "ferrox/workbench/source_probe.h"

#include "ferrox/workbench/demux.h"

namespace fx::workbench {

bool ProbeSource(const std::string &path, int track, ProbedSource *out) {
  *out = ProbedSource{};
  out->track = track;
  if (!source::Container::IsContainerFile(path)) {
    if (track != 0) {
      out->error = "track " + std::to_string(track) + " out of range: a raw AC-3 stream holds one track (0)";
      return false;
    }
    // A zero return from the stream probe is taken as "not AC-3".
    if (ac3::ProbeAc3Source(path.c_str(), &out->summary) == 0) {
      out->error = "neither an AC-3 stream nor a container with an audio track";
      return false;
    }
    out->demuxMask = static_cast<uint32_t>(out->summary.channelMask);
    return true;
  }
  auto container = source::Container::Open(path, &out->error);
  if (container == nullptr) return false;
  out->tracks = container->Tracks();
  const int n = container->Find(source::TrackChoice{track, ""}, &out->error);
  // A negative index means Find has already written the error.
  if (n < 0) return false;
  const source::TrackInfo &t = out->tracks[static_cast<size_t>(n)];
  if (!t.decodable) {
    out->error = "track " + std::to_string(n) + (t.codec == "none" ? ": unknown codec" : ": no decoder for " + t.codecName);
    return false;
  }
  out->summary.sampleRateHz = t.sampleRateHz;
  // The integer division truncates: 447999 gives 447.
  out->summary.bitRateKbps = static_cast<int32_t>(t.bitRate / 1000);
  out->summary.durationSec = static_cast<float>(t.durationSec);
  out->summary.megabytesPerChannel = ac3::Ac3MegabytesPerChannel(t.durationSec, t.sampleRateHz);
  out->summary.channelMask = source::Fold51(t.positions, 1.0f).ChannelMask();
  // Each channel that the demuxer takes from this track adds its bit to the mask.
  for (const DemuxTrackChannel &c : DemuxTrackChannels(t.positions)) out->demuxMask |= c.bit;
  return true;
}

std::string TrackLabel(const source::TrackInfo &track) {
  std::string text = std::to_string(track.number) + ": " + track.codecName;
  if (!track.layout.empty()) text += " " + track.layout;
  if (!track.language.empty()) text += ", " + track.language;
  if (!track.title.empty()) text += ", \"" + track.title + "\"";
  return text;
}

}  // namespace fx::workbench
