// One task's run of the pipeline: the task record and everything a Convert,
// Play, ShowInfo or TestEncoder task loads, opens and shares between its
// threads, owned by one object that lives from the task's start to its end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ferrox/loudness.h"
#include "ferrox/platform.h"
#include "ferrox/plugin_abi.h"
#include "lang/task.h"
#include "modules.h"

namespace fx::engine {

// The flags of one decoding run, shared by the task thread, the decode
// thread, the stop thread and the host's thread; every one is an atomic
// word. Reset at the start of each decoding run.
struct DecodingState {
  std::atomic<int32_t> active{0};   // a decoding run exists
  std::atomic<int32_t> playing{0};  // Play returned 0: Stop may be called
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
  // Times: bytes per second of the open stream, what was written, the length.
  std::atomic<int32_t> bytesPerSecond{0};
  std::atomic<int64_t> bytesWritten{0};
  std::atomic<int32_t> msWritten{0};
  std::atomic<int32_t> length{0};
};

// The conversion sink's state (the sink that feeds the compress module).
struct ConversionSinkState {
  WAVEFORMATEX source{};
  WAVEFORMATEX target{};
  bool checkExists = false;
  int32_t blockSize = 0;
  std::vector<char> buffer;
  int32_t filled = 0;
  std::atomic<int32_t> busy{0};
  std::atomic<int32_t> canWrite{0};
};

// -LOUDNESS: the counter of the measuring pass, the gain the conversion sink
// applies to the PCM before the compress module, and the counter of what it
// wrote. Used on the decode thread only, between the task thread's passes.
struct LoudnessState {
  std::unique_ptr<loudness::Counter> mix;     // the measuring pass
  std::unique_ptr<loudness::Counter> output;  // the conversion's PCM after the gain
  WAVEFORMATEX format{};                      // the PCM of the pass in progress
  double gain = 1.0;                          // linear; 1 without -LOUDNESS
  std::vector<float> floats;                  // one write as floats
  std::vector<char> scaled;                   // one write with the gain applied
};

// Admits the host's calls during a command (stop, seek, times, decoder
// parameters) to the run's modules. The task thread opens it once the input
// module is loaded and closes it before any module is unloaded or a record
// the calls read is cleared; closing waits until no call is inside, so no
// call reaches a module that is going away. The task thread itself may make
// such calls (from a host callback): they pass or are refused, never wait.
class HostCallGate {
 public:
  void Open();
  // Admits no further call and returns once none is inside.
  void Close();
  // Returns once no call that entered before is inside (the gate stays as it
  // is): after a decoding run ends, no call still uses what the run set up.
  void WaitUntilEmpty();
  // False while closed; a true Enter is paired with Leave.
  bool Enter();
  void Leave();

 private:
  std::mutex mutex_;
  std::condition_variable empty_;
  bool open_ = false;
  int32_t inside_ = 0;
};

// A task's run. Constructed at the start of a task handler (it then is the
// current run and has its engine window), destroyed at the end (modules
// unloaded, window closed, no longer current). Task-thread code takes the
// run as a parameter; only the plug-in callbacks (sinks, frequency check),
// which the plug-in records give no context, find it through CurrentRun().
// There is at most one at a time.
class Run {
 public:
  explicit Run(const ConvertTask &task);
  ~Run();
  Run(const Run &) = delete;
  Run &operator=(const Run &) = delete;

  // Starts one more file of the task (the encoder test's presets): the task
  // record of that file (priority capped), its output and no partial file.
  void BeginFile(const ConvertTask &fileTask);

  // Closes the host-call gate, frees the encoder settings and unloads the
  // input module, the compress module and the output plug-in (each only when
  // loaded). The gate opens again when an input module is loaded.
  void UnloadModules();

  ConvertTask task;  // the task record: encoder resolved, priority capped to 0..5

  // The output file of a conversion: the name the conversion sink completed
  // (extension, folder mask). The compress module writes the partial file
  // beside it (`partial`, created by the run); a completed conversion renames
  // it over `output`, anything else removes it, so an older file of the
  // output's name survives a failure. Per-file outcome lives here.
  std::string output;
  std::string partial;
  bool outputCreated = false;  // `partial` exists and is the run's to remove
  std::string encoderPath;     // the compress module's file, found once
  int32_t length = 0;          // the stream length GetFileInfo gave (ms)

  // Modules loaded for the task and the engine window given to them.
  std::unique_ptr<platform::EngineWindow> window;
  LoadedInput inputModule;
  InputModule in{};  // the engine's copy of the input module's record
  LoadedCompress compress;
  EncoderSettingsHolder settings;  // freed by the compress module that made it
  LoadedOutput outputPlugin;
  HostCallGate hostCalls;

  // The decoding run: flags, times and the stop thread.
  DecodingState flags;
  std::mutex stopThreadMutex;
  std::thread stopThread;

  // The sinks: the proxy in front of the consumer, and the conversion sink.
  // The consumer's Close (decode or stop thread) and Flush (a seek, from the
  // host's thread) never run at the same time, and no Flush follows Close.
  OutputModule *consumer = nullptr;  // fixed for the duration of a decoding run
  std::recursive_mutex sinkMutex;
  OutputModule proxy{};
  ConversionSinkState mdc;
  OutputModule mdcSink{};
  LoudnessState loud;
  OutputModule measureSink{};
};

// The run of the task in progress, null between tasks. For the plug-in
// callbacks only: they run on the decode thread during the run.
Run *CurrentRun();

}  // namespace fx::engine
