// The engine's side of the host interface: the HostCallbacks table the host
// fills, the per-task copy of its callbacks and the report helpers every part
// of the engine uses (a message id and one argument, never formatted text).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "ferrox/corvex.h"
#include "ferrox/plugin_abi.h"

namespace fx::engine {

// The table returned by GetCorvex_DLL.
HostCallbacks &Host();

// Takes a fresh copy of the callbacks at 0x00..0x0C, 0x1C and 0x20; called at
// the start of every task so that the host may change them between tasks.
void CopyHostCallbacks();

// Reports through the copied callbacks; a null callback is not called.
void Message(int32_t id, const char *argument = nullptr);
void Message(int32_t id, const std::string &argument);
void Error(int32_t id, const char *argument = nullptr);
void Error(int32_t id, const std::string &argument);
void ProgressPosition(int32_t value);
void ProgressRange(int32_t value);
void Visualisation(const void *samples, int32_t timestamp);
// Asks the host for its general usage text (callback at 0x18, read directly).
void GeneralUsage();

// A text without a message id (a module's help, the blank line after a task)
// as a raw-text message; the host decides where it goes.
void RawText(const std::string &text);

// A failure on one file, once: error `id` whose fields are the file and the
// system's reason (strerror(errno)).
void FileErrorErrno(int32_t id, const std::string &file);

// The shared words of the table, accessed atomically: the host's thread, the
// task thread and the stop thread all touch them.
inline std::atomic_ref<int32_t> AbortFlag() { return AbortFlag(Host()); }
inline std::atomic_ref<int32_t> LastResult() { return LastResult(Host()); }

}  // namespace fx::engine
