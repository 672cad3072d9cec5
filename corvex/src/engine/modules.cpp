/*
 * Loads plug-in libraries, checks their records and writes the engine's functions into them. Each
 * Loaded* class owns one library and its record, and tracks whether the record's Init has run, so
 * Unload calls Quit only after Init. Input modules come in two layouts, found through different
 * export names, and only own-layout modules get the optional report, stream-summary and
 * output-bits exports. Every accepted library receives the engine's host services, which route
 * message boxes and dialogs to what the host installed through SetEngineHostServices, and
 * otherwise to an error text or a cancelled dialog.
 */
#include "modules.h"

#include <atomic>
#include <string>

#include "ferrox/input_report.h"
#include "ferrox/messages.h"
#include "host.h"

namespace fx::engine {
namespace {

// Visualisation and DSP stubs the engine writes into every input record.
void SAVSAInit(int32_t, int32_t) {}
void SAVSADeInit() {}
// PCM data given to this entry goes on to the host's visualisation callback with its timestamp;
// the neighbouring stubs discard their input.
void SAAddPCMData(void *data, int32_t, int32_t, int32_t timestamp) { Visualisation(data, timestamp); }
int32_t SAGetMode() { return 2; }
void SAAdd(void *, int32_t, int32_t) {}
void VSAAddPCMData(void *, int32_t, int32_t, int32_t) {}
// Writes its fixed values only through pointers that are not null.
int32_t VSAGetMode(int32_t *specNch, int32_t *waveNch) {
  if (specNch) *specNch = 44100;
  if (waveNch) *waveNch = 2;
  return 2;
}
void VSAAdd(void *, int32_t) {}
void VSASetInfo(int32_t, int32_t) {}
// DSP reports itself inactive, and DspDoSamples returns the count without touching the samples.
int32_t DspIsActive() { return 0; }
int32_t DspDoSamples(int16_t *, int32_t count, int32_t, int32_t, int32_t) { return count; }
void SetInfo(int32_t, int32_t, int32_t, int32_t) {}

// The services every loaded module gets. Message boxes and dialogs go to the
// services the host installed; without them a message box becomes an error
// text for the host and a dialog counts as cancelled. Module texts go to the
// host callbacks like the engine's own reports.
std::atomic<const FxHostServices *> g_hostServices{nullptr};

// Without a host message box, caption and text are joined as "caption: text" plus a newline and
// sent as an error text, and the box counts as answered with FX_IDOK. A null caption or text
// becomes empty.
int32_t ModuleMessageBox(const char *text, const char *caption, uint32_t flags) {
  const FxHostServices *host = g_hostServices.load();
  if (host != nullptr && host->message_box != nullptr) return host->message_box(text, caption, flags);
  Error(FX_MSG_RAW_TEXT, std::string(caption ? caption : "") + ": " + (text ? text : "") + "\n");
  return FX_IDOK;
}
// Without a host dialog service the dialog gives 0.
int32_t ModuleShowDialog(FxDialog *dialog) {
  const FxHostServices *host = g_hostServices.load();
  if (host != nullptr && host->show_dialog != nullptr) return host->show_dialog(dialog);
  return 0;
}
void ModuleMessage(int32_t id, const char *argument) { Message(id, argument); }
void ModuleError(int32_t id, const char *argument) { Error(id, argument); }

// One static table without state, so every library gets the same pointer, valid for the life of
// the process.
const FxHostServices kModuleServices = {FX_HOST_SERVICES_VERSION, ModuleMessageBox, ModuleShowDialog,
                                        ModuleMessage, ModuleError};

}  // namespace

const FxHostServices *EngineHostServices() { return &kModuleServices; }
// Services older than version 1 are dropped. The pointer is stored rather than copied, so the
// host's table must stay alive for as long as modules may call it.
void SetEngineHostServices(const FxHostServices *services) {
  if (services != nullptr && services->version < 1) services = nullptr;
  g_hostServices.store(services);
}

void PassHostServices(const platform::DynLib &lib) {
  // A library without the export is left as it is.
  if (auto fn = lib.Get<FxSetHostServicesFn>(FX_EXPORT_HOST_SERVICES)) fn(EngineHostServices());
}

// "/opt/p/Enc.so" gives "Enc", and "a.b.c" gives "a.b". Because the dot must lie past position 0,
// ".hidden" stays whole; without a slash the whole path is the name.
std::string ModuleBaseName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// ---------------------------------------------------------------- input

bool LoadedInput::Load(const std::string &path, FxHwnd window, OutputModule *sink) {
  // Any earlier library is unloaded first, so a failed Load leaves the object empty. The
  // FX_EXPORT_WINAMP_INPUT export is looked up before the own one, and only an own-layout
  // library's extension record is fetched. The library is closed and refused when its record is
  // null, older than FX_INPUT_VERSION_WINAMP, or has UsesOutputPlug 0.
  Unload();
  if (!lib_.Open(path)) return false;
  InputModule *record = nullptr;
  InputModuleEx *ex = nullptr;
  bool winamp = false;
  if (auto get = lib_.Get<FxGetInModuleFn>(FX_EXPORT_WINAMP_INPUT)) {
    record = get();
    winamp = true;  // a Winamp module's extension record is ignored
  } else if (auto own = lib_.Get<FxGetInModuleFn>(FX_EXPORT_INPUT)) {
    record = own();
    if (auto getEx = lib_.Get<FxGetInModuleExFn>(FX_EXPORT_INPUT_EX)) ex = getEx();
  }
  if (record == nullptr || record->version < FX_INPUT_VERSION_WINAMP || record->UsesOutputPlug == 0) {
    lib_.Close();
    return false;
  }
  // All engine-owned fields are written before the record is kept. Clearing initialised_ makes the
  // next Init call run the module's Init.
  PassHostServices(lib_);
  record->hMainWindow = window;
  record->hDllInstance = lib_.Handle();
  record->SAVSAInit = SAVSAInit;
  record->SAVSADeInit = SAVSADeInit;
  record->SAAddPCMData = SAAddPCMData;
  record->SAGetMode = SAGetMode;
  record->SAAdd = SAAdd;
  record->VSAAddPCMData = VSAAddPCMData;
  record->VSAGetMode = VSAGetMode;
  record->VSAAdd = VSAAdd;
  record->VSASetInfo = VSASetInfo;
  record->dsp_isactive = DspIsActive;
  record->dsp_dosamples = DspDoSamples;
  record->SetInfo = SetInfo;
  record->outMod = sink;
  record_ = record;
  ex_ = ex;
  winamp_ = winamp;
  initialised_ = false;
  return true;
}

// The flag is set even when the module has no Init, so Unload will still call its Quit.
void LoadedInput::Init() {
  if (record_ && !initialised_) {
    initialised_ = true;
    if (record_->Init) record_->Init();
  }
}

// Does nothing before the first Init, so it cannot take the place of Init.
void LoadedInput::Reinit() {
  if (record_ && initialised_ && record_->Init) record_->Init();
}

// Quit runs only for an initialised record. The pointers are cleared before the library closes,
// and calling this on an empty object only closes an already closed library.
void LoadedInput::Unload() {
  if (record_ && initialised_ && record_->Quit) record_->Quit();
  record_ = nullptr;
  ex_ = nullptr;
  initialised_ = false;
  lib_.Close();
}

// For own modules the IsPaused slot serves as the last-error entry; any other module, or a missing
// slot, gives 0.
int32_t LoadedInput::LastError() const {
  if (!IsOwn() || record_->IsPaused == nullptr) return 0;
  return record_->IsPaused();
}

// Looked up on every call; a report whose version is below 1 counts as absent.
const FxInputReport *LoadedInput::Report() const {
  if (!IsOwn()) return nullptr;
  auto report = lib_.Get<FxGetInputReportFn>(FX_EXPORT_INPUT_REPORT);
  const FxInputReport *r = report != nullptr ? report() : nullptr;
  return r != nullptr && r->version >= 1 ? r : nullptr;
}

int32_t LoadedInput::BrokenFrames() const {
  const FxInputReport *r = Report();
  return r != nullptr ? r->brokenFrames : 0;
}

// Only a result of exactly 1 counts as success.
bool LoadedInput::StreamSummary(const std::string &file, int32_t index, FxStreamSummary *summary) const {
  if (!IsOwn()) return false;
  auto get = lib_.Get<FxGetStreamSummaryFn>(FX_EXPORT_STREAM_SUMMARY);
  return get != nullptr && get(file.c_str(), index, summary) == 1;
}

std::string LoadedInput::FailureDetail() const {
  const FxInputReport *r = Report();
  return r != nullptr && r->errorDetail != nullptr ? r->errorDetail : "";
}

// A module that is not own-layout, or lacks the export, gets 16 without being asked.
int32_t LoadedInput::SetOutputBits(int32_t bits) {
  auto set = IsOwn() ? lib_.Get<FxSetOutputBitsFn>(FX_EXPORT_OUTPUT_BITS) : nullptr;
  return set != nullptr ? set(bits) : 16;
}

// ---------------------------------------------------------------- compress

bool LoadedCompress::Load(const std::string &path, const std::string &report_name,
                          void (*frequency_check)(int32_t, int32_t)) {
  // Unlike input loading, failures are reported as FX_MSG_ENCODER_INIT_FAILED when report_name is
  // given; with an empty name a failure is silent.
  Unload();
  if (!lib_.Open(path)) {
    if (!report_name.empty()) Message(FX_MSG_ENCODER_INIT_FAILED, report_name);
    return false;
  }
  auto reg = lib_.Get<FxRegisterCompressModuleFn>(FX_EXPORT_COMPRESS);
  CompressModule *record = reg ? reg() : nullptr;
  if (record == nullptr || record->version <= 15) {
    if (!report_name.empty()) Message(FX_MSG_ENCODER_INIT_FAILED, report_name);
    lib_.Close();
    return false;
  }
  PassHostServices(lib_);
  record->hDllInstance = lib_.Handle();
  record->FrequencyCheck = frequency_check;
  record_ = record;
  initialised_ = false;
  return true;
}

// SetQuiet(0) is issued before Init, and only on the first initialisation.
void LoadedCompress::Init() {
  if (record_ && !initialised_) {
    initialised_ = true;
    if (record_->SetQuiet) record_->SetQuiet(0);
    if (record_->Init) record_->Init();
  }
}

// Anything other than a reported 32, including a missing export, means 16.
int32_t LoadedCompress::SourceBits(EncoderSettings *settings) const {
  auto bits = lib_.Get<FxSourceBitsFn>(FX_EXPORT_SOURCE_BITS);
  return bits != nullptr && bits(settings) == 32 ? 32 : 16;
}

void LoadedCompress::Unload() {
  if (record_ && initialised_ && record_->Quit) record_->Quit();
  record_ = nullptr;
  initialised_ = false;
  lib_.Close();
}

// FreeSettings receives the address of the held pointer, so the module may clear it; the holder
// clears it anyway and then binds the new module. Settings are therefore always freed by the
// module that made them, even when the holder moves to another module.
void EncoderSettingsHolder::Reset(CompressModule *module) {
  if (settings_ != nullptr && module_ != nullptr && module_->FreeSettings != nullptr)
    module_->FreeSettings(&settings_);
  settings_ = nullptr;
  module_ = module;
}

// ---------------------------------------------------------------- output

bool LoadedOutput::Load(const std::string &path, FxHwnd window) {
  // The library is closed and refused when the export is missing, the record is null, or its
  // version is below FX_OUTPUT_MIN_VERSION.
  Unload();
  if (!lib_.Open(path)) return false;
  auto get = lib_.Get<FxGetOutModuleFn>(FX_EXPORT_WINAMP_OUTPUT);
  OutputModule *record = get ? get() : nullptr;
  if (record == nullptr || record->version < FX_OUTPUT_MIN_VERSION) {
    lib_.Close();
    return false;
  }
  PassHostServices(lib_);
  record->hMainWindow = window;
  record->hDllInstance = lib_.Handle();
  record_ = record;
  initialised_ = false;
  return true;
}

void LoadedOutput::Init() {
  if (record_ && !initialised_) {
    initialised_ = true;
    if (record_->Init) record_->Init();
  }
}

void LoadedOutput::Unload() {
  if (record_ && initialised_ && record_->Quit) record_->Quit();
  record_ = nullptr;
  initialised_ = false;
  lib_.Close();
}

}  // namespace fx::engine
