// Test helpers for Loudex and its encoder library: loading the module the way
// the engine does, a fake settings panel, test signals, an MP3 frame-header
// walker and a libavcodec decoder as the independent reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ferrox/platform.h"
#include "ferrox/plugin_abi.h"

namespace fx::loudex::test {

inline std::string ModulePath() { return std::string(FX_BIN_DIR) + "plugins/out/Loudex.so"; }
inline std::string LamePath() { return std::string(FX_BIN_DIR) + "plugins/out/lame/lame3100.so"; }

// A compress module loaded as the engine loads it: library handle, frequency
// check and priority written into the record, SetQuiet(0), Init.
class LoadedModule {
 public:
  explicit LoadedModule(const std::string &path = ModulePath());
  ~LoadedModule();
  CompressModule *operator->() const { return record_; }
  CompressModule *Record() const { return record_; }
  fx::platform::DynLib &Lib() { return lib_; }
  bool Ok() const { return record_ != nullptr; }

  // Frequency-check calls seen (source rate, target rate); when
  // rate_override is set, the check calls SetRate(settings_for_check, ...).
  static std::vector<std::pair<int32_t, int32_t>> frequency_calls;
  static int32_t rate_override;
  static EncoderSettings *settings_for_check;
  static CompressModule *current;

 private:
  fx::platform::DynLib lib_;
  CompressModule *record_ = nullptr;
};

// Parses `params`, opens `out`, hands `pcm` over in BlockSize() blocks and the
// rest through WriteLast, closes. Returns Open's result (or -1 when Parse
// fails); *block_size gets BlockSize().
int32_t EncodeWith(CompressModule *m, const std::string &params, const WAVEFORMATEX &source,
                   const std::vector<uint8_t> &pcm, const std::string &out, int32_t *block_size = nullptr);

WAVEFORMATEX Pcm(int32_t rate, int32_t channels, int32_t bits);

// Test signal: distinct modulated tones on the left and right channel; the
// mono form is their mean. Value at time t in seconds, full scale 1.
double SignalLeft(double t);
double SignalRight(double t);
double SignalMono(double t);

// `seconds` of the test signal with low white noise as PCM of the given
// format (8-bit unsigned, 16-bit signed; mono carries SignalMono).
std::vector<uint8_t> MakePcm(const WAVEFORMATEX &format, double seconds);

// One MPEG audio frame header.
struct Mp3Frame {
  size_t offset = 0;
  size_t size = 0;
  int version = 0;   // 1, 2 or 25 (MPEG 2.5)
  int layer = 0;
  int bitrate = 0;   // kbit/s
  int rate = 0;
  int mode = 0;      // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  bool crc = false;
  bool privateBit = false;
  bool copyright = false;
  bool original = false;
  bool tag = false;  // carries a "Xing"/"Info" tag
};
// Walks the frames of an MP3 file (after an ID3v2 tag); stops at the first
// byte that is not a frame header.
std::vector<Mp3Frame> ParseFrames(const std::vector<uint8_t> &file);
std::vector<uint8_t> ReadFile(const std::string &path);

// A file decoded by libavformat/libavcodec.
struct Decoded {
  bool ok = false;
  int rate = 0;
  int channels = 0;
  int64_t bit_rate = 0;         // what the demuxer reports
  double container_seconds = 0; // the container's duration
  std::vector<float> samples;   // interleaved
  size_t Frames() const { return channels ? samples.size() / channels : 0; }
};
Decoded Decode(const std::string &path);

// Best normalised correlation of decoded channel `ch` with `expected` (a
// function of time) over lags 0..max_lag output samples.
double BestCorrelation(const Decoded &d, int ch, double (*expected)(double), int max_lag, int *lag = nullptr);

std::string TempDir();

}  // namespace fx::loudex::test
