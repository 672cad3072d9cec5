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

// The one-line summary of a run over several files, on standard output.
void PrintSummary(const Tally &tally);

// The general usage text (keys and examples).
const char *UsageText();

}  // namespace fx::console
