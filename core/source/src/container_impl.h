// Private state of a Container, shared by the container and decoder files.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <string>
#include <vector>

#include "ferrox/source.h"

namespace fx::source {

// Bytes in memory read through a custom AVIOContext.
struct MemoryInput {
  const uint8_t *data = nullptr;
  size_t size = 0;
  size_t pos = 0;
};

struct Container::Impl {
  AVFormatContext *fmt = nullptr;
  AVIOContext *io = nullptr;  // memory input only
  MemoryInput memory;
  AVPacket *packet = nullptr;
  std::string format;
  std::string error;
  std::vector<TrackInfo> tracks;
  std::vector<int> streamOfTrack;  // libavformat stream index per track
  int selected = -1;
  bool readAny = false;      // packets were read since opening (a new Select rewinds)
  double declaredEnd = 0;    // the chosen track's length as the container declares it; 0 unknown
  double deliveredEnd = 0;   // presentation end of the packets delivered

  ~Impl();
  AVStream *Stream() const { return selected >= 0 ? fmt->streams[streamOfTrack[selected]] : nullptr; }
};

// The positions of a layout's channels; a layout without positions is taken
// as the usual one for its channel count.
std::vector<Channel> ChannelsOf(const AVChannelLayout &layout);

// "Invalid data found when processing input" for an AVERROR code.
std::string AvErrorText(int code);

}  // namespace fx::source
