// One job at a time on a thread of its own, its end handed back to the GUI
// thread; and the calls a worker makes on the GUI thread, which a GUI thread
// waiting for its workers answers instead of running them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class QObject;

namespace fx::gui {

// Made, used and destroyed on the GUI thread. The work gets no widget: it
// reports through queued signals or CallOnGuiThread.
class Worker {
 public:
  Worker();
  // StopAndWait.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Runs `work` on a new thread. When it has returned and its thread has
  // ended, `done` gets its result on the GUI thread; `stop` is what
  // StopAndWait calls to end it early. False (nothing started) while a work
  // runs or when no thread can be started.
  bool Start(std::function<int()> work, std::function<void()> stop, std::function<void(int)> done);
  // From Start until `done` is called.
  bool Running() const { return running_; }
  // Asks a running work to stop and waits for its thread; `done` is not
  // called. Meanwhile the work's calls on the GUI thread are answered with
  // their refusal, so a work waiting on the GUI thread cannot hold the wait
  // up (see CallOnGuiThread).
  void StopAndWait();

 private:
  void Finish(int result);

  std::thread thread_;
  std::function<void()> stop_;
  std::function<void(int)> done_;
  bool running_ = false;
  std::unique_ptr<QObject> context_;  // receives the end; its destruction drops an end not yet taken
};

// Runs `call` on the GUI thread and returns its result; from the GUI thread
// itself it runs at once. From another thread it waits until the GUI thread
// has run it, unless the GUI thread waits for a worker (StopAndWait) or no
// application exists: then `call` is not run and `refused` is returned.
int32_t CallOnGuiThread(const std::function<int32_t()>& call, int32_t refused);

}  // namespace fx::gui
