// The conversion pipeline: the job and run state, the engine window and the
// wait loop, stopping through the stop thread, the proxy sink, the
// conversion sink and the task handlers for conversion, play, extended
// information and the encoder test.
#include "pipeline.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ferrox/filenames.h"
#include "ferrox/messages.h"
#include "ferrox/pcmformat.h"
#include "ferrox/platform.h"
#include "host.h"
#include "lang/task.h"
#include "modules.h"
#include "registry.h"
#include "tasks.h"

using namespace fx::pcmconv;
using namespace fx::platform;

namespace fx::engine {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kMaxWrite = 8192;

// ---------------------------------------------------------------- job

struct Job {
  std::string input, output, encoder, encoderParams, decoderParams, decoder;
  int32_t priority = 1;
  int32_t quiet = 0;
  int32_t frequencyMode = 0;
  int32_t preview = 0;
  int32_t silence = 0;
  int32_t length = 0;
  bool outputCreated = false;  // the compress module's Open succeeded in this conversion
};

Job g_job;
std::unique_ptr<EngineWindow> g_window;
LoadedInput g_inputModule;
InputModule g_in{};              // the engine's copy of the input module's record
std::atomic<int32_t> g_inputLoaded{0};
LoadedCompress g_compress;
EncoderSettingsHolder g_settings;
LoadedOutput g_outputPlugin;

void ClearJob() { g_job = Job{}; }

bool InitConvertor() {
  g_window = std::make_unique<EngineWindow>();
  return g_window != nullptr;
}
void DeInitConvertor() { g_window.reset(); }
FxHwnd WindowHandle() { return g_window ? g_window->Handle() : nullptr; }

// ---------------------------------------------------------------- run state

// Flags shared by the task thread, the decode thread, the stop thread and the
// host's thread; every one is an atomic word.
struct RunState {
  std::atomic<int32_t> active{0};        // a decoding run exists
  std::atomic<int32_t> playing{0};       // Play returned 0: Stop may be called
  std::atomic<int32_t> stopRequested{0};
  std::atomic<int32_t> stopping{0};
  std::atomic<int32_t> error{0};
  std::atomic<int32_t> errorCode{0};
  std::atomic<int32_t> finished{0};
  std::atomic<int32_t> endOfStream{0};
  std::atomic<int32_t> previewReached{0};
  std::atomic<int32_t> sinkOpen{0};
  std::atomic<int32_t> closing{0};
  std::atomic<int32_t> stopThreadStarted{0};
  std::atomic<int32_t> volume{0};
  std::atomic<int32_t> preview{0};
  std::atomic<int32_t> silence{0};
  std::atomic<int32_t> bytesPerSecond{0};
  std::atomic<int64_t> bytesWritten{0};
  std::atomic<int32_t> msWritten{0};
  std::atomic<int32_t> length{0};
};
RunState g_run;
std::mutex g_stopThreadMutex;
std::thread g_stopThread;

void JoinStopThread() {
  std::lock_guard<std::mutex> lock(g_stopThreadMutex);
  if (g_stopThread.joinable()) g_stopThread.join();
}

void StopThreadMain() {
  g_run.stopping.store(1);
  if (g_in.Stop) g_in.Stop();
  g_run.finished.store(1);
}

// Starts the stop thread once per run, and only after Play returned.
void StartStopThread() {
  if (!g_run.playing.load()) return;
  if (g_run.stopThreadStarted.exchange(1)) return;
  std::lock_guard<std::mutex> lock(g_stopThreadMutex);
  g_stopThread = std::thread(StopThreadMain);
}

void RequestStop() {
  g_run.stopRequested.store(1);
  StartStopThread();
}

void SetError(int32_t code) {
  g_run.errorCode.store(code);
  g_run.error.store(1);
}

void ResetRun(int32_t volume, int32_t preview, int32_t silence) {
  JoinStopThread();
  g_run.active.store(0);
  g_run.playing.store(0);
  g_run.stopRequested.store(0);
  g_run.stopping.store(0);
  g_run.error.store(0);
  g_run.errorCode.store(0);
  g_run.finished.store(0);
  g_run.endOfStream.store(0);
  g_run.previewReached.store(0);
  g_run.sinkOpen.store(0);
  g_run.closing.store(0);
  g_run.stopThreadStarted.store(0);
  g_run.volume.store(volume);
  g_run.preview.store(preview);
  g_run.silence.store(silence);
  g_run.bytesPerSecond.store(0);
  g_run.bytesWritten.store(0);
  g_run.msWritten.store(0);
  g_run.length.store(0);
}

// ---------------------------------------------------------------- proxy sink

OutputModule *g_consumer = nullptr;  // fixed for the duration of a run
OutputModule g_proxy{};

void ProxyInit() {
  if (g_consumer && g_consumer->Init) g_consumer->Init();
}
void ProxyQuit() {
  if (g_consumer && g_consumer->Quit) g_consumer->Quit();
}

void RequestStopWithError(int32_t code) {
  SetError(code);
  RequestStop();
}

int32_t ProxyOpen(int32_t rate, int32_t channels, int32_t bits, int32_t bufferms, int32_t prebufferms) {
  if (g_consumer->Open && g_consumer->Open(rate, channels, bits, bufferms, prebufferms) < 0) {
    RequestStopWithError(FX_MSG_CANNOT_OPEN_OUTPUT);
    return -1;
  }
  g_run.closing.store(0);
  g_run.sinkOpen.store(1);
  int32_t bytesPerSample = bits / 8;
  int32_t length = g_in.GetLength ? g_in.GetLength() : 0;
  if (length < 0) length = 0;
  g_run.length.store(length);
  g_run.bytesWritten.store(0);
  g_run.msWritten.store(0);
  g_run.bytesPerSecond.store(bytesPerSample * rate * channels);
  if (g_run.preview.load() > 0)
    ProgressRange(g_run.preview.load());
  else if (length > 0)
    ProgressRange(length);
  return 0;
}

bool WriteRefused() {
  return !g_run.sinkOpen.load() || g_run.stopping.load() || g_run.stopRequested.load();
}

int32_t ProxyWrite(const char *buffer, int32_t bytes) {
  if (WriteRefused()) return 0;
  int32_t bps = g_run.bytesPerSecond.load();
  int32_t preview = g_run.preview.load();
  if (preview > 0) {
    int64_t written = g_run.bytesWritten.fetch_add(bytes) + bytes;
    if (static_cast<int64_t>(preview) * bps < written) {
      g_run.previewReached.store(1);
      RequestStop();
      return 0;
    }
  }
  if (bps / 1000 > 0) g_run.msWritten.fetch_add(bytes / (bps / 1000));
  int32_t r = g_consumer->Write ? g_consumer->Write(buffer, bytes) : 0;
  if (r < 0) {
    RequestStopWithError(FX_RESULT_DISK_FULL);
    return -1;
  }
  return r;
}

int32_t ProxyCanWrite() {
  if (WriteRefused()) return 0;
  if (g_consumer->CanWrite == nullptr) return kMaxWrite;
  int32_t n = g_consumer->CanWrite();
  return n > kMaxWrite ? kMaxWrite : n;
}

void AppendSilence() {
  int64_t total = static_cast<int64_t>(g_run.bytesPerSecond.load()) * g_run.silence.load() / 10;
  if (total <= 0 || g_consumer->Write == nullptr) return;
  static const char kZeros[kMaxWrite] = {};
  while (total > 0) {
    int32_t n = total > kMaxWrite ? kMaxWrite : static_cast<int32_t>(total);
    if (g_consumer->Write(kZeros, n) < 0) {
      SetError(FX_RESULT_DISK_FULL);
      return;
    }
    total -= n;
  }
}

void ProxyClose() {
  if (!g_run.sinkOpen.load()) return;
  if (g_run.closing.exchange(1)) return;  // the decode thread and the stop thread may both close
  if (g_run.silence.load() > 0) AppendSilence();
  if (g_consumer->Close) g_consumer->Close();
  g_run.sinkOpen.store(0);
}

int32_t ProxyIsPlaying() { return g_consumer->IsPlaying ? g_consumer->IsPlaying() : 0; }
void ProxyFlush(int32_t t) {
  if (g_consumer->Flush) g_consumer->Flush(t);
}
int32_t ProxyGetOutputTime() { return g_consumer->GetOutputTime ? g_consumer->GetOutputTime() : 0; }
int32_t ProxyGetWrittenTime() { return g_consumer->GetWrittenTime ? g_consumer->GetWrittenTime() : 0; }

// Puts the proxy in front of `consumer` and gives it to the input module.
void InstallProxy(OutputModule *consumer) {
  g_consumer = consumer;
  g_proxy = OutputModule{};
  g_proxy.version = consumer->version;
  g_proxy.description = consumer->description;
  g_proxy.id = consumer->id;
  g_proxy.hMainWindow = consumer->hMainWindow;
  g_proxy.hDllInstance = consumer->hDllInstance;
  g_proxy.Config = consumer->Config;
  g_proxy.About = consumer->About;
  g_proxy.Pause = consumer->Pause;
  g_proxy.SetVolume = consumer->SetVolume;
  g_proxy.SetPan = consumer->SetPan;
  g_proxy.Init = ProxyInit;
  g_proxy.Quit = ProxyQuit;
  g_proxy.Open = ProxyOpen;
  g_proxy.Close = ProxyClose;
  g_proxy.Write = ProxyWrite;
  g_proxy.CanWrite = ProxyCanWrite;
  g_proxy.IsPlaying = ProxyIsPlaying;
  g_proxy.Flush = ProxyFlush;
  g_proxy.GetOutputTime = ProxyGetOutputTime;
  g_proxy.GetWrittenTime = ProxyGetWrittenTime;
  g_inputModule.Record()->outMod = &g_proxy;
  g_in.outMod = &g_proxy;
}

// ---------------------------------------------------------------- conversion sink

struct MdcState {
  WAVEFORMATEX source{};
  WAVEFORMATEX target{};
  bool checkExists = false;
  int32_t blockSize = 0;
  std::vector<char> buffer;
  int32_t filled = 0;
  std::atomic<int32_t> busy{0};
  std::atomic<int32_t> canWrite{0};
};
MdcState g_mdc;
OutputModule g_mdcSink{};

void MdcNothing() {}
void MdcNothingInt(int32_t) {}
int32_t MdcPause(int32_t) { return 0; }
int32_t MdcZero() { return 0; }
int32_t MdcCanWrite() { return 2 * g_mdc.canWrite.load(); }
int32_t MdcIsPlaying() { return g_mdc.busy.load(); }


// True when the output's file name is the input's file name without its
// extension: an output folder gave each source its base name, and a base
// name with a dot of its own ("take-5.1" of "take-5.1.ac3") still needs the
// module's extension.
bool IsSourceBaseName(const std::string &output, const std::string &input) {
  auto out_name = fx::filenames::ExtractOnlyFileName(output);
  auto in_name = fx::filenames::ExtractOnlyFileName(input);
  if (!out_name || !in_name) return false;
  fx::filenames::NameAndExt in = fx::filenames::ExpandNameAndExt(*in_name);
  return in.ext.has_value() && *out_name == in.base;
}

// ---------------------------------------------------------------- window and loop

void HandleWindowMessage(const WindowMessage &m) {
  switch (m.message) {
    case FX_WM_END_OF_STREAM:
    case FX_WM_END_OF_STREAM2:
      g_run.endOfStream.store(1);
      StartStopThread();
      break;
    case FX_WM_READ_ERROR:
      SetError(FX_MSG_DECODER_READ_FAILED);
      RequestStop();
      break;
    default:  // WM_CLOSE, WM_DESTROY and anything else: nothing to do here
      break;
  }
}

void ReportProgress() {
  int32_t preview = g_run.preview.load();
  if (preview > 0) {
    int32_t bps = g_run.bytesPerSecond.load();
    if (bps == 0) return;
    ProgressPosition(static_cast<int32_t>(g_run.bytesWritten.load() / bps));
    return;
  }
  int32_t pos = g_in.GetOutputTime ? g_in.GetOutputTime() : 0;
  if (pos == 0) pos = g_run.msWritten.load();
  ProgressPosition(pos);
}

int32_t DecodingLoop(const std::string &file, int32_t volume, int32_t preview, int32_t silence) {
  ResetRun(volume, preview, silence);
  g_run.active.store(1);
  struct ActiveGuard {
    ~ActiveGuard() { g_run.active.store(0); }
  } guard;
  // An abort that arrived before this run (for example between two passes).
  if (AbortFlag().load()) return FX_RESULT_ABORTED;
  if (g_consumer->SetPan) g_consumer->SetPan(0);
  if (g_consumer->SetVolume) g_consumer->SetVolume(volume);
  if (g_in.Play == nullptr || g_in.Play(file.c_str()) != 0) {
    int32_t last = g_inputModule.LastError();
    return last != 0 ? last : 7;
  }
  g_run.playing.store(1);
  if (g_run.stopRequested.load()) StartStopThread();
  if (g_consumer->SetPan) g_consumer->SetPan(0);
  if (g_consumer->SetVolume) g_consumer->SetVolume(volume);

  auto next_tick = Clock::now() + std::chrono::milliseconds(50);
  for (;;) {
    if (g_run.finished.load()) {
      // Stop has returned, so the decode thread is over; a module that did not
      // close its sink gets it closed here instead of waiting forever.
      if (g_run.sinkOpen.load()) ProxyClose();
      if (!g_run.sinkOpen.load()) break;
    }
    if (auto m = g_window->WaitGet(std::chrono::milliseconds(2))) HandleWindowMessage(*m);
    if (Clock::now() >= next_tick) {
      ReportProgress();
      next_tick = Clock::now() + std::chrono::milliseconds(50);
    }
  }
  JoinStopThread();
  // Messages still queued belong to this run only.
  g_window->Drain([](const WindowMessage &) {});

  if (g_run.stopRequested.load() && !g_run.previewReached.load())
    return g_run.error.load() ? g_run.errorCode.load() : FX_RESULT_ABORTED;
  return g_run.error.load() ? g_run.errorCode.load() : 0;
}

void ReportLoopError(int32_t e) {
  if (e == FX_MSG_CANNOT_OPEN_FILE || e == FX_MSG_CANNOT_OPEN_SOURCE || e == FX_MSG_FILE_NOT_FOUND ||
      e == FX_MSG_NO_INPUT_FILE)
    Error(e, g_job.input);
  else if (e == FX_MSG_CANNOT_OPEN_OUTPUT || e == FX_MSG_CANNOT_WRITE_BUFFER)
    Error(e, g_job.output);
  else
    Error(e, "");
}

// Loads the decoder named by the job, or the one for the input's extension.
// Reports 206, 1 and 3; false ends the task with 95.
bool LoadDecoder() {
  std::optional<std::string> path;
  if (!g_job.decoder.empty()) path = InputModuleByName(g_job.decoder);
  if (path) {
    Message(FX_MSG_DECODER_NAME, g_job.decoder);
  } else {
    Message(FX_MSG_DECODER_NAME, "default");
    path = InputModuleForFile(g_job.input);
    if (!path) {
      Error(FX_MSG_NO_DECODER_FOR_TYPE, g_job.input);
      return false;
    }
  }
  if (!g_inputModule.Load(*path, WindowHandle(), nullptr)) {
    Error(FX_MSG_CANNOT_LOAD_DECODER, *path);
    return false;
  }
  g_in = *g_inputModule.Record();
  g_inputLoaded.store(1);
  DeleteStaleSettingFiles();
  return true;
}

void UnloadDecoder() {
  g_inputLoaded.store(0);
  g_inputModule.Unload();
  g_in = InputModule{};
}

bool LoadEncoder(const std::string &name) {
  auto path = CompressModuleByName(name);
  if (!path || !g_compress.Load(*path, name, FrequencyCheck)) return false;
  return true;
}

void FreeSettings() {
  g_settings.Reset();
}

std::string ParamString(EncoderSettings *settings) {
  std::vector<char> text(FX_PARAM_STRING_BUFFER, '\0');
  char *p = text.data();
  if (g_compress.Record()->ToParamString) g_compress.Record()->ToParamString(settings, &p);
  text.back() = '\0';
  return text.data();
}

// Applies the job's decoder parameters: accepted gives message 62 (with the
// module's own current string when asked for and available), refused gives
// error 63 and the module's defaults.
void ApplyDecoderParams(bool report_module_string) {
  InputModuleEx *ex = g_inputModule.Ex();
  if (g_job.decoderParams.empty() || ex == nullptr || ex->SetParams == nullptr) return;
  if (ex->SetParams(g_job.decoderParams.c_str()) == 0) {
    Error(FX_MSG_DECODER_PARAMS_ERROR, g_job.decoderParams);
    if (ex->ResetParams) ex->ResetParams();
    return;
  }
  if (report_module_string && ex->GetParams) {
    char params[FX_PARAMS_BUFFER] = {};
    ex->GetParams(params);
    params[FX_PARAMS_BUFFER - 1] = '\0';
    Message(FX_MSG_DECODER_PARAMS, params);
  } else {
    Message(FX_MSG_DECODER_PARAMS, g_job.decoderParams);
  }
}

int32_t ConvertOneFileBody() {
  if (!LoadDecoder()) return FX_RESULT_FAILED;
  if (!LoadEncoder(g_job.encoder)) {
    Error(FX_MSG_CANNOT_LOAD_ENCODER, g_job.encoder);
    return FX_RESULT_FAILED;
  }
  CompressModule *cm = g_compress.Record();
  g_settings.Reset(cm);
  g_inputModule.Init();
  g_compress.Init();
  if (cm->priority) *cm->priority = g_job.priority;

  if (!g_job.encoderParams.empty()) {
    int32_t changed = 0;
    if (cm->Parse == nullptr || cm->Parse(g_job.encoderParams.c_str(), g_settings.Slot(), &changed) == 0) {
      Error(FX_MSG_WRONG_ENCODER_PARAMS, g_job.encoderParams);
      return FX_RESULT_FAILED;
    }
    if (changed == 1) {
      Error(FX_MSG_VALUES_CHANGED);
      Message(FX_MSG_ENCODER_PARAMS, ParamString(g_settings.Get()));
      Print("\n");
    }
  } else if (cm->GetDefault) {
    cm->GetDefault(g_settings.Slot());
  }

  char title[512] = {};
  int32_t length = 0;
  if (g_in.GetFileInfo) g_in.GetFileInfo(g_job.input.c_str(), title, &length);
  if (length > 0) {
    g_job.length = length;
    ProgressRange(length);
    ProgressPosition(0);
  } else if (g_inputModule.IsOwn()) {
    int32_t last = g_inputModule.LastError();
    if (last != 0) {
      Error(last);
      Error(FX_MSG_CANNOT_OPEN_FILE, g_job.input);
      return last;
    }
    return FX_RESULT_FAILED;
  }

  InstallProxy(MDC_InitModOutValues());

  ApplyDecoderParams(false);

  int32_t e = DecodingLoop(g_job.input, 0, g_job.preview, g_job.silence);
  if (e != 0) {
    ReportLoopError(e);
    return FX_RESULT_FAILED;
  }
  while (cm->TwoPass && cm->TwoPass() != 0) {
    Message(FX_MSG_TWO_PASS);
    MDC_InitModOutValues();
    e = DecodingLoop(g_job.input, 0, g_job.preview, g_job.silence);
    if (e != 0) {
      ReportLoopError(e);
      return FX_RESULT_FAILED;
    }
  }
  return FX_RESULT_COMPLETED;
}

}  // namespace

// ---------------------------------------------------------------- conversion sink

OutputModule *MDC_InitModOutValues() {
  g_mdc.source = WAVEFORMATEX{};
  g_mdc.target = WAVEFORMATEX{};
  g_mdc.checkExists = false;
  g_mdc.blockSize = 0;
  g_mdc.buffer.clear();
  g_mdc.filled = 0;
  g_mdc.busy.store(0);
  g_mdc.canWrite.store(0);
  g_mdcSink = OutputModule{};
  g_mdcSink.version = FX_OUTPUT_MIN_VERSION;
  g_mdcSink.description = "Corvex conversion sink";
  g_mdcSink.id = FX_OUTPUT_ENGINE_ID;
  g_mdcSink.hMainWindow = WindowHandle();
  g_mdcSink.Init = MdcNothing;
  g_mdcSink.Quit = MdcNothing;
  g_mdcSink.Open = MDC_Out_Open;
  g_mdcSink.Close = MDC_Out_Close;
  g_mdcSink.Write = MDC_Out_Write;
  g_mdcSink.CanWrite = MdcCanWrite;
  g_mdcSink.IsPlaying = MdcIsPlaying;
  g_mdcSink.Pause = MdcPause;
  g_mdcSink.SetVolume = MdcNothingInt;
  g_mdcSink.SetPan = MdcNothingInt;
  g_mdcSink.Flush = MdcNothingInt;
  g_mdcSink.GetOutputTime = MdcZero;
  g_mdcSink.GetWrittenTime = MdcZero;
  return &g_mdcSink;
}

int32_t MDC_Out_Open(int32_t rate, int32_t channels, int32_t bits, int32_t, int32_t) {
  CompressModule *cm = g_compress.Record();
  if (cm == nullptr || cm->Open == nullptr) return -1;
  g_mdc.source = MakePcmFormat(rate, channels, bits);
  const char *extension = cm->extension ? cm->extension : "";
  if (!fx::filenames::GetFileExtension(g_job.output)) {
    const std::string &source = g_job.input;
    g_job.output = fx::filenames::AddIfNoExtension(g_job.output, extension, &source);
  } else if (IsSourceBaseName(g_job.output, g_job.input)) {
    g_job.output = fx::filenames::AddFileExtension(g_job.output, extension);
  }
  fx::filenames::CreateMultiLevelFolder(g_job.output);
  g_mdc.target = g_mdc.source;
  int32_t flag = 0;
  int32_t r = cm->Open(g_job.output.c_str(), g_settings.Get(), &g_mdc.target, &flag);
  if (r != 0) {
    Error(r, g_job.output);
    return -1;
  }
  g_job.outputCreated = true;
  if (flag == 1) g_mdc.target = MakePcmFormat(44100, 2, 16);
  if (!CanConvertPcm(g_mdc.source, g_mdc.target)) return -1;
  g_mdc.checkExists = true;
  g_mdc.blockSize = cm->BlockSize ? cm->BlockSize() : 0;
  if (g_mdc.blockSize <= 0) return -1;
  g_mdc.buffer.assign(static_cast<size_t>(g_mdc.blockSize), '\0');
  g_mdc.filled = 0;
  g_mdc.busy.store(0);
  g_mdc.canWrite.store(g_mdc.blockSize);
  return 0;
}

int32_t MDC_Out_Write(const char *buffer, int32_t bytes) {
  CompressModule *cm = g_compress.Record();
  if (cm == nullptr || cm->WriteBlock == nullptr || !g_mdc.checkExists) return 0;
  if (bytes <= 4) return 0;
  g_mdc.busy.store(1);
  g_mdc.canWrite.store(0);
  int32_t result = 0;
  while (bytes > 0) {
    int32_t n = g_mdc.blockSize - g_mdc.filled;
    if (n > bytes) n = bytes;
    std::memcpy(g_mdc.buffer.data() + g_mdc.filled, buffer, static_cast<size_t>(n));
    g_mdc.filled += n;
    buffer += n;
    bytes -= n;
    if (g_mdc.filled == g_mdc.blockSize) {
      g_mdc.filled = 0;
      if (cm->WriteBlock(g_mdc.buffer.data()) != 0) {
        Error(FX_MSG_CANNOT_WRITE_BUFFER, g_job.output);
        result = -1;
        break;
      }
    }
  }
  g_mdc.busy.store(0);
  g_mdc.canWrite.store(kMaxWrite);
  return result;
}

void MDC_Out_Close() {
  CompressModule *cm = g_compress.Record();
  if (cm != nullptr && cm->Close && g_mdc.checkExists) {
    if (g_mdc.filled > 0 && cm->WriteLast &&
        cm->WriteLast(g_mdc.buffer.data(), g_mdc.filled) != 0) {
      Error(FX_MSG_CANNOT_WRITE_BUFFER, g_job.output);
      SetError(FX_RESULT_DISK_FULL);
    }
    cm->Close();
  }
  g_mdc.checkExists = false;
  g_mdc.filled = 0;
  g_mdc.buffer.clear();
  g_mdc.buffer.shrink_to_fit();
}

bool InputModuleLoaded() { return g_inputLoaded.load() != 0; }

// ---------------------------------------------------------------- frequency check

int32_t CorrectedRate(int32_t mode, int32_t s, int32_t t, bool *incorrect) {
  auto in = [](int32_t v, std::initializer_list<int32_t> set) {
    for (int32_t x : set)
      if (x == v) return true;
    return false;
  };
  bool bad = (in(s, {8000, 16000, 32000, 48000}) && in(t, {11025, 22050, 44100})) ||
             (in(s, {11025, 22050, 44100}) && in(t, {8000, 16000, 32000, 48000}));
  if (incorrect) *incorrect = bad;
  switch (mode) {
    case 1:
      if (!bad) return t;
      switch (t) {
        case 8000: return 11025;
        case 11025: return s < t ? 16000 : 8000;
        case 16000: return s < t ? 22050 : 11025;
        case 22050: return s < t ? 32000 : 16000;
        case 32000: return s < t ? 44100 : 22050;
        case 48000: return 44100;
        default: return s;
      }
    case 2: return bad ? s : t;
    case 3: return s;
    default: return t;
  }
}

void FrequencyCheck(int32_t s, int32_t t) {
  bool bad = false;
  int32_t mode = g_job.frequencyMode;
  int32_t rate = CorrectedRate(mode, s, t, &bad);
  CompressModule *cm = g_compress.Record();
  if (mode == 0) {
    if (bad) {
      char text[64];
      std::snprintf(text, sizeof text, "%d -> %d", s, t);
      Error(FX_MSG_FREQUENCY_WARNING, text);
    }
    return;
  }
  bool change = (mode == 3) ? s != t : bad;
  if (!change || cm == nullptr) return;
  if (mode >= 1 && mode <= 3 && cm->SetRate) cm->SetRate(g_settings.Get(), 1, rate);
  Error(FX_MSG_FREQUENCY_FIXED);
  Message(FX_MSG_ENCODER_PARAMS, ParamString(g_settings.Get()));
}

// ---------------------------------------------------------------- tasks

int32_t RunConvertTask(TaskArgs &task) {
  ClearJob();
  CopyHostCallbacks();
  if (!InitConvertor()) return FX_RESULT_FAILED;
  LoadWinampListIfNeeded();
  g_job.preview = task.preview;
  g_job.silence = task.silence;
  if (task.encoder == "AUTO") {
    const ModuleEntry *e = CompressModuleForFile(task.output);
    if (e == nullptr) {
      Error(FX_MSG_NO_ENCODER_FOR_FILE, task.output);
      DeInitConvertor();
      return FX_RESULT_FAILED;
    }
    task.encoder = ModuleBaseName(e->path);
  }
  g_job.encoder = task.encoder;
  g_job.encoderParams = task.encoderParams;
  g_job.decoderParams = task.decoderParams;
  g_job.decoder = task.decoder;
  g_job.input = task.input;
  g_job.output = task.output;
  Message(FX_MSG_ENCODER_NAME, g_job.encoder);
  Message(FX_MSG_ENCODER_PARAMS, g_job.encoderParams.empty() ? std::string("default settings") : g_job.encoderParams);
  Message(FX_MSG_INPUT_FILE, g_job.input);
  Message(FX_MSG_OUTPUT_FILE, g_job.output);
  g_job.priority = task.priority > 5 ? 5 : (task.priority < 0 ? 0 : task.priority);
  g_job.frequencyMode = task.frequencyMode;
  Message(FX_MSG_PRIORITY, fx::engine::PriorityName(g_job.priority));

  int32_t result = ConvertOneFileBody();
  FreeSettings();
  UnloadDecoder();
  g_compress.Unload();
  // A conversion that did not complete leaves no output that looks complete.
  if (result != FX_RESULT_COMPLETED && g_job.outputCreated) unlink(g_job.output.c_str());

  if (result == FX_RESULT_COMPLETED) {
    ProgressRange(100);
    ProgressPosition(200);
    TaskArgs done = task;
    done.output = g_job.output;  // the name the conversion sink completed
    if (task.copyTags) RunCopyTagsStep(done);
    if (task.setTags) {
      Print("\n");
      result = RunSetTagsStep(done, done.output);
    }
    if (task.deleteSource) {
      unlink(task.input.c_str());
      Message(FX_MSG_DELETING_SOURCE, task.input);
    }
  }
  Print("\n");
  DeInitConvertor();
  ClearJob();
  return result;
}

namespace {

int32_t WinampPlayOneFile() {
  if (!LoadDecoder()) return FX_RESULT_FAILED;
  bool fresh = false;
  if (!g_outputPlugin.IsLoaded()) {
    auto path = OutputPluginByName(kPlayOutputName);
    if (!path || !g_outputPlugin.Load(*path, WindowHandle())) {
      Error(FX_MSG_CANNOT_LOAD_ENCODER, kPlayOutputName);
      UnloadDecoder();
      return FX_RESULT_FAILED;
    }
    fresh = true;
  }
  InstallProxy(g_outputPlugin.Record());
  if (fresh) g_outputPlugin.Init();
  g_inputModule.Init();
  char title[512] = {};
  int32_t length = 0;
  if (g_in.GetFileInfo) g_in.GetFileInfo(g_job.input.c_str(), title, &length);
  if (length > 0) {
    ProgressRange(length);
    ProgressPosition(0);
  }
  ApplyDecoderParams(true);
  int32_t e = DecodingLoop(g_job.input, 255, g_job.preview, 0);
  g_outputPlugin.Unload();
  UnloadDecoder();
  return e != 0 ? FX_RESULT_FAILED : FX_RESULT_COMPLETED;
}

}  // namespace

// The common start of the play and information tasks: a fresh job with the
// task's input, decoder and its parameters, the window, the Winamp list and
// message 201. False when the window cannot be made.
static bool BeginDecoderTask(const TaskArgs &task) {
  ClearJob();
  CopyHostCallbacks();
  if (!InitConvertor()) return false;
  LoadWinampListIfNeeded();
  g_job.decoderParams = task.decoderParams;
  g_job.input = task.input;
  g_job.decoder = task.decoder;
  g_job.preview = task.preview;
  Message(FX_MSG_INPUT_FILE, g_job.input);
  return true;
}

int32_t RunPlayTask(const TaskArgs &task) {
  if (!BeginDecoderTask(task)) return FX_RESULT_FAILED;
  g_job.priority = task.priority > 5 ? 5 : task.priority;
  g_job.frequencyMode = task.frequencyMode;
  int32_t result = WinampPlayOneFile();
  if (result == FX_RESULT_COMPLETED) {
    ProgressRange(100);
    ProgressPosition(200);
  }
  Print("\n");
  DeInitConvertor();
  ClearJob();
  return result;
}

int32_t RunShowInfoTask(const TaskArgs &task) {
  if (!BeginDecoderTask(task)) return FX_RESULT_FAILED;
  if (LoadDecoder()) {
    g_inputModule.Init();
    InputModuleEx *ex = g_inputModule.Ex();
    if (ex && ex->GetInfo) {
      InfoLine ***lines = ex->GetInfo(g_job.input.c_str());
      if (lines && *lines) {
        bool any = false;
        for (InfoLine **l = *lines; *l; ++l)
          if ((*l)->text) any = true;
        if (any) {
          Message(FX_MSG_EXT_INFO_BEGIN);
          for (InfoLine **l = *lines; *l; ++l)
            if ((*l)->text) Message(FX_MSG_TEXT, (*l)->text);
          Message(FX_MSG_EXT_INFO_END);
        }
      }
    }
    UnloadDecoder();
  }
  Print("\n");
  DeInitConvertor();
  ClearJob();
  return FX_RESULT_COMPLETED;
}

int32_t RunTestEncoderTask(TaskArgs &task) {
  g_job.silence = 0;
  CopyHostCallbacks();
  if (!InitConvertor()) return FX_MSG_CANNOT_INIT;
  LoadWinampListIfNeeded();
  LoadedCompress &module = g_compress;
  auto reload = [&]() {
    auto path = CompressModuleByName(task.encoder);
    return path && module.Load(*path, task.encoder, FrequencyCheck);
  };
  if (!reload()) {
    DeInitConvertor();
    return FX_RESULT_FAILED;
  }
  char header[512];
  std::snprintf(header, sizeof header,
                "Test encoder : %s\n----------------------------------------------------------\n",
                task.encoder.c_str());
  Print(header);
  std::string folder = task.output;
  int32_t result = FX_RESULT_COMPLETED;
  for (int32_t index = 0;; ++index) {
    TestPreset preset{};
    CompressModule *cm = module.Record();
    if (cm->GetTestPreset == nullptr || cm->GetTestPreset(&preset, index) != 1) break;
    std::string out = folder;
    if (!out.empty() && out.back() != '/') out += '/';
    out += preset.name ? preset.name : "";
    if (!fx::filenames::GetFileExtension(out)) {
      const std::string star = "*.*";
      out = fx::filenames::AddIfNoExtension(out, cm->extension ? cm->extension : "", &star);
    }
    TaskArgs one = task;
    one.output = out;
    one.encoderParams = preset.params ? preset.params : "";
    module.Unload();
    DeInitConvertor();
    result = RunConvertTask(one);
    LastResult().store(result);
    // An aborted conversion ends with 95; the abort flag ends the test too.
    if (result == FX_RESULT_ABORTED || AbortFlag().load()) return FX_RESULT_ABORTED;
    Message(result);
    Print("\n");
    InitConvertor();
    if (!reload()) {
      DeInitConvertor();
      return FX_RESULT_FAILED;
    }
  }
  module.Unload();
  DeInitConvertor();
  return result;
}

// ---------------------------------------------------------------- host calls during a run

void AbortPlay() {
  if (InputModuleLoaded() && g_run.active.load()) RequestStop();
}

int32_t SetDecoderParamsNow(const char *text) {
  if (!InputModuleLoaded()) return 0;
  InputModuleEx *ex = g_inputModule.Ex();
  if (ex == nullptr || ex->SetParams == nullptr) return 0;
  return ex->SetParams(text ? text : "");
}

void SeekNow(int32_t position) {
  if (!g_run.active.load() || !g_run.playing.load()) return;
  if (g_in.SetOutputTime) g_in.SetOutputTime(position);
  if (g_run.sinkOpen.load()) ProxyFlush(position);
}

int32_t OutputTimeNow() {
  if (!g_run.active.load() || !g_run.sinkOpen.load() || g_run.stopRequested.load() ||
      g_run.endOfStream.load())
    return 0;
  return ProxyGetOutputTime();
}

int32_t WrittenTimeNow() {
  if (!g_run.active.load() || !g_run.sinkOpen.load() || g_run.stopRequested.load() ||
      g_run.endOfStream.load())
    return 0;
  return ProxyGetWrittenTime();
}

}  // namespace fx::engine
