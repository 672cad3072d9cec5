/*
 * Implements the shared compress-module helpers: settings records allocated with calloc and malloc
 * and released with free, the parameter-string tokenizer and number reader, bounded printf into
 * host buffers, preset tables whose strings keep fixed addresses, the throttle's priority cell,
 * and host-service calls that fall back to standard error or do nothing when the host lacks a
 * service. The host services and the sleep hook live in process-wide atomics, so their setters and
 * readers may run on different threads.
 */
#include "ferrox/compress.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "ferrox/numbers.h"

namespace fx::compress {

// ---- Settings records -------------------------------------------------------

EncoderSettings *NewSettings() {
  // calloc zeroes the record, so data is null, size is 0 and the reserved fields are 0.
  return static_cast<EncoderSettings *>(std::calloc(1, sizeof(EncoderSettings)));
}

EncoderSettings *NewSettingsWith(const void *data, int32_t size) {
  EncoderSettings *s = NewSettings();
  // A size of 0 or less returns the empty record rather than null; only a failed allocation gives
  // null.
  if (s == nullptr || size <= 0) return s;
  s->data = std::malloc(static_cast<size_t>(size));
  if (s->data == nullptr) {
    std::free(s);
    return nullptr;
  }
  // A null data pointer still yields `size` bytes, zero-filled.
  if (data != nullptr)
    std::memcpy(s->data, data, static_cast<size_t>(size));
  else
    std::memset(s->data, 0, static_cast<size_t>(size));
  s->size = size;
  return s;
}

EncoderSettings *CopySettings(const EncoderSettings *settings) {
  if (settings == nullptr) return nullptr;
  // A record with a null data pointer copies as an empty record whatever its size field says.
  EncoderSettings *copy =
      settings->data != nullptr ? NewSettingsWith(settings->data, settings->size) : NewSettings();
  if (copy != nullptr) {
    // The reserved fields travel with the copy, so the host sees them unchanged.
    copy->reserved1 = settings->reserved1;
    copy->reserved2 = settings->reserved2;
    copy->reserved3 = settings->reserved3;
  }
  return copy;
}

void FreeSettings(EncoderSettings **settings) {
  if (settings == nullptr || *settings == nullptr) return;
  std::free((*settings)->data);
  std::free(*settings);
  *settings = nullptr;
}

// ---- Parameter strings -------------------------------------------------------

std::vector<std::string> SplitParams(const char *text) {
  std::vector<std::string> tokens;
  if (text == nullptr) return tokens;
  const char *p = text;
  while (*p != '\0') {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    const char *start = p;
    if (*p == '"') {
      start = ++p;
      while (*p != '\0' && *p != '"') ++p;
      tokens.emplace_back(start, p);
      if (*p == '"') ++p;
    } else {
      while (*p != '\0' && *p != ' ') ++p;
      tokens.emplace_back(start, p);
    }
    // A quoted empty token is dropped here, e.g. `a "" b` gives a and b; an unclosed quote takes
    // the rest of the text.
    if (tokens.back().empty()) tokens.pop_back();
  }
  return tokens;
}

int32_t TokenNumber(const std::string &token) {
  // A token shorter than 3 characters has no number part, so "f:" gives 0.
  return token.size() < 3 ? 0 : platform::LeadingInt(std::string_view(token).substr(2));
}

void WriteText(char **text, size_t capacity, const char *format, ...) {
  // vsnprintf truncates to capacity minus one bytes and always terminates, so a capacity of 1
  // writes an empty string.
  if (text == nullptr || *text == nullptr || capacity == 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(*text, capacity, format, args);
  va_end(args);
}

// ---- Test presets -------------------------------------------------------------

void PresetTable::Add(std::string params, std::string name) {
  // A deque's push_back never moves existing elements, so the c_str pointers stored in presets_
  // stay valid as more presets are added; p is taken before the name is pushed.
  strings_.push_back(std::move(params));
  const char *p = strings_.back().c_str();
  strings_.push_back(std::move(name));
  presets_.push_back(TestPreset{p, strings_.back().c_str()});
}

int32_t PresetTable::Get(TestPreset *out, int32_t index) const {
  // A negative index is rejected before the cast, so it cannot wrap to a huge size_t.
  if (out == nullptr || index < 0 || static_cast<size_t>(index) >= presets_.size()) return 0;
  *out = presets_[static_cast<size_t>(index)];
  return 1;
}

// ---- Priority throttle ---------------------------------------------------------

namespace {

void RealSleep(int32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::atomic<FxSleepFn> g_sleep{&RealSleep};
// Null until SetHostServices stores a table of version 1 or later.
std::atomic<const FxHostServices *> g_services{nullptr};

}  // namespace

int32_t Throttle::Priority() const {
  // The engine writes the cell from its task thread; blocks arrive on the
  // decode thread.
  return std::atomic_ref<const int32_t>(priority_).load(std::memory_order_relaxed);
}

void Throttle::AfterBlock() const {
  // Priority is the scheduler's business (the engine runs a conversion at a
  // nice level): a block never waits, so every priority runs at full speed on
  // an idle machine and yields on a busy one. The sleep hook stays for tests
  // that check no block waits.
  (void)g_sleep;
}

// Null restores RealSleep, so the hook never holds null.
void SetThrottleSleep(FxSleepFn sleep) { g_sleep.store(sleep != nullptr ? sleep : &RealSleep); }

// ---- Host services ----------------------------------------------------------------

void SetHostServices(const FxHostServices *services) {
  // A table reporting a version below 1 is treated as absent.
  if (services != nullptr && services->version < 1) services = nullptr;
  g_services.store(services);
}

const FxHostServices *HostServices() { return g_services.load(); }

int32_t ShowMessage(const char *text, const char *caption) {
  if (text == nullptr) text = "";
  if (caption == nullptr) caption = "";
  const FxHostServices *services = HostServices();
  // The host box's button is passed back as is; the stderr fallback answers FX_IDOK as if OK were
  // pressed.
  if (services != nullptr && services->message_box != nullptr)
    return services->message_box(text, caption, FX_MB_OK);
  std::fprintf(stderr, "%s: %s\n", caption, text);
  return FX_IDOK;
}

void ReportNote(const std::string &text) {
  const FxHostServices *services = HostServices();
  // The message and error fields are read only at version 2 or later, so a version-1 table drops
  // notes and warnings silently.
  if (services != nullptr && services->version >= 2 && services->message != nullptr)
    services->message(0, text.c_str());
}

void ReportWarning(const std::string &text) {
  const FxHostServices *services = HostServices();
  if (services != nullptr && services->version >= 2 && services->error != nullptr)
    services->error(0, text.c_str());
}

int32_t ShowDialog(FxDialog *dialog) {
  const FxHostServices *services = HostServices();
  if (dialog == nullptr || services == nullptr || services->show_dialog == nullptr) return 0;
  // Any host result other than 1 counts as Cancel.
  return services->show_dialog(dialog) == 1 ? 1 : 0;
}

// ---- Settings panel ------------------------------------------------------------------

void PanelFill(FxControl *list, const std::vector<std::string> &items, bool enabled) {
  FxControlClear(list);
  for (const std::string &item : items) FxControlAddItem(list, item.c_str());
  FxControlEnable(list, enabled ? 1 : 0);
}

std::vector<std::string> FormatItems(const char *format, const int32_t *values, size_t count) {
  std::vector<std::string> items;
  items.reserve(count);
  char buf[64];
  for (size_t i = 0; i < count; ++i) {
    // Each item is cut to 63 characters; `format` must take exactly one int.
    std::snprintf(buf, sizeof buf, format, values[i]);
    items.emplace_back(buf);
  }
  return items;
}

int32_t IndexOf(const int32_t *values, size_t count, int32_t value) {
  // With duplicate values the first match wins.
  for (size_t i = 0; i < count; ++i)
    if (values[i] == value) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace fx::compress
