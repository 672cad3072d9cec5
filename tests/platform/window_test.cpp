/*
 * Tests EngineWindow, a message queue reached through its FxHwnd handle. FxPostMessage queues a
 * message from any thread and returns 1, or 0 for a null or unknown handle. WaitGet waits up to a
 * timeout, TryGet does not wait, and Drain passes every pending message to a callback in posting
 * order and returns how many it passed. FromHandle maps a handle back to its live window.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ferrox/platform.h"

using namespace fx::platform;

namespace {

TEST(EngineWindow, PostsFromOtherThreadsArriveInOrder) {
  fx::platform::EngineWindow window;
  FxHwnd handle = window.Handle();
  constexpr int kCount = 2000;
  std::thread producer([handle] {
    for (int i = 0; i < kCount; ++i) {
      // lparam carries minus wparam, so each message can be checked against its own payload.
      ASSERT_EQ(FxPostMessage(handle, FX_WM_END_OF_STREAM, static_cast<uintptr_t>(i), -i), 1);
    }
  });
  std::vector<int> seen;
  while (static_cast<int>(seen.size()) < kCount) {
    // The timeout turns a lost message into a failure instead of a hang.
    auto m = window.WaitGet(std::chrono::milliseconds(2000));
    ASSERT_TRUE(m.has_value()) << "message lost after " << seen.size();
    EXPECT_EQ(m->message, FX_WM_END_OF_STREAM);
    EXPECT_EQ(m->lparam, -static_cast<intptr_t>(m->wparam));
    seen.push_back(static_cast<int>(m->wparam));
  }
  producer.join();
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(seen[i], i);
  EXPECT_FALSE(window.TryGet().has_value());
}

TEST(EngineWindow, DrainHandsOverInOrder) {
  fx::platform::EngineWindow window;
  for (uint32_t m : {FX_WM_END_OF_STREAM, FX_WM_READ_ERROR, FX_WM_CLOSE}) {
    FxPostMessage(window.Handle(), m, 0, 0);
  }
  std::vector<uint32_t> got;
  EXPECT_EQ(window.Drain([&](const fx::platform::WindowMessage &m) { got.push_back(m.message); }), 3u);
  EXPECT_EQ(got, (std::vector<uint32_t>{FX_WM_END_OF_STREAM, FX_WM_READ_ERROR, FX_WM_CLOSE}));
  EXPECT_EQ(window.Pending(), 0u);
}

TEST(EngineWindow, NullAndForeignHandlesAreHarmless) {
  EXPECT_EQ(FxPostMessage(nullptr, FX_WM_END_OF_STREAM, 0, 0), 0);
  // A handle built by hand is not a registered window, so posting to it fails.
  FxWindow foreign{0, nullptr};  // not a live window
  EXPECT_EQ(FxPostMessage(&foreign, FX_WM_END_OF_STREAM, 0, 0), 0);
  EXPECT_EQ(fx::platform::EngineWindow::FromHandle(&foreign), nullptr);
  fx::platform::EngineWindow window;
  EXPECT_EQ(fx::platform::EngineWindow::FromHandle(window.Handle()), &window);
}

}  // namespace
