// The run's life as the current run, the host-call gate, the decoding loop on
// the engine window, the stop thread, and the host's calls while a command
// runs.
#include "decoding.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "ferrox/messages.h"
#include "host.h"
#include "sinks.h"

using namespace fx::platform;

namespace fx::engine {
namespace {

using Clock = std::chrono::steady_clock;

// The run of the task in progress. The sinks and the frequency check read it
// from the decode thread; the host's calls find it under g_currentMutex, and
// a run stops being current under that lock too.
std::atomic<Run *> g_current{nullptr};
std::mutex g_currentMutex;

// Runs `call` on the current run while its gate admits host calls; gives
// `none` otherwise. The run outlives the call: it closes its gate before it
// goes, which waits for the call to leave.
template <typename T, typename Call>
T WithAdmittedRun(T none, Call call) {
  Run *run = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_currentMutex);
    run = g_current.load();
    if (run == nullptr || !run->hostCalls.Enter()) return none;
  }
  struct Pass {
    Run &run;
    ~Pass() { run.hostCalls.Leave(); }
  } pass{*run};
  return call(*run);
}

void JoinStopThread(Run &run) {
  std::lock_guard<std::mutex> lock(run.stopThreadMutex);
  if (run.stopThread.joinable()) run.stopThread.join();
}

void StopThreadMain(Run &run) {
  run.flags.stopping.store(1);
  if (run.in.Stop) run.in.Stop();
  run.flags.finished.store(1);
}

// Starts the stop thread once per decoding run, and only after Play returned.
void StartStopThread(Run &run) {
  if (!run.flags.playing.load()) return;
  if (run.flags.stopThreadStarted.exchange(1)) return;
  std::lock_guard<std::mutex> lock(run.stopThreadMutex);
  run.stopThread = std::thread([&run] { StopThreadMain(run); });
}

void ResetRun(Run &run, int32_t volume, int32_t preview, int32_t silence) {
  JoinStopThread(run);
  DecodingState &f = run.flags;
  f.active.store(0);
  f.playing.store(0);
  f.stopRequested.store(0);
  f.stopping.store(0);
  f.error.store(0);
  f.errorCode.store(0);
  f.finished.store(0);
  f.endOfStream.store(0);
  f.previewReached.store(0);
  f.sinkOpen.store(0);
  f.closing.store(0);
  f.stopThreadStarted.store(0);
  f.volume.store(volume);
  f.preview.store(preview);
  f.silence.store(silence);
  f.bytesPerSecond.store(0);
  f.bytesWritten.store(0);
  f.msWritten.store(0);
  f.length.store(0);
}

void HandleWindowMessage(Run &run, const WindowMessage &m) {
  switch (m.message) {
    case FX_WM_END_OF_STREAM:
    case FX_WM_END_OF_STREAM2:
      run.flags.endOfStream.store(1);
      StartStopThread(run);
      break;
    case FX_WM_READ_ERROR:
      SetError(run, FX_MSG_DECODER_READ_FAILED);
      RequestStop(run);
      break;
    default:  // WM_CLOSE, WM_DESTROY and anything else: nothing to do here
      break;
  }
}

void ReportProgress(Run &run) {
  const int32_t preview = run.flags.preview.load();
  if (preview > 0) {
    const int32_t bps = run.flags.bytesPerSecond.load();
    if (bps == 0) return;
    ProgressPosition(static_cast<int32_t>(run.flags.bytesWritten.load() / bps));
    return;
  }
  int32_t pos = run.in.GetOutputTime ? run.in.GetOutputTime() : 0;
  if (pos == 0) pos = run.flags.msWritten.load();
  ProgressPosition(pos);
}

}  // namespace

Run *CurrentRun() { return g_current.load(); }

// ---------------------------------------------------------------- host-call gate

void HostCallGate::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = true;
}

void HostCallGate::Close() {
  std::unique_lock<std::mutex> lock(mutex_);
  open_ = false;
  empty_.wait(lock, [this] { return inside_ == 0; });
}

void HostCallGate::WaitUntilEmpty() {
  std::unique_lock<std::mutex> lock(mutex_);
  empty_.wait(lock, [this] { return inside_ == 0; });
}

bool HostCallGate::Enter() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return false;
  ++inside_;
  return true;
}

void HostCallGate::Leave() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (--inside_ == 0) empty_.notify_all();
}

// ---------------------------------------------------------------- the run

Run::Run(const ConvertTask &t) {
  BeginFile(t);
  window = std::make_unique<EngineWindow>();
  std::lock_guard<std::mutex> lock(g_currentMutex);
  g_current.store(this);
}

Run::~Run() {
  hostCalls.Close();
  JoinStopThread(*this);
  // Still current: a module's Quit may close its sink.
  UnloadModules();
  {
    std::lock_guard<std::mutex> lock(g_currentMutex);
    g_current.store(nullptr);
  }
  window.reset();
}

void Run::BeginFile(const ConvertTask &fileTask) {
  task = fileTask;
  task.priority = std::clamp(task.priority, 0, 5);
  output = task.output;
  partial.clear();
  outputCreated = false;
  encoderPath.clear();
  length = 0;
}

void Run::UnloadModules() {
  hostCalls.Close();
  settings.Reset();
  inputModule.Unload();
  in = InputModule{};
  compress.Unload();
  outputPlugin.Unload();
}

// ---------------------------------------------------------------- decoding run

void SetError(Run &run, int32_t code) {
  run.flags.errorCode.store(code);
  run.flags.error.store(1);
}

void RequestStop(Run &run) {
  run.flags.stopRequested.store(1);
  StartStopThread(run);
}

int32_t DecodingLoop(Run &run, int32_t volume, int32_t preview, int32_t silence) {
  ResetRun(run, volume, preview, silence);
  run.flags.active.store(1);
  // Once the run is over, no host call still uses its sinks when the task
  // thread sets up the next run or unloads the modules.
  struct ActiveGuard {
    Run &run;
    ~ActiveGuard() {
      run.flags.active.store(0);
      run.hostCalls.WaitUntilEmpty();
    }
  } guard{run};
  // An abort that arrived before this run (for example between two passes).
  if (AbortFlag().load()) return FX_RESULT_ABORTED;
  OutputModule *consumer = run.consumer;
  if (consumer->SetPan) consumer->SetPan(0);
  if (consumer->SetVolume) consumer->SetVolume(volume);
  if (run.in.Play == nullptr || run.in.Play(run.task.input.c_str()) != 0) {
    // The sink refused to open: that is the cause, not the source.
    if (run.flags.error.load()) return run.flags.errorCode.load();
    const int32_t last = run.inputModule.LastError();
    return last != 0 ? last : FX_MSG_CANNOT_OPEN_SOURCE;
  }
  run.flags.playing.store(1);
  if (run.flags.stopRequested.load()) StartStopThread(run);
  if (consumer->SetPan) consumer->SetPan(0);
  if (consumer->SetVolume) consumer->SetVolume(volume);

  auto nextTick = Clock::now() + std::chrono::milliseconds(50);
  for (;;) {
    if (run.flags.finished.load()) {
      // Stop has returned, so the decode thread is over; a module that did not
      // close its sink gets it closed here instead of waiting forever.
      if (run.flags.sinkOpen.load()) CloseSink(run);
      if (!run.flags.sinkOpen.load()) break;
    }
    if (auto m = run.window->WaitGet(std::chrono::milliseconds(2))) HandleWindowMessage(run, *m);
    if (Clock::now() >= nextTick) {
      ReportProgress(run);
      nextTick = Clock::now() + std::chrono::milliseconds(50);
    }
  }
  JoinStopThread(run);
  // Messages still queued belong to this run only.
  run.window->Drain([](const WindowMessage &) {});

  if (run.flags.stopRequested.load() && !run.flags.previewReached.load())
    return run.flags.error.load() ? run.flags.errorCode.load() : FX_RESULT_ABORTED;
  return run.flags.error.load() ? run.flags.errorCode.load() : 0;
}

// ---------------------------------------------------------------- host calls during a run

void AbortPlay() {
  WithAdmittedRun(0, [](Run &run) {
    if (run.flags.active.load()) RequestStop(run);
    return 0;
  });
}

int32_t SetDecoderParamsNow(const char *text) {
  return WithAdmittedRun(0, [text](Run &run) {
    InputModuleEx *ex = run.inputModule.Ex();
    if (ex == nullptr || ex->SetParams == nullptr) return 0;
    return ex->SetParams(text ? text : "");
  });
}

void SeekNow(int32_t position) {
  WithAdmittedRun(0, [position](Run &run) {
    if (!run.flags.active.load() || !run.flags.playing.load()) return 0;
    if (run.in.SetOutputTime) run.in.SetOutputTime(position);
    // Own input modules seek in hundredths of a second, the sink counts
    // milliseconds: restart its clock at the moment the decoder seeks to.
    const int64_t sinkMs = run.inputModule.IsOwn() ? int64_t{position} * 10 : position;
    if (run.flags.sinkOpen.load())
      FlushSink(run, static_cast<int32_t>(std::clamp<int64_t>(sinkMs, INT32_MIN, INT32_MAX)));
    return 0;
  });
}

namespace {

// The sink's time while it is open and neither a stop was requested nor the
// end of stream arrived; otherwise 0.
int32_t SinkTime(int32_t (*time)(Run &)) {
  return WithAdmittedRun(0, [time](Run &run) {
    if (!run.flags.active.load() || !run.flags.sinkOpen.load() || run.flags.stopRequested.load() ||
        run.flags.endOfStream.load())
      return 0;
    return time(run);
  });
}

}  // namespace

int32_t OutputTimeNow() { return SinkTime(SinkOutputTime); }
int32_t WrittenTimeNow() { return SinkTime(SinkWrittenTime); }

}  // namespace fx::engine
