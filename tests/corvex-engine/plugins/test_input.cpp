// Input plug-in for the engine tests over WAV files. Built twice: as an own
// module (TZconvInputModAddr, version 0x1000, with the extension record) and
// as a Winamp 2 plug-in (winampGetInModule2, version 0x100) that reports no
// length from GetFileInfo. Behaviour for the tests comes from environment
// variables read by Play:
//   FX_TEST_CHUNK       bytes per Write (default 4096, at most CanWrite)
//   FX_TEST_TINY        write a 4-byte piece before the audio
//   FX_TEST_SLOW_MS     sleep after every Write
//   FX_TEST_READ_ERROR  post the read-error message after the first Write
//   FX_TEST_PLAY_ERROR  own module: Play fails with this last error
//   FX_TEST_NO_LENGTH   own module: GetFileInfo gives no length, this last error
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ferrox/plugin_abi.h"
#include "ferrox/wavfile.h"

using namespace fx::wavfile;

namespace {

// One record serves both exported entry points. DecodeThread reads outMod and hMainWindow from it,
// and this code never sets either of them.
InputModule g_module{};
// Started by Play and joined by Stop. Stop must run before the next Play, because assigning over a
// joinable std::thread calls std::terminate.
std::thread g_thread;
// Play clears it and Stop sets it; DecodeThread checks it between writes and in each wait loop.
std::atomic<int32_t> g_stop{0};
// Playing time derived from the bytes written so far; GetOutputTime returns it.
std::atomic<int32_t> g_writtenMs{0};
// Set by Play and GetFileInfo when they fail, and never cleared in this file.
std::atomic<int32_t> g_lastError{0};
std::atomic<int32_t> g_lengthMs{0};
// Only stores the position; GetParams reports it as "seek:<ms>" and decoding does not use it.
std::atomic<int32_t> g_seek{-1};
std::string g_params;

// An unset or empty variable gives the fallback, while non-numeric text gives 0 through atoi.
int32_t EnvInt(const char *name, int32_t fallback) {
  const char *v = std::getenv(name);
  return (v && *v) ? std::atoi(v) : fallback;
}

// Length in ms of a WAV file, or -1.
int32_t WavLength(const char *file) {
  FILE *f = std::fopen(file, "rb");
  if (!f) return -1;
  WavSourceInfo info;
  uint32_t frames = ReadWavHeader(f, &info);
  std::fclose(f);
  if (frames == kWavReadFailed || info.sampleRate == 0) return -1;
  // The product is taken in 64 bits so that frames * 1000 cannot overflow; 441000 frames at 44100
  // Hz gives 10000 ms.
  return static_cast<int32_t>(static_cast<int64_t>(frames) * 1000 / info.sampleRate);
}

// Takes the path by value so it outlives Play's argument. It opens the output in the WAV's format
// and feeds PCM in pieces no larger than the chunk size, the bytes left or CanWrite. It then waits
// for the output to drain and posts end-of-stream.
void DecodeThread(std::string file) {
  OutputModule *out = g_module.outMod;
  FILE *f = std::fopen(file.c_str(), "rb");
  WavSourceInfo info;
  uint32_t frames = f ? ReadWavHeader(f, &info) : kWavReadFailed;
  // A negative return from the output's Open counts as failure. End-of-stream is posted at once,
  // so the engine gets end-of-stream even though no audio was written.
  if (frames == kWavReadFailed || out == nullptr ||
      out->Open(static_cast<int32_t>(info.sampleRate), static_cast<int32_t>(info.channels),
                info.bitsPerSample, -1, -1) < 0) {
    if (f) std::fclose(f);
    FxPostMessage(g_module.hMainWindow, FX_WM_END_OF_STREAM, 0, 0);
    return;
  }
  const int32_t chunk = EnvInt("FX_TEST_CHUNK", 4096);
  const int32_t slow = EnvInt("FX_TEST_SLOW_MS", 0);
  const bool read_error = EnvInt("FX_TEST_READ_ERROR", 0) != 0;
  // Bytes per second, for example 44100 * 2 * 16 / 8 = 176400.
  const int32_t bps = static_cast<int32_t>(info.sampleRate * info.channels * info.bitsPerSample / 8);
  int64_t left = static_cast<int64_t>(frames) * info.channels * info.bitsPerSample / 8;
  int64_t done = 0;
  std::vector<char> buffer(static_cast<size_t>(chunk));
  if (EnvInt("FX_TEST_TINY", 0) != 0) {
    while (!g_stop.load() && out->CanWrite() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const char tiny[4] = {1, 2, 3, 4};
    if (!g_stop.load()) out->Write(tiny, 4);
  }
  bool first = true;
  while (!g_stop.load() && left > 0) {
    int32_t room = out->CanWrite();
    // Example: chunk 4096, 1000 bytes left and room 8192 gives 1000.
    int32_t n = static_cast<int32_t>(std::min<int64_t>({static_cast<int64_t>(chunk), left, static_cast<int64_t>(room)}));
    if (n <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    n = static_cast<int32_t>(std::fread(buffer.data(), 1, static_cast<size_t>(n), f));
    // A file shorter than its header claims ends the loop at end of file.
    if (n <= 0) break;
    if (out->Write(buffer.data(), n) < 0) break;
    left -= n;
    done += n;
    // done is converted to milliseconds, so 176400 bytes at 176400 bytes per second gives 1000 ms.
    if (bps > 0) g_writtenMs.store(static_cast<int32_t>(done * 1000 / bps));
    // Posted only once, right after the first successful Write.
    if (first && read_error) FxPostMessage(g_module.hMainWindow, FX_WM_READ_ERROR, 0, 0);
    first = false;
    if (slow > 0) std::this_thread::sleep_for(std::chrono::milliseconds(slow));
  }
  std::fclose(f);
  while (!g_stop.load() && out->IsPlaying()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // After a Stop there is no end-of-stream message; otherwise it comes only once the output has
  // finished playing.
  if (!g_stop.load()) FxPostMessage(g_module.hMainWindow, FX_WM_END_OF_STREAM, 0, 0);
}

void Config(FxHwnd) {}
void About(FxHwnd) {}
void Init() {}
void Quit() {}
int32_t InfoBox(const char *, FxHwnd) { return 0; }
int32_t IsOurFile(const char *) { return 0; }
void Pause() {}
void UnPause() {}

void GetFileInfo(const char *file, char *title, int32_t *length) {
  if (title) title[0] = '\0';
  // g_lengthMs keeps the real length even when the length reported back is forced to 0.
  int32_t ms = file ? WavLength(file) : -1;
  g_lengthMs.store(ms);
#ifdef FX_TEST_WINAMP
  ms = 0;  // Winamp layout: no length here, GetLength tells it later
#else
  if (int32_t e = EnvInt("FX_TEST_NO_LENGTH", 0)) {
    g_lastError.store(e);
    ms = 0;
  }
#endif
  if (length) *length = ms;
}

int32_t Play(const char *file) {
#ifndef FX_TEST_WINAMP
  // Fails before the file is even looked at, with the value from the variable as the last error.
  if (int32_t e = EnvInt("FX_TEST_PLAY_ERROR", 0)) {
    g_lastError.store(e);
    return 1;
  }
#endif
  // A missing path or an unreadable WAV header stores 304 as the last error and starts no thread.
  if (file == nullptr || WavLength(file) < 0) {
    g_lastError.store(304);
    return 1;
  }
  g_lengthMs.store(WavLength(file));
  // The flags are reset before the thread starts, so it never sees a leftover stop request.
  g_stop.store(0);
  g_writtenMs.store(0);
  g_thread = std::thread(DecodeThread, std::string(file));
  return 0;
}

int32_t LastError() { return g_lastError.load(); }

void Stop() {
  g_stop.store(1);
  // The thread is joined before Close, so it has stopped writing by the time the output is closed.
  if (g_thread.joinable()) g_thread.join();
  if (g_module.outMod && g_module.outMod->Close) g_module.outMod->Close();
}

int32_t GetLength() { return g_lengthMs.load(); }
int32_t GetOutputTime() { return g_writtenMs.load(); }
void SetOutputTime(int32_t t) { g_seek.store(t); }
void SetVolume(int32_t) {}
void SetPan(int32_t) {}
void EQSet(int32_t, char *, int32_t) {}

int32_t SetParams(const char *text) {
  // The exact text "bad" is rejected, and so is a null pointer; any other text is stored.
  if (text == nullptr || std::strcmp(text, "bad") == 0) return 0;
  g_params = text;
  return 1;
}
void ResetParams() { g_params.clear(); }
void GetParams(char *buffer) {
  // buffer must hold at least FX_PARAMS_BUFFER bytes.
  std::snprintf(buffer, FX_PARAMS_BUFFER, "current:%s seek:%d", g_params.c_str(), g_seek.load());
}

InfoLine g_line1 = {FX_INFOLINE_TEXT, nullptr, "Test line 1"};
InfoLine g_lineEmpty = {FX_INFOLINE_TEXT, nullptr, nullptr};
InfoLine g_line2 = {FX_INFOLINE_TEXT, nullptr, "Test line 2"};
// List ended by nullptr; the middle line has no text.
InfoLine *g_lines[] = {&g_line1, &g_lineEmpty, &g_line2, nullptr};
InfoLine **g_linesPtr = g_lines;
// Returns the same triple pointer for any file.
InfoLine ***GetInfo(const char *) { return &g_linesPtr; }

// Marked maybe_unused because only the own-module build refers to it.
[[maybe_unused]] InputModuleEx g_ex = {FX_INPUT_EX_VERSION, SetParams, ResetParams, GetParams, 0, GetInfo};

InputModule *Record() {
#ifdef FX_TEST_WINAMP
  g_module.version = FX_INPUT_VERSION_WINAMP;
  g_module.description = "Test Winamp WAV input";
  g_module.FileExtensions = "TWA;MP3\0Test Winamp files (*.TWA;*.MP3)\0";
#else
  g_module.version = FX_INPUT_VERSION_OWN;
  g_module.description = "Test WAV input";
  // Entries are separated by \0 and alternate between an extension list and its filter
  // description; the string literal adds the final \0.
  g_module.FileExtensions = "TIN;TWB\0Test input files (*.TIN)\0MP3\0Test MP3 (*.MP3)\0";
#endif
  // FX_TEST_NO_OUTPUT is read when the record is built, not when Play runs.
  g_module.UsesOutputPlug = EnvInt("FX_TEST_NO_OUTPUT", 0) ? 0 : 1;
  g_module.Config = Config;
  g_module.About = About;
  g_module.Init = Init;
  g_module.Quit = Quit;
  g_module.GetFileInfo = GetFileInfo;
  g_module.InfoBox = InfoBox;
  g_module.IsOurFile = IsOurFile;
  g_module.Play = Play;
  g_module.Pause = Pause;
  g_module.UnPause = UnPause;
  g_module.IsPaused = LastError;
  g_module.Stop = Stop;
  g_module.GetLength = GetLength;
  g_module.GetOutputTime = GetOutputTime;
  g_module.SetOutputTime = SetOutputTime;
  g_module.SetVolume = SetVolume;
  g_module.SetPan = SetPan;
  g_module.EQSet = EQSet;
  return &g_module;
}

}  // namespace

#ifdef FX_TEST_WINAMP
FX_EXPORT InputModule *winampGetInModule2(void) { return Record(); }
#else
FX_EXPORT InputModule *TZconvInputModAddr(void) { return Record(); }
FX_EXPORT InputModuleEx *TZconvInputModAddrEx(void) { return &g_ex; }
#endif
