// The preview's level measurement: peaks gathered per ten decoded blocks on
// the playback thread, and the ring of time-stamped entries that the GUI
// thread reads to show what is audible now.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

namespace fx::gui {

// One measurement: the written time it was taken at (ms), the two output
// peaks and the six input peaks, each as peak x 200 (truncated).
struct LevelEntry {
  int32_t timeMs = 0;
  std::array<int32_t, 2> output{};
  std::array<int32_t, 6> input{};
  bool operator==(const LevelEntry &) const = default;
};

// The 300 newest entries. One thread pushes (the playback thread), another
// reads (the GUI timer); both go through a lock held for a copy only.
class LevelRing {
 public:
  static constexpr int kEntries = 300;

  void Clear();
  void Push(const LevelEntry &entry);
  // Walks back from the newest entry to the first one not later than
  // `timeMs` (the entry being heard at that output time); nullopt when the
  // ring is empty or every entry is later.
  std::optional<LevelEntry> AtOrBefore(int32_t timeMs) const;
  int Count() const;

 private:
  mutable std::mutex mutex_;
  std::array<LevelEntry, kEntries> entries_{};
  int next_ = 0;   // slot of the next push
  int count_ = 0;  // entries held (at most kEntries)
};

// Peak accumulators of the playback thread (used by that thread only).
class LevelAccumulator {
 public:
  static constexpr int kBlockFrames = 256;
  static constexpr int kEntrySamples = 2560;  // ten blocks per entry

  void Reset();
  // Adds one block: 256 interleaved 16-bit stereo output frames and the six
  // decoded channels (256 samples each, full scale +-0.5). Every ten blocks
  // the peaks x 200 go into `entry` (time left as it is), the accumulators
  // restart and the result is true.
  bool AddBlock(const int16_t *pcm, const float (*slots)[kBlockFrames], LevelEntry *entry);

 private:
  float output_[2] = {};
  float input_[6] = {};
  int samples_ = 0;
};

}  // namespace fx::gui
