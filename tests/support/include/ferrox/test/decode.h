// libavformat/libavcodec as the independent reader of encoded files, and
// how closely a decoded channel follows the test signal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fx::test {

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

}  // namespace fx::test
