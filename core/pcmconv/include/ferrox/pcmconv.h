// PCM format converter with the prepare / convert / flush / close contract of
// the Audio Compression Manager, implemented over libswresample. Its one
// "driver" takes and offers the formats of ferrox/pcmformat.h; prepare fails
// for any other source or target. Output is little-endian interleaved PCM of
// the target format (8-bit unsigned, 24-bit packed in three bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ferrox/pcmformat.h"
#include "ferrox/plugin_abi.h"

struct SwrContext;

namespace fx::pcmconv {

class AcmConverter {
 public:
  AcmConverter();
  ~AcmConverter();
  AcmConverter(const AcmConverter &) = delete;
  AcmConverter &operator=(const AcmConverter &) = delete;

  // Prepares a conversion from `source` to `target` (any earlier one is
  // closed first). False, with nothing held, when either format is not
  // offered. The suggest-PCM flag of the contract is implied: the only
  // intermediate is PCM.
  bool Prepare(const WAVEFORMATEX &source, const WAVEFORMATEX &target);

  // Converts a piece of source bytes into `output` (room for `capacity`
  // bytes). Returns the bytes produced, 0 when none yet, -1 on failure (not
  // prepared, already flushed, bad arguments, or too little room; see
  // MaxOutputBytes). A partial source frame at the end of a piece is held
  // back and joins the next piece.
  int32_t Convert(const void *piece, int32_t bytes, void *output, int32_t capacity);

  // Ends the stream: writes what the resampler still holds into `output` and
  // returns its size (0 when nothing; -1 when not prepared or too little
  // room). Only the first call produces output. A held-back partial frame is
  // not a sample and is dropped.
  int32_t Flush(void *output, int32_t capacity);

  // Releases everything; safe to call more than once.
  void Close();

  bool IsOpen() const { return open_; }
  // True when source and target are the same format (bytes are copied).
  bool IsPassThrough() const { return open_ && swr_ == nullptr && !pack24_; }
  // True when the next whole frames would be copied unchanged: pass-through,
  // not flushed, nothing held back. Callers may then write them directly.
  bool CopiesNextFrames() const { return IsPassThrough() && !ended_ && held_bytes_ == 0; }
  // Output room that always suffices for Convert of `input_bytes` bytes and
  // for Flush (MaxOutputBytes(0)).
  int32_t MaxOutputBytes(int32_t input_bytes) const;

  const WAVEFORMATEX &SourceFormat() const { return source_; }
  const WAVEFORMATEX &TargetFormat() const { return target_; }

 private:
  int32_t ConvertFrames(const uint8_t *in, int32_t frames, uint8_t *out, int32_t out_frames);

  WAVEFORMATEX source_{};
  WAVEFORMATEX target_{};
  SwrContext *swr_ = nullptr;
  bool pack24_ = false;       // 24-bit target: 32-bit samples packed into three bytes
  std::vector<int32_t> wide_; // the 32-bit samples before packing
  uint8_t held_[8] = {};      // partial source frame kept for the next piece
  int32_t held_bytes_ = 0;
  bool ended_ = false;
  bool open_ = false;
};

// Creates a converter into `target` for PCM arriving as `source`. When that
// cannot be prepared it tries PCM 44100 Hz 16-bit stereo as the source; then
// *flag becomes 1, telling the caller the converter expects that format. Null
// when neither prepares (*flag is set to 1 as well).
std::unique_ptr<AcmConverter> bOpenACM(const WAVEFORMATEX &target, const WAVEFORMATEX &source,
                                       int32_t *flag);

}  // namespace fx::pcmconv
