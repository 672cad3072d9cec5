// Container test material made with ffmpeg, and ffmpeg's own decode of a
// track as the reference the suite's decoding is held against.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ferrox/test/files.h"

namespace fx::test {

// The two tracks of MakeTwoTrackFile.
constexpr int kEac3Track = 0;  // E-AC-3 5.1(side), 384 kbit/s, language "eng", title "Main"
constexpr int kAc3Track = 1;   // AC-3 stereo, 192 kbit/s, language "ger", title "Kommentar"

// `folder`/two_tracks.<ext> (ext: mkv, mp4, ts, m2ts), `seconds` long, each
// channel a tone of its own: both tracks are encoded to raw streams first,
// the AC-3 stream passes `ac3Filter` when given (the file is then
// two_tracks_filtered.<ext>), and ffmpeg copies both into the container.
// Only Matroska carries the titles (ffmpeg writes none to MP4, transport
// streams have none). "" when ffmpeg failed.
std::string MakeTwoTrackFile(const std::string &folder, const std::string &ext, double seconds = 2.0,
                             const std::function<Bytes(const Bytes &)> &ac3Filter = nullptr);

// `folder`/two_ac3[_filtered].vob: a DVD program stream with two AC-3
// tracks, 5.1 at 448 kbit/s (substream 0x80) and stereo at 192 kbit/s (0x81),
// the tones of MakeTwoTrackFile, each stream through `ac3Filter` when given.
std::string MakeTwoAc3Vob(const std::string &folder, double seconds = 2.0,
                          const std::function<Bytes(const Bytes &)> &ac3Filter = nullptr);

// Runs ffmpeg with `arguments` (inputs, options and the output) quietly;
// true when it succeeded.
bool Ffmpeg(const std::string &arguments);

// ffmpeg's decode of audio track `track` (0 = first) of `path`: one float
// plane per channel in the decoder's order (full scale +-1), as
// `ffmpeg -map 0:a:N -f f32le` writes it.
struct TrackDecode {
  int rate = 0;
  std::string layout;  // ffprobe's channel layout, e.g. "5.1(side)"
  std::vector<std::vector<float>> channels;
  size_t Samples() const { return channels.empty() ? 0 : channels[0].size(); }
};
TrackDecode FfmpegDecode(const std::string &path, int track);

// ffmpeg's loudness summary of the first audio track of `path` through
// `filters` (may be empty) and `ebur128=peak=true`: one decimal each, NaN
// when ffmpeg gave none.
struct Ebur128 {
  double integrated;  // LUFS
  double range;       // LU
  double peak;        // true peak, dBTP
};
Ebur128 FfmpegEbur128(const std::string &path, const std::string &filters = "");

}  // namespace fx::test
