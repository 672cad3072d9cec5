// Running a workbench job in the console: progress on standard error while
// it is a terminal, the job's messages in English on standard error, Ctrl+C
// (SIGINT) or SIGTERM as the job's abort request.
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

// `path` made absolute against the current folder.
std::string AbsolutePath(const std::string &path);

}  // namespace fx::workbench::cli
