// Decode + mix of a long 5.1 448 kbit/s stream through Aurin.so into a null
// output module, compared with the decoding core alone in the same run. Prints
// the ratio; the mixer and writer may add at most 15 % to the core's time.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ferrox/ac3dec.h"
#include "ferrox/platform.h"
#include "ferrox/plugin_abi.h"

using namespace fx::ac3;
using namespace fx::platform;

namespace {

// Process CPU time: the machine may be busy with other work, and the core
// run and the plug-in run (whose calling thread sleeps while the decode
// thread works) are compared by the CPU they use.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// The printed audio length assumes each copy of the fixture holds two seconds.
constexpr int kRepeats = 60;  // 60 x 2 s
constexpr int kRounds = 7;

// Bytes the plug-in hands to the null output. They are compared with the core run's count after
// each plug-in run.
int64_t g_written = 0;
int32_t NullOpen(int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
void NullClose() {}
int32_t NullWrite(const char *, int32_t len) {
  g_written += len;
  return 0;
}
// Always reports 1 MiB free, so the plug-in never waits on output.
int32_t NullCanWrite() { return 1 << 20; }
int32_t NullZero() { return 0; }
int32_t NullPause(int32_t) { return 0; }
void NullInt(int32_t) {}

volatile float g_sink;
// Filled by CoreSeconds. Each round runs the core before the plug-in, so the count is fresh when
// PluginSeconds checks it.
int64_t g_expectedBytes = 0;  // 1024 output bytes per block the core delivers
void CoreBlock(Ac3DecoderState *s) {
  // g_sink is volatile so these reads are not optimised away.
  g_sink = g_sink + s->samples[0][17] + s->samples[5][200];
  g_expectedBytes += 1024;
}

double CoreSeconds(const std::string &path) {
  auto src = std::make_unique<Ac3Source>();
  g_expectedBytes = 0;
  const double t0 = CpuSeconds();
  if (OpenAc3Source(src.get(), path.c_str(), CoreBlock) != 0) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    std::exit(1);
  }
  for (;;) {
    const int r = DecodeAc3Frame(&src->decoder);
    // Stops at end of input or when drained. Other return codes just continue the loop.
    if (r == kAc3EndOfInput || Ac3InputDrained(&src->decoder)) break;
  }
  CloseAc3Source(src.get());
  return CpuSeconds() - t0;
}

double PluginSeconds(InputModule *in, InputModuleEx *ex, fx::platform::EngineWindow &window, const std::string &path,
                     const char *params) {
  in->Init();
  // A null params pointer skips SetParams. When given, SetParams must return 1.
  if (params != nullptr && ex->SetParams(params) != 1) std::exit(1);
  g_written = 0;
  const double t0 = CpuSeconds();
  if (in->Play(path.c_str()) != 0) {
    std::fprintf(stderr, "Play failed: %d\n", in->IsPaused());
    std::exit(1);
  }
  for (;;) {
    // Polls the engine window in 100 ms waits until the end-of-stream message arrives. There is no
    // overall time limit.
    auto msg = window.WaitGet(std::chrono::milliseconds(100));
    if (msg && msg->message == FX_WM_END_OF_STREAM) break;
  }
  // The time is taken before Stop, so teardown is not counted.
  const double s = CpuSeconds() - t0;
  in->Stop();
  // A byte count that differs from the core's means the plug-in dropped or added blocks, and the
  // benchmark exits.
  if (g_written != g_expectedBytes) {
    std::fprintf(stderr, "wrote %lld bytes, expected %lld\n", static_cast<long long>(g_written),
                 static_cast<long long>(g_expectedBytes));
    std::exit(1);
  }
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string fixture = argc > 1 ? argv[1] : std::string(FX_FIXTURES_DIR) + "ac3/c51_48_448k.nodither.ac3";
  FILE *f = std::fopen(fixture.c_str(), "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", fixture.c_str());
    return 1;
  }
  // Only the first 1 MiB of the fixture is read and repeated.
  std::vector<char> frame(1 << 20);
  const size_t n = std::fread(frame.data(), 1, frame.size(), f);
  std::fclose(f);
  // The process id in the name keeps concurrent runs from sharing a file.
  const std::string path = "/tmp/bench_aurin_" + std::to_string(getpid()) + ".ac3";
  FILE *out = std::fopen(path.c_str(), "wb");
  for (int i = 0; i < kRepeats; ++i) std::fwrite(frame.data(), 1, n, out);
  std::fclose(out);

  fx::platform::DynLib lib(std::string(FX_BIN_DIR) + "plugins/in/Aurin.so");
  if (!lib.IsOpen()) {
    std::fprintf(stderr, "%s\n", lib.Error().c_str());
    return 1;
  }
  InputModule *in = lib.Get<FxGetInModuleFn>(FX_EXPORT_INPUT)();
  InputModuleEx *ex = lib.Get<FxGetInModuleExFn>(FX_EXPORT_INPUT_EX)();
  fx::platform::EngineWindow window;
  OutputModule sink{};
  sink.version = 0x10;
  sink.Open = NullOpen;
  sink.Close = NullClose;
  sink.Write = NullWrite;
  sink.CanWrite = NullCanWrite;
  sink.IsPlaying = NullZero;
  sink.Pause = NullPause;
  sink.SetVolume = NullInt;
  sink.SetPan = NullInt;
  sink.Flush = NullInt;
  sink.GetOutputTime = NullZero;
  sink.GetWrittenTime = NullZero;
  in->hMainWindow = window.Handle();
  in->outMod = &sink;

  const char *matrix =
      "e:2 L:1:0.9 L:2:0.7 L:3:0.2 L:4:0.6 L:5:0.1 L:6:0.5 R:1:0.2 R:2:0.7 R:3:0.9 R:4:0.1 R:5:0.6 "
      "R:6:0.5 D:1:3 D:2:12 D:3:1 A:1";
  double core = 1e9, standard = 1e9, matrixed = 1e9;
  // The three runs take turns each round, and the best of kRounds counts for each.
  for (int round = 0; round < kRounds; ++round) {
    core = std::min(core, CoreSeconds(path));
    standard = std::min(standard, PluginSeconds(in, ex, window, path, nullptr));
    matrixed = std::min(matrixed, PluginSeconds(in, ex, window, path, matrix));
  }
  std::remove(path.c_str());
  const double audio = kRepeats * 2.0;
  std::printf("stream: %d s of 5.1 at 448 kbit/s, best of %d, CPU time\n", static_cast<int>(audio), kRounds);
  std::printf("core alone            %7.3f s (%.0fx real time)\n", core, audio / core);
  std::printf("plug-in, standard mix %7.3f s  ratio %.3f\n", standard, standard / core);
  std::printf("plug-in, matrix mix   %7.3f s  ratio %.3f\n", matrixed, matrixed / core);
  // Both mixes must stay within 1.15 times the core's CPU time.
  const bool ok = standard / core <= 1.15 && matrixed / core <= 1.15;
  std::printf("bar (mixer + writer add at most 15 %%): %s\n", ok ? "met" : "NOT met");
  return ok ? 0 : 2;
}
