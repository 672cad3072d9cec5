// Waiting for a condition while the event loop runs (QTRY_* report through
// QTest's own runner, which these GoogleTest tests do not use).
#pragma once

#include <QDeadlineTimer>
#include <QTest>

#include <functional>

namespace fx::gui::test {

// True as soon as `condition` holds; false when it still fails after
// `timeoutMs`.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 20000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(5);
  }
  return true;
}

}  // namespace fx::gui::test
