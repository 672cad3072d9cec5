// The engine's sinks: the proxy an input module writes to (it counts time,
// stops at the preview length and appends silence before it passes the PCM
// on) and the conversion sink behind it that feeds the compress module; and
// the frequency check a compress module calls from its Open.
#pragma once

#include <cstdint>
#include <string>

#include "ferrox/plugin_abi.h"
#include "run.h"

namespace fx::engine {

// Puts the proxy in front of `consumer` and gives it to the input module.
void InstallProxy(Run &run, OutputModule *consumer);
// Resets the conversion sink before a conversion (or its second pass) and
// returns its record.
OutputModule *MDC_InitModOutValues(Run &run);

// Resets the loudness state for a measuring pass (-LOUDNESS) and returns the
// sink that measures the mix and writes nothing.
OutputModule *MeasureSinkInit(Run &run);
// The gain for the measured mix: the target loudness minus the measured one,
// lowered so that the true peak stays at or below the ceiling. 0 dB for a
// silent (or unmeasured) mix.
double LoudnessGainDb(const loudness::Result &mix, double targetLufs, double ceilingDbtp);

// The proxy's calls from the task thread and the host calls: close (once,
// whoever comes first), flush to a time, the consumer's times.
void CloseSink(Run &run);
void FlushSink(Run &run, int32_t timeMs);
int32_t SinkOutputTime(Run &run);
int32_t SinkWrittenTime(Run &run);

// The name the conversion sink writes: the module's extension, in lower case,
// added to an output without one, or to a source's base name.
std::string FinalOutputName(const std::string &output, const std::string &input, const char *extension);

// A module's extension in lower case ("" for none).
std::string LowerExtension(const char *extension);

// The compress module's settings of the run as its parameter string.
std::string EncoderParamString(Run &run);

// The frequency check a compress module calls from its Open.
void FrequencyCheck(int32_t sourceRate, int32_t targetRate);
// The rate the check chooses in a mode; returns the input rate when nothing
// changes. Exposed for tests.
int32_t CorrectedRate(int32_t mode, int32_t sourceRate, int32_t targetRate, bool *incorrect);

}  // namespace fx::engine
