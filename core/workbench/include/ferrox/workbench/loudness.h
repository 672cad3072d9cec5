// The analysis's loudness (EBU R128 through fx::loudness) of the source's
// channels as BS.1770 weights them (LFE left out, surrounds +1.5 dB) and of
// their stereo mix.
#pragma once

#include <cstdint>
#include <memory>

#include "ferrox/ac3dec.h"
#include "ferrox/loudness.h"

namespace fx::workbench {

using LoudnessResult = loudness::Result;
constexpr double kLoudnessFloor = loudness::kFloor;
constexpr double kLoudnessCeiling = loudness::kCeiling;

// What the analysis measures: the source's channels and their stereo mix.
enum LoudnessSignal : int { kLoudnessSource, kLoudnessStereo };
constexpr int kLoudnessSignals = 2;

// The stereo mix measured: Lo = L + 0.7071 C + 0.7071 Ls, Ro = R + 0.7071 C +
// 0.7071 Rs (a single surround into both at 0.7071, a single front channel
// to both sides, LFE left out), unscaled.
constexpr float kStereoMixLevel = 0.70710678f;

// Measures blocks of the decoder's slots (full scale +-0.5, as the AC-3 core
// and the fold write them; measured as +-1.0).
class LoudnessMeter {
 public:
  // `channelMask`: the present channels (ac3::kAc3Channel* bits), fed in the
  // order L, C, R, Ls, Rs, LFE from slot 0 on.
  LoudnessMeter(int32_t channelMask, int sampleRateHz);
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter &) = delete;
  LoudnessMeter &operator=(const LoudnessMeter &) = delete;
  // False when libebur128 refused the rate or there is no channel; Block
  // and Finish then do nothing.
  bool Ok() const;
  void Block(const float (*samples)[ac3::kAc3BlockSamples]);
  // The results; `out[kLoudnessSource]` and `out[kLoudnessStereo]`.
  void Finish(LoudnessResult (&out)[kLoudnessSignals]) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace fx::workbench
