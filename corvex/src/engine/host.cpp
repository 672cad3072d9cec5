#include "host.h"

#include "ferrox/messages.h"

namespace fx::engine {
namespace {

HostCallbacks g_host{};

// The callbacks of the running task (copied at its start).
struct CallbackCopy {
  void (*message)(int32_t, const void *) = nullptr;
  void (*error)(int32_t, const char *) = nullptr;
  void (*progressPosition)(int32_t) = nullptr;
  void (*progressRange)(int32_t) = nullptr;
  void (*visualisation)(const void *, int32_t) = nullptr;
  void (*reservedCallback)(void) = nullptr;
};
CallbackCopy g_copy;

}  // namespace

HostCallbacks &Host() { return g_host; }

void CopyHostCallbacks() {
  g_copy.message = g_host.message;
  g_copy.error = g_host.error;
  g_copy.progressPosition = g_host.progressPosition;
  g_copy.progressRange = g_host.progressRange;
  g_copy.visualisation = g_host.visualisation;
  g_copy.reservedCallback = g_host.reservedCallback;
}

void Message(int32_t id, const char *argument) {
  if (g_copy.message) g_copy.message(id, argument);
}
void Message(int32_t id, const std::string &argument) { Message(id, argument.c_str()); }

void Error(int32_t id, const char *argument) {
  if (g_copy.error) g_copy.error(id, argument);
}
void Error(int32_t id, const std::string &argument) { Error(id, argument.c_str()); }

void ProgressPosition(int32_t value) {
  if (g_copy.progressPosition) g_copy.progressPosition(value);
}
void ProgressRange(int32_t value) {
  if (g_copy.progressRange) g_copy.progressRange(value);
}
void Visualisation(const void *samples, int32_t timestamp) {
  if (g_copy.visualisation) g_copy.visualisation(samples, timestamp);
}
void GeneralUsage() {
  if (g_host.generalUsage) g_host.generalUsage(nullptr);
}

void RawText(const std::string &text) { Message(FX_MSG_RAW_TEXT, text); }

}  // namespace fx::engine
