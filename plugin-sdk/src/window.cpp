/*
 * Ties a C window handle to a mutex-guarded message queue. The header carries a magic value and
 * PostThunk, so C callers can post through the handle, and FromHandle maps the handle back to its
 * EngineWindow. Each post wakes one waiter. Consumers take one message at a time with TryGet or
 * WaitGet, or the whole queue at once with Drain.
 */
#include "ferrox/platform.h"

namespace fx::platform {

EngineWindow::EngineWindow() {
  header_.window.magic = FX_WINDOW_MAGIC;
  header_.window.post = &EngineWindow::PostThunk;
  header_.owner = this;
}

EngineWindow::~EngineWindow() { header_.window.magic = 0; }

int32_t EngineWindow::PostThunk(FxWindow *window, uint32_t message, uintptr_t wparam,
                                intptr_t lparam) {
  EngineWindow *self = FromHandle(window);
  return self != nullptr && self->Post({message, wparam, lparam}) ? 1 : 0;
}

EngineWindow *EngineWindow::FromHandle(FxHwnd handle) {
  if (handle == nullptr || handle->magic != FX_WINDOW_MAGIC ||
      handle->post != &EngineWindow::PostThunk)
    return nullptr;
  // The handle is the first member of a standard-layout Header.
  return reinterpret_cast<Header *>(handle)->owner;
}

bool EngineWindow::Post(const WindowMessage &msg) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(msg);
  }
  ready_.notify_one();
  return true;
}

std::optional<WindowMessage> EngineWindow::TryGet() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  WindowMessage m = queue_.front();
  queue_.pop_front();
  return m;
}

std::optional<WindowMessage> EngineWindow::WaitGet(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate guards against spurious wakeups; nullopt means the timeout passed with the queue
  // still empty.
  if (!ready_.wait_for(lock, timeout, [this] { return !queue_.empty(); })) return std::nullopt;
  WindowMessage m = queue_.front();
  queue_.pop_front();
  return m;
}

size_t EngineWindow::Drain(const std::function<void(const WindowMessage &)> &handler) {
  std::deque<WindowMessage> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping empties the queue under the lock, and the handler then runs outside the lock, so a
    // handler may Post without deadlock. Messages posted in the meantime wait for the next Drain.
    batch.swap(queue_);
  }
  for (const auto &m : batch) handler(m);
  return batch.size();
}

size_t EngineWindow::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

}  // namespace fx::platform
