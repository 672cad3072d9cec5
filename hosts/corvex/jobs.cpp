// Parallel runs: worker processes, their reports in the run's order, the
// batch's progress line and signals passed on to the workers.
//
// Workers are processes, not threads of one engine: the engine keeps state
// for the whole process (the current run that plug-in callbacks find, the
// decoder's dither register, the plug-ins' module records), so one engine
// runs one conversion at a time. A worker is this program again, started with
// an argument vector (no shell) and the file's own command.
#include "jobs.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "ferrox/corvex.h"

extern char **environ;

namespace fx::console {
namespace {

// The running workers, shared with the signal watcher's thread.
std::mutex g_workersMutex;
std::set<pid_t> g_workers;
bool g_stopping = false;
// The write end of the pipe that wakes the run's poll loop; -1 outside a run.
std::atomic<int> g_wakeWrite{-1};

// Descriptors of a worker's pipes stay above the three a worker is given
// (0 to 2, and kWorkerRecordFd), so that no copy onto one of those is a copy
// onto itself.
constexpr int kLowestPipeFd = 10;

bool MakePipe(int fds[2]) {
  int raw[2];
  if (pipe2(raw, O_CLOEXEC) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    fds[i] = fcntl(raw[i], F_DUPFD_CLOEXEC, kLowestPipeFd);
    close(raw[i]);
  }
  if (fds[0] >= 0 && fds[1] >= 0) return true;
  for (int i = 0; i < 2; ++i)
    if (fds[i] >= 0) close(fds[i]);
  return false;
}

void CloseFd(int &fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void OnPlannedFile(void *context, int32_t count, const char *const *args, const char *source, const char *output) {
  JobFile file;
  file.args.assign(args, args + count);
  file.source = source;
  file.output = output;
  static_cast<std::vector<JobFile> *>(context)->push_back(std::move(file));
}

// A text a worker wrote, and on which stream.
struct Chunk {
  bool error = false;
  std::string text;
};

struct FileState {
  std::vector<Chunk> chunks;  // held until the files before it are printed
  bool done = false;
  Tally tally;
};

// What a worker writes on: its standard output and standard error (texts
// that do not go through the console's reports), and its records.
enum Stream { kOut, kErr, kRecords, kStreams };

struct Worker {
  pid_t pid = -1;
  size_t file = 0;
  int fds[kStreams] = {-1, -1, -1};
  std::string records;  // record texts not yet complete
  bool tallied = false;
  Tally tally;
};

void AddText(FileState &state, bool error, const std::string &text) {
  if (!state.chunks.empty() && state.chunks.back().error == error)
    state.chunks.back().text += text;
  else
    state.chunks.push_back({error, text});
}

// Takes the complete records out of w.records (see WriteRecordLocked in
// console.cpp): reports go to the file's texts, the tally to the worker.
void ReadRecords(Worker &w, FileState &state) {
  constexpr size_t kHead = 9;
  size_t at = 0;
  while (w.records.size() - at >= kHead) {
    const char kind = w.records[at];
    const std::string digits = w.records.substr(at + 1, 8);
    char *end = nullptr;
    const unsigned long length = std::strtoul(digits.c_str(), &end, 16);
    if (end != digits.c_str() + 8 || (kind != 'O' && kind != 'E' && kind != 'T')) {
      w.records.clear();  // not a record: what is held is dropped
      return;
    }
    if (w.records.size() - at - kHead < length) break;
    const std::string text = w.records.substr(at + kHead, length);
    at += kHead + length;
    if (kind == 'T') {
      w.tallied = std::sscanf(text.c_str(), "%d %d %d", &w.tally.converted, &w.tally.failed, &w.tally.skipped) == 3;
    } else {
      AddText(state, kind == 'E', text);
    }
  }
  w.records.erase(0, at);
}

std::string ProgramPath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  return std::string(path, static_cast<size_t>(n));
}

bool SameName(const std::string &a, const std::string &b) { return !a.empty() && a == b; }

bool SharesAName(const JobFile &a, const JobFile &b) {
  return SameName(a.source, b.source) || SameName(a.source, b.output) || SameName(a.output, b.source) ||
         SameName(a.output, b.output);
}

// Starts the worker of one file: standard input from /dev/null, its standard
// output, standard error and records (kWorkerRecordFd) into pipes, in a process
// group of its own (a Ctrl-C at the terminal reaches this process, which
// passes it on once). false with errno's text in *why.
bool Spawn(const std::string &program, const JobFile &file, bool noClobber, Worker &w, std::string *why) {
  int pipes[kStreams][2];
  int made = 0;
  for (; made < kStreams; ++made)
    if (!MakePipe(pipes[made])) break;
  if (made < kStreams) {
    *why = std::strerror(errno);
    for (int i = 0; i < made; ++i) {
      close(pipes[i][0]);
      close(pipes[i][1]);
    }
    return false;
  }
  std::vector<std::string> args = {program, "--worker"};
  if (noClobber) args.emplace_back("-n");
  args.insert(args.end(), file.args.begin(), file.args.end());
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  static_assert(kWorkerRecordFd == 1 + kRecords);
  for (int s = 0; s < kStreams; ++s) posix_spawn_file_actions_adddup2(&actions, pipes[s][1], 1 + s);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const int error = posix_spawn(&w.pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  for (int s = 0; s < kStreams; ++s) {
    close(pipes[s][1]);
    w.fds[s] = pipes[s][0];
  }
  if (error != 0) {
    *why = std::strerror(error);
    for (int &fd : w.fds) CloseFd(fd);
    return false;
  }
  return true;
}

void Print(FileState &state) {
  for (const Chunk &c : state.chunks) WriteReport(c.error, c.text);
  state.chunks.clear();
}

// What a finished worker came to: its tally, or one failed file when it
// wrote none (it crashed or was ended at once).
void Finish(const Worker &w, const JobFile &file, int status, bool stopping, FileState &state) {
  if (w.tallied) {
    state.tally = w.tally;
  } else {
    state.tally = {0, 1, 0};
    if (!stopping) {
      std::string why = WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                            : "ended with status " + std::to_string(WEXITSTATUS(status));
      state.chunks.push_back({true, "ERROR: the worker for " + file.source + " " + why + " without a result\n"});
    }
  }
  state.done = true;
}

}  // namespace

std::vector<JobFile> PlanFiles(const std::vector<std::vector<std::string>> &commands) {
  std::vector<JobFile> files;
  for (const std::vector<std::string> &command : commands) {
    std::vector<const char *> pointers;
    for (const std::string &a : command) pointers.push_back(a.c_str());
    if (PlanCommandArgs_DLL(static_cast<int32_t>(pointers.size()), pointers.data(), OnPlannedFile, &files) == 0)
      return {};
  }
  return files;
}

void Interrupt(int sig) {
  std::lock_guard<std::mutex> lock(g_workersMutex);
  g_stopping = true;
  for (pid_t pid : g_workers) kill(pid, sig);
  if (const int fd = g_wakeWrite.load(); fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
  }
}

Tally RunFiles(const std::vector<JobFile> &files, int jobs, bool noClobber) {
  Tally total;
  int wake[2];
  if (!MakePipe(wake)) {
    WriteReport(true, std::string("ERROR: cannot start the workers: ") + std::strerror(errno) + "\n");
    total.failed = static_cast<int32_t>(files.size());
    return total;
  }
  fcntl(wake[0], F_SETFL, O_NONBLOCK);
  fcntl(wake[1], F_SETFL, O_NONBLOCK);
  g_wakeWrite.store(wake[1]);
  const std::string program = ProgramPath();
  const auto start = std::chrono::steady_clock::now();
  // Files start at most this far ahead of the first one not yet printed, so
  // that the reports held back stay few.
  const size_t window = static_cast<size_t>(std::max(16, 4 * jobs));
  std::vector<FileState> states(files.size());
  std::vector<Worker> running;
  size_t next = 0, printed = 0;
  int32_t finished = 0;

  for (;;) {
    bool stopping = false;
    {
      std::lock_guard<std::mutex> lock(g_workersMutex);
      stopping = g_stopping;
      // In order; a file that shares a name with a running one waits for it.
      while (!stopping && running.size() < static_cast<size_t>(jobs) && next < files.size() &&
             next - printed < window &&
             std::none_of(running.begin(), running.end(),
                          [&](const Worker &w) { return SharesAName(files[w.file], files[next]); })) {
        Worker w;
        std::string why;
        if (Spawn(program, files[next], noClobber, w, &why)) {
          w.file = next;
          g_workers.insert(w.pid);
          running.push_back(w);
        } else {
          states[next].chunks.push_back({true, "ERROR: cannot start the worker for " + files[next].source + ": " + why + "\n"});
          states[next].tally = {0, 1, 0};
          states[next].done = true;
          ++finished;
        }
        ++next;
      }
    }
    // The first file not yet printed prints as it goes; the others wait.
    while (printed < next) {
      Print(states[printed]);
      if (!states[printed].done) break;
      total.Add(states[printed].tally);
      ++printed;
    }
    if (running.empty() && (stopping || next == files.size())) break;
    ShowBatchProgress(finished, static_cast<int32_t>(files.size()), static_cast<int32_t>(running.size()),
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

    std::vector<pollfd> polled = {{wake[0], POLLIN, 0}};
    for (const Worker &w : running)
      for (int fd : w.fds)
        if (fd >= 0) polled.push_back({fd, POLLIN, 0});
    if (poll(polled.data(), polled.size(), 1000) < 0) continue;  // EINTR
    char buffer[65536];
    while (read(wake[0], buffer, sizeof buffer) > 0) {
    }
    for (Worker &w : running) {
      for (int s = 0; s < kStreams; ++s) {
        const auto p = std::find_if(polled.begin(), polled.end(), [&](const pollfd &q) { return q.fd == w.fds[s]; });
        if (w.fds[s] < 0 || p == polled.end() || p->revents == 0) continue;
        const ssize_t n = read(w.fds[s], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          CloseFd(w.fds[s]);
          continue;
        }
        const std::string text(buffer, static_cast<size_t>(n));
        if (s == kRecords) {
          w.records += text;
          ReadRecords(w, states[w.file]);
        } else {
          AddText(states[w.file], s == kErr, text);
        }
      }
    }
    // A worker whose pipes are all closed has ended (or is ending): reap it.
    for (auto it = running.begin(); it != running.end();) {
      if (std::any_of(std::begin(it->fds), std::end(it->fds), [](int fd) { return fd >= 0; })) {
        ++it;
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(g_workersMutex);
        g_workers.erase(it->pid);
        stopping = g_stopping;
      }
      int status = 0;
      while (waitpid(it->pid, &status, 0) < 0 && errno == EINTR) {
      }
      Finish(*it, files[it->file], status, stopping, states[it->file]);
      ++finished;
      it = running.erase(it);
    }
  }
  {
    std::lock_guard<std::mutex> lock(g_workersMutex);  // Interrupt writes under it
    g_wakeWrite.store(-1);
  }
  CloseFd(wake[0]);
  CloseFd(wake[1]);
  FinishProgress();
  return total;
}

}  // namespace fx::console
