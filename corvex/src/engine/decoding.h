// The decoding run of a task: the wait loop on the engine window, stopping
// through the stop thread, and the calls a host may make from another thread
// while a command runs.
#pragma once

#include <cstdint>

#include "run.h"

namespace fx::engine {

// Plays the task's input through the installed proxy until the stream ends,
// a stop is requested or an error stops it. 0 on success (also when the
// preview length was reached), 94 when stopped by the host, else the error's
// id. `volume`, `preview` (seconds) and `silence` (tenths of a second at the
// end) are the run's settings.
int32_t DecodingLoop(Run &run, int32_t volume, int32_t preview, int32_t silence);

// Records an error of the decoding run (the loop returns its code).
void SetError(Run &run, int32_t code);
// Asks the decoding run to stop: the stop thread calls the module's Stop once
// Play has returned.
void RequestStop(Run &run);

// The host's calls during a command. Each reaches the current run's modules
// only while its host-call gate admits it, and does nothing (gives 0)
// otherwise.
void AbortPlay();
int32_t SetDecoderParamsNow(const char *text);
void SeekNow(int32_t position);
int32_t OutputTimeNow();
int32_t WrittenTimeNow();

}  // namespace fx::engine
