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
  EngineCommand command(command_, {OnMessage, OnError, OnRange, OnPosition, nullptr});
  if (!command.Ready()) return false;
  g_reporter = &reporter;
  const std::optional<int32_t> result = command.Run();
  ProgressReporter* mine = &reporter;
  g_reporter.compare_exchange_strong(mine, nullptr);  // unless the next command has begun
  return result == 0;
}

void ConversionJob::RequestAbort() { AbortCommand_DLL(); }

}  // namespace fx::gui
