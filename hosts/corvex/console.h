// The console host's pieces: reports through the message table, the progress
// bar, the general usage text and the command line built from the arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ferrox/plugin_abi.h"

namespace fx::console {

// Fills the host callbacks of the engine's table.
void InstallCallbacks(HostCallbacks *host);

// True when a task reported a result other than "completed" since the last
// reset.
bool TaskFailed();
void ResetTaskFailed();

// Ends a progress bar line that is still shown.
void FinishProgress();

// What the files of a run came to.
struct Tally {
  int32_t converted = 0, failed = 0, skipped = 0;
  void Add(const Tally &other) {
    converted += other.converted;
    failed += other.failed;
    skipped += other.skipped;
  }
  int32_t Files() const { return converted + failed + skipped; }
};

// The progress line of a parallel run (files done and running of all, the
// time since it began), on a terminal only.
void ShowBatchProgress(int32_t done, int32_t total, int32_t running, double seconds);

// A report text as it is, on standard error or standard output (the progress
// line cleared first).
void WriteReport(bool error, const std::string &text);

// A worker of a parallel run: from now on every report goes as a record to
// `fd` (see ReadRecords in jobs.cpp), in the order it was made.
void SendReportsAsRecords(int fd);

// While set, reports are dropped (a worker's engine start-up: the run that
// started it has shown those already).
void DiscardReports(bool discard);

// The tally of a worker's file, as the last record.
void WriteWorkerTally(const Tally &tally);

// The one-line summary of a run over several files, on standard output.
void PrintSummary(const Tally &tally);

// The general usage text (keys and examples).
const char *UsageText();

// The help on -JOBS (-HELP JOBS).
const char *JobsHelpText();

}  // namespace fx::console
