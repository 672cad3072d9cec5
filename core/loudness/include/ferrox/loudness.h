// Loudness by EBU R128 / ITU-R BS.1770 through libebur128: integrated
// loudness (LUFS), loudness range (LU) and true peak (dBTP) of one signal of
// up to eight channels, each with its BS.1770 role (LFE left out, surrounds
// +1.5 dB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace fx::loudness {

// Stands for silence (libebur128's -infinity) and for anything quieter.
constexpr double kFloor = -120.0;
// Largest value kept, in LUFS or dBTP (float samples may exceed full scale,
// never by 30 dB).
constexpr double kCeiling = 30.0;

// One signal's loudness.
struct Result {
  double integratedLufs = kFloor;
  double rangeLu = 0.0;
  double truePeakDbtp = kFloor;
  int32_t done = 0;  // 1 once measured
};

// A loudness in LUFS or dB from libebur128's value: -infinity, NaN and
// anything below the floor become kFloor; above the ceiling, kCeiling.
double Clamp(double v);

// What a channel is to BS.1770.
enum class Role { kLeft, kRight, kCentre, kLeftSurround, kRightSurround, kUnused };
constexpr int kMaxChannels = 8;

// Measures one signal: interleaved float frames, full scale +-1.
class Counter {
 public:
  // `roles`: one per channel, 1..kMaxChannels of them.
  Counter(const Role *roles, int channels, int sampleRateHz);
  ~Counter();
  Counter(const Counter &) = delete;
  Counter &operator=(const Counter &) = delete;
  // False when the channels or the rate were refused or memory was short;
  // Add then does nothing and Measure gives a result that is not done.
  bool Ok() const { return state_ != nullptr; }
  int Channels() const { return channels_; }
  void Add(const float *interleaved, size_t frames);
  Result Measure() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  int channels_ = 0;
};

}  // namespace fx::loudness
