// The output side of a compress module that encodes through a writer object:
// Open starts the writer, blocks and the last piece go to it, Close finishes
// the file, and a failed or abandoned output is removed. Problems reach the
// host as warnings (unless the engine asked for quiet).
//
// The writer encodes on a thread of its own, so that encoding overlaps the
// decoding that produces the next blocks: the decode thread copies each
// block into one of a few fixed buffers and goes on. The thread is created
// by Open on the decode thread, so it runs at the conversion's priority. A
// failed write shows at the next block or at Close.
//
// Writer needs: bool Open(const std::string &path, const Settings &,
// const WAVEFORMATEX &source, std::string *error, bool *cannot_create);
// bool IsOpen() const; bool Write(const void *pcm, int32_t bytes);
// bool Finish(std::string *error); void Abandon().
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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
  ~EncoderOutput() { Abandon(); }
  EncoderOutput(const EncoderOutput &) = delete;
  EncoderOutput &operator=(const EncoderOutput &) = delete;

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
    if (!StartEncoding()) {
      writer_.Abandon();
      Note(codec_ + ": the encoding thread cannot start");
      return kResultNoFormat;
    }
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
    StopEncoding(false);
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
    StopEncoding(true);
    writer_.Abandon();
    failed_ = false;
  }

 private:
  static constexpr size_t kBuffers = 4;

  struct Piece {
    size_t buffer;
    int32_t bytes;
  };

  bool StartEncoding() {
    buffers_.assign(kBuffers, std::vector<uint8_t>(static_cast<size_t>(block_size_)));
    free_.clear();
    for (size_t i = 0; i < kBuffers; ++i) free_.push_back(i);
    queued_.clear();
    stop_ = false;
    try {
      encoder_ = std::thread([this] { Encode(); });
    } catch (const std::system_error &) {
      return false;
    }
    return true;
  }

  // Ends the encoding thread once it has written what is queued, or at once,
  // dropping the queue, when `discard`.
  void StopEncoding(bool discard) {
    if (!encoder_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      if (discard) queued_.clear();
    }
    changed_.notify_all();
    encoder_.join();
    buffers_ = {};
  }

  // The encoding thread: writes the queued pieces in order.
  void Encode() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return !queued_.empty() || stop_; });
      if (queued_.empty()) return;
      const Piece piece = queued_.front();
      queued_.pop_front();
      const bool skip = failed_;
      lock.unlock();
      const bool ok = skip || writer_.Write(buffers_[piece.buffer].data(), piece.bytes);
      lock.lock();
      if (!ok) failed_ = true;
      free_.push_back(piece.buffer);
      changed_.notify_all();
    }
  }

  // Queues a copy of the bytes for the encoding thread.
  bool WriteSamples(const void *buffer, int32_t bytes) {
    if (!encoder_.joinable() || bytes > block_size_) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !free_.empty() || failed_; });
    if (failed_) return false;
    const size_t slot = free_.back();
    free_.pop_back();
    lock.unlock();
    std::memcpy(buffers_[slot].data(), buffer, static_cast<size_t>(bytes));
    lock.lock();
    queued_.push_back(Piece{slot, bytes});
    changed_.notify_all();
    return true;
  }

  std::string codec_;
  Throttle throttle_;
  Writer writer_;
  std::string output_;
  int32_t block_size_ = 0;
  int32_t quiet_ = 0;

  // Shared with the encoding thread under mutex_ (the writer and the
  // buffers' contents are handed over through the queues).
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<uint8_t>> buffers_;
  std::vector<size_t> free_;   // buffers the decode thread may fill
  std::deque<Piece> queued_;   // filled buffers, in order
  bool stop_ = false;
  bool failed_ = false;        // a write failed: the file is incomplete
  std::thread encoder_;
};

}  // namespace fx::compress
