// Loading the three kinds of plug-ins through their binary records: input
// modules (own and Winamp layout), compress modules and Winamp output
// plug-ins. Each object pairs the library with its record; Unload calls the
// record's Quit (when it was initialised) and then frees the library.
#pragma once

#include <cstdint>
#include <string>

#include "ferrox/input_report.h"
#include "ferrox/platform.h"
#include "ferrox/plugin_abi.h"

namespace fx::engine {

class LoadedInput {
 public:
  LoadedInput() = default;
  ~LoadedInput() { Unload(); }
  LoadedInput(const LoadedInput &) = delete;
  LoadedInput &operator=(const LoadedInput &) = delete;

  // Loads the library and checks the record (a null record, a version below
  // 0x100 or a uses-output field of 0 refuse it). Fills the engine's fields:
  // main window, library handle, the visualisation and DSP stubs, the sink.
  bool Load(const std::string &path, FxHwnd window, OutputModule *sink);
  // Calls Init() once.
  void Init();
  // Calls Init() again on an initialised module: after a Stop, a module is
  // ready for another Play of the same task only after Init (Aurin keeps its
  // stop request until then). Its parameters are reset.
  void Reinit();
  void Unload();

  bool IsLoaded() const { return record_ != nullptr; }
  InputModule *Record() const { return record_; }
  InputModuleEx *Ex() const { return ex_; }
  bool IsOwn() const { return record_ && record_->version == FX_INPUT_VERSION_OWN; }
  bool IsWinamp() const { return winamp_; }
  // The last-error entry of an own module, 0 for other modules.
  int32_t LastError() const;
  // Frames the module replaced by silence in its last Play (its optional
  // GetInputReport export); 0 when it does not report them.
  int32_t BrokenFrames() const;
  // What stream `index` of a file holds (the optional GetStreamSummary
  // export); false when the module cannot tell.
  bool StreamSummary(const std::string &file, int32_t index, FxStreamSummary *summary) const;
  // Why the module's last open failed, naming what the file holds ("file too
  // short", ...); "" when it does not say.
  std::string FailureDetail() const;
  // Asks an own module to write samples of `bits` bits from its next Play on
  // (the optional FxSetOutputBits export); the size it will write, 16 for
  // modules without it.
  int32_t SetOutputBits(int32_t bits);
  const std::string &Path() const { return lib_.Path(); }

 private:
  const FxInputReport *Report() const;  // the module's GetInputReport record, if any
  platform::DynLib lib_;
  InputModule *record_ = nullptr;
  InputModuleEx *ex_ = nullptr;
  bool winamp_ = false;
  bool initialised_ = false;
};

class LoadedCompress {
 public:
  LoadedCompress() = default;
  ~LoadedCompress() { Unload(); }
  LoadedCompress(const LoadedCompress &) = delete;
  LoadedCompress &operator=(const LoadedCompress &) = delete;

  // Loads and checks the library; a missing export, a null record or a
  // version of 15 or less reports message 10 with `report_name` (when not
  // empty) and fails. Writes the library handle and the frequency check.
  bool Load(const std::string &path, const std::string &report_name,
            void (*frequency_check)(int32_t, int32_t));
  // SetQuiet(0) when present, then Init().
  void Init();
  void Unload();

  bool IsLoaded() const { return record_ != nullptr; }
  CompressModule *Record() const { return record_; }
  const std::string &Path() const { return lib_.Path(); }
  // The sample size the module wants from the decoder for `settings` (the
  // optional FxSourceBits export): 32 or 16.
  int32_t SourceBits(EncoderSettings *settings) const;

 private:
  platform::DynLib lib_;
  CompressModule *record_ = nullptr;
  bool initialised_ = false;
};

// Encoder settings made by a compress module and freed by the same module:
// the holder's deleter calls that module's FreeSettings. Reset it before the
// module is unloaded.
class EncoderSettingsHolder {
 public:
  EncoderSettingsHolder() = default;
  explicit EncoderSettingsHolder(CompressModule *module) : module_(module) {}
  ~EncoderSettingsHolder() { Reset(); }
  EncoderSettingsHolder(const EncoderSettingsHolder &) = delete;
  EncoderSettingsHolder &operator=(const EncoderSettingsHolder &) = delete;

  // Frees what is held through the module that made it; afterwards holds
  // nothing, for `module`.
  void Reset(CompressModule *module = nullptr);
  EncoderSettings *Get() const { return settings_; }
  // Where the module's out parameters (Parse, GetDefault, GuiGet) write; the
  // module itself replaces or frees a record the slot already held.
  EncoderSettings **Slot() { return &settings_; }

 private:
  CompressModule *module_ = nullptr;
  EncoderSettings *settings_ = nullptr;
};

class LoadedOutput {
 public:
  LoadedOutput() = default;
  ~LoadedOutput() { Unload(); }
  LoadedOutput(const LoadedOutput &) = delete;
  LoadedOutput &operator=(const LoadedOutput &) = delete;

  // Loads a Winamp output plug-in; refuses version 15 or less. Writes the
  // main window and the library handle.
  bool Load(const std::string &path, FxHwnd window);
  void Init();
  void Unload();

  bool IsLoaded() const { return record_ != nullptr; }
  OutputModule *Record() const { return record_; }

 private:
  platform::DynLib lib_;
  OutputModule *record_ = nullptr;
  bool initialised_ = false;
};

// Hands the engine's host services to a freshly loaded library (optional
// export "SetHostServices").
void PassHostServices(const platform::DynLib &lib);
// The host services the engine passes on: message boxes and dialogs through
// the services the host installed (without them a message box is an error
// text for the host), module texts through the host callbacks.
const FxHostServices *EngineHostServices();
// The host's own services (message boxes, dialogs); null for none.
void SetEngineHostServices(const FxHostServices *services);

// The file name of a module path without folder and extension ("Wavry").
std::string ModuleBaseName(const std::string &path);

}  // namespace fx::engine
