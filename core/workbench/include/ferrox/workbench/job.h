// Progress, abort and log of a workbench job (demux, level analysis, create
// AC-3). A job runs on one thread and reports through a JobObserver; the
// observer's owner (the GUI's progress dialog, the console program) may set
// the abort flag from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace fx::workbench {

// Result of a job.
enum class JobResult { kOk, kFailed, kAborted };

class JobObserver {
 public:
  virtual ~JobObserver() = default;
  // The job's length in its own units (0 = unknown); called before progress.
  virtual void OnRange(int64_t total) { (void)total; }
  // Progress in the units of OnRange; called often, keep it cheap.
  virtual void OnProgress(int64_t done) { (void)done; }
  // One line for the job's log (UTF-8, no line end).
  virtual void OnLog(std::string_view line) { (void)line; }

  // Abort request: set from any thread, polled by the job.
  void RequestAbort() { abort_.store(1, std::memory_order_relaxed); }
  bool AbortRequested() const { return abort_.load(std::memory_order_relaxed) != 0; }

 private:
  std::atomic<int32_t> abort_{0};
};

}  // namespace fx::workbench
