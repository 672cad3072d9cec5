// Settings-record entries of a compress module whose settings data is one
// plain struct T: the default and panel settings, GetDefault, ShortDesc and
// ToParamString text, Parse and GetTestPreset over the module's own
// functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ferrox/compress.h"

namespace fx::compress {

template <typename T>
class SettingsStore {
 public:
  using DefaultsFn = T (*)();
  explicit constexpr SettingsStore(DefaultsFn make_defaults) : make_defaults_(make_defaults) {}

  // Init: a fresh default settings record.
  void CreateDefaults() {
    FreeSettings(&defaults_);
    const T d = make_defaults_();
    defaults_ = NewRecord(d);
  }
  // Quit: frees the default and panel settings.
  void FreeAll() {
    FreeSettings(&defaults_);
    FreeSettings(&panel_);
  }

  T Defaults() const {
    const T *d = SettingsData<T>(defaults_);
    return d ? *d : make_defaults_();
  }

  // The panel settings, created from the defaults when missing.
  T &Panel() {
    if (SettingsData<T>(panel_) == nullptr) {
      FreeSettings(&panel_);
      const T d = Defaults();
      panel_ = NewRecord(d);
    }
    return *SettingsData<T>(panel_);
  }
  EncoderSettings *PanelRecord() {
    Panel();
    return panel_;
  }
  // GuiInit: the panel settings become a copy of the defaults.
  void ResetPanel() {
    FreeSettings(&panel_);
    Panel();
  }
  // GuiSet: settings shown in the panel become the panel settings.
  void ShowInPanel(EncoderSettings *settings) {
    if (const T *s = SettingsData<T>(settings); s != nullptr && settings != panel_) Panel() = *s;
  }

  static EncoderSettings *NewRecord(const T &data) {
    return NewSettingsWith(&data, static_cast<int32_t>(sizeof(T)));
  }
  void GetDefault(EncoderSettings **settings) const {
    if (settings != nullptr) *settings = NewRecord(Defaults());
  }

  // Parse: `parse` reads the text on top of the defaults; a valid text gives
  // a new record and sets *changed to 1 when it was corrected.
  int32_t Parse(const char *text, EncoderSettings **settings, int32_t *changed,
                bool (*parse)(const char *, const T &, T *, bool *)) const {
    T parsed{};
    bool corrected = false;
    if (!parse(text, Defaults(), &parsed, &corrected)) return 0;
    if (changed != nullptr && corrected) *changed = 1;
    if (settings != nullptr) *settings = NewRecord(parsed);
    return 1;
  }

 private:
  DefaultsFn make_defaults_;
  EncoderSettings *defaults_ = nullptr;
  EncoderSettings *panel_ = nullptr;
};

// ShortDesc and ToParamString: the text `describe` gives for the record's
// data, into the caller's buffer of `capacity` bytes; nothing without data.
template <typename T>
void WriteDescription(EncoderSettings *settings, char **text, size_t capacity,
                      std::string (*describe)(const T &)) {
  const T *s = SettingsData<T>(settings);
  if (s != nullptr) WriteText(text, capacity, "%s", describe(*s).c_str());
}

// GetTestPreset over a lookup by index: 1 and the preset, or 0 past the end.
inline int32_t GetPresetEntry(TestPreset *preset, int32_t index,
                              bool (*lookup)(size_t, const char **, const char **)) {
  const char *params = nullptr, *name = nullptr;
  if (preset == nullptr || index < 0 || !lookup(static_cast<size_t>(index), &params, &name)) return 0;
  preset->params = params;
  preset->name = name;
  return 1;
}

}  // namespace fx::compress
