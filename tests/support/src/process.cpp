// Running a peer program from a test.
#include "ferrox/test/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

// Spawned programs receive this process's environment through this variable.
extern char **environ;

namespace fx::test {

// Each single quote becomes '\'', which closes the quoting, adds an escaped quote and reopens it.
// For example, it's becomes 'it'\''s'.
std::string ShellQuote(const std::string &text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The output is read to end of file before pclose waits for the command. *status stays -1 if popen
// fails, pclose fails, or a signal ended the command.
std::string RunProgram(const std::string &command, int *status) {
  std::string out;
  if (status) *status = -1;
  std::FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (status) *status = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// `args` is taken by value so that its strings' data() pointers are writable and live through the
// spawn. argv[0] is used as a path, with no PATH search.
std::string RunOnTerminal(std::vector<std::string> args, const std::string &outputFile, int *status) {
  *status = -1;
  int master = -1, slave = -1;
  if (args.empty() || openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outputFile.empty())
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Standard error goes to the terminal's slave side, so the program writes its errors to a
  // terminal.
  posix_spawn_file_actions_adddup2(&actions, slave, 2);
  pid_t pid = 0;
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the slave is closed so that reads from the master end once the child has
  // closed its side.
  close(slave);
  std::string shown;
  char buf[512];
  while (started) {
    pollfd p{master, POLLIN, 0};
    // Reading stops when no output arrives for 20 seconds.
    if (poll(&p, 1, 20000) <= 0) break;
    const ssize_t n = read(master, buf, sizeof buf);  // EIO once the child has gone
    if (n <= 0) break;
    shown.append(buf, static_cast<size_t>(n));
  }
  close(master);
  int rc = 0;
  // The child is reaped only after its output has been read. *status stays -1 if a signal ended
  // it.
  if (started && waitpid(pid, &rc, 0) == pid && WIFEXITED(rc)) *status = WEXITSTATUS(rc);
  return shown;
}

// If args is empty or the spawn fails, pid_ stays -1, so Started() is false and Wait returns -1.
BackgroundProgram::BackgroundProgram(std::vector<std::string> args, const std::string &errorFile) {
  if (args.empty()) return;
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const char *sink = errorFile.empty() ? "/dev/null" : errorFile.c_str();
  posix_spawn_file_actions_addopen(&actions, 1, sink, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Standard error is duplicated from the freshly opened standard output, so both land in the same
  // file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

// Only a program not yet reaped by Wait is killed and then reaped here.
BackgroundProgram::~BackgroundProgram() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

void BackgroundProgram::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

// Polls every 5 ms without blocking. After a reap, pid_ becomes -1 so the destructor leaves the
// program alone; for example, a program ended by SIGTERM returns 143.
int BackgroundProgram::Wait(int seconds) {
  if (pid_ <= 0) return -1;
  int rc = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (waitpid(pid_, &rc, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) return -1;  // the destructor kills it
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  if (WIFEXITED(rc)) return WEXITSTATUS(rc);
  return WIFSIGNALED(rc) ? 128 + WTERMSIG(rc) : -1;
}

// The condition is tested before the deadline, so one that already holds returns true at once,
// even when `seconds` is 0.
bool WaitUntil(const std::function<bool()> &ready, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// -v error limits ffprobe's messages to errors, which are captured together with the report.
std::string Ffprobe(const std::string &options, const std::string &path) {
  return RunProgram("ffprobe -v error " + options + " " + ShellQuote(path) + " 2>&1");
}

}  // namespace fx::test
