// The conversion pipeline: the job and run state, the engine window and the
// wait loop, stopping through the stop thread, the proxy sink, the
// conversion sink and the task handlers for conversion, play, extended
// information and the encoder test.
#include "pipeline.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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
#include "engine.h"
#include "ferrox/corvex.h"
#include "ferrox/input_report.h"
#include "host.h"
#include "lang/task.h"
#include "modules.h"
#include "registry.h"
#include "run.h"
#include "tasks.h"

using namespace fx::pcmconv;
using namespace fx::platform;

namespace fx::engine {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kMaxWrite = 8192;

// ---------------------------------------------------------------- the current run

// The run of the task in progress. The sinks and the frequency check reach it
// from the decode thread (the run outlives its decoding runs); the host's
// calls during a command (abort, seek, times) hold g_hostCallMutex, under
// which a run also stops being current.
std::atomic<Run *> g_current{nullptr};
std::mutex g_hostCallMutex;

Run &R() { return *g_current.load(); }

FxHwnd WindowHandle() { return R().window ? R().window->Handle() : nullptr; }

// -CPU as the scheduler's priority of the conversion: 0 leaves the thread as
// it is, 1..4 raise its nice level to 5, 10, 15 and 19, 5 puts it in the idle
// class at nice 19. Applied to the decode thread, which does the decoding and
// encoding and ends with its run: niceness cannot be lowered again by an
// unprivileged process, so the host's own threads are never touched.
void ApplyPriority(int32_t priority) {
  static constexpr int kNice[] = {0, 5, 10, 15, 19, 19};
  if (priority <= 0) return;
  if (priority > 5) priority = 5;
  const id_t thread = static_cast<id_t>(gettid());
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, thread);
  if (errno == 0 && current < kNice[priority]) setpriority(PRIO_PROCESS, thread, kNice[priority]);
  if (priority == 5) {
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
  }
}

void JoinStopThread() {
  std::lock_guard<std::mutex> lock(R().stopThreadMutex);
  if (R().stopThread.joinable()) R().stopThread.join();
}

void StopThreadMain() {
  R().flags.stopping.store(1);
  if (R().in.Stop) R().in.Stop();
  R().flags.finished.store(1);
}

// Starts the stop thread once per run, and only after Play returned.
void StartStopThread() {
  if (!R().flags.playing.load()) return;
  if (R().flags.stopThreadStarted.exchange(1)) return;
  std::lock_guard<std::mutex> lock(R().stopThreadMutex);
  R().stopThread = std::thread(StopThreadMain);
}

void RequestStop() {
  R().flags.stopRequested.store(1);
  StartStopThread();
}

void SetError(int32_t code) {
  R().flags.errorCode.store(code);
  R().flags.error.store(1);
}

void ResetRun(int32_t volume, int32_t preview, int32_t silence) {
  JoinStopThread();
  R().flags.active.store(0);
  R().flags.playing.store(0);
  R().flags.stopRequested.store(0);
  R().flags.stopping.store(0);
  R().flags.error.store(0);
  R().flags.errorCode.store(0);
  R().flags.finished.store(0);
  R().flags.endOfStream.store(0);
  R().flags.previewReached.store(0);
  R().flags.sinkOpen.store(0);
  R().flags.closing.store(0);
  R().flags.stopThreadStarted.store(0);
  R().flags.volume.store(volume);
  R().flags.preview.store(preview);
  R().flags.silence.store(silence);
  R().flags.bytesPerSecond.store(0);
  R().flags.bytesWritten.store(0);
  R().flags.msWritten.store(0);
  R().flags.length.store(0);
}

// ---------------------------------------------------------------- proxy sink

void ProxyInit() {
  if (R().consumer && R().consumer->Init) R().consumer->Init();
}
void ProxyQuit() {
  if (R().consumer && R().consumer->Quit) R().consumer->Quit();
}

void RequestStopWithError(int32_t code) {
  SetError(code);
  RequestStop();
}

int32_t ProxyOpen(int32_t rate, int32_t channels, int32_t bits, int32_t bufferms, int32_t prebufferms) {
  if (R().consumer->Open && R().consumer->Open(rate, channels, bits, bufferms, prebufferms) < 0) {
    // A sink that reported its failure already set the cause.
    if (!R().flags.error.load()) SetError(FX_MSG_CANNOT_OPEN_OUTPUT);
    RequestStop();
    return -1;
  }
  R().flags.closing.store(0);
  R().flags.sinkOpen.store(1);
  int32_t bytesPerSample = bits / 8;
  int32_t length = R().in.GetLength ? R().in.GetLength() : 0;
  if (length < 0) length = 0;
  R().flags.length.store(length);
  R().flags.bytesWritten.store(0);
  R().flags.msWritten.store(0);
  R().flags.bytesPerSecond.store(bytesPerSample * rate * channels);
  if (R().flags.preview.load() > 0)
    ProgressRange(R().flags.preview.load());
  else if (length > 0)
    ProgressRange(length);
  return 0;
}

bool WriteRefused() {
  return !R().flags.sinkOpen.load() || R().flags.stopping.load() || R().flags.stopRequested.load();
}

int32_t ProxyWrite(const char *buffer, int32_t bytes) {
  if (WriteRefused()) return 0;
  int32_t bps = R().flags.bytesPerSecond.load();
  int32_t preview = R().flags.preview.load();
  if (preview > 0) {
    int64_t written = R().flags.bytesWritten.fetch_add(bytes) + bytes;
    if (static_cast<int64_t>(preview) * bps < written) {
      R().flags.previewReached.store(1);
      RequestStop();
      return 0;
    }
  }
  if (bps / 1000 > 0) R().flags.msWritten.fetch_add(bytes / (bps / 1000));
  // The first write of a conversion on this thread sets its priority.
  thread_local bool prioritySet = false;
  if (!prioritySet && R().consumer == &R().mdcSink) {
    ApplyPriority(R().task.priority);
    prioritySet = true;
  }
  int32_t r = R().consumer->Write ? R().consumer->Write(buffer, bytes) : 0;
  if (r < 0) {
    RequestStopWithError(FX_RESULT_DISK_FULL);
    return -1;
  }
  return r;
}

int32_t ProxyCanWrite() {
  if (WriteRefused()) return 0;
  if (R().consumer->CanWrite == nullptr) return kMaxWrite;
  int32_t n = R().consumer->CanWrite();
  return n > kMaxWrite ? kMaxWrite : n;
}

void AppendSilence() {
  int64_t total = static_cast<int64_t>(R().flags.bytesPerSecond.load()) * R().flags.silence.load() / 10;
  if (total <= 0 || R().consumer->Write == nullptr) return;
  static const char kZeros[kMaxWrite] = {};
  while (total > 0) {
    int32_t n = total > kMaxWrite ? kMaxWrite : static_cast<int32_t>(total);
    if (R().consumer->Write(kZeros, n) < 0) {
      SetError(FX_RESULT_DISK_FULL);
      return;
    }
    total -= n;
  }
}

void ProxyClose() {
  if (!R().flags.sinkOpen.load()) return;
  if (R().flags.closing.exchange(1)) return;  // the decode thread and the stop thread may both close
  if (R().flags.silence.load() > 0) AppendSilence();
  if (R().consumer->Close) R().consumer->Close();
  R().flags.sinkOpen.store(0);
}

int32_t ProxyIsPlaying() { return R().consumer->IsPlaying ? R().consumer->IsPlaying() : 0; }
void ProxyFlush(int32_t t) {
  if (R().consumer->Flush) R().consumer->Flush(t);
}
int32_t ProxyGetOutputTime() { return R().consumer->GetOutputTime ? R().consumer->GetOutputTime() : 0; }
int32_t ProxyGetWrittenTime() { return R().consumer->GetWrittenTime ? R().consumer->GetWrittenTime() : 0; }

// Puts the proxy in front of `consumer` and gives it to the input module.
void InstallProxy(OutputModule *consumer) {
  R().consumer = consumer;
  R().proxy = OutputModule{};
  R().proxy.version = consumer->version;
  R().proxy.description = consumer->description;
  R().proxy.id = consumer->id;
  R().proxy.hMainWindow = consumer->hMainWindow;
  R().proxy.hDllInstance = consumer->hDllInstance;
  R().proxy.Config = consumer->Config;
  R().proxy.About = consumer->About;
  R().proxy.Pause = consumer->Pause;
  R().proxy.SetVolume = consumer->SetVolume;
  R().proxy.SetPan = consumer->SetPan;
  R().proxy.Init = ProxyInit;
  R().proxy.Quit = ProxyQuit;
  R().proxy.Open = ProxyOpen;
  R().proxy.Close = ProxyClose;
  R().proxy.Write = ProxyWrite;
  R().proxy.CanWrite = ProxyCanWrite;
  R().proxy.IsPlaying = ProxyIsPlaying;
  R().proxy.Flush = ProxyFlush;
  R().proxy.GetOutputTime = ProxyGetOutputTime;
  R().proxy.GetWrittenTime = ProxyGetWrittenTime;
  R().inputModule.Record()->outMod = &R().proxy;
  R().in.outMod = &R().proxy;
}

// ---------------------------------------------------------------- conversion sink

void MdcNothing() {}
void MdcNothingInt(int32_t) {}
int32_t MdcPause(int32_t) { return 0; }
int32_t MdcZero() { return 0; }
int32_t MdcCanWrite() { return 2 * R().mdc.canWrite.load(); }
int32_t MdcIsPlaying() { return R().mdc.busy.load(); }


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

// The name the conversion sink writes: the module's extension added to an
// output without one, or to a source's base name.
std::string FinalOutputName(const std::string &output, const std::string &input, const char *extension) {
  if (!fx::filenames::GetFileExtension(output)) return fx::filenames::AddIfNoExtension(output, extension, &input);
  if (IsSourceBaseName(output, input)) return fx::filenames::AddFileExtension(output, extension);
  return output;
}


// ---------------------------------------------------------------- window and loop

void HandleWindowMessage(const WindowMessage &m) {
  switch (m.message) {
    case FX_WM_END_OF_STREAM:
    case FX_WM_END_OF_STREAM2:
      R().flags.endOfStream.store(1);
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
  int32_t preview = R().flags.preview.load();
  if (preview > 0) {
    int32_t bps = R().flags.bytesPerSecond.load();
    if (bps == 0) return;
    ProgressPosition(static_cast<int32_t>(R().flags.bytesWritten.load() / bps));
    return;
  }
  int32_t pos = R().in.GetOutputTime ? R().in.GetOutputTime() : 0;
  if (pos == 0) pos = R().flags.msWritten.load();
  ProgressPosition(pos);
}

int32_t DecodingLoop(const std::string &file, int32_t volume, int32_t preview, int32_t silence) {
  ResetRun(volume, preview, silence);
  R().flags.active.store(1);
  struct ActiveGuard {
    ~ActiveGuard() { R().flags.active.store(0); }
  } guard;
  // An abort that arrived before this run (for example between two passes).
  if (AbortFlag().load()) return FX_RESULT_ABORTED;
  if (R().consumer->SetPan) R().consumer->SetPan(0);
  if (R().consumer->SetVolume) R().consumer->SetVolume(volume);
  if (R().in.Play == nullptr || R().in.Play(file.c_str()) != 0) {
    // The sink refused to open: that is the cause, not the source.
    if (R().flags.error.load()) return R().flags.errorCode.load();
    int32_t last = R().inputModule.LastError();
    return last != 0 ? last : 7;
  }
  R().flags.playing.store(1);
  if (R().flags.stopRequested.load()) StartStopThread();
  if (R().consumer->SetPan) R().consumer->SetPan(0);
  if (R().consumer->SetVolume) R().consumer->SetVolume(volume);

  auto next_tick = Clock::now() + std::chrono::milliseconds(50);
  for (;;) {
    if (R().flags.finished.load()) {
      // Stop has returned, so the decode thread is over; a module that did not
      // close its sink gets it closed here instead of waiting forever.
      if (R().flags.sinkOpen.load()) ProxyClose();
      if (!R().flags.sinkOpen.load()) break;
    }
    if (auto m = R().window->WaitGet(std::chrono::milliseconds(2))) HandleWindowMessage(*m);
    if (Clock::now() >= next_tick) {
      ReportProgress();
      next_tick = Clock::now() + std::chrono::milliseconds(50);
    }
  }
  JoinStopThread();
  // Messages still queued belong to this run only.
  R().window->Drain([](const WindowMessage &) {});

  if (R().flags.stopRequested.load() && !R().flags.previewReached.load())
    return R().flags.error.load() ? R().flags.errorCode.load() : FX_RESULT_ABORTED;
  return R().flags.error.load() ? R().flags.errorCode.load() : 0;
}

// Why the input module could not open the task's input, after the file's
// name: the system's reason when the file cannot be read, else that it holds
// no data the module can decode.
std::string InputFailure() {
  const std::string &input = R().task.input;
  if (access(input.c_str(), R_OK) != 0) return input + ": " + std::strerror(errno);
  const std::string detail = R().inputModule.FailureDetail();
  return input + ": " + (detail.empty() ? "invalid data (no stream the decoder can read)" : detail);
}

void ReportLoopError(int32_t e) {
  if (e == FX_RESULT_FAILED) return;  // reported where it happened
  if (e == FX_MSG_CANNOT_OPEN_FILE || e == FX_MSG_CANNOT_OPEN_SOURCE || e == FX_MSG_FILE_NOT_FOUND ||
      e == FX_MSG_NO_INPUT_FILE)
    Error(e, InputFailure());
  else if (e == FX_MSG_CANNOT_OPEN_OUTPUT || e == FX_MSG_CANNOT_WRITE_BUFFER)
    Error(e, R().output);
  else
    Error(e, "");
}

// Loads the decoder named by the job, or the one for the input's extension.
// Reports 206, 1 and 3; false ends the task with 95.
bool LoadDecoder() {
  std::optional<std::string> path;
  if (!R().task.decoder.empty()) path = InputModuleByName(R().task.decoder);
  if (path) {
    Message(FX_MSG_DECODER_NAME, R().task.decoder);
  } else {
    Message(FX_MSG_DECODER_NAME, "default");
    path = InputModuleForFile(R().task.input);
    if (!path) {
      Error(FX_MSG_NO_DECODER_FOR_TYPE, R().task.input);
      return false;
    }
  }
  if (!R().inputModule.Load(*path, WindowHandle(), nullptr)) {
    Error(FX_MSG_CANNOT_LOAD_DECODER, *path);
    return false;
  }
  R().in = *R().inputModule.Record();
  R().inputLoaded.store(1);
  DeleteStaleSettingFiles();
  return true;
}

void UnloadDecoder() {
  R().inputLoaded.store(0);
  R().inputModule.Unload();
  R().in = InputModule{};
}

// Loads the task's compress module: the file found for AUTO, else the one
// its name resolves to.
bool LoadEncoder() {
  Run &run = R();
  if (run.encoderPath.empty()) {
    auto path = CompressModuleByName(run.task.encoder);
    if (!path) return false;
    run.encoderPath = *path;
  }
  return run.compress.Load(run.encoderPath, run.task.encoder, FrequencyCheck);
}

std::string ParamString(EncoderSettings *settings) {
  std::vector<char> text(FX_PARAM_STRING_BUFFER, '\0');
  char *p = text.data();
  if (R().compress.Record()->ToParamString) R().compress.Record()->ToParamString(settings, &p);
  text.back() = '\0';
  return text.data();
}

// Applies the job's decoder parameters: accepted gives message 62 (with the
// module's own current string when asked for and available), refused gives
// error 63 and the module's defaults.
void ApplyDecoderParams(bool report_module_string) {
  InputModuleEx *ex = R().inputModule.Ex();
  if (R().task.decoderParams.empty() || ex == nullptr || ex->SetParams == nullptr) return;
  if (ex->SetParams(R().task.decoderParams.c_str()) == 0) {
    Error(FX_MSG_DECODER_PARAMS_ERROR, R().task.decoderParams);
    if (ex->ResetParams) ex->ResetParams();
    return;
  }
  if (report_module_string && ex->GetParams) {
    char params[FX_PARAMS_BUFFER] = {};
    ex->GetParams(params);
    params[FX_PARAMS_BUFFER - 1] = '\0';
    Message(FX_MSG_DECODER_PARAMS, params);
  } else {
    Message(FX_MSG_DECODER_PARAMS, R().task.decoderParams);
  }
}

int32_t ConvertOneFileBody() {
  if (!LoadDecoder()) return FX_RESULT_FAILED;
  if (!LoadEncoder()) {
    Error(FX_MSG_CANNOT_LOAD_ENCODER, R().task.encoder);
    return FX_RESULT_FAILED;
  }
  CompressModule *cm = R().compress.Record();
  if (TheEngine().consoleOptions.load() & FX_CONSOLE_NO_CLOBBER) {
    const std::string name = FinalOutputName(R().output, R().task.input, cm->extension ? cm->extension : "");
    if (access(name.c_str(), F_OK) == 0) {
      RawText("The output file exists and is kept (no-clobber): " + name + "\n");
      return FX_RESULT_SKIPPED;
    }
  }
  R().settings.Reset(cm);
  R().inputModule.Init();
  R().compress.Init();
  if (cm->priority) *cm->priority = R().task.priority;

  if (!R().task.encoderParams.empty()) {
    int32_t changed = 0;
    if (cm->Parse == nullptr || cm->Parse(R().task.encoderParams.c_str(), R().settings.Slot(), &changed) == 0) {
      Error(FX_MSG_WRONG_ENCODER_PARAMS, R().task.encoderParams);
      return FX_RESULT_FAILED;
    }
    if (changed == 1) {
      Error(FX_MSG_VALUES_CHANGED);
      Message(FX_MSG_ENCODER_PARAMS, ParamString(R().settings.Get()));
      RawText("\n");
    }
  } else if (cm->GetDefault) {
    cm->GetDefault(R().settings.Slot());
  }

  char title[512] = {};
  int32_t length = 0;
  if (R().in.GetFileInfo) R().in.GetFileInfo(R().task.input.c_str(), title, &length);
  if (length > 0) {
    R().length = length;
    ProgressRange(length);
    ProgressPosition(0);
  } else if (R().inputModule.IsOwn()) {
    int32_t last = R().inputModule.LastError();
    if (last != 0) Error(last);
    Error(FX_MSG_CANNOT_OPEN_FILE, InputFailure());
    return last != 0 ? last : FX_RESULT_FAILED;
  }

  InstallProxy(MDC_InitModOutValues());

  ApplyDecoderParams(false);
  // Samples finer than 16 bits when the compress module wants them.
  R().inputModule.SetOutputBits(R().compress.SourceBits(R().settings.Get()));

  int32_t e = DecodingLoop(R().task.input, 0, R().task.preview, R().task.silence);
  if (e != 0) {
    ReportLoopError(e);
    return FX_RESULT_FAILED;
  }
  while (cm->TwoPass && cm->TwoPass() != 0) {
    Message(FX_MSG_TWO_PASS);
    MDC_InitModOutValues();
    e = DecodingLoop(R().task.input, 0, R().task.preview, R().task.silence);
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
  R().mdc.source = WAVEFORMATEX{};
  R().mdc.target = WAVEFORMATEX{};
  R().mdc.checkExists = false;
  R().mdc.blockSize = 0;
  R().mdc.buffer.clear();
  R().mdc.filled = 0;
  R().mdc.busy.store(0);
  R().mdc.canWrite.store(0);
  R().mdcSink = OutputModule{};
  R().mdcSink.version = FX_OUTPUT_MIN_VERSION;
  R().mdcSink.description = "Corvex conversion sink";
  R().mdcSink.id = FX_OUTPUT_ENGINE_ID;
  R().mdcSink.hMainWindow = WindowHandle();
  R().mdcSink.Init = MdcNothing;
  R().mdcSink.Quit = MdcNothing;
  R().mdcSink.Open = MDC_Out_Open;
  R().mdcSink.Close = MDC_Out_Close;
  R().mdcSink.Write = MDC_Out_Write;
  R().mdcSink.CanWrite = MdcCanWrite;
  R().mdcSink.IsPlaying = MdcIsPlaying;
  R().mdcSink.Pause = MdcPause;
  R().mdcSink.SetVolume = MdcNothingInt;
  R().mdcSink.SetPan = MdcNothingInt;
  R().mdcSink.Flush = MdcNothingInt;
  R().mdcSink.GetOutputTime = MdcZero;
  R().mdcSink.GetWrittenTime = MdcZero;
  return &R().mdcSink;
}

int32_t MDC_Out_Open(int32_t rate, int32_t channels, int32_t bits, int32_t, int32_t) {
  CompressModule *cm = R().compress.Record();
  if (cm == nullptr || cm->Open == nullptr) return -1;
  R().mdc.source = MakePcmFormat(rate, channels, bits);
  R().output = FinalOutputName(R().output, R().task.input, cm->extension ? cm->extension : "");
  // Writing over the source would destroy it before it is read.
  if (fx::platform::IsSameFile(R().output, R().task.input)) {
    FileError(R().output, "the output file is the input file; nothing written");
    SetError(FX_RESULT_FAILED);
    return -1;
  }
  // An existing output the user may not write is not replaced either.
  if (access(R().output.c_str(), F_OK) == 0 && access(R().output.c_str(), W_OK) != 0) {
    FileErrorErrno(R().output, "cannot write the output file");
    SetError(FX_RESULT_FAILED);
    return -1;
  }
  fx::filenames::CreateMultiLevelFolder(R().output);
  if (!R().outputCreated) {  // a second pass writes the same partial file again
    const int fd = fx::platform::CreatePartFile(R().output, R().partial);
    if (fd < 0) {
      FileErrorErrno(R().output, "cannot create the output file");
      SetError(FX_RESULT_FAILED);
      return -1;
    }
    close(fd);
    R().outputCreated = true;
  }
  R().mdc.target = R().mdc.source;
  int32_t flag = 0;
  int32_t r = cm->Open(R().partial.c_str(), R().settings.Get(), &R().mdc.target, &flag);
  if (r != 0) {
    Error(r, R().output);
    SetError(FX_RESULT_FAILED);
    return -1;
  }
  if (flag == 1) R().mdc.target = MakePcmFormat(44100, 2, 16);
  if (!CanConvertPcm(R().mdc.source, R().mdc.target)) return -1;
  R().mdc.checkExists = true;
  R().mdc.blockSize = cm->BlockSize ? cm->BlockSize() : 0;
  if (R().mdc.blockSize <= 0) return -1;
  R().mdc.buffer.assign(static_cast<size_t>(R().mdc.blockSize), '\0');
  R().mdc.filled = 0;
  R().mdc.busy.store(0);
  R().mdc.canWrite.store(R().mdc.blockSize);
  return 0;
}

int32_t MDC_Out_Write(const char *buffer, int32_t bytes) {
  CompressModule *cm = R().compress.Record();
  if (cm == nullptr || cm->WriteBlock == nullptr || !R().mdc.checkExists) return 0;
  if (bytes <= 4) return 0;
  R().mdc.busy.store(1);
  R().mdc.canWrite.store(0);
  int32_t result = 0;
  while (bytes > 0) {
    int32_t n = R().mdc.blockSize - R().mdc.filled;
    if (n > bytes) n = bytes;
    std::memcpy(R().mdc.buffer.data() + R().mdc.filled, buffer, static_cast<size_t>(n));
    R().mdc.filled += n;
    buffer += n;
    bytes -= n;
    if (R().mdc.filled == R().mdc.blockSize) {
      R().mdc.filled = 0;
      if (cm->WriteBlock(R().mdc.buffer.data()) != 0) {
        Error(FX_MSG_CANNOT_WRITE_BUFFER, R().output);
        result = -1;
        break;
      }
    }
  }
  R().mdc.busy.store(0);
  R().mdc.canWrite.store(kMaxWrite);
  return result;
}

void MDC_Out_Close() {
  CompressModule *cm = R().compress.Record();
  if (cm != nullptr && cm->Close && R().mdc.checkExists) {
    if (R().mdc.filled > 0 && cm->WriteLast &&
        cm->WriteLast(R().mdc.buffer.data(), R().mdc.filled) != 0) {
      Error(FX_MSG_CANNOT_WRITE_BUFFER, R().output);
      SetError(FX_RESULT_DISK_FULL);
    }
    cm->Close();
  }
  R().mdc.checkExists = false;
  R().mdc.filled = 0;
  R().mdc.buffer.clear();
  R().mdc.buffer.shrink_to_fit();
}

bool InputModuleLoaded() {
  Run *run = g_current.load();
  return run != nullptr && run->inputLoaded.load() != 0;
}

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
  if (g_current.load() == nullptr) return;  // a module opened outside a conversion
  bool bad = false;
  int32_t mode = R().task.frequencyMode;
  int32_t rate = CorrectedRate(mode, s, t, &bad);
  CompressModule *cm = R().compress.Record();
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
  if (mode >= 1 && mode <= 3 && cm->SetRate) cm->SetRate(R().settings.Get(), 1, rate);
  Error(FX_MSG_FREQUENCY_FIXED);
  Message(FX_MSG_ENCODER_PARAMS, ParamString(R().settings.Get()));
}

// ---------------------------------------------------------------- the run

Run::Run(const ConvertTask &t) : task(t), output(t.output) {
  task.priority = task.priority > 5 ? 5 : (task.priority < 0 ? 0 : task.priority);
  window = std::make_unique<EngineWindow>();
  std::lock_guard<std::mutex> lock(g_hostCallMutex);
  g_current.store(this);
}

Run::~Run() {
  {
    std::lock_guard<std::mutex> lock(g_hostCallMutex);
    g_current.store(nullptr);
  }
  {
    std::lock_guard<std::mutex> lock(stopThreadMutex);
    if (stopThread.joinable()) stopThread.join();
  }
  UnloadModules();
  window.reset();
}

void Run::UnloadModules() {
  settings.Reset();
  inputLoaded.store(0);
  inputModule.Unload();
  in = InputModule{};
  compress.Unload();
  outputPlugin.Unload();
}

// ---------------------------------------------------------------- tasks

int32_t RunConvertTask(const ConvertTask &task) {
  CopyHostCallbacks();
  Run run(task);
  LoadWinampListIfNeeded();
  if (run.task.encoder == "AUTO") {
    // The module that writes the output's extension, by its file.
    const ModuleEntry *e = CompressModuleForFile(run.task.output);
    if (e == nullptr) {
      Error(FX_MSG_NO_ENCODER_FOR_FILE, run.task.output);
      return FX_RESULT_FAILED;
    }
    run.encoderPath = e->path;
    run.task.encoder = ModuleBaseName(e->path);
  }
  Message(FX_MSG_ENCODER_NAME, run.task.encoder);
  Message(FX_MSG_ENCODER_PARAMS,
          run.task.encoderParams.empty() ? std::string("default settings") : run.task.encoderParams);
  Message(FX_MSG_INPUT_FILE, run.task.input);
  Message(FX_MSG_OUTPUT_FILE, run.output);
  Message(FX_MSG_PRIORITY, fx::engine::PriorityName(run.task.priority));

  int32_t result = ConvertOneFileBody();
  // A source with broken frames is kept even with -DELSOURCE.
  const int32_t brokenFrames = run.inputModule.BrokenFrames();
  run.UnloadModules();
  // Only a completed conversion gives the output its name; anything else
  // removes the partial file and leaves an older file of that name alone.
  if (result == FX_RESULT_COMPLETED && run.outputCreated &&
      std::rename(run.partial.c_str(), run.output.c_str()) != 0) {
    FileErrorErrno(run.output, "cannot name the output file");
    result = FX_RESULT_FAILED;
  }
  if (result != FX_RESULT_COMPLETED && run.outputCreated) unlink(run.partial.c_str());
  run.outputCreated = false;
  // A warning, not a failure (the output is complete and in sync).
  if (brokenFrames > 0) {
    const bool keep = result == FX_RESULT_COMPLETED && task.deleteSource;
    RawText("WARNING: " + task.input + ": " + std::to_string(brokenFrames) +
            (brokenFrames == 1 ? " broken frame" : " broken frames") + " (replaced by silence)" +
            (keep ? "; the source is kept" : "") + "\n");
  }

  if (result == FX_RESULT_COMPLETED) {
    ProgressRange(100);
    ProgressPosition(200);
    ConvertTask done = run.task;
    done.output = run.output;  // the name the conversion sink completed
    if (task.copyTags) RunCopyTagsStep(done);
    if (task.setTags) {
      RawText("\n");
      result = RunSetTagsStep(done, done.output);
    }
    if (task.deleteSource && brokenFrames == 0) {
      unlink(task.input.c_str());
      Message(FX_MSG_DELETING_SOURCE, task.input);
    }
  }
  RawText("\n");
  return result;
}

namespace {

int32_t WinampPlayOneFile() {
  if (!LoadDecoder()) return FX_RESULT_FAILED;
  bool fresh = false;
  if (!R().outputPlugin.IsLoaded()) {
    auto path = OutputPluginByName(kPlayOutputName);
    if (!path || !R().outputPlugin.Load(*path, WindowHandle())) {
      Error(FX_MSG_CANNOT_LOAD_ENCODER, kPlayOutputName);
      UnloadDecoder();
      return FX_RESULT_FAILED;
    }
    fresh = true;
  }
  InstallProxy(R().outputPlugin.Record());
  if (fresh) R().outputPlugin.Init();
  R().inputModule.Init();
  char title[512] = {};
  int32_t length = 0;
  if (R().in.GetFileInfo) R().in.GetFileInfo(R().task.input.c_str(), title, &length);
  if (length > 0) {
    ProgressRange(length);
    ProgressPosition(0);
  }
  ApplyDecoderParams(true);
  int32_t e = DecodingLoop(R().task.input, 255, R().task.preview, 0);
  // A sound device that could not be opened is a failed play, said once.
  if (R().flags.error.load() && R().flags.errorCode.load() == FX_MSG_CANNOT_OPEN_OUTPUT)
    Error(FX_MSG_RAW_TEXT, std::string("ERROR: Cannot open the sound device for playback (") + kPlayOutputName +
             "). Choose the device in the play output's settings or with FERROX_ALSA_DEVICE.\n");
  R().outputPlugin.Unload();
  UnloadDecoder();
  // A play stopped by the host ends as before, completed.
  return e != 0 && e != FX_RESULT_ABORTED ? FX_RESULT_FAILED : FX_RESULT_COMPLETED;
}

// The task record of the play and information tasks: input, decoder, its
// parameters and preview; no silence.
ConvertTask DecoderTask(const ConvertTask &task) {
  ConvertTask t = task;
  t.silence = 0;
  return t;
}

}  // namespace

int32_t RunPlayTask(const ConvertTask &task) {
  CopyHostCallbacks();
  Run run(DecoderTask(task));
  LoadWinampListIfNeeded();
  Message(FX_MSG_INPUT_FILE, run.task.input);
  int32_t result = WinampPlayOneFile();
  if (result == FX_RESULT_COMPLETED) {
    ProgressRange(100);
    ProgressPosition(200);
  }
  RawText("\n");
  return result;
}

namespace {

// The summary lines of -SHOWINFO for a console host: every stream of a VOB
// (substreams 0..7), else the one stream of a raw or WAV-wrapped file.
void ReportStreamSummaries(bool vob) {
  for (int32_t k = 0; k < (vob ? 8 : 1); ++k) {
    FxStreamSummary s{};
    s.version = FX_STREAM_SUMMARY_VERSION;
    if (!R().inputModule.StreamSummary(R().task.input, k, &s)) continue;
    char line[256];
    char stream[16] = "Stream";
    if (vob) std::snprintf(stream, sizeof stream, "Stream [%d]", k);
    std::snprintf(line, sizeof line,
                  "%s: %d Hz, %d kbit/s, %s, dialogue normalisation %d dB, %.3f s (%d frames%s)", stream,
                  s.sampleRateHz, s.bitRateKbps, s.layout, s.dialnormDb, s.durationSec, s.frames,
                  s.brokenFrames > 0 ? (", " + std::to_string(s.brokenFrames) + " broken").c_str() : "");
    Message(FX_MSG_TEXT, line);
  }
}

}  // namespace

int32_t RunShowInfoTask(const ConvertTask &task) {
  CopyHostCallbacks();
  Run run(DecoderTask(task));
  LoadWinampListIfNeeded();
  Message(FX_MSG_INPUT_FILE, run.task.input);
  if (LoadDecoder()) {
    run.inputModule.Init();
    InputModuleEx *ex = run.inputModule.Ex();
    bool vob = false;  // the module listed streams: one summary per stream
    if (ex && ex->GetInfo) {
      InfoLine ***lines = ex->GetInfo(run.task.input.c_str());
      if (lines && *lines) {
        bool any = false;
        for (InfoLine **l = *lines; *l; ++l)
          if ((*l)->text) any = true;
        if (any) {
          Message(FX_MSG_EXT_INFO_BEGIN);
          for (InfoLine **l = *lines; *l; ++l)
            if ((*l)->text) Message(FX_MSG_TEXT, (*l)->text);
          Message(FX_MSG_EXT_INFO_END);
          vob = true;
        }
      }
    }
    if (TheEngine().consoleOptions.load() & FX_CONSOLE_STREAM_SUMMARY) ReportStreamSummaries(vob);
    UnloadDecoder();
  }
  RawText("\n");
  return FX_RESULT_COMPLETED;
}

int32_t RunTestEncoderTask(const ConvertTask &task) {
  CopyHostCallbacks();
  // The module lists its test presets; each preset is one conversion (a run
  // of its own), with the module unloaded meanwhile.
  auto window = std::make_unique<EngineWindow>();
  LoadWinampListIfNeeded();
  LoadedCompress module;
  auto reload = [&]() {
    auto path = CompressModuleByName(task.encoder);
    return path && module.Load(*path, task.encoder, FrequencyCheck);
  };
  if (!reload()) return FX_RESULT_FAILED;
  char header[512];
  std::snprintf(header, sizeof header,
                "Test encoder : %s\n----------------------------------------------------------\n",
                task.encoder.c_str());
  RawText(header);
  const std::string &folder = task.output;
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
    ConvertTask one = task;
    one.output = out;
    one.encoderParams = preset.params ? preset.params : "";
    module.Unload();
    window.reset();
    result = RunConvertTask(one);
    LastResult().store(result);
    // An aborted conversion ends with 95; the abort flag ends the test too.
    if (result == FX_RESULT_ABORTED || AbortFlag().load()) return FX_RESULT_ABORTED;
    Message(result);
    RawText("\n");
    window = std::make_unique<EngineWindow>();
    if (!reload()) return FX_RESULT_FAILED;
  }
  return result;
}

// ---------------------------------------------------------------- host calls during a run

void AbortPlay() {
  std::lock_guard<std::mutex> lock(g_hostCallMutex);
  Run *run = g_current.load();
  if (run && run->inputLoaded.load() && run->flags.active.load()) RequestStop();
}

int32_t SetDecoderParamsNow(const char *text) {
  std::lock_guard<std::mutex> lock(g_hostCallMutex);
  Run *run = g_current.load();
  if (run == nullptr || !run->inputLoaded.load()) return 0;
  InputModuleEx *ex = run->inputModule.Ex();
  if (ex == nullptr || ex->SetParams == nullptr) return 0;
  return ex->SetParams(text ? text : "");
}

void SeekNow(int32_t position) {
  std::lock_guard<std::mutex> lock(g_hostCallMutex);
  Run *run = g_current.load();
  if (run == nullptr || !run->flags.active.load() || !run->flags.playing.load()) return;
  if (run->in.SetOutputTime) run->in.SetOutputTime(position);
  // Own input modules seek in hundredths of a second, the sink counts
  // milliseconds: restart its clock at the moment the decoder seeks to.
  const int64_t sinkMs = run->inputModule.IsOwn() ? int64_t{position} * 10 : position;
  if (run->flags.sinkOpen.load())
    ProxyFlush(static_cast<int32_t>(std::clamp<int64_t>(sinkMs, INT32_MIN, INT32_MAX)));
}

namespace {

// The sink's time while it is open and neither a stop was requested nor the
// end of stream arrived; otherwise 0.
int32_t SinkTime(int32_t (*time)()) {
  std::lock_guard<std::mutex> lock(g_hostCallMutex);
  Run *run = g_current.load();
  if (run == nullptr || !run->flags.active.load() || !run->flags.sinkOpen.load() ||
      run->flags.stopRequested.load() || run->flags.endOfStream.load())
    return 0;
  return time();
}

}  // namespace

int32_t OutputTimeNow() { return SinkTime(ProxyGetOutputTime); }
int32_t WrittenTimeNow() { return SinkTime(ProxyGetWrittenTime); }

}  // namespace fx::engine
