// Level ring and accumulators of the preview player.
#include "ferrox/gui/level_ring.h"

#include <algorithm>
#include <cmath>

namespace fx::gui {

// Resets only the write slot and the count; old entries stay in the array but are never read,
// because AtOrBefore looks only at the newest `count_` slots.
void LevelRing::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  next_ = 0;
  count_ = 0;
}

void LevelRing::Push(const LevelEntry &entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[static_cast<size_t>(next_)] = entry;
  // Wraps at 300, so once the ring is full each push overwrites the oldest entry, which is the
  // slot `next_` points at.
  next_ = (next_ + 1) % kEntries;
  count_ = std::min(count_ + 1, kEntries);
}

std::optional<LevelEntry> LevelRing::AtOrBefore(int32_t timeMs) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int i = 1; i <= count_; ++i) {
    // i = 1 is the newest entry. Adding kEntries keeps the index non-negative: with next_ = 0 and
    // i = 1 the slot is (0 - 1 + 300) % 300 = 299.
    const LevelEntry &e = entries_[static_cast<size_t>((next_ - i + kEntries) % kEntries)];
    if (e.timeMs <= timeMs) return e;
  }
  return std::nullopt;
}

int LevelRing::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

void LevelAccumulator::Reset() { *this = LevelAccumulator{}; }

bool LevelAccumulator::AddBlock(const int16_t *pcm, const float (*slots)[kBlockFrames], LevelEntry *entry) {
  float left = output_[0], right = output_[1];
  for (int i = 0; i < kBlockFrames; ++i) {
    // Scales to ±1 of full scale; -32768 gives exactly 1.0, which later becomes 200.
    left = std::max(left, std::fabs(pcm[2 * i] * (1.0f / 32768.0f)));
    right = std::max(right, std::fabs(pcm[2 * i + 1] * (1.0f / 32768.0f)));
  }
  output_[0] = left;
  output_[1] = right;
  for (int c = 0; c < 6; ++c) {
    float peak = input_[c];
    for (int i = 0; i < kBlockFrames; ++i) peak = std::max(peak, std::fabs(slots[c][i]));
    input_[c] = peak;
  }
  samples_ += kBlockFrames;
  // Ten blocks of 256 reach 2560; the first nine calls only raise the running peaks.
  if (samples_ < kEntrySamples) return false;
  for (int c = 0; c < 2; ++c) entry->output[static_cast<size_t>(c)] = static_cast<int32_t>(output_[c] * 200.0f);
  // Decoded channels peak at 0.5 full scale, so a full-scale input shows as 100 and a full-scale
  // output as 200.
  for (int c = 0; c < 6; ++c) entry->input[static_cast<size_t>(c)] = static_cast<int32_t>(input_[c] * 200.0f);
  // Starts the next entry from zero peaks; `entry->timeMs` is left for the caller to set.
  Reset();
  return true;
}

}  // namespace fx::gui
