// Level analysis speed and memory: `ferrox-workbench analyze` against
// `ffmpeg -i f.ac3 -af astats -f null -` on the same 5.1, 448 kbit/s, 48 kHz
// stream, in the same run, taking turns.
//
//   bench_analysis [minutes, default 10] [repetitions, default 3] [folder, default bench-work]
//
// The streams are made once with libavcodec's encoder and kept in the folder.
// Times are the child's CPU time (user + system; the machine may be shared)
// and wall time, the best of the repetitions. Peak memory (the child's VmHWM,
// sampled every 5 ms) is reported for the long stream and for one a fifth as long.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ac3_test_util.h"

extern char **environ;

namespace {

struct Usage {
  double cpu = 1e9;   // seconds, best
  double wall = 1e9;  // seconds, best
  long maxRssKb = 0;  // largest seen
  bool ok = true;
};

// VmHWM of a running process in kB (0 when it cannot be read).
long PeakKb(const std::string &statusFile) {
  FILE *f = std::fopen(statusFile.c_str(), "r");
  if (f == nullptr) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  std::fclose(f);
  return kb;
}

void Spawn(std::vector<std::string> args, Usage *u) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = -1;
  rusage ru{};
  long hwm = 0;
  bool done = false;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    // The child's own peak (VmHWM) read while it runs: the rusage maximum
    // would also count this process's memory at the spawn.
    const std::string status_file = "/proc/" + std::to_string(pid) + "/status";
    for (;;) {
      const pid_t w = wait4(pid, &status, WNOHANG, &ru);
      if (w == pid) {
        done = true;
        break;
      }
      if (w < 0) break;
      hwm = std::max(hwm, PeakKb(status_file));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (!done || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_analysis: %s failed\n", args[0].c_str());
    u->ok = false;
  }
  posix_spawn_file_actions_destroy(&actions);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec * 1e-6;
  u->cpu = std::min(u->cpu, cpu);
  u->wall = std::min(u->wall, wall);
  u->maxRssKb = std::max(u->maxRssKb, hwm);
}

// A 5.1 448 kbit/s stream of `minutes`, made once.
std::string Stream(const std::string &folder, double minutes) {
  char name[64];
  std::snprintf(name, sizeof name, "/analysis-51-448k-%gmin.ac3", minutes);
  const std::string path = folder + name;
  if (!std::filesystem::exists(path)) {
    std::printf("making %s with libavcodec...\n", path.c_str());
    std::fflush(stdout);
    // In a child process: a child's peak memory counts the memory of its
    // parent at the spawn, so this one stays small.
    const pid_t pid = fork();
    if (pid == 0) {
      fx::ac3::test::EncodeRequest req;
      req.acmod = 7;
      req.lfeon = 1;
      req.bitRateKbps = 448;
      req.seconds = minutes * 60;
      fx::ac3::test::WriteFile(path + ".part", fx::ac3::test::Encode(req));
      std::filesystem::rename(path + ".part", path);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!std::filesystem::exists(path)) {
      std::fprintf(stderr, "bench_analysis: cannot make %s\n", path.c_str());
      std::exit(1);
    }
  }
  return path;
}

std::vector<std::string> Ours(const std::string &f) {
  return {std::string(FX_BIN_DIR) + "ferrox-workbench", "analyze", "--no-stat", f};
}
std::vector<std::string> Ffmpeg(const std::string &f) {
  return {"ffmpeg", "-nostdin", "-i", f, "-af", "astats", "-f", "null", "-"};
}

}  // namespace

int main(int argc, char **argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::string folder = argc > 3 ? argv[3] : "bench-work";
  std::filesystem::create_directories(folder);
  const std::string longFile = Stream(folder, minutes);
  const std::string shortFile = Stream(folder, minutes / 5);

  Usage ours, peer;
  for (int r = 0; r < reps; ++r) {
    Spawn(Ours(longFile), &ours);
    Spawn(Ffmpeg(longFile), &peer);
  }
  Usage oursShort, peerShort;
  Spawn(Ours(shortFile), &oursShort);
  Spawn(Ffmpeg(shortFile), &peerShort);

  std::printf("stream: %g min 5.1, 448 kbit/s, 48 kHz (%.1f MB)\n", minutes,
              std::filesystem::file_size(longFile) / 1e6);
  std::printf("ferrox-workbench analyze: cpu %.2f s, wall %.2f s\n", ours.cpu, ours.wall);
  std::printf("ffmpeg -af astats:        cpu %.2f s, wall %.2f s\n", peer.cpu, peer.wall);
  std::printf("ratio ours/ffmpeg: cpu %.3f, wall %.3f (goal <= 0.7)\n", ours.cpu / peer.cpu, ours.wall / peer.wall);
  std::printf("peak RSS ferrox-workbench: %ld kB (%g min), %ld kB (%g min)\n", oursShort.maxRssKb, minutes / 5,
              ours.maxRssKb, minutes);
  std::printf("peak RSS ffmpeg:           %ld kB (%g min), %ld kB (%g min)\n", peerShort.maxRssKb, minutes / 5,
              peer.maxRssKb, minutes);
  return ours.ok && peer.ok && oursShort.ok && peerShort.ok ? 0 : 1;
}
