// The console's own options and checks on the program's arguments before
// they reach the engine: help and version, the overwrite policy, several
// inputs after -I, an -O that names a folder, and values the engine would
// silently read as 0.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fx::console {

enum class Action {
  Run,      // hand the commands to the engine
  Help,     // --help, -h
  Version,  // --version, -V
  JobsHelp, // -HELP JOBS (a key of the console's own)
};

struct Options {
  Action action = Action::Run;
  bool noClobber = false;  // -n, --no-clobber (-y: replace, the default)
  // One argument list per engine command: one per input file after -I, or
  // the arguments as given.
  std::vector<std::vector<std::string>> commands;
  bool severalInputs = false;
  // -JOBS N: files converted at once (0: as many as the cores it may use).
  int jobs = 0;
  // --worker: one file of a parallel run; its tally goes to descriptor 3.
  bool worker = false;
};

// The most files a run converts at once.
constexpr int kMaxJobs = 256;

// Reads the arguments (without the program name). nullopt when they are
// refused; the reason is in *error.
std::optional<Options> ReadOptions(const std::vector<std::string> &args, std::string *error);

}  // namespace fx::console
