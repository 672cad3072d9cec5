// The proxy sink, the conversion sink and the frequency check. These are
// plug-in callbacks without a context argument: each finds its run through
// CurrentRun(), then works on that run.
#include "sinks.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <vector>

#include "decoding.h"
#include "engine.h"
#include "ferrox/filenames.h"
#include "ferrox/messages.h"
#include "ferrox/pcmformat.h"
#include "ferrox/platform.h"
#include "ferrox/wavfile.h"
#include "host.h"

using namespace fx::pcmconv;

namespace fx::engine {
namespace {

constexpr int32_t kMaxWrite = 8192;

Run &R() { return *CurrentRun(); }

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

// ---------------------------------------------------------------- proxy sink

void ProxyInit() {
  OutputModule *consumer = R().consumer;
  if (consumer && consumer->Init) consumer->Init();
}
void ProxyQuit() {
  OutputModule *consumer = R().consumer;
  if (consumer && consumer->Quit) consumer->Quit();
}

int32_t ProxyOpen(int32_t rate, int32_t channels, int32_t bits, int32_t bufferms, int32_t prebufferms) {
  Run &run = R();
  DecodingState &f = run.flags;
  if (run.consumer->Open && run.consumer->Open(rate, channels, bits, bufferms, prebufferms) < 0) {
    // A sink that reported its failure already set the cause.
    if (!f.error.load()) SetError(run, FX_MSG_CANNOT_OPEN_OUTPUT);
    RequestStop(run);
    return -1;
  }
  f.closing.store(0);
  f.sinkOpen.store(1);
  const int32_t bytesPerSample = bits / 8;
  int32_t length = run.in.GetLength ? run.in.GetLength() : 0;
  if (length < 0) length = 0;
  f.length.store(length);
  f.bytesWritten.store(0);
  f.msWritten.store(0);
  f.bytesPerSecond.store(bytesPerSample * rate * channels);
  if (f.preview.load() > 0)
    ProgressRange(f.preview.load());
  else if (length > 0)
    ProgressRange(length);
  return 0;
}

bool WriteRefused(const DecodingState &f) {
  return !f.sinkOpen.load() || f.stopping.load() || f.stopRequested.load();
}

int32_t ProxyWrite(const char *buffer, int32_t bytes) {
  Run &run = R();
  DecodingState &f = run.flags;
  if (WriteRefused(f)) return 0;
  const int32_t bps = f.bytesPerSecond.load();
  const int32_t preview = f.preview.load();
  if (preview > 0) {
    const int64_t written = f.bytesWritten.fetch_add(bytes) + bytes;
    if (static_cast<int64_t>(preview) * bps < written) {
      f.previewReached.store(1);
      RequestStop(run);
      return 0;
    }
  }
  if (bps / 1000 > 0) f.msWritten.fetch_add(bytes / (bps / 1000));
  // The first write of a conversion on this thread sets its priority.
  thread_local bool prioritySet = false;
  if (!prioritySet && run.consumer == &run.mdcSink) {
    ApplyPriority(run.task.priority);
    prioritySet = true;
  }
  const int32_t r = run.consumer->Write ? run.consumer->Write(buffer, bytes) : 0;
  if (r < 0) {
    SetError(run, FX_RESULT_DISK_FULL);
    RequestStop(run);
    return -1;
  }
  return r;
}

int32_t ProxyCanWrite() {
  Run &run = R();
  if (WriteRefused(run.flags)) return 0;
  if (run.consumer->CanWrite == nullptr) return kMaxWrite;
  const int32_t n = run.consumer->CanWrite();
  return n > kMaxWrite ? kMaxWrite : n;
}

void AppendSilence(Run &run) {
  int64_t total = static_cast<int64_t>(run.flags.bytesPerSecond.load()) * run.flags.silence.load() / 10;
  if (total <= 0 || run.consumer->Write == nullptr) return;
  static const char kZeros[kMaxWrite] = {};
  while (total > 0) {
    const int32_t n = total > kMaxWrite ? kMaxWrite : static_cast<int32_t>(total);
    if (run.consumer->Write(kZeros, n) < 0) {
      SetError(run, FX_RESULT_DISK_FULL);
      return;
    }
    total -= n;
  }
}

void ProxyClose() { CloseSink(R()); }
int32_t ProxyIsPlaying() {
  OutputModule *consumer = R().consumer;
  return consumer->IsPlaying ? consumer->IsPlaying() : 0;
}
void ProxyFlush(int32_t t) { FlushSink(R(), t); }
int32_t ProxyGetOutputTime() { return SinkOutputTime(R()); }
int32_t ProxyGetWrittenTime() { return SinkWrittenTime(R()); }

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
  auto outName = fx::filenames::ExtractOnlyFileName(output);
  auto inName = fx::filenames::ExtractOnlyFileName(input);
  if (!outName || !inName) return false;
  fx::filenames::NameAndExt in = fx::filenames::ExpandNameAndExt(*inName);
  return in.ext.has_value() && *outName == in.base;
}

// Counts `bytes` of interleaved PCM of `format` into `counter`.
void CountPcm(LoudnessState &loud, loudness::Counter *counter, const char *buffer, int32_t bytes) {
  if (counter == nullptr || !counter->Ok()) return;
  const WAVEFORMATEX &f = loud.format;
  const int32_t sampleBytes = f.wBitsPerSample / 8;
  const wavfile::WavToFloatFn convert = wavfile::SelectWavToFloat(f.wFormatTag, f.wBitsPerSample);
  if (convert == nullptr || sampleBytes <= 0 || f.nChannels != counter->Channels()) return;
  const size_t samples = static_cast<size_t>(bytes / sampleBytes);
  const size_t frames = samples / f.nChannels;
  loud.floats.resize(frames * f.nChannels);
  convert(reinterpret_cast<const uint8_t *>(buffer), loud.floats.data(), frames * f.nChannels);
  counter->Add(loud.floats.data(), frames);
}

// A counter for the PCM the input module opened its sink with.
std::unique_ptr<loudness::Counter> MakeCounter(LoudnessState &loud, int32_t rate, int32_t channels, int32_t bits) {
  loud.format = MakePcmFormat(rate, channels, bits);
  static constexpr loudness::Role kRoles[loudness::kMaxChannels] = {
      loudness::Role::kLeft,         loudness::Role::kRight,   loudness::Role::kCentre,
      loudness::Role::kUnused,       loudness::Role::kLeftSurround, loudness::Role::kRightSurround,
      loudness::Role::kUnused,       loudness::Role::kUnused};
  return std::make_unique<loudness::Counter>(kRoles, channels, rate);
}

// `n` samples of type T from `in` to `out`, times `gain`, limited to T's range.
template <class T>
void ScaleSamples(const char *in, char *out, size_t n, double gain) {
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  for (size_t i = 0; i < n; ++i) {
    T s;
    std::memcpy(&s, in + sizeof(T) * i, sizeof(T));
    const auto scaled = static_cast<T>(std::clamp(std::nearbyint(s * gain), lo, hi));
    std::memcpy(out + sizeof(T) * i, &scaled, sizeof(T));
  }
}

// The PCM with the gain applied, limited to the sample range (16 or 32
// bits; other formats pass unchanged).
const char *ApplyGain(LoudnessState &loud, const char *buffer, int32_t bytes) {
  const int bits = loud.format.wBitsPerSample;
  if (loud.gain == 1.0 || (bits != 16 && bits != 32)) return buffer;
  loud.scaled.resize(static_cast<size_t>(bytes));
  if (bits == 16)
    ScaleSamples<int16_t>(buffer, loud.scaled.data(), static_cast<size_t>(bytes) / 2, loud.gain);
  else
    ScaleSamples<int32_t>(buffer, loud.scaled.data(), static_cast<size_t>(bytes) / 4, loud.gain);
  // Whole samples only; a partial one at the end passes as it came.
  const size_t whole = static_cast<size_t>(bytes) / (bits / 8) * (bits / 8);
  std::memcpy(loud.scaled.data() + whole, buffer + whole, static_cast<size_t>(bytes) - whole);
  return loud.scaled.data();
}

int32_t MDC_Out_Open(int32_t rate, int32_t channels, int32_t bits, int32_t, int32_t) {
  Run &run = R();
  CompressModule *cm = run.compress.Record();
  if (cm == nullptr || cm->Open == nullptr) return -1;
  ConversionSinkState &mdc = run.mdc;
  mdc.source = MakePcmFormat(rate, channels, bits);
  run.output = FinalOutputName(run.output, run.task.input, cm->extension ? cm->extension : "");
  // Writing over the source would destroy it before it is read.
  if (fx::platform::IsSameFile(run.output, run.task.input)) {
    Error(FX_MSG_OUTPUT_IS_INPUT, run.output);
    SetError(run, FX_RESULT_FAILED);
    return -1;
  }
  // A stream or a device at the name is never replaced by a file.
  if (const char *special = fx::platform::SpecialFileAt(run.output)) {
    Error(FX_MSG_CANNOT_WRITE_OUTPUT_FILE,
          MessageFields({run.output, std::string("it is ") + special + ", not a regular file; nothing written"}));
    SetError(run, FX_RESULT_FAILED);
    return -1;
  }
  // An existing output the user may not write is not replaced either.
  if (access(run.output.c_str(), F_OK) == 0 && access(run.output.c_str(), W_OK) != 0) {
    FileErrorErrno(FX_MSG_CANNOT_WRITE_OUTPUT_FILE, run.output);
    SetError(run, FX_RESULT_FAILED);
    return -1;
  }
  fx::filenames::CreateMultiLevelFolder(run.output);
  if (!run.outputCreated) {  // a second pass writes the same partial file again
    const int fd = fx::platform::CreatePartFile(run.output, run.partial);
    if (fd < 0) {
      FileErrorErrno(FX_MSG_CANNOT_CREATE_OUTPUT_FILE, run.output);
      SetError(run, FX_RESULT_FAILED);
      return -1;
    }
    close(fd);
    run.outputCreated = true;
  }
  mdc.target = mdc.source;
  int32_t flag = 0;
  const int32_t r = cm->Open(run.partial.c_str(), run.settings.Get(), &mdc.target, &flag);
  if (r != 0) {
    Error(r, run.output);
    SetError(run, FX_RESULT_FAILED);
    return -1;
  }
  if (flag == 1) mdc.target = MakePcmFormat(44100, 2, 16);
  if (!CanConvertPcm(mdc.source, mdc.target)) return -1;
  mdc.checkExists = true;
  // -LOUDNESS: a fresh count of what this pass writes, the gain applied.
  if (!run.task.loudness.empty()) {
    const double gain = run.loud.gain;
    run.loud.output = MakeCounter(run.loud, rate, channels, bits);
    run.loud.gain = gain;
  }
  mdc.blockSize = cm->BlockSize ? cm->BlockSize() : 0;
  if (mdc.blockSize <= 0) return -1;
  mdc.buffer.assign(static_cast<size_t>(mdc.blockSize), '\0');
  mdc.filled = 0;
  mdc.busy.store(0);
  mdc.canWrite.store(mdc.blockSize);
  return 0;
}

int32_t MDC_Out_Write(const char *buffer, int32_t bytes) {
  Run &run = R();
  ConversionSinkState &mdc = run.mdc;
  CompressModule *cm = run.compress.Record();
  if (cm == nullptr || cm->WriteBlock == nullptr || !mdc.checkExists) return 0;
  if (bytes <= 4) return 0;
  mdc.busy.store(1);
  mdc.canWrite.store(0);
  if (run.loud.output != nullptr) {
    buffer = ApplyGain(run.loud, buffer, bytes);
    CountPcm(run.loud, run.loud.output.get(), buffer, bytes);
  }
  int32_t result = 0;
  while (bytes > 0) {
    int32_t n = mdc.blockSize - mdc.filled;
    if (n > bytes) n = bytes;
    std::memcpy(mdc.buffer.data() + mdc.filled, buffer, static_cast<size_t>(n));
    mdc.filled += n;
    buffer += n;
    bytes -= n;
    if (mdc.filled == mdc.blockSize) {
      mdc.filled = 0;
      if (cm->WriteBlock(mdc.buffer.data()) != 0) {
        Error(FX_MSG_CANNOT_WRITE_BUFFER, run.output);
        result = -1;
        break;
      }
    }
  }
  mdc.busy.store(0);
  mdc.canWrite.store(kMaxWrite);
  return result;
}

void MDC_Out_Close() {
  Run &run = R();
  ConversionSinkState &mdc = run.mdc;
  CompressModule *cm = run.compress.Record();
  if (cm != nullptr && cm->Close && mdc.checkExists) {
    if (mdc.filled > 0 && cm->WriteLast && cm->WriteLast(mdc.buffer.data(), mdc.filled) != 0) {
      Error(FX_MSG_CANNOT_WRITE_BUFFER, run.output);
      SetError(run, FX_RESULT_DISK_FULL);
    }
    // A module that could not finish its file (its last write failed, a full
    // disk) has removed it: the conversion failed, and says which file.
    if (cm->Close() != 0 && !run.flags.error.load()) {
      Error(FX_MSG_CANNOT_WRITE_BUFFER, run.output);
      SetError(run, FX_RESULT_DISK_FULL);
    }
  }
  mdc.checkExists = false;
  mdc.filled = 0;
  mdc.buffer.clear();
  mdc.buffer.shrink_to_fit();
}

// ---------------------------------------------------------------- measuring sink

int32_t MeasureOpen(int32_t rate, int32_t channels, int32_t bits, int32_t, int32_t) {
  Run &run = R();
  run.loud.mix = MakeCounter(run.loud, rate, channels, bits);
  return 0;
}

int32_t MeasureWrite(const char *buffer, int32_t bytes) {
  Run &run = R();
  CountPcm(run.loud, run.loud.mix.get(), buffer, bytes);
  return 0;
}

int32_t MeasureCanWrite() { return kMaxWrite; }

// An engine sink's record: the engine's id and window, calls that do
// nothing; the caller sets what the sink does.
OutputModule &EngineSink(Run &run, OutputModule &sink, const char *description) {
  sink = OutputModule{};
  sink.version = FX_OUTPUT_MIN_VERSION;
  sink.description = description;
  sink.id = FX_OUTPUT_ENGINE_ID;
  sink.hMainWindow = run.window ? run.window->Handle() : nullptr;
  sink.Init = MdcNothing;
  sink.Quit = MdcNothing;
  sink.Close = MdcNothing;
  sink.IsPlaying = MdcZero;
  sink.Pause = MdcPause;
  sink.SetVolume = MdcNothingInt;
  sink.SetPan = MdcNothingInt;
  sink.Flush = MdcNothingInt;
  sink.GetOutputTime = MdcZero;
  sink.GetWrittenTime = MdcZero;
  return sink;
}

}  // namespace

// ---------------------------------------------------------------- proxy sink

void InstallProxy(Run &run, OutputModule *consumer) {
  run.consumer = consumer;
  OutputModule &proxy = run.proxy;
  proxy = OutputModule{};
  proxy.version = consumer->version;
  proxy.description = consumer->description;
  proxy.id = consumer->id;
  proxy.hMainWindow = consumer->hMainWindow;
  proxy.hDllInstance = consumer->hDllInstance;
  proxy.Config = consumer->Config;
  proxy.About = consumer->About;
  proxy.Pause = consumer->Pause;
  proxy.SetVolume = consumer->SetVolume;
  proxy.SetPan = consumer->SetPan;
  proxy.Init = ProxyInit;
  proxy.Quit = ProxyQuit;
  proxy.Open = ProxyOpen;
  proxy.Close = ProxyClose;
  proxy.Write = ProxyWrite;
  proxy.CanWrite = ProxyCanWrite;
  proxy.IsPlaying = ProxyIsPlaying;
  proxy.Flush = ProxyFlush;
  proxy.GetOutputTime = ProxyGetOutputTime;
  proxy.GetWrittenTime = ProxyGetWrittenTime;
  run.inputModule.Record()->outMod = &proxy;
  run.in.outMod = &proxy;
}

void CloseSink(Run &run) {
  DecodingState &f = run.flags;
  if (!f.sinkOpen.load()) return;
  if (f.closing.exchange(1)) return;  // the decode thread and the stop thread may both close
  std::lock_guard<std::recursive_mutex> lock(run.sinkMutex);
  if (f.silence.load() > 0) AppendSilence(run);
  if (run.consumer->Close) run.consumer->Close();
  f.sinkOpen.store(0);
}

void FlushSink(Run &run, int32_t timeMs) {
  std::lock_guard<std::recursive_mutex> lock(run.sinkMutex);
  if (!run.flags.sinkOpen.load() || run.flags.closing.load()) return;
  if (run.consumer->Flush) run.consumer->Flush(timeMs);
}
int32_t SinkOutputTime(Run &run) {
  return run.consumer->GetOutputTime ? run.consumer->GetOutputTime() : 0;
}
int32_t SinkWrittenTime(Run &run) {
  return run.consumer->GetWrittenTime ? run.consumer->GetWrittenTime() : 0;
}

// ---------------------------------------------------------------- conversion sink

OutputModule *MDC_InitModOutValues(Run &run) {
  ConversionSinkState &mdc = run.mdc;
  mdc.source = WAVEFORMATEX{};
  mdc.target = WAVEFORMATEX{};
  mdc.checkExists = false;
  mdc.blockSize = 0;
  mdc.buffer.clear();
  mdc.filled = 0;
  mdc.busy.store(0);
  mdc.canWrite.store(0);
  OutputModule &sink = EngineSink(run, run.mdcSink, "Corvex conversion sink");
  sink.Open = MDC_Out_Open;
  sink.Close = MDC_Out_Close;
  sink.Write = MDC_Out_Write;
  sink.CanWrite = MdcCanWrite;
  sink.IsPlaying = MdcIsPlaying;
  return &sink;
}

// ---------------------------------------------------------------- measuring sink

OutputModule *MeasureSinkInit(Run &run) {
  run.loud.mix.reset();
  run.loud.output.reset();
  run.loud.gain = 1.0;
  OutputModule &sink = EngineSink(run, run.measureSink, "Corvex loudness measurement");
  sink.Open = MeasureOpen;
  sink.Write = MeasureWrite;
  sink.CanWrite = MeasureCanWrite;
  return &sink;
}

double LoudnessGainDb(const loudness::Result &mix, double targetLufs, double ceilingDbtp) {
  if (mix.done == 0 || mix.integratedLufs <= loudness::kFloor) return 0.0;
  double gain = targetLufs - mix.integratedLufs;
  if (mix.truePeakDbtp > loudness::kFloor) gain = std::min(gain, ceilingDbtp - mix.truePeakDbtp);
  return gain;
}

std::string FinalOutputName(const std::string &output, const std::string &input, const char *extension) {
  // Modules give their extension in capitals ("WAV"); files get it in lower
  // case, as every other program writes them.
  const std::string lower = LowerExtension(extension);
  if (!fx::filenames::GetFileExtension(output)) return fx::filenames::AddIfNoExtension(output, lower, &input);
  if (IsSourceBaseName(output, input)) return fx::filenames::AddFileExtension(output, lower);
  return output;
}

std::string LowerExtension(const char *extension) {
  std::string lower = extension != nullptr ? extension : "";
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string EncoderParamString(Run &run) {
  std::vector<char> text(FX_PARAM_STRING_BUFFER, '\0');
  char *p = text.data();
  CompressModule *cm = run.compress.Record();
  if (cm->ToParamString) cm->ToParamString(run.settings.Get(), &p);
  text.back() = '\0';
  return text.data();
}

// ---------------------------------------------------------------- frequency check

int32_t CorrectedRate(int32_t mode, int32_t s, int32_t t, bool *incorrect) {
  auto in = [](int32_t v, std::initializer_list<int32_t> set) {
    for (int32_t x : set)
      if (x == v) return true;
    return false;
  };
  const bool bad = (in(s, {8000, 16000, 32000, 48000}) && in(t, {11025, 22050, 44100})) ||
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
  Run *current = CurrentRun();
  if (current == nullptr) return;  // a module opened outside a conversion
  Run &run = *current;
  bool bad = false;
  const int32_t mode = run.task.frequencyMode;
  const int32_t rate = CorrectedRate(mode, s, t, &bad);
  CompressModule *cm = run.compress.Record();
  if (mode == 0) {
    if (bad) {
      char text[64];
      std::snprintf(text, sizeof text, "%d -> %d", s, t);
      Error(FX_MSG_FREQUENCY_WARNING, text);
    }
    return;
  }
  const bool change = (mode == 3) ? s != t : bad;
  if (!change || cm == nullptr) return;
  if (mode >= 1 && mode <= 3 && cm->SetRate) cm->SetRate(run.settings.Get(), 1, rate);
  Error(FX_MSG_FREQUENCY_FIXED);
  Message(FX_MSG_ENCODER_PARAMS, EncoderParamString(run));
}

}  // namespace fx::engine
