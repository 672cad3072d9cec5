// Helpers of the GUI tests: finding widgets by the ids they carry as object
// names, and waiting on the event loop.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "ferrox/gui/control_ids.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace fx::gui::test {

// The widget below `root` with the object name `name`; a failure when none.
template <class T>
T* Find(QWidget* root, const char* name) {
  T* w = root->findChild<T*>(name);
  EXPECT_NE(w, nullptr) << "no widget " << name;
  return w;
}

// The control with the id `id` (ferrox/gui/control_ids.h) below `root`.
template <class T>
T* Find(QWidget* root, int id) {
  return Find<T>(root, ControlName(id).toUtf8().constData());
}

// Under ThreadSanitizer every thread runs many times slower: that build
// checks races, and gives waits ten times as long and pauses no bound.
// Elsewhere the longest pause of the event loop a responsive GUI may show: a
// GUI thread that waits for a job stalls for seconds; a busy shared machine,
// and the address sanitizer build, stall a free one for some hundred
// milliseconds now and then.
#if defined(__SANITIZE_THREAD__)
constexpr qint64 kSlowBuildFactor = 10;
constexpr qint64 kLongestGuiPauseMs = std::numeric_limits<qint64>::max();
#else
constexpr qint64 kSlowBuildFactor = 1;
constexpr qint64 kLongestGuiPauseMs = 2000;
#endif

// Runs the event loop until `done` or the timeout; true when done.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs * kSlowBuildFactor) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Measures the longest time between two turns of the event loop from its
// construction on.
class LoopGapMeter {
 public:
  LoopGapMeter() {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.elapsed();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
    clock_.start();
    timer_.start();
  }
  qint64 Longest() const { return longest_; }
  qint64 Elapsed() const { return clock_.elapsed(); }
  void Stop() { timer_.stop(); }

 private:
  QElapsedTimer clock_;
  QTimer timer_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};

// The private folder of this test process (settings, state).
const std::string& TestFolder();

// Sets the current language (0x409, 0x419, 0x422); false on failure.
bool UseLanguage(int id);

}  // namespace fx::gui::test
