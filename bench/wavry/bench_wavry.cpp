// bench_wavry [seconds of audio, default 3600] [work folder, default /tmp]
//
// Writes that much 48 kHz 16-bit stereo PCM into a WAV file in a temporary
// folder, then times, in the same run:
//   1. Wavry.so converting it to 44.1 kHz 16-bit stereo (read, WriteBlock per
//      65536 bytes, WriteLast, Close) against `sox -D in.wav -r 44100 out.wav`;
//   2. Wavry.so with the same format as the source (pass-through) against a
//      plain copy of the same bytes with the same blocks.
// Each pair is run alternately five times and the fastest times count.
// Prints the times and ratios (module / peer; at most 1.0 meets the bar).
// The folder is removed at the end.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ferrox/platform.h"
#include "ferrox/plugin_abi.h"
#include "ferrox/wavfile.h"

using namespace fx::wavfile;
using namespace fx::platform;

namespace {

namespace fs = std::filesystem;
constexpr size_t kBlock = 65536;

WAVEFORMATEX Pcm(uint32_t rate) {
  WAVEFORMATEX f{};
  f.wFormatTag = 1;
  f.nChannels = 2;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = rate * 4;
  return f;
}

// A music-like test signal: two tones and some noise, 16-bit stereo.
bool WriteSource(const fs::path &path, long seconds) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const WAVEFORMATEX fmt = Pcm(48000);
  bool ok = WriteWavHeader(&fmt, f);
  std::vector<int16_t> buf(48000 * 2);
  uint32_t noise = 12345;
  for (long s = 0; s < seconds && ok; ++s) {
    for (int i = 0; i < 48000; ++i) {
      const double t = (s * 48000.0 + i) / 48000.0;
      noise = noise * 1664525u + 1013904223u;
      const double n = static_cast<int32_t>(noise) / 2147483648.0 * 0.05;
      buf[2 * i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440 * t) + 3000 * n);
      buf[2 * i + 1] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 1000 * t) - 3000 * n);
    }
    ok = std::fwrite(buf.data(), 2, buf.size(), f) == buf.size();
  }
  FinishWavHeader(&fmt, f);
  return std::fclose(f) == 0 && ok;
}

double Seconds(const std::function<bool()> &job, bool *ok) {
  const auto start = std::chrono::steady_clock::now();
  *ok = job() && *ok;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a and b alternately five times each; the fastest time of each counts,
// so neither gains from the other's cache or write-back state.
void BestOfPair(const std::function<bool()> &a, const std::function<bool()> &b, double *ta,
                double *tb, bool *ok) {
  *ta = *tb = 1e30;
  for (int i = 0; i < 5; ++i) {
    *ta = std::min(*ta, Seconds(a, ok));
    *tb = std::min(*tb, Seconds(b, ok));
  }
}

// Feeds the source's sample bytes to `block` in 65536-byte blocks and the
// rest to `last`.
bool Feed(const fs::path &source, const std::function<bool(const uint8_t *)> &block,
          const std::function<bool(const uint8_t *, size_t)> &last) {
  FILE *in = std::fopen(source.c_str(), "rb");
  if (in == nullptr) return false;
  std::fseek(in, 46, SEEK_SET);
  std::vector<uint8_t> buf(kBlock);
  bool ok = true;
  size_t n;
  while (ok && (n = std::fread(buf.data(), 1, kBlock, in)) > 0)
    ok = n == kBlock ? block(buf.data()) : last(buf.data(), n);
  std::fclose(in);
  return ok;
}

bool RunModule(CompressModule *m, const fs::path &source, const fs::path &out,
               const char *params) {
  EncoderSettings *s = nullptr;
  int32_t changed = 0, flag = 0;
  if (m->Parse(params, &s, &changed) != 1) return false;
  const WAVEFORMATEX src = Pcm(48000);
  bool ok = m->Open(out.c_str(), s, &src, &flag) == 0 && m->BlockSize() == kBlock;
  if (ok)
    ok = Feed(
        source, [&](const uint8_t *b) { return m->WriteBlock(b) == 0; },
        [&](const uint8_t *b, size_t n) {
          return m->WriteLast(b, static_cast<int32_t>(n)) == 0;
        });
  ok = m->Close() == 0 && ok;
  m->FreeSettings(&s);
  fs::remove(out);
  return ok;
}

bool RunCopy(const fs::path &source, const fs::path &out) {
  FILE *f = std::fopen(out.c_str(), "wb");
  if (f == nullptr) return false;
  setvbuf(f, nullptr, _IOFBF, kBlock);
  const WAVEFORMATEX fmt = Pcm(48000);
  bool ok = WriteWavHeader(&fmt, f) &&
            Feed(
                source, [&](const uint8_t *b) { return std::fwrite(b, 1, kBlock, f) == kBlock; },
                [&](const uint8_t *b, size_t n) { return std::fwrite(b, 1, n, f) == n; });
  FinishWavHeader(&fmt, f);
  ok = std::fclose(f) == 0 && ok;
  fs::remove(out);
  return ok;
}

bool RunSox(const fs::path &source, const fs::path &out) {
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("sox", "sox", "-D", source.c_str(), "-r", "44100", out.c_str(),
           static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  const bool ok = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                  WEXITSTATUS(status) == 0;
  fs::remove(out);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  const long seconds = argc > 1 ? std::atol(argv[1]) : 3600;
  const std::string base = argc > 2 ? argv[2] : "/tmp";
  std::string tmpl = base + "/bench_wavry_XXXXXX";
  if (seconds <= 0 || mkdtemp(tmpl.data()) == nullptr) {
    std::fprintf(stderr, "usage: bench_wavry [seconds] [work folder]\n");
    return 2;
  }
  const fs::path dir = tmpl;
  const fs::path source = dir / "source.wav", out = dir / "out.wav";

  fx::platform::DynLib lib(std::string(FX_BIN_DIR) + "plugins/out/Wavry.so");
  auto reg = lib.Get<FxRegisterCompressModuleFn>(FX_EXPORT_COMPRESS);
  CompressModule *m = reg != nullptr ? reg() : nullptr;
  if (m == nullptr) {
    std::fprintf(stderr, "Wavry.so: %s\n", lib.Error().c_str());
    fs::remove_all(dir);
    return 1;
  }
  m->hDllInstance = lib.Handle();
  m->SetQuiet(0);
  m->Init();
  *m->priority = 0;

  std::printf("source: %ld s of 48000 Hz 16-bit stereo in %s\n", seconds, dir.c_str());
  bool ok = WriteSource(source, seconds);
  double resample, sox, pass, copy;
  BestOfPair([&] { return RunModule(m, source, out, "f:44100 b:16 c:2"); },
             [&] { return RunSox(source, out); }, &resample, &sox, &ok);
  BestOfPair([&] { return RunModule(m, source, out, "f:48000 b:16 c:2"); },
             [&] { return RunCopy(source, out); }, &pass, &copy, &ok);
  m->Quit();
  fs::remove_all(dir);
  if (!ok) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }
  std::printf("48000 -> 44100 Hz: Wavry %.2f s, sox %.2f s, ratio Wavry/sox %.3f (bar <= 1: %s)\n",
              resample, sox, resample / sox, resample <= sox ? "met" : "missed");
  std::printf("pass-through:      Wavry %.2f s, copy %.2f s, ratio Wavry/copy %.3f\n", pass, copy,
              pass / copy);
  return 0;
}
