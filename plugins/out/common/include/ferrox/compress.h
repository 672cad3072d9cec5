// Pieces shared by the compress modules: settings records, parameter-string
// tokens, test-preset tables, the priority throttle, message boxes through the
// host services, and settings-panel list helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "ferrox/plugin_abi.h"

// Sleep used by the priority throttle (milliseconds). Tests replace it
// through the module export FX_EXPORT_THROTTLE_SLEEP.
typedef void (*FxSleepFn)(int32_t milliseconds);
#define FX_EXPORT_THROTTLE_SLEEP "FxSetThrottleSleep"
typedef void (*FxSetThrottleSleepFn)(FxSleepFn sleep);

namespace fx::compress {

// ---- Settings records -------------------------------------------------------
// Records and their data are malloc'ed by the module that hands them out and
// freed by the same module's FreeSettings.

// An empty record: data size 0, no data.
EncoderSettings *NewSettings();
// A record holding a copy of `size` bytes of data.
EncoderSettings *NewSettingsWith(const void *data, int32_t size);
// A deep copy; null for a null record.
EncoderSettings *CopySettings(const EncoderSettings *settings);
// Frees the record and its data and sets the pointer to null; null stays null.
void FreeSettings(EncoderSettings **settings);

// The record's data as T, or null when the record is missing or too small.
template <typename T>
T *SettingsData(EncoderSettings *settings) {
  if (settings == nullptr || settings->data == nullptr || settings->size < 0 ||
      static_cast<size_t>(settings->size) < sizeof(T))
    return nullptr;
  return static_cast<T *>(settings->data);
}

// ---- Parameter strings -------------------------------------------------------

// Splits at spaces; a token that starts with a double quote runs to the next
// double quote (or the end), the quotes removed. Empty tokens are dropped.
std::vector<std::string> SplitParams(const char *text);

// The decimal number that starts at the token's third character
// ("f:44100" -> 44100); digits only up to the first non-digit, an optional
// sign first, 0 when there are none; clamped to the int32 range.
int32_t TokenNumber(const std::string &token);

// Buffer sizes the hosts give: ToParamString 1024 bytes; ShortDesc is written
// with this bound.
constexpr size_t kParamStringBuffer = FX_PARAM_STRING_BUFFER;
constexpr size_t kShortDescBuffer = 256;

// printf into the caller's buffer that *text points to, at most `capacity`
// bytes with the terminator. Nothing for a null pointer.
void WriteText(char **text, size_t capacity, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// ---- Test presets -------------------------------------------------------------

// (parameter string, name) pairs; the strings stay at fixed addresses for the
// table's lifetime, as GetTestPreset hands out pointers to them.
class PresetTable {
 public:
  void Add(std::string params, std::string name);
  // 1 and the preset for a valid index, else 0 (out untouched).
  int32_t Get(TestPreset *out, int32_t index) const;
  size_t Size() const { return presets_.size(); }

 private:
  std::deque<std::string> strings_;
  std::vector<TestPreset> presets_;
};

// ---- Priority throttle ---------------------------------------------------------

// The module's priority cell, written by the engine (the -CPU value 0..5).
// After each block the module sleeps priority x step milliseconds.
class Throttle {
 public:
  explicit Throttle(int32_t step_ms) : step_ms_(step_ms) {}
  int32_t *Cell() { return &priority_; }
  int32_t Priority() const;
  // Called after each block: never sleeps (priority is the nice level the
  // engine gives the conversion); the cell keeps the engine's priority.
  void AfterBlock() const;

 private:
  int32_t priority_ = 0;
  int32_t step_ms_;
};

// Replaces the throttle's sleep; null restores the real sleep.
void SetThrottleSleep(FxSleepFn sleep);

// ---- Host services ----------------------------------------------------------------

// Kept from the optional export SetHostServices; null when the host has none.
void SetHostServices(const FxHostServices *services);
const FxHostServices *HostServices();

// A message box with an OK button through the host services; without them
// the caption and text go to standard error. Returns the button (FX_IDOK).
int32_t ShowMessage(const char *text, const char *caption);

// Shows a module dialog modally through the host services: 1 for OK (the
// boxes updated), 0 for Cancel or when the host has no dialogs.
int32_t ShowDialog(FxDialog *dialog);

// A module's text for the host while a command runs (a raw text through the
// host services): a note, or an error or warning. Dropped when the host has
// no such service.
void ReportNote(const std::string &text);
void ReportWarning(const std::string &text);

// ---- Settings panel ------------------------------------------------------------------

// Clears a list, adds the items and enables or disables it.
void PanelFill(FxControl *list, const std::vector<std::string> &items, bool enabled);
// Items made from `format` ("%d Hz") and each value.
std::vector<std::string> FormatItems(const char *format, const int32_t *values, size_t count);
// Index of value in values, -1 when absent.
int32_t IndexOf(const int32_t *values, size_t count, int32_t value);

}  // namespace fx::compress

// Defines a compress module's optional exports: SetHostServices (the host
// services after loading) and FxSetThrottleSleep (tests).
#define FX_COMPRESS_STANDARD_EXPORTS()                                                  \
  FX_EXPORT void SetHostServices(const FxHostServices *services) {                     \
    fx::compress::SetHostServices(services);                                           \
  }                                                                                     \
  FX_EXPORT void FxSetThrottleSleep(FxSleepFn sleep) { fx::compress::SetThrottleSleep(sleep); }
