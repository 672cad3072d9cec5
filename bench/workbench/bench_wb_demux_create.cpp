// Demux and Create AC-3 of the console program ferrox-workbench against the
// ffmpeg program doing the same work, in the same run:
//   demux: a 5.1, 448 kbit/s, 48 kHz AC-3 file to six 16-bit mono WAV files
//          (ffmpeg: channelsplit into six pcm_s16le WAV files), goal <= 0.8;
//   create: six 16-bit mono WAV files to 5.1 at 448 kbit/s (ffmpeg: join
//          and ac3_fixed), goal <= 1.1;
//   peak memory (maximum resident set) of both jobs at two input lengths.
//
//   bench_wb_demux_create [long seconds, default 600] [short seconds, default 120]
//                         [repetitions, default 3]
//
// Times are the CPU time (user + system) of each child process, best of the
// repetitions, ours and ffmpeg's taking turns: the machine may be shared.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char **environ;

namespace {

// The result of one child run. cpu starts at 1e30, so the first measured run always wins a "keep
// the lower" comparison. ok stays false until the child has exited with status 0. maxRssKb is the
// kernel's ru_maxrss, which is in kilobytes on Linux.
struct Usage {
  bool ok = false;
  double cpu = 1e30;
  double wall = 0;
  long maxRssKb = 0;
};

// Seconds on the monotonic clock, used for wall time so that changes to the system clock cannot
// bend a measurement.
double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// Runs the command, looked up on PATH, with stdin, stdout and stderr on /dev/null, and blocks
// until it ends. CPU time and peak memory come from that child's rusage alone. If the spawn itself
// fails, the returned Usage still has ok false and cpu 1e30.
Usage Spawn(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  // posix_spawnp takes non-const char pointers. The strings stay owned by `args`, which outlives
  // the call.
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  Usage u;
  const double start = Now();
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return u;
  int status = 0;
  rusage ru{};
  // A blocking wait4 on this pid fills `ru` with the resources of this child only, not of earlier
  // children.
  wait4(pid, &status, 0, &ru);
  u.wall = Now() - start;
  posix_spawn_file_actions_destroy(&fa);
  u.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  u.cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec * 1e-6;
  u.maxRssKb = ru.ru_maxrss;
  return u;
}

// Runs the command `reps` times and ends the whole program with status 1 on the first failure. It
// keeps the run with the lowest CPU time (and that run's wall time), while maxRssKb is the largest
// over all runs. With reps 0 it returns the initial Usage (ok false, cpu 1e30).
Usage Best(const std::vector<std::string> &args, int reps) {
  Usage best;
  for (int i = 0; i < reps; ++i) {
    Usage u = Spawn(args);
    if (!u.ok) {
      std::fprintf(stderr, "bench: failed: %s ...\n", args[0].c_str());
      std::exit(1);
    }
    // `best = u` also overwrites maxRssKb with this run's value, so the maximum has to be taken
    // afterwards.
    if (u.cpu < best.cpu) best = u;
    best.maxRssKb = std::max(best.maxRssKb, u.maxRssKb);
  }
  return best;
}

const std::string kWorkbench = std::string(FX_BIN_DIR) + "ferrox-workbench";
// The channel names inside the demux output file names "ch[<name>].wav". The order here is the
// input order 0..5 that CreateFfmpeg gives ffmpeg, and its join map depends on it.
const char *kNames[6] = {"left", "center", "right", "left surround", "right surround", "lfe"};

// Has ffmpeg synthesise six distinct channels and encode them as AC-3 at 448k. The file is named
// by its length, e.g. 120 s gives dir/in120.ac3.
std::string MakeStream(const std::string &dir, int seconds) {
  const std::string path = dir + "/in" + std::to_string(seconds) + ".ac3";
  // Six different tones with some noise, 5.1(side) order FL FR FC LFE SL SR.
  const std::string src =
      "aevalsrc=0.3*sin(2*PI*440*t)+0.02*(random(0)-0.5)|0.3*sin(2*PI*554*t)+0.02*(random(1)-0.5)|"
      "0.3*sin(2*PI*330*t)|0.4*sin(2*PI*45*t)|0.2*sin(2*PI*880*t)+0.05*(random(2)-0.5)|"
      "0.2*sin(2*PI*1320*t)+0.05*(random(3)-0.5):c=5.1(side):s=48000:d=" + std::to_string(seconds);
  // Without the input stream nothing can be measured, so the program exits with status 1.
  if (!Spawn({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", src, "-c:a", "ac3", "-b:a", "448k", path}).ok) {
    std::fprintf(stderr, "bench: ffmpeg cannot make the stream\n");
    std::exit(1);
  }
  return path;
}

std::vector<std::string> DemuxOurs(const std::string &in, const std::string &out) {
  // The demux writes files named with the prefix "ch" and a bracketed channel name into `out`.
  // CreateOurs and CreateFfmpeg build exactly those names.
  return {kWorkbench, "demux", in, "-o", out, "--prefix", "ch", "--force"};
}

std::vector<std::string> DemuxFfmpeg(const std::string &in, const std::string &out) {
  // The output folder is created here, before the command runs, because the command only names
  // files inside it.
  std::filesystem::create_directories(out);
  std::vector<std::string> a = {"ffmpeg", "-nostdin", "-y", "-v", "error", "-i", in, "-filter_complex",
                                "channelsplit=channel_layout=5.1(side)[FL][FR][FC][LFE][SL][SR]"};
  // Each split pad gets its own -map and its own pcm_s16le WAV file, named after the pad.
  for (const char *ch : {"FL", "FR", "FC", "LFE", "SL", "SR"}) {
    a.insert(a.end(), {"-map", std::string("[") + ch + "]", "-c:a", "pcm_s16le", out + "/" + ch + ".wav"});
  }
  return a;
}

std::vector<std::string> CreateOurs(const std::string &dir, const std::string &out) {
  // Each input completes this prefix, e.g. "dir/ch[" + "left surround].wav".
  const std::string p = dir + "/ch[";
  return {kWorkbench, "create", "-o", out, "--mode", "3/2", "--lfe", "--bitrate", "448",
          "--L", p + "left].wav", "--C", p + "center].wav", "--R", p + "right].wav",
          "--Ls", p + "left surround].wav", "--Rs", p + "right surround].wav", "--LFE", p + "lfe].wav",
          "--force"};
}

std::vector<std::string> CreateFfmpeg(const std::string &dir, const std::string &out) {
  std::vector<std::string> a = {"ffmpeg", "-nostdin", "-y", "-v", "error"};
  // Inputs follow kNames: 0 left, 1 center, 2 right, 3 left surround, 4 right surround, 5 lfe. The
  // join map below pairs them with FL, FC, FR, SL, SR and LFE.
  for (const char *n : kNames) a.insert(a.end(), {"-i", dir + "/ch[" + n + "].wav"});
  a.insert(a.end(), {"-filter_complex",
                     "[0:a][1:a][2:a][3:a][4:a][5:a]join=inputs=6:channel_layout=5.1(side):"
                     "map=0.0-FL|1.0-FC|2.0-FR|3.0-SL|4.0-SR|5.0-LFE",
                     "-c:a", "ac3_fixed", "-b:a", "448k", out});
  return a;
}

}  // namespace

int main(int argc, char **argv) {
  // atoi gives 0 for text that is not a number.
  const int longSec = argc > 1 ? std::atoi(argv[1]) : 600;
  const int shortSec = argc > 2 ? std::atoi(argv[2]) : 120;
  const int reps = argc > 3 ? std::atoi(argv[3]) : 3;
  // The folder is named after the process id, so two runs at once use separate folders. It is
  // removed at the end.
  const std::string dir = std::filesystem::temp_directory_path() / ("bench_wb_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);

  std::printf("ferrox-workbench against ffmpeg, CPU seconds (best of %d), same run\n", reps);
  bool goalsMet = true;
  for (int seconds : {shortSec, longSec}) {
    const std::string stream = MakeStream(dir, seconds);
    const std::string ours = dir + "/ours" + std::to_string(seconds);
    const std::string peer = dir + "/peer" + std::to_string(seconds);
    Usage dOurs, dPeer;
    for (int r = 0; r < reps; ++r) {
      // Best is called with 1 repetition, so ours and ffmpeg take turns within each repetition.
      // Any failure ends the program.
      Usage a = Best(DemuxOurs(stream, ours), 1), b = Best(DemuxFfmpeg(stream, peer), 1);
      if (a.cpu < dOurs.cpu) dOurs = a;
      if (b.cpu < dPeer.cpu) dPeer = b;
      dOurs.maxRssKb = std::max(dOurs.maxRssKb, a.maxRssKb);
    }
    Usage cOurs, cPeer;
    for (int r = 0; r < reps; ++r) {
      // Both create steps read the WAV files of our own demux, so both encoders get identical
      // input. Each repetition overwrites the outputs (--force, -y).
      Usage a = Best(CreateOurs(ours, dir + "/ours.ac3"), 1), b = Best(CreateFfmpeg(ours, dir + "/peer.ac3"), 1);
      if (a.cpu < cOurs.cpu) cOurs = a;
      if (b.cpu < cPeer.cpu) cPeer = b;
      cOurs.maxRssKb = std::max(cOurs.maxRssKb, a.maxRssKb);
    }
    // A ratio below 1 means ours used less CPU. For example, 0.600 s against 1.000 s gives 0.600.
    const double dRatio = dOurs.cpu / dPeer.cpu, cRatio = cOurs.cpu / cPeer.cpu;
    std::printf("\n%d s of 5.1 audio at 48 kHz:\n", seconds);
    std::printf("  demux   ours %7.3f s  ffmpeg %7.3f s  ratio %.3f (goal <= 0.8)  peak memory ours %ld KB, ffmpeg %ld KB\n",
                dOurs.cpu, dPeer.cpu, dRatio, dOurs.maxRssKb, dPeer.maxRssKb);
    std::printf("  create  ours %7.3f s  ffmpeg %7.3f s  ratio %.3f (goal <= 1.1)  peak memory ours %ld KB, ffmpeg %ld KB\n",
                cOurs.cpu, cPeer.cpu, cRatio, cOurs.maxRssKb, cPeer.maxRssKb);
    // Only the long length decides the verdict: this is an assignment, so the short run's result
    // is replaced.
    if (seconds == longSec) goalsMet = dRatio <= 0.8 && cRatio <= 1.1;
  }
  std::filesystem::remove_all(dir);
  std::printf("\ngoals %s\n", goalsMet ? "met" : "NOT met");
  // Returns 0 whether or not the goals were met; the verdict is only printed.
  return 0;
}
