// The worker thread: its end comes back on the GUI thread, and a GUI thread
// that waits for a worker is never held up by that worker waiting on it.
#include <QApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

#include "ferrox/gui/worker.h"
#include "gui_test.h"

namespace fx::gui {
namespace {

using fx::gui::test::WaitFor;

bool OnGuiThread() { return QThread::currentThread() == QApplication::instance()->thread(); }

TEST(Worker, EndsOnTheGuiThreadAndServesItsGuiCalls) {
  Worker worker;
  int ended = -1;
  bool endedOnGui = false;
  const auto work = [] { return CallOnGuiThread([] { return OnGuiThread() ? 5 : 0; }, 9); };
  ASSERT_TRUE(worker.Start(work, nullptr, [&](int result) {
    ended = result;
    endedOnGui = OnGuiThread();
  }));
  EXPECT_TRUE(worker.Running());
  EXPECT_FALSE(worker.Start(work, nullptr, nullptr)) << "one work at a time";
  ASSERT_TRUE(WaitFor([&] { return ended >= 0; }));
  EXPECT_EQ(ended, 5) << "the call ran on the GUI thread";
  EXPECT_TRUE(endedOnGui);
  EXPECT_FALSE(worker.Running());

  // Started again from its own end.
  int second = -1;
  ASSERT_TRUE(worker.Start([] { return 1; }, nullptr, [&](int result) {
    second = result;
    worker.Start([] { return 2; }, nullptr, [&](int again) { second = again; });
  }));
  ASSERT_TRUE(WaitFor([&] { return second == 2; }));
}

TEST(Worker, WaitingForAWorkerRefusesTheCallsItWaitsOn) {
  // The work asks the GUI thread while the GUI thread, without turning its
  // event loop, stops and waits for the work: the call is refused, not run.
  struct Case {
    const char* what;
    bool destroy;  // the worker's destructor waits, else StopAndWait
  };
  for (const Case& c : {Case{"destructor", true}, Case{"StopAndWait", false}}) {
    std::atomic<bool> asking{false};
    std::atomic<int32_t> answer{0};
    std::atomic<int> stops{0};
    bool ran = false, ended = false;
    auto worker = std::make_unique<Worker>();
    ASSERT_TRUE(worker->Start(
        [&] {
          asking = true;
          answer = CallOnGuiThread(
              [&] {
                ran = true;
                return 1;
              },
              7);
          return 0;
        },
        [&] { ++stops; }, [&](int) { ended = true; }));
    while (!asking) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (c.destroy) worker.reset();
    else worker->StopAndWait();
    EXPECT_EQ(answer.load(), 7) << c.what;
    EXPECT_EQ(stops.load(), 1) << c.what;
    QApplication::processEvents();  // a call queued before the wait stays unrun
    EXPECT_FALSE(ran) << c.what;
    EXPECT_FALSE(ended) << c.what << ": a stopped work's end is dropped";
    if (worker) EXPECT_FALSE(worker->Running()) << c.what;
  }
  // Without a wait the GUI thread serves calls again.
  std::atomic<int32_t> answer{0};
  std::thread asker([&] { answer = CallOnGuiThread([] { return 3; }, 7); });
  EXPECT_TRUE(WaitFor([&] { return answer != 0; }));
  asker.join();
  EXPECT_EQ(answer.load(), 3);
}

}  // namespace
}  // namespace fx::gui
