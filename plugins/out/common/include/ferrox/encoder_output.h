// The output side of a compress module that encodes through a writer object:
// Open starts the writer, blocks and the last piece go to it, Close finishes
// the file, and a failed or abandoned output is removed. Problems reach the
// host as warnings (unless the engine asked for quiet).
//
// Writer needs: bool Open(const std::string &path, const Settings &,
// const WAVEFORMATEX &source, std::string *error, bool *cannot_create);
// bool IsOpen() const; bool Write(const void *pcm, int32_t bytes);
// bool Finish(std::string *error); void Abandon().
#pragma once

#include <cstdint>
#include <string>

#include "ferrox/compress.h"
#include "ferrox/plugin_abi.h"

namespace fx::compress {

template <typename Writer, typename Settings>
class EncoderOutput {
 public:
  // Open's and Close's results (message ids of the engine).
  static constexpr int32_t kResultCannotCreate = 8;
  static constexpr int32_t kResultWriteFailed = 9;
  static constexpr int32_t kResultNoFormat = 10;

  // `codec` names the encoder in the warnings ("FLAC encoder");
  // `throttle_step_ms` is the module's priority step.
  EncoderOutput(const char *codec, int32_t throttle_step_ms) : codec_(codec), throttle_(throttle_step_ms) {}

  int32_t *PriorityCell() { return throttle_.Cell(); }
  void SetQuiet(int32_t quiet) { quiet_ = quiet; }
  // A warning for the host, unless the engine asked for quiet.
  void Note(const std::string &text) const {
    if (quiet_ == 0) ReportWarning(text + "\n");
  }

  // Starts the writer on `file`; blocks of `block_frames` source frames
  // follow. 0, or 8 when the file cannot be created, 10 when the encoder
  // cannot start (nothing is left on disk then).
  int32_t Start(const char *file, const Settings &settings, const WAVEFORMATEX &source, int32_t block_frames) {
    Abandon();
    std::string error;
    bool cannot_create = false;
    if (!writer_.Open(file, settings, source, &error, &cannot_create)) {
      Note(codec_ + ": " + error);
      return cannot_create ? kResultCannotCreate : kResultNoFormat;
    }
    output_ = file;
    block_size_ = block_frames * source.nBlockAlign;
    return 0;
  }

  int32_t BlockSize() const { return block_size_; }

  // 0, or 1 when the block could not be encoded or written.
  int32_t WriteBlock(const void *block) {
    if (block == nullptr || !WriteSamples(block, block_size_)) return 1;
    throttle_.AfterBlock();
    return 0;
  }

  // The rest after the last whole block; 0, or 1 on failure (the file would
  // lack its end).
  int32_t WriteLast(const void *buffer, int32_t bytes) {
    if (bytes <= 0) return 0;
    return buffer != nullptr && WriteSamples(buffer, bytes) ? 0 : 1;
  }

  // Finishes the file: 0, or 9 when it was not written completely (it is
  // removed then).
  int32_t Close() {
    if (!writer_.IsOpen()) return 0;
    if (failed_) {
      Abandon();
      Note(codec_ + ": the output was not written completely and is removed: " + output_);
      return kResultWriteFailed;
    }
    std::string error;
    if (!writer_.Finish(&error)) {
      Note(codec_ + ": " + error);
      return kResultWriteFailed;
    }
    return 0;
  }

  // Removes an unfinished output.
  void Abandon() {
    writer_.Abandon();
    failed_ = false;
  }

 private:
  bool WriteSamples(const void *buffer, int32_t bytes) {
    if (!writer_.IsOpen() || failed_) return false;
    if (!writer_.Write(buffer, bytes)) failed_ = true;
    return !failed_;
  }

  std::string codec_;
  Throttle throttle_;
  Writer writer_;
  std::string output_;
  int32_t block_size_ = 0;
  int32_t quiet_ = 0;
  bool failed_ = false;  // a write failed: the file is incomplete
};

}  // namespace fx::compress
