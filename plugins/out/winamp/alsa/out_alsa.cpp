// Play-mode output over ALSA in the Winamp 2 output plug-in layout. Write
// copies PCM into a ring buffer; a playback thread feeds the ring to the
// device. CanWrite is the free room of the ring; IsPlaying stays nonzero
// while the ring or the device still holds audio, and ends within a bound
// once the ring is empty (see IsPlaying); the times count from the last
// Flush position.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "ferrox/platform.h"
#include "ferrox/plugin_abi.h"

namespace fx::alsa {
namespace {

constexpr const char *kDeviceVariable = "FERROX_ALSA_DEVICE";
constexpr const char *kSettingsFile = "out_alsa.conf";
constexpr int32_t kDefaultBufferMs = 1000;
// With the ring empty, a device delay that has not moved for this long counts
// as played out: sound servers (PulseAudio's and PipeWire's ALSA plug-ins)
// keep reporting a few frames of delay after the last sample has played.
constexpr auto kStalledDelay = std::chrono::milliseconds(400);
// With the ring empty, playing ends at the latest this long after the delay
// that the device reported when the ring ran empty.
constexpr auto kDrainMargin = std::chrono::milliseconds(1000);
// A device that has not started (less audio than its start threshold was
// written) is started once the ring has been empty this long, so that a
// short stream or the tail of one is played rather than held.
constexpr auto kStartIdle = std::chrono::milliseconds(50);

using Clock = std::chrono::steady_clock;

struct Player {
  std::mutex mutex;
  std::condition_variable changed;
  snd_pcm_t *pcm = nullptr;
  std::thread thread;
  bool quit = false;    // ends the playback thread
  bool closed = true;   // no device: writers stop waiting
  bool paused = false;

  // Ring buffer of interleaved PCM.
  std::vector<char> ring;
  size_t head = 0;  // next byte to play
  size_t used = 0;

  int32_t rate = 0, channels = 0, bits = 0;
  int32_t frameBytes = 0;
  int32_t bytesPerSecond = 0;

  int32_t baseMs = 0;              // position of the last Flush
  int64_t writtenBytes = 0;        // accepted by Write since the last Flush
  int64_t playedFrames = 0;        // handed to the device since the last Flush
  Clock::time_point firstWriteAt{};  // when the first of them was handed over
  // Bytes taken from the ring that the device's delay does not count yet
  // (being written to it); cleared once the delay is read after the write.
  size_t inFlight = 0;
  std::atomic<int64_t> delayFrames{0};
  std::atomic<int32_t> volume{255};

  // Drain bookkeeping (under the mutex): when the delay last changed or the
  // ring last held audio, and when the ring ran empty with which delay.
  Clock::time_point delayMovedAt{};
  Clock::time_point emptySince{};
  int64_t emptyDelayFrames = 0;
  bool ringWasEmpty = true;
};

Player g_player;

// The device to play on: $FERROX_ALSA_DEVICE, else the `device` of the play
// output's settings file (~/.config/ferrox/out_alsa.conf), else "default".
std::string DeviceName() {
  const char *variable = std::getenv(kDeviceVariable);
  if (variable != nullptr && *variable != '\0') return variable;
  std::string device = "default";
  for (const auto &[key, value] : fx::platform::ReadSettingsFile(fx::platform::UserConfigFolder() + kSettingsFile))
    if (key == "device") device = value;
  return device;
}

size_t FreeRoom(const Player &p) { return p.ring.size() - p.used; }

// Scales 16-bit or 8-bit samples by the volume (255 = unchanged).
void ApplyVolume(char *data, size_t bytes, int32_t bits, int32_t volume) {
  if (volume >= 255) return;
  if (bits == 16) {
    for (size_t i = 0; i + 1 < bytes; i += 2) {
      int16_t s;
      std::memcpy(&s, data + i, 2);
      s = static_cast<int16_t>(static_cast<int32_t>(s) * volume / 255);
      std::memcpy(data + i, &s, 2);
    }
  } else if (bits == 8) {
    for (size_t i = 0; i < bytes; ++i) {
      int32_t s = static_cast<uint8_t>(data[i]) - 128;
      data[i] = static_cast<char>(s * volume / 255 + 128);
    }
  }
}

void RefreshDelay(Player &p) {
  snd_pcm_sframes_t delay = 0;
  if (snd_pcm_delay(p.pcm, &delay) < 0 || delay < 0) delay = 0;
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (delay != p.delayFrames.load() || p.used > 0 || p.paused) p.delayMovedAt = now;
  p.inFlight = 0;
  if (p.used > 0) {
    p.ringWasEmpty = false;
  } else if (!p.ringWasEmpty) {
    p.ringWasEmpty = true;
    p.emptySince = now;
    p.emptyDelayFrames = delay;
  }
  p.delayFrames.store(delay);
}

// Resets the drain bookkeeping (under the mutex): nothing played yet.
void ResetDrain(Player &p) {
  p.delayFrames.store(0);
  p.inFlight = 0;
  p.delayMovedAt = p.emptySince = Clock::now();
  p.emptyDelayFrames = 0;
  p.ringWasEmpty = true;
}

// Starts a device that holds audio but has not started, once the ring has
// stayed empty for a moment (end of stream, or a writer that stalls).
void StartHeldAudio(Player &p) {
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.paused || !p.ringWasEmpty || p.delayFrames.load() <= 0 || Clock::now() - p.emptySince < kStartIdle)
      return;
  }
  if (snd_pcm_state(p.pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(p.pcm);
}

void PlaybackThread() {
  Player &p = g_player;
  std::vector<char> chunk;
  for (;;) {
    size_t n = 0;
    {
      std::unique_lock<std::mutex> lock(p.mutex);
      p.changed.wait_for(lock, std::chrono::milliseconds(10),
                         [&] { return p.quit || (!p.paused && p.used > 0); });
      if (p.quit) return;
      if (!p.paused && p.used > 0) {
        size_t period = static_cast<size_t>(p.bytesPerSecond / 50) / p.frameBytes * p.frameBytes;
        if (period == 0) period = static_cast<size_t>(p.frameBytes);
        n = std::min({p.used, p.ring.size() - p.head, period});
        n -= n % static_cast<size_t>(p.frameBytes);
        if (n == 0) n = std::min(p.used, p.ring.size() - p.head);
        chunk.assign(p.ring.begin() + static_cast<ptrdiff_t>(p.head),
                     p.ring.begin() + static_cast<ptrdiff_t>(p.head + n));
        p.head = (p.head + n) % p.ring.size();
        p.used -= n;
        p.inFlight = n;
        p.changed.notify_all();
      }
    }
    if (n == 0) {
      RefreshDelay(p);
      StartHeldAudio(p);
      continue;
    }
    ApplyVolume(chunk.data(), n, p.bits, p.volume.load());
    snd_pcm_uframes_t frames = n / static_cast<size_t>(p.frameBytes);
    const char *data = chunk.data();
    while (frames > 0) {
      snd_pcm_sframes_t w = snd_pcm_writei(p.pcm, data, frames);
      if (w < 0) {
        if (snd_pcm_recover(p.pcm, static_cast<int>(w), 1) < 0) break;
        continue;
      }
      frames -= static_cast<snd_pcm_uframes_t>(w);
      data += w * p.frameBytes;
      std::lock_guard<std::mutex> lock(p.mutex);
      if (p.playedFrames == 0) p.firstWriteAt = Clock::now();
      p.playedFrames += w;
    }
    RefreshDelay(p);
  }
}

void StopThread() {
  {
    std::lock_guard<std::mutex> lock(g_player.mutex);
    g_player.quit = true;
  }
  g_player.changed.notify_all();
  if (g_player.thread.joinable()) g_player.thread.join();
}

void Config(FxHwnd) {}
void About(FxHwnd) {}
void Init() {}

void Close() {
  Player &p = g_player;
  if (p.pcm == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    p.closed = true;
  }
  p.changed.notify_all();
  StopThread();
  snd_pcm_drop(p.pcm);
  snd_pcm_close(p.pcm);
  std::lock_guard<std::mutex> lock(p.mutex);
  p.pcm = nullptr;
  p.ring.clear();
  p.ring.shrink_to_fit();
  p.used = p.head = 0;
  ResetDrain(p);
}

void Quit() { Close(); }

int32_t Open(int32_t rate, int32_t channels, int32_t bits, int32_t bufferms, int32_t) {
  Close();
  Player &p = g_player;
  if (rate <= 0 || channels <= 0 || channels > 8 || (bits != 8 && bits != 16)) return -1;
  const std::string device = DeviceName();
  if (snd_pcm_open(&p.pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) {
    p.pcm = nullptr;
    return -1;
  }
  snd_pcm_format_t format = bits == 16 ? SND_PCM_FORMAT_S16_LE : SND_PCM_FORMAT_U8;
  if (snd_pcm_set_params(p.pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(channels),
                         static_cast<unsigned>(rate), 1, 200000) < 0) {
    snd_pcm_close(p.pcm);
    p.pcm = nullptr;
    return -1;
  }
  std::lock_guard<std::mutex> lock(p.mutex);
  p.rate = rate;
  p.channels = channels;
  p.bits = bits;
  p.frameBytes = channels * bits / 8;
  p.bytesPerSecond = rate * p.frameBytes;
  int32_t ms = bufferms > 0 ? std::clamp(bufferms, 200, 10000) : kDefaultBufferMs;
  size_t size = static_cast<size_t>(static_cast<int64_t>(p.bytesPerSecond) * ms / 1000);
  size -= size % static_cast<size_t>(p.frameBytes);
  p.ring.assign(std::max(size, static_cast<size_t>(p.frameBytes) * 1024), '\0');
  p.head = p.used = 0;
  p.baseMs = 0;
  p.writtenBytes = 0;
  p.playedFrames = 0;
  ResetDrain(p);
  p.paused = false;
  p.quit = false;
  p.closed = false;
  p.thread = std::thread(PlaybackThread);
  return 0;
}

int32_t Write(const char *buffer, int32_t len) {
  Player &p = g_player;
  std::unique_lock<std::mutex> lock(p.mutex);
  if (p.pcm == nullptr || p.closed || buffer == nullptr || len < 0) return -1;
  size_t left = static_cast<size_t>(len);
  while (left > 0) {
    // Callers pass at most what CanWrite allowed; more waits for room.
    p.changed.wait(lock, [&] { return p.closed || FreeRoom(p) > 0; });
    if (p.closed) return -1;
    size_t tail = (p.head + p.used) % p.ring.size();
    size_t n = std::min({left, FreeRoom(p), p.ring.size() - tail});
    std::memcpy(p.ring.data() + tail, buffer, n);
    p.used += n;
    p.writtenBytes += static_cast<int64_t>(n);
    buffer += n;
    left -= n;
    p.changed.notify_all();
  }
  return 0;
}

int32_t CanWrite() {
  std::lock_guard<std::mutex> lock(g_player.mutex);
  if (g_player.pcm == nullptr) return 0;
  return static_cast<int32_t>(FreeRoom(g_player));
}

// Playing while the ring holds audio, until what the device got could have
// played in real time, and while the device reports a delay; with the ring
// empty, a delay that has stopped moving, or a drain that has taken
// longer than the delay reported when the ring ran empty (plus a margin),
// ends it. A paused player keeps playing.
int32_t IsPlaying() {
  std::lock_guard<std::mutex> lock(g_player.mutex);
  const Player &p = g_player;
  if (p.pcm == nullptr) return 0;
  if (p.used > 0 || p.inFlight > 0) return 1;
  // What was handed over cannot have played faster than in real time (a
  // sound server may report no delay before it has timing data).
  const Clock::time_point now = Clock::now();
  if (p.rate > 0 && p.playedFrames > 0 &&
      now < p.firstWriteAt + std::chrono::milliseconds(p.playedFrames * 1000 / p.rate))
    return 1;
  const int64_t delay = p.delayFrames.load();
  if (delay <= 0) return 0;
  if (p.paused || !p.ringWasEmpty) return 1;
  if (now - p.delayMovedAt >= kStalledDelay) return 0;
  const auto drain = std::chrono::milliseconds(p.rate > 0 ? p.emptyDelayFrames * 1000 / p.rate : 0);
  return now - p.emptySince >= drain + kDrainMargin ? 0 : 1;
}

int32_t Pause(int32_t on) {
  std::lock_guard<std::mutex> lock(g_player.mutex);
  int32_t was = g_player.paused ? 1 : 0;
  g_player.paused = on != 0;
  g_player.changed.notify_all();
  return was;
}

void SetVolume(int32_t volume) {
  if (volume >= 0 && volume <= 255) g_player.volume.store(volume);  // -666: unchanged
}

void SetPan(int32_t) {}

void Flush(int32_t t) {
  Player &p = g_player;
  if (p.pcm == nullptr) return;
  // Stop the thread so that no device call runs while the device is reset.
  StopThread();
  snd_pcm_drop(p.pcm);
  snd_pcm_prepare(p.pcm);
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    p.head = p.used = 0;
    p.baseMs = t;
    p.writtenBytes = 0;
    p.playedFrames = 0;
    ResetDrain(p);
    p.quit = false;
  }
  // A writer waiting for room in the full ring has room now.
  p.changed.notify_all();
  p.thread = std::thread(PlaybackThread);
}

int32_t GetWrittenTime() {
  std::lock_guard<std::mutex> lock(g_player.mutex);
  const Player &p = g_player;
  if (p.bytesPerSecond == 0) return p.baseMs;
  return p.baseMs + static_cast<int32_t>(p.writtenBytes * 1000 / p.bytesPerSecond);
}

int32_t GetOutputTime() {
  std::lock_guard<std::mutex> lock(g_player.mutex);
  const Player &p = g_player;
  if (p.rate == 0) return p.baseMs;
  int64_t frames = std::max<int64_t>(0, p.playedFrames - p.delayFrames.load());
  return p.baseMs + static_cast<int32_t>(frames * 1000 / p.rate);
}

OutputModule g_module = {
    0x10,                            // version
    "ALSA output v0.96",             // description
    0,                               // id
    nullptr,                         // main window (engine)
    nullptr,                         // library handle (engine)
    Config, About, Init, Quit, Open, Close, Write, CanWrite, IsPlaying, Pause,
    SetVolume, SetPan, Flush, GetOutputTime, GetWrittenTime};

}  // namespace
}  // namespace fx::alsa

FX_EXPORT OutputModule *winampGetOutModule(void) { return &fx::alsa::g_module; }
