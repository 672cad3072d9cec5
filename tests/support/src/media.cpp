// Container test material and ffmpeg's decode of one track.
#include "ferrox/test/media.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ferrox/test/files.h"
#include "ferrox/test/process.h"

namespace fx::test {

// -nostdin stops ffmpeg from reading the test's input, and -y lets it overwrite existing output.
// Its messages are captured and dropped, and only exit status 0 counts as success.
bool Ffmpeg(const std::string &arguments) {
  int status = -1;
  RunProgram("ffmpeg -nostdin -v error -y " + arguments + " 2>&1", &status);
  return status == 0;
}

namespace {

// Six tones for a 5.1 track (the LFE low), two for a stereo track.
std::string Surround(double seconds) {
  // The six expressions follow the 5.1(side) channel order, which puts the 55 Hz tone fourth, in
  // the LFE slot. std::to_string writes the duration with six decimals, so 2.0 becomes "2.000000".
  return "aevalsrc=0.5*sin(440*2*PI*t)|0.5*sin(554*2*PI*t)|0.4*sin(659*2*PI*t)|0.4*sin(55*2*PI*t)|"
         "0.3*sin(330*2*PI*t)|0.3*sin(392*2*PI*t):s=48000:c=5.1(side):d=" + std::to_string(seconds);
}
std::string Stereo(double seconds) {
  return "aevalsrc=0.5*sin(523*2*PI*t)|0.4*sin(784*2*PI*t):s=48000:c=stereo:d=" + std::to_string(seconds);
}

// Encodes a lavfi source to a raw stream of `codec` at `bitrate`, through
// `filter` when given.
bool Encode(const std::string &source, const std::string &codec, const std::string &bitrate, const std::string &path,
            const std::function<Bytes(const Bytes &)> &filter) {
  // The single quotes keep the filter's `|` and parentheses away from the shell. The raw output
  // format has the same name as the codec, for example `-f ac3`.
  if (!Ffmpeg("-f lavfi -i '" + source + "' -c:a " + codec + " -b:a " + bitrate + " -f " + codec + " " +
              ShellQuote(path)))
    return false;
  // Without a filter, a successful encode is enough. With one, the file is read whole, passed
  // through the filter, and written back to the same path; a failed write returns false.
  return !filter || WriteFile(path, filter(ReadFile(path)));
}

}  // namespace

// Both raw AC-3 sources go through the filter, and the stream copy keeps the filtered bytes
// unchanged in the VOB. The intermediate _a and _b files stay in the folder.
std::string MakeTwoAc3Vob(const std::string &folder, double seconds,
                          const std::function<Bytes(const Bytes &)> &ac3Filter) {
  const std::string stem = folder + (ac3Filter ? "two_ac3_filtered" : "two_ac3");
  const std::string path = stem + ".vob", a = stem + "_a.ac3", b = stem + "_b.ac3";
  // The stereo encode is not attempted when the 5.1 encode fails.
  if (!Encode(Surround(seconds), "ac3", "448k", a, ac3Filter) || !Encode(Stereo(seconds), "ac3", "192k", b, ac3Filter))
    return "";
  return Ffmpeg("-f ac3 -i " + ShellQuote(a) + " -f ac3 -i " + ShellQuote(b) + " -map 0 -map 1 -c copy -f vob " +
                ShellQuote(path))
             ? path
             : "";
}

// Only the AC-3 source passes the filter; the E-AC-3 source is always encoded as is.
std::string MakeTwoTrackFile(const std::string &folder, const std::string &ext, double seconds,
                             const std::function<Bytes(const Bytes &)> &ac3Filter) {
  const std::string stem = folder + (ac3Filter ? "two_tracks_filtered" : "two_tracks");
  const std::string path = stem + "." + ext, eac3 = stem + "_source.eac3", ac3 = stem + "_source.ac3";
  if (!Encode(Surround(seconds), "eac3", "384k", eac3, nullptr) || !Encode(Stereo(seconds), "ac3", "192k", ac3, ac3Filter))
    return "";
  std::string format;
  // m2ts uses the MPEG-TS muxer in M2TS mode, because the other extensions are left for ffmpeg to
  // pick a muxer from the output name.
  if (ext == "m2ts") format = "-f mpegts -mpegts_m2ts_mode 1 ";
  const bool titles = ext == "mkv";
  const std::string args =
      "-f eac3 -i " + ShellQuote(eac3) + " -f ac3 -i " + ShellQuote(ac3) + " -map 0 -map 1 -c copy "
      "-metadata:s:a:0 language=eng -metadata:s:a:1 language=ger " +
      (titles ? "-metadata:s:a:0 title=Main -metadata:s:a:1 title=Kommentar " : "") + format + ShellQuote(path);
  return Ffmpeg(args) ? path : "";
}

// ffprobe first reports the rate, channel count and layout. If the rate or channel count is
// missing or not positive, the result is an empty TrackDecode and ffmpeg is never run.
TrackDecode FfmpegDecode(const std::string &path, int track) {
  TrackDecode out;
  const std::string stream = "a:" + std::to_string(track);
  const std::string probe = Ffprobe("-select_streams " + stream +
                                        " -show_entries stream=sample_rate,channels,channel_layout -of default=nw=1",
                                    path);
  // Returns the text after "key=" up to the end of its line, or "" when the key is absent. A
  // missing key therefore turns into 0 through atoi.
  auto value = [&](const std::string &key) {
    const size_t at = probe.find(key + "=");
    if (at == std::string::npos) return std::string();
    const size_t end = probe.find('\n', at);
    return probe.substr(at + key.size() + 1, end == std::string::npos ? std::string::npos : end - at - key.size() - 1);
  };
  out.rate = std::atoi(value("sample_rate").c_str());
  out.layout = value("channel_layout");
  const int channels = std::atoi(value("channels").c_str());
  if (out.rate <= 0 || channels <= 0) return TrackDecode{};
  // The temporary folder and its raw file are removed when the function returns, after the bytes
  // have been read.
  const TempFolder folder("ffmpeg-decode");
  const std::string raw = folder / "track.f32";
  if (!Ffmpeg("-i " + ShellQuote(path) + " -map 0:" + stream + " -c:a pcm_f32le -f f32le " + ShellQuote(raw)))
    return TrackDecode{};
  const Bytes bytes = ReadFile(raw);
  // A trailing partial frame is dropped. For example, 6 channels for 2 s at 48 kHz make 2304000
  // bytes, which is 96000 frames.
  const size_t frames = bytes.size() / (4 * static_cast<size_t>(channels));
  out.channels.assign(static_cast<size_t>(channels), std::vector<float>(frames));
  const auto *samples = reinterpret_cast<const float *>(bytes.data());
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) out.channels[c][i] = samples[i * channels + c];
  return out;
}

// -nostats keeps progress lines out of the text, and `-f null -` discards the audio. The last
// "Summary:" is used, and each label is looked for after it; atof then reads the number following
// the label.
Ebur128 FfmpegEbur128(const std::string &path, const std::string &filters) {
  const std::string out =
      RunProgram("ffmpeg -nostdin -nostats -i " + ShellQuote(path) + " -map 0:a:0 -af " +
                 ShellQuote(filters + (filters.empty() ? "" : ",") + "ebur128=peak=true") + " -f null - 2>&1");
  Ebur128 r{NAN, NAN, NAN};
  const size_t summary = out.rfind("Summary:");
  if (summary == std::string::npos) return r;
  auto value = [&](const char *label) {
    const size_t at = out.find(label, summary);
    return at == std::string::npos ? NAN : std::atof(out.c_str() + at + std::strlen(label));
  };
  r.integrated = value("I:");
  r.range = value("LRA:");
  r.peak = value("Peak:");
  return r;
}

}  // namespace fx::test
