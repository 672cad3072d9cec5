// Running a workbench job in the console: progress on standard error while
// it is a terminal, the job's messages in English on standard error, Ctrl+C
// (SIGINT), SIGTERM or SIGHUP as the job's abort request (a second signal
// ends the program at once).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ferrox/workbench/job.h"

namespace fx::workbench::cli {

class ConsoleObserver : public JobObserver {
 public:
  // Progress shows as "<command>: 42%". `echoMessages`: print the job's
  // messages (off for a command that reports the job's outcome itself).
  explicit ConsoleObserver(std::string command, bool echoMessages = true);
  ~ConsoleObserver() override;
  void OnRange(int64_t total) override;
  void OnProgress(int64_t done) override;
  void OnMessage(const JobMessage &message) override;
  // Ends the progress line.
  void Finish();
  // The exit status of a run the signal aborted: 128 + the signal (130 for
  // Ctrl+C, 143 for SIGTERM, 129 for SIGHUP); 130 when no signal came.
  int InterruptStatus() const;

 private:
  void ClearProgress();
  std::string command_;
  bool echoMessages_ = true;
  bool tty_ = false;
  bool shown_ = false;
  int64_t total_ = 0;
  int64_t lastPercent_ = -1;
};

// Prints "ferrox-workbench: <command>: <text>" on standard error.
void PrintError(std::string_view command, std::string_view text);

// A comma-separated list of numbers ("1.5,-3,0"); nullopt when any item is not
// a number or the count differs from `count`.
std::optional<std::vector<double>> ParseNumberList(std::string_view text, size_t count);

// The audio track `text` names in `source` (--track): a number, 0 the first,
// or lang:TAG, the first track with that language tag. nullopt with *error
// set: `usage` when the text is neither, else the file's cause.
std::optional<int> ResolveTrack(const std::string &source, const std::string &text, std::string *error,
                                bool *usage);

// `path` made absolute against the current folder.
std::string AbsolutePath(const std::string &path);

}  // namespace fx::workbench::cli
