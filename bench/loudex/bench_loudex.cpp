// Loudex's speed: the same 16-bit stereo WAV encoded to MP3 through the
// module (loaded and driven as the engine drives it) and by the `lame`
// program at the same settings, in one run. Prints the time ratio.
//
//   bench_loudex [seconds of audio, default 120] [rounds, default 3]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <string>
#include <vector>

#include "ferrox/platform.h"
#include "ferrox/plugin_abi.h"
#include "ferrox/wavfile.h"

using namespace fx::wavfile;
using namespace fx::platform;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A music-like test WAV: several tones with slow envelopes plus noise.
bool WriteTestWav(const std::string &path, double seconds) {
  WAVEFORMATEX f{};
  f.wFormatTag = FX_WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  f.wBitsPerSample = 16;
  // Block align is 2 channels × 2 bytes. The byte rate is the sample rate times that.
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = 44100 * 4;
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || !WriteWavHeader(&f, file)) return false;
  const size_t frames = static_cast<size_t>(seconds * 44100);
  std::vector<int16_t> buf;
  buf.reserve(2 * 44100);
  // A fixed seed makes the noise, and so the WAV, the same on every run.
  uint32_t seed = 7;
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i) / 44100;
    for (int c = 0; c < 2; ++c) {
      seed = seed * 1664525u + 1013904223u;
      // The top 24 bits of the seed are mapped to [-1, 1) and scaled to ±0.03.
      const double noise = 0.03 * (double(seed >> 8) / double(1u << 24) * 2 - 1);
      // The peak is at most 0.25 + 0.15 + 0.08 + 0.03 = 0.51, which is about 16711 after scaling,
      // well inside 16 bits.
      const double v = 0.25 * std::sin(2 * M_PI * (c ? 220 : 330) * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 0.5 * t)) +
                       0.15 * std::sin(2 * M_PI * (c ? 1760 : 1320) * t) * (0.5 + 0.5 * std::cos(2 * M_PI * 3 * t)) +
                       0.08 * std::sin(2 * M_PI * 5000 * t) + noise;
      buf.push_back(static_cast<int16_t>(std::lround(32767 * v)));
    }
    // Flushes whenever the buffer reaches its capacity, which reserve makes at least one second of
    // samples, and at the last frame. A short write fails the whole file.
    if (buf.size() == buf.capacity() || i + 1 == frames) {
      if (std::fwrite(buf.data(), 2, buf.size(), file) != buf.size()) return false;
      buf.clear();
    }
  }
  // Called only after every sample is written. The early returns above leave the file open and
  // unfinished.
  FinishWavHeader(&f, file);
  return std::fclose(file) == 0;
}

// Encodes the WAV through Loudex's record the way the engine's sink does:
// read the PCM, cut it into BlockSize() blocks, the rest through WriteLast.
bool EncodeWithLoudex(CompressModule *m, const char *params, const std::string &wav, const std::string &mp3) {
  FILE *in = std::fopen(wav.c_str(), "rb");
  if (in == nullptr) return false;
  WavSourceInfo info;
  if (ReadWavHeader(in, &info) == kWavReadFailed) {
    std::fclose(in);
    return false;
  }
  WAVEFORMATEX src{};
  src.wFormatTag = FX_WAVE_FORMAT_PCM;
  src.nChannels = static_cast<uint16_t>(info.channels);
  src.nSamplesPerSec = info.sampleRate;
  src.wBitsPerSample = info.bitsPerSample;
  // Derived from the header rather than taken from it. For example, 2 channels × 16 bits / 8 = 4.
  src.nBlockAlign = static_cast<uint16_t>(info.channels * info.bitsPerSample / 8);
  src.nAvgBytesPerSec = src.nBlockAlign * src.nSamplesPerSec;
  EncoderSettings *settings = nullptr;
  int32_t changed = 0, flag = 0;
  // Parse must return 1 and Open must return 0. The short-circuit skips Open when Parse fails.
  // FreeSettings runs in either case.
  bool ok = m->Parse(params, &settings, &changed) == 1 && m->Open(mp3.c_str(), settings, &src, &flag) == 0;
  if (ok) {
    const size_t block = static_cast<size_t>(m->BlockSize());
    std::vector<uint8_t> buf(block);
    size_t n;
    // Full reads go to WriteBlock and a short final read goes to WriteLast. If the data is an
    // exact multiple of the block size, WriteLast is never called.
    while (ok && (n = std::fread(buf.data(), 1, block, in)) > 0) {
      ok = (n == block ? m->WriteBlock(buf.data()) : m->WriteLast(buf.data(), static_cast<int32_t>(n))) == 0;
    }
    // Close's result is not checked.
    m->Close();
  }
  m->FreeSettings(&settings);
  std::fclose(in);
  return ok;
}

bool RunLame(const std::vector<std::string> &args) {
  // The child replaces itself with lame, found through PATH. If exec fails, _exit(127) ends it
  // without running the parent's exit handlers or flushing stdio buffers it copied.
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  // Success needs the child to exit normally with status 0.
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool SameBytes(const std::string &a, const std::string &b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  // The four-iterator form returns false when the lengths differ.
  return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char **argv) {
  const double audio_seconds = argc > 1 ? std::atof(argv[1]) : 120;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  // mkdtemp fills in the XXXXXX in place, so tmpl becomes the folder's name.
  char tmpl[] = "/tmp/bench_loudex_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = std::string(tmpl) + "/";
  const std::string wav = dir + "in.wav";
  if (!WriteTestWav(wav, audio_seconds)) {
    std::fprintf(stderr, "cannot write %s\n", wav.c_str());
    return 1;
  }

  fx::platform::DynLib lib;
  if (!lib.Open(std::string(FX_BIN_DIR) + "plugins/out/Loudex.so")) {
    std::fprintf(stderr, "%s\n", lib.Error().c_str());
    return 1;
  }
  CompressModule *m = lib.Get<FxRegisterCompressModuleFn>(FX_EXPORT_COMPRESS)();
  m->hDllInstance = lib.Handle();
  m->SetQuiet(1);
  m->Init();
  *m->priority = 0;

  // The same settings on both sides: Loudex's parameters and lame's options.
  struct Setting {
    const char *name;
    const char *loudex;
    std::vector<std::string> lame;
  };
  const Setting settings[] = {
      {"CBR 128 kbit/s stereo", "b:128 f:44100 c:2", {"-b", "128", "--cbr", "-m", "s", "-t", "-o"}},
      {"VBR level 5 joint stereo", "v:5 f:44100 c:3 x:1", {"-V", "4", "-m", "j", "-o"}},
  };
  std::printf("Loudex vs lame, %.0f s of 44100 Hz 16-bit stereo, best of %d rounds\n", audio_seconds, rounds);
  int result = 0;
  for (const Setting &s : settings) {
    double best_loudex = 1e30, best_lame = 1e30;
    for (int r = 0; r < rounds; ++r) {
      // Wall time on a steady clock. The lame side includes its fork and exec.
      auto t0 = Clock::now();
      if (!EncodeWithLoudex(m, s.loudex, wav, dir + "loudex.mp3")) {
        std::fprintf(stderr, "Loudex failed (%s)\n", s.loudex);
        return 1;
      }
      auto t1 = Clock::now();
      std::vector<std::string> args = {"lame", "--quiet"};
      args.insert(args.end(), s.lame.begin(), s.lame.end());
      args.push_back(wav);
      args.push_back(dir + "lame.mp3");
      if (!RunLame(args)) {
        std::fprintf(stderr, "lame failed\n");
        return 1;
      }
      auto t2 = Clock::now();
      best_loudex = std::min(best_loudex, Seconds(t1 - t0));
      best_lame = std::min(best_lame, Seconds(t2 - t1));
    }
    // Compares the best of each. A ratio above 1.1 sets exit code 2, but the other settings still
    // run.
    const double ratio = best_loudex / best_lame;
    std::printf("%-26s Loudex %.3f s (%ju bytes)  lame %.3f s (%ju bytes%s)  ratio %.3f %s\n", s.name,
                best_loudex, static_cast<uintmax_t>(fs::file_size(dir + "loudex.mp3")), best_lame,
                static_cast<uintmax_t>(fs::file_size(dir + "lame.mp3")),
                SameBytes(dir + "loudex.mp3", dir + "lame.mp3") ? ", identical" : "", ratio,
                ratio <= 1.1 ? "(<= 1.1)" : "(> 1.1!)");
    if (ratio > 1.1) result = 2;
  }
  // The module is shut down before its temporary folder is removed.
  m->Quit();
  fs::remove_all(dir);
  return result;
}
