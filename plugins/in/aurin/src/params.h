// Decoder parameters of the AC-3 input plug-in: the standard-mode block, the
// matrix-mode block, and the parameter text that sets and reports them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "ferrox/source.h"

namespace fx::aurin {

// Standard-mode parameters (fixed downmix per channel layout).
struct DecoderParams {
  int32_t matrix = 1;            // m: 1 surround-compatible with delay, 0 plain downmix
  float gain = 1.0f;             // a: N / 100
  float surroundLevel = 0.7071f; // s: N / 10000
  float frontLevel = 0.4142f;    // f: N / 10000
  float crossLevel = 0.0f;       // x: N / 100 (read and reported on the same scale)
  int32_t surroundDelayMs = 40;  // d
  float centreLevel = 1.0f;      // c: N / 10000
  int32_t lfe = 1;               // l
  int32_t swap = 0;              // w
  // Dynamic range and dialogue level (both modes; all 0: off).
  int32_t cutPercent = 0;        // r: 0..100
  int32_t boostPercent = 0;      // b: 0..100
  int32_t heavy = 0;             // h
  int32_t dialogueTarget = 0;    // n: -31..-1 dBFS, 0 off
};

// Matrix-mode parameters: weights of input roles 1..6 (L C R Ls/S Rs LFE) in
// the left and right output, delays (front, surround, LFE) in ms, two values
// stored for the host, and the limiter switch.
struct MatrixParams {
  float L[6] = {};
  float R[6] = {};
  int32_t D[3] = {};
  int32_t S[2] = {};
  int32_t A = 0;
};

constexpr size_t kMaxParamText = 255;  // longer texts are rejected
constexpr size_t kParamBuffer = 256;   // GetParams writes at most this, NUL included

// The parameters shared by the host's thread (SetParams, GetParams, Play) and
// the decode thread (mixer, gain control). The matrix block and the parsed
// block are guarded by `mutex`; the mode, rebuild and gain flags are atomics.
struct ParamStore {
  std::mutex mutex;
  DecoderParams parsed;
  MatrixParams matrix;
  int32_t streamIndex = 0;
  // The track of a container (t:N or t:LANG); cleared by Init (ClearTrack),
  // not by Reset. Empty text: no choice made.
  std::string trackText;
  source::TrackChoice track;
  std::atomic<int32_t> matrixMode{0};
  std::atomic<int32_t> rebuild{0};
  std::atomic<int32_t> gainChanged{0};  // r, b, h or n set since the decode thread last looked

  // 1 when every token was understood (also for a null text), 0 otherwise.
  int32_t Set(const char *text);
  // Parsed block back to the defaults (stream index and matrix mode stay).
  void Reset();
  // Current parameters as text into out[kParamBuffer].
  void Get(char *out);
  DecoderParams Parsed();
  // The track choice: false when none was made.
  bool Track(source::TrackChoice *choice);
  void ClearTrack();
};

// Decimal number (dot as decimal point, exponent allowed); 0 when none.
float ParseFloat(const char *text);
// trunc(value * scale) as an integer, reading a product that lies within
// float rounding of a whole number as that number (so 0.7071 reports 7071).
int32_t ScaledReport(float value, double scale);

}  // namespace fx::aurin
