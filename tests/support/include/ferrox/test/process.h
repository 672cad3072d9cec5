// Running a peer program from a test: the shell command's output and exit
// status, and what ffprobe reports about a file.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace fx::test {

// `text` as one shell word (single-quoted).
std::string ShellQuote(const std::string &text);

// Runs `command` through the shell and returns its standard output (add
// "2>&1" to the command for its errors too); the exit status goes to *status
// (-1 when it did not exit normally).
std::string RunProgram(const std::string &command, int *status = nullptr);

// Runs the program args[0] (a path) with the other arguments, its standard
// error on a pseudo-terminal and its standard output to `outputFile`
// (discarded when empty); returns what the terminal showed. The exit status
// goes to *status (-1 when it did not start or exit normally).
std::string RunOnTerminal(std::vector<std::string> args, const std::string &outputFile, int *status);

// A program run in the background, to be stopped by a signal: Start runs
// args[0] (a path) with the other arguments, its standard output and error
// into `errorFile` (discarded when empty); Signal sends a signal; Wait
// returns its exit status, 128 + the signal when a signal ended it, or -1
// when it still ran after `seconds` (it is then killed). A program still
// running when the object goes is killed.
class BackgroundProgram {
 public:
  BackgroundProgram(std::vector<std::string> args, const std::string &errorFile);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram &) = delete;
  BackgroundProgram &operator=(const BackgroundProgram &) = delete;
  bool Started() const { return pid_ > 0; }
  void Signal(int sig);
  int Wait(int seconds = 30);

 private:
  int pid_ = -1;
};

// Waits until `ready` holds (checked every 5 ms); false after `seconds`.
bool WaitUntil(const std::function<bool()> &ready, int seconds = 10);

// ffprobe's output for `path` with the given options (for example
// "-show_entries format_tags -of default=nw=1"); errors included.
std::string Ffprobe(const std::string &options, const std::string &path);

}  // namespace fx::test
