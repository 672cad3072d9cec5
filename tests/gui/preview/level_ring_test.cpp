// The preview's level accumulators and ring: peaks per ten blocks, the
// entry being heard at an output time, and a writer and reader on two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ferrox/gui/level_ring.h"

namespace fx::gui {
namespace {

struct Block {
  std::vector<int16_t> pcm = std::vector<int16_t>(2 * LevelAccumulator::kBlockFrames);
  float slots[6][LevelAccumulator::kBlockFrames] = {};
};

TEST(LevelAccumulator, TenBlocksMakeOneEntryOfPeaksTimes200) {
  LevelAccumulator acc;
  LevelEntry entry;
  entry.timeMs = 1234;
  // Peaks spread over different blocks and both signs: the entry keeps the
  // largest magnitude of each channel over all ten blocks.
  const int16_t left[10] = {100, -16384, 200, 0, 0, 0, 0, 0, 0, 0};
  const int16_t right[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, -32768};
  const float slotPeaks[6] = {0.5f, -0.25f, 0.125f, 0.0f, 0.05f, -0.5f};
  for (int b = 0; b < 10; ++b) {
    Block block;
    block.pcm[2 * 17] = left[b];
    block.pcm[2 * 200 + 1] = right[b];
    for (int c = 0; c < 6; ++c) block.slots[c][(b * 31 + c) % 256] = b == c ? slotPeaks[c] : slotPeaks[c] / 4;
    EXPECT_EQ(acc.AddBlock(block.pcm.data(), block.slots, &entry), b == 9) << "block " << b;
  }
  EXPECT_EQ(entry.timeMs, 1234);  // the caller stamps it
  EXPECT_EQ(entry.output, (std::array<int32_t, 2>{100, 200}));
  EXPECT_EQ(entry.input, (std::array<int32_t, 6>{100, 50, 25, 0, 10, 100}));
  // The next entry starts from silence.
  Block quiet;
  quiet.pcm[0] = 3277;  // 0.1
  for (int b = 0; b < 10; ++b) acc.AddBlock(quiet.pcm.data(), quiet.slots, &entry);
  EXPECT_EQ(entry.output, (std::array<int32_t, 2>{20, 0}));
  EXPECT_EQ(entry.input, (std::array<int32_t, 6>{}));
}

TEST(LevelRing, FindsTheNewestEntryNotLaterThanTheOutputTime) {
  LevelRing ring;
  EXPECT_FALSE(ring.AtOrBefore(1000).has_value());
  // 310 entries 50 ms apart: the ring keeps the newest 300 (times 500..15450).
  for (int i = 0; i < 310; ++i) {
    LevelEntry e;
    e.timeMs = i * 50;
    e.output = {i, i};
    ring.Push(e);
  }
  EXPECT_EQ(ring.Count(), LevelRing::kEntries);
  struct Case {
    int32_t outputTime;
    int expected;  // entry index, -1 none
  } cases[] = {{15450, 309}, {99999, 309}, {15449, 308}, {1000, 20}, {525, 10}, {500, 10}, {499, -1}, {0, -1}};
  for (const Case &c : cases) {
    const auto found = ring.AtOrBefore(c.outputTime);
    if (c.expected < 0) {
      EXPECT_FALSE(found.has_value()) << c.outputTime;
    } else {
      ASSERT_TRUE(found.has_value()) << c.outputTime;
      EXPECT_EQ(found->output[0], c.expected) << c.outputTime;
    }
  }
  ring.Clear();
  EXPECT_EQ(ring.Count(), 0);
  EXPECT_FALSE(ring.AtOrBefore(99999).has_value());
}

// Every field of an entry is derived from its time, so a reader that sees
// half of one entry and half of another fails the check.
TEST(LevelRing, ReaderNeverSeesATornEntryWhileTheWriterWraps) {
  LevelRing ring;
  constexpr int kWrites = 200000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; i <= kWrites; ++i) {
      LevelEntry e;
      e.timeMs = i;
      e.output = {i % 201, (i * 3) % 201};
      for (int c = 0; c < 6; ++c) e.input[static_cast<size_t>(c)] = (i + c) % 101;
      ring.Push(e);
    }
    done = true;
  });
  int reads = 0, torn = 0;
  int32_t lastNewest = 0;
  bool backwards = false;
  while (!done.load() || reads < 1000) {
    const auto newest = ring.AtOrBefore(INT32_MAX);
    const auto middle = ring.AtOrBefore(lastNewest - 150);
    for (const auto &e : {newest, middle}) {
      if (!e) continue;
      const int i = e->timeMs;
      bool ok = e->output[0] == i % 201 && e->output[1] == (i * 3) % 201;
      for (int c = 0; c < 6; ++c) ok = ok && e->input[static_cast<size_t>(c)] == (i + c) % 101;
      torn += ok ? 0 : 1;
    }
    if (newest) {
      backwards = backwards || newest->timeMs < lastNewest;
      lastNewest = newest->timeMs;
    }
    ++reads;
  }
  writer.join();
  EXPECT_EQ(torn, 0) << "in " << reads << " reads";
  EXPECT_FALSE(backwards);
  EXPECT_EQ(ring.AtOrBefore(INT32_MAX)->timeMs, kWrites);
}

}  // namespace
}  // namespace fx::gui
