// The exported API of libcorvex.so: start-up and shut-down with the tag
// module, the command entry points, the calls a host may make while a
// command runs, and the settings-panel entry points.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine.h"
#include "engine_hooks.h"
#include "ferrox/corvex.h"
#include "ferrox/filenames.h"
#include "ferrox/heapstr.h"
#include "ferrox/messages.h"
#include "ferrox/platform.h"
#include "ferrox/product.h"
#include "host.h"
#include "lang/batch.h"
#include "modules.h"
#include "decoding.h"
#include "registry.h"
#include "sinks.h"

using namespace fx::engine;
using namespace fx::platform;

namespace fx::engine {
namespace {

// Empty trace hooks, written into the tag module's record so that its enter and leave calls have a
// target.
void TraceEnter(const char *, const char *) {}
void TraceLeave() {}

// Looks in the plugins folder under the program folder, using the file ResolveModuleFile finds and
// falling back to folder + "/tagora.so". Every failure closes the library again, so tagLibrary
// never stays open without a record. A missing library or export is reported to the host, but a
// null record is not. On success the engine's string helpers and trace hooks are written into the
// record before its Init runs, and the record is published both in the engine state and in the
// host table.
bool LoadTagModule() {
  std::string folder = fx::platform::ProgramFolder() + "plugins";
  std::string path = fx::platform::ResolveModuleFile(folder, "tagora");
  if (path.empty()) path = folder + "/tagora.so";
  if (!TheEngine().tagLibrary.Open(path)) {
    Error(FX_MSG_TAGORA_NOT_FOUND, path);
    return false;
  }
  auto get = TheEngine().tagLibrary.Get<FxGetTagModuleFn>(FX_EXPORT_TAG_MODULE);
  if (get == nullptr) {
    Error(FX_MSG_TAGORA_UNSUPPORTED, path);
    TheEngine().tagLibrary.Close();
    return false;
  }
  TagModule *record = get();
  if (record == nullptr) {
    TheEngine().tagLibrary.Close();
    return false;
  }
  // Host services reach the library before Init, so the module already has them while it
  // initialises.
  PassHostServices(TheEngine().tagLibrary);
  record->hModule = TheEngine().tagLibrary.Handle();
  record->GetTrim = GetTrim;
  record->GetFileExtension = ::GetFileExtension;
  record->AssignString = AssignString;
  record->AddStr = AddStr;
  record->TraceEnter = TraceEnter;
  record->TraceLeave = TraceLeave;
  if (record->Init) record->Init();
  TheEngine().tagModule = record;
  Host().tagModule = record;
  return true;
}

// DeInit is called only when the record provides it. Both pointers are cleared before the library
// closes, so neither the engine nor the host table keeps a pointer into the closed library.
void UnloadTagModule() {
  if (TheEngine().tagModule && TheEngine().tagModule->DeInit) TheEngine().tagModule->DeInit();
  TheEngine().tagModule = nullptr;
  Host().tagModule = nullptr;
  TheEngine().tagLibrary.Close();
}

// The settings-panel module's record, or null when no panel is loaded; each GUI entry point below
// checks for null before calling into it.
CompressModule *Panel() { return TheEngine().panel.IsLoaded() ? TheEngine().panel.Record() : nullptr; }

}  // namespace
}  // namespace fx::engine

// Hands out the host table for the host to fill. The visualisation slot is cleared on every call,
// so a host that wants visualisation must set it after this call.
FX_EXPORT HostCallbacks *GetCorvex_DLL(void) {
  HostCallbacks &h = Host();
  h.visualisation = nullptr;
  return &h;
}

// Returns 1 on success and 0 on failure. The tag module is loaded only once, so a repeated call
// goes straight to the registry start-up. A failed tag load returns before the registry is
// started.
FX_EXPORT int32_t InitCorvex_DLL(void) {
  CopyHostCallbacks();
  if (!TheEngine().tagModule && !LoadTagModule()) return 0;
  return StartUpRegistry() ? 1 : 0;
}

// The tag module is unloaded before the registry is shut down.
FX_EXPORT void DeInitCorvex_DLL(void) {
  UnloadTagModule();
  ShutDownRegistry();
}

// Each command holds the command mutex for its whole run, so a second caller blocks until the
// first returns. A null text runs as the empty string, and unlike DoCommand_DLL the tally is not
// cleared here.
FX_EXPORT int32_t DoStringCommand_DLL(const char *text) {
  std::lock_guard<std::mutex> lock(TheEngine().commandMutex);
  CopyHostCallbacks();
  return fx::engine::RunStringCommand(text ? text : "", Hooks());
}

// Clearing the tally first means GetCommandTally_DLL afterwards counts only this command line.
FX_EXPORT int32_t DoCommand_DLL(const char *text) {
  std::lock_guard<std::mutex> lock(TheEngine().commandMutex);
  CopyHostCallbacks();
  Hooks().tally = RunTally{};
  return fx::engine::RunCommandLine(text ? text : "", Hooks());
}

// Reads `count` entries from args. Null entries become empty strings, and a null array gives an
// empty list.
FX_EXPORT int32_t DoCommandArgs_DLL(int32_t count, const char *const *args) {
  std::lock_guard<std::mutex> lock(TheEngine().commandMutex);
  CopyHostCallbacks();
  Hooks().tally = RunTally{};
  std::vector<std::string> list;
  for (int32_t i = 0; args != nullptr && i < count; ++i) list.emplace_back(args[i] ? args[i] : "");
  return fx::engine::RunArguments(list, Hooks());
}

// Plans the files that the arguments would process, without running them. It then calls `each`
// once per planned file with that file's arguments, source and output. The char pointers point
// into `files`, so they are valid only during the callback. Returns the number of planned files,
// also when `each` is null.
FX_EXPORT int32_t PlanCommandArgs_DLL(int32_t count, const char *const *args, FxPlannedFileFn each, void *context) {
  std::lock_guard<std::mutex> lock(TheEngine().commandMutex);
  CopyHostCallbacks();
  std::vector<std::string> list;
  for (int32_t i = 0; args != nullptr && i < count; ++i) list.emplace_back(args[i] ? args[i] : "");
  const std::vector<fx::engine::PlannedFile> files = fx::engine::PlanArguments(list, Hooks());
  for (const fx::engine::PlannedFile &file : files) {
    std::vector<const char *> pointers;
    for (const std::string &a : file.args) pointers.push_back(a.c_str());
    if (each) each(context, static_cast<int32_t>(pointers.size()), pointers.data(), file.source.c_str(), file.output.c_str());
  }
  return static_cast<int32_t>(files.size());
}

// Copies the tally of the last command that cleared it; any of the out pointers may be null.
FX_EXPORT void GetCommandTally_DLL(int32_t *converted, int32_t *failed, int32_t *skipped) {
  const RunTally tally = Hooks().tally;
  if (converted) *converted = tally.converted;
  if (failed) *failed = tally.failed;
  if (skipped) *skipped = tally.skipped;
}

FX_EXPORT void SetConsoleOptions_DLL(int32_t flags) { TheEngine().consoleOptions.store(flags); }

// Sets the abort word that AbortRequested reads, then stops any play in progress. No command mutex
// is taken, so this can run while a command holds it.
FX_EXPORT void AbortCommand_DLL(void) {
  AbortFlag().store(1);
  AbortPlay();
}

// These pass straight to the decoding run's host calls and take no command mutex, so a host can
// use them during a command.
FX_EXPORT int32_t CORE_SetDecParam(const char *text) { return SetDecoderParamsNow(text); }
FX_EXPORT void CORE_Seek(int32_t position) { SeekNow(position); }
FX_EXPORT int32_t CORE_GetOutputTime(void) { return OutputTimeNow(); }
FX_EXPORT int32_t CORE_GetWrittenTime(void) { return WrittenTimeNow(); }

// ------------------------------------------------------------ settings panel

FX_EXPORT int32_t UnloadCurrentPlugIn_GUI(void) {
  // Returns 1 only when a panel was loaded and has now been unloaded.
  if (!TheEngine().panel.IsLoaded()) return 0;
  TheEngine().panel.Unload();
  return 1;
}

// Always unloads the current panel first, so a failed load leaves no panel, and a null name only
// unloads. A nonzero interfaceId must equal the module's reserved16 field; otherwise the newly
// initialised module is unloaded again and 0 is returned. An interfaceId of 0 accepts any module.
FX_EXPORT int32_t LoadPlugIn_GUI(const char *name, int32_t interfaceId) {
  UnloadCurrentPlugIn_GUI();
  int32_t result = 0;
  if (name != nullptr) {
    CopyHostCallbacks();
    auto path = CompressModuleByName(name);
    if (path && TheEngine().panel.Load(*path, name, FrequencyCheck)) {
      TheEngine().panel.Init();
      if (interfaceId != 0 && interfaceId != TheEngine().panel.Record()->reserved16)
        TheEngine().panel.Unload();
      else
        result = 1;
    }
  }
  return result;
}

// Gives 0 without a panel or its GuiInit entry, and 1 once the controls have been handed to the
// module.
FX_EXPORT int32_t GuiInitInterface(EncoderControls *controls) {
  CompressModule *cm = Panel();
  if (cm == nullptr || cm->GuiInit == nullptr) return 0;
  cm->GuiInit(controls);
  return 1;
}

// The empty string written first leaves output defined on every early return. The module fills a
// settings record from the controls, and ToParamString writes into a local buffer through a moving
// pointer. The last byte is then forced to a terminator and the text is copied out with it. The
// holder frees the settings through the module when it goes out of scope.
FX_EXPORT void GetEncParamString_GUI(char *output, EncoderControls *controls) {
  if (output == nullptr) return;
  output[0] = '\0';
  CompressModule *cm = Panel();
  if (cm == nullptr || cm->GuiGet == nullptr) return;
  EncoderSettingsHolder settings(cm);
  cm->GuiGet(controls, settings.Slot());
  char text[FX_PARAM_STRING_BUFFER] = {};
  char *p = text;
  if (settings.Get() && cm->ToParamString) cm->ToParamString(settings.Get(), &p);
  text[FX_PARAM_STRING_BUFFER - 1] = '\0';
  std::memcpy(output, text, std::strlen(text) + 1);
}

// The controls change only when the module parses the text and produces settings; on a parse
// failure they are left as they were.
FX_EXPORT void SetEncParamString_GUI(const char *text, EncoderControls *controls) {
  CompressModule *cm = Panel();
  if (text == nullptr || controls == nullptr || cm == nullptr || cm->GuiSet == nullptr ||
      cm->Parse == nullptr)
    return;
  EncoderSettingsHolder settings(cm);
  int32_t changed = 0;
  if (cm->Parse(text, settings.Slot(), &changed) && settings.Get()) cm->GuiSet(controls, settings.Get());
}

// The module writes its short description straight into output. On any failure output is not
// written at all, not even a terminator.
FX_EXPORT void GetShortDesc_GUI(const char *text, char *output) {
  CompressModule *cm = Panel();
  if (cm == nullptr || text == nullptr || output == nullptr || cm->Parse == nullptr) return;
  EncoderSettingsHolder settings(cm);
  int32_t changed = 0;
  if (cm->Parse(text, settings.Slot(), &changed) && settings.Get() && cm->ShortDesc) {
    char *p = output;
    cm->ShortDesc(settings.Get(), &p);
  }
}

// Both this and ShowGUIAdvancedSettings give 0 without a panel or the entry, and otherwise the
// module's own result.
FX_EXPORT int32_t SendGUINotification_Module(EncoderControls *controls, int32_t which) {
  CompressModule *cm = Panel();
  if (cm == nullptr || cm->GuiNotify == nullptr) return 0;
  return cm->GuiNotify(controls, which);
}

FX_EXPORT int32_t ShowGUIAdvancedSettings(void) {
  CompressModule *cm = Panel();
  if (cm == nullptr || cm->Advanced == nullptr) return 0;
  return cm->Advanced(nullptr);
}

// Gives 0 when the tag module, its CD extension or GetDiscID is absent; otherwise the tag module's
// disc id for `drive`.
FX_EXPORT uint32_t _cx_GetDiscID(int32_t drive) {
  if (TheEngine().tagModule == nullptr || TheEngine().tagModule->cdExtension == nullptr ||
      TheEngine().tagModule->cdExtension->GetDiscID == nullptr)
    return 0;
  return TheEngine().tagModule->cdExtension->GetDiscID(drive);
}

// A null table, or one whose version is below 1, removes the host's services, and modules fall
// back to the engine's own handling.
FX_EXPORT void SetHostServices_DLL(const FxHostServices *services) {
  SetEngineHostServices(services);
}

FX_EXPORT const char *GetCorvexVersion_DLL(void) { return fx::product::Version(); }
