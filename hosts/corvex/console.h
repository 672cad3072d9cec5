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

// The general usage text (keys and examples).
const char *UsageText();

// The engine's command line from the program's arguments: arguments with
// blanks are put in double quotes.
std::string JoinArguments(const std::vector<std::string> &args);

}  // namespace fx::console
