// Test signals for the PCM converter and Wavry: a sine on the left (or only)
// channel and a cosine of another frequency on the right, stored as 8-bit
// unsigned, 16-, 24- or 32-bit signed PCM or 32-bit float, and the check of
// converted PCM against the signal's analytic form.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ferrox/pcmconv.h"

namespace fx::compress::test {

constexpr double kF1 = 500.0;     // left / mono
constexpr double kF2 = 1250.0;    // right
constexpr double kAmp = 0.5;      // of full scale

inline double Left(double t) { return kAmp * std::sin(2 * M_PI * kF1 * t); }
inline double Right(double t) { return kAmp * std::cos(2 * M_PI * kF2 * t); }

// The analytic value of channel `ch` of a format with `channels` channels,
// made from a source with `source_channels` channels.
inline double Expected(double t, int ch, int channels, int source_channels) {
  if (source_channels == 1) return Left(t);
  if (channels == 1) return (Left(t) + Right(t)) / 2;
  return ch == 0 ? Left(t) : Right(t);
}

inline bool IsFloat(const WAVEFORMATEX &f) { return f.wFormatTag == FX_WAVE_FORMAT_IEEE_FLOAT; }

inline void PutSample(std::vector<uint8_t> &out, double v, const WAVEFORMATEX &f) {
  const int bits = f.wBitsPerSample;
  int64_t s;
  if (IsFloat(f)) {
    const float x = static_cast<float>(v);
    uint32_t w;
    std::memcpy(&w, &x, 4);
    s = w;
  } else if (bits == 8) {
    s = std::clamp(std::lround(v * 128.0) + 128, 0L, 255L);
  } else {
    const double full = std::ldexp(1.0, bits - 1);
    s = std::clamp<int64_t>(std::llround(v * full), static_cast<int64_t>(-full), static_cast<int64_t>(full - 1));
  }
  for (int i = 0; i < bits / 8; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(s) >> (8 * i)));
}

inline double GetSample(const uint8_t *p, const WAVEFORMATEX &f) {
  const int bits = f.wBitsPerSample;
  if (bits == 8) return (p[0] - 128) / 128.0;
  uint32_t w = 0;
  for (int i = 0; i < bits / 8; ++i) w |= static_cast<uint32_t>(p[i]) << (8 * i);
  if (IsFloat(f)) {
    float x;
    std::memcpy(&x, &w, 4);
    return x;
  }
  const auto v = static_cast<int32_t>(w << (32 - bits));  // sign in the top bit
  return v / 2147483648.0;
}

inline std::vector<uint8_t> Make(const WAVEFORMATEX &f, int32_t frames) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(frames) * f.nBlockAlign);
  for (int32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / f.nSamplesPerSec;
    for (int ch = 0; ch < f.nChannels; ++ch)
      PutSample(out, ch == 0 ? Left(t) : Right(t), f);
  }
  return out;
}

// Largest deviation from the analytic signal over the frames away from the
// ends (where the resampler's filter sees the edge), in units of full scale.
inline double MaxError(const std::vector<uint8_t> &pcm, const WAVEFORMATEX &f,
                       int source_channels, int32_t edge) {
  const int32_t frames = static_cast<int32_t>(pcm.size() / f.nBlockAlign);
  const int bytes = f.wBitsPerSample / 8;
  double worst = 0;
  for (int32_t i = edge; i < frames - edge; ++i) {
    const double t = static_cast<double>(i) / f.nSamplesPerSec;
    for (int ch = 0; ch < f.nChannels; ++ch) {
      const uint8_t *at = pcm.data() + static_cast<size_t>(i) * f.nBlockAlign + ch * bytes;
      const double got = GetSample(at, f);
      worst = std::max(worst, std::fabs(got - Expected(t, ch, f.nChannels, source_channels)));
    }
  }
  return worst;
}

// Allowed deviation: the quantisation of both formats (interpolated 8-bit
// source noise reaches a whole step; 8-bit output is cut, not rounded) and the
// resampling filter's passband ripple.
inline double Step(const WAVEFORMATEX &f) {
  return IsFloat(f) ? std::ldexp(1.0, -24) : std::ldexp(1.0, 1 - f.wBitsPerSample);
}
inline double Tolerance(const WAVEFORMATEX &source, const WAVEFORMATEX &target) {
  const double ripple = source.nSamplesPerSec != target.nSamplesPerSec ? 0.0005 : 0.0;
  return 1.0 * Step(source) + 1.1 * Step(target) + ripple;
}

inline std::string Name(const WAVEFORMATEX &f) {
  return std::to_string(f.nSamplesPerSec) + "_" + std::to_string(f.wBitsPerSample) + (IsFloat(f) ? "float_" : "bit_") +
         (f.nChannels == 1 ? "mono" : "stereo");
}

}  // namespace fx::compress::test
