// Channel mixer: turns one decoded audio block (six float slots) into 256
// interleaved 16-bit (or 32-bit) stereo frames, in standard mode (fixed downmix per
// channel layout, optional surround delay) or matrix mode (6 x 2 matrix,
// delay lines per role, 1/k scaling, limiter).
#pragma once

#include <cstdint>
#include <memory>

#include "ferrox/ac3dec.h"
#include "params.h"

namespace fx::aurin {

// Centre and surround mix levels by cmixlev / surmixlev (A/52 level x 0.4142).
extern const float kCentreMixLevels[4];
extern const float kSurroundMixLevels[4];

constexpr int kOutFrames = ac3::kAc3BlockSamples;       // stereo frames per block
constexpr int kOutBytes = kOutFrames * 2 * 2;      // 1024

// A delay line of n + 1 slots: every sample comes out n + 1 samples after it
// went in (the first n + 1 outputs are zero).
struct DelayLine {
  std::unique_ptr<float[]> data;
  int64_t size = 0;  // n + 1, or 0 when inactive
  int64_t pos = 0;   // oldest slot
  bool Active() const { return size > 0; }
  // Length n samples; false (line inactive) when n <= 0 or memory is short.
  bool Make(int64_t n);
  void Free() { data.reset(); size = pos = 0; }
  // Delays one block: out (256) = the block in (256) delayed by `size` samples.
  void Run(const float *in, float *out);
};

// 16-bit sample of v truncated toward zero, limited to the int16 range; NaN
// gives 0.
inline int16_t ToPcm16(float v) {
  v = v == v ? v : 0.0f;
  v = v > 32767.0f ? 32767.0f : v;
  v = v < -32768.0f ? -32768.0f : v;
  return static_cast<int16_t>(v);
}

// 32-bit sample of v (on the 16-bit scale) x 65536, truncated toward zero
// and limited to the int32 range (the largest float below 2^31); NaN gives 0.
inline int32_t ToPcm32(float v) {
  v = v == v ? v * 65536.0f : 0.0f;
  v = v > 2147483520.0f ? 2147483520.0f : v;
  v = v < -2147483648.0f ? -2147483648.0f : v;
  return static_cast<int32_t>(v);
}

class Mixer {
 public:
  explicit Mixer(ParamStore &store) : store_(store) {}

  // Set up for a stream opened for playing: takes the active copy of the
  // standard parameters and builds the matrix lines (matrix mode) or the
  // surround delay (standard mode) for the stream's first header.
  void Open(const DecoderParams &active, const ac3::Ac3StreamInfo &info);
  // Frees every delay line.
  void Close();

  // Mixes the block of `state` into out[512] (interleaved L R). With `wide`
  // the block also goes to wide[512] as 32-bit samples (the same levels,
  // 65536 times finer), and out gets their upper 16 bits.
  void MixBlock(const ac3::Ac3DecoderState &state, int16_t *out, int32_t *wide = nullptr);

  // Running gain of the matrix limiter (1 after every rebuild).
  float RunningGain() const { return runningGain_; }
  const DecoderParams &Active() const { return active_; }

 private:
  void SetupSurroundDelay(const ac3::Ac3StreamInfo &info);
  void RebuildMatrix(const ac3::Ac3StreamInfo &info, const MatrixParams &m);
  void MixStandard(const ac3::Ac3DecoderState &state, int16_t *out, int32_t *wide);
  void MixMatrix(const ac3::Ac3DecoderState &state, MatrixParams &m, int16_t *out, int32_t *wide);

  ParamStore &store_;
  DecoderParams active_;
  // Standard mode: two surround sample lines and the level line, one position.
  DelayLine surround_[2];
  DelayLine surroundLevel_;
  // Matrix mode: one line per sample slot.
  DelayLine slotLine_[ac3::kAc3Slots];
  float runningGain_ = 1.0f;
  float work_[ac3::kAc3Slots][ac3::kAc3BlockSamples];
  float sl_[ac3::kAc3BlockSamples];
  float levelIn_[ac3::kAc3BlockSamples];
  float lo_[ac3::kAc3BlockSamples];
  float ro_[ac3::kAc3BlockSamples];
};

}  // namespace fx::aurin
