// The engine object of the process and the host-callback helpers.
#include "host.h"

#include <cerrno>
#include <cstring>

#include "engine.h"
#include "ferrox/messages.h"

namespace fx::engine {

// A function-local static: created on first use, and every caller shares this one instance.
Engine &TheEngine() {
  static Engine engine;
  return engine;
}

HostCallbacks &Host() { return TheEngine().host; }

// Copies field by field. Reports read only this copy, so a change to the host's table takes effect
// only after the next copy.
void CopyHostCallbacks() {
  const HostCallbacks &host = TheEngine().host;
  CallbackCopy &copy = TheEngine().callbacks;
  copy.message = host.message;
  copy.error = host.error;
  copy.progressPosition = host.progressPosition;
  copy.progressRange = host.progressRange;
  copy.visualisation = host.visualisation;
}

void Message(int32_t id, const char *argument) {
  if (auto fn = TheEngine().callbacks.message) fn(id, argument);
}
void Message(int32_t id, const std::string &argument) { Message(id, argument.c_str()); }

void Error(int32_t id, const char *argument) {
  if (auto fn = TheEngine().callbacks.error) fn(id, argument);
}
void Error(int32_t id, const std::string &argument) { Error(id, argument.c_str()); }

void ProgressPosition(int32_t value) {
  if (auto fn = TheEngine().callbacks.progressPosition) fn(value);
}
void ProgressRange(int32_t value) {
  if (auto fn = TheEngine().callbacks.progressRange) fn(value);
}
void Visualisation(const void *samples, int32_t timestamp) {
  if (auto fn = TheEngine().callbacks.visualisation) fn(samples, timestamp);
}
// Unlike the other reports, this reads the host table directly rather than the copy, so it needs
// no earlier CopyHostCallbacks.
void GeneralUsage() {
  if (Host().generalUsage) Host().generalUsage(nullptr);
}

void RawText(const std::string &text) { Message(FX_MSG_RAW_TEXT, text); }

// errno is saved first because building the message fields may change it before strerror reads it.
void FileErrorErrno(int32_t id, const std::string &file) {
  const int code = errno;
  Error(id, MessageFields({file, std::strerror(code)}));
}

}  // namespace fx::engine
