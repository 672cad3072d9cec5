#include "ferrox/gui/conversion_job.h"

#include <atomic>

#include "ferrox/gui/engine_host.h"

namespace fx::gui {
namespace {

// The reporter of the conversion that runs (one engine command at a time).
std::atomic<ProgressReporter*> g_reporter{nullptr};

void OnMessage(int32_t id, const void* argument) {
  if (ProgressReporter* r = g_reporter.load()) r->Message(id, static_cast<const char*>(argument));
}

void OnError(int32_t id, const char* argument) {
  // The error word: errors come from the task thread and the decode thread.
  if (HostCallbacks* table = EngineTable()) std::atomic_ref<int32_t>(table->hostWord30).store(1);
  if (ProgressReporter* r = g_reporter.load()) r->Message(id, argument);
}

void OnRange(int32_t value) {
  if (ProgressReporter* r = g_reporter.load()) r->Range(value);
}

void OnPosition(int32_t value) {
  if (ProgressReporter* r = g_reporter.load()) r->Position(value);
}

}  // namespace

bool ConversionJob::Run(ProgressReporter& reporter) {
  CommandSlot slot;
  HostCallbacks* table = EngineTable();
  if (!slot.Acquired() || !table) return false;
  g_reporter = &reporter;
  table->message = OnMessage;
  table->error = OnError;
  table->progressRange = OnRange;
  table->progressPosition = OnPosition;
  table->visualisation = nullptr;
  table->reservedCallback = nullptr;
  engine::AbortFlag(*table).store(0);
  const int32_t result = DoStringCommand_DLL(command_.c_str());
  InstallIdleCallbacks();
  g_reporter = nullptr;
  return result == 0;
}

void ConversionJob::RequestAbort() { AbortCommand_DLL(); }

}  // namespace fx::gui
