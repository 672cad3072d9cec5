/*
 * The exported API of the conversion engine libcorvex.so, for hosts (the
 * console `corvex`, the GUI). Call order: GetCorvex_DLL, fill the returned
 * HostCallbacks, InitCorvex_DLL; then commands and settings-panel calls;
 * DeInitCorvex_DLL last. Commands run one at a time; while one runs, only
 * AbortCommand_DLL and the CORE_ calls may be made (from another thread or
 * from the host's callbacks).
 */
#ifndef FERROX_CORVEX_H
#define FERROX_CORVEX_H

#include <stdint.h>

#include "ferrox/plugin_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

HostCallbacks *GetCorvex_DLL(void);
/* 1 when the tag module loaded and input and compress modules were found. */
int32_t InitCorvex_DLL(void);
void DeInitCorvex_DLL(void);

/* One string command: 16 when invalid, 0 when completed or aborted, else the
 * task's result id (also stored in HostCallbacks.lastResult). */
int32_t DoStringCommand_DLL(const char *text);
/* A command line (wildcards, batch files): 1 on success, 0 on failure (also
 * when any file or batch line of the run failed). */
int32_t DoCommand_DLL(const char *text);
/* The same for a program's arguments as the shell split them: each argument
 * is one token, whatever spaces or quotes it holds. */
int32_t DoCommandArgs_DLL(int32_t count, const char *const *args);
/* The files a program's arguments would convert (or tag, or show) one by one,
 * without running or reporting anything: `each` gets, in run order, each
 * file's own command (arguments that select that file alone, one token each)
 * with the file's absolute source and output names. Returns the number of
 * files; 0 when the command does not split into files (not a file task, a
 * stream, -BATCH, a selection that fails, a name a command cannot carry):
 * such a command runs as it is. */
typedef void (*FxPlannedFileFn)(void *context, int32_t count, const char *const *args, const char *source,
                                const char *output);
int32_t PlanCommandArgs_DLL(int32_t count, const char *const *args, FxPlannedFileFn each, void *context);
/* What the files of the last DoCommand_DLL/DoCommandArgs_DLL came to (any
 * pointer may be null). */
void GetCommandTally_DLL(int32_t *converted, int32_t *failed, int32_t *skipped);
/* Console behaviour the engine's commands add for a console host (a sum of
 * the flags; 0, the default, is the designed behaviour):
 * FX_CONSOLE_NO_CLOBBER: a conversion whose output file exists is skipped
 *   (result 103) instead of replacing it;
 * FX_CONSOLE_STREAM_SUMMARY: -SHOWINFO adds the summary of each stream
 *   (rate, bit rate, layout, dialogue normalisation, duration, frames). */
#define FX_CONSOLE_NO_CLOBBER 1
#define FX_CONSOLE_STREAM_SUMMARY 2
void SetConsoleOptions_DLL(int32_t flags);
void AbortCommand_DLL(void);

int32_t CORE_SetDecParam(const char *text);
void CORE_Seek(int32_t position);
int32_t CORE_GetOutputTime(void);
int32_t CORE_GetWrittenTime(void);

/* Settings panel of a compress module. */
int32_t LoadPlugIn_GUI(const char *name, int32_t interfaceId);
int32_t UnloadCurrentPlugIn_GUI(void);
int32_t GuiInitInterface(EncoderControls *controls);
void GetEncParamString_GUI(char *output, EncoderControls *controls); /* output: 1024 bytes */
void SetEncParamString_GUI(const char *text, EncoderControls *controls);
void GetShortDesc_GUI(const char *text, char *output);
int32_t SendGUINotification_Module(EncoderControls *controls, int32_t which);
int32_t ShowGUIAdvancedSettings(void);

/* Disc id of an audio CD through the tag module; 0 without it. */
uint32_t _cx_GetDiscID(int32_t drive);

/* The host's services (message boxes, module dialogs) that the engine passes
 * on to the modules it loads; null for none (a module's message box then
 * reaches the host as an error text, its dialogs count as cancelled). Module
 * texts always reach the host through the HostCallbacks. */
void SetHostServices_DLL(const FxHostServices *services);
/* The engine's version, "major.minor.patch.build" ("0.96.0.230"). */
const char *GetCorvexVersion_DLL(void);

#ifdef __cplusplus
}

#include <atomic>

namespace fx::engine {

// The words of the table that the host's threads and the engine's threads
// share: a host reads and writes them only through these atomic views (the
// abort flag from any thread, the last result after a command).
inline std::atomic_ref<int32_t> AbortFlag(HostCallbacks &table) { return std::atomic_ref<int32_t>(table.abortFlag); }
inline std::atomic_ref<int32_t> LastResult(HostCallbacks &table) { return std::atomic_ref<int32_t>(table.lastResult); }

}  // namespace fx::engine
#endif

#endif /* FERROX_CORVEX_H */
