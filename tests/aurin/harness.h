// Test harness of the AC-3 input plug-in: loads Aurin.so the way the engine
// does, gives it a capturing output module and an engine window, and computes
// expected mixes from the decoding core's slots.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ferrox/ac3dec.h"
#include "ferrox/platform.h"
#include "ferrox/plugin_abi.h"
#include "ferrox/test/files.h"

namespace fx::aurin::test {

using fx::test::Bytes;
using fx::test::ReadFile;
using fx::test::WriteFile;
using Pcm = std::vector<int16_t>;  // interleaved L R

std::string Fixture(const std::string &name);  // tests/fixtures/ac3/<name>
std::string TempPath(const std::string &name);  // a file in the test's scratch folder

// The output module the plug-in writes to. CanWrite returns `space` (0 holds
// the decode thread); with a budget >= 0 only that many more writes are
// granted before CanWrite returns 0.
struct Capture {
  std::mutex mutex;
  Pcm pcm;
  std::vector<size_t> flushAt;  // pcm sizes at each Flush
  std::atomic<int> space{1 << 20};
  std::atomic<int> budget{-1};
  std::atomic<int> playing{0};
  std::atomic<int> canWriteCalls{0}, writes{0}, flushes{0}, opens{0}, closes{0};
  std::atomic<int> overLimit{0};  // writes larger than the preceding CanWrite allowed
  int lastCanWrite = 0;
  std::atomic<int> pauseState{-1}, volume{-1}, pan{-1000};
  int rate = 0, channels = 0, bits = 0;

  void Reset();
  Pcm Take();
};

struct VisCall {
  std::vector<int16_t> block;
  int32_t attenuation;
  int32_t timestamp;
  float slot0;  // first sample of the decoder's slot 0 at the call
};

struct Plugin {
  fx::platform::DynLib lib;
  InputModule *in = nullptr;
  InputModuleEx *ex = nullptr;
  fx::platform::EngineWindow window;
  OutputModule sink{};
  Capture capture;
  std::mutex visMutex;
  std::vector<VisCall> vis;
  // With keepSlots, every block's six decoded slots (appended per slot) and
  // the stream information of the last block.
  bool keepSlots = false;
  std::vector<std::vector<float>> slots;
  ac3::Ac3StreamInfo info{};
  int32_t outputBits = 16;  // asked for after Init through FxSetOutputBits when not 16

  static Plugin &Get();
  // Init, optional SetParams (must be accepted), Play; 0 when started. The
  // capture is cleared first unless `resetCapture` is false.
  int32_t Start(const std::string &path, const char *params = nullptr, bool resetCapture = true);
  // Waits for the end-of-stream message (false on timeout).
  bool WaitEnd(int ms = 60000);
  // Start, wait for the end, Stop; the captured PCM (empty when Play failed).
  Pcm PlayAll(const std::string &path, const char *params = nullptr, int32_t *playResult = nullptr);
  std::string Params();
};

// Expected output, computed from the core's slots.
struct MixConfig {
  bool matrixMode = false;
  // standard mode
  int matrix = 1;
  float gain = 1.0f, front = 0.4142f, surround = 0.7071f, cross = 0.0f, centre = 1.0f;
  int delayMs = 40, lfe = 1, swap = 0;
  // matrix mode
  float L[6] = {}, R[6] = {};
  int D[3] = {};
  int A = 0;
  // both modes: the decoder's gain control, from this frame on
  ac3::Ac3GainControl gainControl{};
  int gainFromFrame = 0;
};
struct RefResult {
  Pcm pcm;
  float L[6] = {}, R[6] = {};  // matrix after the limiter
  float gain = 1.0f;           // running gain after the limiter
  ac3::Ac3StreamInfo info{};
};
RefResult ReferenceMix(const std::string &path, const MixConfig &config);
// The core's slots of a whole stream (slot-major, nfchans + lfeon slots).
std::vector<std::vector<float>> ReferenceSlots(const std::string &path, ac3::Ac3StreamInfo *info);

// Index of the first difference of two PCM buffers, or -1 when equal.
long FirstDifference(const Pcm &a, const Pcm &b);

// A program stream of 2048-byte packs: pack headers with stuffing, a system
// header in the first pack, a video packet every third pack, and the AC-3
// streams in private stream 1 packets, one substream id per stream.
struct VobStream {
  int substream;
  Bytes data;
};
struct VobLayout {
  int leadingVideoPacks = 0;  // video-only packs before any audio
  bool oversizedPacket = false;  // a private-stream packet of 3000 bytes (garbage) after pack 2
};
Bytes MakeVob(const std::vector<VobStream> &streams, const VobLayout &layout = {});

// A copy of fixture `name` whose frames carry gain words (a ramp of dynrng
// codes in block 0, another word in block 3 of every third frame, compr in
// every second frame, dynrng2 and compr2 in dual mono), in the scratch folder.
std::string WithGainWords(const std::string &name);

// Raw AC-3 stream repeated `times` times.
Bytes Repeat(const Bytes &stream, int times);

}  // namespace fx::aurin::test
