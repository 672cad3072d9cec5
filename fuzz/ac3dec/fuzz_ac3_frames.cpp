// Arbitrary bytes through the raw-file refill into the frame decoder: open,
// then decode until the input is used up, with one of four gain controls
// (off, line mode, heavy mode with a dialogue target, ...). Every sample must
// be finite, and the stream scan (headers only, or with the audio blocks) must
// count the frames decoding output and report gain words within their range.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ferrox/ac3dec.h"

using namespace fx::ac3;

namespace {

void CheckBlock(Ac3DecoderState *state) {
  // x * 0 is NaN exactly for an infinite or NaN x.
  float acc = 0.0f;
  const float *s = &state->samples[0][0];
  for (int i = 0; i < kAc3Slots * kAc3BlockSamples; ++i) acc += s[i] * 0.0f;
  if (!std::isfinite(acc)) __builtin_trap();
}

// The gain words' ranges in dB, a little wider for float rounding.
bool WordsInRange(const Ac3GainWordStats &st, int32_t of, float lo, float hi) {
  if (st.count == 0) return st.minDb == 0.0f && st.maxDb == 0.0f;
  return st.count <= of && lo <= st.minDb && st.minDb <= st.maxDb && st.maxDb <= hi;
}

constexpr Ac3GainControl kControls[4] = {{0, 0, 0, 0}, {100, 100, 0, 0}, {30, 70, 1, -31}, {0, 0, 1, -1}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> copy(data, data + size);
  FILE *f = fmemopen(copy.data(), copy.size(), "rb");
  if (f == nullptr) return 0;
  static auto *state = new Ac3DecoderState;
  static auto *raw = new Ac3RawFileSource;
  std::memset(state, 0, sizeof *state);
  std::memset(raw, 0, sizeof *raw);
  raw->file = f;
  raw->fileSize = static_cast<int64_t>(size);
  state->refillContext = raw;
  if (OpenAc3Decoder(state, Ac3RawFileRefill, CheckBlock) == 0) {
    if (state->info.fscod > 2 || state->info.acmod > 7 || state->info.nfchans > 5) __builtin_trap();
    SetAc3GainControl(state, kControls[data[size - 1] & 3]);
    int frames = 0;
    while (!Ac3InputDrained(state)) {
      const int r = DecodeAc3Frame(state);
      if (r == kAc3EndOfInput) break;
      if (++frames > 100000) __builtin_trap();  // every call consumes input
    }
    // The header scan counts the frames decoding output, broken ones too.
    const int32_t decoded = state->frames;
    std::rewind(f);
    std::memset(state, 0, sizeof *state);
    std::memset(raw, 0, sizeof *raw);
    raw->file = f;
    raw->fileSize = static_cast<int64_t>(size);
    state->refillContext = raw;
    if (OpenAc3Decoder(state, Ac3RawFileRefill, nullptr) != 0) __builtin_trap();
    Ac3StreamSummary summary{};
    ScanAc3Stream(state, &summary, (data[0] & 1) != 0);
    if (summary.frames != decoded) __builtin_trap();
    const Ac3GainWordSummary &w = summary.gainWords;
    for (int k = 0; k < 2; ++k) {
      if (!WordsInRange(w.dynrng[k], w.blocks, -24.1f, 24.0f) || !WordsInRange(w.compr[k], w.frames, -48.2f, 47.9f))
        __builtin_trap();
    }
  }
  std::fclose(f);
  return 0;
}
