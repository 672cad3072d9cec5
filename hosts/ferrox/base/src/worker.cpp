// Worker threads of the GUI and the calls they make on the GUI thread.
#include "ferrox/gui/worker.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <vector>

namespace fx::gui {
namespace {

// A call queued for the GUI thread; `finished` is set when it has run or
// was refused.
struct PendingCall {
  std::function<int32_t()> call;
  int32_t result = 0;
  bool finished = false;
};

std::mutex g_mutex;  // guards the three below and every PendingCall's result
std::condition_variable g_finished;
std::vector<std::shared_ptr<PendingCall>> g_queued;  // posted, not yet begun
int g_waits = 0;  // the GUI thread waits for a worker

// On the GUI thread, while it waits for a worker's thread to end: queued
// calls and those made meanwhile are refused.
class GuiThreadWait {
 public:
  GuiThreadWait() {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_waits;
    for (const auto& pending : g_queued) pending->finished = true;  // result holds the refusal
    g_queued.clear();
    g_finished.notify_all();
  }
  ~GuiThreadWait() {
    std::lock_guard<std::mutex> lock(g_mutex);
    --g_waits;
  }
  GuiThreadWait(const GuiThreadWait&) = delete;
  GuiThreadWait& operator=(const GuiThreadWait&) = delete;
};

void RunQueued(const std::shared_ptr<PendingCall>& pending) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto at = std::find(g_queued.begin(), g_queued.end(), pending);
    if (at == g_queued.end()) return;  // refused meanwhile
    g_queued.erase(at);
  }
  const int32_t result = pending->call();
  std::lock_guard<std::mutex> lock(g_mutex);
  pending->result = result;
  pending->finished = true;
  g_finished.notify_all();
}

}  // namespace

Worker::Worker() : context_(std::make_unique<QObject>()) {}

Worker::~Worker() { StopAndWait(); }

bool Worker::Start(std::function<int()> work, std::function<void()> stop, std::function<void(int)> done) {
  if (running_ || thread_.joinable()) return false;
  QObject* context = context_.get();
  try {
    thread_ = std::thread([this, context, work = std::move(work)] {
      const int result = work();
      QMetaObject::invokeMethod(context, [this, result] { Finish(result); }, Qt::QueuedConnection);
    });
  } catch (const std::system_error&) {
    return false;
  }
  stop_ = std::move(stop);
  done_ = std::move(done);
  running_ = true;
  return true;
}

void Worker::Finish(int result) {
  if (thread_.joinable()) thread_.join();  // the work has returned: this is its thread's last step
  running_ = false;
  stop_ = nullptr;
  std::function<void(int)> done = std::move(done_);
  done_ = nullptr;
  if (done) done(result);  // may Start again
}

void Worker::StopAndWait() {
  if (!thread_.joinable()) return;
  if (stop_) stop_();
  {
    GuiThreadWait wait;
    thread_.join();
  }
  running_ = false;
  stop_ = nullptr;
  done_ = nullptr;
  context_ = std::make_unique<QObject>();  // drops the end the thread posted
}

int32_t CallOnGuiThread(const std::function<int32_t()>& call, int32_t refused) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return refused;
  if (QThread::currentThread() == app->thread()) return call();
  auto pending = std::make_shared<PendingCall>();
  pending->call = call;
  pending->result = refused;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_waits > 0) return refused;
    g_queued.push_back(pending);
  }
  QMetaObject::invokeMethod(app, [pending] { RunQueued(pending); }, Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(g_mutex);
  g_finished.wait(lock, [&] { return pending->finished; });
  return pending->result;
}

}  // namespace fx::gui
