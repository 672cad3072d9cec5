// Parallel runs (-JOBS N): the files of a run, each converted by a worker
// process (this program again, with that file's own command), up to N at once.
#pragma once

#include <string>
#include <vector>

#include "console.h"

namespace fx::console {

// One file of a run: the command that converts it alone, and the names it
// reads and writes (two files that share a name run one after the other, in
// the run's order).
struct JobFile {
  std::vector<std::string> args;
  std::string source, output;
};

// The files the console's commands would run, in order; empty when any
// command does not split into files (the run then goes through the engine
// as it is). Needs the engine started.
std::vector<JobFile> PlanFiles(const std::vector<std::vector<std::string>> &commands);

// Runs the files in worker processes, at most `jobs` at once. Each file's
// report lines are printed together, in the run's order; the tally counts
// every file that ran. After Interrupt no further file starts. The worker
// gets -n when noClobber is set.
Tally RunFiles(const std::vector<JobFile> &files, int jobs, bool noClobber);

// Passes a signal on to every running worker and lets no further file start
// (from any thread; the first Ctrl-C, SIGTERM or SIGHUP of a parallel run,
// and a second one, which ends the workers at once).
void Interrupt(int sig);

// A worker's descriptor for its records (its reports and tally).
constexpr int kWorkerRecordFd = 3;

}  // namespace fx::console
